// trace_window - the trace-table window: a window pair of the trace-table
// menu strip and a content window that shows one DataSet, with the slots the
// toolkit calls (paint, key, cursor, hit test, update, status, close) and
// the display commands of its menus (display type, coefficient order, zoom).
//
// The window owns its data set: the pointer sits in the window's context
// field, and the close slot frees the data set with the window. The cursor
// marks one sample of one trace; keys and clicks set the data set's selected
// trace and picked sample, and the update slot, run before the cursor is
// shown, moves the cursor there when that sample is visible.
#pragma once
#include <cstdint>

#include "ui/menu.h"
#include "ui/window.h"

struct DataSet;

// The content template of trace-table windows (placed by the arrangement).
extern const WindowTemplate g_trace_window_template;
// The menu of the strip every trace-table pair opens with (the program's
// trace-table menu tree); until it is set the strip is empty.
void trace_window_set_menu(Menu *strip);
Menu *trace_window_menu();
// The window layout's question (window_panel_extent): the panel lines and
// label margin of a trace-table window, also while it opens.
void trace_window_panel_extent(Window *w, int *rows, int *cols);

// Results.
inline constexpr int TRACE_WINDOW_OK = 0;
inline constexpr int TRACE_WINDOW_ERR = -1;

// --- opening and finding -------------------------------------------------------------
// Opens a trace-table window pair on ds (bound, with a view block) as the
// current pair. On success the window owns ds and frees it when it closes;
// on failure (-1: no view block, no room for the pair) ds stays the caller's.
int trace_window_open(DataSet *ds);
// The data set of w when w is a trace-table window, else null.
DataSet *trace_window_dataset(const Window *w);
// The trace-table window the commands work on: the content window of the
// current pair (menu windows above it skipped), or null when that is not a
// trace-table window.
Window *trace_window_current();
// Its data set, or null.
DataSet *trace_dataset_current();

// --- slots -----------------------------------------------------------------------------
int trace_window_open_slot(Window *w);
int trace_window_close_slot(Window *w);
int trace_window_draw(Window *w);              // paint: the rows, overlays and the panel
int trace_window_hit(Window *w, int y, int x); // pick under (y, x); 1 when it moved
int trace_window_update(Window *w);            // moves the cursor to the pick; 1 when visible
int trace_window_status(Window *w);            // "%d - %s%s.%s" into ui_text
// The key slot is trace_window_key (display/trace_keys.h).

// --- redrawing -------------------------------------------------------------------------
// Requests the whole window again (scroll bars, rows, panel) at the next redraw.
void trace_window_redraw_all(Window *w);
// The panel's switches or texts changed (a comment, a panel line turned on):
// lays the window out again for the panel's new room and requests it whole.
void trace_window_panel_changed(Window *w);
// Rewrites the panel's cursor line (and the trace lines when the trace changed).
void trace_window_refresh_panel(Window *w);
// Row height from the y zoom and the character height, at most 255.
void trace_window_row_height(DataSet *ds);

// --- commands (menu handlers) ----------------------------------------------------------
int display_waveform_command();   // 1
int display_bands_command();      // 2
int display_filled_command();     // 3
int order_frequency_command();    // F: coefficients in frequency order
int order_position_command();     // P: coefficients in position order
int trace_window_close_command(); // C and Esc: closes the window and its data set
// Display type and coefficient order of a window (what the commands do).
int trace_window_set_display(Window *w, int type);
int trace_window_set_order(Window *w, int order);
