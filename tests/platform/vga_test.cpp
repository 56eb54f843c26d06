// The adapter model: write modes, latches, read map, page offset, the
// palette path of the renderer, text cells, and the shipped font files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace {

// Colour index of pixel `x` (0-7) of byte `offset`, plane 3 the high bit.
int pixel(uint32_t offset, int x) {
    // Plane 3 goes in first and is shifted up three times, so it ends as bit 3 of the colour;
    // pixel 0 is bit 7 of the byte. With planes 0 to 3 holding 0xFF, 0x00, 0xFF, 0x00 the result
    // is binary 0101, colour 5.
    int c = 0;
    for (int p = 3; p >= 0; p--) c = (c << 1) | ((vga_plane_byte(p, offset) >> (7 - x)) & 1);
    return c;
}

// Sets one byte of each plane directly, whatever write mode and bit mask are in force. Tests that
// depend on the latches follow it with a vga_mem_read whose result they discard, because that read
// loads them.
void fill_planes(uint32_t offset, uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3) {
    vga_plane_write(0, offset, v0);
    vga_plane_write(1, offset, v1);
    vga_plane_write(2, offset, v2);
    vga_plane_write(3, offset, v3);
}

// Returns a snapshot of the current mode's screen, one 0x00RRGGBB value per pixel, row by row,
// with blinking text in its visible phase. A page or palette change needs a fresh call to show.
std::vector<uint32_t> render() {
    std::vector<uint32_t> out(static_cast<size_t>(vga_mode()->width) * vga_mode()->height);
    vga_render(out.data(), true);
    return out;
}

// Each test starts in mode 18, 640 x 480 with 16 colours. The text test loads its own font, so the
// teardown clears it before another test can draw with it.
class Vga : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(vga_reset_mode(18), 0); }
    void TearDown() override { vga_set_text_font(nullptr, 8, 16, 0); }
};

TEST_F(Vga, WriteMode2UnderBitMaskChangesOnlyMaskedPixels) {
    struct Case {
        uint8_t mask, colour;
    };
    static const Case cases[] = {{0x80, 0x0A}, {0x10, 0x0F}, {0x3C, 0x01}, {0x00, 0x0C}, {0xFF, 0x06}};
    for (const Case &c : cases) {
        const uint32_t at = 80 * 100 + 7;
        fill_planes(at, 0xFF, 0x00, 0xFF, 0x00); // every pixel colour 5
        vga_gc_write(GC_MODE, 2);
        vga_gc_write(GC_BIT_MASK, c.mask);
        (void)vga_mem_read(at);
        vga_mem_write(at, c.colour | 0xF0); // the high nibble is ignored in write mode 2
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(pixel(at, x), (c.mask & (0x80 >> x)) ? c.colour : 5)
                << "mask " << int(c.mask) << " colour " << int(c.colour) << " pixel " << x;
    }
}

