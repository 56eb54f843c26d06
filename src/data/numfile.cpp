// numfile - import and export of number files.
//
// Reading and writing go through a 64 KB buffer over the DOS handle: a number
// file of 4,097 rows of 4,096 values is some 16 million items.
#include "data/numfile.h"

#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int BUFFER_BYTES = 64 * 1024;
constexpr int PAD = 16; // zero bytes kept after the bytes held, for 8-byte loads

struct Reader {
    int file;
    uint8_t *buf; // BUFFER_BYTES + PAD: zeros after the bytes held stop every scan
    long pos, len; // next byte, bytes in buf
    bool failed, at_end;
};

// Keeps the bytes from pos on, moved to the front, and reads more after them.
bool reader_more(Reader &r) {
    if (r.at_end) return false;
    long keep = r.len - r.pos;
    if (keep > 0 && r.pos > 0) std::memmove(r.buf, r.buf + r.pos, static_cast<std::size_t>(keep));
    r.pos = 0;
    r.len = keep;
    long got = r.len < BUFFER_BYTES ? dos_read(r.file, r.buf + r.len, BUFFER_BYTES - r.len) : 0;
    if (got < 0) r.failed = true;
    if (got <= 0) r.at_end = true;
    else r.len += got;
    std::memset(r.buf + r.len, 0, PAD);
    return got > 0;
}

inline int reader_byte(Reader &r) {
    if (r.pos >= r.len && !reader_more(r)) return -1;
    return r.buf[r.pos++];
}

