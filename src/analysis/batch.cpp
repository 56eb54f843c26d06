// The analysis command over many traces, on as many threads as it is given.
//
// The traces go in batches of several per thread, through two sets of slots.
// The samples of a batch are read one trace after the other (reading may load
// blocks) into one set, and the calling thread reserves the memory of their
// results; then its traces are analysed side by side as tasks, each into its
// slot and node blocks of its own from the host (mem_host_alloc): every trace
// it leaves behind, finished, and its BasisBlock. Meanwhile the calling thread
// links the blocks of the batch before, held in the other set, into the
// directory one trace after the other in list order, the reservation paying
// for them. A task touches only its slot and its blocks, the scratch of its
// thread (tree and energies), the filter pair and the code tables, and never
// the allocator's figures. So the data set gets the same nodes in the same
// order, and its file the same bytes, whatever the number of threads, and
// the same as trace_analyse gives trace by trace.
//
// Reading a batch before the one in front of it is inserted reads the same
// samples: an insert adds and deletes only transform results, and the traces
// analysed are none. A listed entry that is not a data trace when read is
// skipped; by its turn it could only have become a new result, which is
// skipped as well.
#include "analysis/analyse.h"

#include <atomic>
#include <cstring>
#include <omp.h>

#include "analysis/basis.h"
#include "analysis/cost.h"
#include "analysis/filter.h"
#include "data/basis_block.h"
#include "data/native.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

constexpr int SLOTS_PER_JOB = 16;                 // per set of slots
constexpr int MAX_RESULTS = PACKET_MAX_DEPTH + 1; // the level traces and the basis trace
constexpr int TREE_RECORDS = (2 << PACKET_MAX_DEPTH) - 1;

// What the insert does with a listed trace.
enum Outcome : int {
    OUTCOME_NONE,       // not a trace to analyse (gone, or a transform result)
    OUTCOME_UNREADABLE, // its block cannot be had: the run stops without a box
    OUTCOME_EMPTY,      // no samples: earlier results go, nothing is stored
    OUTCOME_TOO_LONG,   // more than PACKET_MAX_LENGTH samples
    OUTCOME_REFUSED,    // refused with box line `refusal`
    OUTCOME_STORE,      // results ready in the slot
    OUTCOME_SHORT,      // no memory for its results: the batch stops there
};

struct Slot {
    int trace;
    int outcome;
    int refusal;
    int16_t first; // TRC_FIRST of the trace, which its results take
    int n, depth, results;
    double *x; // the padded samples, later the basis trace's coefficients
    // Node blocks from mem_host_alloc, until the directory takes them: per
    // result its trace block, then its BasisBlock.
    uint8_t *made[2 * MAX_RESULTS];
    long reserved; // bytes reserved for the results and not yet taken
    int trace_size[MAX_RESULTS];
    int basis_size[MAX_RESULTS];
    int inserted;                   // results the insert added (each a trace and its BasisBlock)
    int made_node[2 * MAX_RESULTS]; // their entries, -1 for a BasisBlock not made
};

// What a thread needs while it analyses one trace.
struct Scratch {
    void *tree;       // packet_tree_place block of PACKET_MAX_LENGTH, PACKET_MAX_DEPTH
    double *energies; // per tree record
    MemSlab slab;     // where the thread's result blocks are cut from
};

// Slots and scratch lie side by side in one block each, every one starting
// on a 16-byte boundary as a block of its own would.
constexpr std::size_t aligned(std::size_t n) { return (n + 15) & ~std::size_t{15}; }
constexpr std::size_t SLOT_BYTES = aligned(sizeof(double) * PACKET_MAX_LENGTH);

std::size_t scratch_bytes() {
    return aligned(sizeof(double) * TREE_RECORDS + packet_tree_bytes(PACKET_MAX_LENGTH, PACKET_MAX_DEPTH));
}

void slot_place(Slot *s, unsigned char *memory) {
    s->x = reinterpret_cast<double *>(memory);
    for (uint8_t *&b : s->made) b = nullptr;
    s->reserved = 0;
}

