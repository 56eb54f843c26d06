// The mouse and the input filter: driver gate, polling, region tables,
// pointer shape and focus marking, scroll bars and region decorations.
//
// Sections: driver; standard regions; polling; input filter; pointer and
// focus; scroll bars; region drawing.
#include <cstring>

#include "platform/clock.h"
#include "platform/mouse_driver.h"
#include "shell/main_loop.h"
#include "shell/messages.h"
#include "shell/rvl_main.h"
#include "ui/region.h"
#include "ui/window.h"

// --- driver --------------------------------------------------------------------

static void driver(MouseRegs *r, int *ax, int *bx, int *cx, int *dx) {
    // Without a driver the out pointers are left untouched, so callers start their variables at 0,
    // as mouse_position and mouse_poll do.
    if (!mouse_driver_installed()) return;
    mouse_driver_call(r);
    if (ax) *ax = r->ax;
    if (bx) *bx = r->bx;
    if (cx) *cx = r->cx;
    if (dx) *dx = r->dx;
}

// Each value is cut to 16 bits, so a negative argument arrives as its two's complement. The far
// pointer field stays zeroed here, which is why pointer_setup builds its own MouseRegs to pass a
// shape.
void mouse_call(int function, int bx, int cx, int dx, int *ax_out, int *bx_out, int *cx_out, int *dx_out) {
    MouseRegs r{};
    r.ax = static_cast<uint16_t>(function);
    r.bx = static_cast<uint16_t>(bx);
    r.cx = static_cast<uint16_t>(cx);
    r.dx = static_cast<uint16_t>(dx);
    driver(&r, ax_out, bx_out, cx_out, dx_out);
}

bool mouse_in_use() { return g_mouse_present != 0 && g_no_mouse == 0 && mouse_driver_installed(); }

// Driver function 3 returns the button bits in BX, the column in CX and the row in DX. The 16-bit
// casts bring back the sign of a negative coordinate, and both outputs are written as 0 when no
// mouse is in use.
int mouse_position(int *y, int *x) {
    int buttons = 0, cx = 0, dx = 0;
    if (mouse_in_use()) mouse_call(3, 0, 0, 0, nullptr, &buttons, &cx, &dx);
    if (y) *y = static_cast<int16_t>(dx);
    if (x) *x = static_cast<int16_t>(cx);
    return buttons;
}

// --- standard regions ----------------------------------------------------------------

HotRegion g_standard_regions[STANDARD_REGION_COUNT + 1];

