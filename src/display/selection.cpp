// Selection mode: phases, the selection's menu, completion, select-all and
// carrying the selection to another trace-table window.
#include "display/selection.h"

#include <cstdlib>

#include "data/dataset.h"
#include "data/trace_code.h"
#include "display/trace_cursor.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "shell/main_loop.h"
#include "ui/region.h"
#include "ui/window.h"

namespace {

// Items of the selection's menu: title, prompt, the command's extras, then
// the hidden bindings.
constexpr int SHOWN_FIXED = 2;
constexpr int HIDDEN_ITEMS = 3 + 9; // Enter, Esc, release, Alt+1 .. Alt+9
constexpr int MENU_ITEMS = SHOWN_FIXED + SELECTION_EXTRA_ITEMS + HIDDEN_ITEMS;
// Alt-digit keys arrive shifted while the window is modal.
constexpr int ALT_SHIFT = 16;

struct Selection {
    bool active = false;
    int phase = SELECTION_ANCHOR;
    int kind = SELECT_RECT;
    SelectionDone done = nullptr;
    int title = 0, anchor_prompt = 0, corner_prompt = 0;
    Window *window = nullptr; // the trace-table window it runs in
    Window *strip = nullptr;  // that window's menu strip
    Menu *saved_menu = nullptr;
    int16_t anchor_trace = -1, anchor_sample = -1;
    MenuItem extra[SELECTION_EXTRA_ITEMS] = {};
    int extra_count = 0;
};

Selection g_sel;
MenuItem g_items[MENU_ITEMS];
// Its counts follow the items of each selection.
Menu g_menu = {.horizontal = 1, .current = 0, .pointed = -1, .items = g_items};

void build_menu() {
    int n = 0;
    g_items[n++] = MenuItem{0, static_cast<uint16_t>(g_sel.title), nullptr, nullptr};         // title
    g_items[n++] = MenuItem{0, static_cast<uint16_t>(g_sel.anchor_prompt), nullptr, nullptr}; // prompt
    for (int i = 0; i < g_sel.extra_count; ++i) g_items[n++] = g_sel.extra[i];
    const int shown = n;
    g_items[n++] = MenuItem{KEY_ENTER, 0, selection_enter_command, nullptr};
    g_items[n++] = MenuItem{KEY_ESC, 0, selection_esc_command, nullptr};
    g_items[n++] = MenuItem{MOUSE_RELEASE, 0, selection_click_command, nullptr};
    for (int k = KEY_ALT_1; k <= KEY_ALT_9; k += 0x100)
        g_items[n++] = MenuItem{static_cast<uint16_t>(k + ALT_SHIFT), 0, selection_alt_command, nullptr};
    g_menu.search_count = static_cast<int16_t>(n);
    g_menu.shown_count = static_cast<int16_t>(shown);
    g_menu.current = 0;
    g_menu.pointed = -1;
}

void set_prompt(int message) {
    g_items[1].flags = static_cast<uint16_t>(message);
    if (g_sel.strip) g_sel.strip->redraw |= WR_ALL;
}

// Puts the selection's menu into w's strip and makes w modal (the
// selection-active flag): steps of the start from the cursor mode on.
bool install(Window *w) {
    Window *strip = window_at(window_index(w) - 1);
    if (!strip || !(strip->flags & WF_MENU)) return false;
    cursor_set_mode(w, g_sel.kind);
    g_sel.window = w;
    g_sel.strip = strip;
    g_sel.saved_menu = strip->menu;
    build_menu();
    strip->menu = &g_menu;
    strip->redraw |= WR_ALL;
    w->flags |= WF_MODAL;
    return true;
}

// Gives the strip its own menu back, clears the flag and the anchor and
// reinstalls the window's default cursor.
void uninstall() {
    Window *w = g_sel.window;
    if (g_sel.strip) {
        g_sel.strip->menu = g_sel.saved_menu;
        g_sel.strip->redraw |= WR_ALL;
    }
    if (w) {
        w->flags &= static_cast<uint16_t>(~WF_MODAL);
        cursor_anchor_clear(trace_window_dataset(w));
        cursor_default(w);
    }
    g_sel.strip = nullptr;
    g_sel.saved_menu = nullptr;
}

// Brings the pair of content window w to the top of the stack and makes it
// the active one (the saved screens are dropped by the raise, so everything
// is drawn again).
int activate_pair(Window *w) {
    const int i = window_index(w);
    if (i < 2) return SELECTION_ERR;
    Window *cur = window_current();
    if (cur && cur != w && !(cur->flags & WF_MODAL)) {
        cur->state &= static_cast<uint8_t>(~WS_ACTIVE);
        window_frame(cur);
    }
    Window *strip = window_at(i - 1);
    if (strip && (strip->flags & WF_MENU)) window_raise(strip);
    window_raise(w);
    window_mark_all();
    w->state |= WS_ACTIVE;
    return SELECTION_OK;
}

// Step 6: the strip's menu back, the flag and the anchor cleared, and the
// window the selection ran in made current again.
void end_selection() {
    Window *w = g_sel.window;
    uninstall();
    g_sel.active = false;
    g_sel.phase = SELECTION_ANCHOR;
    g_sel.window = nullptr;
    if (w && window_current() != w && window_index(w) >= 0) activate_pair(w);
}

void step_back() {
    Window *w = g_sel.window;
    cursor_default(w);
    cursor_set_mode(w, g_sel.kind);
    cursor_anchor_clear(trace_window_dataset(w));
    g_sel.phase = SELECTION_ANCHOR;
    set_prompt(g_sel.anchor_prompt);
}

// Continues the selection in target (anchor phase only).
int move_to(Window *target) {
    if (!target || !trace_window_dataset(target)) return SELECTION_ERR;
    if (target == g_sel.window) return SELECTION_OK;
    uninstall();
    activate_pair(target);
    if (!install(target)) {
        g_sel.active = false;
        g_sel.window = nullptr;
        return SELECTION_ERR;
    }
    g_sel.phase = SELECTION_ANCHOR;
    return SELECTION_OK;
}

// The highest content window under the absolute pixel (y, x) other than the
// selection's own, or null.
Window *window_under(int y, int x) {
    for (int i = window_top_index(); i >= 2; --i) {
        Window *w = window_at(i);
        if ((w->flags & WF_MENU) || w == g_sel.window) continue;
        if (point_in_window(w, y, x)) return w;
    }
    return nullptr;
}

int complete() {
    Window *w = g_sel.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->has_data || g_sel.phase != SELECTION_CORNER) return SELECTION_ERR;
    const uint8_t *a = dataset_block(ds, g_sel.anchor_trace);
    if (!a) return SELECTION_ERR;
    const int anchor_row = trace_get16(a, TRC_ROW);
    const uint8_t *c = dataset_block(ds, ds->cursor_trace);
    if (!c) return SELECTION_ERR;
    const int cursor_row = trace_get16(c, TRC_ROW);
    const int as = g_sel.anchor_sample, cs = ds->cursor_sample;
    int first, first_sample;
    if (g_sel.kind == SELECT_ELLIPSE) {
        first = g_sel.anchor_trace;
        first_sample = as;
    } else {
        first = anchor_row < cursor_row ? g_sel.anchor_trace : ds->cursor_trace;
        first_sample = as < cs ? as : cs;
    }
    const int samples = g_sel.kind == SELECT_SIGNED ? cs - as + 1 : std::abs(cs - as) + 1;
    const int rows = std::abs(cursor_row - anchor_row) + 1;
    SelectionDone done = g_sel.done;
    end_selection();
    if (samples == 0 || !done) return SELECTION_OK;
    return done(first, first_sample, rows, samples);
}

} // namespace

