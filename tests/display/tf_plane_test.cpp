// The time-frequency plane: tile geometry, thresholds and shades, marking
// tiles, and the palette it borrows while open.
#include "display/tf_plane.h"

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis/select.h"
#include "data/stats.h"
#include "trace_window_fixture.h"

namespace {

using namespace tw_test;

// A plane of N = 256 (L = 8) on a VGA-class screen, without a data set.
TfPlane plane_256(int visible = TF_VGA_VISIBLE, int scroll = 0) {
    TfPlane p{};
    p.length = 256;
    p.levels = 8;
    p.plane_height = p.plane_width = TF_SIZE;
    p.plane_left = 640 - TF_SIZE;
    p.visible_height = visible;
    p.scroll = scroll;
    return p;
}

TEST(TfTile, GeometryByLevelFrequencyAndScroll) {
    struct Case {
        int visible, scroll, level, frequency, position;
        TfTile expected; // y, x, rows, width, height, shown
    };
    const Case cases[] = {
        // Level 0: 2 x 512 tiles across the plane, cut to the 384 rows shown.
        {TF_VGA_VISIBLE, 0, 0, 0, 0, {0, 128, 384, 2, 512, true}},
        {TF_VGA_VISIBLE, 0, 0, 0, 255, {0, 128 + 510, 384, 2, 512, true}},
        // Level 8: one 512 x 2 tile per packet, frequency 0 at the bottom.
        {TF_VGA_VISIBLE, 0, 8, 0, 0, {382, 128, 2, 512, 2, true}},
        {TF_VGA_VISIBLE, 0, 8, 191, 0, {0, 128, 2, 512, 2, true}},
        {TF_VGA_VISIBLE, 0, 8, 192, 0, {0, 128, 0, 512, 2, false}}, // above the part shown
        // Level 1 cut by the top edge, and with the upper part shown.
        {TF_VGA_VISIBLE, 0, 1, 1, 3, {0, 128 + 12, 128, 4, 256, true}},
        {TF_VGA_VISIBLE, 128, 1, 1, 3, {0, 128 + 12, 256, 4, 256, true}},
        // Scrolled up, the lowest packet is cut by the bottom edge.
        {TF_VGA_VISIBLE, 128, 1, 0, 0, {256, 128, 128, 4, 256, true}},
        {TF_VGA_VISIBLE, 128, 8, 0, 0, {0, 128, 0, 512, 2, false}}, // below the part shown
        // EGA-class: 256 rows shown.
        {TF_EGA_VISIBLE, 0, 2, 0, 5, {128, 128 + 40, 128, 8, 128, true}},
        {TF_EGA_VISIBLE, 256, 2, 3, 0, {0, 128, 128, 8, 128, true}},
    };
    for (const Case &c : cases) {
        const TfTile t = tf_tile(plane_256(c.visible, c.scroll), c.level, c.frequency, c.position);
        SCOPED_TRACE(testing::Message() << "level " << c.level << " frequency " << c.frequency << " scroll "
                                        << c.scroll);
        EXPECT_EQ(t.shown, c.expected.shown);
        EXPECT_EQ(t.x, c.expected.x);
        EXPECT_EQ(t.width, c.expected.width);
        EXPECT_EQ(t.height, c.expected.height);
        if (c.expected.shown) {
            EXPECT_EQ(t.y, c.expected.y);
            EXPECT_EQ(t.rows, c.expected.rows);
        }
    }
}

TEST(TfShade, LargestThresholdAtOrBelowTheEnergy) {
    const int32_t t[TF_THRESHOLDS] = {0,    714,  1428, 2142, 2856, 3570, 4284,  4998,
                                      5712, 6426, 7140, 7854, 8568, 9282, 10000, 10000};
    const struct {
        int32_t energy;
        int shade;
    } cases[] = {{0, 0}, {713, 0}, {714, 1}, {9999, 13}, {10000, 14}, {2147483647, 14}};
    for (const auto &c : cases) EXPECT_EQ(tf_shade(t, TF_VGA_SHADES, c.energy), c.shade) << c.energy;
    // No threshold at or below: the darkest shade as well.
    const int32_t high[TF_THRESHOLDS] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(tf_shade(high, TF_EGA_SHADES, 1), TF_EGA_SHADES - 1);
    EXPECT_EQ(tf_energy(-100.9), 10180); // 10180.81, truncated
    EXPECT_EQ(tf_energy(1e6), 2147483647);
}

class TfPlaneTest : public TraceUiTest {
protected:
    // One data trace of 256 samples holding 100 at sample 10 and -150 at
    // sample 20 (the largest square is not the largest value), else small.
    void make_signal() {
        std::vector<int32_t> v(256);
        for (int k = 0; k < 256; ++k) v[k] = (k * 37) % 11 - 5;
        v[10] = 100;
        v[20] = -150;
        make_rows({v});
    }
    int signal() const { return ds->first_trace; }
};

TEST_F(TfPlaneTest, ThresholdsFromTheLargestSignedValue) {
    make_signal();
    int32_t table[TF_THRESHOLDS];
    TfPlane p = plane_256();
    p.ds = ds;
    p.trace = signal();
    p.shades = TF_VGA_SHADES;
    p.thresholds = table;
    tf_build_thresholds(&p, 0);
    const int32_t linear[TF_VGA_SHADES] = {0,    714,  1428, 2142, 2856, 3570, 4284, 4998,
                                           5712, 6426, 7140, 7854, 8568, 9282, 10000};
    for (int i = 0; i < TF_VGA_SHADES; ++i) EXPECT_EQ(table[i], linear[i]) << i;
    tf_build_thresholds(&p, 2);
    const int32_t log2[TF_VGA_SHADES] = {0, 2, 4, 7, 14, 27, 52, 100, 193, 373, 720, 1389, 2683, 5179, 10000};
    for (int i = 0; i < TF_VGA_SHADES; ++i) EXPECT_EQ(table[i], log2[i]) << i;
}

// Everything the palette consists of: 16 registers and the 256 DAC entries.
std::vector<uint8_t> palette() {
    std::vector<uint8_t> out;
    for (int i = 0; i < 16; ++i) out.push_back(vga_get_palette_reg(i));
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        vga_get_dac(i, &r, &g, &b);
        out.insert(out.end(), {r, g, b});
    }
    return out;
}

