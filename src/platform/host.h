// host - what the emulated PC asks of the front end it runs under.
//
// The program is single-threaded: the front end's event pump runs inside the
// keyboard check and the idle wait, as in an emulator. The desktop front end
// installs hooks that drain SDL events, present the screen and block briefly;
// the headless runner installs hooks that feed its script. Without hooks the
// calls do nothing (unit tests).
#pragma once
#include <cstdint>

struct HostHooks {
    void *ctx;
    // Drain pending host events (keys into the BIOS buffer, mouse into the
    // driver). `waiting` is true when the program is waiting for a key and
    // both the BIOS buffer and the key queue are empty.
    void (*pump)(void *ctx, bool waiting);
    // Nothing to do: block on host events for at most `ms` milliseconds.
    void (*idle_wait)(void *ctx, int ms);
    // One idle call of the main loop happened (the headless `idle N` counts them).
    void (*idle_tick)(void *ctx);
    // A short audible tone.
    void (*bell)(void *ctx);
    // Console output byte, already drawn on the screen; the front end copies it.
    void (*console_out)(void *ctx, int c);
    // Keyboard repeat: delay in ms and rate in characters per second; reset
    // true restores the host default.
    void (*typematic)(void *ctx, int delay_ms, int rate_cps, bool reset);
};

// The key the front end queues when the user closes the host window: the
// program answers it as its own way out (the close prompts of the data
// windows first, then quitting), wherever the menus stand.
inline constexpr uint16_t HOST_CLOSE_KEY = 0x02A7;

void host_set_hooks(const HostHooks *hooks); // nullptr removes them
bool host_hooks_installed();                 // false: nothing can ever arrive from the host
void host_pump(bool waiting);
void host_idle_wait(int ms);
void host_idle_tick();
void host_bell();
void host_console_out(int c);
void host_typematic(int delay_ms, int rate_cps, bool reset);
