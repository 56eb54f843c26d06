// The receiver of scanned images: the skeleton data set, the state machine
// of the exchange and its driver over a serial port.
//
// Sections: the data set; the handshake and the header; the line setup; the
// data packets; the trailer; the machine; over a port.
#include "data/receive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/native.h"
#include "data/stats.h"
#include "data/trace_code.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/serial.h"

ReceiveCarry g_receive_carry = {};

// --- the data set -----------------------------------------------------------------

int receive_dataset_new(DataSet *ds) {
    if (!ds) return DATASET_ERR;
    if (ds->directory.entries) return DATASET_OK;
    ds->directory.entries = node_table_alloc(4);
    ds->directory.count = ds->directory.entries ? 4 : 0;
    bool ok = ds->directory.entries != nullptr;
    ok = ok && node_create(&ds->directory, -1, NODE_SET_HEADER, NODE_SIZE_SET_HEADER) == 0;
    const int view = ok ? node_create(&ds->directory, 0, NODE_VIEW, NODE_SIZE_VIEW) : -1;
    ok = ok && view > 0;
    ok = ok && node_create(&ds->directory, 0, NODE_ORIGIN, NODE_SIZE_ORIGIN) > 0;
    ok = ok && node_create(&ds->directory, 0, NODE_PANEL, NODE_SIZE_PANEL) > 0;
    if (ok) {
        uint8_t *v = ds->directory.entries[view].block;
        le_put16(v + VIEW_X_ZOOM, 1);
        le_put16(v + VIEW_Y_ZOOM, 1);
        le_put16(v + VIEW_ROW_HEIGHT, 1);
    }
    ok = ok && dataset_bind(ds) == DATASET_OK;
    if (!ok) {
        node_table_free(ds->directory.entries, ds->directory.count);
        ds->directory = {};
        ds->header = ds->aux2 = ds->view = ds->aux4 = ds->origin = ds->panel = nullptr;
        return DATASET_ERR;
    }
    dataset_stamp_raw(ds, ds->spec.name);
    ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
    ds->scroll = 0;
    return DATASET_OK;
}

int receive_save(DataSet *ds) {
    if (!ds) return DATASET_ERR;
    char path[DATASET_PATH_LEN];
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return DATASET_ERR;
    // The save of the frame before made the file read-only, as every raw
    // file is; that file, and only that one, is this data set's to replace.
    uint8_t attr = 0;
    if (ds->file >= 0 && std::strcmp(ds->file_path, path) == 0 && dos_get_attr(path, &attr) == 0 &&
        (attr & DOS_ATTR_READONLY))
        dos_set_attr(path, static_cast<uint8_t>(attr & ~DOS_ATTR_READONLY));
    return dataset_save_native(ds);
}

// --- helpers ----------------------------------------------------------------------

static int16_t word(const Receiver *r, int n) { return static_cast<int16_t>(r->words[n]); }

static int abort_with(Receiver *r, int16_t code) {
    r->abort_code = code;
    r->phase = RECEIVE_ABORTED;
    return r->phase;
}

// Queues the echo of b and adds it to the running sum.
static void echo(Receiver *r, uint8_t b, bool summed = true) {
    r->out = b;
    if (summed) r->sum = static_cast<uint16_t>(r->sum + b);
}

// --- the handshake and the header -----------------------------------------------------

static void enter_handshake(Receiver *r) {
    r->phase = RECEIVE_HANDSHAKE;
    r->step = 1;
}

static int handshake_byte(Receiver *r, uint8_t b) {
    if (r->step == 1) {
        if (b == RECEIVE_CALL) {
            r->out = RECEIVE_ACK;
            r->step = 3;
        }
        return r->phase;
    }
    if (b == RECEIVE_START) {
        r->out = RECEIVE_START;
        r->phase = RECEIVE_HEADER;
        r->step = 0;
        r->sum = RECEIVE_SUM_START;
        r->taken = 0;
        r->length = 0;
        std::memset(r->words, 0, sizeof r->words);
    } else if (b == RECEIVE_CALL) {
        r->out = RECEIVE_ACK; // the instrument did not hear the answer: once more
    } else {
        r->step = 1;
    }
    return r->phase;
}