TEST_F(TfPlaneTest, OpensOverABasisTraceAndGivesThePaletteBack) {
    make_signal();
    ASSERT_EQ(trace_analyse(ds, signal(), ANALYSIS_SETTINGS_DEFAULT), ANALYSIS_OK);
    dataset_renumber(ds);
    ASSERT_NE(open(), nullptr);
    const int basis = trace(8); // after 7 level traces (packets of 2 at the bottom)
    ASSERT_GT(basis, 0);
    ASSERT_TRUE(trace_flags(dataset_block(ds, basis)) & TRACE_BASIS);
    const std::vector<uint8_t> before = palette();

    ASSERT_EQ(tf_open(ds, basis, 440, 2), TF_OK);
    EXPECT_EQ(tf_open(ds, basis, 440, 2), TF_ERR) << "one plane at a time";
    redraw_all();
    const TfPlane *p = tf_current();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->levels, 8);
    EXPECT_EQ(p->shades, TF_VGA_SHADES);
    EXPECT_EQ(p->plane_left, tf_window()->inner_width - TF_SIZE);
    // Colour 0 is white and 15 pure blue while the plane is open.
    uint8_t r, g, b;
    vga_get_dac(vga_get_palette_reg(0), &r, &g, &b);
    EXPECT_EQ(r + g + b, 3 * 63);
    vga_get_dac(vga_get_palette_reg(15), &r, &g, &b);
    EXPECT_TRUE(r == 0 && g == 0 && b == 63);
    EXPECT_NE(palette(), before);

    // The log base form opens in the plane's colours: under the grey palette
    // the colours of an ordinary form would be light grey on white.
    Window *plane = tf_window();
    ASSERT_EQ(tf_log_base_command(), 0);
    Window *form = window_current();
    ASSERT_NE(form, plane);
    EXPECT_EQ(form->normal, plane->normal);
    EXPECT_EQ(form->emphasis, plane->emphasis);
    EXPECT_EQ(form->highlight, plane->highlight);
    ASSERT_EQ(close_window_pair(), 0);

    ASSERT_EQ(tf_leave_command(), 0);
    EXPECT_EQ(tf_current(), nullptr);
    EXPECT_EQ(palette(), before) << "the palette comes back exactly";
}

