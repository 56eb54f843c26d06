// Value scales: heights, thresholds, colour tables and row colours.
#include "display/colour.h"

#include "data/dataset.h"
#include "platform/le.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// No colour equals its own index beyond the first two entries, so a test that got a band number
// instead of its colour would show it.
const uint8_t kColours[10] = {0, 1, 9, 3, 11, 2, 10, 4, 12, 6}; // the default TWODCOLORS

// Runs scale_heights on a fresh buffer and returns its step x count bytes as ints, so that
// expected lists compare and print as numbers.
std::vector<int> heights_of(int max_height, int step, std::vector<int32_t> samples, int32_t minimum, int32_t range,
                            int log_base) {
    // The extra byte is a guard: filled with 0xEE like the rest, it has to survive the call. The
    // filling also shows that expected zeros were really written.
    std::vector<uint8_t> out(step * samples.size() + 1, 0xEE);
    scale_heights(out.data(), max_height, step, samples.data(), static_cast<int>(samples.size()), minimum, range,
                  log_base);
    EXPECT_EQ(out.back(), 0xEE) << "wrote past step x count bytes";
    return std::vector<int>(out.begin(), out.end() - 1);
}

// The height is (sample - minimum) * max_height / range, cut to 0..max_height. 175 gives 75 * 10 /
// 100 = 7.5, so 7; -1 over a minimum of -1000 gives 999 * 14 / 2000, just under 7, so 6. In the
// last case 2000000000 * 253 needs more than 32 bits.
TEST(ScaleHeights, LinearClampsToTheRange) {
    EXPECT_EQ(heights_of(10, 1, {100, 150, 200, 99, 175}, 100, 100, 0), (std::vector<int>{0, 5, 10, 0, 7}));
    // Negative minimum; truncation, not rounding.
    EXPECT_EQ(heights_of(14, 1, {-1000, -1, 0, 999}, -1000, 2000, 0), (std::vector<int>{0, 6, 7, 13}));
    // A range too wide for a 32-bit product still scales.
    EXPECT_EQ(heights_of(253, 1, {2000000000, 1000000000}, 0, 2000000000, 0), (std::vector<int>{253, 126}));
}

// A zero or negative range would divide by zero or turn the scale over, so every column is 0, with
// a log base too. With step 2 the columns between the samples are cleared as well: 3 samples give
// 6 zeros.
TEST(ScaleHeights, EmptyRangeGivesZeros) {
    EXPECT_EQ(heights_of(14, 2, {5, 9, 1}, 0, 0, 0), (std::vector<int>(6, 0)));
    EXPECT_EQ(heights_of(14, 1, {5, 9}, 3, -4, 10), (std::vector<int>{0, 0}));
}

// The logarithmic height is max_height * log(sample - minimum) / log(range). The top has to come
// out as exactly h: a quotient a hair below 1 would be truncated to h - 1, hence the several
// heights. A difference of 1 has logarithm 0, and a difference of 0 has none, so both give 0.
TEST(ScaleHeights, LogarithmicTopIsFullAndOneIsZero) {
    for (int h : {14, 30, 62, 100, 253}) {
        EXPECT_EQ(heights_of(h, 1, {1000, 1, 0}, 0, 1000, 10), (std::vector<int>{h, 0, 0})) << "max height " << h;
        // The minimum comes off before the logarithm: 1500 - 500 is the full range and 501 - 500
        // is 1.
        EXPECT_EQ(heights_of(h, 1, {1500, 501}, 500, 1000, 10), (std::vector<int>{h, 0})) << "max height " << h;
    }
    // The base shows only through rounding: 10 (about 1/3 of the height for
    // the cube root of the range) and 2 agree here.
    EXPECT_EQ(heights_of(30, 1, {10, 100}, 0, 1000, 10), (std::vector<int>{10, 20}));
    // In a quotient of logarithms the base cancels out: 10 is a third of the way to 1000 and 100
    // two thirds, so 10 and 20 of 30.
    EXPECT_EQ(heights_of(30, 1, {10, 100}, 0, 1000, 2), (std::vector<int>{10, 20}));
    // A range of one: anything above the minimum is the top.
    EXPECT_EQ(heights_of(14, 1, {0, 1}, 0, 1, 2), (std::vector<int>{0, 14}));
}

