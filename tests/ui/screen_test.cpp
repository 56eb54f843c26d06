// Whole screens driven by keys: the program information form, text mode 3,
// and the shipped message file's coverage of every text the toolkit shows.
#include <string>

#include "ui/form.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui_fixture.h"

namespace {

using ScreenTest = UiTest;

// UI_MESSAGE_NUMBERS is the list walked here, so a text the toolkit gains is checked once its
// number is in that list.
TEST_F(ScreenTest, ShippedMessagesCoverEveryToolkitNumber) {
    for (int n : UI_MESSAGE_NUMBERS) EXPECT_STRNE(msg_text(n), "") << "message " << n;
    // Button labels carry two two-character escapes that take no room.
    const std::string button = msg_text(MSG_BUTTON_CONTINUE);
    EXPECT_EQ(static_cast<int>(button.size()) - 4, text_visible_length(button.c_str()));
    EXPECT_LE(std::string(msg_text(MSG_INFO_TEXT)).size(), 30u) << "fits the 30-character field";
}

TEST_F(ScreenTest, ProgramInformationForm) {
    start();
    // 0x1F00 is the key of the system entry in g_base_menu, and 'A' the item below it that runs
    // sysinfo_command. keys() drains the queue, so the form is open when it returns.
    keys({0x1F00, 'A'});
    Window *w = window_current();
    ASSERT_EQ(w->context, &g_sysinfo_form);
    EXPECT_FLOAT_EQ(g_sysinfo_version, 1.02f);
    EXPECT_GT(g_sysinfo_free, 0);
    EXPECT_LE(g_sysinfo_free, static_cast<long>(mem_budget()));
    EXPECT_STREQ(g_sysinfo_text, msg_text(MSG_INFO_TEXT));
    EXPECT_TRUE(w->flags & WF_MODAL);
    keys({KEY_F12});
    // Index 1 means two windows are left, the strip and the desktop that start() put there.
    EXPECT_EQ(window_top_index(), 1) << "F12 closes it";
    keys({0x1F00, 'A', KEY_ESC});
    EXPECT_EQ(window_top_index(), 1) << "Esc closes it";
    // The version accepts only itself.
    keys({0x1F00, 'A'});
    // These three only wait in the queue. The Enter below makes keys() run the passes, which take
    // "2.5" first and then the Enter that submits it.
    for (int c : {'2', '.', '5'}) key_queue_push(static_cast<uint16_t>(c), 1);
    keys({KEY_ENTER});
    EXPECT_FLOAT_EQ(g_sysinfo_version, 1.02f);
    // The refused entry rings once. The earlier opening and closing of the form must not have rung
    // at all.
    EXPECT_EQ(host.bells(), 1);
}

TEST_F(ScreenTest, TextModeShowsTheSameMenusInCells) {
    // 640 x 200 with 8 x 8 cells gives 80 columns and 25 rows, the bounds of the row search below.
    start(3, 640, 200, 8, 8);
    EXPECT_EQ(cell_row(0, 0, 18), " rvl  File  System");
    EXPECT_EQ(cell_attr(0, 6), g_config.menu.highlight) << "the hotkey letter is emphasised";
    EXPECT_EQ(cell_attr(0, 7), g_config.menu.normal);
    keys({0x2100});
    EXPECT_EQ(cell_attr(0, 7), g_config.menu.emphasis) << "File is highlighted";
    EXPECT_EQ(cell_row(1, 6, 17), " Open a data set ");
    // The first Esc leaves the File menu opened above, so that the system key starts from the
    // strip.
    keys({KEY_ESC, 0x1F00, 'A'});
    bool version = false;
    for (int r = 0; r < 25 && !version; ++r) version = cell_row(r, 0, 80).find("1.02") != std::string::npos;
    EXPECT_TRUE(version) << "the form shows the version";
    keys({KEY_ESC});
    EXPECT_EQ(cell_row(0, 0, 18), " rvl  File  System") << "closing restores the strip";
    EXPECT_EQ(window_top_index(), 1);
    // The desktop's point moves by whole cells in text modes.
    Window *desk = window_current();
    int x = desk->pointer_x;
    keys({KEY_RIGHT});
    EXPECT_EQ(desk->pointer_x, x + 8);
}

TEST_F(ScreenTest, DesktopCursorLeavesTheScreenAsItWas) {
    start();
    Window *desk = window_current();
    // pointer_x and pointer_y count from the inner area, so its origin is added to get screen
    // pixels. Both are taken before any key moves the point.
    const int y = desk->inner_top + desk->pointer_y, x = desk->inner_left + desk->pointer_x;
    EXPECT_EQ(bios_read_pixel(0, x + 3, y), 15) << "the cross-hair is shown";
    focus_off();
    int dots = 0;
    for (int k = -8; k < 8; ++k) dots += bios_read_pixel(0, x + k, y) == (desk->normal & 0x0F) ? 1 : 0;
    EXPECT_GT(dots, 0) << "the dot grid is back under it";
    for (int k = -8; k < 8; ++k) EXPECT_NE(bios_read_pixel(0, x + k, y), 15);
    focus_on();
    // Each Home moves the point one pixel up and left, so two of them subtract 2 from both
    // coordinates.
    keys({KEY_HOME, KEY_HOME});
    EXPECT_EQ(desk->pointer_x, x - desk->inner_left - 2);
    EXPECT_EQ(desk->pointer_y, y - desk->inner_top - 2);
    // Five rounds of 150 make 750 steps, more than the 640 x 480 screen has either way, so the
    // point must meet both limits. Each round is drained before the next is queued.
    for (int round = 0; round < 5; ++round) {
        key_queue_push(KEY_PGDN, 150); // the queue holds 160
        keys({});
    }
    EXPECT_EQ(desk->pointer_x, desk->inner_width - 1) << "clamped to the window";
    EXPECT_EQ(desk->pointer_y, desk->inner_height - 1);
}

} // namespace
