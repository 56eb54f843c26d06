// stats - the statistics pass over a data set.
#include "data/stats.h"

#include "data/trace_code.h"
#include "platform/le.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Computes maxima, sums, places and percentages for sample traces and their marked ranges, then
// folds them into data-set totals. dataset_statistics walks the traces; for each one
// trace_statistics summarises the samples, measures the segments, then ranks them and takes their
// percentages. dataset_statistics_totals follows, reading the stored trace results back, measuring
// the region lists and ranking those under the root. Results live in the node blocks, the set
// header and region_sums, so sums must be stored before the places and percentages that read them.
// The directory pointer is fetched again after calls that can load a block.
static bool is_mark(uint8_t type) {
    return type == NODE_SEGMENT || type == NODE_REGIONS_9 || type == NODE_REGIONS_11 || type == NODE_REGIONS_12;
}

// Index of a region list type in region_sums. Other types give -1, so a caller must test the slot
// or have ruled those types out before indexing.
static int region_slot(uint8_t type) {
    return type == NODE_REGIONS_9 ? 0 : type == NODE_REGIONS_11 ? 1 : type == NODE_REGIONS_12 ? 2 : -1;
}

// Unsigned arithmetic makes the wrap well defined for negative b as well: 5 plus -7 gives
// 0xFFFFFFFE, which reads back as -2.
static uint32_t wrap_add(uint32_t a, int32_t b) { return a + static_cast<uint32_t>(b); }

// One sample at a time: the definition the faster form below keeps to.
static SampleSummary plain_summary(const uint8_t *codes, int n, int32_t base) {
    SampleSummary s{0, -1, 0};
    for (int k = 0; k < n; ++k) {
        auto v = static_cast<int32_t>(static_cast<uint32_t>(base) +
                                      static_cast<uint32_t>(sample_decode(le_get16(codes + 2 * k))));
        s.sum = wrap_add(s.sum, v);
        // The strict comparison keeps the first of equal values and ignores values of 0 or less;
        // the vector form has to give the same answer.
        if (v > s.max) {
            s.max = v;
            s.max_pos = k;
        }
    }
    return s;
}

#if defined(__SSE2__)
// Offsets of 4 codes (32 bits each, none 0xFFFF): 8192 + m as a float (exact)
// with the exponent added to its own, back to an integer (exact below 2^24),
// less 8192.
[[gnu::always_inline]] static inline __m128i decode4(__m128i x) {
    // Example: code 0x2001 has exponent 1 and m = 1. 8193 becomes 16386 when 1 is added to the
    // float's exponent, and less 8192 that is 8194, the start of range 1 (8192) plus one step of
    // 2.
    __m128i u = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0x1FFF)), _mm_set1_epi32(8192));
    __m128i scaled = _mm_add_epi32(_mm_castps_si128(_mm_cvtepi32_ps(u)), _mm_slli_epi32(_mm_srli_epi32(x, 13), 23));
    return _mm_sub_epi32(_mm_cvttps_epi32(_mm_castsi128_ps(scaled)), _mm_set1_epi32(8192));
}

// 8 codes with a missing one (0xFFFF) read as code 0, whose offset it shares.
[[gnu::always_inline]] static inline __m128i present8(__m128i c) {
    return _mm_andnot_si128(_mm_cmpeq_epi16(c, _mm_set1_epi16(-1)), c);
}

