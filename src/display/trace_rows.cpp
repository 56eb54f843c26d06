// trace_rows - row placement, visible samples, sample/column conversion and
// the lookup of the trace under a pixel.
//
// Placement of trace row R (top trace row T), in pixels below the inner top:
//   waveform      top = (R - T) x row_height     bottom = top + row_height - 1
//   colour bands  top = (S - S_top) x zoom_y     bottom = top + zoom_y - 1    (S: row span start)
//   filled        top = (R - T) x 3              bottom = top + row_height    (rows overlap)
// A row is visible when 0 <= top and bottom < inner height. Columns: sample i
// of the trace lies at (i - (scroll + first)) x zoom_x; the filled display
// shifts every row above the bottom row one pixel right per row.
#include "display/trace_rows.h"

#include "data/dataset.h"
#include "data/trace_code.h"
#include "platform/le.h"
#include "ui/window.h"

#include <algorithm>

// --- view ----------------------------------------------------------------------

static int16_t at_least_one(int16_t v) { return v < 1 ? int16_t{1} : v; }

int trace_view_read(const DataSet *ds, TraceView *v) {
    if (!ds || !ds->view || !v) return ROW_ERR;
    const uint8_t *b = ds->view;
    v->display_type = le_get_s16(b + VIEW_KIND);
    v->columns = le_get_s16(b + VIEW_COLUMNS);
    v->scale_min = le_get_s32(b + VIEW_SCALE_MIN);
    v->scale_max = le_get_s32(b + VIEW_SCALE_MAX);
    v->colours = b + VIEW_COLOURS;
    v->log_base = le_get_s16(b + VIEW_LOG_PARAM);
    v->zoom_x = at_least_one(le_get_s16(b + VIEW_X_ZOOM));
    v->zoom_y = at_least_one(le_get_s16(b + VIEW_Y_ZOOM));
    v->row_height = at_least_one(le_get_s16(b + VIEW_ROW_HEIGHT));
    v->coefficient_order = le_get_s16(b + VIEW_COEF_ORDER);
    v->scale_to_image = le_get_s16(b + VIEW_SCALE_TO_IMAGE);
    v->aspect_lock = le_get_s16(b + VIEW_ASPECT_LOCK);
    return 0;
}

// --- rows ------------------------------------------------------------------------

// The header of a trace node, loaded; null when it is not a loadable trace.
static uint8_t *trace_block(DataSet *ds, int node) {
    if (!ds || node < 0 || node >= ds->directory.count || !ds->directory.entries) return nullptr;
    if (ds->directory.entries[node].type != NODE_TRACE) return nullptr;
    uint8_t *b = dataset_block(ds, node);
    if (!b || ds->directory.entries[node].size < TRC_SAMPLES) return nullptr;
    return b;
}

static int16_t clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

static int bottom_row_of(const RowGeometry *g) { return g->bottom_row; }

// The filled display's bottom row: the lowest row that fits below the top
// trace (row k fits while 3k + row_height < height), at most the last trace's
// row. It does not depend on the bottom trace recorded by the last paint, so
// every row of one paint shifts against the same row.
static int16_t filled_bottom_row(const RowGeometry *g) {
    int top_row = trace_get16(g->top, TRC_ROW);
    int fit = (g->window->inner_height - 1 - g->view.row_height) / FILLED_ROW_STEP;
    if (fit < 0) fit = 0;
    int last_row = trace_row_number(g->ds, g->ds->last_trace);
    long row = static_cast<long>(top_row) + fit;
    if (last_row >= top_row && last_row < row) row = last_row;
    return clamp16(row);
}

// Vertical placement of g->trace; true when the row lies inside the window.
static bool place_vertically(RowGeometry *g) {
    const TraceView &v = g->view;
    long top, bottom;
    if (v.display_type == VIEW_TYPE_BANDS) {
        long span = trace_get16(g->trace, TRC_SPAN_START) - trace_get16(g->top, TRC_SPAN_START);
        top = span * v.zoom_y;
        bottom = top + v.zoom_y - 1;
    } else if (v.display_type == VIEW_TYPE_FILLED) {
        long rows = trace_get16(g->trace, TRC_ROW) - trace_get16(g->top, TRC_ROW);
        top = rows * FILLED_ROW_STEP;
        bottom = top + v.row_height;
    } else {
        long rows = trace_get16(g->trace, TRC_ROW) - trace_get16(g->top, TRC_ROW);
        top = rows * v.row_height;
        bottom = top + v.row_height - 1;
    }
    g->row_top = clamp16(top);
    g->row_bottom = clamp16(bottom);
    // A row excluded from the table (row -1) never shows.
    return trace_get16(g->trace, TRC_ROW) >= 0 && top >= 0 && bottom < g->window->inner_height;
}

