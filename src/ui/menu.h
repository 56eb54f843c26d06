// menu - menu records, the recursive key search, menu strips and pull-downs,
// and the key and mouse handling of menu windows.
//
// Every key binding of the program is a menu item: the strip across the top
// of a window pair shows the first items, items pull down vertical submenus,
// and items past the shown count are bindings that are never drawn. Choosing
// an item (Enter, a click) replaces the current key by the item's key and
// lets the main loop's search find and run it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/main_loop.h"
#include "ui/window.h"

struct Menu;

struct MenuItem {
    uint16_t key;           // key that runs the item; 0 none (label, submenu holder); MENU_ANY_KEY catch-all
    uint16_t flags;         // low 12 bits label message number; MI_CHECKED, MI_DISABLED
    CommandHandler handler; // run when the item is found; null does nothing
    Menu *submenu;          // pulled down from this item, or null
};

struct Menu {
    int16_t search_count;        // items the key search looks at
    int16_t shown_count;         // items drawn (the first ones); the rest are hidden bindings
    int16_t width;               // widest label in pixels, (visible length + 1) cells; only grows
    uint8_t horizontal;          // 1 menu strip, 0 vertical pull-down
    int16_t current;             // current item, -1 none
    int16_t pointed;             // item under the mouse pointer, -1 none
    void (*state_hook)(Menu *m); // sets disabled and check bits before a draw; null = none
    MenuItem *items;
};

// Menus built from their item arrays, so that the counts cannot drift from
// the rows: a strip shows its first `shown` items (the rest are hidden
// bindings), a pull-down shows `shown` of them (all by default), a binding
// table (message-box buttons, key tables) shows none.
template <std::size_t N> constexpr Menu menu_strip(MenuItem (&items)[N], int shown, void (*state)(Menu *) = nullptr) {
    static_assert(N < 0x8000, "a menu's counts are 16-bit");
    return Menu{static_cast<int16_t>(N), static_cast<int16_t>(shown), 0, 1, 0, -1, state, items};
}
template <std::size_t N>
constexpr Menu menu_pulldown(MenuItem (&items)[N], int shown = static_cast<int>(N), void (*state)(Menu *) = nullptr) {
    static_assert(N < 0x8000, "a menu's counts are 16-bit");
    return Menu{static_cast<int16_t>(N), static_cast<int16_t>(shown), 0, 0, 0, -1, state, items};
}
template <std::size_t N> constexpr Menu menu_bindings(MenuItem (&items)[N]) {
    static_assert(N < 0x8000, "a menu's counts are 16-bit");
    return Menu{static_cast<int16_t>(N), 0, 0, 0, 0, -1, nullptr, items};
}

inline constexpr uint16_t MENU_ANY_KEY = 0xFFFF;
inline constexpr uint16_t MI_LABEL = 0x0FFF;
inline constexpr uint16_t MI_CHECKED = 0x2000;  // first label character shown as 251
inline constexpr uint16_t MI_DISABLED = 0x4000; // drawn without foreground; skipped by the search

// The menu-strip template: the first window of every pair and the model of
// every pull-down; start-up sizes it to the screen and gives it the
// configured colours. A pair's strip menu comes with open_window_pair.
extern WindowTemplate g_menu_strip_template;

// --- search ------------------------------------------------------------------
// Returns the menu holding the item bound to `key` (its current and pointed
// set to that item), or null. Below `root` only the current item's branch is
// searched, except for Esc, QUIT_CODE and HOST_CLOSE_KEY; deeper levels are
// searched whole.
Menu *menu_find(int key, Menu *menu, Menu *root);
// Sets or clears the disabled (check) bit of the first item with that label.
void menu_set_disabled(MenuItem *items, int count, int label, int on);
void menu_set_checked(MenuItem *items, int count, int label, int on);
// Updates the width (and nothing else) from the shown labels.
void menu_measure(Menu *m);
// Left pixel position of item i of a horizontal menu, relative to the strip.
int menu_item_left(const Menu *m, int i);
// Pixel width of the label of item i: (visible length + 1) cells.
int menu_label_width(const Menu *m, int i);

// --- menu windows --------------------------------------------------------------
// Closes the open pull-down and every menu window above `w` (null: all).
void menu_close_to(Window *w);
// The pull-down drawn for the current item but not stacked yet, or null.
Window *menu_open_pulldown();
// The menu window last found under the pointer (or entered by key), or null.
Window *menu_under_pointer();
// Forgets the module state (tests and start-up).
void menu_reset_state();

// Slots of menu windows.
int menu_open_slot(Window *w);
int menu_close_slot(Window *w);
int menu_draw_slot(Window *w);
int menu_key_slot(Window *w, int key);
int menu_item_draw_slot(Window *w);
int menu_hit_slot(Window *w, int y, int x);
int menu_pointer_slot(Window *w);

// --- commands and main-loop hooks -------------------------------------------------
// Enters the strip of the current pair by key (handler of items with a submenu).
int menu_enter_command();
// 0x2A1: enters the strip at the item under the pointer.
int menu_strip_click_command();
// The menu search root of the current pair: the strip's menu when menus are
// entered, else the menu of the window below the current one.
Menu *menu_search_root();
// Main-loop hook: finds the item for `key`; 1 with its handler and label.
int menu_lookup(int key, CommandHandler *handler, int *label_msg);
// Main-loop hook: closes every pulled-down menu window.
void menu_close_all();
// Refusal handler of commands that are not available: returns -1.
int menu_refuse_command();
