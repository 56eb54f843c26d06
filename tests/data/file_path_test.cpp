// Path texts of the file commands: typed paths split into a FileSpec, the
// drive check, the ".." rule of the file lists, the kind list and the titles,
// checked against the shipped message file where the texts carry meaning.
#include "data/file_path.h"
#include "data_fixture.h"

#include <map>
#include <string>

namespace data_test {
namespace {

class FilePathTest : public DataTest {
protected:
    std::string drive_d;
    void SetUp() override {
        DataTest::SetUp();
        fs::create_directories(host("DATA/SUB"));
        write_host_text("DATA/OLD.RVL", "x");
        char tmpl[] = "/tmp/rvl_drive_d_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        drive_d = tmpl;
        ASSERT_EQ(dos_mount('D', drive_d.c_str()), 0);
        ASSERT_EQ(dos_mount('B', ""), 0); // a floppy drive without a disk
    }
    void TearDown() override {
        DataTest::TearDown();
        fs::remove_all(drive_d);
    }
    static FileSpec spec_of(const char *dir, const char *name, const char *ext) {
        FileSpec s{};
        std::snprintf(s.dir, sizeof s.dir, "%s", dir);
        std::snprintf(s.name, sizeof s.name, "%s", name);
        std::snprintf(s.ext, sizeof s.ext, "%s", ext);
        return s;
    }
};

// The shipped message file, number -> text (as the loader keeps it).
std::map<int, std::string> shipped_messages() {
    std::map<int, std::string> out;
    std::ifstream f(std::string(RVL_SOURCE_DIR) + "/resources/rvl.msg", std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        std::size_t sp = line.find(' ');
        if (sp == std::string::npos || line.size() < sp + 3) continue;
        out[std::atoi(line.c_str())] = line.substr(sp + 3);
    }
    return out;
}

TEST_F(FilePathTest, TypedPathsSplitAgainstTheSpec) {
    struct Case {
        const char *typed;
        int result;
        const char *dir, *name, *ext;
    };
    static const Case cases[] = {
        {"new", PATH_SET, "C:\\DATA\\", "new", "rvl"},             // name only: directory and extension kept
        {"new.txt", PATH_SET, "C:\\DATA\\", "new", "txt"},         // the extension after the last full stop
        {"\\other\\x.dat", PATH_SET, "\\other\\", "x", "dat"},     // a leading backslash replaces the directory
        {"sub\\x", PATH_SET, "C:\\sub\\", "x", "rvl"},             // no letter against C: the current directory
        {"C:sub\\x", PATH_SET, "C:\\DATA\\sub\\", "x", "rvl"},     // same drive letter: appended
        {"C:\\top\\y", PATH_SET, "C:\\top\\", "y", "rvl"},         // drive and root: as typed
        {"C:..\\z", PATH_SET, "C:\\DATA\\..\\", "z", "rvl"},       // ".." is a relative part; no extension in it
        {"D:x.wks", PATH_SET, "D:", "x", "wks"},                   // an empty drive answers as "D:"
        {"C:", PATH_SET, "C:\\DATA\\", "", "rvl"},                 // the name may be empty
        {"  spaced  ", PATH_SET, "C:\\DATA\\", "spaced", "rvl"},   // surrounding blanks dropped
        {"a\\\\b", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"},      // doubled backslash before the name
        {"ab:c", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"},        // colon past the second character
        {":x", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"},          // colon without a drive letter
        {"toolongname", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"}, // more than 8 characters of name
        {"x.abcd", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"},      // more than 3 of extension
        {"*.rvl", PATH_REFUSED, "C:\\DATA\\", "OLD", "rvl"},       // wildcards name no file
        {"B:x", PATH_NO_DRIVE, "C:\\DATA\\", "OLD", "rvl"},        // drive B has no disk
    };
    for (const Case &c : cases) {
        FileSpec s = spec_of("C:\\DATA\\", "OLD", "rvl");
        int drive = 0;
        EXPECT_EQ(path_accept(&s, c.typed, nullptr, &drive), c.result) << c.typed;
        EXPECT_STREQ(s.dir, c.dir) << c.typed;
        EXPECT_STREQ(s.name, c.name) << c.typed;
        EXPECT_STREQ(s.ext, c.ext) << c.typed;
        if (c.result == PATH_NO_DRIVE) { EXPECT_EQ(drive, 'B') << c.typed; }
    }
}

TEST_F(FilePathTest, NoLetterOnBothSidesCountsAsTheSameDrive) {
    FileSpec s = spec_of("", "", "rvl");
    EXPECT_EQ(path_accept(&s, "sub\\x", nullptr, nullptr), PATH_SET);
    EXPECT_STREQ(s.dir, "sub\\");
    // A directory that would pass the field is refused whole.
    s = spec_of("C:\\DATA\\", "OLD", "rvl");
    EXPECT_EQ(path_accept(&s, "C:abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\x", nullptr, nullptr), PATH_REFUSED);
    EXPECT_STREQ(s.dir, "C:\\DATA\\");
}

static std::string g_checked;
static int record_drive(FileSpec *, int letter) {
    g_checked += static_cast<char>(letter);
    return 0;
}

TEST_F(FilePathTest, DriveBIsCheckedBeforeAnythingElse) {
    // Even a text refused later asks for its drive first, and the spec stays.
    for (const char *typed : {"B:\\a\\\\b", "B:toolongname", "B:x"}) {
        g_checked.clear();
        FileSpec s = spec_of("C:\\DATA\\", "OLD", "rvl");
        int drive = 0;
        EXPECT_EQ(path_accept(&s, typed, record_drive, &drive), PATH_NO_DRIVE) << typed;
        EXPECT_EQ(g_checked, "B") << typed;
        EXPECT_EQ(drive, 'B');
        EXPECT_STREQ(s.dir, "C:\\DATA\\");
        EXPECT_STREQ(s.name, "OLD");
    }
}

TEST_F(FilePathTest, DriveTest) {
    FileSpec s = spec_of("C:\\DATA\\", "OLD", "rvl");
    EXPECT_EQ(file_drive_test(&s, 'B'), 0); // floppy without a disk
    EXPECT_EQ(file_drive_test(&s, 'E'), 0); // no such drive
    EXPECT_EQ(file_drive_test(&s, 'C'), 1); // lists files
    EXPECT_STREQ(s.dir, "C:\\DATA\\");
    // An empty drive answers through the scratch file, which is gone again,
    // and the directory becomes the drive.
    EXPECT_EQ(file_drive_test(&s, 'D'), 1);
    EXPECT_STREQ(s.dir, "D:");
    EXPECT_TRUE(fs::is_empty(drive_d));
    // With a file on it the drive is listed and the spec keeps its directory;
    // a typed "D:" name then lands in D's current directory.
    write_host_text("DATA/SUB/X", "");
    std::ofstream(drive_d + "/F.TXT") << "1";
    s = spec_of("C:\\DATA\\", "OLD", "rvl");
    EXPECT_EQ(path_accept(&s, "D:y", nullptr, nullptr), PATH_SET);
    EXPECT_STREQ(s.dir, "D:\\");
}

TEST_F(FilePathTest, DotDotRuleOfTheFileList) {
    struct Case {
        const char *dir;
        int result;
        const char *after;
    };
    static const Case cases[] = {
        {"C:\\DATA\\SUB\\", 1, "C:\\DATA\\"},
        {"C:\\DATA\\", 1, "C:\\"},
        {"C:\\", 1, "C:\\"}, // the root has nothing left to remove
        {"sub\\", 1, ""},
        {"C:\\A.B\\", 1, "C:\\"},
        {"..\\", 0, "..\\"}, // ends in a full stop: ".." is then a name
        {"C:\\X.\\", 0, "C:\\X.\\"},
        {"", 0, ""}, // no backslash
        {"C:", 0, "C:"},
    };
    for (const Case &c : cases) {
        char dir[FILESPEC_DIR_LEN];
        std::snprintf(dir, sizeof dir, "%s", c.dir);
        EXPECT_EQ(file_dir_up(dir), c.result) << c.dir;
        EXPECT_STREQ(dir, c.after) << c.dir;
    }
    char dir[FILESPEC_DIR_LEN] = "..\\";
    EXPECT_EQ(file_dir_enter(dir, "..\\"), 1);
    EXPECT_STREQ(dir, "..\\..\\");
    char full[FILESPEC_DIR_LEN] = "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABC\\"; // 34 characters
    EXPECT_EQ(file_dir_enter(full, "sub\\"), 1);
    EXPECT_EQ(file_dir_enter(full, "xy\\"), 0); // 41 would not fit
    EXPECT_STREQ(full, "C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABC\\sub\\");
}

TEST_F(FilePathTest, KindListInLoadAndSaveModes) {
    int16_t kinds[FILE_KIND_ENTRIES];
    ASSERT_EQ(file_kind_list(FILE_FORM_LOAD, kinds), 4);
    EXPECT_EQ(std::vector<int16_t>(kinds, kinds + 4), (std::vector<int16_t>{0, 1, 2, 4}));
    ASSERT_EQ(file_kind_list(FILE_FORM_SAVE, kinds), 5);
    EXPECT_EQ(std::vector<int16_t>(kinds, kinds + 5), (std::vector<int16_t>{0, 1, 2, 4, 3}));
    // The worksheet is write only: a load spec of kind 3 opens as 0.
    EXPECT_EQ(file_load_kind(FILE_KIND_WORKSHEET), FILE_KIND_NATIVE);
    EXPECT_EQ(file_load_kind(FILE_KIND_WORD), FILE_KIND_WORD);
    EXPECT_EQ(file_load_kind(9), FILE_KIND_NATIVE);
    EXPECT_EQ(file_kind_label(FILE_KIND_WORD), 163);
    EXPECT_EQ(file_kind_label(FILE_KIND_WORKSHEET), 164);
}

TEST_F(FilePathTest, ShippedKindLabelsCarryTheirExtensions) {
    auto msgs = shipped_messages();
    const std::map<int, std::string> expected = {{FILE_KIND_NATIVE, "rvl"},
                                                 {FILE_KIND_TEXT, "txt"},
                                                 {FILE_KIND_BYTE, "byt"},
                                                 {FILE_KIND_WORD, "wrd"},
                                                 {FILE_KIND_WORKSHEET, "wks"}};
    for (const auto &[kind, ext] : expected) {
        ASSERT_TRUE(msgs.count(file_kind_label(kind))) << kind;
        char got[FILESPEC_EXT_LEN];
        file_kind_ext(msgs[file_kind_label(kind)].c_str(), got);
        EXPECT_EQ(std::string(got), ext) << kind;
    }
    char got[FILESPEC_EXT_LEN];
    file_kind_ext(" ab", got);
    EXPECT_STREQ(got, "ab");
    file_kind_ext("", got);
    EXPECT_STREQ(got, "");
}

TEST_F(FilePathTest, TraceCommentTitles) {
    auto msgs = shipped_messages();
    ASSERT_TRUE(msgs.count(MSG_COMMENT_TRACE_TITLE));
    const std::string text = msgs[MSG_COMMENT_TRACE_TITLE];
    char out[64];
    comment_trace_title(out, sizeof out, text.c_str(), 7);
    EXPECT_EQ(std::string(out).substr(9, 3), "  7");
    EXPECT_EQ(std::string(out).substr(0, 9), text.substr(0, 9));
    EXPECT_EQ(std::string(out).substr(12), text.substr(12));
    comment_trace_title(out, sizeof out, text.c_str(), 105);
    EXPECT_EQ(std::string(out).substr(9, 3), "105");
    comment_trace_title(out, sizeof out, text.c_str(), 0);
    EXPECT_EQ(std::string(out).substr(9, 3), "  0");
    comment_trace_title(out, sizeof out, text.c_str(), 40);
    EXPECT_EQ(std::string(out).substr(9, 3), " 40");
    // A shorter text is padded so that the digits still land in 10 to 12.
    comment_trace_title(out, sizeof out, "Row", 7);
    EXPECT_STREQ(out, "Row        7");
    // The drive prompt takes the letter at its ninth character.
    ASSERT_TRUE(msgs.count(MSG_DRIVE_PROMPT_1));
    EXPECT_EQ(msgs[MSG_DRIVE_PROMPT_1].substr(8, 2), "A:");
}

TEST_F(FilePathTest, TitlesAndNames) {
    FileSpec s = spec_of("C:\\DATA\\", "chirp", "rvl");
    char out[96];
    file_form_title(out, sizeof out, "Open", &s);
    EXPECT_STREQ(out, "Open C:\\DATA\\*.rvl");
    file_spec_name(&s, out, sizeof out);
    EXPECT_STREQ(out, "chirp.rvl");
    file_spec_path(&s, out, sizeof out);
    EXPECT_STREQ(out, "C:\\DATA\\chirp.rvl");
    uint8_t attr = 0xFF;
    EXPECT_EQ(file_spec_exists(&s, &attr), 0);
    s = spec_of("C:\\DATA\\", "old", "rvl");
    EXPECT_EQ(file_spec_exists(&s, &attr), 1);
    EXPECT_EQ(attr & DOS_ATTR_READONLY, 0);
    s = spec_of("C:\\DATA\\", "SUB", "");
    EXPECT_EQ(file_spec_exists(&s, nullptr), 0); // a directory is no file
}

} // namespace
} // namespace data_test
