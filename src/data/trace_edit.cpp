// trace_edit - editing trace values: clipboard, paste, arithmetic, split,
// join, delete and the common scale.
//
// Sections: walking a region; values; the clipboard; paste; arithmetic;
// split; join and delete; the scale.
#include "data/trace_edit.h"

#include <cmath>
#include <cstring>

#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/le.h"
#include "platform/mem.h"

// --- walking a region -------------------------------------------------------------------

// The traces of the rows [row of first, + rows), in list order: visit(trace,
// block) for each; a false answer stops the walk. Returns the traces visited.
template <typename Visit> static int over_run(DataSet *ds, int first, int rows, Visit visit) {
    // A hidden first trace (every trace from the first one) has no row: the
    // run starts at the first shown trace.
    first = trace_next_shown(ds->directory.entries, first, ds->file);
    // A first trace without a block, no shown trace from there on, or a row count of 0 or less
    // makes an empty run with the answer 0.
    const uint8_t *fb = first >= 0 ? dataset_block(ds, first) : nullptr;
    if (!fb || rows <= 0) return 0;
    // Rows are compared through TRC_ROW, so the numbering must be current and rise along the list.
    // With r0 = 4 and rows = 3 the walk visits rows 4, 5 and 6 and ends at the first trace of row
    // 7 or above.
    const int r0 = trace_get16(fb, TRC_ROW);
    int visited = 0;
    NodeEntry *t = ds->directory.entries;
    for (int i = first; i >= 0;) {
        // The successor is taken before the visit, so whatever the visitor does to trace i leaves
        // the walk's next step alone.
        const int next = node_scan_next(t, t[i].next, NODE_TRACE);
        uint8_t *b = dataset_block(ds, i);
        if (b) {
            const int row = trace_get16(b, TRC_ROW);
            if (row >= r0 + rows) break;
            if (row >= r0 && !(trace_flags(b) & TRACE_HIDDEN)) {
                // Counted before the call, so a trace whose visit answers false is still part of
                // the result. Callers that must leave it out keep a counter of their own.
                ++visited;
                if (!visit(i, b)) break;
            }
        }
        // Fetched again in case the visit moved the entry table.
        t = ds->directory.entries;
        i = next;
    }
    return visited;
}

// All values of a trace in a new array (nullptr when memory is short; a
// trace without samples gives a one-entry array).
static int32_t *read_all(const uint8_t *b) {
    // The one-entry minimum keeps an empty trace apart from a failed allocation, because callers
    // take nullptr as an error. The caller releases the array with mem_free.
    const int n = trace_count(b);
    return trace_read_longs(b, nullptr, 0, n, n > 0 ? n : 1);
}

// Writes n values back over the whole trace and refreshes its statistics.
static void write_all(DataSet *ds, int trace, const int32_t *values) {
    // values must hold trace_count entries. The write picks a new base from them, so callers hand
    // over the whole trace even when they changed one sample. Encoding again truncates: with base
    // 0, 10001 is kept as 10000, since the step there is 2. A missing sample was read as the base
    // and goes back as an ordinary value.
    uint8_t *b = ds->directory.entries[trace].block;
    const int n = trace_count(b);
    if (n > 0) trace_write_longs(b, values, 0, n);
    trace_statistics(ds, trace);
}

