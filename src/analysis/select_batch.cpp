// The automatic selection and the reconstruction over many traces, on as many
// threads as they are given.
//
// The traces go in batches of several per thread. The calling thread reads
// the values of a batch one trace after the other (reading may load blocks)
// into slots; the traces are then worked side by side, each into its slot,
// touching only the slot and the scratch of its thread and allocating
// nothing; then the calling thread places the results one trace after the
// other in list order, doing to the data set exactly what the trace-by-trace
// run does. A trace the batch does not take (too long, an odd packet list, no
// filter) is left to the trace-by-trace code at its turn, so its boxes and
// failures stay the same.
//
// Reading a trace before the ones in front of it are placed reads the same
// values: placing segments touches only the segments of their own trace, and
// a reconstruction only deletes and inserts reconstructed traces, which carry
// no packet list and are not worked on. At its turn an entry is looked at
// again, as the trace-by-trace run looks at it.
#include <cstring>
#include <omp.h>

#include "analysis/analyse.h"
#include "analysis/basis.h"
#include "analysis/filter.h"
#include "analysis/select.h"
#include "data/basis_block.h"
#include "data/native.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

constexpr int SLOTS_PER_JOB = 16;
constexpr int LONGEST = PACKET_MAX_LENGTH; // longer traces go trace by trace
constexpr int RUNS = LONGEST / 2 + 1;
constexpr int LONGEST_DEPTH = 9; // log2 of LONGEST: reconstruction trees go down to single samples

