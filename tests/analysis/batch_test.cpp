// The analysis over a range in batches on several threads and every code path
// against the same range analysed trace by trace (trace_analyse, through the
// packet lists): the same nodes in the same slots, the same blocks, the same
// file.
#include "analysis/analyse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/simd.h"
#include "analysis_fixture.h"
#include "data/native.h"
#include "platform/mem.h"

namespace {

using data_test::set_spec;

std::vector<int> reported;
void record(int a, int b, int c) { reported = {a, b, c}; }

struct Signal {
    const char *name;
    std::vector<int32_t> values;
};

std::vector<int32_t> tones(int n, int seed) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<int32_t>(2000 + 900 * std::sin(0.01 * seed * i) + 300 * std::sin(1.7 * i + seed) +
                                    (i * 7919 + seed * 104729) % 97);
    return v;
}

// Lengths that pad (3, 100, 300), full length, steps, spikes, wide ranges
// that need the coarser codes, negative values and ties on the minimum.
std::vector<Signal> signals() {
    std::vector<Signal> s;
    s.push_back({"tones 512", tones(512, 1)});
    s.push_back({"tones 300", tones(300, 2)});
    s.push_back({"short 3", {5, -2, 7}});
    s.push_back({"tones 100", tones(100, 3)});
    std::vector<int32_t> step(512, -40);
    for (int i = 200; i < 512; ++i) step[i] = 900000;
    s.push_back({"step", step});
    std::vector<int32_t> spike(256, 0);
    spike[17] = 2000000;
    spike[200] = -1500000;
    s.push_back({"spikes", spike});
    std::vector<int32_t> ramp(64);
    for (int i = 0; i < 64; ++i) ramp[i] = (i % 8) * 1000 - 3000;
    s.push_back({"ramp", ramp});
    s.push_back({"tones 512 b", tones(512, 9)});
    return s;
}

// The entries an analysis at `levels` adds for the rows: a level trace and
// its BasisBlock per level of each, and its basis trace with its own.
int results(const std::vector<std::vector<int32_t>> &rows, int levels) {
    int entries = 0;
    for (const std::vector<int32_t> &r : rows) {
        int depth = 0;
        while ((2u << depth) < r.size()) ++depth;
        entries += 2 * ((depth < levels ? depth : levels) + 1);
    }
    return entries;
}

std::vector<std::vector<int32_t>> rows_of(const std::vector<Signal> &s) {
    std::vector<std::vector<int32_t>> rows;
    for (const Signal &x : s) rows.push_back(x.values);
    return rows;
}

class Batch : public data_test::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        reported.clear();
        analysis_set_report(record);
    }
    void TearDown() override {
        analysis_set_report(nullptr);
        DataTest::TearDown();
    }

    // Analyses a fresh data set of rows with `jobs`, saves it as NAME.RVL and
    // returns the file's bytes; *rc and *box get the run's result and box.
    // With `park` the results are parked in the replacement as they come.
    std::vector<uint8_t> analysed(const std::vector<std::vector<int32_t>> &rows, const AnalysisSettings &settings,
                                  int jobs, const char *name, int *rc, std::vector<int> *box, int passes = 1,
                                  bool park = false) {
        DataSet *ds = make_dataset(rows);
        EXPECT_NE(ds, nullptr);
        if (!ds) return {};
        if (park) {
            set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
            EXPECT_EQ(dataset_park_open(ds), DATASET_OK);
        }
        reported.clear();
        // Later passes take every row, the earlier results among them.
        for (int p = 0; p < passes; ++p)
            *rc =
                analysis_run_range(ds, ds->first_trace, p == 0 ? static_cast<int>(rows.size()) : 32767, settings, jobs);
        *box = reported;
        parked = 0;
        for (int i = 0; i < ds->directory.count; ++i) parked += ds->directory.entries[i].parked;
        set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(dataset_save_native(ds), DATASET_OK);
        dataset_close(ds);
        return read_host(std::string(name) + ".RVL");
    }
    int parked = 0; // entries parked when the last analysed() saved
};

