// Raw planar graphics for the window layer, and the configured screen.
#include "ui/screen.h"

#include "platform/bios_video.h"
#include "platform/vga.h"
#include "shell/config.h"
#include "shell/rvl_main.h"
#include "ui/window.h"

// --- configured screen ---------------------------------------------------------

static int g_mode_set = -1; // mode set by the window layer; -1 before the first redraw

int cell_w() { return g_config.cell_width > 0 ? g_config.cell_width : 8; }
int cell_h() { return g_config.cell_height > 0 ? g_config.cell_height : 16; }
int screen_w() { return g_config.screen_width > 0 ? g_config.screen_width : 640; }
int screen_h() { return g_config.screen_height > 0 ? g_config.screen_height : 480; }
bool video_text_mode() { return rvl_video_mode_for(g_config.video_mode) <= 3; }
int video_current_mode() { return g_mode_set; }

int video_apply_mode() {
    int want = rvl_video_mode_for(g_config.video_mode);
    if (bios_get_mode() == want) {
        g_mode_set = want;
        return 0;
    }
    bios_set_mode(want);
    bios_set_page(0);
    g_mode_set = want;
    return 1;
}

// --- registers ---------------------------------------------------------------------

static uint32_t page_base(int page) { return page == 1 ? VGA_PAGE_OFFSET : 0; }

static void registers_default() {
    vga_gc_write(GC_SET_RESET, 0);
    vga_gc_write(GC_ENABLE_SET_RESET, 0);
    vga_gc_write(GC_DATA_ROTATE, 0);
    vga_gc_write(GC_READ_MAP, 0);
    vga_gc_write(GC_MODE, 0);
    vga_gc_write(GC_BIT_MASK, 0xFF);
    vga_seq_write(SEQ_MAP_MASK, 0x0F);
}

// Writes the set/reset colour under `mask` into the byte at `offset`. A full
// mask needs no latch read: every bit of the byte is replaced.
static void masked_colour_byte(uint32_t offset, uint8_t mask, uint8_t *loaded) {
    if (mask == 0) return;
    if (mask != *loaded) {
        vga_gc_write(GC_BIT_MASK, mask);
        *loaded = mask;
    }
    if (mask != 0xFF) (void)vga_mem_read(offset); // the latches keep the unmasked pixels
    vga_mem_write(offset, 0xFF);
}

// Edge mask of the pixels x0..x1 that fall in byte column `b`.
static uint8_t edge_mask(int b, int x0, int x1) {
    uint8_t m = 0xFF;
    if (b == x0 / 8) m &= static_cast<uint8_t>(0xFF >> (x0 & 7));
    if (b == x1 / 8) m &= static_cast<uint8_t>(0xFF << (7 - (x1 & 7)));
    return m;
}

// Clears and pattern fills are the bulk of every window redraw, so the edge
// masks are worked out once per rectangle and the bit mask register is only
// loaded when it changes.
static void pattern_fill(int page, int y, int x, int rows, int width, uint8_t mask_a, uint8_t mask_b, int colour,
                         bool patterned) {
    if (rows <= 0 || width <= 0) return;
    int x1 = x + width - 1;
    if (x < 0) x = 0;
    if (x1 > 639) x1 = 639;
    if (x > x1) return;
    vga_seq_write(SEQ_MAP_MASK, 0x0F);
    vga_gc_write(GC_MODE, 0);
    vga_gc_write(GC_DATA_ROTATE, 0);
    vga_gc_write(GC_SET_RESET, static_cast<uint8_t>(colour & 0x0F));
    vga_gc_write(GC_ENABLE_SET_RESET, 0x0F);
    vga_gc_write(GC_BIT_MASK, 0xFF);
    uint8_t loaded = 0xFF;
    int first = x / 8, last = x1 / 8;
    uint8_t left = edge_mask(first, x, x1), right = edge_mask(last, x, x1);
    int shift = x & 7; // the pattern is anchored at the rectangle's left edge
    for (int r = 0; r < rows; ++r) {
        int line = y + r;
        if (line < 0 || line >= 816) continue;
        uint8_t pat = 0xFF;
        if (patterned) {
            pat = (r & 1) ? mask_b : mask_a;
            // Rotate the pattern so that its bit 7 lands on column x.
            if (shift != 0) pat = static_cast<uint8_t>((pat >> shift) | (pat << (8 - shift)));
        }
        uint32_t base = page_base(page) + static_cast<uint32_t>(line) * 80;
        masked_colour_byte(base + first, left & pat, &loaded);
        for (int b = first + 1; b < last; ++b) masked_colour_byte(base + b, pat, &loaded);
        if (last > first) masked_colour_byte(base + last, right & pat, &loaded);
    }
    registers_default();
}

