// The main loop pass: key normalisation, dispatch through the hooks, the
// handler contract with its bell, the buffer flush and the debug log.
#include <vector>

#include "shell_fixture.h"

namespace {

using MainLoopTest = ShellTest;

TEST_F(MainLoopTest, KeysAreNormalised) {
    struct Case {
        uint16_t raw;
        uint16_t key;
    };
    static const Case cases[] = {
        {0x1E61, 'A'},                                        // lower case letters become upper case, scan byte dropped
        {0x2C7A, 'Z'},    {0x1E41, 'A'},    {0x1C0D, 0x0D},   // Enter: character only
        {0x0231, '1'},    {0x4800, 0x4800},                   // extended keys keep the whole code
        {0x48E0, 0x4800},                                     // grey Up becomes the ordinary Up
        {0x53E0, 0x5300}, {0x5500, 0x8600},                   // second F12 code
        {0x8600, 0x8600}, {0x6700, 0x6700}, {0x1E82, 0x1E82}, // characters 128-255 keep their scan byte
        {0x00E1, 0x00E1}, {0x00E0, 0x00E0},                   // character 224 typed as a number stays a character
    };
    for (const Case &c : cases) EXPECT_EQ(main_loop_normalise(c.raw), c.key) << std::hex << "raw 0x" << c.raw;
}

// A menu of test commands: each key runs a handler returning a fixed status.
std::vector<int> looked_up;
int done_cmd() { return 0; }
int fail_cmd() { return -1; }
int one_cmd() { return 1; }
int menu_lookup(int key, CommandHandler *handler, int *label_msg) {
    looked_up.push_back(key);
    *label_msg = 0x3000 | 7; // flag bits above the label number are ignored
    switch (key) {
    case 'A':
        *handler = done_cmd;
        return 1;
    case 'B':
        *handler = fail_cmd;
        return 1;
    case 'C':
        *handler = one_cmd;
        return 1;
    case 0x8600:
        *handler = done_cmd;
        return 1;
    case QUIT_CODE:
        *handler = main_loop_quit_command;
        return 1;
    default:
        return 0;
    }
}

void push_keys(std::initializer_list<uint16_t> keys) {
    for (uint16_t k : keys) key_queue_push(k, 1);
}

TEST_F(MainLoopTest, OneBellPerFailingPassAndNoneForQuit) {
    MainLoopHooks h{};
    h.menu_lookup = menu_lookup;
    main_loop_set_hooks(&h);
    looked_up.clear();
    push_keys({0x1E61, 0x3062, 0x2E63, 0x2D78, 0x5500, 0x3062, QUIT_CODE});
    EXPECT_EQ(main_loop_run(), QUIT_CODE);
    // b, c and b again fail; the unbound x and the quit ring nothing.
    EXPECT_EQ(host.bells(), 3);
    EXPECT_EQ(looked_up, (std::vector<int>{'A', 'B', 'C', 'X', 0x8600, 'B', QUIT_CODE}));
    EXPECT_EQ(g_last_raw_key, QUIT_CODE);
    EXPECT_EQ(main_loop_current_key(), QUIT_CODE);
}

TEST_F(MainLoopTest, WithoutMenusCtrlF10Quits) {
    push_keys({0x1E61, QUIT_CODE});
    EXPECT_EQ(main_loop_pass(), 0); // 'A' is bound to nothing
    EXPECT_EQ(main_loop_pass(), QUIT_CODE);
    EXPECT_EQ(host.bells(), 0);
}

// Hooks that record the order of the pass's steps.
std::vector<std::string> steps;
unsigned generation = 0;
int filter_drop_first = 0;
int window_consumes = 0;

int filter(int key) {
    steps.push_back("filter");
    if (filter_drop_first-- > 0) return 0;
    return key == 0x280 ? 0x2A1 : key;
}
int global_lookup(int key, CommandHandler *handler) {
    steps.push_back("global");
    if (key != 0x2A1) return 0;
    *handler = [] {
        ++generation;
        steps.push_back("global command");
        return 0;
    };
    return 1;
}
int window_key(int key) {
    steps.push_back("window");
    if (key == 0x0D) main_loop_set_current_key('A'); // Enter on an item: its key is searched
    return window_consumes;
}
int lookup_logged(int key, CommandHandler *handler, int *label_msg) {
    steps.push_back("menu");
    return menu_lookup(key, handler, label_msg);
}

MainLoopHooks recording_hooks() {
    MainLoopHooks h{};
    h.input_filter = filter;
    h.focus_off = [] { steps.push_back("focus off"); };
    h.global_lookup = global_lookup;
    h.close_menus = [] { steps.push_back("close menus"); };
    h.window_key = window_key;
    h.menu_lookup = lookup_logged;
    h.show_busy = [] { steps.push_back("busy"); };
    h.after_menu_command = [] { steps.push_back("after"); };
    h.redraw_all = [] { steps.push_back("redraw"); };
    h.stack_generation = [] { return generation; };
    h.pointer_setup = [] { steps.push_back("pointer"); };
    h.focus_on = [] { steps.push_back("focus on"); };
    return h;
}

TEST_F(MainLoopTest, PassRunsTheStepsInOrder) {
    MainLoopHooks h = recording_hooks();
    main_loop_set_hooks(&h);
    filter_drop_first = 0;
    window_consumes = 0;
    looked_up.clear();

    // Enter in a menu becomes the item's key and runs it; typed keys are dropped.
    steps.clear();
    key_queue_push(0x1C0D, 1);
    bios_kbd_push(0x1E61);
    key_queue_push(0x3B00, 1);
    EXPECT_EQ(main_loop_pass(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"filter", "focus off", "global", "window", "menu", "close menus", "busy",
                                               "after", "redraw", "focus on"}));
    EXPECT_EQ(looked_up, std::vector<int>{'A'});
    EXPECT_EQ(bios_kbd_count(), 0);      // typed during the command: dropped
    EXPECT_EQ(key_queue_peek(), 0x3B00); // queued: kept
    key_queue_clear();

