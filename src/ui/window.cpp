// Window pool and stack, layout, the redraw cycle, frames, clearing,
// scrolling and the screen saved under windows.
//
// Sections: pool and stack; geometry; drawing (redraw cycle, frame, clear,
// scroll); save and restore under; slot wrappers.
#include "ui/window.h"

#include <cstring>

#include "gfx/gfx.h"
#include "platform/bios_video.h"
#include "platform/mem.h"
#include "ui/region.h"

// Windows live in a fixed pool and are shown through a separate stack of pointers, so taking a
// slot, stacking it and giving it back are separate steps. Painting is driven by redraw bits:
// callers set them, and redraw_all walks the stack from bottom to top and calls window_draw for
// the marked windows. Drawing one window can mark the windows above it, which the same walk then
// reaches. The first draw of a window keeps the picture beneath it, and window_close puts that
// picture back or, failing that, marks windows below for repainting.
char ui_text[UI_TEXT_SIZE];
// Optional. window_layout asks it how many cell rows and columns a panel takes from a window whose
// hotkey is positive; while it is null no room is reserved.
void (*window_panel_extent)(Window *w, int *rows, int *cols) = nullptr;
void (*window_arrange_hook)() = nullptr;

static Window g_pool[WINDOW_POOL_SIZE];
// Index 0 is the bottom and g_top the current window, with -1 for an empty stack. Entries are
// borrowed pointers, and the same window may stand here twice.
static Window *g_stack[WINDOW_STACK_SIZE];
static int g_top = -1;
// Goes up on each reset, push, remove and raise, so a caller can compare two readings to learn
// whether the stack changed in between.
static unsigned g_generation = 0;

// --- pool and stack ------------------------------------------------------------

static bool in_pool(const Window *w) { return w >= g_pool && w < g_pool + WINDOW_POOL_SIZE; }

void window_system_reset() {
    for (Window &w : g_pool) {
        window_release(&w); // owners give back what their windows hold
        w = Window{};
    }
    for (Window *&s : g_stack) s = nullptr;
    g_top = -1;
    ++g_generation;
}

// Takes the first free slot and fills it from the template, but does not stack it. Returns null
// when every slot is in use.
Window *window_new(const WindowTemplate *t) {
    for (Window &w : g_pool) {
        if (w.state & WS_IN_USE) continue;
        w = *t;
        // WS_CONTENTS is dropped whatever the template says, because this copy has not opened any
        // contents that close_slot would have to give back.
        w.state = static_cast<uint8_t>((w.state | WS_IN_USE) & ~WS_CONTENTS);
        w.under = nullptr;
        return &w;
    }
    return nullptr;
}

// Does nothing for a window outside the pool or a slot already free, so a second release is
// harmless. It does not take the window off the stack; window_close does that first.
void window_release(Window *w) {
    if (!w || !in_pool(w) || !(w->state & WS_IN_USE)) return;
    if ((w->state & WS_CONTENTS) && w->close_slot) w->close_slot(w);
    mem_free(w->under);
    w->under = nullptr;
    w->redraw = 0;
    w->state = 0;
}

// Searches from the top, so a window stacked twice yields its upper position.
int window_index(const Window *w) {
    for (int i = g_top; i >= 0; --i)
        if (g_stack[i] == w) return i;
    return -1;
}

int window_top_index() { return g_top; }
Window *window_at(int index) { return index >= 0 && index <= g_top ? g_stack[index] : nullptr; }
Window *window_current() { return g_top >= 0 ? g_stack[g_top] : nullptr; }
unsigned window_stack_generation() { return g_generation; }

// Recomputes WS_OVERLAPPED, which means that at least one window higher in the stack shares pixels
// with this one. For a window stacked twice, the pass for its upper copy decides.
void window_overlaps_update() {
    for (int i = 0; i <= g_top; ++i) {
        Window *w = g_stack[i];
        w->state &= static_cast<uint8_t>(~WS_OVERLAPPED);
        for (int j = i + 1; j <= g_top; ++j)
            if (rect_overlap(w, g_stack[j])) {
                w->state |= WS_OVERLAPPED;
                break;
            }
    }
}

