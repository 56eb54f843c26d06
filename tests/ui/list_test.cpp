// List windows: keyboard and mouse navigation, scrolling, the fill routines
// over the DOS layer, and the directory helpers.
#include <cstring>
#include <fstream>

#include "ui/list.h"
#include "ui/ui_messages.h"
#include "ui_fixture.h"

namespace {

class ListTest : public UiTest {
protected:
    ListDescriptor d{};
    char storage[25 * 4];

    // 25 prepared items "i00".."i24" in 3 columns and 4 rows.
    Window *open_numbers() {
        long used = 0;
        for (int i = 0; i < 25; ++i) {
            std::snprintf(storage + used, 4, "i%02d", i);
            used += 4;
        }
        d = ListDescriptor{};
        d.storage = storage;
        d.storage_used = used;
        d.files = 25;
        d.rows_per_item = 1;
        d.item_width = 6;
        d.columns = 3;
        d.rows = 4;
        d.flags = LIST_NO_SORT;
        list_open(&d);
        EXPECT_EQ(open_window_pair({.content = &g_list_template, .strip = &strip, .context = &d}), 0);
        redraw_all();
        return window_current();
    }
    static MenuItem strip_items[2];
    static Menu strip;
};
MenuItem ListTest::strip_items[2] = {{0, MSG_WINDOW_LIST_STRIP, nullptr, nullptr},
                                     {KEY_ESC, 0, close_pair_command, nullptr}};
Menu ListTest::strip = {2, 1, 0, 1, 0, -1, nullptr, ListTest::strip_items};

TEST_F(ListTest, KeysMoveTheCurrentItemAndScroll) {
    start();
    Window *w = open_numbers();
    ASSERT_EQ(d.columns, 3);
    ASSERT_EQ(d.visible, 12);
    EXPECT_TRUE(w->flags & WF_VSCROLL) << "not everything fits";
    struct Case {
        int start_current, start_first;
        int key;
        int current, first;
    };
    const Case cases[] = {
        {0, 0, KEY_CTRL_END, 24, 15}, // the last rows in view
        {24, 15, KEY_RIGHT, 24, 15},  // nothing right of the last item
        {24, 15, KEY_DOWN, 24, 15},   // nor below the last row
        {24, 15, KEY_CTRL_HOME, 0, 0}, {0, 0, KEY_DOWN, 3, 0},  {10, 0, KEY_DOWN, 13, 3}, // scrolls by one row
        {0, 0, KEY_LEFT, 0, 0},                                                           // nothing before the first
        {4, 0, KEY_END, 11, 0},                                                           // the last visible item
        {4, 0, KEY_PGDN, 13, 9},       {13, 9, KEY_PGUP, 4, 0}, {5, 0, KEY_HOME, 0, 0},
        {5, 0, KEY_CTRL_DOWN, 3, 3}, // one row on, the current item follows
        {-1, 0, KEY_UP, 0, 0},       // no current item: the first visible becomes current
    };
    for (const Case &c : cases) {
        list_scroll_to(w, c.start_first);
        d.first = static_cast<int16_t>(c.start_first);
        d.current = static_cast<int16_t>(c.start_current);
        EXPECT_EQ(list_key(w, c.key), 1);
        EXPECT_EQ(d.current, c.current) << std::hex << "key 0x" << c.key << std::dec << " from " << c.start_current;
        EXPECT_EQ(d.first, c.first) << std::hex << "key 0x" << c.key << std::dec << " from " << c.start_current;
    }
    EXPECT_EQ(list_key(w, 'Q'), 0) << "other keys are left to the strip";
}

TEST_F(ListTest, MouseHitsAndTheTrack) {
    start();
    mouse_on();
    Window *w = open_numbers();
    // Inner coordinates: item width 6 cells, one row per item.
    EXPECT_EQ(list_hit(w, 16 + 3, 6 * 8 + 2), 1);
    EXPECT_EQ(d.pointed, 4);
    list_key(w, KEY_CTRL_END);
    EXPECT_EQ(list_hit(w, 3 * 16 + 3, 6 * 8 + 2), 1);
    EXPECT_EQ(d.pointed, -1) << "below the last item: nothing";
    list_key(w, KEY_CTRL_HOME);
    click(w->inner_top + 2 * 16 + 4, w->inner_left + 2 * 6 * 8 + 4);
    EXPECT_EQ(d.current, 8) << "a release picks the item under the pointer";
    // A press on the track halfway down scrolls about halfway.
    mouse_host_move(w->right - 2, w->inner_top + 16 + (w->height - 4 * 16) / 2);
    EXPECT_EQ(list_key(w, KEY_VTRACK_PRESS), 1);
    EXPECT_EQ(d.first % 3, 0);
    EXPECT_GT(d.first, 0);
}

int g_released = 0;
int count_release() {
    ++g_released;
    return 0;
}

// A release beside the items (right of the last column, below the last
// row) picks nothing, and the strip's release binding does not run.
TEST_F(ListTest, ReleaseBesideTheItemsDoesNothing) {
    static MenuItem items[] = {{0, MSG_WINDOW_LIST_STRIP, nullptr, nullptr},
                               {MOUSE_RELEASE, 0, count_release, nullptr},
                               {KEY_ESC, 0, close_pair_command, nullptr}};
    static Menu release_strip = {3, 1, 0, 1, 0, -1, nullptr, items};
    start();
    mouse_on();
    strip = release_strip;
    Window *w = open_numbers();
    list_key(w, KEY_CTRL_END); // item 24 alone in the last row, shown as row 3
    ASSERT_EQ(d.current, 24);
    g_released = 0;
    click(w->inner_top + 3 * 16 + 4, w->inner_left + 2 * d.item_width * 8 + 4); // right of it
    EXPECT_EQ(g_released, 0) << "nothing acts";
    EXPECT_EQ(d.current, 24) << "the highlight stays";
    click(w->inner_top + 3 * 16 + 4, w->inner_left + 4);
    EXPECT_EQ(g_released, 1) << "a release on an item chooses it";
    EXPECT_EQ(d.current, 24);
    strip = Menu{2, 1, 0, 1, 0, -1, nullptr, strip_items};
}

TEST_F(ListTest, FileFillListsFilesThenDirectories) {
    start();
    for (const char *name : {"B.CAP", "A.CAP", "C.RVL"}) std::ofstream(dir / name) << "x";
    std::filesystem::create_directory(dir / "SUB");
    char pattern[] = "C:\\*.CAP";
    ListDescriptor fd{};
    fd.pattern = pattern;
    fd.rows_per_item = 1;
    fd.item_width = 13;
    fd.columns = 1;
    fd.rows = 5;
    list_open(&fd);
    const PairSpec files = {
        .content = &g_list_template, .strip = &ListTest::strip, .open_slot = list_fill_files, .context = &fd};
    std::size_t blocks = mem_live_blocks();
    ASSERT_EQ(open_window_pair(files), 0);
    ASSERT_EQ(fd.count, 3);
    EXPECT_EQ(fd.files, 2);
    EXPECT_STREQ(fd.names[0], "a");
    EXPECT_STREQ(fd.names[1], "b");
    EXPECT_STREQ(fd.names[2], "sub\\");
    EXPECT_STREQ(pattern, "C:\\*.CAP") << "the pattern is restored";
    keys({KEY_ESC});
    EXPECT_EQ(mem_live_blocks(), blocks - 0) << "the names are released with the window";

    // Out of memory at any point: the fill fails and keeps nothing.
    for (long n = 1;; ++n) {
        list_open(&fd);
        blocks = mem_live_blocks();
        mem_fail_at(n);
        int rc = open_window_pair(files);
        mem_fail_at(0);
        if (rc == 0) {
            close_window_pair();
            EXPECT_EQ(mem_live_blocks(), blocks);
            break;
        }
        EXPECT_EQ(rc, -1);
        if (window_current() && window_current()->context == &fd) close_window_pair();
        EXPECT_EQ(mem_live_blocks(), blocks) << "failing allocation " << n;
        ASSERT_LT(n, 40);
    }
}

TEST_F(ListTest, DirectoriesThenDrivesAndTheCurrentDirectory) {
    start();
    std::filesystem::create_directory(dir / "DATA");
    char pattern[] = "C:\\*.*";
    ListDescriptor dd{};
    dd.pattern = pattern;
    dd.rows_per_item = 1;
    dd.item_width = 13;
    dd.columns = 2;
    dd.rows = 4;
    list_open(&dd);
    ASSERT_EQ(open_window_pair({.content = &g_list_template,
                                .strip = &ListTest::strip,
                                .open_slot = list_fill_dirs_drives,
                                .context = &dd}),
              0);
    ASSERT_GE(dd.count, 4);
    EXPECT_EQ(dd.files, 1);
    EXPECT_STREQ(dd.names[0], "data\\");
    EXPECT_STREQ(dd.names[1], "<A:>");
    EXPECT_STREQ(dd.names[3], "<C:>");
    char buf[72];
    EXPECT_EQ(dir_current(buf, 'c'), 1);
    EXPECT_STREQ(buf, "C:\\");
    ASSERT_EQ(dos_chdir("C:\\DATA"), 0);
    dir_current(buf, 0);
    EXPECT_STREQ(buf, "C:\\DATA\\");
    EXPECT_EQ(drive_ready("C:\\DATA"), 1);
    EXPECT_EQ(drive_ready("A:"), 0) << "an unmounted floppy is not ready";
    close_window_pair(); // the descriptor is this test's
}

} // namespace
