// trace_paint - trace rows by display type, packet boundaries and the paint
// walk over the record tree.
//
// Sections: scale and samples; the three row painters; packet boundaries;
// the painter table and the walk.
#include "display/trace_paint.h"

#include "data/basis_block.h"
#include "data/dataset.h"
#include "data/panel.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/overlay.h"
#include "display/panel_draw.h"
#include "gfx/gfx.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "ui/region.h"
#include "ui/window.h"

#include <algorithm>

// The painters share one row buffer (heights or colours of one row) and the
// filled display's colour ramp, which is rebuilt only when the row height or
// the show flag changes.
static uint8_t g_row[ROW_BUFFER_SIZE];
static FillRamp g_ramp;
static bool g_ramp_ready = false;

uint8_t window_background(const Window *w) { return static_cast<uint8_t>((w->normal >> 4) & 0x0F); }

// --- scale and samples -----------------------------------------------------------

struct RowScale {
    int32_t minimum, range;
    int log_base;
};

static int32_t saturated_difference(int32_t a, int32_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) - b, INT32_MIN, INT32_MAX));
}

// Scale of a row: the trace's own range (flag 0x2000) or the view's, on the
// view's log base when the trace is logarithmic (flag 0x1000).
static RowScale row_scale(const RowGeometry *g) {
    uint16_t flags = trace_flags(g->trace);
    RowScale s;
    if (flags & TRACE_OWN_RANGE) {
        s.minimum = trace_get32(g->trace, TRC_BASE);
        s.range = saturated_difference(trace_get32(g->trace, TRC_MAX), s.minimum);
    } else {
        s.minimum = g->view.scale_min;
        s.range = saturated_difference(g->view.scale_max, g->view.scale_min);
    }
    s.log_base = (flags & TRACE_LOG) ? g->view.log_base : 0;
    return s;
}

// The visible window width can never exceed the row buffer.
static int buffer_columns(int columns) { return std::min(columns, ROW_BUFFER_SIZE - 1); }

int row_heights(const RowGeometry *g, int first, int count, uint8_t *out) {
    const int zoom = g->view.zoom_x;
    count = std::min(count, buffer_columns(ROW_BUFFER_SIZE) / zoom);
    if (count <= 0) return PAINT_OK;
    int32_t *samples = trace_read_longs(g->trace, nullptr, first, count, count);
    if (!samples) return PAINT_ERR;
    RowScale s = row_scale(g);
    scale_heights(out, std::max(0, g->view.row_height - 2), zoom, samples, count, s.minimum, s.range, s.log_base);
    mem_free(samples);
    return PAINT_OK;
}

// --- row painters --------------------------------------------------------------------

static uint8_t row_colour(const RowGeometry *g, int show, uint16_t flags) {
    return node_colour(show, flags, g->view.colours, window_background(g->window));
}

static int paint_waveform_row(RowGeometry *g, int show) {
    uint16_t flags = trace_flags(g->trace);
    if (g->visible_count <= 0 || (flags & TRACE_HIDDEN)) return PAINT_OK;
    // Boundaries and packet highlights first: the curve goes over them.
    paint_packet_boundaries(g, show);
    if (row_heights(g, g->first_visible, g->visible_count, g_row) != PAINT_OK) return PAINT_ERR;
    const Window *w = g->window;
    gfx_curve(g_row, row_colour(g, show, flags), w->page, w->inner_top + g->row_bottom - 1, w->inner_left + g->x0,
              buffer_columns(g->visible_columns) - g->view.zoom_x);
    return PAINT_OK;
}

static int paint_band_row(RowGeometry *g, int show) {
    const int columns = buffer_columns(g->visible_columns);
    if (g->visible_count <= 0 || columns <= 0) return PAINT_OK;
    const Window *w = g->window;
    const int y = w->inner_top + g->row_top, x = w->inner_left + g->x0;
    if (!show) {
        uint8_t bg = window_background(w);
        for (int i = 0; i < g->view.zoom_y; i++) gfx_hline(bg, w->page, y + i, x, columns);
        return PAINT_OK;
    }
    const int count = columns / g->view.zoom_x;
    int32_t *samples = trace_read_longs(g->trace, nullptr, g->first_visible, count, count);
    if (!samples) return PAINT_ERR;
    const ColourTable &c = g->ds->colour;
    map_colour_band(g_row, c.thresholds, c.direct_map, g->view.colours, g->view.zoom_x, samples, count);
    mem_free(samples);
    for (int i = 0; i < g->view.zoom_y; i++) gfx_hline_from(g_row, w->page, y + i, x, count * g->view.zoom_x);
    return PAINT_OK;
}

static int paint_filled_row(RowGeometry *g, int show) {
    if (row_heights(g, g->first_visible, g->visible_count, g_row) != PAINT_OK) return PAINT_ERR;
    const Window *w = g->window;
    uint8_t bg = window_background(w);
    if (!g_ramp_ready) {
        fill_ramp_init(&g_ramp);
        g_ramp_ready = true;
    }
    build_fill_ramp(&g_ramp, g->view.row_height, show, g->view.colours, bg);
    gfx_curve_ramp(g_row, row_colour(g, show, trace_flags(g->trace)), w->page, w->inner_top + g->row_bottom - 1,
                   w->inner_left + g->x0, buffer_columns(g->visible_columns), g_ramp.colour);
    return PAINT_OK;
}