TEST_F(Batch, EveryThreadCountWritesTheFileTraceByTraceGives) {
    const std::vector<std::vector<int32_t>> rows = rows_of(signals());
    struct Case {
        const char *filter;
        int levels;
    };
    static const Case cases[] = {{"C30", 8}, {"D4", 8}, {"B18", 3}, {"V24", 5}, {"D2", 1}};
    for (const Case &c : cases) {
        AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
        settings.levels = static_cast<int16_t>(c.levels);
        for (int f = 0; f < FILTER_COUNT; ++f)
            if (std::string(filter_builtin_label(f)) == c.filter) settings.filter = static_cast<int16_t>(f);
        int rc_serial = 1;
        std::vector<int> box_serial;
        // Trace by trace on the scalar path against batches on every path.
        const int path = simd_path();
        ASSERT_EQ(simd_force(SIMD_SCALAR), 0);
        const std::vector<uint8_t> serial = analysed(rows, settings, 0, "SERIAL", &rc_serial, &box_serial);
        ASSERT_EQ(rc_serial, 0) << c.filter;
        ASSERT_GT(serial.size(), 10000u) << c.filter;
        for (int p = 0; p < SIMD_PATHS; ++p) {
            if (!simd_available(p)) continue;
            ASSERT_EQ(simd_force(p), 0);
            for (int jobs : {1, 2, 4, 7})
                for (bool park : {false, true}) {
                    int rc = 1;
                    std::vector<int> box;
                    EXPECT_EQ(analysed(rows, settings, jobs, "BATCH", &rc, &box, 1, park), serial)
                        << c.filter << " " << simd_name(p) << " jobs " << jobs << " park " << park;
                    EXPECT_EQ(rc, 0);
                    // Every result parked: a level trace and BasisBlock per level, the basis pair.
                    if (park) { EXPECT_EQ(parked, results(rows, c.levels)) << c.filter; }
                }
        }
        simd_force(path);
    }
}

TEST_F(Batch, AnalysingAgainReplacesTheResultsAsTraceByTraceDoes) {
    // The second pass deletes the first's results trace by trace and reuses
    // their slots; the listed old results that are gone by their turn are skipped.
    const std::vector<std::vector<int32_t>> rows = rows_of(signals());
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    int rc = 1;
    std::vector<int> box;
    const std::vector<uint8_t> serial = analysed(rows, settings, 0, "SERIAL", &rc, &box, 2);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(analysed(rows, settings, 4, "BATCH", &rc, &box, 2), serial);
    // Parked in the first pass, read back by the second as it deletes them.
    EXPECT_EQ(analysed(rows, settings, 4, "BATCH", &rc, &box, 2, true), serial);
}

TEST_F(Batch, AFailureStopsWhereTraceByTraceStops) {
    // A trace too long, one of zeros (no scale), one of one sample (too
    // short to halve): each stops the run at its place with its box, and the
    // traces before it keep their results.
    struct Case {
        const char *name;
        std::vector<int32_t> bad;
        int line2;
    };
    const Case cases[] = {
        {"too long", std::vector<int32_t>(600, 3), MSG_ANALYSIS_TOO_LONG_2},
        {"all zero", std::vector<int32_t>(128, 0), MSG_ANALYSIS_NO_SCALE},
        {"one sample", {7}, MSG_ANALYSIS_NO_SCALE},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<int32_t>> rows = rows_of(signals());
        rows.insert(rows.begin() + 3, c.bad);
        AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
        int rc_serial = 0;
        std::vector<int> box_serial;
        const std::vector<uint8_t> serial = analysed(rows, settings, 0, "SERIAL", &rc_serial, &box_serial);
        EXPECT_EQ(rc_serial, -1) << c.name;
        ASSERT_EQ(box_serial.size(), 3u) << c.name;
        EXPECT_EQ(box_serial[1], c.line2) << c.name;
        // Parked results that expected every trace to be stored are not
        // where the shorter file puts them: the save reads them back.
        for (int jobs : {1, 4})
            for (bool park : {false, true}) {
                int rc = 0;
                std::vector<int> box;
                EXPECT_EQ(analysed(rows, settings, jobs, "BATCH", &rc, &box, 1, park), serial)
                    << c.name << " jobs " << jobs << " park " << park;
                EXPECT_EQ(rc, rc_serial) << c.name;
                EXPECT_EQ(box, box_serial) << c.name;
            }
    }
}