// All edges are pixels computed from the current cell size, so the table has to be built again
// whenever that size changes. With cells 8 wide and 16 high the close box covers x 24 to 32 and y
// 0 to 16.
void regions_build() {
    const int16_t cw = static_cast<int16_t>(cell_w()), ch = static_cast<int16_t>(cell_h());
    // The columns follow HotRegion: mask, event, key, decoration, then left, right, top, bottom,
    // so the horizontal edges come first. Several rows share a rectangle or a key on purpose: a
    // track has one row for the press, which is drawn, and one for the release, whose decoration
    // is 0.
    const HotRegion rows[STANDARD_REGION_COUNT + 1] = {
        {0x10, 0x280, 0x2A2, 214, 0, cw, 0, ch},                                          // move corner
        {0x08, 0x280, 0x2A3, 217, int16_t(-cw), -1, int16_t(-ch), -1},                    // resize corner
        {0x20, 0x281, 27, 4, int16_t(3 * cw), int16_t(4 * cw), 0, ch},                    // close box
        {0x04, 0x281, 0x2A4, 24, int16_t(-4 * cw), int16_t(-3 * cw), 0, ch},              // maximise
        {0x04, 0x281, 0x2A6, 25, int16_t(-2 * cw), int16_t(-cw), 0, ch},                  // half size
        {0x81, 0x281, 0x8D00, 32, int16_t(-cw), -1, ch, int16_t(2 * ch)},                 // up arrow cell
        {0x81, 0x281, 0x9100, 32, int16_t(-cw), -1, int16_t(-2 * ch), int16_t(-ch)},      // down arrow cell
        {0x81, 0x281, 0x8D00, -47, int16_t(-cw - 1), -1, 3, ch},                          // up arrow glyph
        {0x81, 0x281, 0x9100, -48, int16_t(-cw - 1), -1, int16_t(-3 * ch), int16_t(-ch)}, // down arrow glyph
        {0x81, 0x280, 0x290, 176, int16_t(-cw), -1, int16_t(2 * ch), int16_t(-2 * ch)},   // vertical track
        {0x81, 0x281, 0x292, 0, int16_t(-cw), -1, int16_t(2 * ch), int16_t(-2 * ch)},     // vertical track release
        {0x81, 0x280, 0x291, -51, int16_t(-cw - 1), -1, ch, int16_t(2 * ch)},             // vertical thumb
        {0x41, 0x281, 0x7300, 32, int16_t(9 * cw), int16_t(10 * cw), int16_t(-ch), -1},   // left arrow cell
        {0x41, 0x281, 0x7400, 32, int16_t(-2 * cw), int16_t(-cw), int16_t(-ch), -1},      // right arrow cell
        {0x41, 0x281, 0x7300, -50, int16_t(9 * cw), int16_t(10 * cw), int16_t(-2 * ch), int16_t(-ch)}, // left glyph
        {0x41, 0x281, 0x7400, -49, int16_t(-2 * cw), int16_t(-cw), int16_t(-2 * ch), int16_t(-ch)},    // right glyph
        {0x41, 0x280, 0x293, 176, int16_t(10 * cw), int16_t(-2 * cw), int16_t(-ch), -1}, // horizontal track
        {0x41, 0x281, 0x295, 0, int16_t(10 * cw), int16_t(-2 * cw), int16_t(-ch), -1},   // horizontal track release
        {0x41, 0x280, 0x294, -51, int16_t(12 * cw), int16_t(13 * cw), int16_t(-2 * ch), int16_t(-ch)}, // thumb
        {0x03, 0x281, 'M', 30, 0, cw, int16_t(-8 * ch), int16_t(-7 * ch)},                             // zoom buttons
        {0x03, 0x281, 'M', 'M', 0, cw, int16_t(-7 * ch), int16_t(-6 * ch)},
        {0x03, 0x281, 'm', 'm', 0, cw, int16_t(-6 * ch), int16_t(-5 * ch)},
        {0x03, 0x281, 'm', 31, 0, cw, int16_t(-5 * ch), int16_t(-4 * ch)},
        {0x03, 0x281, 'Y', 30, 0, cw, int16_t(-4 * ch), int16_t(-3 * ch)},
        {0x03, 0x281, 'Y', 'Y', 0, cw, int16_t(-3 * ch), int16_t(-2 * ch)},
        {0x03, 0x281, 'y', 'y', 0, cw, int16_t(-2 * ch), int16_t(-ch)},
        {0x03, 0x281, 'y', 31, 0, cw, int16_t(-ch), -1},
        {0x03, 0x281, 'x', 17, int16_t(2 * cw), int16_t(3 * cw), int16_t(-ch), -1},
        {0x03, 0x281, 'x', 'x', int16_t(3 * cw), int16_t(4 * cw), int16_t(-ch), -1},
        {0x03, 0x281, 'X', 'X', int16_t(4 * cw), int16_t(5 * cw), int16_t(-ch), -1},
        {0x03, 0x281, 'X', 16, int16_t(5 * cw), int16_t(6 * cw), int16_t(-ch), -1},
        {0, 0, 0, 0, 0, 0, 0, 0}, // end
    };
    // Copying the whole table also puts back the masks of the track-release rows if release_enable
    // has changed them here.
    std::memcpy(g_standard_regions, rows, sizeof rows);
}

// Counts a negative edge back from the far side: with size 200, -1 gives 200 and -16 gives 185. A
// result can still be below 0 when the window is smaller than the offset.
static int resolve(int v, int size) { return v < 0 ? size + 1 + v : v; }

void region_edges(const Window *w, const HotRegion *r, int *top, int *left, int *bottom, int *right) {
    *top = resolve(r->top, w->height);
    *bottom = resolve(r->bottom, w->height);
    *left = resolve(r->left, w->width);
    *right = resolve(r->right, w->width);
}

