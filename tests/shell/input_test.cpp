// Key queue, wait_key, kbd_flush, the idle routine and idle tasks.
#include <vector>

#include "shell_fixture.h"

namespace {

using InputTest = ShellTest;

TEST_F(InputTest, QueuedCodesComeBeforeTypedKeys) {
    ASSERT_EQ(bios_kbd_push(0x1C0D), 0);
    key_queue_push(0x2A5, 2);
    key_queue_push(0x4800, 1);
    EXPECT_EQ(wait_key(idle_routine), 0x2A5);
    EXPECT_EQ(wait_key(idle_routine), 0x2A5);
    EXPECT_EQ(wait_key(idle_routine), 0x4800);
    EXPECT_EQ(wait_key(idle_routine), 0x1C0D);
    EXPECT_EQ(key_queue_peek(), 0);
}

TEST_F(InputTest, FullQueueDropsTheOldestCode) {
    for (int i = 1; i <= KEY_QUEUE_SLOTS + 1; ++i) key_queue_push(static_cast<uint16_t>(i), 1);
    for (int i = 2; i <= KEY_QUEUE_SLOTS + 1; ++i) ASSERT_EQ(wait_key(idle_routine), i);
    EXPECT_EQ(key_queue_peek(), 0);
    // The ring keeps working after wrapping.
    key_queue_push(0x3B00, 1);
    EXPECT_EQ(wait_key(idle_routine), 0x3B00);
}

TEST_F(InputTest, FlushEmptiesOnlyTheBiosBuffer) {
    bios_kbd_push(0x1E61);
    bios_kbd_push(0x3062);
    key_queue_push(0x2A5, 1);
    kbd_flush();
    EXPECT_EQ(bios_kbd_count(), 0);
    EXPECT_EQ(key_queue_peek(), 0x2A5);
}

// Calls the idle routine until a key arrives, without waiting on the host
// when a task or the mouse had work.
int idle_calls = 0;
void idle_then_key() {
    if (++idle_calls == 3) bios_kbd_push(0x011B);
}

TEST_F(InputTest, WaitKeyRunsIdleUntilAKeyArrives) {
    idle_calls = 0;
    EXPECT_EQ(wait_key(idle_then_key), 0x011B);
    EXPECT_EQ(idle_calls, 3);
}

std::vector<int> ran;
void task_a() { ran.push_back(*static_cast<int *>(g_idle_task_argument)); }

TEST_F(InputTest, IdleTasksRunRoundRobin) {
    int args[5] = {10, 11, 12, 13, 14};
    IdleTask table[3]{};
    EXPECT_EQ(idle_task_add(table, 3, task_a, &args[0]), 0);
    EXPECT_EQ(idle_task_add(table, 3, task_a, &args[1]), 1);
    EXPECT_EQ(idle_task_add(table, 3, task_a, &args[2]), 2);
    EXPECT_EQ(idle_task_add(table, 3, task_a, &args[3]), -1);
    table[1].active = 0;
    EXPECT_EQ(idle_task_add(table, 3, task_a, &args[4]), 1);

    // The program's table: slots 1 and 3 in use.
    ran.clear();
    EXPECT_EQ(idle_task_add(g_idle_tasks, IDLE_TASK_SLOTS, task_a, &args[0]), 0);
    EXPECT_EQ(idle_task_add(g_idle_tasks, IDLE_TASK_SLOTS, task_a, &args[1]), 1);
    EXPECT_EQ(idle_task_add(g_idle_tasks, IDLE_TASK_SLOTS, task_a, &args[3]), 2);
    idle_task_remove(0);
    for (int i = 0; i < 6; ++i) idle_routine();
    // 11, 13, then a call that finds nothing up to the end, and again.
    EXPECT_EQ(ran, (std::vector<int>{11, 13, 11, 13}));
    EXPECT_EQ(host.idle_ticks, 6);
    EXPECT_EQ(host.idle_waits, 0); // never made to wait while a task is active

    idle_task_remove(1);
    idle_task_remove(2);
    idle_routine();
    EXPECT_EQ(host.idle_waits, 1); // nothing to do: the host may block briefly
}

int mouse_events = 0;
int poll_once() { return mouse_events-- > 0 ? 0x280 : 0; }
void count_task() { ran.push_back(99); }

TEST_F(InputTest, MousePollComesFirstAndIsQueued) {
    ran.clear();
    mouse_events = 1;
    input_set_mouse_poll(poll_once);
    idle_task_add(g_idle_tasks, IDLE_TASK_SLOTS, count_task, nullptr);
    idle_routine();
    EXPECT_TRUE(ran.empty()); // one thing per call: the mouse event
    EXPECT_EQ(key_queue_peek(), 0x280);
    idle_routine();
    EXPECT_EQ(ran, std::vector<int>{99});
    EXPECT_EQ(wait_key(idle_routine), 0x280);
}

} // namespace
