// The analysis run of one trace: padding, decomposition, search, and the
// level and best-basis traces with their BasisBlocks; the reordering of level
// traces between frequency order and position order.
#include "analysis/analyse.h"

#include <algorithm>
#include <cstring>

#include "analysis/basis.h"
#include "analysis/cost.h"
#include "analysis/filter.h"
#include "analysis/select.h"
#include "data/basis_block.h"
#include "data/native.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

// Shared by every analysis in the process, not kept per data set. While null, analysis_report does
// nothing and callers learn of a failure from the return code alone.
AnalysisReport report_hook = nullptr;
AnalysisBusy busy_hook = nullptr;

// Everything one analysis holds, released together.
struct Run {
    // All members start out empty, so the destructor finds defined values at whichever early
    // return of packet_analysis ends the run.
    Filter *low = nullptr, *high = nullptr;
    PacketSearch search{};
    double *out = nullptr;
    ~Run() {
        packet_tree_free(search.root);
        filter_pair_free(&low, &high);
        mem_free(out);
    }
};

// Reports and yields the error code in one statement. The first line is fixed and line2 gives the
// reason; the too-long box of trace_analyse fills all three lines and so does not go through here.
int refuse(int line2) {
    analysis_report(MSG_ANALYSIS_REFUSED, line2, 0);
    return ANALYSIS_ERR;
}

// Permutes the segments of a trace of n samples as its samples were permuted:
// sample i moved to to[i].
void permute_segments(DataSet *ds, int trace, int n, const int *to) {
    // One byte per sample, marked in the old order and moved in the new. Segment ends cannot
    // simply be mapped, because a permutation may split a segment: with two packets of two
    // samples, samples 0 and 1 in frequency order go to positions 0 and 2, so one segment becomes
    // two.
    auto *marked = static_cast<uint8_t *>(mem_alloc(n));
    auto *moved = static_cast<uint8_t *>(mem_alloc(n));
    if (marked && moved) {
        bool any = false;
        NodeEntry *t = ds->directory.entries;
        for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;
             s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
            const uint8_t *b = dataset_block(ds, s);
            // Read again after dataset_block, so that the loop step does not follow a pointer from
            // before the call.
            t = ds->directory.entries;
            if (!b) continue;
            int first = le_get_s16(b + SEG_FIRST), end = le_get_s16(b + SEG_END);
            // Segment ends are exclusive. Parts outside 0 to n - 1 are cut off, and overlapping
            // segments merge in the map.
            for (int i = first < 0 ? 0 : first; i < end && i < n; ++i) marked[i] = 1;
            any = true;
        }
        // The old segments go only after all of them have been read into the map. If clearing
        // fails, no new ones are added.
        if (any && selection_clear(ds, trace) == SELECT_OK) {
            for (int i = 0; i < n; ++i) moved[to[i]] = marked[i];
            for (int i = 0; i < n;) {
                if (!moved[i]) {
                    ++i;
                    continue;
                }
                // Each unbroken run of marks becomes one segment, given as start and length: 0 1 1
                // 0 1 yields (1, 2) and (4, 1).
                int start = i;
                while (i < n && moved[i]) ++i;
                if (selection_add_segment(ds, trace, start, i - start) <= 0) break;
            }
        }
    }
    mem_free(marked);
    mem_free(moved);
}