// With step 3 the samples sit in columns 0, 3 and 6, and the columns between them are filled from
// both neighbours. Rising from 0 to 9 gives 3 and 6; falling from 9 to 3 gives 8 and 6, one above
// the straight line's 7 and 5. The last sample has no right neighbour, so its two spare columns
// are 0.
TEST(ScaleHeights, ColumnsBetweenSamplesAreInterpolated) {
    EXPECT_EQ(heights_of(9, 3, {0, 9, 3}, 0, 9, 0), (std::vector<int>{0, 3, 6, 9, 8, 6, 3, 0, 0}));
    uint8_t falling[4] = {10, 0, 0, 1};
    interpolate_columns(falling, 3);
    EXPECT_EQ(std::vector<int>(falling, falling + 4), (std::vector<int>{10, 8, 5, 1}));
    uint8_t one_step[2] = {4, 7};
    interpolate_columns(one_step, 1); // nothing between neighbours
    EXPECT_EQ(one_step[0], 4);
    EXPECT_EQ(one_step[1], 7);
}

// The single-value form takes no minimum, so the value is already relative to it. The limits match
// the array form: 0 for an empty range, the full height for 5000 over a range of 1000.
TEST(ScaleHeights, SingleValueHeightInDouble) {
    EXPECT_EQ(scale_value_height(50, 10, 100, 0), 5);
    EXPECT_EQ(scale_value_height(1000, 14, 1000, 10), 14);
    EXPECT_EQ(scale_value_height(0, 14, 1000, 10), 0);
    EXPECT_EQ(scale_value_height(5, 14, 0, 0), 0);
    EXPECT_EQ(scale_value_height(5000, 14, 1000, 0), 14);
}