// Gives back the blocks the directory did not take, and their reservation.
void slot_release(Slot *s) {
    for (uint8_t *&b : s->made) {
        mem_host_free(b);
        b = nullptr;
    }
    mem_unreserve(static_cast<std::size_t>(s->reserved));
    s->reserved = 0;
}

// Reserves the most the results of a trace to store can take: the trace and
// BasisBlock of every level, the basis trace and a BasisBlock of every
// packet of the last level. OUTCOME_SHORT when memory is short.
void slot_reserve(Slot *s) {
    if (s->outcome != OUTCOME_STORE) return;
    long bytes = static_cast<long>(s->depth + 1) * (TRC_SAMPLES + 2 * s->n) + basis_block_size(1 << s->depth);
    for (int level = 1; level <= s->depth; ++level) bytes += basis_block_size(1 << level);
    if (mem_reserve(static_cast<std::size_t>(bytes)))
        s->reserved = bytes;
    else
        s->outcome = OUTCOME_SHORT;
}

void scratch_place(Scratch *s, unsigned char *memory) {
    s->energies = reinterpret_cast<double *>(memory);
    s->tree = s->energies + TREE_RECORDS;
}

// The depth a trace of count samples is analysed at, and its padded length.
int depth_of(int count, const AnalysisSettings &settings, int *padded) {
    int n = 2, halvings = 0;
    while (n < count) {
        n *= 2;
        ++halvings;
    }
    const int levels = settings.levels < 1                     ? 1
                       : settings.levels > ANALYSIS_MAX_LEVELS ? ANALYSIS_MAX_LEVELS
                                                               : settings.levels;
    *padded = n;
    return halvings < levels ? halvings : levels;
}

// Reads trace `trace` into the slot, deciding what becomes of it as
// trace_analyse does.
void slot_gather(DataSet *ds, int trace, const AnalysisSettings &settings, bool have_filter, Slot *s) {
    s->trace = trace;
    s->outcome = OUTCOME_NONE;
    if (ds->directory.entries[trace].type != NODE_TRACE) return;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b) {
        s->outcome = OUTCOME_UNREADABLE;
        return;
    }
    if (trace_flags(b) & TRACE_TRANSFORM) return;
    const int count = trace_count(b);
    s->outcome = OUTCOME_EMPTY;
    if (count == 0) return;
    s->depth = depth_of(count, settings, &s->n);
    const int n = s->n;
    s->outcome = OUTCOME_TOO_LONG;
    if (n > PACKET_MAX_LENGTH) return;
    std::memset(s->x, 0, sizeof(double) * n);
    coef_load(b, s->x, 0, count, n);
    s->first = trace_get16(b, TRC_FIRST);
    s->outcome = OUTCOME_REFUSED;
    s->refusal = !have_filter ? MSG_ANALYSIS_NO_FILTER : s->depth < 1 ? MSG_ANALYSIS_NO_SCALE : 0;
    if (s->refusal == 0) s->outcome = OUTCOME_STORE;
}

// One result: the trace block of the n coefficients c (side by side as the
// packets lie) with its BasisBlock listing `packets` records of the tree.
struct ResultBuild {
    const PacketNode *root;
    const double *energies;
    const char *label;
    float scale;
};

