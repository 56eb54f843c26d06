// Convolution-decimation kernels.
//
//   analysis:  child[i] = sum_k f[k] x[(2i + k - s) mod N],   i = 0 .. N/2 - 1
//   synthesis: parent[(2i + k - s) mod N] += f[k] child[i]
//
// Each analysis output is accumulated from 0 in increasing k. Instead of a
// modulo per tap the parent is copied once into its two phases over the
// periodic extension, starting at m = (-s) mod N:
//   even[j] = x[(m + 2j) mod N],  odd[j] = x[(m + 2j + 1) mod N],
// so that tap k of output i reads (k even ? even : odd)[i + k/2], a contiguous
// run across outputs, and a block of outputs is computed together. The copy
// wraps as often as needed, also when the filter is longer than the packet.
//
// Synthesis works on the same phases backwards: the contributions to the
// extended positions are gathered per phase, ye[u] = sum_q f[2q] c[u - q] and
// yo[u] = sum_q f[2q+1] c[u - q], and then folded back modulo N.
#include "analysis/kernel.h"

#include <cstring>

#include "analysis/simd.h"
#include "platform/mem.h"

namespace {

constexpr int CHUNK = 256; // outputs per pass; bounds the phase copies
constexpr int HALF_TAPS = FILTER_MAX_LENGTH / 2 + 1;
constexpr int BLOCK = 32;      // outputs accumulated side by side
constexpr int SHORT_BLOCK = 8; // the same for the rest of a packet
// Packets of up to SMALL_PACKET samples are too short to fill a block of
// outputs; a level of them is transformed GROUP packets at a time instead,
// vectorised across the packets.
constexpr int SMALL_PACKET = 32;
constexpr int GROUP = 64;

// m = (-s) mod n, also when s exceeds n.
int start_offset(int s, int n) {
    int m = -s;
    while (m < 0) m += n;
    return m;
}

// Copies count entries of each phase, beginning at extended position 2*first.
// Runs of whole pairs are plain strided copies; a pair that straddles the end
// of the packet (odd start) is split by hand.
void fill_phases(const double *x, int n, int m, int first, int count, double *even, double *odd) {
    int r = static_cast<int>((static_cast<long>(m) + 2L * first) % n);
    int j = 0;
    while (j < count) {
        int pairs = (n - r) / 2;
        if (pairs > count - j) pairs = count - j;
        const double *src = x + r;
        for (int q = 0; q < pairs; ++q) {
            even[j + q] = src[2 * q];
            odd[j + q] = src[2 * q + 1];
        }
        j += pairs;
        r += 2 * pairs;
        if (j >= count) break;
        if (r == n - 1) {
            even[j] = x[n - 1];
            odd[j] = x[0];
            ++j;
            r = 1;
        } else {
            r -= n;
        }
    }
}

// Four neighbouring outputs side by side. The blocks below keep their
// accumulators in such registers for the whole run of taps.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
constexpr int LANES = 4;

// acc += f * p[0..3]; by reference, so no vector crosses a call boundary.
RVL_SIMD_BODY void multiply_add(Lanes &acc, double f, const double *p) {
    Lanes x;
    std::memcpy(&x, p, sizeof x);
    acc += f * x;
}
RVL_SIMD_BODY void store(double *p, const Lanes &v) { std::memcpy(p, &v, sizeof v); }

// One block of W outputs (a multiple of LANES): taps in pairs (even phase,
// then odd phase), so each output still adds its products in increasing k.
template <int W>
RVL_SIMD_BODY void convolve_block(const double *__restrict even, const double *__restrict odd,
                                  const double *__restrict f, int taps, double *__restrict out) {
    constexpr int V = W / LANES;
    Lanes acc[V];
    for (int v = 0; v < V; ++v) acc[v] = Lanes{0.0, 0.0, 0.0, 0.0};
    int k = 0;
    for (; k + 1 < taps; k += 2) {
        const double *e = even + (k >> 1);
        const double *o = odd + (k >> 1);
        const double f0 = f[k], f1 = f[k + 1];
        for (int v = 0; v < V; ++v) multiply_add(acc[v], f0, e + LANES * v);
        for (int v = 0; v < V; ++v) multiply_add(acc[v], f1, o + LANES * v);
    }
    if (k < taps)
        for (int v = 0; v < V; ++v) multiply_add(acc[v], f[k], even + (k >> 1) + LANES * v);
    for (int v = 0; v < V; ++v) store(out + LANES * v, acc[v]);
}

// A single output, for the rest of a packet.
RVL_SIMD_BODY void convolve_one(const double *even, const double *odd, const double *f, int taps, double *out) {
    double acc = 0.0;
    int k = 0;
    for (; k + 1 < taps; k += 2) {
        acc += f[k] * even[k >> 1];
        acc += f[k + 1] * odd[k >> 1];
    }
    if (k < taps) acc += f[k] * even[k >> 1];
    *out = acc;
}

// out[i] = sum_k f[k] * (k even ? even : odd)[i + k/2] for i < count.
RVL_SIMD_BODY void convolve_phases_loop(const double *__restrict even, const double *__restrict odd,
                                        const double *__restrict f, int taps, int count, double *__restrict out) {
    int i = 0;
    for (; i + BLOCK <= count; i += BLOCK) convolve_block<BLOCK>(even + i, odd + i, f, taps, out + i);
    for (; i + SHORT_BLOCK <= count; i += SHORT_BLOCK) convolve_block<SHORT_BLOCK>(even + i, odd + i, f, taps, out + i);
    for (; i < count; ++i) convolve_one(even + i, odd + i, f, taps, out + i);
}

void convolve_phases(const double *even, const double *odd, const double *f, int taps, int count, double *out) {
    simd_call<convolve_phases_loop>(even, odd, f, taps, count, out);
}

// acc[j] = sum_k f[k] rows[k][j] for j < width: one output index
// of `width` packets at once, the packets' samples transposed into t.
template <int W>
RVL_SIMD_BODY void across_block(const double *const *__restrict rows, int offset, const double *__restrict f, int taps,
                                double *__restrict acc) {
    constexpr int V = W / LANES;
    Lanes block[V];
    for (int v = 0; v < V; ++v) block[v] = Lanes{0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < taps; ++k) {
        const double *row = rows[k] + offset;
        const double fk = f[k];
        for (int v = 0; v < V; ++v) multiply_add(block[v], fk, row + LANES * v);
    }
    for (int v = 0; v < V; ++v) store(acc + LANES * v, block[v]);
}

RVL_SIMD_BODY void across_one(const double *const *rows, int offset, const double *f, int taps, double *acc) {
    double sum = 0.0;
    for (int k = 0; k < taps; ++k) sum += f[k] * rows[k][offset];
    *acc = sum;
}

// rows[k] is the transposed sample row tap k of this output reads.
RVL_SIMD_BODY void convolve_across_loop(const double *const *__restrict rows, const double *__restrict f, int taps,
                                        int width, double *__restrict acc) {
    int j = 0;
    for (; j + BLOCK <= width; j += BLOCK) across_block<BLOCK>(rows, j, f, taps, acc + j);
    for (; j + SHORT_BLOCK <= width; j += SHORT_BLOCK) across_block<SHORT_BLOCK>(rows, j, f, taps, acc + j);
    for (; j < width; ++j) across_one(rows, j, f, taps, acc + j);
}

void convolve_across(const double *const *rows, const double *f, int taps, int width, double *acc) {
    simd_call<convolve_across_loop>(rows, f, taps, width, acc);
}

// Direct form for filters longer than the phase buffers allow (no built-in
// filter is); same order of accumulation.
void analyse_direct(const double *x, int n, const Filter *f, double *out) {
    int m = start_offset(f->shift, n);
    for (int i = 0; i < n / 2; ++i) {
        double acc = 0.0;
        for (int k = 0; k < f->length; ++k) acc += f->coefficients[k] * x[(m + 2 * i + k) % n];
        out[i] = acc;
    }
}

void synthesise_direct(const double *child, int n, const Filter *f, double *parent) {
    int m = start_offset(f->shift, n);
    for (int i = 0; i < n / 2; ++i)
        for (int k = 0; k < f->length; ++k) parent[(m + 2 * i + k) % n] += f->coefficients[k] * child[i];
}

// ye[u] and yo[u] for u < count, from padded[u + HALF - 1 - q] = c[u0 + u - q].
RVL_SIMD_BODY void gather_phases_loop(const double *__restrict padded, const double *__restrict f, int taps, int half,
                                      int count, double *__restrict ye, double *__restrict yo) {
    for (int u = 0; u < count; ++u) {
        ye[u] = 0.0;
        yo[u] = 0.0;
    }
    for (int k = 0; k < taps; ++k) {
        const double fk = f[k];
        const double *src = padded + half - 1 - (k >> 1);
        double *dst = (k & 1) ? yo : ye;
        for (int u = 0; u < count; ++u) dst[u] += fk * src[u];
    }
}

void gather_phases(const double *padded, const double *f, int taps, int half, int count, double *ye, double *yo) {
    simd_call<gather_phases_loop>(padded, f, taps, half, count, ye, yo);
}

// A level through phase copies laid end to end: packet p of a group has its
// two phases at p * S .. p * S + S - 1 (S = n/2 + half - 1, the run one
// packet's outputs read), so a group of short packets is one run of outputs
// for convolve_phases, of which the last half - 1 of every stride are thrown
// away. Packets of SHORT_BLOCK outputs or more are convolved one by one
// straight into their child. Each output is the one kernel_analyse gives.
constexpr int LEVEL_RUN = 1024; // phase entries per group

// Copies the phases of `packets` packets of length n, `span` entries each.
// Short packets repeat one pattern of source positions; longer ones take the
// strided copies of fill_phases.
void fill_level_phases(const double *x, int n, int m, int packets, int span, double *even, double *odd) {
    if (n > SMALL_PACKET) {
        for (int p = 0; p < packets; ++p)
            fill_phases(x + static_cast<std::size_t>(p) * n, n, m, 0, span, even + static_cast<std::size_t>(p) * span,
                        odd + static_cast<std::size_t>(p) * span);
        return;
    }
    int at_even[SMALL_PACKET / 2 + HALF_TAPS];
    int at_odd[SMALL_PACKET / 2 + HALF_TAPS];
    for (int j = 0; j < span; ++j) {
        at_even[j] = (m + 2 * j) % n;
        at_odd[j] = (m + 2 * j + 1) % n;
    }
    for (int p = 0; p < packets; ++p) {
        const double *src = x + static_cast<std::size_t>(p) * n;
        double *e = even + static_cast<std::size_t>(p) * span;
        double *o = odd + static_cast<std::size_t>(p) * span;
        for (int j = 0; j < span; ++j) {
            e[j] = src[at_even[j]];
            o[j] = src[at_odd[j]];
        }
    }
}

void analyse_level_phases(const double *level, int n, int count, const Filter *low, const Filter *high, int taps_half,
                          double *next) {
    const int outputs = n / 2;
    const int span = outputs + taps_half - 1;
    const int group = LEVEL_RUN / span;
    double even[LEVEL_RUN];
    double odd[LEVEL_RUN];
    double run[LEVEL_RUN];
    for (int p0 = 0; p0 < count; p0 += group) {
        const int packets = count - p0 < group ? count - p0 : group;
        const double *x = level + static_cast<std::size_t>(p0) * n;
        for (int which = 0; which < 2; ++which) {
            const Filter *f = which == 0 ? low : high;
            fill_level_phases(x, n, start_offset(f->shift, n), packets, span, even, odd);
            // Packet p sends its low-pass output to child p % 2 and its
            // high-pass output to the other one (frequency-ordering rule).
            auto child = [&](int j) {
                const int p = p0 + j;
                const int a = which == 0 ? p % 2 : 1 - p % 2;
                return next + static_cast<std::size_t>(2 * p + a) * outputs;
            };
            if (outputs >= SHORT_BLOCK) {
                for (int j = 0; j < packets; ++j)
                    convolve_phases(even + j * span, odd + j * span, f->coefficients, f->length, outputs, child(j));
                continue;
            }
            convolve_phases(even, odd, f->coefficients, f->length, (packets - 1) * span + outputs, run);
            for (int j = 0; j < packets; ++j) {
                double *dst = child(j);
                for (int i = 0; i < outputs; ++i) dst[i] = run[j * span + i];
            }
        }
    }
}

} // namespace

