// Forms: typing, validation on Enter, field navigation, and the program
// information form with its free-memory search.
#include <cstring>

#include "ui/form.h"
#include "ui/sysinfo.h"
#include "ui/ui_messages.h"
#include "ui_fixture.h"

namespace {

// Drives one form of six fields with queued keys, mouse clicks and direct calls, and checks the
// edit text, the current field, the bells and the variables behind the fields. Those variables,
// the form and its menu are globals shared by the tests, so SetUp restores the values and opens
// the form anew. Labels and choices are message numbers, which is why a small message file is
// loaded before the window opens. The last test drops the windows and checks the free-memory
// search against a set allocation budget.
int16_t g_count = 7;
const int16_t count_min = 0, count_max = 100;
char g_answer = 'N';
const uint16_t yes_no_msg = 1; // message 1 of the test's own message file: "YN"
int16_t g_choice = 0;
// The list ends at 0. The variable receives the position in this list and not the message number,
// so "beta" is stored as 1.
const uint16_t choices[] = {2, 3, 0}; // "alpha", "beta"
// Eight characters for the "%8s" field and the closing zero.
char g_name[9] = "old";
float g_ratio = 1.5f;
const float ratio_min = -10.0f, ratio_max = 10.0f;

// Typed characters have no item of their own; the MENU_ANY_KEY entry hands them to form_type.
MenuItem strip_items[] = {
    {0, 4, nullptr, nullptr},
    {KEY_F12, 5, close_pair_command, nullptr},
    {KEY_ESC, 0, close_pair_command, nullptr},
    {MENU_ANY_KEY, 0, form_type, nullptr},
};
Menu strip_menu = {4, 2, 0, 1, 0, -1, nullptr, strip_items};

// The two pointers after the variable depend on the kind of field: lower and upper bound for
// numbers, the message with the allowed letters for "%1c", a message list for a choice, and null
// for free text. Fields 3 and 4 share g_name, but field 3 has no menu and navigation passes over
// it.
FormField fields[] = {
    {&strip_menu, "%6d", &g_count, &count_min, &count_max, 1, 1, 30, 6, 7},
    {&strip_menu, "%1c", &g_answer, &yes_no_msg, nullptr, 2, 1, 30, 6, 7},
    {&strip_menu, "%5s", &g_choice, choices, nullptr, 3, 1, 30, 6, 7},
    {nullptr, "%5s", g_name, nullptr, nullptr, 4, 1, 30, 6, 7}, // display only
    {&strip_menu, "%8s", g_name, nullptr, nullptr, 5, 1, 30, 6, 7},
    {&strip_menu, "%6.2f", &g_ratio, &ratio_min, &ratio_max, 6, 1, 30, 6, 7},
};
Form form = {6, {0, 1}, 4, fields, 0, 0};

class FormTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        write_messages();
        start();
        reset_values();
        form_open(&form);
        ASSERT_EQ(open_window_pair({.content = &g_form_template, .strip = &strip_menu, .context = &form}), 0);
        keys({}); // nothing
        redraw_all();
    }
    // Tests store into these globals, so without the reset a value would carry over into the next
    // test or table row.
    void reset_values() {
        g_count = 7;
        g_answer = 'N';
        g_choice = 0;
        std::strcpy(g_name, "old");
        g_ratio = 1.5f;
    }
    void write_messages() {
        FILE *f = std::fopen((dir / "t.msg").c_str(), "w");
        std::fputs("1 = YN\n2 = alpha\n3 = beta\n4 = Test form\n5 = F12\n6 = Label\n7 = Help\n", f);
        std::fclose(f);
        ASSERT_NE(msg_load("t.msg"), nullptr);
    }
    // Types characters as the keyboard gives them (scan byte, typed case).
    void type(const char *text) {
        // The low byte is the character and the scan byte is a fixed 0x10, so 'Y' is queued as
        // 0x1059.
        for (const char *p = text; *p; ++p)
            key_queue_push(static_cast<uint16_t>(0x1000 | static_cast<unsigned char>(*p)), 1);
        while (key_queue_peek() != 0) pass();
    }
    // Home drops the edit text; then the field is made current directly.
    void go_to(int field) {
        keys({KEY_HOME});
        form.current = static_cast<int16_t>(field);
    }
};

