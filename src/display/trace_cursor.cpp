// Cursor shapes with save-under, and the cursor modes of a selection.
//
// Sections: the shown cursor (runs, save and restore); the shapes; modes.
#include "display/trace_cursor.h"

#include <algorithm>
#include <cmath>

#include "data/dataset.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "gfx/gfx.h"
#include "ui/window.h"

// --- the shown cursor ---------------------------------------------------------------

namespace {

constexpr int CURSOR_COLOUR = 15;
constexpr int MAX_RUNS = 6;      // a box has four sides, a cross-hair with a box six
constexpr int RUN_MAX = 1024;    // longest run: a screen width or height plus one
constexpr int MAX_POINTS = 4096; // ellipse points: four per row of the window height

struct Run {
    int16_t y, x, n;
    bool vertical;
    uint8_t saved[RUN_MAX];
};

struct Point {
    int16_t y, x;
};

struct Shown {
    const Window *window = nullptr; // null: nothing shown
    int page = 0;
    int runs = 0;
    Run run[MAX_RUNS];
    int points = 0;
    Point point[MAX_POINTS];
    uint8_t point_saved[MAX_POINTS];
};

Shown g_shown;
int g_kind = SELECT_RECT;

// The selection anchor of one data set (one selection runs at a time).
struct {
    const DataSet *ds = nullptr;
    int16_t trace = -1, sample = -1;
} g_anchor;

// A shape under construction: runs clipped to the screen, then saved and drawn.
struct Builder {
    Window *w;
    int runs = 0;
    int points = 0;
    bool empty = false; // the shape decided to draw nothing
};

void add_run(Builder &b, int y, int x, int n, bool vertical) {
    if (n <= 0 || b.runs >= MAX_RUNS) return;
    const int sw = screen_w(), sh = screen_h();
    if (vertical) {
        if (x < 0 || x >= sw) return;
        if (y < 0) {
            n += y;
            y = 0;
        }
        n = std::min(n, sh - y);
    } else {
        if (y < 0 || y >= sh) return;
        if (x < 0) {
            n += x;
            x = 0;
        }
        n = std::min(n, sw - x);
    }
    n = std::min(n, RUN_MAX - 1);
    if (n <= 0) return;
    Run &r = g_shown.run[b.runs++];
    r.y = static_cast<int16_t>(y);
    r.x = static_cast<int16_t>(x);
    r.n = static_cast<int16_t>(n);
    r.vertical = vertical;
}

void add_hrun(Builder &b, int y, int x, int n) { add_run(b, y, x, n, false); }
void add_vrun(Builder &b, int y, int x, int n) { add_run(b, y, x, n, true); }

void add_point(Builder &b, int y, int x) {
    if (b.points >= MAX_POINTS || y < 0 || x < 0 || y >= screen_h() || x >= screen_w()) return;
    g_shown.point[b.points++] = Point{static_cast<int16_t>(y), static_cast<int16_t>(x)};
}

// Reads every run and point, then draws them: all parts are saved before any
// is drawn, so the order of restoring does not matter.
void commit(Builder &b) {
    const int page = b.w->page;
    if (b.empty) b.runs = b.points = 0;
    for (int i = 0; i < b.runs; ++i) {
        Run &r = g_shown.run[i];
        if (r.vertical)
            gfx_read_vline(r.saved, page, r.y, r.x, r.n);
        else
            gfx_read_hline(r.saved, page, r.y, r.x, r.n);
    }
    for (int i = 0; i < b.points; ++i)
        gfx_read_hline(&g_shown.point_saved[i], page, g_shown.point[i].y, g_shown.point[i].x, 1);
    for (int i = 0; i < b.runs; ++i) {
        const Run &r = g_shown.run[i];
        if (r.vertical)
            gfx_vline(CURSOR_COLOUR, page, r.y, r.x, r.n);
        else
            gfx_hline(CURSOR_COLOUR, page, r.y, r.x, r.n);
    }
    for (int i = 0; i < b.points; ++i) gfx_put_pixel(CURSOR_COLOUR, page, g_shown.point[i].y, g_shown.point[i].x);
    g_shown.window = b.w;
    g_shown.page = page;
    g_shown.runs = b.runs;
    g_shown.points = b.points;
}

void restore() {
    const int page = g_shown.page;
    for (int i = g_shown.points - 1; i >= 0; --i) {
        const Point &p = g_shown.point[i];
        gfx_hline_from(&g_shown.point_saved[i], page, p.y, p.x, 1);
    }
    for (int i = g_shown.runs - 1; i >= 0; --i) {
        const Run &r = g_shown.run[i];
        if (r.vertical)
            gfx_vline_from(r.saved, page, r.y, r.x, r.n);
        else
            gfx_hline_from(r.saved, page, r.y, r.x, r.n);
    }
    g_shown.window = nullptr;
    g_shown.runs = g_shown.points = 0;
}

// What a shape of a trace-table window needs: the data set and its view.
struct TraceContext {
    DataSet *ds = nullptr;
    TraceView view{};
};

// False when w is a trace-table window whose cursor must not show (no data,
// no view); other windows (the window commands' boxes) always draw.
bool trace_context(Window *w, TraceContext *c) {
    c->ds = trace_window_dataset(w);
    if (!c->ds) return true;
    return c->ds->has_data && trace_view_read(c->ds, &c->view) == 0;
}

// The cursor slot protocol around a shape builder.
int shape_slot(Window *w, void (*build)(Builder &, const TraceContext &)) {
    if (!w) return 0;
    if (w->current != w->emphasis) {
        cursor_hide(w);
        return 0;
    }
    if (g_shown.window) restore();
    if (video_text_mode()) return 0;
    TraceContext c;
    if (!trace_context(w, &c)) return 0;
    Builder b{w};
    build(b, c);
    commit(b);
    return 0;
}

int row_height_of(const TraceContext &c) { return c.ds ? c.view.row_height : 1; }

// --- the shapes ---------------------------------------------------------------------

// The tick of the trace cursors: 16 columns from 8 left of the cursor, cut at
// column 0 and at the window's right limit, at the height of the sample value.
void value_tick(Builder &b, const TraceContext &c, int row_top, bool own_range) {
    Window *w = b.w;
    const int rh = c.view.row_height;
    const uint8_t *t = dataset_block(c.ds, c.ds->cursor_trace);
    if (!t) return;
    const uint16_t flags = trace_flags(t);
    // The difference of two 32-bit bounds needs 64 bits; past INT32_MAX it
    // saturates there, as the rows' scale does, so the tick meets its row.
    int64_t minimum, maximum;
    if (own_range) {
        minimum = trace_get32(t, TRC_BASE);
        maximum = trace_get32(t, TRC_MAX);
    } else {
        minimum = c.view.scale_min;
        maximum = c.view.scale_max;
    }
    const int64_t range = std::min<int64_t>(maximum - minimum, INT32_MAX);
    const int log_base = (flags & TRACE_LOG) ? c.view.log_base : 0;
    int64_t value = static_cast<int64_t>(trace_value(t, c.ds->cursor_sample)) - minimum;
    value = std::clamp<int64_t>(value, 0, range > 0 ? range : 0);
    int y = row_top + rh - 1;
    if (range > 0 && !(log_base != 0 && value == 0))
        y -= scale_value_height(static_cast<int32_t>(value), rh - 2, static_cast<int32_t>(range), log_base);
    int start = w->pointer_x - 8, n = 16;
    if (start < 0) {
        n += start;
        start = 0;
    }
    n = std::min(n, w->inner_width - start);
    add_hrun(b, y, w->inner_left + start, n);
}

void build_trace(Builder &b, const TraceContext &c) {
    Window *w = b.w;
    const int rh = row_height_of(c);
    const int row_top = w->inner_top + (w->pointer_y / rh) * rh;
    add_vrun(b, row_top, w->inner_left + w->pointer_x, rh);
    if (c.ds) value_tick(b, c, row_top, false);
}

void build_trace_filled(Builder &b, const TraceContext &c) {
    Window *w = b.w;
    const int rh = row_height_of(c);
    const int row_top = w->inner_top + (w->pointer_y / FILLED_ROW_STEP) * FILLED_ROW_STEP - rh + FILLED_ROW_STEP;
    add_vrun(b, row_top, w->inner_left + w->pointer_x, rh);
    if (c.ds) value_tick(b, c, row_top, c.view.scale_to_image != 0);
}

void build_cross(Builder &b, const TraceContext &) {
    Window *w = b.w;
    int left = w->pointer_x - 8, h = 16;
    if (left < 0) {
        h += left;
        left = 0;
    }
    h = std::min(h, w->inner_width - left);
    int top = w->pointer_y - 8, v = 16;
    if (top < 0) {
        v += top;
        top = 0;
    }
    v = std::min(v, w->inner_height - top);
    add_hrun(b, w->inner_top + w->pointer_y, w->inner_left + left, h);
    add_vrun(b, w->inner_top + top, w->inner_left + w->pointer_x, v);
}

// A closed outline of (h + 1) x (v + 1) pixels from its top-left corner: each
// side h or v pixels long, turning round the corners so that none overlaps.
void outline(Builder &b, int y, int x, int h, int v) {
    add_hrun(b, y, x, h);         // top, from the corner
    add_vrun(b, y, x + h, v);     // right, from the top
    add_hrun(b, y + v, x + 1, h); // bottom, to the right corner
    add_vrun(b, y + 1, x, v);     // left, to the bottom corner
}

void build_box(Builder &b, const TraceContext &) {
    Window *w = b.w;
    const int bw = w->work[0], bh = w->work[1];
    const int ax = w->inner_left + w->pointer_x, ay = w->inner_top + w->pointer_y;
    int h = std::min(bw, w->inner_width - w->pointer_x) - 1;
    int v = std::min(bh, w->inner_height - w->pointer_y) - 1;
    h = std::min(h, screen_w() - 1 - ax);
    v = std::min(v, screen_h() - 1 - ay);
    if (h < 1 || bh < 2 || 2 * h + 2 * v > 2050) {
        b.empty = true;
        return;
    }
    outline(b, ay, ax, h, v > 0 ? v : 0);
}

void build_rubber_box(Builder &b, const TraceContext &) {
    Window *w = b.w;
    const int ay = w->work[0], ax = w->work[1];
    const int cy = w->pointer_y, cx = w->pointer_x;
    const int x0 = w->inner_left + std::min(ax, cx), y0 = w->inner_top + std::min(ay, cy);
    int dx = std::abs(cx - ax), dy = std::abs(cy - ay);
    dx = std::min(dx, screen_w() - x0);
    dy = std::min(dy, screen_h() - y0);
    const int h = dx - 1, v = dy - 1;
    if (2 * (std::max(h, 0) + std::max(v, 0)) > 3000) {
        b.empty = true;
        return;
    }
    outline(b, y0, x0, h, v);
}

void build_ellipse(Builder &b, const TraceContext &) {
    Window *w = b.w;
    const int cy = w->inner_top + w->work[0], cx = w->inner_left + w->work[1];
    const double a = std::abs(w->pointer_x - w->work[1]);
    const int bb = std::abs(w->pointer_y - w->work[0]);
    auto inside = [w](int y, int x) {
        return y >= w->inner_top && y <= w->inner_bottom && x >= w->inner_left && x <= w->inner_right;
    };
    for (int k = 0; k < bb; ++k) {
        const double q = 1.0 - static_cast<double>(k) * k / (static_cast<double>(bb) * bb);
        const int half = static_cast<int>(std::sqrt(a * a * q) + 0.5);
        const int ys[2] = {cy + k, cy - k};
        const int xs[2] = {cx + half, cx - half};
        for (int i = 0; i < (k == 0 ? 1 : 2); ++i)
            for (int j = 0; j < (half == 0 ? 1 : 2); ++j)
                if (inside(ys[i], xs[j])) add_point(b, ys[i], xs[j]);
    }
}

// Length of the row lines: the window width or the view's columns, whichever is shorter.
int row_line_length(Window *w, const TraceContext &c) {
    long n = w->inner_width;
    if (c.ds) n = std::min<long>(n, static_cast<long>(c.view.columns) * c.view.zoom_x - 1);
    return static_cast<int>(n);
}

// The pixel row of the line for window-relative y: waveform rows put it on
// the first pixel row below the row, colour bands on the row itself.
int row_line_y(Window *w, const TraceContext &c, int y) {
    if (c.ds && c.view.display_type == VIEW_TYPE_WAVEFORM) {
        const int rh = c.view.row_height;
        return w->inner_top + rh * (y / rh + 1);
    }
    return w->inner_top + y;
}

void build_row_line(Builder &b, const TraceContext &c) {
    const int n = row_line_length(b.w, c);
    if (n > 2000) return;
    add_hrun(b, row_line_y(b.w, c, b.w->pointer_y), b.w->inner_left, n);
}

void build_row_pair(Builder &b, const TraceContext &c) {
    const int n = row_line_length(b.w, c);
    if (n > 1000) return;
    add_hrun(b, row_line_y(b.w, c, b.w->work[0]), b.w->inner_left, n);
    add_hrun(b, row_line_y(b.w, c, b.w->pointer_y), b.w->inner_left, n);
}

void build_sample_pair(Builder &b, const TraceContext &c) {
    Window *w = b.w;
    const int rh = row_height_of(c);
    const int anchor_top = (w->work[0] / rh) * rh, cursor_top = (w->pointer_y / rh) * rh;
    const int ax = w->inner_left + w->work[1], cx = w->inner_left + w->pointer_x;
    if (g_kind == SELECT_BOX) {
        const int top = std::min(anchor_top, cursor_top), bottom = std::max(anchor_top, cursor_top) + rh;
        add_vrun(b, w->inner_top + top, ax, bottom - top);
        add_vrun(b, w->inner_top + top, cx, bottom - top);
    } else if (g_kind == SELECT_RECT || g_kind == SELECT_SIGNED) {
        add_vrun(b, w->inner_top + anchor_top, ax, rh);
        add_vrun(b, w->inner_top + cursor_top, cx, rh);
    }
}

// The outline of cursor_cross_outline, absolute pixels.
struct {
    int top = 0, left = 0, rows = 0, columns = 0;
} g_outline;

// The cross-hair first, so that hiding puts the outline's pixels back first.
void build_cross_outline(Builder &b, const TraceContext &c) {
    build_cross(b, c);
    if (g_outline.rows < 1 || g_outline.columns < 1) return;
    outline(b, g_outline.top, g_outline.left, g_outline.columns - 1, g_outline.rows - 1);
}

} // namespace

