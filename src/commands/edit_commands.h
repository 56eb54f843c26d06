// edit_commands - the edit menu of the trace-table window: copy into the
// clipboard, paste with an operation (the outline of the clipboard follows
// the cursor, Alt+digit carries it to another window), split traces by hand
// or automatically, join and delete runs of traces.
#pragma once
#include <cstdint>

#include "data/dataset.h"
#include "data/trace_edit.h"

// Message numbers.
inline constexpr int MSG_EDIT_COPY = 323, MSG_EDIT_PASTE = 324, MSG_EDIT_SPLIT = 328, MSG_EDIT_JOIN = 329,
                     MSG_EDIT_DELETE = 331;
inline constexpr int MSG_COPY_PROMPT = 339;
inline constexpr int MSG_COPY_NO_MEMORY = 332, MSG_COPY_NO_MEMORY_2 = 333; // the box of a copy cut short
inline constexpr int MSG_PASTE_TITLE = 340;
inline constexpr int MSG_PASTE_REPLACE = 341, MSG_PASTE_ADD = 342, MSG_PASTE_SUBTRACT = 343,
                     MSG_PASTE_SUBTRACT_CLIP = 344, MSG_PASTE_BEFORE = 373, MSG_PASTE_AFTER = 374;
inline constexpr int MSG_SPLIT_MANUAL = 56, MSG_SPLIT_AUTO = 57;
inline constexpr int MSG_SPLIT_MANUAL_PROMPT = 356, MSG_SPLIT_AUTO_PROMPT = 357;
inline constexpr int MSG_DELETE_PROMPT = 360, MSG_JOIN_PROMPT = 365;
inline constexpr int MSG_AUTOSPLIT_TITLE = 366, MSG_AUTOSPLIT_MIN = 367, MSG_AUTOSPLIT_MAX = 368,
                     MSG_AUTOSPLIT_WINDOW = 369, MSG_AUTOSPLIT_THRESHOLD = 370, MSG_AUTOSPLIT_FIRST = 371;
inline constexpr int MSG_FORM_HELP = 372; // help line of the numeric forms

// The clipboard data set (null before the first copy or load). It lives
// until the program ends.
DataSet *edit_clipboard();
// Replaces the clipboard by ds (a load into it); the old one is closed.
void edit_set_clipboard(DataSet *ds);
// Copies region r of ds into the clipboard (emptied first); a copy cut short
// by memory keeps the rows copied and says so in a box. EDIT_OK or EDIT_ERR.
int edit_copy_region(DataSet *ds, TraceRegion r);

// The region mode shared by the copy and arithmetic commands (REGION_WHOLE
// or REGION_PART of commands/choice.h).
int16_t *edit_region_mode();

// Enters paste mode in the current trace-table window with operation op
// (data/trace_edit.h) and the prompt message shown. 0, or -1 (no clipboard).
int paste_mode_start(char op, int prompt);
// True while paste mode runs.
bool paste_mode_active();

// --- the edit menu -------------------------------------------------------------------------
int cmd_copy();           // C: copy a region or whole traces
int cmd_paste_replace();  // P O
int cmd_paste_before();   // P I
int cmd_paste_after();    // P B
int cmd_paste_add();      // P A
int cmd_paste_subtract(); // P S
int cmd_paste_clip();     // P R
int cmd_split_mode();     // S: split mode
int cmd_join();           // A: join a run of traces
int cmd_delete();         // D: delete a run of traces

// P: opens the paste submenu (set by edit_set_paste_menu) under the item.
int cmd_paste_menu();
// The paste submenu of the menu tree, and the state hooks of the edit menu
// (the submenu hangs under P only while P opens it) and of the paste submenu
// (the current operation checked).
struct Menu;
void edit_set_paste_menu(Menu *m);
void edit_menu_state(Menu *m);
void paste_menu_state(Menu *m);

// Refreshes a data set after a command changed its traces: renumbering when
// the trace list changed, the statistics, and a redraw of its window.
struct Window;
void edit_after_change(Window *w, DataSet *ds, bool renumbered);
