// The receiver's state machine, fed bytes as an instrument sends them: the
// handshake, the header words, the packets and their predictors, the passes,
// the trailer's checksum, the frames and the aborts.
#include "data/receive.h"

#include "data/stats.h"
#include "data_fixture.h"

#include <initializer_list>

using namespace data_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Joins byte runs in the order given, so a whole frame can be summed or fed as one stream. Empty
// parts add nothing.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A header of `length` parameter bytes carrying words (three bytes a word, the
// third one `filler`, dropped by the receiver).
Bytes header(const std::vector<uint16_t> &words, int length, uint8_t filler = 0x77) {
    // Four signature bytes, then the parameter length with its low byte first: 33 goes out as 0x21
    // 0x00. These six bytes are echoed and counted in the checksum like the parameters after them.
    Bytes b = {0x03, 0x00, 0xA6, 0x00, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    for (int i = 0; i < length; ++i) {
        const std::size_t w = static_cast<std::size_t>(i / 3);
        // Words past the end of the list go out as zero, so `length` may exceed three times the
        // number of words. The filler still lands on the third byte of those words.
        const uint16_t v = w < words.size() ? words[w] : 0;
        b.push_back(i % 3 == 0 ? static_cast<uint8_t>(v) : i % 3 == 1 ? static_cast<uint8_t>(v >> 8) : filler);
    }
    return b;
}

// The words of a columns x rows image at the origin with steps of 1.
std::vector<uint16_t> geometry(int columns, int rows) {
    const auto c = static_cast<uint16_t>(columns), r = static_cast<uint16_t>(rows);
    // Columns, rows, ulx, uly, lrx, lry, counting time, the x and y steps and the two collimators.
    // The receiver requires columns == lrx - ulx, so with ulx at 0 lrx equals the column count,
    // one past the last column. Eleven words need a length of 33.
    return {c, r, 0, 0, c, r, 50, 1, 1, 3, 4};
}

// The checksum a trailer must carry for the header-to-continue bytes.
uint16_t checksum(const Bytes &counted) {
    // The sum wraps at 16 bits and begins at a fixed start value, not at zero. The handshake bytes
    // stay out of it: the receiver's own sum matches this one taken over the header alone.
    uint16_t s = RECEIVE_SUM_START;
    for (uint8_t b : counted) s = static_cast<uint16_t>(s + b);
    return s;
}

// The continue byte `more` is itself summed, then the sum follows with its low byte first. With
// `more` at 1 the receiver goes back to the handshake for another frame, with 0 it finishes. A
// nonzero `off` spoils the sum on purpose.
Bytes trailer(const Bytes &header_and_data, uint8_t more, int off = 0) {
    const uint16_t s = static_cast<uint16_t>(checksum(cat({header_and_data, {more}})) + off);
    return {more, static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
}

const Bytes CALL = {RECEIVE_CALL, RECEIVE_START};

// Drives one Receiver over one dataset. Bytes go in through feed(), replies collect in `sent`, and
// the hooks count frames and record drawn samples. restart() renews only the receiver, so a test
// that loops over cases must clear the counters, `sent` or `carry` itself where they matter.
class ReceiveTest : public DataTest {
protected:
    DataSet *ds = nullptr;
    Receiver r{};
    // Holds the predictors and the count of empty polls, outside the Receiver so that they can
    // outlast a frame. Tests whose results depend on a fresh predictor reset it before feeding.
    ReceiveCarry carry{};
    ReceiveHooks hooks{};
    Bytes sent;
    int frames = 0, setups = 0; // frames whose traces were set up
    // When set, the frame hook saves the dataset as each good frame ends; otherwise it just
    // returns 0.
    bool save_frames = false;
    std::vector<std::vector<int>> drawn; // {trace, column, colour}

    void SetUp() override {
        DataTest::SetUp();
        ds = dataset_alloc(nullptr);
        ASSERT_NE(ds, nullptr);
        set_spec(ds, "SCAN", "CAP", FILE_KIND_NATIVE);
        ASSERT_EQ(receive_dataset_new(ds), 0);
        // The lambdas capture nothing and reach the fixture through `u`, which is the hooks.user
        // pointer set below. It must be set before any byte is fed.
        hooks.lines = [](void *u) { static_cast<ReceiveTest *>(u)->setups++; };
        hooks.sample = [](void *u, int trace, int column, uint8_t colour) {
            static_cast<ReceiveTest *>(u)->drawn.push_back({trace, column, colour});
        };
        hooks.frame = [](void *u, DataSet *d) {
            auto *t = static_cast<ReceiveTest *>(u);
            t->frames++;
            return t->save_frames ? receive_save(d) : 0;
        };
        hooks.user = this;
        restart();
    }
    void restart() { receive_init(&r, ds, &carry, &hooks); }
    void TearDown() override {
        // The dataset has to be closed before the live blocks are compared, or its own blocks
        // would count as a leak. A test that replaces `ds` must therefore leave an open one
        // behind.
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start);
        DataTest::TearDown();
    }

    // Feeds bytes one by one, taking what the receiver sends after each;
    // stops at an abort. Returns the phase.
    int feed(const Bytes &bytes) {
        for (uint8_t b : bytes) {
            receive_byte(&r, b);
            // r.out holds a single reply, and a negative value means there is none; zero is a real
            // byte and must be kept. Resetting it to -1 after reading stops an old reply from
            // being recorded again with the next byte.
            if (r.out >= 0) sent.push_back(static_cast<uint8_t>(r.out));
            r.out = -1;
            if (r.phase == RECEIVE_ABORTED) break;
        }
        return r.phase;
    }
    // Handshake and header of a columns x rows image; the receiver is then in the data phase.
    Bytes start(int columns, int rows) {
        // Returns the header bytes because the trailer's checksum has to cover them. The checks
        // are EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        Bytes h = header(geometry(columns, rows), 33);
        EXPECT_EQ(feed(CALL), RECEIVE_HEADER);
        EXPECT_EQ(feed(h), RECEIVE_DATA);
        sent.clear();
        return h;
    }
    // Lines occupy consecutive nodes from r.first_node, so the row is simply added. The column
    // counts from the trace's first sample, not from ulx.
    int32_t value(int row, int column) { return trace_value(dataset_block(ds, r.first_node + row), column); }
    uint16_t code(int row, int column) { return trace_code_at(dataset_block(ds, r.first_node + row), column); }
    std::vector<int32_t> row_values(int row, int n) {
        std::vector<int32_t> v;
        // -1 can stand for a missing sample because stored values are held at zero or above.
        for (int c = 0; c < n; ++c) v.push_back(code(row, c) == SAMPLE_MISSING ? -1 : value(row, c));
        return v;
    }
};

TEST_F(ReceiveTest, HandshakeAnswersEachCallAndEchoesTheStart) {
    struct Case {
        const char *what;
        Bytes in;
        Bytes answers;
        int16_t phase;
    };
    // In the third case 0x55 cancels the answered call, so the 0xEB after it gets no echo and the
    // only reply is 0x06. In the fourth, an 0xEB before any call is dropped like other noise.
    static const Case cases[] = {
        {"call, start", {0x14, 0xEB}, {0x06, 0xEB}, RECEIVE_HEADER},
        {"a second call gets a second answer", {0x14, 0x14, 0xEB}, {0x06, 0x06, 0xEB}, RECEIVE_HEADER},
        {"noise after the answer starts over", {0x14, 0x55, 0xEB}, {0x06}, RECEIVE_HANDSHAKE},
        {"noise first is ignored", {0x33, 0xEB, 0x00, 0x14, 0xEB}, {0x06, 0xEB}, RECEIVE_HEADER},
    };
    for (const Case &c : cases) {
        restart();
        sent.clear();
        EXPECT_EQ(feed(c.in), c.phase) << c.what;
        EXPECT_EQ(sent, c.answers) << c.what;
    }
}

TEST_F(ReceiveTest, SilentLinePingsEveryHundredEmptyPolls) {
    carry.polls = 0; // as at program start: the first empty poll pings
    std::vector<int> pings;
    for (int i = 0; i < 250; ++i) {
        receive_no_byte(&r);
        if (r.out >= 0) pings.push_back(i);
        EXPECT_TRUE(r.out < 0 || r.out == RECEIVE_PING);
        r.out = -1;
    }
    // A hundred silent polls lie between two pings: poll 0 pings, 1 to 100 are quiet, 101 pings
    // again.
    EXPECT_EQ(pings, (std::vector<int>{0, 101, 202}));
    // Once answered, the handshake waits for the start without pinging.
    feed({0x14});
    // 300 polls would be long enough for at least two pings if the answered call had not stopped
    // them.
    for (int i = 0; i < 300; ++i) receive_no_byte(&r);
    EXPECT_EQ(r.out, -1);
}

TEST_F(ReceiveTest, HeaderTakesTwoBytesOfEveryThreeAsWords) {
    // Four columns from 10 to 14 and three lines from 20 to 23. The origin is away from zero so
    // that a mix-up between image and trace coordinates shows.
    const std::vector<uint16_t> words = {4, 3, 10, 20, 14, 23, 0x1234, 2, 5, 0xBEEF, 0x0102};
    const Bytes h = header(words, 33, 0xEE);
    feed(CALL);
    sent.clear();
    ASSERT_EQ(feed(h), RECEIVE_DATA);
    EXPECT_EQ(sent, h); // every byte echoed
    EXPECT_EQ(setups, 1);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(r.words[i], words[static_cast<std::size_t>(i)]) << "word " << i;
    for (int i = 11; i < RECEIVE_WORDS; ++i) EXPECT_EQ(r.words[i], 0) << "word " << i;
    const int fields[] = {DS_ULX,    DS_ULY,    DS_LRX,          DS_LRY,         DS_COUNTING_TIME,
                          DS_X_STEP, DS_Y_STEP, DS_X_COLLIMATOR, DS_Y_COLLIMATOR};
    // Words 0 and 1 are the column and line counts; the nine header fields take words 2 to 10 in
    // this order.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(le_get16(ds->header + fields[i]), words[static_cast<std::size_t>(i) + 2]);
    // No header word carries these limits: the receiver presets 2 and 100 as the display scale
    // until the statistics of a finished frame replace them.
    EXPECT_EQ(le_get_s32(ds->header + DS_MINIMUM), 2);
    EXPECT_EQ(le_get_s32(ds->header + DS_MAXIMUM), 100);
    EXPECT_EQ(r.sum, checksum(h));
    // One trace per line, each ulx..lrx with every sample missing.
    EXPECT_EQ(ds->first_trace, r.first_node);
    for (int row = 0; row < 3; ++row) {
        const uint8_t *t = dataset_block(ds, r.first_node + row);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(trace_get16(t, TRC_FIRST), 10);
        EXPECT_EQ(trace_get16(t, TRC_END), 14);
        EXPECT_EQ(trace_get16(t, TRC_SPAN_START), -(20 + row));
        EXPECT_EQ(trace_flags(t), TRACE_DATA);
        EXPECT_EQ(code(row, 0), SAMPLE_MISSING);
    }
    EXPECT_EQ(le_get16(ds->view + VIEW_KIND), 1);
    EXPECT_EQ(le_get16(ds->view + VIEW_COLUMNS), 4);
}

TEST_F(ReceiveTest, ParameterBytesPastTheWordsAreEchoedAndSummedOnly) {
    Bytes h = header(geometry(2, 1), 60);
    // The 6 skips the signature and length. Sixty parameter bytes would make twenty words, more
    // than the receiver keeps, yet all 66 header bytes must be echoed and summed.
    for (std::size_t i = 6 + 45; i < h.size(); ++i) h[i] = 0xA5;
    feed(CALL);
    sent.clear();
    ASSERT_EQ(feed(h), RECEIVE_DATA);
    EXPECT_EQ(sent, h);
    EXPECT_EQ(r.words[15], 0x00A5); // byte 45 is the low byte of word 15; byte 46 on carries none
    EXPECT_EQ(r.sum, checksum(h));
}

TEST_F(ReceiveTest, WrongSignatureAborts) {
    for (int at = 0; at < 4; ++at) {
        restart();
        Bytes h = header(geometry(2, 1), 33);
        // Flipping one bit in one signature byte at a time shows that each of the four is checked
        // by itself.
        h[static_cast<std::size_t>(at)] ^= 0x10;
        feed(CALL);
        EXPECT_EQ(feed(h), RECEIVE_ABORTED) << "byte " << at;
        EXPECT_EQ(r.abort_code, RECEIVE_ABORT_HEADER) << "byte " << at;
    }
}

TEST_F(ReceiveTest, PacketsStoreFromThePredictor) {
    struct Case {
        const char *what;
        Bytes data;
        std::vector<int32_t> row0; // -1 missing
    };
    // 0x80 escapes: 0x81 gives an absolute value, low byte first, and 0x82 repeats the last delta
    // a number of times. Any other byte is a signed delta. In the first case 100 is stored, 0x05
    // makes 105, and three repeats give 110, 115 and 120. In the last, 0x9C is -100, and 3 - 100
    // is held at 0.
    static const Case cases[] = {
        {"absolute, delta, repeat", {0x80, 0x81, 100, 0, 0x05, 0x80, 0x82, 0x03}, {100, 105, 110, 115, 120, -1}},
        {"negative deltas", {0x80, 0x81, 0xE8, 0x03, 0xFE, 0x80, 0x82, 0x02}, {1000, 998, 996, 994, -1, -1}},
        {"absolute resets the delta",
         {0x80, 0x81, 50, 0, 0x07, 0x80, 0x81, 10, 0, 0x80, 0x82, 0x01},
         {50, 57, 10, 10, -1, -1}},
        {"repeat of none", {0x80, 0x81, 9, 0, 0x80, 0x82, 0x00, 0x01}, {9, 10, -1, -1, -1, -1}},
        {"never below zero", {0x80, 0x81, 3, 0, 0x9C}, {3, 0, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        restart();
        carry = {};
        start(6, 1);
        ASSERT_EQ(feed(c.data), RECEIVE_DATA) << c.what;
        EXPECT_EQ(sent, c.data) << c.what;
        EXPECT_EQ(row_values(0, 6), c.row0) << c.what;
    }
}

TEST_F(ReceiveTest, SamplesAreDrawnInTheBandColourOfTheirValue) {
    start(6, 1);
    feed({0x80, 0x81, 1, 0, 0x80, 0x81, 2, 0, 0x80, 0x81, 50, 0, 0x80, 0x81, 99, 0, 0x80, 0x81, 100, 0});
    const uint8_t *colours = ds->view + VIEW_COLOURS; // scale 2 .. 100
    // Ten bands span the scale: 50 falls in band 48 * 10 / 98 = 4 and 99 in band 9. The value 1
    // lies below the scale and takes band 0; 100 would compute to band 10 and is held at 9.
    const int want[] = {0, 0, (50 - 2) * 10 / 98, (99 - 2) * 10 / 98, 9};
    ASSERT_EQ(drawn.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(drawn[static_cast<std::size_t>(i)], (std::vector<int>{r.first_node, i, colours[want[i]]})) << i;
    }
    // Another display type draws nothing live.
    le_put16(ds->view + VIEW_KIND, 0);
    feed({0x01});
    EXPECT_EQ(drawn.size(), 5u);
}

TEST_F(ReceiveTest, DecreasingPassStopsAtColumnZero) {
    start(4, 1);
    carry.slot[0] = {};
    // Direction 2 from column 0 (a later pass start keeps the start column).
    feed({0x80, 0x84, 0, 1, 0x80, 0x84, 0, 2, 0x80, 0x85, 5});
    feed({0x80, 0x81, 7, 0, 0x01, 0x01, 0x01});
    EXPECT_EQ(row_values(0, 4), (std::vector<int32_t>{10, -1, -1, -1}));
    // The first pass start of a frame in direction 2 begins at the last column.
    restart();
    start(4, 1);
    feed({0x80, 0x84, 0, 2, 0x80, 0x81, 1, 0, 0x01, 0x01});
    EXPECT_EQ(row_values(0, 4), (std::vector<int32_t>{-1, 3, 2, 1}));
}

TEST_F(ReceiveTest, PassesVisitEveryTwentiethLineAndGoOnWhereTheyStopped) {
    start(6, 41); // lines 0, 20 and 40 share a pass; each group its predictor
    feed({0x80, 0x84, 0, 1, 0x80, 0x85, 2});
    feed({0x80, 0x81, 10, 0, 0x01}); // line 0, columns 0 1
    feed({0x80, 0x81, 20, 0, 0x02}); // line 20
    feed({0x80, 0x81, 40, 0, 0x03}); // line 40
    feed({0x01, 0x80, 0x82, 0x01});  // line 0 again, columns 2 3, from its own predictor
    feed({0x80, 0x84, 1, 2});        // the next pass, back along line 1
    // The pass turns round at column 2: 13 + 1 = 14 is stored there, then 15 at column 1.
    feed({0x01, 0x01});              // line 1 shares line 0's predictor (13, delta 1)
    EXPECT_EQ(row_values(0, 6), (std::vector<int32_t>{10, 11, 12, 13, -1, -1}));
    EXPECT_EQ(row_values(20, 6), (std::vector<int32_t>{20, 22, -1, -1, -1, -1}));
    EXPECT_EQ(row_values(40, 6), (std::vector<int32_t>{40, 43, -1, -1, -1, -1}));
    EXPECT_EQ(row_values(1, 6), (std::vector<int32_t>{-1, 15, 14, -1, -1, -1}));
    EXPECT_EQ(trace_get16(dataset_block(ds, r.first_node + 1), TRC_SPAN_START), 1); // has data now
    EXPECT_EQ(trace_get16(dataset_block(ds, r.first_node + 2), TRC_SPAN_START), -2);
}

TEST_F(ReceiveTest, TrailerChecksumDecidesTheFrame) {
    for (int off : {0, 1, -1}) {
        restart();
        frames = 0;
        const Bytes h = start(2, 1);
        // Stores 4 and 4 + 2 = 6; 0x80 0x83 then ends the data, and the next three bytes are read
        // as the trailer. The end escape is part of the checksum.
        const Bytes data = {0x80, 0x84, 0, 1, 0x80, 0x81, 4, 0, 0x02, 0x80, 0x83};
        feed(data);
        sent.clear();
        const Bytes t = trailer(cat({h, data}), 0, off);
        const int phase = feed(t);
        EXPECT_EQ(sent, t) << off; // the checksum is echoed too
        if (off == 0) {
            EXPECT_EQ(phase, RECEIVE_FINISHED);
            EXPECT_EQ(frames, 1);
            EXPECT_EQ(r.frames, 1);
            // The preset maximum of 100 has given way to the largest sample received.
            EXPECT_EQ(le_get_s32(ds->header + DS_MAXIMUM), 6); // statistics ran
        } else {
            EXPECT_EQ(phase, RECEIVE_ABORTED) << off;
            EXPECT_EQ(r.abort_code, RECEIVE_ABORT_CHECKSUM) << off;
            EXPECT_EQ(RECEIVE_ABORT_BOX + r.abort_code, 153);
            EXPECT_EQ(frames, 0) << off;
            EXPECT_EQ(value(0, 1), 6) << off; // what came in stays
        }
    }
}

TEST_F(ReceiveTest, TwoFramesSaveTwiceIntoTheSameTraces) {
    save_frames = true;
    const Bytes h = header(geometry(3, 2), 33);
    const Bytes one = {0x80, 0x84, 0, 1,    0x80, 0x81, 10, 0,    0x01, 0x01, 0x80,
                       0x84, 1,    2, 0x80, 0x81, 30,   0,  0x01, 0x01, 0x80, 0x83};
    // The second frame starts from the predictor the first left (32, delta 1).
    const Bytes two = {0x80, 0x84, 0, 1, 0x02, 0x80, 0x82, 0x02, 0x80, 0x84, 1, 2, 0x05, 0x05, 0x05, 0x80, 0x83};
    feed(CALL);
    feed(cat({h, one}));
    // The receiver is not restarted between the frames: a continue byte of 1 sends it back to the
    // handshake, and the next frame brings its own call, header and a checksum counted afresh.
    ASSERT_EQ(feed(trailer(cat({h, one}), 1)), RECEIVE_HANDSHAKE);
    const int traces = r.first_node, entries = ds->directory.count;
    ASSERT_EQ(frames, 1);
    ASSERT_EQ(r.saved, 1);
    feed(CALL);
    feed(cat({h, two}));
    ASSERT_EQ(feed(trailer(cat({h, two}), 0)), RECEIVE_FINISHED);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(r.saved, 2); // the first save's read-only raw file is replaced
    EXPECT_EQ(r.first_node, traces);
    EXPECT_EQ(ds->directory.count, entries);
    // The file holds the newest frame.
    DataSet *back = open_native("SCAN", "CAP");
    ASSERT_NE(back, nullptr);
    std::vector<std::vector<int32_t>> rows;
    for (int t : trace_list(back)) rows.push_back(trace_values(back, t));
    EXPECT_EQ(rows, (std::vector<std::vector<int32_t>>{{34, 36, 38}, {53, 48, 43}}));
    dataset_close(back);
}

TEST_F(ReceiveTest, StreamsOutsideTheImageAbortAndKeepWhatCame) {
    struct Case {
        const char *what;
        std::vector<uint16_t> words;
        Bytes data;
    };
    const std::vector<uint16_t> tall = {2, 220, 0, 0, 2, 220, 0, 1, 1};
    static const Case cases[] = {
        {"line 200 has no predictor", tall, {0x80, 0x84, 180, 1, 0x80, 0x85, 1, 0x01, 0x01}},
        {"a line below the image", geometry(2, 3), {0x80, 0x84, 3, 1}},
        {"a pass start outside the lines", geometry(2, 3), {0x80, 0x84, 0, 1, 0x80, 0x84, 250, 1}},
        {"an escape that means nothing", geometry(2, 3), {0x80, 0x81, 1, 0, 0x80, 0x86}},
        {"columns are not lrx - ulx", {2, 3, 0, 0, 5, 3, 0, 1, 1}, {}},
        {"no columns", {0, 3, 0, 0, 0, 3, 0, 1, 1}, {}},
        {"more columns than a trace holds", {20000, 1, 0, 0, 20000, 1, 0, 1, 1}, {}},
        {"a start column left of the image", {2, 3, 0, 0, 2, 3, 0, 5, 1}, {0x80, 0x84, 0, 2, 0x01}},
    };
    for (const Case &c : cases) {
        restart();
        carry = {};
        feed(CALL);
        int phase = feed(header(c.words, 33));
        if (phase == RECEIVE_DATA) phase = feed(cat({{0x80, 0x81, 42, 0}, c.data}));
        EXPECT_EQ(phase, RECEIVE_ABORTED) << c.what;
        EXPECT_EQ(r.abort_code, RECEIVE_ABORT_OUTSIDE) << c.what;
        if (!c.data.empty() && r.first_node >= 0) { EXPECT_EQ(value(0, 0), 42) << c.what; }
        // A new dataset for the next case, so no traces carry over. `r` still refers to the closed
        // one until restart() runs at the top of the loop.
        dataset_close(ds);
        ds = dataset_alloc(nullptr);
        set_spec(ds, "SCAN", "CAP", FILE_KIND_NATIVE);
        ASSERT_EQ(receive_dataset_new(ds), 0);
    }
}

TEST_F(ReceiveTest, SilentSenderLeavesTheReceptionWaiting) {
    const Bytes h = start(3, 1);
    const Bytes data = {0x80, 0x84, 0, 1, 0x80, 0x81, 10, 0, 0x01, 0x01, 0x80, 0x83};
    // Six bytes end between the 0x81 escape and its value, so the half-read packet must survive
    // the silence.
    feed(Bytes(data.begin(), data.begin() + 6));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(receive_no_byte(&r), RECEIVE_DATA);
    // Silence in the data phase brings no ping, unlike silence before the handshake.
    EXPECT_EQ(r.out, -1);
    EXPECT_FALSE(receive_over(&r));
    // When it speaks again the frame completes.
    feed(Bytes(data.begin() + 6, data.end()));
    EXPECT_EQ(feed(trailer(cat({h, data}), 0)), RECEIVE_FINISHED);
    EXPECT_EQ(row_values(0, 3), (std::vector<int32_t>{10, 11, 12}));
}

TEST_F(ReceiveTest, NoMemoryForTheTracesAbortsWithNothingLeft) {
    const Bytes h = header(geometry(8, 5), 33);
    int aborted = 0;
    // Moves the failing allocation one further on in each round until the header gets through, so
    // the abort is tried at one allocation after another.
    for (long n = 1;; ++n) {
        restart();
        feed(CALL);
        mem_fail_at(n);
        const int phase = feed(h);
        // Disarmed before anything else, so that the replacement dataset and the teardown do not
        // run into the planned failure.
        mem_fail_at(0);
        if (phase == RECEIVE_DATA) break;
        ++aborted;
        ASSERT_EQ(phase, RECEIVE_ABORTED) << n;
        EXPECT_EQ(r.abort_code, RECEIVE_ABORT_MEMORY) << n;
        dataset_close(ds);
        ds = dataset_alloc(nullptr);
        ASSERT_EQ(receive_dataset_new(ds), 0);
    }
    // More than one abort shows that the failure also struck after an earlier allocation had
    // succeeded; the block count in TearDown() then proves those were released.
    EXPECT_GT(aborted, 1);
}

} // namespace
