// packet - the wavelet packet tree of one trace and the lists over it.
//
// A tree exists only while one analysis or reconstruction runs. Its nodes are
// either allocated one by one (packet_node_new, and children that
// packet_decompose or the kernels create) or all at once as a full tree of a
// given depth (packet_tree_new): one block holding every record and every
// coefficient array, laid out level by level so that the packets of one level
// sit side by side in increasing frequency. packet_tree_free releases either
// kind.
#pragma once
#include <cstddef>
#include <cstdint>

struct Filter;

// One wavelet packet. Allocated zeroed.
struct PacketNode {
    int16_t in_basis;     // 1 when the node is a member of the best basis
    int16_t frequency;    // 0 .. 2^level - 1, increasing with frequency
    int16_t level;        // depth below the root (root = 0)
    int16_t length;       // coefficients; level l of an N-sample root has N / 2^l
    double cost;          // cost of the node's coefficients (best_basis stores it)
    PacketNode *child0;   // child with frequency 2f, or nullptr
    PacketNode *child1;   // child with frequency 2f + 1, or nullptr
    double *coefficients; // length doubles; ownership given by `owns`
    uint16_t owns;        // PACKET_OWN_* bits: what packet_tree_free releases here
};

// List cell; lists are built by pushing at the front. The node is not owned.
struct PacketCell {
    PacketNode *node;
    PacketCell *next;
};

inline constexpr uint16_t PACKET_OWN_RECORD = 0x0001; // record came from packet_node_new
inline constexpr uint16_t PACKET_OWN_ARRAY = 0x0002;  // coefficient array allocated for this node alone
inline constexpr uint16_t PACKET_OWN_TREE = 0x0004;   // record heads a packet_tree_new block

inline constexpr int PACKET_MAX_LENGTH = 512; // longest trace the analysis takes
inline constexpr int PACKET_MAX_DEPTH = 8;

enum PacketResult : int {
    PACKET_OK = 0,
    PACKET_ERR_MEMORY = -1, // a node or an array could not be allocated
};

// --- trees -------------------------------------------------------------------
// A zeroed node without coefficients, or nullptr when memory is short.
PacketNode *packet_node_new();
// A full tree of the given depth over `length` coefficients (length a power of
// two with length >> depth >= 1): every node linked, levels and frequencies
// set, every array cleared. Returns the root, or nullptr when memory is short.
PacketNode *packet_tree_new(int length, int depth);
// The bytes of such a tree (records and arrays), 0 when length and depth
// allow none.
std::size_t packet_tree_bytes(int length, int depth);
// Lays out the same tree in a block of packet_tree_bytes(length, depth) bytes
// the caller owns: records cleared and linked, arrays left as they are. No
// node owns anything, so packet_tree_free releases nothing of it. Returns the
// root (the start of the block), or nullptr for a null block or a bad shape.
PacketNode *packet_tree_place(void *block, int length, int depth);
// Builds node's subtree down to level `depth` by analysis_step, child0's
// subtree before child1's; children that exist already are refilled in place.
// Returns PACKET_OK, or PACKET_ERR_MEMORY (what was built stays linked for
// packet_tree_free).
int packet_decompose(PacketNode *node, int depth, const Filter *low, const Filter *high);
// The same for a whole tree from packet_tree_new of at least that depth, level
// by level; the values equal those of packet_decompose. PACKET_OK.
int packet_tree_decompose(PacketNode *root, int depth, const Filter *low, const Filter *high);
// Gives node and every descendant down to `depth` a cleared coefficient array,
// creating missing children. node's length must be set. PACKET_OK or
// PACKET_ERR_MEMORY.
int packet_tree_prepare(PacketNode *node, int depth);
// Recomputes every inner node from its children, bottom up, by synthesis_step,
// adding into the arrays the nodes hold. PACKET_OK or PACKET_ERR_MEMORY.
int packet_reconstruct(PacketNode *node, const Filter *low, const Filter *high);
// Releases the subtree with every array it owns; nullptr is ignored.
void packet_tree_free(PacketNode *node);

// --- lists -------------------------------------------------------------------
// Every list operation returns the new list head; on an allocation failure
// the list built so far is released, *ok (when given) set to false and
// nullptr returned.
// Pushes the nodes of `level` below node; the result runs in decreasing frequency.
PacketCell *packets_at_level(PacketCell *list, PacketNode *node, int level, bool *ok = nullptr);
// Pushes the best-basis nodes (the first in_basis = 1 on each path); the
// result runs in increasing frequency, i.e. increasing sample position.
PacketCell *basis_packets(PacketCell *list, PacketNode *node, bool *ok = nullptr);
void packet_list_free(PacketCell *list);
int packet_list_length(const PacketCell *list);
// First node with that level and frequency in depth-first order (node, then
// child0's subtree, then child1's), or nullptr.
PacketNode *packet_find(PacketNode *node, int level, int frequency);