// The trace block goes to tb, the BasisBlock to block; coef_store writes
// every sample and basis_entry_put every byte of an entry, so only the heads
// are cleared first.
void build_result(const ResultBuild &r, Slot *s, uint8_t *tb, uint8_t *block, const double *c, const int *packets,
                  int k, uint16_t flags) {
    const int index = s->results++;
    const int n = s->n;
    const int trace_size = TRC_SAMPLES + 2 * n;
    std::memset(tb, 0, TRC_SAMPLES);
    trace_block_init(tb, s->first, n, flags);
    coef_store(tb, c, 0, n, r.scale);
    const SampleSummary sum = samples_summary(tb + TRC_SAMPLES, n, trace_get32(tb, TRC_BASE));
    if (sum.max_pos >= 0) trace_set16(tb, TRC_MAX_POS, static_cast<int16_t>(sum.max_pos));
    trace_set32(tb, TRC_MAX, sum.max);
    trace_set32(tb, TRC_SUM, static_cast<int32_t>(sum.sum));

    const int basis_size = basis_block_size(k);
    std::memset(block, 0, BASIS_ENTRIES);
    block[BASIS_TAG] = BASIS_TAG_VALUE;
    for (int i = 0; i < BASIS_LABEL_LEN - 1 && r.label[i]; ++i)
        block[BASIS_LABEL + i] = static_cast<uint8_t>(r.label[i]);
    // Running float32 sums in list order, each step rounded, as
    // store_packet_trace adds them.
    float energy = 0.0f, cost = 0.0f;
    for (int e = 0; e < k; ++e) {
        const PacketNode *node = r.root + packets[e];
        const int first = node->frequency * node->length;
        basis_entry_put(block, e,
                        BasisEntry{0, node->level, node->frequency, static_cast<int16_t>(first),
                                   static_cast<int16_t>(first + node->length - 1), static_cast<float>(node->cost)});
        cost = static_cast<float>(cost + node->cost);
        energy = static_cast<float>(energy + r.energies[packets[e]]);
    }
    le_put16(block + BASIS_COUNT, static_cast<uint16_t>(k));
    le_put_f32(block + BASIS_ENERGY, energy);
    le_put_f32(block + BASIS_COST, cost);
    s->trace_size[index] = trace_size;
    s->basis_size[index] = basis_size;
}

// A task without the host memory for its results gives back what it got.
void short_of_memory(Slot *s) {
    for (uint8_t *&b : s->made) {
        mem_host_free(b);
        b = nullptr;
    }
    s->outcome = OUTCOME_SHORT;
}

// The analysis of a gathered trace into its slot. Touches nothing else.
void slot_compute(Slot *s, Scratch &scratch, const Filter *low, const Filter *high, const char *label) {
    if (s->outcome != OUTCOME_STORE) return;
    const int n = s->n, depth = s->depth;
    PacketNode *root = packet_tree_place(scratch.tree, n, depth);
    PacketSearch search{};
    packet_search_in(root, s->x, n, depth, low, high, &search);
    if (!analysis_scale_usable(search)) {
        s->outcome = OUTCOME_REFUSED;
        s->refusal = MSG_ANALYSIS_NO_SCALE;
        return;
    }
    tree_energies(root, depth, scratch.energies);
    const ResultBuild r{root, scratch.energies, label, static_cast<float>(10000.0 / search.maximum)};
    s->results = 0;
    // The blocks of the levels; the basis trace's once its size is known.
    const int trace_size = TRC_SAMPLES + 2 * n;
    bool have = true;
    for (int level = 1; level <= depth + 1; ++level) {
        uint8_t *&trace = s->made[2 * (level - 1)];
        trace = static_cast<uint8_t *>(mem_host_alloc(&scratch.slab, static_cast<std::size_t>(trace_size)));
        uint8_t *&basis = s->made[2 * (level - 1) + 1];
        if (level <= depth) basis = static_cast<uint8_t *>(mem_host_alloc(&scratch.slab, basis_block_size(1 << level)));
        have = have && trace && (level > depth || basis);
    }
    if (!have) {
        short_of_memory(s);
        return;
    }
    int packets[1 << PACKET_MAX_DEPTH];
    for (int level = 1; level <= depth; ++level) {
        // The packets_at_level list runs in decreasing frequency.
        const int count = 1 << level;
        for (int f = 0; f < count; ++f) packets[f] = count - 1 - f + (count - 1);
        const uint16_t flags =
            static_cast<uint16_t>(ANALYSIS_LEVEL_FLAGS | (level == search.best_level ? ANALYSIS_BEST_MARK : 0));
        build_result(r, s, s->made[2 * (level - 1)], s->made[2 * (level - 1) + 1],
                     root->coefficients + static_cast<std::size_t>(level) * n, packets, count, flags);
    }
    // The basis in increasing position: depth first, child0 before child1.
    int k = 0, stack[2 * PACKET_MAX_DEPTH + 2], top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const int j = stack[--top];
        const PacketNode *node = root + j;
        if (node->in_basis == 1) {
            packets[k++] = j;
            std::memcpy(s->x + node->frequency * node->length, node->coefficients, sizeof(double) * node->length);
        } else if (node->child0) {
            stack[top++] = 2 * j + 2;
            stack[top++] = 2 * j + 1;
        }
    }
    uint8_t *&basis = s->made[2 * depth + 1];
    basis = static_cast<uint8_t *>(mem_host_alloc(&scratch.slab, basis_block_size(k)));
    if (!basis) {
        short_of_memory(s);
        return;
    }
    build_result(r, s, s->made[2 * depth], basis, s->x, packets, k, ANALYSIS_BASIS_FLAGS);
}

