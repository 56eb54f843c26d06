// Zoom steps, unit zoom and zoom to a box.
#include "display/zoom.h"

#include <algorithm>

#include "data/dataset.h"
#include "display/display_messages.h"
#include "display/selection.h"
#include "display/trace_cursor.h"
#include "display/trace_keys.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "ui/window.h"

static int clamp_zoom(int z) { return std::clamp(z, ZOOM_MIN, ZOOM_MAX); }

// View fields are little-endian 16-bit values at byte offsets in the block. Neither helper checks
// ds->view; the public zoom functions do so before anything here runs.
static int16_t view16(const DataSet *ds, int field) { return le_get_s16(ds->view + field); }
static void set_view16(DataSet *ds, int field, int v) { le_put16(ds->view + field, static_cast<uint16_t>(v)); }

// A zoom keeps the cursor in view: when its row or sample no longer fits,
// the top trace or the scroll moves so that it does.
static void keep_cursor_in_view(Window *w, DataSet *ds) {
    TracePosition p;
    // Nothing moves when the cursor is already visible or its trace cannot be placed.
    if (ds->cursor_trace <= 0 || !trace_position(w, ds, ds->cursor_trace, ds->cursor_sample, &p) || p.visible) return;
    const int top_row = trace_row_number(ds, ds->top_trace), row = trace_row_number(ds, ds->cursor_trace);
    // With top row 4 and 10 visible rows, rows 4 to 13 stay put, while row 14 makes the cursor
    // trace the new top. A negative row number means the lookup failed, and then the top trace is
    // kept.
    if (row >= 0 && top_row >= 0 && (row < top_row || row >= top_row + trace_window_visible_rows(w)))
        ds->top_trace = ds->cursor_trace;
    const int samples = trace_window_visible_samples(w);
    // An off-screen sample is centred: cursor 500 with 200 visible samples gives scroll 400,
    // limited to 0 and the largest useful scroll.
    if (ds->cursor_sample < ds->scroll || ds->cursor_sample >= ds->scroll + samples) {
        ds->scroll =
            static_cast<int16_t>(std::clamp(ds->cursor_sample - samples / 2, 0, trace_window_max_scroll(w, ds)));
    }
    // Without this, the next trace_window_update would move the cursor to an older pick.
    ds->selected_trace = ds->cursor_trace;
    ds->picked_sample = ds->cursor_sample;
}

// After zooming out the view shows as much of the data set as fits: the
// scroll goes back no further than the last samples filling the width, and
// when every row fits the first trace is at the top again.
static void fill_view(Window *w, DataSet *ds) {
    ds->scroll = static_cast<int16_t>(std::clamp<int>(ds->scroll, 0, trace_window_max_scroll(w, ds)));
    const int last_row = trace_row_number(ds, ds->last_trace), first_row = trace_row_number(ds, ds->first_trace);
    // Row numbers are inclusive: rows 0 to 9 differ by 9 and fit when 10 rows are visible.
    if (last_row >= 0 && first_row >= 0 && last_row - first_row < trace_window_visible_rows(w))
        ds->top_trace = ds->first_trace;
}

// Stores both zooms; 1 when either changed (the row height follows, the
// cursor is kept in view and the window is redrawn).
static int store_zooms(Window *w, DataSet *ds, int zx, int zy) {
    zx = clamp_zoom(zx);
    zy = clamp_zoom(zy);
    // Compared after clamping, so a step past the limit counts as no change: it returns 0 and
    // requests no redraw.
    const bool changed = zx != view16(ds, VIEW_X_ZOOM) || zy != view16(ds, VIEW_Y_ZOOM);
    set_view16(ds, VIEW_X_ZOOM, zx);
    set_view16(ds, VIEW_Y_ZOOM, zy);
    // Has to follow the new y zoom and precede keep_cursor_in_view, which places rows by this
    // height.
    trace_window_row_height(ds);
    if (changed) {
        keep_cursor_in_view(w, ds);
        trace_window_redraw_all(w);
    }
    return changed ? 1 : 0;
}