void screen_fill_rect(int page, int y, int x, int rows, int width, int colour) {
    pattern_fill(page, y, x, rows, width, 0xFF, 0xFF, colour, false);
}

void screen_pattern_rect(int page, int y, int x, int rows, int width, uint8_t mask_a, uint8_t mask_b, int colour) {
    pattern_fill(page, y, x, rows, width, mask_a, mask_b, colour, true);
}

long screen_plane_bytes(int rows, int width) {
    if (rows <= 0 || width <= 0) return 0;
    return static_cast<long>(width / 8) * rows;
}

void screen_save_planes(int page, int y, int x, int rows, int width, uint8_t *out) {
    long n = 0;
    int bytes = width / 8;
    for (int plane = 3; plane >= 0; --plane) {
        vga_gc_write(GC_READ_MAP, static_cast<uint8_t>(plane));
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < bytes; ++b)
                out[n++] = vga_mem_read(page_base(page) + static_cast<uint32_t>(y + r) * 80 + x / 8 + b);
    }
    registers_default();
}

void screen_restore_planes(int page, int y, int x, int rows, int width, const uint8_t *in) {
    long n = 0;
    int bytes = width / 8;
    vga_gc_write(GC_MODE, 0);
    vga_gc_write(GC_ENABLE_SET_RESET, 0);
    vga_gc_write(GC_DATA_ROTATE, 0);
    vga_gc_write(GC_BIT_MASK, 0xFF);
    for (int mask = 8; mask >= 1; mask >>= 1) {
        vga_seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(mask));
        for (int r = 0; r < rows; ++r)
            for (int b = 0; b < bytes; ++b)
                vga_mem_write(page_base(page) + static_cast<uint32_t>(y + r) * 80 + x / 8 + b, in[n++]);
    }
    registers_default();
}

void screen_scroll_rect(int page, int y, int x, int rows, int width, int lines, int colour) {
    if (lines == 0 || rows <= 0 || width <= 0) return;
    int bytes = width / 8;
    int n = lines < 0 ? -lines : lines;
    if (n >= rows) {
        screen_fill_rect(page, y, x, rows, width, colour);
        return;
    }
    vga_gc_write(GC_MODE, 0);
    vga_gc_write(GC_ENABLE_SET_RESET, 0);
    vga_gc_write(GC_BIT_MASK, 0xFF);
    for (int plane = 0; plane < 4; ++plane) {
        vga_gc_write(GC_READ_MAP, static_cast<uint8_t>(plane));
        vga_seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(1 << plane));
        // Copy in the direction that never overwrites a line before it is read.
        for (int k = 0; k < rows - n; ++k) {
            int dst = lines < 0 ? y + k : y + rows - 1 - k;
            int src = lines < 0 ? dst + n : dst - n;
            for (int b = 0; b < bytes; ++b) {
                uint8_t v = vga_mem_read(page_base(page) + static_cast<uint32_t>(src) * 80 + x / 8 + b);
                vga_mem_write(page_base(page) + static_cast<uint32_t>(dst) * 80 + x / 8 + b, v);
            }
        }
    }
    registers_default();
    if (lines < 0)
        screen_fill_rect(page, y + rows - n, x, n, width, colour);
    else
        screen_fill_rect(page, y, x, n, width, colour);
}
