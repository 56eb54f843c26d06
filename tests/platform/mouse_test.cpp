// The mouse driver's functions as the program calls them, fed by the host side.
#include "platform/mouse_driver.h"

#include <gtest/gtest.h>

namespace {

// Exercises the driver from both sides: register calls go in as a program would make them, while
// the mouse_host_ functions play the hardware. The driver overwrites the register block it is
// given, so the answer is read from the returned copy. Driver state outlives a test, so each one
// installs the driver and calls function 0 before relying on counts, limits or visibility.
MouseRegs call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, const uint16_t *es_dx = nullptr) {
    MouseRegs r{ax, bx, cx, dx, es_dx};
    mouse_driver_call(&r);
    return r;
}

bool visible() {
    MousePointer p{};
    mouse_pointer_state(&p);
    return p.visible;
}

TEST(MouseTest, ResetReportsPresenceAndCentresAHiddenPointer) {
    mouse_driver_install(true);
    // Moves the pointer off centre first, so that 320, 240 below can only come from the reset.
    call(4, 0, 10, 10);
    MouseRegs r = call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    r = call(3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 240);
    EXPECT_FALSE(visible());
    // The flag changes what function 0 answers, not what mouse_driver_installed reports.
    mouse_driver_install(false);
    r = call(0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_TRUE(mouse_driver_installed());
}

TEST(MouseTest, ShowCounterStopsAtZero) {
    mouse_driver_install(true);
    call(0);
    call(1);
    EXPECT_TRUE(visible());
    call(1); // does not go above shown
    call(2);
    EXPECT_FALSE(visible());
    // Counting shown as 0, the calls from here run -2, -1, 0; only the last makes the pointer
    // visible.
    call(2);
    call(1);
    EXPECT_FALSE(visible()); // two hides need two shows
    call(1);
    EXPECT_TRUE(visible());
    call(0);
    EXPECT_FALSE(visible());
}

TEST(MouseTest, PressAndReleaseCountsAndPositions) {
    mouse_driver_install(true);
    call(0);
    mouse_host_move(100, 50);
    mouse_host_button(0, true);
    mouse_host_button(0, true); // still down: no second press
    mouse_host_move(110, 60);
    mouse_host_button(0, false);
    mouse_host_button(0, true);
    // Moving after the press shows that function 5 reports where the button went down, not where
    // the pointer is now.
    mouse_host_move(200, 70);
    mouse_host_button(1, true);
    MouseRegs r = call(3);
    EXPECT_EQ(r.bx, 3); // left and right held
    EXPECT_EQ(r.cx, 200);
    EXPECT_EQ(r.dx, 70);

    r = call(5, 0);
    EXPECT_EQ(r.ax, 3);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(r.cx, 110); // the last press
    EXPECT_EQ(r.dx, 60);
    EXPECT_EQ(call(5, 0).bx, 0); // read counts start again
    // Releases are counted apart from presses, so the reads of function 5 have not cleared this
    // one.
    r = call(6, 0);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 110);
    r = call(5, 1);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 200);
    EXPECT_EQ(call(6, 1).bx, 0);
    mouse_host_button(2, true);
    // One bit per held button: 1 + 2 + 4.
    EXPECT_EQ(call(3).bx, 7);
    EXPECT_EQ(call(5, 2).bx, 1);
    // A button number out of range answers a count of 0.
    EXPECT_EQ(call(5, 9).bx, 0);
}

TEST(MouseTest, LimitsSwapAndClamp) {
    mouse_driver_install(true);
    call(0);
    call(7, 0, 600, 100); // reversed
    call(8, 0, 20, 300);
    MouseRegs r = call(3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 240);
    // Limits are now 100..600 across and 20..300 down, so 700 becomes 600 and -5 becomes 20.
    mouse_host_move(700, -5);
    r = call(3);
    EXPECT_EQ(r.cx, 600);
    EXPECT_EQ(r.dx, 20);
    call(4, 0, 50, 400);
    r = call(3);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 300);
    call(7, 0, 0, 90); // the position moves inside new limits
    EXPECT_EQ(call(3).cx, 90);
    call(0); // reset restores the full screen
    mouse_host_move(639, 479);
    r = call(3);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 479);
}

TEST(MouseTest, PointerShapesReachTheFrontEnd) {
    mouse_driver_install(true);
    call(0);
    uint16_t shape[32];
    // Every word differs, so the checks can tell the first 16, the screen mask, from the last 16,
    // the cursor mask.
    for (int i = 0; i < 32; ++i) shape[i] = static_cast<uint16_t>(0x1000 + i);
    call(9, 3, 5, 0, shape);
    call(10, 0, 0x00FF, 0x7F00);
    call(10, 1, 6, 7); // a hardware cursor keeps the software masks
    MousePointer p{};
    mouse_pointer_state(&p);
    EXPECT_EQ(p.hot_x, 3);
    EXPECT_EQ(p.hot_y, 5);
    EXPECT_EQ(p.screen_mask[0], 0x1000);
    EXPECT_EQ(p.screen_mask[15], 0x100F);
    EXPECT_EQ(p.cursor_mask[0], 0x1010);
    EXPECT_EQ(p.cursor_mask[15], 0x101F);
    EXPECT_EQ(p.text_screen_mask, 0x00FF);
    EXPECT_EQ(p.text_cursor_mask, 0x7F00);
}

} // namespace
