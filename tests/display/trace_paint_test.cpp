// Trace-table painting checked pixel by pixel against the adapter's planes:
// row geometry and lookups, the three display types, packet boundaries,
// segment and region overlays, the panel's cells, row labels and ruler, and
// the paint walk's bookkeeping.
#include "data/basis_block.h"
#include "data/dataset.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "display/colour.h"
#include "display/overlay.h"
#include "display/panel_draw.h"
#include "display/trace_paint.h"
#include "display/trace_rows.h"
#include "gfx/gfx.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "shell/config.h"
#include "shell/font.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Paints traces, marks and the panel in video mode 0x12 and reads the result back from the bit
// planes. pixel is the basis: box_is compares a rectangle of pixels with a function giving the
// expected colour, glyph_pixel serves as that function for text, and screen copies the planes to
// show that nothing changed. The fixture holds one data set and one window. make has to come
// first, because it creates the data set whose settings view then writes; scroll, top trace and
// window size follow before the paint call.
constexpr int BG = 5; // window background: 0101 checks every plane bit
constexpr int FG = 15;
// TWODCOLORS defaults: 0 1 9 3 11 2 10 4 12 6.
constexpr uint8_t COLOURS[10] = {0, 1, 9, 3, 11, 2, 10, 4, 12, 6};

// A plane holds one bit of the four-bit colour. Plane 3 is read first and shifted up by the
// others, so bits set in planes 2 and 0 give 0101 = 5.
int pixel(int x, int y) {
    GfxAddress a = gfx_pixel_address(x, y, 0);
    int c = 0;
    for (int plane = 3; plane >= 0; plane--) c = (c << 1) | ((vga_plane_byte(plane, a.offset) & a.mask) ? 1 : 0);
    return c;
}

::testing::AssertionResult box_is(int x0, int y0, int x1, int y1, const std::function<int(int, int)> &expected) {
    // Both corners belong to the box: (0, 0) to (15, 9) is 16 x 10 pixels. The scan stops at the
    // first mismatch, so the message names the topmost wrong pixel, and the leftmost one on that
    // line.
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            if (pixel(x, y) != expected(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << pixel(x, y) << ", expected " << expected(x, y);
    return ::testing::AssertionSuccess();
}

// 80 bytes hold the 640 one-bit pixels of a line, so the copy has 4 x 80 x 480 = 153600 bytes,
// plane after plane.
std::vector<uint8_t> screen() {
    std::vector<uint8_t> s;
    for (int plane = 0; plane < 4; plane++)
        for (uint32_t o = 0; o < 80u * 480u; o++) s.push_back(vga_plane_byte(plane, o));
    return s;
}

// Glyph pixels of `text` at (x, y): font bit set -> fg; clear -> bg, or
// unchanged (-1) for transparent glyph text.
int glyph_pixel(const std::string &text, int x0, int y0, int x, int y, int fg, int bg) {
    // A character cell is 8 x 16 pixels with the leftmost pixel in the top bit. For x = x0 + 13
    // this gives character 1, column 5 and the mask 0x80 >> 5 = 0x04. Callers keep x at or right
    // of x0. Past the end of the text or outside the 16 rows the answer is bg.
    int k = (x - x0) / 8, col = (x - x0) % 8, row = y - y0;
    if (k < 0 || k >= static_cast<int>(text.size()) || row < 0 || row >= 16) return bg;
    const uint8_t *g = font_glyph(static_cast<uint8_t>(text[k]));
    bool on = g && (g[row * font_row_bytes()] & (0x80 >> col));
    return on ? fg : bg;
}

class PaintTest : public ::testing::Test {
protected:
    DataSet *ds = nullptr;
    Window w{};

    void SetUp() override {
        // The order matters: the drive must be mounted before the font is read from it, and the
        // video mode set before the fill draws. The defaults supply the colours that the COLOURS
        // table repeats.
        dos_reset();
        ASSERT_EQ(dos_mount('C', RVL_SOURCE_DIR "/resources"), 0);
        config_set_defaults();
        mem_fail_at(0);
        ASSERT_EQ(bios_set_mode(0x12), 0);
        ASSERT_GT(font_load(8, 16, "C:\\"), 0);
        gfx_fill_rect(0, 0, BG, 480, 639);
        set_window(0, 0, 400, 640);
    }
    void TearDown() override {
        dataset_close(ds);
        // Disarms an allocation failure that a test left behind when an assertion ended it early.
        mem_fail_at(0);
        font_unload();
        dos_reset();
    }

    // Full screen window without a frame; the inner area at (top, left) and
    // the panel below it down to row 479.
    void set_window(int top, int left, int height, int width) {
        // Starts from an empty window, so a second call in a test also clears the flags and puts
        // the colours back. Edges are inclusive, hence the - 1 for bottom and right. An attribute
        // byte has the background in its high half and the text colour in its low half: 5 and 15
        // give 0x5F.
        w = Window{};
        w.top = 0, w.left = 0, w.bottom = 479, w.right = 639, w.height = 480, w.width = 640;
        w.inner_top = static_cast<int16_t>(top), w.inner_left = static_cast<int16_t>(left);
        w.inner_height = static_cast<int16_t>(height), w.inner_width = static_cast<int16_t>(width);
        w.inner_bottom = static_cast<int16_t>(top + height - 1), w.inner_right = static_cast<int16_t>(left + width - 1);
        w.normal = w.current = static_cast<uint8_t>(BG << 4 | FG);
        w.emphasis = w.highlight = 0x1E;
    }

    // Traces with the given values, renumbered, with statistics and a linear
    // scale 0..scale_max.
    void make(const std::vector<std::vector<int32_t>> &rows, int32_t scale_max = 100) {
        ASSERT_EQ(dataset_new(&ds, nullptr), DATASET_OK);
        for (const auto &r : rows) {
            // Inserted behind the current last trace, so the rows keep the order of the argument.
            int t = trace_insert(ds, ds->last_trace, static_cast<int>(r.size()), 1);
            ASSERT_GE(t, 0);
            trace_write_longs(ds->directory.entries[t].block, r.data(), 0, static_cast<int>(r.size()));
        }
        dataset_renumber(ds);
        ASSERT_EQ(dataset_statistics(ds), 0);
        // The fixed linear scale makes heights predictable. With the default 0..100 and rows of 16
        // lines, the value 50 stands 7 pixels high out of 14.
        le_put32(ds->view + VIEW_SCALE_MIN, 0);
        le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(scale_max));
        le_put16(ds->view + VIEW_LOG_PARAM, 0);
        le_put16(ds->view + VIEW_SCALE_TO_IMAGE, 0);
        le_put16(ds->view + VIEW_COEF_ORDER, 0);
        ASSERT_NE(ds->panel, nullptr);
        // Turns the panel's switches off, so that labels, ruler and packet boundaries appear only
        // where a test asks for them.
        std::memset(ds->panel, 0, PANEL_SWITCHES);
    }
    void view(int type, int zoom_x, int zoom_y, int row_height) {
        le_put16(ds->view + VIEW_KIND, static_cast<uint16_t>(type));
        le_put16(ds->view + VIEW_X_ZOOM, static_cast<uint16_t>(zoom_x));
        le_put16(ds->view + VIEW_Y_ZOOM, static_cast<uint16_t>(zoom_y));
        le_put16(ds->view + VIEW_ROW_HEIGHT, static_cast<uint16_t>(row_height));
    }
    // Returns directory indices in row order, so that tests can name a trace by its row. Entry 0
    // is the root. The scan begins with the entry it is given, which is why the loop goes on from
    // the next link and not from i.
    std::vector<int> traces() const {
        std::vector<int> out;
        const NodeEntry *t = ds->directory.entries;
        for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE))
            out.push_back(i);
        return out;
    }
    // Replaces the whole flag word instead of adding a bit.
    void set_flags(int trace, uint16_t flags) { le_put16(ds->directory.entries[trace].block + TRC_FLAGS, flags); }
};

