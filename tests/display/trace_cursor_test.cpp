// Cursor shapes: every shape shown and hidden leaves the screen as it was,
// the trace cursor's tick and line land on the right pixels, and the modes
// of a selection pick the shapes.
#include "trace_window_fixture.h"

namespace {

using namespace tw_test;

// Draws the cursor shapes over a trace window and compares the screen before, during and after. A
// shape decides from the window whether to appear or vanish: show sets current to emphasis, hide
// sets it to normal, and both then call the same procedure. Data is built and the window attached
// before a point is picked. The pointer fields and the two work words then carry the cursor and
// its anchor or box size from call to call.
class CursorTest : public TraceWindowTest {
protected:
    void show(WindowProc shape) {
        w.item_draw_slot = shape;
        w.current = w.emphasis;
        shape(&w);
    }
    void hide(WindowProc shape) {
        w.current = w.normal;
        shape(&w);
    }
};

// One position of one shape. With draws false the shape has no pixels to set at that place, but it
// must still count as shown and be hidden again without a trace.
struct ShapeCase {
    const char *name;
    WindowProc shape;
    int type;         // display type of the view
    int y, x;         // cursor
    int work0, work1; // anchor (y, x) or box size
    int kind;         // selection kind
    bool draws;
};

TEST_F(CursorTest, EveryShapeShownThenHiddenLeavesTheScreenUnchanged) {
    make(30, 300);
    attach();
    paint();
    pick(2, 40);
    ASSERT_TRUE(ds->has_data);
    static const ShapeCase cases[] = {
        {"trace", cursor_trace, 0, 32, 40, 0, 0, 0, true},
        {"trace at the left edge", cursor_trace, 0, 32, 3, 0, 0, 0, true},
        {"trace at the right edge", cursor_trace, 0, 32, 637, 0, 0, 0, true},
        {"filled", cursor_trace_filled, 2, 30, 40, 0, 0, 0, true},
        {"cross", cursor_cross, 1, 10, 40, 0, 0, 0, true},
        {"cross in the corner", cursor_cross, 1, 0, 0, 0, 0, 0, true},
        {"cross at the far corner", cursor_cross, 1, 399, 639, 0, 0, 0, true},
        {"box", cursor_box, 1, 10, 40, 15, 15, 1, true},
        {"box cut at the right", cursor_box, 1, 10, 630, 15, 15, 1, true},
        {"box one pixel wide", cursor_box, 1, 10, 639, 15, 15, 1, false},
        {"box too low", cursor_box, 1, 10, 40, 15, 1, 1, false},
        {"rubber box", cursor_rubber_box, 1, 100, 200, 20, 30, 1, true},
        {"rubber box backwards", cursor_rubber_box, 1, 20, 30, 100, 200, 1, true},
        {"rubber box one column", cursor_rubber_box, 1, 100, 31, 20, 30, 1, true},
        {"rubber box over the whole window", cursor_rubber_box, 1, 399, 639, 0, 0, 1, true},
        {"ellipse", cursor_ellipse, 1, 150, 300, 100, 250, 2, true},
        {"ellipse past the edges", cursor_ellipse, 1, 390, 630, 10, 20, 2, true},
        {"ellipse of height 0", cursor_ellipse, 1, 100, 300, 100, 250, 2, false},
        {"row line", cursor_row_line, 0, 32, 40, 0, 0, 3, true},
        {"row line on bands", cursor_row_line, 1, 32, 40, 0, 0, 3, true},
        {"row pair", cursor_row_pair, 0, 32, 40, 80, 0, 3, true},
        {"sample pair", cursor_sample_pair, 0, 32, 40, 80, 10, 0, true},
        {"sample pair over rows", cursor_sample_pair, 0, 32, 40, 80, 10, 1, true},
        {"sample pair, ellipse kind", cursor_sample_pair, 0, 32, 40, 80, 10, 2, false},
    };
    for (const ShapeCase &c : cases) {
        set_view(VIEW_KIND, c.type);
        // Runs before the pointer and work words are filled in, because it writes work itself:
        // choosing cursor_box puts 15 into both words.
        cursor_set_mode(&w, c.kind);
        w.pointer_y = static_cast<int16_t>(c.y);
        w.pointer_x = static_cast<int16_t>(c.x);
        w.work[0] = static_cast<int16_t>(c.work0);
        w.work[1] = static_cast<int16_t>(c.work1);
        const std::vector<uint8_t> before = screen();
        show(c.shape);
        const int drawn = differing_pixels(before, screen());
        EXPECT_EQ(drawn > 0, c.draws) << c.name << ": " << drawn << " pixels changed";
        // Being shown is recorded apart from the pixels, so this holds for the cases that draw
        // nothing too.
        EXPECT_TRUE(cursor_shown_in(&w)) << c.name;
        hide(c.shape);
        EXPECT_EQ(differing_pixels(before, screen()), 0) << c.name;
        EXPECT_FALSE(cursor_shown_in(&w)) << c.name;
    }
}

TEST_F(CursorTest, TwoShapesShownInTurnRestoreTheScreen) {
    make(10, 300);
    attach();
    paint();
    pick(1, 20);
    const std::vector<uint8_t> before = screen();
    show(cursor_trace);
    w.pointer_x = 22; // the second shape overlaps the first
    // The trace cursor was not hidden, so showing the cross has to deal with it. If the cross kept
    // a copy of the screen with the first shape still on it, hiding the cross would bring those
    // pixels back.
    show(cursor_cross);
    hide(cursor_cross);
    EXPECT_EQ(differing_pixels(before, screen()), 0);
}

TEST_F(CursorTest, TraceCursorAtColumnThreeHasAnElevenPixelTick) {
    // Value 50 on the 0..100 scale in a 16-pixel row: height 7 of 14, so the
    // tick is on row 15 - 7 = 8; the line covers rows 0..15 at column 3.
    make_rows({std::vector<int32_t>(100, 50)});
    attach();
    pick(0, 3);
    ASSERT_EQ(w.pointer_x, 3);
    show(cursor_trace);
    for (int x = 0; x < 11; ++x) EXPECT_EQ(pixel(x, 8), 15) << "tick column " << x;
    // Background at column 11 here, and at row 16 under the line below, fixes where tick and line
    // end.
    EXPECT_EQ(pixel(11, 8), BG);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(pixel(3, y), 15) << "line row " << y;
    EXPECT_EQ(pixel(3, 16), BG);
    hide(cursor_trace);
}

TEST_F(CursorTest, TickSitsOnTheBaselineForAnEmptyRangeAndForZeroOnALogScale) {
    make_rows({std::vector<int32_t>(100, 0), std::vector<int32_t>(100, 50)}, 0);
    attach();
    pick(1, 20); // scale 0..0: no range
    show(cursor_trace);
    // Row 1 starts at pixel row 16, so its baseline is 16 + 15 = 31. The value 50 cannot be
    // divided by a range of 0, and the tick stays on the baseline.
    EXPECT_EQ(pixel(20, 16 + 15), 15);
    hide(cursor_trace);
    // The range is made 0..100 again before the log flag is set, so that the value 0, and not an
    // empty range, puts the tick on the baseline.
    le_put32(ds->view + VIEW_SCALE_MAX, 100);
    uint8_t *b = dataset_block(ds, trace(0));
    trace_set16(b, TRC_FLAGS, static_cast<int16_t>(trace_flags(b) | TRACE_LOG));
    set_view(VIEW_LOG_PARAM, 10);
    pick(0, 20); // value 0 on a log scale
    show(cursor_trace);
    EXPECT_EQ(pixel(20, 15), 15);
    // Read one column beside the vertical line, which covers row 14 at column 20.
    EXPECT_EQ(pixel(21, 14), BG);
    hide(cursor_trace);
}

// Scales whose bounds lie more than INT32_MAX apart: the tick is placed from
// the 64-bit difference, saturated at INT32_MAX as the rows are.
TEST_F(CursorTest, TickOnAScaleWiderThanThirtyOneBits) {
    // The tick row is 15 minus a height of 0 to 14. In the last case the value lies 1073740824 +
    // 1000 = 2^30 above the minimum and the range saturates at 2^31 - 1, so the height is 14 / 2 =
    // 7 and the row 8. In the third case value and range both saturate, which gives the full
    // height 14 and row 1.
    const struct {
        int32_t low, high, value;
        int row; // of the tick in a 16-pixel row
    } cases[] = {
        {INT32_MIN, 1000, -1073741824, 8},    // 2^30 of about 2^31: height 7 of 14
        {INT32_MIN, 1000, INT32_MIN, 15},     // the minimum on the baseline
        {INT32_MIN, INT32_MAX, INT32_MAX, 1}, // the top
        {-1000, INT32_MAX, 1073740824, 8},
    };
    for (const auto &c : cases) {
        make_rows({std::vector<int32_t>(100, c.value)});
        le_put32(ds->view + VIEW_SCALE_MIN, static_cast<uint32_t>(c.low));
        le_put32(ds->view + VIEW_SCALE_MAX, static_cast<uint32_t>(c.high));
        attach();
        pick(0, 20);
        gfx_fill_rect(0, 0, BG, 480, 639);
        show(cursor_trace);
        // Column 24 is four beside the vertical line through column 20, so only the tick can set
        // this pixel.
        EXPECT_EQ(pixel(24, c.row), 15) << c.low << ".." << c.high << " value " << c.value;
        hide(cursor_trace);
        // The window has to let go of its cursor before the data set behind it is closed. ds is
        // then nulled so that it does not point at the closed set when the next case builds its
        // own.
        cursor_forget(&w);
        dataset_close(ds);
        ds = nullptr;
    }
}

TEST_F(CursorTest, NothingIsDrawnWithoutData) {
    make(5, 100);
    attach();
    pick(1, 10);
    // Cleared by hand after pick, which has just loaded the row.
    ds->has_data = 0;
    const std::vector<uint8_t> before = screen();
    show(cursor_trace);
    EXPECT_EQ(differing_pixels(before, screen()), 0);
    hide(cursor_trace);
}

TEST_F(CursorTest, ModesPickTheShapesOfEachDisplayType) {
    make(5, 100);
    attach();
    struct Case {
        int type, kind;
        WindowProc first, second;
    };
    static const Case cases[] = {
        {0, 0, cursor_trace, cursor_sample_pair},
        {0, 3, cursor_row_line, cursor_row_pair},
        {0, 2, cursor_trace, cursor_sample_pair},
        {1, 0, cursor_box, cursor_rubber_box},
        {1, 2, cursor_cross, cursor_ellipse},
        {1, 3, cursor_row_line, cursor_row_pair},
        {2, 0, cursor_trace_filled, cursor_trace_filled},
        {2, 3, cursor_trace_filled, cursor_trace_filled},
    };
    for (const Case &c : cases) {
        set_view(VIEW_KIND, c.type);
        pick(1, 10);
        cursor_set_mode(&w, c.kind);
        // The mode fixes the shape for the first point; cursor_anchor then switches to the one for
        // the second.
        EXPECT_EQ(w.item_draw_slot, c.first) << "type " << c.type << " kind " << c.kind;
        if (c.first == cursor_box) { EXPECT_TRUE(w.work[0] == 15 && w.work[1] == 15); }
        cursor_anchor(&w, w.pointer_y, w.pointer_x);
        EXPECT_EQ(w.item_draw_slot, c.second) << "type " << c.type << " kind " << c.kind;
        // The default goes by the display type alone: type 1 falls back to the cross even when the
        // mode had chosen the box.
        cursor_default(&w);
        WindowProc def = c.type == 1 ? cursor_cross : c.type == 2 ? cursor_trace_filled : cursor_trace;
        EXPECT_EQ(w.item_draw_slot, def);
        // The anchor is kept with the data set and would otherwise reach the next case.
        cursor_anchor_clear(ds);
    }
}

TEST_F(CursorTest, AnchorStartsTheCornerFifteenPixelsBeyond) {
    make(10, 300);
    attach();
    set_view(VIEW_KIND, 1); // colour bands: one pixel line per trace
    attach();
    pick(2, 40);
    ASSERT_EQ(w.pointer_y, 2);
    cursor_set_mode(&w, 1);
    cursor_anchor(&w, w.pointer_y, w.pointer_x);
    // work holds the anchor in pixels, y before x, while cursor_anchor_of returns a trace index
    // and a sample.
    EXPECT_EQ(w.work[0], 2);
    EXPECT_EQ(w.work[1], 40);
    int t = 0, s = 0;
    ASSERT_TRUE(cursor_anchor_of(ds, &t, &s));
    EXPECT_EQ(t, trace(2));
    EXPECT_EQ(s, 40);
    // Only 10 traces: the corner stays on the last one, 15 samples further.
    trace_window_update(&w);
    // 40 + 15 = 55, and one sample is one column wide. Downwards, 2 + 15 = 17 would pass the last
    // row, 9.
    EXPECT_EQ(ds->cursor_sample, 55);
    EXPECT_EQ(w.pointer_x, 55);
}

} // namespace
