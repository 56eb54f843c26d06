// BasisBlocks, energy statistics, and bases built by hand.
#include "analysis/basis.h"

#include "analysis/analyse.h"
#include "data/basis_block.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

constexpr uint16_t RUN_FLAGS = TRACE_LEVEL | TRACE_RECONSTRUCTED; // traces a run extends over
constexpr uint16_t STOP_FLAGS = TRACE_DATA | TRACE_BASIS;         // where a conflict walk stops
// basis_build uses this mask to find where a new basis goes and basis_build_all to step over what
// follows a run, so both have to use the same one.
constexpr uint16_t INSERT_FLAGS = TRACE_LEVEL | TRACE_RECONSTRUCTED | TRACE_BASIS;

// Reads the entry array anew on each call, so callers may load blocks or insert nodes between
// steps. Returns a negative index after the last trace.
int next_trace(DataSet *ds, int trace) {
    NodeEntry *t = ds->directory.entries;
    return node_scan_next(t, t[trace].next, NODE_TRACE);
}

int prev_trace(DataSet *ds, int trace) { return node_scan_prev(ds->directory.entries, trace, NODE_TRACE); }

// An unreadable trace looks like one without flags: it ends a run in basis_build_all and cannot be
// chosen from in basis_choose.
uint16_t flags_of(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    return b ? trace_flags(b) : 0;
}

// Calls visit(first, end) for every segment child of trace (end exclusive).
template <typename Visit> void each_segment(DataSet *ds, int trace, Visit visit) {
    // Segments whose block cannot be read are passed over. The bounds are handed on as stored, so
    // a visitor that indexes samples must clip them itself.
    NodeEntry *t = ds->directory.entries;
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;) {
        const uint8_t *b = dataset_block(ds, s);
        t = ds->directory.entries;
        if (b) visit(static_cast<int>(le_get_s16(b + SEG_FIRST)), static_cast<int>(le_get_s16(b + SEG_END)));
        s = node_scan_next(t, t[s].next, NODE_SEGMENT);
    }
}

// A chosen entry of another level trace conflicts with entry e of the trace
// being chosen from: walking back, one containing e's first sample; walking
// forward, one whose first sample lies inside e.
bool conflicts(DataSet *ds, int trace, const BasisEntry &e, bool backwards) {
    // The two tests differ because packet_analysis stores the levels from long packets to short
    // ones. For e covering 4 to 7, an earlier trace's 0 to 7 contains its first sample, while a
    // later trace's 6 to 7 starts inside it.
    for (int i = backwards ? prev_trace(ds, trace) : next_trace(ds, trace); i >= 0;
         i = backwards ? prev_trace(ds, i) : next_trace(ds, i)) {
        const uint16_t flags = flags_of(ds, i);
        // A data or basis trace marks the edge of this trace's level traces; choices beyond it
        // belong to another analysis and do not matter.
        if (flags & STOP_FLAGS) return false;
        BasisRef ref;
        if (!(flags & TRACE_LEVEL) || basis_find(ds, i, &ref) < 0) continue;
        for (int k = 0; k < ref.packets; ++k) {
            const BasisEntry other = basis_entry_get(ref.block, k);
            if (!(other.flags & BASIS_CHOSEN)) continue;
            if (backwards ? (other.first <= e.first && e.first <= other.last)
                          : (e.first <= other.first && other.first <= e.last))
                return true;
        }
    }
    return false;
}

} // namespace

// The reference is cleared first, so it is defined on failure too. On success block points into
// the data set, not to a copy, and writing through it changes the stored BasisBlock.
int basis_find(DataSet *ds, int trace, BasisRef *ref) {
    ref->node = -1;
    ref->block = nullptr;
    ref->size = 0;
    ref->packets = 0;
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, trace)) return -1;
    NodeEntry *t = ds->directory.entries;
    const int node = node_find_next(t, t[trace].child, NODE_FILTER, ds->file);
    if (node < 0) return -1;
    // Looked up through the directory again, so nothing depends on t still being valid after the
    // search.
    const NodeEntry &e = ds->directory.entries[node];
    // A block that ends before the entries begin counts as no BasisBlock at all.
    if (!e.block || e.size < BASIS_ENTRIES) return -1;
    ref->node = node;
    ref->block = e.block;
    ref->size = e.size;
    ref->packets = basis_packets(e.block, e.size);
    return node;
}

