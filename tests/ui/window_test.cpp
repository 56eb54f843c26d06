// Windows: stack and pool limits, layout, saving under a window, frames and
// the text writer's escapes, read back from the screen.
#include <cstring>

#include "gfx/gfx.h"
#include "ui/form.h"
#include "ui_fixture.h"

namespace {

using WindowTest = UiTest;

// Takes pixels, but window_layout snaps them to the configured cell, so the result can differ from
// the arguments and start() has to run first. The three attributes differ so that a test can tell
// which one was used for drawing.
Window plain_window(int top, int left, int height, int width) {
    Window w{};
    w.top = static_cast<int16_t>(top);
    w.left = static_cast<int16_t>(left);
    w.height = static_cast<int16_t>(height);
    w.width = static_cast<int16_t>(width);
    w.normal = w.current = 0x1F;
    w.highlight = 0x2F;
    w.emphasis = 0x4E;
    window_layout(&w);
    return w;
}

TEST_F(WindowTest, StackAndPoolLimits) {
    start();
    // start() leaves its own windows on the stack. Clearing them makes the first push return index
    // 0, which the loop below relies on.
    window_system_reset();
    static Window many[WINDOW_STACK_SIZE + 1];
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i) {
        many[i] = plain_window(0, 0, 16, 8);
        ASSERT_EQ(window_push(&many[i]), i);
    }
    // A refused push must leave top, current window and generation as they were. The count is kept
    // here to compare after the attempt.
    unsigned gen = window_stack_generation();
    EXPECT_EQ(window_push(&many[WINDOW_STACK_SIZE]), -1) << "a 23rd window does not fit";
    EXPECT_EQ(window_top_index(), WINDOW_STACK_SIZE - 1);
    EXPECT_EQ(window_current(), &many[WINDOW_STACK_SIZE - 1]);
    EXPECT_EQ(window_stack_generation(), gen);

    window_system_reset();
    Window *got[WINDOW_POOL_SIZE];
    // The assignment inside the check fills got[] and tests the new pointer in one step.
    for (Window *&w : got) ASSERT_NE(w = window_new(&g_form_template), nullptr);
    EXPECT_EQ(window_new(&g_form_template), nullptr) << "the pool holds 20";
    // With all 20 slots taken, this is the only free one, so the next window_new has to return the
    // same address.
    window_release(got[7]);
    EXPECT_EQ(window_new(&g_form_template), got[7]) << "a released slot is taken again";
}

TEST_F(WindowTest, RemovingTheBottomOfThreeShiftsTheOthersDown) {
    start();
    window_system_reset();
    // a covers pixels 0 to 63 and b 32 to 95 in both directions, so b lies partly over a. c is far
    // from both, which leaves b without an overlap once a is gone.
    Window a = plain_window(0, 0, 64, 64), b = plain_window(32, 32, 64, 64), c = plain_window(300, 300, 32, 32);
    window_push(&a);
    window_push(&b);
    window_push(&c);
    EXPECT_TRUE(a.state & WS_OVERLAPPED);
    EXPECT_EQ(window_remove(&a), 1);
    EXPECT_EQ(window_at(0), &b);
    EXPECT_EQ(window_at(1), &c);
    EXPECT_EQ(window_current(), &c);
    EXPECT_FALSE(b.state & WS_OVERLAPPED) << "overlaps are recomputed";
    Window stray = plain_window(0, 0, 16, 16);
    EXPECT_EQ(window_remove(&stray), -1);
    // The stack is now b, c, a from the bottom. Raising c turns it into b, a, c.
    window_push(&a);
    EXPECT_EQ(window_raise(&c), 0);
    EXPECT_EQ(window_at(1), &a);
    EXPECT_EQ(window_current(), &c);
    EXPECT_EQ(window_raise(window_at(0)), -1) << "the bottom window cannot be raised";
}

TEST_F(WindowTest, LayoutSnapsClipsAndFindsTheInnerArea) {
    start();
    // Everything rounds down to whole cells of 16 x 8: top 13 gives 0, left 13 gives 8, height 13
    // gives 0 and width 100 gives 96.
    Window w = plain_window(13, 13, 13, 100);
    EXPECT_EQ(w.top, 0);
    EXPECT_EQ(w.left, 8);
    EXPECT_EQ(w.height, 0) << "13 pixels with 16-pixel cells are no row";
    EXPECT_EQ(w.width, 96);
    Window f{};
    f.flags = WF_TOP | WF_BOTTOM | WF_SIDES;
    f.top = 400;
    f.left = 600;
    f.height = 160;
    f.width = 100;
    // From top 400 only 480 - 400 = 80 lines are left, and from left 600 only 640 - 600 = 40
    // columns. The frame then takes one cell on each side: 400 + 16 = 416, 600 + 8 = 608, and 40 -
    // 2 * 8 = 24 wide.
    window_layout(&f);
    EXPECT_EQ(f.height, 80) << "clipped at the screen's bottom";
    EXPECT_EQ(f.width, 40) << "clipped at the screen's right edge";
    EXPECT_EQ(f.inner_top, 416);
    EXPECT_EQ(f.inner_bottom, 479 - 16);
    EXPECT_EQ(f.inner_left, 608);
    EXPECT_EQ(f.inner_width, 24);
    EXPECT_TRUE(f.flags & WF_TALL);
}