bool reader_start(Reader &r, long skip) {
    r.pos = r.len = 0;
    r.failed = r.at_end = false;
    std::memset(r.buf, 0, PAD);
    long at = skip >= 1 && skip <= 32767 ? skip : 0;
    return dos_seek(r.file, at, DOS_SEEK_SET) == at;
}

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The value of the run of up to 8 digits at p, which moves past them; a
// longer run is left for the caller's loop. Eight bytes are loaded at once
// (the buffer has zero padding) and converted without a branch per digit:
//   x = bytes - '0'; digit bytes are those with x <= 9; the run's bytes are
//   shifted to the top (leading zeros below) and combined pairwise:
//   x * 10 + next, then pairs * 100, then quads * 10000.
inline uint32_t digits8(const uint8_t *&p) {
    uint64_t w = le_get32(p) | (static_cast<uint64_t>(le_get32(p + 4)) << 32); // first byte lowest
    constexpr uint64_t high = 0x8080808080808080ull;
    // High bit of each byte set for a non-digit: at or above 0x80, at or
    // above '9' + 1 (adding 0x46 reaches 0x80), or below '0'.
    uint64_t above = (w & ~high) + 0x4646464646464646ull;
    uint64_t from_zero = (w | high) - 0x3030303030303030ull;
    uint64_t non_digit = (w | above | ~from_zero) & high;
    int len = non_digit ? __builtin_ctzll(non_digit) / 8 : 8;
    if (len == 0) return 0;
    uint64_t x = (w - 0x3030303030303030ull) << (8 * (8 - len));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    x = (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFFull;
    p += len;
    return static_cast<uint32_t>(x);
}

// White space as "%d" skips it.
constexpr bool space_table_at(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
struct SpaceTable {
    bool is[256];
    constexpr SpaceTable() : is{} {
        for (int c = 0; c < 256; ++c) is[c] = space_table_at(c);
    }
};
constexpr SpaceTable spaces;

// Up to max values as "%d" reads them, each taken to 16 bits; stops at the end
// or at an item that is not a number (which stays unread, so every later read
// stops there too). The scans run over the buffer: the zero after the bytes
// held ends them, and a token cut by the buffer's end is completed first.
int read_text_values(Reader &r, bool is_signed, int32_t *out, int max) {
    int n = 0;
    const uint8_t *p = r.buf + r.pos, *end = r.buf + r.len;
    while (n < max) {
        while (spaces.is[*p]) ++p;
        if (p >= end) {
            r.pos = p - r.buf;
            if (!reader_more(r)) break;
            p = r.buf + r.pos;
            end = r.buf + r.len;
            continue;
        }
        if (end - p < 24 && !r.at_end) { // a sign and 20 digits fit in what is held
            r.pos = p - r.buf;
            reader_more(r);
            p = r.buf + r.pos;
            end = r.buf + r.len;
        }
        const uint8_t *start = p;
        bool neg = *p == '-';
        if (neg || *p == '+') ++p;
        if (!is_digit(*p)) {
            p = start;
            break;
        }
        uint32_t acc = digits8(p);
        for (;;) {
            while (is_digit(*p)) acc = acc * 10u + static_cast<uint32_t>(*p++ - '0');
            if (p < end || r.at_end) break;
            // A run of digits longer than the room: go on over the next bytes.
            r.pos = p - r.buf;
            if (!reader_more(r)) break;
            p = r.buf + r.pos;
            end = r.buf + r.len;
        }
        if (neg) acc = 0u - acc;
        out[n++] = is_signed ? static_cast<int16_t>(acc & 0xFFFF) : static_cast<int32_t>(acc & 0xFFFF);
    }
    r.pos = p - r.buf;
    return n;
}

bool read_value(Reader &r, int kind, bool is_signed, int32_t *v) {
    if (kind == FILE_KIND_TEXT) return read_text_values(r, is_signed, v, 1) == 1;
    int a = reader_byte(r);
    if (a < 0) return false;
    if (kind == FILE_KIND_BYTE) {
        *v = is_signed ? static_cast<int8_t>(a) : a;
        return true;
    }
    int b = reader_byte(r);
    if (b < 0) return false; // a lone last byte is no value
    uint16_t w = static_cast<uint16_t>(a | (b << 8));
    *v = is_signed ? static_cast<int16_t>(w) : static_cast<int32_t>(w);
    return true;
}

void free_tree(DataSet *ds) {
    node_table_free(ds->directory.entries, ds->directory.count);
    ds->directory = {};
    ds->header = ds->aux2 = ds->view = ds->aux4 = ds->origin = ds->panel = nullptr;
    ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
    ds->cursor_trace = ds->selected_trace = -1;
}

// Makes room for more entries at once, so that a large import does not copy
// the table once per row.
bool reserve(DataSet *ds, int used, int wanted) {
    if (used < ds->directory.count) return true;
    int room = INT16_MAX - ds->directory.count;
    if (room <= 0) return false;
    return node_table_grow(&ds->directory, wanted < room ? wanted : room) == NODE_OK;
}

} // namespace

int number_file_read(DataSet *ds) {
    if (!ds || ds->file < 0 || ds->directory.entries) return NUMFILE_ERR;
    int kind = ds->spec.kind;
    if (kind != FILE_KIND_TEXT && kind != FILE_KIND_BYTE && kind != FILE_KIND_WORD) return NUMFILE_ERR;
    if (dataset_new(&ds, ds->ctx) != DATASET_OK) return NUMFILE_ERR;
    if (ds->origin) dataset_put_name(ds->origin + ORIGIN_RAW_NAME, ds->spec.name);
    const ImportParams &ip = *ds->ctx->import;
    bool is_signed = ip.is_signed == 1;
    int length = ip.row_length > 0 ? ip.row_length : 0;
    int limit = ip.sample_limit > 0 ? ip.sample_limit : 0;
    if (length > 0 && limit > 0 && limit < length) length = limit;
    if (length > NUMFILE_MAX_ROW) length = NUMFILE_MAX_ROW;
    Reader r{ds->file, static_cast<uint8_t *>(mem_alloc(BUFFER_BYTES + PAD)), 0, 0, false, false};
    int32_t *row = nullptr;
    int rc = r.buf ? NUMFILE_OK : NUMFILE_ERR;
    long expected_rows = NUMFILE_MAX_ROWS;
    if (rc == NUMFILE_OK && length == 0) {
        long count = 0;
        int32_t v;
        if (!reader_start(r, ip.header_bytes)) rc = NUMFILE_ERR;
        // The row length is the count, at most 4,096: counting stops there.
        while (rc == NUMFILE_OK && count < NUMFILE_MAX_ROW && read_value(r, kind, is_signed, &v)) ++count;
        if (count == 0 || r.failed) rc = NUMFILE_ERR;
        length = static_cast<int>(count);
        if (count < NUMFILE_MAX_ROW) expected_rows = 1;
    }
    long max_rows = limit > 0 && length > 0 ? (limit + length - 1) / length : NUMFILE_MAX_ROWS;
    if (expected_rows > max_rows) expected_rows = max_rows;
    if (rc == NUMFILE_OK) row = static_cast<int32_t *>(mem_alloc(static_cast<std::size_t>(length) * sizeof(int32_t)));
    if (!row || !reader_start(r, ip.header_bytes)) rc = NUMFILE_ERR;
    int used = 0;
    for (int i = 0; i < ds->directory.count; ++i) used += ds->directory.entries[i].type != NODE_FREE;
    int rows = 0, longest = 0;
    while (rc == NUMFILE_OK && rows < max_rows) {
        int n = 0;
        if (kind == FILE_KIND_TEXT) n = read_text_values(r, is_signed, row, length);
        else
            while (n < length && read_value(r, kind, is_signed, &row[n])) ++n;
        if (r.failed) rc = NUMFILE_ERR;
        if (n == 0 || rc != NUMFILE_OK) break;
        long left = expected_rows - rows;
        int wanted = left > 256 ? 256 : left > 0 ? static_cast<int>(left) : 1;
        int t = -1;
        if (reserve(ds, used, wanted))
            t = rows == 0 ? trace_insert(ds, -1, n, 1) : trace_insert(ds, ds->last_trace, n, 1);
        if (t < 0) {
            rc = rows > 0 ? NUMFILE_SHORT : NUMFILE_ERR;
            break;
        }
        ++used;
        uint8_t *b = ds->directory.entries[t].block;
        trace_set16(b, TRC_ROW, static_cast<int16_t>(rows));
        trace_set16(b, TRC_FIRST, 0);
        trace_set16(b, TRC_SPAN_START, static_cast<int16_t>(rows));
        trace_set16(b, TRC_END, static_cast<int16_t>(n));
        trace_set16(b, TRC_SPAN_END, static_cast<int16_t>(rows + 1));
        // The reference range is kept as 0, 0 for imports.
        trace_set16(b, TRC_REF_START, 0);
        trace_set16(b, TRC_REF_END, 0);
        le_put16(b + TRC_FLAGS, TRACE_IMPORTED);
        trace_write_longs(b, row, 0, n);
        if (rows == 0) ds->first_trace = ds->top_trace = ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(t);
        ds->last_trace = ds->bottom_trace = static_cast<int16_t>(t);
        if (n > longest) {
            longest = n;
            le_put16(ds->header + DS_LRX, static_cast<uint16_t>(longest));
        }
        ++rows;
    }
    mem_free(row);
    mem_free(r.buf);
    if (rc == NUMFILE_ERR) {
        free_tree(ds);
        return NUMFILE_ERR;
    }
    le_put16(ds->header + DS_LRY, static_cast<uint16_t>(le_get_s16(ds->header + DS_ULY) + rows - 1));
    dataset_renumber(ds);
    dataset_statistics(ds);
    le_put32(ds->view + VIEW_SCALE_MIN, le_get32(ds->header + DS_MINIMUM));
    le_put32(ds->view + VIEW_SCALE_MAX, le_get32(ds->header + DS_MAXIMUM));
    return rc;
}

namespace {

struct Writer {
    int file;
    uint8_t *buf;
    long len;
    bool failed;
};

bool writer_flush(Writer &w) {
    if (w.len > 0 && !w.failed && dos_write(w.file, w.buf, w.len) != w.len) w.failed = true;
    w.len = 0;
    return !w.failed;
}

inline void writer_put(Writer &w, const void *p, long n) {
    if (w.len + n > BUFFER_BYTES) writer_flush(w);
    std::memcpy(w.buf + w.len, p, static_cast<std::size_t>(n));
    w.len += n;
}

// "%ld " of v without the formatting machinery.
inline void writer_decimal(Writer &w, int32_t v) {
    char text[16];
    int at = 15;
    text[at] = ' ';
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        text[--at] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) text[--at] = '-';
    writer_put(w, text + at, 16 - at);
}

} // namespace

