// The DOS layer over a temporary host directory mounted as C:.
#include "platform/bios_kbd.h"
#include "platform/dos.h"
#include "platform/host.h"

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh scratch directory whose subdirectory c is mounted as C:. Tests act
// through the DOS calls and check the effect on the host side with host_read and std::filesystem,
// or set files up on the host and look at them through DOS. What a test puts in tmp beside root
// lies outside the drive but is still cleaned up. The DOS calls take no context argument, so their
// state is shared by the whole process and has to be reset around each test.
class DosTest : public ::testing::Test {
protected:
    std::string tmp;  // host scratch directory
    std::string root; // mounted as C:

    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/rvl_dos_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        tmp = tmpl;
        // One level below tmp, so tests can place files and other drives' roots next to C: and
        // check that nothing reaches them through it.
        root = tmp + "/c";
        fs::create_directory(root);
        // The reset has to come before the mount; the tests that reset midway mount C: again for
        // the same reason.
        dos_reset();
        ASSERT_EQ(dos_mount('C', root.c_str()), 0);
    }
    void TearDown() override {
        dos_reset();
        // Zero leaves no failure armed, so a test that stopped early cannot make a write fail in
        // the next one. In the loop below links are skipped, because fs::permissions follows a
        // link and would throw on one whose target is missing.
        dos_fail_write_at(0);
        // Give write permission back so the tree can go.
        for (auto &e : fs::recursive_directory_iterator(tmp))
            if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(tmp);
    }

    // Goes round the DOS layer: rel is a host path below the root, with forward slashes and its
    // case kept. Missing parent directories are made, an existing file is replaced, and binary
    // mode puts the bytes down unchanged.
    void host_write(const std::string &rel, const std::string &text) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel, std::ios::binary) << text;
    }
    // A file that is missing gives the same result as one with no bytes, so tests that care about
    // the difference use fs::exists.
    std::string host_read(const std::string &rel) {
        std::ifstream in(root + "/" + rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Whole file through dos_open/dos_read; "!<code>" when it fails.
    static std::string dos_slurp(const char *path) {
        int h = dos_open(path, DOS_READ);
        if (h < 0) return "!" + std::to_string(h);
        std::string out;
        // Kept small so that longer files take several reads and the handle's place has to move on
        // correctly between them.
        char buf[64];
        long n;
        while ((n = dos_read(h, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        dos_close(h);
        return out;
    }
    // Names come back in the order the search gives them, so comparing the result checks the order
    // too. Any error code ends the loop: a missing directory and a search without matches both
    // give an empty list. Tests that need the code call dos_find_first themselves.
    static std::vector<std::string> find_all(const char *pattern, uint8_t mask) {
        std::vector<std::string> names;
        DosFind f;
        for (int rc = dos_find_first(pattern, mask, &f); rc == 0; rc = dos_find_next(&f)) names.push_back(f.entry.name);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(DosTest, FilesCreateWriteSeekReadDelete) {
    int h = dos_create("NEW.DAT");
    ASSERT_GE(h, 5); // 0-4 belong to the standard devices
    EXPECT_EQ(dos_write(h, "hello world", 11), 11);
    EXPECT_EQ(dos_seek(h, 6, DOS_SEEK_SET), 6);
    // Zero-filled, so the five bytes read below are followed by a terminator and can be compared
    // as a string.
    char buf[16] = {};
    // Asks for 16 bytes at offset 6 of an 11-byte file and gets the 11 - 6 = 5 that are left. A
    // short count at the end is no error.
    EXPECT_EQ(dos_read(h, buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    // A seek returns the new place counted from the start: 11 - 5 = 6. Moving by 0 from the
    // current place, as in the next line, is how the place is asked for.
    EXPECT_EQ(dos_seek(h, -5, DOS_SEEK_END), 6);
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR), 6);
    EXPECT_EQ(dos_close(h), 0);
    // A number that has been given back is refused until it is handed out again, for closing as
    // well as for reading.
    EXPECT_EQ(dos_close(h), DOS_ERR_HANDLE);
    EXPECT_EQ(dos_read(h, buf, 1), DOS_ERR_HANDLE);
    EXPECT_EQ(host_read("NEW.DAT"), "hello world");

    // Create truncates; open for writing does not.
    h = dos_create("new.dat");
    // The name typed in lower case must find NEW.DAT and not make a second file. Two bytes in
    // place of eleven show that the old contents were dropped.
    EXPECT_EQ(dos_write(h, "ab", 2), 2);
    dos_close(h);
    EXPECT_EQ(host_read("NEW.DAT"), "ab");
    // Writing starts at offset 0 and the rest stays, so "ab" becomes "Xb". The access asked for at
    // open also binds the handle: reading from this one is denied.
    h = dos_open("NEW.DAT", DOS_WRITE);
    EXPECT_EQ(dos_write(h, "X", 1), 1);
    EXPECT_EQ(dos_read(h, buf, 1), DOS_ERR_DENIED);
    dos_close(h);
    EXPECT_EQ(host_read("NEW.DAT"), "Xb");
    h = dos_open("NEW.DAT", DOS_READ);
    EXPECT_EQ(dos_write(h, "X", 1), DOS_ERR_DENIED);
    dos_close(h);

    // A missing file and a missing directory on the way give the same code here. A wildcard in a
    // name to open is a malformed path instead.
    EXPECT_EQ(dos_open("MISSING.DAT", DOS_READ), DOS_ERR_NOT_FOUND);
    EXPECT_EQ(dos_create("NOSUCH\\NEW.DAT"), DOS_ERR_NOT_FOUND);
    EXPECT_EQ(dos_open("A*.DAT", DOS_READ), DOS_ERR_BAD_PATH);
    EXPECT_EQ(dos_delete("NEW.DAT"), 0);
    EXPECT_FALSE(fs::exists(root + "/NEW.DAT"));
    EXPECT_EQ(dos_delete("NEW.DAT"), DOS_ERR_NOT_FOUND);
}

TEST_F(DosTest, ReadsAtAPlaceLeaveTheHandlesPlace) {
    std::string text(70000, 'x');
    // Steps through the alphabet by 7, repeating every 26 bytes. As 10000 % 26 is 16, the seven
    // parts read below start on different letters, so a part read from the wrong place does not
    // match.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
    host_write("BIG.DAT", text);
    int h = dos_open("BIG.DAT", DOS_READ);
    ASSERT_GE(h, 0);
    // A place that none of the reads below would leave behind by chance; it is checked again after
    // them.
    EXPECT_EQ(dos_seek(h, 100, DOS_SEEK_SET), 100);
    std::vector<char> buf(text.size());
    // Side by side on several threads, each its own part.
    std::vector<long> got(7);
    // The threads share the handle but nothing else they write to: thread k fills got[k] and the
    // 10000 bytes from 10000 * k. That is why no lock is needed, and why got and buf must have
    // their full size before the first thread starts.
    std::vector<std::thread> readers;
    for (int k = 0; k < 7; ++k)
        readers.emplace_back([&, k] { got[k] = dos_read_at(h, 10000L * k, buf.data() + 10000 * k, 10000); });
    // Joining comes before the checks, since got and buf may still be changing until then.
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(got, (std::vector<long>(7, 10000)));
    EXPECT_EQ(std::string(buf.data(), buf.size()), text);
    // 70000 - 69990 leaves 10 bytes. An offset wholly past the end gives 0, as at end of file,
    // while a negative one is an error.
    EXPECT_EQ(dos_read_at(h, 69990, buf.data(), 100), 10) << "fewer at the end";
    EXPECT_EQ(dos_read_at(h, 80000, buf.data(), 100), 0);
    EXPECT_EQ(dos_read_at(h, -1, buf.data(), 100), DOS_ERR_IO);
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR), 100) << "the handle's place stays";
    char c = 0;
    EXPECT_EQ(dos_read(h, &c, 1), 1);
    EXPECT_EQ(c, text[100]);
    dos_close(h);
    // Reading at an offset obeys the same handle rules as dos_read: closed handles and write-only
    // ones are refused.
    EXPECT_EQ(dos_read_at(h, 0, buf.data(), 1), DOS_ERR_HANDLE);
    h = dos_open("BIG.DAT", DOS_WRITE);
    EXPECT_EQ(dos_read_at(h, 0, buf.data(), 1), DOS_ERR_DENIED);
    dos_close(h);
}

TEST_F(DosTest, HandlesRunOutAndAreReused) {
    host_write("F.DAT", "x");
    std::vector<int> open;
    int h;
    while ((h = dos_open("F.DAT", DOS_READ)) >= 0) open.push_back(h);
    // The loop keeps the value that ended it, so h holds the reason for the refusal.
    EXPECT_EQ(h, DOS_ERR_TOO_MANY);
    // A lower bound and not the exact number, so the handle table may grow without breaking the
    // test.
    EXPECT_GE(open.size(), 15u);
    EXPECT_EQ(dos_close(open.back()), 0);
    // With the others still open, the number just given back is the one that is free, so the next
    // open must return it.
    EXPECT_EQ(dos_open("F.DAT", DOS_READ), open.back());
    dos_reset(); // closes every handle
    ASSERT_EQ(dos_mount('C', root.c_str()), 0);
    // Mounting the drive again does not revive handles from before the reset.
    EXPECT_EQ(dos_close(open.front()), DOS_ERR_HANDLE);
}

TEST_F(DosTest, NamesMatchWithoutRegardToCase) {
    host_write("Data.Txt", "mixed");
    host_write("Sub/Inner.dat", "inner");
    struct Case {
        const char *path;
        const char *text;
    };
    // Besides case, the rows cover a drive letter without a backslash (relative to C:'s current
    // directory), forward slashes, "." components and a doubled backslash.
    static const Case cases[] = {
        {"data.txt", "mixed"},         {"DATA.TXT", "mixed"},
        {"C:data.TXT", "mixed"},       {"c:\\Data.Txt", "mixed"},
        {"C:/data.txt", "mixed"},      {"SUB\\INNER.DAT", "inner"},
        {"sub/inner.dat", "inner"},    {".\\sub\\.\\INNER.dat", "inner"},
        {"sub\\\\inner.dat", "inner"},
    };
    for (const Case &c : cases) EXPECT_EQ(dos_slurp(c.path), c.text) << c.path;

    // Case twins: the first in host order keeps the 8.3 name, the other is
    // reached under its alias, whichever way the name is typed.
    host_write("data.txt", "lower");
    // "D" (0x44) sorts before "d" (0x64), so Data.Txt keeps DATA.TXT and data.txt becomes
    // DATA~1.TXT. The next lines show that typing the second file's exact host name still opens
    // the first.
    EXPECT_EQ(find_all("DATA*.*", 0), (Names{"DATA.TXT", "DATA~1.TXT"}));
    EXPECT_EQ(dos_slurp("data.txt"), "mixed");
    EXPECT_EQ(dos_slurp("Data.Txt"), "mixed");
    EXPECT_EQ(dos_slurp("data~1.txt"), "lower");

    // A new file keeps the case it was given.
    int h = dos_create("NewFile.Cfg");
    dos_close(h);
    EXPECT_TRUE(fs::exists(root + "/NewFile.Cfg"));
    // Longer names are cut to 8.3 as DOS does, and found again the same way.
    h = dos_create("longername.text");
    ASSERT_GE(h, 0);
    dos_close(h);
    EXPECT_TRUE(fs::exists(root + "/longerna.tex"));
    // The handle is left open; the reset in TearDown closes it.
    EXPECT_GE(dos_open("LONGERNAME.TEXT", DOS_READ), 0);
    // A space inside the name is refused, whereas too many letters are simply cut.
    EXPECT_EQ(dos_create("two words.txt"), DOS_ERR_BAD_PATH);
}

TEST_F(DosTest, DotDotNeverClimbsAboveTheRoot) {
    // A decoy of the same name just above the root: a path that climbed out would read "outside"
    // where "inside" is expected.
    std::ofstream(tmp + "/secret.txt") << "outside";
    host_write("secret.txt", "inside");
    host_write("A/B/deep.txt", "deep");
    ASSERT_EQ(dos_chdir("A\\B"), 0);
    char cwd[64];
    // Drives are numbered from 0 for A:, so 2 is C:. The answer has neither the drive letter nor a
    // leading backslash.
    ASSERT_EQ(dos_get_cwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "A\\B");
    EXPECT_EQ(dos_slurp("deep.txt"), "deep");
    // From A\B two steps up reach the root. In the next line two more follow, which stay at the
    // root instead of failing.
    EXPECT_EQ(dos_slurp("..\\..\\secret.txt"), "inside");
    EXPECT_EQ(dos_slurp("..\\..\\..\\..\\secret.txt"), "inside");
    EXPECT_EQ(dos_slurp("\\..\\secret.txt"), "inside");
    char host[512];
    ASSERT_EQ(dos_host_path("..\\..\\..\\x.dat", host, sizeof host), 0);
    // The path is worked out even though x.dat does not exist. It is compared with the canonical
    // root because the scratch directory may itself be reached through a link.
    EXPECT_EQ(std::string(host), fs::canonical(root).string() + "/x.dat");
    EXPECT_EQ(dos_chdir("..\\..\\.."), 0);
    ASSERT_EQ(dos_get_cwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "");
    EXPECT_EQ(dos_chdir("NOWHERE"), DOS_ERR_NOT_FOUND);
    // Changing to a plain file is refused with the same code as changing to a missing directory.
    EXPECT_EQ(dos_chdir("secret.txt"), DOS_ERR_NOT_FOUND);
}

TEST_F(DosTest, AliasesAreStableAndOpenTheirFiles) {
    // The same names created in two different orders get the same aliases.
    const Names host_names = {"longfilename.txt", "longfile2.txt", "My Doc.text", "abc.txt",
                              "ABC.TXT",          "LONGFI~1.TXT",  ".profile",    "plain.dat"};
    std::vector<Names> listings;
    for (int pass = 0; pass < 2; ++pass) {
        std::string dir = "D" + std::to_string(pass);
        Names order = host_names;
        // The second directory gets the same files in reverse order, so an alias that depended on
        // creation order would make the two listings differ.
        if (pass == 1) std::reverse(order.begin(), order.end());
        // The contents name the directory and the host file, which lets the check below tell
        // exactly which file an alias opened.
        for (const std::string &n : order) host_write(dir + "/" + n, dir + n);
        std::string pattern = dir + "\\*.*";
        // The hidden attribute is asked for so that .profile, a dot-file, is listed too.
        listings.push_back(find_all(pattern.c_str(), DOS_ATTR_HIDDEN));
    }
    EXPECT_EQ(listings[0], listings[1]);
    // Names that already fit 8.3 keep them, so LONGFI~1.TXT is taken and the long names get the
    // next numbers in host order: longfile2.txt ~2, longfilename.txt ~3. "My Doc.text" loses its
    // space and the last letter of its extension, giving MYDOC~1.TEX; .profile loses its dot and
    // becomes PROFIL~1.
    const Names expected = {"ABC.TXT",      "ABC~1.TXT",   "LONGFI~1.TXT", "LONGFI~2.TXT",
                            "LONGFI~3.TXT", "MYDOC~1.TEX", "PLAIN.DAT",    "PROFIL~1"};
    EXPECT_EQ(listings[0], expected);

    // Every alias opens the host file it stands for.
    struct Case {
        const char *dos;
        const char *host;
    };
    // The last row types the full host name, which is longer than 8.3, and must reach the same
    // file as its alias.
    static const Case cases[] = {
        {"D0\\ABC.TXT", "ABC.TXT"},
        {"D0\\abc~1.txt", "abc.txt"},
        {"D0\\LONGFI~1.TXT", "LONGFI~1.TXT"},
        {"D0\\LONGFI~2.TXT", "longfile2.txt"},
        {"D0\\longfi~3.txt", "longfilename.txt"},
        {"D0\\MYDOC~1.TEX", "My Doc.text"},
        {"D0\\PROFIL~1", ".profile"},
        {"D0\\longfilename.txt", "longfilename.txt"},
    };
    for (const Case &c : cases) EXPECT_EQ(dos_slurp(c.dos), std::string("D0") + c.host) << c.dos;
    // Dot-files are hidden from a plain search.
    EXPECT_EQ(find_all("D0\\PROFIL~1", 0), Names{});
}

TEST_F(DosTest, ReadOnlyAttributeIsTheHostWritePermission) {
    host_write("KEEP.DAT", "keep");
    host_write("OTHER.DAT", "other");
    // Starts with all bits set, so the check below fails if the call succeeds without storing
    // anything.
    uint8_t attr = 0xFF;
    ASSERT_EQ(dos_get_attr("KEEP.DAT", &attr), 0);
    EXPECT_EQ(attr & DOS_ATTR_READONLY, 0);
    ASSERT_EQ(dos_set_attr("keep.dat", DOS_ATTR_READONLY), 0);
    // Write permission goes for owner, group and others alike.
    EXPECT_EQ(fs::status(root + "/KEEP.DAT").permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    ASSERT_EQ(dos_get_attr("KEEP.DAT", &attr), 0);
    EXPECT_EQ(attr & DOS_ATTR_READONLY, DOS_ATTR_READONLY);
    DosFind f;
    // Found with a mask of 0: a read-only file needs no bit in the mask, unlike a hidden one or a
    // directory.
    ASSERT_EQ(dos_find_first("KEEP.DAT", 0, &f), 0);
    EXPECT_EQ(f.entry.attr & DOS_ATTR_READONLY, DOS_ATTR_READONLY);
    EXPECT_EQ(f.entry.size, 4u);
    dos_find_close(&f);

    // Refused whoever runs the tests, root included.
    EXPECT_EQ(dos_open("KEEP.DAT", DOS_WRITE), DOS_ERR_DENIED);
    EXPECT_EQ(dos_open("KEEP.DAT", DOS_READWRITE), DOS_ERR_DENIED);
    EXPECT_EQ(dos_create("KEEP.DAT"), DOS_ERR_DENIED);
    EXPECT_EQ(dos_delete("KEEP.DAT"), DOS_ERR_DENIED);
    EXPECT_EQ(dos_rename("OTHER.DAT", "KEEP.DAT"), DOS_ERR_DENIED);
    // The stream is refused when it is opened, before there is anything to lose at the close.
    EXPECT_EQ(dstream_open("KEEP.DAT", "w"), nullptr);
    EXPECT_EQ(dos_slurp("KEEP.DAT"), "keep");
    // The refused rename must leave its source in place as well as its target.
    EXPECT_EQ(host_read("OTHER.DAT"), "other");

    ASSERT_EQ(dos_set_attr("KEEP.DAT", 0), 0);
    ASSERT_EQ(dos_get_attr("KEEP.DAT", &attr), 0);
    EXPECT_EQ(attr & DOS_ATTR_READONLY, 0);
    // The same rename was denied above; clearing the attribute is all that makes it work.
    EXPECT_EQ(dos_rename("OTHER.DAT", "KEEP.DAT"), 0); // replaces the target
    EXPECT_EQ(dos_slurp("KEEP.DAT"), "other");
    EXPECT_EQ(dos_get_attr("OTHER.DAT", &attr), DOS_ERR_NOT_FOUND);
    EXPECT_EQ(dos_set_attr("NONE.DAT", 0), DOS_ERR_NOT_FOUND);
}

TEST_F(DosTest, WildcardsFollowTheDosRules) {
    for (const char *n : {"A.TXT", "AB.TXT", "ABC", "README", "DATA.DAT", "X.T", "ab.tx"}) host_write(n, "");
    fs::create_directory(root + "/SUB");
    struct Case {
        const char *pattern;
        uint8_t mask;
        Names names;
    };
    const Case cases[] = {
        {"*.*", 0, {"A.TXT", "AB.TX", "AB.TXT", "ABC", "DATA.DAT", "README", "X.T"}},
        {"*", 0, {"ABC", "README"}},
        {"*.", 0, {"ABC", "README"}},
        {"?.TXT", 0, {"A.TXT"}},
        {"??.TXT", 0, {"A.TXT", "AB.TXT"}},
        {"a*.t*", 0, {"A.TXT", "AB.TX", "AB.TXT"}},
        {"*.TX?", 0, {"A.TXT", "AB.TX", "AB.TXT"}},
        {"*.T", 0, {"X.T"}},
        {"DATA*X.DAT", 0, {"DATA.DAT"}}, // characters after "*" count for nothing
        {"readme", 0, {"README"}},
        {"*.*", DOS_ATTR_DIRECTORY, {"A.TXT", "AB.TX", "AB.TXT", "ABC", "DATA.DAT", "README", "SUB", "X.T"}},
        {"SUB\\*.*", DOS_ATTR_DIRECTORY, {".", ".."}},
        {"SUB\\*.*", 0, {}},
        {"NOSUCH\\*.*", 0, {}},
        {"C:\\*.DAT", 0, {"DATA.DAT"}},
        {"C:*.DAT", 0, {"DATA.DAT"}},
    };
    for (const Case &c : cases) EXPECT_EQ(find_all(c.pattern, c.mask), c.names) << c.pattern;

    DosFind f;
    ASSERT_EQ(dos_find_first("*.*", DOS_ATTR_DIRECTORY, &f), 0);
    while (std::string(f.entry.name) != "SUB") ASSERT_EQ(dos_find_next(&f), 0);
    EXPECT_EQ(f.entry.attr & DOS_ATTR_DIRECTORY, DOS_ATTR_DIRECTORY);
    dos_find_close(&f);
    // Closing a second time is allowed, and a search that is closed answers as one that has run
    // out.
    dos_find_close(&f);
    EXPECT_EQ(dos_find_next(&f), DOS_ERR_NOT_FOUND);
}

TEST_F(DosTest, DrivesAndTheirCurrentDirectories) {
    std::string d_root = tmp + "/d";
    fs::create_directories(d_root + "/WORK");
    std::ofstream(d_root + "/WORK/d.txt") << "on d";
    host_write("c.txt", "on c");
    // The count runs from A: up to the highest mounted letter, so C: alone gives 3 and D: makes it
    // 4. The failed mount of F: below must not raise it to 6.
    EXPECT_EQ(dos_drive_count(), 3);
    ASSERT_EQ(dos_mount('D', d_root.c_str()), 0);
    EXPECT_EQ(dos_drive_count(), 4);
    EXPECT_EQ(dos_mount('F', (tmp + "/missing").c_str()), -1);
    EXPECT_EQ(dos_drive_count(), 4);

    EXPECT_EQ(dos_get_drive(), 2);
    ASSERT_EQ(dos_chdir("D:\\WORK"), 0); // D's directory, not the current drive
    EXPECT_EQ(dos_get_drive(), 2);
    char cwd[64];
    ASSERT_EQ(dos_get_cwd(3, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "WORK");
    ASSERT_EQ(dos_get_cwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "");
    // No backslash after the colon, so the name is taken from D:'s own current directory, WORK,
    // while C: is still the current drive.
    EXPECT_EQ(dos_slurp("D:d.txt"), "on d");
    EXPECT_EQ(dos_slurp("c.txt"), "on c");
    ASSERT_EQ(dos_set_drive(3), 0);
    EXPECT_EQ(dos_slurp("d.txt"), "on d");
    EXPECT_EQ(dos_slurp("C:c.txt"), "on c");
    // Number 4 is E:, which is not mounted. The refusal leaves D: as the current drive.
    EXPECT_EQ(dos_set_drive(4), DOS_ERR_NO_DRIVE);
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(dos_open("E:X.DAT", DOS_READ), DOS_ERR_NO_DRIVE);
    EXPECT_EQ(dos_get_cwd(4, cwd, sizeof cwd), DOS_ERR_NO_DRIVE);
}

TEST_F(DosTest, FloppyLettersAnswerNotReady) {
    // BIOS numbers: floppies 0 and 1, hard disks from 0x80 (C:).
    EXPECT_EQ(bios_disk_reset(0), 0x80);
    EXPECT_EQ(bios_disk_verify(0, 0, 0, 1), 0x80);
    EXPECT_EQ(bios_disk_verify(1, 0, 0, 1), 0x80);
    // 0x80 answers because the fixture mounted C:; 0x81 would be D:, which is not there yet.
    EXPECT_EQ(bios_disk_verify(0x80, 0, 0, 1), 0);
    EXPECT_EQ(bios_disk_verify(0x81, 0, 0, 1), 0x80);
    ASSERT_EQ(dos_mount('A', ""), 0);
    EXPECT_EQ(bios_disk_verify(0, 0, 0, 1), 0x80);
    // The letter is now known, so the code differs from the one for a drive that does not exist.
    EXPECT_EQ(dos_open("A:\\X.DAT", DOS_READ), DOS_ERR_NOT_READY);
    DosFind f;
    EXPECT_EQ(dos_find_first("A:*.*", 0, &f), DOS_ERR_NOT_READY);
    EXPECT_EQ(dos_mount('D', ""), -1); // only floppies can be empty
    // Mounting over a letter already in use replaces what was there. The scratch directory holds
    // just c, so that is the whole listing.
    ASSERT_EQ(dos_mount('A', tmp.c_str()), 0);
    EXPECT_EQ(bios_disk_verify(0, 0, 0, 1), 0);
    EXPECT_EQ(find_all("A:*.*", DOS_ATTR_DIRECTORY), Names{"C"});
}

TEST_F(DosTest, ResourceFallbackServesReadsOnly) {
    std::string shipped = tmp + "/shipped";
    fs::create_directory(shipped);
    std::ofstream(shipped + "/rvl.msg") << "messages";
    // The file is there for its directory: the fallback below is set from inside WORK.
    host_write("WORK/x", "");
    ASSERT_EQ(dos_chdir("WORK"), 0);
    dos_set_resource_fallback(".\\rmsgs", shipped.c_str());
    ASSERT_EQ(dos_chdir("\\"), 0); // taken relative to the directory at the time of the call
    EXPECT_EQ(dos_slurp("WORK\\RMSGS\\RVL.MSG"), "messages");
    // From the root the same relative name means C:\RMSGS, which has no fallback.
    EXPECT_EQ(dos_slurp("rmsgs\\rvl.msg"), "!" + std::to_string(DOS_ERR_NOT_FOUND));
    EXPECT_EQ(find_all("\\work\\rmsgs\\*.MSG", 0), Names{"RVL.MSG"});
    uint8_t attr;
    EXPECT_EQ(dos_get_attr("WORK\\rmsgs\\rvl.msg", &attr), 0);
    // The file can be read by this name, but for writing and creating the directory counts as
    // missing, so nothing is written among the shipped files.
    EXPECT_EQ(dos_open("WORK\\rmsgs\\rvl.msg", DOS_WRITE), DOS_ERR_NOT_FOUND);
    EXPECT_EQ(dos_create("WORK\\rmsgs\\new.msg"), DOS_ERR_NOT_FOUND);
    // A directory that exists wins, even without the file.
    fs::create_directory(root + "/WORK/rmsgs");
    EXPECT_EQ(dos_slurp("WORK\\RMSGS\\RVL.MSG"), "!" + std::to_string(DOS_ERR_NOT_FOUND));
    EXPECT_TRUE(fs::exists(shipped + "/rvl.msg"));
}

TEST_F(DosTest, InjectedWriteFailures) {
    int h = dos_create("OUT.DAT");
    // Writes are counted from here: the first passes, the second fails, and the failure is then
    // used up, so the third passes. The file ends up as "13", without a gap for the lost byte.
    dos_fail_write_at(2);
    EXPECT_EQ(dos_write(h, "1", 1), 1);
    EXPECT_EQ(dos_write(h, "2", 1), DOS_ERR_IO);
    EXPECT_EQ(dos_write(h, "3", 1), 1);
    dos_close(h);
    EXPECT_EQ(host_read("OUT.DAT"), "13");

    // A stream meets the failure when its buffer goes out, and reports it at close.
    DosStream *s = dstream_open("OUT.TXT", "w");
    ASSERT_NE(s, nullptr);
    dos_fail_write_at(1);
    // Succeeds because the text has only gone into the stream's buffer. Callers therefore have to
    // look at the result of the close to know that their data was written.
    EXPECT_EQ(dstream_puts(s, "line\n"), 0);
    EXPECT_EQ(dstream_close(s), -1);
    dos_fail_write_at(0);
    s = dstream_open("OUT.TXT", "w");
    // Returns the number of characters, here 4 + 1 + 1 + 1 = 7. The failure of the earlier stream
    // does not carry over to this one.
    EXPECT_EQ(dstream_printf(s, "%s %d\n", "line", 2), 7);
    EXPECT_FALSE(dstream_error(s));
    EXPECT_EQ(dstream_close(s), 0);
    EXPECT_EQ(host_read("OUT.TXT"), "line 2\n");
}

// Pieces from many places land one after the other, empty ones included and
// more of them than the host takes in one call; a refused write (read-only
// handle, injected failure, a bad piece) writes nothing.
TEST_F(DosTest, PiecesAreWrittenInOrderAsOneWrite) {
    std::vector<std::string> texts;
    std::vector<DosPiece> pieces;
    std::string expected;
    // Starts "0-1,2,4,5-": number 3 and every seventh after it are empty, and the others carry
    // their own number, so a piece that is lost, doubled or out of order changes the result.
    for (int i = 0; i < 2500; ++i) texts.push_back(i % 7 == 3 ? "" : std::to_string(i) + (i % 5 == 0 ? "-" : ","));
    // A separate loop, because pieces hold pointers into the strings. Adding to texts can move its
    // strings, so it must be complete before the first pointer is taken.
    for (const std::string &t : texts) {
        pieces.push_back(DosPiece{t.data(), static_cast<long>(t.size())});
        expected += t;
    }
    int h = dos_create("OUT.DAT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write_pieces(h, pieces.data(), static_cast<int>(pieces.size())), static_cast<long>(expected.size()));
    dos_fail_write_at(1);
    EXPECT_EQ(dos_write_pieces(h, pieces.data(), 3), DOS_ERR_IO);
    // The first piece is valid and the second has a length but no data. The whole call is refused,
    // and "x" must not reach the file either.
    const DosPiece bad[] = {{"x", 1}, {nullptr, 4}};
    EXPECT_EQ(dos_write_pieces(h, bad, 2), DOS_ERR_IO);
    EXPECT_EQ(dos_write_pieces(h, pieces.data(), 0), 0);
    dos_close(h);
    // Still just the first call's text, which shows that neither refused call left part of its
    // pieces behind.
    EXPECT_EQ(host_read("OUT.DAT"), expected);
    h = dos_open("OUT.DAT", DOS_READ);
    EXPECT_EQ(dos_write_pieces(h, pieces.data(), 1), DOS_ERR_DENIED);
    dos_close(h);
}

// Pieces written at an offset land there, out of order and past the end
// (the gap reads as zeros), and leave the handle's place where it was; a
// negative offset or an injected failure writes nothing.
TEST_F(DosTest, PiecesAtAnOffsetLeaveThePlace) {
    int h = dos_create("AT.DAT");
    ASSERT_GE(h, 0);
    const DosPiece head[] = {{"ab", 2}, {"", 0}, {"c", 1}};
    const DosPiece tail[] = {{"xyz", 3}};
    // Written first into an empty file: "xyz" takes bytes 6 to 8 and leaves 0 to 5 as a gap. "abc"
    // then fills bytes 1 to 3.
    EXPECT_EQ(dos_write_pieces_at(h, 6, tail, 1), 3);
    EXPECT_EQ(dos_write_pieces_at(h, 1, head, 3), 3);
    EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR), 0);
    EXPECT_EQ(dos_write_pieces_at(h, -1, tail, 1), DOS_ERR_IO);
    dos_fail_write_at(1);
    EXPECT_EQ(dos_write_pieces_at(h, 0, tail, 1), DOS_ERR_IO);
    EXPECT_EQ(dos_write(h, "Q", 1), 1); // at the place, which the writes at offsets left at 0
    dos_close(h);
    // Q at 0, "abc" at 1 to 3, two zeros left of the gap at 4 and 5, "xyz" at 6 to 8. The length
    // of 9 is given because the text would otherwise end at the first zero.
    EXPECT_EQ(host_read("AT.DAT"), std::string("Qabc\0\0xyz", 9));
}

TEST_F(DosTest, StreamsInTextAndBinaryMode) {
    // Holds a carriage return before a line feed and one standing alone. Reading as text drops
    // both, giving "a\nbc\n", and binary mode keeps them.
    host_write("MIX.TXT", "a\r\nb\rc\n");
    struct Case {
        const char *mode;
        const char *expect;
    };
    static const Case cases[] = {{"r", "a\nbc\n"}, {"rt", "a\nbc\n"}, {"rb", "a\r\nb\rc\n"}};
    for (const Case &c : cases) {
        DosStream *s = dstream_open("mix.txt", c.mode);
        ASSERT_NE(s, nullptr) << c.mode;
        std::string got;
        for (int ch; (ch = dstream_getc(s)) >= 0;) got += static_cast<char>(ch);
        EXPECT_EQ(got, c.expect) << c.mode;
        EXPECT_TRUE(dstream_eof(s));
        // Pushing a character back at the end of the file clears the end state. The character is
        // then delivered once, and the next read is at the end again.
        EXPECT_EQ(dstream_ungetc(s, 'z'), 'z');
        EXPECT_FALSE(dstream_eof(s));
        EXPECT_EQ(dstream_getc(s), 'z');
        EXPECT_EQ(dstream_getc(s), -1);
        EXPECT_EQ(dstream_putc(s, 'x'), -1); // a reading stream does not write
        EXPECT_EQ(dstream_close(s), 0);
    }

    // Text mode writes a bare line feed; a long formatted line is not cut.
    DosStream *s = dstream_open("OUT.TXT", "w");
    std::string long_text(5000, 'q');
    // 5000 letters and the line feed.
    EXPECT_EQ(dstream_printf(s, "%s\n", long_text.c_str()), 5001);
    EXPECT_EQ(dstream_close(s), 0);
    s = dstream_open("OUT.TXT", "a");
    EXPECT_EQ(dstream_putc(s, 'e'), 0);
    EXPECT_EQ(dstream_close(s), 0);
    EXPECT_EQ(host_read("OUT.TXT"), long_text + "\ne");
    // Append mode makes the file when it is missing.
    s = dstream_open("NEW.BIN", "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dstream_puts(s, "\r\n"), 0);
    // A writing stream does not read, the counterpart of the check on reading streams above.
    EXPECT_EQ(dstream_getc(s), -1);
    EXPECT_EQ(dstream_close(s), 0);
    EXPECT_EQ(host_read("NEW.BIN"), "\r\n");

    EXPECT_EQ(dstream_open("MISSING.TXT", "r"), nullptr);
    // The file exists, so it is the mode itself that is refused, here and in the next line.
    EXPECT_EQ(dstream_open("MIX.TXT", "r+"), nullptr);
    EXPECT_EQ(dstream_open("MIX.TXT", "x"), nullptr);
}

TEST_F(DosTest, ConsoleInputSplitsExtendedKeys) {
    // Keys left in the buffer would come out ahead of the ones pushed below.
    bios_kbd_clear();
    // The high byte is the scan code and the low byte the character. A low byte of 0, or of 0xE0
    // with a scan code, marks an extended key and is read as 0 and then the scan code. 0x1C0D
    // gives just 0x0D, and 0x00E0 has no scan code, so 0xE0 is a character. That makes 2 + 2 + 1 +
    // 1 = 6 reads.
    for (uint16_t code : {0x4800, 0x48E0, 0x1C0D, 0x00E0}) ASSERT_EQ(bios_kbd_push(code), 0);
    std::vector<int> got;
    for (int i = 0; i < 6; ++i) got.push_back(dos_getch());
    EXPECT_EQ(got, (std::vector<int>{0, 0x48, 0, 0x48, 0x0D, 0xE0}));
}

TEST_F(DosTest, ConsoleOutputReachesTheHostAndRingsTheBell) {
    struct Sink {
        std::string out;
        int bells = 0;
    } sink;
    HostHooks hooks{};
    hooks.ctx = &sink;
    // The hooks are plain function pointers, so the lambdas capture nothing and reach the sink
    // through ctx.
    hooks.console_out = [](void *ctx, int c) { static_cast<Sink *>(ctx)->out += static_cast<char>(c); };
    hooks.bell = [](void *ctx) { ++static_cast<Sink *>(ctx)->bells; };
    host_set_hooks(&hooks);
    dos_puts("\nPress Enter\n");
    dos_putc(7);
    // Must happen before sink goes out of scope, because the hooks hold its address.
    host_set_hooks(nullptr);
    // The bell character is passed on to the output as well as ringing once, and line feeds arrive
    // without a carriage return added.
    EXPECT_EQ(sink.out, "\nPress Enter\n\a");
    EXPECT_EQ(sink.bells, 1);
}

TEST_F(DosTest, DateAndTimeComeFromTheHost) {
    DosDate d{};
    DosTime t{};
    // The time is taken on both sides of the calls because the minute may turn over in between; a
    // match with either is enough.
    time_t before = time(nullptr);
    dos_get_date(&d);
    dos_get_time(&t);
    time_t after = time(nullptr);
    auto stamp = [](time_t when) {
        struct tm tm {};
        localtime_r(&when, &tm);
        // struct tm counts years from 1900 and months from 0, while DosDate holds the full year
        // and months from 1. The weekday needs no change.
        return std::vector<int>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min};
    };
    std::vector<int> got = {d.year, d.month, d.day, d.weekday, t.hour, t.minute};
    EXPECT_TRUE(got == stamp(before) || got == stamp(after));
    // time_t has whole seconds, so there is nothing to compare the hundredths with but their
    // range.
    EXPECT_GE(t.hundredths, 0);
    EXPECT_LT(t.hundredths, 100);
}

} // namespace

// --- host files: names, links, replacement ------------------------------------------

// Every name a listing shows opens a different host file, and every host file
// has one: what the list shows is what lookup finds.
TEST_F(DosTest, ListingAndLookupAgreeOnEveryName) {
    // Chosen to collide: three names that differ in case alone, and two real names that look like
    // the aliases the others would be given. It needs a host file system that tells case apart.
    const Names host_names = {"ABC.RVL",
                              "abc.rvl",
                              "Abc.Rvl",
                              "ABC~1.RVL",
                              "a-very-long-file-name-one.rvl",
                              "A-VERY~1.RVL",
                              "a-very-long-file-name-two.rvl",
                              "x.dat",
                              "X.DAT"};
    // The file holds its own host name, so reading it tells which file was opened.
    for (const std::string &n : host_names) host_write("M/" + n, n);
    std::set<std::string> reached;
    for (const std::string &shown : find_all("M\\*.*", 0)) {
        std::string got = dos_slurp(("M\\" + shown).c_str());
        EXPECT_TRUE(reached.insert(got).second) << shown << " opens " << got << " a second time";
        // The listing's names typed in lower case, as the file lists show them.
        std::string lower = shown;
        for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(dos_slurp(("M\\" + lower).c_str()), got) << lower;
    }
    // No file was reached twice, and the set equals what was written, so shown names and host
    // files match one to one.
    EXPECT_EQ(reached, std::set<std::string>(host_names.begin(), host_names.end()));
}

// An alias, once handed out, names the same host file for the rest of the
// run, whatever another program adds or removes meanwhile.
TEST_F(DosTest, AliasesKeepTheirFilesForTheRun) {
    host_write("a-very-long-file-name-one.rvl", "one");
    host_write("a-very-long-file-name-two.rvl", "two");
    EXPECT_EQ(find_all("*.*", 0), (Names{"A-VERY~1.RVL", "A-VERY~2.RVL"}));
    EXPECT_EQ(dos_slurp("a-very~2.rvl"), "two");
    // Sorts first, so a fresh listing would give it ~1.
    host_write("a-very-long-file-name-a.rvl", "a");
    // The new file sorts first but gets the next free number, because ~1 and ~2 are already taken
    // for the run.
    EXPECT_EQ(find_all("*.*", 0), (Names{"A-VERY~1.RVL", "A-VERY~2.RVL", "A-VERY~3.RVL"}));
    EXPECT_EQ(dos_slurp("A-VERY~3.RVL"), "a");
    DosStream *s = dstream_open("a-very~2.rvl", "w");
    ASSERT_NE(s, nullptr);
    dstream_puts(s, "saved");
    ASSERT_EQ(dstream_close(s), 0);
    EXPECT_EQ(host_read("a-very-long-file-name-two.rvl"), "saved");
    EXPECT_EQ(host_read("a-very-long-file-name-one.rvl"), "one");

    // Removed by someone else and saved again: made under its host name,
    // and the alias is not handed to another file meanwhile.
    fs::remove(root + "/a-very-long-file-name-two.rvl");
    host_write("a-very-long-file-name-b.rvl", "b");
    // The number 2 stays reserved although its file is gone, so the newcomer gets ~4.
    EXPECT_EQ(find_all("*.*", 0), (Names{"A-VERY~1.RVL", "A-VERY~3.RVL", "A-VERY~4.RVL"}));
    int h = dos_create("A-VERY~2.RVL");
    ASSERT_GE(h, 0);
    dos_close(h);
    EXPECT_TRUE(fs::exists(root + "/a-very-long-file-name-two.rvl"));

    // A new run starts afresh.
    dos_reset();
    ASSERT_EQ(dos_mount('C', root.c_str()), 0);
    // With the earlier aliases forgotten, numbering follows host order again and the name ending
    // in "-a" comes first.
    EXPECT_EQ(dos_slurp("A-VERY~1.RVL"), "a");
}

TEST_F(DosTest, LinksNeverLeadOutOfTheDrive) {
    fs::create_directory(tmp + "/outside");
    std::ofstream(tmp + "/outside/secret") << "secret";
    host_write("inside.txt", "inside");
    host_write("SUB/deep.txt", "deep");
    // The first four links end outside the drive, one of them at a file that does not exist. The
    // other four end inside.
    fs::create_directory_symlink("../outside", root + "/lnkdir");
    fs::create_symlink("../outside/secret", root + "/lnkfile");
    fs::create_symlink("../outside/newfile", root + "/dangling");
    fs::create_symlink(tmp + "/outside/secret", root + "/abs_out");
    fs::create_symlink("inside.txt", root + "/inlink");
    fs::create_symlink(root + "/inside.txt", root + "/abs_in");
    fs::create_directory_symlink("SUB", root + "/sublink");
    // Climbs from SUB to the scratch directory and comes back down into c. What counts is where a
    // link ends, not the way it takes.
    fs::create_symlink("../../c/inside.txt", root + "/SUB/updown");
    const std::string refused = "!" + std::to_string(DOS_ERR_NOT_FOUND);

    // The whole list runs once for each way of keeping paths inside the drive, and both must give
    // the same answers. The calls in the loop are reads or are refused, so the second round finds
    // the tree as the first did.
    for (bool check_only : {false, true}) {
        SCOPED_TRACE(check_only ? "resolved-path check" : "openat2");
        dos_beneath_force_check(check_only);
        // Links that stay inside work as what they lead to.
        EXPECT_EQ(find_all("*.*", DOS_ATTR_DIRECTORY), (Names{"ABS_IN", "INLINK", "INSIDE.TXT", "SUB", "SUBLINK"}));
        EXPECT_EQ(dos_slurp("inlink"), "inside");
        EXPECT_EQ(dos_slurp("abs_in"), "inside");
        EXPECT_EQ(dos_slurp("sublink\\deep.txt"), "deep");
        EXPECT_EQ(dos_slurp("sub\\updown"), "inside");
        // Links that leave it are not there: not opened, listed, made or deleted.
        for (const char *path : {"lnkdir\\secret", "lnkfile", "abs_out", "dangling", "C:\\lnkdir\\..\\lnkfile"})
            EXPECT_EQ(dos_slurp(path), refused) << path;
        DosFind f{};
        EXPECT_EQ(dos_find_first("lnkdir\\*.*", DOS_ATTR_DIRECTORY, &f), DOS_ERR_NOT_FOUND);
        EXPECT_EQ(dos_create("lnkdir\\escaped"), DOS_ERR_NOT_FOUND);
        EXPECT_EQ(dos_replace_open("lnkdir\\escaped"), DOS_ERR_NOT_FOUND);
        // Two codes for the same link: looking for the file, to delete it or set attributes, finds
        // nothing, but making a file there is denied because the name is taken on the host.
        for (const char *path : {"lnkfile", "dangling", "abs_out"}) {
            EXPECT_EQ(dos_create(path), DOS_ERR_DENIED) << path;
            EXPECT_EQ(dos_replace_open(path), DOS_ERR_DENIED) << path;
            EXPECT_EQ(dos_delete(path), DOS_ERR_NOT_FOUND) << path;
            EXPECT_EQ(dos_set_attr(path, DOS_ATTR_READONLY), DOS_ERR_NOT_FOUND) << path;
            EXPECT_EQ(dos_rename("inside.txt", path), DOS_ERR_DENIED) << path;
        }
        // From here on the host side is checked: the link was not replaced, nothing was made
        // through the links, and the file outside kept its contents and its write permission.
        EXPECT_TRUE(fs::is_symlink(root + "/lnkfile"));
        EXPECT_FALSE(fs::exists(tmp + "/outside/newfile"));
        EXPECT_FALSE(fs::exists(tmp + "/outside/escaped"));
        EXPECT_EQ(fs::directory_iterator(tmp + "/outside")->path().filename(), "secret");
        std::ifstream in(tmp + "/outside/secret");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
        EXPECT_EQ(fs::status(tmp + "/outside/secret").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    }
    // The setting holds for the whole process, so it is put back for the tests that follow.
    dos_beneath_force_check(false);

    // A file written through a link that stays inside replaces its target;
    // the link stays a link.
    DosStream *s = dstream_open("inlink", "w");
    ASSERT_NE(s, nullptr);
    dstream_puts(s, "rewritten");
    ASSERT_EQ(dstream_close(s), 0);
    EXPECT_TRUE(fs::is_symlink(root + "/inlink"));
    EXPECT_EQ(host_read("inside.txt"), "rewritten");
}

// A replacement takes the target's place whole at the commit, or not at all.
TEST_F(DosTest, ReplacedFilesAreWholeOrUntouched) {
    host_write("OLD.TXT", "old contents");
    // An unusual mode, so the check after the replacement can tell a mode that was carried over
    // from a default one.
    fs::permissions(root + "/OLD.TXT", fs::perms(0640));
    std::string line(100, 'n');
    auto host_files = [&] {
        Names names;
        for (auto &e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Whichever write fails: the old file stays, and nothing else is left.
    for (long nth = 1;; ++nth) {
        DosStream *s = dstream_open("old.txt", "w");
        ASSERT_NE(s, nullptr);
        dos_fail_write_at(nth);
        // The results are ignored on purpose, since a failure at any point has to show in the
        // close. The 200 lines of 101 bytes make 20200 bytes, enough for more than one host write.
        for (int i = 0; i < 200; ++i) dstream_puts(s, (line + "\n").c_str());
        int rc = dstream_close(s);
        dos_fail_write_at(0);
        EXPECT_EQ(host_files(), Names{"OLD.TXT"}) << "nth " << nth;
        if (rc == 0) {
            // The loop ends once nth is beyond the last write. Getting past 2 means that at least
            // two different writes were made to fail, not just a single one at the close.
            EXPECT_GT(nth, 2);
            break;
        }
        EXPECT_EQ(host_read("OLD.TXT"), "old contents") << "nth " << nth;
    }
    EXPECT_EQ(host_read("OLD.TXT").size(), 200 * 101u);
    EXPECT_EQ(fs::status(root + "/OLD.TXT").permissions(), fs::perms(0640));

    // Until the commit the target is unchanged, the new file invisible to DOS;
    // closing or aborting instead leaves no trace.
    for (int end = 0; end < 3; ++end) {
        int h = dos_replace_open("NEW.DAT");
        ASSERT_GE(h, 5);
        EXPECT_EQ(dos_write(h, "new", 3), 3);
        // Asks for hidden files too, so the unfinished file is left out of the listing altogether
        // and not merely marked hidden.
        EXPECT_EQ(find_all("*.*", DOS_ATTR_HIDDEN), Names{"OLD.TXT"});
        EXPECT_EQ(dos_slurp("NEW.DAT"), "!" + std::to_string(DOS_ERR_NOT_FOUND));
        // Round 0 commits, round 1 aborts and round 2 just closes. Whichever it is, the handle is
        // given up, as the next line checks.
        EXPECT_EQ(end == 0 ? dos_replace_commit(h) : end == 1 ? dos_replace_abort(h) : dos_close(h), 0);
        EXPECT_EQ(dos_close(h), DOS_ERR_HANDLE);
        EXPECT_EQ(host_files(), end == 0 ? (Names{"NEW.DAT", "OLD.TXT"}) : Names{"OLD.TXT"}) << end;
        // Does nothing in the rounds that made no file, so the next round starts from the same
        // directory.
        fs::remove(root + "/NEW.DAT");
    }
    // A commit needs a handle from dos_replace_open; an ordinary one is refused.
    EXPECT_EQ(dos_replace_commit(dos_open("OLD.TXT", DOS_READ)), DOS_ERR_HANDLE);

    // What cannot be replaced is refused before anything is made.
    fs::create_directory(root + "/DIR");
    host_write("RO.TXT", "ro");
    ASSERT_EQ(dos_set_attr("RO.TXT", DOS_ATTR_READONLY), 0);
    for (const char *path : {"RO.TXT", "DIR", "C:\\", "NODIR\\X.TXT", "two words.txt"})
        EXPECT_LT(dos_replace_open(path), 0) << path;
    EXPECT_EQ(host_read("RO.TXT"), "ro");
    // Reset drops a replacement still open.
    ASSERT_GE(dos_replace_open("LATE.TXT"), 0);
    dos_reset();
    // Listed on the host, because after the reset C: is no longer mounted.
    EXPECT_EQ(host_files(), (Names{"DIR", "OLD.TXT", "RO.TXT"}));
}

// Temporaries left by processes that are gone (or that nobody has written
// for a day) are removed when a new one is made beside them; those of live
// processes and other files stay.
TEST_F(DosTest, StaleTemporariesAreRemoved) {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string me;
    // Builds the host part of a temporary's name: letters and digits only, at most 32, so
    // "my-box.lan" gives "myboxlan". It has to follow the DOS layer's own naming, or the files
    // below would look like another machine's.
    for (const char *p = name; *p && me.size() < 32; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) me += *p;
    if (me.empty()) me = "host";
    // A child that ends at once supplies a process number that is known to be gone. It leaves with
    // _exit so that the parent's exit handlers and buffered output are not run a second time.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    // Needed before the number is used: until the parent has waited, an ended child still occupies
    // its process number.
    waitpid(gone, &status, 0);
    auto temp = [](const std::string &host, long pid, int n) {
        return ".rvl-" + host + "-" + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
    };
    struct Case {
        std::string name;
        bool old; // not written for two days
        bool stays;
    };
    // The parent process serves as the live one because it outlasts the test. The second row has
    // our own number but was not made by this run, so it must be left from an earlier process that
    // had the same number.
    const Case cases[] = {
        {temp(me, gone, 0), false, false},         // its process has ended
        {temp(me, getpid(), 999), false, false},   // our number, but not ours
        {temp(me, getppid(), 0), false, true},     // a live process
        {temp(me, getppid(), 1), true, false},     // ... that has not written for days
        {temp("otherhost", gone, 0), false, true}, // another machine's: only its age tells
        {temp("otherhost", gone, 1), true, false}, //
        {"RVLSAV00.TMP", true, false},             // earlier versions' temporaries, once old
        {"rvlsav07.tmp", false, true},             //
        {".rvl-notours.tmp", true, true},          // not our naming
        {"KEEP.TMP", true, true},                  //
    };
    for (const Case &c : cases) {
        host_write(c.name, "x");
        if (c.old) fs::last_write_time(root + "/" + c.name, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    // Opening a replacement is what triggers the removal, in the directory of its target. The
    // files above must therefore all be in place first.
    int h = dos_replace_open("OUT.DAT");
    ASSERT_GE(h, 5);
    ASSERT_EQ(dos_replace_commit(h), 0);
    // Two temporaries in our naming remain on disk, the live parent's and the recent one of the
    // other machine. The listing below leaves them out but shows .rvl-notours.tmp under its alias
    // RVL-NO~1.TMP.
    for (const Case &c : cases) EXPECT_EQ(fs::exists(root + "/" + c.name), c.stays) << c.name;
    // Only ours are kept out of listings.
    EXPECT_EQ(find_all("*.*", DOS_ATTR_HIDDEN), (Names{"KEEP.TMP", "OUT.DAT", "RVL-NO~1.TMP", "RVLSAV07.TMP"}));
}
