// Font files: counting, parsing, loading and the glyph lookup.
#include <vector>

#include "platform/bios_video.h"
#include "platform/vga.h"
#include "shell_fixture.h"

namespace {

using FontTest = ShellTest;

TEST_F(FontTest, ParsesTwoCharactersBeforeEachComma) {
    struct Case {
        const char *text;
        std::vector<uint8_t> bytes;
    };
    static const Case cases[] = {
        {"3C,66,", {0x3C, 0x66}},
        {" A,", {0x0A}},
        {"ff,\n 0,\r\n7f,", {0xFF, 0x00, 0x7F}}, // line breaks between entries
        {"3C, 66,  1,", {0x3C, 0x66, 0x01}},
        {"no commas at all", {}},
    };
    for (const Case &c : cases) {
        write_file("f.APA", c.text);
        EXPECT_EQ(font_count("f.APA"), static_cast<long>(c.bytes.size())) << c.text;
        uint8_t table[8] = {};
        long n = font_parse("f.APA", table, sizeof table);
        ASSERT_EQ(n, static_cast<long>(c.bytes.size())) << c.text;
        for (long i = 0; i < n; ++i)
            EXPECT_EQ(table[i], c.bytes[static_cast<std::size_t>(i)]) << c.text << " byte " << i;
    }
    EXPECT_EQ(font_count("none.APA"), -1);
    uint8_t small[2] = {};
    write_file("f.APA", "01,02,03,");
    EXPECT_EQ(font_parse("f.APA", small, 2), 2); // never past the table
}

std::string font_text(long bytes) {
    std::string text;
    char entry[8];
    for (long i = 0; i < bytes; ++i) {
        std::snprintf(entry, sizeof entry, "%02X,", static_cast<unsigned>(i & 0xFF));
        text += entry;
        if (i % 16 == 15) text += "\n";
    }
    return text;
}

TEST_F(FontTest, LoadsTheFileForTheCellSize) {
    std::filesystem::create_directory(dir / "RES");
    write_file("RES/12x2.APA", font_text(255 * 2 * 2));
    EXPECT_EQ(font_load(12, 2, "C:\\RES\\"), 255 * 2 * 2);
    EXPECT_EQ(g_glyph_width, 12);
    EXPECT_EQ(g_glyph_height, 2);
    EXPECT_EQ(font_row_bytes(), 2); // 12 pixels take two bytes per row
    ASSERT_NE(font_glyph(2), nullptr);
    EXPECT_EQ(font_glyph(2) - g_font_table, 4); // code 2 starts after code 1's two rows of two bytes
    EXPECT_EQ(font_glyph(2)[0], 4);
    EXPECT_EQ(font_glyph(0), nullptr);
    EXPECT_NE(font_glyph(255), nullptr);
    EXPECT_EQ(g_font_table[g_font_size], 0); // one spare zero byte

    // A short font: glyphs past the loaded bytes draw nothing.
    write_file("RES/8x16.APA", font_text(16 * 3 + 5));
    EXPECT_EQ(font_load(8, 16, "C:\\RES\\"), 16 * 3 + 5);
    EXPECT_NE(font_glyph(3), nullptr);
    EXPECT_EQ(font_glyph(4), nullptr);

    // No file for the cell: an empty font.
    EXPECT_EQ(font_load(8, 14, "C:\\RES\\"), 0);
    EXPECT_EQ(g_font_table, nullptr);
    EXPECT_EQ(font_glyph(1), nullptr);

    // Out of memory: an empty font and a code saying so.
    mem_fail_at(1);
    EXPECT_EQ(font_load(12, 2, "C:\\RES\\"), FONT_ERR_MEMORY);
    mem_fail_at(0);
    EXPECT_EQ(g_font_table, nullptr);
}

TEST_F(FontTest, LoadedFontDrawsTheTextModes) {
    ASSERT_EQ(bios_set_mode(3), 0);
    write_file("8x8.APA", font_text(255 * 8));
    EXPECT_EQ(font_load(8, 8, "C:\\"), 255 * 8);
    EXPECT_EQ(vga_mode()->height, 25 * 8); // 80 x 25 cells of the loaded font
    font_unload();
    EXPECT_EQ(vga_mode()->height, 25 * 16); // back to the built-in set
}

TEST_F(FontTest, ShippedFontsAreComplete) {
    ASSERT_EQ(dos_mount('R', RVL_SOURCE_DIR "/resources"), 0);
    for (int height : {8, 14, 16}) EXPECT_EQ(font_load(8, height, "R:\\"), FONT_GLYPHS * height) << "8x" << height;
}

} // namespace
