// receive - the receiver of images that a scanning instrument sends line by
// line over a serial port.
//
// The protocol is a state machine fed one byte at a time (receive_byte) and
// told when a poll found none (receive_no_byte); what it wants sent waits in
// Receiver::out until the port takes it. receive_service drives it over one
// of the machine's serial ports. Nothing here touches the screen: the owner
// draws each stored sample, marks its window and saves each frame through
// ReceiveHooks.
//
// The exchange: a handshake (the instrument sends 0x14, we answer 0x06, it
// sends 0xEB, we echo it; while the line is silent we send 0x00 now and
// then), then per frame a header (signature 03 00 A6 00, a 16-bit length L
// and L parameter bytes in groups of three: a 16-bit word and a byte that is
// dropped), a stream of packets and a trailer (continue byte, 16-bit
// checksum). From the header on every byte is echoed before the next is
// taken. Packets:
//     d (not 0x80)      one sample: delta d (signed) added to the predictor
//     80 81 lo hi       one sample: the predictor becomes the sample code
//     80 82 n           n samples, each adding the last delta again
//     80 84 r dir       pass start at line r; dir 1 increasing columns, else decreasing
//     80 85 n           samples per line in this pass
//     80 83             end of frame
// A pass visits every twentieth line, one of each group of 20, giving each
// the pass's count of samples; then it goes back to its first line and goes
// on from the column where the last line stopped. Each group of 20 lines has
// its own predictor (last code and delta), kept for the whole run.
#pragma once
#include <cstdint>

#include "data/dataset.h"

inline constexpr int RECEIVE_GROUP_LINES = 20; // lines sharing one predictor
inline constexpr int RECEIVE_SLOTS = 10;       // predictors: lines 0 .. 199
inline constexpr int RECEIVE_WORDS = 16;       // parameter words a header can carry
inline constexpr int RECEIVE_WORD_BYTES = 46;  // parameter bytes that carry words
inline constexpr int RECEIVE_PING_POLLS = 100; // empty polls between two 0x00 of the handshake

// Parameter words of the header.
inline constexpr int RW_COLUMNS = 0, RW_ROWS = 1, RW_ULX = 2, RW_ULY = 3, RW_LRX = 4, RW_LRY = 5;
inline constexpr int RW_COUNTING_TIME = 6, RW_X_STEP = 7, RW_Y_STEP = 8, RW_X_COLLIMATOR = 9, RW_Y_COLLIMATOR = 10;

// Bytes of the exchange.
inline constexpr uint8_t RECEIVE_PING = 0x00;  // "are you there", sent while the line is silent
inline constexpr uint8_t RECEIVE_CALL = 0x14;  // the instrument asks to send
inline constexpr uint8_t RECEIVE_ACK = 0x06;   // our answer to it
inline constexpr uint8_t RECEIVE_START = 0xEB; // the instrument begins a frame
inline constexpr uint8_t RECEIVE_ESCAPE = 0x80;
inline constexpr uint8_t RECEIVE_ABSOLUTE = 0x81, RECEIVE_REPEAT = 0x82, RECEIVE_END = 0x83;
inline constexpr uint8_t RECEIVE_PASS = 0x84, RECEIVE_COUNT = 0x85;
inline constexpr uint16_t RECEIVE_SUM_START = 0x5555; // the checksum at the start of each header

// Phases.
inline constexpr int16_t RECEIVE_HANDSHAKE = 0;
inline constexpr int16_t RECEIVE_HEADER = 1;
inline constexpr int16_t RECEIVE_DATA = 2; // the line setup runs as the header's last byte is taken
inline constexpr int16_t RECEIVE_TRAILER = 3;
inline constexpr int16_t RECEIVE_FINISHED = 4; // the last frame said it was the last
inline constexpr int16_t RECEIVE_ABORTED = 5;  // abort_code says why

// Abort codes; the box shown is 149 + code.
inline constexpr int16_t RECEIVE_ABORT_MEMORY = 1;   // no room for the traces
inline constexpr int16_t RECEIVE_ABORT_HEADER = 2;   // a wrong signature
inline constexpr int16_t RECEIVE_ABORT_OUTSIDE = 3;  // a line, a column or a geometry the data set cannot hold,
                                                     // or an escape code that means nothing
