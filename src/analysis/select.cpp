// Coefficient selection by energy share, coefficient share and threshold,
// and the reconstruction of transformed traces.
#include "analysis/select.h"

#include <algorithm>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis/filter.h"
#include "analysis/packet.h"
#include "data/basis_block.h"
#include "data/native.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

// Steps along the sibling chain from the entry after trace, so trace must be a valid index.
// Callers treat a negative result as the end of the chain.
int next_trace(DataSet *ds, int trace) {
    NodeEntry *t = ds->directory.entries;
    return node_scan_next(t, t[trace].next, NODE_TRACE);
}

bool has_segments(DataSet *ds, int trace) {
    NodeEntry *t = ds->directory.entries;
    return node_scan_next(t, t[trace].child, NODE_SEGMENT) >= 0;
}

// Segments over the runs. SELECT_OK, or SELECT_ERR at the first that could
// not be made (the ones before it stay).
int segments_from_runs(DataSet *ds, int trace, const ThresholdRun *runs, int found) {
    // Runs are half-open while a segment takes a start and a length: the run 4 .. 7 becomes first
    // 4, length 3. A result of 0 counts as a failure just as a negative one does.
    for (int r = 0; r < found; ++r)
        if (selection_add_segment(ds, trace, runs[r].start, runs[r].end - runs[r].start) <= 0) return SELECT_ERR;
    return SELECT_OK;
}

} // namespace

// Walks the chain twice: once to count the traces from first onward, which bounds the list, and
// once to fill it. The caller frees the list. A null result with *found at 0 means that first has
// no block, count is not positive or memory is short.
int *traces_in_rows(DataSet *ds, int first, int count, int *found) {
    *found = 0;
    const uint8_t *fb = dataset_block(ds, first);
    if (!fb || count <= 0) return nullptr;
    const int r0 = trace_get16(fb, TRC_ROW);
    int room = 0;
    for (int i = first; i >= 0; i = next_trace(ds, i)) ++room;
    auto *list = static_cast<int *>(mem_alloc(sizeof(int) * room));
    if (!list) return nullptr;
    for (int i = first; i >= 0; i = next_trace(ds, i)) {
        const uint8_t *b = dataset_block(ds, i);
        if (!b) continue;
        const int row = trace_get16(b, TRC_ROW);
        // The early stop relies on rows ascending along the chain. With r0 = 10 and count = 3,
        // rows 10 to 12 are listed and the first trace at row 13 or beyond ends the walk.
        if (row >= r0 + count) break;
        if (row >= r0) list[(*found)++] = i;
    }
    return list;
}

// Returns the new entry's index, or passes on a result of zero or less from node_add_segment, so
// callers must test for <= 0 and not just for a negative value.
int selection_add_segment(DataSet *ds, int trace, int first, int length) {
    const int segment = node_add_segment(ds, trace, first, length);
    if (segment <= 0) return segment;
    uint8_t *b = ds->directory.entries[segment].block;
    if (b) le_put16(b + MARK_DISPLAY, static_cast<uint16_t>(le_get16(b + MARK_DISPLAY) + 1));
    return segment;
}

int selection_clear(DataSet *ds, int trace) {
    if (!node_valid(ds->directory.entries, ds->directory.count, trace)) return SELECT_ERR;
    for (;;) {
        // The directory pointer and the first segment are looked up afresh on each pass, because
        // the deletion at the end of the previous pass changed the chain that a saved index would
        // continue from.
        NodeEntry *t = ds->directory.entries;
        const int s = node_scan_next(t, t[trace].child, NODE_SEGMENT);
        if (s < 0) return SELECT_OK;
        node_delete(t, s);
    }
}

// Sorts by falling energy to mark what is kept, then sorts back by index to read off the runs. For
// x = 1, 3, 2, 0 the energies are 1, 9, 4, 0 with total 14; a share of 95 gives the target 13.3,
// so 9 and 4 are kept (sum 13), adding 1 would pass the target, and the result is the single run 1
// .. 3, end exclusive. entries needs room for n records.
int energy_runs(const double *x, int n, float share, int count, CoefEntry *entries, ThresholdRun *runs) {
    float total = 0.0f;
    for (int i = 0; i < n; ++i) {
        entries[i] = CoefEntry{static_cast<int16_t>(i), static_cast<float>(x[i] * x[i]), 0};
        total = total + entries[i].energy;
    }
    const float target = static_cast<float>(static_cast<double>(total) * share / 100.0);
    std::sort(entries, entries + n, [](const CoefEntry &a, const CoefEntry &c) { return a.energy > c.energy; });
    // A positive target takes precedence over count. The count branch is reached when the share is
    // 0, and also when the total energy is 0; with count 0 nothing is then kept.
    if (target > 0.0f) {
        float s = 0.0f;
        for (int i = 0; i < n; ++i) {
            s = s + entries[i].energy;
            // The test comes before the mark, so the coefficient that would carry the sum past the
            // target is left out. Among equal energies at the cut, the sort leaves open which one
            // is kept.
            if (s > target) break;
            entries[i].keep = 1;
        }
    } else if (count > 0) {
        for (int i = 0; i < n && i < count; ++i) entries[i].keep = 1;
    }
    // Restoring index order is what makes neighbouring entries neighbouring coefficients; without
    // it the scan below would join unrelated positions into runs.
    std::sort(entries, entries + n, [](const CoefEntry &a, const CoefEntry &c) { return a.index < c.index; });
    // Sorted by index, entry i is coefficient i: the runs of kept entries.
    int found = 0;
    for (int i = 0; i < n;) {
        if (!entries[i].keep) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && entries[i].keep) ++i;
        runs[found++] = ThresholdRun{static_cast<int16_t>(start), static_cast<int16_t>(i)};
    }
    return found;
}