// Reorders one level trace; other traces are left alone.
void reorder_trace(DataSet *ds, int trace, int order) {
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0 || ref.packets < 1) return;
    uint8_t *b = dataset_block(ds, trace);
    if (!b) return;
    // Entry 0 gives the packet length m for the whole trace. Here only the total m * k is compared
    // with n; the loop below checks each entry against m.
    const int n = trace_count(b);
    const int k = ref.packets;
    BasisEntry e0 = basis_entry_get(ref.block, 0);
    const int m = e0.last - e0.first + 1;
    if (m < 1 || static_cast<long>(m) * k != n) return;
    // The samples are permuted from v into w, not in place, since a destination may still hold a
    // sample that has not been moved.
    int32_t *v = trace_read_longs(b, nullptr, 0, n, n);
    auto *w = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * n));
    auto *to = static_cast<int *>(mem_alloc(sizeof(int) * n));
    auto *hit = static_cast<uint8_t *>(mem_alloc(n));
    if (v && w && to && hit) {
        // The entries must be the K packets of one level, each once: then
        // `to` is a permutation (a damaged block leaves the trace alone).
        bool sound = true;
        for (int e = 0; e < k && sound; ++e) {
            const BasisEntry entry = basis_entry_get(ref.block, e);
            const int f = entry.frequency;
            // With f below k and j below m, both index formulas stay within 0 to n - 1, so the
            // writes to hit and to stay inside their arrays.
            sound = f >= 0 && f < k && entry.last - entry.first + 1 == m;
            for (int j = 0; j < m && sound; ++j) {
                // Frequency order keeps packet f at [m f, m f + m); position
                // order interleaves the packets sample by sample.
                const int freq_index = j + m * f, pos_index = f + j * k;
                // With m = 2 and k = 4, packet 1 has its samples at 2 and 3 in frequency order and
                // at 1 and 5 in position order. The two directions are inverses, so switching
                // there and back restores the trace.
                const int from = order == ORDER_POSITION ? freq_index : pos_index;
                const int dest = order == ORDER_POSITION ? pos_index : freq_index;
                // A destination met twice means that two entries name the same frequency. Since m
                // * k equals n, no repeats also means that no destination is left out.
                sound = !hit[dest];
                hit[dest] = 1;
                to[from] = dest;
            }
        }
        if (sound) {
            // Nothing in the data set is written before this point. The BasisBlock is not
            // rewritten: its first and last stay in frequency order, which is why basis_choose
            // refuses to work in position order.
            for (int i = 0; i < n; ++i) w[to[i]] = v[i];
            trace_write_longs(b, w, 0, n);
            permute_segments(ds, trace, n, to);
        }
    }
    mem_free(hit);
    mem_free(v);
    mem_free(w);
    mem_free(to);
}

} // namespace

bool analysis_scale_usable(const PacketSearch &search) { return packet_scale_usable(&search); }

void analysis_set_report(AnalysisReport report) { report_hook = report; }
void analysis_report(int line1, int line2, int line3) {
    if (report_hook) report_hook(line1, line2, line3);
}
void analysis_set_busy(AnalysisBusy busy) { busy_hook = busy; }
void analysis_busy(int level) {
    if (busy_hook) busy_hook(level);
}

// One walk over the list fills both the BasisBlock and out. Places of out that no packet covers
// keep what they held before the call, so the list has to tile the whole trace.
int store_packet_trace(DataSet *ds, int after, double *out, int n, const PacketCell *list, const char *label,
                       double scale, uint16_t flags) {
    const int trace = trace_insert(ds, after, n, 1);
    if (trace < 0) return ANALYSIS_ERR;
    const int k = packet_list_length(list);
    // The block is sized for every listed packet, so count cannot run past it even when some
    // packets are skipped below.
    const int filter = node_create(&ds->directory, trace, NODE_FILTER, basis_block_size(k));
    uint8_t *block = filter >= 0 ? ds->directory.entries[filter].block : nullptr;
    if (block) {
        block[BASIS_TAG] = BASIS_TAG_VALUE;
        // Copies at most BASIS_LABEL_LEN - 1 characters, the same limit up to which basis_label
        // reads them back.
        for (int i = 0; i < BASIS_LABEL_LEN - 1 && label[i]; ++i)
            block[BASIS_LABEL + i] = static_cast<uint8_t>(label[i]);
    } else {
        flags = static_cast<uint16_t>(flags & ~(TRACE_PACKETS | TRACE_PACKETS_TOO));
    }
    float energy = 0.0f, cost = 0.0f;
    int count = 0;
    for (const PacketCell *c = list; c; c = c->next) {
        const PacketNode *node = c->node;
        // Packets of one length lie side by side by frequency: frequency 3 with length 4 covers 12
        // to 15. A packet that does not fit in n gets neither an entry nor samples.
        const int first = node->frequency * node->length;
        if (first < 0 || first + node->length > n) continue;
        if (block) {
            BasisEntry e{0,
                         node->level,
                         node->frequency,
                         static_cast<int16_t>(first),
                         static_cast<int16_t>(first + node->length - 1),
                         static_cast<float>(node->cost)};
            basis_entry_put(block, count, e);
            // The sums are rounded to float at every addition. Summing in double and rounding once
            // could change the stored bits.
            cost = static_cast<float>(cost + node->cost);
            energy = static_cast<float>(energy + cost_energy(node));
            ++count;
            // Written after each entry, so the count in the block covers just the entries filled
            // in, without skipped packets.
            le_put16(block + BASIS_COUNT, static_cast<uint16_t>(count));
        }
        // Outside the block test, because the coefficients are stored even when there is no
        // BasisBlock.
        std::memcpy(out + first, node->coefficients, sizeof(double) * node->length);
    }
    if (block) {
        le_put_f32(block + BASIS_ENERGY, energy);
        le_put_f32(block + BASIS_COST, cost);
    }
    uint8_t *b = dataset_block(ds, trace);
    coef_store(b, out, 0, n, static_cast<float>(scale));
    le_put16(b + TRC_FLAGS, flags);
    trace_statistics(ds, trace);
    return trace;
}

