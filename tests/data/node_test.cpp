// Record tree: links, growth, deletion, searches and blocks.
#include "data_fixture.h"

#include "data/node.h"

using namespace data_test;

namespace {

// A root with n children of type 7 (blocks of 4 bytes), in a table of exactly that size.
NodeDirectory make_tree(int n) {
    NodeDirectory d{static_cast<int16_t>(n + 1), node_table_alloc(n + 1)};
    EXPECT_EQ(node_create(&d, -1, NODE_SET_HEADER, 50), 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(node_create(&d, 0, NODE_TRACE, 4), i + 1);
    return d;
}

// Checks child/next/prev/parent consistency of the subtree of node.
void expect_consistent(const NodeDirectory &d, int node) {
    const NodeEntry *t = d.entries;
    int prev = -1;
    for (int c = t[node].child; c >= 0; c = t[c].next) {
        EXPECT_EQ(t[c].parent, node) << "child " << c;
        EXPECT_EQ(t[c].prev, prev) << "child " << c;
        expect_consistent(d, c);
        prev = c;
    }
}

TEST(Node, SearchesMissReturnNotFound) {
    NodeDirectory d = make_tree(2);
    EXPECT_EQ(node_find_next(d.entries, d.entries[0].child, NODE_COMMENT, -1), NODE_ERR_NOT_FOUND);
    EXPECT_EQ(node_find_next(d.entries, -1, NODE_TRACE, -1), NODE_ERR_NOT_FOUND);
    EXPECT_EQ(node_find_next(d.entries, 1, NODE_TRACE, -1), 1);
    EXPECT_EQ(node_find_nth(d.entries, 1, NODE_TRACE, 1, 0, -1), 2);
    EXPECT_EQ(node_find_nth(d.entries, 1, NODE_TRACE, 2, 0, -1), NODE_ERR_NOT_FOUND);
    EXPECT_EQ(node_find_nth(d.entries, 2, NODE_TRACE, 1, 1, -1), 1);
    EXPECT_EQ(node_find_prev(d.entries, 2, NODE_TRACE, -1), 1);
    EXPECT_EQ(node_find_prev(d.entries, 1, NODE_TRACE, -1), NODE_ERR_NOT_FOUND);
    node_table_free(d.entries, d.count);
}

TEST(Node, DeleteRelinksAndFreesSubtree) {
    NodeDirectory d = make_tree(3);
    ASSERT_EQ(node_create(&d, 1, NODE_SEGMENT, 46), 4); // grows by one entry: the former count
    EXPECT_EQ(d.count, 5);
    ASSERT_EQ(node_create(&d, 4, NODE_COMMENT, 30), 5);
    std::size_t blocks = mem_live_blocks();
    node_delete(d.entries, 1); // first child, with a subtree of two
    EXPECT_EQ(mem_live_blocks(), blocks - 3);
    EXPECT_EQ(d.entries[0].child, 2);
    EXPECT_EQ(d.entries[2].prev, -1);
    EXPECT_EQ(d.entries[1].type, NODE_FREE);
    EXPECT_EQ(d.entries[4].type, NODE_FREE);
    EXPECT_EQ(d.entries[5].type, NODE_FREE);
    expect_consistent(d, 0);
    // The lowest free slot is taken next.
    EXPECT_EQ(node_create(&d, 0, NODE_TRACE, 4), 1);
    node_delete(d.entries, 2);
    node_delete(d.entries, 3);
    node_delete(d.entries, 1);
    EXPECT_EQ(d.entries[0].child, -1);
    node_table_free(d.entries, d.count);
}

TEST(Node, SiblingInsertionBeforeFirstChildAndAfterLast) {
    NodeDirectory d = make_tree(2);
    int before = node_insert_sibling(&d, 1, 8, 0);
    ASSERT_EQ(before, 3);
    EXPECT_EQ(d.entries[0].child, 3);
    EXPECT_EQ(d.entries[3].type, NODE_TRACE);
    EXPECT_EQ(d.entries[3].next, 1);
    int after = node_insert_sibling(&d, 2, 8, 1);
    ASSERT_EQ(after, 4);
    EXPECT_EQ(d.entries[2].next, 4);
    EXPECT_EQ(d.entries[4].next, -1);
    int middle = node_insert_sibling(&d, 1, 8, 1);
    EXPECT_EQ(d.entries[1].next, middle);
    EXPECT_EQ(d.entries[middle].next, 2);
    expect_consistent(d, 0);
    EXPECT_EQ(node_subtree_count(d.entries, 0, 0, 0), 6);
    EXPECT_EQ(node_subtree_count(d.entries, 0, 10, NODE_TRACE), 15);
    EXPECT_EQ(node_insert_sibling(&d, -1, 8, 1), NODE_ERR_ROOM);
    node_table_free(d.entries, d.count);
}

class NodeFile : public DataTest {};

TEST_F(NodeFile, LoadAndUnloadThroughAFile) {
    write_host("B.BIN", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    int h = dos_open("C:\\B.BIN", DOS_READ);
    ASSERT_GE(h, 0);
    NodeDirectory d = make_tree(2);
    NodeEntry *t = d.entries;
    t[1].type = t[2].type = NODE_AUX_2; // plain bytes
    node_unload(t, 1);
    t[1].offset = 3;
    t[1].size = 4;
    EXPECT_EQ(node_load(t, 1, h), 1);
    EXPECT_EQ(std::memcmp(t[1].block, "3456", 4), 0);
    node_unload(t, 1);
    EXPECT_EQ(t[1].block, nullptr);
    EXPECT_EQ(node_load(t, 1, h), 1);
    EXPECT_EQ(std::memcmp(t[1].block, "3456", 4), 0);
    // A short read leaves the entry unloaded.
    node_unload(t, 2);
    t[2].offset = 8;
    t[2].size = 4;
    EXPECT_EQ(node_load(t, 2, h), NODE_ERR_READ);
    EXPECT_EQ(t[2].block, nullptr);
    // Without a block an entry loads trivially; bad indices are refused.
    t[2].size = 0;
    EXPECT_EQ(node_load(t, 2, h), 2);
    EXPECT_EQ(node_load(t, -1, h), NODE_ERR_NOT_FOUND);
    EXPECT_EQ(node_load(nullptr, 1, h), NODE_ERR_READ);
    // Copying an unloaded entry reads it from its file.
    NodeEntry src = t[1];
    node_unload(t, 1);
    src.block = nullptr;
    EXPECT_EQ(node_copy_in(t, 2, &src, h), 0);
    EXPECT_EQ(std::memcmp(t[2].block, "3456", 4), 0);
    // A trace block whose size does not match its sample count is refused.
    write_host("T.BIN", std::vector<uint8_t>(44, 0));
    int h2 = dos_open("C:\\T.BIN", DOS_READ);
    t[1].offset = 0;
    t[1].size = 44; // room for one sample, but end - first is 0
    t[1].type = NODE_TRACE;
    EXPECT_EQ(node_load(t, 1, h2), NODE_ERR_READ);
    EXPECT_EQ(t[1].block, nullptr);
    node_table_free(d.entries, d.count);
    dos_close(h);
    dos_close(h2);
}

TEST(Node, CreateFailsCleanlyWhenMemoryRunsOut) {
    for (long nth = 1;; ++nth) {
        std::size_t live = mem_live_blocks();
        NodeDirectory d{1, node_table_alloc(1)};
        ASSERT_NE(d.entries, nullptr);
        ASSERT_EQ(node_create(&d, -1, NODE_SET_HEADER, 50), 0);
        mem_fail_at(nth);
        int a = node_create(&d, 0, NODE_TRACE, 10); // grows the table, then the block
        mem_fail_at(0);
        if (a < 0) {
            EXPECT_EQ(d.entries[0].child, -1) << "nth " << nth;
            node_table_free(d.entries, d.count);
            EXPECT_EQ(mem_live_blocks(), live) << "nth " << nth;
            continue;
        }
        EXPECT_EQ(a, 1);
        node_table_free(d.entries, d.count);
        EXPECT_EQ(mem_live_blocks(), live);
        break;
    }
}

} // namespace
