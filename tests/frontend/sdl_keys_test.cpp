// Host key events become the BIOS codes of the same keys on a PC.
#include "frontend/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

struct DownCase {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    unsigned mod;
    bool numlock;
    uint16_t code;     // expected from the key-down
    bool text_dropped; // its text event is not a character
};

TEST(SdlKeysTest, KeyDownsGiveBiosCodes) {
    static const DownCase cases[] = {
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, false, 0x1C0D, true},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, false, 0x011B, true},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, false, 0x0F00, true},
        {SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL, false, 0x6700, true},
        {SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, false, 0x8600, true},
        {SDL_SCANCODE_F3, SDLK_F3, KMOD_RSHIFT, false, 0x5600, true},
        {SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, false, 0x6B00, true},
        {SDL_SCANCODE_F, SDLK_f, KMOD_LALT, false, 0x2100, true},
        {SDL_SCANCODE_A, SDLK_a, KMOD_RCTRL, false, 0x1E01, true},
        // A layout with Q where A is: Ctrl and Alt follow the letter the key types.
        {SDL_SCANCODE_A, SDLK_q, KMOD_LCTRL, false, 0x1011, true},
        {SDL_SCANCODE_1, SDLK_1, KMOD_LALT, false, 0x7800, true},
        {SDL_SCANCODE_0, SDLK_0, KMOD_LALT, false, 0x8100, true},
        {SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, false, 0x48E0, true},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, false, 0x73E0, true},
        {SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LALT, false, 0x9700, true},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, false, 0x4800, true},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, true, 0x4838, true},
        {SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_LCTRL, false, 0x7300, true},
        {SDL_SCANCODE_KP_2, SDLK_KP_2, KMOD_LCTRL, true, 0x9100, true},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, false, 0xE00D, true},
        // Typewriter keys wait for their text; AltGr is not Alt.
        {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, false, 0, false},
        {SDL_SCANCODE_Q, SDLK_q, KMOD_RALT | KMOD_MODE, false, 0, false},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_NONE, false, 0, false},
    };
    for (const DownCase &c : cases) {
        SdlKeyState st{};
        st.numlock = c.numlock;
        EXPECT_EQ(sdl_key_down(&st, c.scancode, c.keycode, c.mod), c.code)
            << SDL_GetScancodeName(c.scancode) << " mod " << c.mod << " numlock " << c.numlock;
        EXPECT_EQ(st.drop_text, c.text_dropped) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(SdlKeysTest, TextTakesTheLayoutCharacterWithThePhysicalScanCode) {
    SdlKeyState st{};
    uint16_t codes[8];
    EXPECT_EQ(sdl_key_down(&st, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), 0);
    ASSERT_EQ(sdl_text_input(&st, "A", codes, 8), 1);
    EXPECT_EQ(codes[0], 0x1E41);
    // A German layout types y on the key US boards call Z (scan 2Ch).
    sdl_key_down(&st, SDL_SCANCODE_Z, SDLK_y, KMOD_NONE);
    ASSERT_EQ(sdl_text_input(&st, "y", codes, 8), 1);
    EXPECT_EQ(codes[0], 0x2C79);
    sdl_key_down(&st, SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, KMOD_NONE);
    ASSERT_EQ(sdl_text_input(&st, "\xC3\xB6", codes, 8), 1); // o umlaut
    EXPECT_EQ(codes[0], 0x2794);
    ASSERT_EQ(sdl_text_input(&st, "\xE2\x82\xAC", codes, 8), 0); // euro: no PC character
}

TEST(SdlKeysTest, NumLockIsTrackedAndItsTextDropped) {
    SdlKeyState st{};
    uint16_t codes[8];
    EXPECT_EQ(sdl_key_down(&st, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NONE), 0);
    EXPECT_TRUE(st.numlock);
    EXPECT_EQ(sdl_key_down(&st, SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM), 0x4737);
    EXPECT_EQ(sdl_text_input(&st, "7", codes, 8), 0); // the digit came with the key
    sdl_key_down(&st, SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, KMOD_NONE);
    EXPECT_FALSE(st.numlock);
    EXPECT_EQ(sdl_key_down(&st, SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE), 0x4700);
    // Alt+letter: the host's text for it is not typed.
    EXPECT_EQ(sdl_key_down(&st, SDL_SCANCODE_X, SDLK_x, KMOD_LALT), 0x2D00);
    EXPECT_EQ(sdl_text_input(&st, "x", codes, 8), 0);
}

} // namespace