// A region answers only while every bit of its mask is set in the window's
// flags, the same rule that decides whether it is drawn: a decoration that is
// not shown never turns a click into a key.
static bool region_active(const Window *w, const HotRegion *r) {
    // A zero mask needs its own test, because (flags & 0) == 0 would otherwise make the row active
    // in every window.
    return r->mask != 0 && (w->flags & r->mask) == r->mask;
}

// The first matching row wins, and since edges are inclusive two neighbours share a pixel line.
// With cells 8 wide, x = 32 belongs both to the last 'x' zoom button (24 to 32) and to the first
// 'X' one (32 to 40); the earlier row answers, giving 'x'. Row order is therefore part of the
// behaviour.
int region_lookup(const Window *w, int event, int y, int x) {
    if (!w || !w->regions) return 0;
    int ry = y - w->top, rx = x - w->left;
    // The key ends the table, not the mask: a row switched off with mask 0 is stepped over and the
    // rows after it still count.
    for (const HotRegion *r = w->regions; r->key != 0; ++r) {
        if (!region_active(w, r) || r->event != event) continue;
        int t, l, b, rt;
        region_edges(w, r, &t, &l, &b, &rt);
        if (ry >= t && ry <= b && rx >= l && rx <= rt) return r->key;
    }
    return 0;
}

// --- polling ---------------------------------------------------------------------------

static uint32_t g_hold_time = 0xFFFFFFFF; // 0.16 s units of the last held-still report
// -1 means that nothing has been reported yet; the g_hold_x >= 0 test in mouse_poll then lets the
// first report through wherever the pointer is.
static int g_hold_x = -1, g_hold_y = -1;

void mouse_poll_reset() {
    g_hold_time = 0xFFFFFFFF;
    g_hold_x = g_hold_y = -1;
}

// Returns at most one event per call, in order of urgency. Button counts come first because they
// record clicks that began and ended between two polls, which the live button state would miss.
int mouse_poll() {
    if (!mouse_in_use()) return 0;
    static const struct {
        int function, button, code;
    } queries[] = {
        {5, 0, MOUSE_PRESS},   // presses of the left button
        {6, 0, MOUSE_RELEASE}, // releases of the left button
        {5, 2, MOUSE_PRESS2},  // presses of driver button 2
        {6, 2, MOUSE_RELEASE2},
    };
    for (const auto &q : queries) {
        int count = 0;
        // Functions 5 and 6 return the count since they were last asked and clear it. Stopping at
        // the first non-zero count leaves the others in the driver, so a quick click yields its
        // press now and its release on a later poll. Several presses between two polls become one
        // event.
        mouse_call(q.function, q.button, 0, 0, nullptr, &count, nullptr, nullptr);
        if (count > 0) return q.code;
    }
    int y = 0, x = 0;
    int buttons = mouse_position(&y, &x);
    if (buttons == 0) return 0;
    Window *w = window_current();
    // The window is asked in coordinates relative to its inner area. This comes before the hold
    // timing, so a window that accepts the drag gets an event on each poll that finds a button
    // down and no count waiting.
    if (w && window_hit(w, y - w->inner_top, x - w->inner_left)) return MOUSE_DRAG;
    // Limits the repeat to one report per 0.16 s unit: hundredths 992 to 1007 all give 62, and
    // 1008 gives 63 and allows the next one.
    uint32_t now = clock_hundredths() / 16;
    if (now == g_hold_time) return 0;
    if (x != g_hold_x && y != g_hold_y && g_hold_x >= 0) {
        // Moving: remember nothing, so that the repeat waits until it rests.
        return 0;
    }
    g_hold_time = now;
    g_hold_x = x;
    g_hold_y = y;
    // With both buttons down the left one is reported.
    if (buttons & 1) return MOUSE_HOLD_LEFT;
    if (buttons & 2) return MOUSE_HOLD_RIGHT;
    return 0;
}

// --- input filter --------------------------------------------------------------------------

