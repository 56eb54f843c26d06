// The trace-table window: its menu strip, template, opening, slots and the
// display commands.
//
// Sections: the menu tree; the template; finding windows; opening; slots;
// redrawing; commands.
//
// Items whose commands belong to parts of the program still to come (file
// commands, window manager, analysis, trace editing, view and panel
// settings, transforms and plots) run ui_not_available_command, which says
// so in a message box, or carry the disabled bit where the tree disables
// them anyway.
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
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui/ui_start.h"

// --- the menu tree ------------------------------------------------------------------------

// Message numbers of the strip's labels.
namespace msg {
constexpr uint16_t TITLE = 38;
constexpr uint16_t WINDOW = 170, WINDOW_LIST = 172, WINDOW_MOVE = 173, WINDOW_RESIZE = 174, WINDOW_MAXIMISE = 175,
                   WINDOW_HALF = 176, WINDOW_SPLIT = 178, WINDOW_TILE = 179, WINDOW_CASCADE = 180;
constexpr uint16_t VIEW = 193, VIEW_ZOOM = 196, VIEW_SETTINGS_FORM = 197, VIEW_ATTRIBUTES = 198, VIEW_PANEL = 199,
                   VIEW_CLIPBOARD = 200, VIEW_SEPARATOR = 205, TYPE_WAVEFORM = 206, TYPE_BANDS = 207, TYPE_FILLED = 208;
constexpr uint16_t ZOOM_X_IN = 209, ZOOM_X_OUT = 210, ZOOM_Y_IN = 211, ZOOM_Y_OUT = 212, ZOOM_IN = 213, ZOOM_OUT = 214,
                   ZOOM_BOX = 215, ZOOM_RESET = 216;
constexpr uint16_t ATTR_LOG = 227, ATTR_LINEAR = 228, ATTR_OWN = 229, ATTR_COMMON = 230, ATTR_SCALE = 231,
                   ATTR_SHOW = 233, ATTR_HIDE = 234;
constexpr uint16_t PANEL_ORIGIN = 240, PANEL_TRACE = 242, PANEL_CURSOR = 243, PANEL_RULER = 244;
constexpr uint16_t ANALYSIS = 317, ANALYSIS_SEPARATOR = 318, ANALYSIS_FILTER = 323, ANALYSIS_PARAMS = 324,
                   ANALYSIS_NEW = 325, ANALYSIS_SELECT = 328, ANALYSIS_ALL = 329, ANALYSIS_DELETE = 331;
constexpr uint16_t PLOTS = 385, PLOT_WAVELET = 386, PLOT_BASIS = 387, PLOT_RECONSTRUCT = 388, PLOTS_SEPARATOR = 389,
                   PLOT_SELECT = 418, PLOT_HAND = 437, ORDER_FREQUENCY = 450, ORDER_POSITION = 451;
constexpr uint16_t TABLE_SEPARATOR = 459, TABLE = 460, TABLE_INSERT = 461, TABLE_OPEN = 462, TABLE_LINE = 463,
                   TABLE_HALF = 464, TABLE_MOVE = 465, TABLE_VALUE = 466, TABLE_DELETE = 467, TABLE_TRANSFER = 468,
                   TABLE_ADD = 469, TABLE_UNDO = 470;
} // namespace msg

// Items of commands still to come say so in a message box (and answer -1: one bell).
static constexpr CommandHandler refuse = ui_not_available_command;

static MenuItem g_open_items[] = {
    {'I', MSG_OPEN_IMPORT, refuse, nullptr},               // I: open or import (file commands)
    {'N', MSG_OPEN_PARENT | MI_DISABLED, refuse, nullptr}, // N: open the parent file
    {'W', MSG_OPEN_RAW | MI_DISABLED, refuse, nullptr},    // W: open the raw file
};
static Menu g_open_menu = {3, 3, 0, 0, 0, -1, nullptr, g_open_items};

