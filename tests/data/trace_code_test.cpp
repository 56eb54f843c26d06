// Sample code, arrays in and out of traces, and the trace operations.
#include "data_fixture.h"

#include <cmath>

using namespace data_test;

namespace {

TEST(SampleCode, EncodeAndDecodeTable) {
    struct Case {
        int32_t offset;
        uint16_t code;
        int32_t back;
    };
    static const Case cases[] = {
        {0, 0x0000, 0},
        {8191, 0x1FFF, 8191},
        {8192, 0x2000, 8192},
        {8193, 0x2000, 8192},
        {24575, 0x3FFF, 24574},
        {24576, 0x4000, 24576},
        {57344, 0x6000, 57344},
        {1040384, 0xE000, 1040384},
        {2088704, 0xFFFE, 2088704},
        {2088831, 0xFFFE, 2088704},
        {2088832, 0xFFFF, 0},
        {5000000, 0xFFFF, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sample_encode(c.offset), c.code) << c.offset;
        EXPECT_EQ(sample_decode(sample_encode(c.offset)), c.back) << c.offset;
    }
    EXPECT_EQ(sample_decode(0x2001), 8194);
    // Every code but the missing mark decodes to an offset that encodes back to it.
    for (uint32_t code = 0; code < 0xFFFF; ++code)
        ASSERT_EQ(sample_encode(sample_decode(static_cast<uint16_t>(code))), code) << code;
}

struct TraceBlock {
    std::vector<uint8_t> bytes;
    explicit TraceBlock(int n) : bytes(TRC_SAMPLES + 2 * n) {
        trace_set16(bytes.data(), TRC_END, static_cast<int16_t>(n));
    }
    uint8_t *b() { return bytes.data(); }
};

TEST(SampleCode, CoefStoreAndLoad) {
    TraceBlock t(3);
    const double x[3] = {-1.5, 0.0, 2.25};
    coef_store(t.b(), x, 0, 3, 2.0f);
    EXPECT_EQ(trace_get32(t.b(), TRC_BASE), -3);
    EXPECT_EQ(trace_code_at(t.b(), 0), 0);
    EXPECT_EQ(trace_code_at(t.b(), 1), 3);
    EXPECT_EQ(trace_code_at(t.b(), 2), 7);
    double out[4] = {9, 9, 9, 9};
    coef_load(t.b(), out, 0, 4, 4);
    const double want[3] = {-1.5, 0.0, 2.0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], want[i], 1e-8) << i;
    EXPECT_EQ(out[3], 9); // past the end: untouched
    // A value mapped too far above the minimum is lost and reads as the base.
    const double far[2] = {0.0, 3e6};
    coef_store(t.b(), far, 0, 2, 1.0f);
    double back[2];
    coef_load(t.b(), back, 0, 2, 2);
    EXPECT_EQ(back[1], 0.0);
    // Ties on the minimum take the highest index.
    const double ties[3] = {1.0, 1.0, 5.0};
    coef_store(t.b(), ties, 0, 3, 1.0f);
    EXPECT_EQ(trace_get32(t.b(), TRC_BASE), 1);
    EXPECT_EQ(trace_get16(t.b(), TRC_MIN_POS), 1); // the panel reports the minimum where it is
    const double later[3] = {4.0, 2.0, -7.0};
    coef_store(t.b(), later, 0, 3, 1.0f);
    EXPECT_EQ(trace_get16(t.b(), TRC_MIN_POS), 2);
}

// What coef_store must give for x: the value trunc(x s) saturated to 32 bits
// (NaN as 0), coded as its offset from the base by sample_encode (below the
// base as 0, beyond the codes as missing).
uint16_t expected_code(double x, double s, int32_t base) {
    double v = std::trunc(x * s);
    const int32_t value = v != v ? 0 : v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
    const int64_t offset = static_cast<int64_t>(value) - base;
    return offset < 0 ? 0 : offset > INT32_MAX ? SAMPLE_MISSING : sample_encode(static_cast<int32_t>(offset));
}