int refuse(int line2) {
    analysis_report(MSG_ANALYSIS_REFUSED, line2, 0);
    return ANALYSIS_ERR;
}

// What slot_insert returns when memory ran short: the batch gives its own
// memory back and the run goes on trace by trace from that trace, so that a
// tight budget ends where the trace-by-trace run ends.
constexpr int INSERT_SHORT = 1;

// After the directory was offered block `which` of the slot, of size bytes
// (`node` the entry made, negative when none): the block is the directory's
// now, paid for by the slot's reservation. Whether it was taken.
bool take_block(Slot *s, int which, int node, int size) {
    if (node < 0) return false;
    mem_adopt(s->made[which]);
    s->reserved -= size;
    s->made[which] = nullptr;
    return true;
}

// Inserts the slot's results after its trace, the directory taking the
// slot's blocks (those it does not take stay the slot's). 0, or -1 after an
// error box (or without one for an unreadable trace), as trace_analyse
// returns; or INSERT_SHORT without a box when a trace could not be inserted.
// Every block added is told to room.
int slot_insert(DataSet *ds, Slot *s, SaveRoom *room) {
    if (s->outcome == OUTCOME_NONE) return ANALYSIS_OK;
    if (s->outcome == OUTCOME_UNREADABLE) return ANALYSIS_ERR;
    if (s->outcome == OUTCOME_SHORT) return INSERT_SHORT;
    s->inserted = 0;
    traces_delete_following(ds, s->trace, TRACE_TRANSFORM);
    switch (s->outcome) {
    case OUTCOME_EMPTY:
        return ANALYSIS_OK;
    case OUTCOME_TOO_LONG:
        analysis_report(MSG_ANALYSIS_TOO_LONG, MSG_ANALYSIS_TOO_LONG_2, MSG_ANALYSIS_TOO_LONG_3);
        return ANALYSIS_ERR;
    case OUTCOME_REFUSED:
        return refuse(s->refusal);
    default:
        break;
    }
    int after = s->trace;
    for (int r = 0; r < s->results; ++r) {
        if (r < s->depth) analysis_busy(r + 1);
        const int trace = trace_insert_with(ds, after, s->n, 1, s->made[2 * r]);
        if (!take_block(s, 2 * r, trace, s->trace_size[r])) return INSERT_SHORT;
        after = trace;
        save_room_added(room, s->trace_size[r]);
        s->inserted = r + 1;
        s->made_node[2 * r] = trace;
        const int basis = node_create_with(&ds->directory, trace, NODE_FILTER, s->basis_size[r], s->made[2 * r + 1]);
        s->made_node[2 * r + 1] = basis < 0 ? -1 : basis;
        if (take_block(s, 2 * r + 1, basis, s->basis_size[r])) {
            save_room_added(room, s->basis_size[r]);
        } else {
            // Without its BasisBlock the trace lists no packets.
            uint8_t *b = ds->directory.entries[trace].block;
            le_put16(b + TRC_FLAGS, static_cast<uint16_t>(trace_flags(b) & ~(TRACE_PACKETS | TRACE_PACKETS_TOO)));
        }
    }
    return ANALYSIS_OK;
}

