// dataset - creating, binding and closing data sets; comments, origin stamps,
// renumbering and the shown-trace walks.
#include "data/dataset.h"

#include "data/native.h"
#include "data/panel.h"
#include "data/trace_code.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <cstdio>
#include <cstring>

// dataset_bind copies ten bytes from whatever colour table the context names, so a replacement
// needs at least ten entries.
static constexpr uint8_t default_colours[10] = {0, 1, 9, 3, 11, 2, 10, 4, 12, 6};
static constexpr ImportParams default_import = {1, 0, -1, -1};
// Writable and shared by the data sets that use the default context.
static uint8_t default_annot[32];
static const DataContext default_context = {
    default_colours, &default_import, default_annot, 8, 16, 0x3F, 0x30, 0x50, 640, 480, nullptr, nullptr, nullptr,
};

const DataContext *data_context_default() { return &default_context; }

static void clear_traces(DataSet *ds) {
    // -1 stands for no trace; 0 would not do, since entry 0 of the directory is the set header.
    ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
    ds->cursor_trace = ds->selected_trace = -1;
}

// --- the reclaim ---------------------------------------------------------------------------
//
// The open data sets, newest first. When memory runs short the allocator asks
// for room; the blocks that may go are collected a batch at a time, oldest use
// first, and dropped until the shortfall and some spare are freed, so that a
// long scroll does not walk every directory for each block it reads.

static DataSet *g_open = nullptr;

struct Candidate {
    DataSet *ds;
    int16_t node;
    // Copy of the entry's use stamp, the sort key of the batch; a smaller value means an older
    // use.
    uint64_t used;
};
static constexpr int RECLAIM_BATCH = 64;

// The data set keeps direct pointers to these blocks. Dropping one would leave its pointer
// dangling, so the reclaim passes them over.
bool dataset_bound_block(const DataSet *ds, const uint8_t *b) {
    return b == ds->header || b == ds->aux2 || b == ds->view || b == ds->aux4 || b == ds->origin || b == ds->panel;
}

static bool may_go(const DataSet *ds, const NodeEntry &e, uint64_t settled) {
    // A block may go only if it can be read back unchanged: it is loaded, does not differ from the
    // file and has a size and a place there. Blocks used after the settled stamp stay.
    return e.block && !e.differs && e.size > 0 && e.offset > 0 && e.used <= settled &&
           !dataset_bound_block(ds, e.block);
}

// The oldest blocks that may go, oldest first, at most RECLAIM_BATCH.
static int oldest_candidates(Candidate *out) {
    // Read once, so that the whole search judges by the same limit.
    const uint64_t settled = mem_settled_stamp();
    int n = 0;
    for (DataSet *ds = g_open; ds; ds = ds->next_open) {
        // Without an open file nothing could be read back, so such a data set gives up no blocks.
        if (ds->file < 0 || !ds->directory.entries) continue;
        const NodeEntry *t = ds->directory.entries;
        for (int i = 0; i < ds->directory.count; ++i) {
            if (!may_go(ds, t[i], settled)) continue;
            // With a full batch, a block used no earlier than the newest one kept cannot improve
            // it.
            if (n == RECLAIM_BATCH && t[i].used >= out[n - 1].used) continue;
            // While there is room the batch grows; once full, the last slot, which holds the
            // newest candidate, is given up. Were the limit 2 and the stamps 5 and 9, a block with
            // stamp 7 would overwrite the 9 and leave 5, 7.
            int at = n < RECLAIM_BATCH ? n++ : n - 1;
            while (at > 0 && out[at - 1].used > t[i].used) {
                out[at] = out[at - 1];
                --at;
            }
            out[at] = {ds, static_cast<int16_t>(i), t[i].used};
        }
    }
    return n;
}

static void reclaim(std::size_t shortfall) {
    // Some spare beyond the shortfall, so that one search serves many loads.
    const std::size_t goal = shortfall + mem_budget() / 64;
    std::size_t freed = 0;
    Candidate batch[RECLAIM_BATCH];
    for (;;) {
        int n = oldest_candidates(batch);
        // Nothing more can go, so the function returns even though the goal is not reached.
        if (n == 0) return;
        // Every candidate is either dropped or marked as differing, so each
        // round makes progress and the loop ends.
        for (int k = 0; k < n; ++k) {
            freed += static_cast<std::size_t>(
                node_reclaim(batch[k].ds->directory.entries, batch[k].node, batch[k].ds->file));
            // Stopping within the batch keeps the more recently used candidates loaded.
            if (freed >= goal) return;
        }
    }
}