static constexpr uint8_t SIGNATURE[4] = {0x03, 0x00, 0xA6, 0x00};

static int line_setup(Receiver *r);

static int header_byte(Receiver *r, uint8_t b) {
    const int at = r->taken++;
    if (at < 4 && b != SIGNATURE[at]) return abort_with(r, RECEIVE_ABORT_HEADER);
    echo(r, b);
    if (at == 4) r->length = b;
    if (at == 5) r->length = static_cast<uint16_t>(r->length | (b << 8));
    const int param = at - 6;
    if (param >= 0 && param < RECEIVE_WORD_BYTES && param % 3 != 2) {
        uint16_t &w = r->words[param / 3];
        w = static_cast<uint16_t>(param % 3 == 0 ? (w & 0xFF00) | b : (w & 0x00FF) | (b << 8));
    }
    if (at < 5 || param + 1 < r->length) return r->phase;

    // The whole header is in: the set header takes the geometry and the
    // instrument's parameters.
    DataSet *ds = r->ds;
    uint8_t *h = ds->header;
    static constexpr int fields[] = {DS_ULX,    DS_ULY,    DS_LRX,          DS_LRY,         DS_COUNTING_TIME,
                                     DS_X_STEP, DS_Y_STEP, DS_X_COLLIMATOR, DS_Y_COLLIMATOR};
    for (int i = 0; i < 9; ++i) le_put16(h + fields[i], r->words[RW_ULX + i]);
    le_put32(h + DS_MINIMUM, 2);
    le_put32(h + DS_MAXIMUM, 100);
    le_put32(h + DS_SUM, 0);
    le_put32(h + DS_MARKED_SUM, 0);
    ds->scroll = 0;
    return line_setup(r);
}

// --- the line setup --------------------------------------------------------------------

// The geometry must give traces the record tree can hold, whose sample count
// is the header's column count (the columns run from ulx to lrx), and a later
// frame must fit the traces of the first.
static bool geometry_fits(const Receiver *r) {
    const int columns = word(r, RW_COLUMNS), rows = word(r, RW_ROWS);
    if (columns < 1 || columns > TRACE_MAX_SAMPLES || rows < 1) return false;
    if (word(r, RW_LRX) - word(r, RW_ULX) != columns) return false;
    if (r->first_node >= 0) return rows == r->rows && columns == r->columns;
    return r->ds->directory.count + rows + 12 <= INT16_MAX;
}

// Fills the template trace for row `row` (all samples missing).
static void template_row(uint8_t *t, const Receiver *r, int row) {
    const int ulx = word(r, RW_ULX), uly = word(r, RW_ULY), lrx = word(r, RW_LRX);
    std::memset(t, 0, TRC_SAMPLES);
    trace_set16(t, TRC_ROW, static_cast<int16_t>(row));
    trace_set16(t, TRC_FIRST, static_cast<int16_t>(ulx));
    trace_set16(t, TRC_SPAN_START, static_cast<int16_t>(-(uly + row)));
    trace_set16(t, TRC_END, static_cast<int16_t>(lrx));
    trace_set16(t, TRC_SPAN_END, static_cast<int16_t>(std::abs(uly + row) + 1));
    trace_set16(t, TRC_REF_START, 0);
    trace_set16(t, TRC_REF_END, static_cast<int16_t>(lrx - ulx));
    trace_set32(t, TRC_BASE, 0);
    trace_set32(t, TRC_MAX, -9999999);
    trace_set32(t, TRC_SUM, 0);
    le_put16(t + TRC_FLAGS, TRACE_DATA); // received lines are measured data, as imported rows are
    std::memset(t + TRC_SAMPLES, 0xFF, static_cast<std::size_t>(r->columns) * 2);
}

