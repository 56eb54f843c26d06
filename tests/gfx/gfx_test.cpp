// Raster primitives checked pixel by pixel against the adapter's planes.
#include "gfx/gfx.h"

#include "platform/bios_video.h"
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr int BACKGROUND = 5; // 0101: two planes set, two clear, so every plane bit is checked

int pixel(int x, int y, int page = 0) {
    GfxAddress a = gfx_pixel_address(x, y, page);
    int c = 0;
    for (int plane = 3; plane >= 0; plane--) c = (c << 1) | ((vga_plane_byte(plane, a.offset) & a.mask) ? 1 : 0);
    return c;
}

// Every pixel of the box x0..x1, y0..y1 has the colour expected(x, y); the
// message names the first one that differs.
::testing::AssertionResult box_is(int x0, int y0, int x1, int y1, int page,
                                  const std::function<int(int, int)> &expected) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (pixel(x, y, page) != expected(x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") page " << page << " is "
                                                     << pixel(x, y, page) << ", expected " << expected(x, y);
    return ::testing::AssertionSuccess();
}

// Plain writes after an operation: write mode 0, bit mask 0xFF, map mask
// 0x0F and no set/reset must fill a byte with the value on every plane.
bool controller_in_default_state() {
    const uint32_t probe = 79; // last byte of line 0, untouched by the tests' drawing
    vga_mem_write(probe, 0xFF);
    bool ok = true;
    for (int plane = 0; plane < 4; plane++) ok = ok && vga_plane_byte(plane, probe) == 0xFF;
    vga_mem_write(probe, 0x00);
    for (int plane = 0; plane < 4; plane++) ok = ok && vga_plane_byte(plane, probe) == 0x00;
    return ok;
}

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(bios_set_mode(0x12), 0);
        gfx_fill_rect(0, 0, BACKGROUND, 64, 78 * 8 - 1); // all but the probe bytes
    }
};

TEST(GfxAddress, ByteAndMaskOfPixel) {
    struct Case {
        int x, y, page;
        uint32_t offset;
        uint8_t mask;
    };
    static const Case cases[] = {
        {0, 0, 0, 0, 0x80},      {9, 1, 0, 81, 0x40}, {639, 479, 0, 38399, 0x01}, {3, 2, 1, 0x8000 + 160, 0x10},
        {7, 0, 1, 0x8000, 0x01},
    };
    for (const Case &c : cases) {
        GfxAddress a = gfx_pixel_address(c.x, c.y, c.page);
        EXPECT_EQ(a.offset, c.offset) << c.x << "," << c.y << " page " << c.page;
        EXPECT_EQ(a.mask, c.mask) << c.x << "," << c.y << " page " << c.page;
    }
    EXPECT_TRUE(gfx_is_vga_class(18));
    EXPECT_FALSE(gfx_is_vga_class(16));
}

TEST_F(GfxTest, HorizontalRunsCoverExactlyTheirPixels) {
    struct Case {
        int x, n;
        int first, last;
    }; // expected pixels first..last, none when last < first
    static const Case cases[] = {
        {5, 20, 5, 24},   // partial, whole, partial
        {8, 8, 8, 15},    // one whole byte
        {3, 2, 3, 4},     // inside one byte
        {7, 2, 7, 8},     // straddles a byte boundary
        {12, 0, 12, 12},  // n = 0 draws one pixel
        {10, -1, 0, -1},  // n < 0 draws nothing
        {0, 600, 0, 599}, // long run
    };
    int y = 10;
    for (const Case &c : cases) {
        gfx_hline(10, 0, y, c.x, c.n);
        EXPECT_TRUE(box_is(0, y - 1, 620, y + 1, 0,
                           [&](int x, int yy) { return yy == y && x >= c.first && x <= c.last ? 10 : BACKGROUND; }))
            << "x " << c.x << " n " << c.n;
        gfx_hline(BACKGROUND, 0, y, 0, 620);
        EXPECT_TRUE(controller_in_default_state());
    }
}