DataSet *dataset_alloc(const DataContext *ctx) {
    auto *ds = static_cast<DataSet *>(mem_alloc(sizeof(DataSet)));
    if (!ds) return nullptr;
    // mem_alloc gives cleared memory, so only members whose empty value is not zero need setting.
    // 0 could be a real file handle, hence -1.
    ds->file = -1;
    clear_traces(ds);
    ds->ctx = ctx ? ctx : data_context_default();
    ds->next_open = g_open;
    g_open = ds;
    // Registered on each allocation; it is the same function every time, so repeating it changes
    // nothing.
    mem_set_reclaim(reclaim);
    return ds;
}

int dataset_new(DataSet **pds, const DataContext *ctx) {
    if (!pds) return DATASET_ERR;
    // A data set passed in is reused, and so is its directory if it has one. After a later failure
    // *pds still points to the data set, with an empty directory, and the caller has to close it.
    if (!*pds) {
        *pds = dataset_alloc(ctx);
        if (!*pds) return DATASET_ERR;
    }
    DataSet *ds = *pds;
    if (!ds->ctx) ds->ctx = ctx ? ctx : data_context_default();
    if (!ds->directory.entries) {
        // Room for the three entries made below: set header, view and origin.
        ds->directory.entries = node_table_alloc(3);
        ds->directory.count = ds->directory.entries ? 3 : 0;
        bool ok = ds->directory.entries != nullptr;
        // The header must land at index 0, because dataset_bind looks for it there and the other
        // two name 0 as their parent. They therefore succeed only with an index above 0.
        ok = ok && node_create(&ds->directory, -1, NODE_SET_HEADER, NODE_SIZE_SET_HEADER) == 0;
        ok = ok && node_create(&ds->directory, 0, NODE_VIEW, NODE_SIZE_VIEW) > 0;
        ok = ok && node_create(&ds->directory, 0, NODE_ORIGIN, NODE_SIZE_ORIGIN) > 0;
        if (!ok) {
            node_table_free(ds->directory.entries, ds->directory.count);
            // Emptied so that dataset_close does not free the table a second time and a new
            // attempt builds a fresh one.
            ds->directory = {};
            return DATASET_ERR;
        }
    }
    // Binding sets the header and view pointers that the stores below write through.
    if (dataset_bind(ds) != DATASET_OK) {
        node_table_free(ds->directory.entries, ds->directory.count);
        ds->directory = {};
        // These pointed into the blocks just freed with the table.
        ds->header = ds->aux2 = ds->view = ds->aux4 = ds->origin = ds->panel = nullptr;
        clear_traces(ds);
        return DATASET_ERR;
    }
    ds->scroll = 0;
    le_put16(ds->header + DS_ULX, 0);
    le_put16(ds->header + DS_ULY, 0);
    le_put16(ds->header + DS_LRX, 0);
    le_put16(ds->header + DS_LRY, 0);
    // A step of 1 rather than 0, since the steps serve as divisors when rows and columns are
    // worked out from the corners.
    le_put16(ds->header + DS_X_STEP, 1);
    le_put16(ds->header + DS_Y_STEP, 1);
    le_put16(ds->view + VIEW_X_ZOOM, 1);
    le_put16(ds->view + VIEW_Y_ZOOM, 1);
    // The same height that view_form_apply gives for a y zoom of 1.
    le_put16(ds->view + VIEW_ROW_HEIGHT, static_cast<uint16_t>(ds->ctx->char_height));
    ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
    return DATASET_OK;
}

