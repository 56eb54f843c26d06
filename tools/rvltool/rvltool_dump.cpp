// rvltool dump: the directory of a native file, one line per entry, and every
// known block decoded; --json prints the same as one JSON document.
#include "rvltool.h"

#include "data/basis_block.h"
#include "data/native.h"
#include "data/panel.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "platform/dos.h"
#include "platform/le.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The position is the type number stored in the directory: 0 prints "free", 7 "trace" and 14
// "filter". Inserting or reordering names would mislabel the entries after that point.
constexpr const char *type_names[] = {
    "free",    "set-header", "aux-2",     "view",       "aux-4",      "origin", "comment", "trace",
    "segment", "regions-9",  "unused-10", "regions-11", "regions-12", "panel",  "filter",
};

// Types past the end of the table are compared with NODE_PENDING, and the rest print as "unknown",
// so a type byte read from a file never indexes outside the array.
const char *type_name(uint8_t type) {
    if (type < sizeof type_names / sizeof type_names[0]) return type_names[type];
    return type == NODE_PENDING ? "pending" : "unknown";
}

// One decoded field: a number, a text, or a list of numbers (rows of a table
// are lists too).
struct Field {
    // The helpers in Fields fill these members by position, so their order here must match the
    // initialiser lists there.
    std::string name;
    // Says which one of the value members below holds the data. The printers read that member
    // alone, and the others stay zero or empty.
    enum Kind { NUMBER, REAL, TEXT, LIST, TABLE } kind;
    long number = 0;
    double real = 0;
    std::string text;
    std::vector<double> list;
    std::vector<std::vector<double>> table;
};

// Collects the decoded fields of one block in the order they are added, and both printers keep
// that order. Texts, lists and tables are taken by value and moved in, so a caller can give up a
// large vector without a copy.
struct Fields {
    std::vector<Field> f;
    void num(const char *n, long v) { f.push_back({n, Field::NUMBER, v, 0, {}, {}, {}}); }
    void real(const char *n, double v) { f.push_back({n, Field::REAL, 0, v, {}, {}, {}}); }
    void text(const char *n, std::string v) { f.push_back({n, Field::TEXT, 0, 0, std::move(v), {}, {}}); }
    void list(const char *n, std::vector<double> v) { f.push_back({n, Field::LIST, 0, 0, {}, std::move(v), {}}); }
    void table(const char *n, std::vector<std::vector<double>> v) {
        f.push_back({n, Field::TABLE, 0, 0, {}, {}, std::move(v)});
    }
};

// Stops at the first zero byte or after max bytes, whichever comes first. A name that fills its 8
// bytes with no terminator therefore comes out whole, and the count is tested before the byte is
// read.
std::string bounded_text(const uint8_t *p, int max) {
    std::string s;
    for (int i = 0; i < max && p[i]; ++i) s.push_back(static_cast<char>(p[i]));
    return s;
}

// Reads count signed 16-bit values lying end to end, so a count of 3 covers 6 bytes and the bytes
// FF FF give -1. A double holds such values exactly.
std::vector<double> words(const uint8_t *p, int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(le_get_s16(p + 2 * i));
    return v;
}

// The part that segment blocks and the three region types have in common, read at the same offsets
// from the start of the block. The callers add their own items after it.
void mark_header(const uint8_t *b, Fields &out) {
    out.num("place_by_position", le_get_s16(b + MARK_PLACE_POS));
    out.num("place_by_sum", le_get_s16(b + MARK_PLACE_SUM));
    out.num("max_row", le_get_s16(b + MARK_MAX_ROW));
    out.num("max_trace", le_get_s16(b + MARK_MAX_TRACE));
    out.num("max_sample", le_get_s16(b + MARK_MAX_SAMPLE));
    out.num("max", le_get_s32(b + MARK_MAX));
    out.num("sum", le_get_s32(b + MARK_SUM));
    out.real("percent", le_get_f32(b + MARK_PERCENT));
    out.real("percent2", le_get_f32(b + MARK_PERCENT2));
    out.real("relative_position", le_get_f32(b + MARK_REL_POS));
    out.num("area", le_get_s32(b + MARK_AREA));
    out.num("display", le_get16(b + MARK_DISPLAY));
}

