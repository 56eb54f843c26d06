// Mouse input: the input filter, the standard regions, scroll-bar thumbs,
// the held-button repeat, and menus driven by clicks.
#include "ui/form.h"
#include "ui/ui_messages.h"
#include "ui_fixture.h"

namespace {

using InputTest = UiTest;

Window framed_template(uint16_t flags) {
    Window t{};
    t.flags = static_cast<uint16_t>(flags | WF_TOP | WF_BOTTOM | WF_SIDES);
    t.redraw = WR_ALL;
    t.state = 0xA0;
    t.top = 96;
    t.left = 96;
    t.height = 160;
    t.width = 240;
    t.regions = g_standard_regions;
    t.default_keys[0] = 0x280;
    t.default_keys[1] = 0x281;
    return t;
}

TEST_F(InputTest, FilterTurnsPressesIntoWindowKeys) {
    start();
    mouse_on();
    Window plain = framed_template(0);
    Window modal = framed_template(WF_MODAL);
    struct Case {
        const Window *t;
        int y, x;
        int key, expect;
    };
    const Case cases[] = {
        {&plain, 4, 300, MOUSE_PRESS, KEY_PRESS_STRIP},         // in the pair's strip
        {&plain, 400, 500, MOUSE_PRESS, KEY_PRESS_OUTSIDE},     // outside a non-modal window
        {&modal, 400, 500, MOUSE_PRESS, MOUSE_PRESS},           // modal: falls through to the default key
        {&modal, 4, 300, MOUSE_PRESS, KEY_PRESS_STRIP},         // the strip still answers
        {&plain, 96 + 2, 96 + 2, MOUSE_PRESS, KEY_MOVE_CORNER}, // region 1 needs the movable flag...
        {&plain, 150, 150, MOUSE_RELEASE, MOUSE_RELEASE},       // default key of a release
        {&plain, 150, 150, MOUSE_HOLD_LEFT, 0},                 // repeats without a region are dropped
        {&plain, 150, 150, 0x7900, 0x7900},                     // Alt-2 unchanged
        {&modal, 150, 150, 0x7900, 0x7910},                     // shifted in a modal window
        {&plain, 150, 150, 'A', 'A'},
    };
    for (const Case &c : cases) {
        Window t = *c.t;
        if (c.expect == KEY_MOVE_CORNER) t.flags |= WF_MOVABLE;
        ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
        mouse_host_move(c.x, c.y);
        EXPECT_EQ(input_filter(c.key), c.expect) << std::hex << "key 0x" << c.key << " at " << std::dec << c.y << ","
                                                 << c.x << (c.t == &modal ? " modal" : "");
        close_window_pair();
    }
    // ...and without it the corner is just a press in the window.
    Window t = framed_template(0);
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    mouse_host_move(98, 98);
    EXPECT_EQ(input_filter(MOUSE_PRESS), MOUSE_PRESS);
}

TEST_F(InputTest, RegionEdgesCountFromTheFarSide) {
    start();
    mouse_on();
    Window t = framed_template(WF_RESIZABLE | WF_VSCROLL);
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    Window *w = window_current();
    // The resize corner spans -cw..-1, that is width + 1 - cw .. width from
    // the left edge: the last cell less its first pixel, and -1 reaches width.
    EXPECT_EQ(region_lookup(w, MOUSE_PRESS, w->bottom, w->right), KEY_RESIZE_CORNER);
    EXPECT_EQ(region_lookup(w, MOUSE_PRESS, w->bottom, w->right - 6), KEY_RESIZE_CORNER);
    EXPECT_EQ(region_lookup(w, MOUSE_PRESS, w->bottom, w->right - 7), 0);
    // The vertical track (press) lies in the right border between the arrows.
    EXPECT_EQ(region_lookup(w, MOUSE_PRESS, w->top + 40, w->right), KEY_VTRACK_PRESS);
    EXPECT_EQ(region_lookup(w, MOUSE_RELEASE, w->top + 20, w->right), KEY_CTRL_UP);
    EXPECT_EQ(region_lookup(w, MOUSE_RELEASE, w->bottom - 20, w->right), KEY_CTRL_DOWN);
    // Without the scroll-bar flag the bar does not answer.
    w->flags &= static_cast<uint16_t>(~WF_VSCROLL);
    EXPECT_EQ(region_lookup(w, MOUSE_PRESS, w->top + 40, w->right), 0);
    // The track release answers only while enabled.
    w->flags |= WF_VSCROLL;
    vscroll_release_enable(w, 0);
    EXPECT_EQ(region_lookup(w, MOUSE_RELEASE, w->top + 40, w->right), 0);
    vscroll_release_enable(w, 1);
    EXPECT_EQ(region_lookup(w, MOUSE_RELEASE, w->top + 40, w->right), KEY_VTRACK_RELEASE);
    vscroll_release_enable(w, 0);
}

TEST_F(InputTest, VerticalThumbRunsFromBelowTheArrowToTheTrackEnd) {
    start();
    Window t = framed_template(WF_VSCROLL);
    t.height = 9 * 16; // track L = height - 4 cells = 5 cells
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    Window *w = window_current();
    const int ch = 16, track = w->height - 4 * ch;
    struct Case {
        long pos, total;
        int top;
    };
    const Case cases[] = {
        {0, 10, ch},     // one cell below the top arrow
        {10, 10, track}, // at the total: the end of the track
        {5, 10, ch + (track - ch) * 5 / 10},
        {3, 0, ch},      // no total
        {20, 10, track}, // past the total: clamped
    };
    for (const Case &c : cases) {
        vscroll_set_thumb(w, c.pos, c.total);
        EXPECT_EQ(w->vthumb_top, c.top) << c.pos << " of " << c.total;
        EXPECT_LE(w->vthumb_top, track);
    }
    vscroll_set_thumb(w, 0, 10);
    EXPECT_TRUE(vscroll_on_thumb(w, w->top + 2 * ch + 3, w->right));
    EXPECT_FALSE(vscroll_on_thumb(w, w->top + 4 * ch + 3, w->right));
    EXPECT_EQ(vscroll_percent(w, w->inner_top + ch, w->right), 0);
    EXPECT_EQ(vscroll_percent(w, w->inner_top + ch + track / 2, w->right), 50);
    EXPECT_EQ(vscroll_percent(w, w->inner_top + ch + track / 2, w->right - 20), 0) << "off the bar";
}

TEST_F(InputTest, HeldButtonRepeatsAtMostEvery16Hundredths) {
    start();
    mouse_on(200, 200);
    Window t = framed_template(0);
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    mouse_host_button(0, true);
    EXPECT_EQ(mouse_poll(), MOUSE_PRESS);
    int repeats = 0;
    for (int tick = 0; tick < 64; ++tick) {
        if (mouse_poll() == MOUSE_HOLD_LEFT) ++repeats;
        clock_advance(1);
    }
    EXPECT_EQ(repeats, 4) << "0.64 s of holding still";
    mouse_host_button(0, false);
    EXPECT_EQ(mouse_poll(), MOUSE_RELEASE);
    EXPECT_EQ(mouse_poll(), 0);
    mouse_driver_install(false);
    EXPECT_EQ(mouse_poll(), 0) << "no driver: nothing";
}

TEST_F(InputTest, MenusByMouse) {
    start();
    mouse_on(300, 300);
    const int system_x = menu_item_left(&g_base_menu, 2) + 4;
    click(4, system_x);
    ASSERT_TRUE(window_current()->flags & WF_MENU);
    EXPECT_EQ(g_base_menu.current, 2);
    Window *pd = menu_open_pulldown();
    ASSERT_NE(pd, nullptr) << "the System menu is pulled down";
    // A click on its first item runs the program information command.
    click(pd->inner_top + 4, pd->inner_left + 8);
    Window *form = window_current();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->key_slot, g_form_template.key_slot) << "the program information form is open";
    keys({KEY_ESC});
    EXPECT_EQ(window_top_index(), 1);
    // A click on the strip, then one on the desktop, closes the menus again.
    click(4, system_x);
    EXPECT_EQ(window_top_index(), 2);
    click(300, 500);
    EXPECT_EQ(window_top_index(), 1);
    click(300, 500);
    EXPECT_EQ(window_current()->pointer_y, 300 - 16) << "a click on the desktop moves its point";
    EXPECT_EQ(window_current()->pointer_x, 500);
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(InputTest, PointerShapeAndLimits) {
    start();
    mouse_on();
    mouse_host_move(5000, 5000);
    int y = 0, x = 0;
    mouse_position(&y, &x);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
    MousePointer p{};
    mouse_pointer_state(&p);
    EXPECT_FALSE(p.text_mode);
}

} // namespace
