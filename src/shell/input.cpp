// input - key queue, wait_key, idle routine and idle tasks.
#include "shell/input.h"

#include "platform/bios_kbd.h"
#include "platform/host.h"

namespace {

// The ring: a slot holding 0 is empty, reading a slot clears it.
uint16_t queue[KEY_QUEUE_SLOTS];
int read_pos = 0;
int write_pos = 0;

int (*mouse_poll_slot)() = nullptr;
bool (*key_observer)(uint16_t code) = nullptr;

// How long an idle call that found nothing to do lets the host block, in
// milliseconds: under half a tick of the PC clock (55 ms), so the clock and
// the idle tasks are served in time; host events end the wait at once.
constexpr int IDLE_WAIT_MS = 25;

int next_slot(int pos) { return pos + 1 < KEY_QUEUE_SLOTS ? pos + 1 : 0; }

// Runs the next active task from the round-robin index on; returns whether
// one ran.
bool run_next_task() {
    if (g_idle_index >= IDLE_TASK_SLOTS) g_idle_index = 0;
    for (; g_idle_index < IDLE_TASK_SLOTS; ++g_idle_index) {
        IdleTask &t = g_idle_tasks[g_idle_index];
        if (t.active == 0 || t.task == nullptr) continue;
        g_idle_task_argument = t.argument;
        ++g_idle_index;
        t.task();
        return true;
    }
    return false; // index stays at the end; the next call starts at 0
}

bool any_task_active() {
    for (const IdleTask &t : g_idle_tasks)
        if (t.active != 0) return true;
    return false;
}

} // namespace

IdleTask g_idle_tasks[IDLE_TASK_SLOTS];
int g_idle_index = 0;
void *g_idle_task_argument = nullptr;

void key_queue_push(uint16_t code, int count) {
    if (code == 0) return;
    for (int i = 0; i < count; ++i) {
        if (queue[write_pos] != 0) // full: the oldest unread code is at the write position
            read_pos = next_slot(read_pos);
        queue[write_pos] = code;
        write_pos = next_slot(write_pos);
    }
}

uint16_t key_queue_peek() { return queue[read_pos]; }

void key_queue_clear() {
    for (uint16_t &slot : queue) slot = 0;
    read_pos = write_pos = 0;
}

uint16_t wait_key(void (*idle)()) {
    for (;;) {
        while (queue[read_pos] == 0 && bios_kbd_check(true) == 0) {
            if (idle != nullptr)
                idle();
            else
                host_idle_wait(IDLE_WAIT_MS);
        }
        uint16_t code = queue[read_pos];
        if (code != 0) {
            queue[read_pos] = 0;
            read_pos = next_slot(read_pos);
            return code;
        }
        code = bios_kbd_read();
        if (key_observer == nullptr || !key_observer(code)) return code;
    }
}

void kbd_flush() {
    while (bios_kbd_check(false) != 0) bios_kbd_read();
}

void idle_routine() {
    host_idle_tick();
    if (mouse_poll_slot != nullptr) {
        int event = mouse_poll_slot();
        if (event != 0) {
            key_queue_push(static_cast<uint16_t>(event), 1);
            return;
        }
    }
    // While a task is active the host is not made to wait: a background
    // receiver must keep up with its line even on calls that find no task.
    if (!run_next_task() && !any_task_active()) host_idle_wait(IDLE_WAIT_MS);
}

void input_set_mouse_poll(int (*poll)()) { mouse_poll_slot = poll; }

void input_set_key_observer(bool (*observer)(uint16_t code)) { key_observer = observer; }

int idle_task_add(IdleTask *table, int slots, void (*task)(), void *argument) {
    for (int i = 0; i < slots; ++i) {
        if (table[i].active == 0) {
            table[i].task = task;
            table[i].argument = argument;
            table[i].active = 1;
            return i;
        }
    }
    return -1;
}

void idle_task_remove(int index) {
    if (index < 0 || index >= IDLE_TASK_SLOTS) return;
    g_idle_tasks[index] = IdleTask{};
}