int window_push(Window *w) {
    if (!w || g_top + 1 >= WINDOW_STACK_SIZE) return -1;
    // Only windows below can become covered by a push, so updating their flags is enough and the
    // full recomputation is not needed.
    for (int i = 0; i <= g_top; ++i)
        if (rect_overlap(g_stack[i], w)) g_stack[i]->state |= WS_OVERLAPPED;
    g_stack[++g_top] = w;
    ++g_generation;
    return g_top;
}

// Takes out the topmost copy and closes the gap. Returns the new top index, which is -1 once the
// stack is empty.
int window_remove(Window *w) {
    int i = window_index(w);
    if (i < 0) return -1;
    // A window stacked twice (a menu strip entered by key) shares its saved
    // contents with the lower copy; they are freed only with the last copy.
    bool again = false;
    for (int j = 0; j < i; ++j)
        if (g_stack[j] == w) again = true;
    if (!again) {
        mem_free(w->under);
        w->under = nullptr;
    }
    for (int j = i; j < g_top; ++j) g_stack[j] = g_stack[j + 1];
    g_stack[g_top--] = nullptr;
    window_overlaps_update();
    ++g_generation;
    return g_top;
}

int window_close(int release) {
    Window *w = window_current();
    if (!w) return -1;
    // Must come before window_remove, which frees the saved picture without drawing it.
    int rc = window_restore_under(w);
    window_remove(w);
    // The index is looked up again after the removal: a lower copy of the same window still needs
    // the pool slot.
    if (release && window_index(w) < 0) window_release(w);
    return rc;
}

// Moves a window to the top without drawing or marking anything: A B C D with B raised becomes A C
// D B. The bottom window cannot be raised and gives -1, as does a window not stacked.
int window_raise(Window *w) {
    int i = window_index(w);
    if (i <= 0) return -1;
    if (i == g_top) return 0;
    // Each saved picture shows what lay beneath its window in the old order. Putting one back
    // after the reordering would paint stale pixels, so all are dropped.
    for (int j = 0; j <= g_top; ++j) {
        mem_free(g_stack[j]->under);
        g_stack[j]->under = nullptr;
    }
    for (int j = i; j < g_top; ++j) g_stack[j] = g_stack[j + 1];
    g_stack[g_top] = w;
    ++g_generation;
    window_overlaps_update();
    return 0;
}

void window_mark_all() {
    for (int i = 0; i <= g_top; ++i) g_stack[i]->redraw |= WR_ALL;
}

// --- geometry --------------------------------------------------------------------

void window_layout(Window *w) {
    const int cw = cell_w(), ch = cell_h();
    // Position and size are rounded down to whole cells. With 8 x 16 cells, top 35, height 100,
    // left 13 and width 30 become 32, 96, 8 and 24.
    w->top = static_cast<int16_t>(w->top / ch * ch);
    w->height = static_cast<int16_t>(w->height / ch * ch);
    w->left = static_cast<int16_t>(w->left / cw * cw);
    w->width = static_cast<int16_t>(w->width / cw * cw);
    if (w->left + w->width > screen_w()) w->width = static_cast<int16_t>(screen_w() - w->left);
    if (w->top + w->height > screen_h()) w->height = static_cast<int16_t>(screen_h() - w->top);
    // Bottom and right are the last pixels inside the window: 32 + 96 - 1 = 127 and 8 + 24 - 1 =
    // 31.
    w->bottom = static_cast<int16_t>(w->top + w->height - 1);
    w->right = static_cast<int16_t>(w->left + w->width - 1);
    // The inner area starts again from the outer rectangle on each call, so repeated layouts do
    // not take the borders off twice.
    w->inner_top = w->top;
    w->inner_left = w->left;
    w->inner_bottom = w->bottom;
    w->inner_right = w->right;
    w->inner_height = w->height;
    w->inner_width = w->width;
    if (static_cast<int16_t>(w->hotkey) > 0 && window_panel_extent) {
        int rows = 0, cols = 0;
        window_panel_extent(w, &rows, &cols);
        // The panel gets room only if it takes less than half the height: two rows of 16 pixels
        // need an inner height above 64. Otherwise the inner area stays as it is.
        if (rows > 0 && 2 * rows * ch < w->inner_height) {
            w->inner_bottom = static_cast<int16_t>(w->inner_bottom - rows * ch);
            w->inner_height = static_cast<int16_t>(w->inner_height - rows * ch);
            w->inner_left = static_cast<int16_t>(w->inner_left + cols * cw);
            w->inner_width = static_cast<int16_t>(w->inner_width - cols * cw);
        }
    }
    // Each border takes one cell from the inner area. For the rectangle 32..127 by 8..31 with all
    // borders, the inner area is 48..111 by 16..23, so 64 high and 8 wide.
    if (w->flags & WF_TOP) {
        w->inner_top = static_cast<int16_t>(w->inner_top + ch);
        w->inner_height = static_cast<int16_t>(w->inner_height - ch);
    }
    if (w->flags & WF_BOTTOM) {
        w->inner_bottom = static_cast<int16_t>(w->inner_bottom - ch);
        w->inner_height = static_cast<int16_t>(w->inner_height - ch);
    }
    if (w->flags & WF_SIDES) {
        w->inner_left = static_cast<int16_t>(w->inner_left + cw);
        w->inner_right = static_cast<int16_t>(w->inner_right - cw);
        w->inner_width = static_cast<int16_t>(w->inner_width - 2 * cw);
    }
    // The comparison is with the cell width, as the decoration table expects.
    if (w->inner_height > cw)
        w->flags |= WF_TALL;
    else
        w->flags &= static_cast<uint16_t>(~WF_TALL);
}