// Appends the fields of one loaded block to out, chosen by the directory type. The values are
// copied out of b, so the block may be unloaded once this returns.
void decode(uint8_t type, const uint8_t *b, int size, Fields &out) {
    switch (type) {
    case NODE_SET_HEADER: {
        static constexpr const char *names[] = {"ulx",           "uly",     "lrx",       "lry",
                                                "counting_time", "x_step",  "y_step",    "x_collimator",
                                                "y_collimator",  "min_row", "min_trace", "min_sample"};
        // The names stand in file order, one signed word each: counting_time is index 4 and so
        // lies at offset 8, min_sample is index 11 at offset 22. The bound 12 must follow the
        // length of the list.
        for (int i = 0; i < 12; ++i) out.num(names[i], le_get_s16(b + 2 * i));
        out.num("minimum", le_get_s32(b + DS_MINIMUM));
        out.num("max_row", le_get_s16(b + DS_MAX_ROW));
        out.num("max_trace", le_get_s16(b + DS_MAX_TRACE));
        out.num("max_sample", le_get_s16(b + DS_MAX_SAMPLE));
        out.num("maximum", le_get_s32(b + DS_MAXIMUM));
        out.num("sum", le_get_s32(b + DS_SUM));
        out.num("marked_sum", le_get_s32(b + DS_MARKED_SUM));
        break;
    }
    case NODE_VIEW:
        // A block shorter than the current size has another layout: the zooms are single bytes,
        // and the scale limits sit at offsets 7 and 11. Leaving here keeps the current offsets
        // from being applied to it.
        if (size < NODE_SIZE_VIEW) {
            out.text("form", "older view block");
            out.num("kind_digit", b[0]);
            out.num("x_zoom", b[1]);
            out.num("y_zoom", b[2]);
            out.num("row_height", le_get_s16(b + 5));
            out.num("scale_min", le_get_s32(b + 7));
            out.num("scale_max", le_get_s32(b + 11));
            break;
        }
        out.num("window_word", le_get16(b + VIEW_WINDOW_WORD));
        out.num("rows", le_get_s16(b + VIEW_ROWS));
        out.num("columns", le_get_s16(b + VIEW_COLUMNS));
        out.list("attributes", {double(b[6]), double(b[7]), double(b[8])});
        out.num("display_kind", le_get_s16(b + VIEW_KIND));
        out.num("scale_min", le_get_s32(b + VIEW_SCALE_MIN));
        out.num("scale_max", le_get_s32(b + VIEW_SCALE_MAX));
        // Ten separate byte values, shown as numbers and not as text. The pointer pair makes the
        // vector convert them one by one.
        out.list("colours", std::vector<double>(b + VIEW_COLOURS, b + VIEW_COLOURS + 10));
        out.num("log_param", le_get_s16(b + VIEW_LOG_PARAM));
        out.num("x_zoom", le_get_s16(b + VIEW_X_ZOOM));
        out.num("y_zoom", le_get_s16(b + VIEW_Y_ZOOM));
        out.num("row_height", le_get_s16(b + VIEW_ROW_HEIGHT));
        out.num("coefficient_order", le_get_s16(b + VIEW_COEF_ORDER));
        out.num("scale_to_image", le_get_s16(b + VIEW_SCALE_TO_IMAGE));
        out.num("aspect_lock", le_get_s16(b + VIEW_ASPECT_LOCK));
        break;
    case NODE_ORIGIN:
        // Both halves of the origin block have the same shape: a name of up to 8 characters, a
        // date of three words and a time of four bytes.
        out.text("raw_name", bounded_text(b + ORIGIN_RAW_NAME, 8));
        out.list("raw_date", words(b + ORIGIN_RAW_DATE, 3));
        out.list("raw_time", std::vector<double>(b + ORIGIN_RAW_TIME, b + ORIGIN_RAW_TIME + 4));
        out.text("parent_name", bounded_text(b + ORIGIN_PARENT_NAME, 8));
        out.list("parent_date", words(b + ORIGIN_PARENT_DATE, 3));
        out.list("parent_time", std::vector<double>(b + ORIGIN_PARENT_TIME, b + ORIGIN_PARENT_TIME + 4));
        break;
    case NODE_COMMENT:
        // The smaller of the block size and COMMENT_MAX is the limit, so a comment without a
        // terminating zero ends with its block.
        out.text("text", bounded_text(b, size < COMMENT_MAX ? size : COMMENT_MAX));
        break;
    case NODE_TRACE: {
        // Eight words from the start of the block, index times two giving the offset: end_sample
        // is index 3 at offset 6. They go through the trace accessors and not the plain
        // little-endian readers.
        static constexpr const char *names[] = {"row",      "first_sample",    "span_start",    "end_sample",
                                                "span_end", "reference_start", "reference_end", "min_position"};
        for (int i = 0; i < 8; ++i) out.num(names[i], trace_get16(b, 2 * i));
        out.num("base", trace_get32(b, TRC_BASE));
        out.num("max_position", trace_get16(b, TRC_MAX_POS));
        out.num("max", trace_get32(b, TRC_MAX));
        out.num("sum", trace_get32(b, TRC_SUM));
        out.num("marked_sum", trace_get32(b, TRC_MARKED_SUM));
        out.num("flags", trace_flags(b));
        out.real("log_scale", le_get_f32(b + TRC_LOG_SCALE));
        std::vector<double> values;
        for (int k = 0; k < trace_count(b); ++k) values.push_back(trace_value(b, k));
        out.list("values", std::move(values));
        // Missing samples keep their place in the values list, so their positions are listed
        // separately. Positions count from 0 within that list: with the third and sixth samples
        // missing, the output is 2 and 5.
        std::vector<double> missing;
        for (int k = 0; k < trace_count(b); ++k)
            if (trace_code_at(b, k) == SAMPLE_MISSING) missing.push_back(k);
        // Left out when no sample is missing, so the absence of this field means that there are
        // none.
        if (!missing.empty()) out.list("missing", std::move(missing));
        break;
    }
    case NODE_SEGMENT:
        mark_header(b, out);
        out.list("item", words(b + SEG_ROW, 4));
        break;
    case NODE_REGIONS_9:
    case NODE_REGIONS_11:
    case NODE_REGIONS_12: {
        mark_header(b, out);
        std::vector<std::vector<double>> items;
        // Tests the end of an item and not its start, so just whole items are decoded. A block
        // with two items and a few bytes more gives two rows, and one that ends at MARK_ITEMS
        // gives an empty table.
        for (int at = MARK_ITEMS; at + NODE_SIZE_REGION_ITEM <= size; at += NODE_SIZE_REGION_ITEM)
            items.push_back(words(b + at, 4));
        out.table("items", std::move(items));
        break;
    }
    case NODE_PANEL:
        // PANEL_SWITCHES serves here as a count of bytes from the start of the block, each shown
        // as a number.
        out.list("switches", std::vector<double>(b, b + PANEL_SWITCHES));
        out.num("cursor_y", le_get_s16(b + PANEL_CURSOR_Y));
        out.num("stats_y", le_get_s16(b + PANEL_STATS_Y));
        out.num("stats_x", le_get_s16(b + PANEL_STATS_X));
        break;
    case NODE_FILTER: {
        out.num("tag", b[BASIS_TAG]);
        // One less than the field length, so the last byte of the label field is never shown as
        // text.
        out.text("filter", bounded_text(b + BASIS_LABEL, BASIS_LABEL_LEN - 1));
        out.real("energy", le_get_f32(b + BASIS_ENERGY));
        out.real("cost", le_get_f32(b + BASIS_COST));
        out.real("subset_energy", le_get_f32(b + BASIS_SUBSET_ENERGY));
        out.num("count", le_get_s16(b + BASIS_COUNT));
        std::vector<std::vector<double>> packets;
        // The number of rows comes from basis_packets, which is also given the block size, and not
        // from the stored count printed just above. The two are shown independently of each other.
        for (int i = 0; i < basis_packets(b, size); ++i) {
            const uint8_t *e = b + BASIS_ENTRIES + i * BASIS_ENTRY_SIZE;
            // Whole numbers and a float share one row of doubles. The output has no column names,
            // so the order of these six values is part of the format.
            packets.push_back({double(le_get16(e + BENTRY_FLAGS)), double(le_get_s16(e + BENTRY_LEVEL)),
                               double(le_get_s16(e + BENTRY_FREQUENCY)), double(le_get_s16(e + BENTRY_FIRST)),
                               double(le_get_s16(e + BENTRY_LAST)), double(le_get_f32(e + BENTRY_COST))});
        }
        out.table("packets", std::move(packets)); // flags, level, frequency, first, last, cost
        break;
    }
    // Types without a decoder are still shown, as unsigned byte values from 0 to 255, so nothing
    // in the block is hidden from the reader.
    default: {
        std::vector<double> bytes(b, b + size);
        out.list("bytes", std::move(bytes));
        break;
    }
    }
}

