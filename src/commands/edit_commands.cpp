// edit_commands - copy, paste mode, split mode, join and delete.
//
// Sections: the clipboard; strip modes; copy; paste mode (with the paste
// submenu's hooks); split mode; join and delete.
#include "commands/edit_commands.h"

#include <cstdlib>

#include "commands/choice.h"
#include "commands/file_commands.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_edit.h"
#include "display/selection.h"
#include "display/trace_cursor.h"
#include "display/trace_rows.h"
#include "display/trace_window.h"
#include "platform/le.h"
#include "shell/input.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

// --- the clipboard --------------------------------------------------------------------------

static DataSet *g_clipboard = nullptr;

static void clipboard_release() {
    dataset_close(g_clipboard);
    g_clipboard = nullptr;
}

DataSet *edit_clipboard() { return g_clipboard; }

void edit_set_clipboard(DataSet *ds) {
    static bool registered = false;
    if (!registered) registered = std::atexit(clipboard_release) == 0;
    if (ds != g_clipboard) dataset_close(g_clipboard);
    g_clipboard = ds;
}

void edit_after_change(Window *w, DataSet *ds, bool renumbered) {
    if (!ds) return;
    if (renumbered) dataset_renumber(ds);
    NodeEntry *t = ds->directory.entries;
    const auto is_trace = [&](int i) { return node_valid(t, ds->directory.count, i) && t[i].type == NODE_TRACE; };
    if (!is_trace(ds->top_trace)) ds->top_trace = ds->first_trace;
    if (!is_trace(ds->cursor_trace)) ds->cursor_trace = ds->top_trace;
    if (!is_trace(ds->selected_trace)) ds->selected_trace = ds->cursor_trace;
    dataset_statistics(ds);
    if (w) {
        window_layout(w); // the row labels' margin may have changed
        cursor_default(w);
        trace_window_redraw_all(w);
    }
}

static bool is_image(const DataSet *ds) {
    return ds && ds->view && le_get_s16(ds->view + VIEW_KIND) == VIEW_TYPE_BANDS;
}

// --- strip modes ------------------------------------------------------------------------------
// Paste and split mode put their own menu into the strip of the window's pair
// and give it back when they end.

namespace {

struct StripMode {
    Window *window = nullptr;
    Window *strip = nullptr;
    Menu *saved = nullptr;
    Menu *menu = nullptr;
};

bool mode_active(const StripMode &m) {
    return m.strip && window_index(m.strip) >= 0 && m.strip->menu == m.menu && m.menu;
}

bool mode_enter(StripMode &m, Window *w, Menu *menu, bool modal) {
    const int at = w ? window_index(w) : -1;
    Window *strip = at > 0 ? window_at(at - 1) : nullptr;
    if (!strip || !(strip->flags & WF_MENU)) return false;
    if (!mode_active(m) || m.strip != strip) m.saved = strip->menu;
    m.window = w;
    m.strip = strip;
    m.menu = menu;
    menu->current = 0;
    menu->pointed = -1;
    strip->menu = menu;
    window_open(strip);
    strip->redraw |= WR_ALL;
    if (modal) w->flags |= WF_MODAL;
    return true;
}

void mode_leave(StripMode &m) {
    if (m.strip && window_index(m.strip) >= 0) {
        m.strip->menu = m.saved;
        window_open(m.strip);
        m.strip->redraw |= WR_ALL;
    }
    if (m.window && window_index(m.window) >= 0) {
        m.window->flags &= static_cast<uint16_t>(~WF_MODAL);
        cursor_default(m.window);
        m.window->redraw |= WR_ALL;
    }
    m = StripMode{};
}

// A click: the trace and sample under the pointer become the cursor's.
// False when the click is on nothing of the window.
bool pick_at_pointer(Window *w, DataSet *ds) {
    int y = 0, x = 0;
    mouse_position(&y, &x);
    if (!point_in_inner(w, y, x)) return false;
    int trace = 0, sample = 0;
    if (!trace_hit(w, ds, y - w->inner_top, x - w->inner_left, &trace, &sample) || sample < 0) return false;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || sample >= trace_count(b)) return false;
    ds->selected_trace = static_cast<int16_t>(trace);
    ds->picked_sample = static_cast<int16_t>(sample);
    trace_window_update(w);
    return true;
}

