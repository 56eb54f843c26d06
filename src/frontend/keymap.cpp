// keymap - the PC keyboard table, key names and the CP437 character set.
#include "frontend/keymap.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Typewriter key: scan code, unshifted and shifted character, Ctrl and Alt codes.
constexpr KeyDef text_key(const char *name, uint16_t hid, uint8_t scan, char lower, char upper, uint16_t ctrl,
                          uint16_t alt) {
    // A key code holds the scan code in the high byte and the character in the low byte: key "1"
    // has scan 0x02, giving 0x0231, and 0x0221 with Shift. The cast to uint8_t keeps a negative
    // char from spreading its sign bits into the scan code. Initialisation is by position, so it
    // must follow the field order of KeyDef.
    return KeyDef{name,
                  nullptr,
                  hid,
                  KEY_TEXT,
                  static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(lower)),
                  static_cast<uint16_t>(scan << 8 | static_cast<uint8_t>(upper)),
                  ctrl,
                  alt,
                  0};
}
// Letter key: Ctrl gives the control character 1-26, Alt the bare scan code.
constexpr KeyDef letter_key(const char *name, uint16_t hid, uint8_t scan) {
    // The name must be one capital letter, because all the characters are computed from it. Q with
    // scan 0x10 yields 0x1071 plain, 0x1051 shifted, 0x1011 with Ctrl (the 17th letter) and 0x1000
    // with Alt.
    const char up = name[0];
    return text_key(name, hid, scan, static_cast<char>(up - 'A' + 'a'), up,
                    static_cast<uint16_t>(scan << 8 | (up - 'A' + 1)), static_cast<uint16_t>(scan << 8));
}
// Function key F1-F10: Shift, Ctrl and Alt codes follow in blocks of ten.
constexpr KeyDef fkey(const char *name, uint16_t hid, uint8_t scan) {
    // The offsets are added to the scan code before the shift into the high byte. F1 (0x3B) gives
    // 0x5400, 0x5E00 and 0x6800 for Shift, Ctrl and Alt; F10 (0x44) gives 0x5D00, 0x6700 and
    // 0x7100. F11 and F12 do not fit this pattern and are spelled out with plain_key.
    return KeyDef{name,
                  nullptr,
                  hid,
                  KEY_PLAIN,
                  static_cast<uint16_t>(scan << 8),
                  static_cast<uint16_t>((scan + 0x19) << 8),
                  static_cast<uint16_t>((scan + 0x23) << 8),
                  static_cast<uint16_t>((scan + 0x2D) << 8),
                  0};
}
// Takes complete codes instead of building them. KEY_PLAIN rows are skipped by find_char, so
// typing "*" finds the 8 key with Shift and not KeypadStar.
constexpr KeyDef plain_key(const char *name, uint16_t hid, uint16_t normal, uint16_t shift, uint16_t ctrl,
                           uint16_t alt) {
    return KeyDef{name, nullptr, hid, KEY_PLAIN, normal, shift, ctrl, alt, 0};
}
// Keypad key: cursor code (NumLock off), digit code (NumLock on), Ctrl code.
constexpr KeyDef pad_key(const char *name, const char *pad_name, uint16_t hid, uint16_t cursor, uint16_t digit,
                         uint16_t ctrl) {
    // The digit code is stored twice, as shift and as pad; keymap_code reads the pad field for
    // this kind. Alt is 0, so Alt with a keypad key yields no code.
    return KeyDef{name, pad_name, hid, KEY_PAD, cursor, digit, ctrl, 0, digit};
}