// Offsets grow with their codes, so while base + the largest offset stays in
// 32 bits the largest value is base + the offset of the largest code (a
// missing one counted as 0) and its first sample is that code's first; the
// sum is n * base + the offsets' total, all modulo 2^32. The codes go 8 at a
// time: where all 8 are below 0x2000 (exact, the common case) the offsets are
// the codes themselves, added in pairs; otherwise they are decoded 4 at a time.
// The largest code is kept as a signed 16-bit number moved down by 0x8000.
SampleSummary samples_summary(const uint8_t *codes, int n, int32_t base) {
    // With a base this near the top some values could wrap to negative, and the largest code would
    // no longer mark the largest value. Those runs take the plain loop, as do runs under 16 codes,
    // an empty one included.
    if (n < 16 || base > INT32_MAX - SAMPLE_MAX_OFFSET) return plain_summary(codes, n, base);
    const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi16(INT16_MIN);
    const __m128i above_exact = _mm_set1_epi16(static_cast<int16_t>(0xE000)), ones = _mm_set1_epi16(1);
    // The starting top is code 0 in its moved-down form, the lowest a code can be.
    __m128i top = flip, total = zero;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i c;
        std::memcpy(&c, codes + 2 * k, 16);
        // The mask picks the exponent bits. A missing code has them all set, so a block holding
        // one goes to the other branch and the quick branch needs no present8.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(c, above_exact), zero)) == 0xFFFF) {
            // The multiply treats its inputs as signed, which does no harm here because codes
            // below 0x2000 are positive.
            total = _mm_add_epi32(total, _mm_madd_epi16(c, ones));
        } else {
            c = present8(c);
            __m128i low = decode4(_mm_unpacklo_epi16(c, zero)), high = decode4(_mm_unpackhi_epi16(c, zero));
            total = _mm_add_epi32(total, _mm_add_epi32(low, high));
        }
        // In both branches c is free of 0xFFFF by now; a missing code left in would win the
        // maximum. The flip maps 0 to -32768 and 0xFFFE to 32766, so the signed compare orders
        // codes as unsigned.
        top = _mm_max_epi16(top, _mm_xor_si128(c, flip));
    }
    int16_t tops[8];
    uint32_t totals[4];
    std::memcpy(tops, &top, 16);
    std::memcpy(totals, &total, 16);
    int32_t largest = tops[0];
    for (int i = 1; i < 8; ++i) largest = tops[i] > largest ? tops[i] : largest;
    auto top_code = static_cast<uint16_t>(largest + 32768);
    uint32_t offsets = totals[0] + totals[1] + totals[2] + totals[3];
    for (; k < n; ++k) {
        uint16_t code = le_get16(codes + 2 * k);
        // The last codes, at most 7, follow the same missing-as-0 rule as the blocks.
        if (code == SAMPLE_MISSING) code = 0;
        offsets += static_cast<uint32_t>(sample_decode(code));
        top_code = code > top_code ? code : top_code;
    }
    // The unsigned product is right for a negative base too: 16 samples over base -1 give
    // 0xFFFFFFF0, which is -16.
    SampleSummary s{0, -1, static_cast<uint32_t>(n) * static_cast<uint32_t>(base) + offsets};
    int32_t max = base + sample_decode(top_code);
    // Matches the plain loop, which reports 0 and position -1 when no value is above 0.
    if (max <= 0) return s;
    s.max = max;
    const __m128i key = _mm_set1_epi16(static_cast<int16_t>(top_code));
    for (k = 0; k + 8 <= n; k += 8) {
        __m128i c;
        std::memcpy(&c, codes + 2 * k, 16);
        // The mask has two bits per code, so a first match in lane 3 sets bits 6 and 7 and 6 / 2
        // gives 3. present8 is needed again because, when the top code is 0, a missing sample
        // counts as a match.
        if (int at = _mm_movemask_epi8(_mm_cmpeq_epi16(present8(c), key))) {
            s.max_pos = k + __builtin_ctz(static_cast<unsigned>(at)) / 2;
            return s;
        }
    }
    // Reached when no full block holds the top code, so it is among the last codes and the loop
    // stops at it before n.
    for (; k < n; ++k) {
        uint16_t code = le_get16(codes + 2 * k);
        if ((code == SAMPLE_MISSING ? 0 : code) == top_code) break;
    }
    s.max_pos = k;
    return s;
}
#else
SampleSummary samples_summary(const uint8_t *codes, int n, int32_t base) { return plain_summary(codes, n, base); }
#endif