// Horizontal placement and the visible samples of g->trace; false when the
// trace ends left of the window.
static bool place_horizontally(RowGeometry *g) {
    const int zoom = g->view.zoom_x;
    const int width = g->window->inner_width;
    const int first = trace_get16(g->trace, TRC_FIRST);
    const long count = trace_count(g->trace);
    g->x_origin = clamp16(-static_cast<long>(first) * zoom);
    long right = std::min<long>(count * zoom + g->x_origin, width);
    g->right_end = clamp16(right);
    g->first_visible = clamp16(std::clamp<long>(static_cast<long>(g->ds->scroll) + first, 0, count));
    int x0 = sample_to_x(g, 0);
    g->x0 = static_cast<int16_t>(x0 < 0 ? 0 : x0);
    long columns = std::min<long>(count * zoom + g->x0, width) - g->x0;
    if (columns < 0) columns = 0;
    long visible = columns / zoom;
    if (g->first_visible + visible > count) {
        visible = count - g->first_visible;
        columns = visible * zoom;
    }
    g->visible_count = clamp16(visible);
    g->visible_columns = clamp16(columns);
    return right >= 0;
}

int row_locate(RowGeometry *g, Window *w, DataSet *ds, int trace_node, int what) {
    if (!g || !w || !ds) return ROW_ERR;
    g->window = w;
    g->ds = ds;
    g->top = g->bottom = g->trace = nullptr;
    g->trace_node = static_cast<int16_t>(trace_node);
    g->row_top = g->row_bottom = g->right_end = 0;
    g->x_origin = g->x0 = 0;
    g->visible_columns = g->first_visible = g->visible_count = 0;
    g->bottom_row = 0;
    if (trace_view_read(ds, &g->view) != 0) return ROW_ERR;
    // The filled display's column shift counts from the top trace's stack.
    bool filled = g->view.display_type == VIEW_TYPE_FILLED;
    if ((what & (ROW_LOAD_TOP | ROW_PLACE)) || filled) {
        g->top = trace_block(ds, ds->top_trace);
        if (!g->top) return ROW_ERR;
    }
    if (what & ROW_LOAD_BOTTOM) {
        g->bottom = trace_block(ds, ds->bottom_trace);
        if (!g->bottom) return ROW_ERR;
    }
    if (filled) g->bottom_row = filled_bottom_row(g);
    if (trace_node == 0) return 0;
    g->trace = trace_block(ds, trace_node);
    if (!g->trace) return ROW_ERR;
    bool across = place_horizontally(g);
    if (what & ROW_PLACE) {
        bool down = place_vertically(g);
        if (!down || !across) return ROW_ERR;
    }
    return trace_node;
}

bool row_below_window(const RowGeometry *g) {
    if (!g->top) return true;
    return g->trace && trace_get16(g->trace, TRC_ROW) >= 0 && g->row_bottom >= g->window->inner_height;
}

int sample_to_x(const RowGeometry *g, int i) {
    if (!g || !g->trace) return -1;
    long x = (static_cast<long>(i) - (g->ds->scroll + trace_get16(g->trace, TRC_FIRST))) * g->view.zoom_x;
    if (g->view.display_type == VIEW_TYPE_FILLED) x += bottom_row_of(g) - trace_get16(g->trace, TRC_ROW);
    if (x < 0 || x > g->window->inner_width) return -1;
    return static_cast<int>(x);
}

int x_to_sample(const RowGeometry *g, int x) {
    if (!g || !g->trace) return -1;
    long px = x;
    if (g->view.display_type == VIEW_TYPE_FILLED) px += trace_get16(g->trace, TRC_ROW) - bottom_row_of(g);
    long i = px / g->view.zoom_x + g->ds->scroll + trace_get16(g->trace, TRC_FIRST);
    if (i < 0 || i > trace_count(g->trace)) return -1;
    return static_cast<int>(i);
}

