// Menus: the key search, measuring and drawing menu windows, pull-downs, the
// key and mouse handling of menu windows, and the hooks the main loop calls.
//
// Sections: search; measuring and drawing; pull-downs and closing; slots;
// commands and hooks.
#include "ui/menu.h"

#include <cstdio>
#include <cstring>

#include "platform/host.h"
#include "shell/messages.h"
#include "ui/region.h"

// Sized to the screen and coloured from the configuration at start-up.
WindowTemplate g_menu_strip_template = {
    .flags = WF_MENU,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .top = 0,
    .left = 0,
    .height = 16,
    .width = 640,
    .highlight = 47,
    .normal = 23,
    .emphasis = 95,
    .current = 23,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE, 0, 0, MOUSE_DRAG},
    .open_slot = menu_open_slot,
    .close_slot = menu_close_slot,
    .draw_slot = menu_draw_slot,
    .key_slot = menu_key_slot,
    .item_draw_slot = menu_item_draw_slot,
    .hit_slot = menu_hit_slot,
    .pointer_slot = menu_pointer_slot,
};

// Belongs to this module until enter_open_pulldown pushes it. As it is not on the window stack,
// only close_open_pulldown puts back the screen under it and frees its slot.
static Window *g_open = nullptr;  // pull-down drawn for the current item, not stacked
static Window *g_under = nullptr; // menu window last under the pointer

// Only the two pointers are dropped: no window is released and no screen content is restored.
void menu_reset_state() {
    g_open = nullptr;
    g_under = nullptr;
}

Window *menu_open_pulldown() { return g_open; }

Window *menu_under_pointer() {
    // A window that has left the stack is forgotten here. g_open is exempt because it is drawn
    // without being stacked, so its index alone would make it look closed.
    if (g_under && g_under != g_open && window_index(g_under) < 0) g_under = nullptr;
    return g_under;
}

// --- search --------------------------------------------------------------------------

Menu *menu_find(int key, Menu *menu, Menu *root) {
    // Items are tried in order and each submenu is searched before the next item, so the first
    // match wins. A MENU_ANY_KEY item matches whatever is asked, even when disabled, and hides all
    // rows after it. A hit changes current and pointed only in the menu that holds the item, and
    // may leave current at or past shown_count for a hidden binding.
    if (!menu || !menu->items) return nullptr;
    for (int i = 0; i < menu->search_count; ++i) {
        MenuItem &it = menu->items[i];
        if ((it.key == key && !(it.flags & MI_DISABLED)) || it.key == MENU_ANY_KEY) {
            menu->pointed = static_cast<int16_t>(i);
            menu->current = static_cast<int16_t>(i);
            return menu;
        }
        // At the root a current item limits the descent: with current 2, an ordinary key can reach
        // the root's own items and the branch of item 2, but no other branch. With current -1
        // every branch is open.
        if (it.submenu && (menu->current < 0 || i == menu->current || key == KEY_ESC || key == QUIT_CODE ||
                           key == HOST_CLOSE_KEY || menu != root)) {
            Menu *found = menu_find(key, it.submenu, root);
            if (found) return found;
        }
    }
    return nullptr;
}

static void set_bit(MenuItem *items, int count, int label, int on, uint16_t bit) {
    for (int i = 0; i < count; ++i)
        if ((items[i].flags & MI_LABEL) == label) {
            if (on)
                items[i].flags |= bit;
            else
                items[i].flags &= static_cast<uint16_t>(~bit);
            return;
        }
}

void menu_set_disabled(MenuItem *items, int count, int label, int on) { set_bit(items, count, label, on, MI_DISABLED); }
void menu_set_checked(MenuItem *items, int count, int label, int on) { set_bit(items, count, label, on, MI_CHECKED); }

// --- measuring and drawing ---------------------------------------------------------------

int menu_label_width(const Menu *m, int i) {
    // The extra cell separates neighbouring labels: four visible characters in 8-pixel cells give
    // 40 pixels. Drawing and mouse hits both use this width, so they agree on where an item
    // begins.
    return (text_visible_length(msg_text(m->items[i].flags & MI_LABEL)) + 1) * cell_w();
}

void menu_measure(Menu *m) {
    for (int i = 0; i < m->shown_count; ++i) {
        int wd = menu_label_width(m, i);
        if (wd > m->width) m->width = static_cast<int16_t>(wd);
    }
}

