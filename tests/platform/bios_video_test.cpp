// The video BIOS services: modes, pixels, characters in text and graphics
// modes, scrolling, the teletype, pages and the palette calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_video.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace {

// Packs one text cell as attribute in the high byte and character in the low byte, the order in
// which they follow each other in memory. The offset assumes 80 columns of two bytes, so it fits
// mode 3 only: row 24, column 0 of page 0 is bytes 3840 and 3841.
uint16_t cell(int page, int row, int col) {
    uint32_t at = page * VGA_TEXT_PAGE_BYTES + (row * 80 + col) * 2;
    return static_cast<uint16_t>(vga_text_read(at) | (vga_text_read(at + 1) << 8));
}

// Characters only, from page 0. The attribute is masked off, so a wrong colour passes here and has
// to be checked through cell(). Keep from + n within 80, or the text runs on into the next row.
std::string text_row(int row, int from, int n) {
    std::string s;
    for (int c = from; c < from + n; c++) s += static_cast<char>(cell(0, row, c) & 0xFF);
    return s;
}

// Pixels of one built-in glyph at cell (row, col) compared with what is on
// page 0: set bits must be `fg`, clear bits `bg`.
bool cell_shows(int row, int col, int cell_height, const uint8_t *font, uint8_t ch, int fg, int bg) {
    for (int r = 0; r < cell_height; r++)
        for (int x = 0; x < 8; x++) {
            // A glyph takes cell_height bytes, one per pixel line, with bit 7 as the leftmost
            // pixel. The height must therefore match the font table as well as the mode.
            bool set = font[ch * cell_height + r] & (0x80 >> x);
            if (bios_read_pixel(0, col * 8 + x, row * cell_height + r) != (set ? fg : bg)) return false;
        }
    return true;
}

TEST(BiosVideo, OnlyTheThreeModesExist) {
    // A valid mode comes first, so that a refused one has a known state to leave unchanged.
    ASSERT_EQ(bios_set_mode(18), 0);
    for (int bad : {0, 2, 4, 13, 17, 19, 0x6A}) {
        EXPECT_EQ(bios_set_mode(bad), -1) << bad;
        EXPECT_EQ(bios_get_mode(), 18) << "unchanged after " << bad;
    }
    struct Case {
        int mode, rows, height;
    };
    // Height is rows times the character height: 25 x 16 = 400, 25 x 14 = 350, 30 x 16 = 480.
    static const Case cases[] = {{3, 25, 400}, {16, 25, 350}, {18, 30, 480}};
    for (const Case &c : cases) {
        ASSERT_EQ(bios_set_mode(c.mode), 0);
        EXPECT_EQ(vga_mode()->rows, c.rows) << c.mode;
        EXPECT_EQ(vga_mode()->height, c.height) << c.mode;
    }
}

TEST(BiosVideo, PixelsWriteXorAndIgnoreOffScreen) {
    ASSERT_EQ(bios_set_mode(18), 0);
    bios_write_pixel(0, 9, 3, 0x0C);
    EXPECT_EQ(bios_read_pixel(0, 9, 3), 0x0C);
    EXPECT_EQ(bios_read_pixel(0, 8, 3), 0);
    EXPECT_EQ(bios_read_pixel(0, 10, 3), 0);
    // Bit 7 asks for XOR with the pixel already there: 0x0C ^ 0x06 = 0x0A.
    bios_write_pixel(0, 9, 3, 0x80 | 0x06);
    EXPECT_EQ(bios_read_pixel(0, 9, 3), 0x0A);
    bios_write_pixel(1, 9, 3, 0x05);
    EXPECT_EQ(bios_read_pixel(1, 9, 3), 0x05);
    EXPECT_EQ(bios_read_pixel(0, 9, 3), 0x0A) << "page 1 is a separate area";
    EXPECT_EQ(vga_plane_byte(0, VGA_PAGE_OFFSET + 3 * 80 + 1), 0x40);
    bios_write_pixel(0, 640, 0, 15); // off the screen: nothing (and no wrap onto line 1)
    bios_write_pixel(0, -1, 0, 15);
    EXPECT_EQ(bios_read_pixel(0, 0, 1), 0);
}