// The index is not checked: i must be below the packet count from basis_find. Unlike a segment's
// end, last is inclusive, so a packet has last - first + 1 samples.
BasisEntry basis_entry_get(const uint8_t *block, int i) {
    const uint8_t *p = block + BASIS_ENTRIES + BASIS_ENTRY_SIZE * i;
    return BasisEntry{le_get16(p + BENTRY_FLAGS),   le_get_s16(p + BENTRY_LEVEL), le_get_s16(p + BENTRY_FREQUENCY),
                      le_get_s16(p + BENTRY_FIRST), le_get_s16(p + BENTRY_LAST),  le_get_f32(p + BENTRY_COST)};
}

void basis_entry_put(uint8_t *block, int i, const BasisEntry &e) {
    uint8_t *p = block + BASIS_ENTRIES + BASIS_ENTRY_SIZE * i;
    le_put16(p + BENTRY_FLAGS, e.flags);
    le_put16(p + BENTRY_LEVEL, static_cast<uint16_t>(e.level));
    le_put16(p + BENTRY_FREQUENCY, static_cast<uint16_t>(e.frequency));
    le_put16(p + BENTRY_FIRST, static_cast<uint16_t>(e.first));
    le_put16(p + BENTRY_LAST, static_cast<uint16_t>(e.last));
    le_put_f32(p + BENTRY_COST, e.cost);
}

// Needs room for BASIS_LABEL_LEN characters in out, which ends in a zero even when the stored
// label fills its field.
void basis_label(const uint8_t *block, char *out) {
    int i = 0;
    for (; i < BASIS_LABEL_LEN - 1 && block[BASIS_LABEL + i]; ++i) out[i] = static_cast<char>(block[BASIS_LABEL + i]);
    out[i] = 0;
}

// Each square is computed in double and rounded to float before it is added, so the order and the
// rounding are part of the result. An empty range gives 0.
float segment_energy(const double *samples, int first, int end) {
    float sum = 0.0f;
    for (int i = first; i < end; ++i) sum += static_cast<float>(samples[i] * samples[i]);
    return sum;
}

// A sum of squares cannot be negative, so -1 clearly marks an unreadable trace or short memory,
// while an empty trace gives 0.
float trace_energy(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return -1.0f;
    const int n = trace_count(b);
    if (n == 0) return 0.0f;
    double *x = coef_load(b, nullptr, 0, n, n);
    if (!x) return -1.0f;
    float sum = segment_energy(x, 0, n);
    mem_free(x);
    return sum;
}

float subset_energy(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return -1.0f;
    const int n = trace_count(b);
    // An empty trace loads nothing and x stays null; the clipping below then leaves every range
    // empty, so x is not read.
    double *x = n > 0 ? coef_load(b, nullptr, 0, n, n) : nullptr;
    if (n > 0 && !x) return -1.0f;
    float sum = 0.0f;
    each_segment(ds, trace, [&](int first, int end) {
        // On 4 samples a segment from -3 to 5 is cut to samples 0 to 3. Segments that overlap
        // count their common samples twice.
        if (first < 0) first = 0;
        if (end > n) end = n;
        sum += segment_energy(x, first, end);
    });
    mem_free(x);
    return sum;
}

void update_subset_energies(DataSet *ds) {
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = next_trace(ds, i)) {
        t = ds->directory.entries;
        // Traces without segments are passed over and keep the subset energy already in their
        // block.
        if (node_scan_next(t, t[i].child, NODE_SEGMENT) < 0) continue;
        BasisRef ref;
        if (basis_find(ds, i, &ref) < 0) continue;
        float e = subset_energy(ds, i);
        le_put_f32(ref.block + BASIS_SUBSET_ENERGY, e);
    }
}