int number_file_write(DataSet *ds) {
    if (!ds || !ds->directory.entries || !ds->view) return NUMFILE_ERR;
    int kind = ds->spec.kind;
    if (kind != FILE_KIND_TEXT && kind != FILE_KIND_BYTE && kind != FILE_KIND_WORD) return NUMFILE_ERR;
    char path[DATASET_PATH_LEN];
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return NUMFILE_ERR;
    Writer w{-1, static_cast<uint8_t *>(mem_alloc(BUFFER_BYTES)), 0, false};
    if (!w.buf) return NUMFILE_ERR;
    w.file = dos_create(path);
    if (w.file < 0) {
        mem_free(w.buf);
        return NUMFILE_ERR;
    }
    int columns = le_get_s16(ds->view + VIEW_COLUMNS);
    NodeEntry *t = ds->directory.entries;
    int rc = NUMFILE_OK;
    for (int i = node_scan_next(t, ds->first_trace, NODE_TRACE); i >= 0 && rc == NUMFILE_OK;
         i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b) {
            rc = NUMFILE_ERR;
            break;
        }
        int n = trace_count(b);
        for (int j = 0; j < columns; ++j) {
            int32_t v = j < n ? trace_value(b, j) : 0;
            if (kind == FILE_KIND_TEXT) {
                writer_decimal(w, v);
                continue;
            }
            int32_t clipped = v < 255 ? v : 255;
            uint8_t bytes[2] = {static_cast<uint8_t>(clipped), static_cast<uint8_t>(clipped >> 8)};
            writer_put(w, bytes, kind == FILE_KIND_BYTE ? 1 : 2);
        }
        if (w.failed) rc = NUMFILE_ERR;
        if (i == ds->last_trace) break;
    }
    if (!writer_flush(w)) rc = NUMFILE_ERR;
    if (dos_close(w.file) != 0) rc = NUMFILE_ERR;
    mem_free(w.buf);
    return rc;
}