std::vector<int32_t> constant(int n, int32_t v) { return std::vector<int32_t>(static_cast<size_t>(n), v); }

std::vector<int32_t> ramp(int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; i++) v.push_back(i);
    return v;
}

// --- geometry and lookups -----------------------------------------------------------

TEST_F(PaintTest, RowGeometryByDisplayType) {
    make({ramp(100), ramp(100), ramp(100), ramp(100)});
    std::vector<int> t = traces();
    // top and trace are row numbers that t turns into directory indices. The geometry is filled in
    // even when row_locate reports the row as outside the window, so the loop checks it in both
    // cases.
    struct Case {
        int type, zoom_x, zoom_y, row_height, scroll, top, trace, height;
        int rc_ok, row_top, row_bottom, x0, columns, first_visible, count;
    };
    static const Case cases[] = {
        {0, 3, 1, 16, 0, 0, 0, 400, 1, 0, 15, 0, 300, 0, 100}, // zoom 3: 100 samples cover 300 columns
        {0, 3, 1, 16, 0, 0, 2, 400, 1, 32, 47, 0, 300, 0, 100},
        {0, 3, 1, 16, 10, 0, 0, 400, 1, 0, 15, 0, 270, 10, 90},  // scrolled by 10 samples
        {0, 1, 1, 16, 0, 1, 0, 400, 0, -16, -1, 0, 100, 0, 100}, // above the top trace
        {0, 1, 1, 16, 0, 0, 2, 40, 0, 32, 47, 0, 100, 0, 100},   // below the window
        {1, 2, 2, 16, 0, 0, 2, 400, 1, 4, 5, 0, 200, 0, 100},    // colour band: zoom_y lines per trace
        {2, 1, 1, 16, 0, 0, 0, 400, 1, 0, 16, 3, 100, 0, 100},   // filled: top row shifted 3 right
        {2, 1, 1, 16, 0, 0, 3, 400, 1, 9, 25, 0, 100, 0, 100},   // filled: the bottom row unshifted
        {0, 1, 1, 16, 500, 0, 0, 400, 1, 0, 15, 0, 0, 100, 0},   // scrolled past the end
    };
    for (const Case &c : cases) {
        view(c.type, c.zoom_x, c.zoom_y, c.row_height);
        ds->scroll = static_cast<int16_t>(c.scroll);
        ds->top_trace = static_cast<int16_t>(t[static_cast<size_t>(c.top)]);
        set_window(0, 0, c.height, 640);
        RowGeometry g;
        int rc = row_locate(&g, &w, ds, t[static_cast<size_t>(c.trace)], ROW_PAINT);
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " trace " << c.trace << " scroll " << c.scroll);
        EXPECT_EQ(rc >= 0, c.rc_ok == 1);
        EXPECT_EQ(g.row_top, c.row_top);
        EXPECT_EQ(g.row_bottom, c.row_bottom);
        EXPECT_EQ(g.x0, c.x0);
        EXPECT_EQ(g.visible_columns, c.columns);
        EXPECT_EQ(g.first_visible, c.first_visible);
        EXPECT_EQ(g.visible_count, c.count);
    }
}