// --- starting and leaving ---------------------------------------------------------------

int selection_start(int title, int anchor_prompt, int corner_prompt, int kind, SelectionDone done,
                    const MenuItem *extra, int extra_count) {
    Window *w = window_current();
    if (g_sel.active || !trace_window_dataset(w)) return SELECTION_ERR;
    g_sel = Selection{};
    g_sel.kind = kind;
    g_sel.done = done;
    g_sel.title = title;
    g_sel.anchor_prompt = anchor_prompt;
    g_sel.corner_prompt = corner_prompt;
    g_sel.extra_count = extra ? (extra_count < 0                       ? 0
                                 : extra_count > SELECTION_EXTRA_ITEMS ? SELECTION_EXTRA_ITEMS
                                                                       : extra_count)
                              : 0;
    for (int i = 0; i < g_sel.extra_count; ++i) g_sel.extra[i] = extra[i];
    if (!install(w)) return SELECTION_ERR;
    g_sel.active = true;
    g_sel.phase = SELECTION_ANCHOR;
    return SELECTION_OK;
}

void selection_cancel() {
    if (!g_sel.active) return;
    if (g_sel.phase == SELECTION_CORNER) step_back();
    end_selection();
}

void selection_forget(const Window *w) {
    if (!g_sel.active || g_sel.window != w) return;
    if (g_sel.strip) g_sel.strip->menu = g_sel.saved_menu;
    cursor_anchor_clear(trace_window_dataset(w));
    g_sel = Selection{};
}

