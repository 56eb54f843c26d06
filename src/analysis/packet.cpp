// Packet trees: records, full-tree blocks, decomposition, reconstruction and
// the lists over a tree.
//
// A full tree from packet_tree_new is one allocation: the records in heap
// order (root first, the children of record j at 2j + 1 and 2j + 2, so level l
// fills records 2^l - 1 .. 2^(l+1) - 2 in increasing frequency), then the
// coefficient arrays, one run of `length` doubles per level with the packets
// of that level side by side in increasing frequency. packet_tree_decompose
// uses that layout to transform a whole level at once.
#include "analysis/packet.h"

#include <cstring>
#include <type_traits>

#include "analysis/kernel.h"
#include "analysis/simd.h"
#include "platform/mem.h"

namespace {

bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Frees a list; returns nullptr so callers can `return fail(list, ok)`.
PacketCell *fail(PacketCell *list, bool *ok) {
    packet_list_free(list);
    if (ok) *ok = false;
    return nullptr;
}

PacketCell *push(PacketCell *list, PacketNode *node, bool *failed) {
    auto *cell = static_cast<PacketCell *>(mem_alloc(sizeof(PacketCell)));
    if (!cell) {
        *failed = true;
        return list;
    }
    cell->node = node;
    cell->next = list;
    return cell;
}

PacketCell *collect_level(PacketCell *list, PacketNode *node, int level, bool *failed) {
    if (!node || *failed) return list;
    if (node->level == level) return push(list, node, failed);
    list = collect_level(list, node->child0, level, failed);
    return collect_level(list, node->child1, level, failed);
}

PacketCell *collect_basis(PacketCell *list, PacketNode *node, bool *failed) {
    if (!node || *failed) return list;
    if (node->in_basis == 1) return push(list, node, failed);
    list = collect_basis(list, node->child1, failed);
    return collect_basis(list, node->child0, failed);
}

// Gives node a cleared array of its length, keeping one it owns already.
int clear_array(PacketNode *node) {
    int length = node->length > 0 ? node->length : 1;
    if (!node->coefficients) {
        auto *array = static_cast<double *>(mem_alloc(sizeof(double) * length));
        if (!array) return PACKET_ERR_MEMORY;
        node->coefficients = array;
        node->owns |= PACKET_OWN_ARRAY;
        return PACKET_OK;
    }
    std::memset(node->coefficients, 0, sizeof(double) * node->length);
    return PACKET_OK;
}

PacketNode *child_or_new(PacketNode *node, int a) {
    PacketNode *&slot = a == 0 ? node->child0 : node->child1;
    if (!slot) slot = packet_node_new();
    if (slot) {
        slot->level = static_cast<int16_t>(node->level + 1);
        slot->frequency = static_cast<int16_t>(2 * node->frequency + a);
    }
    return slot;
}

// Record f of a level as packet_tree_place lays it out.
void place_record(PacketNode *nodes, double *arrays, int length, int depth, int level, int f, PacketNode *out) {
    const std::size_t j = (std::size_t{1} << level) - 1 + static_cast<std::size_t>(f);
    const int packet = length >> level;
    std::memset(static_cast<void *>(out), 0, sizeof(PacketNode));
    out->frequency = static_cast<int16_t>(f);
    out->level = static_cast<int16_t>(level);
    out->length = static_cast<int16_t>(packet);
    out->coefficients = arrays + static_cast<std::size_t>(level) * length + static_cast<std::size_t>(f) * packet;
    if (level < depth) {
        out->child0 = &nodes[2 * j + 1];
        out->child1 = &nodes[2 * j + 2];
    }
}

// The records of one level differ from one packet to the next by the same
// step in every 64-bit word: the frequency by one, the children by two
// records, the array by one packet; the rest stays. So after the first
// PLACE_GROUP + 1 records of a level, laid out one by one, the rest are
// written as words, PLACE_GROUP records at a time, each word the one a group
// before plus PLACE_GROUP steps.
constexpr int PLACE_GROUP = SIMD_LANES;
constexpr int RECORD_WORDS = sizeof(PacketNode) / sizeof(uint64_t);
static_assert(sizeof(PacketNode) % sizeof(uint64_t) == 0 && std::is_trivially_copyable_v<PacketNode>);
using PlaceLanes = uint64_t __attribute__((vector_size(SIMD_LANES * sizeof(uint64_t))));

// Records PLACE_GROUP .. count - 1 of a level whose records 0 .. PLACE_GROUP
// are in place at `level`.
RVL_SIMD_BODY void place_level_loop(unsigned char *level, int count) {
    constexpr std::size_t GROUP_BYTES = PLACE_GROUP * sizeof(PacketNode);
    PlaceLanes value[RECORD_WORDS], step[RECORD_WORDS];
    for (int v = 0; v < RECORD_WORDS; ++v) {
        PlaceLanes next;
        std::memcpy(&value[v], level + v * sizeof(PlaceLanes), sizeof(PlaceLanes));
        std::memcpy(&next, level + sizeof(PacketNode) + v * sizeof(PlaceLanes), sizeof(PlaceLanes));
        step[v] = (next - value[v]) * static_cast<uint64_t>(PLACE_GROUP);
    }
    for (int f = PLACE_GROUP; f < count; f += PLACE_GROUP) {
        unsigned char *dst = level + static_cast<std::size_t>(f) * sizeof(PacketNode);
        for (int v = 0; v < RECORD_WORDS; ++v) {
            value[v] += step[v];
            std::memcpy(dst + v * sizeof(PlaceLanes), &value[v], sizeof(PlaceLanes));
        }
    }
    static_assert(GROUP_BYTES == RECORD_WORDS * sizeof(PlaceLanes));
}

} // namespace

