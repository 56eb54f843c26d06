// The script parser and the feeding rules of the headless runner.
#include "frontend/script.h"

#include "platform/bios_kbd.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptTest, CommandsParse) {
    Script s;
    char err[256] = "";
    const char *text = "# comment\n"
                       "\n"
                       "   \t\n"
                       "key Alt+F\n"
                       "type  Hi#\r\n"
                       "code 0x5500\n"
                       "mouse move 12 34   \n"
                       "mouse press right\n"
                       "mouse release left\n"
                       "idle 5\n"
                       "wait 100\n"
                       "shot out dir/a b.png\n"
                       "close\n";
    ASSERT_EQ(script_load_text("t", text, &s, err, sizeof err), SCRIPT_OK) << err;
    ASSERT_EQ(s.commands.size(), 10u);
    EXPECT_EQ(s.commands[0].op, SCRIPT_KEY);
    EXPECT_EQ(s.commands[0].codes, std::vector<uint16_t>{0x2100});
    EXPECT_EQ(s.commands[0].line, 4);
    EXPECT_EQ(s.commands[1].op, SCRIPT_TYPE); // one separating blank; the rest is text, '#' too
    // Of the two blanks after "type" the second is typed, as 0x3920. The carriage return at the
    // end of the line is dropped, not typed.
    EXPECT_EQ(s.commands[1].codes, (std::vector<uint16_t>{0x3920, 0x2348, 0x1769, 0x0423}));
    EXPECT_EQ(s.commands[2].codes, std::vector<uint16_t>{0x5500});
    EXPECT_EQ(s.commands[3].op, SCRIPT_MOUSE_MOVE);
    EXPECT_EQ(s.commands[3].x, 12);
    EXPECT_EQ(s.commands[3].y, 34);
    EXPECT_EQ(s.commands[4].op, SCRIPT_MOUSE_PRESS);
    EXPECT_EQ(s.commands[4].x, 1);
    // For press and release, x holds the button: 1 for right, 0 for left.
    EXPECT_EQ(s.commands[5].op, SCRIPT_MOUSE_RELEASE);
    EXPECT_EQ(s.commands[5].x, 0);
    EXPECT_EQ(s.commands[6].op, SCRIPT_IDLE);
    EXPECT_EQ(s.commands[6].x, 5);
    EXPECT_EQ(s.commands[7].op, SCRIPT_WAIT);
    EXPECT_EQ(s.commands[8].text, "out dir/a b.png");
    EXPECT_EQ(s.commands[9].op, SCRIPT_CLOSE);
}

TEST(ScriptTest, BadLinesNameTheirLine) {
    // Command words are case-sensitive, code 0 is refused, and the euro sign fails because it has
    // no PC character.
    static const char *const bad[] = {
        "key Nope",       "key",
        "key a b",        "code 0x",
        "code 0x12345",   "code 0xZZ",
        "code 0x0",       "mouse",
        "mouse move 1",   "mouse move 1 2 3",
        "mouse move x 2", "mouse press both",
        "idle",           "idle -1",
        "idle 1.5",       "wait 999999999999",
        "shot",           "close now",
        "type",           "type \xE2\x82\xAC",
        "KEY Enter",      "keys Enter",
    };
    for (const char *line : bad) {
        Script s;
        char err[256] = "";
        const std::string text = std::string("key Enter\n") + line + "\n";
        EXPECT_EQ(script_load_text("my.txt", text.c_str(), &s, err, sizeof err), SCRIPT_ERR_SYNTAX) << line;
        EXPECT_NE(std::string(err).find("my.txt: line 2"), std::string::npos) << line << ": " << err;
    }
}

int shots_taken = 0;
// Stands in for the screenshot call: it counts the call, writes no picture and reports success.
int fake_shot(const char *) {
    shots_taken++;
    return 0;
}

