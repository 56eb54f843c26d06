// The window manager: tile sizes and placement, cascade and its fall-back,
// split, maximise and half size with restore, moving and resizing through the
// overlay (keys, outline, refusals), raising pairs by Alt-digit and by click.
#include <vector>

#include "platform/bios_video.h"
#include "ui/form.h"
#include "ui/wm.h"
#include "ui_fixture.h"

namespace {

using WmTest = UiTest;

// A content window of the trace-table kind: movable, resizable, with size
// buttons, placed by the arrangement (negative top).
Window content_template() {
    // Starting from the form template gives every field a value. The context and the slots are
    // then cleared, so no form code runs and what the tests see comes from the window manager.
    Window t = g_form_template;
    t.flags = WF_SIZE_BUTTONS | WF_RESIZABLE | WF_MOVABLE | WF_CLOSE_BOX | WF_TOP | WF_SIDES | WF_BOTTOM;
    t.top = -1;
    t.regions = g_standard_regions;
    t.highlight = 0;
    t.context = nullptr;
    t.open_slot = nullptr;
    t.draw_slot = nullptr;
    t.key_slot = nullptr;
    t.item_draw_slot = nullptr;
    t.hit_slot = nullptr;
    t.pointer_slot = nullptr;
    t.title_slot = nullptr;
    return t;
}

struct Geometry {
    int top, left, height, width;
    bool operator==(const Geometry &) const = default;
};
Geometry geometry(const Window *w) { return {w->top, w->left, w->height, w->width}; }
// Google Test prints a value through its stream operator, so a failed comparison shows both
// rectangles as numbers.
std::ostream &operator<<(std::ostream &os, const Geometry &g) {
    return os << "(top " << g.top << ", left " << g.left << ", " << g.height << " x " << g.width << ")";
}

// The pixels of page 0 (graphics modes) or the cells (text modes).
std::vector<uint16_t> screen_copy() {
    // Goes row by row, so two copies match only if taken in the same mode. In text modes an entry
    // holds character and attribute together, and a change of colour alone counts as a difference.
    std::vector<uint16_t> v;
    if (video_text_mode()) {
        for (int r = 0; r < screen_h() / cell_h(); ++r)
            for (int c = 0; c < screen_w() / cell_w(); ++c) {
                bios_set_cursor(0, r, c);
                v.push_back(bios_read_char_attr(0));
            }
    } else {
        for (int y = 0; y < screen_h(); ++y)
            for (int x = 0; x < screen_w(); ++x) v.push_back(bios_read_pixel(0, x, y));
    }
    return v;
}

class Pairs : public WmTest {
protected:
    // Tests change this before they call open(), which hands its address to each pair it opens.
    Window tmpl = content_template();
    // Opens n pairs and draws them; returns the content windows, first opened first.
    std::vector<Window *> open(int n) {
        std::vector<Window *> ws;
        for (int i = 0; i < n; ++i) {
            // Each pair adds two windows, the strip and the content above it, so n pairs leave the
            // top index at 1 + 2n. EXPECT is used because ASSERT needs a function that returns
            // void.
            EXPECT_EQ(open_window_pair({.content = &tmpl, .strip = &g_base_menu}), 0);
            ws.push_back(window_current());
        }
        redraw_all();
        return ws;
    }
    // Keys: the first ones, `key` n times, then the last ones.
    int run(std::initializer_list<int> first, int key, int n, std::initializer_list<int> last) {
        for (int k : first) key_queue_push(static_cast<uint16_t>(k), 1);
        // All n copies enter the queue before any pass runs, so n and the other keys together must
        // stay within the 160 entries it holds.
        key_queue_push(static_cast<uint16_t>(key), n);
        for (int k : last) key_queue_push(static_cast<uint16_t>(k), 1);
        int status = 0;
        while (key_queue_peek() != 0) status = pass();
        return status;
    }
};

TEST_F(Pairs, TileSizesByPairCountAndPlacementInRows) {
    static const struct {
        int pairs, width, height;
    } cases[] = {
        {2, 312, 448},                // 640/2 - 8, 480 - 32
        {3, 312, 224},                // 640/2 - 8, 480/2 - 16
        {4, 312, 224}, {5, 208, 224}, // 640/3 - 8 = 205 rounds to 208
        {6, 208, 224}, {7, 208, 144}, // 480/3 - 16
        {9, 208, 144},
    };
    for (const auto &c : cases) {
        // The cases open 36 pairs in all, far beyond the pool of 20 windows, so each one depends
        // on start() beginning with a fresh stack.
        start();
        std::vector<Window *> ws = open(c.pairs);
        ASSERT_EQ(wm_tile_command(), 0) << c.pairs << " pairs";
        // The command alone does not move the windows. The new arrangement takes effect in this
        // redraw, so sizes and places are read after it.
        redraw_all();
        EXPECT_EQ(g_wm.tile_width, c.width) << c.pairs << " pairs";
        EXPECT_EQ(g_wm.tile_height, c.height) << c.pairs << " pairs";
        EXPECT_EQ(g_wm.mode, WM_TILE) << "applied by the redraw";
        // Left to right along the desktop's rows, a new row when one is full,
        // back to the top-left corner when the desktop is.
        int top = 16, left = 0;
        for (int i = 0; i < c.pairs; ++i) {
            // With 5 pairs the tiles stand at left 0, 208 and 416. A fourth would end at 624 + 208
            // = 832, past 640, so it starts the next row at top 16 + 224 = 240.
            if (left + c.width > 640) {
                left = 0;
                top += c.height;
            }
            if (top + c.height > 480) top = 16, left = 0;
            EXPECT_EQ(geometry(ws[i]), (Geometry{top, left, c.height, c.width})) << c.pairs << " pairs, window " << i;
            left += c.width;
        }
    }
}

TEST_F(Pairs, ArrangementsNeedTwoPairs) {
    start();
    std::vector<Window *> ws = open(1);
    const Geometry before = geometry(ws[0]);
    EXPECT_EQ(before, (Geometry{16, 0, 464, 640})) << "the first window fills the desktop";
    for (auto cmd : {wm_tile_command, wm_split_command, wm_cascade_command}) EXPECT_EQ(cmd(), -1);
    // The redraw would carry out an arrangement that a refused command had left pending, so the
    // geometry is compared after it.
    redraw_all();
    EXPECT_EQ(geometry(ws[0]), before);
}

TEST_F(Pairs, CascadeStepsOneCellAndSplitHalvesTheDesktop) {
    start();
    std::vector<Window *> ws = open(3);
    ASSERT_EQ(wm_cascade_command(), 0);
    // Windows are placed in the order they were opened. Each starts 16 lines lower and 8 columns
    // further right than the one before and loses as much in size: 464 - 16 = 448 high, 640 - 8 =
    // 632 wide.
    redraw_all();
    EXPECT_EQ(geometry(ws[0]), (Geometry{16, 0, 464, 640}));
    EXPECT_EQ(geometry(ws[1]), (Geometry{32, 8, 448, 632}));
    EXPECT_EQ(geometry(ws[2]), (Geometry{48, 16, 432, 624})) << "cut at the desktop's edges";
    ASSERT_EQ(wm_split_command(), 0);
    redraw_all();
    // Half of 464 is 232, which rounds down to 224, or 14 cell rows. The lower window starts at 16
    // + 224 = 240 and gets the remaining 240 lines.
    EXPECT_EQ(geometry(ws[2]), (Geometry{16, 0, 224, 640})) << "the current window takes the top half";
    EXPECT_EQ(geometry(ws[1]), (Geometry{240, 0, 240, 640})) << "the one below it the rest";
}

TEST_F(Pairs, CascadeFallsBackToAThirdOfTheDesktop) {
    start();
    std::vector<Window *> ws = open(2);
    // The mode and the steps are set by hand and arrange_one is called directly, so that ws[0] can
    // stand at positions a real cascade of two would not reach.
    g_wm.mode = WM_CASCADE;
    g_wm.step_x = 8;
    g_wm.step_y = 16;
    ws[0]->left = 624; // one step on, less than two cells are left
    ws[0]->top = 16;
    arrange_one(ws[1], ws[0]);
    // One step on from 624 is 632, which leaves 8 columns where two cells need 16. The fall-back
    // size is a third, rounded down to cells: 464 / 3 = 154 gives 144, and 640 / 3 = 213 gives
    // 208.
    EXPECT_EQ(geometry(ws[1]), (Geometry{16, 0, 464 / 3 / 16 * 16, 640 / 3 / 8 * 8}));
    ws[0]->left = 0;
    // One step down is 456, leaving 24 lines where two cells need 32.
    ws[0]->top = 440; // and the same below
    arrange_one(ws[1], ws[0]);
    EXPECT_EQ(geometry(ws[1]), (Geometry{16, 0, 144, 208}));
    ws[0]->top = 16;
    arrange_one(ws[1], ws[0]);
    EXPECT_EQ(geometry(ws[1]), (Geometry{32, 8, 448, 632})) << "room enough: one step on";
}

TEST_F(Pairs, MaximiseAndHalfSizeRestoreWhereTheWindowWas) {
    start();
    // A top that is not negative keeps the window at the given place instead of leaving it to the
    // arrangement.
    tmpl.top = 64;
    tmpl.left = 80;
    tmpl.height = 160;
    tmpl.width = 240;
    std::vector<Window *> ws = open(2);
    Window *w = ws[1];
    const Geometry home = geometry(w);
    EXPECT_EQ(keys({KEY_MAXIMISE}), 0);
    EXPECT_EQ(geometry(w), (Geometry{16, 0, 464, 640}));
    EXPECT_EQ(keys({KEY_MAXIMISE}), 0);
    EXPECT_EQ(geometry(w), home) << "maximise twice";
    EXPECT_EQ(keys({KEY_HALF_SIZE}), 0);
    // Top and left stay as they were; only the size changes, to 640 / 2 = 320 wide and 2 * 16 = 32
    // high.
    EXPECT_EQ(geometry(w), (Geometry{64, 80, 32, 320})) << "half the screen wide, two cells high";
    EXPECT_EQ(keys({KEY_HALF_SIZE}), 0);
    EXPECT_EQ(geometry(w), home) << "half size twice";
    // Maximised, then half size, then half size again: back to the place
    // before the maximise.
    keys({KEY_MAXIMISE, KEY_HALF_SIZE, KEY_HALF_SIZE});
    EXPECT_EQ(geometry(w), home);
    EXPECT_EQ(host.bells(), 0);
    // The flag is cleared on the open window, not on the template, so the next key press already
    // meets it. The cast is there because ~ yields an int.
    w->flags &= static_cast<uint16_t>(~WF_SIZE_BUTTONS);
    EXPECT_EQ(keys({KEY_MAXIMISE}), -1) << "a window without size buttons";
    EXPECT_EQ(geometry(w), home);
    EXPECT_EQ(host.bells(), 1);
}

TEST_F(Pairs, MoveByKeysStopsOneCellBelowTheScreenTopAndEscLeavesIt) {
    start();
    tmpl.top = 96;
    tmpl.left = 80;
    tmpl.height = 160;
    tmpl.width = 240;
    std::vector<Window *> ws = open(1);
    Window *w = ws[0];
    // Taken once the window is drawn and before the overlay opens, so it holds exactly what Esc
    // has to bring back.
    const std::vector<uint16_t> before = screen_copy();
    keys({KEY_MOVE_CORNER, KEY_RIGHT, KEY_DOWN});
    // One pair makes the top index 3, and the overlay's two windows make it 5.
    EXPECT_EQ(window_top_index(), 5) << "the overlay pair is open";
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 160, 240})) << "nothing moves before Enter";
    EXPECT_EQ(bios_read_pixel(0, 88, 112), 15) << "the outline's corner, one cell right and down";
    EXPECT_EQ(bios_read_pixel(0, 88 + 239, 112 + 159), 15);
    keys({KEY_ESC});
    EXPECT_EQ(window_top_index(), 3);
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 160, 240}));
    EXPECT_TRUE(screen_copy() == before) << "Esc puts back every pixel the outline covered";
    // While the overlay is up, the window list and a second move are refused.
    EXPECT_EQ(keys({KEY_MOVE_CORNER, KEY_ALT_0}), -1);
    // keys() returns the status of the last pass, so both refusals show up as -1, and pass() rings
    // the bell for each.
    EXPECT_EQ(keys({KEY_MOVE_CORNER}), -1);
    EXPECT_EQ(window_top_index(), 5) << "the overlay alone stays open";
    EXPECT_EQ(host.bells(), 2);
    keys({KEY_ESC});

    keys({KEY_MOVE_CORNER, KEY_RIGHT, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(geometry(w), (Geometry{112, 88, 160, 240}));
    // Nine steps up from 112 would end at -32, so the top is held at 16. Home then goes up and
    // left: the top cannot move any further, and the left edge goes from 88 to 80.
    run({KEY_MOVE_CORNER}, KEY_UP, 9, {KEY_HOME, KEY_ENTER});
    EXPECT_EQ(geometry(w), (Geometry{16, 80, 160, 240})) << "one cell below the screen top";
    // A desktop that starts at the screen top (no strip room): the window
    // still stops one cell down.
    g_desktop_template.top = 0;
    g_desktop_template.height = 480;
    run({KEY_MOVE_CORNER}, KEY_UP, 3, {KEY_ENTER});
    EXPECT_EQ(geometry(w), (Geometry{16, 80, 160, 240}));
    // The desktop template is a global that outlives this test and that TearDown does not reset,
    // so its values are put back here.
    g_desktop_template.top = 16;
    g_desktop_template.height = 464;
    run({KEY_MOVE_CORNER}, KEY_PGDN, 60, {KEY_ENTER});
    // Sixty steps down and right would leave the screen both ways. The window stops where it still
    // fits: 480 - 160 = 320 and 640 - 240 = 400.
    EXPECT_EQ(geometry(w), (Geometry{320, 400, 160, 240})) << "kept whole on the screen, size unchanged";
    EXPECT_EQ(host.bells(), 2);
}

TEST_F(Pairs, ResizeByKeysAndBelowOneCellIsRefused) {
    start();
    tmpl.top = 96;
    tmpl.left = 80;
    tmpl.height = 160;
    tmpl.width = 240;
    std::vector<Window *> ws = open(1);
    Window *w = ws[0];
    keys({KEY_RESIZE_CORNER, KEY_ENTER});
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 160, 240})) << "Enter at once keeps the size";
    keys({KEY_RESIZE_CORNER, KEY_LEFT, KEY_LEFT, KEY_UP, KEY_ENTER});
    // Each key moves the lower right corner by one cell: two to the left take 16 from the width of
    // 240, one up takes 16 from the height of 160.
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 144, 224}));
    keys({KEY_RESIZE_CORNER, KEY_PGDN, KEY_PGDN, KEY_ENTER});
    // PgDn moves the corner down and right, so two of them add 32 lines and 16 columns: 144 + 32 =
    // 176 and 224 + 16 = 240.
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 176, 240}));
    EXPECT_EQ(host.bells(), 0);
    // The corner dragged onto the top-left cell leaves one cell: refused.
    run({KEY_RESIZE_CORNER}, KEY_HOME, 40, {KEY_ENTER});
    // The window is 30 columns by 11 rows, so 40 steps up and left are enough to bring the corner
    // to the first cell.
    EXPECT_EQ(geometry(w), (Geometry{96, 80, 176, 240}));
    EXPECT_EQ(host.bells(), 1) << "one bell";
    EXPECT_EQ(window_top_index(), 3) << "the overlay is closed";
    w->flags &= static_cast<uint16_t>(~WF_RESIZABLE);
    EXPECT_EQ(keys({KEY_RESIZE_CORNER}), -1) << "a window that is not resizable";
    // The refusal comes before the overlay is opened, so there is nothing to close.
    EXPECT_EQ(window_top_index(), 3);
}