// Works out the rounded and clipped rectangle on a local copy, leaving the template untouched.
WindowPlace window_place(const WindowTemplate *t, int top, int left, int height, int width) {
    Window w = *t;
    w.top = static_cast<int16_t>(top);
    w.left = static_cast<int16_t>(left);
    w.height = static_cast<int16_t>(height);
    w.width = static_cast<int16_t>(width);
    window_layout(&w);
    return {w.top, w.left, w.height, w.width};
}

// Edges are inclusive: a window ending at column 31 does not overlap one starting at 32. A window
// never overlaps itself, which matters when it is stacked twice.
int rect_overlap(const Window *a, const Window *b) {
    if (!a || !b || a == b) return 0;
    return a->left <= b->right && b->left <= a->right && a->top <= b->bottom && b->top <= a->bottom;
}

// Equal rectangles count as contained, so a caller comparing stack entries has to exclude the
// window itself.
int rect_contains(const Window *inner, const Window *outer) {
    if (!inner || !outer) return 0;
    return inner->top >= outer->top && inner->bottom <= outer->bottom && inner->left >= outer->left &&
           inner->right <= outer->right;
}

// Returns 0 outside the window, otherwise POINT_INSIDE combined with a bit for each band the point
// lies in. A point in a corner can carry two band bits.
int point_in_window(const Window *w, int y, int x) {
    if (!w || y < w->top || y > w->bottom || x < w->left || x > w->right) return 0;
    int r = POINT_INSIDE;
    if (y < w->inner_top) r |= POINT_TOP_BAND;
    if (y > w->inner_bottom) r |= POINT_BOTTOM_BAND;
    if (x < w->inner_left) r |= POINT_LEFT_BAND;
    if (x > w->inner_right) r |= POINT_RIGHT_BAND;
    return r;
}

int point_in_inner(const Window *w, int y, int x) {
    return w && y >= w->inner_top && y <= w->inner_bottom && x >= w->inner_left && x <= w->inner_right;
}

// --- drawing -----------------------------------------------------------------------

int redraw_all() {
    if (video_apply_mode()) {
        // A new mode blanks the screen: nothing saved under a window is valid.
        for (int i = 0; i <= g_top; ++i) {
            mem_free(g_stack[i]->under);
            g_stack[i]->under = nullptr;
        }
        // Only the two lowest windows are marked here; window_draw passes the mark on to higher
        // windows that overlap them.
        for (int i = 0; i <= g_top && i < 2; ++i) g_stack[i]->redraw |= WR_ALL;
    }
    if (window_arrange_hook) window_arrange_hook();
    int status = 0;
    // Bottom to top is essential, since window_draw marks only windows above the one it painted. A
    // failing draw does not stop the walk, and the last nonzero result is returned.
    for (int i = 0; i <= g_top; ++i) {
        Window *w = g_stack[i];
        if (w->redraw >= WR_FRAME) {
            int rc = window_draw(w);
            if (rc != 0) status = rc;
        }
    }
    return status;
}