// Filter, depth, search and scale are all checked before the first trace is inserted, so those
// refusals leave the data set as it was. A failure while storing keeps the traces already
// inserted.
int packet_analysis(DataSet *ds, int trace, const double *x, int n, int depth, const char *label, double *scale) {
    Run run;
    if (filter_pair_make(label, &run.low, &run.high) != FILTER_OK) return refuse(MSG_ANALYSIS_NO_FILTER);
    if (depth < 1) return refuse(MSG_ANALYSIS_NO_SCALE);
    if (packet_search(x, n, depth, run.low, run.high, &run.search) != PACKET_OK) return refuse(MSG_ANALYSIS_NO_MEMORY);
    // The coefficients are stored scaled so that the largest becomes 10000;
    // without a positive one (rounding noise counts as zero) there is no such
    // scale.
    if (!analysis_scale_usable(run.search)) return refuse(MSG_ANALYSIS_NO_SCALE);
    run.out = static_cast<double *>(mem_alloc(sizeof(double) * n));
    if (!run.out) return refuse(MSG_ANALYSIS_NO_MEMORY);
    // A largest coefficient of 2.5 gives a factor of 4000, which takes 2.5 to 10000 and -1.25 to
    // -5000. Levels and best basis share this factor, so their stored values can be compared.
    const double coefficient_scale = 10000.0 / run.search.maximum;
    if (scale) *scale = coefficient_scale;
    PacketNode *root = run.search.root;
    int after = trace;
    // Each result goes in after the one before it, so the traces stand in level order with the
    // best basis last. A negative place ends the loop.
    for (int level = 1; level <= depth && after >= 0; ++level) {
        analysis_busy(level);
        bool ok = true;
        // A list flagged as not ok is released without being stored, and the run then ends in the
        // error box below.
        PacketCell *list = packets_at_level(nullptr, root, level, &ok);
        const uint16_t flags =
            static_cast<uint16_t>(ANALYSIS_LEVEL_FLAGS | (level == run.search.best_level ? ANALYSIS_BEST_MARK : 0));
        after = ok ? store_packet_trace(ds, after, run.out, n, list, label, coefficient_scale, flags) : ANALYSIS_ERR;
        packet_list_free(list);
    }
    // Without a valid place after the last level trace the best basis is not stored.
    if (after >= 0) {
        bool ok = true;
        PacketCell *list = basis_packets(nullptr, root, &ok);
        after = ok ? store_packet_trace(ds, after, run.out, n, list, label, coefficient_scale, ANALYSIS_BASIS_FLAGS)
                   : ANALYSIS_ERR;
        packet_list_free(list);
    }
    if (after < 0) return refuse(analysis_no_room(ds));
    return ANALYSIS_OK;
}

// A null ds counts as memory short.
int analysis_no_room(const DataSet *ds) {
    return ds && node_directory_full(&ds->directory) ? MSG_ANALYSIS_FULL : MSG_ANALYSIS_NO_MEMORY;
}