int cursor_cross_outline(Window *w, int top, int left, int rows, int columns) {
    g_outline = {top, left, rows, columns};
    return shape_slot(w, build_cross_outline);
}

bool cursor_shown_in(const Window *w) { return w && g_shown.window == w; }

void cursor_hide(Window *w) {
    if (cursor_shown_in(w)) restore();
}

void cursor_forget(const Window *w) {
    if (cursor_shown_in(w)) {
        g_shown.window = nullptr;
        g_shown.runs = g_shown.points = 0;
    }
}

int cursor_trace(Window *w) { return shape_slot(w, build_trace); }
int cursor_trace_filled(Window *w) { return shape_slot(w, build_trace_filled); }
int cursor_cross(Window *w) { return shape_slot(w, build_cross); }
int cursor_box(Window *w) { return shape_slot(w, build_box); }
int cursor_rubber_box(Window *w) { return shape_slot(w, build_rubber_box); }
int cursor_ellipse(Window *w) { return shape_slot(w, build_ellipse); }
int cursor_row_line(Window *w) { return shape_slot(w, build_row_line); }
int cursor_row_pair(Window *w) { return shape_slot(w, build_row_pair); }
int cursor_sample_pair(Window *w) { return shape_slot(w, build_sample_pair); }

// --- modes ------------------------------------------------------------------------------