int trace_position(Window *w, DataSet *ds, int trace_node, int sample, TracePosition *out) {
    if (!out) return 0;
    out->y = out->x = -1;
    out->visible = false;
    RowGeometry g;
    // The bottom trace is not needed for the position: only the top one.
    if (trace_node <= 0 || row_locate(&g, w, ds, trace_node, ROW_LOAD_TOP) < 0) return 0;
    place_vertically(&g);
    const TraceView &v = g.view;
    long y, y_max;
    if (v.display_type == VIEW_TYPE_FILLED) {
        y = static_cast<long>(trace_get16(g.trace, TRC_ROW) - trace_get16(g.top, TRC_ROW)) * FILLED_ROW_STEP +
            v.row_height;
        y_max = w->inner_height + v.row_height - FILLED_ROW_STEP;
    } else {
        y = g.row_top;
        y_max = w->inner_height - (v.display_type == VIEW_TYPE_BANDS ? v.zoom_y : v.row_height);
    }
    out->y = clamp16(y);
    out->x = static_cast<int16_t>(sample_to_x(&g, sample));
    bool row_ok = trace_get16(g.trace, TRC_ROW) >= 0 && y >= 0 && y <= y_max;
    bool in_range = sample >= g.first_visible && sample < g.first_visible + g.visible_count;
    out->visible = row_ok && out->x >= 0 && in_range;
    return 1;
}

// --- lookups ---------------------------------------------------------------------

int trace_row_number(DataSet *ds, int trace_node) {
    const uint8_t *b = trace_block(ds, trace_node);
    return b ? trace_get16(b, TRC_ROW) : ROW_ERR;
}

// Steps `n` shown traces from `from` (backwards when n < 0); ROW_ERR when the
// list ends first.
static int step_traces(DataSet *ds, int from, int n) {
    if (from < 0) return ROW_ERR;
    int taken = 0;
    int at = trace_step_shown(ds->directory.entries, from, n, ds->file, &taken);
    return taken == (n < 0 ? -n : n) ? at : ROW_ERR;
}

// The colour-band trace whose row span holds image row r, searched from
// `from` towards it.
static int band_trace_at(DataSet *ds, int from, int r) {
    NodeEntry *t = ds->directory.entries;
    const uint8_t *b = trace_block(ds, from);
    if (!b) return ROW_ERR;
    bool back = r < trace_get16(b, TRC_SPAN_START);
    for (int at = from; at >= 0;) {
        b = trace_block(ds, at);
        if (!b) return ROW_ERR;
        int start = trace_get16(b, TRC_SPAN_START), end = trace_get16(b, TRC_SPAN_END);
        if (r >= start && r < std::max(end, start + 1)) return at;
        if (back ? start < r : start > r) return ROW_ERR; // passed it: no trace holds that row
        at = back ? trace_prev_shown(t, at, ds->file) : trace_next_shown(t, t[at].next, ds->file);
    }
    return ROW_ERR;
}

int trace_at_y(Window *w, DataSet *ds, int y) {
    TraceView v;
    if (!w || !ds || trace_view_read(ds, &v) != 0) return ROW_ERR;
    const uint8_t *top = trace_block(ds, ds->top_trace);
    const uint8_t *cursor = trace_block(ds, ds->cursor_trace);
    if (!top || !cursor) return ROW_ERR;
    if (v.display_type == VIEW_TYPE_BANDS)
        return band_trace_at(ds, ds->cursor_trace, y / v.zoom_y + trace_get16(top, TRC_SPAN_START));
    int row;
    if (v.display_type == VIEW_TYPE_FILLED)
        row = std::max(0, (y - v.row_height + 1) / FILLED_ROW_STEP) + trace_get16(top, TRC_ROW);
    else
        row = y / v.row_height + trace_get16(top, TRC_ROW);
    return step_traces(ds, ds->cursor_trace, row - trace_get16(cursor, TRC_ROW));
}

int trace_hit(Window *w, DataSet *ds, int y, int x, int *trace, int *sample) {
    if (!w || !ds || y < 0 || x < 0 || y >= w->inner_height || x >= w->inner_width) return 0;
    int node = trace_at_y(w, ds, y);
    if (node < 0) return 0;
    RowGeometry g;
    if (row_locate(&g, w, ds, node, ROW_LOAD_TOP) < 0) return 0;
    if (trace) *trace = node;
    if (sample) *sample = x_to_sample(&g, x);
    return 1;
}