const Filter *kernel_pick(int p, int a, const Filter *low, const Filter *high) {
    return ((p + a) % 2 == 0) ? low : high;
}

void kernel_analyse(const double *x, int n, const Filter *f, double *out) {
    const int taps = f->length;
    const int half = (taps + 1) / 2;
    if (half > HALF_TAPS) {
        analyse_direct(x, n, f, out);
        return;
    }
    const int outputs = n / 2;
    const int m = start_offset(f->shift, n);
    double even[CHUNK + HALF_TAPS];
    double odd[CHUNK + HALF_TAPS];
    for (int first = 0; first < outputs; first += CHUNK) {
        int count = outputs - first < CHUNK ? outputs - first : CHUNK;
        fill_phases(x, n, m, first, count + half, even, odd);
        convolve_phases(even, odd, f->coefficients, taps, count, out + first);
    }
}

void kernel_synthesise(const double *child, int n, const Filter *f, double *parent) {
    const int taps = f->length;
    const int half = (taps + 1) / 2;
    if (half > HALF_TAPS) {
        synthesise_direct(child, n, f, parent);
        return;
    }
    const int inputs = n / 2;
    const int m = start_offset(f->shift, n);
    // Extended positions 2u, 2u+1 for u = 0 .. inputs + half - 2 receive
    // contributions; pass over them in chunks.
    const int span = inputs + half - 1;
    double padded[CHUNK + HALF_TAPS];
    double ye[CHUNK];
    double yo[CHUNK];
    for (int u0 = 0; u0 < span; u0 += CHUNK) {
        int count = span - u0 < CHUNK ? span - u0 : CHUNK;
        // padded[j] = c[u0 - (half - 1) + j], zero outside 0 .. inputs - 1.
        for (int j = 0; j < count + half - 1; ++j) {
            int c = u0 - (half - 1) + j;
            padded[j] = (c >= 0 && c < inputs) ? child[c] : 0.0;
        }
        gather_phases(padded, f->coefficients, taps, half, count, ye, yo);
        int r = static_cast<int>((static_cast<long>(m) + 2L * u0) % n);
        for (int u = 0; u < count; ++u) {
            parent[r] += ye[u];
            parent[r + 1 == n ? 0 : r + 1] += yo[u];
            r += 2;
            if (r >= n) r -= n;
        }
    }
}