int menu_item_left(const Menu *m, int i) {
    int left = 0;
    // With label widths 40, 48 and 32, item 2 starts at 88. An index past the shown items yields
    // the right end of the last label.
    for (int k = 0; k < i && k < m->shown_count; ++k) left += menu_label_width(m, k);
    return left;
}

// Draws item i of w's menu in attribute `attr`.
static void item_draw(Window *w, int i, uint8_t attr) {
    Menu *m = w->menu;
    // The current item may be -1 or a hidden binding found by the key search; such an index draws
    // nothing.
    if (!m || i < 0 || i >= m->shown_count) return;
    const MenuItem &it = m->items[i];
    const char *label = msg_text(it.flags & MI_LABEL);
    char plain[UI_TEXT_SIZE];
    if (it.flags & MI_DISABLED) {
        // Without foreground, and without the hotkey's emphasis either.
        attr &= 0xF0;
        msg_plain(label, plain, UI_TEXT_SIZE, false);
        label = plain;
    }
    // The attribute reaches the drawing through w->current. It must be put back afterwards, since
    // menu_item_draw_slot compares w->current with the emphasis again after calling this.
    uint8_t keep = w->current;
    w->current = attr;
    if (m->horizontal) {
        std::snprintf(ui_text, UI_TEXT_SIZE, "%s", label);
        // An empty label is left alone, because the check mark would overwrite its terminator.
        if ((it.flags & MI_CHECKED) && ui_text[0]) ui_text[0] = static_cast<char>(251);
        text_out(w, 0, menu_item_left(m, i), ui_text);
    } else {
        // The row is padded with blanks so that the highlight bar spans the menu: a width of 80
        // pixels in 8-pixel cells gives 14 characters. The label is then copied over the blanks
        // without its terminator, and the limit keeps room for the closing 0.
        int n = m->width / cell_w() + 4;
        if (n > UI_TEXT_SIZE - 1) n = UI_TEXT_SIZE - 1;
        std::memset(ui_text, ' ', static_cast<std::size_t>(n));
        ui_text[n] = 0;
        for (int k = 0; k < n && label[k]; ++k) ui_text[k] = label[k];
        if (it.flags & MI_CHECKED) ui_text[0] = static_cast<char>(251);
        text_out(w, i * cell_h(), 0, ui_text);
    }
    w->current = keep;
}

int menu_draw_slot(Window *w) {
    Menu *m = w->menu;
    if (!m) return 0;
    menu_measure(m);
    // The hook runs before the loop because item_draw reads the disabled and check bits it sets.
    // Item 0, which menu_open_slot makes current, gets the normal attribute in this pass.
    if (m->state_hook) m->state_hook(m);
    for (int i = 0; i < m->shown_count; ++i) item_draw(w, i, i > 0 && i == m->current ? w->emphasis : w->normal);
    return 0;
}

// --- pull-downs and closing ------------------------------------------------------------------

static void close_open_pulldown() {
    if (!g_open) return;
    Window *p = g_open;
    // Both pointers are cleared before the slot is released, so neither is left referring to a
    // freed window. The screen is restored while the window still exists.
    g_open = nullptr;
    if (g_under == p) g_under = nullptr;
    window_restore_under(p);
    window_release(p);
}

// Creates and draws the pull-down of W's current item, when it has one.
static void open_pulldown(Window *W) {
    Menu *m = W->menu;
    if (!m || m->current < 0 || m->current >= m->search_count) return;
    Menu *sub = m->items[m->current].submenu;
    if (!sub) return;
    Window *p = window_new(&g_menu_strip_template);
    if (!p) return; // no free slot: nothing is pulled down
    const int cw = cell_w(), ch = cell_h();
    // Under a strip the pull-down hangs one row down at the item's left edge. Under a vertical
    // menu it starts one row below the current item and three cells in: top 16, item 2 and
    // 16-pixel rows give 64.
    if (m->horizontal) {
        p->top = static_cast<int16_t>(W->top + ch);
        p->left = static_cast<int16_t>(W->left + menu_item_left(m, m->current));
    } else {
        p->top = static_cast<int16_t>(W->top + (m->current + 1) * ch);
        p->left = static_cast<int16_t>(W->left + 3 * cw);
    }
    p->flags |= WF_SIDES | WF_BOTTOM;
    p->menu = sub;
    // A submenu is laid out vertically whatever its record said before. It has to be measured
    // before its width is used for the window.
    sub->horizontal = 0;
    menu_measure(sub);
    // One row and two columns are added around the items, and the window is at least as wide as
    // the parent's widest label: three items in 16-pixel rows make 64 pixels of height.
    p->height = static_cast<int16_t>((sub->shown_count + 1) * ch);
    p->width = static_cast<int16_t>(2 * cw + (sub->width > m->width ? sub->width : m->width));
    // A pull-down that would pass the right edge is shifted left: left 600 and width 96 on a
    // 640-pixel screen become left 544. One wider than the screen starts at 0. This has to precede
    // window_layout.
    if (p->left + p->width > screen_w()) p->left = static_cast<int16_t>(screen_w() - p->width);
    if (p->left < 0) p->left = 0;
    window_layout(p);
    window_open(p);
    g_open = p;
    window_draw(p);
}