static int16_t display_type_of(Window *w) {
    TraceView v;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || trace_view_read(ds, &v) != 0) return VIEW_TYPE_WAVEFORM;
    return v.display_type;
}

// Changes the shape; a cursor shown with the old one is put away first.
static void install(Window *w, WindowProc shape) {
    cursor_hide(w);
    w->item_draw_slot = shape;
}

void cursor_default(Window *w) {
    if (!w) return;
    switch (display_type_of(w)) {
    case VIEW_TYPE_BANDS:
        install(w, cursor_cross);
        break;
    case VIEW_TYPE_FILLED:
        install(w, cursor_trace_filled);
        break;
    default:
        install(w, cursor_trace);
        break;
    }
}

static int16_t snap(int v, int step) { return static_cast<int16_t>(step > 1 ? v / step * step : v); }

void cursor_set_mode(Window *w, int kind) {
    g_kind = kind;
    DataSet *ds = trace_window_dataset(w);
    TraceView v;
    if (!w || !ds || trace_view_read(ds, &v) != 0) return;
    w->pointer_y = snap(w->pointer_y, v.zoom_y);
    w->pointer_x = snap(w->pointer_x, v.zoom_x);
    if (v.display_type == VIEW_TYPE_FILLED) {
        g_kind = SELECT_RECT;
        install(w, cursor_trace_filled);
    } else if (kind == SELECT_ROWS) {
        install(w, cursor_row_line);
    } else if (v.display_type == VIEW_TYPE_BANDS) {
        if (kind == SELECT_ELLIPSE) {
            install(w, cursor_cross);
        } else {
            w->work[0] = CURSOR_BOX_SIZE;
            w->work[1] = CURSOR_BOX_SIZE;
            install(w, cursor_box);
        }
    } else {
        install(w, cursor_trace);
    }
}

