// Costs, best basis and best level.
#include "analysis/cost.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis_fixture.h"
#include "platform/mem.h"

namespace {

// Entropy here is the sum of -c² ln c². Each 0.5 gives 0.25 · ln 4 = 0.3466, four of them 1.3863,
// while a lone 1 gives 0 because ln 1 is 0. The energy is the plain sum of squares, 4 · 0.25 = 1.
TEST(Cost, EntropyAndEnergyExamples) {
    const double unit[] = {1, 0, 0, 0}, half[] = {0.5, 0.5, 0.5, 0.5}, zeros[] = {0, 0, 0};
    EXPECT_EQ(cost_entropy_of(unit, 4), 0.0);
    EXPECT_NEAR(cost_entropy_of(half, 4), 1.3862944, 1e-7);
    // A zero coefficient has to add nothing: worked out literally, 0 · ln 0 is NaN and would spoil
    // the whole sum.
    EXPECT_EQ(cost_entropy_of(zeros, 3), 0.0);
    EXPECT_EQ(cost_energy_of(half, 4), 1.0);
    EXPECT_EQ(cost_energy_of(zeros, 3), 0.0);
}

TEST(Cost, EntropyTermsMatchTheLibraryLogarithm) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> mantissa(0.5, 1.0);
    // Magnitudes run from about 2^-151 to 2^150, so the squares stay in the normal range. Odd j
    // makes the value negative, which must not matter since only the square enters the term.
    for (int e = -150; e <= 150; ++e)
        for (int j = 0; j < 20; ++j) {
            double c = std::ldexp(mantissa(gen), e) * (j % 2 ? -1 : 1);
            double want = -(c * c) * std::log(c * c);
            double got = cost_entropy_of(&c, 1);
            // The bound is about two units in the last place, relative to the expected value. The
            // 1e-300 keeps it above zero when the expected term is itself 0, as for a square of
            // exactly 1.
            ASSERT_NEAR(got, want, 4e-16 * std::fabs(want) + 1e-300) << "c " << c;
        }
    // Squares in the subnormal range count as next to nothing, never as NaN.
    const double tiny[] = {1e-160, 0.0, 1.0};
    EXPECT_TRUE(std::isfinite(cost_entropy_of(tiny, 3)));
}

// A cost that reads the node's first coefficient.
double first_value(const PacketNode *n) { return n->coefficients[0]; }

// The children cost 1 + 2 = 3, the same as the root, so the root is split. A parent enters the
// basis only when it is strictly cheaper than the best of its subtree.
TEST(Cost, BestBasisTiesGoToTheChildren) {
    PacketNode *root = packet_tree_new(4, 1);
    root->coefficients[0] = 3.0;
    root->child0->coefficients[0] = 1.0;
    root->child1->coefficients[0] = 2.0;
    EXPECT_EQ(best_basis(root, first_value), 3.0);
    EXPECT_EQ(root->in_basis, 0);
    EXPECT_EQ(root->child0->in_basis, 1);
    EXPECT_EQ(root->child1->in_basis, 1);
    // The second search runs on the same tree, so it must overwrite the marks left by the first:
    // 2.5 < 3 now puts the root in the basis.
    root->coefficients[0] = 2.5; // strictly cheaper: the root alone
    EXPECT_EQ(best_basis(root, first_value), 2.5);
    EXPECT_EQ(root->in_basis, 1);
    EXPECT_EQ(root->child1->cost, 2.0); // every node keeps its own cost
    packet_tree_free(root);
}

