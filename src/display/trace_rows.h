// trace_rows - where the rows of a trace-table window lie: the placement of
// one trace row in the window, which of its samples are visible, the
// conversion between sample indices and window columns, and the lookup of the
// trace and sample under a window pixel.
//
// A trace-table window shows its DataSet as a stack of rows, one per trace in
// the record tree's order, in one of three display types read from the view
// block: waveform rows (row_height apart), colour bands (zoom_y pixel lines per
// trace, placed by the row span) and filled rows (3 pixels apart, each row one
// pixel further left than the row above it).
//
// All positions here are pixels relative to the window's inner top-left
// corner; "window width/height" is the inner width/height (the panel and the
// row-label margin lie outside it).
#pragma once
#include <cstdint>

struct Window;
struct DataSet;

// The view block fields the rows depend on, read once per paint or lookup.
struct TraceView {
    int16_t display_type; // VIEW_TYPE_*
    int16_t columns;      // view column count (widest trace)
    int32_t scale_min, scale_max;
    const uint8_t *colours;    // the view's 10 colour indices
    int16_t log_base;          // 0 linear
    int16_t zoom_x, zoom_y;    // 1..100 (values below 1 are read as 1)
    int16_t row_height;        // pixels, 1..255
    int16_t coefficient_order; // 0 frequency order, 1 interleaved (position order)
    int16_t scale_to_image;
    int16_t aspect_lock;
};

// The row context: recomputed for every row that is painted or hit-tested.
struct RowGeometry {
    Window *window;
    DataSet *ds;
    TraceView view;
    uint8_t *top;            // header of the top visible trace (bits 1 or 4)
    uint8_t *bottom;         // header of the bottom trace (bit 2), or null
    uint8_t *trace;          // header of the trace being placed
    int16_t trace_node;      // its node index
    int16_t x_origin;        // -first x zoom_x
    int16_t row_top;         // first pixel row of the row
    int16_t right_end;       // last column used by the trace, clipped to the window width
    int16_t row_bottom;      // last pixel row (baseline) of the row
    int16_t x0;              // column of the first visible sample (0 when it is off the left edge)
    int16_t visible_columns; // columns covered by the visible samples
    int16_t first_visible;   // index of the first visible sample
    int16_t visible_count;   // number of visible samples
    int16_t bottom_row;      // filled display: row number of the lowest row that fits the
                             // window (from the top trace); rows above it shift right
};

// Where a sample of a trace shows (trace_position).
struct TracePosition {
    int16_t y, x; // window-relative; x is -1 when the column is outside the window
    bool visible; // the row qualifies, x >= 0 and the sample is in the visible range
};

// View display types.
inline constexpr int16_t VIEW_TYPE_WAVEFORM = 0;
inline constexpr int16_t VIEW_TYPE_BANDS = 1;
inline constexpr int16_t VIEW_TYPE_FILLED = 2;

// row_locate `what` bits.
inline constexpr int ROW_LOAD_TOP = 1;                                     // load the top trace
inline constexpr int ROW_LOAD_BOTTOM = 2;                                  // load the bottom trace
inline constexpr int ROW_PLACE = 4;                                        // also load the top trace and place the row
inline constexpr int ROW_PAINT = ROW_LOAD_TOP | ROW_PLACE;                 // 5
inline constexpr int ROW_ALL = ROW_LOAD_TOP | ROW_LOAD_BOTTOM | ROW_PLACE; // 7

inline constexpr int FILLED_ROW_STEP = 3; // pixels between filled rows

// Results.
inline constexpr int ROW_ERR = -1; // a node cannot be loaded, or (ROW_PLACE) the row is not visible

// --- view ------------------------------------------------------------------------
// Reads the view block of ds into *v; zooms and row height below 1 read as 1.
// 0, or ROW_ERR when ds has no view block.
int trace_view_read(const DataSet *ds, TraceView *v);

// --- rows --------------------------------------------------------------------------
// Fills *g for trace_node of the data set shown in w, as `what` asks. A trace
// node of 0 stops after loading the top/bottom traces. Returns trace_node, or
// ROW_ERR when a needed node cannot be loaded or, with ROW_PLACE, when the row
// is not visible.
int row_locate(RowGeometry *g, Window *w, DataSet *ds, int trace_node, int what);
// After row_locate with ROW_PLACE has failed: true when no trace after this
// one in list order can show either (its row lies under the window, rows
// following the list, or the top trace cannot be read at all).
bool row_below_window(const RowGeometry *g);
// Column of sample i relative to the window, or -1 outside 0 .. window width.
int sample_to_x(const RowGeometry *g, int i);
// Sample index under window column x, or -1 outside the trace.
int x_to_sample(const RowGeometry *g, int x);
// Window-relative position of sample of trace_node. 1 with *out filled, 0 when
// the node is not a trace or cannot be loaded.
int trace_position(Window *w, DataSet *ds, int trace_node, int sample, TracePosition *out);

// --- lookups ----------------------------------------------------------------------
// Row number of a trace (its header word 0), or ROW_ERR when it is not a
// loadable trace.
int trace_row_number(DataSet *ds, int trace_node);
// The trace whose row lies under window pixel row y, stepped to from the
// cursor trace: waveform rows y / row_height below the top trace; filled rows
// (y - row_height + 1) / 3 below it (0 when negative); colour bands the trace
// whose row span holds image row y / zoom_y + the top trace's span start.
// Returns the trace node, or ROW_ERR when there is no cursor trace or no
// trace there.
int trace_at_y(Window *w, DataSet *ds, int y);
// The hit test of a trace-table window: the trace and sample under the
// window-relative pixel (y, x). 1 with *trace and *sample set (sample -1 when
// x is beyond the trace), 0 outside the window or without a trace there.
int trace_hit(Window *w, DataSet *ds, int y, int x, int *trace, int *sample);

// --- painting (trace_paint.cpp) ---------------------------------------------------
// Paints one trace row in the view's display type; show 0 paints it in the
// background colour. 0, or -1 when the samples cannot be read (no memory).
int paint_trace(Window *w, DataSet *ds, int trace_node, int show);
// The trace-table window's paint: walks the record tree from the root and
// paints every node by type (traces, segment and region overlays, the
// panel), then sets the scroll-bar flags and thumbs. 0, or the first
// painter's failure (the walk stops there).
int trace_window_paint(Window *w, DataSet *ds);
