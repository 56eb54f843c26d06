// rvl start-up and shutdown, driven by keys fed from the host side.
#include <vector>

#include "platform/bios_video.h"
#include "platform/mouse_driver.h"
#include "shell/rvl_main.h"
#include "shell_fixture.h"

namespace {

// Keys handed to the program one at a time, whenever it waits with an empty
// buffer, as the headless runner does.
struct Script {
    std::vector<uint16_t> keys;
    std::size_t next = 0;
    bool ran_dry = false;
    std::vector<bool> typematic_resets;
    // SetUp points hooks.ctx at the script, so console_out reaches the captured text through this
    // pointer.
    HostCapture *capture = nullptr;
};
Script script;

// -1 means the start hook has not run, which is how the missing message file test sees that the
// user interface never started.
int ui_mode = -1;
// Records the video mode while the program is still running; by the time rvl_main returns, text
// mode 3 is back and the mode can no longer be read.
int ui_start_record() {
    ui_mode = bios_get_mode();
    return 0;
}

// Runs the whole program in-process. SetUp replaces the console, key and typematic hooks with ones
// that work on the global script, run calls rvl_main, and the tests then inspect the script, the
// captured console and the files left in the scratch directory.
class RvlMainTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Comes after the base set-up, which calls dos_reset.
        dos_set_resource_fallback(".\\rmsgs", RVL_SOURCE_DIR "/resources");
        script = Script{};
        script.capture = &host;
        hooks.ctx = &script;
        hooks.console_out = [](void *ctx, int c) {
            static_cast<Script *>(ctx)->capture->console += static_cast<char>(c);
        };
        hooks.idle_tick = nullptr;
        hooks.idle_wait = nullptr;
        hooks.pump = [](void *ctx, bool waiting) {
            Script *s = static_cast<Script *>(ctx);
            // A key is pushed just when the program waits and the buffer is empty, so keys meant
            // for a later prompt cannot be swallowed by an earlier one.
            if (!waiting || bios_kbd_count() != 0) return;
            if (s->next < s->keys.size()) {
                bios_kbd_push(s->keys[s->next++]);
            } else {
                s->ran_dry = true; // the program wanted more keys than the test gave
                // Pushing the quit key lets a program that waits for too many keys end, so the
                // test fails on ran_dry instead of hanging.
                bios_kbd_push(QUIT_CODE);
            }
        };
        hooks.typematic = [](void *ctx, int, int, bool reset) {
            static_cast<Script *>(ctx)->typematic_resets.push_back(reset);
        };
        host_set_hooks(&hooks);
        // Value-initialised, so the hooks other than ui_start stay null.
        MainLoopHooks ui{};
        ui.ui_start = ui_start_record;
        main_loop_set_hooks(&ui);
        ui_mode = -1;
        mouse_driver_install(true);
    }
    void TearDown() override {
        mouse_driver_install(false);
        ShellTest::TearDown();
    }

    // Puts the program name in front as argv[0], so args holds just the user's arguments, and
    // returns the exit status of rvl_main.
    int run(std::vector<const char *> args, std::vector<uint16_t> keys) {
        script.keys = std::move(keys);
        args.insert(args.begin(), "rvl");
        return rvl_main(static_cast<int>(args.size()), const_cast<char **>(args.data()));
    }
};

TEST_F(RvlMainTest, BannerThenCtrlF10WritesTheConfiguration) {
    // 0x1C0D is Enter (scan code 1C, character 0D) and answers the banner's prompt.
    EXPECT_EQ(run({}, {0x1C0D, QUIT_CODE}), 0);
    EXPECT_FALSE(script.ran_dry);
    EXPECT_NE(host.console.find("Version 1.02\n"), std::string::npos) << host.console;
    EXPECT_NE(host.console.find("WARRANTY"), std::string::npos);
    EXPECT_NE(host.console.find("\nPress Enter To Continue \n"), std::string::npos);
    EXPECT_EQ(host.bells(), 0);
    EXPECT_EQ(ui_mode, 18);
    EXPECT_EQ(g_mouse_present, 1);
    EXPECT_EQ(bios_get_mode(), 3);                                        // text mode restored
    EXPECT_EQ(script.typematic_resets, (std::vector<bool>{false, true})); // set, then restored
    // rfind with position 0 can match only at the start, so this checks how the file begins and
    // leaves the rest open.
    EXPECT_EQ(read_file("rvl.cfg").rfind("CAPDIR .\\rmsgs\\\nMODE 18 640 480 16 8\n", 0), 0u) << read_file("rvl.cfg");
    EXPECT_FALSE(file_exists("RVL.LOG"));
    EXPECT_STRNE(msg_text(MSG_BUSY), "");
}