static MenuItem g_file_items[] = {
    {0, MSG_MENU_OPEN, menu_enter_command, &g_open_menu},           // the open submenu
    {'S', MSG_FILE_SAVE, refuse, nullptr},                          // S: save (file commands)
    {'C', MSG_FILE_CLOSE, trace_window_close_command, nullptr},     // C: close the window
    {'D', MSG_FILE_DELETE, refuse, nullptr},                        // D: delete files (file commands)
    {'R', MSG_FILE_RECEIVE, refuse, nullptr},                       // R: receive (receive commands)
    {KEY_ESC, MSG_FILE_CLOSE, trace_window_close_command, nullptr}, // Esc: close, not shown
};
static Menu g_file_menu = {6, 5, 0, 0, 0, -1, nullptr, g_file_items};

static MenuItem g_window_items[] = {
    {'S', msg::WINDOW_LIST, window_list_command, nullptr}, // S: window list
    {'M', msg::WINDOW_MOVE, refuse, nullptr},              // M: move (window manager)
    {'R', msg::WINDOW_RESIZE, refuse, nullptr},            // R: resize
    {'X', msg::WINDOW_MAXIMISE, refuse, nullptr},          // X: maximise
    {'Z', msg::WINDOW_HALF, refuse, nullptr},              // Z: half size
    {'P', msg::WINDOW_SPLIT, refuse, nullptr},             // P: split
    {'T', msg::WINDOW_TILE, refuse, nullptr},              // T: tile
    {'L', msg::WINDOW_CASCADE, refuse, nullptr},           // L: cascade
};
static Menu g_window_menu = {8, 8, 0, 0, 0, -1, nullptr, g_window_items};

static MenuItem g_zoom_items[] = {
    {'M', msg::ZOOM_IN, zoom_in_command, nullptr},       // M: zoom in
    {'m', msg::ZOOM_OUT, zoom_out_command, nullptr},     // m: zoom out
    {'X', msg::ZOOM_X_IN, zoom_x_in_command, nullptr},   // X: x zoom in
    {'x', msg::ZOOM_X_OUT, zoom_x_out_command, nullptr}, // x: x zoom out
    {'Y', msg::ZOOM_Y_IN, zoom_y_in_command, nullptr},   // Y: y zoom in
    {'y', msg::ZOOM_Y_OUT, zoom_y_out_command, nullptr}, // y: y zoom out
    {'Z', msg::ZOOM_BOX, zoom_box_command, nullptr},     // Z: zoom to a box
    {'O', msg::ZOOM_RESET, zoom_reset_command, nullptr}, // O: unit zoom
};
static Menu g_zoom_menu = {8, 8, 0, 0, 0, -1, nullptr, g_zoom_items};

static MenuItem g_attribute_items[] = {
    {'L', msg::ATTR_LOG, refuse, nullptr},    // L: logarithmic scale on a run
    {'N', msg::ATTR_LINEAR, refuse, nullptr}, // N: linear scale on a run
    {'T', msg::ATTR_OWN, refuse, nullptr},    // T: scale to the trace
    {'U', msg::ATTR_COMMON, refuse, nullptr}, // U: common scale
    {'D', msg::ATTR_SCALE, refuse, nullptr},  // D: value scale from a run
    {'S', msg::ATTR_SHOW, refuse, nullptr},   // S: show traces
    {'H', msg::ATTR_HIDE, refuse, nullptr},   // H: hide traces
};
static Menu g_attribute_menu = {7, 7, 0, 0, 0, -1, nullptr, g_attribute_items};

static MenuItem g_panel_items[] = {
    {'G', msg::PANEL_ORIGIN, refuse, nullptr}, // G: origin lines
    {'R', msg::PANEL_TRACE, refuse, nullptr},  // R: trace lines
    {'C', msg::PANEL_CURSOR, refuse, nullptr}, // C: cursor line
    {'F', msg::PANEL_RULER, refuse, nullptr},  // F: ruler
};
static Menu g_panel_menu = {4, 4, 0, 0, 0, -1, nullptr, g_panel_items};