void kernel_analyse_level(const double *level, int n, int count, const Filter *low, const Filter *high, double *next) {
    const int half = n / 2;
    const bool small =
        n <= SMALL_PACKET && count >= BLOCK && low->length <= FILTER_MAX_LENGTH && high->length <= FILTER_MAX_LENGTH;
    const int taps_half = ((low->length > high->length ? low->length : high->length) + 1) / 2;
    // Levels of few packets, or of packets too long for the transposed form
    // below, go through phase copies laid end to end.
    if (!small && taps_half <= HALF_TAPS && half + taps_half - 1 <= LEVEL_RUN) {
        analyse_level_phases(level, n, count, low, high, taps_half, next);
        return;
    }
    if (!small) {
        for (int p = 0; p < count; ++p)
            for (int a = 0; a < 2; ++a)
                kernel_analyse(level + static_cast<std::size_t>(p) * n, n, kernel_pick(p, a, low, high),
                               next + static_cast<std::size_t>(2 * p + a) * half);
        return;
    }
    double t[SMALL_PACKET * GROUP];
    double acc[GROUP];
    const double *rows[FILTER_MAX_LENGTH];
    for (int p0 = 0; p0 < count; p0 += GROUP) {
        const int width = count - p0 < GROUP ? count - p0 : GROUP;
        for (int j = 0; j < width; ++j)
            for (int r = 0; r < n; ++r) t[r * GROUP + j] = level[static_cast<std::size_t>(p0 + j) * n + r];
        for (int which = 0; which < 2; ++which) {
            const Filter *f = which == 0 ? low : high;
            const int m = start_offset(f->shift, n);
            for (int i = 0; i < half; ++i) {
                int r = (m + 2 * i) % n;
                for (int k = 0; k < f->length; ++k) {
                    rows[k] = t + r * GROUP;
                    r = r + 1 == n ? 0 : r + 1;
                }
                convolve_across(rows, f->coefficients, f->length, width, acc);
                // Packet p sends its low-pass output to child p % 2 and its
                // high-pass output to the other one (frequency-ordering rule).
                for (int j = 0; j < width; ++j) {
                    const int p = p0 + j;
                    const int a = which == 0 ? p % 2 : 1 - p % 2;
                    next[static_cast<std::size_t>(2 * p + a) * half + i] = acc[j];
                }
            }
        }
    }
}

