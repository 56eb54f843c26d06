// Coefficient selection, statistics of kept coefficients, and reconstruction.
#include "analysis/select.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis_fixture.h"
#include "data/basis_block.h"
#include "platform/mem.h"

namespace {

AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;

using Segments = std::vector<std::pair<int, int>>;

class Select : public ::testing::Test {
protected:
    void SetUp() override {
        settings.filter = 7; // D4
        settings.levels = 8;
        mem_fail_at(0);
    }
    void TearDown() override { settings.filter = 1; }
};

TEST_F(Select, EnergyShareKeepsWhatFitsTheShare) {
    struct Case {
        float share;
        Segments want;
    };
    const Case cases[] = {
        {64.0f, {{0, 1}}}, // 16 of 25
        {63.0f, {}},       // 16 already exceeds 15.75
        {100.0f, {{0, 1}, {3, 4}}},
        {0.0f, {}},
    };
    for (const Case &c : cases) {
        DataSet *ds = make_dataset({{4, 0, 0, 3, 0, 0, 0, 0}});
        ASSERT_EQ(select_by_energy_or_count(ds, ds->first_trace, c.share, 0), SELECT_OK);
        Segments got = segments_of(ds, ds->first_trace);
        // Zeros have no energy; with the full share they join the kept runs.
        if (c.share == 100.0f)
            EXPECT_EQ(got, (Segments{{0, 8}})) << c.share;
        else
            EXPECT_EQ(got, c.want) << c.share;
        dataset_close(ds);
    }
}

TEST_F(Select, CoefficientShareKeepsTheLargest) {
    std::vector<int32_t> v(512);
    for (int i = 0; i < 512; ++i) v[i] = (i * 7919) % 1000 - 500; // distinct magnitudes mostly
    DataSet *ds = make_dataset({v});
    ASSERT_EQ(select_by_energy_or_count(ds, ds->first_trace, 0.0f, 256), SELECT_OK);
    std::vector<bool> kept(512, false);
    int total = 0;
    for (auto [first, end] : segments_of(ds, ds->first_trace)) {
        for (int i = first; i < end; ++i) kept[i] = true;
        total += end - first;
    }
    EXPECT_EQ(total, 256);
    int64_t smallest_kept = INT64_MAX, largest_dropped = 0;
    for (int i = 0; i < 512; ++i) {
        int64_t e = static_cast<int64_t>(v[i]) * v[i];
        if (kept[i])
            smallest_kept = std::min(smallest_kept, e);
        else
            largest_dropped = std::max(largest_dropped, e);
    }
    EXPECT_GE(smallest_kept, largest_dropped);
    EXPECT_NEAR(compression_ratio(ds, ds->first_trace), 2.0f, 1e-6);
    dataset_close(ds);
}

TEST_F(Select, ThresholdRuns) {
    struct Case {
        std::vector<int32_t> values;
        float threshold;
        Segments want;
    };
    const Case cases[] = {
        {{0, 1, 10, 10, 2, 10, 0}, 10.0f, {{2, 4}, {5, 6}}},
        {{9, 1, 10, 10, 2, 10, 10}, 10.0f, {{2, 4}, {5, 6}}}, // first and last never join a run
        // Squares far beyond 32 bits: 1e10 and 2.5e9 against T = 1e9.
        {{0, 100000, 20000, 50000, 0}, 10.0f, {{1, 2}, {3, 4}}},
        {{-100000, 0, -50000, 0, 0}, 10.0f, {{2, 3}}},
        {{0, 3, 3, 3, 0}, 100.0f, {{1, 4}}},
    };
    for (const Case &c : cases) {
        DataSet *ds = make_dataset({c.values});
        ASSERT_EQ(select_by_threshold(ds, ds->first_trace, c.threshold), SELECT_OK);
        EXPECT_EQ(segments_of(ds, ds->first_trace), c.want) << c.values[1] << " " << c.values[2];
        dataset_close(ds);
    }
    const int64_t squares[] = {0, 1, 100, 100, 4, 100, 0};
    ThresholdRun runs[1];
    EXPECT_EQ(threshold_runs(squares, 7, 10.0f, 100, runs, 1), 1); // capacity kept
    EXPECT_EQ(runs[0].start, 2);
    EXPECT_EQ(runs[0].end, 4);
}

TEST_F(Select, SegmentStatistics) {
    std::vector<int32_t> v(512, 1);
    DataSet *ds = make_dataset({v});
    const int t = ds->first_trace;
    EXPECT_EQ(compression_ratio(ds, t), 0.0f);
    ASSERT_GT(selection_add_segment(ds, t, 0, 16), 0);
    ASSERT_GT(selection_add_segment(ds, t, 100, 16), 0);
    EXPECT_EQ(compression_ratio(ds, t), 16.0f);
    EXPECT_EQ(subset_energy(ds, t), 32.0f);
    EXPECT_EQ(trace_energy(ds, t), 512.0f);
    const double x[] = {1, 2, 3};
    EXPECT_EQ(segment_energy(x, 1, 3), 13.0f);
    // Every segment made here is counted in its display word.
    NodeEntry *e = ds->directory.entries;
    const int s = node_scan_next(e, e[t].child, NODE_SEGMENT);
    EXPECT_EQ(le_get16(e[s].block + 34), 1);
    dataset_close(ds);
}

// Analysed wave: source, L1 .. L5, best basis.
DataSet *analysed(int n) {
    std::vector<int32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int32_t>(1000 + 400 * std::sin(0.2 * i) + 150 * std::cos(1.1 * i));
    DataSet *ds = make_dataset({v});
    if (ds && trace_analyse(ds, ds->first_trace, settings) != 0) {
        dataset_close(ds);
        return nullptr;
    }
    if (ds) dataset_renumber(ds);
    return ds;
}

TEST_F(Select, AutomaticSelectionByEachRule) {
    DataSet *ds = analysed(64);
    ASSERT_NE(ds, nullptr);
    std::vector<int> traces = trace_list(ds);
    ASSERT_GT(selection_add_segment(ds, traces[0], 0, 4), 0); // a data trace keeps its segments
    for (int16_t rule : {RULE_ENERGY, RULE_COUNT, RULE_THRESHOLD}) {
        settings.selection_rule = rule;
        ASSERT_EQ(selection_auto(ds, traces[0], static_cast<int>(traces.size()), settings), SELECT_OK);
        EXPECT_EQ(segments_of(ds, traces[0]), (Segments{{0, 4}})) << rule;
        for (size_t k = 1; k < traces.size(); ++k) {
            Segments s = segments_of(ds, traces[k]);
            EXPECT_FALSE(s.empty()) << "rule " << rule << " trace " << k;
            BasisRef ref;
            ASSERT_GE(basis_find(ds, traces[k], &ref), 0);
            EXPECT_FLOAT_EQ(le_get_f32(ref.block + BASIS_SUBSET_ENERGY), subset_energy(ds, traces[k]));
        }
    }
    // Rule 1 keeps the integer part of n x share / 100 on every trace.
    settings.selection_rule = RULE_COUNT;
    settings.count_share = 25.0f;
    ASSERT_EQ(selection_auto(ds, traces[0], static_cast<int>(traces.size()), settings), SELECT_OK);
    EXPECT_EQ(compression_ratio(ds, traces[3]), 4.0f);
    settings.selection_rule = RULE_ENERGY;
    settings.count_share = 90.0f;
    dataset_close(ds);
}

TEST_F(Select, ReconstructionGivesTheInputBack) {
    for (int filter : {5, 7, 16}) { // C30, D4, V24
        settings.filter = static_cast<int16_t>(filter);
        DataSet *ds = analysed(64);
        ASSERT_NE(ds, nullptr);
        std::vector<int> traces = trace_list(ds);
        std::vector<double> input = doubles_of(ds, traces[0]);
        for (int pick : {3, 6}) { // a level trace and the best-basis trace
            const int made = reconstruct_trace(ds, trace_list(ds)[pick], RECONSTRUCT_REPLACE | RECONSTRUCT_KEPT_ONLY);
            ASSERT_GE(made, 0);
            EXPECT_EQ(flags_at(ds, made), RECONSTRUCTION_FLAGS);
            std::vector<double> back = doubles_of(ds, made);
            ASSERT_EQ(back.size(), 64u);
            // Storage step of the coefficients (1 / scale, a few steps summed) plus
            // truncation of the reconstruction to integers.
            for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], input[i], 2.0) << filter_label(filter) << " " << i;
        }
        dataset_close(ds);
    }
}