// Truncates toward zero (-3.7 gives -3) and turns NaN into 0. The limits are tested before the
// cast, since converting a double outside the int32_t range is undefined.
static int32_t saturate(double v) {
    v = std::trunc(v);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// --- values -------------------------------------------------------------------------------

void values_combine(int32_t *a, const int32_t *b, int n, char op) {
    // The work is done in 64 bits and clamped at the end, so 2000000000 + 2000000000 gives
    // 2147483647 instead of wrapping. The result replaces a; b is only read.
    for (int k = 0; k < n; ++k) {
        const int64_t x = a[k], y = b[k];
        int64_t r;
        switch (op) {
        case PASTE_ADD:
            r = x + y;
            break;
        case PASTE_SUBTRACT:
            r = x - y;
            break;
        // Differences below zero become 0: 3 - 5 gives 0, while plain subtraction gives -2.
        case PASTE_SUBTRACT_CLIP:
            r = x - y < 0 ? 0 : x - y;
            break;
        // PASTE_REPLACE has no case of its own and lands here, as does an operation not listed
        // above: the sample of b is taken over.
        default:
            r = y;
            break;
        }
        a[k] = r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
    }
}

int32_t value_arith(int32_t v, char op, float c) {
    if (op == ARITH_CLIP_BELOW || op == ARITH_CLIP_ABOVE) {
        const int32_t k = saturate(static_cast<double>(c));
        return op == ARITH_CLIP_BELOW ? (v < k ? k : v) : (v > k ? k : v);
    }
    // The sample passes through float, which holds whole numbers exactly only up to 16777216. A
    // sample of 16777217 therefore comes back as 16777216 even when 0 is added; the clip
    // operations above avoid this.
    const double x = static_cast<double>(static_cast<float>(v)), y = static_cast<double>(c);
    switch (op) {
    case ARITH_MULTIPLY:
        return saturate(x * y);
    case ARITH_DIVIDE:
        return y == 0.0 ? v : saturate(x / y); // a zero divisor leaves the value
    case ARITH_ADD:
        return saturate(x + y);
    case ARITH_SUBTRACT:
        return saturate(x - y);
    case ARITH_SUBTRACT_CLIP:
        return x - y < 0.0 ? 0 : saturate(x - y);
    default:
        return v;
    }
}

// --- the clipboard --------------------------------------------------------------------------

// A fresh, empty clipboard in *clip: the old tree is released first.
static int clipboard_reset(DataSet **clip, const DataSet *src) {
    // The block pointers are cleared together with the directory, so the old DataSet keeps no
    // reference to the tree just released. The new one is then made in the context of the source.
    if (*clip) {
        node_table_free((*clip)->directory.entries, (*clip)->directory.count);
        (*clip)->directory = {};
        (*clip)->header = (*clip)->view = (*clip)->origin = (*clip)->panel = nullptr;
        (*clip)->aux2 = (*clip)->aux4 = nullptr;
    }
    if (dataset_new(clip, src->ctx) != DATASET_OK) return EDIT_ERR;
    DataSet *c = *clip;
    std::memset(&c->spec, 0, sizeof c->spec);
    std::strcpy(c->spec.name, CLIPBOARD_NAME);
    std::strcpy(c->spec.ext, "rvl");
    return EDIT_OK;
}

// One clipboard row r of n samples, filled from values; flags as given.
static int clipboard_row(DataSet *c, int r, const int32_t *values, int n, uint16_t flags) {
    // Each row is inserted after the last trace, or with -1 while the clipboard has none, so list
    // order equals row order and paste can walk the rows by their links.
    const int prev = c->last_trace;
    const int t = trace_insert(c, prev >= 0 ? prev : -1, n, 1);
    if (t < 0) return EDIT_ERR;
    // The block is looked up only after the insertion has created its entry.
    uint8_t *b = c->directory.entries[t].block;
    // The header is set outright so that nothing depends on what the insertion filled in. Row 3
    // with 200 samples gets first 0, end 200, reference range 0 to 200 and row span 3 to 4. End
    // and first must be right before the samples are written, because they define the sample
    // count.
    trace_set16(b, TRC_ROW, static_cast<int16_t>(r));
    trace_set16(b, TRC_FIRST, 0);
    trace_set16(b, TRC_END, static_cast<int16_t>(n));
    trace_set16(b, TRC_REF_START, 0);
    trace_set16(b, TRC_REF_END, static_cast<int16_t>(n));
    trace_set16(b, TRC_SPAN_START, static_cast<int16_t>(r));
    trace_set16(b, TRC_SPAN_END, static_cast<int16_t>(r + 1));
    le_put16(b + TRC_FLAGS, flags);
    if (n > 0) trace_write_longs(b, values, 0, n);
    trace_statistics(c, t);
    return EDIT_OK;
}

// The blocks that describe the copy: view, header, origin and colour table.
static void clipboard_describe(DataSet *c, const DataSet *src, int rows, int columns) {
    // The source's view is copied whole for its other settings, then the two sizes are replaced by
    // those of the copy. clipboard_rows and clipboard_columns later read exactly these fields.
    std::memcpy(c->view, src->view, NODE_SIZE_VIEW);
    le_put16(c->view + VIEW_ROWS, static_cast<uint16_t>(rows));
    le_put16(c->view + VIEW_COLUMNS, static_cast<uint16_t>(columns));
    std::memcpy(c->header, src->header, NODE_SIZE_SET_HEADER);
    // The rectangle is rebuilt from 0, 0 with steps of 1, so the copy does not carry the source's
    // position or spacing. Three rows of 100 columns give a lower right corner of 100, 3.
    le_put16(c->header + DS_ULX, 0);
    le_put16(c->header + DS_ULY, 0);
    le_put16(c->header + DS_LRX, static_cast<uint16_t>(columns));
    le_put16(c->header + DS_LRY, static_cast<uint16_t>(rows)); // binding derives rows from lry - uly
    le_put16(c->header + DS_X_STEP, 1);
    le_put16(c->header + DS_Y_STEP, 1);
    if (c->origin && src->origin) std::memcpy(c->origin, src->origin, NODE_SIZE_ORIGIN);
    c->colour = src->colour;
    // The trace indices of the source mean nothing in the new directory, so all three positions go
    // to the clipboard's first trace.
    c->top_trace = c->cursor_trace = c->selected_trace = c->first_trace;
    dataset_statistics(c);
}

int clipboard_copy(DataSet **clip, DataSet *src, TraceRegion r) {
    // A bad region is refused before the reset, so the previous clipboard survives it.
    if (!clip || !src || !src->view || r.samples <= 0 || r.first_sample < 0) return EDIT_ERR;
    if (clipboard_reset(clip, src) != EDIT_OK) return EDIT_ERR;
    DataSet *c = *clip;
    // One buffer of the region's width serves all rows; each row is encoded into its own trace
    // before the next is read.
    int32_t *row = mem_new_array<int32_t>(static_cast<std::size_t>(r.samples));
    if (!row) return EDIT_ERR;
    int copied = 0, rc = EDIT_OK;
    over_run(src, r.first_trace, r.rows, [&](int, uint8_t *b) {
        const int n = trace_count(b);
        // The part of the region inside this trace: with 500 samples, a start of 450 and a width
        // of 100, 50 are copied. A trace ending before the start gives 0 and still gets an empty
        // row, so the clipboard rows stay in step with the source rows.
        int len = n - r.first_sample < r.samples ? n - r.first_sample : r.samples;
        if (len < 0) len = 0;
        trace_read_longs(b, row, r.first_sample, len, r.samples);
        // The rows become plain data whatever kind the source trace had, and are numbered from 0
        // by the count of copies, not by their source row.
        if (clipboard_row(c, copied, row, len, TRACE_DATA) != EDIT_OK) {
            rc = EDIT_ERR;
            return false;
        }
        ++copied;
        return true;
    });
    mem_free(row);
    // This runs after a failure too, so the sizes in the view match the rows that were copied
    // before it.
    clipboard_describe(c, src, copied, r.samples);
    return rc;
}

// Copies whole traces and walks the list itself instead of a row range. Unlike clipboard_copy it
// keeps the flags of each trace.
int clipboard_copy_visible(DataSet **clip, DataSet *src) {
    if (!clip || !src || !src->view) return EDIT_ERR;
    if (clipboard_reset(clip, src) != EDIT_OK) return EDIT_ERR;
    DataSet *c = *clip;
    int copied = 0, longest = 0, rc = EDIT_OK;
    NodeEntry *t = src->directory.entries;
    for (int i = src->first_trace; i >= 0 && rc == EDIT_OK; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        uint8_t *b = dataset_block(src, i);
        t = src->directory.entries;
        if (!b || (trace_flags(b) & TRACE_HIDDEN)) continue;
        int32_t *v = read_all(b);
        const int n = trace_count(b);
        if (!v || clipboard_row(c, copied, v, n, trace_flags(b)) != EDIT_OK) rc = EDIT_ERR;
        mem_free(v);
        if (rc == EDIT_OK) ++copied;
        // Rows keep their own lengths and the widest sets the column count: traces of 300 and 500
        // samples give 500 columns. Paste therefore also checks the length of each row.
        if (n > longest) longest = n;
    }
    clipboard_describe(c, src, copied, longest);
    return rc;
}

// A null clipboard, one without a view and one without traces all answer 0, which paste_apply
// treats as nothing to paste.
int clipboard_rows(const DataSet *clip) {
    return clip && clip->view && clip->first_trace >= 0 ? le_get_s16(clip->view + VIEW_ROWS) : 0;
}

int clipboard_columns(const DataSet *clip) {
    return clip && clip->view && clip->first_trace >= 0 ? le_get_s16(clip->view + VIEW_COLUMNS) : 0;
}

// --- paste ------------------------------------------------------------------------------------

// Enlarges an image to hold rows x columns from (trace, sample): traces
// appended at the end, rows lengthened (new samples 0).
static int enlarge_image(DataSet *ds, int trace, int sample, int rows, int columns) {
    const uint8_t *fb = dataset_block(ds, trace);
    if (!fb) return EDIT_ERR;
    // Pasting 4 rows at row 6 needs 10 rows; with 8 present, the loop below appends 2. Columns
    // count from the sample, so 50 columns at sample 200 need a length of 250.
    const int need_rows = trace_get16(fb, TRC_ROW) + rows;
    const int need_len = sample + columns;
    int have = ds->view ? le_get_s16(ds->view + VIEW_ROWS) : 0;
    for (; have < need_rows; ++have)
        if (trace_insert(ds, ds->last_trace, need_len, 1) < 0) return EDIT_ERR;
    dataset_renumber(ds);
    NodeEntry *t = ds->directory.entries;
    // Goes through the whole list, not just the rows to be pasted into, so that no trace with a
    // block ends before need_len. Longer traces are never cut.
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        if (b && trace_count(b) < need_len && trace_resize(ds, i, need_len) != EDIT_OK) return EDIT_ERR;
        t = ds->directory.entries;
    }
    dataset_renumber(ds);
    return EDIT_OK;
}

