// Window pairs and message boxes: colours by depth, hotkeys, box placement,
// buttons and their regions, closing by key and by click.
#include "ui/form.h"
#include "ui/ui_messages.h"
#include "ui_fixture.h"

namespace {

using PairTest = UiTest;

// A non-modal content window for stacking pairs.
Window content_template() {
    Window t = g_form_template;
    t.flags = WF_TOP | WF_SIDES | WF_BOTTOM;
    t.top = 64;
    t.left = 64;
    t.height = 96;
    t.width = 160;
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

TEST_F(PairTest, ColoursCycleThroughTheTriplesAndHotkeysRunOut) {
    start();
    Window t = content_template();
    EXPECT_EQ(window_at(1)->normal, g_config.attrib[0].normal) << "the base window takes ATTRIB1";
    const int expect_set[] = {1, 2, 3, 0, 1, 2, 3, 0, 1}; // strips at 2, 4, 6, ...
    for (int pair = 0; pair < 9; ++pair) {
        ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0) << "pair " << pair + 2;
        Window *w = window_current();
        const AttribTriple &a = g_config.attrib[expect_set[pair]];
        EXPECT_EQ(w->highlight, a.highlight) << "pair " << pair + 2;
        EXPECT_EQ(w->normal, a.normal);
        EXPECT_EQ(w->emphasis, a.emphasis);
        EXPECT_EQ(w->hotkey, 0x7800 + 0x100 * pair) << "pair " << pair + 2;
        EXPECT_TRUE(w->state & WS_ACTIVE);
        EXPECT_FALSE(window_at(window_top_index() - 2)->state & WS_ACTIVE) << "the pair below went inactive";
    }
    EXPECT_EQ(window_top_index(), 19);
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), -1) << "the pool of 20 is full";
    EXPECT_EQ(window_top_index(), 19) << "a pair that cannot open leaves nothing behind";
    close_window_pair();
    close_window_pair();
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    EXPECT_EQ(window_current()->hotkey, 0x7F00) << "the lowest free code again";
    EXPECT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    EXPECT_EQ(window_current()->hotkey, 0x8000);
    // Every Alt-digit is taken now: a pair opened on top of these would get
    // none (the pool of 20 stops it first, so the rule is checked directly).
    Window extra = content_template();
    extra.hotkey = 0;
    ASSERT_GE(window_push(&extra), 0);
    window_hotkey_assign();
    EXPECT_EQ(extra.hotkey, 0) << "no free Alt-digit for a tenth pair";
    window_remove(&extra);
}

int g_button_ran = 0;
int run_o() {
    g_button_ran = 'O';
    return 0;
}
int run_esc() {
    g_button_ran = 27;
    return 0;
}