// Makes one trace per line on the first frame; later frames clear the
// traces the first one made, so the newest frame is the one kept.
static int make_traces(Receiver *r) {
    DataSet *ds = r->ds;
    const bool first = r->first_node < 0;
    if (first) {
        r->rows = word(r, RW_ROWS);
        r->columns = word(r, RW_COLUMNS);
        if (node_table_grow(&ds->directory, r->rows + 12) != NODE_OK) return RECEIVE_ABORT_MEMORY;
    }
    const int size = TRC_SAMPLES + 2 * r->columns;
    auto *block = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(size)));
    if (!block) return RECEIVE_ABORT_MEMORY;
    NodeEntry source = {NODE_TRACE, 0, static_cast<int16_t>(size), -1, -1, -1, -1, block};
    int rc = 0;
    for (int row = 0; row < r->rows && rc == 0; ++row) {
        template_row(block, r, row);
        NodeEntry *t = ds->directory.entries;
        const int node = first ? node_new(t, 0, ds->directory.count) : r->first_node + row;
        if (node < 0) {
            rc = RECEIVE_ABORT_MEMORY;
        } else if (node_copy_in(t, node, &source, -1) != NODE_OK) {
            if (first) node_delete(t, node);
            rc = RECEIVE_ABORT_MEMORY;
        } else if (first) {
            if (row == 0) r->first_node = ds->first_trace = ds->top_trace = static_cast<int16_t>(node);
            ds->last_trace = ds->bottom_trace = static_cast<int16_t>(node);
        }
    }
    mem_free(block);
    return rc;
}

static void fill_view(Receiver *r) {
    DataSet *ds = r->ds;
    uint8_t *v = ds->view;
    const DataContext *c = ds->ctx;
    le_put16(v + VIEW_WINDOW_WORD, r->view_word);
    v[VIEW_ATTR_HIGHLIGHT] = c->attr_highlight;
    v[VIEW_ATTR_NORMAL] = c->attr_normal;
    v[VIEW_ATTR_EMPHASIS] = c->attr_emphasis;
    le_put16(v + VIEW_KIND, 1); // colour bands
    le_put32(v + VIEW_SCALE_MIN, 2);
    le_put32(v + VIEW_SCALE_MAX, 100);
    le_put16(v + VIEW_X_ZOOM, 1);
    le_put16(v + VIEW_Y_ZOOM, 1);
    le_put16(v + VIEW_ROWS, static_cast<uint16_t>(r->rows));
    le_put16(v + VIEW_COLUMNS, static_cast<uint16_t>(r->columns));
    le_put16(v + VIEW_ROW_HEIGHT, static_cast<uint16_t>(c->char_height));
    std::memcpy(v + VIEW_COLOURS, c->twod_colors, 10);
}

static int begin_line(Receiver *r);

static int line_setup(Receiver *r) {
    if (!geometry_fits(r)) return abort_with(r, RECEIVE_ABORT_OUTSIDE);
    int rc = make_traces(r);
    if (rc != 0) return abort_with(r, static_cast<int16_t>(rc));
    fill_view(r);
    r->phase = RECEIVE_DATA;
    r->packet_len = 0;
    r->pass_started = 0;
    // Samples before the first pass start go to the first line from column 0.
    r->line = r->pass_line = word(r, RW_ULY);
    r->direction = 1;
    r->start_column = 0;
    r->per_line = r->columns;
    if (begin_line(r) != RECEIVE_DATA) return r->phase;
    if (r->hooks.lines) r->hooks.lines(r->hooks.user);
    return r->phase;
}

// --- the data packets --------------------------------------------------------------------

// A line begins: its trace, its predictor and the pass's start column.
// Lines without a trace or a predictor end the reception.
static int begin_line(Receiver *r) {
    const int row = r->line - word(r, RW_ULY);
    if (r->line < 0 || r->line >= RECEIVE_GROUP_LINES * RECEIVE_SLOTS || row < 0 || row >= r->rows)
        return abort_with(r, RECEIVE_ABORT_OUTSIDE);
    r->in_line = 0;
    r->trace = static_cast<int16_t>(r->first_node + row);
    r->column = r->start_column;
    return r->phase;
}

