// select - choosing the coefficients to keep, and reconstruction.
//
// Kept coefficients are segments (NODE_SEGMENT children of a trace), each a
// range [first, end) of samples; everything outside them counts as discarded.
// Three rules place segments automatically: a share of the energy, a share of
// the coefficients, an amplitude threshold. Reconstruction turns a
// transformed trace back into a signal, from every coefficient or from the
// kept ones only, and inserts it as a new trace.
#pragma once
#include <cstdint>

#include "analysis/packet.h"
#include "analysis/settings.h"
#include "data/dataset.h"

inline constexpr uint16_t RECONSTRUCTION_FLAGS = 0x240C; // flags of a reconstructed trace

enum SelectResult : int {
    SELECT_OK = 0,
    SELECT_ERR = -1,
};

// One run of threshold_runs: samples [start, end).
struct ThresholdRun {
    int16_t start;
    int16_t end;
};

// --- segments -----------------------------------------------------------------------
// Adds the segment [first, first + length) under trace and counts it in the
// segment's display word (from 0 to 1), as every creator here does. Returns
// its node index, or 0 / a negative code when it could not be made.
int selection_add_segment(DataSet *ds, int trace, int first, int length);
// Deletes every segment of the trace (over samples [0, n)). 0 or -1.
int selection_clear(DataSet *ds, int trace);

// --- rules ---------------------------------------------------------------------------
// Rule 0 (share > 0: keep the largest energies while their float32 running
// sum stays within share per cent of the total) or rule 1 (share = 0: keep
// the `count` largest). Segments are the runs of kept samples. 0, or -1 when
// the trace or the table cannot be had (nothing made then); a failed segment
// ends the walk (the ones made stay) and gives -1.
int select_by_energy_or_count(DataSet *ds, int trace, float share, int count);
// Rule 2: squares of the values, runs at or above threshold per cent of the
// largest square. 0 or -1 as above. Squares are 64-bit, so no value overflows.
int select_by_threshold(DataSet *ds, int trace, float threshold);
// Runs of values[1 .. n-2] at or above T = trunc(float(maximum) x threshold /
// 100); sample 0 only starts, a run still open at the end closes at n - 1.
// Writes at most capacity runs (n / 2 + 1 is always enough) and returns how many.
int threshold_runs(const int64_t *values, int n, float threshold, int64_t maximum, ThresholdRun *runs, int capacity);
// The automatic selection by the settings' rule and share over the traces
// with rows in [row of first, + count) that are level or basis traces (rule
// 0 only those with a BasisBlock): old segments deleted, new ones placed.
// Then the statistics of all traces and the subset energies are refreshed.
// 0, or -1 when the first trace cannot be loaded.
// jobs >= 1 selects a batch of traces at a time on up to `jobs` threads
// (select_run_list), jobs <= 0 trace by trace; the segments come out the same.
int selection_auto(DataSet *ds, int first, int count, const AnalysisSettings &settings, int jobs = 0);

// Node indices of the traces with rows in [row of first, + count), in list
// order as they stand now; *found of them (mem_free the array). nullptr when
// first cannot be loaded or memory is short.
int *traces_in_rows(DataSet *ds, int first, int count, int *found);

// --- reconstruction ---------------------------------------------------------------
// Reconstructs one trace that carries a BasisBlock into a new trace after it
// (and after earlier reconstructions), flags 0x240C, scale 1; with
// RECONSTRUCT_REPLACE in options the earlier reconstructions go first, with
// RECONSTRUCT_KEPT_ONLY only the segments' coefficients are used (all when
// the trace has none). Renumbers the traces. Returns the new trace, or -1: no
// BasisBlock, unknown filter label, no memory, no room for the trace.
int reconstruct_trace(DataSet *ds, int trace, uint16_t options);
// Reconstructs every trace with a BasisBlock among the traces with rows in
// [row of first, + count), in order, then refreshes the statistics. 0, or -1
// at the first failure (the reconstructions made before it stay).
// jobs as for selection_auto (reconstruct_run_list); the traces come out the same.
int reconstruct_range(DataSet *ds, int first, int count, uint16_t options, int jobs = 0);

// --- the pieces a batch shares with the trace-by-trace run ------------------------
// One coefficient of the selection table.
struct CoefEntry {
    int16_t index;
    float energy; // the square, rounded to float32
    int16_t keep;
};
// The coefficients rule 1 keeps of n.
int select_count(const AnalysisSettings &settings, int n);
// The kept runs of rules 0 and 1 over the n coefficients x, in increasing
// position, through the table entries[n]; runs has room for n / 2 + 1.
// Allocates nothing. Returns how many.
int energy_runs(const double *x, int n, float share, int count, CoefEntry *entries, ThresholdRun *runs);
// The runs of rule 2 over the n values v, through squares[n]; runs as above.
int square_runs(const int32_t *v, int n, float threshold, int64_t *squares, ThresholdRun *runs);
// What selection_auto does to one listed trace. SELECT_OK or SELECT_ERR (the
// run goes on either way).
int select_one(DataSet *ds, int trace, const AnalysisSettings &settings);
// selection_auto's selection over the listed node indices, in order, a batch
// of traces at a time: their runs found side by side on up to `jobs` threads,
// their segments placed one trace after the other. Falls back to select_one
// trace by trace when memory is short.
void select_run_list(DataSet *ds, const int *traces, int found, const AnalysisSettings &settings, int jobs);
// Copies the coefficients c[n] that lie in the trace's segments into kept[n]
// (the rest of kept is left as it is).
void kept_coefficients(DataSet *ds, int trace, const double *c, int n, double *kept);
// The depth of the tree that reconstructs a trace of `length` (a power of
// two) from the BasisBlock `basis`: down to its deepest listed packet, at
// most down to single samples. Deeper nodes would hold only zeros, whose
// synthesis adds nothing (at most the sign of a zero, which storing drops).
int reconstruct_depth(const uint8_t *basis, int packets, int length);
// Copies the coefficients from[n] of the packets listed in the BasisBlock
// `basis` into the nodes of the full tree (packet_tree_new or
// packet_tree_place), stopping at the first packet that does not fit.
void reconstruct_fill(PacketNode *root, const uint8_t *basis, int packets, const double *from, int n);
// Inserts the reconstructed signal[length] of trace after it and its earlier
// reconstructions, then renumbers the traces unless told not to (a batch
// renumbers once after its last). The new trace, or SELECT_ERR when it cannot be made.
int reconstruct_store(DataSet *ds, int trace, const double *signal, int length, bool renumber);
// What reconstruct_range does to one listed trace: skipped (SELECT_OK) unless
// it is still a trace with a packet list, else reconstructed while the room to
// save is held. SELECT_OK, or SELECT_ERR after which the run stops.
int reconstruct_one(DataSet *ds, int trace, uint16_t options);
// reconstruct_range's run over the listed node indices, a batch at a time:
// the signals computed side by side on up to `jobs` threads, inserted one
// trace after the other. Falls back to reconstruct_one trace by trace when
// memory is short. SELECT_OK, or SELECT_ERR at the first failure.
int reconstruct_run_list(DataSet *ds, const int *traces, int found, uint16_t options, int jobs);