TEST_F(Pairs, MoveAndResizeWithTheMouse) {
    start();
    tmpl.top = 96;
    tmpl.left = 80;
    tmpl.height = 160;
    tmpl.width = 240;
    std::vector<Window *> ws = open(1);
    Window *w = ws[0];
    // Mind the order of the arguments: mouse_on and click take the line first, mouse_host_move the
    // column first.
    mouse_on(0, 0);
    // Press on the move corner, drag, release.
    mouse_host_move(82, 98);
    mouse_host_button(0, true);
    pass();
    ASSERT_EQ(window_top_index(), 5) << "the press on the corner opened the overlay";
    // The drag covers 202 - 82 = 120 columns and 178 - 98 = 80 lines, which carries the window
    // from 80, 96 to 200, 176.
    mouse_host_move(202, 178);
    pass();
    mouse_host_button(0, false);
    pass();
    EXPECT_EQ(window_top_index(), 3);
    EXPECT_EQ(geometry(w), (Geometry{176, 200, 160, 240}));
    // The resize corner is the window's last cell.
    mouse_host_move(200 + 236, 176 + 156);
    mouse_host_button(0, true);
    pass();
    ASSERT_EQ(window_top_index(), 5);
    // The corner ends in the cell 100 columns and 60 lines into the window. That cell is included,
    // so the size becomes 13 columns, or 104 pixels, and 4 rows, or 64 pixels.
    mouse_host_move(200 + 100, 176 + 60);
    pass();
    mouse_host_button(0, false);
    pass();
    EXPECT_EQ(geometry(w), (Geometry{176, 200, 64, 104}));
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(Pairs, NoRoomForTheOverlayRefusesAndLeavesTheStack) {
    start();
    std::vector<Window *> ws = open(9); // 19 of the 20 windows
    EXPECT_EQ(keys({KEY_MOVE_CORNER}), -1);
    // One pool slot is free and the overlay needs two, although the stack of 22 would still take
    // both. Neither refused attempt may keep that slot, or the overlay could not open after one
    // pair is closed.
    EXPECT_EQ(keys({KEY_RESIZE_CORNER}), -1);
    EXPECT_EQ(window_top_index(), 19);
    EXPECT_EQ(window_current(), ws[8]);
    close_window_pair();
    EXPECT_EQ(keys({KEY_MOVE_CORNER}), 0) << "the overlay's two windows fit again";
    // Closing a pair brought the top index from 19 to 17, and the overlay's two windows bring it
    // back to 19.
    EXPECT_EQ(window_top_index(), 19);
    keys({KEY_ESC});
    EXPECT_EQ(window_top_index(), 17);
}

TEST_F(Pairs, TextModeOutlineIsDrawnWithBoxCharacters) {
    start(3, 640, 200, 8, 8);
    tmpl.top = 40;
    tmpl.left = 80;
    tmpl.height = 80;
    tmpl.width = 160;
    std::vector<Window *> ws = open(1);
    const std::vector<uint16_t> before = screen_copy();
    keys({KEY_MOVE_CORNER, KEY_RIGHT});
    // Cells: the window is rows 5..14, columns 10..29; the outline one column on.
    EXPECT_EQ(cell_row(5, 11, 3), std::string("\xDA\xC4\xC4"));
    // The outline is 20 columns wide, so starting at column 11 it ends at column 30, where the
    // corner is expected.
    EXPECT_EQ(cell_row(5, 29, 2), std::string("\xC4\xBF"));
    EXPECT_EQ(cell_row(14, 11, 1), std::string("\xC0"));
    EXPECT_EQ(cell_row(14, 30, 1), std::string("\xD9"));
    EXPECT_EQ(cell_row(9, 11, 1), std::string("\xB3"));
    // Only the low four bits, the foreground colour, are compared; the background is left open.
    EXPECT_EQ(cell_attr(9, 11) & 0x0F, 0x0F) << "in colour 15";
    keys({KEY_ESC});
    EXPECT_TRUE(screen_copy() == before) << "every cell comes back";
    keys({KEY_MOVE_CORNER, KEY_RIGHT, KEY_ENTER});
    EXPECT_EQ(geometry(ws[0]), (Geometry{40, 88, 80, 160}));
}

TEST_F(Pairs, AltDigitsAndClicksRaisePairs) {
    start();
    std::vector<Window *> ws = open(3);
    // Tiling sets the three windows side by side, so each can be reached by a click. It leaves the
    // stacking order alone, and the last one opened is still current.
    ASSERT_EQ(wm_tile_command(), 0);
    redraw_all();
    EXPECT_EQ(window_current(), ws[2]);
    EXPECT_EQ(keys({KEY_ALT_1}), 0);
    EXPECT_EQ(window_current(), ws[0]) << "Alt-1 raises the first window's pair";
    // A pair is raised as a whole. If the content window came up alone, another pair's strip would
    // lie below it.
    EXPECT_EQ(window_at(window_top_index() - 1)->menu, &g_base_menu) << "with its strip right below it";
    EXPECT_TRUE(ws[0]->state & WS_ACTIVE);
    EXPECT_FALSE(ws[2]->state & WS_ACTIVE);
    // The scan code is in the high byte, so adding 0x300 moves three digits on from Alt-1. The
    // three open windows answer only to 1, 2 and 3.
    EXPECT_EQ(keys({KEY_ALT_1 + 0x300}), -1) << "Alt-4: no window carries it";
    EXPECT_EQ(host.bells(), 1);
    EXPECT_EQ(window_current(), ws[0]);
    // A click on another window raises it; a click on the bare desktop rings.
    mouse_on(0, 0);
    click(ws[1]->top + 40, ws[1]->left + 40);
    EXPECT_EQ(window_current(), ws[1]);
    click(400, 600);
    EXPECT_EQ(window_current(), ws[1]);
    EXPECT_EQ(host.bells(), 2);
}

} // namespace

