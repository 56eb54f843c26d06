// The window manager: arrangements, raising pairs, the rubber-band overlay
// of move and resize with its outline, and the window commands.
//
// Sections: state; arrangements; raising; the outline; the overlay; commands.
#include "ui/wm.h"

#include <iterator>

#include "platform/bios_video.h"
#include "platform/mem.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "ui/desktop.h"
#include "ui/menu.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

WmState g_wm = {};
int (*wm_receiver_report)(const char **text) = nullptr;

static void outline_forget();

void wm_reset() {
    g_wm = {.mode = WM_NONE, .tile_width = 20, .tile_height = 30, .step_x = 20, .step_y = 30};
    outline_forget();
    window_arrange_hook = arrange_apply;
    pair_arrange_hook = wm_place_new;
}

// --- arrangements --------------------------------------------------------------------

// The desktop rectangle: the outer rectangle of the base window template.
struct Rect {
    int top, left, height, width;
};
static Rect desktop_rect() {
    const Window &d = g_desktop_template;
    return {d.top, d.left, d.height, d.width};
}

static void set_geometry(Window *w, int top, int left, int height, int width) {
    w->top = static_cast<int16_t>(top);
    w->left = static_cast<int16_t>(left);
    w->height = static_cast<int16_t>(height);
    w->width = static_cast<int16_t>(width);
}

// A window placed anew covers nothing it saved before: what was under its
// old place is repainted by the full redraw that follows every arrangement.
static void forget_under(Window *w) {
    mem_free(w->under);
    w->under = nullptr;
}

static bool is_desktop(const Window *w) { return w == window_at(1); }

void arrange_one(Window *w, Window *prev) {
    const int cw = cell_w(), ch = cell_h();
    const Rect d = desktop_rect();
    forget_under(w);
    switch (g_wm.mode & ~WM_PENDING) {
    case WM_FULL:
        set_geometry(w, d.top, d.left, d.height, d.width);
        break;
    case WM_SPLIT: {
        const int half = d.height / 2 / ch * ch;
        set_geometry(w, d.top, d.left, half, d.width);
        if (prev && !is_desktop(prev)) {
            forget_under(prev);
            set_geometry(prev, d.top + half, d.left, d.height - half, d.width);
            window_layout(prev);
            prev->redraw |= WR_ALL;
        }
        break;
    }
    case WM_TILE: {
        int top = prev->top, left = prev->left + prev->width;
        if (left + g_wm.tile_width > d.left + d.width) {
            left = d.left;
            top = prev->top + prev->height;
        }
        if (top + g_wm.tile_height > d.top + d.height) {
            top = d.top;
            left = d.left;
        }
        set_geometry(w, top, left, g_wm.tile_height, g_wm.tile_width);
        break;
    }
    default: {
        // Cascade: one step right of and below prev, as large as the desktop
        // less one step, cut where it would leave the desktop.
        const int top = prev->top + g_wm.step_y, left = prev->left + g_wm.step_x;
        int height = d.height - g_wm.step_y, width = d.width - g_wm.step_x;
        if (top + height > d.top + d.height) height = d.top + d.height - top;
        if (left + width > d.left + d.width) width = d.left + d.width - left;
        if (width < 2 * cw || height < 2 * ch)
            set_geometry(w, d.top, d.left, d.height / 3, d.width / 3);
        else
            set_geometry(w, top, left, height, width);
        break;
    }
    }
    window_layout(w);
}

void wm_place_new(Window *w, Window *prev) {
    if (window_top_index() + 1 <= 3) g_wm.mode = WM_FULL;
    arrange_one(w, prev ? prev : window_at(1));
}

// Content windows an arrangement places: not menus, not dialogs.
static bool arrangeable(const Window *w) { return w && !(w->flags & (WF_MENU | WF_MODAL)); }

