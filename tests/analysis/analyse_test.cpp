// The analysis run over traces of a data set: padding, depth, stored traces,
// flags, BasisBlocks, refusals, re-analysis and reordering.
#include "analysis/analyse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "analysis/basis.h"
#include "analysis/kernel.h"
#include "analysis/select.h"
#include "analysis_fixture.h"
#include "data/basis_block.h"
#include "data/node.h"
#include "platform/mem.h"

namespace {

// Runs the analysis on small in-memory data sets and checks the traces it adds, their flags and
// packet tables, and what it reports when it refuses. Each test builds a data set, analyses a
// source trace and reads the results by list index: the source first, then level 1 upward, then
// the best basis. The settings, the last report and the allocation failure counter are shared by
// the tests, so the fixture puts them back before and after each one. Block pointers are fetched
// from the data set as needed, while trace numbers are kept across calls.
AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;

// Holds the latest report only, since each call overwrites it. Empty means that nothing was
// reported since the last clear, and a size of 3 proves that a report came.
std::vector<int> reported;
void record(int a, int b, int c) { reported = {a, b, c}; }

class Analyse : public ::testing::Test {
protected:
    // Sets both fields that tests change, so a depth or filter chosen by one test cannot reach the
    // next.
    void SetUp() override {
        reported.clear();
        analysis_set_report(record);
        settings.filter = 7; // D4
        settings.levels = 8;
        mem_fail_at(0);
    }
    // Runs even when an ASSERT ends a test early, so an armed allocation failure or the report
    // hook never outlives its test.
    void TearDown() override {
        analysis_set_report(nullptr);
        settings.filter = 1;
        settings.levels = 8;
        mem_fail_at(0);
    }
};

// Repeatable whole numbers between 200 and 810: a sine of amplitude 300 around 500 plus a small
// ripple of 0 to 10. The seed multiplies the sine's frequency and feeds no random generator, so
// equal arguments give equal traces.
std::vector<int32_t> wave(int n, int seed = 1) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(500 + 300 * std::sin(0.1 * i * seed) + (i * 37 % 11));
    return v;
}

TEST_F(Analyse, PadsToAPowerOfTwoAndStoresEveryLevel) {
    DataSet *ds = make_dataset({wave(300)});
    ASSERT_NE(ds, nullptr);
    const int source = ds->first_trace;
    double scale = 0.0;
    ASSERT_EQ(trace_analyse(ds, source, settings, &scale), 0);
    std::vector<int> traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 10u); // source, L1 .. L8, best basis
    int best_marks = 0;
    for (int l = 1; l <= 8; ++l) {
        const uint8_t *b = dataset_block(ds, traces[l]);
        EXPECT_EQ(trace_count(b), 512);
        // The best mark is masked out because the level that carries it depends on the data; the
        // remaining flags must match exactly.
        EXPECT_EQ(trace_flags(b) & ~ANALYSIS_BEST_MARK, ANALYSIS_LEVEL_FLAGS) << "level " << l;
        best_marks += (trace_flags(b) & ANALYSIS_BEST_MARK) != 0;
        BasisRef ref;
        ASSERT_GE(basis_find(ds, traces[l], &ref), 0);
        // Each level doubles the packets: level 1 has 2 of 256 samples, level 8 has 256 of 2.
        EXPECT_EQ(ref.packets, 1 << l);
    }
    // At most one level may be marked, and none is when the unsplit input itself is the best
    // level.
    EXPECT_LE(best_marks, 1);
    EXPECT_EQ(flags_at(ds, traces[9]), ANALYSIS_BASIS_FLAGS);
    // Level 1 holds both halves of the zero-padded input, to the storage step.
    std::vector<double> x = doubles_of(ds, source);
    // Repeats the padding by hand: 300 samples followed by 212 zeros. Each kernel call then gives
    // 256 values, low half first.
    x.resize(512, 0.0);
    FilterPair d4("D4");
    std::vector<double> want(512);
    kernel_analyse(x.data(), 512, d4.low, want.data());
    kernel_analyse(x.data(), 512, d4.high, want.data() + 256);
    std::vector<double> got = doubles_of(ds, traces[1]);
    for (int i = 0; i < 512; ++i) ASSERT_NEAR(got[i], want[i], 8.0 / scale) << i;
    // Analysing again replaces the results instead of adding to them.
    ASSERT_EQ(trace_analyse(ds, source, settings), 0);
    EXPECT_EQ(trace_list(ds).size(), 10u);
    // A result is not analysed itself.
    ASSERT_EQ(trace_analyse(ds, trace_list(ds)[3], settings), 0);
    EXPECT_EQ(trace_list(ds).size(), 10u);
    dataset_close(ds);
}

