// The automatic selection and the reconstruction in batches on several
// threads against the same runs trace by trace: the same nodes in the same
// slots, the same file, the same result and box, also when memory runs short.
#include "analysis/select.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis_fixture.h"
#include "data/basis_block.h"
#include "platform/mem.h"

namespace {

using data_test::set_spec;

std::vector<int> reported;
void record(int a, int b, int c) { reported = {a, b, c}; }

// What a run does to an analysed data set.
struct Step {
    const char *name;
    int16_t rule; // -1: a reconstruction with `options`
    float share;
    uint16_t options;
};

constexpr Step RUNS[] = {
    {"energy 90", RULE_ENERGY, 90.0f, 0},
    {"energy 100", RULE_ENERGY, 100.0f, 0},
    {"count 15", RULE_COUNT, 15.0f, 0},
    {"threshold 4", RULE_THRESHOLD, 4.0f, 0},
    {"all coefficients", -1, 0.0f, RECONSTRUCT_REPLACE},
    {"kept only", -1, 0.0f, RECONSTRUCT_REPLACE | RECONSTRUCT_KEPT_ONLY},
    {"kept, beside the earlier", -1, 0.0f, RECONSTRUCT_KEPT_ONLY},
};

int apply(DataSet *ds, const Step &run, int jobs) {
    if (run.rule < 0) return reconstruct_range(ds, ds->first_trace, 32767, run.options, jobs);
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    settings.selection_rule = run.rule;
    settings.energy_share = settings.count_share = settings.threshold = run.share;
    return selection_auto(ds, ds->first_trace, 32767, settings, jobs);
}

class SelectBatch : public data_test::DataTest {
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

    // The rows analysed, selected by energy, then reconstructed once, so
    // that every run meets segments and earlier reconstructions.
    DataSet *prepared(std::size_t count = 24) {
        DataSet *ds = make_dataset(mixed_rows(count));
        EXPECT_NE(ds, nullptr);
        if (!ds) return nullptr;
        const AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
        EXPECT_EQ(analysis_run_range(ds, ds->first_trace, 32767, settings, 0), 0);
        EXPECT_EQ(apply(ds, RUNS[0], 0), SELECT_OK);
        EXPECT_EQ(apply(ds, RUNS[4], 0), SELECT_OK);
        return ds;
    }