static MenuItem g_view_items[] = {
    {0, msg::VIEW_ZOOM, menu_enter_command, &g_zoom_menu},            // zoom submenu
    {0, msg::VIEW_ATTRIBUTES, menu_enter_command, &g_attribute_menu}, // trace attributes submenu
    {0, msg::VIEW_PANEL, menu_enter_command, &g_panel_menu},          // panel submenu
    {'A', msg::VIEW_SETTINGS_FORM, refuse, nullptr},                  // A: view settings form
    {0, msg::VIEW_SEPARATOR, nullptr, nullptr},                       // separator
    {'B', msg::VIEW_CLIPBOARD, refuse, nullptr},                      // B: load into the clipboard
};
static void view_menu_state(Menu *m);
static Menu g_view_menu = {6, 6, 0, 0, 0, -1, view_menu_state, g_view_items};

static MenuItem g_analysis_items[] = {
    {'C', msg::ANALYSIS_FILTER, refuse, nullptr},   // C
    {'P', msg::ANALYSIS_PARAMS, refuse, nullptr},   // P
    {0, msg::ANALYSIS_SEPARATOR, nullptr, nullptr}, // separator
    {'S', msg::ANALYSIS_SELECT, refuse, nullptr},   // S
    {'A', msg::ANALYSIS_ALL, refuse, nullptr},      // A
    {'D', msg::ANALYSIS_DELETE, refuse, nullptr},   // D
    {0, msg::ANALYSIS_SEPARATOR, nullptr, nullptr}, // separator
    {'N', msg::ANALYSIS_NEW, refuse, nullptr},      // N
};
static Menu g_analysis_menu = {8, 8, 0, 0, 0, -1, nullptr, g_analysis_items};

static MenuItem g_table_items[] = {
    {'I', msg::TABLE_INSERT, refuse, nullptr},   // I
    {'O', msg::TABLE_OPEN, refuse, nullptr},     // O
    {0, msg::TABLE_SEPARATOR, nullptr, nullptr}, // separator
    {'L', msg::TABLE_LINE, refuse, nullptr},     // L
    {'H', msg::TABLE_HALF, refuse, nullptr},     // H
    {'A', msg::TABLE_ADD, refuse, nullptr},      // A
    {'U', msg::TABLE_UNDO, refuse, nullptr},     // U
    {'M', msg::TABLE_MOVE, refuse, nullptr},     // M
    {'V', msg::TABLE_VALUE, refuse, nullptr},    // V
    {0, msg::TABLE_SEPARATOR, nullptr, nullptr}, // separator
    {'D', msg::TABLE_DELETE, refuse, nullptr},   // D
    {'T', msg::TABLE_TRANSFER, refuse, nullptr}, // T
    {'~', msg::TABLE_INSERT, refuse, nullptr},   // hidden aliases of I O L H M V A U
    {'|', msg::TABLE_OPEN, refuse, nullptr},     {'<', msg::TABLE_LINE, refuse, nullptr},
    {'>', msg::TABLE_HALF, refuse, nullptr},     {'*', msg::TABLE_MOVE, refuse, nullptr},
    {'/', msg::TABLE_VALUE, refuse, nullptr},    {'+', msg::TABLE_ADD, refuse, nullptr},
    {'-', msg::TABLE_UNDO, refuse, nullptr},
};
static Menu g_table_menu = {20, 12, 0, 0, 0, -1, nullptr, g_table_items};

static MenuItem g_plot_items[] = {
    {'W', msg::PLOT_WAVELET, refuse, nullptr},                     // W
    {0, msg::PLOTS_SEPARATOR, nullptr, nullptr},                   // separator
    {'F', msg::ORDER_FREQUENCY, order_frequency_command, nullptr}, // F: frequency order
    {'P', msg::ORDER_POSITION, order_position_command, nullptr},   // P: position order
    {'H', msg::PLOT_HAND, refuse, nullptr},                        // H
    {0, msg::PLOTS_SEPARATOR, nullptr, nullptr},                   // separator
    {'B', msg::PLOT_BASIS, refuse, nullptr},                       // B
    {'S', msg::PLOT_SELECT, refuse, nullptr},                      // S
    {0, msg::PLOTS_SEPARATOR, nullptr, nullptr},                   // separator
    {'R', msg::PLOT_RECONSTRUCT, refuse, nullptr},                 // R
};
static void plot_menu_state(Menu *m);
static Menu g_plot_menu = {10, 10, 0, 0, 0, -1, plot_menu_state, g_plot_items};