TEST(BiosVideo, GraphicsCharactersUseTheCellHeightOfTheMode) {
    struct Case {
        int mode, cell_height;
        const uint8_t *font;
    };
    static const Case cases[] = {{16, 14, vga_font_8x14}, {18, 16, vga_font_8x16}};
    for (const Case &c : cases) {
        ASSERT_EQ(bios_set_mode(c.mode), 0);
        // Opaque: the glyph in colour 14, the rest of the cell 0.
        bios_write_pixel(0, 3 * 8 + 1, 2 * c.cell_height + 1, 9);
        // The pixel just drawn lies inside this cell. Its colour 9 is neither 14 nor 0, so the
        // comparison fails if the opaque write leaves it behind.
        bios_set_cursor(0, 2, 3);
        bios_write_char_attr(0, 'R', 0x0E, 2);
        EXPECT_TRUE(cell_shows(2, 3, c.cell_height, c.font, 'R', 14, 0)) << c.mode;
        EXPECT_TRUE(cell_shows(2, 4, c.cell_height, c.font, 'R', 14, 0)) << c.mode;
        // Writing two copies left the cursor on the first, so that is the cell read back.
        EXPECT_EQ(bios_read_char_attr(0) & 0xFF, 'R') << c.mode;
        // The toolkit's cell protocol: full block in the background, then the
        // glyph XORed with foreground ^ background.
        bios_set_cursor(0, 5, 0);
        bios_write_char_attr(0, 219, 0x01, 1);
        // The attribute is 0x80 | 0x0E. Over the solid block of colour 1, set glyph bits become 1
        // ^ 14 = 15 and clear bits stay 1.
        bios_write_char_attr(0, 0xC9, 0x80 | (0x0F ^ 0x01), 1);
        EXPECT_TRUE(cell_shows(5, 0, c.cell_height, c.font, 0xC9, 15, 1)) << c.mode;
        int row, col;
        bios_get_cursor(0, &row, &col);
        // Row and column are folded into one number so that a single check covers both: row 5,
        // column 0 gives 500.
        EXPECT_EQ(row * 100 + col, 500) << "the cursor does not move";
    }
}