TEST_F(Vga, WriteMode0SetResetMapMaskFunctionsAndRotate) {
    struct Case {
        const char *what;
        uint8_t enable_sr, set_reset, map_mask, rotate_function, bit_mask, value;
        uint8_t planes[4]; // expected, every plane started as 0x55 (latched)
    };
    // rotate_function holds the rotate count in bits 0-2 and the logic function in bits 3-4. With
    // latches 0x55 and value 0x0F, AND gives 0x05, OR 0x5F and XOR 0x5A. Set/reset 0x01, enabled
    // for planes 0-1, turns them into 0xFF and 0x00 while planes 2-3 take the processor byte 0xF0.
    // Map mask 0x0B leaves out plane 2, which stays 0x55. Bit mask 0x0F takes the low nibble from
    // 0xFF and the high one from the latches, hence 0x5F.
    static const Case cases[] = {
        {"replace", 0x00, 0x00, 0x0F, 0x00, 0xFF, 0xC3, {0xC3, 0xC3, 0xC3, 0xC3}},
        {"set/reset on planes 0-1", 0x03, 0x01, 0x0F, 0x00, 0xFF, 0xF0, {0xFF, 0x00, 0xF0, 0xF0}},
        {"map mask skips plane 2", 0x03, 0x01, 0x0B, 0x00, 0xFF, 0xF0, {0xFF, 0x00, 0x55, 0xF0}},
        {"AND with latches", 0x00, 0x00, 0x0F, 0x08, 0xFF, 0x0F, {0x05, 0x05, 0x05, 0x05}},
        {"OR with latches", 0x00, 0x00, 0x0F, 0x10, 0xFF, 0x0F, {0x5F, 0x5F, 0x5F, 0x5F}},
        {"XOR with latches", 0x00, 0x00, 0x0F, 0x18, 0xFF, 0x0F, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"XOR set/reset", 0x0F, 0x05, 0x0F, 0x18, 0xFF, 0x00, {0xAA, 0x55, 0xAA, 0x55}},
        {"rotate by 4", 0x00, 0x00, 0x0F, 0x04, 0xFF, 0x0F, {0xF0, 0xF0, 0xF0, 0xF0}},
        {"bit mask keeps latches", 0x00, 0x00, 0x0F, 0x00, 0x0F, 0xFF, {0x5F, 0x5F, 0x5F, 0x5F}},
    };
    for (const Case &c : cases) {
        // Write mode 0 is not set explicitly below, so each case relies on the reset for it.
        ASSERT_EQ(vga_reset_mode(18), 0);
        const uint32_t at = 1234;
        fill_planes(at, 0x55, 0x55, 0x55, 0x55);
        vga_gc_write(GC_ENABLE_SET_RESET, c.enable_sr);
        vga_gc_write(GC_SET_RESET, c.set_reset);
        vga_gc_write(GC_DATA_ROTATE, c.rotate_function);
        vga_gc_write(GC_BIT_MASK, c.bit_mask);
        vga_seq_write(SEQ_MAP_MASK, c.map_mask);
        (void)vga_mem_read(at);
        vga_mem_write(at, c.value);
        for (int p = 0; p < 4; p++) EXPECT_EQ(vga_plane_byte(p, at), c.planes[p]) << c.what << ", plane " << p;
    }
}

TEST_F(Vga, LatchesCopyBytesInWriteMode1AndUnderBitMaskZero) {
    // Way 0 uses write mode 1, which stores the latches and ignores the processor byte. Way 1
    // stays in write mode 0 with bit mask 0, so each bit comes from the latches. The reset between
    // them takes write mode 1 off again.
    for (int way = 0; way < 2; way++) {
        ASSERT_EQ(vga_reset_mode(18), 0);
        fill_planes(100, 0x12, 0x34, 0x56, 0x78);
        fill_planes(200, 0xFF, 0xFF, 0xFF, 0xFF);
        if (way == 0)
            vga_gc_write(GC_MODE, 1);
        else
            vga_gc_write(GC_BIT_MASK, 0x00);
        (void)vga_mem_read(100);
        vga_mem_write(200, 0x00);
        const uint8_t want[4] = {0x12, 0x34, 0x56, 0x78};
        for (int p = 0; p < 4; p++) EXPECT_EQ(vga_plane_byte(p, 200), want[p]) << "way " << way << " plane " << p;
    }
}

TEST_F(Vga, ReadMapSelectsThePlaneAndReadMode1ComparesColours) {
    fill_planes(500, 0x11, 0x22, 0x44, 0x88);
    for (int p = 0; p < 4; p++) {
        vga_gc_write(GC_READ_MAP, static_cast<uint8_t>(p));
        EXPECT_EQ(vga_mem_read(500), 0x11 << p) << "plane " << p;
    }
    // Pixels 0-3 (and 4-7) are colours 8, 4, 2, 1: colour 2 matches at bits 5 and 1.
    vga_gc_write(GC_MODE, 0x08);
    // Colour 2 has just plane 1 set. The don't-care register is not written until later, so this
    // relies on the reset leaving plane 1 in the comparison.
    vga_gc_write(GC_COLOR_COMPARE, 2);
    EXPECT_EQ(vga_mem_read(500), 0x22);
    vga_gc_write(GC_COLOR_DONT_CARE, 0x00); // nothing takes part: every pixel matches
    EXPECT_EQ(vga_mem_read(500), 0xFF);
}

TEST_F(Vga, RendererShowsTheChosenPageAtOffset8000) {
    for (int mode : {16, 18}) {
        // The second round starts with page 1 on show from the first, so the reset must also
        // return the display to page 0.
        ASSERT_EQ(vga_reset_mode(mode), 0);
        const uint32_t at = 80 * 10 + 2; // pixels 16-23 of line 10
        vga_gc_write(GC_MODE, 2);
        vga_gc_write(GC_BIT_MASK, 0x80);
        (void)vga_mem_read(VGA_PAGE_OFFSET + at);
        vga_mem_write(VGA_PAGE_OFFSET + at, 15);
        EXPECT_EQ(pixel(VGA_PAGE_OFFSET + at, 0), 15);
        EXPECT_EQ(pixel(at, 0), 0) << "page 0 untouched";
        std::vector<uint32_t> shown = render();
        EXPECT_EQ(shown[10 * 640 + 16], 0x000000u) << "mode " << mode << " page 0";
        vga_set_page(1);
        shown = render();
        EXPECT_EQ(shown[10 * 640 + 16], 0xFFFFFFu) << "mode " << mode << " page 1";
        EXPECT_EQ(shown[10 * 640 + 17], 0x000000u);
    }
}

