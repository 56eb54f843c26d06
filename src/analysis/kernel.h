// kernel - periodic convolution-decimation and its adjoint.
//
//   analysis:  child[i] = sum_k f[k] x[(2i + k - s) mod N],   i = 0 .. N/2 - 1
//   synthesis: parent[(2i + k - s) mod N] += f[k] child[i],   i = 0 .. N/2 - 1
//
// f is the low-pass or the high-pass Filter of one label, chosen by the
// frequency-ordering rule: between a parent of frequency p and its child a the
// low-pass filter is used when p + a is even, so children come out in
// increasing order of frequency.
#pragma once
#include "analysis/filter.h"
#include "analysis/packet.h"

// --- node steps ----------------------------------------------------------------
// Fills child a (0 or 1) of parent: frequency 2p + a, level + 1, length N / 2.
// Uses the child's array when it has one of that length, else allocates one.
// Returns PACKET_OK, or PACKET_ERR_MEMORY with the child unchanged but for
// its frequency, level and length. The parent is not changed.
int analysis_step(int a, const PacketNode *parent, PacketNode *child, const Filter *low, const Filter *high);
// Adds child a's contribution into parent, choosing the filter by the
// frequency the parent holds before the call; sets the parent's frequency and
// level from the child. A parent without an array first gets a cleared one of
// twice the child's length. PACKET_OK, or PACKET_ERR_MEMORY (parent unchanged).
int synthesis_step(int a, const PacketNode *child, PacketNode *parent, const Filter *low, const Filter *high);

// --- array kernels -------------------------------------------------------------
// The filter the frequency-ordering rule picks for parent frequency p, child a.
const Filter *kernel_pick(int p, int a, const Filter *low, const Filter *high);
// out[0 .. n/2 - 1] = the decimated periodic convolution of x[0 .. n-1] (n even,
// n >= 2) with f. Allocates nothing.
void kernel_analyse(const double *x, int n, const Filter *f, double *out);
// One level of a full tree: `count` packets of length n side by side in
// increasing frequency 0 .. count-1 go to the 2 x count children, length n/2,
// side by side in increasing frequency in `next`. Same values as
// kernel_analyse per packet; small packets are transformed many at a time.
void kernel_analyse_level(const double *level, int n, int count, const Filter *low, const Filter *high, double *next);
// The levels from .. to - 1 of a full tree one after the other: levels holds
// run after run of n samples, level l's 2^l packets side by side in the run
// at l x n, and level l + 1 is written from level l as kernel_analyse_level
// writes it (same values). Allocates nothing.
void kernel_analyse_levels(double *levels, int n, int from, int to, const Filter *low, const Filter *high);
// The same, calling visit(context, level, t, count, length) with every level
// it holds transposed along the way, t[r * count + p] = sample r of packet p
// (count packets of length samples), in increasing level: a run of levels of
// many short packets from its first level to `to`. The data are the level's
// own values, valid during the call only.
using KernelLevelVisit = void (*)(void *context, int level, const double *t, int count, int length);
void kernel_analyse_levels_visiting(double *levels, int n, int from, int to, const Filter *low, const Filter *high,
                                    KernelLevelVisit visit, void *context);
// Adds the adjoint of kernel_analyse for child[0 .. n/2 - 1] into
// parent[0 .. n-1]. Allocates nothing.
void kernel_synthesise(const double *child, int n, const Filter *f, double *parent);