// The cursor's trace and sample of w, from the pointer when a click brought us here.
bool cursor_target(Window *w, DataSet *ds) {
    if (main_loop_current_key() == MOUSE_RELEASE) return pick_at_pointer(w, ds);
    return ds->cursor_trace > 0 && dataset_block(ds, ds->cursor_trace);
}

} // namespace

// --- copy -------------------------------------------------------------------------------------

static int16_t g_region_mode = REGION_WHOLE;

// A copy cut short by memory says so: the clipboard holds only part of it.
static int copy_result(DataSet *clip, int rc) {
    edit_set_clipboard(clip);
    if (rc != EDIT_OK) error_box(0, MSG_COPY_NO_MEMORY, MSG_COPY_NO_MEMORY_2, 0);
    return rc;
}

int edit_copy_region(DataSet *ds, TraceRegion r) {
    DataSet *clip = g_clipboard;
    const int rc = clipboard_copy(&clip, ds, r);
    return copy_result(clip, rc);
}

static int copy_done(Window *, DataSet *ds, TraceRegion r) { return edit_copy_region(ds, r); }

static int copy_visible() {
    Window *w = selection_window();
    selection_cancel();
    DataSet *ds = trace_window_dataset(w ? w : trace_window_current());
    if (!ds) return -1;
    DataSet *clip = g_clipboard;
    const int rc = clipboard_copy_visible(&clip, ds);
    return copy_result(clip, rc);
}

int cmd_copy() {
    return range_choose(RangeChoice{MSG_COPY_PROMPT, &g_region_mode, nullptr, nullptr, copy_visible, copy_done, false});
}

int16_t *edit_region_mode() { return &g_region_mode; }

// --- paste mode ---------------------------------------------------------------------------------

namespace {

StripMode g_paste;
char g_paste_op = PASTE_REPLACE;

int paste_apply_command();
int paste_leave_command();
int paste_alt_command();

constexpr int ALT_SHIFT = 16; // Alt-digits arrive shifted while the window is modal
constexpr int PASTE_ITEMS = 2 + 3 + 9;
MenuItem g_paste_mode_items[PASTE_ITEMS];
Menu g_paste_mode_menu = menu_strip(g_paste_mode_items, 2);

void build_paste_menu(int prompt) {
    int n = 0;
    g_paste_mode_items[n++] = MenuItem{0, MSG_PASTE_TITLE, nullptr, nullptr};               // title
    g_paste_mode_items[n++] = MenuItem{0, static_cast<uint16_t>(prompt), nullptr, nullptr}; // prompt
    g_paste_mode_items[n++] = MenuItem{KEY_ENTER, 0, paste_apply_command, nullptr};         // Enter: apply
    g_paste_mode_items[n++] = MenuItem{MOUSE_RELEASE, 0, paste_apply_command, nullptr};     // click: apply there
    g_paste_mode_items[n++] = MenuItem{KEY_ESC, 0, paste_leave_command, nullptr};           // Esc: leave
    for (int k = KEY_ALT_1; k <= KEY_ALT_9; k += 0x100)
        g_paste_mode_items[n++] = MenuItem{static_cast<uint16_t>(k + ALT_SHIFT), 0, paste_alt_command, nullptr};
}

// The outline of the clipboard's rows by columns at the cursor of w.
void show_outline(Window *w) {
    DataSet *ds = trace_window_dataset(w);
    TraceView v;
    if (!ds || trace_view_read(ds, &v) != 0) return;
    const int rows = clipboard_rows(g_clipboard), columns = clipboard_columns(g_clipboard);
    const int height = rows * (v.display_type == VIEW_TYPE_BANDS ? v.zoom_y : v.row_height);
    cursor_outline(w, columns * v.zoom_x, height);
    w->redraw |= WR_ALL;
}

bool paste_enter(Window *w) {
    if (!trace_window_dataset(w) || !mode_enter(g_paste, w, &g_paste_mode_menu, true)) return false;
    show_outline(w);
    return true;
}

int paste_apply_command() {
    if (!mode_active(g_paste)) return -1;
    Window *w = g_paste.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !cursor_target(w, ds)) return -1;
    const int changed = paste_apply(ds, g_clipboard, ds->cursor_trace, ds->cursor_sample, g_paste_op, is_image(ds));
    edit_after_change(w, ds, g_paste_op == PASTE_BEFORE || g_paste_op == PASTE_AFTER);
    show_outline(w);
    return changed < 0 ? -1 : 0;
}