TEST_F(Vga, PaletteRegistersLeadThroughTheDacToRgb) {
    // DAC components run from 0 to 63 and are widened to 8 bits: 21 becomes 0x55, 42 becomes 0xAA
    // and 63 becomes 0xFF.
    static const uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                          0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    // Pixel x of line 0 gets colour x.
    vga_gc_write(GC_MODE, 2);
    // x / 8 picks the byte and x % 8 the bit: x = 10 goes to byte 1 under mask 0x20. The read
    // before each write loads that byte's latches, which keep the pixels already drawn.
    for (int x = 0; x < 16; x++) {
        vga_gc_write(GC_BIT_MASK, static_cast<uint8_t>(0x80 >> (x % 8)));
        (void)vga_mem_read(x / 8);
        vga_mem_write(x / 8, static_cast<uint8_t>(x));
    }
    std::vector<uint32_t> shown = render();
    for (int x = 0; x < 16; x++) EXPECT_EQ(shown[x], standard[x]) << "colour " << x;

    vga_set_palette_reg(1, 0x3F); // colour 1 now shows DAC entry 63 (white)
    EXPECT_EQ(render()[1], 0xFFFFFFu);
    vga_set_dac(63, 63, 0, 0); // and entry 63 turns red, for colours 1 and 15 alike
    shown = render();
    EXPECT_EQ(shown[1], 0xFF0000u);
    EXPECT_EQ(shown[15], 0xFF0000u);

    // The DAC through its ports: write index, three components, read back.
    vga_out(VGA_DAC_WRITE_INDEX, 200);
    // The index moves on after each third component, so 1, 2, 3 go to entry 200 and 4, 5, 6 to
    // entry 201.
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) vga_out(VGA_DAC_DATA, v);
    uint8_t r, g, b;
    vga_get_dac(201, &r, &g, &b);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0x040506);
    vga_out(VGA_DAC_READ_INDEX, 200);
    EXPECT_EQ(vga_in(VGA_DAC_DATA), 1);
    EXPECT_EQ(vga_in(VGA_DAC_DATA), 2);
    EXPECT_EQ(vga_in(VGA_DAC_DATA), 3);
    EXPECT_EQ(vga_in(VGA_DAC_DATA), 4);
}

TEST_F(Vga, DefaultDacAboveTheSixteenColoursHoldsGreysAndHueRings) {
    // In entries 0-63, bits 0-2 add 42 to blue, green and red, and bits 3-5 add 21 in the same
    // order. 0x14 has bits 2 and 4 set, giving red 42 and green 21; 0x3C has bits 2 to 5, giving
    // 63, 21, 21.
    struct Case {
        int index;
        uint8_t r, g, b;
    };
    // Entries 0-63 are the rgbRGB colours; 64-255 keep the 256-colour defaults.
    static const Case cases[] = {{0x14, 42, 21, 0},  {0x3C, 63, 21, 21}, {0x09, 0, 0, 63},
                                 {0x38, 21, 21, 21}, {64, 63, 31, 31},   {104, 0, 0, 28},
                                 {176, 0, 0, 16},    {247, 11, 12, 16},  {255, 0, 0, 0}};
    for (const Case &c : cases) {
        uint8_t r, g, b;
        vga_get_dac(c.index, &r, &g, &b);
        EXPECT_EQ(r, c.r) << "entry " << c.index;
        EXPECT_EQ(g, c.g) << "entry " << c.index;
        EXPECT_EQ(b, c.b) << "entry " << c.index;
    }
}