// Parking (node_park): the results of a trace, once inserted, are written
// into the replacement the save is about to write, at the place the save
// gives them when every trace listed is stored, and leave memory. That place
// follows from the entries the directory will hold: the blocks lie in entry
// order after the directory, and the new entries are made one after the
// other at its end. Their rows are set to what the final renumbering gives
// them. Parking stops at the first result that is not where it was expected
// (an entry made elsewhere, a trace hidden, a write that failed); the save
// then finds out whether the parked ones are where it puts them, and reads
// them back when not, so a guess that fails costs time, never bytes.
//
// The blocks of a batch go out in one write, on a thread of the team while
// the calling thread reads and inserts the next batch; they are parked once
// it is done.
struct ParkWrite {
    DosPiece *pieces = nullptr; // blocks of consecutive entries
    int used = 0;
    long first_at = 0;  // where pieces[0] goes
    int first_node = 0; // its entry
    bool wrote = false;
};

struct Parking {
    int file = -1;    // the replacement
    bool on = false;  // still parking
    int next = 0;     // the entry the next parked block must be
    long at = 0;      // and where it goes in the file
    int shift = 0;    // rows the traces still to come move down by: the results inserted
    int cap = 0;      // pieces a ParkWrite holds
    ParkWrite out[2]; // one filled while the other is written
    int filling = 0;
};

// Starts parking for the analysis of the listed traces when ds has a
// parking replacement and a directory without gaps.
void parking_start(Parking *p, DataSet *ds, const int *traces, int found, const AnalysisSettings &settings,
                   bool have_filter, int per) {
    const int handle = dataset_park_handle(ds);
    if (handle < 0 || !have_filter || per <= 0) return;
    const NodeEntry *t = ds->directory.entries;
    const int count = ds->directory.count;
    long blocks = 0;
    for (int i = 0; i < count; ++i) {
        if (t[i].type == NODE_FREE || t[i].parked) return;
        if (t[i].size > 0) blocks += t[i].size;
    }
    // What every trace stores when it can be analysed: a level trace and its
    // BasisBlock per level and the basis trace with its own.
    long expected = 0;
    for (int k = 0; k < found; ++k) {
        const NodeEntry &e = t[traces[k]];
        const int samples = e.type == NODE_TRACE ? (e.size - TRC_SAMPLES) / 2 : 0;
        if (samples <= 0) continue;
        int n = 0;
        const int depth = depth_of(samples, settings, &n);
        if (n <= PACKET_MAX_LENGTH && depth >= 1) expected += 2 * (depth + 1);
    }
    if (expected == 0 || count + expected > INT16_MAX) return;
    p->cap = 2 * MAX_RESULTS * per;
    for (ParkWrite &w : p->out)
        w.pieces =
            static_cast<DosPiece *>(mem_host_alloc(nullptr, sizeof(DosPiece) * static_cast<std::size_t>(p->cap)));
    if (!p->out[0].pieces || !p->out[1].pieces || !node_park_into(handle, count, static_cast<int>(expected))) return;
    p->file = handle;
    p->on = true;
    p->next = count;
    p->at = NATIVE_HEADER + (count + expected) * NODE_DISK_ENTRY + blocks;
}

// The write of w; on any thread (nothing else writes meanwhile).
void parking_write(int file, ParkWrite *w) {
    w->wrote = w->used == 0 || dos_write_pieces_at(file, w->first_at, w->pieces, w->used) >= 0;
}

// Parks what w wrote.
void parking_settle(Parking *p, ParkWrite *w, DataSet *ds) {
    long at = w->first_at;
    for (int k = 0; k < w->used; ++k) {
        if (!w->wrote || !node_park(ds->directory.entries, w->first_node + k, static_cast<int32_t>(at))) {
            p->on = false; // the rest stays in memory
            break;
        }
        at += w->pieces[k].size;
    }
    w->used = 0;
}