int paste_leave_command() {
    if (!mode_active(g_paste)) return -1;
    mode_leave(g_paste);
    return 0;
}

int paste_alt_command() {
    if (!mode_active(g_paste)) return -1;
    const int key = main_loop_current_key();
    for (int i = window_top_index(); i >= 0; --i) {
        Window *target = window_at(i);
        if (target->hotkey == 0 || target->hotkey + ALT_SHIFT != key) continue;
        if (!trace_window_dataset(target)) return -1;
        if (target == g_paste.window) return 0;
        mode_leave(g_paste);
        selection_activate(target);
        return paste_enter(target) ? 0 : -1;
    }
    return -1;
}

} // namespace

bool paste_mode_active() { return mode_active(g_paste); }

int paste_mode_start(char op, int prompt) {
    Window *w = trace_window_current();
    if (!w || clipboard_rows(g_clipboard) <= 0 || mode_active(g_paste) || selection_active()) return -1;
    g_paste_op = op;
    build_paste_menu(prompt);
    return paste_enter(w) ? 0 : -1;
}

int cmd_paste_replace() { return paste_mode_start(PASTE_REPLACE, MSG_PASTE_REPLACE); }
int cmd_paste_before() { return paste_mode_start(PASTE_BEFORE, MSG_PASTE_BEFORE); }
int cmd_paste_after() { return paste_mode_start(PASTE_AFTER, MSG_PASTE_AFTER); }
int cmd_paste_add() { return paste_mode_start(PASTE_ADD, MSG_PASTE_ADD); }
int cmd_paste_subtract() { return paste_mode_start(PASTE_SUBTRACT, MSG_PASTE_SUBTRACT); }
int cmd_paste_clip() { return paste_mode_start(PASTE_SUBTRACT_CLIP, MSG_PASTE_SUBTRACT_CLIP); }

// The current operation carries the check mark.
void paste_menu_state(Menu *m) {
    for (int i = 0; i < m->shown_count; ++i) {
        const CommandHandler h = m->items[i].handler;
        const char op = h == cmd_paste_replace    ? PASTE_REPLACE
                        : h == cmd_paste_before   ? PASTE_BEFORE
                        : h == cmd_paste_after    ? PASTE_AFTER
                        : h == cmd_paste_add      ? PASTE_ADD
                        : h == cmd_paste_subtract ? PASTE_SUBTRACT
                        : h == cmd_paste_clip     ? PASTE_SUBTRACT_CLIP
                                                  : 0;
        menu_set_checked(m->items, m->shown_count, m->items[i].flags & MI_LABEL, op == g_paste_op);
    }
}

// The paste submenu hangs under the edit menu's P only while it is being
// opened: its keys (S, A) would otherwise shadow the edit menu's own split
// and join keys, since the key search looks into every submenu of a
// pull-down. The menus are closed by the time a handler runs, so P queues
// the keys that open it again (the edit menu's key, Down to the item, Right
// into the submenu) as a user would type them, and the edit menu's state
// hook keeps the submenu for that one opening.
static Menu *g_paste_menu = nullptr;
static bool g_paste_opening = false;

void edit_set_paste_menu(Menu *m) { g_paste_menu = m; }

// The item whose handler is cmd_paste_menu, with the menu holding it and the
// strip item that pulls that menu down.
static MenuItem *paste_item(Menu **holder, const MenuItem **top) {
    Menu *strip = trace_window_menu();
    for (int i = 0; strip && i < strip->search_count; ++i) {
        Menu *m = strip->items[i].submenu;
        for (int k = 0; m && k < m->shown_count; ++k)
            if (m->items[k].handler == cmd_paste_menu) {
                *holder = m;
                *top = &strip->items[i];
                return &m->items[k];
            }
    }
    return nullptr;
}

