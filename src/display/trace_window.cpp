// The trace-table window: its template, opening, slots and the display
// commands. The strip's menu tree is the program's (app/trace_menu.cpp).
//
// Sections: the template; finding windows; opening; slots; redrawing;
// commands.
#include "display/trace_window.h"

#include <cstdio>

#include "analysis/analyse.h"
#include "data/dataset.h"
#include "data/panel.h"
#include "data/trace_code.h"
#include "display/colour.h"
#include "display/panel_draw.h"
#include "display/selection.h"
#include "display/trace_cursor.h"
#include "display/trace_keys.h"
#include "display/trace_rows.h"
#include "display/zoom.h"
#include "platform/le.h"
#include "ui/pair.h"
#include "ui/region.h"

// --- the template ---------------------------------------------------------------------

const WindowTemplate g_trace_window_template = {
    // Zoom buttons, size buttons, resizable, movable, close box, both scroll
    // bars; framed on all sides with the title.
    .flags = WF_ZOOM | WF_SIZE_BUTTONS | WF_RESIZABLE | WF_MOVABLE | WF_CLOSE_BOX | WF_HSCROLL | WF_VSCROLL | WF_SIDES |
             WF_BOTTOM | WF_TOP,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .top = -1, // placed by the arrangement
    .regions = g_standard_regions,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE, 0, 0, MOUSE_DRAG},
    .open_slot = trace_window_open_slot,
    .close_slot = trace_window_close_slot,
    .draw_slot = trace_window_draw,
    .key_slot = trace_window_key,
    .item_draw_slot = cursor_trace,
    .hit_slot = trace_window_hit,
    .pointer_slot = trace_window_update,
    .title_slot = trace_window_status,
};

// Handed to open_window_pair on each open, so a menu set later reaches only the windows opened
// after it.
static Menu *g_strip_menu = nullptr; // the strip of every trace-table pair

void trace_window_set_menu(Menu *strip) { g_strip_menu = strip; }
Menu *trace_window_menu() { return g_strip_menu; }

// --- finding windows --------------------------------------------------------------------

DataSet *trace_window_dataset(const Window *w) {
    // The draw slot is what identifies a trace-table window, and this test is what makes the cast
    // of the untyped context valid. The result can still be null for such a window, before the
    // open slot has run or after the close slot has cleared the context.
    if (!w || !(w->state & WS_IN_USE) || w->draw_slot != trace_window_draw) return nullptr;
    return static_cast<DataSet *>(w->context);
}

// Walks from the top window down. The first window that is not a menu decides: if it shows
// something else the answer is null, even when a trace-table window lies further below.
Window *trace_window_current() {
    for (int i = window_top_index(); i >= 0; --i) {
        Window *w = window_at(i);
        if (w->flags & WF_MENU) continue;
        return trace_window_dataset(w) ? w : nullptr;
    }
    return nullptr;
}

DataSet *trace_dataset_current() { return trace_window_dataset(trace_window_current()); }

// --- opening ------------------------------------------------------------------------------

static DataSet *g_opening = nullptr; // handed to the open slot

// Layout can ask for the panel's room before the open slot has stored the context. In that case
// the data set being opened stands in, but only for a window with this draw slot. With no data set
// at all, *rows and *cols are left untouched.
void trace_window_panel_extent(Window *w, int *rows, int *cols) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds) {
        if (w && w->draw_slot == trace_window_draw) ds = g_opening;
        if (!ds) return;
    }
    panel_extent(ds, rows, cols);
}

int trace_window_open(DataSet *ds) {
    if (!ds || !ds->view || !ds->directory.entries) return TRACE_WINDOW_ERR;
    // Set only around open_window_pair, because the open slot takes just the window and needs
    // another way to receive ds. It is cleared on success and failure alike, so no later window
    // picks up this data set.
    g_opening = ds;
    const int rc = open_window_pair({.content = &g_trace_window_template, .strip = g_strip_menu});
    g_opening = nullptr;
    Window *w = window_current();
    // A non-negative result is not enough: the current window must also really hold ds before the
    // setup below writes to it.
    if (rc < 0 || trace_window_dataset(w) != ds) return TRACE_WINDOW_ERR;
    window_layout(w); // the hotkey is known now, and with it the panel's room
    // Node numbers of 0 or less count as unset. The top trace is settled first because the cursor
    // falls back to it: with first_trace 5 and both others 0, top and cursor both become 5.
    if (ds->top_trace <= 0) ds->top_trace = ds->first_trace;
    if (ds->cursor_trace <= 0) ds->cursor_trace = ds->top_trace;
    // The pick starts out equal to the cursor, so the first update places the cursor where it
    // already is instead of jumping to an old pick.
    ds->selected_trace = ds->cursor_trace;
    if (ds->cursor_sample < 0) ds->cursor_sample = 0;
    ds->picked_sample = ds->cursor_sample;
    // Stays 0 until trace_window_update finds the picked sample visible.
    ds->has_data = 0;
    trace_window_row_height(ds);
    build_colour_table(ds);
    cursor_default(w);
    w->redraw = WR_ALL;
    return TRACE_WINDOW_OK;
}

// --- slots -----------------------------------------------------------------------------------

int trace_window_open_slot(Window *w) {
    // Takes the pointer left by trace_window_open; from here on trace_window_dataset finds the
    // data set through the window itself.
    w->context = g_opening;
    w->state |= WS_CONTENTS;
    return 0;
}

// The order matters: selection, cursor and anchor are dropped while ds still exists, then the
// window lets go of the pointer, and dataset_close comes last because nothing may use ds after it.
int trace_window_close_slot(Window *w) {
    DataSet *ds = static_cast<DataSet *>(w->context);
    selection_forget(w);
    cursor_forget(w);
    cursor_anchor_clear(ds);
    w->context = nullptr;
    w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    dataset_close(ds);
    return 0;
}