inline constexpr int16_t RECEIVE_ABORT_CHECKSUM = 4; // the trailer's checksum differs
inline constexpr int RECEIVE_ABORT_BOX = 149;

// One predictor: the last sample code and the last delta of its group of lines.
struct ReceivePredictor {
    uint16_t code;
    int8_t delta;
};

// What outlives a reception: the predictors and the handshake's poll counter,
// both zero at program start and never reset.
struct ReceiveCarry {
    ReceivePredictor slot[RECEIVE_SLOTS];
    int16_t polls; // counts empty handshake polls down; below 0 a ping goes out
};
extern ReceiveCarry g_receive_carry;

// What the owner of the reception does for it. Every slot may be null.
struct ReceiveHooks {
    // The header of a frame was read and its traces are ready (the window
    // now has contents to show).
    void (*lines)(void *user);
    // A sample was stored in trace_node at sample index column; colour is the
    // view's colour-table entry for it. Called only while the view shows colour bands.
    void (*sample)(void *user, int trace_node, int column, uint8_t colour);
    // A frame is complete, bound and its statistics run: save it. 0 or -1
    // (a failed save is the owner's to report; the reception goes on).
    int (*frame)(void *user, DataSet *ds);
    void *user;
};

struct Receiver {
    DataSet *ds; // the data set being filled (receive_dataset_new built its skeleton)
    ReceiveCarry *carry;
    ReceiveHooks hooks;
    uint16_t view_word; // the window's redraw and state word, written to the view block
    int16_t phase, step;
    int16_t line;         // the current line (absolute, as the instrument counts)
    int16_t pass_line;    // the line of the last pass start
    int16_t trace;        // node index of the current line's trace
    int16_t column;       // where the next sample of the line goes, from the trace's first sample
    int16_t start_column; // where the lines of the pass begin
    int16_t direction;    // 1 increasing columns, anything else decreasing
    int16_t per_line;     // samples per line in this pass
    int16_t in_line;      // samples received in the current line
    uint8_t pass_started; // a pass start was seen in this frame
    uint8_t packet[4];    // the packet being read
    int16_t packet_len;
    uint16_t sum; // running checksum
    uint16_t words[RECEIVE_WORDS];
    uint16_t length;       // parameter bytes announced by the header
    uint16_t taken;        // header bytes received so far (signature and length included)
    uint8_t more;          // the trailer's continue byte
    uint16_t told;         // the trailer's checksum
    int16_t first_node;    // node index of the trace of line uly, -1 before the first line setup
    int16_t rows, columns; // geometry of the traces made by the first frame
    int16_t out;           // byte waiting to be sent, -1 none
    int16_t frames;        // frames completed
    int16_t saved;         // frames whose save succeeded
    int16_t abort_code;    // RECEIVE_ABORT_*, 0 while none
};

// --- the data set -------------------------------------------------------------
// Builds the skeleton a reception fills when ds has no node table yet: root,
// view (zooms 1, row height 1), origin (raw and parent name from the spec's
// base name, dates now) and an all-off panel, then binds. 0, or -1 with the
// table released.
int receive_dataset_new(DataSet *ds);
// The frame-complete save: ds natively to its spec's path. A file this data
// set was saved to before (read-only as a raw file) is replaced. 0 or -1.
int receive_save(DataSet *ds);

// --- the state machine --------------------------------------------------------
// Starts a reception into ds in the handshake phase. carry null: g_receive_carry.
void receive_init(Receiver *r, DataSet *ds, ReceiveCarry *carry, const ReceiveHooks *hooks);
// A poll found no byte. Returns the phase.
int receive_no_byte(Receiver *r);
// Takes one received byte: the echo or answer goes to r->out; the line setup,
// the stored samples and the frame's end happen here. Returns the phase
// (RECEIVE_ABORTED with r->abort_code set when the stream cannot go on).
int receive_byte(Receiver *r, uint8_t byte);
// True when the reception has ended and nothing waits to be sent.
bool receive_over(const Receiver *r);

// --- over a port --------------------------------------------------------------
// One step on serial port 0..3: sends the waiting byte when the port takes it,
// else takes a byte when there is one (and sends its echo at once when the
// port has room), else tells the machine the poll was empty. Returns 1 when a
// byte moved, 0 when the step found nothing to do.
int receive_service(Receiver *r, int port);
