// cost - additive costs on packets, the best basis and the best level.
#pragma once
#include "analysis/filter.h"
#include "analysis/packet.h"

using CostFunction = double (*)(const PacketNode *node);

// -sum of c^2 ln c^2 over the node's coefficients with c^2 != 0, in
// coefficient order, the coefficients as they are (not normalised).
double cost_entropy(const PacketNode *node);
// sum of c^2 in coefficient order.
double cost_energy(const PacketNode *node);
// The same two sums over a plain array.
double cost_entropy_of(const double *c, int n);
double cost_energy_of(const double *c, int n);

// Stores every node's cost, marks in_basis bottom up (a node is kept only when
// it costs strictly less than its children's best bases, so ties go to the
// children) and returns the total cost of the best basis below node.
double best_basis(PacketNode *node, CostFunction cost);
// Level in low .. high whose packets' cost fields sum to the least; ties go to
// `low` first, then to the deepest level. The sums run in the order of the
// packets_at_level list (decreasing frequency), as packet_list_cost adds.
int best_level_index(PacketNode *node, int low, int high);
// The packets_at_level list of that level (nullptr when memory is short).
PacketCell *best_level(PacketNode *node, int low, int high);
// Sum of the nodes' cost fields in list order, starting from 0.
double packet_list_cost(const PacketCell *list);

// --- the analysis of one padded trace in memory --------------------------------
struct PacketSearch {
    PacketNode *root; // full tree (packet_tree_new); the caller frees it
    int depth;        // decomposition depth D
    int best_level;   // level chosen by best_level_index (root, 0, D)
    double maximum;   // largest coefficient of levels 1 .. D (-9999999 when D = 0)
    double magnitude; // largest absolute value of the data and of levels 1 .. D
    double best_cost; // total cost of the best basis
};
// Decomposes x[0 .. n-1] (n a power of two, 2 <= n, depth with n >> depth >= 1)
// to `depth`, searches the entropy best basis and the best level. Returns
// PACKET_OK with *search filled, or PACKET_ERR_MEMORY with nothing allocated.
int packet_search(const double *x, int n, int depth, const Filter *low, const Filter *high, PacketSearch *search);

// Coefficients that are rounding noise next to the data count as zero when a
// scale is taken from the largest one. The transform is orthonormal, so its
// rounding errors stay below about taps x levels x 2^-53 of the largest
// magnitude (under 1e-13 for the longest filter at full depth; a constant
// trace leaves high-pass packets of about 1e-17 of its value). A coefficient
// at most 2^-36 (1.5e-11) of the magnitude is far above that noise and far
// below anything the 16-bit codes can show next to the rest: with it as the
// largest, everything else would be stored saturated.
inline constexpr double PACKET_NEGLIGIBLE = 0x1p-36;
// Whether the search's largest coefficient gives a scale: above zero and
// above PACKET_NEGLIGIBLE of the magnitude.
bool packet_scale_usable(const PacketSearch *search);