// A share of 0 selects by count, since the target in energy_runs is then 0. An empty trace
// succeeds without adding a segment.
int select_by_energy_or_count(DataSet *ds, int trace, float share, int count) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n == 0) return SELECT_OK;
    double *x = coef_load(b, nullptr, 0, n, n);
    auto *entries = static_cast<CoefEntry *>(mem_alloc(sizeof(CoefEntry) * n));
    // Runs are separated by at least one dropped coefficient, so n values give at most (n + 1) / 2
    // of them: for n = 5, positions 0, 2 and 4 make 3 runs, which is 5 / 2 + 1.
    auto *runs = static_cast<ThresholdRun *>(mem_alloc(sizeof(ThresholdRun) * (n / 2 + 1)));
    int rc = x && entries && runs ? SELECT_OK : SELECT_ERR;
    if (rc == SELECT_OK) rc = segments_from_runs(ds, trace, runs, energy_runs(x, n, share, count, entries, runs));
    mem_free(runs);
    mem_free(entries);
    mem_free(x);
    return rc;
}

// Finds half-open runs of values at or above threshold percent of maximum. The end samples 0 and n
// - 1 are not tested and belong to no run. Runs beyond capacity are dropped.
int threshold_runs(const int64_t *values, int n, float threshold, int64_t maximum, ThresholdRun *runs, int capacity) {
    // The limit is cut to a whole number: a maximum of 1000 and a threshold of 25 give 250. A
    // limit of 0, as from a trace of zeros, admits all the inner samples.
    const int64_t limit = static_cast<int64_t>(static_cast<double>(static_cast<float>(maximum)) * threshold / 100.0);
    int found = 0;
    bool inside = false;
    int start = 0;
    for (int i = 1; i <= n - 2; ++i) {
        if (!inside && values[i] >= limit) {
            start = i;
            inside = true;
        } else if (inside && values[i] < limit) {
            if (found < capacity) runs[found++] = ThresholdRun{static_cast<int16_t>(start), static_cast<int16_t>(i)};
            inside = false;
        }
    }
    // A run still open after the last tested sample is closed at n - 1, exclusive: with n = 8 and
    // a run from 4, it covers samples 4, 5 and 6.
    if (inside && found < capacity)
        runs[found++] = ThresholdRun{static_cast<int16_t>(start), static_cast<int16_t>(n - 1)};
    return found;
}

// The threshold applies to squares, so 25 percent corresponds to half the peak amplitude. Widening
// before the multiplication matters: the square of a 32-bit value can reach 2^62. The maximum
// includes the two end samples, although no run can.
int square_runs(const int32_t *v, int n, float threshold, int64_t *squares, ThresholdRun *runs) {
    int64_t maximum = INT64_MIN;
    for (int i = 0; i < n; ++i) {
        squares[i] = static_cast<int64_t>(v[i]) * v[i];
        if (squares[i] > maximum) maximum = squares[i];
    }
    return threshold_runs(squares, n, threshold, maximum, runs, n / 2 + 1);
}

int select_by_threshold(DataSet *ds, int trace, float threshold) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n == 0) return SELECT_OK;
    int32_t *v = trace_read_longs(b, nullptr, 0, n, n);
    auto *squares = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * n));
    auto *runs = static_cast<ThresholdRun *>(mem_alloc(sizeof(ThresholdRun) * (n / 2 + 1)));
    int rc = v && squares && runs ? SELECT_OK : SELECT_ERR;
    if (rc == SELECT_OK) rc = segments_from_runs(ds, trace, runs, square_runs(v, n, threshold, squares, runs));
    mem_free(v);
    mem_free(squares);
    mem_free(runs);
    return rc;
}

// The share is a percentage and the result is rounded towards zero: 2.5 percent of 100
// coefficients gives 2.
int select_count(const AnalysisSettings &settings, int n) {
    return static_cast<int>(n * static_cast<double>(settings.count_share) / 100.0);
}

