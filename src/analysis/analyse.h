// analyse - the analysis run of one trace and the traces it leaves behind.
//
// trace_analyse pads a trace to a power of two, decomposes it with the
// settings' filter, finds the best basis and the best level, and inserts after it one
// level trace per decomposition level and the best-basis trace, each with a
// NODE_FILTER child (BasisBlock) saying which packet sits where. Errors are
// shown through the report hook, so the engine also runs without a screen.
#pragma once
#include <cstdint>

#include "analysis/cost.h"
#include "analysis/packet.h"
#include "analysis/settings.h"
#include "data/dataset.h"

// Flags words of the stored traces.
inline constexpr uint16_t ANALYSIS_LEVEL_FLAGS = 0x0506; // level, transform, packet list
inline constexpr uint16_t ANALYSIS_BEST_MARK = 0x0800;   // added to the best level
inline constexpr uint16_t ANALYSIS_BASIS_FLAGS = 0x0D14; // best-basis trace

// Coefficient orders of the view (VIEW_COEF_ORDER).
inline constexpr int ORDER_FREQUENCY = 0;
inline constexpr int ORDER_POSITION = 1;

// Error boxes: three message lines, 0 for none.
inline constexpr int MSG_ANALYSIS_TOO_LONG = 447; // with 448 and 449: more than 512 samples
inline constexpr int MSG_ANALYSIS_TOO_LONG_2 = 448;
inline constexpr int MSG_ANALYSIS_TOO_LONG_3 = 449;
inline constexpr int MSG_ANALYSIS_REFUSED = 454;  // first line of the boxes below
inline constexpr int MSG_ANALYSIS_NO_SCALE = 455; // no positive coefficient, or too short to halve
inline constexpr int MSG_ANALYSIS_NO_MEMORY = 456;
inline constexpr int MSG_ANALYSIS_NO_FILTER = 457; // the label names no built-in filter
inline constexpr int MSG_ANALYSIS_FULL = 471;      // the data set holds as many entries as a file can
// Why results could not go into ds: MSG_ANALYSIS_FULL when its directory is
// full, else MSG_ANALYSIS_NO_MEMORY.
int analysis_no_room(const DataSet *ds);
// Entries one trace's analysis adds at most: a trace and its BasisBlock for
// every level and for the best basis.
inline constexpr int ANALYSIS_MAX_NEW_ENTRIES = 2 * (ANALYSIS_MAX_LEVELS + 1);

enum AnalysisResult : int {
    ANALYSIS_OK = 0,
    ANALYSIS_ERR = -1,
};

// --- hooks -----------------------------------------------------------------------
// Shows an error box of up to three message lines. Without a hook nothing is shown.
using AnalysisReport = void (*)(int line1, int line2, int line3);
void analysis_set_report(AnalysisReport report);
void analysis_report(int line1, int line2, int line3);
// Redraws the busy text while level `level` is stored (highlighted when odd).
using AnalysisBusy = void (*)(int level);
void analysis_set_busy(AnalysisBusy busy);

// --- the run -----------------------------------------------------------------------
// Analyses one trace (see above) with the settings' filter, at most
// settings.levels deep. A transform result is left alone (0); the results of
// an earlier analysis are deleted first. Returns 0, or -1 after an error box:
// more than 512 samples, no usable scale, memory short, no filter. *scale
// (may be null) gets the factor the coefficients are stored with (10000 /
// the largest) once there is one; it is left alone before.
int trace_analyse(DataSet *ds, int trace, const AnalysisSettings &settings, double *scale = nullptr);
// The analysis of x[0 .. n-1] (padded samples of trace, n a power of two) to
// `depth` levels with the filter of `label`, storing the results after trace;
// *scale (may be null) as above. 0, or -1 after an error box.
int packet_analysis(DataSet *ds, int trace, const double *x, int n, int depth, const char *label,
                    double *scale = nullptr);
// Inserts after trace `after` a trace of n samples holding the listed packets
// at their places (out: n doubles of scratch), with its BasisBlock (label, one
// entry per packet, total energy and cost) and the statistics refreshed; the
// coefficients are stored with `scale`. Returns the new trace, or -1 when it
// cannot be inserted. Without room for the BasisBlock the trace is stored
// without one (and without the packet-list bits).
int store_packet_trace(DataSet *ds, int after, double *out, int n, const PacketCell *list, const char *label,
                       double scale, uint16_t flags);
// The analysis command over the traces with rows in [row of first, + count),
// in list order as they stand: each analysed in frequency order, then the
// traces renumbered, the view's common scale widened over every level trace,
// the packet-boundary marks switched on and the view's coefficient order
// restored. 0, or -1 when a trace failed (those before it keep their results).
// `jobs` threads analyse traces side by side (analysis_run_list); the data
// set and its file come out the same for every number of jobs.
int analysis_run_range(DataSet *ds, int first, int count, const AnalysisSettings &settings, int jobs = 1);
// The analysis part of that over the listed node indices, in order: what
// trace_analyse does to each (list entries that are no longer traces when
// their turn comes are skipped), stopping at the first failure. With jobs >=
// 1 the traces are read a batch at a time, analysed by up to `jobs` threads
// side by side and their results inserted one trace after the other; jobs <=
// 0 runs trace_analyse trace by trace, which needs the least memory (and is
// what a batch falls back to when its scratch cannot be had). With `park`,
// a batch whose data set has a parking replacement open (dataset_park_open)
// parks the results of each trace in it once inserted (node_park), where the
// save puts them when every trace is stored as expected; only for results
// nothing changes before that save but the renumbering.
int analysis_run_list(DataSet *ds, const int *traces, int found, const AnalysisSettings &settings, int jobs,
                      bool park = false);
// Whether a search's coefficients give a storage scale (the largest above
// zero); every path of the analysis asks this one question.
bool analysis_scale_usable(const PacketSearch &search);
// The processors the threads of a run can use (the default number of jobs).
int analysis_jobs_available();
// Calls the busy hook, when one is set, for level `level`.
void analysis_busy(int level);
// Puts every level trace (flag 0x0002 with a BasisBlock of equal packets) into
// frequency order (ORDER_FREQUENCY) or position order (ORDER_POSITION); the
// segments move with their samples. Traces already in that order are not
// distinguished: callers switch only when the view's order changes.
void reorder_coefficients(DataSet *ds, int order);
