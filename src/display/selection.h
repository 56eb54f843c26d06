// selection - the one way commands get a region of a data set from the user:
// a range of traces, a range of samples over traces, a box or an ellipse on
// an image.
//
// A command starts the selection in the current trace-table window with a
// kind (SELECT_* of display/trace_cursor.h), three message numbers and a
// completion routine. The window's cursor changes shape and its menu strip
// shows the selection's own bindings: Enter (or a click) fixes the anchor,
// then the second corner, and the completion routine receives the region as
// (first trace, first sample, rows, samples). Esc steps back from the corner
// to the anchor, or leaves; A (or what the command supplies) takes
// everything; Alt+digit carries the selection to another trace-table window
// while the anchor is being placed.
//
// While a selection runs its window is modal, so clicks outside it come to
// the selection instead of switching windows and Alt+digit keys arrive
// shifted by 16 (the input filter) instead of raising a window pair.
#pragma once
#include <cstdint>

#include "ui/menu.h"

struct Window;

// The completion routine: (first trace node, first sample, rows, samples);
// its result is the command's. The selection has ended when it runs, and
// the window it ran in is the current trace-table window again.
using SelectionDone = int (*)(int first_trace, int first_sample, int rows, int samples);

// Phases.
inline constexpr int SELECTION_ANCHOR = 0; // placing the anchor
inline constexpr int SELECTION_CORNER = 1; // placing the second corner

// Results.
inline constexpr int SELECTION_OK = 0;
inline constexpr int SELECTION_ERR = -1;

// Most extra bindings a command supplies.
inline constexpr int SELECTION_EXTRA_ITEMS = 2;

// --- starting and leaving ---------------------------------------------------------------
// Enters selection mode in the current trace-table window. `extra` holds up
// to two bindings shown after the prompt (null or count 0: none).
// 0, or -1 when the current window is not a trace-table window or a
// selection runs already.
int selection_start(int title, int anchor_prompt, int corner_prompt, int kind, SelectionDone done,
                    const MenuItem *extra, int extra_count);
// Leaves selection mode from outside: steps back from the corner first,
// then ends without calling the completion routine.
void selection_cancel();
// Ends a selection running in w without touching the screen or the stack
// (w is closing).
void selection_forget(const Window *w);
// Changes the kind of the running selection (a command's option switched
// between whole traces and a region): from the corner it steps back to the
// anchor first. Nothing when no selection runs.
void selection_set_kind(int kind);
// Brings the window pair of trace-table window w to the top and makes it the
// active one, as carrying a selection over does (other modes that follow the
// cursor into another window use it too). 0, or -1 when w is not stacked.
int selection_activate(Window *w);

// --- state --------------------------------------------------------------------------------
bool selection_active();
int selection_phase();      // SELECTION_ANCHOR or SELECTION_CORNER
Window *selection_window(); // the window the selection runs in, or null
int selection_prompt();     // message number of the prompt shown now
// The selection's menu (installed in the strip while it runs).
Menu *selection_menu();

// --- the selection's bindings (menu handlers) -----------------------------------------------
int selection_enter_command(); // Enter: fix the anchor, then complete
int selection_esc_command();   // Esc: corner back to anchor, or leave
int selection_click_command(); // release of the left button: Enter at the pointer
int selection_alt_command();   // Alt+1 .. Alt+9 (shifted): continue in that window
int selection_all_command();   // A: everything in the data set
