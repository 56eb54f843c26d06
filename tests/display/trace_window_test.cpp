// The trace-table window: cursor keys, scrolling, zoom with its limits and
// the aspect lock, zoom to a box, unit zoom, the hit test and update slots,
// the display commands, and the window running in the toolkit's main loop.
#include "data/native.h"
#include "display/display_messages.h"
#include "display/selection.h"
#include "display/zoom.h"
#include "trace_window_fixture.h"

#include <filesystem>
#include <string>

namespace {

using namespace tw_test;

struct Step {
    int key, raw;    // raw 0: as the key
    int row, sample; // cursor afterwards
};

class KeyTest : public TraceWindowTest {
protected:
    void steps(const std::vector<Step> &list) {
        int n = 0;
        for (const Step &s : list) {
            key(s.key, s.raw);
            EXPECT_EQ(row_of(ds->cursor_trace), s.row) << "step " << n << " key 0x" << std::hex << s.key;
            EXPECT_EQ(ds->cursor_sample, s.sample) << "step " << n << " key 0x" << std::hex << s.key;
            EXPECT_TRUE(ds->has_data) << "step " << n;
            ++n;
        }
    }
};

TEST_F(KeyTest, CursorKeysMoveThroughTracesAndSamples) {
    make(12, 200); // 12 rows of 16 pixels fit the 400-pixel window
    attach();
    paint();
    pick(0, 0);
    steps({
        {KEY_RIGHT, 0, 0, 1},
        {KEY_RIGHT, 0, 0, 2},
        {KEY_DOWN, 0, 1, 2},
        {KEY_PGDN, 0, 2, 3},
        {KEY_END, 0, 3, 2},
        {KEY_HOME, 0, 2, 1},
        {KEY_PGUP, 0, 1, 2},
        {KEY_UP, 0, 0, 2},
        {KEY_UP, 0, 0, 2}, // the top trace: no further
        {KEY_LEFT, 0, 0, 1},
        {KEY_LEFT, 0, 0, 0},
        {KEY_LEFT, 0, 0, 0}, // not before the first sample
        {KEY_HOME, 0, 0, 0}, // neither row nor sample can go back
        {KEY_CTRL_END, 0, 11, 0},
        {KEY_DOWN, 0, 11, 0}, // the bottom trace: no further
        {KEY_CTRL_HOME, 0, 0, 0},
    });
    EXPECT_EQ(w.redraw, 0) << "cursor moves repaint nothing";
}

TEST_F(KeyTest, RightStopsAtTheLastVisibleSample) {
    make(3, 700);
    attach(0, 0, 400, 100); // 100 samples across
    paint();
    pick(0, 98);
    steps({{KEY_RIGHT, 0, 0, 99}, {KEY_RIGHT, 0, 0, 99}, {KEY_DOWN, 0, 1, 99}});
}

TEST_F(KeyTest, MovingOntoAShorterTraceKeepsTheCursorOnIt) {
    make_rows({std::vector<int32_t>(300, 1), std::vector<int32_t>(50, 2)});
    attach();
    paint();
    pick(0, 200);
    steps({{KEY_DOWN, 0, 1, 49}});
}

TEST_F(KeyTest, ScrollKeysAndPages) {
    make(40, 1000); // 25 rows and 640 samples fit
    attach();
    paint();
    pick(0, 0);
    struct Case {
        int key, raw;
        int scroll, top_row, cursor_row;
        bool redraw;
    };
    static const Case cases[] = {
        {KEY_CTRL_RIGHT, 0, 1, 0, 0, true},  {KEY_CTRL_LEFT, 0, 0, 0, 0, true},
        {KEY_CTRL_LEFT, 0, 0, 0, 0, false}, // not below 0
        {KEY_CTRL_PGDN, 0, 0, 24, 24, true}, {KEY_CTRL_PGUP, 0, 0, 0, 0, true},
        {KEY_CTRL_DOWN, 0, 0, 1, 1, true},   {KEY_CTRL_UP, 0, 0, 0, 0, true},
        {KEY_CTRL_UP, 0, 0, 0, 0, false},                                       // the first trace is on top already
        {KEY_CTRL_END, 0, 0, 15, 39, true},  {KEY_HOME, 0x47E0, 0, 0, 0, true}, // grey Home: as Ctrl+Home
        {KEY_PGDN, 0x51E0, 0, 24, 24, true},                                    // grey PgDn: as Ctrl+PgDn
    };
    int n = 0;
    for (const Case &c : cases) {
        w.redraw = 0;
        key(c.key, c.raw);
        EXPECT_EQ(ds->scroll, c.scroll) << "case " << n;
        EXPECT_EQ(row_of(ds->top_trace), c.top_row) << "case " << n;
        EXPECT_EQ(row_of(ds->cursor_trace), c.cursor_row) << "case " << n;
        EXPECT_EQ(w.redraw == WR_ALL, c.redraw) << "case " << n;
        if (w.redraw) paint(); // the bottom trace follows the paint
        ++n;
    }
}

TEST_F(KeyTest, ScrollStopsWithTheLastSampleAtTheRightEdge) {
    make(3, 1000);
    attach();
    paint();
    pick(0, 0);
    ds->scroll = 359;
    key(KEY_CTRL_RIGHT);
    EXPECT_EQ(ds->scroll, 360);
    key(KEY_CTRL_RIGHT);
    EXPECT_EQ(ds->scroll, 360);
    // The cursor sample was scrolled off: it follows onto the first visible one.
    EXPECT_EQ(ds->cursor_sample, 360);
    EXPECT_TRUE(ds->has_data);
}

TEST_F(KeyTest, ZoomKeysWithLimitsAndTheAspectLock) {
    make(5, 100);
    attach();
    paint();
    pick(0, 0);
    struct Case {
        const char *what;
        int zx, zy, lock;
        int key, raw;
        int want_x, want_y;
        bool redraw;
    };
    static const Case cases[] = {
        {"M", 1, 1, 0, 'M', 0x324D, 2, 2, true},
        {"m typed", 3, 4, 0, 'M', 0x326D, 2, 3, true},
        {"m from the zoom button", 3, 4, 0, 'm', MOUSE_RELEASE, 2, 3, true},
        {"M from the zoom button", 3, 4, 0, 'M', MOUSE_RELEASE, 4, 5, true},
        {"M locked", 2, 5, 1, 'M', 0x324D, 6, 6, true},
        {"m locked", 2, 5, 1, 'M', 0x326D, 4, 4, true},
        {"X", 1, 1, 0, 'X', 0x2D58, 2, 1, true},
        {"x", 2, 1, 0, 'X', 0x2D78, 1, 1, true},
        {"X from the zoom button", 2, 1, 0, 'X', MOUSE_RELEASE, 3, 1, true},
        {"Y", 1, 1, 0, 'Y', 0x1559, 1, 2, true},
        {"y", 1, 2, 0, 'Y', 0x1579, 1, 1, true},
        {"X at 100", 100, 1, 0, 'X', 0x2D58, 100, 1, false},
        {"x at 1", 1, 1, 0, 'X', 0x2D78, 1, 1, false},
        {"M at 100 and 1", 100, 1, 0, 'M', 0x324D, 100, 2, true},
        {"M locked at 100", 100, 100, 1, 'M', 0x324D, 100, 100, false},
    };
    for (const Case &c : cases) {
        set_view(VIEW_X_ZOOM, c.zx);
        set_view(VIEW_Y_ZOOM, c.zy);
        set_view(VIEW_ASPECT_LOCK, c.lock);
        w.redraw = 0;
        EXPECT_EQ(key(c.key, c.raw), 1) << c.what;
        EXPECT_EQ(view(VIEW_X_ZOOM), c.want_x) << c.what;
        EXPECT_EQ(view(VIEW_Y_ZOOM), c.want_y) << c.what;
        EXPECT_EQ(w.redraw == WR_ALL, c.redraw) << c.what;
        EXPECT_EQ(view(VIEW_ROW_HEIGHT), std::min(255, c.want_y * 16)) << c.what;
    }
}

TEST_F(KeyTest, ZoomKeepsTheCursorInView) {
    make(40, 1000);
    attach();
    paint();
    pick(20, 500);
    key('X', 0x2D58); // 320 samples across: sample 500 would be off the right edge
    EXPECT_EQ(ds->scroll, 340);
    EXPECT_TRUE(ds->has_data);
    EXPECT_EQ(ds->cursor_sample, 500);
    paint();
    key('Y', 0x1559); // 12 rows of 32 pixels: row 20 would be below the window
    EXPECT_EQ(row_of(ds->top_trace), 20);
    EXPECT_TRUE(ds->has_data);
    EXPECT_EQ(row_of(ds->cursor_trace), 20);
}

TEST_F(KeyTest, KeysThatDoNotApplyAreNotHandled) {
    make(3, 100);
    attach();
    paint();
    pick(0, 0);
    EXPECT_EQ(key('Q'), 0);
    EXPECT_EQ(key(KEY_ENTER), 0);
    EXPECT_EQ(key(KEY_ESC), 0);
    EXPECT_EQ(w.redraw, 0);
}

TEST_F(KeyTest, ZoomToABox) {
    make(10, 200);
    attach(0, 0, 400, 640);
    struct Case {
        const char *what;
        int type, lock, rows, samples;
        int want_x, want_y;
    };
    static const Case cases[] = {
        {"64 samples by 3 waveform rows", 0, 0, 3, 64, 10, 6},
        {"the same, locked", 0, 1, 3, 64, 10, 10},
        {"3 filled rows", 2, 0, 3, 64, 10, 44},
        {"3 colour-band rows", 1, 0, 3, 64, 10, 100},
        {"one sample", 0, 0, 1, 1, 100, 13},
    };
    for (const Case &c : cases) {
        set_view(VIEW_KIND, c.type);
        set_view(VIEW_ASPECT_LOCK, c.lock);
        set_view(VIEW_X_ZOOM, 1);
        set_view(VIEW_Y_ZOOM, 1);
        ASSERT_EQ(zoom_to_box(&w, trace(4), 30, c.rows, c.samples), 0) << c.what;
        EXPECT_EQ(view(VIEW_X_ZOOM), c.want_x) << c.what;
        EXPECT_EQ(view(VIEW_Y_ZOOM), c.want_y) << c.what;
        EXPECT_EQ(view(VIEW_ROW_HEIGHT), std::min(255, c.want_y * 16)) << c.what;
        EXPECT_EQ(row_of(ds->top_trace), 4) << c.what;
        EXPECT_EQ(ds->scroll, 30) << c.what;
        EXPECT_EQ(ds->cursor_sample, 30) << c.what;
    }
    EXPECT_EQ(zoom_to_box(&w, trace(4), 30, 0, 5), -1);
    EXPECT_EQ(zoom_to_box(&w, trace(4), 30, 2, -29), -1);
}

TEST_F(KeyTest, UnitZoomPutsEverythingBack) {
    make(40, 1000);
    attach();
    paint();
    pick(3, 5);
    set_view(VIEW_X_ZOOM, 7);
    set_view(VIEW_Y_ZOOM, 3);
    ds->scroll = 100;
    ds->top_trace = static_cast<int16_t>(trace(3));
    ASSERT_EQ(zoom_reset(&w), 0);
    EXPECT_EQ(view(VIEW_X_ZOOM), 1);
    EXPECT_EQ(view(VIEW_Y_ZOOM), 1);
    EXPECT_EQ(view(VIEW_ROW_HEIGHT), 16);
    EXPECT_EQ(ds->scroll, 0);
    EXPECT_EQ(ds->top_trace, ds->first_trace);
    EXPECT_EQ(ds->cursor_trace, ds->first_trace);
    EXPECT_EQ(ds->cursor_sample, 0);
    EXPECT_EQ(w.redraw, WR_ALL);
}

TEST_F(KeyTest, HitTestPicksAndUpdateMovesTheCursor) {
    make(12, 200);
    attach();
    paint();
    pick(0, 0);
    EXPECT_EQ(trace_window_hit(&w, 3 * 16 + 5, 20), 1);
    EXPECT_EQ(row_of(ds->selected_trace), 3);
    EXPECT_EQ(ds->picked_sample, 20);
    EXPECT_EQ(row_of(ds->cursor_trace), 0) << "the hit test only picks";
    EXPECT_EQ(trace_window_update(&w), 1);
    EXPECT_EQ(row_of(ds->cursor_trace), 3);
    EXPECT_EQ(w.pointer_y, 48);
    EXPECT_EQ(w.pointer_x, 20);
    EXPECT_EQ(trace_window_hit(&w, 3 * 16 + 9, 20), 0) << "the cursor's own sample";
    EXPECT_EQ(trace_window_hit(&w, 5, 300), 0) << "past the end of the trace";
    EXPECT_EQ(trace_window_hit(&w, 399, 20), 0) << "below the last trace";
    EXPECT_EQ(trace_window_hit(&w, -1, 20), 0);
    EXPECT_EQ(row_of(ds->selected_trace), 3);
}

TEST_F(KeyTest, DisplayCommandsInstallTheirCursors) {
    make(5, 100);
    attach();
    struct Case {
        int type;
        WindowProc shape;
    };
    static const Case cases[] = {{1, cursor_cross}, {2, cursor_trace_filled}, {0, cursor_trace}};
    for (const Case &c : cases) {
        w.redraw = 0;
        EXPECT_EQ(trace_window_set_display(&w, c.type), 0);
        EXPECT_EQ(view(VIEW_KIND), c.type);
        EXPECT_EQ(w.item_draw_slot, c.shape);
        EXPECT_EQ(w.redraw, WR_ALL);
    }
    EXPECT_EQ(trace_window_set_display(&w, 3), -1);
    EXPECT_EQ(view(VIEW_KIND), 0);
    EXPECT_EQ(trace_window_set_order(&w, 1), 0);
    EXPECT_EQ(view(VIEW_COEF_ORDER), 1);
}

// --- in the toolkit -----------------------------------------------------------------------

class TraceUi : public TraceUiTest {};

TEST_F(TraceUi, ShippedMessagesCoverEveryDisplayNumber) {
    for (int n : DISPLAY_MESSAGE_NUMBERS) EXPECT_STRNE(msg_text(n), "") << "message " << n;
}

TEST_F(TraceUi, OpensAsAPairWithTheTraceStripAndAHotkey) {
    make(12, 200);
    Window *tw = open();
    ASSERT_NE(tw, nullptr);
    EXPECT_EQ(window_top_index(), 3);
    EXPECT_EQ(trace_window_current(), tw);
    EXPECT_EQ(trace_dataset_current(), ds);
    EXPECT_EQ(window_at(2)->menu, &trace_menu);
    EXPECT_EQ(tw->hotkey, KEY_ALT_1);
    ASSERT_EQ(trace_window_status(tw), 1);
    EXPECT_STREQ(ui_text, "1 - WAVES.rvl");
    EXPECT_TRUE(ds->has_data) << "the cursor shows on the first sample";
    EXPECT_EQ(ds->cursor_trace, ds->first_trace);
    EXPECT_TRUE(cursor_shown_in(tw));
}

TEST_F(TraceUi, ACursorMoveRedrawsOnlyWhatTheCursorCovers) {
    make(12, 200);
    Window *tw = open();
    ASSERT_NE(tw, nullptr);
    const int x0 = tw->inner_left + tw->pointer_x, y0 = tw->inner_top + tw->pointer_y;
    const std::vector<uint8_t> before = screen();
    EXPECT_EQ(type(0x4D00), 0); // Right
    EXPECT_EQ(ds->cursor_sample, 1);
    const std::vector<uint8_t> after = screen();
    // Every changed pixel lies on the old or the new cursor: the row's
    // 16-pixel band from 8 left of the old column to 8 right of the new one.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            GfxAddress a = gfx_pixel_address(x, y, 0);
            bool changed = false;
            for (int p = 0; p < 4; ++p)
                changed |= ((before[p * 38400 + a.offset] ^ after[p * 38400 + a.offset]) & a.mask) != 0;
            if (changed) {
                EXPECT_TRUE(x >= x0 - 8 && x <= x0 + 1 + 8 && y >= y0 && y < y0 + 16)
                    << "pixel (" << x << ", " << y << ") changed";
            }
        }
    EXPECT_GT(differing_pixels(before, after), 0);
}

