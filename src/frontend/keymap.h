// keymap - the PC keyboard as the front ends present it to the program.
//
// One table row per physical key: its name (as scripts write it), its USB HID
// usage (the desktop's scancode numbering) and the BIOS codes it gives plain,
// with Shift, with Ctrl and with Alt. The desktop translates host key events
// through it; the headless runner turns script key names into codes with it.
// Codes: character in the low byte, scan code in the high byte; keys of the
// grey cursor pad carry 0xE0 in the low byte; 0 = the combination gives no key.
#pragma once
#include <cstddef>
#include <cstdint>

enum KeyKind : uint8_t {
    KEY_PLAIN = 0, // function, cursor and editing keys: the code comes from the table
    KEY_TEXT = 1,  // typewriter keys: the desktop takes the character from the host's layout
    KEY_PAD = 2,   // numeric keypad: `pad` (digit) or `normal` (cursor) by the NumLock state
};

struct KeyDef {
    const char *name;                  // script name of the key ("Enter", "F1", "Up", "GreyUp"; letters upper case)
    const char *pad_name;              // keypad keys: script name of the digit ("Keypad7"); else nullptr
    uint16_t hid;                      // USB HID usage of the physical key; 0 = none
    uint8_t kind;                      // KeyKind
    uint16_t normal, shift, ctrl, alt; // BIOS codes per modifier; 0 = nothing
    uint16_t pad;                      // KEY_PAD: the code with NumLock on (digit); else 0
};

// Modifier bits for keymap_code.
inline constexpr unsigned KEYMOD_SHIFT = 1, KEYMOD_CTRL = 2, KEYMOD_ALT = 4;

// The whole table (read-only).
const KeyDef *keymap_table(std::size_t *count);
// The row of a physical key by HID usage, or nullptr.
const KeyDef *keymap_by_hid(unsigned hid);
// The code a key gives under `mods` (KEYMOD_*) and the NumLock state: Alt
// before Ctrl before Shift, as the BIOS checks them. Returns 0 when the
// combination gives no key.
uint16_t keymap_code(const KeyDef *key, unsigned mods, bool numlock);
// The keystroke that types the PC character `ch` (CP437 byte) on the US
// layout: its code, or the bare character with scan 0 for characters no key
// has (the keypad-entry form). Returns 0 for ch 0.
uint16_t keymap_char_code(uint8_t ch);
// Parses a key name: an optional chain of "Shift+", "Ctrl+", "Alt+" (any
// case) before a key name (any case), a keypad digit name, or one printable
// character (case kept: "a" and "A" differ). Returns the code, or 0 for a
// name that is not a key or a combination that gives nothing.
uint16_t keymap_parse_name(const char *name);

// Decodes the next UTF-8 character at *p and advances *p past it. Returns
// true with *cp set, or false (advancing one byte) for a malformed sequence.
bool utf8_next(const char **p, uint32_t *cp);

// Unicode code point -> CP437 byte (0 when the character has none); and back.
uint8_t cp437_from_unicode(uint32_t cp);
uint32_t cp437_to_unicode(uint8_t ch);