// Sets the flag that lets window_draw call the draw slot and makes window_release call the close
// slot.
int window_open_contents(Window *w) {
    w->state |= WS_CONTENTS;
    return 0;
}

int window_draw(Window *w) {
    if (!w || w->page != bios_get_page()) return 0;
    int status = 0;
    // Has to run before anything is painted, because it copies the screen as it is now. Its
    // failure is ignored: the window is still drawn, and window_restore_under falls back to
    // marking windows.
    if (!w->under) window_save_under(w);
    if (w->redraw & WR_CLEAR) window_clear(w);
    if ((w->redraw & WR_CONTENTS) && (w->state & WS_CONTENTS)) status = window_call_draw(w);
    // The frame follows the clearing because in text mode window_clear blanks the border cells
    // too.
    if (w->redraw & WR_FRAME) window_frame(w);
    w->redraw &= static_cast<uint8_t>(~WR_ALL);
    int i = window_index(w);
    if (i < 0) return status; // a pull-down not yet stacked covers nothing it must repaint
    // The painting above was not clipped, so it may have gone over higher windows that overlap
    // this one; they need a full repaint.
    for (int j = i + 1; j <= g_top; ++j)
        if (rect_overlap(w, g_stack[j])) g_stack[j]->redraw |= WR_ALL;
    // A fully marked window that lies wholly inside a single higher one loses its mark, as its
    // picture would be hidden anyway. Coverage by several windows together is not detected, and
    // partial marks are kept.
    for (int j = 0; j <= g_top; ++j) {
        Window *v = g_stack[j];
        if ((v->redraw & WR_ALL) != WR_ALL) continue;
        for (int k = j + 1; k <= g_top; ++k)
            if (g_stack[k] != v && rect_contains(v, g_stack[k])) {
                v->redraw &= static_cast<uint8_t>(~WR_ALL);
                break;
            }
    }
    return status;
}

// One character code for each edge and corner of a frame; window_frame picks the set by WS_ACTIVE.
struct BoxSet {
    uint8_t top, bottom, left, right, top_left, top_right, bottom_left, bottom_right;
};
static constexpr BoxSet BOX_ACTIVE = {177, 205, 186, 186, 177, 177, 200, 188};
static constexpr BoxSet BOX_INACTIVE = {196, 196, 179, 179, 218, 191, 192, 217};

void window_frame(Window *w) {
    if (!w || w->page != bios_get_page()) return;
    const BoxSet &b = (w->state & WS_ACTIVE) ? BOX_ACTIVE : BOX_INACTIVE;
    const int cw = cell_w(), ch = cell_h();
    int tr = w->top / ch, br = w->bottom / ch, lc = w->left / cw, rc = w->right / cw;
    bool top = w->flags & WF_TOP, bottom = w->flags & WF_BOTTOM, sides = (w->flags & WF_SIDES) != 0;
    uint8_t a = w->normal;
    if (top) {
        if (rc - lc - 1 > 0) cell_out(w->page, tr, lc + 1, b.top, a, rc - lc - 1);
        // A nonzero answer from the title slot means that ui_text holds a title to show.
        if (window_title(w)) {
            int len = text_visible_length(ui_text);
            // Centres the title in the inner width: 10 visible characters of 8 pixels in 240 give
            // (240 - 80) / 2 = 80. A title wider than the area starts at 0.
            int start = (w->inner_width - len * cw) / 2;
            if (start < 0) start = 0;
            uint8_t keep = w->current;
            w->current = w->highlight;
            text_out(w, TEXT_ROW_TOP, start, ui_text);
            w->current = keep;
        }
    }
    if (bottom && rc - lc - 1 > 0) cell_out(w->page, br, lc + 1, b.bottom, a, rc - lc - 1);
    if (sides)
        for (int r = tr + 1; r < br; ++r) {
            cell_out(w->page, r, lc, b.left, a, 1);
            cell_out(w->page, r, rc, b.right, a, 1);
        }
    if (top || sides) {
        // A corner character is used only where two borders meet. With just one of them, its edge
        // character runs on through the corner cell.
        cell_out(w->page, tr, lc, top && sides ? b.top_left : top ? b.top : b.left, a, 1);
        cell_out(w->page, tr, rc, top && sides ? b.top_right : top ? b.top : b.right, a, 1);
    }
    if (bottom || sides) {
        cell_out(w->page, br, lc, bottom && sides ? b.bottom_left : bottom ? b.bottom : b.left, a, 1);
        cell_out(w->page, br, rc, bottom && sides ? b.bottom_right : bottom ? b.bottom : b.right, a, 1);
    }
    if ((w->state & WS_ACTIVE) && w->regions) {
        // The list ends at the first entry with key 0. Regions and thumbs are drawn last so that
        // the border does not paint over them.
        for (int i = 0; w->regions[i].key != 0; ++i) region_draw(w, i);
        hscroll_draw_thumb(w);
        vscroll_draw_thumb(w);
    }
}