    // A mouse press filtered into a global key: the window and menus are not asked,
    // and the changed stack sets the pointer up.
    steps.clear();
    key_queue_push(0x280, 1);
    EXPECT_EQ(main_loop_pass(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"filter", "focus off", "global", "close menus", "global command",
                                               "redraw", "pointer", "focus on"}));

    // A key the window consumes reaches no menu.
    steps.clear();
    window_consumes = 1;
    key_queue_push(0x3062, 1);
    EXPECT_EQ(main_loop_pass(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"filter", "focus off", "global", "window", "redraw", "focus on"}));
    window_consumes = 0;

    // A key the filter drops ends the pass at once; the buffer keeps its keys.
    steps.clear();
    filter_drop_first = 1;
    key_queue_push(0x285, 1);
    bios_kbd_push(0x1E61);
    EXPECT_EQ(main_loop_pass(), 0);
    EXPECT_EQ(steps, std::vector<std::string>{"filter"});
    EXPECT_EQ(bios_kbd_count(), 1);
}

TEST_F(MainLoopTest, DebugLogLines) {
    // Labels are logged plain: no attribute escapes, no blanks around them.
    write_file("t.msg", "7 = Open file\n567 =  E{027}Hx{027}Rit   \n8 =  {027}&{015}Sp{027}=ZAN\n");
    ASSERT_NE(msg_load("t.msg"), nullptr);
    debug_log_command('A', 7);
    debug_log_command(0x80, 7); // 128 still shows its character
    debug_log_command(0x6700, 0x4000 | 567);
    debug_log_command(0x2100, 9); // a label without text
    debug_log_command(0x2200, 8); // escapes with an operand byte
    EXPECT_EQ(read_file("RVL.LOG"), "  41 A Open file\n  80 \x80 Open file\n6700 Exit\n2100 \n2200 SpAN\n");

    // Through the pass: only with the debug flag, and only menu commands.
    std::filesystem::remove(dir / "RVL.LOG");
    MainLoopHooks h = recording_hooks();
    main_loop_set_hooks(&h);
    filter_drop_first = 0;
    window_consumes = 0;
    push_keys({0x1E61});
    main_loop_pass();
    EXPECT_FALSE(file_exists("RVL.LOG"));
    g_debug_flag = 1;
    push_keys({0x1E61, 0x280, 0x2D78});
    main_loop_pass();
    main_loop_pass(); // global command: not logged
    main_loop_pass(); // unbound: nothing ran
    EXPECT_EQ(read_file("RVL.LOG"), "  41 A Open file\n");
}

} // namespace