void cursor_outline(Window *w, int width, int height) {
    if (!w) return;
    w->work[0] = static_cast<int16_t>(width);
    w->work[1] = static_cast<int16_t>(height);
    install(w, cursor_box);
}

void cursor_anchor(Window *w, int y, int x) {
    DataSet *ds = trace_window_dataset(w);
    TraceView v;
    if (!w || !ds || trace_view_read(ds, &v) != 0) return;
    g_anchor.ds = ds;
    g_anchor.trace = ds->cursor_trace;
    g_anchor.sample = ds->cursor_sample;
    if (v.display_type == VIEW_TYPE_FILLED) return;
    const bool bands = v.display_type == VIEW_TYPE_BANDS;
    w->work[0] = snap(y, bands ? v.zoom_y : v.row_height);
    w->work[1] = snap(x, v.zoom_x);
    if (g_kind == SELECT_ROWS)
        install(w, cursor_row_pair);
    else if (bands && g_kind == SELECT_ELLIPSE)
        install(w, cursor_ellipse);
    else if (bands)
        install(w, cursor_rubber_box);
    else
        install(w, cursor_sample_pair);
    // The second corner starts beyond the anchor. The update slot places the
    // cursor on the selected trace and picked sample, so those follow.
    int nx = std::min<int>(w->work[1] + CURSOR_ANCHOR_OFFSET, w->inner_width - 1);
    RowGeometry g;
    if (row_locate(&g, w, ds, ds->cursor_trace, ROW_ALL) >= 0) {
        int s = x_to_sample(&g, nx);
        if (s >= g.first_visible && s < g.first_visible + g.visible_count) {
            w->pointer_x = static_cast<int16_t>(nx);
            ds->selected_trace = ds->cursor_trace;
            ds->picked_sample = static_cast<int16_t>(s);
        }
    }
    if (bands) {
        int ny = std::min<int>(w->work[0] + CURSOR_ANCHOR_OFFSET, w->inner_height - 1);
        int t = trace_at_y(w, ds, ny);
        if (t > 0) {
            w->pointer_y = static_cast<int16_t>(ny);
            ds->selected_trace = static_cast<int16_t>(t);
        }
    }
}

int cursor_kind() { return g_kind; }

int cursor_anchor_of(const DataSet *ds, int *trace, int *sample) {
    if (!ds || g_anchor.ds != ds || g_anchor.trace < 0) return 0;
    if (trace) *trace = g_anchor.trace;
    if (sample) *sample = g_anchor.sample;
    return 1;
}

void cursor_anchor_clear(const DataSet *ds) {
    if (ds && g_anchor.ds != ds) return;
    g_anchor.ds = nullptr;
    g_anchor.trace = g_anchor.sample = -1;
}
