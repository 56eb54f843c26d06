// The configuration file: defaults, reading, writing and the field limits.
#include <cstring>

#include "shell_fixture.h"

namespace {

// The exact bytes config_write gives for the default settings, the trailing blanks after
// TWODCOLORS and DEFAULTANNOT included. "<>" stands for an empty directory and keeps its place
// among values that are split at white space. MODE lists the mode, screen width and height, then
// the cell height before the cell width.
const std::string DEFAULT_FILE = "CAPDIR .\\rmsgs\\\n"
                                 "MODE 18 640 480 16 8\n"
                                 "ATTRIB1 63 48 80\n"
                                 "ATTRIB2 124 120 94\n"
                                 "ATTRIB3 31 30 94\n"
                                 "ATTRIB4 47 36 95\n"
                                 "MENU 47 23 95\n"
                                 "TWODCOLORS 0 1 9 3 11 2 10 4 12 6 \n"
                                 "RECEIVEPORT COM2\n"
                                 "\n"
                                 "LOADPATH <> rvl 0\n"
                                 "RECEIVEPATH <> cap\n"
                                 "MACROPATH <> mac\n"
                                 "IMPORTPARAM 1 0 -1 -1\n"
                                 "DEFAULTANNOT 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n";

// The default file with one line replaced.
std::string default_with(const std::string &prefix, const std::string &line) {
    // The prefix is matched at its first occurrence anywhere in the text, so it has to be one that
    // no earlier line contains. `line` comes without a line end, because the old one is kept. A
    // prefix that is not found makes replace throw.
    std::string text = DEFAULT_FILE;
    std::size_t at = text.find(prefix);
    std::size_t end = text.find('\n', at);
    return text.replace(at, end - at, line);
}

class ConfigTest : public ShellTest {
protected:
    // Writes `text` as rvl.cfg, reads it over the defaults, writes it back and
    // returns what was written.
    std::string read_and_rewrite(const std::string &text) {
        // Settings the text does not name keep what g_config already holds, so a caller that loops
        // must restore the defaults first. The checks are EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        write_file("rvl.cfg", text);
        EXPECT_EQ(config_read("rvl.cfg"), 0);
        EXPECT_EQ(config_write("rvl.cfg"), 0);
        return read_file("rvl.cfg");
    }
};

TEST_F(ConfigTest, DefaultFileIsWrittenLineByLine) {
    EXPECT_EQ(config_write("rvl.cfg"), 0);
    EXPECT_EQ(read_file("rvl.cfg"), DEFAULT_FILE);
    EXPECT_EQ(host.bells(), 0);
    EXPECT_FALSE(file_exists("rvl.$$$"));
}

TEST_F(ConfigTest, MissingFileKeepsDefaults) {
    // A value other than the default 18 shows that reading a missing file leaves the settings
    // alone rather than resetting them.
    g_config.video_mode = 16;
    EXPECT_EQ(config_read("rvl.cfg"), 0);
    EXPECT_EQ(g_config.video_mode, 16);
}

TEST_F(ConfigTest, RoundTripKeepsEverySetting) {
    config_set_capdir("D:\\RES");
    g_config.video_mode = 16;
    g_config.screen_width = 640;
    g_config.screen_height = 350;
    g_config.cell_height = 14;
    g_config.cell_width = 8;
    // Highlights from 200 up go into the file as signed bytes, 200 as -56, and have to come back
    // as 200. MENU values are written unsigned, so 250 stays 250.
    for (int i = 0; i < CONFIG_ATTRIB_SETS; ++i)
        g_config.attrib[i] = {static_cast<uint8_t>(200 + i), static_cast<uint8_t>(10 + i), static_cast<uint8_t>(i)};
    g_config.menu = {250, 7, 129};
    for (int i = 0; i < CONFIG_TWOD_COLOURS; ++i) g_config.twod_colours[i] = static_cast<uint8_t>(15 - i);
    g_config.receive_port = 3;
    std::strcpy(g_config.load_dir, "C:\\DATA\\RUNS");
    std::strcpy(g_config.load_ext, "*");
    g_config.load_kind = 2;
    std::strcpy(g_config.receive_dir, "");
    std::strcpy(g_config.receive_ext, "");
    std::strcpy(g_config.macro_dir, "MACROS");
    std::strcpy(g_config.macro_ext, "m");
    g_config.import_param1 = -7;
    g_config.import_param2 = 100000;
    g_config.import_param3 = 3;
    g_config.import_param4 = 32767;
    for (int i = 0; i < CONFIG_ANNOT_BYTES; ++i) g_config.default_annot[i] = static_cast<uint8_t>(i * 9);
    // The copy is needed because config_set_defaults below overwrites g_config, so that what is
    // compared afterwards must come from the file.
    const Config written = g_config;

    ASSERT_EQ(config_write("rvl.cfg"), 0);
    const std::string first = read_file("rvl.cfg");
    EXPECT_NE(first.find("ATTRIB1 -56 10 0\n"), std::string::npos) << first;
    EXPECT_NE(first.find("MENU 250 7 129\n"), std::string::npos) << first;
    EXPECT_NE(first.find("RECEIVEPATH <> *\n"), std::string::npos) << first;

    config_set_defaults();
    ASSERT_EQ(config_read("rvl.cfg"), 0);
    // config_set_capdir was given no closing backslash; one is added, and reading the file back
    // does not add a second.
    EXPECT_STREQ(g_config.capdir, "D:\\RES\\");
    EXPECT_EQ(g_config.video_mode, 16);
    EXPECT_EQ(g_config.screen_height, 350);
    EXPECT_EQ(g_config.cell_height, 14);
    for (int i = 0; i < CONFIG_ATTRIB_SETS; ++i) {
        EXPECT_EQ(g_config.attrib[i].highlight, written.attrib[i].highlight) << "ATTRIB" << i + 1;
        EXPECT_EQ(g_config.attrib[i].normal, written.attrib[i].normal) << "ATTRIB" << i + 1;
        EXPECT_EQ(g_config.attrib[i].emphasis, written.attrib[i].emphasis) << "ATTRIB" << i + 1;
    }
    EXPECT_EQ(g_config.menu.highlight, 250);
    EXPECT_EQ(g_config.menu.emphasis, 129);
    // The test does not set menu_current itself: reading the file copies the normal attribute of
    // MENU into it.
    EXPECT_EQ(g_config.menu_current, 7);
    EXPECT_EQ(0, std::memcmp(g_config.twod_colours, written.twod_colours, CONFIG_TWOD_COLOURS));
    EXPECT_EQ(g_config.receive_port, 3);
    EXPECT_STREQ(g_config.load_dir, "C:\\DATA\\RUNS");
    EXPECT_STREQ(g_config.load_ext, "*");
    EXPECT_EQ(g_config.load_kind, 2);
    EXPECT_STREQ(g_config.receive_dir, "");
    EXPECT_STREQ(g_config.receive_ext, "*"); // an empty extension comes back as "any"
    EXPECT_STREQ(g_config.macro_dir, "MACROS");
    EXPECT_STREQ(g_config.macro_ext, "m");
    EXPECT_EQ(g_config.import_param1, -7);
    EXPECT_EQ(g_config.import_param2, 100000);
    EXPECT_EQ(g_config.import_param4, 32767);
    EXPECT_EQ(0, std::memcmp(g_config.default_annot, written.default_annot, CONFIG_ANNOT_BYTES));

    ASSERT_EQ(config_write("rvl.cfg"), 0);
    EXPECT_EQ(read_file("rvl.cfg"), first); // rewritten unchanged: byte-identical
}

TEST_F(ConfigTest, LinesChangeOnlyTheirSettings) {
    struct Case {
        const char *file;              // rvl.cfg as found
        const char *line_prefix;       // the line of the default file that changes
        const char *expected_line;     // that line as written back
        const char *prefix2 = nullptr; // a second changed line, if any
        const char *line2 = nullptr;
    };
    // Numbers kept in one byte lose their higher bits: 300 is 0x12C, stored as 0x2C, which is 44.
    // MODE fills its fields from left to right, so "16 x" has set the mode when x stops it, and
    // the other four keep their defaults. COM7 is refused and leaves the COM3 read before it.
    // Words that are no keyword, like FOO and the numbers after it, are passed over, so
    // IMPORTPARAM is found in mid-line. A short TWODCOLORS list changes its first three colours
    // and leaves the rest.
    static const Case cases[] = {
        {"MODE 3 640 200 8 8\n", "MODE", "MODE 3 640 200 8 8"},
        {"mode 3 640 200 8 8\n", "MODE", "MODE 18 640 480 16 8"}, // keywords are case-sensitive
        {"CAPDIR C:\\RES\n", "CAPDIR", "CAPDIR C:\\RES\\"},
        {"CAPDIR C:\\RES\\\n", "CAPDIR", "CAPDIR C:\\RES\\"},
        {"RECEIVEPORT COM3\nRECEIVEPORT COM7\n", "RECEIVEPORT", "RECEIVEPORT COM3"},
        {"RECEIVEPORT COM1", "RECEIVEPORT", "RECEIVEPORT COM1"}, // no line end at the end
        {"LOADPATH <> * 2\n", "LOADPATH", "LOADPATH <> * 2"},
        {"LOADPATH\nD:\\X\n\nTXT   5\n", "LOADPATH", "LOADPATH D:\\X TXT 5"},   // values over several lines
        {"ATTRIB3 -1 256 300\n", "ATTRIB3", "ATTRIB3 -1 0 44"},                 // low 8 bits, written signed
        {"MENU -1 -2 -3\n", "MENU", "MENU 255 254 253"},                        // written unsigned
        {"MODE 16 x 350 14 8\nATTRIB2 1 2 3\n", "MODE", "MODE 16 640 480 16 8", // bad value stops MODE only
         "ATTRIB2", "ATTRIB2 1 2 3"},
        {"FOO 1 2 3 IMPORTPARAM 5 -70000 0 0\n", "IMPORTPARAM", "IMPORTPARAM 5 -70000 0 0"},
        {"TWODCOLORS 1 2 3\n", "TWODCOLORS", "TWODCOLORS 1 2 3 3 11 2 10 4 12 6 "},
        {"DEFAULTANNOT 200 1\n", "DEFAULTANNOT",
         "DEFAULTANNOT -56 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "},
        {"MACROPATH <> \n", "MACROPATH", "MACROPATH <> mac"}, // extension missing at the end
    };
    for (const Case &c : cases) {
        config_set_defaults();
        std::string expected = default_with(c.line_prefix, c.expected_line);
        if (c.prefix2 != nullptr) {
            std::size_t at = expected.find(c.prefix2);
            expected.replace(at, expected.find('\n', at) - at, c.line2);
        }
        EXPECT_EQ(read_and_rewrite(c.file), expected) << "file: " << c.file;
    }
}

TEST_F(ConfigTest, OverlongValuesAreCutToTheirFields) {
    const std::string dir50(50, 'D');
    const std::string cap40(40, 'R');
    // Each value is cut, but its whole word is consumed: after ABCDEF becomes ABC, the kind is
    // still read as 1 and not from the leftover DEF. The fields keep 40 characters of a directory
    // and 3 of an extension.
    write_file("rvl.cfg", "CAPDIR " + cap40 + "\nLOADPATH " + dir50 + " ABCDEF 1\nMACROPATH " + dir50 + "X LONGEXT\n");
    ASSERT_EQ(config_read("rvl.cfg"), 0);
    // The cut leaves room for the closing backslash: 33 characters and then the backslash, 34 in
    // all.
    EXPECT_EQ(std::string(g_config.capdir), std::string(33, 'R') + "\\");
    EXPECT_EQ(std::string(g_config.load_dir), std::string(40, 'D'));
    EXPECT_STREQ(g_config.load_ext, "ABC");
    EXPECT_EQ(g_config.load_kind, 1);
    EXPECT_EQ(std::string(g_config.macro_dir), std::string(40, 'D'));
    EXPECT_STREQ(g_config.macro_ext, "LON");
}

TEST_F(ConfigTest, CfgtoolDefaultsWriteNoPortAndEmptyDirectories) {
    // The directories are empty as rvl's are; the extensions stay rvl's, so
    // that rvl can name the files it saves from what rvlcfg wrote.
    config_set_defaults_cfgtool();
    ASSERT_EQ(config_write("rvl.cfg"), 0);
    std::string expected = default_with("CAPDIR", "CAPDIR .\\rmsgs\\");
    // The 17 characters are the whole RECEIVEPORT line with its line end; the blank line after it
    // stays.
    expected.erase(expected.find("RECEIVEPORT COM2\n"), 17);
    EXPECT_EQ(read_file("rvl.cfg"), expected);
}

TEST_F(ConfigTest, UnwritableFileRingsOnceAndKeepsTheOldOne) {
    write_file("rvl.cfg", "MODE 3 640 200 8 8\n");
    // A write that fails part-way.
    dos_fail_write_at(1);
    // -1 is the result of a write that breaks off. The read-only file and the absent directory
    // below give 0 and are reported by the bell alone, so a result of 0 does not prove that the
    // file was written.
    EXPECT_EQ(config_write("rvl.cfg"), -1);
    dos_fail_write_at(0);
    EXPECT_EQ(host.bells(), 1);
    EXPECT_EQ(read_file("rvl.cfg"), "MODE 3 640 200 8 8\n");
    EXPECT_FALSE(file_exists("rvl.$$$"));

    // A read-only file.
    ASSERT_EQ(dos_set_attr("rvl.cfg", DOS_ATTR_READONLY), 0);
    EXPECT_EQ(config_write("rvl.cfg"), 0);
    // Bell counts are running totals, so each failed attempt adds exactly one ring.
    EXPECT_EQ(host.bells(), 2);
    EXPECT_EQ(read_file("rvl.cfg"), "MODE 3 640 200 8 8\n");
    dos_set_attr("rvl.cfg", 0);

    // A directory that does not exist.
    EXPECT_EQ(config_write("NODIR\\rvl.cfg"), 0);
    EXPECT_EQ(host.bells(), 3);
}

} // namespace
