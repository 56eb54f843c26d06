// overlay - segment highlights, region rectangles and region-run outlines,
// drawn after the rows they lie on.
//
// Zoom cells: an image sample covers zoom_x x zoom_y pixels, so region
// outlines are drawn as whole cells on that grid. A line between two points
// steps along its longer axis one cell at a time; the other coordinate comes
// from the line's slope (single precision) snapped to the grid measured from
// the first point, rounding up past half a cell.
#include "display/overlay.h"

#include "data/dataset.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/trace_paint.h"
#include "display/trace_rows.h"
#include "gfx/gfx.h"
#include "platform/le.h"
#include "ui/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The heights of a segment highlight (its own buffer: packet highlights are
// painted while a row's buffer may be in use).
static uint8_t g_heights[ROW_BUFFER_SIZE];

// One item of a mark: row, trace node, first and last sample.
struct MarkItem {
    int row, trace, first, last;
};

static MarkItem mark_item(const uint8_t *block, int i) {
    const uint8_t *p = block + MARK_ITEMS + i * NODE_SIZE_REGION_ITEM;
    return MarkItem{le_get_s16(p), le_get_s16(p + 2), le_get_s16(p + 4), le_get_s16(p + 6)};
}

// The block of a mark node with its item count; null when it has no item.
static const uint8_t *mark_block(DataSet *ds, int node, int *items) {
    const uint8_t *b = dataset_block(ds, node);
    int size = b ? ds->directory.entries[node].size : 0;
    *items = size > NODE_SIZE_MARK_HEADER ? (size - NODE_SIZE_MARK_HEADER) / NODE_SIZE_REGION_ITEM : 0;
    return *items > 0 ? b : nullptr;
}

// A place label "ESC G %2d" at a window-relative pixel, in the normal attribute
// when showing and background on background when erasing. The window's
// current attribute is left as it was (the cursor protocol depends on it).
static void place_label(Window *w, int show, int y, int x, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%cG%2d", TEXT_ESC, number);
    uint8_t saved = w->current;
    w->current = show ? w->normal : static_cast<uint8_t>(w->normal >> 4);
    text_out(w, y, w->inner_left - w->left + x, text);
    w->current = saved;
}

// Places the row of the trace a mark names. A mark read from a file may name
// no trace at all (0, a node of another type, one past the directory); row
// placement takes 0 as "the view only", so it is turned away here. True when
// the row shows a loaded trace.
static bool mark_row(RowGeometry *g, Window *w, DataSet *ds, int trace_node) {
    return trace_node > 0 && row_locate(g, w, ds, trace_node, ROW_PAINT) >= 0 && g->trace;
}

// --- segments ------------------------------------------------------------------------

int paint_segment_samples(Window *w, DataSet *ds, int trace_node, int first, int last, int show, int selected) {
    RowGeometry g;
    if (!mark_row(&g, w, ds, trace_node) || g.view.display_type != VIEW_TYPE_WAVEFORM) return 0;
    const uint16_t flags = trace_flags(g.trace);
    if (flags & TRACE_HIDDEN) return 0;
    int lo = std::max(first, static_cast<int>(g.first_visible));
    int hi = std::min(last, g.first_visible + g.visible_count - 1);
    if (lo > hi) return 0;
    int x = sample_to_x(&g, lo), x_end = sample_to_x(&g, hi + 1);
    int width = x_end - x;
    if (x < 0 || x_end < 0 || width < 0) return 0;
    const int zoom = g.view.zoom_x;
    width = std::min(width, ROW_BUFFER_SIZE - 2);
    // The sample after the range closes the outline; past the trace's end the
    // last height runs on flat.
    int count = hi - lo + 1;
    bool closed = hi + 1 < trace_count(g.trace);
    if (row_heights(&g, lo, count + (closed ? 1 : 0), g_heights) != PAINT_OK) return PAINT_ERR;
    if (!closed)
        for (int k = (count - 1) * zoom + 1; k <= width; k++) g_heights[k] = g_heights[(count - 1) * zoom];
    const uint8_t background = window_background(w);
    uint8_t outline = node_colour(show, static_cast<uint16_t>((flags & 0xFF) | (selected ? TRACE_HIGHLIGHT : 0)),
                                  g.view.colours, background);
    uint8_t fill =
        node_colour(show, selected ? TRACE_HIGHLIGHT | TRACE_PACKETS : TRACE_PACKETS, g.view.colours, background);
    const int base = w->inner_top + g.row_bottom - 1;
    gfx_curve_filled(g_heights, outline, w->page, base, w->inner_left + x, width, fill);
    if (width > 0) gfx_hline(fill, w->page, base, w->inner_left + x, width);
    return 0;
}

