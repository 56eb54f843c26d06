// The toolkit in the program: the global command table, the window list,
// start-up and the hooks of the main loop. The menu trees are the program's
// (app/); the base strip comes in through ui_install_hooks.
//
// The window keys of the global table run the window manager (ui/wm.h).
#include "ui/ui_start.h"

#include <cctype>
#include <cstring>

#include "shell/config.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/macro.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui/wm.h"

static Menu *g_base_menu = nullptr; // the program's base strip

int ui_quit_command() { return QUIT_CODE; }

int ui_not_available_command() {
    return error_box(MSG_NOT_AVAILABLE, MSG_NOT_AVAILABLE_LINE1, MSG_NOT_AVAILABLE_LINE2, 0);
}

// --- global command table ---------------------------------------------------------------

// The main loop closes the menu windows before any of these runs, so a press
// outside the current window (0x2A0) only has the pair under the pointer to
// raise.
static MenuItem g_global_items[] = {
    {.key = KEY_PRESS_OUTSIDE, .handler = wm_press_outside_command},     // press outside the current window
    {.key = KEY_PRESS_STRIP, .handler = menu_strip_click_command},       // press in the pair's strip
    {.key = KEY_MOVE_CORNER, .handler = wm_move_command},                // press on the move corner
    {.key = KEY_RESIZE_CORNER, .handler = wm_resize_command},            // press on the resize corner
    {.key = KEY_MAXIMISE, .handler = wm_maximise_command},               // maximise button
    {.key = KEY_RECEIVER_REPORT, .handler = wm_receiver_report_command}, // serial receiver report
    {.key = KEY_HALF_SIZE, .handler = wm_half_size_command},             // half-size button
    {.key = KEY_ALT_0, .handler = window_list_command},                  // Alt-0: window list
    {.key = KEY_ALT_1 + 0x000, .handler = wm_raise_hotkey_command},      // Alt-1 .. Alt-9: raise a pair
    {.key = KEY_ALT_1 + 0x100, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x200, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x300, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x400, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x500, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x600, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_1 + 0x700, .handler = wm_raise_hotkey_command},
    {.key = KEY_ALT_9, .handler = wm_raise_hotkey_command},
    {.key = MACRO_RECORD_STOP, .handler = macro_record_command}, // Ctrl-F12: start or end recording keys
};
Menu g_global_menu = menu_bindings(g_global_items);

int ui_global_lookup(int key, CommandHandler *handler) {
    for (int i = 0; i < g_global_menu.search_count; ++i) {
        const MenuItem &it = g_global_menu.items[i];
        if (it.key == key && !(it.flags & MI_DISABLED)) {
            *handler = it.handler;
            return 1;
        }
    }
    return 0;
}

// --- window list ------------------------------------------------------------------------

ListDescriptor g_window_list = {};

static MenuItem g_window_list_items[] = {
    {.flags = MSG_WINDOW_LIST_STRIP},                                       // title
    {.key = KEY_F12, .flags = MSG_ACCEPT, .handler = window_list_activate}, // F12: activate
    {.key = KEY_ENTER, .handler = window_list_activate},                    // Enter: activate
    {.key = MOUSE_RELEASE, .handler = window_list_activate},                // release: activate
    {.key = KEY_ESC, .handler = close_pair_command},                        // Esc: close
};
static Menu g_window_list_menu = menu_strip(g_window_list_items, 2);

int window_list_command() {
    if (wm_overlay_open()) return -1; // the overlay is applied or left first
    ListDescriptor &d = g_window_list;
    d.title = msg_text(MSG_WINDOW_LIST_TITLE);
    d.rows_per_item = 1;
    d.item_width = 30;
    d.columns = 1;
    d.rows = 9;
    d.flags = LIST_NO_SORT;
    return list_pair_open(&d, &g_window_list_menu, list_fill_windows);
}

int window_list_activate() {
    ListDescriptor &d = g_window_list;
    int code = 0;
    if (d.current >= 0 && d.current < d.count) {
        const char *title = d.names[d.current];
        for (int i = 0; i < 10 && title[i]; ++i)
            if (std::isalnum(static_cast<unsigned char>(title[i]))) {
                code = static_cast<unsigned char>(title[i]) * 256 + 0x4700;
                break;
            }
    }
    close_window_pair();
    if (code) key_queue_push(static_cast<uint16_t>(code), 1);
    return 0;
}

// --- start-up and hooks -----------------------------------------------------------------

int ui_start() {
    const int ch = cell_h();
    window_system_reset();
    menu_reset_state();
    desktop_reset();
    wm_reset();
    mouse_poll_reset();
    Window &strip = g_menu_strip_template;
    strip.top = 0;
    strip.left = 0;
    strip.height = static_cast<int16_t>(ch);
    strip.width = static_cast<int16_t>(screen_w());
    strip.highlight = g_config.menu.highlight;
    strip.normal = g_config.menu.normal;
    strip.emphasis = g_config.menu.emphasis;
    strip.current = g_config.menu_current;
    window_layout(&strip);
    Window &desk = g_desktop_template;
    desk.top = static_cast<int16_t>(strip.inner_height);
    desk.left = 0;
    desk.width = static_cast<int16_t>(screen_w());
    desk.height = static_cast<int16_t>(screen_h() - strip.inner_height);
    window_layout(&desk);
    desk.highlight = 0;
    if (open_window_pair({.content = &g_desktop_template, .strip = g_base_menu}) < 0) return -1;
    redraw_all();
    pointer_setup();
    focus_on();
    return 0;
}

int ui_window_key(int key) { return window_key(window_current(), key); }

void ui_show_busy() {
    Window *w = window_at(0);
    if (!w) return;
    const char *text = msg_text(MSG_BUSY);
    int col = w->inner_width - text_visible_length(text) * cell_w();
    uint8_t keep = w->current;
    w->current = w->normal;
    text_out(w, 0, col < 0 ? 0 : col, text);
    w->current = keep;
}

void ui_after_menu_command() {
    redraw_all();
    for (int i = window_top_index(); i > 0; --i) {
        Window *w = window_at(i);
        if (!(w->flags & WF_MENU)) {
            window_at(i - 1)->redraw |= WR_ALL;
            break;
        }
    }
}

void ui_redraw_all() { redraw_all(); }

void ui_install_hooks(Menu *base_menu) {
    g_base_menu = base_menu;
    MainLoopHooks h{};
    h.regions_build = regions_build;
    h.ui_start = ui_start;
    h.input_filter = input_filter;
    h.focus_off = focus_off;
    h.global_lookup = ui_global_lookup;
    h.close_menus = menu_close_all;
    h.window_key = ui_window_key;
    h.menu_lookup = menu_lookup;
    h.show_busy = ui_show_busy;
    h.after_menu_command = ui_after_menu_command;
    h.redraw_all = ui_redraw_all;
    h.stack_generation = window_stack_generation;
    h.pointer_setup = pointer_setup;
    h.focus_on = focus_on;
    main_loop_set_hooks(&h);
    input_set_mouse_poll(mouse_poll);
}