TEST_F(Analyse, DepthFollowsLengthAndLevelsSetting) {
    struct Case {
        int samples, levels, traces_added;
    };
    // The length is rounded up to a power of two and the depth stops one level before
    // single-sample packets, or at the levels setting if that is less. The best basis adds one
    // more trace: 5 samples pad to 8, giving 2 levels and 3 traces; 64 samples give 5 levels and 6
    // traces, or 3 traces when levels is 2.
    static const Case cases[] = {{3, 8, 2}, {4, 8, 2}, {5, 8, 3}, {64, 8, 6}, {64, 2, 3}, {512, 8, 9}};
    for (const Case &c : cases) {
        settings.levels = static_cast<int16_t>(c.levels);
        DataSet *ds = make_dataset({wave(c.samples)});
        ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings), 0) << c.samples;
        EXPECT_EQ(trace_list(ds).size(), 1u + c.traces_added) << c.samples << " samples, levels " << c.levels;
        dataset_close(ds);
    }
}

TEST_F(Analyse, RefusalsShowTheirBox) {
    struct Case {
        std::vector<int32_t> values;
        int first_line, second_line;
    };
    const Case cases[] = {
        {wave(513), MSG_ANALYSIS_TOO_LONG, MSG_ANALYSIS_TOO_LONG_2},                // too long
        {std::vector<int32_t>(64, 0), MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_SCALE}, // no coefficient above 0
        {{5, 9}, MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_SCALE},                      // depth 0
        {{7}, MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_SCALE},
    };
    for (const Case &c : cases) {
        // Cleared for every case, so a report left by the previous case cannot pass for this one.
        reported.clear();
        DataSet *ds = make_dataset({c.values});
        EXPECT_EQ(trace_analyse(ds, ds->first_trace, settings), -1) << c.values.size();
        ASSERT_EQ(reported.size(), 3u);
        EXPECT_EQ(reported[0], c.first_line);
        EXPECT_EQ(reported[1], c.second_line);
        EXPECT_EQ(trace_list(ds).size(), 1u);
        dataset_close(ds);
    }
    // An unknown label in the message table is refused the same way.
    filter_set_text_source([](int) -> const char * { return "Q7"; });
    DataSet *ds = make_dataset({wave(16)});
    EXPECT_EQ(trace_analyse(ds, ds->first_trace, settings), -1);
    // The fixture does not restore the text source, so it is put back here, before the checks, or
    // later tests would look up the false label.
    filter_set_text_source(nullptr);
    EXPECT_EQ(reported[1], MSG_ANALYSIS_NO_FILTER);
    dataset_close(ds);
}

TEST_F(Analyse, BasisBlockByteForByte) {
    settings.filter = 6; // D2
    DataSet *ds = make_dataset({{1, 2, 4, 8}});
    ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings), 0);
    std::vector<int> traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 3u);
    BasisRef ref;
    ASSERT_GE(basis_find(ds, traces[1], &ref), 0);
    // A 23-byte head is followed by 14 bytes per packet: five 16-bit fields and a 32-bit float
    // cost. Two packets make 51 bytes.
    ASSERT_EQ(ref.size, 23 + 2 * 14);
    const uint8_t *b = ref.block;
    const uint8_t head[] = {0, 0, 'W', 'D', '2', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, head, sizeof head), 0);
    EXPECT_EQ(le_get_f32(b + 17), 0.0f); // subset energy not computed yet
    EXPECT_EQ(le_get16(b + 21), 2);
    // Haar halves: (2.1213, 8.4853) and (-2.8284, -0.7071); energy 85 = 1 + 4 + 16 + 64.
    EXPECT_NEAR(le_get_f32(b + 9), 85.0f, 1e-3);
    // A level lists its packets in decreasing frequency.
    const uint8_t *e0 = b + 23, *e1 = b + 37;
    EXPECT_EQ(le_get16(e0), 0);     // flags
    EXPECT_EQ(le_get16(e0 + 2), 1); // level
    EXPECT_EQ(le_get16(e0 + 4), 1); // frequency
    EXPECT_EQ(le_get16(e0 + 6), 2); // first
    EXPECT_EQ(le_get16(e0 + 8), 3); // last
    EXPECT_EQ(le_get16(e1 + 2), 1);
    EXPECT_EQ(le_get16(e1 + 4), 0);
    EXPECT_EQ(le_get16(e1 + 6), 0);
    EXPECT_EQ(le_get16(e1 + 8), 1);
    // A packet's cost is minus the sum of c ln c over its squared coefficients c. The low half
    // gives about -314.69 and the high half, with squares 8 and 0.5, about -16.29; the block's
    // total cost is their sum, about -330.98.
    const double c0 = 4.5, c1 = 72.0; // squares of the low half
    const float cost_low = static_cast<float>(-(c0 * std::log(c0) + c1 * std::log(c1)));
    const float cost_high = static_cast<float>(-(8.0 * std::log(8.0) + 0.5 * std::log(0.5)));
    EXPECT_NEAR(le_get_f32(e0 + 10), cost_high, 1e-3);
    EXPECT_NEAR(le_get_f32(e1 + 10), cost_low, 1e-3);
    EXPECT_NEAR(le_get_f32(b + 13), le_get_f32(e0 + 10) + le_get_f32(e1 + 10), 1e-3);
    dataset_close(ds);
}