// Replaces an older view block by a 55-byte one filled from it.
static int convert_view(DataSet *ds, int node) {
    NodeEntry &e = ds->directory.entries[node];
    // The reads below reach as far as byte 14 of the old block.
    if (e.size < VIEW_OLD_MIN_SIZE) return DATASET_ERR;
    auto *nv = static_cast<uint8_t *>(mem_alloc(NODE_SIZE_VIEW));
    if (!nv) return DATASET_ERR;
    const uint8_t *old = e.block;
    const DataContext *c = ds->ctx;
    const uint8_t *h = ds->header;
    le_put16(nv + VIEW_WINDOW_WORD, VIEW_WINDOW_WORD_CONVERTED);
    int16_t ystep = le_get_s16(h + DS_Y_STEP), xstep = le_get_s16(h + DS_X_STEP);
    // Rows are the height between the corners divided by the step: corners 10 and 210 with a step
    // of 2 give 100. A step of 0 gives 0 instead of a division by zero.
    int16_t rows =
        static_cast<int16_t>(ystep ? static_cast<int16_t>(le_get_s16(h + DS_LRY) - le_get_s16(h + DS_ULY)) / ystep : 0);
    int16_t cols =
        static_cast<int16_t>(xstep ? static_cast<int16_t>(le_get_s16(h + DS_LRX) - le_get_s16(h + DS_ULX)) / xstep : 0);
    if (rows > c->outer_height) rows = c->outer_height;
    if (cols > c->outer_width) cols = c->outer_width;
    le_put16(nv + VIEW_ROWS, static_cast<uint16_t>(rows));
    le_put16(nv + VIEW_COLUMNS, static_cast<uint16_t>(cols));
    nv[VIEW_ATTR_HIGHLIGHT] = c->attr_highlight;
    nv[VIEW_ATTR_NORMAL] = c->attr_normal;
    nv[VIEW_ATTR_EMPHASIS] = c->attr_emphasis;
    // The digit "2" has the code 50 and is stored as 1.
    le_put16(nv + VIEW_KIND, static_cast<uint16_t>(old[0] - 49)); // stored as the digit "1", "2", "3"
    std::memcpy(nv + VIEW_SCALE_MIN, old + 7, 4);
    std::memcpy(nv + VIEW_SCALE_MAX, old + 11, 4);
    // The old block keeps each zoom in a single byte, the new one in 16 bits.
    le_put16(nv + VIEW_X_ZOOM, old[1]);
    le_put16(nv + VIEW_Y_ZOOM, old[2]);
    std::memcpy(nv + VIEW_ROW_HEIGHT, old + 5, 2);
    std::memcpy(nv + VIEW_COLOURS, c->twod_colors, 10);
    // The old block is freed only after the last read from it. With the new size in the entry, a
    // later bind finds the expected length and does not convert again.
    mem_free(e.block);
    e.block = nv;
    e.size = NODE_SIZE_VIEW;
    return DATASET_OK;
}

static uint8_t *child_block(DataSet *ds, uint8_t type) {
    // Null covers a missing child as well as one without a block; callers treat these blocks as
    // optional.
    int i = node_find_next(ds->directory.entries, ds->directory.entries[0].child, type, ds->file);
    return i >= 0 ? ds->directory.entries[i].block : nullptr;
}

int dataset_bind(DataSet *ds) {
    if (!ds || !ds->directory.entries || ds->directory.count < 1) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    if (t[0].type != NODE_SET_HEADER || t[0].size < NODE_SIZE_SET_HEADER) return DATASET_ERR;
    // The header is loaded first because convert_view takes corners and steps from it.
    if (node_load(t, 0, ds->file) != 0) return DATASET_ERR;
    ds->header = t[0].block;
    ds->aux2 = child_block(ds, NODE_AUX_2);
    int v = node_find_next(t, t[0].child, NODE_VIEW, ds->file);
    if (v < 0) return DATASET_ERR;
    // A view entry without a block (size 0) gets a cleared one, as a new data
    // set has; the settings below fill in its colours.
    if (!t[v].block && t[v].size == 0) {
        t[v].block = static_cast<uint8_t *>(mem_alloc(NODE_SIZE_VIEW));
        if (t[v].block) t[v].size = NODE_SIZE_VIEW;
    }
    // Catches a failed allocation above as well as an entry that has a size but no block.
    if (!t[v].block) return DATASET_ERR;
    if (t[v].size != NODE_SIZE_VIEW && convert_view(ds, v) != DATASET_OK) return DATASET_ERR;
    // Taken only after the conversion, which replaces the block.
    ds->view = t[v].block;
    // The colours come from the context at each bind, whatever the block held before; the
    // logarithm base below likewise starts again at 2.
    std::memcpy(ds->view + VIEW_COLOURS, ds->ctx->twod_colors, 10);
    le_put16(ds->view + VIEW_LOG_PARAM, 2);
    ds->aux4 = child_block(ds, NODE_AUX_4);
    ds->origin = child_block(ds, NODE_ORIGIN);
    int p = panel_node(ds);
    ds->panel = p >= 0 ? ds->directory.entries[p].block : nullptr;
    t = ds->directory.entries; // the panel may have grown the table
    // The scan follows the links without being given the file, so finding the first and last trace
    // does not load them. With no trace, both stay negative.
    int first = node_scan_next(t, t[0].child, NODE_TRACE);
    int last = first;
    for (int i = first; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) last = i;
    ds->first_trace = ds->top_trace = ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(first);
    ds->last_trace = static_cast<int16_t>(last);
    dataset_count_regions(ds);
    // The hook runs last, when the block pointers, the trace indexes and the region count are in
    // place.
    if (ds->ctx->on_bind) ds->ctx->on_bind(ds->ctx->user, ds);
    return DATASET_OK;
}