static MenuItem g_system_items[] = {
    {'A', MSG_SYSTEM_ABOUT, sysinfo_command, nullptr},    // A: program information
    {QUIT_CODE, MSG_QUIT | MI_DISABLED, refuse, nullptr}, // Ctrl-F10: only from the base window
    {'X', MSG_QUIT | MI_DISABLED, refuse, nullptr},       // X: the same, not shown
};
static Menu g_system_menu = {3, 2, 0, 0, 0, -1, nullptr, g_system_items};

static MenuItem g_trace_items[] = {
    {0, msg::TITLE, nullptr, nullptr},                             // title
    {0x2100, MSG_MENU_FILE, menu_enter_command, &g_file_menu},     // Alt-F
    {0x1100, msg::WINDOW, menu_enter_command, &g_window_menu},     // Alt-W
    {0x2F00, msg::VIEW, menu_enter_command, &g_view_menu},         // Alt-V
    {0x1200, msg::ANALYSIS, menu_enter_command, &g_analysis_menu}, // Alt-E
    {0x2E00, msg::TABLE, menu_enter_command, &g_table_menu},       // Alt-C
    {0x1400, msg::PLOTS, menu_enter_command, &g_plot_menu},        // Alt-T
    {0x1F00, MSG_MENU_SYSTEM, menu_enter_command, &g_system_menu}, // Alt-S
    {'1', msg::TYPE_WAVEFORM, display_waveform_command, nullptr},  // 1: waveform rows, not shown
    {'2', msg::TYPE_BANDS, display_bands_command, nullptr},        // 2: colour bands, not shown
    {'3', msg::TYPE_FILLED, display_filled_command, nullptr},      // 3: filled rows, not shown
};
static_assert(sizeof g_trace_items / sizeof g_trace_items[0] == 11, "title, seven menus, three display types");
Menu g_trace_menu = {11, 8, 0, 1, 0, -1, nullptr, g_trace_items};

// B is disabled while the data set holds no traces.
static void view_menu_state(Menu *m) {
    const DataSet *ds = trace_dataset_current();
    menu_set_disabled(m->items, m->shown_count, msg::VIEW_CLIPBOARD, !ds || ds->first_trace <= 0);
}

// F and P carry the check mark of the view's coefficient order.
static void plot_menu_state(Menu *m) {
    const DataSet *ds = trace_dataset_current();
    const int order = ds && ds->view ? le_get_s16(ds->view + VIEW_COEF_ORDER) : -1;
    menu_set_checked(m->items, m->shown_count, msg::ORDER_FREQUENCY, order == ORDER_FREQUENCY);
    menu_set_checked(m->items, m->shown_count, msg::ORDER_POSITION, order == ORDER_POSITION);
}

// --- the template ---------------------------------------------------------------------

static Window make_template() {
    Window t{};
    // Zoom buttons, size buttons, resizable, movable, close box, both scroll
    // bars; framed on all sides with the title.
    t.flags = WF_ZOOM | WF_SIZE_BUTTONS | WF_RESIZABLE | WF_MOVABLE | WF_CLOSE_BOX | WF_HSCROLL | WF_VSCROLL |
              WF_SIDES | WF_BOTTOM | WF_TOP;
    t.redraw = WR_ALL;
    t.state = WS_IN_USE | 0x20;
    t.top = -1; // placed by the arrangement
    t.regions = g_standard_regions;
    t.default_keys[0] = MOUSE_PRESS;
    t.default_keys[1] = MOUSE_RELEASE;
    t.default_keys[4] = MOUSE_DRAG;
    t.open_slot = trace_window_open_slot;
    t.close_slot = trace_window_close_slot;
    t.draw_slot = trace_window_draw;
    t.key_slot = trace_window_key;
    t.item_draw_slot = cursor_trace;
    t.hit_slot = trace_window_hit;
    t.pointer_slot = trace_window_update;
    t.title_slot = trace_window_status;
    return t;
}

