// input - the key queue, the wait for the next key and the idle work done
// while waiting.
//
// Every key of the program arrives through wait_key: codes in the key queue
// (pushed by macros, mouse polling and background tasks) come before keys
// waiting in the BIOS keyboard buffer. While neither has a key, the idle
// routine polls the mouse or runs one background task per call.
#pragma once
#include <cstdint>

// One slot of background work run between key reads.
struct IdleTask {
    uint8_t active; // non-zero = slot in use
    void (*task)(); // called with no arguments; must return quickly
    void *argument; // copied to g_idle_task_argument before each call
};

inline constexpr int KEY_QUEUE_SLOTS = 160;
inline constexpr int IDLE_TASK_SLOTS = 5;

// The program's idle task table, its round-robin index and the argument of
// the task being run.
extern IdleTask g_idle_tasks[IDLE_TASK_SLOTS];
extern int g_idle_index;
extern void *g_idle_task_argument;

// --- key queue ------------------------------------------------------------
// Pushes `code` `count` times. A push onto a full queue drops the oldest
// unread code; the order of the rest is kept. Code 0 means "empty slot" and
// is not pushed.
void key_queue_push(uint16_t code, int count);
// The code at the read position without taking it, or 0 when the queue is empty.
uint16_t key_queue_peek();
// Empties the queue (start-up and tests).
void key_queue_clear();

// --- waiting for keys -------------------------------------------------------
// Returns the next key: the queued code if there is one, else the BIOS key;
// calls `idle` while there is neither.
uint16_t wait_key(void (*idle)());
// Reads and discards every key waiting in the BIOS keyboard buffer (the key
// queue is left alone).
void kbd_flush();

// The idle routine: polls the mouse (queuing the event it yields) or else
// runs the next active idle task, round robin; at most one thing per call.
// Tells the host about every call and waits briefly when it did nothing.
void idle_routine();
// Installs the observer of typed keys: wait_key calls it with every code it
// reads from the keyboard (not with queued codes); when it returns true the
// code is dropped and the wait goes on. nullptr removes it (the key recorder
// of the macros uses it).
void input_set_key_observer(bool (*observer)(uint16_t code));
// Installs the mouse poll the idle routine calls (returns an event code or 0);
// nullptr removes it. The window toolkit installs its mouse_poll.
void input_set_mouse_poll(int (*poll)());

// Fills the first inactive slot of `table` (slots entries) with the task and
// its argument. Returns its index, or -1 when every slot is active.
int idle_task_add(IdleTask *table, int slots, void (*task)(), void *argument);
// Frees a slot of the program's table (a finished task ends itself this way).
void idle_task_remove(int index);