// Before and after first make room and then turn into a replace; the other operations work on the
// samples already there. Returns the number of traces written, which can be lower than the
// clipboard's row count.
int paste_apply(DataSet *target, DataSet *clip, int trace, int sample, char op, bool image) {
    const int rows = clipboard_rows(clip), columns = clipboard_columns(clip);
    if (!target || rows <= 0 || columns <= 0 || sample < 0 || !dataset_block(target, trace)) return EDIT_ERR;
    bool fresh = false;
    if (op == PASTE_BEFORE || op == PASTE_AFTER) {
        if (image) {
            if (enlarge_image(target, trace, sample, rows, columns) != EDIT_OK) return EDIT_ERR;
        } else {
            // One new trace per row; the first of them becomes the paste's first row.
            int ref = trace, first_new = -1;
            for (int r = 0; r < rows; ++r) {
                // Only the first new trace depends on before or after. The others each follow the
                // one just made, which keeps the clipboard's row order in both cases.
                const int t = trace_insert(target, ref, sample + columns, op == PASTE_AFTER || r > 0 ? 1 : 0);
                if (t < 0) return EDIT_ERR;
                // New rows are data, whatever the kind of the trace they were put beside.
                le_put16(target->directory.entries[t].block + TRC_FLAGS, TRACE_DATA);
                if (first_new < 0) first_new = t;
                ref = t;
            }
            // over_run finds its traces by row number, so the new ones must be numbered before the
            // paste walks them.
            dataset_renumber(target);
            trace = first_new;
            fresh = true;
        }
        op = PASTE_REPLACE;
    }
    int32_t *row = mem_new_array<int32_t>(static_cast<std::size_t>(columns));
    if (!row) return EDIT_ERR;
    NodeEntry *ct = clip->directory.entries;
    // c moves through the clipboard in step with the target's shown traces. The walk ends when
    // either side runs out.
    int c = clip->first_trace, changed = 0, rc = EDIT_OK;
    over_run(target, trace, rows, [&](int i, uint8_t *b) {
        const uint8_t *cb = c >= 0 ? dataset_block(clip, c) : nullptr;
        if (!cb) return false;
        const int n = trace_count(b), cn = trace_count(cb);
        // The overlap is the smallest of the column count, this row's own length and the room left
        // in the target: 100 columns, a row of 80 and 250 samples pasted into at 200 give 50. If
        // nothing is left the target trace stays as it is, but the clipboard row is still used up.
        int len = columns < cn ? columns : cn;
        if (len > n - sample) len = n - sample;
        if (len > 0) {
            // The whole trace is read, not just the overlap, because pasted values can move the
            // base from which every sample is stored.
            int32_t *v = read_all(b);
            if (!v) {
                rc = EDIT_ERR;
                return false;
            }
            trace_read_longs(cb, row, 0, len, columns);
            values_combine(v + sample, row, len, op);
            if (fresh) {
                // The samples before the paste read as the new trace's base.
                int32_t low = v[sample];
                for (int k = 1; k < len; ++k)
                    if (v[sample + k] < low) low = v[sample + k];
                // A two-column row 900, 905 pasted at sample 2 ends up as 900, 900, 900, 905.
                for (int k = 0; k < sample; ++k) v[k] = low;
            }
            write_all(target, i, v);
            mem_free(v);
            ++changed;
        }
        ct = clip->directory.entries;
        c = node_scan_next(ct, ct[c].next, NODE_TRACE);
        return true;
    });
    mem_free(row);
    return rc == EDIT_OK ? changed : EDIT_ERR;
}