int paint_segment(Window *w, DataSet *ds, int segment_node, int show) {
    const uint8_t *b = dataset_block(ds, segment_node);
    if (!b || ds->directory.entries[segment_node].size < NODE_SIZE_SEGMENT)
        return 0; // a segment that cannot be read shows nothing
    const int trace = le_get_s16(b + SEG_TRACE), first = le_get_s16(b + SEG_FIRST), end = le_get_s16(b + SEG_END);
    const uint16_t display = le_get16(b + MARK_DISPLAY);
    const int place = le_get_s16(b + MARK_PLACE_POS);
    int rc = paint_segment_samples(w, ds, trace, first, end - 1, show, display & MARK_SELECTED);
    if (rc != 0 || !(display & MARK_LABELLED)) return rc;
    RowGeometry g;
    if (!mark_row(&g, w, ds, trace) || g.visible_count <= 0) return 0;
    int at = std::clamp(first, static_cast<int>(g.first_visible), g.first_visible + g.visible_count - 1);
    int x = sample_to_x(&g, at);
    if (x >= 0) place_label(w, show, g.row_top, x, place);
    return 0;
}

// --- zoom cells ----------------------------------------------------------------------

uint8_t region_colour(const Window *w, const uint8_t *colours, int show, bool selected) {
    uint8_t background = window_background(w);
    if (!show) return background;
    uint8_t c = selected ? REGION_COLOUR_SELECTED : REGION_COLOUR_PLAIN;
    return c == background ? static_cast<uint8_t>(colours[REGION_COLOUR_FALLBACK] & 0x0F) : c;
}

static void view_zooms(DataSet *ds, int *zx, int *zy) {
    TraceView v;
    if (trace_view_read(ds, &v) != 0) {
        *zx = *zy = 1;
        return;
    }
    *zx = v.zoom_x;
    *zy = v.zoom_y;
}

static void fill_cell(Window *w, int colour, int page, int y, int x, int zx, int zy) {
    if (x < w->inner_left || y < w->inner_top) return;
    gfx_fill_cell(colour, page, y, x, zx, zy, w->inner_left + w->inner_width - 1, w->inner_top + w->inner_height - 1);
}

void zoom_cell(Window *w, DataSet *ds, int colour, int page, int y, int x) {
    int zx, zy;
    view_zooms(ds, &zx, &zy);
    fill_cell(w, colour, page, y, x, zx, zy);
}

// Snaps v onto the grid of `cell` measured from `origin`, one cell further
// when the remainder passes half a cell.
static int snap(float v, int origin, int cell) {
    float rel = v - static_cast<float>(origin);
    int k = static_cast<int>(std::floor(rel / static_cast<float>(cell)));
    float rest = rel - static_cast<float>(k * cell);
    if (rest > static_cast<float>(cell) / 2.0f) k++;
    return origin + k * cell;
}