TEST_F(Analyse, ImpulseLeavesTheRootAsBestBasis) {
    std::vector<int32_t> v(32, 0);
    // A single 1 has cost 0, because 1 ln 1 is 0. The D4 filters spread that energy over several
    // squares below 1, which makes the cost positive, so no split can beat the root.
    v[5] = 1;
    DataSet *ds = make_dataset({v});
    double scale = 0.0;
    ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings, &scale), 0);
    std::vector<int> traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 1u + 4 + 1);
    for (int l = 1; l <= 4; ++l) EXPECT_FALSE(flags_at(ds, traces[l]) & ANALYSIS_BEST_MARK); // best level 0
    BasisRef ref;
    ASSERT_GE(basis_find(ds, traces.back(), &ref), 0);
    ASSERT_EQ(ref.packets, 1);
    BasisEntry e = basis_entry_get(ref.block, 0);
    EXPECT_EQ(e.level, 0);
    EXPECT_EQ(e.frequency, 0);
    EXPECT_EQ(e.first, 0);
    EXPECT_EQ(e.last, 31);
    std::vector<double> held = doubles_of(ds, traces.back());
    for (int i = 0; i < 32; ++i) EXPECT_NEAR(held[i], i == 5 ? 1.0 : 0.0, 2.0 / scale);
    dataset_close(ds);
}

// Results that no longer fit the directory (a file holds at most 32,767
// entries) say so, on the trace-by-trace path and in batches, rather than
// blaming memory.
TEST_F(Analyse, AFullDirectorySaysSo) {
    // Each pass needs a fresh data set, because filling the directory leaves no room for results.
    for (int jobs : {0, 2}) {
        DataSet *ds = make_dataset({wave(64)});
        ASSERT_NE(ds, nullptr);
        // The table grown to its largest size, every new slot taken.
        const int used = ds->directory.count;
        ASSERT_EQ(node_table_grow(&ds->directory, INT16_MAX - used), NODE_OK);
        // Growing only adds free slots, which the analysis could still use; giving them a type
        // makes them count as taken.
        for (int i = used; i < ds->directory.count; ++i) ds->directory.entries[i].type = NODE_PENDING;
        ASSERT_TRUE(node_directory_full(&ds->directory));
        reported.clear();
        EXPECT_EQ(analysis_run_range(ds, ds->first_trace, 1, settings, jobs), -1) << jobs;
        ASSERT_EQ(reported.size(), 3u) << jobs;
        EXPECT_EQ(reported[1], MSG_ANALYSIS_FULL) << jobs;
        dataset_close(ds);
    }
}