// The colour-table index of value on the view's scale.
static uint8_t band_colour(const uint8_t *view, int32_t value) {
    const int32_t lo = le_get_s32(view + VIEW_SCALE_MIN), hi = le_get_s32(view + VIEW_SCALE_MAX);
    int index;
    if (value >= hi)
        index = 9;
    else if (value <= lo)
        index = 0;
    else
        index = static_cast<int>(static_cast<int64_t>(value - lo) * 10 / (hi - lo));
    return view[VIEW_COLOURS + index];
}

// Stores one sample from the line's predictor (its delta already set) and
// moves the column.
static int store_sample(Receiver *r) {
    ReceivePredictor &p = r->carry->slot[r->line / RECEIVE_GROUP_LINES];
    int32_t value = sample_decode(p.code) + p.delta;
    // Counts are never negative, and a code holds no more than its largest offset.
    if (value < 0) value = 0;
    if (value > SAMPLE_MAX_OFFSET) value = SAMPLE_MAX_OFFSET;
    p.code = sample_encode(value);
    DataSet *ds = r->ds;
    uint8_t *t = dataset_block(ds, r->trace);
    if (!t) return abort_with(r, RECEIVE_ABORT_MEMORY);
    if (r->column < 0 || r->column >= trace_count(t)) return abort_with(r, RECEIVE_ABORT_OUTSIDE);
    trace_set16(t, TRC_ROW, static_cast<int16_t>(r->line - word(r, RW_ULY)));
    trace_store_value(t, r->column, value);
    trace_set16(t, TRC_SPAN_START, static_cast<int16_t>(std::abs(trace_get16(t, TRC_SPAN_START))));
    if (r->hooks.sample && ds->view && le_get16(ds->view + VIEW_KIND) == 1)
        r->hooks.sample(r->hooks.user, r->trace, r->column, band_colour(ds->view, value));
    ++r->in_line;
    if (r->direction == 1) {
        if (r->column < r->columns - 1) ++r->column;
    } else if (r->column > 0) {
        --r->column;
    }
    return r->phase;
}

// After a packet of samples: the next line of the pass once this one has its count.
static int after_samples(Receiver *r) {
    if (r->phase != RECEIVE_DATA || r->in_line < r->per_line) return r->phase;
    r->line = static_cast<int16_t>(r->line + RECEIVE_GROUP_LINES);
    if (r->line >= word(r, RW_LRY)) {
        // The pass is complete: its lines go on from where the last one stopped.
        r->line = r->pass_line;
        r->start_column = r->column;
    }
    return begin_line(r);
}

static int pass_start(Receiver *r, int line, int direction) {
    r->line = r->pass_line = static_cast<int16_t>(line);
    r->direction = static_cast<int16_t>(direction);
    if (!r->pass_started) {
        int step = word(r, RW_X_STEP);
        if (step < 1) step = 1; // a zero step would leave no columns to start from
        r->start_column = static_cast<int16_t>(direction == 1 ? 0 : (word(r, RW_LRX) - word(r, RW_ULX)) / step - 1);
        r->pass_started = 1;
    }
    return begin_line(r);
}

static int data_byte(Receiver *r, uint8_t b) {
    echo(r, b);
    uint8_t *p = r->packet;
    p[r->packet_len++] = b;
    if (p[0] != RECEIVE_ESCAPE) {
        r->packet_len = 0;
        r->carry->slot[r->line / RECEIVE_GROUP_LINES].delta = static_cast<int8_t>(b);
        store_sample(r);
        return after_samples(r);
    }
    if (r->packet_len < 2) return r->phase;
    static constexpr int lengths[] = {4, 3, 2, 4, 3}; // 0x81 .. 0x85
    if (p[1] < RECEIVE_ABSOLUTE || p[1] > RECEIVE_COUNT) return abort_with(r, RECEIVE_ABORT_OUTSIDE);
    if (r->packet_len < lengths[p[1] - RECEIVE_ABSOLUTE]) return r->phase;
    r->packet_len = 0;
    ReceivePredictor &slot = r->carry->slot[r->line / RECEIVE_GROUP_LINES];
    switch (p[1]) {
    case RECEIVE_ABSOLUTE:
        slot.code = static_cast<uint16_t>(p[2] | (p[3] << 8));
        slot.delta = 0;
        store_sample(r);
        return after_samples(r);
    case RECEIVE_REPEAT:
        for (int i = 0; i < p[2] && r->phase == RECEIVE_DATA; ++i) store_sample(r);
        return after_samples(r);
    case RECEIVE_END:
        r->phase = RECEIVE_TRAILER;
        r->step = 0;
        return r->phase;
    case RECEIVE_PASS:
        return pass_start(r, p[2], p[3]);
    default: // RECEIVE_COUNT
        r->per_line = p[2];
        return r->phase;
    }
}