void zoom_cell_line(Window *w, DataSet *ds, int colour, int page, int y1, int x1, int y2, int x2) {
    if (y1 == y2 && x1 == x2) return;
    int zx, zy;
    view_zooms(ds, &zx, &zy);
    const int dx = x2 - x1, dy = y2 - y1;
    // Only the part inside the window is stepped over.
    const int top = w->inner_top, bottom = w->inner_top + w->inner_height - 1;
    const int left = w->inner_left, right = w->inner_left + w->inner_width - 1;
    if (std::abs(dx) < std::abs(dy)) {
        float slope = static_cast<float>(dx) / static_cast<float>(dy);
        float intercept = static_cast<float>(x1) - slope * static_cast<float>(y1);
        int from = std::min(y1, y2), to = std::max(y1, y2);
        int start = from < top ? from + (top - from) / zy * zy : from;
        for (int y = start; y <= to && y <= bottom; y += zy) {
            int x = dx == 0 ? x1 : snap(slope * static_cast<float>(y) + intercept, x1, zx);
            fill_cell(w, colour, page, y, x, zx, zy);
        }
    } else {
        float slope = static_cast<float>(dy) / static_cast<float>(dx);
        float intercept = static_cast<float>(y1) - slope * static_cast<float>(x1);
        int from = std::min(x1, x2), to = std::max(x1, x2);
        int start = from < left ? from + (left - from) / zx * zx : from;
        for (int x = start; x <= to && x <= right; x += zx) {
            int y = dy == 0 ? y1 : snap(slope * static_cast<float>(x) + intercept, y1, zy);
            fill_cell(w, colour, page, y, x, zx, zy);
        }
    }
}

// A corner of a region outline in absolute pixels.
struct Corner {
    int y, x;
    bool visible;
};

static Corner corner(Window *w, DataSet *ds, int trace, int sample) {
    TracePosition p;
    if (!trace_position(w, ds, trace, sample, &p)) return Corner{0, 0, false};
    return Corner{w->inner_top + p.y, w->inner_left + p.x, p.visible};
}

// Draws the edge p-q when one end shows; the end that does not show is moved
// to the window's limit on its side (horizontal edges: left or right by the
// samples; vertical edges: top or bottom by the traces).
static void box_edge(Window *w, DataSet *ds, int colour, int page, Corner p, Corner q, bool horizontal,
                     bool q_after_p) {
    if (!p.visible && !q.visible) return;
    if (!q.visible || !p.visible) {
        Corner &in = p.visible ? p : q;
        Corner &out = p.visible ? q : p;
        bool out_after = p.visible ? q_after_p : !q_after_p;
        if (horizontal) {
            out.y = in.y;
            out.x = out_after ? w->inner_left + w->inner_width - 1 : w->inner_left;
        } else {
            out.x = in.x;
            out.y = out_after ? w->inner_top + w->inner_height - 1 : w->inner_top;
        }
    }
    zoom_cell_line(w, ds, colour, page, p.y, p.x, q.y, q.x);
}

void zoom_cell_box(Window *w, DataSet *ds, int colour, int page, int trace_a, int s1, int trace_b, int s2) {
    Corner a1 = corner(w, ds, trace_a, s1), a2 = corner(w, ds, trace_a, s2);
    Corner b1 = corner(w, ds, trace_b, s1), b2 = corner(w, ds, trace_b, s2);
    bool b_below = trace_row_number(ds, trace_b) >= trace_row_number(ds, trace_a);
    bool s2_right = s2 >= s1;
    box_edge(w, ds, colour, page, a1, a2, true, s2_right);
    box_edge(w, ds, colour, page, b1, b2, true, s2_right);
    box_edge(w, ds, colour, page, a1, b1, false, b_below);
    box_edge(w, ds, colour, page, a2, b2, false, b_below);
}

// --- regions -------------------------------------------------------------------------

static bool bands_shown(DataSet *ds) {
    TraceView v;
    return trace_view_read(ds, &v) == 0 && v.display_type == VIEW_TYPE_BANDS;
}