int mark_statistics(DataSet *ds, int node) {
    uint8_t *m = dataset_block(ds, node);
    if (!m) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    bool segment = t[node].type == NODE_SEGMENT;
    int32_t largest = 0;
    uint32_t sum = 0;
    int16_t area = 0;
    // Only whole items are read: a block of 46 to 53 bytes holds one, and an empty list leaves the
    // maximum and sum at 0.
    for (int at = MARK_ITEMS; at + NODE_SIZE_REGION_ITEM <= t[node].size; at += NODE_SIZE_REGION_ITEM) {
        uint8_t *item = m + at;
        int16_t row = le_get_s16(item), trace = le_get_s16(item + 2);
        int16_t first = le_get_s16(item + 4), last = le_get_s16(item + 6);
        // Reversed bounds are put in order in the block as well as in the locals, so marks_order
        // later compares the lower bound. This happens even if the item's trace turns out to be
        // unusable.
        if (first > last) {
            le_put16(item + 4, static_cast<uint16_t>(last));
            le_put16(item + 6, static_cast<uint16_t>(first));
            int16_t x = first;
            first = last;
            last = x;
        }
        if (!node_valid(t, ds->directory.count, trace) || t[trace].type != NODE_TRACE) continue;
        const uint8_t *tb = dataset_block(ds, trace);
        // Loading the trace may change the directory, so t, m and item are taken afresh before
        // anything more is read or written through them.
        t = ds->directory.entries;
        m = t[node].block;
        item = m + at;
        if (!tb) continue;
        int span = trace_get16(tb, TRC_SPAN_END) - trace_get16(tb, TRC_SPAN_START);
        area = static_cast<int16_t>(area + static_cast<int16_t>((last - first) * span));
        int base = trace_get16(tb, TRC_FIRST), n = trace_count(tb);
        // A segment's end is exclusive and a region's last sample is inclusive: 10 to 12 covers
        // two samples in a segment and three in a region list.
        int end = segment ? last : last + 1;
        for (int p = first; p < end; ++p) {
            // p is a position on the trace's own scale and k the index into its samples: with a
            // first position of 100, p = 105 reads sample 5. Positions outside the trace add
            // nothing.
            int k = p - base;
            if (k < 0 || k >= n) continue;
            int32_t v = trace_value(tb, k);
            sum = wrap_add(sum, v);
            // Starting from 0, the place fields are written only for a value above 0; otherwise
            // they keep what they held. The sample stored is the position p, not the index k.
            if (v > largest) {
                largest = v;
                le_put16(m + MARK_MAX_SAMPLE, static_cast<uint16_t>(p));
                le_put16(m + MARK_MAX_ROW, static_cast<uint16_t>(row));
                le_put16(m + MARK_MAX_TRACE, static_cast<uint16_t>(trace));
            }
        }
    }
    le_put32(m + MARK_MAX, static_cast<uint32_t>(largest));
    le_put32(m + MARK_SUM, sum);
    le_put32(m + MARK_AREA, static_cast<uint32_t>(static_cast<int32_t>(area)));
    return DATASET_OK;
}