constexpr std::size_t aligned(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// What the batch does with a listed trace at its turn.
enum Turn : int {
    TURN_SKIP,   // nothing to do
    TURN_SINGLE, // left to the trace-by-trace code
    TURN_PLACE,  // the results in the slot go in
};

// Gives out `count` slots of `bytes` each, and `threads` scratch blocks of
// `scratch` bytes, all in two blocks (fewer slots when memory is short).
struct Room {
    unsigned char *slots = nullptr, *scratch = nullptr;
    int count = 0;
};

Room room_take(int found, int jobs, std::size_t bytes, std::size_t scratch) {
    Room r;
    if (scratch > 0) {
        r.scratch = static_cast<unsigned char *>(mem_alloc(scratch * jobs));
        if (!r.scratch) return r;
    }
    for (int per = found < SLOTS_PER_JOB * jobs ? found : SLOTS_PER_JOB * jobs; per > 0; per /= 2) {
        r.slots = static_cast<unsigned char *>(mem_alloc(bytes * per));
        if (r.slots) {
            r.count = per;
            return r;
        }
    }
    mem_free(r.scratch);
    r.scratch = nullptr;
    return r;
}

void room_free(Room *r) {
    mem_free(r->slots);
    mem_free(r->scratch);
    *r = Room{};
}

// What a batch step returns when memory ran short while placing: the batch
// gives its own memory back and the run goes on trace by trace from that
// trace, so that a tight budget ends where the trace-by-trace run ends.
constexpr int PLACE_SHORT = 1;

// The batches over traces[found]: gather(k, slot) reads trace k into a slot
// (calling thread), work(slot, thread) fills it (any thread), place(slot)
// puts it in (calling thread) and returns SELECT_OK, SELECT_ERR to stop or
// PLACE_SHORT. Returns what the last place returned, with *retry_from set on
// PLACE_SHORT.
template <typename Slot, typename Gather, typename Work, typename Place>
int batches(Slot *slot, int per, int found, int jobs, int *retry_from, Gather gather, Work work, Place place) {
    int rc = SELECT_OK;
    for (int start = 0; start < found && rc == SELECT_OK; start += per) {
        const int batch = found - start < per ? found - start : per;
        for (int i = 0; i < batch; ++i) gather(start + i, &slot[i]);
#pragma omp parallel for num_threads(jobs) schedule(dynamic) if (jobs > 1 && batch > 1)
        for (int i = 0; i < batch; ++i) work(&slot[i], omp_get_thread_num());
        for (int i = 0; i < batch && rc == SELECT_OK; ++i) {
            rc = place(&slot[i]);
            if (rc == PLACE_SHORT) *retry_from = start + i;
        }
    }
    return rc;
}

// --- selection ----------------------------------------------------------------------

struct SelectSlot {
    int trace, turn, n, runs;
    double *x;           // rules 0 and 1: the coefficients
    int32_t *v;          // rule 2: the values
    CoefEntry *entries;  // rules 0 and 1
    int64_t *squares;    // rule 2
    ThresholdRun *found; // the runs to place
};

constexpr std::size_t SELECT_SLOT_BYTES = aligned(sizeof(double) * LONGEST) + aligned(sizeof(int32_t) * LONGEST) +
                                          aligned(sizeof(CoefEntry) * LONGEST) + aligned(sizeof(int64_t) * LONGEST) +
                                          aligned(sizeof(ThresholdRun) * RUNS);

void select_slot_place(SelectSlot *s, unsigned char *m) {
    s->x = reinterpret_cast<double *>(m);
    m += aligned(sizeof(double) * LONGEST);
    s->v = reinterpret_cast<int32_t *>(m);
    m += aligned(sizeof(int32_t) * LONGEST);
    s->entries = reinterpret_cast<CoefEntry *>(m);
    m += aligned(sizeof(CoefEntry) * LONGEST);
    s->squares = reinterpret_cast<int64_t *>(m);
    m += aligned(sizeof(int64_t) * LONGEST);
    s->found = reinterpret_cast<ThresholdRun *>(m);
}

// Reads the trace as select_one would find it.
void select_gather(DataSet *ds, int trace, const AnalysisSettings &settings, SelectSlot *s) {
    s->trace = trace;
    s->turn = TURN_SKIP;
    if (ds->directory.entries[trace].type != NODE_TRACE) return;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || !(trace_flags(b) & (TRACE_LEVEL | TRACE_BASIS))) return;
    s->n = trace_count(b);
    BasisRef ref;
    if (settings.selection_rule == RULE_ENERGY && basis_find(ds, trace, &ref) < 0) return;
    s->turn = TURN_SINGLE;
    if (s->n < 1 || s->n > LONGEST) return;
    b = dataset_block(ds, trace); // basis_find may have loaded blocks
    if (!b) return;
    if (settings.selection_rule == RULE_THRESHOLD)
        trace_read_longs(b, s->v, 0, s->n, s->n);
    else
        coef_load(b, s->x, 0, s->n, s->n);
    s->turn = TURN_PLACE;
}

void select_work(SelectSlot *s, const AnalysisSettings &settings) {
    if (s->turn != TURN_PLACE) return;
    const int n = s->n;
    switch (settings.selection_rule) {
    case RULE_ENERGY:
        s->runs = energy_runs(s->x, n, settings.energy_share, 0, s->entries, s->found);
        break;
    case RULE_COUNT:
        s->runs = energy_runs(s->x, n, 0.0f, select_count(settings, n), s->entries, s->found);
        break;
    default:
        s->runs = square_runs(s->v, n, settings.threshold, s->squares, s->found);
        break;
    }
}

int select_place(DataSet *ds, const SelectSlot *s, const AnalysisSettings &settings) {
    if (s->turn == TURN_SKIP) return SELECT_OK;
    if (s->turn == TURN_SINGLE) {
        select_one(ds, s->trace, settings);
        return SELECT_OK;
    }
    node_clear_region(ds, s->trace, 0, 1, s->n);
    for (int r = 0; r < s->runs; ++r)
        if (selection_add_segment(ds, s->trace, s->found[r].start, s->found[r].end - s->found[r].start) <= 0)
            return PLACE_SHORT;
    return SELECT_OK;
}

// --- reconstruction -------------------------------------------------------------------

struct ReconstructSlot {
    int trace, turn, n, length, packets;
    Filter *low, *high;
    double *from;   // the coefficients used (kept ones only, or all)
    double *signal; // the reconstruction
    uint8_t *basis; // a copy of the BasisBlock
};

