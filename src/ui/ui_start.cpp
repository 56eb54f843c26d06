// The toolkit in the program: menu tree of the base window, the global
// command table, the window list and display options, start-up and hooks.
//
// Menu items whose commands belong to parts of the program still to come are
// disabled as the base menu defines them, or bound to ui_not_available_command
// (a message box and one bell) until their commands exist.
#include "ui/ui_start.h"

#include <cctype>
#include <cstring>

#include "shell/config.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/screen.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"

// --- base window menu tree ----------------------------------------------------------

int ui_quit_command() { return QUIT_CODE; }

int ui_not_available_command() {
    return error_box(MSG_NOT_AVAILABLE, MSG_NOT_AVAILABLE_LINE1, MSG_NOT_AVAILABLE_LINE2, 0);
}

static MenuItem g_open_items[] = {
    {'I', MSG_OPEN_IMPORT, ui_not_available_command, nullptr},          // I: open or import (file commands)
    {'N', MSG_OPEN_PARENT | MI_DISABLED, menu_refuse_command, nullptr}, // N: open parent file
    {'W', MSG_OPEN_RAW | MI_DISABLED, menu_refuse_command, nullptr},    // W: open raw file
};
static Menu g_open_menu = {3, 3, 0, 0, 0, -1, nullptr, g_open_items};

static MenuItem g_file_items[] = {
    {0, MSG_MENU_OPEN, menu_enter_command, &g_open_menu},                  // the open submenu
    {'S', MSG_FILE_SAVE | MI_DISABLED, menu_refuse_command, nullptr},      // S: save
    {KEY_ESC, MSG_FILE_CLOSE | MI_DISABLED, menu_refuse_command, nullptr}, // Esc: close
    {'D', MSG_FILE_DELETE, ui_not_available_command, nullptr},             // D: delete files (file commands)
    {'R', MSG_FILE_RECEIVE, ui_not_available_command, nullptr},            // R: receive (receive commands)
};
static Menu g_file_menu = {5, 5, 0, 0, 0, -1, nullptr, g_file_items};

static MenuItem g_system_items[] = {
    {'A', MSG_SYSTEM_ABOUT, sysinfo_command, nullptr}, // A: program information
    {QUIT_CODE, MSG_QUIT, ui_quit_command, nullptr},   // Ctrl-F10: quit
    {'X', MSG_QUIT, ui_quit_command, nullptr},         // X: quit, not shown
};
static Menu g_system_menu = {3, 2, 0, 0, 0, -1, nullptr, g_system_items};

static MenuItem g_base_items[] = {
    {0, MSG_BASE_TITLE, nullptr, nullptr},                         // title
    {0x2100, MSG_MENU_FILE, menu_enter_command, &g_file_menu},     // Alt-F
    {0x1F00, MSG_MENU_SYSTEM, menu_enter_command, &g_system_menu}, // Alt-S
};
Menu g_base_menu = {3, 3, 0, 1, 0, -1, nullptr, g_base_items};

// --- global command table ---------------------------------------------------------------

// 0x2A0: the menus are closed already; raising the pair under the pointer is
// the window manager's, so until it exists the click is refused.
static int press_outside_command() { return -1; }

static MenuItem g_global_items[] = {
    {KEY_PRESS_OUTSIDE, 0, press_outside_command, nullptr},    // press outside the current window
    {KEY_PRESS_STRIP, 0, menu_strip_click_command, nullptr},   // press in the pair's strip
    {KEY_MOVE_CORNER, 0, ui_not_available_command, nullptr},   // move (window manager)
    {KEY_RESIZE_CORNER, 0, ui_not_available_command, nullptr}, // resize (window manager)
    {KEY_MAXIMISE, 0, ui_not_available_command, nullptr},      // maximise (window manager)
    {KEY_RECEIVER_REPORT, 0, menu_refuse_command, nullptr},    // serial receiver report
    {KEY_HALF_SIZE, 0, ui_not_available_command, nullptr},     // half size (window manager)
    {KEY_ALT_0, 0, window_list_command, nullptr},              // Alt-0: window list
    {0x7800, 0, menu_refuse_command, nullptr},                 // Alt-1 .. Alt-9: raise a pair
    {0x7900, 0, menu_refuse_command, nullptr},
    {0x7A00, 0, menu_refuse_command, nullptr},
    {0x7B00, 0, menu_refuse_command, nullptr},
    {0x7C00, 0, menu_refuse_command, nullptr},
    {0x7D00, 0, menu_refuse_command, nullptr},
    {0x7E00, 0, menu_refuse_command, nullptr},
    {0x7F00, 0, menu_refuse_command, nullptr},
    {0x8000, 0, menu_refuse_command, nullptr},
};
static_assert(sizeof g_global_items / sizeof g_global_items[0] == 17, "window keys 0x2A0-0x2A6, Alt-0 to Alt-9");
Menu g_global_menu = {17, 0, 0, 0, -1, -1, nullptr, g_global_items};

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
    {0, MSG_WINDOW_LIST_STRIP, nullptr, nullptr},         // title
    {KEY_F12, MSG_ACCEPT, window_list_activate, nullptr}, // F12: activate
    {KEY_ENTER, 0, window_list_activate, nullptr},        // Enter: activate
    {MOUSE_RELEASE, 0, window_list_activate, nullptr},    // release: activate
    {KEY_ESC, 0, close_pair_command, nullptr},            // Esc: close
};
static Menu g_window_list_menu = {5, 2, 0, 1, 0, -1, nullptr, g_window_list_items};