// Paints one row; *below (may be null) tells whether the row lies under the
// window, where every later row lies as well.
static int paint_row(Window *w, DataSet *ds, int trace_node, int show, bool *below) {
    RowGeometry g;
    if (row_locate(&g, w, ds, trace_node, ROW_PAINT) < 0 || !g.trace) {
        // Outside the window, or not a trace: nothing to paint.
        if (below) *below = row_below_window(&g);
        return PAINT_OK;
    }
    int rc;
    switch (g.view.display_type) {
    case VIEW_TYPE_BANDS:
        rc = paint_band_row(&g, show);
        break;
    case VIEW_TYPE_FILLED:
        rc = paint_filled_row(&g, show);
        break;
    default:
        rc = paint_waveform_row(&g, show);
        break;
    }
    if (rc != PAINT_OK) return rc;
    // The lowest row painted is the bottom trace.
    int row = trace_get16(g.trace, TRC_ROW);
    if (row >= ds->bottom_row) {
        ds->bottom_trace = static_cast<int16_t>(trace_node);
        ds->bottom_row = static_cast<int16_t>(row);
    }
    return PAINT_OK;
}

int paint_trace(Window *w, DataSet *ds, int trace_node, int show) {
    return paint_row(w, ds, trace_node, show, nullptr);
}

// --- packet boundaries ------------------------------------------------------------------

// The BasisBlock under a trace, loaded, with its packet count; null when none.
static const uint8_t *trace_basis(DataSet *ds, int trace, int *packets) {
    NodeEntry *t = ds->directory.entries;
    int f = node_find_next(t, t[trace].child, NODE_FILTER, ds->file);
    if (f < 0 || !t[f].block || t[f].size < BASIS_ENTRIES) return nullptr;
    *packets = basis_packets(t[f].block, t[f].size);
    return t[f].block;
}

void paint_packet_boundaries(const RowGeometry *g, int show) {
    DataSet *ds = g->ds;
    uint16_t flags = trace_flags(g->trace);
    const int order = g->view.coefficient_order;
    if (!ds->panel || ds->panel[PANEL_BOUNDARIES] != 1 || (flags & TRACE_DATA)) return;
    if (!(flags & TRACE_LEVEL) && !((flags & TRACE_BASIS) && order == 0)) return;
    int packets = 0;
    const uint8_t *basis = trace_basis(ds, g->trace_node, &packets);
    if (!basis || packets < 1) return;
    const Window *w = g->window;
    const uint8_t colour = row_colour(g, show, flags & (TRACE_HIGHLIGHT | TRACE_PACKETS));
    const int top = w->inner_top + g->row_top + 1, length = g->view.row_height - 1;
    const int first_visible = g->first_visible, end_visible = g->first_visible + g->visible_count;
    auto boundary_at_x = [&](int x) {
        if (x >= 0 && x < w->inner_width) gfx_vline(colour, w->page, top, w->inner_left + x, length);
    };
    auto boundary = [&](int sample) {
        if (sample >= first_visible && sample < end_visible) boundary_at_x(sample_to_x(g, sample));
    };
    if (order == 0) {
        // The chosen packets' highlights first, so that no fill covers a boundary.
        for (int i = 0; i < packets; i++) {
            const uint8_t *e = basis + BASIS_ENTRIES + i * BASIS_ENTRY_SIZE;
            if (le_get16(e + BENTRY_FLAGS) & 1)
                paint_segment_samples(g->window, ds, g->trace_node, le_get_s16(e + BENTRY_FIRST),
                                      le_get_s16(e + BENTRY_LAST), show, 0);
        }
        for (int i = 0; i < packets; i++)
            boundary(le_get_s16(basis + BASIS_ENTRIES + i * BASIS_ENTRY_SIZE + BENTRY_FIRST));
    } else {
        // Interleaved coefficients: one boundary per packet length, every packet-count samples.
        int length_of_packet =
            le_get_s16(basis + BASIS_ENTRIES + BENTRY_LAST) - le_get_s16(basis + BASIS_ENTRIES + BENTRY_FIRST) + 1;
        for (int m = 1; m <= length_of_packet; m++) boundary(m * packets);
    }
    // The closing boundary, one zoom step right of the last sample.
    int last = trace_count(g->trace) - 1;
    if (last >= first_visible && last < end_visible) {
        int x = sample_to_x(g, last);
        if (x >= 0) boundary_at_x(x + g->view.zoom_x);
    }
}

// --- painter table and walk ------------------------------------------------------------

static int paint_nothing(Window *, DataSet *, int, int) { return PAINT_OK; }

static int paint_panel(Window *w, DataSet *ds, int node, int show) {
    // The panel has no erased form: it is drawn whenever the window is.
    return show ? panel_draw(w, ds, node) : PAINT_OK;
}