// A rectangle of rows x width pixels from (y, x), none when either is 0.
static void fill_box(int page, int y, int x, int rows, int width, int colour) {
    // The gfx calls here take the width less one, so an empty width would reach them as -1 without
    // this test.
    if (rows > 0 && width > 0) gfx_fill_rect_on(page, y, x, colour, rows, width - 1);
}

void window_clear(Window *w) {
    if (!w || w->page != bios_get_page()) return;
    const int cw = cell_w(), ch = cell_h();
    if (!video_text_mode()) {
        // The high four bits of the attribute are the background: 0x1F gives colour 1.
        int colour = w->normal >> 4;
        // With a positive hotkey the inner area may have been narrowed for the panel, so the fill
        // is measured from the outer rectangle and covers the panel's space as well.
        if (static_cast<int16_t>(w->hotkey) > 0)
            fill_box(w->page, w->inner_top, w->left + cw, w->height - 2 * ch, w->width - 2 * cw, colour);
        else
            fill_box(w->page, w->inner_top, w->inner_left, w->inner_height, w->inner_width, colour);
        return;
    }
    int count = (w->width + 1) / cw;
    for (int r = w->top / ch; r <= w->bottom / ch; ++r) cell_out(w->page, r, w->left / cw, ' ', w->normal, count);
}

// Moves the inner area by n text rows, up when n is negative and down when positive. It does not
// draw the rows that come free; they are only blanked.
void window_scroll(Window *w, int n) {
    if (!w || n == 0 || w->page != bios_get_page()) return;
    const int cw = cell_w(), ch = cell_h();
    if (video_text_mode()) {
        int r0 = w->inner_top / ch, r1 = (w->inner_top + w->inner_height) / ch - 1;
        int c0 = w->inner_left / cw, c1 = (w->inner_left + w->inner_width) / cw - 1;
        if (n < 0)
            bios_scroll_up(-n, w->normal, r0, c0, r1, c1);
        else
            bios_scroll_down(n, w->normal, r0, c0, r1, c1);
        return;
    }
    // The picture moves inside the inner area; what came free takes the background.
    const int rows = w->inner_height, lines = n * ch;
    if (rows <= 0 || w->inner_width <= 0) return;
    gfx_move_block_lines(w->page, w->inner_top, w->inner_left, rows, w->inner_width - 1, lines);
    // Capped at the area's height, so a scroll further than that blanks all of it. With 64 rows
    // from 48, 16-pixel cells and n = -1, 16 rows are freed and filled from 48 + 64 - 16 = 96.
    const int freed = lines < 0 ? (-lines < rows ? -lines : rows) : (lines < rows ? lines : rows);
    const int y = lines < 0 ? w->inner_top + rows - freed : w->inner_top;
    fill_box(w->page, y, w->inner_left, freed, w->inner_width, w->normal >> 4);
}

// --- save and restore under ----------------------------------------------------------

