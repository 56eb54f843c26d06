// The desktop window: dot grid, point keys and the cursor over the point.
#include "ui/desktop.h"

#include "gfx/gfx.h"
#include "platform/bios_video.h"
#include "ui/region.h"

// Sized to the screen below the strip at start-up.
WindowTemplate g_desktop_template = {
    .flags = 0,
    .redraw = WR_ALL,
    .state = WS_IN_USE,
    .top = 16,
    .left = 0,
    .height = 464,
    .width = 640,
    .default_keys = {MOUSE_PRESS, MOUSE_RELEASE, 0, 0, MOUSE_DRAG},
    .open_slot = desktop_open,
    .draw_slot = desktop_draw,
    .key_slot = desktop_key,
    .item_draw_slot = desktop_cursor,
    .hit_slot = desktop_hit,
    .pointer_slot = desktop_pointer,
};

// Cursor state: what the shown cursor covers, so that hiding it puts the
// screen back exactly.
static struct {
    // Set by desktop_open: one pixel in graphics modes, one character cell in text modes.
    int step_x = 1, step_y = 1; // pixels per point key
    bool shown = false;
    const Window *window = nullptr;
    int y = 0, x = 0;          // absolute position of the shown cursor
    // Neither run is longer than 16 pixels, which is what the save arrays hold.
    int h_left = 0, h_len = 0; // horizontal run: first column and length
    int v_top = 0, v_len = 0;  // vertical run
    uint8_t h_saved[16], v_saved[16];
    int cell_row = 0, cell_col = 0; // text modes: the marked cell
    uint16_t cell_saved = 0;        // its character and attribute
} g_cursor;

void desktop_reset() { g_cursor.shown = false; }

// Puts the point in the middle of the inner area: an inner width of 640 gives offset 320. The
// steps depend on the video mode, so the mode must be set before the window opens.
int desktop_open(Window *w) {
    if (video_text_mode()) {
        g_cursor.step_x = cell_w();
        g_cursor.step_y = cell_h();
    } else {
        g_cursor.step_x = g_cursor.step_y = 1;
    }
    w->pointer_x = static_cast<int16_t>(w->inner_width / 2);
    w->pointer_y = static_cast<int16_t>(w->inner_height / 2);
    w->state |= WS_CONTENTS;
    return 0;
}

// The saved pixels are forgotten before painting; a later hide would otherwise write the old
// screen contents over the new grid.
int desktop_draw(Window *w) {
    if (w == g_cursor.window) g_cursor.shown = false; // the paint covers it
    if (video_text_mode()) return 0;                  // the cleared cells are the desktop
    if (w->height > 0 && w->width > 0)
        gfx_pattern_rect_on(w->page, w->top, w->left, 0x88, 0x22, w->normal & 0x0F, w->height, w->width - 1);
    return 0;
}

static void clamp_point(Window *w) {
    if (w->pointer_x < 0) w->pointer_x = 0;
    if (w->pointer_y < 0) w->pointer_y = 0;
    if (w->pointer_x > w->inner_width - 1) w->pointer_x = static_cast<int16_t>(w->inner_width - 1);
    if (w->pointer_y > w->inner_height - 1) w->pointer_y = static_cast<int16_t>(w->inner_height - 1);
}

// Moves the point and returns 1 when the key was used, 0 to leave it to others. The screen isn't
// touched here; desktop_cursor redraws the cross-hair. With cells of 8 by 16 pixels, KEY_PGUP in a
// text mode moves the point 8 right and 16 up.
int desktop_key(Window *w, int key) {
    static const struct {
        int key, dx, dy;
    } moves[] = {
        {KEY_HOME, -1, -1}, {KEY_UP, 0, -1},  {KEY_PGUP, 1, -1}, {KEY_LEFT, -1, 0},
        {KEY_RIGHT, 1, 0},  {KEY_END, -1, 1}, {KEY_DOWN, 0, 1},  {KEY_PGDN, 1, 1},
    };
    for (const auto &m : moves)
        if (m.key == key) {
            w->pointer_x = static_cast<int16_t>(w->pointer_x + m.dx * g_cursor.step_x);
            w->pointer_y = static_cast<int16_t>(w->pointer_y + m.dy * g_cursor.step_y);
            clamp_point(w);
            return 1;
        }
    if (key == MOUSE_PRESS || key == MOUSE_DRAG) {
        int y = 0, x = 0;
        mouse_position(&y, &x);
        // The mouse reports screen positions, while the point counts from the inner corner. A drag
        // can leave the window, hence the clamp.
        w->pointer_x = static_cast<int16_t>(x - w->inner_left);
        w->pointer_y = static_cast<int16_t>(y - w->inner_top);
        clamp_point(w);
        return 1;
    }
    return 0;
}