TEST_F(FormTest, ValidationOnEnter) {
    struct Case {
        int field;
        const char *typed;
        // Whether Enter accepts the text; it decides both the expected variable and whether the
        // edit text is emptied.
        bool stored;
        int next;  // current field afterwards
        int bells; // bells rung by Enter (typing may ring too)
    };
    const Case cases[] = {
        {0, "150", false, 0, 1}, // out of 0..100: kept for correction
        {0, "15", true, 1, 0},   // stored, on to the next field
        {0, "1-5", true, 1, 0},  // "-" is accepted anywhere; the conversion reads 1
        {1, "y", false, 1, 1},   // a small y is not in "YN"
        {1, "Y", true, 2, 0},
        {2, "beta", true, 4, 0}, // the exact text of a choice; display-only fields are passed
                                 // over
        {2, "bet", false, 2, 1},
        {4, "abc", true, 5, 0},
        {5, "-2.5", true, 5, 0}, // the last field: stored, stays
        {5, "12", false, 5, 1},
    };
    for (const Case &c : cases) {
        reset_values();
        go_to(c.field);
        type(c.typed);
        // Read after typing, so that just the bells of Enter are counted.
        int before = host.bells();
        keys({KEY_ENTER});
        EXPECT_EQ(host.bells() - before, c.bells) << "field " << c.field << " typed " << c.typed;
        EXPECT_EQ(form.current, c.next) << "field " << c.field << " typed " << c.typed;
        EXPECT_STREQ(form_edit_text(), c.stored ? "" : c.typed) << "field " << c.field;
        switch (c.field) {
        case 0:
            // A '-' in second place tells "1-5", which stores 1, from "15"; the refused "150"
            // leaves the 7.
            EXPECT_EQ(g_count, c.stored ? (c.typed[1] == '-' ? 1 : 15) : 7) << c.typed;
            break;
        case 1:
            EXPECT_EQ(g_answer, c.stored ? 'Y' : 'N');
            break;
        case 2:
            EXPECT_EQ(g_choice, c.stored ? 1 : 0);
            break;
        case 4:
            EXPECT_STREQ(g_name, c.stored ? "abc" : "old");
            break;
        case 5:
            EXPECT_FLOAT_EQ(g_ratio, c.stored ? -2.5f : 1.5f);
            break;
        }
    }
}

TEST_F(FormTest, CommitEditStoresWhatIsTyped) {
    // Nothing typed: nothing to store.
    EXPECT_EQ(form_commit_edit(), 0);
    EXPECT_EQ(g_count, 7);
    type("42");
    EXPECT_EQ(form_commit_edit(), 0);
    EXPECT_EQ(g_count, 42);
    EXPECT_STREQ(form_edit_text(), "");
    // Makes field 0 current again, so the second half does not depend on where the commit left the
    // form.
    go_to(0);
    type("420");
    EXPECT_EQ(form_commit_edit(), -1) << "out of range";
    EXPECT_EQ(g_count, 42);
    EXPECT_STREQ(form_edit_text(), "420") << "kept for correction";
}

