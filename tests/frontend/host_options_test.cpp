// Host options come out of the command line; the program keeps its own argument.
#include "frontend/host_options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What one run of the parser leaves behind: its return code, the filled options, the arguments
// left over without the program name, and the message text, empty if none was written. The strings
// in the options are pointers, not copies, so they last only until the next parse().
struct Parsed {
    int rc;
    HostOptions o;
    std::vector<std::string> rest;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "rvl");
    static std::vector<std::string> keep; // the options point into these strings
    keep = args;
    std::vector<char *> argv;
    for (std::string &a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(keep.size());
    Parsed p{};
    host_options_defaults(&p.o);
    char err[256] = "";
    p.rc = host_options_parse(&argc, argv.data(), &p.o, err, sizeof err);
    p.err = err;
    // The parser lowers argc as it takes options out, so the new count bounds the leftovers. Index
    // 0 is still the program name.
    for (int i = 1; i < argc; i++) p.rest.push_back(argv[i]);
    return p;
}

TEST(HostOptionsTest, OptionsAreTakenOutAndTheProgramArgumentStays) {
    // Values come both as "--scale=3" and as the next argument. The lowercase drive letter must
    // come out as 'D', and "A=" shows that A may have an empty directory.
    Parsed p =
        parse({"--headless", "--script",    "s.txt",    "-DEBUG",     "--scale=3", "--drive",    "d=/data",
               "--drive",    "A=",          "--memory", "8",          "--com2",    "/dev/pts/4", "--shot-at-exit",
               "x.png",      "--resources", "/res",     "--no-sound", "--",        "--literal"});
    ASSERT_EQ(p.rc, HOST_OPTIONS_OK) << p.err;
    // "-DEBUG" has a single dash, so it is left alone. "--" ends the options and is itself
    // dropped, which lets "--literal" through.
    EXPECT_EQ(p.rest, (std::vector<std::string>{"-DEBUG", "--literal"}));
    EXPECT_TRUE(p.o.headless);
    EXPECT_TRUE(p.o.no_sound);
    EXPECT_STREQ(p.o.script, "s.txt");
    EXPECT_STREQ(p.o.shot_at_exit, "x.png");
    EXPECT_STREQ(p.o.resources, "/res");
    EXPECT_EQ(p.o.scale, 3);
    EXPECT_EQ(p.o.memory_mib, 8);
    EXPECT_STREQ(p.o.com[1], "/dev/pts/4");
    EXPECT_EQ(p.o.com[0], nullptr);
    ASSERT_EQ(p.o.drive_count, 2);
    EXPECT_EQ(p.o.drives[0].letter, 'D');
    EXPECT_STREQ(p.o.drives[0].host_dir, "/data");
    EXPECT_EQ(p.o.drives[1].letter, 'A');
    EXPECT_STREQ(p.o.drives[1].host_dir, "");
}

TEST(HostOptionsTest, DefaultsAndRepeatedDrives) {
    Parsed p = parse({"1"});
    ASSERT_EQ(p.rc, HOST_OPTIONS_OK);
    EXPECT_EQ(p.o.scale, 2);
    EXPECT_FALSE(p.o.headless);
    EXPECT_EQ(p.rest, std::vector<std::string>{"1"});
    p = parse({"--drive", "D=/one", "--drive", "D=/two"});
    // The second D replaces the first instead of taking another slot.
    ASSERT_EQ(p.o.drive_count, 1);
    EXPECT_STREQ(p.o.drives[0].host_dir, "/two");
}

TEST(HostOptionsTest, BadOptionsAreRefusedWithAMessage) {
    // Numbers must be in range and have no trailing text. "D=" fails although "A=" passes above,
    // and --script is refused here without --headless.
    static const std::vector<std::string> bad[] = {
        {"--bogus"},       {"--scale"},        {"--scale", "0"},      {"--scale", "17"},
        {"--scale", "2x"}, {"--memory", "0"},  {"--drive", "D"},      {"--drive", "1=/x"},
        {"--drive", "D="}, {"--headless=yes"}, {"--script", "s.txt"}, {"--com3="},
    };
    for (const auto &args : bad) {
        Parsed p = parse(args);
        EXPECT_EQ(p.rc, HOST_OPTIONS_BAD) << args[0];
        EXPECT_FALSE(p.err.empty()) << args[0];
    }
}

} // namespace
