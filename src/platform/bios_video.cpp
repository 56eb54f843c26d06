// bios_video - the video BIOS services over the adapter model.
//
// Sections: state and cell geometry; modes, pages and the cursor; scrolling;
// characters; teletype; pixels; palette and DAC.
//
// The services reach graphics memory through the direct plane accessors, so
// they neither depend on nor disturb the graphics controller state the
// program has set up for its own writes.
#include "platform/bios_video.h"

#include "platform/host.h"
#include "platform/vga.h"

namespace {

constexpr int MAX_PAGES = 8;

struct BiosVideo {
    int cursor_row[MAX_PAGES]; // per page, 0-based cells
    int cursor_col[MAX_PAGES];
};
BiosVideo s;

bool graphics() { return vga_mode()->graphics; }
int columns() { return vga_mode()->columns; }
int rows() { return vga_mode()->rows; }
int page_count() { return graphics() ? 2 : MAX_PAGES; }
bool valid_page(int page) { return page >= 0 && page < page_count(); }

// Built-in glyphs of the graphics mode: 8 x 14 in the 350-line mode, 8 x 16 otherwise.
int cell_height() { return vga_mode()->mode == 16 ? 14 : 16; }
const uint8_t *glyph(uint8_t ch) { return cell_height() == 14 ? &vga_font_8x14[ch * 14] : &vga_font_8x16[ch * 16]; }

uint32_t graphics_base(int page) { return page ? VGA_PAGE_OFFSET : 0; }
uint32_t text_cell(int page, int row, int col) {
    return static_cast<uint32_t>(page) * VGA_TEXT_PAGE_BYTES + static_cast<uint32_t>(row * 80 + col) * 2;
}

// The CRT controller's cursor follows the cursor of the shown page.
void sync_hardware_cursor() {
    int page = vga_mode()->page;
    unsigned cell = static_cast<unsigned>(page) * (VGA_TEXT_PAGE_BYTES / 2) +
                    static_cast<unsigned>(s.cursor_row[page] * 80 + s.cursor_col[page]);
    vga_out(VGA_CRTC_INDEX, CRTC_CURSOR_HIGH);
    vga_out(VGA_CRTC_DATA, static_cast<uint8_t>(cell >> 8));
    vga_out(VGA_CRTC_INDEX, CRTC_CURSOR_LOW);
    vga_out(VGA_CRTC_DATA, static_cast<uint8_t>(cell));
}

// Writes one byte of colour `colour` under `bits` into all four planes;
// other bits keep their pixels. With `xor_bits` the colour is XORed in.
void put_bits(uint32_t offset, uint8_t bits, uint8_t colour, bool xor_bits) {
    for (int p = 0; p < 4; p++) {
        uint8_t old = vga_plane_byte(p, offset);
        uint8_t on = (colour >> p) & 1 ? bits : 0;
        vga_plane_write(p, offset, xor_bits ? old ^ on : static_cast<uint8_t>((old & ~bits) | on));
    }
}

// Draws a built-in glyph opaquely (set bits in the colour, the others 0), or
// XORs the colour into the set bits when bit 7 of `attr` is set.
void draw_glyph(int page, int row, int col, uint8_t ch, uint8_t attr) {
    const int h = cell_height();
    const uint8_t *rows_of = glyph(ch);
    uint32_t at = graphics_base(page) + static_cast<uint32_t>(row * h) * 80 + col;
    for (int r = 0; r < h; r++, at += 80) {
        if (attr & 0x80) {
            put_bits(at, rows_of[r], attr & 0x0F, true);
        } else {
            for (int p = 0; p < 4; p++) vga_plane_write(p, at, (attr >> p) & 1 ? rows_of[r] : 0);
        }
    }
}

// Scrolls the window of cells [top..bottom] x [left..right] of the shown page
// by `lines` (up when positive), blanking what comes in with `attr`.
void scroll(int lines, bool up, uint8_t attr, int top, int left, int bottom, int right) {
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > rows() - 1) bottom = rows() - 1;
    if (right > columns() - 1) right = columns() - 1;
    if (top > bottom || left > right || lines < 0) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    const int page = vga_mode()->page;
    // Destination rows run in the order that never overwrites a source row.
    for (int i = 0; i < height; i++) {
        int dst = up ? top + i : bottom - i;
        int src = up ? dst + lines : dst - lines;
        bool blank = up ? src > bottom : src < top;
        if (!graphics()) {
            for (int c = left; c <= right; c++) {
                uint32_t d = text_cell(page, dst, c);
                if (blank) {
                    vga_text_write(d, ' ');
                    vga_text_write(d + 1, attr);
                } else {
                    uint32_t f = text_cell(page, src, c);
                    vga_text_write(d, vga_text_read(f));
                    vga_text_write(d + 1, vga_text_read(f + 1));
                }
            }
            continue;
        }
        const int h = cell_height();
        for (int r = 0; r < h; r++) {
            uint32_t d = graphics_base(page) + static_cast<uint32_t>(dst * h + r) * 80;
            uint32_t f = graphics_base(page) + static_cast<uint32_t>(src * h + r) * 80;
            for (int c = left; c <= right; c++)
                for (int p = 0; p < 4; p++)
                    vga_plane_write(p, d + c, blank ? ((attr >> p) & 1 ? 0xFF : 0x00) : vga_plane_byte(p, f + c));
        }
    }
}

} // namespace