// The first n entries run from base to base + range and the rest repeat the top. Linear entries
// are truncated, logarithmic ones are base + range^(i / (n - 1)) rounded to nearest: for 255 and n
// 10, entry 4 is 11.7, so 12. Entry 0 is the base itself, not base + 1. The last step is pinned to
// the top: 88 + 11.11 would give 99, the table has 100.
TEST(Thresholds, TablesOfCases) {
    struct Case {
        int32_t base, range;
        int n, log_base;
        int32_t expected[16];
    };
    static const Case cases[] = {
        {0, 90, 10, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 90, 90, 90, 90, 90, 90}},
        {0, 1000, 4, 10, {0, 10, 100, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}},
        // Steps build on the rounded previous entry: 11.11 per step.
        {0, 100, 10, 0, {0, 11, 22, 33, 44, 55, 66, 77, 88, 100, 100, 100, 100, 100, 100, 100}},
        {0, 255, 10, 2, {0, 2, 3, 6, 12, 22, 40, 74, 138, 255, 255, 255, 255, 255, 255, 255}},
        {100, 1000, 10, 2, {100, 102, 105, 110, 122, 146, 200, 315, 564, 1100, 1100, 1100, 1100, 1100, 1100, 1100}},
        // Truncation toward zero below zero.
        {-50, 100, 3, 0, {-50, 0, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
        {-50, 90, 10, 0, {-50, -39, -28, -17, -6, 4, 14, 24, 34, 40, 40, 40, 40, 40, 40, 40}},
        // No extent: the scale sits on its base.
        {7, 0, 10, 2, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        {7, 0, 10, 0, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
        // The top saturates instead of wrapping.
        {2000000000,
         2000000000,
         2,
         0,
         {2000000000, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
          INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
    };
    for (const Case &c : cases) {
        int32_t table[16];
        // A pattern that matches no expected value, so an entry left unwritten fails the
        // comparison.
        std::memset(table, 0x55, sizeof table);
        build_thresholds(table, c.base, c.range, c.n, c.log_base);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(table[i], c.expected[i])
                << "base " << c.base << " range " << c.range << " n " << c.n << " log " << c.log_base << " entry " << i;
    }
}

// The logarithm of 1 is 0, so dividing by it would spoil the table. Any nonzero base just selects
// the logarithmic scale, here 0, 10, 100, 1000.
TEST(Thresholds, LogBaseOneActsLikeAnyOtherBase) {
    int32_t one[16], ten[16];
    build_thresholds(one, 0, 1000, 4, 1);
    build_thresholds(ten, 0, 1000, 4, 10);
    for (int i = 0; i < 16; i++) EXPECT_EQ(one[i], ten[i]) << "entry " << i;
}

// The initialiser goes by position, and neighbouring fields share a type, so reordering
// ColourScaleInput could swap values here without a compile error.
ColourScaleInput input(int32_t data_min, int32_t data_max, int32_t scale_min, int32_t scale_max, int log_base,
                       int to_image) {
    return ColourScaleInput{
        data_min, data_max, scale_min, scale_max, static_cast<int16_t>(log_base), static_cast<int16_t>(to_image),
        kColours};
}

// Only the maximum picks the mode; the minimum of -10 has no say, and a negative maximum counts as
// direct. The thresholds still come from the scale 0..90, whatever the data range.
TEST(ColourTable, ModeFollowsTheDataMaximum) {
    struct Case {
        int32_t max;
        int16_t mode;
    };
    static const Case cases[] = {{255, COLOUR_MODE_DIRECT},
                                 {256, COLOUR_MODE_WORD},
                                 {65535, COLOUR_MODE_WORD},
                                 {65536, COLOUR_MODE_LONG},
                                 {-3, COLOUR_MODE_DIRECT}};
    for (const Case &c : cases) {
        ColourTable t{};
        ColourScaleInput in = input(-10, c.max, 0, 90, 0, 0);
        EXPECT_EQ(colour_table_build(&t, &in), COLOUR_OK);
        EXPECT_EQ(t.colour_mode, c.mode) << "maximum " << c.max;
        EXPECT_EQ(t.thresholds[9], 90);
    }
}

// Data 40..40 and scale 7..7 both have no extent. The table is filled with a pattern first, so the
// byte comparison catches a write to any field, including the mode.
TEST(ColourTable, NothingChangesWhenBothRangesAreZero) {
    ColourTable t;
    std::memset(&t, 0x5A, sizeof t);
    ColourScaleInput in = input(40, 40, 7, 7, 2, 0);
    EXPECT_EQ(colour_table_build(&t, &in), COLOUR_UNCHANGED);
    ColourTable same;
    std::memset(&same, 0x5A, sizeof same);
    EXPECT_EQ(std::memcmp(&t, &same, sizeof t), 0);
}

// The data's 1000..1900 replaces the scale's 0..90: nine steps of 100 from 1000.
TEST(ColourTable, ScaleToImageTakesTheDataRange) {
    ColourTable t{};
    ColourScaleInput in = input(1000, 1900, 0, 90, 0, 1);
    colour_table_build(&t, &in);
    EXPECT_EQ(t.colour_mode, COLOUR_MODE_WORD);
    EXPECT_EQ(t.thresholds[0], 1000);
    EXPECT_EQ(t.thresholds[1], 1100);
    EXPECT_EQ(t.thresholds[9], 1900);
    EXPECT_EQ(t.thresholds16[9], 1900);
}

// The map gives a value lying on a threshold the upper band: 10 takes band 1 and 90 already band
// 9. The search in map_colour_band puts such a value in the lower band.
TEST(ColourTable, DirectMapFollowsTheBands) {
    ColourTable t{};
    ColourScaleInput in = input(0, 200, 0, 90, 0, 0);
    colour_table_build(&t, &in);
    ASSERT_EQ(t.colour_mode, COLOUR_MODE_DIRECT);
    for (int v = 0; v < 256; v++) {
        int band = v < 90 ? v / 10 : 9;
        EXPECT_EQ(t.direct_map[v], kColours[band]) << "value " << v;
    }
    for (int i = 0; i < 16; i++) EXPECT_EQ(t.thresholds16[i], static_cast<uint16_t>(t.thresholds[i]));
    // Wide data with a scale whose top is below 256 still gets a valid map,
    // since the band painter will use it.
    ColourTable wide{};
    // The data maximum makes this COLOUR_MODE_LONG, yet the map follows the scale: 45 is band 4,
    // 255 lies above the top and gets band 9.
    ColourScaleInput narrow_scale = input(0, 100000, 0, 90, 0, 0);
    colour_table_build(&wide, &narrow_scale);
    EXPECT_EQ(wide.colour_mode, COLOUR_MODE_LONG);
    EXPECT_EQ(wide.direct_map[45], kColours[4]);
    EXPECT_EQ(wide.direct_map[255], kColours[9]);
}

// The header and view are local arrays that the data set merely points to, so they must outlive
// its use and the test does not close it. Values go in through the little-endian helpers, at the
// offsets build_colour_table reads.
TEST(ColourTable, BuiltFromTheDataSetsBlocks) {
    uint8_t header[50] = {}, view[55] = {};
    DataSet ds{};
    EXPECT_EQ(build_colour_table(&ds), COLOUR_ERR); // no blocks yet
    ds.header = header;
    ds.view = view;
    le_put32(header + DS_MINIMUM, 0);
    le_put32(header + DS_MAXIMUM, 1000);
    le_put32(view + VIEW_SCALE_MIN, 0);
    le_put32(view + VIEW_SCALE_MAX, 90);
    for (int i = 0; i < 10; i++) view[VIEW_COLOURS + i] = static_cast<uint8_t>(15 - i);
    le_put16(view + VIEW_LOG_PARAM, 0);
    EXPECT_EQ(build_colour_table(&ds), COLOUR_OK);
    EXPECT_EQ(ds.colour.colour_mode, COLOUR_MODE_WORD);
    EXPECT_EQ(ds.colour.thresholds[1], 10);
    EXPECT_EQ(ds.colour.thresholds[15], 90);
    EXPECT_EQ(ds.colour.thresholds16[9], 90);
    EXPECT_EQ(ds.colour.direct_map[95], 6); // the view's colours, band 9

    // With ten entries over 0..1000, entry 3 is 1000^(3/9) = 10.
    le_put16(view + VIEW_SCALE_TO_IMAGE, 1); // now over the data's 0..1000
    le_put16(view + VIEW_LOG_PARAM, 10);
    EXPECT_EQ(build_colour_table(&ds), COLOUR_OK);
    EXPECT_EQ(ds.colour.thresholds[9], 1000);
    EXPECT_EQ(ds.colour.thresholds[3], 10);

    le_put32(header + DS_MAXIMUM, 0); // both ranges zero: left as it was
    le_put32(view + VIEW_SCALE_MAX, 0);
    EXPECT_EQ(build_colour_table(&ds), COLOUR_UNCHANGED);
    EXPECT_EQ(ds.colour.thresholds[9], 1000);
}

// The top of the scale chooses the way: 200 fits the direct map, 900 needs the search. Since 15 is
// not in kColours, the output tells which of the two was used.
TEST(ColourBand, DirectMapBelow256AndSearchAbove) {
    uint8_t direct[256];
    std::memset(direct, 15, sizeof direct); // distinct from every search result
    int32_t low[16], high[16];
    build_thresholds(low, 0, 200, 10, 0);  // top 200
    build_thresholds(high, 0, 900, 10, 0); // 0, 100, ..., 900
    const int32_t samples[] = {0, 100, 101, 250, 900, 901};
    uint8_t out[6 * 3];

    map_colour_band(out, low, direct, kColours, 1, samples, 3);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[1], 15);
    EXPECT_EQ(out[2], 15);

    // Each sample fills three neighbouring bytes, so sample i starts at i * 3. 100 stays in band 0
    // because threshold 1 is equal to it, not below it; 101 moves to band 1.
    map_colour_band(out, high, direct, kColours, 3, samples, 6);
    // Largest f with thresholds[f] below the sample; above the top, band 9.
    const int bands[] = {0, 0, 1, 2, 8, 9};
    for (int i = 0; i < 6; i++)
        for (int r = 0; r < 3; r++)
            EXPECT_EQ(out[i * 3 + r], kColours[bands[i]]) << "sample " << samples[i] << " copy " << r;
}

// Indexing the map with -1 or 300 would read outside its 256 entries, so those values go to the
// bands. 255 is above the top of 200 but inside the map, so the map decides.
TEST(ColourBand, DirectScaleLeavesValuesOutsideTheMapToTheBands) {
    uint8_t direct[256];
    std::memset(direct, 15, sizeof direct);
    int32_t low[16];
    build_thresholds(low, 0, 200, 10, 0);
    const int32_t samples[] = {-1, 300, 255};
    uint8_t out[3];
    map_colour_band(out, low, direct, kColours, 1, samples, 3);
    EXPECT_EQ(out[0], kColours[0]); // below the scale
    EXPECT_EQ(out[1], kColours[9]); // above the top, not direct[300 & 0xFF]
    EXPECT_EQ(out[2], 15);
}

// When several kind bits are set, the first in the order 0x0001, 0x0002, 0x0010, 0x0008, 0x0100
// wins: 0x0018 gives index 2, not 3. Flags with none of them fall back to index 0. The highlight
// bit 0x0800 adds 5.
TEST(NodeColour, ClassByTraceKindAndHighlight) {
    struct Case {
        uint16_t flags;
        int index;
    };
    static const Case cases[] = {
        {0x0001, 0}, {0x0002, 1}, {0x0010, 2}, {0x0008, 3}, {0x0100, 4}, {0x0000, 0},
        {0x0003, 0}, {0x0012, 1}, {0x0018, 2}, {0x0108, 3}, {0x2004, 0}, {0x0801, 5},
        {0x0802, 6}, {0x0810, 7}, {0x0808, 8}, {0x0900, 9}, {0x0800, 5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(node_colour(1, c.flags, kColours, 7), kColours[c.index]) << std::hex << c.flags;
    // With the first argument 0 the plain colour 7 is returned, highlighted or not.
    EXPECT_EQ(node_colour(0, 0x0801, kColours, 7), 7);
}

// Entry i takes colour i * 10 / length. The ramp has one entry more than its length, for a full
// height: 16 * 10 / 16 would be colour 10, past the table, so it takes colour 9.
TEST(FillRamp, ColoursByHeightAndRebuiltOnChange) {
    FillRamp ramp;
    fill_ramp_init(&ramp);
    build_fill_ramp(&ramp, 16, 1, kColours, 7);
    for (int i = 0; i < 16; i++) EXPECT_EQ(ramp.colour[i], kColours[i * 10 / 16]) << "entry " << i;
    EXPECT_EQ(ramp.colour[16], kColours[9]);

    build_fill_ramp(&ramp, 16, 0, kColours, 7);
    for (int i = 0; i <= 16; i++) EXPECT_EQ(ramp.colour[i], 7) << "entry " << i;

    build_fill_ramp(&ramp, 10, 1, kColours, 7);
    for (int i = 0; i < 10; i++) EXPECT_EQ(ramp.colour[i], kColours[i]) << "entry " << i;

    uint8_t other[10];
    for (int i = 0; i < 10; i++) other[i] = static_cast<uint8_t>(15 - i);
    // Only the colours differ from the previous call. A rebuild check on length and flag alone
    // would leave 11 in entry 3 instead of 12.
    build_fill_ramp(&ramp, 10, 1, other, 7); // same length and flag, new colours
    EXPECT_EQ(ramp.colour[3], 12);
}

} // namespace