TEST_F(WindowTest, SaveUnderLimitIs16000BytesPerPlane) {
    start();
    struct Case {
        int height;
        bool saved;
    };
    // A line of 640 pixels takes 80 bytes in a plane, so 200 lines need exactly 16000 and still
    // fit. One more cell row, 208 lines, needs 16640 and is refused with under left null.
    for (const Case c : {Case{200, true}, Case{208, false}}) {
        Window w = plain_window(0, 0, c.height, 640);
        EXPECT_EQ(window_save_under(&w) == 0, c.saved) << "640 x " << c.height;
        EXPECT_EQ(w.under != nullptr, c.saved);
        // Nothing restores this window, so the saved copy is released by hand.
        mem_free(w.under);
    }
    Window w = plain_window(32, 64, 48, 80);
    // This patch of colour 12 lies inside the window. The later fill with colour 3 paints over it,
    // so only the saved copy can bring 12 back.
    gfx_fill_rect(40, 70, 12, 10, 9);
    ASSERT_EQ(window_save_under(&w), 0);
    EXPECT_EQ(window_save_under(&w), -1) << "already saved";
    gfx_fill_rect(32, 64, 3, 48, 79);
    // A restore also gives up the copy and clears under, which is why the second one finds nothing
    // and returns 0.
    EXPECT_EQ(window_restore_under(&w), 1);
    EXPECT_EQ(bios_read_pixel(0, 75, 45), 12) << "what lay under the window is back";
    EXPECT_EQ(bios_read_pixel(0, 64, 32), 0);
    EXPECT_EQ(w.under, nullptr);
    EXPECT_EQ(window_restore_under(&w), 0);
}

TEST_F(WindowTest, TextModeSavesCellByCell) {
    start(3, 640, 200, 8, 8);
    cell_out(0, 5, 5, 'Q', 0x1E, 1);
    // In cells this is rows 4 and 5, columns 4 to 6, so the character at row 5, column 5 lies
    // under the window.
    Window w = plain_window(32, 32, 16, 24);
    ASSERT_EQ(window_save_under(&w), 0);
    cell_out(0, 5, 5, 'Z', 0x70, 1);
    EXPECT_EQ(window_restore_under(&w), 1);
    EXPECT_EQ(cell_row(5, 5, 1), "Q");
    EXPECT_EQ(cell_attr(5, 5), 0x1E);
}

TEST_F(WindowTest, TextOutEscapesAndLineBreaks) {
    start(3, 640, 200, 8, 8);
    Window w = plain_window(80, 80, 64, 200); // cells: rows 10..17, columns 10..34
    // The literal is split because a hex escape in C++ runs on through every hex digit: without
    // the breaks, the c after \x1f and the E after \x1b would become part of the number.
    text_out(&w, 0, 0,
             "ab\x1b=\x1f"
             "cd\x1b"
             "Eef\ngh");
    EXPECT_EQ(cell_row(10, 10, 6), "abcdef");
    EXPECT_EQ(cell_attr(10, 10), 0x1F);
    EXPECT_EQ(cell_attr(10, 12), 0x1F) << "ESC = 1F: white on blue";
    EXPECT_EQ(cell_attr(10, 14), 0x4E) << "ESC E: the emphasis attribute";
    EXPECT_EQ(cell_row(11, 10, 2), "gh") << "a line break starts again at the first column";
    // The window starts from 0x1F again. ESC & masks it, 0x1F and 0x0F giving 0x0F for X and Y;
    // ESC | then adds bits, 0x0F or 0x40 giving 0x4F for Z. The unknown ESC q also swallows the s,
    // so W follows directly.
    text_out(&w, 8, 8, "\x1b&\x0fXY\x1b|\x40Z\x1bqsW");
    EXPECT_EQ(cell_row(11, 11, 4), "XYZW") << "an unknown escape skips one character more";
    EXPECT_EQ(cell_attr(11, 11), 0x0F);
    EXPECT_EQ(cell_attr(11, 13), 0x4F);
    char long_text[64];
    std::memset(long_text, 'x', sizeof long_text - 1);
    long_text[63] = 0;
    // 200 pixels are 25 columns, so 25 of the 63 characters appear and the cell after them stays
    // blank.
    text_out(&w, 16, 0, long_text);
    EXPECT_EQ(cell_row(12, 10, 26), std::string(25, 'x') + " ") << "cut at the inner right column";
    cell_out(0, 60, 5, 'N', 0x07, 1); // outside the 51 x 81 cells: dropped without harm
}

TEST_F(WindowTest, FramesCentreTheirTitleAndPickTheBoxStyle) {
    start(3, 640, 200, 8, 8);
    // Static, so that the lambda below can read it without a capture; a lambda with a capture
    // would not convert to the plain function pointer a slot takes.
    static const char *title_text = "ABCD";
    Window w = plain_window(16, 16, 40, 80);
    w.flags = WF_TOP | WF_BOTTOM | WF_SIDES;
    // A second layout is needed because the flags were set after plain_window had laid the window
    // out without a frame.
    window_layout(&w);
    w.title_slot = [](Window *) {
        std::strcpy(ui_text, title_text);
        return 1;
    };
    // 80 pixels are 10 cells, 8 of them between the corners. Four title characters leave 4, two on
    // each side.
    window_frame(&w);
    EXPECT_EQ(cell_row(2, 2, 10), "\xda\xc4\xc4"
                                  "ABCD"
                                  "\xc4\xc4\xbf")
        << "inactive frame, title centred";
    EXPECT_EQ(cell_row(6, 2, 1), "\xc0");
    w.state |= WS_ACTIVE;
    title_text = "A title far too long";
    // The 20-character title does not fit the 8 inner cells, so it begins at the first of them and
    // is cut after "A title ".
    window_frame(&w);
    EXPECT_EQ(cell_row(2, 2, 1), "\xb1") << "active style";
    EXPECT_EQ(cell_row(2, 3, 8), "A title ") << "a long title starts at the inner left edge";
    EXPECT_EQ(cell_row(4, 2, 1), "\xba");
}

} // namespace