TEST_F(Select, ATreeDownToTheDeepestPacketReconstructsWhatATreeDownToSamplesDoes) {
    // Below the deepest listed packet every node holds zeros, whose synthesis
    // adds nothing: the values are the same (equal as numbers).
    for (int filter : {5, 7, 16}) { // C30, D4, V24
        settings.filter = static_cast<int16_t>(filter);
        DataSet *ds = analysed(512);
        ASSERT_NE(ds, nullptr);
        Filter *low = nullptr, *high = nullptr;
        ASSERT_EQ(filter_pair_make(filter_label(filter), &low, &high), FILTER_OK);
        const std::vector<int> traces = trace_list(ds);
        for (std::size_t k = 1; k < traces.size(); ++k) {
            BasisRef ref;
            ASSERT_GE(basis_find(ds, traces[k], &ref), 0);
            const int depth = reconstruct_depth(ref.block, ref.packets, 512);
            // A level trace lists the packets of its level alone.
            if (k < traces.size() - 1) { EXPECT_EQ(depth, static_cast<int>(k)) << filter_label(filter); }
            EXPECT_LE(depth, 8);
            const std::vector<double> c = doubles_of(ds, traces[k]);
            std::vector<double> out[2];
            for (int d : {9, depth}) {
                PacketNode *root = packet_tree_new(512, d);
                ASSERT_NE(root, nullptr);
                reconstruct_fill(root, ref.block, ref.packets, c.data(), 512);
                ASSERT_EQ(packet_reconstruct(root, low, high), PACKET_OK);
                out[d == 9 ? 0 : 1].assign(root->coefficients, root->coefficients + 512);
                packet_tree_free(root);
            }
            for (int i = 0; i < 512; ++i) {
                ASSERT_TRUE(out[0][i] == out[1][i]) << filter_label(filter) << " trace " << k << " sample " << i;
            }
        }
        filter_pair_free(&low, &high);
        dataset_close(ds);
    }
}