// Searches run from the top and stop at the first match, so order matters where two rows could
// match. A code of 0 means that the key gives nothing with that modifier. The third argument of
// most rows, hid, is the number keymap_by_hid looks up and must stay unique.
constexpr KeyDef key_table[] = {
    plain_key("Esc", 41, 0x011B, 0x011B, 0x011B, 0x0100),
    text_key("1", 30, 0x02, '1', '!', 0, 0x7800),
    text_key("2", 31, 0x03, '2', '@', 0x0300, 0x7900),
    text_key("3", 32, 0x04, '3', '#', 0, 0x7A00),
    text_key("4", 33, 0x05, '4', '$', 0, 0x7B00),
    text_key("5", 34, 0x06, '5', '%', 0, 0x7C00),
    text_key("6", 35, 0x07, '6', '^', 0x071E, 0x7D00),
    text_key("7", 36, 0x08, '7', '&', 0, 0x7E00),
    text_key("8", 37, 0x09, '8', '*', 0, 0x7F00),
    text_key("9", 38, 0x0A, '9', '(', 0, 0x8000),
    text_key("0", 39, 0x0B, '0', ')', 0, 0x8100),
    text_key("-", 45, 0x0C, '-', '_', 0x0C1F, 0x8200),
    text_key("=", 46, 0x0D, '=', '+', 0, 0x8300),
    plain_key("Backspace", 42, 0x0E08, 0x0E08, 0x0E7F, 0x0E00),
    plain_key("Tab", 43, 0x0F09, 0x0F00, 0x9400, 0xA500),
    letter_key("Q", 20, 0x10),
    letter_key("W", 26, 0x11),
    letter_key("E", 8, 0x12),
    letter_key("R", 21, 0x13),
    letter_key("T", 23, 0x14),
    letter_key("Y", 28, 0x15),
    letter_key("U", 24, 0x16),
    letter_key("I", 12, 0x17),
    letter_key("O", 18, 0x18),
    letter_key("P", 19, 0x19),
    text_key("[", 47, 0x1A, '[', '{', 0x1A1B, 0x1A00),
    text_key("]", 48, 0x1B, ']', '}', 0x1B1D, 0x1B00),
    plain_key("Enter", 40, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00),
    letter_key("A", 4, 0x1E),
    letter_key("S", 22, 0x1F),
    letter_key("D", 7, 0x20),
    letter_key("F", 9, 0x21),
    letter_key("G", 10, 0x22),
    letter_key("H", 11, 0x23),
    letter_key("J", 13, 0x24),
    letter_key("K", 14, 0x25),
    letter_key("L", 15, 0x26),
    text_key(";", 51, 0x27, ';', ':', 0, 0x2700),
    text_key("'", 52, 0x28, '\'', '"', 0, 0x2800),
    text_key("`", 53, 0x29, '`', '~', 0, 0x2900),
    text_key("\\", 49, 0x2B, '\\', '|', 0x2B1C, 0x2B00),
    letter_key("Z", 29, 0x2C),
    letter_key("X", 27, 0x2D),
    letter_key("C", 6, 0x2E),
    letter_key("V", 25, 0x2F),
    letter_key("B", 5, 0x30),
    letter_key("N", 17, 0x31),
    letter_key("M", 16, 0x32),
    text_key(",", 54, 0x33, ',', '<', 0, 0x3300),
    text_key(".", 55, 0x34, '.', '>', 0, 0x3400),
    text_key("/", 56, 0x35, '/', '?', 0, 0x3500),
    text_key("Space", 44, 0x39, ' ', ' ', 0x3920, 0x3920),
    // The extra key of 102-key boards, left of Z.
    text_key("<>", 100, 0x56, '\\', '|', 0, 0),
    fkey("F1", 58, 0x3B),
    fkey("F2", 59, 0x3C),
    fkey("F3", 60, 0x3D),
    fkey("F4", 61, 0x3E),
    fkey("F5", 62, 0x3F),
    fkey("F6", 63, 0x40),
    fkey("F7", 64, 0x41),
    fkey("F8", 65, 0x42),
    fkey("F9", 66, 0x43),
    fkey("F10", 67, 0x44),
    plain_key("F11", 68, 0x8500, 0x8700, 0x8900, 0x8B00),
    plain_key("F12", 69, 0x8600, 0x8800, 0x8A00, 0x8C00),
    // Numeric keypad: cursor keys with NumLock off, digits with it on.
    pad_key("Home", "Keypad7", 95, 0x4700, 0x4737, 0x7700),
    pad_key("Up", "Keypad8", 96, 0x4800, 0x4838, 0x8D00),
    pad_key("PgUp", "Keypad9", 97, 0x4900, 0x4939, 0x8400),
    pad_key("Left", "Keypad4", 92, 0x4B00, 0x4B34, 0x7300),
    pad_key("Center", "Keypad5", 93, 0x4C00, 0x4C35, 0x8F00),
    pad_key("Right", "Keypad6", 94, 0x4D00, 0x4D36, 0x7400),
    pad_key("End", "Keypad1", 89, 0x4F00, 0x4F31, 0x7500),
    pad_key("Down", "Keypad2", 90, 0x5000, 0x5032, 0x9100),
    pad_key("PgDn", "Keypad3", 91, 0x5100, 0x5133, 0x7600),
    pad_key("Ins", "Keypad0", 98, 0x5200, 0x5230, 0x9200),
    pad_key("Del", "KeypadDot", 99, 0x5300, 0x532E, 0x9300),
    plain_key("KeypadSlash", 84, 0xE02F, 0xE02F, 0x9500, 0xA400),
    plain_key("KeypadStar", 85, 0x372A, 0x372A, 0x9600, 0x3700),
    plain_key("KeypadMinus", 86, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00),
    plain_key("KeypadPlus", 87, 0x4E2B, 0x4E2B, 0x9000, 0x4E00),
    plain_key("KeypadEnter", 88, 0xE00D, 0xE00D, 0xE00A, 0xA600),
    // The grey cursor pad of the enhanced keyboard.
    plain_key("GreyIns", 73, 0x52E0, 0x52E0, 0x92E0, 0xA200),
    plain_key("GreyHome", 74, 0x47E0, 0x47E0, 0x77E0, 0x9700),
    plain_key("GreyPgUp", 75, 0x49E0, 0x49E0, 0x84E0, 0x9900),
    plain_key("GreyDel", 76, 0x53E0, 0x53E0, 0x93E0, 0xA300),
    plain_key("GreyEnd", 77, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00),
    plain_key("GreyPgDn", 78, 0x51E0, 0x51E0, 0x76E0, 0xA100),
    plain_key("GreyRight", 79, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00),
    plain_key("GreyLeft", 80, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00),
    plain_key("GreyDown", 81, 0x50E0, 0x50E0, 0x91E0, 0xA000),
    plain_key("GreyUp", 82, 0x48E0, 0x48E0, 0x8DE0, 0x9800),
};
constexpr std::size_t key_count = sizeof key_table / sizeof key_table[0];

