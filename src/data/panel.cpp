// panel - settings block, extent, flow of cells and the text of every line.
#include "data/panel.h"

#include "data/basis_block.h"
#include "data/trace_code.h"
#include "platform/le.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Looks for the panel node among the children of entry 0 and loads it; a node that fails to load
// or whose block is smaller than NODE_SIZE_PANEL is an error and is not replaced. Only when no
// such node exists is one created, and then only in a directory of more than two entries. The
// result is an index into the entry table, or DATASET_ERR.
int panel_node(DataSet *ds) {
    if (!ds || !ds->directory.entries) return DATASET_ERR;
    NodeEntry *t = ds->directory.entries;
    int p = node_scan_next(t, t[0].child, NODE_PANEL);
    if (p >= 0) return node_load(t, p, ds->file) >= 0 && t[p].size >= NODE_SIZE_PANEL ? p : DATASET_ERR;
    if (ds->directory.count <= 2) return DATASET_ERR;
    p = node_create(&ds->directory, 0, NODE_PANEL, NODE_SIZE_PANEL);
    if (p < 0) return DATASET_ERR;
    // A new panel starts from the switches kept in the context. The block is reached through
    // ds->directory.entries again because t was taken before node_create changed the directory.
    std::memcpy(ds->directory.entries[p].block, ds->ctx->default_annot, PANEL_SWITCHES);
    return p;
}

// The reverse of the copy in panel_node: the switches of this panel become the ones that panels
// created later under the same context start with. Without a panel or a defaults buffer nothing
// happens.
void panel_store_defaults(DataSet *ds) {
    if (ds && ds->panel && ds->ctx->default_annot) std::memcpy(ds->ctx->default_annot, ds->panel, PANEL_SWITCHES);
}

// The order here is the order in which panel_flow lays out the trace cells. panel_extent walks the
// same table, so a switch added here is both counted and placed.
static constexpr int8_t trace_switches[] = {PANEL_SIZE,   PANEL_MIN,          PANEL_MAX,         PANEL_AVERAGE,
                                            PANEL_ENERGY, PANEL_ENTROPY,      PANEL_COMPRESSION, PANEL_LEVEL,
                                            PANEL_SCALE,  PANEL_TRACE_COMMENT};

// Counts half-line cells and turns them into lines, and adds up the margin in characters. The cell
// costs must match what panel_flow places: ruler 2, energy 2, others 1. Raw and parent cells are
// counted without asking for an origin, so the result can exceed what panel_flow fills. Either
// output pointer may be null, and without a panel both results are 0.
void panel_extent(DataSet *ds, int *lines, int *margin) {
    int cells = 0, m = 0;
    const uint8_t *p = ds ? ds->panel : nullptr;
    if (p) {
        for (int sw : {PANEL_RAW, PANEL_PARENT, PANEL_IMAGE_COMMENT})
            if (p[sw] == 1) ++cells;
        for (int sw : trace_switches)
            if (p[sw] == 1) cells += sw == PANEL_ENERGY ? 2 : 1;
        // Cursor and ruler count as on for any nonzero value, whereas the other switches must be
        // exactly 1; panel_flow makes the same distinction.
        if (p[PANEL_CURSOR] != 0) ++cells;
        if (p[PANEL_RULER] != 0) cells += 2;
        if (p[PANEL_TRACE_COMMENT] == 1) {
            int longest = 0;
            NodeEntry *t = ds->directory.entries;
            for (int i = node_scan_next(t, ds->first_trace, NODE_TRACE); i >= 0;
                 i = node_scan_next(t, t[i].next, NODE_TRACE)) {
                int len = static_cast<int>(std::strlen(dataset_comment(ds, i)));
                if (len > longest) longest = len;
                // The table pointer is taken again after dataset_comment, so that the step to the
                // next trace reads the current table.
                t = ds->directory.entries;
            }
            // Room for the longest trace comment plus one character; with no traces, or only empty
            // comments, this still adds 1.
            m += longest + 1;
        }
        // Four characters hold a tag from panel_level_tag, such as "RECN" or " L3 ".
        if (p[PANEL_LEVEL] == 1) m += 4;
        if (p[PANEL_RULER] != 0) m += 3;
    }
    // Rounds up, since an odd last cell still needs a line: ruler, cursor and energy make 2 + 1 +
    // 2 = 5 cells, hence 3 lines.
    if (lines) *lines = (cells + 1) / 2;
    if (margin) *margin = m;
}

