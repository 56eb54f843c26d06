// Data sets larger than the memory budget: blocks that can be read back are
// dropped when memory runs short (oldest use first, never one in use or
// changed), walks hand back what they read, and a save streams its blocks.
#include "data_fixture.h"

#include "data/numfile.h"
#include "data/stats.h"

using namespace data_test;

namespace {

constexpr int TRACES = 160, SAMPLES = 2048; // about 660 KB of trace blocks

std::vector<std::vector<int32_t>> big_rows() {
    std::vector<std::vector<int32_t>> rows(TRACES, std::vector<int32_t>(SAMPLES));
    for (int r = 0; r < TRACES; ++r)
        for (int k = 0; k < SAMPLES; ++k) rows[r][k] = (r * 37 + k * 11) % 4001 - 1000;
    return rows;
}

class Reclaim : public DataTest {
protected:
    std::size_t budget_at_start = 0;

    void SetUp() override {
        DataTest::SetUp();
        budget_at_start = mem_budget();
        mem_settle();
    }
    void TearDown() override {
        mem_set_budget(budget_at_start);
        DataTest::TearDown();
    }
    // C:\BIG.RVL of big_rows() with its statistics, written with memory to spare.
    void write_big() {
        DataSet *ds = make_dataset(big_rows());
        ASSERT_NE(ds, nullptr);
        ASSERT_EQ(dataset_statistics(ds), DATASET_OK);
        set_spec(ds, "BIG", "RVL", FILE_KIND_NATIVE);
        ASSERT_EQ(dataset_save_native(ds), 0);
        dataset_close(ds);
    }
    // A budget of what is in use now plus `spare` bytes, with the peak reset.
    void tight_budget(std::size_t spare) {
        mem_set_budget(mem_in_use() + spare);
        mem_reset_peak();
    }
    static int loaded_traces(const DataSet *ds) {
        int n = 0;
        for (int t : trace_list(ds)) n += ds->directory.entries[t].block != nullptr;
        return n;
    }
};

// One trace block is 42 + 2 x 2048 bytes; the set holds 160 of them, so a
// spare of 160 KB is about a quarter of the data.
constexpr std::size_t SPARE = 160 * 1024;

TEST_F(Reclaim, SetFourTimesTheBudgetWalksExportsAndSavesByteForByte) {
    write_big();
    // The exports made with memory to spare are the reference.
    DataSet *ref = open_native("BIG");
    ASSERT_NE(ref, nullptr);
    set_spec(ref, "REF", "TXT", FILE_KIND_TEXT);
    ASSERT_EQ(number_file_write(ref), NUMFILE_OK);
    set_spec(ref, "REF", "WKS", FILE_KIND_WORKSHEET);
    ASSERT_EQ(counts_sheet_write(ref), NUMFILE_OK);
    dataset_close(ref);

    tight_budget(SPARE);
    DataSet *ds = open_native("BIG");
    ASSERT_NE(ds, nullptr);
    // To the last trace, one step at a time and in one long step.
    int at = ds->first_trace, steps = 0;
    for (int next; (next = trace_step_shown(ds->directory.entries, at, 1, ds->file, nullptr)) != at; ++steps) {
        at = next;
        mem_settle(); // each key of a scroll is a command of its own
    }
    EXPECT_EQ(at, ds->last_trace);
    EXPECT_EQ(steps, TRACES - 1);
    int taken = 0;
    EXPECT_EQ(trace_step_shown(ds->directory.entries, ds->first_trace, TRACES + 5, ds->file, &taken), ds->last_trace);
    EXPECT_EQ(taken, TRACES - 1);
    EXPECT_EQ(trace_step_shown(ds->directory.entries, ds->last_trace, -(TRACES - 1), ds->file, nullptr),
              ds->first_trace);
    EXPECT_LT(loaded_traces(ds), TRACES / 2);

    // Exports and statistics in one command each: they hand back every trace.
    set_spec(ds, "LOW", "TXT", FILE_KIND_TEXT);
    EXPECT_EQ(number_file_write(ds), NUMFILE_OK);
    set_spec(ds, "LOW", "WKS", FILE_KIND_WORKSHEET);
    EXPECT_EQ(counts_sheet_write(ds), NUMFILE_OK);
    EXPECT_EQ(read_host("LOW.TXT"), read_host("REF.TXT"));
    EXPECT_EQ(read_host("LOW.WKS"), read_host("REF.WKS"));
    dataset_renumber(ds);
    EXPECT_EQ(dataset_statistics(ds), DATASET_OK);

    set_spec(ds, "COPY", "RVL", FILE_KIND_NATIVE);
    ASSERT_EQ(dataset_save_native(ds), 0);
    EXPECT_LE(mem_peak(), mem_budget());
    dataset_close(ds);
    EXPECT_EQ(read_host("COPY.RVL"), read_host("BIG.RVL"));
}

TEST_F(Reclaim, ChangedAndHeldBlocksStayAndTheSaveKeepsTheChange) {
    write_big();
    tight_budget(SPARE);
    DataSet *ds = open_native("BIG");
    ASSERT_NE(ds, nullptr);
    std::vector<int> traces = trace_list(ds);
    // A changed trace, and one the running command holds.
    uint8_t *changed = dataset_block(ds, traces[3]);
    ASSERT_NE(changed, nullptr);
    const int32_t edited[2] = {123456, -7};
    trace_write_longs(changed, edited, 0, 2);
    const std::vector<int32_t> expect = trace_values(ds, traces[3]);
    ASSERT_NE(expect, big_rows()[3]);
    mem_settle();
    uint8_t *held = dataset_block(ds, traces[5]);
    ASSERT_NE(held, nullptr);
    std::vector<uint8_t> held_bytes(held, held + ds->directory.entries[traces[5]].size);
    // Read everything else within the same command, handing each one back.
    for (int t : traces) {
        if (t == traces[5]) continue;
        bool was;
        ASSERT_NE(dataset_walk_block(ds, t, &was), nullptr) << t;
        dataset_walk_done(ds, t, was);
    }
    EXPECT_EQ(ds->directory.entries[traces[5]].block, held);
    EXPECT_TRUE(std::equal(held_bytes.begin(), held_bytes.end(), held));
    EXPECT_EQ(ds->directory.entries[traces[3]].block, changed);
    EXPECT_EQ(ds->directory.entries[traces[3]].differs, 1);
    EXPECT_LT(loaded_traces(ds), TRACES / 2);

    // Saved over its own file, the change is written and everything not in
    // use is dropped, to be read back from the new file.
    ASSERT_EQ(dataset_save_native(ds), 0);
    EXPECT_EQ(ds->directory.entries[traces[3]].block, nullptr);
    EXPECT_EQ(ds->directory.entries[traces[5]].block, held); // in use by this command
    mem_settle();
    EXPECT_EQ(trace_values(ds, traces[3]), expect);
    dataset_close(ds);
}

TEST_F(Reclaim, OldestUseGoesFirstAndOnlyWhatTheFileStillHolds) {
    write_big();
    DataSet *ds = open_native("BIG");
    ASSERT_NE(ds, nullptr);
    std::vector<int> traces = trace_list(ds);
    for (int k = 0; k < 8; ++k) ASSERT_NE(dataset_block(ds, traces[k]), nullptr);
    ASSERT_NE(dataset_block(ds, traces[0]), nullptr);    // used again: now the newest
    int fresh = trace_insert(ds, ds->last_trace, 16, 1); // made in memory, in no file yet
    ASSERT_GT(fresh, 0);
    uint8_t *made = ds->directory.entries[fresh].block;
    mem_settle();
    // Room for about one block more than is free: the oldest uses go first.
    const std::size_t one = static_cast<std::size_t>(ds->directory.entries[traces[1]].size);
    mem_set_budget(mem_in_use() + 10);
    void *p = mem_alloc(one);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ds->directory.entries[traces[1]].block, nullptr);
    EXPECT_NE(ds->directory.entries[traces[0]].block, nullptr);
    EXPECT_NE(ds->directory.entries[traces[7]].block, nullptr);
    EXPECT_EQ(ds->directory.entries[fresh].block, made);
    EXPECT_EQ(ds->directory.entries[0].block, ds->header);
    EXPECT_NE(ds->view, nullptr);
    EXPECT_EQ(mem_alloc(mem_budget() + 1), nullptr); // more than the whole budget: nothing more is dropped
    EXPECT_NE(ds->directory.entries[traces[7]].block, nullptr);
    // Dropped blocks come back with their bytes.
    mem_free(p);
    mem_set_budget(budget_at_start);
    EXPECT_EQ(trace_values(ds, traces[1]), big_rows()[1]);
    dataset_close(ds);
}