int paint_region_box(Window *w, DataSet *ds, int region_node, int show) {
    int items = 0;
    const uint8_t *b = mark_block(ds, region_node, &items);
    if (!b || !bands_shown(ds)) return 0;
    const MarkItem first = mark_item(b, 0), last = mark_item(b, items - 1);
    uint8_t colour = region_colour(w, ds->view + VIEW_COLOURS, show, le_get16(b + MARK_DISPLAY) & MARK_SELECTED);
    zoom_cell_box(w, ds, colour, w->page, first.trace, first.first, last.trace, first.last);
    TracePosition p;
    if (trace_position(w, ds, first.trace, first.last, &p) && p.visible)
        place_label(w, show, std::max(0, p.y - cell_h()), p.x, le_get_s16(b + MARK_PLACE_POS));
    return 0;
}

// Unclipped window column of a sample of a colour-band row.
static long band_column(const RowGeometry &g, int sample) {
    return (static_cast<long>(sample) - (g.ds->scroll + trace_get16(g.trace, TRC_FIRST))) * g.view.zoom_x;
}

// The run a..b of a row as a line of cells, clipped to the window's columns.
static void run_line(Window *w, DataSet *ds, int colour, const RowGeometry &g, int a, int b) {
    if (a > b) return;
    long xa = std::max<long>(band_column(g, a), 0);
    long xb = std::min<long>(band_column(g, b), w->inner_width - 1);
    if (xa > xb) return;
    int y = w->inner_top + g.row_top;
    if (xa == xb)
        fill_cell(w, colour, w->page, y, w->inner_left + static_cast<int>(xa), g.view.zoom_x, g.view.zoom_y);
    else
        zoom_cell_line(w, ds, colour, w->page, y, w->inner_left + static_cast<int>(xa), y,
                       w->inner_left + static_cast<int>(xb));
}

// The edge of run r against the runs of row `neighbour`: the parts of r that
// no run of that row covers.
static void run_edge(Window *w, DataSet *ds, int colour, const RowGeometry &g, const uint8_t *b, int items,
                     const MarkItem &r, int neighbour) {
    int start = r.first;
    for (int i = 0; i < items; i++) {
        MarkItem q = mark_item(b, i);
        if (q.row != neighbour || q.first > r.last) continue;
        run_line(w, ds, colour, g, start, q.first - 1);
        start = std::max(start, q.last + 1);
    }
    run_line(w, ds, colour, g, start, r.last);
}

int paint_region_runs(Window *w, DataSet *ds, int region_node, int show) {
    int items = 0;
    const uint8_t *b = mark_block(ds, region_node, &items);
    if (!b || !bands_shown(ds)) return 0;
    uint8_t colour = region_colour(w, ds->view + VIEW_COLOURS, show, le_get16(b + MARK_DISPLAY) & MARK_SELECTED);
    const int place = le_get_s16(b + MARK_PLACE_POS);
    int label_y = -1, label_x = -1;
    for (int i = 0; i < items; i++) {
        MarkItem r = mark_item(b, i);
        TracePosition p;
        if (trace_position(w, ds, r.trace, r.first, &p) && p.visible)
            zoom_cell(w, ds, colour, w->page, w->inner_top + p.y, w->inner_left + p.x);
        if (trace_position(w, ds, r.trace, r.last, &p) && p.visible) {
            zoom_cell(w, ds, colour, w->page, w->inner_top + p.y, w->inner_left + p.x);
            if (label_y < 0 || p.y < label_y) label_y = p.y;
            label_x = std::max(label_x, static_cast<int>(p.x));
        }
        RowGeometry g;
        if (!mark_row(&g, w, ds, r.trace)) continue;
        run_edge(w, ds, colour, g, b, items, r, r.row - 1);
        run_edge(w, ds, colour, g, b, items, r, r.row + 1);
    }
    if (label_y >= 0) place_label(w, show, label_y, label_x, place);
    return 0;
}