int input_filter(int key) {
    // With no window there is nothing to interpret the key against, so it passes unchanged, mouse
    // codes included.
    Window *w = window_current();
    if (!w) return key;
    // Under a modal window the Alt digits are shifted off the codes that window_hotkey_assign
    // hands out: 0x7800 becomes 0x7810, which matches no window's hotkey, so the user cannot
    // switch away.
    if (key >= KEY_ALT_1 && key <= KEY_ALT_9) return (w->flags & WF_MODAL) ? key + 16 : key;
    if (!is_mouse_event(key)) return key;
    int y = 0, x = 0;
    // The position is read now and not when the button went down, so the event is judged by where
    // the pointer is at this moment.
    mouse_position(&y, &x);
    // The window directly below the current one is the strip of its pair. It is tested before the
    // regions of w, so a press inside it wins over any decoration at the same place, and it
    // answers for modal windows too. Presses outside are reported for non-modal windows; under a
    // modal one they fall through to the region lookup.
    if (key == MOUSE_PRESS && !(w->flags & WF_MENU)) {
        Window *below = window_at(window_top_index() - 1);
        if (below && point_in_inner(below, y, x)) return KEY_PRESS_STRIP;
        if (!point_in_window(w, y, x) && !(w->flags & WF_MODAL)) return KEY_PRESS_OUTSIDE;
    }
    int k = region_lookup(w, key, y, x);
    if (k != 0) return k;
    // Maps 0x280 to 0x284 onto entries 0 to 4 of default_keys. The two hold codes lie above
    // MOUSE_DRAG and are dropped unless a region answered them.
    if (key <= MOUSE_DRAG) return w->default_keys[key - MOUSE_PRESS];
    return 0;
}

// --- pointer and focus -----------------------------------------------------------------------