constexpr std::size_t RECONSTRUCT_SLOT_BYTES =
    2 * aligned(sizeof(double) * LONGEST) + aligned(static_cast<std::size_t>(basis_block_size(LONGEST)));

void reconstruct_slot_place(ReconstructSlot *s, unsigned char *m) {
    s->from = reinterpret_cast<double *>(m);
    s->signal = reinterpret_cast<double *>(m + aligned(sizeof(double) * LONGEST));
    s->basis = m + 2 * aligned(sizeof(double) * LONGEST);
    s->low = s->high = nullptr;
}

std::size_t tree_scratch_bytes() { return aligned(packet_tree_bytes(LONGEST, LONGEST_DEPTH)); }

// Reads the trace as reconstruct_trace would find it after deleting its
// earlier reconstructions (which it does not read).
void reconstruct_gather(DataSet *ds, int trace, uint16_t options, ReconstructSlot *s) {
    s->trace = trace;
    s->turn = TURN_SKIP;
    filter_pair_free(&s->low, &s->high);
    if (ds->directory.entries[trace].type != NODE_TRACE) return;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || !(trace_flags(b) & TRACE_PACKETS)) return;
    s->turn = TURN_SINGLE;
    const int n = trace_count(b);
    if (n < 1 || n > LONGEST) return;
    BasisRef ref;
    if (basis_find(ds, trace, &ref) < 0 || ref.packets > LONGEST) return;
    char label[BASIS_LABEL_LEN];
    basis_label(ref.block, label);
    if (filter_pair_make(label, &s->low, &s->high) != FILTER_OK) return;
    std::memcpy(s->basis, ref.block, static_cast<std::size_t>(basis_block_size(ref.packets)));
    s->packets = ref.packets;
    b = dataset_block(ds, trace);
    if (!b) return;
    s->n = n;
    s->length = 1;
    while (s->length * 2 <= n) s->length *= 2;
    coef_load(b, s->signal, 0, n, n);
    NodeEntry *t = ds->directory.entries;
    if ((options & RECONSTRUCT_KEPT_ONLY) && node_scan_next(t, t[trace].child, NODE_SEGMENT) >= 0) {
        std::memset(s->from, 0, sizeof(double) * n);
        kept_coefficients(ds, trace, s->signal, n, s->from);
    } else {
        std::memcpy(s->from, s->signal, sizeof(double) * n);
    }
    s->turn = TURN_PLACE;
}

void reconstruct_work(ReconstructSlot *s, unsigned char *scratch) {
    if (s->turn != TURN_PLACE) return;
    const int depth = reconstruct_depth(s->basis, s->packets, s->length);
    // The arrays start cleared, as a new tree's do: the synthesis adds into them.
    std::memset(scratch, 0, packet_tree_bytes(s->length, depth));
    PacketNode *root = packet_tree_place(scratch, s->length, depth);
    reconstruct_fill(root, s->basis, s->packets, s->from, s->n);
    if (packet_reconstruct(root, s->low, s->high) != PACKET_OK) {
        s->turn = TURN_SINGLE;
        return;
    }
    std::memcpy(s->signal, root->coefficients, sizeof(double) * s->length);
}

// Where the trace-by-trace run renumbers the traces after every insert, the
// batch renumbers after the first insert of the run (which puts the panel
// entry after the last trace, where every later insert leaves it) and then
// once at the end: nothing a reconstruction does reads the rows, and a
// renumbering gives them from the list order alone. The trace-by-trace code
// for a trace the batch does not take finds them numbered. The save room is
// held through `room`, which is told every trace added here.
struct Numbering {
    bool once = false; // renumbered since the run's first insert
    bool due = false;  // traces inserted since the last renumbering
};

void numbering_settle(DataSet *ds, Numbering *n) {
    if (n->due) dataset_renumber(ds);
    n->due = false;
}