// Traces without a block or without either flag, and under the energy rule those without a basis,
// return SELECT_OK before the clearing call, so a run over many traces simply passes them by.
int select_one(DataSet *ds, int trace, const AnalysisSettings &settings) {
    const int16_t rule = settings.selection_rule;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || !(trace_flags(b) & (TRACE_LEVEL | TRACE_BASIS))) return SELECT_OK;
    const int n = trace_count(b);
    BasisRef ref;
    if (rule == RULE_ENERGY && basis_find(ds, trace, &ref) < 0) return SELECT_OK;
    node_clear_region(ds, trace, 0, 1, n);
    if (rule == RULE_ENERGY) return select_by_energy_or_count(ds, trace, settings.energy_share, 0);
    if (rule == RULE_COUNT) return select_by_energy_or_count(ds, trace, 0.0f, select_count(settings, n));
    // A rule other than energy or count ends up here, so the threshold serves as the default.
    return select_by_threshold(ds, trace, settings.threshold);
}

int selection_auto(DataSet *ds, int first, int count, const AnalysisSettings &settings, int jobs) {
    int found = 0;
    int *traces = traces_in_rows(ds, first, count, &found);
    // A null list is an error only if the first trace has no block. Otherwise found is 0, no trace
    // is processed and the statistics are still refreshed.
    if (!traces && !dataset_block(ds, first)) return SELECT_ERR;
    // A trace whose values or table cannot be had gets no segments; the
    // selection goes on with the next one.
    if (jobs >= 1)
        select_run_list(ds, traces, found, settings, jobs);
    else
        for (int k = 0; k < found; ++k) select_one(ds, traces[k], settings);
    mem_free(traces);
    dataset_statistics(ds);
    update_subset_energies(ds);
    return SELECT_OK;
}

// Copies only the positions covered by segments and leaves the rest of kept untouched, so the
// caller must pass it zeroed. Overlapping segments do no harm, as they copy the same values.
void kept_coefficients(DataSet *ds, int trace, const double *c, int n, double *kept) {
    NodeEntry *t = ds->directory.entries;
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;
         s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
        const uint8_t *sb = dataset_block(ds, s);
        // Fetched again after dataset_block, so the step to the next segment does not use a
        // pointer taken before that call.
        t = ds->directory.entries;
        if (!sb) continue;
        const int first = std::max<int>(0, le_get_s16(sb + SEG_FIRST));
        const int end = std::min<int>(n, le_get_s16(sb + SEG_END));
        for (int i = first; i < end; ++i) kept[i] = c[i];
    }
}

// Depth of the deepest listed packet, capped at the level where packets have one sample. For
// length 256 the cap is 8; packets at levels 3 and 5 give 5. An empty list gives 0, a tree of the
// root alone.
int reconstruct_depth(const uint8_t *basis, int packets, int length) {
    int full = 0;
    while ((1 << full) < length) ++full;
    int deepest = 0;
    for (int e = 0; e < packets; ++e) deepest = std::max<int>(deepest, basis_entry_get(basis, e).level);
    return std::min(full, deepest);
}

void reconstruct_fill(PacketNode *root, const uint8_t *basis, int packets, const double *from, int n) {
    // A full tree holds its records in heap order: the packet of level l and
    // frequency f is record 2^l - 1 + f, the one packet_find would find.
    int depth = 0;
    for (const PacketNode *p = root; p->child0; p = p->child0) ++depth;
    for (int e = 0; e < packets; ++e) {
        const BasisEntry entry = basis_entry_get(basis, e);
        // The level is checked before it is used as a shift count, and the frequency against that
        // level's 2^level packets. Level 3, frequency 5 is then record 7 + 5 = 12.
        const bool held =
            entry.level >= 0 && entry.level <= depth && entry.frequency >= 0 && entry.frequency < (1 << entry.level);
        PacketNode *node = held ? root + ((1 << entry.level) - 1 + entry.frequency) : nullptr;
        // A packet the tree does not have, or one that does not fit its
        // node or the trace, ends the filling.
        if (!node || entry.last - entry.first + 1 != node->length || entry.first < 0 || entry.last >= n) break;
        std::copy(from + entry.first, from + entry.last + 1, node->coefficients);
    }
}

// Places the new trace behind the unbroken row of reconstructed traces that follows the source, so
// repeated reconstructions stay in the order they were made. Returns the new index; with renumber
// false the caller has to renumber.
int reconstruct_store(DataSet *ds, int trace, const double *signal, int length, bool renumber) {
    int at = trace;
    for (int i = next_trace(ds, trace); i >= 0; i = next_trace(ds, i)) {
        const uint8_t *ib = dataset_block(ds, i);
        if (!ib || !(trace_flags(ib) & TRACE_RECONSTRUCTED)) break;
        at = i;
    }
    const int made = trace_insert(ds, at, length, 1);
    if (made < 0) return SELECT_ERR;
    uint8_t *nb = dataset_block(ds, made);
    le_put16(nb + TRC_FLAGS, RECONSTRUCTION_FLAGS);
    coef_store(nb, signal, 0, length, 1.0f);
    trace_statistics(ds, made);
    if (renumber) dataset_renumber(ds);
    return made;
}