TEST(SampleCode, CoefStoreCodesEveryOffsetAsTheCodeTable) {
    // Offsets 0 .. 2.1 million in blocks (every range of the code and past its
    // end), with fractions and a scale, each block led by its minimum.
    const int n = TRACE_MAX_SAMPLES;
    TraceBlock t(n);
    std::vector<double> x(n);
    for (int32_t from = 0; from < 2100000; from += n - 1) {
        x[0] = -3.25;
        for (int i = 1; i < n; ++i) x[i] = (from + i - 1) * 0.5 + 0.75;
        coef_store(t.b(), x.data(), 0, n, 2.0f);
        ASSERT_EQ(trace_get32(t.b(), TRC_BASE), -6);
        for (int i = 0; i < n; ++i) ASSERT_EQ(trace_code_at(t.b(), i), expected_code(x[i], 2.0, -6)) << x[i];
    }
    // NaN (as 0, which lies below this base), infinities and values past 32
    // bits saturate; a NaN after the first sample never becomes the minimum.
    const double nan = std::nan("");
    const double odd[] = {5.0, nan, 1e300, -1e300, INFINITY, -INFINITY, 2147483646.9, -0.0, 3.0, nan};
    const int m = static_cast<int>(sizeof odd / sizeof odd[0]);
    TraceBlock u(m);
    coef_store(u.b(), odd, 0, m, 1.0f);
    EXPECT_EQ(trace_get32(u.b(), TRC_BASE), INT32_MIN);
    EXPECT_EQ(trace_get16(u.b(), TRC_MIN_POS), 5); // -inf, below -1e300 though both saturate
    for (int i = 0; i < m; ++i) EXPECT_EQ(trace_code_at(u.b(), i), expected_code(odd[i], 1.0, INT32_MIN)) << i;
    // Ties of the minimum take the highest index, also between 0 and -0, and
    // a NaN in front keeps the first place.
    const double zeros[] = {0.0, 4.0, -0.0, 4.0, 0.0, 9.0};
    TraceBlock z(6);
    coef_store(z.b(), zeros, 0, 6, 1.0f);
    EXPECT_EQ(trace_get16(z.b(), TRC_MIN_POS), 4);
    const double nan_first[] = {nan, -8.0, 2.0};
    TraceBlock w(3);
    coef_store(w.b(), nan_first, 0, 3, 1.0f);
    EXPECT_EQ(trace_get16(w.b(), TRC_MIN_POS), 0);
    EXPECT_EQ(trace_get32(w.b(), TRC_BASE), 0);
}