int zoom_step(Window *w, ZoomStep step) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    int zx = view16(ds, VIEW_X_ZOOM), zy = view16(ds, VIEW_Y_ZOOM);
    const bool lock = view16(ds, VIEW_ASPECT_LOCK) != 0;
    // With the aspect lock, both axes continue from the larger zoom: 3 and 5 become 6 and 6 going
    // in, 4 and 4 going out. The single-axis steps ignore the lock. Values may leave the range
    // here, as store_zooms clamps them.
    const int larger = std::max(zx, zy);
    switch (step) {
    case ZoomStep::in:
        if (lock)
            zx = zy = larger + 1;
        else
            ++zx, ++zy;
        break;
    case ZoomStep::out:
        if (lock)
            zx = zy = larger - 1;
        else
            --zx, --zy;
        break;
    case ZoomStep::x_in:
        ++zx;
        break;
    case ZoomStep::x_out:
        --zx;
        break;
    case ZoomStep::y_in:
        ++zy;
        break;
    case ZoomStep::y_out:
        --zy;
        break;
    }
    const int changed = store_zooms(w, ds, zx, zy);
    // Only zooming out can leave unused room, so only then is the view filled. It runs after
    // store_zooms because the visible rows and samples depend on the new zooms.
    if (changed && (step == ZoomStep::out || step == ZoomStep::x_out || step == ZoomStep::y_out)) fill_view(w, ds);
    return changed;
}

int zoom_reset(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return -1;
    // Position first, zooms second: store_zooms checks the cursor's visibility and must already
    // see the first trace and sample 0.
    ds->top_trace = ds->cursor_trace = ds->selected_trace = ds->first_trace;
    ds->cursor_sample = ds->picked_sample = 0;
    ds->scroll = 0;
    store_zooms(w, ds, 1, 1);
    // store_zooms requests a redraw only for changed zooms, but the position may have moved even
    // when both were already 1.
    trace_window_redraw_all(w);
    trace_window_update(w);
    return 0;
}

int zoom_to_box(Window *w, int first_trace, int first_sample, int rows, int samples) {
    DataSet *ds = trace_window_dataset(w);
    // rows and samples end up as divisors below, so zero must be refused here.
    if (!ds || !ds->view || rows <= 0 || samples <= 0 || first_trace <= 0) return -1;
    ds->top_trace = ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(first_trace);
    ds->cursor_sample = ds->picked_sample = static_cast<int16_t>(first_sample);
    ds->scroll = static_cast<int16_t>(first_sample);
    // Adding half the divisor rounds to the nearest whole zoom: 230 samples in a width of 640 give
    // (115 + 640) / 230 = 3, where plain division would give 2.
    int zx = clamp_zoom((samples / 2 + w->inner_width) / samples);
    // Height of the box in pixels at y zoom 1, which depends on the display type. Waveform rows
    // count one extra row: 9 rows with a cell height of 14 make 140, and a window height of 400
    // then gives (70 + 400) / 140 = 3.
    long height;
    switch (view16(ds, VIEW_KIND)) {
    case VIEW_TYPE_BANDS:
        height = rows;
        break;
    case VIEW_TYPE_FILLED:
        height = 3L * rows;
        break;
    default:
        height = static_cast<long>(rows + 1) * cell_h();
        break;
    }
    int zy = clamp_zoom(static_cast<int>((height / 2 + w->inner_height) / height));
    if (view16(ds, VIEW_ASPECT_LOCK) != 0) zx = zy = std::max(zx, zy);
    store_zooms(w, ds, zx, zy);
    trace_window_redraw_all(w); // the top trace and the scroll changed too
    // Runs after the zooms are stored, so that the pointer gets the corner sample's position at
    // the new scale.
    trace_window_update(w);
    return 0;
}

// --- commands ---------------------------------------------------------------------------

static int step_command(ZoomStep step) {
    Window *w = trace_window_current();
    if (!w) return -1;
    return zoom_step(w, step) < 0 ? -1 : 0;
}

int zoom_in_command() { return step_command(ZoomStep::in); }
int zoom_out_command() { return step_command(ZoomStep::out); }
int zoom_x_in_command() { return step_command(ZoomStep::x_in); }
int zoom_x_out_command() { return step_command(ZoomStep::x_out); }
int zoom_y_in_command() { return step_command(ZoomStep::y_in); }
int zoom_y_out_command() { return step_command(ZoomStep::y_out); }

int zoom_reset_command() {
    Window *w = trace_window_current();
    return w ? zoom_reset(w) : -1;
}

// Called back with the finished selection. The window is looked up again at that point rather than
// remembered from the start of the command.
int zoom_box_done(int first_trace, int first_sample, int rows, int samples) {
    Window *w = trace_window_current();
    return w ? zoom_to_box(w, first_trace, first_sample, rows, samples) : -1;
}

int zoom_box_command() {
    // Static, so the table stays valid after this function has returned.
    static const MenuItem extra[] = {
        {'A', MSG_SELECT_ALL, selection_all_command, nullptr}, // A: the whole data set
    };
    // Only starts the selection; the zoom itself happens in zoom_box_done.
    return selection_start(MSG_ZOOM_BOX_TITLE, MSG_ZOOM_BOX_ANCHOR, MSG_ZOOM_BOX_CORNER, SELECT_BOX, zoom_box_done,
                           extra, 1);
}
