// Packet trees: layout, decomposition both ways, reconstruction, lists and
// out-of-memory paths.
#include "analysis/packet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/kernel.h"
#include "analysis/simd.h"
#include "analysis_fixture.h"
#include "platform/mem.h"

namespace {

// The same doubles, bit for bit.
void expect_same_trees(const PacketNode *a, const PacketNode *b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    ASSERT_EQ(a->level, b->level);
    ASSERT_EQ(a->frequency, b->frequency);
    ASSERT_EQ(a->length, b->length);
    for (int i = 0; i < a->length; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(a->coefficients[i]), std::bit_cast<uint64_t>(b->coefficients[i]))
            << "level " << a->level << " f " << a->frequency;
    expect_same_trees(a->child0, b->child0);
    expect_same_trees(a->child1, b->child1);
}

TEST(Packet, FullTreeLayout) {
    PacketNode *root = packet_tree_new(16, 3);
    ASSERT_NE(root, nullptr);
    for (int level = 0; level <= 3; ++level)
        for (int f = 0; f < (1 << level); ++f) {
            PacketNode *n = packet_find(root, level, f);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->length, 16 >> level);
            EXPECT_EQ(n->in_basis, 0);
            for (int i = 0; i < n->length; ++i) EXPECT_EQ(n->coefficients[i], 0.0);
            if (level < 3) {
                EXPECT_EQ(n->child0->frequency, 2 * f);
                EXPECT_EQ(n->child1->frequency, 2 * f + 1);
            } else {
                EXPECT_EQ(n->child0, nullptr);
            }
            // A level's packets sit side by side in increasing frequency.
            EXPECT_EQ(n->coefficients, root->coefficients + 16 * level + f * (16 >> level));
        }
    EXPECT_EQ(packet_find(root, 4, 0), nullptr);
    EXPECT_EQ(packet_find(root, 2, 4), nullptr);
    packet_tree_free(root);
    EXPECT_EQ(packet_tree_new(12, 2), nullptr); // not a power of two
    EXPECT_EQ(packet_tree_new(4, 3), nullptr);  // deeper than the length allows
}

// Placing a tree over a block that held something else gives every record
// of every level its fields and nothing left over, on every code path, for
// levels laid out one by one and in groups alike.
TEST(Packet, PlacedTreeOverAUsedBlock) {
    struct Shape {
        int length, depth;
    };
    constexpr Shape SHAPES[] = {{512, 8}, {512, 9}, {512, 3}, {64, 6}, {256, 5}, {2, 1}};
    const int saved = simd_path();
    for (int path = 0; path < SIMD_PATHS; ++path) {
        if (!simd_available(path)) continue;
        simd_force(path);
        for (const Shape &shape : SHAPES) {
            SCOPED_TRACE(testing::Message() << simd_name(path) << " " << shape.length << "/" << shape.depth);
            const std::size_t bytes = packet_tree_bytes(shape.length, shape.depth);
            std::vector<unsigned char> block(bytes, 0xA5);
            PacketNode *root = packet_tree_place(block.data(), shape.length, shape.depth);
            ASSERT_EQ(static_cast<void *>(root), static_cast<void *>(block.data()));
            const auto *arrays =
                reinterpret_cast<const double *>(block.data() + sizeof(PacketNode) * ((2u << shape.depth) - 1));
            for (int level = 0; level <= shape.depth; ++level)
                for (int f = 0; f < (1 << level); ++f) {
                    const PacketNode &n = root[(1 << level) - 1 + f];
                    const int length = shape.length >> level;
                    ASSERT_EQ(n.frequency, f);
                    ASSERT_EQ(n.level, level);
                    ASSERT_EQ(n.length, length);
                    ASSERT_EQ(n.in_basis, 0);
                    ASSERT_EQ(n.owns, 0);
                    ASSERT_EQ(std::bit_cast<uint64_t>(n.cost), 0u);
                    ASSERT_EQ(n.coefficients, arrays + level * shape.length + f * length);
                    const bool inner = level < shape.depth;
                    ASSERT_EQ(n.child0, inner ? &root[2 * ((1 << level) - 1 + f) + 1] : nullptr);
                    ASSERT_EQ(n.child1, inner ? &root[2 * ((1 << level) - 1 + f) + 2] : nullptr);
                }
            // The arrays are the caller's: left as they were.
            EXPECT_EQ(block[bytes - 1], 0xA5);
        }
    }
    simd_force(saved);
}

TEST(Packet, LevelByLevelEqualsNodeByNode) {
    for (const char *label : {"D2", "D4", "C30", "V24", "B18"}) {
        FilterPair p(label);
        std::vector<double> x = random_values(512, 5);
        PacketNode *fast = packet_tree_new(512, 8);
        ASSERT_NE(fast, nullptr);
        std::copy(x.begin(), x.end(), fast->coefficients);
        packet_tree_decompose(fast, 8, p.low, p.high);
        PacketNode *slow = packet_node_new();
        slow->length = 512;
        slow->coefficients = x.data(); // borrowed: not freed with the tree
        ASSERT_EQ(packet_decompose(slow, 8, p.low, p.high), PACKET_OK);
        SCOPED_TRACE(label);
        expect_same_trees(fast, slow);
        packet_tree_free(fast);
        packet_tree_free(slow);
    }
}

