// Statistics pass, places and percentages, the panel's extent and its texts.
#include "data_fixture.h"

#include "data/basis_block.h"
#include "data/panel.h"
#include "data/stats.h"

#include <random>

using namespace data_test;

namespace {

class Stats : public DataTest {};

// Adds a region list of type under the root with the given items (row, first, last).
int add_regions(DataSet *ds, uint8_t type, std::vector<std::array<int, 3>> items) {
    // Sizes the block for the mark header plus one region item per entry, because the loop below
    // writes straight into it with no bounds check.
    int size = NODE_SIZE_MARK_HEADER + NODE_SIZE_REGION_ITEM * static_cast<int>(items.size());
    // A negative result from node_create goes back to the caller unchanged, before the block is
    // touched.
    int r = node_create(&ds->directory, 0, type, size);
    if (r < 0) return r;
    uint8_t *b = ds->directory.entries[r].block;
    std::vector<int> traces = trace_list(ds);
    for (std::size_t k = 0; k < items.size(); ++k) {
        // An item takes four little-endian 16-bit fields: row, directory index of the trace on
        // that row, first sample, last sample. The row also indexes the trace list, so it must
        // name an existing trace.
        uint8_t *item = b + MARK_ITEMS + 8 * k;
        le_put16(item, static_cast<uint16_t>(items[k][0]));
        le_put16(item + 2, static_cast<uint16_t>(traces[static_cast<std::size_t>(items[k][0])]));
        // First and last are stored exactly as given, even reversed, so a test can check that the
        // statistics pass puts them in order.
        le_put16(item + 4, static_cast<uint16_t>(items[k][1]));
        le_put16(item + 6, static_cast<uint16_t>(items[k][2]));
    }
    return r;
}

// Trace sums are 26, 1 and 0, small enough to check by hand. The two segments on trace 0 cover
// samples 3 to 4 and 0 to 2, so together they mark the whole trace once.
TEST_F(Stats, TracesHeaderAndSegments) {
    DataSet *ds = make_dataset({{5, 1, 9, 9, 2}, {-3, 0, 4}, {0, 0}});
    ASSERT_NE(ds, nullptr);
    std::vector<int> tr = trace_list(ds);
    // The last two arguments are start and count, not start and end: 3, 2 means samples 3 and 4.
    int a = node_add_segment(ds, tr[0], 3, 2); // 9 + 2 = 11
    int b = node_add_segment(ds, tr[0], 0, 3); // 5 + 1 + 9 = 15
    int z = node_add_segment(ds, tr[1], 1, 1); // 0
    uint8_t *t0 = ds->directory.entries[tr[0]].block;
    // The reference range is set before the pass because the relative position is worked out
    // against it: sample 3 in [0, 4) gives 3 / 4 = 0.75.
    trace_set16(t0, TRC_REF_START, 0);
    trace_set16(t0, TRC_REF_END, 4);
    ASSERT_EQ(dataset_statistics(ds), 0);
    EXPECT_EQ(trace_get32(t0, TRC_MAX), 9);
    EXPECT_EQ(trace_get16(t0, TRC_MAX_POS), 2); // the first largest wins
    EXPECT_EQ(trace_get32(t0, TRC_SUM), 26);
    // The marked sum adds up the segments, 11 + 15 = 26, and equals the trace sum here only
    // because they cover every sample.
    EXPECT_EQ(trace_get32(t0, TRC_MARKED_SUM), 26);
    const uint8_t *h = ds->header;
    // 26 + 1 + 0 over the three traces; the negative sample of trace 1 counts with its sign.
    EXPECT_EQ(le_get_s32(h + DS_SUM), 27);
    EXPECT_EQ(le_get_s32(h + DS_MARKED_SUM), 26);
    EXPECT_EQ(le_get_s32(h + DS_MINIMUM), -3);
    // The trace field holds a directory index and the row field a row number, so the two must not
    // be swapped even though both name the same trace.
    EXPECT_EQ(le_get_s16(h + DS_MIN_TRACE), tr[1]);
    EXPECT_EQ(le_get_s16(h + DS_MIN_ROW), 1);
    EXPECT_EQ(le_get_s32(h + DS_MAXIMUM), 9);
    EXPECT_EQ(le_get_s16(h + DS_MAX_TRACE), tr[0]);
    const uint8_t *sa = ds->directory.entries[a].block, *sb = ds->directory.entries[b].block;
    const uint8_t *sz = ds->directory.entries[z].block;
    EXPECT_EQ(le_get_s32(sa + MARK_SUM), 11);
    EXPECT_EQ(le_get_s32(sb + MARK_SUM), 15);
    EXPECT_EQ(le_get_s16(sa + MARK_PLACE_POS), 2); // b starts earlier
    EXPECT_EQ(le_get_s16(sb + MARK_PLACE_POS), 1);
    // Places count from 1 with the largest sum first, so 15 comes before 11 although segment a was
    // added earlier.
    EXPECT_EQ(le_get_s16(sa + MARK_PLACE_SUM), 2);
    EXPECT_EQ(le_get_s16(sb + MARK_PLACE_SUM), 1);
    EXPECT_EQ(le_get_s16(sz + MARK_PLACE_SUM), -1); // a sum of 0 gets no place
    // Position places start again on each trace: this is the only segment on trace 1 and gets 1,
    // while trace 0 has its own 1 and 2.
    EXPECT_EQ(le_get_s16(sz + MARK_PLACE_POS), 1);
    // 11 of 26 is about 42.3 percent. The first percentage refers to the trace sum and the second
    // to the marked sum; both are 26 on this trace, so only trace 1 below tells them apart.
    EXPECT_FLOAT_EQ(le_get_f32(sa + MARK_PERCENT), 11 * 100.0f / 26);
    EXPECT_FLOAT_EQ(le_get_f32(sb + MARK_PERCENT2), 15 * 100.0f / 26);
    EXPECT_FLOAT_EQ(le_get_f32(sa + MARK_REL_POS), 0.75f); // largest at 3 of the reference range [0, 4)
    // The sample number counts from the start of the trace, not of the segment: a begins at 3 and
    // has its 9 right there.
    EXPECT_EQ(le_get_s16(sa + MARK_MAX_SAMPLE), 3);
    EXPECT_EQ(le_get_s16(sb + MARK_MAX_SAMPLE), 2);
    // Trace 1 sums to 1, its marked sum is 0: the second percentage stays 0.
    EXPECT_EQ(le_get_f32(sz + MARK_PERCENT2), 0.0f);
    dataset_close(ds);
}

TEST_F(Stats, RegionListsOrderedByPositionAndSum) {
    DataSet *ds = make_dataset({{1, 1, 1, 1}, {2, 2, 2, 2}});
    ASSERT_NE(ds, nullptr);
    // Unlike segments, region items include their last sample: samples 2 and 3 of row 1 give 2 + 2
    // = 4.
    int r1 = add_regions(ds, NODE_REGIONS_9, {{1, 2, 3}}); // 4
    int r2 = add_regions(ds, NODE_REGIONS_9, {{1, 0, 1}}); // 4: same row, earlier sample
    int r3 = add_regions(ds, NODE_REGIONS_9, {{0, 3, 0}}); // reversed: swapped to 0..3, sum 4
    // A list with two items sums over both: sample 0 of row 0 and sample 0 of row 1 give 1 + 2 =
    // 3.
    int r4 = add_regions(ds, NODE_REGIONS_11, {{0, 0, 0}, {1, 0, 0}});
    ASSERT_GT(r4, 0);
    ASSERT_EQ(dataset_statistics(ds), 0);
    const NodeEntry *t = ds->directory.entries;
    EXPECT_EQ(le_get_s16(t[r3].block + MARK_ITEMS + 4), 0);
    EXPECT_EQ(le_get_s16(t[r3].block + MARK_ITEMS + 6), 3);
    // Order is by row first, then by first sample: r3 on row 0, then r2 and r1 on row 1. The
    // type-11 list takes no place among these, or r1 would not be third.
    EXPECT_EQ(le_get_s16(t[r3].block + MARK_PLACE_POS), 1);
    EXPECT_EQ(le_get_s16(t[r2].block + MARK_PLACE_POS), 2);
    EXPECT_EQ(le_get_s16(t[r1].block + MARK_PLACE_POS), 3);
    // Equal sums: list order decides.
    EXPECT_EQ(le_get_s16(t[r1].block + MARK_PLACE_SUM), 1);
    EXPECT_EQ(le_get_s16(t[r2].block + MARK_PLACE_SUM), 2);
    EXPECT_EQ(le_get_s16(t[r3].block + MARK_PLACE_SUM), 3);
    // Sums are kept per list type: 4 + 4 + 4 for type 9, and 3 for type 11.
    EXPECT_EQ(ds->region_sums[0], 12);
    EXPECT_EQ(ds->region_sums[1], 3);
    EXPECT_FLOAT_EQ(le_get_f32(t[r1].block + MARK_PERCENT), 4 * 100.0f / 12);  // of the header sum
    EXPECT_FLOAT_EQ(le_get_f32(t[r1].block + MARK_PERCENT2), 4 * 100.0f / 12); // of the type-9 sum
    // Area is last minus first, not a count of samples: one-sample regions give 0, and 0..3 gives
    // 3.
    EXPECT_EQ(le_get_s32(t[r4].block + MARK_AREA), 0);
    EXPECT_EQ(le_get_s32(t[r3].block + MARK_AREA), 3);
    dataset_close(ds);
}

TEST_F(Stats, PanelExtent) {
    DataSet *ds = make_dataset({{1}, {2}});
    ASSERT_NE(ds, nullptr);
    ASSERT_NE(ds->panel, nullptr);
    std::vector<int> tr = trace_list(ds);
    ASSERT_EQ(dataset_set_comment(ds, tr[1], "twelve chars"), 0);
    struct Case {
        std::vector<int> on;
        int lines, margin;
    };
    // Energy fills two cells, so raw plus energy makes three cells and needs two lines. The
    // comment margin is its 12 characters plus 1; with the ruler's 3, the level switch accounts
    // for the remaining 4 of the 20.
    const Case cases[] = {
        {{PANEL_RAW}, 1, 0},
        {{PANEL_RAW, PANEL_PARENT}, 1, 0},
        {{PANEL_ENERGY}, 1, 0},
        {{PANEL_RAW, PANEL_ENERGY}, 2, 0},
        {{PANEL_RULER}, 1, 3},
        {{PANEL_TRACE_COMMENT}, 1, 13},
        {{PANEL_TRACE_COMMENT, PANEL_LEVEL, PANEL_RULER}, 2, 20},
        {{PANEL_SIZE, PANEL_MIN, PANEL_CURSOR}, 2, 0},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        // Switches are cleared for every case, or those of the case before would add lines and
        // margin.
        std::memset(ds->panel, 0, PANEL_SWITCHES);
        for (int sw : c.on) ds->panel[sw] = 1;
        // Starting from -1 makes the case with no switches meaningful: its zeros must be written
        // by panel_extent.
        int lines = -1, margin = -1;
        panel_extent(ds, &lines, &margin);
        EXPECT_EQ(lines, c.lines) << "case with " << c.on.size() << " switches, first "
                                  << (c.on.empty() ? -1 : c.on[0]);
        EXPECT_EQ(margin, c.margin) << "case with " << c.on.size() << " switches, first "
                                    << (c.on.empty() ? -1 : c.on[0]);
    }
    // The flow: ruler alone on line 0, then cells two to a line.
    std::memset(ds->panel, 0, PANEL_SWITCHES);
    ds->panel[PANEL_RULER] = 1;
    ds->panel[PANEL_RAW] = 1;
    ds->panel[PANEL_ENERGY] = 1;
    PanelCell cells[PANEL_MAX_CELLS];
    int n = panel_flow(ds->panel, true, cells, PANEL_MAX_CELLS);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(cells[1].sw, PANEL_RAW);
    EXPECT_EQ(cells[1].line, 1);
    EXPECT_EQ(cells[2].column, 1);
    EXPECT_EQ(cells[3].line, 2);
    EXPECT_EQ(cells[3].part, 1);
    dataset_close(ds);
}

TEST_F(Stats, PanelTexts) {
    DataSet *ds = make_dataset({{5, 1, 9}, {7}});
    ASSERT_NE(ds, nullptr);
    dataset_statistics(ds);
    std::vector<int> tr = trace_list(ds);
    char text[PANEL_TEXT_LEN];
    struct Case {
        int sw, part;
        const char *want;
    };
    // Trace 0 holds 5, 1, 9: minimum at sample 1, maximum at sample 2, average 15 / 3 = 5. It has
    // no basis block, so energy and entropy show blank brackets of full width.
    const Case plain[] = {
        {PANEL_SIZE, 0, " Trc Size: [     3]"},
        {PANEL_MIN, 0, " Trc Min: [     1] at (  1,  0)"},
        {PANEL_MAX, 0, " Trc Max: [     9] at (  2,  0)"},
        {PANEL_AVERAGE, 0, " Trc Average Value: [     5]"},
        {PANEL_ENERGY, 0, " Trc Energy: [      ]"},
        {PANEL_ENERGY, 1, " Subset Energy: [      ]       "},
        {PANEL_ENTROPY, 0, " Trc Entropy: [         ]"},
        {PANEL_LEVEL, 0, " Level:        "},
        {PANEL_SCALE, 0, "  Scale(0-0) LINEAR    "},
        {PANEL_TRACE_COMMENT, 0, " TrcCmnt:                                "},
    };
    for (const Case &c : plain) {
        ASSERT_EQ(panel_trace_text(ds, tr[0], c.sw, c.part, 0.0, text, sizeof text), 0);
        EXPECT_STREQ(text, c.want) << "switch " << c.sw;
    }
    // A best level trace with its BasisBlock.
    uint8_t *b = ds->directory.entries[tr[1]].block;
    // This replaces the whole flag word, so the trace drops its former kind bits and becomes a
    // level trace.
    le_put16(b + TRC_FLAGS, TRACE_LEVEL | TRACE_HIGHLIGHT | TRACE_LOG);
    // The block is made as a child of the trace, with room for one entry, which matches the count
    // of 1 stored below.
    int f = node_create(&ds->directory, tr[1], NODE_FILTER, basis_block_size(1));
    ASSERT_GT(f, 0);
    uint8_t *bb = ds->directory.entries[f].block;
    le_put_f32(bb + BASIS_ENERGY, 200.0f);
    // 50 of 200 gives the 25.00% that the trace without a basis block leaves blank.
    le_put_f32(bb + BASIS_SUBSET_ENERGY, 50.0f);
    le_put_f32(bb + BASIS_COST, 1234.5f);
    le_put16(bb + BASIS_COUNT, 1);
    le_put16(bb + BASIS_ENTRIES + BENTRY_LEVEL, 3);
    // The only entry ends at sample 0, which is also the only sample of this trace, so the cursor
    // at 0 lands on level 3.
    le_put16(bb + BASIS_ENTRIES + BENTRY_LAST, 0);
    const Case level[] = {
        {PANEL_ENERGY, 0, " Trc Energy: [   200]"},     {PANEL_ENERGY, 1, " Subset Energy: [    50] 25.00%"},
        {PANEL_ENTROPY, 0, " Trc Entropy: [1.23E+03]"}, {PANEL_LEVEL, 0, " Level: [   3]"},
        {PANEL_SCALE, 0, "  Scale(0-0) LOG  2 INV"},    {PANEL_COMPRESSION, 0, " Compression Ratio:   12:1"},
    };
    for (const Case &c : level) {
        // The 12.0 passed here is what the compression text prints as 12:1; the ratio is not
        // worked out from the data set.
        ASSERT_EQ(panel_trace_text(ds, tr[1], c.sw, c.part, 12.0, text, sizeof text), 0);
        EXPECT_STREQ(text, c.want) << "switch " << c.sw;
    }
    ASSERT_EQ(panel_level_tag(ds, tr[1], text, sizeof text), 0);
    EXPECT_STREQ(text, "BL3 ");
    ASSERT_EQ(panel_cursor_text(ds, tr[1], 0, text, sizeof text), 0);
    EXPECT_STREQ(text, " Cursor:L3  F0  P0   C7      N0.00E+00");
    ASSERT_EQ(panel_cursor_text(ds, tr[0], 2, text, sizeof text), 0);
    // Without a basis block the cursor text takes its plain form, with the value 9 and the sample
    // and row padded to three digits.
    EXPECT_STREQ(text, " Cursor:[     9] at (002,000)           ");
    // Origin lines.
    dataset_stamp_raw(ds, "RAWFILE");
    // The date is three 16-bit fields: 7, 4, 1991. Writing them after the stamp fixes the text
    // whatever day the test runs.
    le_put16(ds->origin + ORIGIN_RAW_DATE, 7);
    le_put16(ds->origin + ORIGIN_RAW_DATE + 2, 4);
    le_put16(ds->origin + ORIGIN_RAW_DATE + 4, 1991);
    ASSERT_EQ(panel_origin_text(ds, PANEL_RAW, text, sizeof text), 0);
    EXPECT_STREQ(text, " Raw: RAWFILE  07-04-1991");
    ASSERT_EQ(panel_origin_text(ds, PANEL_IMAGE_COMMENT, text, sizeof text), 0);
    EXPECT_STREQ(text, " Img Cmnt: ");
    // Ruler ticks.
    bool numbered = false;
    // One flag serves all calls: it starts false and must turn true here, then must be cleared by
    // the next call, so both directions are checked.
    EXPECT_EQ(panel_ruler_tick(1, 40, &numbered), 16);
    EXPECT_TRUE(numbered);
    EXPECT_EQ(panel_ruler_tick(4, 5, &numbered), 4);
    EXPECT_FALSE(numbered);
    EXPECT_EQ(panel_ruler_tick(4, 10, &numbered), 8);
    EXPECT_TRUE(numbered);
    EXPECT_EQ(panel_ruler_tick(4, 3, &numbered), 1);
    EXPECT_EQ(panel_ruler_tick(200, 10, &numbered), 0);
    panel_ruler_label(2, 5, 1, 0, 10, text, sizeof text);
    // The hex escape ends before G because G is no hex digit; a letter from A to F there would be
    // read as part of the escape.
    EXPECT_STREQ(text, "\x1bG 50");
    panel_ruler_label(3, 5, 4, 0, 0, text, sizeof text);
    EXPECT_STREQ(text, "\x1bG 20");
    dataset_close(ds);
}

} // namespace