TEST_F(Reclaim, FailedSaveUnderPressureLosesNeitherChangesNorTheFile) {
    write_big();
    const std::vector<uint8_t> before = read_host("BIG.RVL");
    tight_budget(SPARE);
    for (long nth = 1;; nth += 11) {
        DataSet *ds = open_native("BIG");
        ASSERT_NE(ds, nullptr);
        std::vector<int> traces = trace_list(ds);
        const int32_t edited[1] = {77777};
        trace_write_longs(dataset_block(ds, traces[100]), edited, 0, 1);
        const std::vector<int32_t> changed = trace_values(ds, traces[100]);
        mem_settle();
        dos_fail_write_at(nth);
        int rc = dataset_save_native(ds);
        dos_fail_write_at(0);
        mem_settle();
        // Whether the save failed (the old file serves every block) or not,
        // every trace reads back as it was, with the change.
        for (int k = 0; k < TRACES; ++k) {
            bool held;
            ASSERT_NE(dataset_walk_block(ds, traces[k], &held), nullptr) << "nth " << nth << " trace " << k;
            std::vector<int32_t> got = trace_values(ds, traces[k]);
            dataset_walk_done(ds, traces[k], held);
            ASSERT_EQ(got, k == 100 ? changed : big_rows()[k]) << "nth " << nth << " trace " << k;
        }
        dataset_close(ds);
        if (rc == 0) break;
        EXPECT_EQ(read_host("BIG.RVL"), before) << "nth " << nth;
    }
}

} // namespace