void arrange_apply() {
    if (!(g_wm.mode & WM_PENDING)) return;
    g_wm.mode &= static_cast<uint16_t>(~WM_PENDING);
    const Rect d = desktop_rect();
    const int top = window_top_index();
    switch (g_wm.mode) {
    case WM_FULL:
    case WM_SPLIT: {
        Window *w = window_current();
        if (top >= 3 && arrangeable(w)) {
            arrange_one(w, window_at(top - 2));
            w->redraw |= WR_ALL;
        }
        break;
    }
    case WM_TILE:
    case WM_CASCADE: {
        Window *first = window_at(3);
        if (!arrangeable(first)) break;
        forget_under(first);
        if (g_wm.mode == WM_TILE) {
            set_geometry(first, d.top, d.left, g_wm.tile_height, g_wm.tile_width);
            window_at(1)->redraw |= WR_ALL;
        } else {
            set_geometry(first, d.top, d.left, d.height, d.width);
        }
        window_layout(first);
        first->redraw |= WR_ALL;
        for (int i = 5; i <= top; i += 2) {
            Window *w = window_at(i);
            if (!arrangeable(w)) break;
            arrange_one(w, window_at(i - 2));
            w->redraw |= WR_ALL;
        }
        break;
    }
    default:
        break;
    }
    window_overlaps_update();
}

// Window pairs above the base pair, at most nine.
static int pair_count() {
    const int p = window_top_index() / 2;
    return p < 9 ? p : 9;
}

// Marks the stack and leaves the arrangement to the next redraw.
static int arrange_pending(uint16_t mode) {
    g_wm.mode = static_cast<uint16_t>(mode | WM_PENDING);
    window_mark_all();
    return 0;
}

// --- raising --------------------------------------------------------------------------

void raise_pair(int i) {
    Window *w = window_at(i);
    if (!w || i < 3) return;
    if (w->state & WS_OVERLAPPED) window_at(1)->redraw |= WR_ALL;
    window_set_active(window_current(), false);
    window_raise(window_at(i - 1)); // the strip
    window_raise(window_at(i - 1)); // the content window, now where the strip was
    const int top = window_top_index();
    window_at(top - 1)->redraw |= WR_ALL;
    window_set_active(window_current(), true);
    g_wm.mode = WM_PENDING;
}

int raise_pair_at(int y, int x) {
    for (int i = window_top_index(); i >= 3; i -= 2)
        if (point_in_window(window_at(i), y, x)) {
            raise_pair(i);
            return 0;
        }
    return -1;
}

// --- the outline ------------------------------------------------------------------------

// The rectangle of the outline, in pixels (graphics modes) or cells (text
// modes), inclusive, with what it covered saved in walking order.
static struct {
    bool shown = false;
    int top = 0, left = 0, bottom = 0, right = 0;
    uint16_t saved[2 * (2048 + 1536)]; // pixel colours, or character and attribute of cells
} g_outline;

static void outline_forget() { g_outline.shown = false; }

// Calls f(y, x, kind) for every position of the outline's border once:
// kind 0..3 the corners (top-left, top-right, bottom-left, bottom-right),
// 4 horizontal, 5 vertical.
template <typename F> static void outline_walk(F f) {
    const int t = g_outline.top, l = g_outline.left, b = g_outline.bottom, r = g_outline.right;
    for (int x = l; x <= r; ++x) f(t, x, x == l ? 0 : x == r ? 1 : 4);
    if (b > t)
        for (int x = l; x <= r; ++x) f(b, x, x == l ? 2 : x == r ? 3 : 4);
    for (int y = t + 1; y < b; ++y) {
        f(y, l, 5);
        if (r > l) f(y, r, 5);
    }
}

static uint16_t cell_read(int row, int col) {
    bios_set_cursor(0, row, col);
    return bios_read_char_attr(0);
}

// Shows the outline of the absolute pixel rectangle, cut at the screen.
static void outline_show(int top, int left, int bottom, int right) {
    const int cw = cell_w(), ch = cell_h();
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > screen_h() - 1) bottom = screen_h() - 1;
    if (right > screen_w() - 1) right = screen_w() - 1;
    if (bottom < top || right < left) return;
    const bool text = video_text_mode();
    if (text) {
        top /= ch;
        bottom /= ch;
        left /= cw;
        right /= cw;
    }
    // A screen beyond 2048 x 1536 pixels shows no outline rather than save
    // past the room kept for it.
    if (2L * (bottom - top + 1) + 2L * (right - left + 1) > static_cast<long>(std::size(g_outline.saved))) return;
    g_outline.top = top;
    g_outline.left = left;
    g_outline.bottom = bottom;
    g_outline.right = right;
    int n = 0;
    int cur_r = 0, cur_c = 0;
    if (text) bios_get_cursor(0, &cur_r, &cur_c);
    // Everything is read before anything is drawn.
    outline_walk([&](int y, int x, int) { g_outline.saved[n++] = text ? cell_read(y, x) : bios_read_pixel(0, x, y); });
    static constexpr uint8_t box[] = {218, 191, 192, 217, 196, 179};
    n = 0;
    outline_walk([&](int y, int x, int kind) {
        if (text) {
            const uint8_t attr = static_cast<uint8_t>(((g_outline.saved[n] >> 8) & 0xF0) | 0x0F);
            cell_out(0, y, x, box[kind], attr, 1);
        } else {
            bios_write_pixel(0, x, y, 15);
        }
        ++n;
    });
    if (text) bios_set_cursor(0, cur_r, cur_c);
    g_outline.shown = true;
}