TEST_F(RvlMainTest, DebugArgumentStartsTheLog) {
    write_file("RVL.LOG", "old lines\n");
    EXPECT_EQ(run({"-DEBUG"}, {0x1C0D, 0x1E61, QUIT_CODE}), 0);
    const std::string log = read_file("RVL.LOG");
    // The whole file is compared: the old lines are gone, and neither Enter nor the letter key
    // 0x1E61 left a line.
    EXPECT_EQ(log, "6700 Exit       Ctrl-F10\n"); // the label as shown, without its escapes
}

TEST_F(RvlMainTest, ArgumentsAndTheMouse) {
    struct Case {
        const char *arg;
        int no_mouse;
        int debug;
    };
    // Apart from -DEBUG, the expected no_mouse equals the low four bits of the argument's first
    // character: '-' is 0x2D and gives 13, 'P' is 0x50 and gives 0.
    static const Case cases[] = {
        {"-debug", 13, 0}, // not the switch: '-' keeps the mouse off
        {"0", 0, 0},       {"P", 0, 0}, {"1", 1, 0}, {"-DEBUG", 0, 1},
    };
    for (const Case &c : cases) {
        host.console.clear();
        EXPECT_EQ(run({c.arg, "ignored"}, {0x1C0D, QUIT_CODE}), 0) << c.arg;
        EXPECT_EQ(g_no_mouse, c.no_mouse) << c.arg;
        EXPECT_EQ(g_debug_flag, c.debug) << c.arg;
        EXPECT_EQ(g_mouse_present, c.no_mouse == 0 ? 1 : 0) << c.arg;
        std::filesystem::remove(dir / "RVL.LOG");
    }
}

TEST_F(RvlMainTest, MissingMessageFileStopsAtOnce) {
    // The directory exists but holds no files, so the configuration is valid and just the message
    // file is missing.
    std::filesystem::create_directory(dir / "EMPTY");
    write_file("rvl.cfg", "CAPDIR C:\\EMPTY\n");
    // The exit status is 0 even though start-up fails; the console text is what tells the failure.
    EXPECT_EQ(run({}, {0x1C0D}), 0);
    EXPECT_FALSE(script.ran_dry);
    const std::string tail = "\nBAD OR MISSING MESSAGE FILE";
    ASSERT_GE(host.console.size(), tail.size());
    EXPECT_EQ(host.console.substr(host.console.size() - tail.size()), tail);
    EXPECT_EQ(read_file("rvl.cfg"), "CAPDIR C:\\EMPTY\n"); // not rewritten
    EXPECT_TRUE(script.typematic_resets.empty());
    EXPECT_EQ(ui_mode, -1);
}

TEST_F(RvlMainTest, UnknownVideoModeRunsAsMode18) {
    write_file("rvl.cfg", "MODE 13 320 200 8 8\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({}, {0x1C0D, QUIT_CODE}), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("13"), std::string::npos) << err;
    EXPECT_EQ(ui_mode, 18);
    // The setting itself is written back as the user left it.
    EXPECT_NE(read_file("rvl.cfg").find("MODE 13 320 200 8 8\n"), std::string::npos);

    // ui_mode still holds 18 from the first run, so reading 16 proves that this run started the
    // interface in its own mode.
    write_file("rvl.cfg", "MODE 16 640 350 14 8\n");
    EXPECT_EQ(run({}, {0x1C0D, QUIT_CODE}), 0);
    EXPECT_EQ(ui_mode, 16);
}

} // namespace