TEST_F(FormTest, TypingRulesAndBackspace) {
    go_to(0);
    int before = host.bells();
    type("1x");
    EXPECT_STREQ(form_edit_text(), "1");
    EXPECT_EQ(host.bells() - before, 2) << "a refused key rings twice: form_type and the main loop";
    // "%6d" sets a width of 6, and these five digits fill it after the 1.
    type("23456");
    EXPECT_STREQ(form_edit_text(), "123456");
    before = host.bells();
    type("7");
    EXPECT_EQ(host.bells() - before, 2) << "the edit text is full at the field width";
    go_to(4);
    type("abc");
    keys({KEY_BACKSPACE});
    EXPECT_STREQ(form_edit_text(), "ab");
    keys({KEY_ENTER});
    EXPECT_STREQ(g_name, "ab");
    go_to(5);
    type("1.2.");
    EXPECT_STREQ(form_edit_text(), "1.2") << "one decimal point";
    before = host.bells();
    // Three characters are left in "1.2", so the fourth Backspace is the one that rings.
    keys({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(host.bells() - before, 1) << "Backspace with nothing to remove";
}

TEST_F(FormTest, ArrowsHomeEndAndTheMouse) {
    go_to(1);
    keys({KEY_DOWN});
    EXPECT_EQ(form.current, 2);
    keys({KEY_DOWN});
    EXPECT_EQ(form.current, 4) << "the display-only field is passed over";
    keys({KEY_UP});
    EXPECT_EQ(form.current, 2);
    int before = host.bells();
    type("al");
    keys({KEY_RIGHT});
    EXPECT_EQ(form.current, 2) << "no field to the right";
    EXPECT_STREQ(form_edit_text(), "") << "the edit text is dropped";
    EXPECT_EQ(host.bells() - before, 1);
    keys({KEY_END});
    EXPECT_EQ(form.current, 5);
    keys({KEY_HOME});
    EXPECT_EQ(form.current, 0);
    // Field 0 has nothing above it, and -1 stands for no neighbour.
    EXPECT_EQ(form_neighbour(window_current(), KEY_UP), -1);
    mouse_on();
    Window *w = window_current();
    // Field 2 sits in row 3 and a cell is 16 pixels high, so its row starts 48 pixels below the
    // inner top; the extra 5 puts the pointer inside it.
    click(w->inner_top + 3 * 16 + 5, w->inner_left + 5 * 8);
    EXPECT_EQ(form.current, 2) << "a click picks the field under the pointer";
    keys({KEY_F12});
    EXPECT_EQ(window_top_index(), 1) << "F12 closes the pair";
}

TEST_F(FormTest, FreeMemoryHalvingSearch) {
    // Has to come before in_use is read, since the windows opened by SetUp would otherwise count
    // in the baseline.
    window_system_reset();
    const std::size_t in_use = mem_in_use();
    struct Case {
        std::size_t spare;
        long largest, total;
    };
    // The total adds up blocks of at most 0xFFFF: 300000 takes four full ones (262140) and a fifth
    // of 37860.
    const Case cases[] = {
        {0, 0, 0},
        {1000, 1000, 1000},
        {0xFFFF, 0xFFFF, 0xFFFF},
        {0x10000, 0xFFFF, 0x10000}, // one block cannot pass 0xFFFF: the rest is a second block
        {300000, 0xFFFF, 300000},
    };
    for (const Case &c : cases) {
        // The budget covers what is already in use plus spare, which leaves exactly spare bytes to
        // find.
        mem_set_budget(in_use + c.spare);
        EXPECT_EQ(sysinfo_largest_block(), c.largest) << c.spare;
        // Starts at -1 so that a call which never writes the total is caught, also where 0 is
        // expected.
        long total = -1;
        EXPECT_EQ(sysinfo_free_memory(&total), 0);
        EXPECT_EQ(total, c.total) << c.spare;
        EXPECT_EQ(mem_in_use(), in_use) << "everything is given back";
    }
    mem_set_budget(in_use + 200000);
    mem_fail_at(
        17); // after 16 halving steps, the allocation of the first block found fails: the allocator contradicts itself
    long total = 0;
    EXPECT_EQ(sysinfo_free_memory(&total), -1);
    // The failing path too must give back what it took.
    EXPECT_EQ(mem_in_use(), in_use);
    mem_fail_at(0);
    // The budget is global, and ShellTest resets the failure counter but not the budget, so a
    // small one would reach later tests.
    mem_set_budget(MEM_DEFAULT_BUDGET);
}

} // namespace
