// marks - segments under traces and the clearing of a marked rectangle.
#include "data/dataset.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "platform/le.h"

#include <initializer_list>

int node_add_segment(DataSet *ds, int trace, int first, int length) {
    if (!ds || !node_valid(ds->directory.entries, ds->directory.count, trace)) return 0;
    const DataContext *c = ds->ctx;
    int found = c->row_locate ? c->row_locate(c->user, ds, trace) : node_load(ds->directory.entries, trace, ds->file);
    if (found < 0 || !ds->directory.entries[trace].block) return 0;
    int row = trace_get16(ds->directory.entries[trace].block, TRC_ROW);
    int s = node_create(&ds->directory, trace, NODE_SEGMENT, NODE_SIZE_SEGMENT);
    if (s < 0) return s;
    uint8_t *b = ds->directory.entries[s].block;
    le_put16(b + MARK_MAX_ROW, static_cast<uint16_t>(row));
    le_put16(b + MARK_MAX_TRACE, static_cast<uint16_t>(trace));
    le_put16(b + SEG_ROW, static_cast<uint16_t>(row));
    le_put16(b + SEG_TRACE, static_cast<uint16_t>(trace));
    le_put16(b + SEG_FIRST, static_cast<uint16_t>(first));
    le_put16(b + SEG_END, static_cast<uint16_t>(first + length));
    return s;
}

// Whether any item of a region list touches rows [r0, r0 + rows] and samples
// [first, first + count] (closed intervals, one row more than the segment test).
static bool region_touches(const uint8_t *b, int size, int r0, int rows, int first, int count) {
    for (int at = MARK_ITEMS; at + NODE_SIZE_REGION_ITEM <= size; at += NODE_SIZE_REGION_ITEM) {
        int row = le_get_s16(b + at), f = le_get_s16(b + at + 4), l = le_get_s16(b + at + 6);
        if (row < r0 || row > r0 + rows) continue;
        if ((f >= first && f <= first + count) || (first >= f && first <= l)) return true;
    }
    return false;
}

static bool is_region(uint8_t type) {
    return type == NODE_REGIONS_9 || type == NODE_REGIONS_11 || type == NODE_REGIONS_12;
}
// The rectangle a clear deletes the region lists of (closed row and sample intervals).
struct RegionClear {
    int r0, rows, first, count;
};

// Walks the root's children: deletes the region lists that touch *clear
// (none when it is null) and counts the others into the data set.
static void walk_regions(DataSet *ds, const RegionClear *clear) {
    ds->region_count = 0;
    ds->regions_known = 0;
    ds->region_epoch = node_region_epoch();
    NodeEntry *t = ds->directory.entries;
    if (!t || ds->directory.count < 1) return;
    bool fits = true;
    for (int r = t[0].child; r >= 0;) {
        const int next = t[r].next;
        if (is_region(t[r].type)) {
            const uint8_t *rb = clear ? dataset_block(ds, r) : nullptr;
            t = ds->directory.entries;
            if (rb && region_touches(rb, t[r].size, clear->r0, clear->rows, clear->first, clear->count))
                node_delete(t, r);
            else if (ds->region_count < DATASET_REGION_LISTS)
                ds->region_lists[ds->region_count++] = static_cast<int16_t>(r);
            else
                fits = false;
        }
        r = next;
    }
    ds->regions_known = fits ? 1 : 0;
}

void dataset_count_regions(DataSet *ds) { walk_regions(ds, nullptr); }

// Whether the counted region lists are all there are: none has been made
// since they were counted (a file's are counted when it is bound) and every
// one of them is still a region list of the root; moving entries keeps their
// number, and a delete elsewhere leaves one of them something else.
static bool regions_hold(const DataSet *ds) {
    if (!ds->regions_known || ds->region_epoch != node_region_epoch()) return false;
    const NodeEntry *t = ds->directory.entries;
    for (int k = 0; k < ds->region_count; ++k) {
        const int r = ds->region_lists[k];
        if (!node_valid(t, ds->directory.count, r) || !is_region(t[r].type) || t[r].parent != 0) return false;
    }
    return true;
}

int node_clear_region(DataSet *ds, int first_trace, int first_sample, int row_count, int sample_count) {
    const uint8_t *fb = dataset_block(ds, first_trace);
    if (!fb) return DATASET_ERR;
    int r0 = trace_get16(fb, TRC_ROW);
    int last_row = r0 + row_count - 1;
    NodeEntry *t = ds->directory.entries;
    for (int i = first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b) continue;
        int row = trace_get16(b, TRC_ROW);
        if (row >= r0 + row_count) break;
        int low = i == first_trace ? first_sample : 0;
        int high = row == last_row ? first_sample + sample_count : trace_get16(b, TRC_END);
        for (int s = node_scan_next(t, t[i].child, NODE_SEGMENT); s >= 0;) {
            int next = node_scan_next(t, t[s].next, NODE_SEGMENT);
            const uint8_t *sb = dataset_block(ds, s);
            t = ds->directory.entries;
            if (sb) {
                int f = le_get_s16(sb + SEG_FIRST), e = le_get_s16(sb + SEG_END);
                if ((f >= low && f < high) || (low >= f && low < e)) node_delete(t, s);
            }
            s = next;
        }
    }
    // The region lists hang from the root among the traces; the data set
    // knows which they are, so clearing every trace of a large set does not
    // walk the root's children once per trace.
    const RegionClear clear{r0, row_count, first_sample, sample_count};
    if (!regions_hold(ds)) {
        walk_regions(ds, &clear);
        return DATASET_OK;
    }
    for (int k = 0; k < ds->region_count;) {
        const int r = ds->region_lists[k];
        const uint8_t *rb = dataset_block(ds, r);
        t = ds->directory.entries;
        if (!rb || !region_touches(rb, t[r].size, clear.r0, clear.rows, clear.first, clear.count)) {
            ++k;
            continue;
        }
        node_delete(t, r);
        --ds->region_count;
        for (int j = k; j < ds->region_count; ++j) ds->region_lists[j] = ds->region_lists[j + 1];
    }
    return DATASET_OK;
}