static void outline_hide() {
    if (!g_outline.shown) return;
    g_outline.shown = false;
    const bool text = video_text_mode();
    int cur_r = 0, cur_c = 0;
    if (text) bios_get_cursor(0, &cur_r, &cur_c);
    int n = 0;
    outline_walk([&](int y, int x, int) {
        const uint16_t v = g_outline.saved[n++];
        if (text)
            cell_out(0, y, x, static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8), 1);
        else
            bios_write_pixel(0, x, y, static_cast<uint8_t>(v));
    });
    if (text) bios_set_cursor(0, cur_r, cur_c);
}

// --- the overlay ----------------------------------------------------------------------------

static Window *g_target = nullptr; // the window being moved or resized
static bool g_resizing = false;

// Where the target lands for the overlay's point: move gives the new top-left
// corner (top at least one cell down), resize the new size. Both in pixels,
// snapped to cells as window_layout will snap them.
struct Landing {
    int top, left, height, width;
};
static Landing landing(const Window *o) {
    const int cw = cell_w(), ch = cell_h();
    const Window *t = g_target;
    Landing l{t->top, t->left, t->height, t->width};
    if (!g_resizing) {
        l.top = (o->pointer_y + o->inner_top) / ch * ch;
        if (l.top < ch) l.top = ch;
        l.left = (o->pointer_x + o->inner_left) / cw * cw;
    } else {
        l.height = (o->pointer_y + o->inner_top + ch - t->top) / ch * ch;
        l.width = (o->pointer_x + o->inner_left + cw - t->left) / cw * cw;
    }
    return l;
}

// Item-draw slot of the overlay: the outline of the landing place, shown
// while the overlay is highlighted.
static int overlay_outline(Window *o) {
    outline_hide();
    if (o->current != o->emphasis || !g_target) return 0;
    const Landing l = landing(o);
    if (l.height > 0 && l.width > 0) outline_show(l.top, l.left, l.top + l.height - 1, l.left + l.width - 1);
    return 0;
}

// A moved window keeps its size: its corner stays where the whole window
// fits on the desktop.
static void clamp_point(Window *o, int *y, int *x) {
    int max_x = o->inner_width - 1, max_y = o->inner_height - 1;
    if (!g_resizing && g_target) {
        max_x = o->inner_width - g_target->width;
        max_y = o->inner_height - g_target->height;
    }
    if (*x > max_x) *x = max_x;
    if (*y > max_y) *y = max_y;
    if (*x < 0) *x = 0;
    if (*y < 0) *y = 0;
}

// Key slot of the overlay: the cursor pad moves the point by one cell (what
// window_layout keeps of a move), the mouse sets it to the pointer.
static int overlay_key(Window *o, int key) {
    static const struct {
        int key, dx, dy;
    } moves[] = {
        {KEY_HOME, -1, -1}, {KEY_UP, 0, -1},  {KEY_PGUP, 1, -1}, {KEY_LEFT, -1, 0},
        {KEY_RIGHT, 1, 0},  {KEY_END, -1, 1}, {KEY_DOWN, 0, 1},  {KEY_PGDN, 1, 1},
    };
    int y = o->pointer_y, x = o->pointer_x;
    bool consumed = false;
    for (const auto &m : moves)
        if (m.key == key) {
            x += m.dx * cell_w();
            y += m.dy * cell_h();
            consumed = true;
        }
    if (key == MOUSE_PRESS || key == MOUSE_DRAG) {
        mouse_position(&y, &x);
        y -= o->inner_top;
        x -= o->inner_left;
        consumed = true;
    }
    if (!consumed) return 0;
    clamp_point(o, &y, &x);
    o->pointer_y = static_cast<int16_t>(y);
    o->pointer_x = static_cast<int16_t>(x);
    return 1;
}