WindowTemplate g_trace_window_template = make_template();

// --- finding windows --------------------------------------------------------------------

DataSet *trace_window_dataset(const Window *w) {
    if (!w || !(w->state & WS_IN_USE) || w->draw_slot != trace_window_draw) return nullptr;
    return static_cast<DataSet *>(w->context);
}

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

// The window layout's question: panel lines and label margin of a trace-table window.
static void panel_extent_hook(Window *w, int *rows, int *cols) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds) {
        if (w && w->draw_slot == trace_window_draw) ds = g_opening;
        if (!ds) return;
    }
    panel_extent(ds, rows, cols);
}

int trace_window_open(DataSet *ds) {
    if (!ds || !ds->view || !ds->directory.entries) return TRACE_WINDOW_ERR;
    if (!window_panel_extent) window_panel_extent = panel_extent_hook;
    g_opening = ds;
    g_menu_strip_template.menu = &g_trace_menu;
    const int rc = open_window_pair(&g_trace_window_template);
    g_opening = nullptr;
    Window *w = window_current();
    if (rc < 0 || trace_window_dataset(w) != ds) return TRACE_WINDOW_ERR;
    window_layout(w); // the hotkey is known now, and with it the panel's room
    if (ds->top_trace <= 0) ds->top_trace = ds->first_trace;
    if (ds->cursor_trace <= 0) ds->cursor_trace = ds->top_trace;
    ds->selected_trace = ds->cursor_trace;
    if (ds->cursor_sample < 0) ds->cursor_sample = 0;
    ds->picked_sample = ds->cursor_sample;
    ds->has_data = 0;
    trace_window_row_height(ds);
    build_colour_table(ds);
    cursor_default(w);
    w->redraw = WR_ALL;
    return TRACE_WINDOW_OK;
}

// --- slots -----------------------------------------------------------------------------------

int trace_window_open_slot(Window *w) {
    w->context = g_opening;
    w->state |= WS_CONTENTS;
    return 0;
}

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
    const int number = w->hotkey ? (w->hotkey >> 8) - (KEY_ALT_1 >> 8) + 1 : 0;
    std::snprintf(ui_text, UI_TEXT_SIZE, "%d - %s%s.%s", number, ds->spec.dir, ds->spec.name, ds->spec.ext);
    return 1;
}

// --- redrawing ------------------------------------------------------------------------------

void trace_window_redraw_all(Window *w) {
    if (w) w->redraw |= WR_ALL;
}

void trace_window_refresh_panel(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    if (ds && !(w->redraw & WR_CONTENTS)) panel_draw_cursor(w, ds);
}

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
    if (!ds || !ds->view || type < VIEW_TYPE_WAVEFORM || type > VIEW_TYPE_FILLED) return TRACE_WINDOW_ERR;
    le_put16(ds->view + VIEW_KIND, static_cast<uint16_t>(type));
    cursor_default(w);
    trace_window_redraw_all(w);
    return TRACE_WINDOW_OK;
}

int trace_window_set_order(Window *w, int order) {
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->view) return TRACE_WINDOW_ERR;
    if (le_get_s16(ds->view + VIEW_COEF_ORDER) != order) {
        le_put16(ds->view + VIEW_COEF_ORDER, static_cast<uint16_t>(order));
        reorder_coefficients(ds, order);
    }
    trace_window_redraw_all(w);
    return TRACE_WINDOW_OK;
}

int display_waveform_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_WAVEFORM); }
int display_bands_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_BANDS); }
int display_filled_command() { return trace_window_set_display(trace_window_current(), VIEW_TYPE_FILLED); }
int order_frequency_command() { return trace_window_set_order(trace_window_current(), ORDER_FREQUENCY); }
int order_position_command() { return trace_window_set_order(trace_window_current(), ORDER_POSITION); }

int trace_window_close_command() {
    Window *w = trace_window_current();
    if (!w || window_current() != w) return TRACE_WINDOW_ERR;
    selection_forget(w);
    return close_window_pair();
}
