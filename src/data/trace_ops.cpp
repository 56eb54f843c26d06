// trace_ops - inserting, deleting and flagging traces.
#include "data/trace_ops.h"

#include "data/trace_code.h"
#include "platform/le.h"

int trace_insert(DataSet *ds, int reference, int n, int after) {
    return trace_insert_with(ds, reference, n, after, nullptr);
}

// Both insert routes end here. A null block means the new block is initialised here from the
// reference's first-sample value and flags, or from 0 and TRACE_DATA when appending. The entry
// table must already exist, and n is bounds-checked before the size is computed from it.
int trace_insert_with(DataSet *ds, int reference, int n, int after, uint8_t *block) {
    if (!ds || !ds->directory.entries || n < 0 || n > TRACE_MAX_SAMPLES) return DATASET_ERR;
    int size = TRC_SAMPLES + 2 * n;
    int16_t first = 0;
    uint16_t flags = TRACE_DATA;
    int slot;
    if (reference >= 0) {
        const uint8_t *ref = dataset_block(ds, reference);
        if (!ref || ds->directory.entries[reference].type != NODE_TRACE) return DATASET_ERR;
        first = trace_get16(ref, TRC_FIRST);
        flags = trace_flags(ref);
        slot = node_insert_sibling_with(&ds->directory, reference, size, after, block);
    } else {
        slot = node_create_with(&ds->directory, 0, NODE_TRACE, size, block);
    }
    if (slot < 0) return DATASET_ERR;
    // A supplied block already carries its header and samples, so initialising it would overwrite
    // them.
    if (!block) trace_block_init(ds->directory.entries[slot].block, first, n, flags);
    if (reference < 0) {
        if (ds->first_trace < 0) ds->first_trace = ds->top_trace = static_cast<int16_t>(slot);
        ds->last_trace = ds->bottom_trace = static_cast<int16_t>(slot);
    } else if (after) {
        // The end pointers move only when the reference was the end itself: inserting slot 9 after
        // last trace 7 makes last_trace 9, while an insert in mid-list leaves it alone.
        if (ds->last_trace == reference) ds->last_trace = static_cast<int16_t>(slot);
        if (ds->bottom_trace == reference) ds->bottom_trace = static_cast<int16_t>(slot);
    } else {
        if (ds->first_trace == reference) ds->first_trace = static_cast<int16_t>(slot);
        if (ds->top_trace == reference) ds->top_trace = static_cast<int16_t>(slot);
    }
    if (ds->view) le_put16(ds->view + VIEW_ROWS, static_cast<uint16_t>(le_get_s16(ds->view + VIEW_ROWS) + 1));
    return slot;
}

int trace_delete(DataSet *ds, int trace) {
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, trace)) return NODE_ERR_NOT_FOUND;
    NodeEntry *t = ds->directory.entries;
    // Both neighbours are looked up before node_delete, while the links of this entry can still be
    // followed. Siblings of other node types are skipped.
    int next = node_scan_next(t, t[trace].next, NODE_TRACE);
    int prev = node_scan_prev(t, trace, NODE_TRACE);
    node_delete(t, trace);
    if (ds->first_trace == trace) ds->first_trace = static_cast<int16_t>(next);
    if (ds->top_trace == trace) ds->top_trace = static_cast<int16_t>(next);
    if (ds->last_trace == trace) ds->last_trace = static_cast<int16_t>(prev);
    if (ds->bottom_trace == trace) ds->bottom_trace = static_cast<int16_t>(prev);
    // Cursor and selection both move on each delete, even if they stood on another trace: to the
    // next trace, else the previous one.
    int moved = next >= 0 ? next : prev >= 0 ? prev : ds->first_trace;
    ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(moved);
    return next;
}

void traces_delete_following(DataSet *ds, int trace, uint16_t bits) {
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, trace)) return;
    // Each pass re-reads the link after trace, because the deletion has just put a new neighbour
    // there.
    for (;;) {
        NodeEntry *t = ds->directory.entries;
        int i = t[trace].next;
        if (i < 0 || t[i].type != NODE_TRACE) return;
        const uint8_t *b = dataset_block(ds, i);
        if (!b || !(trace_flags(b) & bits)) return;
        trace_delete(ds, i);
    }
}

// Calls visit on each trace with rows in [row of first, + count) whose flags share a bit with mask.
template <typename Visit> static void over_rows(DataSet *ds, int first, int count, uint16_t mask, Visit visit) {
    const uint8_t *fb = dataset_block(ds, first);
    if (!fb) return;
    int r0 = trace_get16(fb, TRC_ROW);
    NodeEntry *t = ds->directory.entries;
    for (int i = first; i >= 0;) {
        // The successor is taken before visit runs, since visit may delete trace i.
        int next = node_scan_next(t, t[i].next, NODE_TRACE);
        uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (b) {
            int row = trace_get16(b, TRC_ROW);
            // Stopping here relies on rows ascending along the list. Rows are the stored numbers,
            // so deletions during the walk do not shift the range: first row 4 with count 3 covers
            // rows 4 to 6.
            if (row >= r0 + count) break;
            if (row >= r0 && (trace_flags(b) & mask)) visit(i, b);
        }
        i = next;
    }
}

void traces_delete_masked(DataSet *ds, int first, int count, uint16_t mask) {
    if (!ds) return;
    over_rows(ds, first, count, mask, [ds](int i, uint8_t *) { trace_delete(ds, i); });
}

// Toggling is decided per trace on the whole of bits: with bits 0x06, flags 0x02 become 0x06 and
// flags 0x06 become 0. An unknown operation writes the flags back unchanged.
void trace_flags_apply(DataSet *ds, int first, int count, uint16_t mask, uint16_t bits, int operation) {
    if (!ds) return;
    over_rows(ds, first, count, mask, [&](int, uint8_t *b) {
        uint16_t f = trace_flags(b);
        if (operation == TRACE_FLAGS_CLEAR)
            f = static_cast<uint16_t>(f & ~bits);
        else if (operation == TRACE_FLAGS_SET)
            f = static_cast<uint16_t>(f | bits);
        else if (operation == TRACE_FLAGS_TOGGLE)
            f = (f & bits) == bits ? static_cast<uint16_t>(f & ~bits) : static_cast<uint16_t>(f | bits);
        le_put16(b + TRC_FLAGS, f);
    });
}
