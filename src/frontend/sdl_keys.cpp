// sdl_keys - SDL key events to BIOS key codes.
//
// SDL scancodes are USB HID usages, the numbering of the key table. Letters
// combined with Ctrl or Alt follow the host layout's letter (Alt+F is the key
// that types f); all other keys go by their position, as on a PC.
#include "frontend/keymap.h"
#include "frontend/sdl_host.h"

#include <SDL.h>
#include <cstring>

static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 40 && SDL_SCANCODE_F1 == 58 && SDL_SCANCODE_UP == 82 &&
                  SDL_SCANCODE_KP_7 == 95 && SDL_SCANCODE_KP_PERIOD == 99 && SDL_SCANCODE_NONUSBACKSLASH == 100,
              "the key table numbers keys by USB HID usage, as SDL scancodes do");

namespace {

const KeyDef *letter_row(int keycode) {
    char name[2] = {static_cast<char>(keycode - 'a' + 'A'), '\0'};
    std::size_t n = 0;
    const KeyDef *table = keymap_table(&n);
    for (std::size_t i = 0; i < n; i++)
        if (std::strcmp(table[i].name, name) == 0) return &table[i];
    return nullptr;
}

} // namespace

uint16_t sdl_key_down(SdlKeyState *st, int scancode, int keycode, unsigned mod) {
    st->drop_text = false;
    if (scancode == SDL_SCANCODE_NUMLOCKCLEAR) {
        st->numlock = !st->numlock;
        st->drop_text = true;
        return 0;
    }
    const KeyDef *key = keymap_by_hid(static_cast<unsigned>(scancode));
    if (!key) return 0; // modifiers, lock keys, keys a PC keyboard lacks
    unsigned mods = 0;
    if (mod & KMOD_SHIFT) mods |= KEYMOD_SHIFT;
    if (mod & KMOD_CTRL) mods |= KEYMOD_CTRL;
    // AltGr (reported as MODE) types characters; it is not the Alt key.
    if ((mod & KMOD_ALT) && !(mod & KMOD_MODE)) mods |= KEYMOD_ALT;
    const bool combo = (mods & (KEYMOD_CTRL | KEYMOD_ALT)) != 0;
    if (combo && keycode >= 'a' && keycode <= 'z')
        if (const KeyDef *row = letter_row(keycode)) key = row;
    if (key->kind == KEY_TEXT && !combo) {
        st->text_scan = static_cast<uint8_t>(key->normal >> 8);
        return 0; // the character comes with the text event
    }
    // A code of its own: the text event that may follow (keypad digits,
    // Alt or Ctrl combinations) is not a character.
    st->drop_text = true;
    return keymap_code(key, mods, st->numlock);
}

int sdl_text_input(SdlKeyState *st, const char *utf8, uint16_t *codes, int max) {
    if (st->drop_text) return 0;
    int count = 0;
    for (const char *p = utf8; *p && count < max;) {
        uint32_t cp = 0;
        if (!utf8_next(&p, &cp)) continue;
        const uint8_t ch = cp437_from_unicode(cp);
        if (ch < 0x20) continue; // no PC character, or a control character (those come as keys)
        // The character of the layout with the scan code of the key pressed;
        // characters from input methods without a key of their own get the
        // US key that types them, else scan 0.
        const uint16_t us = keymap_char_code(ch);
        codes[count++] = st->text_scan ? static_cast<uint16_t>(st->text_scan << 8 | ch) : us;
    }
    return count;
}
