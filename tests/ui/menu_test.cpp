// Menus: the key search's branch rules, measuring, pull-down placement, and
// the base window's strip driven through the main loop by keys and mouse.
#include <vector>

#include "ui/ui_messages.h"
#include "ui_fixture.h"

constexpr int MSG_SYSTEM_ABOUT_FOR_TEST = MSG_FILE_DELETE; // a long label

namespace {

using MenuTest = UiTest;

int g_ran = 0;
int cmd_a() {
    g_ran = 'a';
    return 0;
}
int cmd_b() {
    g_ran = 'b';
    return 0;
}
int cmd_any() {
    g_ran = '*';
    return 0;
}
int cmd_esc() {
    g_ran = 27;
    return 0;
}

// A strip with two pull-downs; the second holds a hidden binding and a
// catch-all, the first a disabled item and an Esc binding.
MenuItem first_items[] = {
    {'A', 1, cmd_a, nullptr},               // shown
    {'D', 2 | MI_DISABLED, cmd_b, nullptr}, // disabled
    {KEY_ESC, 3, cmd_esc, nullptr},         // Esc, shown
};
Menu first_menu = {3, 3, 0, 0, 0, -1, nullptr, first_items};
MenuItem second_items[] = {
    {'B', 4, cmd_b, nullptr},            // shown
    {'H', 5, cmd_b, nullptr},            // hidden binding
    {MENU_ANY_KEY, 0, cmd_any, nullptr}, // catch-all
};
Menu second_menu = {3, 1, 0, 0, 0, -1, nullptr, second_items};
MenuItem strip_items[] = {
    {0, 6, nullptr, nullptr},
    {0x2100, 7, menu_enter_command, &first_menu},
    {0x1F00, 8, menu_enter_command, &second_menu},
    {QUIT_CODE, 9, ui_quit_command, nullptr},
};
Menu strip_menu = {4, 3, 0, 1, 0, -1, nullptr, strip_items};

TEST_F(MenuTest, KeySearchBranchRules) {
    struct Case {
        int strip_current; // the strip's current item before the search
        int key;
        Menu *found; // menu expected to hold the item, or null
        int index;   // its item
    };
    const Case cases[] = {
        {1, 'A', &first_menu, 0},        // the current branch is searched
        {2, 'A', &second_menu, 2},       // not the current branch: the catch-all there takes it
        {1, 'D', nullptr, 0},            // disabled and no catch-all in that branch
        {2, 'D', &second_menu, 2},       // a disabled key elsewhere does not hide the catch-all
        {2, 'H', &second_menu, 1},       // hidden bindings are searched
        {2, KEY_ESC, &first_menu, 2},    // Esc reaches every branch
        {-1, 'B', &second_menu, 0},      // no current item: every branch is searched
        {1, QUIT_CODE, &second_menu, 2}, // Ctrl-F10 reaches every branch: the catch-all comes first
    };
    for (const Case &c : cases) {
        strip_menu.current = static_cast<int16_t>(c.strip_current);
        Menu *m = menu_find(c.key, &strip_menu, &strip_menu);
        ASSERT_EQ(m, c.found) << "strip current " << c.strip_current << " key " << c.key;
        if (m) {
            EXPECT_EQ(m->current, c.index) << "key " << c.key;
            EXPECT_EQ(m->pointed, c.index) << "key " << c.key;
        }
    }
}

TEST_F(MenuTest, LabelWidthIgnoresEscapes) {
    start();
    // " {027}HF{027}Rile" shows five characters: six cells with the gap.
    MenuItem items[] = {{0, MSG_QUIT, nullptr, nullptr}, {0, 64, nullptr, nullptr}};
    Menu m = {2, 2, 0, 1, 0, -1, nullptr, items};
    EXPECT_EQ(menu_label_width(&m, 1), 6 * 8);
    EXPECT_EQ(text_visible_length(msg_text(64)), 5);
    menu_measure(&m);
    EXPECT_EQ(m.width, (text_visible_length(msg_text(MSG_QUIT)) + 1) * 8);
    EXPECT_EQ(menu_item_left(&m, 1), m.width);
    m.width = 1000; // the width only ever grows
    menu_measure(&m);
    EXPECT_EQ(m.width, 1000);
}

TEST_F(MenuTest, AltFPullsDownAndDownEntersIt) {
    start();
    mouse_on(300, 300);
    keys({0x2100});
    Window *strip = window_current();
    ASSERT_TRUE(strip && (strip->flags & WF_MENU));
    EXPECT_EQ(window_top_index(), 2) << "the strip is stacked a second time";
    ASSERT_NE(menu_open_pulldown(), nullptr);
    EXPECT_EQ(g_base_menu.current, 1);
    const int file_x = menu_item_left(&g_base_menu, 1) + 1;
    EXPECT_EQ(bios_read_pixel(0, file_x, 1), 95 >> 4) << "File is highlighted";
    keys({KEY_DOWN});
    EXPECT_EQ(bios_read_pixel(0, file_x, 1), 95 >> 4) << "File stays highlighted inside its pull-down";
    EXPECT_EQ(window_top_index(), 3);
    Window *pd = window_current();
    EXPECT_EQ(pd->menu, g_base_menu.items[1].submenu);
    EXPECT_EQ(pd->menu->current, 0);
    keys({KEY_ESC});
    EXPECT_EQ(window_top_index(), 1) << "Esc closes every menu window";
    EXPECT_EQ(window_current()->draw_slot, desktop_draw);
    EXPECT_EQ(menu_open_pulldown(), nullptr);
    EXPECT_EQ(host.bells(), 0);
}

TEST_F(MenuTest, BaseMenuByKeyboard) {
    struct Case {
        const char *what;
        std::vector<int> keys;
        int status; // of the last pass
        int top;    // stack top afterwards
        int bells;
    };
    const Case cases[] = {
        {"X in the system menu quits, though not shown", {0x1F00, 'X'}, QUIT_CODE, 1, 0},
        {"Ctrl-F10 from inside the file pull-down", {0x2100, KEY_DOWN, QUIT_CODE}, QUIT_CODE, 1, 0},
        {"Esc closes menus from a nested pull-down", {0x2100, KEY_DOWN, KEY_RIGHT, KEY_ESC}, 0, 1, 0},
        {"a disabled item's key does nothing", {0x2100, KEY_DOWN, 'S'}, 0, 1, 0},
        {"a command still to come says so and refuses", {0x2100, KEY_DOWN, 'D'}, -1, 3, 1},
        {"Enter on an item runs it", {0x2100, KEY_DOWN, KEY_UP, KEY_ENTER}, -1, 3, 1},
        {"the box closes with Esc", {0x2100, KEY_DOWN, 'D', KEY_ESC}, 0, 1, 1},
        {"Enter on a submenu holder does nothing", {0x2100, KEY_DOWN, KEY_ENTER}, 0, 3, 0},
    };
    for (const Case &c : cases) {
        start();
        host.console.clear();
        int status = 0;
        for (int k : c.keys) status = keys({k});
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(window_top_index(), c.top) << c.what;
        EXPECT_EQ(host.bells(), c.bells) << c.what;
    }
}

TEST_F(MenuTest, ArrowsWrapOverShownItems) {
    start();
    keys({0x1F00, KEY_DOWN});
    Menu *system = g_base_menu.items[2].submenu;
    ASSERT_EQ(window_current()->menu, system);
    keys({KEY_UP});
    EXPECT_EQ(system->current, system->shown_count - 1) << "Up from the first goes to the last shown item";
    keys({KEY_DOWN});
    EXPECT_EQ(system->current, 0) << "Down from the last shown item wraps, never to a hidden binding";
    keys({KEY_RIGHT});
    EXPECT_EQ(window_top_index(), 2) << "Right leaves the pull-down for the strip";
    EXPECT_EQ(g_base_menu.current, 0) << "and moves right with wrap";
    keys({KEY_LEFT});
    EXPECT_EQ(g_base_menu.current, 2);
    keys({KEY_LEFT});
    EXPECT_EQ(g_base_menu.current, 1);
    ASSERT_NE(menu_open_pulldown(), nullptr);
    EXPECT_EQ(menu_open_pulldown()->menu, g_base_menu.items[1].submenu);
    keys({KEY_DOWN, KEY_RIGHT});
    EXPECT_EQ(window_top_index(), 4) << "Right enters the open submenu";
    keys({KEY_LEFT});
    EXPECT_EQ(window_top_index(), 3) << "Left goes back to its parent";
    keys({KEY_LEFT});
    EXPECT_EQ(window_top_index(), 2);
    EXPECT_EQ(g_base_menu.current, 0) << "Left in a pull-down of the strip moves the strip left";
}

TEST_F(MenuTest, PullDownsStopAtTheScreenEdge) {
    start();
    // A strip whose last item starts near the right edge.
    static MenuItem sub_items[] = {{'A', MSG_SYSTEM_ABOUT_FOR_TEST, nullptr, nullptr}};
    static Menu sub = {1, 1, 0, 0, 0, -1, nullptr, sub_items};
    static MenuItem items[] = {
        {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr},
        {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr},
        {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr},
        {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr},
        {0, 39, nullptr, nullptr}, {0, 39, nullptr, nullptr}, {0x1000, 39, menu_enter_command, &sub},
    };
    static Menu strip = {15, 15, 0, 1, 0, -1, nullptr, items};
    Window *base_strip = window_at(0);
    base_strip->menu = &strip;
    ASSERT_GT(menu_item_left(&strip, 14) + 2 * 8 + text_visible_length(msg_text(MSG_SYSTEM_ABOUT_FOR_TEST)) * 8, 640);
    keys({0x1000});
    Window *pd = menu_open_pulldown();
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->right, 639) << "shifted left to end at the screen edge";
    EXPECT_LT(pd->left, menu_item_left(&strip, 14));
    int border = 0; // the right side's line in the last column, on every item row
    for (int x = 632; x < 640; ++x) border += bios_read_pixel(0, x, pd->inner_top + 8) != pd->normal >> 4;
    EXPECT_GT(border, 0) << "the pull-down keeps its right border at the screen edge";
    keys({KEY_ESC});
    base_strip->menu = &g_base_menu;
}

} // namespace

