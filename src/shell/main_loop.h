// main_loop - the one loop of the program: read a key, find what is bound to
// it, run the handler, redraw, repeat until a handler asks to quit.
//
// The shell owns the key normalisation, the handler contract, the bell and
// the debug log. Everything that needs windows and menus (the input filter,
// the focus marking, the global command table, the current window's key slot,
// the menu search, the redraw cycle, the pointer) is reached through the
// MainLoopHooks record, which the window toolkit fills in. A slot left null is
// skipped; with no menu search installed the shell's own small key table
// (Ctrl-F10 and the host window's close quit) is searched instead, so the
// program can always be left.
#pragma once
#include <cstdint>

// A command bound to a key. Takes no arguments; returns a signed 16-bit status:
// 0 done, QUIT_CODE to leave the program, anything else (commands use -1)
// failed or was refused, which the loop answers with one bell.
using CommandHandler = int (*)();

// What the window toolkit plugs into the loop and into start-up. Every slot
// may be null (skipped). Key codes are the 16-bit codes of the input layer.
struct MainLoopHooks {
    // --- start-up (rvl_main, in this order) ---
    // Builds the mouse region tables from the configured cell size.
    void (*regions_build)();
    // Starts the user interface after the video mode is set and the mouse is
    // reset: sizes the templates to the screen, opens the base window pair,
    // draws, sets the pointer shape and limits, highlights the current item.
    // Returns 0, or -1 when the base window pair cannot be opened (the program
    // then shuts down as after quitting).
    int (*ui_start)();

    // --- one pass of main_loop_pass ---
    // Input filter: mouse events become region keys or window defaults.
    // Returns the key to dispatch, or 0 to drop it (the pass ends at once).
    int (*input_filter)(int key);
    // Removes the highlight of the current menu item (hides the pointer).
    void (*focus_off)();
    // Global command table (window management keys). Returns 1 and sets
    // *handler when the key is bound there, else 0.
    int (*global_lookup)(int key, CommandHandler *handler);
    // Closes every pulled-down menu window (before any command runs).
    void (*close_menus)();
    // The current window's key slot. Returns non-zero when it consumed the
    // key. It may replace the current key (main_loop_set_current_key), as
    // Enter in a menu does; the menu search then looks for the new key.
    int (*window_key)(int key);
    // Menu search of the current window pair. Returns 1 and sets *handler and
    // *label_msg (the item's label message number, low 12 bits of its flags
    // word) when an item is found, else 0.
    int (*menu_lookup)(int key, CommandHandler *handler, int *label_msg);
    // Shows the busy text (message MSG_BUSY) before a menu command runs.
    void (*show_busy)();
    // After a menu command: redraws what needs it and marks the menu strip of
    // the topmost content window for redraw.
    void (*after_menu_command)();
    // Draws every window marked for redraw, bottom of the stack first.
    void (*redraw_all)();
    // A number that changes whenever the window stack changes; the loop
    // calls pointer_setup when it differs before and after a pass.
    unsigned (*stack_generation)();
    // Sets the pointer shape and limits for the current window.
    void (*pointer_setup)();
    // Highlights the current menu item again and moves the pointer onto it.
    void (*focus_on)();
};

// Status of a handler that ends the program; also the key code of Ctrl-F10.
inline constexpr int QUIT_CODE = 0x6700;
// The character that sounds the bell on the console.
inline constexpr int BELL_CHAR = 7;
// Name of the debug log in the current directory.
inline constexpr const char *DEBUG_LOG_NAME = "RVL.LOG";

// Program-wide state of the loop.
extern uint16_t g_current_key;  // key of the pass after normalisation and filtering
extern uint16_t g_last_raw_key; // key exactly as read, before normalisation
extern int g_debug_flag;        // 1 = every menu command is logged to RVL.LOG

// Installs the hooks (copied); nullptr removes them all.
void main_loop_set_hooks(const MainLoopHooks *hooks);
// The hooks in force (all null when none were installed).
const MainLoopHooks *main_loop_hooks();

// One pass: read a key, dispatch it, redraw. Returns the handler's status, or
// 0 when no handler ran. Sounds no bell itself.
int main_loop_pass();
// Runs passes until one returns QUIT_CODE; sounds one bell after every pass
// whose status is neither 0 nor QUIT_CODE. Returns QUIT_CODE.
int main_loop_run();

// The key normalisation of a pass: characters 1-127 lose the scan byte,
// grey keys (0xE0 with a scan code) become the ordinary extended codes,
// 0x5500 becomes 0x8600 (F12), letters become upper case.
uint16_t main_loop_normalise(uint16_t raw);

uint16_t main_loop_current_key();
void main_loop_set_current_key(uint16_t key);
uint16_t main_loop_last_raw_key();

// Sounds the bell: writes BEL to the console.
void main_loop_bell();
// Appends "%4X %c %s\n" (key at most 128) or "%4X %s\n" with the text of
// message label_msg to RVL.LOG; a log that cannot be opened is skipped.
void debug_log_command(int key, int label_msg);

// The quit command of the shell's own key table: returns QUIT_CODE.
int main_loop_quit_command();