TEST_F(Select, KeptOnlyReconstructsTheSegmentsContribution) {
    DataSet *ds = analysed(64);
    int basis = trace_list(ds).back();
    ASSERT_GT(selection_add_segment(ds, basis, 0, 8), 0);
    int part = reconstruct_trace(ds, basis, RECONSTRUCT_KEPT_ONLY);
    ASSERT_GE(part, 0);
    // The transform is orthonormal: the part carries the segment's energy.
    double energy = 0;
    for (double v : doubles_of(ds, part)) energy += v * v;
    EXPECT_NEAR(energy, subset_energy(ds, basis), 0.02 * energy + 64);
    // The rest of the coefficients give the other part; together the input.
    ASSERT_EQ(selection_clear(ds, basis), SELECT_OK);
    ASSERT_GT(selection_add_segment(ds, basis, 8, 56), 0);
    int rest = reconstruct_trace(ds, basis, RECONSTRUCT_KEPT_ONLY);
    ASSERT_GE(rest, 0);
    std::vector<double> a = doubles_of(ds, part), c = doubles_of(ds, rest), input = doubles_of(ds, trace_list(ds)[0]);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(a[i] + c[i], input[i], 3.0) << i;
    dataset_close(ds);
}

TEST_F(Select, ReplaceOptionKeepsOneReconstruction) {
    DataSet *ds = analysed(32);
    int basis = trace_list(ds).back();
    const size_t before = trace_list(ds).size();
    ASSERT_GE(reconstruct_trace(ds, basis, RECONSTRUCT_REPLACE), 0);
    ASSERT_GE(reconstruct_trace(ds, basis, RECONSTRUCT_REPLACE), 0);
    EXPECT_EQ(trace_list(ds).size(), before + 1);
    ASSERT_GE(reconstruct_trace(ds, basis, 0), 0);
    EXPECT_EQ(trace_list(ds).size(), before + 2);
    // The range command passes over traces without a packet list and stops
    // at none of them.
    ASSERT_EQ(reconstruct_range(ds, trace_list(ds)[0], static_cast<int>(trace_list(ds).size()), RECONSTRUCT_REPLACE),
              SELECT_OK);
    // Five traces carry a packet list (L1 .. L4 and the basis); each gets one reconstruction.
    int reconstructions = 0;
    for (int t : trace_list(ds)) reconstructions += (flags_at(ds, t) & TRACE_RECONSTRUCTED) != 0;
    EXPECT_EQ(reconstructions, 5);
    // A trace without a BasisBlock cannot be reconstructed.
    EXPECT_EQ(reconstruct_trace(ds, trace_list(ds)[0], 0), SELECT_ERR);
    dataset_close(ds);
}

} // namespace