int trace_window_draw(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds) return 0;
    // A cursor still shown is covered by the paint: after a clear its saved
    // pixels are stale, otherwise they go back first.
    if (cursor_shown_in(w)) {
        if (w->redraw & WR_CLEAR)
            cursor_forget(w);
        else
            cursor_hide(w);
    }
    return trace_window_paint(w, ds);
}

// Stores the pick but leaves the cursor alone; trace_window_update moves it later. A click beyond
// the trace's last sample changes nothing. A click on the sample already under the cursor still
// stores the pick but returns 0, as nothing has to move.
int trace_window_hit(Window *w, int y, int x) {
    DataSet *ds = trace_window_dataset(w);
    int trace = 0, sample = 0;
    if (!ds || !trace_hit(w, ds, y, x, &trace, &sample) || sample < 0) return 0;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || sample >= trace_count(b)) return 0;
    ds->selected_trace = static_cast<int16_t>(trace);
    ds->picked_sample = static_cast<int16_t>(sample);
    return trace != ds->cursor_trace || sample != ds->cursor_sample;
}

// Turns the pick into the cursor. When the picked sample is outside the window, the cursor trace
// and sample and the pointer keep their old values, and only has_data drops to 0.
int trace_window_update(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds) return 0;
    TracePosition p;
    if (ds->selected_trace <= 0 || !trace_position(w, ds, ds->selected_trace, ds->picked_sample, &p)) {
        ds->has_data = 0;
        return 0;
    }
    ds->has_data = p.visible ? 1 : 0;
    if (!p.visible) return 0;
    w->pointer_x = p.x;
    w->pointer_y = p.y;
    ds->cursor_trace = ds->selected_trace;
    ds->cursor_sample = ds->picked_sample;
    return 1;
}

int trace_window_status(Window *w) {
    const DataSet *ds = trace_window_dataset(w);
    if (!ds) return 0;
    // The hotkey's high byte is counted from that of KEY_ALT_1: an equal byte gives 1, a byte two
    // higher gives 3. A window without a hotkey shows 0.
    const int number = w->hotkey ? (w->hotkey >> 8) - (KEY_ALT_1 >> 8) + 1 : 0;
    std::snprintf(ui_text, UI_TEXT_SIZE, "%d - %s%s.%s", number, ds->spec.dir, ds->spec.name, ds->spec.ext);
    return 1;
}

// --- redrawing ------------------------------------------------------------------------------

void trace_window_redraw_all(Window *w) {
    if (w) w->redraw |= WR_ALL;
}

void trace_window_panel_changed(Window *w) {
    if (!w || !trace_window_dataset(w)) return;
    window_layout(w);
    w->redraw |= WR_ALL;
}

void trace_window_refresh_panel(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    // With a contents redraw already pending, the coming paint draws the panel anyway, so drawing
    // it now would be wasted.
    if (ds && !(w->redraw & WR_CONTENTS)) panel_draw_cursor(w, ds);
}

// Must run after each change of the y zoom, since the rows are placed by the stored height and not
// by the zoom itself. With a cell height of 14, zoom 3 gives 42, while zoom 20 gives 280 and is
// cut to 255.
void trace_window_row_height(DataSet *ds) {
    if (!ds || !ds->view) return;
    int zy = le_get_s16(ds->view + VIEW_Y_ZOOM);
    if (zy < 1) zy = 1;
    long h = static_cast<long>(zy) * cell_h();
    if (h > 255) h = 255;
    le_put16(ds->view + VIEW_ROW_HEIGHT, static_cast<uint16_t>(h));
}

// --- commands ---------------------------------------------------------------------------------

int trace_window_set_display(Window *w, int type) {
    DataSet *ds = trace_window_dataset(w);
    // The range test relies on the display types being consecutive, from VIEW_TYPE_WAVEFORM (0) to
    // VIEW_TYPE_FILLED (2).
    if (!ds || !ds->view || type < VIEW_TYPE_WAVEFORM || type > VIEW_TYPE_FILLED) return TRACE_WINDOW_ERR;
    le_put16(ds->view + VIEW_KIND, static_cast<uint16_t>(type));
    cursor_default(w);
    trace_window_redraw_all(w);
    return TRACE_WINDOW_OK;
}

int trace_window_set_order(Window *w, int order) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return TRACE_WINDOW_ERR;
    // The coefficients are reordered only when the order really changes, so repeating the command
    // leaves them as they are. The redraw is requested either way.
    if (le_get_s16(ds->view + VIEW_COEF_ORDER) != order) {
        le_put16(ds->view + VIEW_COEF_ORDER, static_cast<uint16_t>(order));
        reorder_coefficients(ds, order);
    }
    trace_window_redraw_all(w);
    return TRACE_WINDOW_OK;
}

// No null check is needed in these handlers: a null window has no data set, so the setters return
// TRACE_WINDOW_ERR.
int display_waveform_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_WAVEFORM); }
int display_bands_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_BANDS); }
int display_filled_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_FILLED); }
int order_frequency_command() { return trace_window_set_order(trace_window_current(), ORDER_FREQUENCY); }
int order_position_command() { return trace_window_set_order(trace_window_current(), ORDER_POSITION); }

int trace_window_close_command() {
    Window *w = trace_window_current();
    // close_window_pair takes no window, so the one found here must also be the current one.
    // Otherwise the call could close a different pair.
    if (!w || window_current() != w) return TRACE_WINDOW_ERR;
    selection_forget(w);
    return close_window_pair();
}