TEST_F(Vga, TextCellsUseTheFontColoursAndBlink) {
    ASSERT_EQ(vga_reset_mode(3), 0);
    ASSERT_EQ(vga_mode()->width, 640);
    ASSERT_EQ(vga_mode()->height, 400);
    // A cell is a character byte followed by its attribute byte, 80 cells to a row, so cell 81
    // starts at byte 162.
    vga_text_write(2 * 81, 'A'); // row 1, column 1
    vga_text_write(2 * 81 + 1, 0x1E);
    vga_text_write(2 * 82, 'A'); // row 1, column 2, blinking
    vga_text_write(2 * 82 + 1, 0x9E);
    for (bool blink_on : {true, false}) {
        std::vector<uint32_t> out(640 * 400);
        vga_render(out.data(), blink_on);
        for (int r = 0; r < 16; r++)
            for (int x = 0; x < 8; x++) {
                bool set = vga_font_8x16['A' * 16 + r] & (0x80 >> x);
                uint32_t want = set ? 0xFFFF55 : 0x0000AA;
                EXPECT_EQ(out[(16 + r) * 640 + 8 + x], want) << "row " << r << " x " << x;
                EXPECT_EQ(out[(16 + r) * 640 + 16 + x], blink_on ? want : 0x0000AAu) << "blink " << blink_on;
            }
    }
    // A loaded 8 x 8 font of two glyphs (codes 1 and 2): the screen becomes
    // 640 x 200 and codes beyond the table draw blank.
    uint8_t two[16] = {0xFF, 0, 0, 0, 0, 0, 0, 0x81, 0x0F, 0, 0, 0, 0, 0, 0, 0};
    vga_set_text_font(two, 8, 8, 1, sizeof two);
    ASSERT_EQ(vga_mode()->height, 200);
    vga_text_write(0, 1);
    vga_text_write(2, 3);
    vga_text_write(3, 0x07);
    std::vector<uint32_t> out(640 * 200);
    vga_render(out.data(), true);
    // Cell 0's attribute was not written here, so its grey on black comes from the mode reset.
    EXPECT_EQ(out[0], 0xAAAAAAu);
    EXPECT_EQ(out[7], 0xAAAAAAu);
    EXPECT_EQ(out[640], 0x000000u);
    EXPECT_EQ(out[7 * 640 + 7], 0xAAAAAAu);
    EXPECT_EQ(out[8], 0x000000u) << "code 3 lies beyond the table";
}

// The shipped .APA files: every entry "XX,", 255 glyphs, the same bytes as the
// adapter's built-in sets where both exist, double-line boxes distinct.
std::vector<int> read_apa(const char *name) {
    std::vector<int> bytes;
    std::string path = std::string(RVL_SOURCE_DIR) + "/resources/" + name;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return bytes;
    // a and b hold the last two characters read, so at the comma of "3C," they are '3' and 'C'. c
    // is an int so that EOF stays distinct from a character.
    int a = ' ', b = ' ', c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == ',') bytes.push_back(static_cast<int>(std::stoul(std::string{char(a), char(b)}, nullptr, 16)));
        a = b;
        b = c;
    }
    std::fclose(f);
    return bytes;
}

TEST(VgaFonts, ShippedFontFilesAreCompleteCodePage437Sets) {
    struct Case {
        const char *name;
        int height;
        const uint8_t *builtin;
    };
    static const Case cases[] = {
        {"8x16.APA", 16, vga_font_8x16}, {"8x14.APA", 14, vga_font_8x14}, {"8x8.APA", 8, nullptr}};
    for (const Case &c : cases) {
        std::vector<int> font = read_apa(c.name);
        ASSERT_EQ(font.size(), 255u * c.height) << c.name;
        auto glyph = [&](int code) {
            return std::vector<int>(font.begin() + (code - 1) * c.height, font.begin() + code * c.height);
        };
        for (int code = 1; code < 256; code++) {
            // The file table starts at code 1 and the built-in one at code 0: for code 65 at
            // height 16, row 0 is byte 1024 in the file and 1040 in the adapter. A null builtin
            // skips the comparison.
            for (int r = 0; c.builtin && r < c.height; r++)
                ASSERT_EQ(font[(code - 1) * c.height + r], c.builtin[code * c.height + r])
                    << c.name << " code " << code;
            std::vector<int> g = glyph(code);
            bool blank = true;
            for (int v : g) blank = blank && v == 0;
            EXPECT_EQ(blank, code == 0x20 || code == 0xFF) << c.name << " code " << code;
        }
        EXPECT_NE(glyph(0xCD), glyph(0xC4)) << c.name;
        EXPECT_NE(glyph(0xBA), glyph(0xB3)) << c.name;
        EXPECT_NE(glyph(0xC9), glyph(0xDA)) << c.name;
    }
}

} // namespace