// Takes the results of the slot, just inserted, for the next write.
void parking_add(Parking *p, DataSet *ds, Slot *s) {
    if (!p->on || s->outcome != OUTCOME_STORE) return;
    NodeEntry *t = ds->directory.entries;
    const uint8_t *own = dataset_block(ds, s->trace);
    const int row = own ? trace_get16(own, TRC_ROW) : -1;
    if (s->inserted != s->results || row < 0 || (trace_flags(own) & TRACE_HIDDEN)) {
        p->on = false;
        return;
    }
    ParkWrite &w = p->out[p->filling];
    int shown = row + p->shift; // the trace's row once renumbered
    for (int k = 0; k < 2 * s->inserted; ++k) {
        const int node = s->made_node[k];
        if (node != p->next || node < 0 || !t[node].block || w.used == p->cap) {
            p->on = false;
            return;
        }
        uint8_t *b = t[node].block;
        if (k % 2 == 0) {
            if (trace_flags(b) & TRACE_HIDDEN) {
                p->on = false;
                return;
            }
            const int16_t span = static_cast<int16_t>(trace_get16(b, TRC_SPAN_END) - trace_get16(b, TRC_SPAN_START));
            ++shown;
            trace_set16(b, TRC_ROW, static_cast<int16_t>(shown));
            trace_set16(b, TRC_SPAN_START, static_cast<int16_t>(shown));
            trace_set16(b, TRC_SPAN_END, static_cast<int16_t>(span + shown));
        }
        if (w.used == 0) {
            w.first_at = p->at;
            w.first_node = node;
        }
        w.pieces[w.used++] = DosPiece{b, t[node].size};
        p->at += t[node].size;
        ++p->next;
    }
    p->shift += s->inserted;
}

void parking_end(Parking *p) {
    for (ParkWrite &w : p->out) mem_host_free(w.pieces);
    *p = Parking{};
}

} // namespace

int analysis_jobs_available() { return omp_get_num_procs(); }

