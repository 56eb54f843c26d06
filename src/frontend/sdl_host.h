// sdl_host - the desktop front end: an SDL2 window showing the emulated
// screen, the host keyboard and mouse feeding the emulated PC, the bell.
#pragma once
#include <cstdint>

struct HostOptions;

// Opens the window, installs the host hooks and runs `program` in it.
// Returns the program's exit status, or FRONTEND_EXIT_HOST when no window
// can be opened (the message is on standard error).
int sdl_host_run(const HostOptions &o, int argc, char **argv, int (*program)(int, char **), const char *title);
// The two halves of sdl_host_run: open the window and install the hooks
// (0, or FRONTEND_EXIT_HOST with the message on standard error), and close it
// again. For callers that drive the program themselves (benchmarks).
int sdl_host_open(const HostOptions &o, const char *title);
void sdl_host_close();

// Host key translation, separate from the window so it can be checked alone.
// The desktop takes typewriter characters from the host's text input (so
// they follow the host keyboard layout) and everything else from the key
// table; it tracks NumLock itself.
struct SdlKeyState {
    bool numlock;      // our NumLock: keypad digits when on
    bool drop_text;    // the key went down as a code of its own: its text event is not a character
    uint8_t text_scan; // PC scan code of the last typewriter key down
};
// A key went down (not an auto-repeat): SDL scancode, keycode and modifier
// state. Returns the BIOS code, or 0 when the key gives none here (its
// character, if any, comes with the text event).
uint16_t sdl_key_down(SdlKeyState *st, int scancode, int keycode, unsigned mod);
// A text input event (UTF-8): writes up to `max` BIOS codes for its
// characters and returns their count (0 when dropped).
int sdl_text_input(SdlKeyState *st, const char *utf8, uint16_t *codes, int max);