void pointer_setup() {
    // The shape and limits depend on the video mode, screen size and current window, so this must
    // run again when one of them changes.
    if (!mouse_in_use()) return;
    if (video_text_mode()) {
        // Function 10 sets the text pointer by two masks: 0xFFFF keeps the cell under it and
        // 0x7700 flips colour bits in the attribute byte, so the character stays readable.
        mouse_call(10, 0, 0xFFFF, 0x7700, nullptr, nullptr, nullptr, nullptr);
    } else {
        Window *w = window_current();
        if (w && w->pointer_shape) {
            // Goes to the driver directly because function 9 takes the address of the shape, which
            // mouse_call cannot carry. A window without a shape leaves the present one in place.
            MouseRegs r{};
            r.ax = 9;
            r.bx = w->hot_x;
            r.cx = w->hot_y;
            r.es_dx = w->pointer_shape;
            driver(&r, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Functions 7 and 8 bound the column and the row, both ends inclusive, hence the size minus 1.
    mouse_call(7, 0, 0, screen_w() - 1, nullptr, nullptr, nullptr, nullptr);
    mouse_call(8, 0, 0, screen_h() - 1, nullptr, nullptr, nullptr, nullptr);
}

// The pointer is hidden before the item is redrawn, so that the driver does not later restore old
// pixels over it; focus_on draws first and shows the pointer last. The driver counts hides, so
// each focus_off needs its focus_on or the pointer stays invisible.
void focus_off() {
    if (mouse_in_use()) mouse_call(2, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    Window *w = window_current();
    if (!w) return;
    w->current = w->normal;
    window_item_draw(w);
}

void focus_on() {
    Window *w = window_current();
    if (w) {
        // The pointer follows the current item after a keyboard action. When the last raw key was
        // a mouse event it stays put, so it does not jump from under the user's hand.
        if (window_pointer(w) && mouse_in_use() && !is_mouse_event(g_last_raw_key))
            mouse_call(4, 0, w->inner_left + w->pointer_x, w->inner_top + w->pointer_y, nullptr, nullptr, nullptr,
                       nullptr);
        w->current = w->emphasis;
        window_item_draw(w);
    }
    if (mouse_in_use()) mouse_call(1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// --- scroll bars ------------------------------------------------------------------------------

static int find_region(const Window *w, int key) {
    // Finds the first row with the key; -1 means that the table has none, and the thumb setters
    // then leave the window unchanged.
    if (!w->regions) return -1;
    for (int i = 0; w->regions[i].key != 0; ++i)
        if (w->regions[i].key == key) return i;
    return -1;
}

// Computes and stores the thumb's place without drawing. With height 200 and cells 16 high, track
// is 136; position 50 of 100 gives 16 + 120 * 50 / 100 = 76, and position 100 gives 136. A total
// of 0 or less puts the thumb at the start, which also avoids the division.
void vscroll_set_thumb(Window *w, long position, long total) {
    if (!w || !(w->flags & WF_VSCROLL)) return;
    int i = find_region(w, KEY_VTHUMB_PRESS);
    if (i < 0) return;
    const long ch = cell_h();
    long track = w->height - 4 * ch;
    long top = ch + (total > 0 ? (track - ch) * position / total : 0);
    // Holds the thumb on the bar when position is larger than total.
    if (top > track) top = track;
    int t, l, b, r;
    region_edges(w, &w->regions[i], &t, &l, &b, &r);
    w->vthumb_index = static_cast<int16_t>(i);
    w->vthumb_top = static_cast<int16_t>(top);
    w->vthumb_left = static_cast<int16_t>(l);
}

// Works like the vertical case, but the travel starts 10 cells in, after the left arrow. With
// width 400 and cells 8 wide, track is 384 and position 50 of 100 gives 80 + 304 * 50 / 100 = 232.
void hscroll_set_thumb(Window *w, long position, long total) {
    if (!w || !(w->flags & WF_HSCROLL)) return;
    int i = find_region(w, KEY_HTHUMB_PRESS);
    if (i < 0) return;
    const long cw = cell_w();
    long track = w->width - 2 * cw;
    long left = 10 * cw + (total > 0 ? (track - 10 * cw) * position / total : 0);
    if (left > track) left = track;
    int t, l, b, r;
    region_edges(w, &w->regions[i], &t, &l, &b, &r);
    w->hthumb_index = static_cast<int16_t>(i);
    w->hthumb_top = static_cast<int16_t>(t);
    w->hthumb_left = static_cast<int16_t>(left);
}

// Draws a decoration over the rectangle (top..bottom, left..right) relative
// to the outer corner, in the highlight attribute.
static void decoration_draw(Window *w, int decoration, int top, int left, int bottom, int right) {
    if (decoration == 0) return;
    const int cw = cell_w(), ch = cell_h();
    if (decoration < 0) {
        // text_out takes no attribute, so the highlight is lent to w->current for the call and
        // then put back.
        uint8_t keep = w->current;
        w->current = w->highlight;
        text_out(w, top - 1, left, msg_text(-decoration));
        w->current = keep;
        return;
    }
    // Turns pixel edges into whole cells, with 1 taken off the far side because that edge lies on
    // the start of the next cell. In a window at left 0, 320 wide with cells 8 wide, edges -8 and
    // -1 resolve to 313 and 320, giving column 39 for both: one cell.
    int r0 = (w->top + top) / ch, r1 = (w->top + bottom) / ch - 1;
    int c0 = (w->left + left) / cw, c1 = (w->left + right) / cw - 1;
    for (int r = r0; r <= r1; ++r)
        if (c1 >= c0) cell_out(w->page, r, c0, static_cast<uint8_t>(decoration), w->highlight, c1 - c0 + 1);
}

// The index must lie before the end record of the table; negative values, as find_region can
// return, are ignored.
void region_draw(Window *w, int index) {
    if (!w || !w->regions || index < 0) return;
    const HotRegion *r = &w->regions[index];
    if (r->mask == 0 || (w->flags & r->mask) != r->mask) return;
    int t, l, b, rt;
    region_edges(w, r, &t, &l, &b, &rt);
    // In a window too small for the table an edge counted from the far side resolves below 0; such
    // a decoration is left out.
    if (t < 0 || t > w->height || l < 0 || l > w->width) return;
    // The thumbs are drawn where the bars last placed them, not at their
    // table positions.
    if (r->key == KEY_VTHUMB_PRESS || r->key == KEY_HTHUMB_PRESS) return;
    decoration_draw(w, r->decoration, t, l, b, rt);
}

// A stored top of 0 or less counts as not placed yet. The key is checked again because the
// remembered index is meaningless if the window has since been given another table.
void vscroll_draw_thumb(Window *w) {
    if (!w || !(w->flags & WF_VSCROLL) || !(w->flags & WF_TALL) || w->vthumb_top <= 0 || !w->regions) return;
    const HotRegion *r = &w->regions[w->vthumb_index];
    if (r->key != KEY_VTHUMB_PRESS) return;
    decoration_draw(w, r->decoration, w->vthumb_top, w->vthumb_left, w->vthumb_top + cell_h(),
                    w->vthumb_left + cell_w());
}

void hscroll_draw_thumb(Window *w) {
    if (!w || !(w->flags & WF_HSCROLL) || !(w->flags & WF_TALL) || w->hthumb_left <= 0 || !w->regions) return;
    const HotRegion *r = &w->regions[w->hthumb_index];
    if (r->key != KEY_HTHUMB_PRESS) return;
    decoration_draw(w, r->decoration, w->hthumb_top, w->hthumb_left, w->hthumb_top + cell_h(),
                    w->hthumb_left + cell_w());
}

static void draw_track(Window *w, int key) {
    if (!w->regions) return;
    // Draws each row with the key, whereas find_region stops at the first.
    for (int i = 0; w->regions[i].key != 0; ++i)
        if (w->regions[i].key == key) region_draw(w, i);
}

// The track goes first: its fill covers the whole bar and would wipe out a thumb drawn before it.
void vscroll_draw(Window *w) {
    if (!w) return;
    draw_track(w, KEY_VTRACK_PRESS);
    vscroll_draw_thumb(w);
}

void hscroll_draw(Window *w) {
    if (!w) return;
    draw_track(w, KEY_HTRACK_PRESS);
    hscroll_draw_thumb(w);
}

// The pointer must be within one cell to the right of the inner area. With a track of 136 pixels,
// 68 below its start gives 50. The result 0 stands both for the top of the track and for a miss,
// so callers cannot tell them apart.
int vscroll_percent(const Window *w, int y, int x) {
    const int cw = cell_w(), ch = cell_h();
    int track = w->height - 4 * ch;
    // A window too low for a track stops here, before the division.
    if (track <= 0) return 0;
    if (x <= w->inner_right || x > w->inner_right + cw) return 0;
    int d = y - (w->inner_top + ch);
    if (d < 0 || d > track) return 0;
    return d * 100 / track;
}

// The track runs from 10 cells inside the inner left edge to 2 cells before the right edge. With
// inner_left 8, right 400 and cells 8 wide it starts at 88 and is 296 long, so x = 236 gives 50.
int hscroll_percent(const Window *w, int y, int x) {
    const int cw = cell_w();
    if (y < w->inner_bottom) return 0;
    int start = w->inner_left + 10 * cw;
    int d = x - start, track = w->right - 2 * cw - start;
    if (track <= 0 || d < 0 || d > track) return 0;
    return d * 100 / track;
}

int vscroll_on_thumb(const Window *w, int y, int) {
    int d = y - w->top - cell_h();
    return d >= w->vthumb_top && d <= w->vthumb_top + cell_h();
}

int hscroll_on_thumb(const Window *w, int, int x) {
    int d = x - w->left - cell_w();
    return d >= w->hthumb_left && d <= w->hthumb_left + cell_w();
}

static void release_enable(Window *w, int key, uint16_t mask) {
    if (!w || !w->regions) return;
    // Writes into the table that w points to, so every window sharing that table is affected. A
    // mask of 0 makes region_active refuse the row while its key keeps the table intact.
    for (int i = 0; w->regions[i].key != 0; ++i)
        if (w->regions[i].key == key) w->regions[i].mask = mask;
}

// Any value of on other than 1 disables the row. Enabling asks for the scroll bar bit alone, a
// looser condition than the two bits regions_build sets.
void vscroll_release_enable(Window *w, int on) { release_enable(w, KEY_VTRACK_RELEASE, on == 1 ? 0x80 : 0); }
void hscroll_release_enable(Window *w, int on) { release_enable(w, KEY_HTRACK_RELEASE, on == 1 ? 0x40 : 0); }