TEST(BiosVideo, TextScrollMovesOnlyTheWindow) {
    struct Case {
        int lines;
        bool up;
        const char *rows[5]; // rows 0-4, columns 2-4 after the scroll of rows 1-3, columns 3-4
    };
    // Column 2 lies outside the window, so the first letter of each string never changes. A count
    // of 0, or one larger than the three window rows, blanks the whole window.
    static const Case cases[] = {
        {1, true, {"aaa", "bcc", "cdd", "d  ", "eee"}},  {2, true, {"aaa", "bdd", "c  ", "d  ", "eee"}},
        {1, false, {"aaa", "b  ", "cbb", "dcc", "eee"}}, {0, true, {"aaa", "b  ", "c  ", "d  ", "eee"}},
        {9, false, {"aaa", "b  ", "c  ", "d  ", "eee"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(bios_set_mode(3), 0);
        const char fill[5] = {'a', 'b', 'c', 'd', 'e'};
        for (int r = 0; r < 5; r++) {
            bios_set_cursor(0, r, 0);
            bios_write_char_attr(0, static_cast<uint8_t>(fill[r]), 0x07, 80);
        }
        auto scroll = c.up ? bios_scroll_up : bios_scroll_down;
        scroll(c.lines, 0x4F, 1, 3, 3, 4);
        for (int r = 0; r < 5; r++)
            EXPECT_EQ(text_row(r, 2, 3), c.rows[r]) << "lines " << c.lines << " up " << c.up << " row " << r;
        // Scrolling up empties rows from the bottom of the window and scrolling down from the top,
        // so this row is blank in each case above. 0x4F20 is a space under attribute 0x4F.
        int blank_row = c.up ? 3 : 1;
        EXPECT_EQ(cell(0, blank_row, 4), 0x4F20) << "blank cells take the fill attribute";
    }
}

TEST(BiosVideo, GraphicsScrollMovesWholeCellRows) {
    struct Case {
        int mode, cell_height;
    };
    static const Case cases[] = {{16, 14}, {18, 16}};
    for (const Case &c : cases) {
        ASSERT_EQ(bios_set_mode(c.mode), 0);
        bios_write_pixel(0, 20, 2 * c.cell_height + 5, 7);  // cell row 2
        bios_write_pixel(0, 200, 2 * c.cell_height + 5, 7); // outside the window's columns
        // Columns 0 to 9 are pixels 0 to 79, which is why the checks below look at 79 and 80 for
        // the window's edge. In graphics the attribute argument is the fill colour.
        bios_scroll_up(1, 0x03, 1, 0, vga_mode()->rows - 1, 9);
        EXPECT_EQ(bios_read_pixel(0, 20, 1 * c.cell_height + 5), 7) << c.mode;
        EXPECT_EQ(bios_read_pixel(0, 20, 2 * c.cell_height + 5), 0) << c.mode;
        EXPECT_EQ(bios_read_pixel(0, 200, 2 * c.cell_height + 5), 7) << c.mode << " outside";
        EXPECT_EQ(bios_read_pixel(0, 79, vga_mode()->height - 1), 3) << c.mode << " fill colour";
        EXPECT_EQ(bios_read_pixel(0, 80, vga_mode()->height - 1), 0) << c.mode << " fill stays in the window";
        EXPECT_EQ(bios_read_pixel(0, 20, c.cell_height - 1), 0) << c.mode << " row 0 outside";
        bios_scroll_down(1, 0x00, 1, 0, vga_mode()->rows - 1, 9);
        EXPECT_EQ(bios_read_pixel(0, 20, 2 * c.cell_height + 5), 7) << c.mode << " back down";
    }
}

// Global because the bell hook is a lambda without captures and cannot reach a local of the test.
int g_bells = 0;

TEST(BiosVideo, TeletypeControlCharactersWrapAndScroll) {
    HostHooks hooks{};
    hooks.bell = [](void *) { g_bells++; };
    host_set_hooks(&hooks);
    g_bells = 0;
    ASSERT_EQ(bios_set_mode(3), 0);
    // The backspace only moves the cursor, so C replaces B. Carriage return and line feed lead to
    // row 1, where x is written, and the bell leaves the cursor at row 1, column 1.
    for (char ch : std::string("AB\bC\r\nx\a")) bios_teletype(static_cast<uint8_t>(ch), 7);
    EXPECT_EQ(text_row(0, 0, 3), "AC ");
    EXPECT_EQ(text_row(1, 0, 2), "x ");
    EXPECT_EQ(g_bells, 1);
    int row, col;
    bios_get_cursor(0, &row, &col);
    EXPECT_EQ(row * 100 + col, 101);
    host_set_hooks(nullptr);

    // Wrapping past column 79 of the last row scrolls; the new row takes the
    // attribute under the cursor's new place (row 24, column 0).
    vga_text_write((24 * 80) * 2 + 1, 0x1F);
    bios_set_cursor(0, 24, 79);
    bios_teletype('Z', 7);
    // Z was written on row 24 and went up one row with the scroll; 0x5A is its code.
    EXPECT_EQ(cell(0, 23, 79), 0x075A);
    EXPECT_EQ(text_row(0, 0, 2), "x ");
    EXPECT_EQ(cell(0, 24, 0), 0x1F20);
    bios_get_cursor(0, &row, &col);
    EXPECT_EQ(row * 100 + col, 2400);
}

TEST(BiosVideo, TeletypeInGraphicsDrawsGlyphs) {
    ASSERT_EQ(bios_set_mode(18), 0);
    bios_set_cursor(0, vga_mode()->rows - 1, 0);
    bios_teletype('Q', 0x0B);
    EXPECT_TRUE(cell_shows(vga_mode()->rows - 1, 0, 16, vga_font_8x16, 'Q', 11, 0));
    // On the last row a line feed scrolls the picture by one 16-line cell, taking the glyph with
    // it.
    bios_teletype('\n', 0x0B);
    EXPECT_TRUE(cell_shows(vga_mode()->rows - 2, 0, 16, vga_font_8x16, 'Q', 11, 0)) << "scrolled up";
}

TEST(BiosVideo, PagesKeepTheirOwnCursorAndContents) {
    ASSERT_EQ(bios_set_mode(3), 0);
    bios_set_cursor(1, 4, 5);
    bios_write_char_attr(1, 'P', 0x70, 1);
    // Moving the cursor of page 0 must leave the one of page 1 at row 4, column 5, as read back
    // below.
    bios_set_cursor(0, 1, 1);
    EXPECT_EQ(cell(1, 4, 5), 0x7050);
    // 0x0720, a space in attribute 7, is what a cell holds after the mode set, so the write to
    // page 1 did not reach page 0.
    EXPECT_EQ(cell(0, 4, 5), 0x0720);
    int row, col;
    bios_get_cursor(1, &row, &col);
    EXPECT_EQ(row * 100 + col, 405);
    EXPECT_EQ(bios_read_char_attr(1), 0x7050);
    bios_set_page(1);
    EXPECT_EQ(bios_get_page(), 1);
    bios_set_page(8);
    EXPECT_EQ(bios_get_page(), 1) << "no page 8";

    // The shown page is rendered, with the cursor (scan lines 13-14) at its position.
    std::vector<uint32_t> out(640 * 400);
    vga_render(out.data(), true);
    EXPECT_EQ(out[(4 * 16 + 14) * 640 + 5 * 8], 0x000000u) << "cursor in the cell's foreground";
    EXPECT_EQ(out[(4 * 16 + 0) * 640 + 5 * 8], 0xAAAAAAu) << "background of 'P' cell";
    vga_render(out.data(), false);
    bool glyph_pixel_seen = false;
    for (int r = 0; r < 16; r++)
        for (int x = 0; x < 8; x++) glyph_pixel_seen |= out[(4 * 16 + r) * 640 + 5 * 8 + x] == 0;
    EXPECT_TRUE(glyph_pixel_seen);
}

TEST(BiosVideo, PaletteAndDacServices) {
    ASSERT_EQ(bios_set_mode(16), 0);
    EXPECT_EQ(bios_get_palette_reg(15), 0x3F);
    EXPECT_EQ(bios_get_palette_reg(12), 0x3C);
    bios_set_palette_reg(15, 9);
    EXPECT_EQ(bios_get_palette_reg(15), 9);
    // Sixteen colour registers, then the border colour as the 17th entry, which reads back as
    // register 16.
    const uint8_t regs[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x21};
    bios_set_all_palette(regs);
    EXPECT_EQ(bios_get_palette_reg(6), 6);
    EXPECT_EQ(bios_get_palette_reg(16), 0x21);

    // Red, green and blue for two entries only, while the call asks for three. It relies on the
    // service stopping after entry 255, before it would need a third triple.
    const uint8_t block[6] = {10, 20, 30, 40, 50, 60};
    bios_set_dac_block(254, 3, block); // the third entry would be past 255: dropped
    uint8_t r, g, b;
    bios_get_dac(255, &r, &g, &b);
    // Entry 254 took the first triple, so 255 holds the second. Components stay below 64, the
    // range of the 6-bit DAC, and so come back unchanged.
    EXPECT_EQ((r << 16) | (g << 8) | b, (40 << 16) | (50 << 8) | 60);
    bios_set_dac(3, 1, 2, 3);
    bios_get_dac(3, &r, &g, &b);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x010203);
}

} // namespace