void marks_order(DataSet *ds, int parent, uint8_t type) {
    NodeEntry *t = ds->directory.entries;
    int first = node_scan_next(t, t[parent].child, type);
    // With no node of this type first is negative, and both ranking loops end on their first pass.
    for (int i = first; i >= 0; i = node_scan_next(t, t[i].next, type))
        if (t[i].block) {
            // 0xFFFF reads back as -1, which means both "no place" and "not placed yet" to the
            // passes below. Each pass places one node, so the loops end when no candidate is left.
            le_put16(t[i].block + MARK_PLACE_POS, 0xFFFF);
            le_put16(t[i].block + MARK_PLACE_SUM, 0xFFFF);
        }
    for (int place = 1;; ++place) {
        int best = -1;
        for (int i = first; i >= 0; i = node_scan_next(t, t[i].next, type)) {
            const uint8_t *b = t[i].block;
            // A block too short for one item has no row to compare and keeps -1.
            if (!b || t[i].size < MARK_ITEMS + NODE_SIZE_REGION_ITEM || le_get_s16(b + MARK_PLACE_POS) != -1) continue;
            if (best < 0) {
                best = i;
                continue;
            }
            const uint8_t *bb = t[best].block;
            int16_t r = le_get_s16(b + MARK_ITEMS), br = le_get_s16(bb + MARK_ITEMS);
            // Orders by the first item's row, then its first sample: (2, 40), (1, 90) and (2, 10)
            // get places 3, 1 and 2. Full ties stay in list order.
            if (r < br || (r == br && le_get_s16(b + MARK_ITEMS + 4) < le_get_s16(bb + MARK_ITEMS + 4))) best = i;
        }
        if (best < 0) break;
        le_put16(t[best].block + MARK_PLACE_POS, static_cast<uint16_t>(place));
    }
    for (int place = 1;; ++place) {
        int best = -1;
        for (int i = first; i >= 0; i = node_scan_next(t, t[i].next, type)) {
            const uint8_t *b = t[i].block;
            // Reads the sums mark_statistics stored, so it must run after it. Sums of 0 or less
            // get no place: 50, 0 and 80 become 2, -1 and 1.
            if (!b || le_get_s16(b + MARK_PLACE_SUM) != -1 || le_get_s32(b + MARK_SUM) <= 0) continue;
            if (best < 0 || le_get_s32(b + MARK_SUM) > le_get_s32(t[best].block + MARK_SUM)) best = i;
        }
        if (best < 0) break;
        le_put16(t[best].block + MARK_PLACE_SUM, static_cast<uint16_t>(place));
    }
}

static float percent(int32_t sum, int32_t reference) {
    // Doubles hold 32-bit values exactly and leave room for the factor of 100, which would
    // overflow an int32_t above 21474836. The reference must not be 0; the caller tests it.
    return static_cast<float>(static_cast<double>(sum) * 100.0 / static_cast<double>(reference));
}

// Percentages of the marked children of node (a trace, or the root).
static void marks_percentages(DataSet *ds, int node) {
    NodeEntry *t = ds->directory.entries;
    const uint8_t *owner = t[node].block;
    for (int i = t[node].child; i >= 0; i = t[i].next) {
        uint8_t *m = t[i].block;
        if (!is_mark(t[i].type) || !m) continue;
        // Cleared first, so a mark that is skipped below or has a zero reference shows 0 and not
        // an earlier result.
        le_put_f32(m + MARK_PERCENT, 0.0f);
        le_put_f32(m + MARK_PERCENT2, 0.0f);
        int32_t sum = le_get_s32(m + MARK_SUM);
        int32_t ref1, ref2;
        if (t[i].type == NODE_SEGMENT) {
            // A segment needs its trace's block for the reference sums; without that it keeps the
            // zeros.
            if (!owner || t[node].type != NODE_TRACE) continue;
            ref1 = trace_get32(owner, TRC_SUM);
            ref2 = trace_get32(owner, TRC_MARKED_SUM);
            int16_t rs = trace_get16(owner, TRC_REF_START), re = trace_get16(owner, TRC_REF_END);
            // Where the largest sample lies in the reference range, as a fraction: position 150 in
            // 100 to 300 gives 0.25. The test also keeps the divisor from being 0 or negative.
            if (re - rs >= 2) {
                float num = static_cast<float>(le_get_s16(m + MARK_MAX_SAMPLE) - rs);
                le_put_f32(m + MARK_REL_POS, static_cast<float>(static_cast<double>(num) / (re - rs)));
            }
        } else {
            int slot = region_slot(t[i].type);
            ref1 = ds->header ? le_get_s32(ds->header + DS_SUM) : 0;
            // The slot cannot be -1 here, since is_mark has passed the type and segments took the
            // other branch.
            ref2 = ds->region_sums[slot];
        }
        if (ref1 != 0) le_put_f32(m + MARK_PERCENT, percent(sum, ref1));
        if (ref2 != 0) le_put_f32(m + MARK_PERCENT2, percent(sum, ref2));
    }
}

