// The BIOS keyboard buffer, its waiting read and typematic mapping, the host
// hook dispatch underneath, and the emulated clock.
#include "platform/bios_kbd.h"
#include "platform/clock.h"
#include "platform/host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A front end that records what the keyboard asks of it.
struct FakeHost {
    std::vector<bool> pumps; // `waiting` of each pump
    int idle_waits = 0;
    int key_on_pump = -1;                    // push a key when this many pumps happened
    std::vector<std::vector<int>> typematic; // delay, rate, reset

    static void pump(void *ctx, bool waiting) {
        auto *h = static_cast<FakeHost *>(ctx);
        h->pumps.push_back(waiting);
        if (static_cast<int>(h->pumps.size()) == h->key_on_pump) bios_kbd_push(0x1C0D);
    }
    static void idle_wait(void *ctx, int ms) {
        auto *h = static_cast<FakeHost *>(ctx);
        EXPECT_EQ(ms, 10);
        ++h->idle_waits;
    }
    static void typematic_hook(void *ctx, int delay, int rate, bool reset) {
        static_cast<FakeHost *>(ctx)->typematic.push_back({delay, rate, reset ? 1 : 0});
    }
    HostHooks hooks() { return HostHooks{this, pump, idle_wait, nullptr, nullptr, nullptr, typematic_hook}; }
};

class KbdTest : public ::testing::Test {
protected:
    void SetUp() override { bios_kbd_clear(); }
    void TearDown() override {
        host_set_hooks(nullptr);
        bios_kbd_clear();
    }
};

TEST_F(KbdTest, BufferKeepsOrderAndDropsTheSixteenthKey) {
    for (int i = 0; i < BIOS_KBD_SLOTS; ++i) ASSERT_EQ(bios_kbd_push(static_cast<uint16_t>(0x1E61 + i)), 0) << i;
    EXPECT_EQ(bios_kbd_push(0x3920), -1);
    EXPECT_EQ(bios_kbd_count(), BIOS_KBD_SLOTS);
    EXPECT_EQ(bios_kbd_peek(), 0x1E61);
    // Reading frees a slot; the ring wraps and keeps order.
    EXPECT_EQ(bios_kbd_read(), 0x1E61);
    EXPECT_EQ(bios_kbd_push(0x3920), 0);
    for (int i = 1; i < BIOS_KBD_SLOTS; ++i) EXPECT_EQ(bios_kbd_read(), 0x1E61 + i);
    EXPECT_EQ(bios_kbd_read(), 0x3920);
    EXPECT_EQ(bios_kbd_count(), 0);
    EXPECT_EQ(bios_kbd_peek(), 0);
    bios_kbd_push(0x48E0);
    bios_kbd_clear();
    EXPECT_EQ(bios_kbd_check(), 0);
    // Without a front end nothing can arrive: the read answers 0 at once.
    EXPECT_EQ(bios_kbd_read(), 0);
}

TEST_F(KbdTest, CheckPumpsAndReadWaitsForTheHost) {
    FakeHost fake;
    HostHooks hooks = fake.hooks();
    host_set_hooks(&hooks);
    EXPECT_TRUE(host_hooks_installed());
    EXPECT_EQ(bios_kbd_check(false), 0);
    EXPECT_EQ(bios_kbd_check(true), 0);
    bios_kbd_push(0x011B);
    EXPECT_EQ(bios_kbd_check(true), 1); // a key waits: the host is not told to block
    EXPECT_EQ(fake.pumps, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(bios_kbd_read(), 0x011B);

    fake.pumps.clear();
    fake.key_on_pump = 3;
    EXPECT_EQ(bios_kbd_read(), 0x1C0D);
    EXPECT_EQ(fake.pumps, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fake.idle_waits, 2); // blocked between pumps, not after the key came
}

TEST_F(KbdTest, TypematicCodesMapOntoHostRepeat) {
    FakeHost fake;
    HostHooks hooks = fake.hooks();
    host_set_hooks(&hooks);
    struct Case {
        uint16_t ax, bx;
        std::vector<std::vector<int>> calls;
    };
    const Case cases[] = {
        {0x0305, 0x0200, {{750, 30, 0}}}, // delay 2, rate 0: the start-up setting
        {0x0305, 0x001F, {{250, 2, 0}}},
        {0x0305, 0x030C, {{1000, 10, 0}}},
        {0x0305, 0x0104, {{500, 20, 0}}},
        {0x0300, 0x0000, {{500, 11, 1}}}, // back to the host default
        {0x0305, 0x0400, {}},             // delay code out of range
        {0x0305, 0x0020, {}},             // rate code out of range
        {0x0304, 0x0000, {}},
    };
    for (const Case &c : cases) {
        fake.typematic.clear();
        bios_kbd_typematic(c.ax, c.bx);
        EXPECT_EQ(fake.typematic, c.calls) << std::hex << c.ax << " " << c.bx;
    }
}

TEST(ClockTest, VirtualClockMovesOnlyWhenAdvanced) {
    clock_reset();
    clock_set_virtual(true);
    uint32_t start = clock_hundredths();
    EXPECT_LT(start, 100u); // just reset
    clock_advance(250);
    EXPECT_EQ(clock_hundredths(), start + 250);
    clock_reset();
    EXPECT_EQ(clock_hundredths(), 0u);
    clock_advance(7);
    EXPECT_EQ(clock_hundredths(), 7u);
    // The host clock takes over from the virtual reading without going back.
    clock_set_virtual(false);
    EXPECT_GE(clock_hundredths(), 7u);
    uint32_t real = clock_hundredths();
    clock_advance(1000); // ignored by the host clock
    EXPECT_LT(clock_hundredths(), real + 1000);
}

} // namespace