// CP437 characters 128-255 as Unicode code points.
constexpr uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8
};

// Matches whole names without regard to case. One-character names are left out by n > 1, since
// keymap_parse_name resolves those by the character typed. as_digit reports which of a keypad
// key's two names matched: "Home" leaves it false, "Keypad7" sets it for the same row.
const KeyDef *find_name(const char *name, std::size_t n, bool *as_digit) {
    *as_digit = false;
    for (const KeyDef &k : key_table) {
        if (std::strlen(k.name) == n && strncasecmp(k.name, name, n) == 0 && n > 1) return &k;
        if (k.pad_name && std::strlen(k.pad_name) == n && strncasecmp(k.pad_name, name, n) == 0) {
            *as_digit = true;
            return &k;
        }
    }
    return nullptr;
}

// The row of a typewriter key that types `ch`, with whether Shift is needed.
const KeyDef *find_char(uint8_t ch, bool *shifted) {
    for (const KeyDef &k : key_table) {
        // The key with hid 100 types the same backslash and bar as key 49. Skipping it ties both
        // characters to key 49 whatever the row order.
        if (k.kind != KEY_TEXT || k.hid == 100) continue;
        // The plain code is tested before the shifted one, so Space, which has the same character
        // in both, is reported as needing no Shift.
        if ((k.normal & 0xFF) == ch) {
            *shifted = false;
            return &k;
        }
        if ((k.shift & 0xFF) == ch) {
            *shifted = true;
            return &k;
        }
    }
    return nullptr;
}

} // namespace

const KeyDef *keymap_table(std::size_t *count) {
    *count = key_count;
    return key_table;
}

const KeyDef *keymap_by_hid(unsigned hid) {
    if (hid == 0) return nullptr;
    for (const KeyDef &k : key_table)
        if (k.hid == hid) return &k;
    return nullptr;
}

// Alt wins over Ctrl, and Ctrl over Shift; combinations are not merged. Ctrl+Shift+F1 therefore
// gives the Ctrl code 0x5E00. The result 0 covers both a null key and a key without a code for
// that modifier.
uint16_t keymap_code(const KeyDef *key, unsigned mods, bool numlock) {
    if (!key) return 0;
    if (mods & KEYMOD_ALT) return key->alt;
    if (mods & KEYMOD_CTRL) return key->ctrl;
    const bool shift = (mods & KEYMOD_SHIFT) != 0;
    // Shift reverses NumLock: the digit comes when exactly one of them is on. Keypad 7 gives
    // 0x4737 with NumLock alone, but 0x4700 with both or neither.
    if (key->kind == KEY_PAD) return (numlock != shift) ? key->pad : key->normal;
    return shift ? key->shift : key->normal;
}

