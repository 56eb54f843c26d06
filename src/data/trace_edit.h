// trace_edit - editing the values of traces: the clipboard data set, pasting
// with an operation, arithmetic with a constant, invert and absolute value,
// splitting, joining and deleting runs, and the common value scale.
//
// Everything works on the 32-bit values of whole traces: a trace is read
// with trace_read_longs, changed, and written back with trace_write_longs,
// so every write re-bases the trace on its new minimum. Changed traces get
// their statistics refreshed here (trace_statistics); renumbering and the
// data-set totals are left to the callers that change the trace list, which
// call dataset_renumber and dataset_statistics once at the end.
//
// A region is a run of rows from a first trace by a run of samples; its rows
// are the rows of the shown traces (a hidden trace has row -1 and is never in
// a region). A region that extends past the end of a trace stops there.
#pragma once
#include <cstdint>

#include "data/dataset.h"

struct TraceRegion {
    int first_trace;  // node index of the first row
    int first_sample; // 0-based sample index
    int rows;         // trace count
    int samples;      // sample count
};

// Operations of the paste and the pointwise region commands.
inline constexpr char PASTE_REPLACE = 'P';
inline constexpr char PASTE_BEFORE = 'I'; // insert before, then replace
inline constexpr char PASTE_AFTER = 'B';  // insert after, then replace
inline constexpr char PASTE_ADD = '+';
inline constexpr char PASTE_SUBTRACT = '-';
inline constexpr char PASTE_SUBTRACT_CLIP = '>'; // subtract, negative results become 0

// Operations of the arithmetic with a constant.
inline constexpr char ARITH_MULTIPLY = '*';
inline constexpr char ARITH_DIVIDE = '/';
inline constexpr char ARITH_ADD = '+';
inline constexpr char ARITH_SUBTRACT = '-';
inline constexpr char ARITH_SUBTRACT_CLIP = '>';
inline constexpr char ARITH_CLIP_BELOW = '['; // max(v, c)
inline constexpr char ARITH_CLIP_ABOVE = ']'; // min(v, c)

// The base name the clipboard data set carries.
inline constexpr const char *CLIPBOARD_NAME = "clipbrd";

// Results.
inline constexpr int EDIT_OK = 0;
inline constexpr int EDIT_ERR = -1;

// --- values ----------------------------------------------------------------------
// a[k] = a[k] op b[k] for k < n (op one of the paste operations; replace
// and the inserting ones give b).
void values_combine(int32_t *a, const int32_t *b, int n, char op);
// One value through the arithmetic: v is taken as a float32 (so integers
// beyond 2^24 lose their low bits), the result is truncated toward zero and
// saturated to 32 bits. The clips compare whole numbers: c is truncated to
// an integer first and v is kept exactly.
int32_t value_arith(int32_t v, char op, float c);

// --- the clipboard ------------------------------------------------------------------
// Empties *clip (made when null) and copies region r of src into it: one
// trace per row of the region, of r.samples samples each (shorter rows are
// cut at their end), with the source's view, header, origin and colour
// table. The clipboard's lower edge lry is its row count, so that binding it
// again finds its own rows. 0, or -1 (what was copied stays).
int clipboard_copy(DataSet **clip, DataSet *src, TraceRegion r);
// The same for every trace of src that is not hidden, whole, keeping the
// source's flags.
int clipboard_copy_visible(DataSet **clip, DataSet *src);
// Rows and columns of the clipboard (0 when empty or null).
int clipboard_rows(const DataSet *clip);
int clipboard_columns(const DataSet *clip);
// Combines the clipboard into target at (trace, sample) by op. The
// inserting operations add one trace per clipboard row before or after
// trace first (in a waveform view) and replace into them; with image set the
// data set is instead enlarged, rows and columns, to hold the block (new
// samples hold 0). Returns the number of target rows changed, or -1.
int paste_apply(DataSet *target, DataSet *clip, int trace, int sample, char op, bool image);

// --- arithmetic -------------------------------------------------------------------
// value_arith over every sample of region r. Rows changed, or -1.
int region_arith(DataSet *ds, TraceRegion r, char op, float c);
// Whole traces of the run of rows: invert (v = largest - v) or absolute value.
// Rows changed, or -1. busy (may be null) is called with each trace first.
int traces_invert(DataSet *ds, int first, int rows, bool absolute, void (*busy)(int trace));

// --- splitting, joining, deleting ------------------------------------------------------
// Splits trace at sample a into [0, a) and [a, n), inserted after it; the
// trace is deleted. Returns the first new trace, or -1.
int trace_split_at(DataSet *ds, int trace, int a);

struct SplitParams {
    int16_t min_length; // 1..n
    int16_t max_length; // 1..n
    int16_t window;     // smoothing window, samples, 0..n
    int16_t first;      // first sample, 0..n
    int32_t percent;    // threshold, percent of the largest windowed energy
};
// The parts of h values: writes the inclusive end of each part into ends
// (parts are consecutive from 0) and returns their number (at most max).
int split_parts(const int32_t *values, int h, const SplitParams *p, int16_t *ends, int max);
// Splits trace into the parts of its samples from p->first on, inserted
// after it; the trace is deleted. Parts made, or -1 (nothing changed).
int trace_split_auto(DataSet *ds, int trace, const SplitParams *p);
// Joins the traces of the run following first that share a kind bit (the low
// byte of first's flags) into one trace in first's place. Traces joined
// (1 when nothing followed), or -1.
int traces_join(DataSet *ds, int first, int rows);
// Deletes the traces of the run whose flags share a bit with mask, with their
// subtrees and, when image, the region lists over their rows. Cursor and
// selected trace become the trace before the run (the first trace when none).
// Traces deleted, or -1.
int traces_delete_run(DataSet *ds, int first, int rows, uint16_t mask, bool image);
// Makes trace n samples long (new samples 0). 0, or -1 unchanged.
int trace_resize(DataSet *ds, int trace, int n);

// Sets (set true) or clears bits on the traces of a run whose flags share a
// bit with mask. The run follows the trace list from first over count shown
// traces; hidden traces take no row, so those on the way and those after the
// last shown one (up to the next shown trace) belong to the run too, and
// showing a run hidden before finds every trace of it. Traces changed.
int traces_flag_run(DataSet *ds, int first, int count, uint16_t mask, uint16_t bits, bool set);

// --- the value scale --------------------------------------------------------------
// Smallest minimum and largest maximum of the run's traces that share a bit
// with mask, starting from the first trace when it matches, else from *low
// and *high as given. Traces matched.
int common_scale(DataSet *ds, int first, int rows, uint16_t mask, int32_t *low, int32_t *high);