void json_string(const std::string &s) {
    std::putchar('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            std::printf("\\%c", c);
        else if (c < 0x20 || c >= 0x7F)
            std::printf("\\u%04x", c);
        else
            std::putchar(c);
    }
    std::putchar('"');
}

// Whole values below 1e15 in size print without a point or exponent, so 3.0 comes out as 3. Other
// finite values get nine significant digits, enough to restore a 32-bit float exactly.
void json_number(double v) {
    if (v == static_cast<double>(static_cast<long long>(v)) && v > -1e15 && v < 1e15)
        std::printf("%lld", static_cast<long long>(v));
    else if (v != v || v - v != 0)
        std::printf("null"); // NaN and infinities have no JSON form
    else
        std::printf("%.9g", v);
}

void json_list(const std::vector<double> &v) {
    std::putchar('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The comma goes before every element but the first, so an empty list prints as [] and no
        // comma trails.
        if (i) std::putchar(',');
        json_number(v[i]);
    }
    std::putchar(']');
}

// Writes one object whose keys are the field names in decoding order. A table becomes an array of
// arrays, such as [[1,2],[3,4]] for two rows of two.
void print_fields_json(const Fields &fs) {
    std::putchar('{');
    for (std::size_t i = 0; i < fs.f.size(); ++i) {
        const Field &f = fs.f[i];
        if (i) std::putchar(',');
        json_string(f.name);
        std::putchar(':');
        switch (f.kind) {
        case Field::NUMBER:
            std::printf("%ld", f.number);
            break;
        case Field::REAL:
            json_number(f.real);
            break;
        case Field::TEXT:
            json_string(f.text);
            break;
        case Field::LIST:
            json_list(f.list);
            break;
        case Field::TABLE:
            std::putchar('[');
            for (std::size_t r = 0; r < f.table.size(); ++r) {
                if (r) std::putchar(',');
                json_list(f.table[r]);
            }
            std::putchar(']');
            break;
        }
    }
    std::putchar('}');
}