// --- arithmetic ---------------------------------------------------------------------------------

int region_arith(DataSet *ds, TraceRegion r, char op, float c) {
    // Applies one operation to a sample range of each shown trace in the run. r.samples is a
    // length counted from r.first_sample.
    if (!ds || r.first_sample < 0) return EDIT_ERR;
    int rc = EDIT_OK;
    const int changed = over_run(ds, r.first_trace, r.rows, [&](int i, uint8_t *b) {
        const int n = trace_count(b);
        int32_t *v = read_all(b);
        if (!v) {
            rc = EDIT_ERR;
            return false;
        }
        // The range ends at the trace's end. A trace shorter than r.first_sample has no sample
        // changed but is still written back and counted.
        const int end = r.first_sample + r.samples < n ? r.first_sample + r.samples : n;
        for (int k = r.first_sample; k < end; ++k) v[k] = value_arith(v[k], op, c);
        // Subtracting 10 from the last two of 100, 105, 120 gives 100, 95, 110: the minimum moves
        // into the changed range, so the base changes for the untouched sample too.
        write_all(ds, i, v);
        mem_free(v);
        return true;
    });
    return rc == EDIT_OK ? changed : EDIT_ERR;
}

// Mirrors each trace about its own maximum, or takes absolute values. busy may be null; otherwise
// it is called with the directory index before each trace is worked on.
int traces_invert(DataSet *ds, int first, int rows, bool absolute, void (*busy)(int trace)) {
    if (!ds) return EDIT_ERR;
    int rc = EDIT_OK;
    const int changed = over_run(ds, first, rows, [&](int i, uint8_t *b) {
        if (busy) busy(i);
        const int n = trace_count(b);
        int32_t *v = read_all(b);
        if (!v) {
            rc = EDIT_ERR;
            return false;
        }
        // The maximum is taken before the loop overwrites the values, and as 64 bits because m -
        // v[k] can exceed the 32-bit range.
        const int64_t m = n > 0 ? v[index_of_max_long(v, n)] : 0;
        for (int k = 0; k < n; ++k) {
            // Values 2, 5, 9 become 7, 4, 0, so the former maximum ends at 0. With absolute,
            // -2147483648 becomes 2147483648, which the next line clamps to 2147483647.
            const int64_t r = absolute ? (v[k] < 0 ? -static_cast<int64_t>(v[k]) : v[k]) : m - v[k];
            v[k] = r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
        }
        write_all(ds, i, v);
        mem_free(v);
        return true;
    });
    return rc == EDIT_OK ? changed : EDIT_ERR;
}

