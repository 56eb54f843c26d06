// Costs, best basis, best level, and the in-memory search of one trace.
//
// The entropy needs one logarithm per coefficient and node, N x (D + 1) of
// them per trace, which is most of the work of an analysis with a short
// filter. The terms c^2 ln c^2 of a run of coefficients are computed by a
// branch-free logarithm that the compiler vectorises, then added in
// coefficient order.
#include "analysis/cost.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "analysis/simd.h"

namespace {

constexpr int RUN = 256; // terms computed per pass

// ln x for normal positive x, within about one unit in the last place.
// x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); s = f / (2 + f);
// ln(1 + f) = 2 atanh(s) = f - f^2/2 + s (f^2/2 + R(s^2)), R the minimax
// polynomial of degree 7 of the classic portable logarithm.
RVL_SIMD_BODY double log_normal(double x) {
    constexpr double LN2_HI = 6.93147180369123816490e-01;
    constexpr double LN2_LO = 1.90821492927058770002e-10;
    constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01, LG3 = 2.857142874366239149e-01,
                     LG4 = 2.222219843214978396e-01, LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                     LG7 = 1.479819860511658591e-01;
    // Offset the bits so that a mantissa at or above sqrt(2) carries into the
    // exponent; the mantissa then lands in [sqrt(2)/2, sqrt(2)). Integer
    // operations only, so the loop stays free of branches.
    constexpr uint64_t SQRT_HALF_BITS = 0x3FE6A09E667F3BCDull;
    constexpr uint64_t MANTISSA = 0x000FFFFFFFFFFFFFull;
    const uint64_t u = std::bit_cast<uint64_t>(x) + (0x3FF0000000000000ull - SQRT_HALF_BITS);
    // Exponent as a double without an integer conversion: 2^52 + e, minus 2^52.
    const uint64_t exponent_bits = (u >> 52) | 0x4330000000000000ull;
    const double k = std::bit_cast<double>(exponent_bits) - (4503599627370496.0 + 1023.0);
    const uint64_t mantissa_bits = (u & MANTISSA) + SQRT_HALF_BITS;
    const double m = std::bit_cast<double>(mantissa_bits);
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (LG2 + w * (LG4 + w * LG6));
    const double t2 = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7)));
    const double r = t2 + t1;
    const double hfsq = 0.5 * f * f;
    return k * LN2_HI - ((hfsq - (s * (hfsq + r) + k * LN2_LO)) - f);
}

// t[i] = e ln e with e = c[i]^2; 0 where e is 0. Squares below the smallest
// normal double take the logarithm of that bound instead, which moves their
// (already negligible, below 1e-305) terms by less than their own size.
RVL_SIMD_BODY void entropy_terms_loop(const double *__restrict c, int n, double *__restrict t) {
    for (int i = 0; i < n; ++i) {
        const double e = c[i] * c[i];
        // Squares are never negative, so their bit patterns order like their
        // values and the clamp can be taken on the integers.
        constexpr int64_t floor_bits = std::bit_cast<int64_t>(DBL_MIN);
        const int64_t bits = std::bit_cast<int64_t>(e);
        t[i] = e * log_normal(std::bit_cast<double>(bits > floor_bits ? bits : floor_bits));
    }
}

void entropy_terms(const double *c, int n, double *t) { simd_call<entropy_terms_loop>(c, n, t); }

// Largest of c[0 .. n-1] and start, replacing only by a strictly larger
// value; four running maxima side by side, then the largest of them.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));

RVL_SIMD_BODY double largest_loop(const double *__restrict c, std::size_t n, double start) {
    Lanes m = {start, start, start, start};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes v;
        std::memcpy(&v, c + i, sizeof v);
        m = v > m ? v : m;
    }
    double best = start;
    for (int lane = 0; lane < 4; ++lane) best = m[lane] > best ? m[lane] : best;
    for (; i < n; ++i) best = c[i] > best ? c[i] : best;
    return best;
}

double largest(const double *c, std::size_t n, double start) { return simd_call<largest_loop>(c, n, start); }