PacketNode *packet_node_new() {
    auto *node = static_cast<PacketNode *>(mem_alloc(sizeof(PacketNode)));
    if (node) node->owns = PACKET_OWN_RECORD;
    return node;
}

std::size_t packet_tree_bytes(int length, int depth) {
    if (!is_power_of_two(length) || depth < 0 || depth > 15 || (length >> depth) < 1) return 0;
    const std::size_t records = (std::size_t{2} << depth) - 1;
    const std::size_t doubles = static_cast<std::size_t>(depth + 1) * length;
    return records * sizeof(PacketNode) + doubles * sizeof(double);
}

PacketNode *packet_tree_place(void *block, int length, int depth) {
    if (!block || packet_tree_bytes(length, depth) == 0) return nullptr;
    const std::size_t records = (std::size_t{2} << depth) - 1;
    auto *nodes = static_cast<PacketNode *>(block);
    auto *arrays = reinterpret_cast<double *>(static_cast<unsigned char *>(block) + records * sizeof(PacketNode));
    for (int level = 0; level <= depth; ++level) {
        const int count = 1 << level;
        PacketNode *first = &nodes[count - 1];
        const int plain = count > 2 * PLACE_GROUP ? PLACE_GROUP + 1 : count;
        for (int f = 0; f < plain; ++f) place_record(nodes, arrays, length, depth, level, f, first + f);
        if (plain < count) simd_call<place_level_loop>(reinterpret_cast<unsigned char *>(first), count);
    }
    return nodes;
}

PacketNode *packet_tree_new(int length, int depth) {
    const std::size_t bytes = packet_tree_bytes(length, depth);
    if (bytes == 0) return nullptr;
    // mem_alloc clears the arrays as well.
    PacketNode *root = packet_tree_place(mem_alloc(bytes), length, depth);
    if (root) root->owns = PACKET_OWN_TREE;
    return root;
}

int packet_decompose(PacketNode *node, int depth, const Filter *low, const Filter *high) {
    if (!node || node->level >= depth || node->length < 2) return PACKET_OK;
    for (int a = 0; a < 2; ++a) {
        PacketNode *child = child_or_new(node, a);
        if (!child) return PACKET_ERR_MEMORY;
        int rc = analysis_step(a, node, child, low, high);
        if (rc == PACKET_OK) rc = packet_decompose(child, depth, low, high);
        if (rc != PACKET_OK) return rc;
    }
    return PACKET_OK;
}

int packet_tree_decompose(PacketNode *root, int depth, const Filter *low, const Filter *high) {
    // Level l's packets start at the root's array + l * N (see the layout above).
    kernel_analyse_levels(root->coefficients, root->length, 0, depth, low, high);
    return PACKET_OK;
}

int packet_tree_prepare(PacketNode *node, int depth) {
    if (!node) return PACKET_OK;
    int rc = clear_array(node);
    if (rc != PACKET_OK || node->level >= depth || node->length < 2) return rc;
    for (int a = 0; a < 2 && rc == PACKET_OK; ++a) {
        PacketNode *child = child_or_new(node, a);
        if (!child) return PACKET_ERR_MEMORY;
        if (child->coefficients && child->length != node->length / 2) {
            // An array of another length cannot be reused; only an owned one can go.
            if (!(child->owns & PACKET_OWN_ARRAY)) return PACKET_ERR_MEMORY;
            mem_free(child->coefficients);
            child->coefficients = nullptr;
            child->owns = static_cast<uint16_t>(child->owns & ~PACKET_OWN_ARRAY);
        }
        child->length = static_cast<int16_t>(node->length / 2);
        rc = packet_tree_prepare(child, depth);
    }
    return rc;
}

int packet_reconstruct(PacketNode *node, const Filter *low, const Filter *high) {
    int rc = PACKET_OK;
    if (node->child0) {
        rc = packet_reconstruct(node->child0, low, high);
        if (rc == PACKET_OK) rc = synthesis_step(0, node->child0, node, low, high);
    }
    if (rc == PACKET_OK && node->child1) {
        rc = packet_reconstruct(node->child1, low, high);
        if (rc == PACKET_OK) rc = synthesis_step(1, node->child1, node, low, high);
    }
    return rc;
}

void packet_tree_free(PacketNode *node) {
    if (!node) return;
    packet_tree_free(node->child0);
    packet_tree_free(node->child1);
    if (node->owns & PACKET_OWN_ARRAY) mem_free(node->coefficients);
    if (node->owns & (PACKET_OWN_RECORD | PACKET_OWN_TREE)) mem_free(node);
}

PacketCell *packets_at_level(PacketCell *list, PacketNode *node, int level, bool *ok) {
    bool failed = false;
    list = collect_level(list, node, level, &failed);
    return failed ? fail(list, ok) : list;
}

PacketCell *basis_packets(PacketCell *list, PacketNode *node, bool *ok) {
    bool failed = false;
    list = collect_basis(list, node, &failed);
    return failed ? fail(list, ok) : list;
}

void packet_list_free(PacketCell *list) {
    while (list) {
        PacketCell *next = list->next;
        mem_free(list);
        list = next;
    }
}

int packet_list_length(const PacketCell *list) {
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

PacketNode *packet_find(PacketNode *node, int level, int frequency) {
    if (!node) return nullptr;
    if (node->level == level && node->frequency == frequency) return node;
    PacketNode *found = packet_find(node->child0, level, frequency);
    return found ? found : packet_find(node->child1, level, frequency);
}
