// stats - the statistics pass: per-trace maximum, sum and marked sum, the
// statistics of marked nodes (segments, region lists), their places by
// position and by sum, their percentages, and the data-set totals in the set
// header and the DataSet.
#pragma once
#include "data/dataset.h"

// Marked-node statistics header (segments and region lists, 38 bytes).
inline constexpr int MARK_PLACE_POS = 0;  // 16: place by position, 1 = first, -1 none
inline constexpr int MARK_PLACE_SUM = 2;  // 16: place by sum, 1 = largest, -1 none
inline constexpr int MARK_MAX_ROW = 4;    // 16
inline constexpr int MARK_MAX_TRACE = 6;  // 16: node index
inline constexpr int MARK_MAX_SAMPLE = 8; // 16
inline constexpr int MARK_MAX = 10;       // 32 signed
inline constexpr int MARK_SUM = 14;       // 32 signed
inline constexpr int MARK_PERCENT = 18;   // float32: of the reference total
inline constexpr int MARK_PERCENT2 = 22;  // float32: of the second reference total
inline constexpr int MARK_REL_POS = 26;   // float32: segments only
inline constexpr int MARK_AREA = 30;      // 32 signed
inline constexpr int MARK_DISPLAY = 34;   // 16: bit 0 selected, bit 1 label shown
inline constexpr int MARK_ITEMS = 38;     // items of 8 bytes: row, trace, first, last
inline constexpr int SEG_ROW = 38, SEG_TRACE = 40, SEG_FIRST = 42, SEG_END = 44; // a segment's item (end exclusive)

// What the statistics pass takes from a trace's samples.
struct SampleSummary {
    int32_t max;  // the largest value, or 0 when none is above 0
    int max_pos;  // index of its first sample, -1 when none is above 0
    uint32_t sum; // total of the values, wrapping at 32 bits
};

// The summary of n sample codes (little-endian, from codes) over base, each
// value being base + decoded offset (a missing code reads as the base), the
// sum wrapping at 32 bits: the same as adding and comparing them one by one.
SampleSummary samples_summary(const uint8_t *codes, int n, int32_t base);

// Runs the whole pass over ds. 0, or -1 when the tree has no header or the
// first trace cannot be loaded (the per-trace part has run).
int dataset_statistics(DataSet *ds);
// The per-trace part for one trace: maximum, sum, its segments' statistics,
// places and percentages, marked sum. 0, or -1 when it cannot be loaded.
int trace_statistics(DataSet *ds, int trace);
// The per-trace part for a trace without segments, from its block b alone:
// what trace_statistics stores for it (maximum, its place, sum, a marked sum
// of 0). It touches nothing but b, so other threads may run it on blocks of
// their own.
void trace_statistics_block(uint8_t *b);
// dataset_statistics without its per-trace part, for a data set whose traces
// have no segments and have all had trace_statistics_block: the data-set
// totals, the region lists and their places and percentages. 0 or -1 as
// dataset_statistics.
int dataset_statistics_totals(DataSet *ds);
// Statistics of one segment or region list (largest value, sum, area). 0 or -1.
int mark_statistics(DataSet *ds, int node);
// Places by position and by sum of the nodes of type under parent.
void marks_order(DataSet *ds, int parent, uint8_t type);
