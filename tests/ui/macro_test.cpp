// Keystroke macros: key names, the 240-byte files, the editor's keys and
// the recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/le.h"
#include "shell/input.h"
#include "ui/macro.h"

namespace {

TEST(Macro, KeyNames) {
    struct Case {
        uint16_t code;
        const char *name;
    };
    const Case cases[] = {
        {0x1E00, "<Alt A>"}, {3, "<Ctrl c>"},     {26, "<Ctrl z>"},     {8, "<Backspace>"},  {13, "<Enter>"},
        {27, "<Esc>"},       {0x3B00, "<F1>"},    {0x4400, "<F10>"},    {0x8500, "<F11>"},   {0x8600, "<F12>"},
        {0x4700, "<Home>"},  {0x4F00, "<End>"},   {0x5300, "<Delete>"}, {0x4B00, "\x1B"},    {0x5000, "\x19"},
        {'7', "7"},          {'a', "a"},          {0xE1, "\xE1"},       {0x3200, "<Alt M>"}, {0x2C00, "<Alt ?>"},
        {0x7800, "<Alt ?>"}, {0x1000, "<Alt Q>"}, {0x2D00, "<Alt X>"},
    };
    for (const Case &c : cases) {
        char out[16];
        macro_key_name(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.name) << "code " << std::hex << c.code;
    }
}

TEST(Macro, FilesAreLittleEndianAndShortOnesFillWith95) {
    uint8_t bytes[5] = {0x00, 0x1E, 'x', 0x00, 0x77}; // 0x1E00, 'x', then an odd byte
    macro_from_bytes(bytes, 5);
    EXPECT_EQ(g_macro_buffer[0], 0x1E00);
    EXPECT_EQ(g_macro_buffer[1], 'x');
    for (int i = 2; i < MACRO_KEYS; ++i) ASSERT_EQ(g_macro_buffer[i], MACRO_FILL) << i;
    uint8_t out[MACRO_FILE_BYTES];
    macro_to_bytes(out);
    EXPECT_EQ(le_get16(out), 0x1E00);
    EXPECT_EQ(le_get16(out + 2), 'x');
    EXPECT_EQ(le_get16(out + MACRO_FILE_BYTES - 2), MACRO_FILL);
}

TEST(Macro, PlayPushesUpToTheFirstZero) {
    key_queue_clear();
    macro_clear();
    EXPECT_EQ(macro_play(), 0); // first entry 0: nothing
    EXPECT_EQ(key_queue_peek(), 0);
    g_macro_buffer[0] = 'A';
    g_macro_buffer[1] = 0x8600;
    g_macro_buffer[3] = 'Z'; // after the end mark: not played
    EXPECT_EQ(macro_play(), 2);
    EXPECT_EQ(wait_key(nullptr), 'A');
    EXPECT_EQ(wait_key(nullptr), 0x8600);
    EXPECT_EQ(key_queue_peek(), 0);
    // A full buffer plays all 120.
    for (uint16_t &c : g_macro_buffer) c = 'q';
    EXPECT_EQ(macro_play(), MACRO_KEYS);
    key_queue_clear();
}

// Feeds keys to the editor as the main loop would (upper-cased letters, the
// raw code beside them).
void type(MacroEditor *e, const std::string &keys) {
    for (char ch : keys) {
        uint16_t raw = static_cast<uint8_t>(ch);
        uint16_t key = ch >= 'a' && ch <= 'z' ? static_cast<uint16_t>(ch - 32) : raw;
        macro_editor_apply(e, key, raw);
    }
}

TEST(Macro, EditorInsertsMovesAndDeletes) {
    MacroEditor e;
    macro_editor_load(&e, {});
    type(&e, "aB\"\"");
    // The first quote only switches literal mode; the second goes in.
    ASSERT_EQ(e.count, 3);
    EXPECT_EQ(e.keys[0], 'a'); // typed case kept
    EXPECT_EQ(e.keys[1], 'B');
    EXPECT_EQ(e.keys[2], '"');
    EXPECT_EQ(e.keys[3], 0);
    macro_editor_apply(&e, 0x4700, 0x4700); // Home
    macro_editor_apply(&e, 0x5300, 0x5300); // Del removes 'a'
    macro_editor_apply(&e, 0x4D00, 0x4D00); // Right
    macro_editor_apply(&e, 8, 8);           // Backspace removes 'B'
    ASSERT_EQ(e.count, 1);
    EXPECT_EQ(e.keys[0], '"');
    EXPECT_EQ(e.cursor, 0);
    macro_editor_apply(&e, 0x4B00, 0x4B00); // Left at 0 stays
    EXPECT_EQ(e.cursor, 0);
    // Literal mode inserts keys the editor would otherwise obey.
    macro_editor_apply(&e, '\'', '\'');
    macro_editor_apply(&e, 27, 27);
    EXPECT_EQ(e.keys[0], 27);
    EXPECT_EQ(macro_editor_apply(&e, 0x8600, 0x8600), MACRO_EDIT_SAVE);
    EXPECT_EQ(macro_editor_apply(&e, 27, 27), MACRO_EDIT_LEAVE);
    EXPECT_EQ(e.count, 2);
}

TEST(Macro, EditorKeepsAndStoresEntriesBeyondWhatItShows) {
    uint16_t codes[MACRO_KEYS + 5];
    for (int i = 0; i < MACRO_KEYS + 5; ++i) codes[i] = static_cast<uint16_t>('0' + i % 10);
    MacroEditor e;
    macro_editor_load(&e, codes);
    ASSERT_EQ(e.count, MACRO_KEYS);
    type(&e, "x"); // full: ignored
    EXPECT_EQ(e.count, MACRO_KEYS);
    // Up and Down move by the 40 shown.
    macro_editor_apply(&e, 0x5000, 0x5000);
    EXPECT_EQ(e.cursor, 40);
    macro_editor_apply(&e, 0x5000, 0x5000);
    EXPECT_EQ(e.cursor, 80);
    macro_editor_apply(&e, 0x5000, 0x5000); // 120 is not below the count
    EXPECT_EQ(e.cursor, 80);
    macro_editor_apply(&e, 0x4800, 0x4800);
    EXPECT_EQ(e.cursor, 40);
    macro_editor_apply(&e, 0x4800, 0x4800); // not beyond 40: stays
    EXPECT_EQ(e.cursor, 40);
    char text[1024];
    macro_editor_text(&e, text, sizeof text);
    // 40 entries of one character, each with its attribute pair, the cursor mark once.
    EXPECT_EQ(std::strlen(text), 40u * 3u);
    EXPECT_EQ(std::string(text).find("\x1B|\x50"), std::string::npos); // cursor at 40 is not shown
    macro_editor_store(&e);
    EXPECT_EQ(macro_length(g_macro_buffer), MACRO_KEYS);
    EXPECT_EQ(g_macro_buffer[MACRO_KEYS - 1], codes[MACRO_KEYS - 1]);
}

TEST(Macro, EditorTextMarksTheCursorEntry) {
    const uint16_t codes[] = {0x1E00, 3, 'k', 0};
    MacroEditor e;
    macro_editor_load(&e, codes);
    e.cursor = 1;
    char text[256];
    macro_editor_text(&e, text, sizeof text);
    EXPECT_STREQ(text, "\x1BH<Alt A>\x1BR\x1B|\x50<Ctrl c>\x1BHk");
}

TEST(Macro, RecorderTakesTypedKeysUntilTheStopKey) {
    static int hook_calls = 0;
    hook_calls = 0;
    macro_recorded_hook = [] { return ++hook_calls, 0; };
    EXPECT_EQ(macro_record_command(), 0); // Ctrl-F12 starts
    EXPECT_TRUE(macro_recording());
    EXPECT_FALSE(macro_record_key(0x1E61)); // 'a' with its scan code: kept as typed
    EXPECT_FALSE(macro_record_key(0x48E0)); // grey Up: the ordinary Up
    EXPECT_FALSE(macro_record_key(0x2100)); // Alt-F
    EXPECT_FALSE(macro_record_key(MACRO_RECORD_STOP)); // passed on to the main loop, not kept
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(macro_record_command(), 0); // ... whose global command ends the recording
    EXPECT_FALSE(macro_recording());
    EXPECT_EQ(hook_calls, 1);
    const MacroEditor &e = *macro_recorded();
    ASSERT_EQ(e.count, 3);
    EXPECT_EQ(e.keys[0], 'a');
    EXPECT_EQ(e.keys[1], 0x4800);
    EXPECT_EQ(e.keys[2], 0x2100);
    EXPECT_FALSE(macro_record_key('b')); // no longer recording
    EXPECT_EQ(e.count, 3);
    macro_recorded_hook = nullptr;
}

} // namespace