TEST_F(PaintTest, SamplesAndColumnsConvertBothWays) {
    make({ramp(100), ramp(100), ramp(100)});
    std::vector<int> t = traces();
    struct Case {
        int type, zoom, scroll, trace, sample, x; // sample_to_x(sample) == x
        int column, sample_at;                    // x_to_sample(column) == sample_at
    };
    // With zoom 3 and scroll 10, sample 20 is at (20 - 10) * 3 = 30, and column 5 is sample 10 + 5
    // / 3 = 11. Sample 223 lands on 639, the last column, and 224 on 642, outside. Column 270,
    // just behind the last sample, still gives 100, while 639 gives -1. In the filled type row 1
    // of three starts at column 1, so column 0 lies left of it and has no sample.
    static const Case cases[] = {
        {0, 3, 10, 0, 10, 0, 0, 10},      {0, 3, 10, 0, 20, 30, 5, 11},     {0, 3, 10, 0, 9, -1, 200, 76},
        {0, 3, 10, 0, 223, 639, 639, -1}, {0, 3, 10, 0, 224, -1, 270, 100}, {2, 1, 0, 0, 0, 2, 2, 0},
        {2, 1, 0, 2, 0, 0, 0, 0},         {2, 1, 0, 1, 5, 6, 0, -1},
    };
    for (const Case &c : cases) {
        view(c.type, c.zoom, 1, 16);
        ds->scroll = static_cast<int16_t>(c.scroll);
        RowGeometry g;
        ASSERT_GE(row_locate(&g, &w, ds, t[static_cast<size_t>(c.trace)], ROW_PAINT), 0);
        EXPECT_EQ(sample_to_x(&g, c.sample), c.x) << "type " << c.type << " sample " << c.sample;
        EXPECT_EQ(x_to_sample(&g, c.column), c.sample_at) << "type " << c.type << " column " << c.column;
    }
}

TEST_F(PaintTest, HitTestFindsTheTraceAndSampleUnderThePixel) {
    make({ramp(100), ramp(100), ramp(100), ramp(100)});
    std::vector<int> t = traces();
    struct Case {
        int type, zoom_x, zoom_y, cursor, y, x;
        int hit, trace, sample;
    };
    static const Case cases[] = {
        {0, 1, 1, 0, 0, 0, 1, 0, 0},     {0, 1, 1, 0, 15, 7, 1, 0, 7}, {0, 1, 1, 0, 16, 0, 1, 1, 0},
        {0, 3, 1, 3, 63, 30, 1, 3, 10},  {0, 1, 1, 3, 2, 0, 1, 0, 0}, // searched back from the cursor
        {0, 1, 1, 0, 64, 0, 0, -1, -1},                               // below the last row
        {0, 1, 1, 0, 0, 640, 0, -1, -1},                              // outside the window
        {1, 1, 2, 0, 5, 4, 1, 2, 4},     {1, 1, 2, 3, 0, 0, 1, 0, 0}, // colour bands by image row
        {2, 1, 1, 0, 18, 4, 1, 1, 2}, // filled: (18 - 16 + 1) / 3 = row 1, shifted 2 right
    };
    for (const Case &c : cases) {
        view(c.type, c.zoom_x, c.zoom_y, 16);
        ds->cursor_trace = static_cast<int16_t>(t[static_cast<size_t>(c.cursor)]);
        int trace = -1, sample = -1;
        int hit = trace_hit(&w, ds, c.y, c.x, &trace, &sample);
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " at (" << c.y << ", " << c.x << ")");
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(trace, c.trace < 0 ? -1 : t[static_cast<size_t>(c.trace)]);
        EXPECT_EQ(sample, c.sample);
    }
    EXPECT_EQ(trace_row_number(ds, t[2]), 2);
    EXPECT_EQ(trace_row_number(ds, 0), ROW_ERR); // the root is no trace
}

TEST_F(PaintTest, TracePositionOfCursorsAndMarkers) {
    make({ramp(100), ramp(100)});
    std::vector<int> t = traces();
    view(0, 2, 1, 16);
    TracePosition p;
    ASSERT_EQ(trace_position(&w, ds, t[1], 7, &p), 1);
    EXPECT_EQ(p.y, 16);
    EXPECT_EQ(p.x, 14);
    EXPECT_TRUE(p.visible);
    ds->scroll = 10;
    ASSERT_EQ(trace_position(&w, ds, t[1], 7, &p), 1);
    // At scroll 10 sample 7 lies left of the window, yet the call still returns 1 and only visible
    // turns false. The 0 below is kept for a node that is not a trace.
    EXPECT_FALSE(p.visible); // scrolled off the left edge
    EXPECT_EQ(trace_position(&w, ds, 0, 7, &p), 0);
}

// --- rows ----------------------------------------------------------------------------