int panel_flow(const uint8_t *p, bool has_origin, PanelCell *out, int max) {
    if (!p || !out) return 0;
    int count = 0, cell = 0;
    // cell advances even when out is full, while count stops at max, so a short array gets the
    // first cells at their proper positions and is not overrun.
    auto put = [&](int sw, int part) {
        if (count < max)
            out[count++] = PanelCell{static_cast<int8_t>(sw), static_cast<int8_t>(part), static_cast<int16_t>(cell / 2),
                                     static_cast<int8_t>(cell % 2)};
        ++cell;
    };
    if (p[PANEL_RULER] != 0) {
        put(PANEL_RULER, 0);
        ++cell; // the ruler takes the whole line
    }
    if (p[PANEL_CURSOR] != 0) put(PANEL_CURSOR, 0);
    if (has_origin && p[PANEL_RAW] == 1) put(PANEL_RAW, 0);
    if (has_origin && p[PANEL_PARENT] == 1) put(PANEL_PARENT, 0);
    if (p[PANEL_IMAGE_COMMENT] == 1) put(PANEL_IMAGE_COMMENT, 0);
    for (int sw : trace_switches) {
        if (p[sw] != 1) continue;
        put(sw, 0);
        // The second energy cell carries the subset energy (part 1 in panel_trace_text). It takes
        // the next free cell, so the pair is split over two lines when the first half falls in the
        // right column.
        if (sw == PANEL_ENERGY) put(sw, 1);
    }
    return count;
}

// out is emptied before the switch is examined, so a failure after the argument check leaves an
// empty string. Text longer than n - 1 characters is cut.
int panel_origin_text(DataSet *ds, int sw, char *out, int n) {
    if (!ds || !out || n <= 0) return DATASET_ERR;
    out[0] = 0;
    // The image comment belongs to entry 0 and is handled first because it does not need an origin
    // block.
    if (sw == PANEL_IMAGE_COMMENT) {
        std::snprintf(out, static_cast<std::size_t>(n), " Img Cmnt: %s", dataset_comment(ds, 0));
        return DATASET_OK;
    }
    const uint8_t *o = ds->origin;
    if (!o || (sw != PANEL_RAW && sw != PANEL_PARENT)) return DATASET_ERR;
    int name_at = sw == PANEL_RAW ? ORIGIN_RAW_NAME : ORIGIN_PARENT_NAME;
    int date_at = sw == PANEL_RAW ? ORIGIN_RAW_DATE : ORIGIN_PARENT_DATE;
    // The stored name is a field of 8 bytes that need not end in a zero, so the ninth byte
    // supplies the terminator.
    char name[9];
    std::memcpy(name, o + name_at, 8);
    name[8] = 0;
    std::snprintf(out, static_cast<std::size_t>(n),
                  sw == PANEL_RAW ? " Raw: %s  %02d-%02d-%02d" : " Parent: %s  %02d-%02d-%02d", name,
                  le_get_s16(o + date_at), le_get_s16(o + date_at + 2), le_get_s16(o + date_at + 4));
    return DATASET_OK;
}

// The BasisBlock under trace when there is one (loaded), with its size.
static const uint8_t *basis_of(DataSet *ds, int trace, int *size) {
    NodeEntry *t = ds->directory.entries;
    // trace indexes the table unchecked, so callers first make sure that dataset_block accepts it.
    // size is written only when a block is found, which is why callers start it at 0.
    int f = node_find_next(t, t[trace].child, NODE_FILTER, ds->file);
    if (f < 0 || !t[f].block) return nullptr;
    *size = t[f].size;
    return t[f].block;
}

// Takes the level from the first packet entry. 0 stands for no basis or no packets, and callers
// show a level only from 1 up.
static int first_level(const uint8_t *basis, int size) {
    if (!basis || basis_packets(basis, size) < 1) return 0;
    return le_get_s16(basis + BASIS_ENTRIES + BENTRY_LEVEL);
}