TEST_F(TfPlaneTest, MemoryShortAtEveryStepLosesNothing) {
    make_signal();
    ASSERT_EQ(trace_analyse(ds, signal(), ANALYSIS_SETTINGS_DEFAULT), ANALYSIS_OK);
    dataset_renumber(ds);
    ASSERT_NE(open(), nullptr);
    const int basis = trace(8);
    const std::vector<uint8_t> before = palette();
    const std::size_t live = mem_live_blocks();
    for (long n = 1;; ++n) {
        const long start = mem_alloc_count();
        mem_fail_at(n);
        const int rc = tf_open(ds, basis, 440, 2);
        const bool fault = mem_alloc_count() - start >= n;
        mem_fail_at(0);
        if (rc == TF_OK) {
            redraw_all(); // without thresholds or coefficients the plane still paints
            ASSERT_EQ(tf_leave_command(), 0);
        } else {
            EXPECT_EQ(tf_current(), nullptr) << n;
        }
        EXPECT_EQ(palette(), before) << "allocation " << n;
        EXPECT_EQ(mem_live_blocks(), live) << "allocation " << n;
        if (!fault) {
            EXPECT_EQ(rc, TF_OK);
            EXPECT_GT(n, 2) << "the thresholds and the coefficients were both refused once";
            break;
        }
    }
}

// The segments of a trace as (first, end) pairs.
std::vector<std::pair<int, int>> segments(DataSet *ds, int trace) {
    std::vector<std::pair<int, int>> out;
    NodeEntry *t = ds->directory.entries;
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;
         s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
        const uint8_t *b = dataset_block(ds, s);
        t = ds->directory.entries;
        out.emplace_back(le_get_s16(b + SEG_FIRST), le_get_s16(b + SEG_END));
    }
    return out;
}

TEST_F(TfPlaneTest, TogglingMarksSplitsAndUnmarks) {
    make_signal();
    ASSERT_EQ(trace_analyse(ds, signal(), ANALYSIS_SETTINGS_DEFAULT), ANALYSIS_OK);
    dataset_renumber(ds);
    ASSERT_NE(open(), nullptr);
    const int level1 = trace(1); // two packets of 128: tiles 4 x 256
    ASSERT_EQ(tf_open(ds, level1, 440, 2), TF_OK);
    redraw_all();
    Window *w = tf_window();
    const TfPlane *p = tf_current();
    // The cursor on the 6th coefficient of packet 0 (the lower half).
    w->pointer_x = static_cast<int16_t>(p->plane_left + 5 * 4 + 1);
    w->pointer_y = static_cast<int16_t>(p->visible_height - 10);
    w->current = w->emphasis;
    tf_cursor(w);
    ASSERT_EQ(p->current_tile, 5);

    ASSERT_EQ(tf_toggle_tile(), TF_OK);
    EXPECT_EQ(segments(ds, level1), (std::vector<std::pair<int, int>>{{5, 6}}));
    ASSERT_EQ(tf_toggle_tile(), TF_OK);
    EXPECT_TRUE(segments(ds, level1).empty()) << "toggled twice: nothing covers the tile";

    // Unmarking inside a longer segment leaves the parts on either side.
    ASSERT_GT(selection_add_segment(ds, level1, 2, 8), 0);
    ASSERT_EQ(tf_toggle_tile(), TF_OK);
    EXPECT_EQ(segments(ds, level1), (std::vector<std::pair<int, int>>{{2, 5}, {6, 10}}));
    tf_leave_command();
}

} // namespace