int window_list_command() {
    ListDescriptor &d = g_window_list;
    d.title = msg_text(MSG_WINDOW_LIST_TITLE);
    d.rows_per_item = 1;
    d.item_width = 30;
    d.columns = 1;
    d.rows = 9;
    d.flags = LIST_NO_SORT;
    list_open(&d);
    g_list_template.open_slot = list_fill_windows;
    g_menu_strip_template.menu = &g_window_list_menu;
    int rc = open_window_pair(&g_list_template);
    g_list_template.open_slot = list_fill_prepared;
    if (rc < 0) {
        // The fill ran out of memory (or no room for the pair): nothing stays open.
        Window *c = window_current();
        if (c && c->context == &d) close_window_pair();
        return -1;
    }
    return 0;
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

// --- display options --------------------------------------------------------------------

uint16_t g_display_options = 0;
ListDescriptor g_display_options_list = {};
static char g_option_names[4 * 40];
// Entry i of the list stands for this bit of the option word.
static constexpr uint16_t OPTION_BITS[4] = {0x0001, 0x0002, 0x0010, 0x0008};

static MenuItem g_options_items[] = {
    {0, MSG_DISPLAY_OPTIONS_STRIP, nullptr, nullptr},      // title
    {KEY_F12, MSG_ACCEPT, display_options_store, nullptr}, // F12: store and close
    {KEY_ENTER, 0, display_options_toggle, nullptr},       // Enter: toggle
    {MOUSE_RELEASE, 0, display_options_toggle, nullptr},   // release: toggle
    {KEY_ESC, 0, close_pair_command, nullptr},             // Esc: close
};
static Menu g_options_menu = {5, 2, 0, 1, 0, -1, nullptr, g_options_items};

int display_options_command() {
    ListDescriptor &d = g_display_options_list;
    long used = 0;
    for (int i = 0; i < 4; ++i) {
        const char *label = msg_text(MSG_DISPLAY_OPTION_FIRST + i);
        std::size_t n = std::strlen(label);
        if (n > 38) n = 38;
        std::memcpy(g_option_names + used, label, n);
        g_option_names[used + static_cast<long>(n)] = 0;
        used += static_cast<long>(n) + 1;
    }
    d.storage = g_option_names;
    d.storage_used = used;
    d.files = 4;
    d.title = msg_text(MSG_DISPLAY_OPTIONS_TITLE);
    d.rows_per_item = 1;
    d.item_width = 30;
    d.columns = 1;
    d.rows = 4;
    d.flags = LIST_NO_SORT | LIST_INDENT;
    list_open(&d);
    g_menu_strip_template.menu = &g_options_menu;
    if (open_window_pair(&g_list_template) < 0) {
        Window *c = window_current();
        if (c && c->context == &d) close_window_pair();
        return -1;
    }
    for (int i = 0; i < d.count && i < 4; ++i)
        if (g_display_options & OPTION_BITS[i]) d.item_flags[i] |= ITEM_CHECKED;
    return 0;
}

int display_options_toggle() {
    ListDescriptor &d = g_display_options_list;
    if (!d.item_flags || d.current < 0 || d.current >= d.count) return 0;
    d.item_flags[d.current] ^= ITEM_CHECKED;
    Window *c = window_current();
    if (c) list_item_draw(c);
    return 0;
}

int display_options_store() {
    ListDescriptor &d = g_display_options_list;
    for (int i = 0; i < d.count && i < 4 && d.item_flags; ++i) {
        if (d.item_flags[i] & ITEM_CHECKED)
            g_display_options |= OPTION_BITS[i];
        else
            g_display_options &= static_cast<uint16_t>(~OPTION_BITS[i]);
    }
    close_window_pair();
    return 0;
}

// --- start-up and hooks -----------------------------------------------------------------

int ui_start() {
    const int ch = cell_h();
    window_system_reset();
    menu_reset_state();
    desktop_reset();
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
    strip.menu = &g_base_menu;
    if (open_window_pair(&g_desktop_template) < 0) return -1;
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

void ui_install_hooks() {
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