void selection_set_kind(int kind) {
    if (!g_sel.active) return;
    if (g_sel.phase == SELECTION_CORNER) step_back();
    g_sel.kind = kind;
    cursor_set_mode(g_sel.window, kind);
}

int selection_activate(Window *w) { return activate_pair(w); }

// --- state --------------------------------------------------------------------------------

bool selection_active() { return g_sel.active; }
int selection_phase() { return g_sel.phase; }
Window *selection_window() { return g_sel.active ? g_sel.window : nullptr; }
int selection_prompt() { return g_items[1].flags & MI_LABEL; }
Menu *selection_menu() { return &g_menu; }

// --- bindings ---------------------------------------------------------------------------------

int selection_enter_command() {
    if (!g_sel.active) return SELECTION_ERR;
    if (g_sel.phase == SELECTION_CORNER) return complete();
    Window *w = g_sel.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !ds->has_data) return SELECTION_ERR; // no cursor to anchor at
    cursor_anchor(w, w->pointer_y, w->pointer_x);
    g_sel.anchor_trace = ds->cursor_trace;
    g_sel.anchor_sample = ds->cursor_sample;
    g_sel.phase = SELECTION_CORNER;
    set_prompt(g_sel.corner_prompt);
    return SELECTION_OK;
}

int selection_esc_command() {
    if (!g_sel.active) return SELECTION_ERR;
    if (g_sel.phase == SELECTION_CORNER)
        step_back();
    else
        end_selection();
    return SELECTION_OK;
}

int selection_click_command() {
    if (!g_sel.active) return SELECTION_ERR;
    Window *w = g_sel.window;
    int y = 0, x = 0;
    mouse_position(&y, &x);
    if (!point_in_window(w, y, x)) {
        if (g_sel.phase == SELECTION_CORNER) return SELECTION_OK; // ignored
        Window *target = window_under(y, x);
        return target ? move_to(target) : SELECTION_OK;
    }
    if (!point_in_inner(w, y, x)) return SELECTION_OK; // the frame: nothing to pick
    DataSet *ds = trace_window_dataset(w);
    int trace = 0, sample = 0;
    if (trace_hit(w, ds, y - w->inner_top, x - w->inner_left, &trace, &sample) && sample >= 0) {
        const uint8_t *b = dataset_block(ds, trace);
        if (b && sample < trace_count(b)) {
            ds->selected_trace = static_cast<int16_t>(trace);
            ds->picked_sample = static_cast<int16_t>(sample);
            trace_window_update(w);
        }
    }
    return selection_enter_command();
}

int selection_alt_command() {
    if (!g_sel.active || g_sel.phase != SELECTION_ANCHOR) return SELECTION_ERR;
    const int key = main_loop_current_key();
    for (int i = window_top_index(); i >= 0; --i) {
        Window *w = window_at(i);
        if (w->hotkey != 0 && w->hotkey + ALT_SHIFT == key) return move_to(w);
    }
    return SELECTION_ERR;
}

int selection_all_command() {
    if (!g_sel.active) return SELECTION_ERR;
    DataSet *ds = trace_window_dataset(g_sel.window);
    SelectionDone done = g_sel.done;
    end_selection();
    if (!ds || !ds->view) return SELECTION_OK;
    const int rows = le_get_s16(ds->view + VIEW_ROWS), columns = le_get_s16(ds->view + VIEW_COLUMNS);
    if (rows == 0 || columns == 0 || !done) return SELECTION_OK;
    return done(ds->first_trace, 0, rows, columns);
}