void dataset_close(DataSet *ds) {
    if (!ds) return;
    // Taken off the list before anything is freed, so that a later reclaim cannot walk into this
    // data set.
    for (DataSet **p = &g_open; *p; p = &(*p)->next_open)
        if (*p == ds) {
            *p = ds->next_open;
            break;
        }
    if (ds->file >= 0) dos_close(ds->file);
    // The header, view and other bound pointers refer to blocks of this table and need no freeing
    // of their own.
    node_table_free(ds->directory.entries, ds->directory.count);
    dataset_park_close(ds);
    mem_free(ds);
}

int dataset_path(const FileSpec *spec, char *out, int n) {
    // The directory has to bring its own trailing separator. snprintf returns the length the full
    // text needs, so a result of n or more means it was cut: a path of 13 characters fails with n
    // = 13, because the terminator needs a place too.
    int len = std::snprintf(out, static_cast<std::size_t>(n), "%s%s.%s", spec->dir, spec->name, spec->ext);
    return len >= 0 && len < n ? DATASET_OK : DATASET_ERR;
}

uint8_t *dataset_block(DataSet *ds, int node) {
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, node)) return nullptr;
    // Loads the block on demand. Unless it is bound, an unchanged block can be dropped again by a
    // later reclaim, so the pointer should not be kept for long.
    if (node_load(ds->directory.entries, node, ds->file) < 0) return nullptr;
    return ds->directory.entries[node].block;
}

uint8_t *dataset_walk_block(DataSet *ds, int node, bool *held) {
    *held = ds && node_in_use(ds->directory.entries, node);
    return dataset_block(ds, node);
}

void dataset_walk_done(DataSet *ds, int node, bool held) {
    // Hands back only what the walk itself brought in; a block somebody else was using stays.
    if (ds && !held) node_release(ds->directory.entries, node);
}

int dataset_set_comment(DataSet *ds, int node, const char *text) {
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, node) || !text) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    int c = node_find_next(t, t[node].child, NODE_COMMENT, ds->file);
    if (c < 0) {
        // Creating another comment here would leave the node with two.
        if (node_scan_next(t, t[node].child, NODE_COMMENT) >= 0) return DATASET_ERR; // present but unreadable
        c = node_create(&ds->directory, node, NODE_COMMENT, NODE_SIZE_COMMENT);
        if (c < 0) return DATASET_ERR;
        t = ds->directory.entries; // the table may have moved; blocks stay put
    }
    uint8_t *b = t[c].block;
    int room = t[c].size < NODE_SIZE_COMMENT ? t[c].size : NODE_SIZE_COMMENT;
    if (room <= 0) return DATASET_ERR;
    // Clearing the whole block removes the rest of a longer old text and supplies the terminator.
    std::memset(b, 0, static_cast<std::size_t>(room));
    std::size_t len = std::strlen(text);
    // One byte is kept for the terminator: a block of 10 bytes takes at most 9 characters, and
    // longer text is cut without an error.
    std::size_t max = static_cast<std::size_t>(room - 1 < COMMENT_MAX ? room - 1 : COMMENT_MAX);
    std::memcpy(b, text, len < max ? len : max);
    return DATASET_OK;
}

const char *dataset_comment(DataSet *ds, int node) {
    // One buffer serves all calls, so the next non-empty result overwrites this one; copy the text
    // to keep two.
    static char text[COMMENT_MAX + 1];
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, node)) return "";
    NodeEntry *t = ds->directory.entries;
    int c = node_find_next(t, t[node].child, NODE_COMMENT, ds->file);
    if (c < 0 || !t[c].block) return "";
    int room = t[c].size < COMMENT_MAX ? t[c].size : COMMENT_MAX;
    std::memcpy(text, t[c].block, static_cast<std::size_t>(room));
    text[room] = 0; // a damaged block without its terminator still gives a bounded text
    return text;
}

