// The BIOS keyboard buffer: a ring of 16 slots that holds 15 codes (one slot
// stays free so that full and empty differ), filled by the host's event pump.
#include "bios_kbd.h"

#include "host.h"

namespace {

constexpr int RING = BIOS_KBD_SLOTS + 1;

struct Ring {
    uint16_t codes[RING]{};
    int head = 0; // next code to read
    int tail = 0; // next free slot
};

Ring ring;

// Repeat rates of the typematic rate codes 0-31, in tenths of characters per second.
constexpr int RATE_TENTHS[32] = {
    300, 267, 240, 218, 200, 185, 171, 160, // 0-7
    150, 133, 120, 109, 100, 92,  86,  80,  // 8-15
    75,  67,  60,  55,  50,  46,  43,  40,  // 16-23
    37,  33,  30,  27,  25,  23,  21,  20,  // 24-31
};
// Delays of the typematic delay codes 0-3, in milliseconds.
constexpr int DELAY_MS[4] = {250, 500, 750, 1000};

} // namespace

int bios_kbd_count() { return (ring.tail - ring.head + RING) % RING; }

int bios_kbd_push(uint16_t code) {
    int next = (ring.tail + 1) % RING;
    if (next == ring.head) return -1;
    ring.codes[ring.tail] = code;
    ring.tail = next;
    return 0;
}

void bios_kbd_clear() { ring.head = ring.tail = 0; }

uint16_t bios_kbd_peek() { return bios_kbd_count() ? ring.codes[ring.head] : 0; }

int bios_kbd_check(bool waiting) {
    host_pump(waiting && bios_kbd_count() == 0);
    return bios_kbd_count() ? 1 : 0;
}

uint16_t bios_kbd_read() {
    while (bios_kbd_count() == 0) {
        // Without a front end no key can ever come: answer 0 instead of hanging.
        if (!host_hooks_installed()) return 0;
        host_pump(true);
        if (bios_kbd_count() == 0) host_idle_wait(10);
    }
    uint16_t code = ring.codes[ring.head];
    ring.head = (ring.head + 1) % RING;
    return code;
}

void bios_kbd_typematic(uint16_t ax, uint16_t bx) {
    if (ax == 0x0300) {
        host_typematic(DELAY_MS[1], (RATE_TENTHS[11] + 5) / 10, true);
        return;
    }
    if (ax != 0x0305) return;
    int delay = bx >> 8, rate = bx & 0xFF;
    if (delay > 3 || rate > 31) return; // the BIOS ignores codes out of range
    host_typematic(DELAY_MS[delay], (RATE_TENTHS[rate] + 5) / 10, false);
}