TEST(Cost, BestLevelTies) {
    struct Case {
        double costs[4];
        int level;
    };
    // The costs are totals per level, index 0 being the root. The last case has its minimum at the
    // bottom after rising costs, so a search that stopped at the first increase would fail.
    static const Case cases[] = {
        {{5, 4, 4, 6}, 2}, // tied levels 1 and 2: the deepest
        {{4, 4, 5, 6}, 0}, // tied with level 0: level 0
        {{9, 8, 7, 6}, 3},
        {{1, 2, 3, 0.5}, 3},
    };
    for (const Case &c : cases) {
        PacketNode *root = packet_tree_new(16, 3);
        // Each level's total is spread evenly over its 2^level packets. Dividing by a power of two
        // is exact, so the sums come back without rounding and the ties are true ties: a total of
        // 4 on level 2 is four packets of 1.
        for (int level = 0; level <= 3; ++level)
            for (int f = 0; f < (1 << level); ++f) packet_find(root, level, f)->cost = c.costs[level] / (1 << level);
        EXPECT_EQ(best_level_index(root, 0, 3), c.level)
            << c.costs[0] << " " << c.costs[1] << " " << c.costs[2] << " " << c.costs[3];
        // The list holds one cell for each packet of the chosen level, 4 cells for level 2. Its
        // cells point into the tree, so it is read and freed while the tree still exists.
        PacketCell *list = best_level(root, 0, 3);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->node->level, c.level);
        EXPECT_EQ(packet_list_length(list), 1 << c.level);
        EXPECT_DOUBLE_EQ(packet_list_cost(list), c.costs[c.level]);
        packet_list_free(list);
        packet_tree_free(root);
    }
}

// All the energy sits in one sample, so the root's entropy is 0. As ties go to the children, the
// root stays only because splitting spreads the impulse and costs more than 0.
TEST(Cost, UnitImpulseKeepsTheRoot) {
    for (const char *label : {"D4", "C30", "V24"}) {
        Filter *low, *high;
        ASSERT_EQ(filter_pair_make(label, &low, &high), FILTER_OK);
        std::vector<double> x(512, 0.0);
        x[100] = 1.0;
        PacketSearch s{};
        ASSERT_EQ(packet_search(x.data(), 512, 8, low, high, &s), PACKET_OK);
        EXPECT_EQ(s.root->in_basis, 1) << label;
        EXPECT_EQ(s.root->cost, 0.0);
        EXPECT_EQ(s.best_cost, 0.0);
        EXPECT_EQ(s.best_level, 0) << label;
        // The maximum is signed and leaves out level 0. The root's own 1.0 must not count, so the
        // expected value is gathered from level 1 down.
        double m = -1e300;
        for (int level = 1; level <= 8; ++level)
            for (int f = 0; f < (1 << level); ++f) {
                PacketNode *n = packet_find(s.root, level, f);
                for (int i = 0; i < n->length; ++i) m = std::fmax(m, n->coefficients[i]);
            }
        EXPECT_EQ(s.maximum, m);
        PacketCell *basis = basis_packets(nullptr, s.root);
        ASSERT_EQ(packet_list_length(basis), 1);
        // The list refers to the tree's own node, not to a copy of it.
        EXPECT_EQ(basis->node, s.root);
        packet_list_free(basis);
        packet_tree_free(s.root);
        filter_pair_free(&low, &high);
    }
}

TEST(Cost, SearchAtDepthZeroAndOutOfMemory) {
    Filter *low, *high;
    ASSERT_EQ(filter_pair_make("D2", &low, &high), FILTER_OK);
    const double x[] = {3, 4};
    PacketSearch s{};
    ASSERT_EQ(packet_search(x, 2, 0, low, high, &s), PACKET_OK);
    EXPECT_EQ(s.maximum, -9999999.0); // no level to take a scale from
    EXPECT_EQ(s.best_level, 0);
    packet_tree_free(s.root);
    const std::size_t before = mem_live_blocks();
    // Makes the first allocation of the search fail; 0 turns the failure off again. The search
    // must release whatever it took itself, as the test frees no tree after the error and only
    // compares the live block count.
    mem_fail_at(1);
    EXPECT_EQ(packet_search(x, 2, 1, low, high, &s), PACKET_ERR_MEMORY);
    mem_fail_at(0);
    EXPECT_EQ(mem_live_blocks(), before);
    filter_pair_free(&low, &high);
}

} // namespace