TEST(SampleCode, ReadAndWriteLongs) {
    TraceBlock t(4);
    const int32_t v[4] = {10, -5, 8200, -5};
    trace_write_longs(t.b(), v, 0, 4);
    EXPECT_EQ(trace_get32(t.b(), TRC_BASE), -5);
    EXPECT_EQ(trace_get16(t.b(), TRC_MIN_POS), 1);
    int32_t *out = trace_read_longs(t.b(), nullptr, 0, 4, 4);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], -5);
    EXPECT_EQ(out[2], 8199); // 8205 above the base is kept to the step of 2
    mem_free(out);
    // A start beyond the end gives the base everywhere.
    int32_t *beyond = trace_read_longs(t.b(), nullptr, 9, 3, 3);
    ASSERT_NE(beyond, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(beyond[k], -5);
    mem_free(beyond);
    EXPECT_EQ(index_of_max_long(v, 4), 2);
    const int32_t flat[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    EXPECT_EQ(index_of_max_long(flat, 3), 0);
}

TEST(SampleCode, RebasingKeepsMissingSamples) {
    TraceBlock t(4);
    const int32_t v[4] = {100, 120, 140, 160};
    trace_write_longs(t.b(), v, 0, 4);
    trace_set_code(t.b(), 2, SAMPLE_MISSING);
    trace_store_value(t.b(), 3, 40); // below the base of 100
    EXPECT_EQ(trace_get32(t.b(), TRC_BASE), 40);
    EXPECT_EQ(trace_get16(t.b(), TRC_MIN_POS), 3);
    EXPECT_EQ(trace_value(t.b(), 0), 100);
    EXPECT_EQ(trace_value(t.b(), 1), 120);
    EXPECT_EQ(trace_code_at(t.b(), 2), SAMPLE_MISSING);
    EXPECT_EQ(trace_value(t.b(), 3), 40);
    trace_store_value(t.b(), 2, 70); // above the base: no re-basing
    EXPECT_EQ(trace_value(t.b(), 2), 70);
    EXPECT_EQ(trace_get32(t.b(), TRC_BASE), 40);
}

class TraceOps : public DataTest {};

TEST_F(TraceOps, InsertDeleteAndFlags) {
    DataSet *ds = make_dataset({{1, 2}, {3, 4, 5}, {6}});
    ASSERT_NE(ds, nullptr);
    std::vector<int> traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(le_get_s16(ds->view + VIEW_ROWS), 3);
    EXPECT_EQ(le_get_s16(ds->view + VIEW_COLUMNS), 3);
    // Insert before the first trace: it becomes first and top.
    le_put16(ds->directory.entries[traces[0]].block + TRC_FLAGS, TRACE_LEVEL);
    int t0 = trace_insert(ds, traces[0], 5, 0);
    ASSERT_GE(t0, 0);
    EXPECT_EQ(ds->first_trace, t0);
    EXPECT_EQ(ds->top_trace, t0);
    EXPECT_EQ(trace_flags(ds->directory.entries[t0].block), TRACE_LEVEL);
    EXPECT_EQ(trace_get16(ds->directory.entries[t0].block, TRC_REF_END), 5);
    dataset_renumber(ds);
    // Delete the traces of kind level among the first two rows.
    traces_delete_masked(ds, ds->first_trace, 2, TRACE_LEVEL);
    dataset_renumber(ds);
    traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(ds->first_trace, traces[0]);
    EXPECT_EQ(trace_values(ds, traces[0]), (std::vector<int32_t>{3, 4, 5}));
    // Toggle sets unless all bits are set; hidden traces lose their row.
    trace_flags_apply(ds, traces[0], 1, TRACE_KIND_MASK, TRACE_HIDDEN | TRACE_LOG, TRACE_FLAGS_TOGGLE);
    trace_flags_apply(ds, traces[0], 1, TRACE_KIND_MASK, TRACE_LOG, TRACE_FLAGS_CLEAR);
    EXPECT_EQ(trace_flags(ds->directory.entries[traces[0]].block), TRACE_DATA | TRACE_HIDDEN);
    dataset_renumber(ds);
    EXPECT_EQ(trace_get16(ds->directory.entries[traces[0]].block, TRC_ROW), -1);
    EXPECT_EQ(le_get_s16(ds->view + VIEW_ROWS), 1);
    EXPECT_EQ(trace_next_shown(ds->directory.entries, traces[0], ds->file), traces[1]);
    EXPECT_LT(trace_prev_shown(ds->directory.entries, traces[1], ds->file), 0);
    // Deleting the last trace moves the cursor to the one before it.
    ds->cursor_trace = static_cast<int16_t>(traces[1]);
    EXPECT_LT(trace_delete(ds, traces[1]), 0);
    EXPECT_EQ(ds->cursor_trace, traces[0]);
    EXPECT_EQ(ds->last_trace, traces[0]);
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

TEST_F(TraceOps, SegmentsAndRegionClear) {
    DataSet *ds = make_dataset({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
    ASSERT_NE(ds, nullptr);
    std::vector<int> tr = trace_list(ds);
    int s0 = node_add_segment(ds, tr[0], 1, 2); // [1, 3)
    int s1 = node_add_segment(ds, tr[0], 4, 2); // [4, 6)
    int s2 = node_add_segment(ds, tr[1], 0, 6);
    int s3 = node_add_segment(ds, tr[2], 5, 1);
    ASSERT_GT(s0, 0);
    const uint8_t *b = ds->directory.entries[s1].block;
    EXPECT_EQ(le_get_s16(b + 4), 0);
    EXPECT_EQ(le_get_s16(b + 6), tr[0]);
    EXPECT_EQ(le_get_s16(b + 42), 4);
    EXPECT_EQ(le_get_s16(b + 44), 6);
    EXPECT_EQ(node_add_segment(ds, -1, 0, 1), 0);
    // Rows 0 and 1, samples from 3 in row 0 and up to 3 + 1 in the last row:
    // s0 contains no sample of [3, 6) in row 0; s1 starts inside; s2 contains 0.
    ASSERT_EQ(node_clear_region(ds, tr[0], 3, 2, 1), 0);
    const NodeEntry *t = ds->directory.entries;
    EXPECT_EQ(t[s0].type, NODE_SEGMENT);
    EXPECT_EQ(t[s1].type, NODE_FREE);
    EXPECT_EQ(t[s2].type, NODE_FREE);
    EXPECT_EQ(t[s3].type, NODE_SEGMENT);
    dataset_close(ds);
}

// The item rows of the region lists under the root, sorted.
std::vector<int> region_rows(DataSet *ds) {
    std::vector<int> rows;
    for (int r = ds->directory.entries[0].child; r >= 0; r = ds->directory.entries[r].next) {
        const uint8_t type = ds->directory.entries[r].type;
        if (type != NODE_REGIONS_9 && type != NODE_REGIONS_11 && type != NODE_REGIONS_12) continue;
        const uint8_t *b = dataset_block(ds, r);
        rows.push_back(b ? le_get_s16(b + NODE_SIZE_MARK_HEADER) : -1);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Clearing a trace finds every region list on its rows (the row and the one
// after it) however the lists came: made after the data set was counted,
// moved by the save's compaction, read back from the file, and more of them
// than the data set keeps track of.
TEST_F(TraceOps, RegionClearFindsTheRegionListsThroughMakesSavesAndLoads) {
    DataSet *ds = make_dataset(std::vector<std::vector<int32_t>>(8, {1, 2, 3, 4, 5, 6}));
    ASSERT_NE(ds, nullptr);
    set_spec(ds, "REG", "RVL", FILE_KIND_NATIVE);
    std::vector<int> tr = trace_list(ds);
    const auto clear_row = [&](int row) {
        for (int t : trace_list(ds))
            if (trace_get16(dataset_block(ds, t), TRC_ROW) == row) return node_clear_region(ds, t, 0, 1, 6);
        return -99;
    };
    for (int row : {0, 2, 4})
        ASSERT_GT(add_region_list(ds, row == 2 ? NODE_REGIONS_11 : NODE_REGIONS_9, row, tr[row]), 0);
    ASSERT_EQ(clear_row(2), 0);
    EXPECT_EQ(region_rows(ds), (std::vector<int>{0, 4}));
    ASSERT_EQ(clear_row(2), 0);
    EXPECT_EQ(region_rows(ds), (std::vector<int>{0, 4}));

    // A hole low in the table: the save moves the highest entries (the lists) down into it.
    trace_delete(ds, tr[1]);
    dataset_renumber(ds); // rows 0..6; the lists keep the rows they name
    ASSERT_EQ(dataset_save_native(ds), 0);
    ASSERT_EQ(clear_row(4), 0);
    EXPECT_EQ(region_rows(ds), (std::vector<int>{0}));
    tr = trace_list(ds);
    ASSERT_GT(add_region_list(ds, NODE_REGIONS_12, 6, tr[6]), 0);
    ASSERT_EQ(dataset_save_native(ds), 0);
    dataset_close(ds);

    ds = open_native("REG");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(region_rows(ds), (std::vector<int>{0, 6}));
    ASSERT_EQ(clear_row(0), 0);
    EXPECT_EQ(region_rows(ds), (std::vector<int>{6}));
    ASSERT_EQ(clear_row(5), 0); // rows 5 and 6
    EXPECT_TRUE(region_rows(ds).empty());

    // Forty lists, ten on each of four rows: more than are kept track of.
    tr = trace_list(ds);
    for (int k = 0; k < 40; ++k) ASSERT_GT(add_region_list(ds, NODE_REGIONS_9, 2 * (k % 4), tr[2 * (k % 4)]), 0);
    for (int row : {2, 4, 0}) ASSERT_EQ(clear_row(row), 0);
    EXPECT_EQ(region_rows(ds), std::vector<int>(10, 6));
    ASSERT_EQ(clear_row(6), 0);
    EXPECT_TRUE(region_rows(ds).empty());
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

} // namespace
