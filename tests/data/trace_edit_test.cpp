// Trace editing without a screen: the arithmetic of one value, the parts of
// the automatic split, the clipboard copy, pasting into an image, deleting
// rows with the region lists over them, and every allocation of the copy and
// the paste failing in turn.
#include "data/trace_edit.h"

#include "data/stats.h"
#include "data_fixture.h"

#include <climits>

using namespace data_test;

namespace {

struct ArithCase {
    int32_t v;
    char op;
    float c;
    int32_t expected;
};

TEST(TraceEdit, ValueArithmetic) {
    static const ArithCase cases[] = {
        {16777217, ARITH_MULTIPLY, 1.0f, 16777216},         // a float holds no odd number above 2^24
        {16777219, ARITH_MULTIPLY, 1.0f, 16777220},         // rounded to the nearest float
        {7, ARITH_MULTIPLY, 2.5f, 17},                      // truncated toward zero
        {-7, ARITH_MULTIPLY, 2.5f, -17},                    //
        {2000000000, ARITH_MULTIPLY, 2.0f, INT32_MAX},      // saturated
        {-2000000000, ARITH_MULTIPLY, 2.0f, INT32_MIN},     //
        {9, ARITH_DIVIDE, 2.0f, 4},                         //
        {9, ARITH_DIVIDE, 0.0f, 9},                         // no divisor: the value stays
        {5, ARITH_ADD, 1.0f, 6},                            //
        {5, ARITH_SUBTRACT, 7.0f, -2},                      //
        {5, ARITH_SUBTRACT_CLIP, 7.0f, 0},                  // clipped at 0
        {16777217, ARITH_CLIP_BELOW, -999999.0f, 16777217}, // the clips keep values exactly
        {-1000000, ARITH_CLIP_BELOW, -999999.0f, -999999},  //
        {10, ARITH_CLIP_ABOVE, 2.9f, 2},                    // the constant truncated first
        {1, ARITH_CLIP_ABOVE, 2.9f, 1},                     //
    };
    for (const auto &c : cases) EXPECT_EQ(value_arith(c.v, c.op, c.c), c.expected) << c.v << " " << c.op << " " << c.c;
}

TEST(TraceEdit, Combine) {
    int32_t a[] = {5, 5, 5, 5};
    const int32_t b[] = {1, 7, 5, -2};
    values_combine(a, b, 4, PASTE_SUBTRACT_CLIP);
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t>{4, 0, 0, 7}));
    values_combine(a, b, 3, PASTE_REPLACE);
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t>{1, 7, 5, 7}));
}

struct SplitCase {
    const char *name;
    std::vector<int32_t> values;
    SplitParams params;
    std::vector<int16_t> ends;
};

TEST(TraceEdit, SplitParts) {
    const std::vector<int32_t> quiet = {0, 0, 9, 9, 9, 0, 0, 9, 9, 0, 0, 9};
    static const SplitCase cases[] = {
        // Cut before each loud stretch: step back from the loudest place while above half of the peak.
        {"quiet places", quiet, {2, 5, 1, 0, 50}, {1, 3, 6, 9, 11}},
        // Every place above the threshold: parts of the shortest length.
        {"all loud", {9, 9, 9, 9, 9, 9}, {2, 4, 1, 0, 50}, {1, 3, 5}},
        // Longest 1 leaves no room to look: one sample a part.
        {"defaults", {1, 2, 3}, {1, 1, 0, 0, 0}, {0, 1, 2}},
        // The shortest part reaching the end: one part.
        {"short trace", {4, 4, 4}, {3, 8, 1, 0, 50}, {2}},
        // A smoothing window of 3 spreads the loud sample over samples 3 to 5: the quiet start ends
        // before them, they go one a part, the rest is cut before the end.
        {"window", {0, 0, 0, 0, 9, 0, 0, 0}, {1, 6, 3, 0, 50}, {2, 3, 4, 6, 7}},
    };
    for (const auto &c : cases) {
        int16_t ends[32];
        const int n = split_parts(c.values.data(), static_cast<int>(c.values.size()), &c.params, ends, 32);
        ASSERT_GE(n, 0) << c.name;
        EXPECT_EQ(std::vector<int16_t>(ends, ends + n), c.ends) << c.name;
    }
}