// --- the trailer ---------------------------------------------------------------------------

static int frame_complete(Receiver *r) {
    DataSet *ds = r->ds;
    ++r->frames;
    dataset_bind(ds);
    dataset_statistics(ds);
    if (!r->hooks.frame || r->hooks.frame(r->hooks.user, ds) == 0) ++r->saved;
    // A save compacts the directory; the traces stay in order, so the first
    // trace names them all again.
    if (ds->first_trace >= 0) r->first_node = ds->first_trace;
    if (r->more)
        enter_handshake(r);
    else
        r->phase = RECEIVE_FINISHED;
    return r->phase;
}

static int trailer_byte(Receiver *r, uint8_t b) {
    const int at = r->step++;
    echo(r, b, at == 0);
    if (at == 0) {
        r->more = b;
    } else if (at == 1) {
        r->told = b;
    } else {
        r->told = static_cast<uint16_t>(r->told | (b << 8));
        if (r->told != r->sum) return abort_with(r, RECEIVE_ABORT_CHECKSUM);
        return frame_complete(r);
    }
    return r->phase;
}

// --- the machine ---------------------------------------------------------------------------

void receive_init(Receiver *r, DataSet *ds, ReceiveCarry *carry, const ReceiveHooks *hooks) {
    *r = Receiver{};
    r->ds = ds;
    r->carry = carry ? carry : &g_receive_carry;
    if (hooks) r->hooks = *hooks;
    r->view_word = VIEW_WINDOW_WORD_CONVERTED;
    r->first_node = -1;
    r->out = -1;
    enter_handshake(r);
}

int receive_no_byte(Receiver *r) {
    if (r->phase == RECEIVE_HANDSHAKE && r->step == 1 && --r->carry->polls < 0) {
        r->out = RECEIVE_PING;
        r->carry->polls = RECEIVE_PING_POLLS;
    }
    return r->phase;
}

int receive_byte(Receiver *r, uint8_t byte) {
    switch (r->phase) {
    case RECEIVE_HANDSHAKE:
        return handshake_byte(r, byte);
    case RECEIVE_HEADER:
        return header_byte(r, byte);
    case RECEIVE_DATA:
        return data_byte(r, byte);
    case RECEIVE_TRAILER:
        return trailer_byte(r, byte);
    default:
        return r->phase;
    }
}

bool receive_over(const Receiver *r) {
    return (r->phase == RECEIVE_FINISHED || r->phase == RECEIVE_ABORTED) && r->out < 0;
}

// --- over a port ---------------------------------------------------------------------------

static bool port_has_room(int port) { return ((bios_serial_status(port) >> 8) & SERIAL_THR_EMPTY) != 0; }

static bool send_waiting(Receiver *r, int port) {
    if (r->out < 0 || !port_has_room(port)) return false;
    if (bios_serial_send(port, static_cast<uint8_t>(r->out)) & SERIAL_TIMEOUT) return false;
    r->out = -1;
    return true;
}

int receive_service(Receiver *r, int port) {
    if (r->out >= 0) return send_waiting(r, port) ? 1 : 0;
    if (r->phase == RECEIVE_FINISHED || r->phase == RECEIVE_ABORTED) return 0;
    const uint16_t got = bios_serial_receive(port);
    if ((got >> 8) & SERIAL_TIMEOUT) {
        receive_no_byte(r);
        send_waiting(r, port);
        return 0;
    }
    receive_byte(r, static_cast<uint8_t>(got & 0xFF));
    send_waiting(r, port);
    return 1;
}