TEST_F(GfxTest, VerticalRunsAndSinglePixels) {
    gfx_vline(12, 0, 3, 13, 5);
    gfx_vline(9, 0, 3, 20, 0);  // one pixel
    gfx_vline(9, 0, 3, 30, -2); // nothing
    gfx_put_pixel(3, 0, 40, 8);
    EXPECT_TRUE(box_is(0, 0, 40, 50, 0, [](int x, int y) {
        if (x == 13 && y >= 3 && y <= 7) return 12;
        if (x == 20 && y == 3) return 9;
        if (x == 8 && y == 40) return 3;
        return BACKGROUND;
    }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, PageOneIsTheSecondHalfOfThePlanes) {
    gfx_hline(7, 1, 2, 6, 12);
    gfx_vline(11, 1, 0, 1, 4);
    EXPECT_TRUE(box_is(0, 0, 30, 6, 1, [](int x, int y) {
        if (x == 1 && y <= 3) return 11;
        return y == 2 && x >= 6 && x <= 17 ? 7 : 0;
    }));
    EXPECT_TRUE(box_is(0, 0, 30, 6, 0, [](int, int) { return BACKGROUND; }));
    std::vector<uint8_t> row(12), column(4);
    gfx_read_hline(row.data(), 1, 2, 6, 12);
    gfx_read_vline(column.data(), 1, 0, 1, 4);
    EXPECT_EQ(row, std::vector<uint8_t>(12, 7));
    EXPECT_EQ(column, std::vector<uint8_t>(4, 11));
}

TEST_F(GfxTest, RunsFromBuffersWriteEachColourAndKeepNeighbours) {
    std::vector<uint8_t> colours(21);
    for (int k = 0; k < 21; k++) colours[k] = static_cast<uint8_t>((k * 7 + 3) & 15);
    gfx_hline_from(colours.data(), 0, 4, 3, 21); // from mid-byte to mid-byte
    gfx_vline_from(colours.data(), 0, 8, 30, 21);
    gfx_hline_from(colours.data(), 0, 2, 0, 0); // n = 0 touches nothing
    gfx_vline_from(colours.data(), 0, 2, 50, 0);
    EXPECT_TRUE(box_is(0, 0, 60, 32, 0, [&](int x, int y) {
        if (y == 4 && x >= 3 && x < 24) return int(colours[x - 3]);
        if (x == 30 && y >= 8 && y < 29) return int(colours[y - 8]);
        return BACKGROUND;
    }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, ReadersReturnWhatTheRunsWrote) {
    struct Case {
        int x, n;
    };
    static const Case cases[] = {{0, 16}, {5, 13}, {7, 1}, {9, 70}};
    for (const Case &c : cases) {
        std::vector<uint8_t> in(c.n), out(c.n, 0xEE), column(c.n, 0xEE);
        for (int k = 0; k < c.n; k++) in[k] = static_cast<uint8_t>((k * 5 + c.x) & 15);
        gfx_hline_from(in.data(), 0, 20, c.x, c.n);
        gfx_read_hline(out.data(), 0, 20, c.x, c.n);
        EXPECT_EQ(out, in) << "x " << c.x << " n " << c.n;
        gfx_vline_from(in.data(), 0, 0, c.x + 100, c.n);
        gfx_read_vline(column.data(), 0, 0, c.x + 100, c.n);
        EXPECT_EQ(column, in) << "x " << c.x << " n " << c.n;
    }
    uint8_t untouched = 0xEE;
    gfx_read_hline(&untouched, 0, 0, 0, 0);
    gfx_read_vline(&untouched, 0, 0, 0, -1);
    EXPECT_EQ(untouched, 0xEE);
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, SingleColourWritersHonourTheXorFunction) {
    vga_gc_write(GC_DATA_ROTATE, 0x18); // function select XOR, as a caller may leave it
    gfx_hline(3, 0, 1, 6, 12);
    gfx_vline(3, 0, 3, 2, 2);
    vga_gc_write(GC_DATA_ROTATE, 0);
    EXPECT_TRUE(box_is(0, 0, 24, 6, 0, [](int x, int y) {
        bool on = (y == 1 && x >= 6 && x <= 17) || (x == 2 && (y == 3 || y == 4));
        return on ? (BACKGROUND ^ 3) : BACKGROUND;
    }));
}

// Heights 2 5 5 1 0 0 0 0 0 3 over 9 columns from x = 6, baseline row 20.
const uint8_t kHeights[] = {2, 5, 5, 1, 0, 0, 0, 0, 0, 3};

int curve_row_colour(int x, int y, int outline, int fill) {
    int k = x - 6;
    if (k < 0 || k >= 9) return BACKGROUND;
    int a = kHeights[k], b = kHeights[k + 1];
    int lo = a < b ? a : b, hi = a < b ? b : a;
    if (y >= 20 - hi && y <= 20 - lo) return outline;
    if (fill >= 0 && y == 20) return outline;
    if (fill >= 0 && y > 20 - lo && y < 20) return fill;
    return BACKGROUND;
}

TEST_F(GfxTest, CurveJoinsConsecutivePointsAndNeedsNineColumns) {
    gfx_curve(kHeights, 14, 0, 20, 6, 8); // 8 columns: nothing
    EXPECT_TRUE(box_is(0, 10, 30, 22, 0, [](int, int) { return BACKGROUND; }));
    gfx_curve(kHeights, 14, 0, 20, 6, 9);
    // Spelled out for the first columns: 6 runs rows 15..18, 7 only row 15,
    // 8 rows 15..19, 9 rows 19..20, 14 rows 17..20.
    EXPECT_EQ(pixel(6, 14), BACKGROUND);
    EXPECT_EQ(pixel(6, 15), 14);
    EXPECT_EQ(pixel(6, 18), 14);
    EXPECT_EQ(pixel(6, 19), BACKGROUND);
    EXPECT_EQ(pixel(7, 16), BACKGROUND);
    EXPECT_EQ(pixel(14, 17), 14);
    EXPECT_EQ(pixel(15, 20), BACKGROUND);
    EXPECT_TRUE(box_is(0, 10, 30, 22, 0, [](int x, int y) { return curve_row_colour(x, y, 14, -1); }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, FilledCurveFillsDownToAnOutlinedBaseline) {
    gfx_curve_filled(kHeights, 14, 0, 20, 6, 9, 2);
    EXPECT_EQ(pixel(6, 19), 2);  // below the run 15..18
    EXPECT_EQ(pixel(6, 20), 14); // baseline in the outline colour
    EXPECT_TRUE(box_is(0, 10, 30, 22, 0, [](int x, int y) { return curve_row_colour(x, y, 14, 2); }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, RampCurvePaintsBelowThePointOnly) {
    const uint8_t heights[] = {3, 0, 1, 4};
    const uint8_t ramp[] = {0, 1, 2, 3, 4, 6};
    gfx_curve_ramp(heights, 15, 0, 30, 40, 4, ramp);
    EXPECT_TRUE(box_is(36, 24, 48, 32, 0, [](int x, int y) {
        int j = 30 - y; // height above the baseline
        switch (x) {
        case 40:
            return j == 0 ? 15 : (j == 1 ? 2 : (j == 2 ? 3 : BACKGROUND));
        case 42:
            return j == 0 ? 15 : BACKGROUND;
        case 43:
            return j == 0 ? 15 : (j >= 1 && j <= 3 ? j + 1 : BACKGROUND);
        default:
            return BACKGROUND;
        }
    }));
    EXPECT_TRUE(controller_in_default_state());
}

// Wide curves over many screen bytes at an odd start, against the column
// definition pixel by pixel.
TEST_F(GfxTest, CurvesAcrossManyBytesFollowTheColumnDefinition) {
    const int n = 37, x0 = 13, base = 40;
    std::vector<uint8_t> h(n + 1);
    uint32_t seed = 12345;
    for (int i = 0; i <= n; i++) {
        seed = seed * 1103515245u + 12345u;
        h[i] = static_cast<uint8_t>((seed >> 16) % 15);
    }
    const uint8_t ramp[16] = {0, 0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1};
    gfx_curve(h.data(), 14, 0, base, x0, n);
    gfx_curve_ramp(h.data(), 15, 0, base + 20, x0, n, ramp);
    EXPECT_TRUE(box_is(0, base - 16, 60, base + 22, 0, [&](int x, int y) {
        int k = x - x0;
        if (k < 0 || k >= n) return BACKGROUND;
        if (y <= base) {
            int lo = h[k] < h[k + 1] ? h[k] : h[k + 1], hi = h[k] < h[k + 1] ? h[k + 1] : h[k];
            return base - y >= lo && base - y <= hi ? 14 : BACKGROUND;
        }
        int j = base + 20 - y;
        if (j < 0 || j >= h[k]) return BACKGROUND;
        return j == 0 ? 15 : int(ramp[j + 1]);
    }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, RectanglesAreOnePixelWiderThanTheirWidth) {
    struct Case {
        int y, x, rows, width;
    };
    static const Case cases[] = {
        {2, 3, 4, 12},  // edges in different bytes, no whole byte
        {2, 5, 2, 30},  // whole bytes between the edges
        {9, 2, 1, 3},   // both edges in one byte
        {9, 20, 0, 0},  // width 0: one column; rows 0: one line
        {9, 40, 3, 7},  // exactly one aligned byte
        {9, 60, 2, -1}, // negative width: nothing
    };
    for (const Case &c : cases) {
        gfx_fill_rect(c.y, c.x, 9, c.rows, c.width);
        int lines = c.rows < 1 ? 1 : c.rows;
        EXPECT_TRUE(box_is(0, 0, 80, 16, 0,
                           [&](int x, int y) {
                               bool in = c.width >= 0 && x >= c.x && x <= c.x + c.width && y >= c.y && y < c.y + lines;
                               return in ? 9 : BACKGROUND;
                           }))
            << "x " << c.x << " width " << c.width << " rows " << c.rows;
        EXPECT_TRUE(controller_in_default_state());
        gfx_fill_rect(0, 0, BACKGROUND, 20, 100);
    }
}

TEST_F(GfxTest, PatternRectanglesAnchorAtTheLeftEdgeAndAlternate) {
    const int x0 = 5, y0 = 3, width = 20, rows = 5; // an odd count: one more A line
    gfx_pattern_rect(y0, x0, 0xC0, 0x0F, 1, rows, width);
    auto on = [&](int x, int y) {
        uint8_t p = ((y - y0) & 1) ? 0x0F : 0xC0;
        return (p >> (7 - (x - x0) % 8)) & 1;
    };
    auto inside = [&](int x, int y) { return x >= x0 && x <= x0 + width && y >= y0 && y < y0 + rows; };
    EXPECT_TRUE(box_is(0, 0, 40, 10, 0, [&](int x, int y) { return inside(x, y) && on(x, y) ? 1 : BACKGROUND; }));
    gfx_pattern_rect(y0, x0, 0x3F, 0xF0, 2, rows, width); // the complement: a two-colour dither
    EXPECT_TRUE(box_is(0, 0, 40, 10, 0, [&](int x, int y) { return inside(x, y) ? (on(x, y) ? 1 : 2) : BACKGROUND; }));
    EXPECT_TRUE(controller_in_default_state());
}

TEST_F(GfxTest, CellsAreCutAtTheirLimits) {
    gfx_fill_cell(4, 0, 10, 10, 3, 2, 100, 100); // whole 3 x 2 cell
    gfx_fill_cell(6, 0, 20, 10, 5, 5, 12, 21);   // cut to 3 x 2
    gfx_fill_cell(7, 0, 30, 10, 4, 4, 9, 40);    // right limit left of the cell: nothing
    EXPECT_TRUE(box_is(0, 0, 30, 40, 0, [](int x, int y) {
        if (x >= 10 && x <= 12 && y >= 10 && y <= 11) return 4;
        if (x >= 10 && x <= 12 && y >= 20 && y <= 21) return 6;
        return BACKGROUND;
    }));
}

// Each pixel of a block gets its own colour, so a pixel copied to the wrong
// place or plane shows.
int stripes(int x, int y) { return (x / 3 + y) % 16; }
void paint(int x0, int y0, int x1, int y1, int page, int (*colour)(int, int)) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) gfx_put_pixel(colour(x, y), page, y, x);
}

TEST_F(GfxTest, BlocksComeBackAsTheyWereSaved) {
    for (int page : {0, 1}) {
        paint(16, 8, 63, 27, page, stripes);
        ASSERT_EQ(gfx_block_bytes(20, 47), 6 * 20);
        std::vector<uint8_t> saved(4 * gfx_block_bytes(20, 47));
        gfx_save_block(page, 8, 16, 20, 47, saved.data());
        gfx_fill_rect_on(page, 0, 0, 9, 40, 100);
        gfx_restore_block(page, 8, 16, 20, 47, saved.data());
        EXPECT_TRUE(box_is(16, 8, 63, 27, page, stripes)) << page;
        EXPECT_TRUE(box_is(8, 8, 15, 27, page, [](int, int) { return 9; })) << "beside the block: untouched";
        EXPECT_TRUE(controller_in_default_state());
    }
    EXPECT_EQ(gfx_block_bytes(0, 47), 0);
    EXPECT_EQ(gfx_block_bytes(5, -1), 0);
}

TEST_F(GfxTest, BlockLinesMoveWithinTheBlock) {
    struct Case {
        int lines; // positive: down
    };
    for (Case c : {Case{3}, Case{-5}, Case{19}, Case{20}, Case{0}}) {
        paint(16, 8, 63, 27, 0, stripes);
        gfx_move_block_lines(0, 8, 16, 20, 47, c.lines);
        const int n = c.lines < 0 ? -c.lines : c.lines;
        EXPECT_TRUE(box_is(16, 8, 63, 27, 0, [&](int x, int y) {
            const int from = y - c.lines;
            const bool moved = n < 20 && from >= 8 && from <= 27;
            return moved ? stripes(x, from) : stripes(x, y); // lines left behind keep their picture
        })) << c.lines;
        EXPECT_TRUE(controller_in_default_state()) << c.lines;
    }
}

TEST_F(GfxTest, LinesExcludeTheirFarEnd) {
    gfx_line(12, 0, 10, 10, 20, 10); // vertical: rows 10..19
    gfx_line(12, 0, 30, 30, 30, 30); // a point: nothing
    gfx_line(13, 0, 40, 0, 42, 4);   // shallow: columns 0..3, y = 40 + x/2 rounded half up
    gfx_line(13, 0, 52, 4, 50, 0);   // the same line given backwards
    EXPECT_TRUE(box_is(0, 0, 40, 60, 0, [](int x, int y) {
        if (x == 10 && y >= 10 && y <= 19) return 12;
        static const int shallow[] = {40, 41, 41, 42};
        if (x <= 3 && (y == shallow[x] || y == shallow[x] + 10)) return 13;
        return BACKGROUND;
    }));
    gfx_line(0x80 | 3, 0, 10, 10, 12, 10); // bit 7 XORs
    EXPECT_EQ(pixel(10, 10), 12 ^ 3);
    EXPECT_EQ(pixel(10, 11), 12 ^ 3);
    EXPECT_EQ(pixel(10, 12), 12);
}

TEST_F(GfxTest, PaletteRegistersAndDacSwap) {
    uint8_t before = bios_get_palette_reg(12);
    EXPECT_EQ(gfx_set_palette_reg(12, 63), before);
    EXPECT_EQ(gfx_set_palette_reg(12, before), 63);

    uint8_t r0[16], g0[16], b0[16];
    for (int i = 0; i < 16; i++) bios_get_dac(bios_get_palette_reg(i), &r0[i], &g0[i], &b0[i]);
    uint8_t r[16], g[16], b[16];
    for (int i = 0; i < 16; i++) {
        r[i] = static_cast<uint8_t>(i);
        g[i] = static_cast<uint8_t>(63 - i);
        b[i] = static_cast<uint8_t>(i * 2);
    }
    gfx_swap_dac(r, g, b);
    for (int i = 0; i < 16; i++) {
        uint8_t rr, gg, bb;
        bios_get_dac(bios_get_palette_reg(i), &rr, &gg, &bb);
        EXPECT_EQ(rr, i);
        EXPECT_EQ(gg, 63 - i);
        EXPECT_EQ(bb, i * 2);
        EXPECT_EQ(r[i], r0[i]); // the arrays now hold the old palette
        EXPECT_EQ(g[i], g0[i]);
        EXPECT_EQ(b[i], b0[i]);
    }
    gfx_swap_dac(r, g, b); // and a second swap puts it back
    for (int i = 0; i < 16; i++) {
        uint8_t rr, gg, bb;
        bios_get_dac(bios_get_palette_reg(i), &rr, &gg, &bb);
        EXPECT_EQ(rr, r0[i]);
        EXPECT_EQ(gg, g0[i]);
        EXPECT_EQ(bb, b0[i]);
    }
}

TEST(GfxRamp, ShadeRampOfTheTimeFrequencyPlane) {
    uint8_t ramp[16] = {};
    gfx_make_ramp(ramp, 15, 35, 24);
    const uint8_t expected[15] = {24, 28, 32, 36, 40, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63};
    for (int i = 0; i < 15; i++) EXPECT_EQ(ramp[i], expected[i]) << "entry " << i;
    EXPECT_EQ(ramp[15], 0);
    uint8_t short_ramp[2] = {99, 99};
    gfx_make_ramp(short_ramp, 2, 35, 24); // no first third: 24 + i * 17 + 11
    EXPECT_EQ(short_ramp[0], 35);
    EXPECT_EQ(short_ramp[1], 52);
    gfx_make_ramp(short_ramp, 0, 35, 24); // nothing
    EXPECT_EQ(short_ramp[0], 35);
}

} // namespace