TEST(Packet, LeavesReconstructTheRoot) {
    FilterPair p("C12");
    std::vector<double> x = random_values(256, 9);
    PacketNode *tree = packet_tree_new(256, 5);
    std::copy(x.begin(), x.end(), tree->coefficients);
    packet_tree_decompose(tree, 5, p.low, p.high);
    // Keep the leaves only, as the reconstruction does, and rebuild.
    PacketNode *rebuilt = packet_node_new();
    rebuilt->length = 256;
    ASSERT_EQ(packet_tree_prepare(rebuilt, 5), PACKET_OK);
    for (int f = 0; f < 32; ++f) {
        PacketNode *from = packet_find(tree, 5, f), *to = packet_find(rebuilt, 5, f);
        std::copy(from->coefficients, from->coefficients + from->length, to->coefficients);
    }
    ASSERT_EQ(packet_reconstruct(rebuilt, p.low, p.high), PACKET_OK);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(rebuilt->coefficients[i], x[i], 1e-7); // 1e-10 of the values
    // Only one packet filled: the root gets exactly that packet's contribution,
    // and its energy.
    ASSERT_EQ(packet_tree_prepare(rebuilt, 5), PACKET_OK);
    PacketNode *one = packet_find(rebuilt, 3, 5);
    one->coefficients[2] = 3.0;
    ASSERT_EQ(packet_reconstruct(rebuilt, p.low, p.high), PACKET_OK);
    double energy = 0;
    for (int i = 0; i < 256; ++i) energy += rebuilt->coefficients[i] * rebuilt->coefficients[i];
    EXPECT_NEAR(energy, 9.0, 1e-9);
    packet_tree_free(tree);
    packet_tree_free(rebuilt);
}

TEST(Packet, ListsRunInTheirOrders) {
    PacketNode *root = packet_tree_new(16, 3);
    PacketCell *level = packets_at_level(nullptr, root, 2);
    ASSERT_EQ(packet_list_length(level), 4);
    int f = 3;
    for (PacketCell *c = level; c; c = c->next) EXPECT_EQ(c->node->frequency, f--); // decreasing
    packet_list_free(level);
    // Basis: f 0 at level 1, then level 2 f 2, then level 3 f 6 and 7.
    packet_find(root, 1, 0)->in_basis = 1;
    packet_find(root, 2, 2)->in_basis = 1;
    packet_find(root, 3, 6)->in_basis = 1;
    packet_find(root, 3, 7)->in_basis = 1;
    packet_find(root, 2, 0)->in_basis = 1; // under a chosen node: not collected
    PacketCell *basis = basis_packets(nullptr, root);
    const int want[][2] = {{1, 0}, {2, 2}, {3, 6}, {3, 7}};
    int i = 0;
    for (PacketCell *c = basis; c; c = c->next, ++i) {
        ASSERT_LT(i, 4);
        EXPECT_EQ(c->node->level, want[i][0]);
        EXPECT_EQ(c->node->frequency, want[i][1]);
    }
    EXPECT_EQ(i, 4);
    packet_list_free(basis);
    packet_tree_free(root);
}

// Every allocation of a run fails once in turn: the call reports it and the
// tree it leaves releases completely.
TEST(Packet, OutOfMemoryAnywhereReleasesEverything) {
    FilterPair p("D4");
    std::vector<double> x = random_values(64, 1);
    const std::size_t before = mem_live_blocks();
    for (long nth = 1;; ++nth) {
        PacketNode *root = packet_node_new();
        ASSERT_NE(root, nullptr);
        root->length = 64;
        root->coefficients = x.data();
        mem_fail_at(nth);
        int rc = packet_decompose(root, 5, p.low, p.high);
        mem_fail_at(0);
        packet_tree_free(root);
        EXPECT_EQ(mem_live_blocks(), before) << "failing allocation " << nth;
        if (rc == PACKET_OK) break;
        EXPECT_EQ(rc, PACKET_ERR_MEMORY);
    }
    for (long nth = 1;; ++nth) {
        PacketNode *root = packet_tree_new(16, 3);
        mem_fail_at(nth);
        bool ok = true;
        PacketCell *list = packets_at_level(nullptr, root, 3, &ok);
        mem_fail_at(0);
        packet_list_free(list);
        packet_tree_free(root);
        EXPECT_EQ(mem_live_blocks(), before);
        if (ok) break;
        EXPECT_EQ(list, nullptr);
    }
    mem_fail_at(1);
    EXPECT_EQ(packet_tree_new(512, 8), nullptr);
    mem_fail_at(0);
}

} // namespace