void dataset_put_name(uint8_t *field, const char *name) {
    // The field must have 9 bytes: up to 8 characters and a terminating zero. A name such as
    // MEASURED01 is stored as MEASURED.
    std::memset(field, 0, 9);
    for (int i = 0; i < 8 && name[i]; ++i) field[i] = static_cast<uint8_t>(name[i]);
}

static void stamp(uint8_t *origin, int name_at, int date_at, int time_at, const char *name) {
    // A null name leaves the stored name alone and renews only date and time.
    if (name) dataset_put_name(origin + name_at, name);
    DosDate d;
    DosTime tm;
    dos_get_date(&d);
    dos_get_time(&tm);
    // Month, day and year take 16 bits each, in that order; the time that follows takes four
    // single bytes.
    le_put16(origin + date_at, static_cast<uint16_t>(d.month));
    le_put16(origin + date_at + 2, static_cast<uint16_t>(d.day));
    le_put16(origin + date_at + 4, static_cast<uint16_t>(d.year));
    origin[time_at] = static_cast<uint8_t>(tm.hour);
    origin[time_at + 1] = static_cast<uint8_t>(tm.minute);
    origin[time_at + 2] = static_cast<uint8_t>(tm.second);
    origin[time_at + 3] = static_cast<uint8_t>(tm.hundredths);
}

void dataset_stamp_parent(DataSet *ds) {
    if (!ds || !ds->origin) return;
    // Uses the name the data set has at this moment, so call it before spec is changed to another
    // file.
    stamp(ds->origin, ORIGIN_PARENT_NAME, ORIGIN_PARENT_DATE, ORIGIN_PARENT_TIME, ds->spec.name);
}

void dataset_stamp_raw(DataSet *ds, const char *name) {
    if (!ds || !ds->origin) return;
    stamp(ds->origin, ORIGIN_RAW_NAME, ORIGIN_RAW_DATE, ORIGIN_RAW_TIME, name);
    // Raw data has no earlier source, so it is entered as its own parent too.
    stamp(ds->origin, ORIGIN_PARENT_NAME, ORIGIN_PARENT_DATE, ORIGIN_PARENT_TIME, name);
}

void dataset_renumber(DataSet *ds) {
    if (!ds || !ds->directory.entries) return;
    NodeEntry *t = ds->directory.entries;
    // c is the next row number and so also the count of shown traces. last takes in hidden traces,
    // last_shown does not.
    int c = 0, longest = 0, last_shown = -1, last = -1;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        last = i;
        // A parked trace that already carries the numbers it would get here
        // (and has no segments to number) stays where it is.
        if (const uint8_t *h = node_parked_head(t, i); h && node_scan_next(t, t[i].child, NODE_SEGMENT) < 0) {
            const bool hidden = trace_flags(h) & TRACE_HIDDEN;
            const int16_t row = hidden ? -1 : static_cast<int16_t>(c);
            // The span end of a shown trace needs no check: renumbering keeps the length of the
            // span, so a start that is already right leaves the end as it is.
            if (trace_get16(h, TRC_ROW) == row && trace_get16(h, TRC_SPAN_START) == row &&
                (!hidden || trace_get16(h, TRC_SPAN_END) == -1)) {
                if (!hidden) {
                    // The skipped trace still takes its row, or the traces after it would get
                    // numbers one too low.
                    ++c;
                    last_shown = i;
                }
                if (trace_count(h) > longest) longest = trace_count(h);
                continue;
            }
        }
        // Each trace is handed back once renumbered: a block whose numbers
        // did not change can still be dropped and read again.
        bool held = node_in_use(t, i);
        // c does not advance here, so the next readable shown trace takes the row this one would
        // have had.
        if (node_load(t, i, ds->file) < 0) continue; // an unreadable trace keeps its numbers
        uint8_t *b = t[i].block;
        if (trace_flags(b) & TRACE_HIDDEN) {
            trace_set16(b, TRC_ROW, -1);
            trace_set16(b, TRC_SPAN_START, -1);
            trace_set16(b, TRC_SPAN_END, -1);
        } else {
            // The length is taken before the start is overwritten. A span of 5..7 moved to row 3
            // has length 2 and becomes 3..5.
            int16_t span = static_cast<int16_t>(trace_get16(b, TRC_SPAN_END) - trace_get16(b, TRC_SPAN_START));
            trace_set16(b, TRC_ROW, static_cast<int16_t>(c));
            trace_set16(b, TRC_SPAN_START, static_cast<int16_t>(c));
            trace_set16(b, TRC_SPAN_END, static_cast<int16_t>(span + c));
            for (int s = node_scan_next(t, t[i].child, NODE_SEGMENT); s >= 0;
                 s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
                // Too short a segment is passed over, since the stores below reach up to byte 41.
                if (node_load(t, s, ds->file) < 0 || t[s].size < NODE_SIZE_SEGMENT) continue;
                uint8_t *sb = t[s].block;
                // The row and the directory index of the parent trace are each stored twice in a
                // segment, and both copies have to be kept in step.
                le_put16(sb + 4, static_cast<uint16_t>(c));
                le_put16(sb + 6, static_cast<uint16_t>(i));
                le_put16(sb + 38, static_cast<uint16_t>(c));
                le_put16(sb + 40, static_cast<uint16_t>(i));
            }
            ++c;
            last_shown = i;
        }
        int n = trace_count(b);
        if (n > longest) longest = n;
        // Releasing as the walk goes keeps a large data set from being loaded whole.
        if (!held) node_release(t, i);
    }
    if (ds->view) {
        // Hidden traces add no row, but their sample count still goes into the column count.
        le_put16(ds->view + VIEW_ROWS, static_cast<uint16_t>(c));
        le_put16(ds->view + VIEW_COLUMNS, static_cast<uint16_t>(longest));
    }
    // Both become -1 when no trace is shown.
    ds->last_trace = ds->bottom_trace = static_cast<int16_t>(last_shown);
    int p = node_scan_next(t, t[0].child, NODE_PANEL);
    // A panel whose index lies below that of the last trace is moved behind it in the chain;
    // hidden traces count as well here. It is unlinked first, so that it is never linked in two
    // places.
    if (p >= 0 && last >= 0 && p < last) {
        node_unlink(t, p);
        node_link_after(t, p, last);
    }
}

