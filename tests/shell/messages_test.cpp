// The message file loader and the lookup.
#include "shell_fixture.h"

#include <cctype>
#include <cstring>

namespace {

class MessagesTest : public ShellTest {
protected:
    const MessageTable *load(const std::string &text) {
        write_file("test.msg", text);
        return msg_load("test.msg");
    }
};

TEST_F(MessagesTest, TextsAndEscapes) {
    struct Case {
        const char *line;
        int number;
        const char *text;
    };
    static const Case cases[] = {
        {"12 = Open{027}Hfile\n", 12, "Open\x1bHfile"},
        {"3 = {065}\n", 3, "A"},
        {"3 = a}b\n", 3, "ab"},
        {"  7 - x{010}y\n", 7, "x\ny"}, // leading blanks, any separator
        {"\n\n8abcText", 8, "Text"},    // blank lines before, no line end at the end
        {"9 = ab{06", 9, "ab\x06"},     // escape cut short by the end
        {"9 = ab{6x}cd\n", 9,
         "ab\x06"
         "cd"},                          // digits before the non-digit count
        {"9 = ab{xyz}cd\n", 9, "ab{cd"}, // no digits: the brace itself
        {"9 = {300}\n", 9, ","},         // 300 keeps its low 8 bits: 44
        {"4 =\n5 = five\n", 4, ""},      // line end among the separators
        {"4 =\n5 = five\n", 5, "five"},
        {"5 = first\n5 = second\n", 5, "second"},        // the last line wins
        {"5 = first\n  XYZcontinued\n", 5, "continued"}, // a line without a number continues
    };
    for (const Case &c : cases) {
        ASSERT_NE(load(c.line), nullptr) << c.line;
        EXPECT_STREQ(msg_text(c.number), c.text) << c.line;
    }
}

TEST_F(MessagesTest, TableSizeAndMissingNumbers) {
    const MessageTable *t = load("1 = one\n600 = last\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 601);
    EXPECT_STREQ(msg_text(600), "last");
    EXPECT_STREQ(msg_text(601), "");
    EXPECT_STREQ(msg_text(2), "");
    EXPECT_EQ(t->texts[2], nullptr);
    EXPECT_STREQ(msg_text(-1), "");
    EXPECT_EQ(t->pool_size, 4 + 5); // "one" and "last" with their zeros
}

TEST_F(MessagesTest, RuntimeTextsStandInUntilReloaded) {
    ASSERT_NE(load("1 = one\n9 = nine\n"), nullptr);
    EXPECT_EQ(msg_set_text(9, "Disk in B: does not answer."), 0);
    EXPECT_STREQ(msg_text(9), "Disk in B: does not answer.");
    EXPECT_EQ(msg_set_text(9, "again"), 0); // the same number reuses its slot
    EXPECT_STREQ(msg_text(9), "again");
    EXPECT_EQ(msg_set_text(10, "x"), -1); // outside the table
    EXPECT_EQ(msg_set_text(-1, "x"), -1);
    std::string long_text(200, 'a');
    EXPECT_EQ(msg_set_text(1, long_text.c_str()), 0);
    EXPECT_EQ(std::string(msg_text(1)), long_text.substr(0, MSG_RUNTIME_LEN - 1));
    ASSERT_NE(load("1 = one\n9 = nine\n"), nullptr); // a reload brings the file's texts back
    EXPECT_STREQ(msg_text(9), "nine");
    EXPECT_STREQ(msg_text(1), "one");
    for (int n = 0; n < MSG_RUNTIME_SLOTS; n++) EXPECT_EQ(msg_set_text(n, "slot"), 0) << n;
    EXPECT_EQ(msg_set_text(MSG_RUNTIME_SLOTS, "one too many"), -1); // every slot taken
    EXPECT_STREQ(msg_text(MSG_RUNTIME_SLOTS), "");
}

TEST_F(MessagesTest, EmptyFileGivesEmptyTable) {
    const MessageTable *t = load("");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 0);
    EXPECT_STREQ(msg_text(0), "");
    EXPECT_STREQ(msg_text(28), "");
}

TEST_F(MessagesTest, NumbersOutsideTheRangeAreSkipped) {
    const MessageTable *t = load("-3 = minus\n99999999 = huge\n2 = two\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 3);
    EXPECT_STREQ(msg_text(2), "two");
}

TEST_F(MessagesTest, FailedLoadKeepsThePreviousTable) {
    ASSERT_NE(load("5 = kept\n"), nullptr);
    EXPECT_EQ(msg_load("missing.msg"), nullptr);
    EXPECT_STREQ(msg_text(5), "kept");

    write_file("other.msg", "5 = new\n");
    const std::size_t blocks = mem_live_blocks();
    for (long nth = 1; nth <= 2; ++nth) {
        mem_fail_at(nth);
        EXPECT_EQ(msg_load("other.msg"), nullptr) << "allocation " << nth;
        mem_fail_at(0);
        EXPECT_EQ(mem_live_blocks(), blocks) << "allocation " << nth;
        EXPECT_STREQ(msg_text(5), "kept");
    }
    ASSERT_NE(msg_load("other.msg"), nullptr);
    EXPECT_STREQ(msg_text(5), "new");
    EXPECT_EQ(mem_live_blocks(), blocks); // the old table was released
}

// The shipped message files hold a text for every number the shell uses and
// keep their lines sorted by number.
TEST_F(MessagesTest, ShippedFilesCoverTheShellsNumbers) {
    for (const char *name : {"rvl.msg", "rvlcfg.msg"}) {
        std::filesystem::path path = std::filesystem::path(RVL_SOURCE_DIR) / "resources" / name;
        std::filesystem::copy_file(path, dir / name, std::filesystem::copy_options::overwrite_existing);
        ASSERT_NE(msg_load(name), nullptr) << name;
        for (int n :
             {MSG_BUSY, MSG_VSCROLL_UP, MSG_VSCROLL_DOWN, MSG_HSCROLL_RIGHT, MSG_HSCROLL_LEFT, MSG_SCROLL_THUMB})
            EXPECT_STRNE(msg_text(n), "") << name << " message " << n;
        std::ifstream in(path);
        std::string line;
        long previous = -1;
        while (std::getline(in, line)) {
            long number = std::strtol(line.c_str(), nullptr, 10);
            EXPECT_GT(number, previous) << name << ": " << line;
            previous = number;
        }
    }
    ASSERT_NE(msg_load("rvl.msg"), nullptr);
    EXPECT_STRNE(msg_text(MSG_QUIT), "");
}

// Hotkeys are shown by attribute, not by spelling: no shipped label with an
// emphasised hotkey puts a capital letter inside a word ("CLip", "MaXimise"). Words that are all
// capitals (F12, B18) are names and stay.
TEST_F(MessagesTest, ShippedLabelsHaveNoCapitalsInsideWords) {
    for (const char *name : {"rvl.msg", "rvlcfg.msg"}) {
        std::filesystem::copy_file(std::filesystem::path(RVL_SOURCE_DIR) / "resources" / name, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
        const MessageTable *t = msg_load(name);
        ASSERT_NE(t, nullptr) << name;
        for (int n = 0; n < t->count; ++n) {
            if (!std::strchr(msg_text(n), 27)) continue; // no emphasis: no label with a hotkey ("YNyn" is a key set)
            char plain[256];
            msg_plain(msg_text(n), plain, sizeof plain, false);
            std::string word;
            for (const char *p = plain;; ++p) {
                if (std::isalpha(static_cast<unsigned char>(*p))) {
                    word += *p;
                    continue;
                }
                bool all_caps = true;
                for (char c : word) all_caps = all_caps && std::isupper(static_cast<unsigned char>(c));
                for (std::size_t i = 1; i < word.size() && !all_caps; ++i)
                    EXPECT_FALSE(std::isupper(static_cast<unsigned char>(word[i])))
                        << name << " message " << n << ": \"" << plain << "\"";
                word.clear();
                if (!*p) break;
            }
        }
    }
}

} // namespace