static constexpr NodePainter g_painters[] = {
    paint_nothing,     // 0 free
    paint_nothing,     // 1 set header
    paint_nothing,     // 2
    paint_nothing,     // 3 view settings
    paint_nothing,     // 4
    paint_nothing,     // 5 origin
    paint_nothing,     // 6 comment
    paint_trace,       // 7 trace
    paint_segment,     // 8 segment
    paint_region_box,  // 9 region rectangle
    paint_nothing,     // 10
    paint_nothing,     // 11 region list without a picture
    paint_region_runs, // 12 region runs
    paint_panel,       // 13 panel
    paint_nothing,     // 14 filter description
};
static_assert(sizeof g_painters / sizeof g_painters[0] == NODE_FILTER + 1);

NodePainter node_painter(int type) {
    if (type < 0 || type > NODE_FILTER) return paint_nothing;
    return g_painters[type];
}

static bool link_ok(const DataSet *ds, int index) { return index >= 0 && index < ds->directory.count; }

// The walk's step budget: bounded by the directory, so that damaged links
// that form a cycle end the walk with an error instead of looping.
struct WalkSteps {
    long taken, limit;
    bool over() { return ++taken > limit; }
};

// Depth first below `top`: each node, then its children in list order.
static int paint_below(Window *w, DataSet *ds, int top, WalkSteps &steps) {
    NodeEntry *t = ds->directory.entries; // painters load blocks, never move entries
    int n = t[top].child;
    if (!link_ok(ds, n) || n == top) return PAINT_OK;
    while (n >= 0) {
        if (steps.over()) return PAINT_ERR;
        int rc = node_painter(t[n].type)(w, ds, n, 1);
        if (rc != 0) return rc;
        if (link_ok(ds, t[n].child) && t[n].child != n) {
            n = t[n].child;
            continue;
        }
        // Up until a node with a next sibling; `top` ends the walk.
        while (n != top && !link_ok(ds, t[n].next)) {
            if (steps.over()) return PAINT_ERR;
            n = t[n].parent;
            if (!link_ok(ds, n)) n = top;
        }
        n = n != top ? t[n].next : -1;
    }
    return PAINT_OK;
}

// The root's children in list order, each with what lies below it. Traces
// before the top trace are above the window and are passed without being
// read; from the top trace on, rows are painted until one lies below the
// window, and the traces after it are passed as well. Every other node (the
// panel, region lists) is painted wherever it stands. A row the walk brought
// into memory is handed back once painted, so that a tall window over a large
// data set never needs more than one row at a time.
static int paint_tree(Window *w, DataSet *ds) {
    NodeEntry *t = ds->directory.entries;
    WalkSteps steps{0, 4L * ds->directory.count + 4};
    bool above = true, below = false;
    int n = t[0].child;
    while (link_ok(ds, n) && n != 0) {
        if (steps.over()) return PAINT_ERR;
        int rc = PAINT_OK;
        if (t[n].type != NODE_TRACE) {
            rc = node_painter(t[n].type)(w, ds, n, 1);
            if (rc == 0) rc = paint_below(w, ds, n, steps);
        } else {
            if (n == ds->top_trace) above = false;
            if (!above && !below) {
                bool held = node_in_use(t, n);
                rc = paint_row(w, ds, n, 1, &below);
                if (rc == 0 && !below) rc = paint_below(w, ds, n, steps);
                if (!held) node_release(t, n);
            }
        }
        if (rc != 0) return rc;
        n = t[n].next;
    }
    return PAINT_OK;
}

// Scroll-bar flags and thumbs after a paint.
static void update_scroll_bars(Window *w, DataSet *ds) {
    TraceView v;
    if (trace_view_read(ds, &v) != 0) return;
    bool vertical = ds->first_trace != ds->top_trace || ds->last_trace != ds->bottom_trace;
    int first_column = ds->header ? le_get_s16(ds->header + DS_ULX) : 0;
    bool horizontal = ds->scroll != first_column || w->inner_width < static_cast<long>(v.columns) * v.zoom_x;
    w->flags = static_cast<uint16_t>(vertical ? w->flags | WF_VSCROLL : w->flags & ~WF_VSCROLL);
    w->flags = static_cast<uint16_t>(horizontal ? w->flags | WF_HSCROLL : w->flags & ~WF_HSCROLL);
    int top_row = std::max(0, trace_row_number(ds, ds->top_trace));
    int rows = le_get_s16(ds->view + VIEW_ROWS);
    int hidden = rows - (ds->bottom_row - top_row + 1); // rows that do not fit
    vscroll_set_thumb(w, hidden > 0 ? top_row : 0, hidden > 0 ? hidden : 0);
    hscroll_set_thumb(w, ds->scroll, v.columns);
}

int trace_window_paint(Window *w, DataSet *ds) {
    if (!w || !ds || !ds->directory.entries || ds->directory.count < 1) return PAINT_ERR;
    ds->bottom_row = 0;
    int rc = paint_tree(w, ds);
    if (rc == PAINT_OK) update_scroll_bars(w, ds);
    return rc;
}