TEST_F(PaintTest, WaveformRowsSitOnTheirBaselinesAndErase) {
    // Full scale, zero and half scale: heights 14, 0 and 7 in 16-pixel rows.
    make({constant(100, 100), constant(100, 0), constant(100, 50)});
    struct Case {
        int zoom, scroll, last_column;
    };
    // The curve stops one column before the last sample: (100 - 1) * 3 - 1 = 296. At scroll 90 ten
    // samples are left, which still draw up to 9 - 1 = 8. At scroll 91 nine are left and no curve
    // is drawn, which -1 stands for.
    static const Case cases[] = {{1, 0, 98}, {3, 0, 296}, {1, 90, 8}, {1, 91, -1}};
    const int curve_row[3] = {0, 30, 39};
    for (const Case &c : cases) {
        gfx_fill_rect(0, 0, BG, 480, 639);
        view(0, c.zoom, 1, 16);
        ds->scroll = static_cast<int16_t>(c.scroll);
        for (int t : traces()) ASSERT_EQ(paint_trace(&w, ds, t, 1), 0);
        EXPECT_TRUE(box_is(0, 0, 639, 50,
                           [&](int x, int y) {
                               bool on =
                                   x <= c.last_column && (y == curve_row[0] || y == curve_row[1] || y == curve_row[2]);
                               return on ? COLOURS[0] : BG;
                           }))
            << "zoom " << c.zoom << " scroll " << c.scroll;
        // The last argument 0 repeats the same drawing as an erase, which has to leave pure
        // background.
        for (int t : traces()) ASSERT_EQ(paint_trace(&w, ds, t, 0), 0);
        EXPECT_TRUE(box_is(0, 0, 639, 50, [](int, int) { return BG; })) << "erased, zoom " << c.zoom;
    }
}

TEST_F(PaintTest, ColourBandsTakeTheirBandColoursOnZoomYLines) {
    const std::vector<std::vector<int32_t>> image = {{5, 15, 45, 95}, {95, 45, 15, 5}, {85, 85, 5, 5}};
    make(image, 90);
    view(1, 2, 2, 16);
    // The table is derived from the scale, so it is built after make has set that and before the
    // first band is painted.
    ASSERT_EQ(build_colour_table(ds), COLOUR_OK);
    // Linear thresholds 0, 10, ..., 90: 5 -> band 0, 15 -> 1, 45 -> 4, 85 -> 8, 95 -> 9.
    auto band = [](int32_t v) { return v >= 90 ? 9 : v / 10; };
    for (int t : traces()) ASSERT_EQ(paint_trace(&w, ds, t, 1), 0);
    EXPECT_TRUE(box_is(0, 0, 15, 9, [&](int x, int y) {
        if (x >= 8 || y >= 6) return BG;
        return static_cast<int>(COLOURS[band(image[static_cast<size_t>(y / 2)][static_cast<size_t>(x / 2)])]);
    }));
    for (int t : traces()) ASSERT_EQ(paint_trace(&w, ds, t, 0), 0);
    EXPECT_TRUE(box_is(0, 0, 15, 9, [](int, int) { return BG; }));
}

TEST_F(PaintTest, FilledRowsAreThreePixelsApartAndOnePixelLeft) {
    make({constant(20, 100), constant(20, 100), constant(20, 100)});
    view(2, 1, 1, 16);
    for (int t : traces()) ASSERT_EQ(paint_trace(&w, ds, t, 1), 0);
    for (int k = 0; k < 3; k++) {
        int base = 3 * k + 15, x0 = 2 - k;
        EXPECT_EQ(pixel(x0 + 19, base), COLOURS[0]) << "row " << k << " baseline ends at column " << x0 + 19;
        EXPECT_EQ(pixel(x0 + 20, base), BG) << "row " << k;
    }
    // The lowest row's fill hides the rows above it: its ramp at height j is colours[(j + 1) * 10 / 16].
    EXPECT_EQ(pixel(0, 21 - 3), COLOURS[4 * 10 / 16]);
    // Height 13 takes index 14 * 10 / 16 = 8; height 3 above took 4 * 10 / 16 = 2.
    EXPECT_EQ(pixel(0, 21 - 13), COLOURS[14 * 10 / 16]);
    EXPECT_EQ(pixel(0, 21 - 14), BG); // heights reach 14: the curve point itself is not drawn
}

TEST_F(PaintTest, ReadFailureLeavesTheRowUnpainted) {
    make({constant(100, 100)});
    view(0, 1, 1, 16);
    std::vector<uint8_t> before = screen();
    mem_fail_at(1);
    EXPECT_EQ(paint_trace(&w, ds, traces()[0], 1), PAINT_ERR);
    // Armed anew, so that the walk over the window meets a failure of its own.
    mem_fail_at(1);
    EXPECT_EQ(trace_window_paint(&w, ds), PAINT_ERR);
    mem_fail_at(0);
    // An unchanged screen shows that neither call had drawn when its allocation failed. The paint
    // after it succeeds, so a failure leaves nothing behind that blocks the next try.
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(trace_window_paint(&w, ds), PAINT_OK);
    EXPECT_NE(screen(), before);
}

// --- packet boundaries and overlays ------------------------------------------------------