// --- split -----------------------------------------------------------------------------------

// Inserts after trace `after` a trace holding values [from, to) and returns it.
static int insert_part(DataSet *ds, int after, const int32_t *values, int from, int to) {
    // The end is exclusive, and from == to makes an empty trace. Values are read from the caller's
    // array, so the source trace need not stay in place.
    const int n = to - from;
    const int t = trace_insert(ds, after, n, 1);
    if (t < 0) return EDIT_ERR;
    uint8_t *b = ds->directory.entries[t].block;
    // A part keeps its kind but no packet list: the BasisBlock stays with the
    // trace it came from (and goes with it), so reconstruction, basis building
    // and the plane pass the part over.
    le_put16(b + TRC_FLAGS, static_cast<uint16_t>(trace_flags(b) & ~(TRACE_PACKETS | TRACE_PACKETS_TOO)));
    if (n > 0) trace_write_longs(b, values + from, 0, n);
    trace_statistics(ds, t);
    return t;
}

// Sample a starts the second part: 500 samples split at 200 give 0 to 199 and 200 to 499. A
// position outside the trace is moved to its nearest end, which leaves one part empty.
int trace_split_at(DataSet *ds, int trace, int a) {
    const uint8_t *b = ds ? dataset_block(ds, trace) : nullptr;
    if (!b) return EDIT_ERR;
    const int n = trace_count(b);
    if (a < 0) a = 0;
    if (a > n) a = n;
    int32_t *v = read_all(b);
    if (!v) return EDIT_ERR;
    const int first = insert_part(ds, trace, v, 0, a);
    const int second = first >= 0 ? insert_part(ds, first, v, a, n) : EDIT_ERR;
    mem_free(v);
    // The original is deleted only once both parts exist. If the second cannot be made, the first
    // is taken out again and the trace is as before.
    if (second < 0) {
        if (first >= 0) trace_delete(ds, first);
        return EDIT_ERR;
    }
    trace_delete(ds, trace);
    ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(first);
    return first;
}