    std::vector<uint8_t> saved(DataSet *ds) {
        set_spec(ds, "OUT", "RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(dataset_save_native(ds), DATASET_OK);
        dataset_close(ds);
        return read_host("OUT.RVL");
    }
};

TEST_F(SelectBatch, EveryThreadCountWritesTheFileTraceByTraceGives) {
    for (const Step &run : RUNS) {
        DataSet *ds = prepared();
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(apply(ds, run, 0), SELECT_OK) << run.name;
        const std::vector<uint8_t> serial = saved(ds);
        ASSERT_GT(serial.size(), 100000u);
        for (int jobs : {1, 2, 4, 7}) {
            ds = prepared();
            ASSERT_NE(ds, nullptr);
            EXPECT_EQ(apply(ds, run, jobs), SELECT_OK) << run.name << " jobs " << jobs;
            EXPECT_EQ(saved(ds), serial) << run.name << " jobs " << jobs;
        }
    }
}

TEST_F(SelectBatch, ABatchDoesWhatTraceByTraceDoesWhenItFails) {
    // A packet list naming no built-in filter stops the reconstruction at
    // that trace with the box, and the traces before it keep theirs.
    std::vector<uint8_t> files[2];
    std::vector<int> boxes[2];
    for (int j = 0; j < 2; ++j) {
        DataSet *ds = prepared();
        ASSERT_NE(ds, nullptr);
        int basis = -1, seen = 0;
        for (int t = ds->first_trace; t >= 0;
             t = node_scan_next(ds->directory.entries, ds->directory.entries[t].next, NODE_TRACE)) {
            BasisRef ref;
            if (basis_find(ds, t, &ref) >= 0 && ++seen == 40) {
                basis = t;
                ref.block[BASIS_LABEL] = 'Q';
            }
        }
        ASSERT_GE(basis, 0);
        reported.clear();
        EXPECT_EQ(apply(ds, RUNS[5], j == 0 ? 0 : 4), SELECT_ERR);
        boxes[j] = reported;
        files[j] = saved(ds);
    }
    EXPECT_EQ(boxes[0], (std::vector<int>{MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_FILTER, 0}));
    EXPECT_EQ(boxes[1], boxes[0]);
    EXPECT_EQ(files[1], files[0]);
}

TEST_F(SelectBatch, APanelEntryAmongTheTracesEndsWhereTraceByTraceLeavesIt) {
    // The panel entry of a file may stand among the traces. The first insert
    // of a reconstruction renumbers, which moves it after the last trace, so
    // a later packet trace it stood behind has its earlier reconstruction
    // replaced like any other.
    std::vector<uint8_t> files[2];
    for (int j = 0; j < 2; ++j) {
        DataSet *ds = prepared();
        ASSERT_NE(ds, nullptr);
        NodeEntry *t = ds->directory.entries;
        const int panel = node_scan_next(t, t[0].child, NODE_PANEL);
        int behind = -1, seen = 0;
        for (int i = ds->first_trace; i >= 0 && behind < 0; i = node_scan_next(t, t[i].next, NODE_TRACE))
            if ((flags_at(ds, i) & TRACE_PACKETS) && ++seen == 5) behind = i;
        ASSERT_GE(panel, 0);
        ASSERT_GE(behind, 0);
        node_unlink(t, panel);
        node_link_after(t, panel, behind);
        EXPECT_EQ(apply(ds, RUNS[5], j == 0 ? 0 : 4), SELECT_OK);
        files[j] = saved(ds);
    }
    EXPECT_EQ(files[1], files[0]);
}

TEST_F(SelectBatch, ATightBudgetEndsWhereTraceByTraceEnds) {
    // Rooms where the batch's slots fit but not every result: the batch
    // gives its memory back and goes on trace by trace.
    const std::size_t budget = mem_budget();
    for (const Step &run : RUNS) {
        for (std::size_t room : {20000u, 200000u, 600000u, 1500000u}) {
            std::vector<uint8_t> files[2];
            int rcs[2] = {1, 1};
            std::vector<int> boxes[2];
            for (int j = 0; j < 2; ++j) {
                DataSet *ds = prepared();
                ASSERT_NE(ds, nullptr);
                mem_set_budget(mem_in_use() + room);
                reported.clear();
                rcs[j] = apply(ds, run, j == 0 ? 0 : 4);
                boxes[j] = reported;
                mem_set_budget(budget);
                files[j] = saved(ds);
            }
            EXPECT_EQ(rcs[1], rcs[0]) << run.name << " " << room;
            EXPECT_EQ(boxes[1], boxes[0]) << run.name << " " << room;
            EXPECT_EQ(files[1], files[0]) << run.name << " " << room;
        }
    }
}

TEST_F(SelectBatch, MemoryShortAtEveryAllocationLeaksNothingAndSaves) {
    // A few traces, so that every allocation of the run gets its turn.
    for (const Step &run : {RUNS[2], RUNS[5]}) {
        DataSet *ds = prepared(3);
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(apply(ds, run, 0), SELECT_OK);
        const std::vector<uint8_t> full = saved(ds);
        bool reached_full = false;
        for (long nth = 1; nth < 3000 && !reached_full; ++nth) {
            const std::size_t live = mem_live_blocks();
            ds = prepared(3);
            ASSERT_NE(ds, nullptr);
            mem_fail_at(nth, true);
            const int rc = apply(ds, run, 4);
            mem_fail_at(0);
            const std::vector<uint8_t> got = saved(ds); // the data set saves, then goes
            reached_full = rc == SELECT_OK && got == full;
            EXPECT_EQ(mem_live_blocks(), live) << run.name << " " << nth;
        }
        EXPECT_TRUE(reached_full) << run.name;
    }
}

} // namespace