// Formats one cell as placed by panel_flow. part matters only for the energy pair and ratio only
// for the compression cell. An entry that is not a trace, or an unknown switch, gives DATASET_ERR
// with out left empty.
int panel_trace_text(DataSet *ds, int trace, int sw, int part, double ratio, char *out, int n) {
    if (!out || n <= 0) return DATASET_ERR;
    out[0] = 0;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || ds->directory.entries[trace].type != NODE_TRACE) return DATASET_ERR;
    auto size_n = static_cast<std::size_t>(n);
    uint16_t flags = trace_flags(b);
    int bsize = 0;
    const uint8_t *basis = basis_of(ds, trace, &bsize);
    // Energy and entropy are shown only when the trace both has a basis block and is flagged as a
    // level or basis trace; otherwise their brackets stay blank.
    bool transformed = basis && (flags & (TRACE_LEVEL | TRACE_BASIS));
    int count = trace_count(b);
    int16_t row = trace_get16(b, TRC_ROW);
    switch (sw) {
    case PANEL_SIZE:
        std::snprintf(out, size_n, " Trc Size: [%6d]", count);
        break;
    case PANEL_MIN:
        std::snprintf(out, size_n, " Trc Min: [%6ld] at (%3d,%3d)", static_cast<long>(trace_get32(b, TRC_BASE)),
                      trace_get16(b, TRC_MIN_POS), row);
        break;
    case PANEL_MAX:
        std::snprintf(out, size_n, " Trc Max: [%6ld] at (%3d,%3d)", static_cast<long>(trace_get32(b, TRC_MAX)),
                      trace_get16(b, TRC_MAX_POS), row);
        break;
    case PANEL_AVERAGE:
        // The division is between integers and drops the fraction: a sum of 100 over 3 samples
        // shows 33.
        if (count > 0)
            std::snprintf(out, size_n, " Trc Average Value: [%6ld]",
                          static_cast<long>(trace_get32(b, TRC_SUM) / count));
        else
            std::snprintf(out, size_n, " Trc Average Value: [      ]"); // no samples, no average
        break;
    case PANEL_ENERGY:
        if (transformed) {
            double energy = le_get_f32(basis + BASIS_ENERGY), subset = le_get_f32(basis + BASIS_SUBSET_ENERGY);
            // A total of 0 gives a share of 0 instead of a division by zero; a subset of 50 in a
            // total of 200 shows 25.00%.
            float share = static_cast<float>(energy != 0.0 ? subset / energy * 100.0 : 0.0);
            if (part == 0)
                std::snprintf(out, size_n, " Trc Energy: [%6.f]", energy);
            else
                std::snprintf(out, size_n, " Subset Energy: [%6.f] %4.2f%%", subset, static_cast<double>(share));
        } else {
            std::snprintf(out, size_n, part == 0 ? " Trc Energy: [      ]" : " Subset Energy: [      ]       ");
        }
        break;
    case PANEL_ENTROPY:
        if (transformed)
            std::snprintf(out, size_n, " Trc Entropy: [%-.2E]", static_cast<double>(le_get_f32(basis + BASIS_COST)));
        else
            std::snprintf(out, size_n, " Trc Entropy: [         ]");
        break;
    case PANEL_COMPRESSION:
        std::snprintf(out, size_n, " Compression Ratio: %4.f:1", ratio);
        break;
    case PANEL_LEVEL: {
        int level = first_level(basis, bsize);
        if (level >= 1)
            std::snprintf(out, size_n, " Level: [%4d]", level);
        else
            std::snprintf(out, size_n, " Level:        ");
        break;
    }
    case PANEL_SCALE: {
        char scale[48], log[16];
        // A trace scaled to its own range shows no limits; the others show the view's limits, or
        // 0-0 when there is no view.
        if (flags & TRACE_OWN_RANGE)
            std::snprintf(scale, sizeof scale, "Scale To Trace   ");
        else
            std::snprintf(scale, sizeof scale, " Scale(%ld-%ld)",
                          static_cast<long>(ds->view ? le_get_s32(ds->view + VIEW_SCALE_MIN) : 0),
                          static_cast<long>(ds->view ? le_get_s32(ds->view + VIEW_SCALE_MAX) : 0));
        if (flags & TRACE_LOG)
            std::snprintf(log, sizeof log, " LOG%3d", ds->view ? le_get_s16(ds->view + VIEW_LOG_PARAM) : 0);
        else
            std::snprintf(log, sizeof log, " LINEAR");
        std::snprintf(out, size_n, " %s%s%s", scale, log, (flags & TRACE_HIGHLIGHT) ? " INV" : "    ");
        break;
    }
    case PANEL_TRACE_COMMENT: {
        // The buffer cuts the text to 47 characters, of which the label takes 10, leaving 37 for
        // the comment. Shorter text is then padded to 41.
        char text[48];
        std::snprintf(text, sizeof text, " TrcCmnt: %s", dataset_comment(ds, trace));
        std::snprintf(out, size_n, "%-41s", text);
        break;
    }
    default:
        return DATASET_ERR;
    }
    return DATASET_OK;
}