// Closes the current menu window; its slot is released unless it is the
// keyboard copy of a strip that is stacked below as well.
static void close_current_menu_window() {
    Window *below = window_at(window_top_index() - 1);
    window_close(below && (below->flags & WF_MENU) ? 1 : 0);
}

void menu_close_to(Window *w) {
    // The unstacked pull-down goes first, as it was drawn over the stacked menus. The loop then
    // stops at `w`, at the first window that is not a menu, or at the bottom of the stack, which
    // is never closed.
    close_open_pulldown();
    for (Window *c = window_current(); c && (c->flags & WF_MENU) && c != w && window_top_index() > 0;
         c = window_current())
        close_current_menu_window();
    Window *c = window_current();
    if (c && !(c->flags & WF_MENU)) {
        Window *below = window_at(window_top_index() - 1);
        // Back on the content window, the window below it is marked for a full redraw, which
        // removes the highlight left on a strip.
        if (below) below->redraw |= WR_ALL;
    }
    menu_under_pointer(); // forget a window that was closed
}

void menu_close_all() { menu_close_to(nullptr); }

// Pushes the open pull-down so that it becomes the current window.
static void enter_open_pulldown(Window *w) {
    if (!g_open) return;
    Window *p = g_open;
    item_draw(w, w->menu->current, w->emphasis);
    // If the push fails, g_open keeps the window, so it can still be closed and released later.
    // After a successful push the stack holds it and g_open must let go.
    if (window_push(p) < 0) return;
    g_open = nullptr;
    g_under = p;
}

// Finds the menu window under the absolute pointer position and its pointed
// item; returns it or null.
static Window *pointer_update(int y, int x) {
    Window *found = nullptr;
    // The unstacked pull-down is tested first because it lies on top. The stack is then walked
    // downwards only through the menu windows at its top, so a strip beneath a content window is
    // not found.
    if (g_open && point_in_inner(g_open, y, x)) {
        found = g_open;
    } else {
        for (int i = window_top_index(); i >= 0; --i) {
            Window *c = window_at(i);
            if (!(c->flags & WF_MENU)) break;
            if (point_in_inner(c, y, x)) {
                found = c;
                break;
            }
        }
    }
    if (!found || !found->menu) return nullptr;
    Menu *m = found->menu;
    int pointed;
    if (m->horizontal) {
        int rel = x - found->inner_left;
        // A position right of the last label counts as the last item. With widths 40, 48 and 32,
        // an offset of 50 passes the first sum, 40, and stops at 88, which is item 1.
        pointed = m->shown_count - 1;
        for (int i = 0, left = 0; i < m->shown_count; ++i) {
            left += menu_label_width(m, i);
            if (left > rel) {
                pointed = i;
                break;
            }
        }
    } else {
        int rel = y - found->inner_top;
        // The sign is tested separately because integer division rounds towards zero: -5 / 16
        // would give item 0.
        pointed = rel < 0 ? -1 : rel / cell_h();
        if (pointed > m->shown_count - 1) pointed = m->shown_count - 1;
    }
    // Only pointed moves here; whether current follows is left to the caller, which lets
    // menu_hit_slot compare the two.
    m->pointed = static_cast<int16_t>(pointed);
    g_under = found;
    return found;
}

static Window *pointer_update_from_mouse() {
    int y = 0, x = 0;
    mouse_position(&y, &x);
    return pointer_update(y, x);
}

