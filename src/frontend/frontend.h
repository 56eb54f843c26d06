// frontend - the host program around the emulated PC: options, resources,
// the desktop window or the headless runner, then the program itself.
#pragma once
#include <cstddef>
#include <string>

struct HostOptions;

// The program run inside the emulated PC (rvl_main), with its own arguments.
using ProgramMain = int (*)(int argc, char **argv);

// Exit statuses of the host program itself (the program inside always ends with 0).
inline constexpr int FRONTEND_EXIT_USAGE = 2; // bad host option or malformed script line
inline constexpr int FRONTEND_EXIT_HOST = 1;  // the host cannot run it (no display, shot not writable)

// Runs `program` under the host: parses and removes the host options, sets
// up the emulated PC (drives, memory budget, serial ports, resources, mouse),
// starts the desktop window or the headless runner and calls the program.
// Returns the process exit status.
int frontend_run(int argc, char **argv, ProgramMain program, const char *title);

// The user asked to close the host window. The program's own quit path runs:
// Ctrl-F10 (the quit key) goes into the BIOS keyboard buffer, waiting for room
// if the buffer is full, so the configuration is written as at every normal
// exit. Once data windows exist this is where their close prompt is reached.
void frontend_request_quit();
// A quit request still waiting for room in the buffer is queued now (the pumps call it).
void frontend_retry_quit();
// The program made an idle call of its main loop. A close request made
// before the loop ran (at the banner, whose prompt takes any key) is queued
// once more here, so closing the window always ends the program.
void frontend_main_loop_idle();

// The resource directory the default CAPDIR falls back to: the first
// existing of `override_dir`, <executable dir>/<bin-to-data path>, the source
// tree's resources, the configured install directory. Empty when none exists.
std::string frontend_find_resources(const char *override_dir);

// Keeps the screen as the program showed it last, for --shot-at-exit.
void frontend_capture_screen();