void edit_menu_state(Menu *) {
    Menu *holder = nullptr;
    const MenuItem *top = nullptr;
    if (MenuItem *it = paste_item(&holder, &top)) it->submenu = g_paste_opening ? g_paste_menu : nullptr;
    g_paste_opening = false;
}

int cmd_paste_menu() {
    Menu *holder = nullptr;
    const MenuItem *top = nullptr;
    MenuItem *it = paste_item(&holder, &top);
    if (!it || !g_paste_menu || !trace_window_current()) return -1;
    g_paste_opening = true;
    it->submenu = g_paste_menu;
    key_queue_push(top->key, 1);
    key_queue_push(static_cast<uint16_t>(KEY_DOWN), static_cast<int>(it - holder->items) + 1);
    key_queue_push(static_cast<uint16_t>(KEY_RIGHT), 1);
    return 0;
}

// --- split mode ------------------------------------------------------------------------------------

namespace {

StripMode g_split;

int split_leave() {
    if (!mode_active(g_split)) return -1;
    mode_leave(g_split);
    return 0;
}

int split_manual_keys();
int split_auto_keys();
int split_back();
int split_here();
int split_form();

MenuItem g_split_items[] = {
    {0, MSG_EDIT_SPLIT, nullptr, nullptr},               // title
    {'N', MSG_SPLIT_MANUAL, split_manual_keys, nullptr}, // N: manual split
    {'A', MSG_SPLIT_AUTO, split_auto_keys, nullptr},     // A: automatic split
    {KEY_F12, MSG_ACCEPT, split_leave, nullptr},         // F12: leave split mode
    {KEY_ESC, 0, split_leave, nullptr},                  // Esc: the same
};
Menu g_split_menu = menu_strip(g_split_items, 4);

MenuItem g_manual_items[] = {
    {0, MSG_SPLIT_MANUAL, nullptr, nullptr},        // title
    {0, MSG_SPLIT_MANUAL_PROMPT, nullptr, nullptr}, // prompt
    {KEY_ENTER, 0, split_here, nullptr},            // Enter: split at the cursor
    {MOUSE_RELEASE, 0, split_here, nullptr},        // click: split there
    {KEY_F12, 0, split_back, nullptr},              // F12: back to the split keys
    {KEY_ESC, 0, split_back, nullptr},              // Esc: the same
};
Menu g_manual_menu = menu_strip(g_manual_items, 2);

MenuItem g_auto_items[] = {
    {0, MSG_SPLIT_AUTO, nullptr, nullptr},        // title
    {0, MSG_SPLIT_AUTO_PROMPT, nullptr, nullptr}, // prompt
    {KEY_ENTER, 0, split_form, nullptr},          // Enter: the parameters for the cursor trace
    {MOUSE_RELEASE, 0, split_form, nullptr},      // click: for the trace there
    {KEY_F12, 0, split_back, nullptr},            // F12: back to the split keys
    {KEY_ESC, 0, split_back, nullptr},            // Esc: the same
};
Menu g_auto_menu = menu_strip(g_auto_items, 2);

int switch_to(Menu *m) {
    if (!mode_active(g_split)) return -1;
    return mode_enter(g_split, g_split.window, m, false) ? 0 : -1;
}
int split_manual_keys() { return switch_to(&g_manual_menu); }
int split_auto_keys() { return switch_to(&g_auto_menu); }
int split_back() { return switch_to(&g_split_menu); }

int split_here() {
    if (!mode_active(g_split)) return -1;
    Window *w = g_split.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !cursor_target(w, ds)) return -1;
    const int rc = trace_split_at(ds, ds->cursor_trace, ds->cursor_sample);
    edit_after_change(w, ds, true);
    return rc < 0 ? -1 : 0;
}

// The automatic split's form. The threshold is kept in percent and edited
// as a hundredth of it.
SplitParams g_params = {1, 1, 0, 0, 0};
float g_threshold_stored = 0.01f;
float g_threshold_edit = 0.0f;
int16_t g_split_trace = -1;
DataSet *g_split_ds = nullptr;
const int16_t ONE = 1, ZERO = 0;
int16_t g_length_max = 1; // the cursor trace's length: upper bound of the sample fields
const float THRESHOLD_MIN = 0.01f, THRESHOLD_MAX = 100.0f;

