// trace_cursor - the cursor shapes of trace-table windows (and of the
// window commands that borrow the boxes), with the save-under that puts back
// every pixel a shape covered, and the cursor modes of a selection.
//
// Every shape is an item-draw slot: the toolkit sets the window's current
// attribute to its emphasis attribute and calls the slot to show the cursor,
// to its normal attribute to hide it. A shape reads every pixel run it will
// cover before drawing any of them in colour 15, and hiding writes the runs
// back, so showing and hiding leaves the screen exactly as it was. One cursor
// is shown at a time; showing another first hides the one shown.
//
// Positions: the cursor is the window's pointer offsets (pointer_x,
// pointer_y, pixels from the inner top-left corner); the two work words hold
// the anchor (y, then x) for the rubber shapes and the box width and height
// for the fixed box. In a trace-table window every shape draws nothing while
// its data set's has-data flag is clear.
#pragma once
#include <cstdint>

struct Window;
struct DataSet;

// Selection kinds (the cursor mode a selection runs in).
inline constexpr int SELECT_RECT = 0;    // traces by samples, rows and samples
inline constexpr int SELECT_BOX = 1;     // the same; sample lines span the rows between
inline constexpr int SELECT_ELLIPSE = 2; // colour bands: centre and radius
inline constexpr int SELECT_ROWS = 3;    // a run of whole traces
inline constexpr int SELECT_SIGNED = 4;  // as SELECT_RECT with a signed sample extent

// Size of the first-phase box on colour bands, pixels.
inline constexpr int CURSOR_BOX_SIZE = 15;
// Pixels the second corner starts beyond the anchor.
inline constexpr int CURSOR_ANCHOR_OFFSET = 15;

// --- shapes (item-draw slots; all return 0) -----------------------------------------
int cursor_trace(Window *w);        // waveform rows: vertical line and value tick
int cursor_trace_filled(Window *w); // filled rows: the same on the 3-pixel grid
int cursor_cross(Window *w);        // colour bands: 16-pixel cross-hair
int cursor_box(Window *w);          // box of the work-word size at the cursor
int cursor_rubber_box(Window *w);   // box between the anchor and the cursor
int cursor_ellipse(Window *w);      // ellipse centred on the anchor through the cursor
int cursor_row_line(Window *w);     // line along the cursor's row
int cursor_row_pair(Window *w);     // lines along the anchor's and the cursor's rows
int cursor_sample_pair(Window *w);  // lines at the anchor's and the cursor's columns
// The 16-pixel cross-hair at the cursor and the outline of the rectangle of
// `rows` x `columns` pixels at (top, left), absolute; called from a window's
// own item-draw slot. Hiding puts the outline's pixels back before the cross's.
int cursor_cross_outline(Window *w, int top, int left, int rows, int columns);

// --- modes ------------------------------------------------------------------------------
// Installs the display type's own shape (waveform cursor_trace, colour
// bands cursor_cross, filled cursor_trace_filled); hides a shown cursor first.
void cursor_default(Window *w);
// Snaps the cursor to the zoom grid, records the selection kind and installs
// the first-phase shape of that kind.
void cursor_set_mode(Window *w, int kind);
// Installs the box shape with a box of width x height pixels at the cursor:
// the outline of a block about to be pasted, following the cursor.
void cursor_outline(Window *w, int width, int height);
// Fixes the anchor at (y, x) snapped to the grid, records the cursor's trace
// and sample as the data set's selection anchor, installs the second-phase
// shape and moves the cursor 15 pixels beyond the anchor. Filled rows keep
// their shape and cursor.
void cursor_anchor(Window *w, int y, int x);
// The selection kind last set.
int cursor_kind();

// --- the data set's selection anchor --------------------------------------------------
// 1 with the anchor's trace and sample when ds has one, else 0.
int cursor_anchor_of(const DataSet *ds, int *trace, int *sample);
// Sets ds's anchor to none.
void cursor_anchor_clear(const DataSet *ds);

// --- the shown cursor ------------------------------------------------------------------
// True while a shape is shown in w.
bool cursor_shown_in(const Window *w);
// Hides the cursor shown in w (puts the pixels back); nothing when none is.
void cursor_hide(Window *w);
// Forgets the cursor shown in w without touching the screen (its area was
// repainted or the window is going away).
void cursor_forget(const Window *w);