TEST_F(PairTest, MessageBoxButtonsRegionsAndClosing) {
    start();
    mouse_on(0, 0);
    MenuItem buttons[] = {
        {'O', MSG_BUTTON_CONTINUE, run_o, nullptr},
        {KEY_ESC, 0, run_esc, nullptr},
    };
    Menu list = {2, 0, 0, 0, 0, -1, nullptr, buttons};
    msgbox_prepare(MSG_INFO_TITLE, MSG_INFO_TEXT, 0, -1, &list);
    const HotRegion *r = msgbox_regions();
    EXPECT_EQ(r[0].key, 'O');
    EXPECT_EQ(r[0].event, MOUSE_PRESS);
    EXPECT_EQ(r[0].decoration, -MSG_BUTTON_CONTINUE);
    EXPECT_EQ(r[0].left, 16);
    EXPECT_EQ(r[0].right, 16 + 8 * text_visible_length(msg_text(MSG_BUTTON_CONTINUE)));
    EXPECT_EQ(r[0].top, 7 * 16);
    EXPECT_EQ(r[1].key, KEY_ESC) << "Esc makes the close box";
    EXPECT_EQ(r[1].decoration, 4);
    EXPECT_EQ(r[2].key, 0);
    EXPECT_EQ(msgbox_strip_menu()->search_count, 2);
    ASSERT_EQ(msgbox_show(), 0);
    Window *box = window_current();
    EXPECT_EQ(box->top, 16 + 32) << "two cells below the current window";
    EXPECT_EQ(box->left, (639 - 0 - 320) / 2 / 8 * 8);
    EXPECT_EQ(box->height, 11 * 16);
    EXPECT_EQ(box->width, 320);
    EXPECT_TRUE(box->flags & WF_MODAL);
    // Esc closes the box and runs the Esc button's handler.
    EXPECT_EQ(keys({KEY_ESC}), 0);
    EXPECT_EQ(g_button_ran, 27);
    EXPECT_EQ(window_top_index(), 1);
    // A click on the labelled button presses it.
    g_button_ran = 0;
    msgbox_prepare(MSG_INFO_TITLE, 0, 0, 0, &list);
    ASSERT_EQ(msgbox_show(), 0);
    box = window_current();
    click(box->top + 7 * 16 + 4, box->left + 16 + 4);
    EXPECT_EQ(g_button_ran, 'O');
    EXPECT_EQ(window_top_index(), 1);
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(PairTest, ErrorBoxUsesTheStandardButtonAndNarrowWindowsStartAtZero) {
    start();
    Window t = content_template();
    t.width = 200; // narrower than the box's 40 cells
    ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    EXPECT_EQ(error_box(MSG_INFO_TITLE, MSG_INFO_TEXT, 0, 0), -1);
    Window *box = window_current();
    EXPECT_EQ(box->left, 0);
    EXPECT_EQ(box->top, 64 + 32);
    EXPECT_EQ(window_top_index(), 5);
    keys({'C'});
    EXPECT_EQ(window_top_index(), 3) << "C closes the box";
    EXPECT_EQ(window_current()->redraw & WR_ALL, 0) << "and everything marked was drawn again";
    error_box(MSG_INFO_TITLE, 0, 0, 0);
    keys({KEY_ESC});
    EXPECT_EQ(window_top_index(), 3) << "Esc closes it too";
}

// The lines of a box are in the box's own colours, at every depth of the
// stack (each depth gives the box another colour set): no band of another
// background runs through them.
TEST_F(PairTest, MessageBoxLinesTakeTheBoxColours) {
    start();
    Window t = content_template();
    for (int depth = 0; depth < 3; ++depth) {
        error_box(MSG_INFO_TITLE, MSG_INFO_TEXT, 0, 0);
        redraw_all();
        Window *box = window_current();
        for (int line = 0; line < 2; ++line) {
            const int y = box->inner_top + (line + 2) * 16; // a cell's top line: background only
            for (int x = box->inner_left; x <= box->inner_right; ++x)
                ASSERT_EQ(bios_read_pixel(0, x, y), box->normal >> 4)
                    << "depth " << depth << ", line " << line << ", x " << x;
        }
        keys({KEY_ESC});
        ASSERT_EQ(open_window_pair({.content = &t, .strip = &g_base_menu}), 0);
    }
}

// Every text of both shipped message files shows whole in a box, whichever
// of its four lines it takes: the box widens past its 40 cells for a long
// line and stays on the screen.
TEST_F(PairTest, MessageBoxesShowTheirWholeText) {
    start();
    // A short text keeps the box at 40 cells.
    msgbox_prepare(MSG_INFO_TITLE, 0, 0, 0, nullptr);
    EXPECT_EQ(msgbox_place().width, 40 * cell_w());
    const std::filesystem::path res = std::filesystem::path(RVL_SOURCE_DIR) / "resources";
    std::filesystem::copy_file(res / "rvlcfg.msg", dir / "rvlcfg.msg",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char *file : {"rvl.msg", "rvlcfg.msg"}) {
        const MessageTable *table = msg_load(file);
        ASSERT_NE(table, nullptr) << file;
        int widened = 0;
        for (int n = 1; n < table->count; ++n) {
            if (!table->texts[n]) continue;
            const int length = text_visible_length(msg_text(n));
            for (int line = 0; line < 4; ++line) {
                int lines[4] = {0, 0, 0, 0};
                lines[line] = n;
                msgbox_prepare(lines[0], lines[1], lines[2], lines[3], nullptr);
                const WindowPlace p = msgbox_place();
                Window t = g_msgbox_template;
                t.top = p.top;
                t.left = p.left;
                t.height = p.height;
                t.width = p.width;
                window_layout(&t);
                EXPECT_GE(t.inner_width, length * cell_w()) << file << " message " << n << " as line " << line;
                EXPECT_GE(t.left, 0) << file << " message " << n;
                EXPECT_LE(t.left + t.width, 640) << file << " message " << n;
                widened += t.width > 40 * cell_w();
            }
        }
        EXPECT_GT(widened, 0) << file << " has lines longer than 40 cells";
    }
    ASSERT_NE(msg_load("rvl.msg"), nullptr);
}

} // namespace