// Cuts values into consecutive parts, preferably at a quiet spot ahead of a burst of energy, and
// writes the inclusive last index of each part to ends. Returns the number of parts, or EDIT_ERR
// when memory is short.
int split_parts(const int32_t *values, int h, const SplitParams *p, int16_t *ends, int max) {
    if (h <= 0 || max <= 0) return 0;
    auto *e = mem_new_array<int64_t>(static_cast<std::size_t>(h));
    if (!e) return EDIT_ERR;
    // Windowed energy: e[i] sums the squares of w values from i - w/2, inside [0, h).
    const int w = p->window > 0 ? p->window : 0;
    int64_t top = 0;
    for (int i = 0; i < h; ++i) {
        int64_t s = 0;
        // For i = 10 a window of 5 covers 8 to 12 and one of 4 covers 8 to 11. At the edges fewer
        // values are summed.
        for (int k = i - w / 2; k < i - w / 2 + w; ++k)
            if (k >= 0 && k < h) s += static_cast<int64_t>(values[k]) * values[k];
        e[i] = s;
        if (s > top) top = s;
    }
    // Integer division: 30 percent of a top energy of 1000 gives 300.
    const int64_t threshold = p->percent * top / 100;
    const int lo_len = p->min_length > 0 ? p->min_length : 1, hi_len = p->max_length > 0 ? p->max_length : 1;
    int count = 0;
    for (int r = 0; r < h && count < max;) {
        int end;
        // When no more than the minimum length remains, it all goes into the last part.
        if (r + lo_len >= h) {
            end = h - 1;
        } else {
            // With r = 0, lengths 10 to 50 and h = 200, the search covers 10 to 49. The strongest
            // point is found first, the earliest on ties.
            const int lo = r + lo_len, hi = r + hi_len < h - 1 ? r + hi_len : h - 1;
            int pos = lo;
            for (int k = lo + 1; k < hi; ++k)
                if (e[k] > e[pos]) pos = k;
            if (lo < hi)
                while (pos >= lo && e[pos] > threshold) --pos;
            // If the peak is at 34 and the energy stays above the threshold down to 28, the part
            // ends at 27 and the next starts at 28. If it is loud all the way back to 10, pos
            // falls below lo and the part gets the minimum length, 0 to 9. A maximum not above the
            // minimum also leads to this fixed length. As lo_len is at least 1, r always advances.
            end = lo < hi && pos >= lo ? pos : r + lo_len - 1;
        }
        ends[count++] = static_cast<int16_t>(end);
        r = end + 1;
    }
    mem_free(e);
    return count;
}