namespace {

// The search computes the entropies a level at a time; they must be the very
// values cost_entropy gives node by node.
TEST(Cost, SearchCostsEqualNodeEntropies) {
    Filter *low, *high;
    ASSERT_EQ(filter_pair_make("C18", &low, &high), FILTER_OK);
    // A fixed seed gives the same signal on every run, so a mismatch can be reproduced.
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> d(-500.0, 500.0);
    std::vector<double> x(256);
    for (double &v : x) v = d(gen);
    PacketSearch s{};
    ASSERT_EQ(packet_search(x.data(), 256, 7, low, high, &s), PACKET_OK);
    for (int level = 0; level <= 7; ++level)
        for (int f = 0; f < (1 << level); ++f) {
            PacketNode *n = packet_find(s.root, level, f);
            // Compared without a tolerance: even a different order of summation in the search
            // could change the last bit and fail here.
            ASSERT_EQ(n->cost, cost_entropy(n)) << "level " << level << " f " << f;
        }
    packet_tree_free(s.root);
    filter_pair_free(&low, &high);
}

} // namespace

namespace {

// One pass gathers the costs, the largest value and the largest magnitude,
// and the energies sum eight packets to a register; each must be what the
// plain loops give node by node, bit for bit, for every shape of level
// (packets of 512 values down to one, runs too short for a block of lanes).
TEST(Cost, SearchScanAndEnergiesEqualPlainLoops) {
    // Depth 9 on 512 values ends in packets of a single value, as do 16 values at depth 4 and 8 at
    // depth 3. The D2 case stops early, with packets of 16.
    struct Case {
        const char *label;
        int n, depth;
    } cases[] = {{"D4", 512, 8}, {"C30", 512, 9}, {"V24", 256, 8}, {"D2", 128, 3}, {"C6", 16, 4}, {"D4", 8, 3}};
    for (const Case &c : cases) {
        FilterPair p(c.label);
        std::vector<double> x = random_values(c.n, 11u * c.n + c.depth, 20000.0);
        // Plants a zero in the root, at index 170 for 512 values, so the scan also meets the
        // entropy term that has no logarithm.
        x[c.n / 3] = 0.0;
        PacketSearch s{};
        ASSERT_EQ(packet_search(x.data(), c.n, c.depth, p.low, p.high, &s), PACKET_OK);
        // A tree of depth d has 2^(d+1) - 1 nodes, for depth 3 that is 1 + 2 + 4 + 8 = 15, and
        // tree_energies fills one entry for each.
        std::vector<double> energies((2 << c.depth) - 1);
        tree_energies(s.root, c.depth, energies.data());
        double maximum = -9999999.0, magnitude = 0.0;
        for (int j = 0; j < (2 << c.depth) - 1; ++j) {
            // Relies on the nodes lying in one array that starts at the root, with the energies in
            // the same order as the nodes.
            const PacketNode *node = s.root + j;
            SCOPED_TRACE(testing::Message() << c.label << " n " << c.n << " record " << j);
            // Comparing the bits is stricter than comparing doubles, which would let 0.0 pass for
            // -0.0.
            ASSERT_EQ(std::bit_cast<uint64_t>(node->cost), std::bit_cast<uint64_t>(cost_entropy(node)));
            ASSERT_EQ(std::bit_cast<uint64_t>(energies[j]), std::bit_cast<uint64_t>(cost_energy(node)));
            for (int i = 0; i < node->length; ++i) {
                const double v = node->coefficients[i];
                // The two extremes cover different nodes: the maximum is signed and skips the
                // root, the magnitude takes absolute values and includes it.
                if (node->level > 0 && v > maximum) maximum = v;
                if (std::fabs(v) > magnitude) magnitude = std::fabs(v);
            }
        }
        EXPECT_EQ(s.maximum, maximum) << c.label << " n " << c.n;
        EXPECT_EQ(s.magnitude, magnitude) << c.label << " n " << c.n;
        packet_tree_free(s.root);
    }
}

} // namespace