int reconstruct_trace(DataSet *ds, int trace, uint16_t options) {
    // Old reconstructions are deleted before the block is fetched, so the pointer is not held
    // across the deletion.
    if (options & RECONSTRUCT_REPLACE) traces_delete_following(ds, trace, TRACE_RECONSTRUCTED);
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n < 1) return SELECT_ERR;
    // The tree needs a power of two, so the signal has the largest one not above n: a trace of 300
    // gives 256.
    int length = 1;
    while (length * 2 <= n) length *= 2;
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0) return SELECT_ERR;
    char label[BASIS_LABEL_LEN];
    basis_label(ref.block, label);
    Filter *low, *high;
    if (filter_pair_make(label, &low, &high) != FILTER_OK) {
        analysis_report(MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_FILTER, 0);
        return SELECT_ERR;
    }
    PacketNode *root = packet_tree_new(length, reconstruct_depth(ref.block, ref.packets, length));
    double *c = coef_load(b, nullptr, 0, n, n);
    double *kept = nullptr;
    int rc = root && c ? SELECT_OK : SELECT_ERR;
    bool short_of_memory = rc != SELECT_OK;
    // Without segments kept stays null and the full set of coefficients is used, even when only
    // kept ones were asked for.
    if (rc == SELECT_OK && (options & RECONSTRUCT_KEPT_ONLY) && has_segments(ds, trace)) {
        kept = static_cast<double *>(mem_alloc(sizeof(double) * n));
        if (!kept) {
            rc = SELECT_ERR;
            short_of_memory = true;
        }
        if (kept) kept_coefficients(ds, trace, c, n, kept);
    }
    if (rc == SELECT_OK) {
        const double *from = kept ? kept : c;
        // Filling must come first and needs the cleared arrays of a new tree: packet_reconstruct
        // adds children into their parents, so empty nodes below a listed packet contribute zero
        // and leave its values intact.
        reconstruct_fill(root, ref.block, ref.packets, from, n);
        if (packet_reconstruct(root, low, high) != PACKET_OK) rc = SELECT_ERR;
    }
    int made = SELECT_ERR;
    if (rc == SELECT_OK) {
        made = reconstruct_store(ds, trace, root->coefficients, length, true);
        short_of_memory = made < 0;
    }
    mem_free(kept);
    mem_free(c);
    packet_tree_free(root);
    filter_pair_free(&low, &high);
    if (short_of_memory)
        analysis_report(MSG_ANALYSIS_REFUSED, made < 0 ? analysis_no_room(ds) : MSG_ANALYSIS_NO_MEMORY, 0);
    return made >= 0 ? made : SELECT_ERR;
}

int reconstruct_one(DataSet *ds, int trace, uint16_t options) {
    // A trace of the run may have gone with an earlier reconstruction, its
    // slot perhaps reused: only traces still carrying a packet list count.
    if (ds->directory.entries[trace].type != NODE_TRACE) return SELECT_OK;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || !(trace_flags(b) & TRACE_PACKETS)) return SELECT_OK;
    // As in the analysis run: the room to save is kept free meanwhile.
    SaveRoom room;
    if (!save_room_hold(&room, ds, 1)) {
        analysis_report(MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_MEMORY, 0);
        return SELECT_ERR;
    }
    // Turns the new trace's index into a plain status, since the loop in reconstruct_range goes on
    // only while it sees SELECT_OK.
    const int rc = reconstruct_trace(ds, trace, options) < 0 ? SELECT_ERR : SELECT_OK;
    save_room_release(&room);
    return rc;
}

int reconstruct_range(DataSet *ds, int first, int count, uint16_t options, int jobs) {
    int found = 0;
    // The list is fixed before any trace is inserted, so new reconstructions are not taken up as
    // sources. Unlike selection_auto, a null list is an error here, including for a count of 0.
    int *traces = traces_in_rows(ds, first, count, &found);
    if (!traces) return SELECT_ERR;
    int rc = SELECT_OK;
    if (jobs >= 1)
        rc = reconstruct_run_list(ds, traces, found, options, jobs);
    else
        for (int k = 0; k < found && rc == SELECT_OK; ++k) rc = reconstruct_one(ds, traces[k], options);
    mem_free(traces);
    // Runs after a failure too, since traces made before it remain in the data set.
    dataset_statistics(ds);
    return rc;
}