TEST_F(Batch, AParkedResultChangedBeforeTheSaveIsSavedChanged) {
    // Read back from the replacement, changed, and written over its parked
    // bytes by the save.
    const std::vector<std::vector<int32_t>> rows = rows_of(signals());
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    std::vector<uint8_t> files[2];
    for (int park = 0; park < 2; ++park) {
        DataSet *ds = make_dataset(rows);
        ASSERT_NE(ds, nullptr);
        set_spec(ds, "CHANGED", "RVL", FILE_KIND_NATIVE);
        if (park) { ASSERT_EQ(dataset_park_open(ds), DATASET_OK); }
        ASSERT_EQ(analysis_run_range(ds, ds->first_trace, static_cast<int>(rows.size()), settings, 2), 0);
        NodeEntry *t = ds->directory.entries;
        const int result = node_scan_next(t, t[ds->first_trace].next, NODE_TRACE);
        ASSERT_GE(result, 0);
        EXPECT_EQ(node_parked_head(t, result) != nullptr, park == 1);
        uint8_t *b = dataset_block(ds, result);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(t[result].parked, 0);
        trace_set32(b, TRC_MAX, trace_get32(b, TRC_MAX) + 5);
        ASSERT_EQ(dataset_save_native(ds), DATASET_OK);
        dataset_close(ds);
        files[park] = read_host("CHANGED.RVL");
    }
    EXPECT_EQ(files[1], files[0]);
}

TEST_F(Batch, ATightBudgetStopsAtTheTraceTraceByTraceStopsAt) {
    // The batch's own memory goes back when a trace does not fit, so the
    // run ends where trace by trace ends, with the same box and file.
    // Rooms where the batch's slots fit but not every trace's results.
    std::vector<std::vector<int32_t>> rows;
    for (int copy = 0; copy < 8; ++copy)
        for (const std::vector<int32_t> &r : rows_of(signals())) rows.push_back(r);
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    const std::size_t budget = mem_budget();
    // Parked results stay charged: the parking run stops at the same trace.
    for (std::size_t room : {60000u, 700000u, 1000000u, 1500000u, 2000000u}) {
        std::vector<uint8_t> files[3];
        int rcs[3] = {1, 1, 1};
        std::vector<int> boxes[3];
        for (int j = 0; j < 3; ++j) {
            DataSet *ds = make_dataset(rows);
            ASSERT_NE(ds, nullptr);
            set_spec(ds, "TIGHT", "RVL", FILE_KIND_NATIVE);
            if (j == 2) { ASSERT_EQ(dataset_park_open(ds), DATASET_OK); }
            mem_set_budget(mem_in_use() + room);
            reported.clear();
            rcs[j] = analysis_run_range(ds, ds->first_trace, static_cast<int>(rows.size()), settings, j == 0 ? 0 : 4);
            boxes[j] = reported;
            mem_set_budget(budget);
            set_spec(ds, "TIGHT", "RVL", FILE_KIND_NATIVE);
            ASSERT_EQ(dataset_save_native(ds), DATASET_OK);
            dataset_close(ds);
            files[j] = read_host("TIGHT.RVL");
        }
        for (int j = 1; j < 3; ++j) {
            EXPECT_EQ(rcs[j], rcs[0]) << room << " " << j;
            EXPECT_EQ(boxes[j], boxes[0]) << room << " " << j;
            EXPECT_EQ(files[j], files[0]) << room << " " << j;
        }
        if (room == 60000u) {
            EXPECT_EQ(rcs[0], -1); // the budget does stop the run
        }
    }
}

TEST_F(Batch, MemoryShortAtEveryAllocationEndsAsTraceByTraceWouldOrCleanly) {
    // However early memory runs out for good, the run returns, leaks nothing
    // and leaves a data set that saves; once there is enough, the file is the
    // full one.
    const std::vector<std::vector<int32_t>> rows = rows_of(signals());
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    int rc = 1;
    std::vector<int> box;
    const std::vector<uint8_t> full = analysed(rows, settings, 0, "FULL", &rc, &box);
    ASSERT_EQ(rc, 0);
    // Parking or not; a parked block's charge must go with it.
    for (bool park : {false, true}) {
        bool reached_full = false;
        for (long nth = 1; nth < 2000 && !reached_full; ++nth) {
            const std::size_t live = mem_live_blocks(), in_use = mem_in_use();
            DataSet *ds = make_dataset(rows);
            ASSERT_NE(ds, nullptr);
            set_spec(ds, "CUT", "RVL", FILE_KIND_NATIVE);
            if (park) dataset_park_open(ds);
            mem_fail_at(nth, true);
            rc = analysis_run_range(ds, ds->first_trace, static_cast<int>(rows.size()), settings, 4);
            mem_fail_at(0);
            ASSERT_EQ(dataset_save_native(ds), DATASET_OK) << nth;
            reached_full = rc == 0 && read_host("CUT.RVL") == full;
            dataset_close(ds);
            EXPECT_EQ(mem_live_blocks(), live) << nth; // the data set went with everything it held
            EXPECT_EQ(mem_in_use(), in_use) << nth;
        }
        EXPECT_TRUE(reached_full) << park;
    }
}

} // namespace
