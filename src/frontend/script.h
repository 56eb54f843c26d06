// script - the headless runner's input script.
//
// One command a line; blank lines and lines starting with '#' are skipped:
//   key NAME             one keystroke by its keymap name (Enter, Alt+F, Ctrl+F10, GreyHome, a, A)
//   type TEXT            each character of the rest of the line as its keystroke
//   code 0xNNNN          a raw BIOS key code
//   mouse move X Y       pointer to screen pixel (X, Y)
//   mouse press left|right, mouse release left|right
//   idle N               let N idle calls of the main loop pass
//   wait N               let N hundredths of the (virtual) clock pass
//   shot FILE.png        write the current screen as a 1:1 PNG
//   close                the host window is closed (the program's way out)
// The whole file is checked when it is loaded, so a bad line stops the run
// before the program starts.
//
// Feeding: commands run only when the program waits for a key with the BIOS
// buffer and the key queue empty, and each keystroke, mouse command and clock
// step hands control back to the program, so keys are never flushed away and
// the program sees every mouse change in order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ScriptOp : int {
    SCRIPT_KEY,           // codes[0]
    SCRIPT_TYPE,          // codes, one per character
    SCRIPT_MOUSE_MOVE,    // x, y
    SCRIPT_MOUSE_PRESS,   // x = button (0 left, 1 right)
    SCRIPT_MOUSE_RELEASE, // x = button
    SCRIPT_IDLE,          // x = count
    SCRIPT_WAIT,          // x = hundredths
    SCRIPT_SHOT,          // text = host file name
    SCRIPT_CLOSE,         // the host window closes
};

struct ScriptCommand {
    int op;   // ScriptOp
    int line; // 1-based line in the file
    long x, y;
    std::vector<uint16_t> codes; // SCRIPT_KEY, SCRIPT_TYPE
    std::string text;            // SCRIPT_SHOT
};

struct Script {
    std::string path;
    std::vector<ScriptCommand> commands;
    // Runner state.
    std::size_t next;     // index of the command to run
    std::size_t type_pos; // next character of a SCRIPT_TYPE command
    long idle_left;       // idle calls still to pass
    long wait_left;       // hundredths still to pass
    bool ticked;          // an idle call happened since the last waiting pump
};

enum ScriptResult : int {
    SCRIPT_OK = 0,
    SCRIPT_ERR_OPEN = -1,   // file cannot be read
    SCRIPT_ERR_SYNTAX = -2, // a malformed line; the message names it
};

enum ScriptStep : int {
    SCRIPT_RUNNING = 0,     // more to come
    SCRIPT_ENDED = 1,       // every command ran and the program waits again
    SCRIPT_SHOT_FAILED = 2, // a shot could not be written; the message names the line
};

// Parses one line into *c (line number `line_no` for messages). Returns
// SCRIPT_OK with c->op set, 1 for a blank or comment line, or
// SCRIPT_ERR_SYNTAX with a message in err.
int script_parse_line(const char *line, int line_no, ScriptCommand *c, char *err, std::size_t n);
// Loads and checks a whole script. Returns SCRIPT_OK, SCRIPT_ERR_OPEN or
// SCRIPT_ERR_SYNTAX; err then reads "FILE:LINE: what is wrong".
int script_load(const char *path, Script *s, char *err, std::size_t n);
// Parses script text held in memory (name used in messages).
int script_load_text(const char *name, const char *text, Script *s, char *err, std::size_t n);

// The host pump: runs commands when `waiting` and the BIOS buffer is empty.
// `shot` writes a PNG of the current screen (0 or -1). Returns a ScriptStep;
// on SCRIPT_SHOT_FAILED the message is in err.
int script_pump(Script *s, bool waiting, int (*shot)(const char *path), char *err, std::size_t n);
// One idle call of the main loop happened.
void script_idle_tick(Script *s);