TEST_F(Analyse, OutOfMemoryAnywhereIsReportedAndLeaksNothing) {
    const std::size_t before = mem_live_blocks();
    // Fails the first allocation, then the second and so on, until a run returns 0. This walks the
    // failure through the successive allocations without the test knowing how many there are.
    for (long nth = 1;; ++nth) {
        DataSet *ds = make_dataset({wave(64), wave(64, 2)});
        ASSERT_NE(ds, nullptr);
        reported.clear();
        // Armed only after the data set is built, so the count starts with the analysis itself,
        // and disarmed before closing so the cleanup is not disturbed.
        mem_fail_at(nth);
        int rc = analysis_run_range(ds, ds->first_trace, 2, settings);
        mem_fail_at(0);
        if (rc != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_FALSE(reported.empty()) << "failing allocation " << nth;
        }
        dataset_close(ds);
        // The count was taken before any data set existed, so results left half made by a failed
        // run must also be gone after the close.
        EXPECT_EQ(mem_live_blocks(), before) << "failing allocation " << nth;
        if (rc == 0) break;
    }
}

TEST_F(Analyse, RangeWidensTheScaleAndKeepsPositionOrder) {
    DataSet *ds = make_dataset({wave(64), wave(64, 3)});
    // Set before the run, so the level traces are stored in position order from the start.
    le_put16(ds->view + VIEW_COEF_ORDER, ORDER_POSITION);
    ASSERT_EQ(analysis_run_range(ds, ds->first_trace, 2, settings), 0);
    std::vector<int> traces = trace_list(ds);
    ASSERT_EQ(traces.size(), 2u * (1 + 5 + 1));
    EXPECT_EQ(ds->panel[22], 1); // packet boundaries shown
    int32_t low = le_get_s32(ds->view + VIEW_SCALE_MIN), high = le_get_s32(ds->view + VIEW_SCALE_MAX);
    for (int t : traces) {
        const uint8_t *b = dataset_block(ds, t);
        // Only traces flagged as levels have to fit the view's scale; the others are skipped.
        if (!(trace_flags(b) & TRACE_LEVEL)) continue;
        EXPECT_LE(low, trace_get32(b, TRC_BASE));
        EXPECT_GE(high, trace_get32(b, TRC_MAX));
    }
    // The level traces are in position order: back to frequency order they
    // hold what a fresh analysis in frequency order stores.
    std::vector<int32_t> positioned;
    for (int k = 0; k < trace_count(dataset_block(ds, traces[2])); ++k)
        positioned.push_back(trace_value(dataset_block(ds, traces[2]), k));
    reorder_coefficients(ds, ORDER_FREQUENCY);
    // Same samples as the first trace of the range, so both level 2 traces must agree value for
    // value.
    DataSet *plain = make_dataset({wave(64)});
    ASSERT_EQ(trace_analyse(plain, plain->first_trace, settings), 0);
    std::vector<int> plain_traces = trace_list(plain);
    const uint8_t *pb = dataset_block(plain, plain_traces[2]), *fb = dataset_block(ds, traces[2]);
    int differ = 0;
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(trace_value(fb, k), trace_value(pb, k)) << k;
        differ += positioned[k] != trace_value(fb, k);
    }
    EXPECT_GT(differ, 0); // the position order really was another order
    dataset_close(plain);
    dataset_close(ds);
}

TEST_F(Analyse, ReorderThereAndBackRestoresSamplesAndSegments) {
    DataSet *ds = make_dataset({wave(32)});
    ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings), 0);
    dataset_renumber(ds);
    const int level2 = trace_list(ds)[2];
    ASSERT_GT(selection_add_segment(ds, level2, 3, 6), 0);  // [3, 9): across the first packet's end
    ASSERT_GT(selection_add_segment(ds, level2, 20, 2), 0); // [20, 22)
    const uint8_t *b = dataset_block(ds, level2);
    std::vector<int32_t> before;
    for (int k = 0; k < 32; ++k) before.push_back(trace_value(b, k));
    reorder_coefficients(ds, ORDER_POSITION);
    // Packet f sample j now sits at f + 4 j.
    b = dataset_block(ds, level2);
    for (int f = 0; f < 4; ++f)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(trace_value(b, f + 4 * j), before[j + 8 * f]);
    reorder_coefficients(ds, ORDER_FREQUENCY);
    b = dataset_block(ds, level2);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(trace_value(b, k), before[k]);
    // In position order the samples of [3, 9) lie apart, at 12, 16, 20, 24, 28 and 1, and those of
    // [20, 22) at 18 and 22. Going back must give exactly the two original runs, in list order,
    // with no fragments.
    std::vector<std::pair<int, int>> want = {{3, 9}, {20, 22}};
    EXPECT_EQ(segments_of(ds, level2), want);
    dataset_close(ds);
}

} // namespace
