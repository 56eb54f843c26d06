// Comment mode of a trace-table window: the strip's menu is swapped for the
// comment-mode menu, in which S edits the image comment and Enter or a click
// edits the comment of the trace at the cursor; F12 or Esc give the strip its
// menu back. The comment form has one free-text field of 29 characters.
#include <cstdio>
#include <cstring>

#include "commands/file_commands.h"
#include "data/panel.h"
#include "display/trace_window.h"
#include "shell/messages.h"
#include "ui/form.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

static Window *g_comment_window = nullptr; // the trace-table window in comment mode
static Window *g_comment_strip = nullptr;  // its strip
static Menu *g_comment_saved = nullptr;    // the strip's own menu

static MenuItem g_comment_mode_items[] = {
    {0, MSG_COMMENT_STRIP, nullptr, nullptr},                     // title
    {'S', MSG_COMMENT_IMAGE_KEY, comment_image_command, nullptr}, // S: image comment
    {KEY_F12, MSG_ACCEPT, comment_mode_leave, nullptr},           // F12: leave comment mode
    {KEY_ESC, 0, comment_mode_leave, nullptr},                    // Esc: leave comment mode
    {KEY_ENTER, 0, comment_trace_command, nullptr},               // Enter: comment of the cursor trace
    {MOUSE_RELEASE, 0, comment_trace_command, nullptr},           // click: comment of the trace picked
};
static Menu g_comment_mode_menu = menu_strip(g_comment_mode_items, 3);

bool comment_mode_active() {
    return g_comment_strip && window_index(g_comment_strip) >= 0 && g_comment_strip->menu == &g_comment_mode_menu;
}

int cmd_comment_mode() {
    Window *w = trace_window_current();
    if (!w || comment_mode_active()) return -1;
    int at = window_index(w);
    Window *strip = at > 0 ? window_at(at - 1) : nullptr;
    if (!strip || !(strip->flags & WF_MENU)) return -1;
    g_comment_window = w;
    g_comment_strip = strip;
    g_comment_saved = strip->menu;
    strip->menu = &g_comment_mode_menu;
    window_open(strip);
    strip->redraw |= WR_ALL;
    return 0;
}

int comment_mode_leave() {
    if (!comment_mode_active()) return -1;
    g_comment_strip->menu = g_comment_saved;
    window_open(g_comment_strip);
    g_comment_strip->redraw |= WR_ALL;
    g_comment_strip = nullptr;
    g_comment_window = nullptr;
    return 0;
}

// --- the comment form ----------------------------------------------------------------------

static char g_comment_text[COMMENT_MAX + 1];
static char g_comment_title[64];
static int g_comment_node = -1; // 0: the image comment; else the trace
static DataSet *g_comment_ds = nullptr;

static int comment_store();
static int comment_close() { return close_window_pair(); }

static MenuItem g_comment_form_items[] = {
    {0, MSG_COMMENT_STRIP, nullptr, nullptr},      // title
    {KEY_F12, MSG_ACCEPT, comment_store, nullptr}, // F12: store the comment
    {KEY_ESC, 0, comment_close, nullptr},          // Esc: close, nothing stored
    {MENU_ANY_KEY, 0, form_type, nullptr},         // every other key: typing
};
static Menu g_comment_form_menu = menu_strip(g_comment_form_items, 2);

static FormField g_comment_fields[] = {
    {&g_comment_form_menu, "%29s", g_comment_text, nullptr, nullptr, 1, 1, 40, MSG_COMMENT_LABEL, MSG_COMMENT_HELP},
};
static Form g_comment_form = {1, {0, 1}, 0, g_comment_fields, 0, 0};

static int comment_title_slot(Window *) {
    std::snprintf(ui_text, UI_TEXT_SIZE, "%s", g_comment_title);
    return 1;
}

static int comment_form_open(DataSet *ds, int node) {
    g_comment_ds = ds;
    g_comment_node = node;
    std::snprintf(g_comment_text, sizeof g_comment_text, "%s", dataset_comment(ds, node));
    if (node == 0) {
        std::snprintf(g_comment_title, sizeof g_comment_title, "%s", msg_text(MSG_COMMENT_IMAGE_TITLE));
    } else {
        const uint8_t *b = dataset_block(ds, node);
        int row = b ? static_cast<int16_t>(b[0] | (b[1] << 8)) : 0;
        comment_trace_title(g_comment_title, sizeof g_comment_title, msg_text(MSG_COMMENT_TRACE_TITLE), row);
    }
    return file_form_pair(&g_comment_form, &g_comment_form_menu, comment_title_slot);
}

static int comment_store() {
    // A comment typed and accepted at once counts as entered.
    if (form_edit_text()[0]) std::snprintf(g_comment_text, sizeof g_comment_text, "%s", form_edit_text());
    DataSet *ds = g_comment_ds;
    Window *w = g_comment_window;
    if (!ds || !w || window_index(w) < 0 || trace_window_dataset(w) != ds) {
        close_window_pair();
        return -1;
    }
    if (dataset_set_comment(ds, g_comment_node, g_comment_text) != DATASET_OK) return -1;
    if (ds->panel) ds->panel[g_comment_node == 0 ? PANEL_IMAGE_COMMENT : PANEL_TRACE_COMMENT] = 1;
    close_window_pair();
    trace_window_panel_changed(w); // the panel line and the row label show at once
    return 0;
}

int comment_image_command() {
    if (!comment_mode_active()) return -1;
    DataSet *ds = trace_window_dataset(g_comment_window);
    return ds ? comment_form_open(ds, 0) : -1;
}

int comment_trace_command() {
    if (!comment_mode_active()) return -1;
    DataSet *ds = trace_window_dataset(g_comment_window);
    if (!ds) return -1;
    // A click has just picked a trace; Enter takes the one under the cursor.
    int trace = main_loop_current_key() == MOUSE_RELEASE ? ds->selected_trace : ds->cursor_trace;
    if (trace <= 0 || !node_valid(ds->directory.entries, ds->directory.count, trace) ||
        ds->directory.entries[trace].type != NODE_TRACE)
        return -1;
    return comment_form_open(ds, trace);
}