// Largest |c[i]| (0 for none): four running maxima and minima side by side;
// exact in any order.
RVL_SIMD_BODY double largest_magnitude_loop(const double *__restrict c, std::size_t n) {
    Lanes hi = {0.0, 0.0, 0.0, 0.0}, lo = hi;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Lanes v;
        std::memcpy(&v, c + i, sizeof v);
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    double best = 0.0;
    for (int lane = 0; lane < 4; ++lane) {
        best = hi[lane] > best ? hi[lane] : best;
        best = -lo[lane] > best ? -lo[lane] : best;
    }
    for (; i < n; ++i) {
        const double a = c[i] < 0.0 ? -c[i] : c[i];
        best = a > best ? a : best;
    }
    return best;
}

double largest_magnitude(const double *c, std::size_t n) { return simd_call<largest_magnitude_loop>(c, n); }

// Sum of the level's cost fields in the order of its packets_at_level list:
// that list is pushed in depth-first order (child0 first), so it runs the
// other way; walking child1 first visits it in list order.
void level_cost(const PacketNode *node, int level, double *sum) {
    if (!node) return;
    if (node->level == level) {
        *sum += node->cost;
        return;
    }
    level_cost(node->child1, level, sum);
    level_cost(node->child0, level, sum);
}

// sums[j] = -(sum of terms[j * length + i] over i, in increasing i) for every
// packet j. Each sum is a chain of dependent subtractions, so eight packets
// advance side by side to keep the adders busy.
void sum_packets(const double *terms, int packets, int length, double *sums) {
    int j = 0;
    for (; j + 8 <= packets; j += 8) {
        const double *p = terms + static_cast<std::size_t>(j) * length;
        double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < length; ++i)
            for (int q = 0; q < 8; ++q) s[q] -= p[q * length + i];
        for (int q = 0; q < 8; ++q) sums[j + q] = s[q];
    }
    for (; j < packets; ++j) {
        const double *p = terms + static_cast<std::size_t>(j) * length;
        double sum = 0.0;
        for (int i = 0; i < length; ++i) sum -= p[i];
        sums[j] = sum;
    }
}

// The sums of levels 0, 1 and 2 (seven packets, n / 4 terms each step) in one
// pass: the level-0 chain of n subtractions sets the pace and the six shorter
// chains ride along with it. terms holds the three levels' runs of n terms.
void sum_top_levels(const double *terms, int n, double *s0, double *s1, double *s2) {
    const int q = n / 4;
    const double *l0 = terms, *l1 = terms + n, *l2 = terms + 2 * n;
    double a = 0.0, b0 = 0.0, b1 = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    for (int i = 0; i < q; ++i) {
        a -= l0[4 * i];
        a -= l0[4 * i + 1];
        a -= l0[4 * i + 2];
        a -= l0[4 * i + 3];
        b0 -= l1[2 * i];
        b0 -= l1[2 * i + 1];
        b1 -= l1[2 * q + 2 * i];
        b1 -= l1[2 * q + 2 * i + 1];
        c0 -= l2[i];
        c1 -= l2[q + i];
        c2 -= l2[2 * q + i];
        c3 -= l2[3 * q + i];
    }
    s0[0] = a;
    s1[0] = b0;
    s1[1] = b1;
    s2[0] = c0;
    s2[1] = c1;
    s2[2] = c2;
    s2[3] = c3;
}

// Entropy of every node of a full tree from packet_tree_new of at most
// PACKET_MAX_LENGTH coefficients, into the cost fields: the terms of every
// level first, then each packet summed in coefficient order from 0 (several
// packets side by side), so every cost equals cost_entropy of the node.
void tree_entropy(PacketNode *root, int depth) {
    const int n = root->length;
    // (depth + 1) x n terms; n >> depth >= 1 allows depth 9 at 512.
    double terms[10 * PACKET_MAX_LENGTH];
    double sums[PACKET_MAX_LENGTH];
    entropy_terms(root->coefficients, (depth + 1) * n, terms);
    int level = 0;
    if (depth >= 2) {
        sum_top_levels(terms, n, sums, sums + 1, sums + 3); // records 0, 1-2, 3-6
        for (int j = 0; j < 7; ++j) root[j].cost = sums[j];
        level = 3;
    }
    for (; level <= depth; ++level) {
        const int packets = 1 << level;
        sum_packets(terms + static_cast<std::size_t>(level) * n, packets, n >> level, sums);
        PacketNode *first = root + (packets - 1); // level l starts at record 2^l - 1
        for (int j = 0; j < packets; ++j) first[j].cost = sums[j];
    }
}