uint16_t keymap_char_code(uint8_t ch) {
    if (ch == 0) return 0;
    // These must be settled before the Ctrl+letter search below, which would turn 8 into Ctrl+H
    // (0x2308), 9 into Ctrl+I (0x1709) and 13 into Ctrl+M (0x320D).
    switch (ch) { // control characters that have keys of their own
    case 8:
        return 0x0E08;
    case 9:
        return 0x0F09;
    case 13:
        return 0x1C0D;
    case 27:
        return 0x011B;
    default:
        break;
    }
    bool shifted = false;
    if (const KeyDef *k = find_char(ch, &shifted)) return shifted ? k->shift : k->normal;
    // Looks for the letter whose Ctrl code ends in this character: 3 finds C and returns 0x2E03.
    if (ch >= 1 && ch <= 26) // Ctrl+letter
        for (const KeyDef &k : key_table)
            if (k.kind == KEY_TEXT && (k.ctrl & 0xFF) == ch && k.name[1] == '\0' &&
                std::isalpha(static_cast<unsigned char>(k.name[0])))
                return k.ctrl;
    // A character without a key, such as any from 128 up, is returned with scan code 0, so 0x82
    // becomes 0x0082.
    return ch;
}

uint16_t keymap_parse_name(const char *name) {
    unsigned mods = 0;
    static constexpr struct {
        const char *prefix;
        unsigned bit;
    } prefixes[] = {
        {"Shift+", KEYMOD_SHIFT},
        {"Ctrl+", KEYMOD_CTRL},
        {"Alt+", KEYMOD_ALT},
    };
    // Prefixes may come in any order, so the list is scanned again after each hit. For
    // "Alt+Ctrl+X" the first pass removes "Alt+", the second "Ctrl+", and the third finds nothing
    // and ends the loop.
    for (bool more = true; more;) {
        more = false;
        for (const auto &p : prefixes) {
            const std::size_t n = std::strlen(p.prefix);
            // "Ctrl++" is Ctrl with the plus key: the prefix needs something after it.
            if (strncasecmp(name, p.prefix, n) == 0 && name[n] != '\0') {
                mods |= p.bit;
                name += n;
                more = true;
            }
        }
    }
    const std::size_t len = std::strlen(name);
    if (len == 0) return 0;
    if (len == 1) {
        const uint8_t ch = static_cast<uint8_t>(name[0]);
        // Only printable ASCII counts as a one-character name; control keys need their names, such
        // as "Tab" or "Esc".
        if (ch < 0x20 || ch > 0x7E) return 0;
        bool shifted = false;
        const KeyDef *k = find_char(ch, &shifted);
        if (!k) return 0;
        if (mods & (KEYMOD_CTRL | KEYMOD_ALT)) return keymap_code(k, mods, false);
        // A character that needs Shift brings it along: "A" and "Shift+a" both give 0x1E41, while
        // "a" gives 0x1E61.
        return keymap_code(k, mods | (shifted ? KEYMOD_SHIFT : 0u), false);
    }
    bool as_digit = false;
    const KeyDef *k = find_name(name, len, &as_digit);
    // An unknown name returns 0, the same as a known key that has no code for the modifiers given.
    if (!k) return 0;
    // A keypad digit name is the key with NumLock on; a cursor name, with it off.
    return keymap_code(k, mods, as_digit);
}

// Reads one character and moves *p past it. A terminator counts as an ordinary character with
// value 0 and is stepped over too, so the caller must test for the end of the string before
// calling.
bool utf8_next(const char **p, uint32_t *cp) {
    const char *s = *p;
    const unsigned lead = static_cast<unsigned char>(*s++);
    const int extra = lead < 0x80             ? 0
                      : (lead & 0xE0) == 0xC0 ? 1
                      : (lead & 0xF0) == 0xE0 ? 2
                      : (lead & 0xF8) == 0xF0 ? 3
                                              : -1;
    *p = s;
    // *p already stands after the bad lead byte, so a caller that goes on after false still makes
    // progress.
    if (extra < 0) return false;
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. E2 96 88 starts with 2, becomes 0x96 after the second byte and 0x2588
    // after the third.
    uint32_t v = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int i = 0; i < extra; i++, s++) {
        // A wrong following byte leaves *p just after the lead byte, so that byte is examined
        // afresh by the next call. A terminator fails this test as well, which stops a cut-off
        // sequence from reading past the string.
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) return false;
        v = v << 6 | (static_cast<unsigned char>(*s) & 0x3F);
    }
    *p = s;
    *cp = v;
    return true;
}

// Below 0x80 the code point is kept as it is; above, the table index plus 0x80 is the character,
// so 0x00E9 at index 2 becomes 0x82. The result 0 means no equivalent, except when cp itself is 0.
uint8_t cp437_from_unicode(uint32_t cp) {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (int i = 0; i < 128; i++)
        if (cp437_high[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

// Characters below 0x80, control codes included, map to themselves and not to the CP437 picture
// symbols.
uint32_t cp437_to_unicode(uint8_t ch) { return ch < 0x80 ? ch : cp437_high[ch - 0x80]; }
