// host_capture - the host side of every test that runs program code: the
// console captured (and with it the bells), idle calls counted, and the pump
// guard that ends a test the program starves (it waits for a key the test
// never gave) with a failure and a way-out key instead of a hang.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/bios_kbd.h"
#include "platform/host.h"

struct HostCapture {
    std::string console; // every console byte
    int idle_ticks = 0;
    int idle_waits = 0;
    long starved_pumps = 0;    // waits for a key with nothing left to give
    uint16_t way_out = 0x6700; // the key a starved program gets (Ctrl-F10 unless the fixture says otherwise)
    int bells() const {
        int n = 0;
        for (char c : console) n += c == '\a';
        return n;
    }
};

// Waits for a key with nothing left that a starved program may make before
// the test fails.
inline constexpr long HOST_STARVED_LIMIT = 100000;

// The pump guard, for a pump that has nothing to give while the program
// waits: at the limit, a test failure and the way-out key.
inline void host_capture_starved(HostCapture *h) {
    if (bios_kbd_count() == 0 && ++h->starved_pumps == HOST_STARVED_LIMIT) {
        ADD_FAILURE() << "the program waited for a key the test never gave";
        bios_kbd_push(h->way_out);
    }
}

// Host hooks that record into h: console, idle calls, and the pump guard.
inline HostHooks host_capture_hooks(HostCapture *h) {
    HostHooks hooks{};
    hooks.ctx = h;
    hooks.console_out = [](void *ctx, int c) { static_cast<HostCapture *>(ctx)->console += static_cast<char>(c); };
    hooks.idle_tick = [](void *ctx) { ++static_cast<HostCapture *>(ctx)->idle_ticks; };
    hooks.idle_wait = [](void *ctx, int) { ++static_cast<HostCapture *>(ctx)->idle_waits; };
    hooks.pump = [](void *ctx, bool waiting) {
        if (waiting) host_capture_starved(static_cast<HostCapture *>(ctx));
    };
    return hooks;
}