// A level trace of 16 samples with two packets of 8 (the second chosen).
int add_basis(DataSet *ds, int trace, uint16_t chosen_flags) {
    int f = node_create(&ds->directory, trace, NODE_FILTER, static_cast<int16_t>(basis_block_size(2)));
    if (f < 0) return f;
    uint8_t *b = ds->directory.entries[f].block;
    le_put16(b + BASIS_COUNT, 2);
    // First and last are both inside a packet: 0..7 and 8..15, which needs a trace of 16 samples.
    // Only the second entry receives chosen_flags.
    for (int i = 0; i < 2; i++) {
        uint8_t *e = b + BASIS_ENTRIES + i * BASIS_ENTRY_SIZE;
        le_put16(e + BENTRY_FLAGS, i == 1 ? chosen_flags : 0);
        le_put16(e + BENTRY_LEVEL, 1);
        le_put16(e + BENTRY_FREQUENCY, static_cast<uint16_t>(i));
        le_put16(e + BENTRY_FIRST, static_cast<uint16_t>(8 * i));
        le_put16(e + BENTRY_LAST, static_cast<uint16_t>(8 * i + 7));
    }
    return f;
}

TEST_F(PaintTest, PacketBoundariesOnLevelRows) {
    make({constant(16, 0)});
    int t = traces()[0];
    set_flags(t, TRACE_LEVEL);
    ASSERT_GE(add_basis(ds, t, 0), 0);
    view(0, 2, 1, 16);
    struct Case {
        uint8_t boundaries;
        uint16_t flags;
        bool drawn;
    };
    // Boundaries need the panel switch and a level or basis flag together. A data trace draws none
    // even with the switch on, although it has the same packet block.
    static const Case cases[] = {
        {1, TRACE_LEVEL, true}, {0, TRACE_LEVEL, false}, {1, TRACE_DATA, false}, {1, TRACE_BASIS, true}};
    for (const Case &c : cases) {
        gfx_fill_rect(0, 0, BG, 480, 639);
        ds->panel[PANEL_BOUNDARIES] = c.boundaries;
        set_flags(t, c.flags);
        ASSERT_EQ(paint_trace(&w, ds, t, 1), 0);
        // The curve's colour depends on the trace flags, which differ between the cases, so it is
        // looked up instead of written down.
        const int curve = node_colour(1, c.flags, COLOURS, BG);
        EXPECT_TRUE(box_is(0, 0, 40, 16,
                           [&](int x, int y) {
                               // The curve ends at (16 - 1) * 2 - 1 = 29. The boundaries stand at
                               // samples 0, 8 and 16, the last being the end of the second packet,
                               // which zoom 2 puts at columns 0, 16 and 32. They leave the top
                               // line of the row free.
                               if (y == 14 && x <= 29)
                                   return curve; // the flat curve on the baseline, over the boundaries
                               bool line = c.drawn && (x == 0 || x == 16 || x == 32) && y >= 1 && y <= 15;
                               return line ? COLOURS[0] : BG;
                           }))
            << "switch " << int(c.boundaries) << " flags " << c.flags;
    }
}

TEST_F(PaintTest, ChosenPacketsAreHighlightedUnderTheirBoundaries) {
    make({constant(16, 50)});
    int t = traces()[0];
    set_flags(t, TRACE_LEVEL);
    ASSERT_GE(add_basis(ds, t, 1), 0); // the second packet, samples 8..15, is chosen
    view(0, 2, 1, 16);
    ds->panel[PANEL_BOUNDARIES] = 1;
    ASSERT_EQ(paint_trace(&w, ds, t, 1), 0);
    // Height 7: the curve on row 7, the chosen packet filled below it in colours[4].
    EXPECT_EQ(pixel(20, 7), COLOURS[1]);
    EXPECT_EQ(pixel(20, 10), COLOURS[4]);
    EXPECT_EQ(pixel(20, 14), COLOURS[4]);
    EXPECT_EQ(pixel(8, 10), BG);          // the first packet is not chosen
    EXPECT_EQ(pixel(16, 10), COLOURS[0]); // its boundary stays on top of the fill
}

TEST_F(PaintTest, SegmentHighlightScrolledWithItsLabelAndErased) {
    make({constant(40, 50), constant(40, 50)});
    std::vector<int> t = traces();
    view(0, 1, 1, 16);
    // The arguments are a first sample and a length, so the segment covers samples 10..29. The
    // scroll of 20 set below cuts off its first half.
    int s = node_add_segment(ds, t[0], 10, 20);
    ASSERT_GT(s, 0);
    uint8_t *b = ds->directory.entries[s].block;
    // This number is what the label shows, padded to two characters.
    le_put16(b + MARK_PLACE_POS, 3);
    ds->scroll = 20;
    struct Case {
        uint16_t display;
        int outline, fill;
    };
    // A selected segment changes outline and fill together, so it can be told from a plain one by
    // either colour.
    static const Case cases[] = {{0, COLOURS[0], COLOURS[4]}, {MARK_SELECTED, COLOURS[5], COLOURS[9]}};
    for (const Case &c : cases) {
        gfx_fill_rect(0, 0, BG, 480, 639);
        le_put16(b + MARK_DISPLAY, c.display);
        ASSERT_EQ(paint_segment(&w, ds, s, 1), 0);
        // Samples 20..29 at columns 0..9: height 7 above the baseline at row 14.
        EXPECT_TRUE(box_is(0, 0, 20, 16,
                           [&](int x, int y) {
                               if (x > 9) return BG;
                               return y == 7 ? c.outline : (y >= 8 && y <= 14) ? c.fill : BG;
                           }))
            << "display " << c.display;
    }
    // Labelled: " 3" at the row top over the column of sample 20, then erased.
    gfx_fill_rect(0, 0, BG, 480, 639);
    le_put16(b + MARK_DISPLAY, MARK_LABELLED);
    ASSERT_EQ(paint_segment(&w, ds, s, 1), 0);
    EXPECT_TRUE(box_is(8, 0, 15, 6, [](int x, int y) { return glyph_pixel(" 3", 0, 0, x, y, FG, BG); }));
    // The erase has to take the label away too, which lies above the highlight.
    ASSERT_EQ(paint_segment(&w, ds, s, 0), 0);
    EXPECT_TRUE(box_is(0, 0, 40, 16, [](int, int) { return BG; }));
    // A segment whose row is scrolled out draws nothing.
    ds->top_trace = static_cast<int16_t>(t[1]);
    ASSERT_EQ(paint_segment(&w, ds, s, 1), 0);
    EXPECT_TRUE(box_is(0, 0, 40, 16, [](int, int) { return BG; }));
}