// Moving the highlight away from an item with an open submenu: the screen
// put back under that submenu must not cut into the new bar, which covers
// the whole item (every cell in the bar's background, or the hotkey's).
TEST_F(MenuTest, HighlightBarCoversTheWholeItem) {
    struct Case {
        const char *what;
        std::vector<int> keys;
        int item;
    };
    const Case cases[] = {
        {"Up from the open submenu's holder to Delete files", {0x2100, KEY_DOWN, KEY_UP}, 3},
        {"Down from it to the disabled Save", {0x2100, KEY_DOWN, KEY_DOWN}, 1},
    };
    for (const Case &c : cases) {
        start();
        for (int k : c.keys) keys({k});
        Window *pd = window_current();
        ASSERT_TRUE(pd && pd->menu) << c.what;
        ASSERT_EQ(pd->menu->current, c.item) << c.what;
        const int y = pd->inner_top + c.item * 16; // the cell's top line: background only
        for (int x = pd->inner_left; x < pd->inner_left + pd->menu->width; x += 8) {
            const int bg = bios_read_pixel(0, x + 4, y);
            EXPECT_TRUE(bg == pd->emphasis >> 4 || bg == pd->highlight >> 4)
                << c.what << ": the cell at x " << x << " has background " << bg;
        }
        keys({KEY_ESC});
    }
}
