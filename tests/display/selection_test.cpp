// Selection mode: phases and prompts, the completion's arguments by kind,
// Esc stepping back, select all, and carrying the selection to another
// window with Alt+digit.
#include "display/selection.h"
#include "trace_window_fixture.h"

namespace {

using namespace tw_test;

// Drives a selection from its start through anchor and corner to the completion, and checks the
// arguments that arrive there. The callback record puts them into the shared g_call, which SetUp
// clears, so a test reads the outcome from it after a command returns. The fixture opens a window
// of 12 rows and 200 samples. cursor_to has to run before selection_enter_command, which takes the
// point under the cursor as anchor or corner depending on the phase.
struct Call {
    int count = 0;
    int first_trace = 0, first_sample = 0, rows = 0, samples = 0;
};
Call g_call;

// The count tells a call that never came from one whose arguments are zero.
int record(int first_trace, int first_sample, int rows, int samples) {
    ++g_call.count;
    g_call.first_trace = first_trace;
    g_call.first_sample = first_sample;
    g_call.rows = rows;
    g_call.samples = samples;
    return 0;
}

constexpr int TITLE = 217, ANCHOR = 218, CORNER = 219;
// Handed to selection_start with a count of 1; this entry is what makes the A key run
// selection_all_command during a selection.
const MenuItem kSelectAll[] = {{'A', 58, selection_all_command, nullptr}};

class SelectionTest : public TraceUiTest {
protected:
    Window *tw = nullptr;

    void SetUp() override {
        TraceUiTest::SetUp();
        g_call = Call{};
        make(12, 200);
        tw = open();
        ASSERT_NE(tw, nullptr);
    }
    void TearDown() override {
        // A test that stops half way would leave its selection active, and the next
        // selection_start would be refused.
        selection_cancel();
        TraceUiTest::TearDown();
    }
    void start(int kind) {
        ASSERT_EQ(selection_start(TITLE, ANCHOR, CORNER, kind, record, kSelectAll, 1), SELECTION_OK);
    }
    // Moves the cursor of the current window to (row, sample).
    void cursor_to(int row, int sample) {
        // trace(row) turns a row number into the data set's own trace index. The two fields only
        // name the position; the update below moves the cursor there.
        ds->selected_trace = static_cast<int16_t>(trace(row));
        ds->picked_sample = static_cast<int16_t>(sample);
        ASSERT_EQ(trace_window_update(tw), 1);
    }
};

TEST_F(SelectionTest, CompletionArgumentsByKind) {
    struct Case {
        int kind;
        int first_row, first_sample, rows, samples;
    };
    // The anchor is (5, 40) and the corner (2, 10), so both run backwards. The extents count both
    // ends: 5 - 2 + 1 = 4 rows and 40 - 10 + 1 = 31 samples, starting at the smaller row and
    // sample. The signed kind keeps the direction, 10 - 40 + 1 = -29, and the ellipse keeps the
    // anchor as its first point.
    static const Case cases[] = {
        {SELECT_RECT, 2, 10, 4, 31},    {SELECT_BOX, 2, 10, 4, 31},     {SELECT_ROWS, 2, 10, 4, 31},
        {SELECT_SIGNED, 2, 10, 4, -29}, {SELECT_ELLIPSE, 5, 40, 4, 31},
    };
    for (const Case &c : cases) {
        g_call = Call{};
        start(c.kind);
        cursor_to(5, 40);
        ASSERT_EQ(selection_enter_command(), SELECTION_OK);
        EXPECT_EQ(selection_phase(), SELECTION_CORNER);
        EXPECT_EQ(selection_prompt(), CORNER);
        cursor_to(2, 10);
        EXPECT_EQ(selection_enter_command(), 0);
        EXPECT_FALSE(selection_active());
        ASSERT_EQ(g_call.count, 1) << "kind " << c.kind;
        EXPECT_EQ(row_of(g_call.first_trace), c.first_row) << "kind " << c.kind;
        EXPECT_EQ(g_call.first_sample, c.first_sample) << "kind " << c.kind;
        EXPECT_EQ(g_call.rows, c.rows) << "kind " << c.kind;
        EXPECT_EQ(g_call.samples, c.samples) << "kind " << c.kind;
        EXPECT_EQ(tw->item_draw_slot, cursor_trace) << "the default cursor is back";
        EXPECT_FALSE(tw->flags & WF_MODAL);
        EXPECT_EQ(window_at(2)->menu, &trace_menu);
        EXPECT_FALSE(cursor_anchor_of(ds, nullptr, nullptr));
    }
}

TEST_F(SelectionTest, AnEmptySignedExtentEndsWithoutACall) {
    start(SELECT_SIGNED);
    cursor_to(3, 40);
    selection_enter_command();
    // One sample left of the anchor gives 39 - 40 + 1 = 0, the one signed extent that is empty.
    cursor_to(3, 39);
    EXPECT_EQ(selection_enter_command(), 0);
    EXPECT_FALSE(selection_active());
    EXPECT_EQ(g_call.count, 0);
}

TEST_F(SelectionTest, EscStepsBackThenLeavesWithoutACall) {
    start(SELECT_RECT);
    EXPECT_EQ(window_at(2)->menu, selection_menu());
    EXPECT_TRUE(tw->flags & WF_MODAL);
    cursor_to(5, 40);
    EXPECT_EQ(type(0x1C0D), 0); // Enter
    EXPECT_EQ(selection_phase(), SELECTION_CORNER);
    EXPECT_EQ(tw->item_draw_slot, cursor_sample_pair);
    EXPECT_EQ(type(0x011B), 0); // Esc: back to the anchor
    EXPECT_TRUE(selection_active());
    EXPECT_EQ(selection_phase(), SELECTION_ANCHOR);
    EXPECT_EQ(selection_prompt(), ANCHOR);
    EXPECT_EQ(tw->item_draw_slot, cursor_trace);
    // Stepping back drops the stored anchor as well as the phase.
    EXPECT_FALSE(cursor_anchor_of(ds, nullptr, nullptr));
    EXPECT_EQ(type(0x011B), 0); // Esc: leave
    EXPECT_FALSE(selection_active());
    EXPECT_EQ(g_call.count, 0);
    EXPECT_EQ(window_at(2)->menu, &trace_menu);
    EXPECT_EQ(window_top_index(), 3) << "the window stays open";
}

TEST_F(SelectionTest, SelectAllGivesTheWholeView) {
    start(SELECT_ROWS);
    // Sent while the anchor is still to be placed, so no point is needed first.
    EXPECT_EQ(type(0x1E61), 0); // A
    ASSERT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.first_trace, ds->first_trace);
    EXPECT_EQ(g_call.first_sample, 0);
    EXPECT_EQ(g_call.rows, 12);
    EXPECT_EQ(g_call.samples, 200);
    EXPECT_FALSE(selection_active());
}