// A held button is a drag while the pointer would move the point.
static int overlay_hit(Window *o, int y, int x) {
    clamp_point(o, &y, &x);
    return y != o->pointer_y || x != o->pointer_x;
}

static int overlay_open(Window *o) {
    o->state |= WS_CONTENTS;
    return 0;
}

// A copy of the desktop window that paints nothing and takes no hotkey.
static WindowTemplate overlay_template() {
    WindowTemplate t = g_desktop_template;
    t.flags = WF_MODAL;
    t.redraw = 0;
    t.highlight = 0x0F;
    t.normal = 0x07;
    t.emphasis = 0x0F;
    t.open_slot = overlay_open;
    t.draw_slot = nullptr;
    t.key_slot = overlay_key;
    t.item_draw_slot = overlay_outline;
    t.hit_slot = overlay_hit;
    return t;
}

static MenuItem g_move_items[] = {
    {.flags = MSG_WM_MOVE_STRIP},                        // title
    {.key = KEY_ENTER, .handler = wm_overlay_apply},     // Enter: place
    {.key = MOUSE_RELEASE, .handler = wm_overlay_apply}, // release: place
    {.key = KEY_ESC, .handler = wm_overlay_leave},       // Esc: leave
    {.key = KEY_F12, .handler = wm_overlay_apply},       // F12: place, as in every dialog
};
static Menu g_move_menu = menu_strip(g_move_items, 1);
static MenuItem g_resize_items[] = {
    {.flags = MSG_WM_RESIZE_STRIP},                      // title
    {.key = KEY_ENTER, .handler = wm_overlay_apply},     // Enter: size
    {.key = MOUSE_RELEASE, .handler = wm_overlay_apply}, // release: size
    {.key = KEY_ESC, .handler = wm_overlay_leave},       // Esc: leave
    {.key = KEY_F12, .handler = wm_overlay_apply},       // F12: size
};
static Menu g_resize_menu = menu_strip(g_resize_items, 1);

// The window the commands act on: the current content window above the base pair.
static Window *target() {
    Window *w = window_current();
    if (!w || (w->flags & WF_MENU) || window_index(w) < 3) return nullptr;
    return w;
}

static int overlay_start(Window *t, bool resizing) {
    static WindowTemplate tmpl;
    tmpl = overlay_template();
    if (open_window_pair({.content = &tmpl, .strip = resizing ? &g_resize_menu : &g_move_menu}) < 0) return -1;
    Window *o = window_current();
    g_target = t;
    g_resizing = resizing;
    if (!resizing) {
        o->work[0] = t->width;
        o->work[1] = t->height;
        o->pointer_x = static_cast<int16_t>(t->left - o->inner_left);
        o->pointer_y = static_cast<int16_t>(t->top - o->inner_top);
    } else {
        o->work[0] = static_cast<int16_t>(t->left - o->inner_left);
        o->work[1] = static_cast<int16_t>(t->top - o->inner_top);
        o->pointer_x = static_cast<int16_t>(t->right - o->inner_left);
        o->pointer_y = static_cast<int16_t>(t->bottom - o->inner_top);
    }
    int y = o->pointer_y, x = o->pointer_x;
    clamp_point(o, &y, &x);
    o->pointer_y = static_cast<int16_t>(y);
    o->pointer_x = static_cast<int16_t>(x);
    outline_forget();
    return 0;
}

static bool overlay_current() {
    Window *o = window_current();
    return g_target && o && o->item_draw_slot == overlay_outline && window_index(g_target) >= 0;
}

bool wm_overlay_open() { return overlay_current(); }

int wm_overlay_leave() {
    if (!overlay_current()) return -1;
    outline_hide();
    g_target = nullptr;
    return close_window_pair();
}

int wm_overlay_apply() {
    if (!overlay_current()) return -1;
    outline_hide();
    Window *t = g_target;
    const Landing l = landing(window_current());
    g_target = nullptr;
    close_window_pair();
    const int cw = cell_w(), ch = cell_h();
    if (g_resizing && (l.height <= ch || l.width <= cw)) return -1;
    window_restore_under(t);
    set_geometry(t, l.top, l.left, l.height, l.width);
    window_layout(t);
    t->redraw |= WR_ALL;
    g_wm.mode = WM_PENDING;
    return 0;
}