int analysis_run_list(DataSet *ds, const int *traces, int found, const AnalysisSettings &settings, int jobs,
                      bool park) {
    int rc = ANALYSIS_OK;
    if (jobs < 1) {
        for (int k = 0; k < found && rc == ANALYSIS_OK; ++k) {
            // Earlier results deleted by this run may have freed (or handed on)
            // their slots; only traces count.
            if (ds->directory.entries[traces[k]].type != NODE_TRACE) continue;
            // The blocks trace_analyse adds are not told: the largest is
            // looked for every time.
            SaveRoom room;
            if (!save_room_hold(&room, ds, ANALYSIS_MAX_NEW_ENTRIES)) return refuse(MSG_ANALYSIS_NO_MEMORY);
            rc = trace_analyse(ds, traces[k], settings);
            save_room_release(&room);
        }
        return rc;
    }
    // Two sets of slots for several traces per thread, and the scratch of
    // each thread; with less memory, fewer slots.
    unsigned char *scratch_memory = static_cast<unsigned char *>(mem_alloc(scratch_bytes() * jobs));
    Scratch *scratch = mem_new_array<Scratch>(static_cast<std::size_t>(jobs));
    int per = found < SLOTS_PER_JOB * jobs ? found : SLOTS_PER_JOB * jobs;
    Slot *slot = nullptr;
    unsigned char *memory = nullptr;
    for (; scratch_memory && scratch && per > 0; per /= 2) {
        slot = mem_new_array<Slot>(2 * static_cast<std::size_t>(per));
        memory = slot ? static_cast<unsigned char *>(mem_alloc(SLOT_BYTES * 2 * per)) : nullptr;
        if (memory) break;
        mem_free(slot);
        slot = nullptr;
    }
    if (!memory) {
        mem_free(scratch_memory);
        mem_free(scratch);
        return analysis_run_list(ds, traces, found, settings, 0);
    }
    for (int i = 0; i < 2 * per; ++i) slot_place(&slot[i], memory + SLOT_BYTES * i);
    for (int j = 0; j < jobs; ++j) scratch_place(&scratch[j], scratch_memory + scratch_bytes() * j);
    const char *label = filter_label(settings.filter);
    Filter *low = nullptr, *high = nullptr;
    const bool have_filter = filter_pair_make(label, &low, &high) == FILTER_OK;
    // The calling thread reads and inserts (the hooks and the allocator are
    // its alone); every thread of the team, it included, runs the tasks.
    int retry_from = 0;
    SaveRoom room;
    Parking parking;
    if (park) parking_start(&parking, ds, traces, found, settings, have_filter, per);
#pragma omp parallel num_threads(jobs) if (jobs > 1)
#pragma omp master
    {
        Slot *before = nullptr;
        int before_count = 0, before_start = 0;
        for (int start = 0, set = 0;; start += per, set ^= 1) {
            const int batch = start >= found ? 0 : found - start < per ? found - start : per;
            Slot *now = slot + static_cast<std::size_t>(set) * per;
            for (int i = 0; i < batch; ++i) {
                slot_gather(ds, traces[start + i], settings, have_filter, &now[i]);
                slot_reserve(&now[i]);
            }
            // A task per thread, each taking the next trace not taken: a
            // task is a thread woken, which costs more than a trace here.
            std::atomic<int> taken{0};
            for (int w = 0; w < batch && w < jobs; ++w) {
#pragma omp task shared(now, scratch, low, high, label, taken, batch)
                for (int i; (i = taken.fetch_add(1, std::memory_order_relaxed)) < batch;)
                    slot_compute(&now[i], scratch[omp_get_thread_num()], low, high, label);
            }
            for (int i = 0; i < before_count && rc == ANALYSIS_OK; ++i) {
                // As trace by trace: every entry that is a trace by its turn
                // holds the save room while it is dealt with.
                if (ds->directory.entries[before[i].trace].type == NODE_TRACE) {
                    rc = save_room_hold(&room, ds, ANALYSIS_MAX_NEW_ENTRIES) ? slot_insert(ds, &before[i], &room)
                                                                             : INSERT_SHORT;
                    save_room_release(&room);
                    if (rc == INSERT_SHORT) retry_from = before_start + i;
                    if (rc == ANALYSIS_OK) parking_add(&parking, ds, &before[i]);
                }
                slot_release(&before[i]);
            }
#pragma omp taskwait
            // The blocks written meanwhile are parked, those just inserted
            // go out while the next batch is read and inserted.
            parking_settle(&parking, &parking.out[parking.filling ^ 1], ds);
            if (parking.out[parking.filling].used > 0) {
                ParkWrite *out = &parking.out[parking.filling];
                const int file = parking.file;
#pragma omp task firstprivate(out, file)
                parking_write(file, out);
            }
            parking.filling ^= 1;
            if (batch == 0 || rc != ANALYSIS_OK) break;
            before = now;
            before_count = batch;
            before_start = start;
        }
#pragma omp taskwait
        parking_settle(&parking, &parking.out[parking.filling ^ 1], ds);
    }
    // The team's threads would otherwise wait for more work at full speed a
    // while, taking processors from what comes next (the save, other
    // programs); they are made again when next needed.
    if (jobs > 1) omp_pause_resource_all(omp_pause_soft);
    parking_end(&parking);
    filter_pair_free(&low, &high);
    for (int i = 0; i < 2 * per; ++i) slot_release(&slot[i]);
    for (int j = 0; j < jobs; ++j) mem_slab_done(&scratch[j].slab);
    mem_slabs_trim();
    mem_free(memory);
    mem_free(slot);
    mem_free(scratch_memory);
    mem_free(scratch);
    // Trace by trace from the one that did not fit, with the batch's memory
    // given back; what it inserted of that trace goes again first.
    if (rc == INSERT_SHORT) rc = analysis_run_list(ds, traces + retry_from, found - retry_from, settings, 0);
    return rc;
}