TEST_F(SelectionTest, AFailedLoadKeepsTheCorner) {
    start(SELECT_RECT);
    cursor_to(5, 40);
    selection_enter_command();
    cursor_to(2, 10);
    ds->has_data = 0; // the cursor is off the rows
    // Unlike an empty extent, an error keeps the selection alive, and the corner can be entered
    // again.
    EXPECT_EQ(selection_enter_command(), SELECTION_ERR);
    EXPECT_TRUE(selection_active());
    EXPECT_EQ(selection_phase(), SELECTION_CORNER);
    EXPECT_EQ(g_call.count, 0);
}

TEST_F(SelectionTest, AltDigitCarriesTheSelectionOnlyWhilePlacingTheAnchor) {
    DataSet *first = ds;
    Window *first_window = tw;
    ds = nullptr;
    make(6, 100);
    DataSet *second = ds;
    Window *second_window = open();
    ASSERT_NE(second_window, nullptr);
    // The scan code sits in the high byte of a key word, so adding 0x100 goes from Alt+1 (0x7800)
    // to Alt+2 (0x7900), the key typed below.
    ASSERT_EQ(second_window->hotkey, KEY_ALT_1 + 0x100);
    // Back in the first window (Alt-1 raises pairs only with the window manager).
    ds = first;
    tw = first_window;
    // The menu strip lies one index below its window. It is raised first so that the window ends
    // on top.
    ASSERT_EQ(window_raise(window_at(window_index(first_window) - 1)), 0);
    ASSERT_EQ(window_raise(first_window), 0);
    ASSERT_EQ(window_current(), first_window);
    start(SELECT_RECT);
    cursor_to(5, 40);
    type(0x1C0D); // Enter: the corner now
    EXPECT_NE(type(0x7900), 0) << "Alt+2 is refused while placing the second corner";
    EXPECT_EQ(selection_window(), first_window);
    type(0x011B);               // back to the anchor
    EXPECT_EQ(type(0x7900), 0); // Alt+2
    EXPECT_EQ(selection_window(), second_window);
    EXPECT_EQ(window_current(), second_window);
    EXPECT_TRUE(second_window->flags & WF_MODAL);
    EXPECT_FALSE(first_window->flags & WF_MODAL);
    EXPECT_EQ(window_at(window_index(second_window) - 1)->menu, selection_menu());
    EXPECT_EQ(window_at(window_index(first_window) - 1)->menu, &trace_menu);
    ds = second;
    type(0x1E61); // A: everything of the second data set
    // 6 x 100 instead of 12 x 200 shows that the command follows the window the selection was
    // carried to.
    ASSERT_EQ(g_call.count, 1);
    EXPECT_EQ(g_call.rows, 6);
    EXPECT_EQ(g_call.samples, 100);
    EXPECT_EQ(g_call.first_trace, second->first_trace);
}

TEST_F(SelectionTest, ClosingTheWindowEndsItsSelection) {
    start(SELECT_RECT);
    // Called directly while the window stays open, so that its menu can still be checked
    // afterwards.
    selection_forget(tw);
    EXPECT_FALSE(selection_active());
    EXPECT_EQ(window_at(2)->menu, &trace_menu);
    // The first start succeeds only if nothing of the forgotten selection is left; the second
    // meets the first and is refused. A null menu with a count of 0 is accepted.
    EXPECT_EQ(selection_start(TITLE, ANCHOR, CORNER, SELECT_RECT, record, nullptr, 0), SELECTION_OK);
    EXPECT_EQ(selection_start(TITLE, ANCHOR, CORNER, SELECT_RECT, record, nullptr, 0), SELECTION_ERR)
        << "one selection at a time";
}

} // namespace