// --- slots ------------------------------------------------------------------------------------

int menu_open_slot(Window *w) {
    if (w->menu) w->menu->current = 0;
    w->state |= WS_CONTENTS;
    return 0;
}

int menu_close_slot(Window *w) {
    w->menu = nullptr;
    w->state &= static_cast<uint8_t>(~WS_CONTENTS);
    return 0;
}

int menu_item_draw_slot(Window *w) {
    Menu *m = w->menu;
    if (!m) return 0;
    // The pull-down of the item left goes first: putting back the screen
    // under it must not cut into the new highlight bar.
    if (w->current == w->emphasis) close_open_pulldown();
    item_draw(w, m->current, w->current);
    // The attribute in w->current tells the two uses apart: with the emphasis the item is being
    // selected and its pull-down opens, with another attribute it is merely repainted.
    if (w->current == w->emphasis) {
        if (m->current >= 0 && m->current < m->search_count && m->items[m->current].submenu) {
            open_pulldown(w);
            item_draw(w, m->current, w->current);
        }
    }
    return 0;
}

// With five items, -1 becomes 4 and 5 becomes 0; an empty menu gives -1, no item.
static int wrap(int v, int n) { return n <= 0 ? -1 : (v < 0 ? n - 1 : (v >= n ? 0 : v)); }

