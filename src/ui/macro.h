// macro - keystroke macros: the program-wide macro buffer, the 240-byte macro
// files, the names the editor shows for key codes, the editor's list model
// and the key recorder.
//
// A macro is a list of at most MACRO_KEYS key codes ending at the first 0.
// Playing one pushes the codes into the key queue, where the main loop takes
// them exactly as if they had been typed. The file-choosing commands (create,
// run, edit) sit above the toolkit with the file form; everything here needs
// only the toolkit and the shell.
#pragma once
#include <cstdint>
#include <span>

struct Window;

inline constexpr int MACRO_KEYS = 120;                  // codes in a macro, the end mark included
inline constexpr int MACRO_FILE_BYTES = 2 * MACRO_KEYS; // a macro file: every code little-endian
inline constexpr int MACRO_SHOWN = 40;                  // entries the editor shows (one screen of them)
inline constexpr uint16_t MACRO_FILL = 95;              // "_": what a short file leaves in the rest

// Message numbers of the macro family (resources/rvl.msg).
inline constexpr int MSG_MACRO_STRIP = 548;      // strip title of the save dialog
inline constexpr int MSG_MACRO_MENU = 549;       // the macro submenu's own label
inline constexpr int MSG_MACRO_CREATE = 550;     // C
inline constexpr int MSG_MACRO_EDIT = 551;       // E
inline constexpr int MSG_MACRO_RUN = 552;        // R
inline constexpr int MSG_MACRO_SAVE_TITLE = 553; // title of the save dialog
inline constexpr int MSG_MACRO_COMMA = 554;      // the "," binding of the editor strip
inline constexpr int MSG_MACRO_EDITOR = 555;     // editor title and strip title
inline constexpr int MSG_MACRO_NAME = 95;        // label of the file-name field
inline constexpr int MSG_MACRO_RECORD = 556;     // the create prompt: its title and three lines
inline constexpr int MSG_MACRO_RECORD_1 = 557;
inline constexpr int MSG_MACRO_RECORD_2 = 558;
inline constexpr int MSG_MACRO_RECORD_3 = 562;
inline constexpr int MSG_MACRO_BUTTON_RECORD = 559; // R: record
inline constexpr int MSG_MACRO_BUTTON_EMPTY = 560;  // E: an empty macro

// The key that ends a recording (Ctrl-F12), which nothing else binds.
inline constexpr uint16_t MACRO_RECORD_STOP = 0x8A00;

// --- the macro buffer ------------------------------------------------------------------------
// The program-wide buffer: the last macro loaded or edited.
extern uint16_t g_macro_buffer[MACRO_KEYS];
// Number of entries before the first 0 (at most MACRO_KEYS).
int macro_length(std::span<const uint16_t> codes);
// Clears the buffer to all 0.
void macro_clear();
// Pushes every entry of the buffer up to the first 0 onto the key queue, once
// each; returns how many were pushed.
int macro_play();

// --- macro files -------------------------------------------------------------------------------
// Fills the buffer from a file's bytes: MACRO_FILL in every entry first, then
// the little-endian codes of the first `n` bytes (at most MACRO_FILE_BYTES;
// an odd last byte is dropped).
void macro_from_bytes(const uint8_t *bytes, int n);
// The 240 bytes of the buffer, little-endian.
void macro_to_bytes(uint8_t out[MACRO_FILE_BYTES]);

// --- key names -----------------------------------------------------------------------------------
// The editor's name of a key code into out (at least 16 bytes): "<Enter>",
// "<F1>", "<Ctrl c>", "<Alt A>", the character itself, ... An extended code
// whose scan code has no letter is "<Alt ?>". Returns the length.
int macro_key_name(uint16_t code, char *out, int n);

// --- the editor's list ---------------------------------------------------------------------------
struct MacroEditor {
    uint16_t keys[MACRO_KEYS + 1]; // working copy, 0 after the last entry
    int16_t count;                 // entries before the 0
    int16_t cursor;                // 0 .. count
    uint8_t literal;               // 1 = the next key is inserted as it is
};

// What a key did to the editor.
inline constexpr int MACRO_EDIT_KEEP = 0;  // the list changed or the cursor moved; stay
inline constexpr int MACRO_EDIT_SAVE = 1;  // F12: copy to the buffer and save
inline constexpr int MACRO_EDIT_LEAVE = 2; // Esc: close without saving

// Starts the editor on the entries of `codes` up to the first 0.
void macro_editor_load(MacroEditor *e, std::span<const uint16_t> codes);
// Applies one key (key as the main loop normalised it; raw as typed, for the
// case of letters). Returns MACRO_EDIT_*.
int macro_editor_apply(MacroEditor *e, uint16_t key, uint16_t raw);
// Copies the list to the buffer, ending with 0.
void macro_editor_store(const MacroEditor *e);
// The editor's text of the first MACRO_SHOWN entries: alternating highlight
// and current attributes, the cursor entry marked. Returns the length.
int macro_editor_text(const MacroEditor *e, char *out, int n);

// --- recording ------------------------------------------------------------------------------------
// While recording, every key read from the keyboard is kept (characters as
// typed, other keys as the main loop runs them) until MACRO_RECORD_STOP, which
// reaches the main loop as the global command macro_record_command, or until
// the list is full.
// Starts a recording (an empty list).
void macro_record_start();
// True while keys are being recorded.
bool macro_recording();
// The keys of the recording in progress or of the last one.
const MacroEditor *macro_recorded();
// The keyboard observer the key reader calls with every typed code.
bool macro_record_key(uint16_t raw);
// Ctrl-F12: starts a recording, or ends the one in progress and runs the
// installed hook (the commands open the editor on the recorded keys). 0, or
// the hook's status.
int macro_record_command();
// Installed once at start-up: what runs when a recording ends.
extern int (*macro_recorded_hook)();

// --- the editor window (macro_editor.cpp) ---------------------------------------------------------
// Opens the editor pair over the current window on the entries of `codes`
// up to the first 0 (the buffer, or a recording), titled "%s - %s%s.mac"
// with message 555, dir and name. F12 copies the list to the buffer, runs
// `save` (may be null) and closes the pair; Esc closes it. 0, or -1 when the
// pair cannot be opened.
int macro_editor_open(std::span<const uint16_t> codes, const char *dir, const char *name, int (*save)());
// Handler of every key of the editor strip.
int macro_editor_key();
// Draw slot of the editor window.
int macro_editor_draw(Window *w);
// The editor's list (tests).
const MacroEditor *macro_editor_state();