// Samples in the trace divided by samples in its segments: segments of 40 and 24 in a trace of 512
// give 8. No segments, or only empty ones, give 0, and an unreadable trace gives -1.
float compression_ratio(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return -1.0f;
    const int n = trace_count(b);
    long kept = 0;
    bool any = false;
    each_segment(ds, trace, [&](int first, int end) {
        kept += end - first;
        any = true;
    });
    if (!any || kept == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(n) / static_cast<double>(kept));
}

// Toggles the mark of the packet under the sample. Only a conflict returns -1; a sample in no
// packet or a trace that cannot be chosen from returns 0 with nothing changed.
int basis_choose(DataSet *ds, int trace, int sample) {
    if ((flags_of(ds, trace) & TRACE_LEVEL) == 0) return 0;
    if (ds->view && le_get_s16(ds->view + VIEW_COEF_ORDER) != 0) return 0; // frequency order only
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0) return 0;
    for (int k = 0; k < ref.packets; ++k) {
        BasisEntry e = basis_entry_get(ref.block, k);
        if (sample < e.first || sample > e.last) continue;
        // Only setting a mark can create an overlap, so clearing one needs no search of the
        // neighbouring traces.
        if (!(e.flags & BASIS_CHOSEN)) {
            if (conflicts(ds, trace, e, true) || conflicts(ds, trace, e, false)) return -1;
            // conflicts() may have loaded blocks; the entry array pointer is still ref.block.
        }
        e.flags ^= BASIS_CHOSEN;
        basis_entry_put(ref.block, k, e);
        return 0;
    }
    return 0;
}

static int not_covered() {
    analysis_report(MSG_BASIS_NOT_COVERED, 0, 0);
    return -1;
}

// Works in two passes over the run: the first only checks, the second copies. Marks are cleared
// only after the new trace, its block and the value buffer exist, so a failure before that keeps
// the user's choice. The trace last must be reachable from first.
int basis_build(DataSet *ds, int first, int last) {
    // 1-2: count the chosen packets and check that they tile the trace.
    const uint8_t *fb = dataset_block(ds, first);
    if (!fb) return -1;
    const int n = trace_count(fb);
    int k = 0;
    long covered = 0;
    // Handles last as well and then stops; the second pass has to walk in the same way, or the
    // entries copied would not match k.
    for (int i = first; i >= 0; i = i == last ? -1 : next_trace(ds, i)) {
        BasisRef ref;
        if (basis_find(ds, i, &ref) < 0) continue;
        for (int e = 0; e < ref.packets; ++e) {
            const BasisEntry entry = basis_entry_get(ref.block, e);
            if (!(entry.flags & BASIS_CHOSEN)) continue;
            if (entry.first < 0 || entry.last >= n || entry.last < entry.first) return not_covered();
            ++k;
            covered += entry.last - entry.first + 1;
        }
    }
    // Nothing chosen is not an error, and no trace is made.
    if (k == 0) return 0;
    // In 8 samples, packets 0 to 3, 4 to 5 and 6 to 7 add up to 4 + 2 + 2 = 8. The sum alone would
    // not reveal an overlap; it proves a tiling because basis_choose refuses overlapping marks.
    if (covered != n) return not_covered();
    // 3: after the level, reconstruction and basis traces that follow the run.
    int at = last;
    for (int i = next_trace(ds, last); i >= 0 && (flags_of(ds, i) & INSERT_FLAGS); i = next_trace(ds, i)) at = i;
    // 4: the new trace and its block.
    const int made = trace_insert(ds, at, n, 1);
    if (made < 0) return -1;
    const int filter = node_create(&ds->directory, made, NODE_FILTER, basis_block_size(k));
    // Unlike in store_packet_trace, a basis without its block is not kept, so the trace just
    // inserted is removed again.
    if (filter < 0) {
        trace_delete(ds, made);
        return -1;
    }
    uint8_t *block = ds->directory.entries[filter].block;
    le_put16(block + BASIS_COUNT, static_cast<uint16_t>(k));
    BasisRef at_ref;
    // Tag and label come from the trace the new one is inserted after, so the basis names the same
    // filter.
    if (basis_find(ds, at, &at_ref) >= 0)
        for (int i = BASIS_TAG; i < BASIS_LABEL + BASIS_LABEL_LEN; ++i) block[i] = at_ref.block[i];
    uint8_t *nb = dataset_block(ds, made);
    le_put16(nb + TRC_FLAGS, BASIS_USER_FLAGS);
    int32_t *values = trace_read_longs(nb, nullptr, 0, n, n);
    if (!values) {
        trace_delete(ds, made);
        return -1;
    }
    // 5: copy the chosen packets, entry and values, and clear their marks.
    int slot = 0;
    for (int i = first; i >= 0; i = i == last ? -1 : next_trace(ds, i)) {
        BasisRef ref;
        if (basis_find(ds, i, &ref) < 0) continue;
        uint8_t *sb = dataset_block(ds, i);
        int32_t *source = sb ? trace_read_longs(sb, nullptr, 0, n, n) : nullptr;
        for (int e = 0; e < ref.packets; ++e) {
            BasisEntry entry = basis_entry_get(ref.block, e);
            if (!(entry.flags & BASIS_CHOSEN)) continue;
            // Cleared before both writes, so the mark disappears from the source and does not
            // reach the new block.
            entry.flags = 0;
            basis_entry_put(ref.block, e, entry);
            basis_entry_put(block, slot++, entry);
            // Each copied packet sets the new trace's log scale from its source, so the last one
            // copied decides it.
            le_put_f32(nb + TRC_LOG_SCALE, le_get_f32(sb + TRC_LOG_SCALE));
            if (source)
                for (int j = entry.first; j <= entry.last; ++j) values[j] = source[j];
        }
        mem_free(source);
    }
    // The values go into the trace first, because the energy and the statistics below are computed
    // from what is stored there.
    trace_write_longs(nb, values, 0, n);
    mem_free(values);
    // 6: its energy; the total cost of a hand-built basis stays 0.
    le_put_f32(block + BASIS_ENERGY, trace_energy(ds, made));
    trace_statistics(ds, made);
    return 0;
}