// --- the counts worksheet ---------------------------------------------------------

namespace {

constexpr uint16_t WKS_BOF = 0, WKS_EOF = 1, WKS_RANGE = 6, WKS_INTEGER = 13, WKS_NUMBER = 14, WKS_LABEL = 15;
constexpr uint16_t WKS_VERSION = 0x0404;
constexpr uint8_t WKS_FORMAT = 0xFF, WKS_LABEL_FORMAT = 0xF5;

constexpr const char *parameter_names[9] = {
    "aoi - ulx (mm)",            // header word 0
    "aoi - uly (mm)",            // 2
    "aoi - lrx (mm)",            // 4
    "aoi - lry (mm)",            // 6
    "counting time (min.)",      // 8, thousandths of a minute
    "x step resolution (mm)",    // 10
    "y step resolution (mm)",    // 12
    "x collimator dimension (mm)", // 14
    "y collimator dimension (mm)", // 16
};

void record(Writer &w, uint16_t opcode, const uint8_t *body, uint16_t length) {
    uint8_t head[4];
    le_put16(head, opcode);
    le_put16(head + 2, length);
    writer_put(w, head, 4);
    if (length) writer_put(w, body, length);
}

void cell_head(uint8_t *b, uint8_t format, int column, int row) {
    b[0] = format;
    le_put16(b + 1, static_cast<uint16_t>(column));
    le_put16(b + 3, static_cast<uint16_t>(row));
}

void integer_cell(Writer &w, int column, int row, int16_t v) {
    uint8_t b[7];
    cell_head(b, WKS_FORMAT, column, row);
    le_put16(b + 5, static_cast<uint16_t>(v));
    record(w, WKS_INTEGER, b, 7);
}

// Values reach the sheet through a 32-bit float.
void number_cell(Writer &w, int column, int row, float f) {
    uint8_t b[13];
    cell_head(b, WKS_FORMAT, column, row);
    double d = f;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    le_put32(b + 5, static_cast<uint32_t>(bits));
    le_put32(b + 9, static_cast<uint32_t>(bits >> 32));
    record(w, WKS_NUMBER, b, 13);
}

void label_cell(Writer &w, int column, int row, const char *text) {
    uint8_t b[64];
    std::size_t len = std::strlen(text);
    cell_head(b, WKS_LABEL_FORMAT, column, row);
    b[5] = '\'';
    std::memcpy(b + 6, text, len + 1);
    record(w, WKS_LABEL, b, static_cast<uint16_t>(len + 7));
}

void value_cell(Writer &w, int column, int row, int32_t v) {
    if (v >= -32768 && v <= 32767) integer_cell(w, column, row, static_cast<int16_t>(v));
    else number_cell(w, column, row, static_cast<float>(v));
}

} // namespace

