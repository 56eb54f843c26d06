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
// A whole level takes one of three forms, each adding the same products in
// the same order: levels of eight packets or more are transformed across the
// packets (one lane a packet, see below), long packets with long filters in
// eight segments (one lane a segment), the rest through the phase copies.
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
// Packets of up to SMALL_PACKET samples copy their phases through one
// pattern of source positions.
constexpr int SMALL_PACKET = 32;

// m = (-s) mod n, also when s exceeds n.
int start_offset(int s, int n) {
    int m = -s;
    while (m < 0) m += n;
    return m;
}

// Copies count entries of each phase, beginning at extended position 2*first.
// Runs of whole pairs are plain strided copies; a pair that straddles the end
// of the packet (odd start) is split by hand.
RVL_SIMD_BODY void fill_phases(const double *__restrict x, int n, int m, int first, int count, double *__restrict even,
                               double *__restrict odd) {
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

// Eight neighbouring outputs side by side. The blocks below keep their
// accumulators in such registers for the whole run of taps.
constexpr int LANES = SIMD_LANES;
using Lanes = SimdLanes;

// acc += f * p[0 .. LANES - 1]; by reference, so no vector crosses a call boundary.
RVL_SIMD_BODY void multiply_add(Lanes &acc, double f, const double *p) {
    Lanes x;
    simd_load(x, p);
    acc += f * x;
}
RVL_SIMD_BODY void store(double *p, const Lanes &v) { simd_store(p, v); }

// One block of W outputs (a multiple of LANES): taps in pairs (even phase,
// then odd phase), so each output still adds its products in increasing k.
template <int W>
RVL_SIMD_BODY void convolve_block(const double *__restrict even, const double *__restrict odd,
                                  const double *__restrict f, int taps, double *__restrict out) {
    constexpr int V = W / LANES;
    Lanes acc[V];
    for (int v = 0; v < V; ++v) acc[v] = Lanes{};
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
RVL_SIMD_BODY void fill_level_phases_loop(const double *__restrict x, int n, int m, int packets, int span,
                                          double *__restrict even, double *__restrict odd) {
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

// The phases of one packet, count entries each from extended position 0.
RVL_SIMD_BODY void fill_packet_phases_loop(const double *__restrict x, int n, int m, int count, double *__restrict even,
                                           double *__restrict odd) {
    fill_phases(x, n, m, 0, count, even, odd);
}

void fill_level_phases(const double *x, int n, int m, int packets, int span, double *even, double *odd) {
    simd_call<fill_level_phases_loop>(x, n, m, packets, span, even, odd);
}

void analyse_level_phases(const double *level, int n, int count, const Filter *low, const Filter *high, int taps_half,
                          double *next) {
    const int outputs = n / 2;
    const int span = outputs + taps_half - 1;
    const int group = LEVEL_RUN / span;
    double even[LEVEL_RUN];
    double odd[LEVEL_RUN];
    double run[LEVEL_RUN];
    if (outputs >= SHORT_BLOCK) {
        // The two filters start an even number of positions apart (their
        // shifts add up to the even filter length), so one copy of the phases
        // from the earlier start serves both, the later one reading them from
        // `ahead` entries on.
        const int m_low = start_offset(low->shift, n), m_high = start_offset(high->shift, n);
        const int apart = (m_low - m_high + n) % n;
        const bool low_first = n - apart < apart;
        const int ahead = (low_first ? n - apart : apart) / 2;
        if (apart % 2 == 0 && span + ahead <= LEVEL_RUN) {
            const int m = low_first ? m_low : m_high;
            const int at_low = low_first ? 0 : ahead, at_high = low_first ? ahead : 0;
            for (int p = 0; p < count; ++p) {
                simd_call<fill_packet_phases_loop>(level + static_cast<std::size_t>(p) * n, n, m, span + ahead,
                                                   static_cast<double *>(even), static_cast<double *>(odd));
                // Packet p sends its low-pass output to child p % 2 and its
                // high-pass output to the other one (frequency-ordering rule).
                double *child = next + static_cast<std::size_t>(2 * p) * outputs;
                convolve_phases(even + at_low, odd + at_low, low->coefficients, low->length, outputs,
                                child + (p % 2) * outputs);
                convolve_phases(even + at_high, odd + at_high, high->coefficients, high->length, outputs,
                                child + (1 - p % 2) * outputs);
            }
            return;
        }
    }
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

// --- levels of many short packets ----------------------------------------------
// A level of `packets` packets (a multiple of LANES) of n samples each is
// held transposed, t[r * packets + p] = sample r of packet p, so that one
// output index of LANES neighbouring packets is one register: output i of
// filter f reads the rows (m + 2i + k) mod n for k = 0 .. taps - 1, the same
// for every packet. The outputs come out transposed as well, o[i * 2 packets +
// c] = sample i of child c, which is the next level's transposed form, so a
// run of such levels transposes in once and only writes each level out.
constexpr int ACROSS_MAX_N = 64;                              // longest packet taken across
constexpr int ACROSS_ROWS = ACROSS_MAX_N + FILTER_MAX_LENGTH; // rows one filter reads
constexpr int ACROSS_MAX = PACKET_MAX_LENGTH;                 // samples of a level held transposed

// The offset into t of every row a filter's taps read: rows[q] = ((m + q) mod n)
// x packets for q < n - 2 + taps.
void across_rows(int n, int packets, const Filter *f, int *rows) {
    int r = start_offset(f->shift, n);
    for (int q = 0; q < n - 2 + f->length; ++q) {
        rows[q] = r * packets;
        r = r + 1 == n ? 0 : r + 1;
    }
}

// acc[u][v] = sum_k f[k] t[rows[2 (i + u) + k] + j + LANES v], from 0 in
// increasing k: outputs i .. i + I - 1 of the packets j .. j + J LANES - 1.
// Without rows, row q is the q-th run of LANES at t (J = 1). With REUSE, row q of the run the block reads (rows[2i +
// q]) is loaded once and feeds output u with tap q - 2u, so each output still adds its taps in order; that saves loads
// where the run is much longer than its overlap.
template <int I, int J, bool REUSE>
RVL_SIMD_BODY void across_block(const double *__restrict t, const int *__restrict rows, const double *__restrict f,
                                int taps, int i, int j, Lanes (&acc)[I][J]) {
    for (int u = 0; u < I; ++u)
        for (int v = 0; v < J; ++v) acc[u][v] = Lanes{};
    if (!rows) {
        // Rows of LANES side by side, row q at t + q LANES.
        for (int k = 0; k < taps; ++k) {
            const double fk = f[k];
            for (int u = 0; u < I; ++u) multiply_add(acc[u][0], fk, t + (2 * (i + u) + k) * LANES);
        }
        return;
    }
    if (!REUSE) {
        for (int k = 0; k < taps; ++k) {
            const double fk = f[k];
            for (int u = 0; u < I; ++u) {
                const double *row = t + rows[2 * (i + u) + k] + j;
                for (int v = 0; v < J; ++v) multiply_add(acc[u][v], fk, row + LANES * v);
            }
        }
        return;
    }
    const int span = taps + 2 * (I - 1);
    for (int q = 0; q < span; ++q) {
        const double *row = t + rows[2 * i + q] + j;
        Lanes x[J];
        for (int v = 0; v < J; ++v) simd_load(x[v], row + LANES * v);
        for (int u = 0; u < I; ++u) {
            const int k = q - 2 * u;
            if (k < 0 || k >= taps) continue;
            for (int v = 0; v < J; ++v) acc[u][v] += f[k] * x[v];
        }
    }
}

// Packet p sends its low-pass output to child 2p + p % 2 and its high-pass
// output to the other one (frequency-ordering rule); with p0 a multiple of
// LANES the parity of p is that of its lane.
RVL_SIMD_BODY void across_store(const Lanes &low, const Lanes &high, double *out) {
    const Lanes first = __builtin_shufflevector(low, high, 0, 8, 9, 1, 2, 10, 11, 3);
    const Lanes second = __builtin_shufflevector(low, high, 4, 12, 13, 5, 6, 14, 15, 7);
    store(out, first);
    store(out + LANES, second);
}

template <int I, int J, bool REUSE>
RVL_SIMD_BODY void across_blocks(const double *__restrict t, int n, int packets, const int *__restrict rows_low,
                                 const int *__restrict rows_high, const Filter *low, const Filter *high,
                                 double *__restrict o) {
    for (int i = 0; i < n / 2; i += I)
        for (int j = 0; j < packets; j += J * LANES) {
            Lanes lo[I][J], hi[I][J];
            across_block<I, J, REUSE>(t, rows_low, low->coefficients, low->length, i, j, lo);
            across_block<I, J, REUSE>(t, rows_high, high->coefficients, high->length, i, j, hi);
            for (int u = 0; u < I; ++u)
                for (int v = 0; v < J; ++v)
                    across_store(lo[u][v], hi[u][v],
                                 o + static_cast<std::size_t>(i + u) * 2 * packets + 2 * (j + LANES * v));
        }
}

// --- long packets in eight segments --------------------------------------------
// A packet of n samples (n a multiple of SEGMENT_MIN, at most
// PACKET_MAX_LENGTH) goes through the same form with its outputs dealt to
// eight lanes: lane b takes outputs b S .. b S + S - 1 (S = n / 16), which read
// the run from 2 b S of the periodic extension from m. The eight runs are
// transposed into rows x[r * 8 + b] (row r = sample 2 b S + r of the
// extension), so that output i of every lane reads rows 2i .. 2i + taps - 1.
constexpr int SEGMENT_MIN = 128;
constexpr int SEGMENT_MIN_TAPS = 16;
constexpr int SEGMENT_ROWS = PACKET_MAX_LENGTH / 8 + FILTER_MAX_LENGTH + LANES; // rows of the longest packet

RVL_SIMD_BODY void analyse_segments_loop(const double *__restrict extension, int n, const Filter *f,
                                         double *__restrict out) {
    const int per_lane = n / 16;
    const int stride = 2 * per_lane;
    const int used = 2 * (per_lane - 1) + f->length;
    alignas(64) double x[SEGMENT_ROWS * LANES];
    alignas(64) double o[PACKET_MAX_LENGTH / 2];
    for (int r = 0; r < used; r += LANES) {
        Lanes block[LANES];
        simd_transpose8(extension + r, static_cast<std::size_t>(stride), block);
        for (int c = 0; c < LANES; ++c) store(x + (r + c) * LANES, block[c]);
    }
    for (int i = 0; i < per_lane; i += 8) {
        Lanes acc[8][1];
        across_block<8, 1, false>(x, nullptr, f->coefficients, f->length, i, 0, acc);
        for (int u = 0; u < 8; ++u) store(o + (i + u) * LANES, acc[u][0]);
    }
    // out[b S + i] = o[i * 8 + b].
    for (int i = 0; i < per_lane; i += 8) {
        Lanes block[LANES];
        simd_transpose8(o + i * LANES, LANES, block);
        for (int b = 0; b < LANES; ++b) store(out + b * per_lane + i, block[b]);
    }
}

// out[0 .. n/2 - 1] as kernel_analyse gives it, for n as above.
void analyse_segments(const double *x, int n, const Filter *f, double *out) {
    // The extension from m, as far as the last lane's rows reach (whole
    // blocks of eight rows).
    alignas(64) double extension[PACKET_MAX_LENGTH + SEGMENT_ROWS];
    const int m = start_offset(f->shift, n);
    const int reach = 14 * (n / 16) + 2 * (n / 16 - 1) + f->length + LANES;
    for (int j = 0, r = m; j < reach;) {
        const int run = n - r < reach - j ? n - r : reach - j;
        std::memcpy(extension + j, x + r, sizeof(double) * run);
        j += run;
        r = 0;
    }
    simd_call<analyse_segments_loop>(static_cast<const double *>(extension), n, f, out);
}

// Short filters are quicker through the phase copies, whose blocks need no
// transposing.
bool segments_fit(int n, const Filter *f) {
    return n % SEGMENT_MIN == 0 && n <= PACKET_MAX_LENGTH && f->length >= SEGMENT_MIN_TAPS &&
           f->length <= FILTER_MAX_LENGTH;
}

// o (n/2 rows of 2 x packets) from t (n rows of `packets`): eight chains of
// sums side by side, over outputs where the packets are few.
RVL_SIMD_BODY void analyse_across_loop(const double *__restrict t, int n, int packets, const int *__restrict rows_low,
                                       const int *__restrict rows_high, const Filter *low, const Filter *high,
                                       double *__restrict o) {
    const int half = n / 2;
    // Loads are saved once the taps far outnumber the rows outputs share.
    const bool reuse = low->length >= 12 && high->length >= 12;
    if (packets % (8 * LANES) == 0)
        across_blocks<1, 8, false>(t, n, packets, rows_low, rows_high, low, high, o);
    else if (packets % (4 * LANES) == 0 && half % 2 == 0)
        reuse ? across_blocks<2, 4, true>(t, n, packets, rows_low, rows_high, low, high, o)
              : across_blocks<2, 4, false>(t, n, packets, rows_low, rows_high, low, high, o);
    else if (packets % (2 * LANES) == 0 && half % 4 == 0)
        reuse ? across_blocks<4, 2, true>(t, n, packets, rows_low, rows_high, low, high, o)
              : across_blocks<4, 2, false>(t, n, packets, rows_low, rows_high, low, high, o);
    else if (half % 8 == 0)
        across_blocks<8, 1, false>(t, n, packets, rows_low, rows_high, low, high, o);
    else
        across_blocks<1, 1, false>(t, n, packets, rows_low, rows_high, low, high, o);
}

void analyse_across(const double *t, int n, int packets, const Filter *low, const Filter *high, double *o) {
    int rows_low[ACROSS_ROWS], rows_high[ACROSS_ROWS];
    across_rows(n, packets, low, rows_low);
    across_rows(n, packets, high, rows_high);
    simd_call<analyse_across_loop>(t, n, packets, rows_low, rows_high, low, high, o);
}

// dst[c * rows + r] = src[r * cols + c].
RVL_SIMD_BODY void transpose_loop(const double *__restrict src, int rows, int cols, double *__restrict dst) {
    if (rows % 8 == 0 && cols % 8 == 0) {
        for (int r = 0; r < rows; r += 8)
            for (int c = 0; c < cols; c += 8) {
                Lanes block[8];
                simd_transpose8(src + static_cast<std::size_t>(r) * cols + c, static_cast<std::size_t>(cols), block);
                for (int q = 0; q < 8; ++q) store(dst + static_cast<std::size_t>(c + q) * rows + r, block[q]);
            }
        return;
    }
    if ((rows == 2 || rows == 4) && cols % 8 == 0) {
        // Interleaving two rows lane by lane puts each column's pair side by
        // side; interleaving the pairs of rows 0, 2 with those of 1, 3 does
        // the same for four.
        const std::size_t stride = static_cast<std::size_t>(cols);
        for (int c = 0; c < cols; c += 8) {
            Lanes r[4], pair[4];
            for (int q = 0; q < rows; ++q) simd_load(r[q], src + q * stride + c);
            if (rows == 2) {
                store(dst + 2 * c, __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 2, 10, 3, 11));
                store(dst + 2 * c + 8, __builtin_shufflevector(r[0], r[1], 4, 12, 5, 13, 6, 14, 7, 15));
                continue;
            }
            pair[0] = __builtin_shufflevector(r[0], r[2], 0, 8, 1, 9, 2, 10, 3, 11);
            pair[1] = __builtin_shufflevector(r[0], r[2], 4, 12, 5, 13, 6, 14, 7, 15);
            pair[2] = __builtin_shufflevector(r[1], r[3], 0, 8, 1, 9, 2, 10, 3, 11);
            pair[3] = __builtin_shufflevector(r[1], r[3], 4, 12, 5, 13, 6, 14, 7, 15);
            store(dst + 4 * c, __builtin_shufflevector(pair[0], pair[2], 0, 8, 1, 9, 2, 10, 3, 11));
            store(dst + 4 * c + 8, __builtin_shufflevector(pair[0], pair[2], 4, 12, 5, 13, 6, 14, 7, 15));
            store(dst + 4 * c + 16, __builtin_shufflevector(pair[1], pair[3], 0, 8, 1, 9, 2, 10, 3, 11));
            store(dst + 4 * c + 24, __builtin_shufflevector(pair[1], pair[3], 4, 12, 5, 13, 6, 14, 7, 15));
        }
        return;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            dst[static_cast<std::size_t>(c) * rows + r] = src[static_cast<std::size_t>(r) * cols + c];
}

void transpose(const double *src, int rows, int cols, double *dst) { simd_call<transpose_loop>(src, rows, cols, dst); }

struct AcrossBuffers {
    alignas(64) double first[ACROSS_MAX];
    alignas(64) double second[ACROSS_MAX];
    double *t = first; // the level transposed
    double *o = second;
};

// next from x through the transposed form, which `held` says buffers->t holds
// already; afterwards buffers->t holds next transposed.
void level_across(const double *x, int n, int count, const Filter *low, const Filter *high, double *next,
                  AcrossBuffers *buffers, bool held) {
    if (!held) transpose(x, count, n, buffers->t);
    analyse_across(buffers->t, n, count, low, high, buffers->o);
    transpose(buffers->o, n / 2, 2 * count, next);
    double *swap = buffers->t;
    buffers->t = buffers->o;
    buffers->o = swap;
}

// Whether a level of `count` packets of n samples goes across the packets.
bool across_fits(int n, int count, const Filter *low, const Filter *high) {
    return n >= 2 && n <= ACROSS_MAX_N && count % LANES == 0 && n * count <= ACROSS_MAX &&
           low->length <= FILTER_MAX_LENGTH && high->length <= FILTER_MAX_LENGTH;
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
    if (across_fits(n, count, low, high)) {
        AcrossBuffers buffers;
        level_across(level, n, count, low, high, next, &buffers, false);
        return;
    }
    if (segments_fit(n, low) && segments_fit(n, high)) {
        for (int p = 0; p < count; ++p)
            for (int a = 0; a < 2; ++a)
                analyse_segments(level + static_cast<std::size_t>(p) * n, n, kernel_pick(p, a, low, high),
                                 next + static_cast<std::size_t>(2 * p + a) * half);
        return;
    }
    const int taps_half = ((low->length > high->length ? low->length : high->length) + 1) / 2;
    // Levels of few packets go through phase copies laid end to end.
    if (taps_half <= HALF_TAPS && half + taps_half - 1 <= LEVEL_RUN) {
        analyse_level_phases(level, n, count, low, high, taps_half, next);
        return;
    }
    for (int p = 0; p < count; ++p)
        for (int a = 0; a < 2; ++a)
            kernel_analyse(level + static_cast<std::size_t>(p) * n, n, kernel_pick(p, a, low, high),
                           next + static_cast<std::size_t>(2 * p + a) * half);
}

void kernel_analyse_levels(double *levels, int n, int from, int to, const Filter *low, const Filter *high) {
    kernel_analyse_levels_visiting(levels, n, from, to, low, high, nullptr, nullptr);
}

void kernel_analyse_levels_visiting(double *levels, int n, int from, int to, const Filter *low, const Filter *high,
                                    KernelLevelVisit visit, void *context) {
    AcrossBuffers buffers;
    bool held = false; // buffers.t holds the level transposed
    for (int level = from; level < to; ++level) {
        const int count = 1 << level, length = n >> level;
        const double *x = levels + static_cast<std::size_t>(level) * n;
        double *next = levels + static_cast<std::size_t>(level + 1) * n;
        if (!across_fits(length, count, low, high)) {
            kernel_analyse_level(x, length, count, low, high, next);
            held = false;
            continue;
        }
        if (!held) {
            transpose(x, count, length, buffers.t);
            if (visit) visit(context, level, buffers.t, count, length);
        }
        level_across(x, length, count, low, high, next, &buffers, true);
        held = true;
        // buffers.t now holds the level just made.
        if (visit) visit(context, level + 1, buffers.t, 2 * count, length / 2);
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