class TraceEditTest : public DataTest {};

TEST_F(TraceEditTest, CopyCutsRowsAtTheirEndAndSizesTheClipboard) {
    DataSet *ds = make_dataset({{1, 2, 3, 4, 5, 6, 7, 8}, {10, 20, 30, 40, 50, 60, 70, 80}, {5, 5, 5, 5}});
    ASSERT_NE(ds, nullptr);
    const auto rows = trace_list(ds);
    DataSet *clip = nullptr;
    ASSERT_EQ(clipboard_copy(&clip, ds, TraceRegion{rows[1], 6, 2, 4}), EDIT_OK);
    EXPECT_STREQ(clip->spec.name, CLIPBOARD_NAME);
    EXPECT_EQ(clipboard_rows(clip), 2);
    EXPECT_EQ(clipboard_columns(clip), 4);
    EXPECT_EQ(le_get_s16(clip->header + DS_LRY) - le_get_s16(clip->header + DS_ULY), 2);
    EXPECT_EQ(le_get_s16(clip->header + DS_LRX), 4);
    const auto c = trace_list(clip);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(trace_values(clip, c[0]), (std::vector<int32_t>{70, 80}));
    EXPECT_EQ(trace_values(clip, c[1]), (std::vector<int32_t>{})); // the short row ends before sample 6
    // A second copy replaces the first.
    ASSERT_EQ(clipboard_copy(&clip, ds, TraceRegion{rows[0], 0, 1, 3}), EDIT_OK);
    ASSERT_EQ(trace_list(clip).size(), 1u);
    EXPECT_EQ(trace_values(clip, trace_list(clip)[0]), (std::vector<int32_t>{1, 2, 3}));
    dataset_close(clip);
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

TEST_F(TraceEditTest, CopyOfTheVisibleTracesKeepsTheirKinds) {
    DataSet *ds = make_dataset({{1, 2}, {3}, {4, 5, 6}});
    ASSERT_NE(ds, nullptr);
    const auto rows = trace_list(ds);
    le_put16(ds->directory.entries[rows[1]].block + TRC_FLAGS, TRACE_DATA | TRACE_HIDDEN);
    le_put16(ds->directory.entries[rows[2]].block + TRC_FLAGS, TRACE_LEVEL | TRACE_HIGHLIGHT);
    DataSet *clip = nullptr;
    ASSERT_EQ(clipboard_copy_visible(&clip, ds), EDIT_OK);
    const auto c = trace_list(clip);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(trace_values(clip, c[0]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(trace_values(clip, c[1]), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(trace_flags(dataset_block(clip, c[1])), TRACE_LEVEL | TRACE_HIGHLIGHT);
    EXPECT_EQ(clipboard_rows(clip), 2);
    EXPECT_EQ(clipboard_columns(clip), 3); // the longest
    dataset_close(clip);
    dataset_close(ds);
}

TEST_F(TraceEditTest, PasteIntoAnImageEnlargesIt) {
    DataSet *ds = make_dataset({{1, 1, 1}, {2, 2, 2}});
    DataSet *src = make_dataset({{7, 8}, {9, 6}});
    ASSERT_TRUE(ds && src);
    DataSet *clip = nullptr;
    ASSERT_EQ(clipboard_copy(&clip, src, TraceRegion{trace_list(src)[0], 0, 2, 2}), EDIT_OK);
    // At row 1, sample 2: the image grows to 3 rows of 4 samples, new samples 0.
    EXPECT_EQ(paste_apply(ds, clip, trace_list(ds)[1], 2, PASTE_AFTER, true), 2);
    const auto rows = trace_list(ds);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(trace_values(ds, rows[0]), (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(trace_values(ds, rows[1]), (std::vector<int32_t>{2, 2, 7, 8}));
    EXPECT_EQ(trace_values(ds, rows[2]), (std::vector<int32_t>{0, 0, 9, 6}));
    EXPECT_EQ(le_get_s16(ds->view + VIEW_ROWS), 3);
    EXPECT_EQ(le_get_s16(ds->view + VIEW_COLUMNS), 4);
    dataset_close(clip);
    dataset_close(src);
    dataset_close(ds);
}

TEST_F(TraceEditTest, DeletingImageRowsRemovesTheirRegionLists) {
    DataSet *ds = make_dataset({{1, 2}, {3, 4}, {5, 6}});
    ASSERT_NE(ds, nullptr);
    const auto rows = trace_list(ds);
    const int kept = add_region_list(ds, NODE_REGIONS_9, 0, rows[0]),
              gone = add_region_list(ds, NODE_REGIONS_9, 1, rows[1]);
    ASSERT_GT(kept, 0);
    ASSERT_GT(gone, 0);
    EXPECT_EQ(traces_delete_run(ds, rows[1], 1, TRACE_KIND_MASK, true), 1);
    EXPECT_EQ(ds->directory.entries[kept].type, NODE_REGIONS_9);
    EXPECT_NE(ds->directory.entries[gone].type, NODE_REGIONS_9);
    EXPECT_EQ(ds->cursor_trace, rows[0]); // the trace before the run
    EXPECT_EQ(trace_list(ds), (std::vector<int>{rows[0], rows[2]}));
    dataset_close(ds);
}

TEST_F(TraceEditTest, JoinStopsAtAnotherKind) {
    DataSet *ds = make_dataset({{1}, {2, 3}, {4}, {5}});
    ASSERT_NE(ds, nullptr);
    const auto rows = trace_list(ds);
    le_put16(ds->directory.entries[rows[2]].block + TRC_FLAGS, TRACE_LEVEL);
    EXPECT_EQ(traces_join(ds, rows[0], 4), 2);
    dataset_renumber(ds);
    const auto after = trace_list(ds);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(trace_values(ds, after[0]), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(trace_values(ds, after[1]), (std::vector<int32_t>{4}));
    dataset_close(ds);
}

// Select-all hands over the data set's first trace, hidden or not, and the
// count of shown rows: the run starts at the first shown trace and reaches
// the last one.
TEST_F(TraceEditTest, RunFromAHiddenFirstTrace) {
    DataSet *ds = make_dataset({{1}, {2}, {3}});
    ASSERT_NE(ds, nullptr);
    const auto rows = trace_list(ds);
    le_put16(ds->directory.entries[rows[0]].block + TRC_FLAGS, TRACE_DATA | TRACE_HIDDEN);
    dataset_renumber(ds);
    EXPECT_EQ(region_arith(ds, TraceRegion{rows[0], 0, 2, 1}, ARITH_ADD, 10.0f), 2);
    EXPECT_EQ(trace_values(ds, rows[0]), (std::vector<int32_t>{1}));
    EXPECT_EQ(trace_values(ds, rows[1]), (std::vector<int32_t>{12}));
    EXPECT_EQ(trace_values(ds, rows[2]), (std::vector<int32_t>{13}));
    dataset_close(ds);
}

// Every allocation of a copy and of an inserting paste failing in turn: each
// run answers a result code, and nothing stays allocated once the data sets
// are closed.
TEST_F(TraceEditTest, CopyAndPasteUnderEveryFailedAllocation) {
    for (long nth = 1;; ++nth) {
        DataSet *ds = make_dataset({{1, 2, 3, 4}, {5, 6, 7, 8}});
        ASSERT_NE(ds, nullptr);
        DataSet *clip = nullptr;
        const long before = mem_alloc_count();
        mem_fail_at(nth);
        const int copied = clipboard_copy(&clip, ds, TraceRegion{trace_list(ds)[0], 1, 2, 2});
        const int pasted = copied == EDIT_OK ? paste_apply(ds, clip, trace_list(ds)[1], 1, PASTE_BEFORE, false) : -2;
        const bool faulted = mem_alloc_count() - before >= nth;
        mem_fail_at(0);
        EXPECT_TRUE(copied == EDIT_OK || copied == EDIT_ERR) << nth;
        if (!faulted) {
            ASSERT_EQ(pasted, 2) << nth;
            EXPECT_EQ(trace_values(ds, trace_list(ds)[1]), (std::vector<int32_t>{2, 2, 3})) << nth;
        }
        dataset_close(clip);
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start) << nth;
        if (!faulted) break;
    }
}

} // namespace
