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
int selection_auto(DataSet *ds, int first, int count, const AnalysisSettings &settings);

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
int reconstruct_range(DataSet *ds, int first, int count, uint16_t options);