// --- commands ---------------------------------------------------------------------------------

int wm_move_command() {
    if (overlay_current()) return -1;
    Window *t = target();
    if (!t || !(t->flags & WF_MOVABLE)) return -1;
    return overlay_start(t, false);
}

int wm_resize_command() {
    if (overlay_current()) return -1;
    Window *t = target();
    if (!t || !(t->flags & WF_RESIZABLE)) return -1;
    return overlay_start(t, true);
}

static bool same_geometry(const Window *a, const Window *b) {
    return a->top == b->top && a->left == b->left && a->height == b->height && a->width == b->width;
}

static void save_geometry(Window *w) {
    w->saved_top = w->top;
    w->saved_left = w->left;
    w->saved_height = w->height;
    w->saved_width = w->width;
}

// Back to the geometry saved before a maximise or half size; the desktop is
// repainted under the larger window that was.
static void restore_geometry(Window *w) {
    forget_under(w);
    set_geometry(w, w->saved_top, w->saved_left, w->saved_height, w->saved_width);
    window_at(1)->redraw |= WR_ALL;
}

static int relaid(Window *w) {
    window_layout(w);
    w->redraw |= WR_ALL;
    window_overlaps_update();
    return 0;
}

int wm_maximise_command() {
    Window *w = target();
    if (!w || !(w->flags & WF_SIZE_BUTTONS)) return -1;
    const Window *d = window_at(1);
    if (same_geometry(w, d)) {
        restore_geometry(w);
    } else {
        window_restore_under(w);
        save_geometry(w);
        set_geometry(w, d->top, d->left, d->height, d->width);
    }
    return relaid(w);
}

int wm_half_size_command() {
    Window *w = target();
    if (!w || !(w->flags & WF_SIZE_BUTTONS)) return -1;
    const int half = screen_w() / 2 / cell_w() * cell_w(), bar = 2 * cell_h();
    if (w->width == half && w->height == bar) {
        restore_geometry(w);
    } else {
        window_restore_under(w);
        if (!same_geometry(w, window_at(1))) save_geometry(w);
        set_geometry(w, w->top, w->left, bar, half);
    }
    return relaid(w);
}

int wm_split_command() {
    if (pair_count() < 2) return -1;
    return arrange_pending(WM_SPLIT);
}

// One side of a tile: rounded to the nearest whole cell, at least four cells.
static int16_t tile_side(int pixels, int cell) {
    int v = (pixels + cell / 2) / cell * cell;
    if (v < 4 * cell) v = 4 * cell;
    return static_cast<int16_t>(v);
}

int wm_tile_command() {
    const int p = pair_count();
    if (p < 2) return -1;
    const int sw = screen_w(), sh = screen_h(), cw = cell_w(), ch = cell_h();
    int width = sw / 2 - cw, height = sh - 2 * ch;
    if (p >= 7) {
        width = sw / 3 - cw;
        height = sh / 3 - ch;
    } else if (p >= 5) {
        width = sw / 3 - cw;
        height = sh / 2 - ch;
    } else if (p >= 3) {
        height = sh / 2 - ch;
    }
    g_wm.tile_width = tile_side(width, cw);
    g_wm.tile_height = tile_side(height, ch);
    return arrange_pending(WM_TILE);
}

int wm_cascade_command() {
    if (pair_count() < 2) return -1;
    g_wm.step_x = static_cast<int16_t>(cell_w());
    g_wm.step_y = static_cast<int16_t>(cell_h());
    return arrange_pending(WM_CASCADE);
}

int wm_raise_hotkey_command() {
    const uint16_t key = main_loop_current_key();
    for (int i = window_top_index(); i >= 3; --i) {
        Window *w = window_at(i);
        if (w->hotkey == key && !(w->flags & WF_MENU)) {
            raise_pair(i);
            return 0;
        }
    }
    return -1;
}

int wm_press_outside_command() {
    int y = 0, x = 0;
    mouse_position(&y, &x);
    return raise_pair_at(y, x);
}

int wm_receiver_report_command() {
    const char *text = nullptr;
    const int title = wm_receiver_report ? wm_receiver_report(&text) : 0;
    if (title <= 0) return -1;
    msg_set_text(MSG_WM_REPORT_TEXT, text ? text : "");
    return error_box(title, MSG_WM_REPORT_TEXT, 0, 0);
}