// --- modes, pages and the cursor ---------------------------------------------

int bios_set_mode(int mode) {
    if (vga_reset_mode(mode) != 0) return -1;
    s = BiosVideo{};
    sync_hardware_cursor();
    return 0;
}

int bios_get_mode() { return vga_mode()->mode; }

void bios_set_page(int page) {
    if (!valid_page(page)) return;
    vga_set_page(page);
    sync_hardware_cursor();
}

int bios_get_page() { return vga_mode()->page; }

void bios_set_cursor(int page, int row, int col) {
    if (page < 0 || page >= MAX_PAGES) return;
    s.cursor_row[page] = row < 0 ? 0 : row > 255 ? 255 : row;
    s.cursor_col[page] = col < 0 ? 0 : col > 255 ? 255 : col;
    if (page == vga_mode()->page) sync_hardware_cursor();
}

void bios_get_cursor(int page, int *row, int *col) {
    if (page < 0 || page >= MAX_PAGES) page = 0;
    *row = s.cursor_row[page];
    *col = s.cursor_col[page];
}

// --- scrolling -----------------------------------------------------------------

void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    scroll(lines, true, attr, top, left, bottom, right);
}

void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    scroll(lines, false, attr, top, left, bottom, right);
}

// --- characters ----------------------------------------------------------------

uint16_t bios_read_char_attr(int page) {
    if (!valid_page(page)) return 0;
    int row = s.cursor_row[page], col = s.cursor_col[page];
    if (row >= rows() || col >= columns()) return 0;
    if (!graphics()) {
        uint32_t at = text_cell(page, row, col);
        return static_cast<uint16_t>(vga_text_read(at) | (vga_text_read(at + 1) << 8));
    }
    // Graphics: the cell's lit pixels are matched against the built-in glyphs.
    const int h = cell_height();
    uint8_t cell[16];
    uint32_t at = graphics_base(page) + static_cast<uint32_t>(row * h) * 80 + col;
    for (int r = 0; r < h; r++, at += 80)
        cell[r] = vga_plane_byte(0, at) | vga_plane_byte(1, at) | vga_plane_byte(2, at) | vga_plane_byte(3, at);
    for (int ch = 0; ch < 256; ch++) {
        const uint8_t *gl = glyph(static_cast<uint8_t>(ch));
        int r = 0;
        while (r < h && gl[r] == cell[r]) r++;
        if (r == h) return static_cast<uint16_t>(ch);
    }
    return 0;
}