int counts_sheet_write(DataSet *ds) {
    if (!ds || !ds->directory.entries || !ds->header) return NUMFILE_ERR;
    char path[DATASET_PATH_LEN];
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return NUMFILE_ERR;
    Writer w{-1, static_cast<uint8_t *>(mem_alloc(BUFFER_BYTES)), 0, false};
    if (!w.buf) return NUMFILE_ERR;
    w.file = dos_create(path);
    if (w.file < 0) {
        mem_free(w.buf);
        return NUMFILE_ERR;
    }
    // Traces with a row (an excluded trace has none and no column).
    NodeEntry *t = ds->directory.entries;
    int traces = 0, longest = 0, rc = NUMFILE_OK;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        t = ds->directory.entries;
        if (!b) {
            rc = NUMFILE_ERR_WRITE;
            break;
        }
        if (trace_get16(b, TRC_ROW) < 0) continue;
        ++traces;
        if (trace_count(b) > longest) longest = trace_count(b);
    }
    uint8_t body[8];
    le_put16(body, WKS_VERSION);
    record(w, WKS_BOF, body, 2);
    le_put16(body, 0);
    le_put16(body + 2, 0);
    le_put16(body + 4, static_cast<uint16_t>(traces + 2));
    le_put16(body + 6, static_cast<uint16_t>(longest + 16));
    record(w, WKS_RANGE, body, 8);
    for (int k = 0; k < 9; ++k) {
        float v = static_cast<float>(le_get16(ds->header + 2 * k));
        if (k == 4) v = static_cast<float>(le_get16(ds->header + DS_COUNTING_TIME) / 1000.0);
        number_cell(w, 0, k, v);
    }
    for (int k = 0; k < 9; ++k) label_cell(w, 2, k, parameter_names[k]);
    label_cell(w, 3, 12, "COUNTS");
    label_cell(w, 2, 15, "Y coord.");
    label_cell(w, 0, 17, "X coord.");
    for (int j = 0; j < longest; ++j) integer_cell(w, 1, 17 + j, static_cast<int16_t>(j));
    int column = 3;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); rc == NUMFILE_OK && i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = t[i].block;
        if (b && trace_get16(b, TRC_ROW) >= 0) integer_cell(w, column++, 15, trace_get16(b, TRC_SPAN_START));
    }
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); rc == NUMFILE_OK && i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = t[i].block;
        if (!b || trace_get16(b, TRC_ROW) < 0) continue;
        int n = trace_count(b), col = 3 + trace_get16(b, TRC_ROW);
        for (int j = 0; j < longest; ++j) value_cell(w, col, 17 + j, j < n ? trace_value(b, j) : 0);
        if (w.failed) rc = NUMFILE_ERR_WRITE;
    }
    record(w, WKS_EOF, nullptr, 0);
    if (!writer_flush(w) || rc != NUMFILE_OK) rc = NUMFILE_ERR_WRITE;
    if (dos_close(w.file) != 0) rc = NUMFILE_ERR_WRITE;
    mem_free(w.buf);
    return rc;
}