int split_run();
int split_cancel() { return close_window_pair(); }

MenuItem g_form_items[] = {
    {0, MSG_AUTOSPLIT_TITLE, nullptr, nullptr}, // title
    {KEY_F12, MSG_ACCEPT, split_run, nullptr},  // F12: split
    {KEY_ESC, 0, split_cancel, nullptr},        // Esc: nothing split
    {MENU_ANY_KEY, 0, form_type, nullptr},      // every other key: typing
};
Menu g_form_menu = menu_strip(g_form_items, 2);

FormField g_fields[] = {
    {&g_form_menu, "%6d", &g_params.min_length, &ONE, &g_length_max, 1, 1, 40, MSG_AUTOSPLIT_MIN, MSG_FORM_HELP},
    {&g_form_menu, "%6d", &g_params.max_length, &ONE, &g_length_max, 2, 1, 40, MSG_AUTOSPLIT_MAX, MSG_FORM_HELP},
    {&g_form_menu, "%6d", &g_params.window, &ZERO, &g_length_max, 3, 1, 40, MSG_AUTOSPLIT_WINDOW, MSG_FORM_HELP},
    {&g_form_menu, "%6.2f", &g_threshold_edit, &THRESHOLD_MIN, &THRESHOLD_MAX, 4, 1, 40, MSG_AUTOSPLIT_THRESHOLD,
     MSG_FORM_HELP},
    {&g_form_menu, "%6d", &g_params.first, &ZERO, &g_length_max, 5, 1, 40, MSG_AUTOSPLIT_FIRST, MSG_FORM_HELP},
};
Form g_form = {5, {0, 1}, MSG_AUTOSPLIT_TITLE, g_fields, 0, 0};

int split_form() {
    if (!mode_active(g_split)) return -1;
    Window *w = g_split.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || !cursor_target(w, ds)) return -1;
    const uint8_t *b = dataset_block(ds, ds->cursor_trace);
    if (!b) return -1;
    g_split_ds = ds;
    g_split_trace = ds->cursor_trace;
    g_length_max = static_cast<int16_t>(trace_count(b) > 1 ? trace_count(b) : 1);
    g_threshold_edit = g_threshold_stored / 100.0f;
    g_form.current = 0;
    return file_form_pair(&g_form, &g_form_menu, nullptr);
}

int split_run() {
    if (form_commit_edit() != 0) return -1;
    close_window_pair();
    Window *w = g_split.window;
    DataSet *ds = trace_window_dataset(w);
    if (!ds || ds != g_split_ds) return -1;
    g_threshold_stored = g_threshold_edit * 100.0f;
    g_params.percent = static_cast<int32_t>(g_threshold_stored);
    const int rc = trace_split_auto(ds, g_split_trace, &g_params);
    edit_after_change(w, ds, true);
    return rc < 0 ? -1 : 0;
}

} // namespace

int cmd_split_mode() {
    Window *w = trace_window_current();
    if (!w || mode_active(g_split) || mode_active(g_paste) || selection_active()) return -1;
    return mode_enter(g_split, w, &g_split_menu, false) ? 0 : -1;
}

// --- join and delete ---------------------------------------------------------------------------------

static uint16_t g_delete_mask = TRACE_KIND_MASK;

static int join_done(Window *w, DataSet *ds, TraceRegion r) {
    const int rc = traces_join(ds, r.first_trace, r.rows);
    edit_after_change(w, ds, true);
    return rc < 0 ? -1 : 0;
}

static int delete_done(Window *w, DataSet *ds, TraceRegion r) {
    const int rc = traces_delete_run(ds, r.first_trace, r.rows, g_delete_mask, is_image(ds));
    edit_after_change(w, ds, true);
    return rc < 0 ? -1 : 0;
}

int cmd_join() {
    return range_choose(RangeChoice{MSG_JOIN_PROMPT, nullptr, nullptr, nullptr, nullptr, join_done, false});
}

int cmd_delete() {
    return range_choose(RangeChoice{MSG_DELETE_PROMPT, nullptr, nullptr, nullptr, nullptr, delete_done, true});
}