// A region list of `type` over items {row, trace, first, last}.
int add_region(DataSet *ds, uint8_t type, const std::vector<std::vector<int>> &items, uint16_t display) {
    // The node hangs directly under the root. An item is four 16-bit words, 8 bytes, in the order
    // row, trace, first, last, so the trace word of item 1 lies 8 + 2 = 10 bytes behind
    // MARK_ITEMS.
    int n = node_create(&ds->directory, 0, type, static_cast<int16_t>(NODE_SIZE_MARK_HEADER + 8 * items.size()));
    if (n < 0) return n;
    uint8_t *b = ds->directory.entries[n].block;
    le_put16(b + MARK_PLACE_POS, 1);
    le_put16(b + MARK_DISPLAY, display);
    for (size_t i = 0; i < items.size(); i++)
        for (size_t k = 0; k < 4; k++) le_put16(b + MARK_ITEMS + 8 * i + 2 * k, static_cast<uint16_t>(items[i][k]));
    return n;
}

TEST_F(PaintTest, RegionOutlinesOnImages) {
    std::vector<std::vector<int32_t>> image(30, constant(8, 5));
    make(image);
    std::vector<int> t = traces();
    view(1, 1, 1, 16);
    const int bg = 14;
    // Attribute and fill change together: the painters go by the window's attribute, while box_is
    // sees what is on the screen.
    w.normal = w.current = static_cast<uint8_t>(bg << 4 | FG);
    gfx_fill_rect(0, 0, bg, 480, 639);
    // A rectangle from trace 20, samples 1..3, to trace 22; selected on a
    // background of 14 it takes colours[8].
    int box = add_region(ds, NODE_REGIONS_9, {{20, t[20], 1, 3}, {22, t[22], 1, 3}}, MARK_SELECTED);
    ASSERT_GT(box, 0);
    ASSERT_EQ(paint_region_box(&w, ds, box, 1), 0);
    EXPECT_TRUE(box_is(0, 18, 10, 24, [&](int x, int y) {
        // The two items give the top and bottom edge. Row 21 between them has no item, yet the
        // sides cross it at samples 1 and 3, and (2, 21) inside stays background.
        bool edge = ((y == 20 || y == 22) && x >= 1 && x <= 3) || ((x == 1 || x == 3) && y >= 20 && y <= 22);
        return edge ? COLOURS[8] : bg;
    }));
    // Runs of rows 25 (samples 2..5) and 26 (samples 1..3): outlines where no
    // neighbouring run covers the run, in the plain colour.
    gfx_fill_rect(0, 0, bg, 480, 639);
    int runs = add_region(ds, NODE_REGIONS_12, {{25, t[25], 2, 5}, {26, t[26], 1, 3}}, 0);
    ASSERT_GT(runs, 0);
    ASSERT_EQ(paint_region_runs(&w, ds, runs, 1), 0);
    EXPECT_TRUE(box_is(0, 24, 7, 27, [](int x, int y) {
        // Both runs come out solid. Bands are one line high here, row 25 has no run above it and
        // row 26 none below it, so the outlines cover the runs entirely.
        bool on = (y == 25 && x >= 2 && x <= 5) || (y == 26 && x >= 1 && x <= 3);
        return on ? REGION_COLOUR_PLAIN : bg;
    }));
    // Type 11 has no picture.
    std::vector<uint8_t> before = screen();
    int other = add_region(ds, NODE_REGIONS_11, {{1, t[1], 0, 7}}, 1);
    // The type still has a painter, one that returns 0 without drawing, so a caller can look it up
    // and call it like the others.
    ASSERT_EQ(node_painter(NODE_REGIONS_11)(&w, ds, other, 1), 0);
    EXPECT_EQ(screen(), before);
}