int window_save_under(Window *w) {
    // An existing copy is never replaced, since by then the window itself may be on the screen.
    // Before the first mode is set there is nothing to copy.
    if (!w || video_current_mode() < 0 || w->under) return -1;
    if (w->height <= 0 || w->width <= 0) return -1;
    if (!video_text_mode()) {
        long per_plane = gfx_block_bytes(w->height, w->width - 1);
        // The limit applies to one plane, while the buffer holds four.
        if (per_plane > WINDOW_SAVE_LIMIT || per_plane <= 0) return -1;
        auto *buf = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(4 * per_plane)));
        if (!buf) return -1;
        gfx_save_block(w->page, w->top, w->left, w->height, w->width - 1, buf);
        w->under = buf;
        w->under_text = 0;
    } else {
        const int cw = cell_w(), ch = cell_h();
        int rows = w->bottom / ch - w->top / ch + 1, cols = w->right / cw - w->left / cw + 1;
        // Two bytes per cell, character then attribute: 6 rows of 3 columns take 36 bytes.
        auto *buf = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(2 * rows * cols)));
        if (!buf) return -1;
        int cur_r = 0, cur_c = 0;
        // The BIOS reads at the cursor position, so the loop has to move the cursor; it is put
        // back afterwards.
        bios_get_cursor(w->page, &cur_r, &cur_c);
        int n = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                bios_set_cursor(w->page, w->top / ch + r, w->left / cw + c);
                uint16_t v = bios_read_char_attr(w->page);
                buf[n++] = static_cast<uint8_t>(v & 0xFF);
                buf[n++] = static_cast<uint8_t>(v >> 8);
            }
        bios_set_cursor(w->page, cur_r, cur_c);
        w->under = buf;
        w->under_text = 1;
    }
    // The rectangle is stored with the picture, so it goes back where it came from even if the
    // window has been moved or resized since.
    w->under_top = w->top;
    w->under_left = w->left;
    w->under_height = w->height;
    w->under_width = w->width;
    return 0;
}

// Returns 1 when a picture was put back, which also uses it up, and 0 when there was none.
int window_restore_under(Window *w) {
    if (!w) return 0;
    if (!w->under) {
        if (w->menu || w->context) {
            int i = window_index(w);
            // Without a picture, the overlapping windows below are marked for the next redraw_all.
            // A window not on the stack is checked against the whole stack.
            int limit = i < 0 ? g_top : i - 1;
            for (int j = 0; j <= limit; ++j)
                if (rect_overlap(g_stack[j], w)) g_stack[j]->redraw |= WR_ALL;
        }
        return 0;
    }
    if (!w->under_text) {
        gfx_restore_block(w->page, w->under_top, w->under_left, w->under_height, w->under_width - 1, w->under);
    } else {
        const int cw = cell_w(), ch = cell_h();
        int top = w->under_top / ch, left = w->under_left / cw;
        // Rows and columns are recomputed from the current cell size, so that must not change
        // between saving and restoring, or the count would no longer fit the buffer.
        int rows = (w->under_top + w->under_height - 1) / ch - top + 1;
        int cols = (w->under_left + w->under_width - 1) / cw - left + 1;
        int cur_r = 0, cur_c = 0;
        bios_get_cursor(w->page, &cur_r, &cur_c);
        int n = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                bios_set_cursor(w->page, top + r, left + c);
                bios_write_char_attr(w->page, w->under[n], w->under[n + 1], 1);
                n += 2;
            }
        bios_set_cursor(w->page, cur_r, cur_c);
    }
    mem_free(w->under);
    w->under = nullptr;
    return 1;
}

// --- slot wrappers --------------------------------------------------------------------

int window_open(Window *w) { return w && w->open_slot ? w->open_slot(w) : 0; }
int window_call_draw(Window *w) { return w && w->draw_slot ? w->draw_slot(w) : 0; }
int window_key(Window *w, int key) { return w && w->key_slot ? w->key_slot(w, key) : 0; }
int window_item_draw(Window *w) { return w && w->item_draw_slot ? w->item_draw_slot(w) : 0; }
int window_hit(Window *w, int y, int x) { return w && w->hit_slot ? w->hit_slot(w, y, x) : 0; }
int window_pointer(Window *w) { return w && w->pointer_slot ? w->pointer_slot(w) : 0; }
int window_title(Window *w) { return w && w->title_slot ? w->title_slot(w) : 0; }