void bios_write_char_attr(int page, uint8_t ch, uint8_t attr, int count) {
    if (!valid_page(page)) return;
    int row = s.cursor_row[page], col = s.cursor_col[page];
    // Copies run on along the row and into the next ones, up to the end of the screen.
    for (int i = 0; i < count && row < rows(); i++) {
        if (col < columns()) {
            if (graphics()) {
                draw_glyph(page, row, col, ch, attr);
            } else {
                uint32_t at = text_cell(page, row, col);
                vga_text_write(at, ch);
                vga_text_write(at + 1, attr);
            }
        }
        if (++col >= columns()) col = 0, row++;
    }
}

// --- teletype --------------------------------------------------------------------

void bios_teletype(uint8_t ch, uint8_t colour) {
    const int page = vga_mode()->page;
    int row = s.cursor_row[page], col = s.cursor_col[page];
    if (row >= rows()) row = rows() - 1;
    if (col >= columns()) col = columns() - 1;
    switch (ch) {
    case 7:
        host_bell();
        return;
    case 8:
        if (col > 0) col--;
        break;
    case 10:
        row++;
        break;
    case 13:
        col = 0;
        break;
    default:
        if (graphics()) {
            draw_glyph(page, row, col, ch, colour);
        } else {
            vga_text_write(text_cell(page, row, col), ch); // the attribute stays
        }
        if (++col >= columns()) col = 0, row++;
        break;
    }
    if (row >= rows()) {
        // A new line at the bottom takes the attribute under the cursor (text)
        // or background colour 0 (graphics).
        row = rows() - 1;
        uint8_t fill = graphics() ? 0 : vga_text_read(text_cell(page, row, col) + 1);
        scroll(1, true, fill, 0, 0, rows() - 1, columns() - 1);
    }
    bios_set_cursor(page, row, col);
}

// --- pixels ----------------------------------------------------------------------

void bios_write_pixel(int page, int x, int y, uint8_t colour) {
    const VgaModeInfo *m = vga_mode();
    if (!m->graphics || !valid_page(page) || x < 0 || y < 0 || x >= m->width || y >= m->height) return;
    uint32_t at = graphics_base(page) + static_cast<uint32_t>(y) * 80 + x / 8;
    put_bits(at, static_cast<uint8_t>(0x80 >> (x % 8)), colour & 0x0F, (colour & 0x80) != 0);
}

uint8_t bios_read_pixel(int page, int x, int y) {
    const VgaModeInfo *m = vga_mode();
    if (!m->graphics || !valid_page(page) || x < 0 || y < 0 || x >= m->width || y >= m->height) return 0;
    uint32_t at = graphics_base(page) + static_cast<uint32_t>(y) * 80 + x / 8;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8)), colour = 0;
    for (int p = 3; p >= 0; p--) colour = static_cast<uint8_t>((colour << 1) | ((vga_plane_byte(p, at) & bit) ? 1 : 0));
    return colour;
}

// --- palette and DAC ---------------------------------------------------------------

// Register 16 is the overscan (border) register, as in the BIOS's numbering.
void bios_set_palette_reg(int index, uint8_t value) {
    if (index == 16)
        vga_set_overscan(value);
    else
        vga_set_palette_reg(index, value);
}

uint8_t bios_get_palette_reg(int index) { return index == 16 ? vga_get_overscan() : vga_get_palette_reg(index); }

void bios_set_all_palette(const uint8_t regs[17]) {
    for (int i = 0; i < 16; i++) vga_set_palette_reg(i, regs[i]);
    vga_set_overscan(regs[16]);
}

void bios_set_dac(int index, uint8_t r, uint8_t g, uint8_t b) { vga_set_dac(index, r, g, b); }

void bios_get_dac(int index, uint8_t *r, uint8_t *g, uint8_t *b) {
    if (index < 0 || index > 255) {
        *r = *g = *b = 0;
        return;
    }
    vga_get_dac(index, r, g, b);
}

void bios_set_dac_block(int first, int count, const uint8_t *rgb) {
    for (int i = 0; i < count && first + i < 256; i++)
        if (first + i >= 0) vga_set_dac(first + i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}