int reconstruct_place(DataSet *ds, ReconstructSlot *s, uint16_t options, Numbering *numbering, SaveRoom *room) {
    filter_pair_free(&s->low, &s->high);
    if (s->turn == TURN_SKIP) return SELECT_OK;
    if (s->turn == TURN_SINGLE) {
        numbering_settle(ds, numbering);
        *room = SaveRoom{}; // what it adds is not told
        return reconstruct_one(ds, s->trace, options);
    }
    // Looked at again as reconstruct_one looks at it.
    const uint8_t *b = ds->directory.entries[s->trace].type == NODE_TRACE ? dataset_block(ds, s->trace) : nullptr;
    if (!b || !(trace_flags(b) & TRACE_PACKETS)) return SELECT_OK;
    if (!save_room_hold(room, ds, 1)) return PLACE_SHORT;
    if (options & RECONSTRUCT_REPLACE) traces_delete_following(ds, s->trace, TRACE_RECONSTRUCTED);
    const int made = reconstruct_store(ds, s->trace, s->signal, s->length, !numbering->once);
    save_room_release(room);
    if (made < 0) return PLACE_SHORT;
    save_room_added(room, ds->directory.entries[made].size);
    numbering->due = numbering->once;
    numbering->once = true;
    return SELECT_OK;
}

} // namespace

void select_run_list(DataSet *ds, const int *traces, int found, const AnalysisSettings &settings, int jobs) {
    Room room = room_take(found, jobs, SELECT_SLOT_BYTES, 0);
    SelectSlot *slot = room.count > 0 ? mem_new_array<SelectSlot>(static_cast<std::size_t>(room.count)) : nullptr;
    int retry_from = 0, rc = PLACE_SHORT;
    if (slot) {
        for (int i = 0; i < room.count; ++i) select_slot_place(&slot[i], room.slots + SELECT_SLOT_BYTES * i);
        rc = batches(
            slot, room.count, found, jobs, &retry_from,
            [&](int k, SelectSlot *s) { select_gather(ds, traces[k], settings, s); },
            [&](SelectSlot *s, int) { select_work(s, settings); },
            [&](SelectSlot *s) { return select_place(ds, s, settings); });
    }
    mem_free(slot);
    room_free(&room);
    // Trace by trace from the one that did not fit, with the batch's memory
    // given back; that trace's segments are cleared and placed again.
    if (rc == PLACE_SHORT)
        for (int k = retry_from; k < found; ++k) select_one(ds, traces[k], settings);
}

int reconstruct_run_list(DataSet *ds, const int *traces, int found, uint16_t options, int jobs) {
    Room room = room_take(found, jobs, RECONSTRUCT_SLOT_BYTES, tree_scratch_bytes());
    auto *slot = room.count > 0 ? mem_new_array<ReconstructSlot>(static_cast<std::size_t>(room.count)) : nullptr;
    int retry_from = 0, rc = PLACE_SHORT;
    Numbering numbering;
    SaveRoom save_room;
    if (slot) {
        for (int i = 0; i < room.count; ++i) reconstruct_slot_place(&slot[i], room.slots + RECONSTRUCT_SLOT_BYTES * i);
        rc = batches(
            slot, room.count, found, jobs, &retry_from,
            [&](int k, ReconstructSlot *s) { reconstruct_gather(ds, traces[k], options, s); },
            [&](ReconstructSlot *s, int thread) {
                reconstruct_work(s, room.scratch + tree_scratch_bytes() * static_cast<std::size_t>(thread));
            },
            [&](ReconstructSlot *s) { return reconstruct_place(ds, s, options, &numbering, &save_room); });
        for (int i = 0; i < room.count; ++i) filter_pair_free(&slot[i].low, &slot[i].high);
    }
    numbering_settle(ds, &numbering);
    mem_free(slot);
    room_free(&room);
    if (rc == PLACE_SHORT) {
        rc = SELECT_OK;
        for (int k = retry_from; k < found && rc == SELECT_OK; ++k) rc = reconstruct_one(ds, traces[k], options);
    }
    return rc;
}
