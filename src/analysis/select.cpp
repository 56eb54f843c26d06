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

// One coefficient of the selection table.
struct CoefEntry {
    int16_t index;
    float energy; // the square, rounded to float32
    int16_t keep;
};

int next_trace(DataSet *ds, int trace) {
    NodeEntry *t = ds->directory.entries;
    return node_scan_next(t, t[trace].next, NODE_TRACE);
}

bool has_segments(DataSet *ds, int trace) {
    NodeEntry *t = ds->directory.entries;
    return node_scan_next(t, t[trace].child, NODE_SEGMENT) >= 0;
}

// Segments over the runs of kept entries (sorted by index).
int segments_from_entries(DataSet *ds, int trace, const CoefEntry *entries, int n) {
    for (int i = 0; i < n;) {
        if (!entries[i].keep) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && entries[i].keep) ++i;
        if (selection_add_segment(ds, trace, entries[start].index, i - start) <= 0) return SELECT_ERR;
    }
    return SELECT_OK;
}

} // namespace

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
        if (row >= r0 + count) break;
        if (row >= r0) list[(*found)++] = i;
    }
    return list;
}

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
        NodeEntry *t = ds->directory.entries;
        const int s = node_scan_next(t, t[trace].child, NODE_SEGMENT);
        if (s < 0) return SELECT_OK;
        node_delete(t, s);
    }
}

int select_by_energy_or_count(DataSet *ds, int trace, float share, int count) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n == 0) return SELECT_OK;
    double *x = coef_load(b, nullptr, 0, n, n);
    auto *entries = static_cast<CoefEntry *>(mem_alloc(sizeof(CoefEntry) * n));
    int rc = x && entries ? SELECT_OK : SELECT_ERR;
    if (rc == SELECT_OK) {
        float total = 0.0f;
        for (int i = 0; i < n; ++i) {
            entries[i] = CoefEntry{static_cast<int16_t>(i), static_cast<float>(x[i] * x[i]), 0};
            total = total + entries[i].energy;
        }
        const float target = static_cast<float>(static_cast<double>(total) * share / 100.0);
        std::sort(entries, entries + n, [](const CoefEntry &a, const CoefEntry &c) { return a.energy > c.energy; });
        if (target > 0.0f) {
            float s = 0.0f;
            for (int i = 0; i < n; ++i) {
                s = s + entries[i].energy;
                if (s > target) break;
                entries[i].keep = 1;
            }
        } else if (count > 0) {
            for (int i = 0; i < n && i < count; ++i) entries[i].keep = 1;
        }
        std::sort(entries, entries + n, [](const CoefEntry &a, const CoefEntry &c) { return a.index < c.index; });
        rc = segments_from_entries(ds, trace, entries, n);
    }
    mem_free(entries);
    mem_free(x);
    return rc;
}

int threshold_runs(const int64_t *values, int n, float threshold, int64_t maximum, ThresholdRun *runs, int capacity) {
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
    if (inside && found < capacity)
        runs[found++] = ThresholdRun{static_cast<int16_t>(start), static_cast<int16_t>(n - 1)};
    return found;
}

int select_by_threshold(DataSet *ds, int trace, float threshold) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n == 0) return SELECT_OK;
    int32_t *v = trace_read_longs(b, nullptr, 0, n, n);
    auto *squares = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * n));
    const int capacity = n / 2 + 1;
    auto *runs = static_cast<ThresholdRun *>(mem_alloc(sizeof(ThresholdRun) * capacity));
    int rc = v && squares && runs ? SELECT_OK : SELECT_ERR;
    if (rc == SELECT_OK) {
        int64_t maximum = INT64_MIN;
        for (int i = 0; i < n; ++i) {
            squares[i] = static_cast<int64_t>(v[i]) * v[i];
            if (squares[i] > maximum) maximum = squares[i];
        }
        const int found = threshold_runs(squares, n, threshold, maximum, runs, capacity);
        for (int r = 0; r < found && rc == SELECT_OK; ++r)
            if (selection_add_segment(ds, trace, runs[r].start, runs[r].end - runs[r].start) <= 0) rc = SELECT_ERR;
    }
    mem_free(v);
    mem_free(squares);
    mem_free(runs);
    return rc;
}

int selection_auto(DataSet *ds, int first, int count, const AnalysisSettings &settings) {
    const int16_t rule = settings.selection_rule;
    int found = 0;
    int *traces = traces_in_rows(ds, first, count, &found);
    if (!traces && !dataset_block(ds, first)) return SELECT_ERR;
    for (int k = 0; k < found; ++k) {
        const int trace = traces[k];
        const uint8_t *b = dataset_block(ds, trace);
        if (!b || !(trace_flags(b) & (TRACE_LEVEL | TRACE_BASIS))) continue;
        const int n = trace_count(b);
        BasisRef ref;
        if (rule == RULE_ENERGY && basis_find(ds, trace, &ref) < 0) continue;
        node_clear_region(ds, trace, 0, 1, n);
        // A trace whose values or table cannot be had gets no segments; the
        // selection goes on with the next one.
        if (rule == RULE_ENERGY)
            select_by_energy_or_count(ds, trace, settings.energy_share, 0);
        else if (rule == RULE_COUNT)
            select_by_energy_or_count(ds, trace, 0.0f,
                                      static_cast<int>(n * static_cast<double>(settings.count_share) / 100.0));
        else
            select_by_threshold(ds, trace, settings.threshold);
    }
    mem_free(traces);
    dataset_statistics(ds);
    update_subset_energies(ds);
    return SELECT_OK;
}