// Whole values print without decimals and the rest with the six significant digits of %g, fewer
// than the JSON form gives. Use the JSON output where a float must be read back exactly.
void text_list(const std::vector<double> &v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::printf(i ? " " : "");
        if (v[i] == static_cast<double>(static_cast<long long>(v[i])))
            std::printf("%lld", static_cast<long long>(v[i]));
        else
            std::printf("%g", v[i]);
    }
}

// Puts each field on its own line, indented beneath the directory line of its entry. Table rows
// are parted by a bar, so two rows of two read "1 2 | 3 4".
void print_fields_text(const Fields &fs) {
    for (const Field &f : fs.f) {
        std::printf("        %s: ", f.name.c_str());
        switch (f.kind) {
        case Field::NUMBER:
            std::printf("%ld", f.number);
            break;
        case Field::REAL:
            std::printf("%g", f.real);
            break;
        case Field::TEXT:
            std::printf("\"%s\"", f.text.c_str());
            break;
        case Field::LIST:
            text_list(f.list);
            break;
        case Field::TABLE:
            for (std::size_t r = 0; r < f.table.size(); ++r) {
                std::printf(r ? " | " : "");
                text_list(f.table[r]);
            }
            break;
        }
        std::putchar('\n');
    }
}

// Accepts --json before or after the file name. The directory is read as a whole first, then the
// blocks are loaded, decoded, printed and released one by one.
int run_dump(int argc, char **argv) {
    const char *path = nullptr;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (!path)
            path = argv[i];
        else
            return rvltool_error(RVLTOOL_USAGE, "dump: unexpected argument \"%s\"", argv[i]);
    }
    if (!path) return rvltool_error(RVLTOOL_USAGE, "usage: rvltool dump FILE [--json]");
    FileSpec spec;
    if (rvltool_spec_for(path, true, FILE_KIND_NATIVE, &spec) != 0) return RVLTOOL_FAILED;
    char dos_path[DATASET_PATH_LEN];
    // The file is opened under the path built from the spec, while the messages keep the name as
    // the user typed it.
    dataset_path(&spec, dos_path, sizeof dos_path);
    int h = dos_open(dos_path, DOS_READ);
    if (h < 0) return rvltool_error(RVLTOOL_FAILED, "%s: cannot be opened", path);
    uint8_t layout = 0;
    // Has to follow the open directly, while the handle still stands at byte 0. The layout stays 0
    // if nothing could be read.
    dos_read(h, &layout, 1);
    int n = node_file_count(h);
    NodeEntry *t = n > 0 ? node_table_alloc(n) : nullptr;
    // One exit for three failures: no entries, no memory for the table, or an unreadable
    // directory. A null table is caught first, so node_dir_read is never called with one.
    if (!t || node_dir_read(t, n, h) != NODE_OK) {
        node_table_free(t, n > 0 ? n : 0);
        dos_close(h);
        return rvltool_error(RVLTOOL_FAILED, "%s: not a readable native file", path);
    }
    // Printing starts only once the directory has been read, so a file that is refused leaves no
    // half-written JSON document behind.
    if (json) {
        std::printf("{\"file\":");
        json_string(path);
        std::printf(",\"layout\":%d,\"count\":%d,\"entries\":[", layout, n);
    } else {
        std::printf("%s: layout %d, %d entries\n", path, layout, n);
        std::printf("index type name         offset   size parent  prev  next child\n");
    }
    // Tracks the first entry printed, which need not be index 0: if slot 0 is free, a comma chosen
    // by index would open the array with a stray one.
    bool first = true;
    for (int i = 0; i < n; ++i) {
        const NodeEntry &e = t[i];
        // Skipped slots leave gaps in the printed indexes, and the count in the heading still
        // includes them.
        if (e.type == NODE_FREE) continue; // refused or unused slots
        Fields fs;
        // A block that fails to load does not end the dump. Its directory line is printed with a
        // note, and the loop goes on to the next entry.
        bool readable = node_load(t, i, h) >= 0;
        // e refers to the table slot itself, so the block pointer set by the load is seen here.
        // Empty blocks are not decoded and leave fs without fields.
        if (readable && e.size > 0 && e.block) decode(e.type, e.block, e.size, fs);
        if (json) {
            std::printf(first ? "" : ",");
            std::printf(
                "{\"index\":%d,\"type\":%d,\"name\":\"%s\",\"offset\":%ld,\"size\":%d,\"parent\":%d,\"previous\":%d,"
                "\"next\":%d,\"first_child\":%d",
                i, e.type, type_name(e.type), static_cast<long>(e.offset), e.size, e.parent, e.prev, e.next, e.child);
            // An entry carries either "error" or "block", or neither when its size is 0. A reader
            // of the JSON must allow for all three.
            if (!readable)
                std::printf(",\"error\":\"block cannot be read\"");
            else if (e.size > 0) {
                std::printf(",\"block\":");
                print_fields_json(fs);
            }
            std::putchar('}');
        } else {
            std::printf("%5d %4d %-10s %8ld %6d %6d %5d %5d %5d\n", i, e.type, type_name(e.type),
                        static_cast<long>(e.offset), e.size, e.parent, e.prev, e.next, e.child);
            if (!readable)
                std::printf("        (block cannot be read)\n");
            else
                print_fields_text(fs);
        }
        first = false;
        // Comes after printing and also after a failed load. Since fs holds copies, nothing
        // printed depends on the block.
        node_unload(t, i); // a large file is dumped one block at a time
    }
    if (json) std::printf("]}\n");
    node_table_free(t, n);
    dos_close(h);
    // Blocks that could not be read show up in the output and not in the result, which says that
    // the directory was read and listed.
    return RVLTOOL_OK;
}

const RvlToolCommand dump_rows[] = {
    {"dump", run_dump, "dump FILE [--json]", "directory and decoded blocks of a native file",
     "  FILE                the native file read\n"
     "  --json              one JSON document instead of text (default: text)\n"},
};
// Hands the table over during static initialisation. The array must be defined above it, because
// objects in one source file are initialised in order of definition.
const RvlToolRegistration dump_registration(dump_rows);

} // namespace
