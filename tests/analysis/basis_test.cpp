// Bases built by hand from level traces.
#include "analysis/basis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analyse.h"
#include "analysis_fixture.h"
#include "data/basis_block.h"

namespace {

AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;

class Basis : public ::testing::Test {
protected:
    DataSet *ds = nullptr;
    std::vector<int> traces; // source, L1, L2, L3, best basis
    void SetUp() override {
        settings.filter = 7; // D4
        std::vector<int32_t> v(16);
        for (int i = 0; i < 16; ++i) v[i] = static_cast<int32_t>(100 + 50 * std::sin(0.7 * i));
        ds = make_dataset({v});
        ASSERT_EQ(trace_analyse(ds, ds->first_trace, settings), 0);
        dataset_renumber(ds);
        traces = trace_list(ds);
        ASSERT_EQ(traces.size(), 5u);
    }
    void TearDown() override {
        dataset_close(ds);
        settings.filter = 1;
    }
    int chosen(int trace) {
        BasisRef ref;
        int n = 0;
        if (basis_find(ds, trace, &ref) >= 0)
            for (int e = 0; e < ref.packets; ++e) n += basis_entry_get(ref.block, e).flags & BASIS_CHOSEN;
        return n;
    }
};

TEST_F(Basis, TwoHalvesOfLevelOneMakeABasisTrace) {
    ASSERT_EQ(basis_choose(ds, traces[1], 0), 0);
    ASSERT_EQ(basis_choose(ds, traces[1], 12), 0);
    EXPECT_EQ(chosen(traces[1]), 2);
    ASSERT_EQ(basis_build_all(ds), 0);
    std::vector<int> now = trace_list(ds);
    ASSERT_EQ(now.size(), 6u);
    const int made = now[5]; // after the level traces and the best basis
    EXPECT_EQ(flags_at(ds, made), BASIS_USER_FLAGS);
    BasisRef ref;
    ASSERT_GE(basis_find(ds, made, &ref), 0);
    ASSERT_EQ(ref.packets, 2);
    EXPECT_EQ(ref.block[2], 'W');
    char label[6];
    basis_label(ref.block, label);
    EXPECT_STREQ(label, "D4");
    EXPECT_EQ(chosen(traces[1]), 0); // the marks went with the copy
    // The new trace holds the level-1 values and their energy.
    EXPECT_EQ(doubles_of(ds, made), doubles_of(ds, traces[1]));
    EXPECT_FLOAT_EQ(le_get_f32(ref.block + BASIS_ENERGY), trace_energy(ds, traces[1]));
    EXPECT_EQ(le_get_f32(ref.block + BASIS_COST), 0.0f);
}

std::vector<int> reported;
void record(int a, int b, int c) { reported = {a, b, c}; }

TEST_F(Basis, IncompleteCoverBuildsNothing) {
    ASSERT_EQ(basis_choose(ds, traces[1], 3), 0);
    ASSERT_EQ(basis_choose(ds, traces[3], 9), 0); // level 3 packet [8, 10)
    reported.clear();
    analysis_set_report(record);
    EXPECT_EQ(basis_build(ds, traces[1], traces[3]), -1);
    analysis_set_report(nullptr);
    EXPECT_EQ(reported, (std::vector<int>{MSG_BASIS_NOT_COVERED, 0, 0})) << "the user is told why";
    EXPECT_EQ(trace_list(ds).size(), 5u);
    EXPECT_EQ(chosen(traces[1]) + chosen(traces[3]), 2); // kept for correcting the choice
    basis_clear_chosen(ds);
    EXPECT_EQ(chosen(traces[1]) + chosen(traces[3]), 0);
    EXPECT_EQ(basis_build(ds, traces[1], traces[3]), 0); // nothing chosen: nothing to do
}

TEST_F(Basis, OverlappingChoicesAreRefused) {
    ASSERT_EQ(basis_choose(ds, traces[1], 2), 0);  // level 1 packet [0, 8)
    EXPECT_EQ(basis_choose(ds, traces[2], 5), -1); // level 2 [4, 8) inside it
    EXPECT_EQ(chosen(traces[2]), 0);
    ASSERT_EQ(basis_choose(ds, traces[3], 10), 0); // level 3 [10, 12) is free
    EXPECT_EQ(basis_choose(ds, traces[1], 9), -1); // level 1 [8, 16) holds it
    ASSERT_EQ(basis_choose(ds, traces[1], 2), 0);  // choosing again unchooses
    EXPECT_EQ(chosen(traces[1]), 0);
    ASSERT_EQ(basis_choose(ds, traces[2], 5), 0);
    // The full cover of [0, 4) L2, [4, 8) L2, [8, 10) L3, [10, 12) L3, [12, 16) L2 builds.
    ASSERT_EQ(basis_choose(ds, traces[2], 1), 0);
    ASSERT_EQ(basis_choose(ds, traces[3], 8), 0);
    ASSERT_EQ(basis_choose(ds, traces[2], 13), 0);
    ASSERT_EQ(basis_build_all(ds), 0);
    std::vector<int> now = trace_list(ds);
    ASSERT_EQ(now.size(), 6u);
    BasisRef ref;
    ASSERT_GE(basis_find(ds, now[5], &ref), 0);
    EXPECT_EQ(ref.packets, 5);
}

} // namespace
