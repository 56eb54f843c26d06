// rvl_main - the program entry of rvl: start-up, the main loop, shutdown.
//
// The front ends (desktop window, headless runner) set up the emulated PC and
// call rvl_main with the program's own arguments (host options removed).
// Windows and menus come in through the main loop's hooks, which the program
// installs before (app_install); without them the shell's own key table
// keeps the way out.
#pragma once
#include <cstdint>

// Version shown in the banner and the program information.
inline constexpr double RVL_VERSION = 1.02;

// Program-wide state of start-up.
extern int g_no_mouse;          // low four bits of a first argument other than "-DEBUG"; non-zero = no mouse
extern uint8_t g_mouse_present; // the mouse reset at start answered (0 when the mouse is kept off)

// Video modes the adapter offers; any other configured mode runs as 18.
inline constexpr int RVL_FALLBACK_MODE = 18;

// Runs rvl. Returns the exit code, 0 on every path.
int rvl_main(int argc, char **argv);

// The part of start-up and shutdown both programs share, after the
// settings, the font and the messages are in: keyboard repeat on, the video
// mode set, the mouse reset (unless kept off), the user interface started and
// the main loop run until the quit key; then the repeat reset, "rvl.cfg"
// written, text mode 3 set and the mouse reset.
void shell_run_program();

// The BIOS video mode rvl runs for a configured mode: 3, 16 and 18 as they
// are, anything else 18.
int rvl_video_mode_for(int configured);