int trace_split_auto(DataSet *ds, int trace, const SplitParams *p) {
    const uint8_t *b = ds && p ? dataset_block(ds, trace) : nullptr;
    if (!b) return EDIT_ERR;
    const int n = trace_count(b);
    // The parts are cut from sample s0 on, and the ends are counted from there. A start at or past
    // the trace's end leaves nothing to split and is an error.
    const int s0 = p->first < 0 ? 0 : p->first > n ? n : p->first;
    const int h = n - s0;
    if (h <= 0) return EDIT_ERR;
    int32_t *v = read_all(b);
    // Each part holds at least one sample, so h entries are enough for any split.
    auto *ends = mem_new_array<int16_t>(static_cast<std::size_t>(h));
    int parts = v && ends ? split_parts(v + s0, h, p, ends, h) : EDIT_ERR;
    int after = trace, made = 0;
    for (int k = 0; k < parts; ++k) {
        // Ends are inclusive: ends 27 and 63 give the ranges 0 to 28 and 28 to 64, upper limit
        // excluded.
        const int from = k == 0 ? 0 : ends[k - 1] + 1;
        const int t = insert_part(ds, after, v + s0, from, ends[k] + 1);
        if (t < 0) break;
        after = t;
        ++made;
    }
    mem_free(ends);
    mem_free(v);
    if (parts <= 0 || made < parts) {
        // Nothing half done: the parts made so far go again.
        NodeEntry *t = ds->directory.entries;
        // The parts follow the original directly in the list, so exactly the next made traces are
        // removed. Each successor is read before its predecessor is deleted.
        for (int i = node_scan_next(t, t[trace].next, NODE_TRACE); made-- > 0 && i >= 0;) {
            const int next = node_scan_next(t, t[i].next, NODE_TRACE);
            trace_delete(ds, i);
            i = next;
        }
        return EDIT_ERR;
    }
    // The first part is the original's direct successor; the link must be read before the original
    // is deleted.
    const int first = ds->directory.entries[trace].next;
    trace_delete(ds, trace);
    ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(first);
    return parts;
}

// --- join and delete --------------------------------------------------------------------------

int traces_join(DataSet *ds, int first, int rows) {
    // Builds one trace from a run of shown traces and puts it in their place. The run can end
    // before the requested rows, and the result is the number of traces that took part.
    const uint8_t *fb = ds ? dataset_block(ds, first) : nullptr;
    if (!fb) return EDIT_ERR;
    const uint16_t mask = trace_flags(fb) & 0xFF;
    // The run that joins: first, then the following traces sharing a kind bit.
    int16_t members[256];
    int count = 0, total = 0;
    over_run(ds, first, rows, [&](int i, uint8_t *b) {
        if (count > 0 && !(trace_flags(b) & mask)) return false;
        // Stops before a trace that would make the block too large. 9000 and 8000 samples exceed
        // the limit of 16362, so only the first is taken, and the test below returns 1 without
        // changing anything.
        if (count == 256 || total + trace_count(b) > TRACE_MAX_SAMPLES) return false;
        members[count++] = static_cast<int16_t>(i);
        total += trace_count(b);
        return true;
    });
    if (count < 2) return count;
    auto *v = mem_new_array<int32_t>(static_cast<std::size_t>(total > 0 ? total : 1));
    if (!v) return EDIT_ERR;
    int at = 0;
    for (int k = 0; k < count; ++k) {
        const uint8_t *b = dataset_block(ds, members[k]);
        const int n = trace_count(b);
        trace_read_longs(b, v + at, 0, n, n);
        at += n;
    }
    // The joined trace is inserted before the members are deleted, so a failure here leaves them
    // all in place.
    const int joined = insert_part(ds, first, v, 0, total);
    mem_free(v);
    if (joined < 0) return EDIT_ERR;
    for (int k = 0; k < count; ++k) trace_delete(ds, members[k]);
    ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(joined);
    return count;
}

int traces_delete_run(DataSet *ds, int first, int rows, uint16_t mask, bool image) {
    if (!ds || !dataset_block(ds, first)) return EDIT_ERR;
    // Looked up before any deletion, while first is still linked to its neighbours; the cursor
    // goes there afterwards.
    const int before = trace_prev_shown(ds->directory.entries, first, ds->file);
    int16_t doomed[256];
    int count = 0, deleted = 0;
    for (;;) {
        count = 0;
        over_run(ds, first, rows, [&](int i, uint8_t *b) {
            if (trace_flags(b) & mask) doomed[count++] = static_cast<int16_t>(i);
            return count < 256;
        });
        if (count == 0) break;
        // A later batch starts after the traces kept so far.
        for (int k = 0; k < count; ++k) {
            uint8_t *b = dataset_block(ds, doomed[k]);
            // Clearing comes before the deletion because the region's width is read from the
            // block.
            if (image && b) node_clear_region(ds, doomed[k], 0, 1, trace_count(b));
            const int next = trace_delete(ds, doomed[k]);
            if (doomed[k] == first) first = next;
            ++deleted;
        }
        if (count < 256 || first < 0) break;
    }
    // With no shown trace ahead of the run, the cursor falls back to the first trace in the list.
    const int cursor = before >= 0 ? before : ds->first_trace;
    ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(cursor);
    if (ds->top_trace < 0 || !node_valid(ds->directory.entries, ds->directory.count, ds->top_trace))
        ds->top_trace = ds->first_trace;
    return deleted;
}