// Segments and region runs whose trace word names no loadable trace (0, a
// node that is not a trace, one past the directory) are skipped; the entries
// beside them still draw.
TEST_F(PaintTest, MarksNamingNoTraceAreSkipped) {
    std::vector<std::vector<int32_t>> image(30, constant(8, 5));
    make(image);
    std::vector<int> t = traces();
    const int bg = 14;
    w.normal = w.current = static_cast<uint8_t>(bg << 4 | FG);
    // -1 is stored as the word 0xFFFF. A pass adds new nodes without removing the earlier ones,
    // which is why the nodes are painted one by one here and not by a walk over the window.
    for (int owner : {0, 1, -1, 32000}) {
        view(0, 1, 1, 16);
        gfx_fill_rect(0, 0, bg, 480, 639);
        int s = node_add_segment(ds, t[0], 1, 4);
        ASSERT_GT(s, 0);
        le_put16(ds->directory.entries[s].block + SEG_TRACE, static_cast<uint16_t>(owner));
        // Labelled, so that a label drawn without a valid row would change the screen as well.
        le_put16(ds->directory.entries[s].block + MARK_DISPLAY, MARK_LABELLED);
        std::vector<uint8_t> before = screen();
        EXPECT_EQ(paint_segment(&w, ds, s, 1), 0) << "owner " << owner;
        EXPECT_EQ(screen(), before) << "owner " << owner;

        view(1, 1, 1, 16);
        gfx_fill_rect(0, 0, bg, 480, 639);
        int runs = add_region(ds, NODE_REGIONS_12, {{25, owner, 2, 5}, {26, t[26], 1, 3}}, 0);
        ASSERT_GT(runs, 0);
        EXPECT_EQ(paint_region_runs(&w, ds, runs, 1), 0) << "owner " << owner;
        EXPECT_TRUE(
            box_is(0, 24, 7, 27, [](int x, int y) { return y == 26 && x >= 1 && x <= 3 ? REGION_COLOUR_PLAIN : bg; }))
            << "owner " << owner;
        int box = add_region(ds, NODE_REGIONS_9, {{20, owner, 1, 3}, {22, t[22], 1, 3}}, 0);
        ASSERT_GT(box, 0);
        // With one of its two edges unusable, only the return value of the box is checked, not its
        // picture.
        EXPECT_EQ(paint_region_box(&w, ds, box, 1), 0) << "owner " << owner;
    }
}

TEST_F(PaintTest, ZoomCellLinesSnapToTheCellGrid) {
    make({ramp(8)});
    view(1, 2, 2, 16);
    // Along x in steps of 2; y = x / 2 snapped down to even rows, one cell
    // further only past half a cell: cells at (0,0), (2,0), (4,2), (6,2), (8,4).
    zoom_cell_line(&w, ds, 12, 0, 0, 0, 4, 8);
    // At x = 0, 2, 4, 6 and 8 the line itself is at y = 0, 1, 2, 3 and 4. The values 1 and 3 are
    // exactly half a cell, not past it, so they stay on rows 0 and 2.
    static const int cells[][2] = {{0, 0}, {2, 0}, {4, 2}, {6, 2}, {8, 4}};
    EXPECT_TRUE(box_is(0, 0, 11, 7, [](int x, int y) {
        for (const auto &c : cells)
            if (x >= c[0] && x < c[0] + 2 && y >= c[1] && y < c[1] + 2) return 12;
        return BG;
    }));
    // Cells are clipped to the inner area, and a line to itself draws nothing.
    set_window(0, 0, 3, 5);
    gfx_fill_rect(0, 0, BG, 480, 639);
    // Points are given y before x, so this line runs level from column 0 to column 8. The inner
    // area is 5 columns wide, and the cell covering columns 4 and 5 is cut after column 4.
    zoom_cell_line(&w, ds, 12, 0, 0, 0, 0, 8);
    zoom_cell_line(&w, ds, 12, 0, 2, 2, 2, 2);
    EXPECT_TRUE(box_is(0, 0, 11, 7, [](int x, int y) { return x < 5 && y < 2 ? 12 : BG; }));
}

// --- panel -----------------------------------------------------------------------------------

TEST_F(PaintTest, PanelCellsFlowLeftThenRightBelowTheRows) {
    make({ramp(40), ramp(40)});
    view(0, 1, 1, 16);
    int panel = panel_node(ds);
    ASSERT_GE(panel, 0);
    dataset_stamp_raw(ds, "SCAN1");
    for (int sw : {PANEL_RAW, PANEL_PARENT, PANEL_SIZE, PANEL_MIN, PANEL_CURSOR}) ds->panel[sw] = 1;
    ds->selected_trace = ds->cursor_trace = static_cast<int16_t>(traces()[1]);
    ds->picked_sample = 5;
    ASSERT_EQ(panel_draw(&w, ds, panel), PANEL_DRAW_OK);
    // Cursor | Raw on line 0, Parent | size on line 1, min on line 2.
    char text[PANEL_TEXT_LEN];
    struct Cell {
        int sw, line, half;
    };
    static const Cell cells[] = {
        {PANEL_CURSOR, 0, 0}, {PANEL_RAW, 0, 1}, {PANEL_PARENT, 1, 0}, {PANEL_SIZE, 1, 1}, {PANEL_MIN, 2, 0}};
    for (const Cell &c : cells) {
        // The expected strings come from the panel's own text functions, so this loop checks where
        // the cells stand, not how they are worded.
        if (c.sw == PANEL_CURSOR)
            ASSERT_EQ(panel_cursor_text(ds, ds->selected_trace, 5, text, sizeof text), 0);
        else if (c.sw == PANEL_RAW || c.sw == PANEL_PARENT)
            ASSERT_EQ(panel_origin_text(ds, c.sw, text, sizeof text), 0);
        else
            ASSERT_EQ(panel_trace_text(ds, ds->selected_trace, c.sw, 0, 0.0, text, sizeof text), 0);
        std::string s = text;
        // Padded with spaces to the full cell, so that its empty rest is compared too.
        s.resize(PANEL_CELL_CHARS, ' ');
        int x0 = 8 + c.half * PANEL_CELL_CHARS * 8, y0 = 400 + 16 * c.line;
        EXPECT_TRUE(box_is(x0, y0, std::min(x0 + 8 * 40 - 1, 639), y0 + 15,
                           [&](int x, int y) { return glyph_pixel(s, x0, y0, x, y, FG, BG); }))
            << "switch " << c.sw << ": \"" << s << "\"";
    }
    EXPECT_EQ(le_get_s16(ds->panel + PANEL_CURSOR_Y), 400);
    EXPECT_EQ(le_get_s16(ds->panel + PANEL_STATS_Y), 416);
    EXPECT_EQ(le_get_s16(ds->panel + PANEL_STATS_X), 328);
    // A picked sample that is not visible blanks the cursor line.
    ds->picked_sample = 600;
    ASSERT_EQ(panel_draw_cursor(&w, ds), PANEL_DRAW_OK);
    EXPECT_TRUE(box_is(8, 400, 327, 415, [](int, int) { return BG; }));
    // Without room below the rows nothing is drawn.
    set_window(0, 0, 470, 640);
    gfx_fill_rect(0, 0, BG, 480, 639);
    ASSERT_EQ(panel_draw(&w, ds, panel), PANEL_DRAW_OK);
    EXPECT_EQ(le_get_s16(ds->panel + PANEL_CURSOR_Y), PANEL_POSITION_NONE);
    EXPECT_TRUE(box_is(0, 470, 639, 479, [](int, int) { return BG; }));
}