namespace {

// The summary taken one sample at a time, as the pass always defined it.
SampleSummary one_by_one(const std::vector<uint16_t> &codes, int32_t base) {
    // The maximum starts at 0 with position -1, so input that is empty or has nothing above zero
    // returns exactly that.
    SampleSummary s{0, -1, 0};
    for (std::size_t k = 0; k < codes.size(); ++k) {
        // Adding as unsigned makes overflow wrap instead of being undefined: base INT32_MAX - 100
        // plus offset 101 becomes INT32_MIN.
        auto v = static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(sample_decode(codes[k])));
        s.sum += static_cast<uint32_t>(v);
        // Strictly greater, so the first of several equal maxima keeps its position.
        if (v > s.max) {
            s.max = v;
            s.max_pos = static_cast<int>(k);
        }
    }
    return s;
}

// One row of the comparison table: random codes are drawn first, then chosen samples are
// overwritten to force ties or a maximum at a known place.
struct SummaryCase {
    const char *name;
    int n;
    int32_t base;
    uint16_t highest;                             // codes drawn from 0 .. highest
    int missing_percent;                          // share of 0xFFFF codes
    std::vector<std::pair<int, uint16_t>> placed; // codes put at given samples afterwards
};

} // namespace

TEST(SampleSummaryTest, MatchesOneByOne) {
    // Lengths fall on and around multiples of 16, leaving tails of different sizes: 4101 is 256 x
    // 16 + 5, so sample 4100 is the very last of the tail. Missing codes decode to offset 0 and
    // count as the base, so "all missing" with base 5 has its maximum 5 at sample 0. With base
    // -3000000 even the highest offset, 2088704, stays below zero.
    const std::vector<SummaryCase> cases = {
        {"exact codes", 4099, 0, 0x1FFF, 0, {}},
        {"exact, largest twice, first wins", 4096, 10, 0x0FFF, 0, {{2000, 0x1FFF}, {1000, 0x1FFF}, {3000, 0x1FFF}}},
        {"largest in the tail", 4101, 0, 0x1000, 0, {{4100, 0x1FFF}}},
        {"every exponent, missing codes", 1001, -40000, 0xFFFE, 10, {}},
        {"one exponent-3 code among exact ones", 523, 3, 0x1FFF, 0, {{517, 0x6000}}},
        {"largest exact code tied with a later one", 64, 0, 0x1FFE, 0, {{9, 0x1FFF}, {40, 0x1FFF}, {41, 0xFFFF}}},
        {"all missing", 37, 5, 0, 100, {}},
        {"missing before zeros", 40, 7, 0, 50, {{0, 0xFFFF}}},
        {"nothing above zero", 300, -3000000, 0xFFFE, 5, {}},
        {"zero base, only zeros", 33, 0, 0, 0, {}},
        {"negative base, some above zero", 517, -100000, 0xFFFE, 3, {}},
        {"short", 15, 1, 0xFFFE, 10, {}},
        {"one vector pair", 16, -1, 0x3FFF, 10, {}},
        {"just past", 17, 2, 0x1FFF, 0, {{16, 0x1FFF}}},
        {"sum wraps", 16000, 2000000000, 0xFFFE, 0, {}},
        {"values wrap near the top", 64, INT32_MAX - 100, 0x1FFF, 5, {}},
        {"empty", 0, 9, 0, 0, {}},
    };
    // The fixed seed makes a failure repeatable with the same standard library. All cases share
    // the generator, so adding or moving one changes the codes drawn for those after it.
    std::mt19937 rng(4097);
    for (const SummaryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Percent runs from 0 to 99, so a share of 0 never yields a missing code and a share of
        // 100 always does.
        std::uniform_int_distribution<int> code(0, c.highest), percent(0, 99);
        std::vector<uint16_t> codes(static_cast<std::size_t>(c.n));
        for (uint16_t &x : codes)
            x = percent(rng) < c.missing_percent ? SAMPLE_MISSING : static_cast<uint16_t>(code(rng));
        for (auto [at, x] : c.placed) codes[static_cast<std::size_t>(at)] = x;
        // The extra byte keeps the buffer from being empty when n is 0, so data() still points at
        // real storage.
        std::vector<uint8_t> bytes(2 * codes.size() + 1);
        for (std::size_t k = 0; k < codes.size(); ++k) le_put16(bytes.data() + 2 * k, codes[k]);
        SampleSummary want = one_by_one(codes, c.base);
        SampleSummary got = samples_summary(bytes.data(), c.n, c.base);
        EXPECT_EQ(got.max, want.max);
        EXPECT_EQ(got.max_pos, want.max_pos);
        EXPECT_EQ(got.sum, want.sum);
    }
}

TEST_F(Stats, TraceWithNothingAboveZeroKeepsItsMaximumPosition) {
    // The largest sample is -2, still not above zero, so the stored maximum must be 0 rather than
    // -2.
    std::vector<int32_t> values(40, -7);
    values[25] = -2;
    DataSet *ds = make_dataset({values});
    ASSERT_NE(ds, nullptr);
    uint8_t *t0 = ds->directory.entries[trace_list(ds)[0]].block;
    // A recognisable old position: the pass must leave it alone, not store -1 or the 25 where -2
    // stands.
    trace_set16(t0, TRC_MAX_POS, 3);
    ASSERT_EQ(trace_statistics(ds, trace_list(ds)[0]), 0);
    EXPECT_EQ(trace_get32(t0, TRC_MAX), 0);
    EXPECT_EQ(trace_get16(t0, TRC_MAX_POS), 3);
    EXPECT_EQ(trace_get32(t0, TRC_SUM), -7 * 39 - 2);
    dataset_close(ds);
}
