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

#include "analysis/kernel.h"
#include "analysis/simd.h"

namespace {

constexpr int RUN = 256; // terms computed per pass

using Lanes = SimdLanes;
using LaneBits = int64_t __attribute__((vector_size(SIMD_LANES * sizeof(int64_t))));
using LaneWords = uint64_t __attribute__((vector_size(SIMD_LANES * sizeof(uint64_t))));

// ln x for normal positive x, within about one unit in the last place, for
// one double (D double, U uint64_t) or for eight lanes (Lanes, LaneWords) with
// the very same operations per lane.
// x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); s = f / (2 + f);
// ln(1 + f) = 2 atanh(s) = f - f^2/2 + s (f^2/2 + R(s^2)), R the minimax
// polynomial of degree 7 of the classic portable logarithm.
// The bits of `from` as a To of the same size (no vector returned by value).
template <class From, class To> RVL_SIMD_BODY void recast(const From &from, To &to) {
    static_assert(sizeof(From) == sizeof(To));
    std::memcpy(&to, &from, sizeof to);
}

// t[g] = e ln e with e = c[g]^2; 0 where e is 0, for G doubles (D double, U
// uint64_t, I int64_t) or G blocks of eight lanes with the very same
// operations per lane. Each step is taken for all G before the next, so that
// the long chains of G logarithms overlap.
//
// ln x for normal positive x, within about one unit in the last place:
// x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)); s = f / (2 + f);
// ln(1 + f) = 2 atanh(s) = f - f^2/2 + s (f^2/2 + R(s^2)), R the minimax
// polynomial of degree 7 of the classic portable logarithm.
//
// Squares below the smallest normal double take the logarithm of that bound
// instead, which moves their (already negligible, below 1e-305) terms by less
// than their own size. Squares are never negative, so their bit patterns
// order like their values and the clamp can be taken on the integers.
template <int G, class D, class U, class I> RVL_SIMD_BODY void entropy_terms_of(const D (&c)[G], D (&t)[G]) {
    constexpr double LN2_HI = 6.93147180369123816490e-01;
    constexpr double LN2_LO = 1.90821492927058770002e-10;
    constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01, LG3 = 2.857142874366239149e-01,
                     LG4 = 2.222219843214978396e-01, LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                     LG7 = 1.479819860511658591e-01;
    constexpr int64_t FLOOR_BITS = std::bit_cast<int64_t>(DBL_MIN);
    // Offset the bits so that a mantissa at or above sqrt(2) carries into the
    // exponent; the mantissa then lands in [sqrt(2)/2, sqrt(2)). Integer
    // operations only, so the loop stays free of branches.
    constexpr uint64_t SQRT_HALF_BITS = 0x3FE6A09E667F3BCDull;
    constexpr uint64_t MANTISSA = 0x000FFFFFFFFFFFFFull;
    D e[G], k[G], m[G], f[G], s[G], z[G], w[G], r[G], hfsq[G];
    U u[G];
    for (int g = 0; g < G; ++g) e[g] = c[g] * c[g];
    for (int g = 0; g < G; ++g) {
        I bits;
        recast(e[g], bits);
        bits = bits > FLOOR_BITS ? bits : I{} + FLOOR_BITS;
        recast(bits, u[g]);
        u[g] += 0x3FF0000000000000ull - SQRT_HALF_BITS;
    }
    for (int g = 0; g < G; ++g) {
        // Exponent as a double without an integer conversion: 2^52 + e, minus 2^52.
        const U exponent_bits = (u[g] >> 52) | 0x4330000000000000ull;
        recast(exponent_bits, k[g]);
        k[g] -= 4503599627370496.0 + 1023.0;
        const U mantissa_bits = (u[g] & MANTISSA) + SQRT_HALF_BITS;
        recast(mantissa_bits, m[g]);
    }
    // f = m - 1 is exact (m lies within a factor two of 1), so 2 + f and m + 1
    // round the same sum: the divisor need not wait for f.
    for (int g = 0; g < G; ++g) f[g] = m[g] - 1.0;
    for (int g = 0; g < G; ++g) s[g] = f[g] / (m[g] + 1.0);
    for (int g = 0; g < G; ++g) z[g] = s[g] * s[g];
    for (int g = 0; g < G; ++g) w[g] = z[g] * z[g];
    for (int g = 0; g < G; ++g) {
        const D t1 = w[g] * (LG2 + w[g] * (LG4 + w[g] * LG6));
        const D t2 = z[g] * (LG1 + w[g] * (LG3 + w[g] * (LG5 + w[g] * LG7)));
        r[g] = t2 + t1;
    }
    for (int g = 0; g < G; ++g) hfsq[g] = 0.5 * f[g] * f[g];
    for (int g = 0; g < G; ++g)
        t[g] = e[g] * (k[g] * LN2_HI - ((hfsq[g] - (s[g] * (hfsq[g] + r[g]) + k[g] * LN2_LO)) - f[g]));
}

// What one pass over a run of coefficients gathers.
enum ScanParts : int {
    SCAN_TERMS = 1,     // the entropy terms, into t
    SCAN_LARGEST = 2,   // the largest value, into extremes[0]
    SCAN_MAGNITUDE = 4, // the largest absolute value, into extremes[1]
};

// Two blocks of eight lanes at a time, so that the long chain of operations
// of one logarithm overlaps with the next. The largest value replaces only
// by a strictly larger one and the magnitudes take no sign, so neither
// depends on the order the lanes see the values (coefficients of the levels
// are never -0: each is accumulated from +0).
template <int PARTS>
RVL_SIMD_BODY void scan_loop(const double *__restrict c, std::size_t n, double *__restrict t,
                             double *__restrict extremes) {
    constexpr int W = 2 * SIMD_LANES;
    const double start = extremes[0];
    Lanes top[2] = {Lanes{} + start, Lanes{} + start}, hi[2] = {}, lo[2] = {};
    std::size_t i = 0;
    for (; i + W <= n; i += W) {
        Lanes v[2], term[2];
        for (int q = 0; q < 2; ++q) simd_load(v[q], c + i + SIMD_LANES * q);
        if (PARTS & SCAN_TERMS) entropy_terms_of<2, Lanes, LaneWords, LaneBits>(v, term);
        for (int q = 0; q < 2; ++q) {
            if (PARTS & SCAN_TERMS) simd_store(t + i + SIMD_LANES * q, term[q]);
            if (PARTS & SCAN_LARGEST) top[q] = v[q] > top[q] ? v[q] : top[q];
            if (PARTS & SCAN_MAGNITUDE) {
                hi[q] = v[q] > hi[q] ? v[q] : hi[q];
                lo[q] = v[q] < lo[q] ? v[q] : lo[q];
            }
        }
    }
    double best = start, magnitude = extremes[1];
    for (int q = 0; q < 2; ++q)
        for (int lane = 0; lane < SIMD_LANES; ++lane) {
            best = top[q][lane] > best ? top[q][lane] : best;
            magnitude = hi[q][lane] > magnitude ? hi[q][lane] : magnitude;
            magnitude = -lo[q][lane] > magnitude ? -lo[q][lane] : magnitude;
        }
    for (; i < n; ++i) {
        if (PARTS & SCAN_TERMS) {
            const double one[1] = {c[i]};
            double term[1];
            entropy_terms_of<1, double, uint64_t, int64_t>(one, term);
            t[i] = term[0];
        }
        best = c[i] > best ? c[i] : best;
        const double a = c[i] < 0.0 ? -c[i] : c[i];
        magnitude = a > magnitude ? a : magnitude;
    }
    if (PARTS & SCAN_LARGEST) extremes[0] = best;
    if (PARTS & SCAN_MAGNITUDE) extremes[1] = magnitude;
}

void entropy_terms(const double *c, int n, double *t) {
    double unused[2] = {0.0, 0.0};
    simd_call<scan_loop<SCAN_TERMS>>(c, static_cast<std::size_t>(n), t, unused);
}

// Largest of c[0 .. n-1] and start.
double largest(const double *c, std::size_t n, double start) {
    double extremes[2] = {start, 0.0};
    simd_call<scan_loop<SCAN_LARGEST>>(c, n, nullptr, extremes);
    return extremes[0];
}

// Largest |c[i]| (0 for none).
double largest_magnitude(const double *c, std::size_t n) {
    double extremes[2] = {0.0, 0.0};
    simd_call<scan_loop<SCAN_MAGNITUDE>>(c, n, nullptr, extremes);
    return extremes[1];
}

// v itself, or squared.
template <bool SQUARE, class D> RVL_SIMD_BODY void sum_value(const D &v, D &out) {
    if (SQUARE)
        out = v * v;
    else
        out = v;
}

// The sums of levels 0, 1 and 2 (seven packets, n / 4 terms each step) in one
// pass: the level-0 chain of n subtractions sets the pace and the six shorter
// chains ride along with it. values holds the three levels' runs of n.
template <bool SQUARE> RVL_SIMD_BODY void sum_top_levels(const double *values, int n, double *out) {
    const int q = n / 4;
    const double *l0 = values, *l1 = values + n, *l2 = values + 2 * n;
    double s[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, v;
    for (int i = 0; i < q; ++i) {
        for (int j = 0; j < 4; ++j) {
            sum_value<SQUARE>(l0[4 * i + j], v);
            s[0] -= v;
        }
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 2; ++j) {
                sum_value<SQUARE>(l1[2 * q * h + 2 * i + j], v);
                s[1 + h] -= v;
            }
        for (int h = 0; h < 4; ++h) {
            sum_value<SQUARE>(l2[q * h + i], v);
            s[3 + h] -= v;
        }
    }
    for (int j = 0; j < 7; ++j) out[j] = s[j];
}

// acc -= sample i of each of eight packets of L values (2 or 4) at p, for i
// = 0 .. L - 1 in turn: the packets are L registers, and their even and odd
// lanes taken apart once (two) or twice (four) give the samples.
template <int L, bool SQUARE> RVL_SIMD_BODY void subtract_short(const double *p, Lanes &acc) {
    static_assert(L == 2 || L == 4);
    Lanes r[L], h[L], columns[L], v;
    for (int q = 0; q < L; ++q) simd_load(r[q], p + SIMD_LANES * q);
    for (int q = 0; q < L; q += 2) {
        h[q] = __builtin_shufflevector(r[q], r[q + 1], 0, 2, 4, 6, 8, 10, 12, 14);
        h[q + 1] = __builtin_shufflevector(r[q], r[q + 1], 1, 3, 5, 7, 9, 11, 13, 15);
    }
    if constexpr (L == 2) {
        columns[0] = h[0];
        columns[1] = h[1];
    } else {
        columns[0] = __builtin_shufflevector(h[0], h[2], 0, 2, 4, 6, 8, 10, 12, 14);
        columns[1] = __builtin_shufflevector(h[1], h[3], 0, 2, 4, 6, 8, 10, 12, 14);
        columns[2] = __builtin_shufflevector(h[0], h[2], 1, 3, 5, 7, 9, 11, 13, 15);
        columns[3] = __builtin_shufflevector(h[1], h[3], 1, 3, 5, 7, 9, 11, 13, 15);
    }
    for (int c = 0; c < L; ++c) {
        sum_value<SQUARE>(columns[c], v);
        acc -= v;
    }
}

// out[j] = -(sum of v[j * length + i] over i, in increasing i), v the values
// or their squares, for `packets` packets side by side: eight packets a block
// in the lanes of one register, so that each sum is one lane's chain of
// subtractions. Blocks of packets of eight values or more are transposed
// eight by eight; shorter ones are gathered lane by lane.
template <bool SQUARE>
RVL_SIMD_BODY void sum_packets(const double *__restrict values, int packets, int length, double *__restrict out) {
    int j = 0;
    for (; j + SIMD_LANES <= packets; j += SIMD_LANES) {
        const double *p = values + static_cast<std::size_t>(j) * length;
        Lanes acc{}, v;
        if (length % SIMD_LANES == 0) {
            for (int i = 0; i < length; i += SIMD_LANES) {
                Lanes columns[SIMD_LANES];
                simd_transpose8(p + i, static_cast<std::size_t>(length), columns);
                for (int c = 0; c < SIMD_LANES; ++c) {
                    sum_value<SQUARE>(columns[c], v);
                    acc -= v;
                }
            }
        } else if (length == 4) {
            subtract_short<4, SQUARE>(p, acc);
        } else if (length == 2) {
            subtract_short<2, SQUARE>(p, acc);
        } else {
            for (int i = 0; i < length; ++i) {
                Lanes column;
                for (int q = 0; q < SIMD_LANES; ++q) column[q] = p[q * length + i];
                sum_value<SQUARE>(column, v);
                acc -= v;
            }
        }
        simd_store(out + j, acc);
    }
    for (; j < packets; ++j) {
        const double *p = values + static_cast<std::size_t>(j) * length;
        double sum = 0.0, v;
        for (int i = 0; i < length; ++i) {
            sum_value<SQUARE>(p[i], v);
            sum -= v;
        }
        out[j] = sum;
    }
}

// sums[(1 << l) - 1 + f] = -(sum of packet f of level l), in coefficient
// order from 0, for levels 0 .. depth of a full tree of n samples whose levels
// lie run after run in values (the values themselves, or squared).
template <bool SQUARE> RVL_SIMD_BODY void level_sums_loop(const double *values, int n, int depth, double *sums) {
    int level = 0;
    if (depth >= 2) {
        sum_top_levels<SQUARE>(values, n, sums); // records 0, 1-2, 3-6
        level = 3;
    }
    for (; level <= depth; ++level)
        sum_packets<SQUARE>(values + static_cast<std::size_t>(level) * n, 1 << level, n >> level,
                            sums + (1 << level) - 1);
}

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

// The running largest value (top) and the largest and smallest (hi, lo) after v.
RVL_SIMD_BODY void seen(const Lanes &v, Lanes &top, Lanes &hi, Lanes &lo) {
    top = v > top ? v : top;
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
}

// The costs, largest value and largest magnitude of one level held
// transposed (t[r * count + p] = sample r of packet p, count a multiple of
// eight): eight packets a block in the lanes, each lane's sum taking its
// packet's terms in coefficient order from 0, two rows' logarithms at a time.
// costs[p] for packet p.
RVL_SIMD_BODY void transposed_level_loop(const double *__restrict t, int count, int length, double *__restrict costs,
                                         double *__restrict extremes) {
    const std::size_t stride = static_cast<std::size_t>(count);
    Lanes top = Lanes{} + extremes[0], hi{}, lo{};
    for (int p = 0; p < count; p += SIMD_LANES) {
        const double *column = t + p;
        Lanes acc{};
        int r = 0;
        for (; r + 1 < length; r += 2) {
            Lanes v[2], term[2];
            simd_load(v[0], column + r * stride);
            simd_load(v[1], column + (r + 1) * stride);
            entropy_terms_of<2, Lanes, LaneWords, LaneBits>(v, term);
            acc -= term[0];
            acc -= term[1];
            seen(v[0], top, hi, lo);
            seen(v[1], top, hi, lo);
        }
        if (r < length) {
            Lanes v[1], term[1];
            simd_load(v[0], column + r * stride);
            entropy_terms_of<1, Lanes, LaneWords, LaneBits>(v, term);
            acc -= term[0];
            seen(v[0], top, hi, lo);
        }
        simd_store(costs + p, acc);
    }
    double best = extremes[0], magnitude = extremes[1];
    for (int lane = 0; lane < SIMD_LANES; ++lane) {
        best = top[lane] > best ? top[lane] : best;
        magnitude = hi[lane] > magnitude ? hi[lane] : magnitude;
        magnitude = -lo[lane] > magnitude ? -lo[lane] : magnitude;
    }
    extremes[0] = best;
    extremes[1] = magnitude;
}

// What the decomposition hands the entropy of the levels it holds
// transposed: their costs go straight into place, and `first` says from which
// level on they are done.
struct EntropyVisit {
    double *costs;
    double extremes[2];
    int first; // the first level done; depth + 1 for none
};

void entropy_visit(void *context, int level, const double *t, int count, int length) {
    auto *e = static_cast<EntropyVisit *>(context);
    if (e->first > level) e->first = level;
    simd_call<transposed_level_loop>(t, count, length, e->costs + (count - 1), static_cast<double *>(e->extremes));
}

// Entropy of every node of a full tree from packet_tree_new of at most
// PACKET_MAX_LENGTH coefficients, into costs[j] for record j, for the levels
// 0 .. e->first - 1 the decomposition did not hand over: the terms of every
// level first, then each packet summed in coefficient order from 0 (several
// packets side by side), so every cost equals cost_entropy of the node. The
// same pass over the coefficients finds the largest value of levels 1 ..
// depth and the largest magnitude of all; those of the levels handed over
// are in e->extremes already (neither depends on the order values come in:
// the largest is replaced only by a strictly larger one and magnitudes take
// no sign).
void tree_entropy(const PacketNode *root, PacketSearch *search, EntropyVisit *e) {
    const int n = root->length, levels = e->first;
    // (depth + 1) x n terms; n >> depth >= 1 allows depth 9 at 512.
    alignas(64) double terms[10 * PACKET_MAX_LENGTH];
    const std::size_t first = static_cast<std::size_t>(n);
    simd_call<scan_loop<SCAN_TERMS | SCAN_MAGNITUDE>>(root->coefficients, first, terms, e->extremes);
    if (levels > 1)
        simd_call<scan_loop<SCAN_TERMS | SCAN_LARGEST | SCAN_MAGNITUDE>>(
            root->coefficients + first, static_cast<std::size_t>(levels - 1) * first, terms + first, e->extremes);
    search->maximum = e->extremes[0];
    search->magnitude = e->extremes[1];
    simd_call<level_sums_loop<false>>(static_cast<const double *>(terms), n, levels - 1, e->costs);
}

// best_basis over the costs of a full tree in heap order (the children of
// record j at 2j + 1 and 2j + 2), bottom up: the same comparisons and sums as
// the recursion. keep[j] is whether record j is in the basis, best[j] the
// total cost of the best basis below it; returns best[0]. Levels of eight
// records or more take eight at a time, their children's totals taken apart
// into even and odd lanes.
RVL_SIMD_BODY void basis_levels_loop(const double *__restrict cost, int depth, double *__restrict best,
                                     int64_t *__restrict keep) {
    const int leaves = 1 << depth;
    for (int j = leaves - 1; j < 2 * leaves - 1; ++j) {
        keep[j] = 1;
        best[j] = cost[j];
    }
    for (int level = depth - 1; level >= 0; --level) {
        const int first = (1 << level) - 1, last = first + (1 << level);
        int j = first;
        for (; j + SIMD_LANES <= last; j += SIMD_LANES) {
            Lanes c, left, right;
            simd_load(c, cost + j);
            simd_load(left, best + 2 * j + 1);
            simd_load(right, best + 2 * j + 1 + SIMD_LANES);
            Lanes s = __builtin_shufflevector(left, right, 0, 2, 4, 6, 8, 10, 12, 14);
            s += __builtin_shufflevector(left, right, 1, 3, 5, 7, 9, 11, 13, 15);
            const LaneBits in = c < s;
            simd_store(best + j, in ? c : s);
            std::memcpy(keep + j, &in, sizeof in);
        }
        for (; j < last; ++j) {
            double s = best[2 * j + 1];
            s += best[2 * j + 2];
            // Selections rather than branches: which side wins follows the data.
            const bool in = cost[j] < s;
            keep[j] = in ? 1 : 0;
            best[j] = in ? cost[j] : s;
        }
    }
}

// best_level_index over a full tree from packet_tree_new, with cost(j) the
// cost of record j: a level's records sit side by side in increasing
// frequency, and are added from the last. Two chains of additions run side
// by side: the deepest level's, and the one through the levels above it,
// which walks their records from the last and starts again at each level.
// seen(j) is called with every record added (all of them for low = 0), so
// other work on the records can ride along with the chains.
template <class Cost, class Seen> int block_best_level(Cost cost, Seen seen, int low, int high) {
    double sums[16] = {};
    double deepest = 0.0, above = 0.0;
    const int count = 1 << high;
    for (int t = 0; t < count; ++t) {
        seen(2 * count - 2 - t);
        deepest += cost(2 * count - 2 - t);
        const int r = count - 2 - t; // record of the levels above, from the last
        if (r < (1 << low) - 1) continue;
        seen(r);
        above += cost(r);
        if (((r + 1) & r) == 0) { // the first record of its level
            sums[std::bit_width(static_cast<unsigned>(r + 1)) - 1] = above;
            above = 0.0;
        }
    }
    sums[high] = deepest;
    int best = low;
    double c = sums[low];
    for (int level = high; level > low; --level) {
        const double d = sums[level];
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

void packet_search_in(PacketNode *root, const double *x, int n, int depth, const Filter *low, const Filter *high,
                      PacketSearch *search) {
    std::memcpy(root->coefficients, x, sizeof(double) * n);
    search->root = root;
    search->depth = depth;
    if (n <= PACKET_MAX_LENGTH) {
        // depth 9 at 512 has 1023 records.
        alignas(64) double costs[2 * PACKET_MAX_LENGTH], best[2 * PACKET_MAX_LENGTH];
        alignas(64) int64_t keep[2 * PACKET_MAX_LENGTH];
        EntropyVisit visit{costs, {-9999999.0, 0.0}, depth + 1};
        // Level l's packets start at the root's array + l * N.
        kernel_analyse_levels_visiting(root->coefficients, n, 0, depth, low, high, entropy_visit, &visit);
        tree_entropy(root, search, &visit);
        simd_call<basis_levels_loop>(static_cast<const double *>(costs), depth, static_cast<double *>(best),
                                     static_cast<int64_t *>(keep));
        search->best_cost = best[0];
        // The records take their costs and marks while the level sums run.
        search->best_level = block_best_level([&costs](int j) { return costs[j]; },
                                              [&](int j) {
                                                  root[j].cost = costs[j];
                                                  root[j].in_basis = keep[j] != 0 ? 1 : 0;
                                              },
                                              0, depth);
        return;
    }
    packet_tree_decompose(root, depth, low, high);
    // Levels 1 .. D follow the root's run in the tree's block.
    search->maximum = largest(root->coefficients + n, static_cast<std::size_t>(depth) * n, -9999999.0);
    search->magnitude = largest_magnitude(root->coefficients, static_cast<std::size_t>(depth + 1) * n);
    search->best_cost = best_basis(root, cost_entropy);
    search->best_level = block_best_level([root](int j) { return root[j].cost; }, [](int) {}, 0, depth);
}

int packet_search(const double *x, int n, int depth, const Filter *low, const Filter *high, PacketSearch *search) {
    PacketNode *root = packet_tree_new(n, depth);
    if (!root) return PACKET_ERR_MEMORY;
    packet_search_in(root, x, n, depth, low, high, search);
    return PACKET_OK;
}

void tree_energies(const PacketNode *root, int depth, double *energies) {
    // The sums come out negated: 0 - a - b - ... is exactly -(0 + a + b + ...).
    simd_call<level_sums_loop<true>>(static_cast<const double *>(root->coefficients), static_cast<int>(root->length),
                                     depth, energies);
    const int records = (2 << depth) - 1;
    for (int j = 0; j < records; ++j) energies[j] = -energies[j];
}