namespace {

const char *g_report = nullptr;
// Hands out whatever the test put in g_report and returns the message number for the title, or 0
// when there is nothing to report.
int report_hook(const char **text) {
    *text = g_report;
    return g_report ? MSG_INFO_TITLE : 0;
}

TEST_F(WmTest, ReceiverReportShowsItsTextInABox) {
    start();
    wm_receiver_report = nullptr;
    EXPECT_EQ(keys({KEY_RECEIVER_REPORT}), -1) << "no receiver installed";
    EXPECT_EQ(window_top_index(), 1);
    wm_receiver_report = report_hook;
    // The hook is now installed, but g_report is still null, so it returns 0 and no box opens.
    EXPECT_EQ(keys({KEY_RECEIVER_REPORT}), -1) << "nothing to report";
    EXPECT_EQ(window_top_index(), 1);
    g_report = "scan7";
    keys({KEY_RECEIVER_REPORT});
    EXPECT_EQ(window_top_index(), 3) << "the box is open";
    // The reported string is also what msg_text returns for this number while the box is open.
    EXPECT_STREQ(msg_text(MSG_WM_REPORT_TEXT), "scan7");
    EXPECT_EQ(host.bells(), 3) << "each refusal and the box ring once";
    // The hook is a global pointer that TearDown leaves alone, so it is cleared here for the tests
    // that follow.
    wm_receiver_report = nullptr;
    g_report = nullptr;
}

} // namespace