int basis_build_all(DataSet *ds) {
    int rc = 0;
    int i = ds->first_trace;
    while (i >= 0) {
        if (!(flags_of(ds, i) & TRACE_LEVEL)) {
            i = next_trace(ds, i);
            continue;
        }
        // From here a run grows over level and reconstructed traces, but last moves only to level
        // traces, so reconstructions at the end do not become its end.
        const int first = i;
        int last = i;
        int j = next_trace(ds, i);
        for (; j >= 0; j = next_trace(ds, j)) {
            const uint16_t flags = flags_of(ds, j);
            if (!(flags & RUN_FLAGS)) break;
            if (flags & TRACE_LEVEL) last = j;
        }
        // A run that fails does not stop the others; the result only records that one did.
        if (basis_build(ds, first, last) != 0) rc = -1;
        // Continue after the run's own traces; a basis built for it sits after them.
        i = next_trace(ds, last);
        while (i >= 0 && !(flags_of(ds, i) & TRACE_LEVEL) && (flags_of(ds, i) & INSERT_FLAGS)) i = next_trace(ds, i);
    }
    // Done once at the end, after all insertions.
    dataset_renumber(ds);
    return rc;
}

void basis_clear_chosen(DataSet *ds) {
    for (int i = ds->first_trace; i >= 0; i = next_trace(ds, i)) {
        BasisRef ref;
        if (basis_find(ds, i, &ref) < 0) continue;
        for (int e = 0; e < ref.packets; ++e) {
            BasisEntry entry = basis_entry_get(ref.block, e);
            // Removes only the chosen bit and keeps any other flags of the entry.
            entry.flags = static_cast<uint16_t>(entry.flags & ~BASIS_CHOSEN);
            basis_entry_put(ref.block, e, entry);
        }
    }
}