void trace_statistics_block(uint8_t *b) {
    SampleSummary s = samples_summary(b + TRC_SAMPLES, trace_count(b), trace_get32(b, TRC_BASE));
    if (s.max_pos >= 0) trace_set16(b, TRC_MAX_POS, static_cast<int16_t>(s.max_pos)); // else kept
    trace_set32(b, TRC_MAX, s.max);
    trace_set32(b, TRC_SUM, static_cast<int32_t>(s.sum));
    // Final for a trace without segments; trace_statistics replaces it once the segments are
    // summed.
    trace_set32(b, TRC_MARKED_SUM, 0);
}

int trace_statistics(DataSet *ds, int trace) {
    uint8_t *b = dataset_block(ds, trace);
    if (!b) return DATASET_ERR;
    trace_statistics_block(b);
    uint32_t marked = 0;
    NodeEntry *t = ds->directory.entries;
    for (int s = node_scan_next(t, t[trace].child, NODE_SEGMENT); s >= 0;
         s = node_scan_next(t, t[s].next, NODE_SEGMENT)) {
        // A segment that fails to load is left out of the marked sum, and the rest still count.
        if (mark_statistics(ds, s) == DATASET_OK)
            marked = wrap_add(marked, le_get_s32(ds->directory.entries[s].block + MARK_SUM));
        t = ds->directory.entries;
    }
    // Must be stored before marks_percentages, which reads it as the second reference of each
    // segment.
    trace_set32(b, TRC_MARKED_SUM, static_cast<int32_t>(marked));
    marks_order(ds, trace, NODE_SEGMENT);
    marks_percentages(ds, trace);
    return DATASET_OK;
}

int dataset_statistics(DataSet *ds) {
    if (!ds || !ds->header || !ds->directory.entries) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    // Every walk over the traces hands each one back when done with it, so a
    // data set larger than memory is passed through a trace at a time.
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        // Asked before the trace is loaded, so that dataset_walk_done can tell a trace already in
        // use from one this walk brought in.
        bool held = node_in_use(t, i);
        trace_statistics(ds, i);
        dataset_walk_done(ds, i, held);
        t = ds->directory.entries;
    }
    return dataset_statistics_totals(ds);
}

