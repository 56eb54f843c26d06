// trace_ops - the small trace-table operations the analysis and editing
// commands use: insert, delete, delete by kind, change flags. Traces are named
// by node index. After changing traces the callers renumber them
// (dataset_renumber) and refresh the statistics of the changed traces.
#pragma once
#include "data/dataset.h"

#include <cstdint>

// Operations of trace_flags_apply.
inline constexpr int TRACE_FLAGS_CLEAR = 0;
inline constexpr int TRACE_FLAGS_SET = 1;
inline constexpr int TRACE_FLAGS_TOGGLE = 2; // clears when every bit is set, else sets

// Inserts a trace of n zero samples after (after = 1) or before (0) reference
// (-1: appended to the root, flags 0x0001). Index, or -1.
int trace_insert(DataSet *ds, int reference, int n, int after);
// trace_insert of a trace made elsewhere: block (TRC_SAMPLES + 2 n bytes, a
// block of the allocator, header and samples complete) becomes the new
// trace's block as it is. On failure the block stays the caller's.
int trace_insert_with(DataSet *ds, int reference, int n, int after, uint8_t *block);
// Deletes trace with its subtree; moves the data set's trace pointers off it.
// Returns the next trace (negative when none).
int trace_delete(DataSet *ds, int trace);
// Deletes the traces directly after trace while their flags share a bit with bits.
void traces_delete_following(DataSet *ds, int trace, uint16_t bits);
// Deletes the traces with rows in [row of first, + count) whose flags share a bit with mask.
void traces_delete_masked(DataSet *ds, int first, int count, uint16_t mask);
// Clears, sets or toggles bits on the traces with rows in [row of first, + count)
// whose flags share a bit with mask.
void trace_flags_apply(DataSet *ds, int first, int count, uint16_t mask, uint16_t bits, int operation);