// best_basis with the costs in place over a fresh full tree from
// packet_tree_new, bottom up over the records in heap order (the children of
// record j at 2j + 1 and 2j + 2): the same comparisons and sums as the
// recursion.
double block_best_basis(PacketNode *root, int depth) {
    double best[2 * PACKET_MAX_LENGTH];
    const int leaves = 1 << depth;
    const int last = 2 * leaves - 1;
    for (int j = leaves - 1; j < last; ++j) {
        root[j].in_basis = 1;
        best[j] = root[j].cost;
    }
    for (int j = leaves - 2; j >= 0; --j) {
        double s = best[2 * j + 1];
        s += best[2 * j + 2];
        if (root[j].cost < s) {
            root[j].in_basis = 1;
            best[j] = root[j].cost;
        } else {
            root[j].in_basis = 0;
            best[j] = s;
        }
    }
    return best[0];
}

// best_level_index over a full tree from packet_tree_new: a level's records
// sit side by side in increasing frequency, and are added from the last.
int block_best_level(const PacketNode *root, int low, int high) {
    auto level_sum = [root](int level) {
        const PacketNode *first = root + ((1 << level) - 1);
        double sum = 0.0;
        for (int f = (1 << level) - 1; f >= 0; --f) sum += first[f].cost;
        return sum;
    };
    int best = low;
    double c = level_sum(low);
    for (int level = high; level > low; --level) {
        const double d = level_sum(level);
        if (d < c) {
            best = level;
            c = d;
        }
    }
    return best;
}

} // namespace

double cost_entropy_of(const double *c, int n) {
    double terms[RUN];
    double sum = 0.0;
    for (int first = 0; first < n; first += RUN) {
        const int count = n - first < RUN ? n - first : RUN;
        entropy_terms(c + first, count, terms);
        for (int i = 0; i < count; ++i) sum -= terms[i];
    }
    return sum;
}

double cost_energy_of(const double *c, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += c[i] * c[i];
    return sum;
}

double cost_entropy(const PacketNode *node) { return cost_entropy_of(node->coefficients, node->length); }
double cost_energy(const PacketNode *node) { return cost_energy_of(node->coefficients, node->length); }

double best_basis(PacketNode *node, CostFunction cost) {
    node->cost = cost(node);
    if (!node->child0 || !node->child1) {
        node->in_basis = 1;
        return node->cost;
    }
    double s = best_basis(node->child0, cost);
    s += best_basis(node->child1, cost);
    if (node->cost < s) {
        node->in_basis = 1;
        return node->cost;
    }
    node->in_basis = 0;
    return s;
}

int best_level_index(PacketNode *node, int low, int high) {
    int best = low;
    double c = 0.0;
    level_cost(node, low, &c);
    for (int level = high; level > low; --level) {
        double d = 0.0;
        level_cost(node, level, &d);
        if (d < c) {
            best = level;
            c = d;
        }
    }
    return best;
}

PacketCell *best_level(PacketNode *node, int low, int high) {
    return packets_at_level(nullptr, node, best_level_index(node, low, high));
}

double packet_list_cost(const PacketCell *list) {
    double sum = 0.0;
    for (; list; list = list->next) sum += list->node->cost;
    return sum;
}

bool packet_scale_usable(const PacketSearch *search) {
    return search->maximum > 0.0 && search->maximum > search->magnitude * PACKET_NEGLIGIBLE;
}

int packet_search(const double *x, int n, int depth, const Filter *low, const Filter *high, PacketSearch *search) {
    PacketNode *root = packet_tree_new(n, depth);
    if (!root) return PACKET_ERR_MEMORY;
    std::memcpy(root->coefficients, x, sizeof(double) * n);
    packet_tree_decompose(root, depth, low, high);
    search->root = root;
    search->depth = depth;
    // Levels 1 .. D follow the root's run in the tree's block.
    search->maximum = largest(root->coefficients + n, static_cast<std::size_t>(depth) * n, -9999999.0);
    search->magnitude = largest_magnitude(root->coefficients, static_cast<std::size_t>(depth + 1) * n);
    if (n <= PACKET_MAX_LENGTH) {
        tree_entropy(root, depth);
        search->best_cost = block_best_basis(root, depth);
    } else {
        search->best_cost = best_basis(root, cost_entropy);
    }
    search->best_level = block_best_level(root, 0, depth);
    return PACKET_OK;
}