int trace_resize(DataSet *ds, int trace, int n) {
    uint8_t *b = ds ? dataset_block(ds, trace) : nullptr;
    // The largest count keeps the block size within 16 bits: 42 + 2 * 16362 = 32766.
    if (!b || n < 0 || n > TRACE_MAX_SAMPLES) return EDIT_ERR;
    const int old = trace_count(b);
    // Both allocations are made before the trace is touched, so running short of memory leaves it
    // unchanged.
    auto *v = mem_new_array<int32_t>(static_cast<std::size_t>(n > 0 ? n : 1));
    auto *nb = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(TRC_SAMPLES + 2 * n)));
    if (!v || !nb) {
        mem_free(v);
        mem_free(nb);
        return EDIT_ERR;
    }
    // Samples beyond the old length keep this 0. Growing from 100 to 150 leaves samples 100 to 149
    // with the value 0.
    std::memset(v, 0, sizeof(int32_t) * static_cast<std::size_t>(n > 0 ? n : 1));
    trace_read_longs(b, v, 0, old < n ? old : n, n);
    std::memcpy(nb, b, TRC_SAMPLES);
    std::memset(nb + TRC_SAMPLES, 0, static_cast<std::size_t>(2 * n));
    trace_set16(nb, TRC_END, static_cast<int16_t>(trace_get16(b, TRC_FIRST) + n));
    NodeEntry &e = ds->directory.entries[trace];
    // The old block goes only after its header and values have been copied out; b must not be used
    // from here on.
    mem_free(e.block);
    e.block = nb;
    e.size = static_cast<int16_t>(TRC_SAMPLES + 2 * n);
    // The base is chosen anew over all n values, so added zeros pull it down to 0 when the old
    // samples were all positive.
    if (n > 0) trace_write_longs(nb, v, 0, n);
    mem_free(v);
    trace_statistics(ds, trace);
    return EDIT_OK;
}

// Counts shown traces along the list instead of using row numbers, so hidden traces, which have no
// row, can be reached and shown again.
int traces_flag_run(DataSet *ds, int first, int count, uint16_t mask, uint16_t bits, bool set) {
    if (!ds) return 0;
    int changed = 0, shown = 0;
    NodeEntry *t = ds->directory.entries;
    for (int i = first; i >= 0;) {
        uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (b) {
            const uint16_t f = trace_flags(b);
            // Hidden traces are handled but not counted. With count = 2, a list of shown, hidden,
            // shown, hidden, shown has its first four traces handled, and the walk stops at the
            // third shown one.
            if (!(f & TRACE_HIDDEN) && shown++ == count) break;
            if (f & mask) {
                le_put16(b + TRC_FLAGS, static_cast<uint16_t>(set ? f | bits : f & ~bits));
                ++changed;
            }
        }
        i = node_scan_next(t, t[i].next, NODE_TRACE);
    }
    return changed;
}

// --- the scale --------------------------------------------------------------------------------

int common_scale(DataSet *ds, int first, int rows, uint16_t mask, int32_t *low, int32_t *high) {
    // Finds the value range that covers the traces selected by mask, for drawing them on one
    // scale.
    if (!ds || !low || !high) return 0;
    bool started = false;
    const int matched = over_run(ds, first, rows, [&](int i, uint8_t *b) {
        if (!(trace_flags(b) & mask)) return true;
        // The range comes from the header fields, not from the samples, so it is only as current
        // as the last statistics run.
        const int32_t lo = trace_get32(b, TRC_BASE), hi = trace_get32(b, TRC_MAX);
        // Only a selected first trace replaces the caller's low and high. Otherwise the traces
        // widen what was passed in, so both must be set beforehand: 50 and 90 with a trace from 60
        // to 200 give 50 and 200.
        if (!started && i == first) {
            *low = lo;
            *high = hi;
        } else {
            if (lo < *low) *low = lo;
            if (hi > *high) *high = hi;
        }
        started = true;
        return true;
    });
    return matched;
}