int reconstruct_trace(DataSet *ds, int trace, uint16_t options) {
    if (options & RECONSTRUCT_REPLACE) traces_delete_following(ds, trace, TRACE_RECONSTRUCTED);
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return SELECT_ERR;
    const int n = trace_count(b);
    if (n < 1) return SELECT_ERR;
    int length = 1, depth = 0;
    while (length * 2 <= n) {
        length *= 2;
        ++depth;
    }
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0) return SELECT_ERR;
    char label[BASIS_LABEL_LEN];
    basis_label(ref.block, label);
    Filter *low, *high;
    if (filter_pair_make(label, &low, &high) != FILTER_OK) {
        analysis_report(MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_FILTER, 0);
        return SELECT_ERR;
    }
    PacketNode *root = packet_tree_new(length, depth);
    double *c = coef_load(b, nullptr, 0, n, n);
    double *kept = nullptr;
    int rc = root && c ? SELECT_OK : SELECT_ERR;
    bool short_of_memory = rc != SELECT_OK;
    if (rc == SELECT_OK && (options & RECONSTRUCT_KEPT_ONLY) && has_segments(ds, trace)) {
        kept = static_cast<double *>(mem_alloc(sizeof(double) * n));
        if (!kept) {
            rc = SELECT_ERR;
            short_of_memory = true;
        }
        NodeEntry *t = ds->directory.entries;
        for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); kept && s >= 0;
             s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
            const uint8_t *sb = dataset_block(ds, s);
            t = ds->directory.entries;
            if (!sb) continue;
            const int first = std::max<int>(0, le_get_s16(sb + SEG_FIRST));
            const int end = std::min<int>(n, le_get_s16(sb + SEG_END));
            for (int i = first; i < end; ++i) kept[i] = c[i];
        }
    }
    if (rc == SELECT_OK) {
        const double *from = kept ? kept : c;
        for (int e = 0; e < ref.packets; ++e) {
            const BasisEntry entry = basis_entry_get(ref.block, e);
            PacketNode *node = packet_find(root, entry.level, entry.frequency);
            // A packet the tree does not have, or one that does not fit its
            // node or the trace, ends the filling.
            if (!node || entry.last - entry.first + 1 != node->length || entry.first < 0 || entry.last >= n) break;
            std::copy(from + entry.first, from + entry.last + 1, node->coefficients);
        }
        if (packet_reconstruct(root, low, high) != PACKET_OK) rc = SELECT_ERR;
    }
    int made = SELECT_ERR;
    if (rc == SELECT_OK) {
        int at = trace;
        for (int i = next_trace(ds, trace); i >= 0; i = next_trace(ds, i)) {
            const uint8_t *ib = dataset_block(ds, i);
            if (!ib || !(trace_flags(ib) & TRACE_RECONSTRUCTED)) break;
            at = i;
        }
        made = trace_insert(ds, at, length, 1);
        short_of_memory = made < 0;
        if (made >= 0) {
            uint8_t *nb = dataset_block(ds, made);
            le_put16(nb + TRC_FLAGS, RECONSTRUCTION_FLAGS);
            coef_store(nb, root->coefficients, 0, length, 1.0f);
            trace_statistics(ds, made);
            dataset_renumber(ds);
        }
    }
    mem_free(kept);
    mem_free(c);
    packet_tree_free(root);
    filter_pair_free(&low, &high);
    if (short_of_memory)
        analysis_report(MSG_ANALYSIS_REFUSED, made < 0 ? analysis_no_room(ds) : MSG_ANALYSIS_NO_MEMORY, 0);
    return made >= 0 ? made : SELECT_ERR;
}

int reconstruct_range(DataSet *ds, int first, int count, uint16_t options) {
    int found = 0;
    int *traces = traces_in_rows(ds, first, count, &found);
    if (!traces) return SELECT_ERR;
    int rc = SELECT_OK;
    for (int k = 0; k < found && rc == SELECT_OK; ++k) {
        // A trace of the run may have gone with an earlier reconstruction,
        // its slot perhaps reused: only traces still carrying a packet list count.
        if (ds->directory.entries[traces[k]].type != NODE_TRACE) continue;
        const uint8_t *b = dataset_block(ds, traces[k]);
        if (!b || !(trace_flags(b) & TRACE_PACKETS)) continue;
        // As in the analysis run: the room to save is kept free meanwhile.
        void *save_room = mem_alloc(static_cast<std::size_t>(dataset_save_room(ds, 1)));
        if (!save_room) {
            analysis_report(MSG_ANALYSIS_REFUSED, MSG_ANALYSIS_NO_MEMORY, 0);
            rc = SELECT_ERR;
            break;
        }
        if (reconstruct_trace(ds, traces[k], options) < 0) rc = SELECT_ERR;
        mem_free(save_room);
    }
    mem_free(traces);
    dataset_statistics(ds);
    return rc;
}