// Saves what lies under the cursor and then draws it. It must not run while a cursor is shown in
// the same place, or the cursor's own pixels would be saved as background.
static void cursor_show(Window *w) {
    const int y = w->inner_top + w->pointer_y, x = w->inner_left + w->pointer_x;
    g_cursor.window = w;
    g_cursor.y = y;
    g_cursor.x = x;
    if (video_text_mode()) {
        g_cursor.cell_row = y / cell_h();
        g_cursor.cell_col = x / cell_w();
        int r = 0, c = 0;
        // The BIOS reads and writes characters at its text cursor, so that cursor is moved to the
        // cell and put back afterwards.
        bios_get_cursor(w->page, &r, &c);
        bios_set_cursor(w->page, g_cursor.cell_row, g_cursor.cell_col);
        g_cursor.cell_saved = bios_read_char_attr(w->page);
        bios_write_char_attr(w->page, static_cast<uint8_t>(g_cursor.cell_saved & 0xFF), w->emphasis, 1);
        bios_set_cursor(w->page, r, c);
        g_cursor.shown = true;
        return;
    }
    // 16 pixels centred on the point, cut at the window's edges.
    int left = x - 8 < w->left ? w->left : x - 8;
    // The run goes from x - 8 to x + 7. With the window's right edge at 639 and x at 636 it is cut
    // to 628..639, 12 pixels.
    int right = x - 8 + 15 > w->right ? w->right : x - 8 + 15;
    int top = y - 8 < w->top ? w->top : y - 8;
    int bottom = y - 8 + 15 > w->bottom ? w->bottom : y - 8 + 15;
    g_cursor.h_left = left;
    g_cursor.h_len = right - left + 1;
    g_cursor.v_top = top;
    g_cursor.v_len = bottom - top + 1;
    // Everything is read before anything is drawn, so the crossing pixel
    // comes back right whichever run is restored first.
    for (int k = 0; k < g_cursor.h_len; ++k) g_cursor.h_saved[k] = bios_read_pixel(w->page, left + k, y);
    for (int k = 0; k < g_cursor.v_len; ++k) g_cursor.v_saved[k] = bios_read_pixel(w->page, x, top + k);
    for (int k = 0; k < g_cursor.h_len; ++k) bios_write_pixel(w->page, left + k, y, 15);
    for (int k = 0; k < g_cursor.v_len; ++k) bios_write_pixel(w->page, x, top + k, 15);
    g_cursor.shown = true;
}

// Restores from the saved position, not from the window's point, which may have moved since the
// cursor was drawn. Does nothing for a window that doesn't own the shown cursor.
static void cursor_hide(Window *w) {
    if (!g_cursor.shown || g_cursor.window != w) return;
    g_cursor.shown = false;
    if (video_text_mode()) {
        int r = 0, c = 0;
        bios_get_cursor(w->page, &r, &c);
        bios_set_cursor(w->page, g_cursor.cell_row, g_cursor.cell_col);
        bios_write_char_attr(w->page, static_cast<uint8_t>(g_cursor.cell_saved & 0xFF),
                             static_cast<uint8_t>(g_cursor.cell_saved >> 8), 1);
        bios_set_cursor(w->page, r, c);
        return;
    }
    for (int k = g_cursor.v_len - 1; k >= 0; --k)
        bios_write_pixel(w->page, g_cursor.x, g_cursor.v_top + k, g_cursor.v_saved[k]);
    for (int k = g_cursor.h_len - 1; k >= 0; --k)
        bios_write_pixel(w->page, g_cursor.h_left + k, g_cursor.y, g_cursor.h_saved[k]);
}

// The window's current attribute carries the request: equal to the emphasis attribute means show,
// anything else hide. A cursor already shown is hidden first, so that the new one saves clean
// background.
int desktop_cursor(Window *w) {
    if (w->current == w->emphasis) {
        if (g_cursor.shown) cursor_hide(w);
        cursor_show(w);
    } else {
        cursor_hide(w);
    }
    return 0;
}

// True when the position differs from the point, both counted from the inner corner.
int desktop_hit(Window *w, int y, int x) { return y != w->pointer_y || x != w->pointer_x; }

// Nothing to work out: desktop_open and desktop_key keep the offsets up to date.
int desktop_pointer(Window *) { return 1; }
