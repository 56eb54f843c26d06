// The key table and script key names give the BIOS codes a PC keyboard gives.
#include "frontend/keymap.h"

#include <gtest/gtest.h>

namespace {

// A code holds the scan code in its high byte and the character in its low byte: Enter is 0x1C0D,
// scan 0x1C with character 0x0D. A code of 0 means the name gives nothing to type.
struct NameCase {
    const char *name;
    uint16_t code;
};

TEST(KeymapTest, NamesGiveTheirBiosCodes) {
    // Case is ignored in key names and modifiers, and for a letter with Alt or Ctrl, but a bare
    // letter keeps it: "a" is 0x1E61 and "A" is 0x1E41. Grey keys carry 0xE0 in the low byte. A
    // known key also gives 0 if the combination has no code, as with "Ctrl+1".
    static const NameCase cases[] = {
        {"Enter", 0x1C0D},      {"Esc", 0x011B},       {"Tab", 0x0F09},
        {"Shift+Tab", 0x0F00},  {"Backspace", 0x0E08}, {"Space", 0x3920},
        {"F1", 0x3B00},         {"F10", 0x4400},       {"F11", 0x8500},
        {"F12", 0x8600},        {"Shift+F1", 0x5400},  {"Ctrl+F1", 0x5E00},
        {"Alt+F1", 0x6800},     {"Ctrl+F10", 0x6700},  {"Alt+F12", 0x8C00},
        {"Shift+F12", 0x8800},  {"Alt+F", 0x2100},     {"Alt+f", 0x2100},
        {"Alt+1", 0x7800},      {"Alt+9", 0x8000},     {"Alt+0", 0x8100},
        {"Ctrl+A", 0x1E01},     {"Ctrl+z", 0x2C1A},    {"a", 0x1E61},
        {"A", 0x1E41},          {"1", 0x0231},         {"!", 0x0221},
        {"~", 0x297E},          {"Up", 0x4800},        {"Down", 0x5000},
        {"Left", 0x4B00},       {"Right", 0x4D00},     {"Home", 0x4700},
        {"End", 0x4F00},        {"PgUp", 0x4900},      {"PgDn", 0x5100},
        {"Ins", 0x5200},        {"Del", 0x5300},       {"GreyHome", 0x47E0},
        {"GreyUp", 0x48E0},     {"GreyDel", 0x53E0},   {"Ctrl+Left", 0x7300},
        {"Ctrl+Right", 0x7400}, {"Ctrl+End", 0x7500},  {"Ctrl+Home", 0x7700},
        {"Ctrl+Up", 0x8D00},    {"Ctrl+Down", 0x9100}, {"Ctrl+GreyLeft", 0x73E0},
        {"Alt+GreyUp", 0x9800}, {"Keypad7", 0x4737},   {"KeypadEnter", 0xE00D},
        {"enter", 0x1C0D},      {"ctrl+f10", 0x6700},  {"Ctrl++", 0},
        {"Ctrl+=", 0},          {"NoSuchKey", 0},      {"", 0},
        {"Shift+", 0},          {"Ctrl+1", 0},
    };
    for (const NameCase &c : cases) EXPECT_EQ(keymap_parse_name(c.name), c.code) << "key name \"" << c.name << "\"";
}

TEST(KeymapTest, NumLockSwapsTheKeypadAndShiftSwapsItBack) {
    // HID usage 96 is keypad 8, which doubles as Up. Num Lock and Shift cancel each other: exactly
    // one of them gives the digit, 0x38 in the low byte, while both or neither give the arrow.
    // Ctrl gives the Ctrl+Up code even with Num Lock on.
    const KeyDef *kp8 = keymap_by_hid(96);
    ASSERT_NE(kp8, nullptr);
    EXPECT_EQ(keymap_code(kp8, 0, false), 0x4800);
    EXPECT_EQ(keymap_code(kp8, 0, true), 0x4838);
    EXPECT_EQ(keymap_code(kp8, KEYMOD_SHIFT, true), 0x4800);
    EXPECT_EQ(keymap_code(kp8, KEYMOD_SHIFT, false), 0x4838);
    EXPECT_EQ(keymap_code(kp8, KEYMOD_CTRL, true), 0x8D00);
}

TEST(KeymapTest, TableRowsAreConsistent) {
    std::size_t n = 0;
    const KeyDef *t = keymap_table(&n);
    for (std::size_t i = 0; i < n; i++) {
        EXPECT_NE(t[i].normal, 0) << t[i].name;
        // A typewriter key gives the same scan code shifted and unshifted.
        if (t[i].kind == KEY_TEXT) { EXPECT_EQ(t[i].normal >> 8, t[i].shift >> 8) << t[i].name; }
        // Each pair is compared once. Names must differ by more than case because the lookup
        // ignores case. A hid of 0 may repeat, so such rows are left out of the second check.
        for (std::size_t j = i + 1; j < n; j++) {
            EXPECT_STRCASENE(t[i].name, t[j].name);
            if (t[i].hid) { EXPECT_NE(t[i].hid, t[j].hid) << t[i].name << " and " << t[j].name; }
        }
    }
}

TEST(KeymapTest, CharactersTypeWithTheirKeys) {
    EXPECT_EQ(keymap_char_code('q'), 0x1071);
    EXPECT_EQ(keymap_char_code('Q'), 0x1051);
    EXPECT_EQ(keymap_char_code(' '), 0x3920);
    EXPECT_EQ(keymap_char_code('\t'), 0x0F09);
    EXPECT_EQ(keymap_char_code('|'), 0x2B7C);  // the US backslash key, not the 102-key extra one
    EXPECT_EQ(keymap_char_code(0x82), 0x0082); // no key: the bare character, scan 0
    EXPECT_EQ(keymap_char_code(0), 0);
}

TEST(KeymapTest, Cp437RoundTripsAndUtf8Decodes) {
    // The round trip starts at 0x20, leaving out the control codes.
    for (int ch = 0x20; ch < 256; ch++)
        EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<uint8_t>(ch))), ch) << ch;
    EXPECT_EQ(cp437_from_unicode(0x2554), 0xC9); // double-line corner
    EXPECT_EQ(cp437_from_unicode(0x20AC), 0);    // euro sign: no PC character

    // The literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and "\xFFb" would be read as one escape. The bytes are 'a', two for U+00E9, three for
    // U+2554, a stray 0xFF and 'b'.
    const char text[] = "a\xC3\xA9\xE2\x95\x94\xFF"
                        "b";
    const char *p = text;
    uint32_t cp = 0;
    ASSERT_TRUE(utf8_next(&p, &cp));
    EXPECT_EQ(cp, 'a');
    ASSERT_TRUE(utf8_next(&p, &cp));
    EXPECT_EQ(cp, 0xE9u);
    ASSERT_TRUE(utf8_next(&p, &cp));
    EXPECT_EQ(cp, 0x2554u);
    EXPECT_FALSE(utf8_next(&p, &cp)); // a stray byte is skipped alone
    ASSERT_TRUE(utf8_next(&p, &cp));
    EXPECT_EQ(cp, 'b');
}

} // namespace