TEST_F(PaintTest, RowLabelsAndRulerInTheMargin) {
    make({ramp(60), ramp(60)});
    std::vector<int> t = traces();
    view(0, 1, 1, 16);
    ASSERT_EQ(dataset_set_comment(ds, t[1], "ABC"), 0);
    ds->panel[PANEL_TRACE_COMMENT] = 1;
    ds->panel[PANEL_RULER] = 1;
    int lines = 0, margin = 0;
    // Asked after the comment and the switches are set, since they decide how wide the margin is.
    panel_extent(ds, &lines, &margin);
    ASSERT_EQ(margin, 4 + 3); // longest comment + 1, then the ruler's row numbers
    // The margin is counted in characters of 8 pixels: 7 x 8 = 56 columns on the left, which
    // leaves 584 for the rows. The row numbers take columns 32..55, directly beside them.
    set_window(0, 8 * margin, 400, 640 - 8 * margin);
    ASSERT_EQ(trace_window_paint(&w, ds), PAINT_OK);
    // "ABC" at the left edge, centred on row 1 (rows 16..31).
    EXPECT_TRUE(box_is(0, 16, 23, 31, [](int x, int y) { return glyph_pixel("ABC", 0, 16, x, y, FG, BG); }));
    // Row numbers three characters left of the rows: "  1" ends at the inner left edge.
    EXPECT_TRUE(box_is(32, 16, 55, 31, [](int x, int y) { return glyph_pixel("  1", 32, 16, x, y, FG, BG); }));
    // Sample axis two pixels below the rows (2 x 16 + 2), ticks of 16, 2 and 8
    // pixels at samples 0, 10 and 20.
    const int left = 8 * margin, axis = 34;
    for (int x = left; x < left + 60; x++) EXPECT_EQ(pixel(x, axis), FG) << "axis column " << x;
    struct Tick {
        int sample, length;
    };
    static const Tick ticks[] = {{0, 16}, {10, 2}, {20, 8}, {5, 0}};
    for (const Tick &k : ticks) {
        if (k.length > 0) { EXPECT_EQ(pixel(left + k.sample, axis - k.length), FG) << "tick at " << k.sample; }
        // The pixel above a tick's end fixes its length. It is compared with FG and not with BG,
        // because a long tick reaches up into the rows, where a curve may cross. Sample 5 has
        // length 0, so for it this is the pixel right above the axis.
        EXPECT_NE(pixel(left + k.sample, axis - k.length - 1), FG) << "tick at " << k.sample;
    }
}

// --- the walk ------------------------------------------------------------------------------------

TEST_F(PaintTest, WalkRecordsTheBottomTraceAndScrollBars) {
    make({ramp(100), ramp(100), ramp(100)});
    std::vector<int> t = traces();
    view(0, 1, 1, 16);
    struct Case {
        int height;
        int bottom;
        bool vscroll;
    };
    static const Case cases[] = {{400, 2, false}, {32, 1, true}, {16, 0, true}};
    for (const Case &c : cases) {
        // Resets the flags too, so the scroll bits checked below come from this paint alone.
        set_window(0, 0, c.height, 640);
        ASSERT_EQ(trace_window_paint(&w, ds), PAINT_OK);
        EXPECT_EQ(ds->bottom_trace, t[static_cast<size_t>(c.bottom)]) << "height " << c.height;
        // bottom_row is a row number, while bottom_trace above is a directory index.
        EXPECT_EQ(ds->bottom_row, c.bottom);
        EXPECT_EQ((w.flags & WF_VSCROLL) != 0, c.vscroll) << "height " << c.height;
        EXPECT_EQ(w.flags & WF_HSCROLL, 0);
    }
    set_window(0, 0, 400, 50); // narrower than the 100 columns
    ASSERT_EQ(trace_window_paint(&w, ds), PAINT_OK);
    EXPECT_NE(w.flags & WF_HSCROLL, 0);
    // Links that run in a circle end the walk instead of looping.
    ds->directory.entries[t[2]].next = static_cast<int16_t>(t[1]);
    EXPECT_EQ(trace_window_paint(&w, ds), PAINT_ERR);
}

} // namespace