// The next trace from start on (start included) that loads and is not hidden.
static int shown_from(NodeEntry *table, int i, int file, bool backwards) {
    // An unreadable trace is passed over like a hidden one. Traces loaded on the way are not
    // released here, unlike in trace_step_shown.
    for (; i >= 0;
         i = backwards ? node_scan_prev(table, i, NODE_TRACE) : node_scan_next(table, table[i].next, NODE_TRACE))
        if (node_load(table, i, file) >= 0 && table[i].block && !(trace_flags(table[i].block) & TRACE_HIDDEN)) return i;
    return NODE_ERR_NOT_FOUND;
}

int trace_next_shown(NodeEntry *table, int start, int file) {
    if (!table) return NODE_ERR_READ;
    // start itself can be the result; to get the one after a trace, pass that trace's next link.
    return shown_from(table, node_scan_next(table, start, NODE_TRACE), file, false);
}

int trace_prev_shown(NodeEntry *table, int trace, int file) {
    if (!table || trace < 0) return NODE_ERR_NOT_FOUND;
    // The search begins before trace, so trace itself is not returned.
    return shown_from(table, node_scan_prev(table, trace, NODE_TRACE), file, true);
}

int trace_step_shown(NodeEntry *table, int from, int n, int file, int *taken) {
    // Moves n shown traces forward, or backward for a negative n, and stops early at the end of
    // the chain. Asked for 3 with only 2 left, it returns the second and sets *taken to 2; with
    // none left it returns from.
    int at = from, k = 0;
    bool at_held = true; // the caller's own trace is never handed back
    for (int i = at; table && at > 0 && n != 0 && i >= 0;) {
        i = n > 0 ? node_scan_next(table, table[i].next, NODE_TRACE) : node_scan_prev(table, i, NODE_TRACE);
        if (i < 0) break;
        // Noted before the load, so that only traces brought in by this walk are released.
        bool held = node_in_use(table, i);
        bool shown = node_load(table, i, file) >= 0 && table[i].block && !(trace_flags(table[i].block) & TRACE_HIDDEN);
        if (!shown) {
            if (!held) node_release(table, i);
            continue;
        }
        // The previous stop is released once a further one is found; the last stop therefore stays
        // loaded for the caller.
        if (!at_held) node_release(table, at);
        at = i;
        at_held = held;
        // Counts towards zero from either side, and only for shown traces, since hidden ones have
        // already gone to the next round.
        n += n > 0 ? -1 : 1;
        ++k;
    }
    if (taken) *taken = k;
    return at;
}