// Returns DATASET_OK with a text, 1 with an empty text when the position has nothing to describe,
// or DATASET_ERR when the entry is not a trace.
int panel_cursor_text(DataSet *ds, int trace, int sample, char *out, int n) {
    if (!out || n <= 0) return DATASET_ERR;
    out[0] = 0;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || ds->directory.entries[trace].type != NODE_TRACE) return DATASET_ERR;
    auto size_n = static_cast<std::size_t>(n);
    uint16_t flags = trace_flags(b);
    // sample counts along the axis, while the stored values start at the trace's first position:
    // sample 105 in a trace that starts at 100 reads value 5.
    int k = sample - trace_get16(b, TRC_FIRST);
    long value = trace_value(b, k);
    // Data and reconstructed traces are answered before the basis is looked up, as they need only
    // value and position.
    if (flags & (TRACE_DATA | TRACE_RECONSTRUCTED)) {
        std::snprintf(out, size_n, " Cursor:[%6ld] at (%03d,%03d)           ", value, sample, trace_get16(b, TRC_ROW));
        return DATASET_OK;
    }
    int bsize = 0;
    const uint8_t *basis = basis_of(ds, trace, &bsize);
    if (!basis || !(flags & (TRACE_LEVEL | TRACE_BASIS))) return 1;
    int packets = basis_packets(basis, bsize);
    int order = ds->view ? le_get_s16(ds->view + VIEW_COEF_ORDER) : 0;
    // With order 0 each packet covers a contiguous range, both ends included. P is the offset
    // within it: sample 70 in a packet from 64 to 127 gives P6. A sample in no packet returns 1.
    if (order == 0) {
        for (int i = 0; i < packets; ++i) {
            const uint8_t *e = basis + BASIS_ENTRIES + i * BASIS_ENTRY_SIZE;
            int first = le_get_s16(e + BENTRY_FIRST), last = le_get_s16(e + BENTRY_LAST);
            if (sample < first || sample > last) continue;
            std::snprintf(out, size_n, " Cursor:L%-2d F%-2d P%-3d C%-6ld N%-.2E", le_get_s16(e + BENTRY_LEVEL),
                          le_get_s16(e + BENTRY_FREQUENCY), sample - first, value,
                          static_cast<double>(le_get_f32(e + BENTRY_COST)));
            return DATASET_OK;
        }
        return 1;
    }
    // In any other order the packets are interleaved, so the remainder selects the packet and the
    // quotient the place in it: with 4 packets, sample 13 is F1 P3. This applies only to level
    // traces, and the packets < 1 test also guards the division. No single entry is looked up, so
    // N stays blank.
    if (!(flags & TRACE_LEVEL) || packets < 1) return 1;
    std::snprintf(out, size_n, " Cursor:L%-2d F%-2d P%-3d C%-6ld N        ", first_level(basis, bsize),
                  sample % packets, sample / packets, value);
    return DATASET_OK;
}