int analysis_step(int a, const PacketNode *parent, PacketNode *child, const Filter *low, const Filter *high) {
    const int length = parent->length / 2;
    child->frequency = static_cast<int16_t>(2 * parent->frequency + a);
    child->level = static_cast<int16_t>(parent->level + 1);
    if (!child->coefficients || child->length != length) {
        auto *array = static_cast<double *>(mem_alloc(sizeof(double) * (length > 0 ? length : 1)));
        if (!array) {
            child->length = static_cast<int16_t>(length);
            return PACKET_ERR_MEMORY;
        }
        if (child->owns & PACKET_OWN_ARRAY) mem_free(child->coefficients);
        child->coefficients = array;
        child->owns |= PACKET_OWN_ARRAY;
    }
    child->length = static_cast<int16_t>(length);
    kernel_analyse(parent->coefficients, parent->length, kernel_pick(parent->frequency, a, low, high),
                   child->coefficients);
    return PACKET_OK;
}

int synthesis_step(int a, const PacketNode *child, PacketNode *parent, const Filter *low, const Filter *high) {
    const Filter *f = kernel_pick(parent->frequency, a, low, high);
    if (!parent->coefficients) {
        int length = 2 * child->length;
        auto *array = static_cast<double *>(mem_alloc(sizeof(double) * (length > 0 ? length : 1)));
        if (!array) return PACKET_ERR_MEMORY;
        parent->coefficients = array;
        parent->length = static_cast<int16_t>(length);
        parent->owns |= PACKET_OWN_ARRAY;
    }
    parent->frequency = static_cast<int16_t>(child->frequency / 2);
    parent->level = static_cast<int16_t>(child->level - 1);
    kernel_synthesise(child->coefficients, parent->length, f, parent->coefficients);
    return PACKET_OK;
}