// Runs one waiting pump the way wait_key does and reads what it put in.
uint16_t pump_and_read(Script *s, int *step) {
    char err[128];
    *step = script_pump(s, true, fake_shot, err, sizeof err);
    // An empty keyboard buffer is reported as 0, so a test can tell "nothing fed" from a key
    // without reading an empty buffer.
    return bios_kbd_count() ? bios_kbd_read() : 0;
}

TEST(ScriptTest, KeysGoInOneAtATimeOnlyWhileTheProgramWaits) {
    bios_kbd_clear();
    // With the virtual clock, time moves only when the pump moves it, so the wait can be checked
    // to the hundredth. It is switched off again at the end because the setting outlives this
    // test.
    clock_set_virtual(true);
    Script s;
    char err[256];
    ASSERT_EQ(
        script_load_text("t", "key Enter\ntype ab\nshot x.png\nwait 3\nidle 2\nkey Esc\nclose\n", &s, err, sizeof err),
        SCRIPT_OK);
    char perr[128];
    EXPECT_EQ(script_pump(&s, false, fake_shot, perr, sizeof perr), SCRIPT_RUNNING);
    EXPECT_EQ(bios_kbd_count(), 0); // not waiting: nothing fed
    // The script must not add to a buffer that still holds a key, so this one blocks the pump
    // until it is cleared.
    bios_kbd_push(0x1234);
    EXPECT_EQ(script_pump(&s, true, fake_shot, perr, sizeof perr), SCRIPT_RUNNING);
    EXPECT_EQ(bios_kbd_count(), 1); // a key still waiting: nothing more fed
    bios_kbd_clear();

    int step = 0;
    EXPECT_EQ(pump_and_read(&s, &step), 0x1C0D);
    EXPECT_EQ(pump_and_read(&s, &step), 0x1E61);
    EXPECT_EQ(pump_and_read(&s, &step), 0x3062);
    shots_taken = 0;
    const uint32_t t0 = clock_hundredths();
    // The shot runs at once; then the clock moves one hundredth per pump.
    for (int i = 0; i < 3; i++) {
        // "wait 3" takes three pumps, reading t0 + 1, t0 + 2 and t0 + 3. The first of them also
        // takes the shot, which uses no pump of its own.
        EXPECT_EQ(pump_and_read(&s, &step), 0) << i;
        EXPECT_EQ(clock_hundredths(), t0 + 1 + i);
    }
    EXPECT_EQ(shots_taken, 1);
    // idle 2: two idle calls of the main loop pass before the next key.
    EXPECT_EQ(pump_and_read(&s, &step), 0);
    script_idle_tick(&s);
    EXPECT_EQ(pump_and_read(&s, &step), 0);
    script_idle_tick(&s);
    // The pump that finds the second idle count used up goes straight on to feed Esc.
    EXPECT_EQ(pump_and_read(&s, &step), 0x011B);
    EXPECT_EQ(step, SCRIPT_RUNNING);
    EXPECT_EQ(pump_and_read(&s, &step), HOST_CLOSE_KEY) << "close: the key of the host window's close";
    // The end is reported by the pump after the last command, not by the one that fed the close
    // key.
    EXPECT_EQ(pump_and_read(&s, &step), 0);
    EXPECT_EQ(step, SCRIPT_ENDED);
    clock_set_virtual(false);
}

TEST(ScriptTest, IdleCountsPassWithoutIdleCallsOutsideTheMainLoop) {
    bios_kbd_clear();
    Script s;
    char err[256];
    // Without script_idle_tick() each later waiting pump uses up one count itself, so a script
    // cannot hang where the main loop is not running. Here the first pump takes the command, the
    // second uses one count, and the third uses the other and feeds Enter.
    ASSERT_EQ(script_load_text("t", "idle 2\nkey Enter\n", &s, err, sizeof err), SCRIPT_OK);
    int step = 0;
    EXPECT_EQ(pump_and_read(&s, &step), 0); // takes the idle command
    EXPECT_EQ(pump_and_read(&s, &step), 0); // first idle passed (no idle call came)
    EXPECT_EQ(pump_and_read(&s, &step), 0x1C0D);
}

} // namespace