int panel_comment_label(DataSet *ds, int trace, char *out, int n) {
    if (!out || n <= 0) return DATASET_ERR;
    // The comment goes through "%s" rather than serving as the format, so a percent sign in it is
    // printed as it stands.
    std::snprintf(out, static_cast<std::size_t>(n), "%s", dataset_comment(ds, trace));
    return DATASET_OK;
}

// Tests the flags in the order level, basis, reconstructed, and the first one set decides the tag.
// A highlighted level 3 gives "BL3 ", a plain one " L3 ". A trace with none of these flags, or a
// level below 1, gives an empty tag and still DATASET_OK.
int panel_level_tag(DataSet *ds, int trace, char *out, int n) {
    if (!out || n <= 0) return DATASET_ERR;
    out[0] = 0;
    const uint8_t *b = dataset_block(ds, trace);
    if (!b || ds->directory.entries[trace].type != NODE_TRACE) return DATASET_ERR;
    auto size_n = static_cast<std::size_t>(n);
    uint16_t flags = trace_flags(b);
    bool best = flags & TRACE_HIGHLIGHT;
    if (flags & TRACE_LEVEL) {
        int bsize = 0;
        const uint8_t *basis = basis_of(ds, trace, &bsize);
        int level = first_level(basis, bsize);
        if (level >= 1) std::snprintf(out, size_n, best ? "BL%-2d" : " L%-2d", level);
    } else if (flags & TRACE_BASIS) {
        std::snprintf(out, size_n, best ? "BBAS" : " BAS");
    } else if (flags & TRACE_RECONSTRUCTED) {
        std::snprintf(out, size_n, "RECN");
    }
    return DATASET_OK;
}

// Tick rule per zoom: the first row whose limit is not below the zoom; for a
// position the first pair whose |d| divides it gives the tick, numbered when d > 0.
struct TickRule {
    int limit;
    int pairs[3][2];
};
// Limits must rise from row to row and divisors fall within a row, because the first match wins in
// both searches.
static constexpr TickRule tick_rules[] = {
    {1, {{40, 16}, {-20, 8}, {-10, 2}}}, {3, {{20, 8}, {-10, 2}, {-5, 1}}}, {5, {{10, 8}, {-5, 4}, {-1, 1}}},
    {30, {{10, 4}, {5, 1}, {-1, 1}}},    {100, {{10, 4}, {5, 2}, {1, 1}}},
};

// Returns the tick length, or 0 for no tick. At zoom 4 the row with limit 5 applies: position 20
// gives 8 with a number, 15 gives 4 and 7 gives 1, both without. At zoom 2, position 7 fits no
// pair and gets no tick; a zoom above 100 finds no row at all.
int panel_ruler_tick(int zoom, int pos, bool *numbered) {
    if (numbered) *numbered = false;
    for (const TickRule &r : tick_rules) {
        if (r.limit < zoom) continue;
        for (const auto &pair : r.pairs) {
            int d = pair[0] < 0 ? -pair[0] : pair[0];
            if (pos % d != 0) continue;
            if (numbered) *numbered = pair[0] > 0;
            return pair[1];
        }
        return 0;
    }
    return 0;
}

// Each label starts with the escape character and a G. Mode 2 shows the position as a percentage
// of the reference range, mode 3 multiplies it by step, and any other mode shows it unchanged.
void panel_ruler_label(int mode, int pos, int step, int ref_start, int ref_end, char *out, int n) {
    if (!out || n <= 0) return;
    auto size_n = static_cast<std::size_t>(n);
    if (mode == 2) {
        // An empty reference range has no percentage, so only the prefix is written and the
        // division by zero is avoided. With a range of 100 to 300, position 150 shows 25;
        // positions outside the range go below 0 or above 100.
        if (ref_start == ref_end)
            std::snprintf(out, size_n, "%cG", PANEL_LABEL_ESCAPE);
        else
            std::snprintf(out, size_n, "%cG%3.0f", PANEL_LABEL_ESCAPE,
                          static_cast<double>(pos - ref_start) / (ref_end - ref_start) * 100.0);
        return;
    }
    std::snprintf(out, size_n, "%cG%3d", PANEL_LABEL_ESCAPE, mode == 3 ? pos * step : pos);
}