// Returns 1 when the key is used up here and 0 when the main loop should go on with it. Moves also
// update g_under, because Enter acts on that window and not on w.
int menu_key_slot(Window *w, int key) {
    Menu *m = w->menu;
    if (!m) return 0;
    const int n = m->shown_count;
    switch (key) {
    case KEY_UP:
        if (!m->horizontal) {
            m->current = static_cast<int16_t>(wrap(m->current - 1, n));
            g_under = w;
        }
        return 1;
    case KEY_DOWN:
        if (!m->horizontal)
            m->current = static_cast<int16_t>(m->current >= n - 1 ? 0 : m->current + 1);
        else
            enter_open_pulldown(w);
        g_under = window_current();
        return 1;
    case KEY_LEFT:
        // Left in a pull-down closes it and returns to its parent. Only a strip then steps to the
        // previous item; a vertical parent keeps its current one. The old item is repainted as
        // normal before current changes, while its index is still known.
        if (!m->horizontal) {
            close_open_pulldown();
            if (window_top_index() > 0) close_current_menu_window();
            Window *parent = window_current();
            if (parent && (parent->flags & WF_MENU) && parent->menu) {
                item_draw(parent, parent->menu->current, parent->normal);
                if (parent->menu->horizontal)
                    parent->menu->current =
                        static_cast<int16_t>(wrap(parent->menu->current - 1, parent->menu->shown_count));
            }
        } else {
            m->current = static_cast<int16_t>(wrap(m->current - 1, n));
        }
        g_under = window_current();
        return 1;
    case KEY_RIGHT:
        if (!m->horizontal) {
            // An open pull-down means the current item has a submenu, so Right enters it.
            // Otherwise all vertical menus are closed down to the strip, which moves on one item,
            // from the last to the first.
            if (g_open) {
                enter_open_pulldown(w);
            } else {
                for (Window *c = window_current();
                     c && (c->flags & WF_MENU) && c->menu && !c->menu->horizontal && window_top_index() > 0;
                     c = window_current())
                    close_current_menu_window();
                Window *c = window_current();
                if (c && (c->flags & WF_MENU) && c->menu) {
                    item_draw(c, c->menu->current, c->normal);
                    c->menu->current = static_cast<int16_t>(wrap(c->menu->current + 1, c->menu->shown_count));
                }
            }
        } else {
            m->current = static_cast<int16_t>(wrap(m->current + 1, n));
        }
        g_under = window_current();
        return 1;
    case MOUSE_PRESS:
    case MOUSE_DRAG: {
        Window *u = pointer_update_from_mouse();
        if (!u) return key == MOUSE_DRAG ? 1 : 0; // a press away from the menus closes them
        if (u == g_open) {
            enter_open_pulldown(w);
            if (u->menu->pointed >= 0) u->menu->current = u->menu->pointed;
            return 1;
        }
        // Closing everything above the window that was hit makes it the current one, ready for its
        // new item.
        menu_close_to(u);
        g_under = u;
        item_draw(u, u->menu->current, u->normal);
        u->menu->current = u->menu->pointed;
        return 1;
    }
    case MOUSE_RELEASE:
    case KEY_ENTER: {
        if (key == MOUSE_RELEASE) {
            Window *u = pointer_update_from_mouse();
            // Releasing over a menu that is not the current window does not move its current item;
            // releasing outside all menus is swallowed and leaves them open.
            if (u && u == window_current() && u->menu->pointed >= 0) u->menu->current = u->menu->pointed;
            if (!u) return 1;
        }
        Window *u = menu_under_pointer();
        if (!u || !u->menu || u->menu->current < 0 || u->menu->current >= u->menu->search_count) return 1;
        const MenuItem &it = u->menu->items[u->menu->current];
        if (it.submenu) return 1;
        // The item is not run here. Its key replaces the current one, and the 0 returned lets the
        // main loop look that key up; an item without a key keeps the menu open.
        main_loop_set_current_key(it.key);
        return it.key == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

int menu_hit_slot(Window *w, int y, int x) {
    // The position arrives relative to w's inner area and is made absolute, as the pointer may be
    // over another menu window. The result is 1 only when it points at something other than w's
    // current item.
    Window *u = pointer_update(y + w->inner_top, x + w->inner_left);
    if (!u) return 0;
    return !(u == w && u->menu->pointed == u->menu->current);
}

int menu_pointer_slot(Window *w) {
    if (!menu_under_pointer() || !w->menu || w->menu->current < 0) return 0;
    if (w->menu->horizontal) {
        w->pointer_x = static_cast<int16_t>(menu_item_left(w->menu, w->menu->current));
        w->pointer_y = 0;
    } else {
        w->pointer_x = 0;
        w->pointer_y = static_cast<int16_t>(w->menu->current * cell_h());
    }
    return 1;
}

// --- commands and hooks ---------------------------------------------------------------------------

// The strip of the current pair: the current window when it is a menu
// window, else the one below it.
static Window *pair_strip() {
    Window *c = window_current();
    if (!c) return nullptr;
    if (c->flags & WF_MENU) return c;
    Window *below = window_at(window_top_index() - 1);
    return below && (below->flags & WF_MENU) ? below : nullptr;
}

int menu_enter_command() {
    Window *strip = pair_strip();
    if (!strip || strip == window_current()) return strip ? 0 : -1;
    // The strip is pushed a second time, above its content window, so that it becomes current.
    // Closing that copy must not release the slot, which the lower entry still uses.
    if (window_push(strip) < 0) return -1;
    g_under = strip;
    return 0;
}

int menu_strip_click_command() {
    Window *strip = pair_strip();
    if (!strip || !strip->menu) return -1;
    if (strip != window_current()) {
        if (window_push(strip) < 0) return -1;
    }
    // The push has to come first: pointer_update stops at the first window that is not a menu, so
    // a content window on top would hide the strip.
    if (pointer_update_from_mouse() == strip && strip->menu->pointed >= 0) strip->menu->current = strip->menu->pointed;
    g_under = strip;
    return 0;
}

Menu *menu_search_root() {
    Window *c = window_current();
    if (!c) return nullptr;
    if (!(c->flags & WF_MENU)) {
        Window *below = window_at(window_top_index() - 1);
        return below ? below->menu : nullptr;
    }
    // Menus entered: search from the pair's strip, so that Esc and Ctrl-F10
    // reach every branch from any pull-down.
    int i = window_top_index();
    while (i > 0 && (window_at(i - 1)->flags & WF_MENU)) --i;
    // With strip, content, strip and pull-down stacked from 0 to 3, the walk goes from 3 to 2 and
    // stops at the content, giving the strip's menu.
    return window_at(i)->menu;
}

int menu_lookup(int key, CommandHandler *handler, int *label_msg) {
    Menu *root = menu_search_root();
    Menu *m = menu_find(key, root, root);
    // menu_find leaves the hit in m->current, which is how the item is fetched. Without a hit the
    // two outputs stay untouched, so they may be read only after a 1.
    if (!m) return 0;
    const MenuItem &it = m->items[m->current];
    *handler = it.handler;
    *label_msg = it.flags & MI_LABEL;
    return 1;
}

int menu_refuse_command() { return -1; }