int dataset_statistics_totals(DataSet *ds) {
    if (!ds || !ds->header || !ds->directory.entries) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    uint8_t *h = ds->header;
    bool first_held = node_in_use(t, ds->first_trace);
    const uint8_t *first = dataset_block(ds, ds->first_trace);
    if (!first) return DATASET_ERR;
    t = ds->directory.entries;
    // The first trace seeds both extremes. Starting from 0 instead would hide the true minimum of
    // a set whose bases are all positive. The values are copied into the header, so the block can
    // be handed back before the walk.
    le_put16(h + DS_MIN_ROW, static_cast<uint16_t>(trace_get16(first, TRC_ROW)));
    le_put16(h + DS_MIN_TRACE, static_cast<uint16_t>(ds->first_trace));
    le_put16(h + DS_MIN_SAMPLE, static_cast<uint16_t>(trace_get16(first, TRC_MIN_POS)));
    le_put32(h + DS_MINIMUM, static_cast<uint32_t>(trace_get32(first, TRC_BASE)));
    le_put16(h + DS_MAX_ROW, static_cast<uint16_t>(trace_get16(first, TRC_ROW)));
    le_put16(h + DS_MAX_TRACE, static_cast<uint16_t>(ds->first_trace));
    le_put16(h + DS_MAX_SAMPLE, static_cast<uint16_t>(trace_get16(first, TRC_MAX_POS)));
    le_put32(h + DS_MAXIMUM, static_cast<uint32_t>(trace_get32(first, TRC_MAX)));
    dataset_walk_done(ds, ds->first_trace, first_held);
    uint32_t sum = 0, marked = 0;
    // The traces in list order: totals, lowest base and largest maximum.
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        bool held;
        const uint8_t *b = dataset_walk_block(ds, i, &held);
        t = ds->directory.entries;
        // A trace that cannot be loaded is left out of the totals and extremes.
        if (!b) continue;
        sum = wrap_add(sum, trace_get32(b, TRC_SUM));
        // The base serves as the trace's minimum because decoded offsets are never negative.
        // Strict comparisons here and below leave ties with the trace found earlier.
        if (trace_get32(b, TRC_BASE) < le_get_s32(h + DS_MINIMUM)) {
            le_put16(h + DS_MIN_ROW, static_cast<uint16_t>(trace_get16(b, TRC_ROW)));
            le_put16(h + DS_MIN_TRACE, static_cast<uint16_t>(i));
            le_put16(h + DS_MIN_SAMPLE, static_cast<uint16_t>(trace_get16(b, TRC_MIN_POS)));
            le_put32(h + DS_MINIMUM, static_cast<uint32_t>(trace_get32(b, TRC_BASE)));
        }
        if (trace_get32(b, TRC_MAX) > le_get_s32(h + DS_MAXIMUM)) {
            le_put16(h + DS_MAX_ROW, static_cast<uint16_t>(trace_get16(b, TRC_ROW)));
            le_put16(h + DS_MAX_TRACE, static_cast<uint16_t>(i));
            le_put16(h + DS_MAX_SAMPLE, static_cast<uint16_t>(trace_get16(b, TRC_MAX_POS)));
            le_put32(h + DS_MAXIMUM, static_cast<uint32_t>(trace_get32(b, TRC_MAX)));
        }
        dataset_walk_done(ds, i, held);
    }
    // Reset because the walk below adds to them; a second run would otherwise count each list
    // twice.
    ds->region_sums[0] = ds->region_sums[1] = ds->region_sums[2] = 0;
    // The marks, depth first from the root: each node, its children, then its
    // next sibling. Segments were computed with their trace above (and stay in
    // use); region lists are computed here.
    int i = 0;
    for (;;) {
        uint8_t type = t[i].type;
        // The short circuit keeps segments from being measured again; a region list that fails to
        // load is passed over.
        if (is_mark(type) && (type == NODE_SEGMENT || mark_statistics(ds, i) == DATASET_OK)) {
            t = ds->directory.entries;
            if (t[i].block) {
                int32_t s = le_get_s32(t[i].block + MARK_SUM);
                marked = wrap_add(marked, s);
                int slot = region_slot(type);
                if (slot >= 0)
                    ds->region_sums[slot] =
                        static_cast<int32_t>(wrap_add(static_cast<uint32_t>(ds->region_sums[slot]), s));
            }
        }
        // The walk needs no stack: from a leaf it climbs by parent until a node has a next
        // sibling. If node 0 has children 1 and 3, and 1 has child 2, the order is 0, 1, 2, 3.
        if (t[i].child >= 0) {
            i = t[i].child;
            continue;
        }
        while (i != 0 && t[i].next < 0) i = t[i].parent;
        // Back at the root everything below it has been visited; the root's own next link is never
        // followed.
        if (i == 0) break;
        i = t[i].next;
    }
    le_put32(h + DS_SUM, sum);
    le_put32(h + DS_MARKED_SUM, marked);
    // Each type is ranked on its own from 1, among the root's direct children.
    marks_order(ds, 0, NODE_REGIONS_9);
    marks_order(ds, 0, NODE_REGIONS_11);
    marks_order(ds, 0, NODE_REGIONS_12);
    // Comes last because it divides by DS_SUM and region_sums, which are complete only now.
    marks_percentages(ds, 0);
    return DATASET_OK;
}