TEST_F(TraceUi, KeysZoomAndSwitchTheDisplayThroughTheMainLoop) {
    make(12, 200);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(type(0x2D58), 0); // X
    EXPECT_EQ(view(VIEW_X_ZOOM), 2);
    EXPECT_EQ(type(0x2D78), 0); // x
    EXPECT_EQ(view(VIEW_X_ZOOM), 1);
    EXPECT_EQ(type(0x0332), 0); // 2: colour bands
    EXPECT_EQ(view(VIEW_KIND), 1);
    EXPECT_EQ(window_current()->item_draw_slot, cursor_cross);
    EXPECT_EQ(type(0x0331), 0); // 1: waveform rows again
    EXPECT_EQ(view(VIEW_KIND), 0);
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(TraceUi, ZoomToABoxChosenWithKeys) {
    make(12, 200);
    ASSERT_NE(open(), nullptr);
    type(0x2F00); // Alt-V: the view menu becomes the strip's current branch
    type(0x2C5A); // Z
    ASSERT_TRUE(selection_active());
    EXPECT_EQ(window_at(2)->menu, selection_menu());
    type(0x1C0D); // Enter: anchor at row 0, sample 0
    EXPECT_EQ(selection_phase(), SELECTION_CORNER);
    for (int k = 0; k < 2; ++k) type(0x5000); // Down
    type(0x1C0D);                             // Enter: the box ends at the cursor
    EXPECT_FALSE(selection_active());
    EXPECT_EQ(window_at(2)->menu, &trace_menu);
    // 16 samples (the corner started 15 beyond the anchor) by 3 rows.
    EXPECT_EQ(view(VIEW_X_ZOOM), (8 + window_current()->inner_width) / 16);
    EXPECT_EQ(view(VIEW_Y_ZOOM), (32 + window_current()->inner_height) / 64);
    EXPECT_EQ(host.bells(), 0);
}

// The mouse through the driver: a press inside the rows picks, a release on
// a zoom button zooms, a click in selection mode fixes the corners.
class TraceMouse : public TraceUi {
protected:
    void SetUp() override {
        TraceUi::SetUp();
        mouse_driver_install(true);
        g_mouse_present = 1;
        mouse_call(0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        pointer_setup();
    }
    // One pass per press and per release at absolute (x, y).
    void click(int x, int y) {
        mouse_host_move(x, y);
        mouse_host_button(0, true);
        main_loop_pass();
        mouse_host_button(0, false);
        main_loop_pass();
    }
};

TEST_F(TraceMouse, ClicksPickZoomAndSelect) {
    make(12, 200);
    Window *tw = open();
    ASSERT_NE(tw, nullptr);
    click(tw->inner_left + 20, tw->inner_top + 3 * 16 + 5);
    EXPECT_EQ(row_of(ds->cursor_trace), 3);
    EXPECT_EQ(ds->cursor_sample, 20);
    EXPECT_EQ(tw->pointer_x, 20);
    // The x zoom-in button at the bottom edge, fifth cell.
    click(tw->left + 4 * 8 + 3, tw->top + tw->height - 5);
    EXPECT_EQ(view(VIEW_X_ZOOM), 2);
    click(tw->left + 3 * 8 + 3, tw->top + tw->height - 5); // and out again
    EXPECT_EQ(view(VIEW_X_ZOOM), 1);
    // Zoom to a box: Alt-V, Z, then two clicks.
    type(0x2F00);
    type(0x2C5A);
    ASSERT_TRUE(selection_active());
    click(tw->inner_left + 10, tw->inner_top + 2 * 16 + 3);
    EXPECT_EQ(selection_phase(), SELECTION_CORNER);
    click(tw->inner_left + 73, tw->inner_top + 4 * 16 + 3);
    EXPECT_FALSE(selection_active());
    EXPECT_EQ(row_of(ds->top_trace), 2);
    EXPECT_EQ(ds->scroll, 10);
    EXPECT_EQ(view(VIEW_X_ZOOM), (32 + tw->inner_width) / 64);
    EXPECT_EQ(view(VIEW_Y_ZOOM), (32 + tw->inner_height) / 64);
}

TEST_F(TraceUi, WithoutRoomForThePairTheDataSetStaysTheCallers) {
    make(4, 100);
    std::vector<Window *> taken;
    while (Window *x = window_new(&g_menu_strip_template)) taken.push_back(x);
    EXPECT_EQ(trace_window_open(ds), TRACE_WINDOW_ERR);
    EXPECT_EQ(window_top_index(), 1) << "nothing stays open";
    for (Window *x : taken) window_release(x);
    EXPECT_EQ(row_of(ds->first_trace), 0) << "the data set is still whole";
    EXPECT_NE(open(), nullptr);
}

TEST_F(TraceUi, EscClosesTheWindowAndFreesTheDataSet) {
    const long live = mem_live_blocks();
    make(4, 100);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(type(0x011B), 0); // Esc
    EXPECT_EQ(window_top_index(), 1);
    EXPECT_EQ(mem_live_blocks(), live);
}

TEST_F(TraceUi, CommandsStillToComeSayTheyAreNotAvailable) {
    make(4, 100);
    ASSERT_NE(open(), nullptr);
    type(0x2F00);                // Alt-V
    EXPECT_EQ(type(0x1E41), -1); // A: the view settings form comes later
    EXPECT_EQ(window_top_index(), 5) << "a message box pair above the window";
    type(0x011B);
    EXPECT_EQ(window_top_index(), 3);
}

// A data set read lazily from its file, four times larger than the memory
// budget: a paint reads only the rows it shows and hands each back, Ctrl+End
// reaches the last trace, and the pictures are those painted with memory to
// spare.
class LargeSetTest : public TraceWindowTest {
protected:
    std::string dir;
    std::size_t budget_before = 0;
    void SetUp() override {
        TraceWindowTest::SetUp();
        budget_before = mem_budget();
        char tmpl[] = "/tmp/rvl_large_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(dos_mount('D', dir.c_str()), 0);
    }
    void TearDown() override {
        mem_set_budget(budget_before);
        TraceWindowTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    int loaded() const {
        int n = 0;
        const NodeEntry *t = ds->directory.entries;
        for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE))
            n += t[i].block != nullptr;
        return n;
    }
    // A command of its own, as the main loop runs it: nothing is held before it.
    int command_key(int code) {
        mem_settle();
        return key(code);
    }
};

TEST_F(LargeSetTest, PaintsOnlyVisibleRowsAndReachesTheEndWithinTheBudget) {
    constexpr int COUNT = 600, LENGTH = 1024; // 2,090-byte blocks, about 1.25 MB
    make(COUNT, LENGTH);
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "D:\\");
    mem_settle();
    ASSERT_EQ(dataset_save_native(ds), 0); // now read lazily from D:\WAVES.rvl
    EXPECT_LT(loaded(), 3);
    attach(0, 0, 400, 640); // 25 rows of 16 pixels
    mem_set_budget(mem_in_use() + 300 * 1024);
    mem_reset_peak();

    struct View {
        int16_t kind, zoom_y;
    };
    for (View v : {View{VIEW_TYPE_WAVEFORM, 1}, View{VIEW_TYPE_BANDS, 1}, View{VIEW_TYPE_FILLED, 1}}) {
        set_view(VIEW_KIND, v.kind);
        set_view(VIEW_Y_ZOOM, v.zoom_y);
        command_key(KEY_CTRL_HOME);
        mem_settle();
        gfx_fill_rect(0, 0, BG, 480, 639);
        ASSERT_EQ(trace_window_paint(&w, ds), 0) << "kind " << v.kind;
        // Bands at zoom 1 show 400 rows, more than the budget holds at once.
        if (v.kind == VIEW_TYPE_WAVEFORM) { EXPECT_LE(loaded(), 27); }
        std::vector<uint8_t> tight_top = screen();
        gfx_fill_rect(0, 0, BG, 480, 639);
        EXPECT_GT(differing_pixels(screen(), tight_top), 2000) << "kind " << v.kind; // rows were painted

        EXPECT_EQ(command_key(KEY_CTRL_END), 1);
        mem_settle();
        gfx_fill_rect(0, 0, BG, 480, 639);
        ASSERT_EQ(trace_window_paint(&w, ds), 0) << "kind " << v.kind;
        EXPECT_EQ(ds->bottom_trace, ds->last_trace) << "kind " << v.kind;
        std::vector<uint8_t> tight_end = screen();
        EXPECT_LE(mem_peak(), mem_budget());

        // The same two pictures with memory to spare.
        mem_set_budget(budget_before);
        command_key(KEY_CTRL_HOME);
        gfx_fill_rect(0, 0, BG, 480, 639);
        ASSERT_EQ(trace_window_paint(&w, ds), 0);
        EXPECT_EQ(differing_pixels(screen(), tight_top), 0) << "kind " << v.kind;
        command_key(KEY_CTRL_END);
        gfx_fill_rect(0, 0, BG, 480, 639);
        ASSERT_EQ(trace_window_paint(&w, ds), 0);
        EXPECT_EQ(differing_pixels(screen(), tight_end), 0) << "kind " << v.kind;
        mem_settle();
        mem_set_budget(mem_in_use() + 300 * 1024);
        mem_reset_peak();
    }
}

} // namespace