int trace_analyse(DataSet *ds, int trace, const AnalysisSettings &settings, double *scale) {
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) return ANALYSIS_ERR;
    if (trace_flags(b) & TRACE_TRANSFORM) return ANALYSIS_OK;
    traces_delete_following(ds, trace, TRACE_TRANSFORM);
    // Fetched again because the deletion has just changed the data set.
    b = dataset_block(ds, trace);
    const int count = trace_count(b);
    // Earlier results are already deleted here, so an empty trace ends up with none and still
    // counts as success.
    if (count == 0) return ANALYSIS_OK;
    // 100 samples pad to n = 128 with 6 halvings, so the deepest packets hold 128 / 64 = 2
    // coefficients. One or two samples give n = 2 and no halving, and packet_analysis refuses that
    // depth of 0.
    int n = 2, halvings = 0;
    while (n < count) {
        n *= 2;
        ++halvings;
    }
    int depth = halvings; // log2(n) - 1: packets of 2 coefficients at the bottom
    // Settings outside the range are pulled to its nearest end, and the result can only lower the
    // depth. A depth of 6 cut to 4 leaves packets of 8 coefficients at the bottom for n = 128.
    const int levels = settings.levels < 1                     ? 1
                       : settings.levels > ANALYSIS_MAX_LEVELS ? ANALYSIS_MAX_LEVELS
                                                               : settings.levels;
    if (depth > levels) depth = levels;
    // The padded length is what counts: 513 samples would already need 1024.
    if (n > PACKET_MAX_LENGTH) {
        analysis_report(MSG_ANALYSIS_TOO_LONG, MSG_ANALYSIS_TOO_LONG_2, MSG_ANALYSIS_TOO_LONG_3);
        return ANALYSIS_ERR;
    }
    double *x = coef_load(b, nullptr, 0, count, n);
    if (!x) return refuse(MSG_ANALYSIS_NO_MEMORY);
    int rc = packet_analysis(ds, trace, x, n, depth, filter_label(settings.filter), scale);
    mem_free(x);
    return rc;
}

void reorder_coefficients(DataSet *ds, int order) {
    if (!ds || !ds->directory.entries) return;
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        if (b && (trace_flags(b) & TRACE_LEVEL)) reorder_trace(ds, i, order);
        // Reordering can remove and add segment nodes, so the entry array is read again before
        // stepping on.
        t = ds->directory.entries;
    }
}

int analysis_run_range(DataSet *ds, int first, int count, const AnalysisSettings &settings, int jobs) {
    if (!ds || !ds->view) return ANALYSIS_ERR;
    int found = 0;
    int *traces = traces_in_rows(ds, first, count, &found);
    // Without a list, a readable first trace points to short memory and gets an error box;
    // otherwise the error is returned silently.
    if (!traces) return dataset_block(ds, first) ? refuse(MSG_ANALYSIS_NO_MEMORY) : ANALYSIS_ERR;
    // Level traces are analysed and stored in frequency order.
    const int order = le_get_s16(ds->view + VIEW_COEF_ORDER);
    if (order == ORDER_POSITION) reorder_coefficients(ds, ORDER_FREQUENCY);
    // Parking is allowed only in frequency order, because the switch back to position order at the
    // end would still change results after they were parked.
    const int rc = analysis_run_list(ds, traces, found, settings, jobs, order != ORDER_POSITION);
    mem_free(traces);
    // The rest runs after a failure as well, so that the view's order and the
    // traces agree again.
    dataset_renumber(ds);
    // The range starts from the view's present scale and widens. When the first trace is itself a
    // level trace, its own range replaces the stored one as the start, so the scale can then also
    // shrink.
    int32_t low = le_get_s32(ds->view + VIEW_SCALE_MIN), high = le_get_s32(ds->view + VIEW_SCALE_MAX);
    const uint8_t *fb = ds->first_trace >= 0 ? dataset_block(ds, ds->first_trace) : nullptr;
    if (fb && (trace_flags(fb) & TRACE_LEVEL)) {
        low = trace_get32(fb, TRC_BASE);
        high = trace_get32(fb, TRC_MAX);
    }
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        // The header of a parked trace is enough.
        const uint8_t *parked = node_parked_head(t, i);
        const uint8_t *b = parked ? parked : dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b || !(trace_flags(b) & TRACE_LEVEL)) continue;
        low = std::min(low, trace_get32(b, TRC_BASE));
        high = std::max(high, trace_get32(b, TRC_MAX));
    }
    le_put32(ds->view + VIEW_SCALE_MIN, static_cast<uint32_t>(low));
    le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(high));
    if (ds->panel) ds->panel[PANEL_BOUNDARIES] = 1;
    // The new level traces were stored in frequency order and the older ones were switched to it
    // above, so all of them can move together.
    if (order == ORDER_POSITION) reorder_coefficients(ds, ORDER_POSITION);
    return rc;
}
