// bios_kbd - the BIOS keyboard buffer of the emulated PC.
//
// Codes are 16-bit: character in the low byte, scan code in the high byte;
// keys of the grey cursor pad carry 0xE0 in the low byte. The buffer holds
// 15 codes, as the BIOS ring of 16 slots does.
#pragma once
#include <cstdint>

inline constexpr int BIOS_KBD_SLOTS = 15;

// Keyboard service 11h: pumps host events, then returns 1 when a key waits.
// `waiting` tells the host the program has nothing else to do but wait.
int bios_kbd_check(bool waiting = false);
// Keyboard service 10h: waits (pumping the host) until a key is there and
// returns it, removing it from the buffer.
uint16_t bios_kbd_read();
// The code that bios_kbd_read would return next, or 0 when empty.
uint16_t bios_kbd_peek();
// Service 03h: AX 0305h with BX (delay code in BH, rate code in BL) sets the
// repeat; AX 0300h restores the default. Mapped onto the host's key repeat.
void bios_kbd_typematic(uint16_t ax, uint16_t bx);

// Host side: put a code into the buffer; 0, or -1 when full (the key is lost,
// as on a PC).
int bios_kbd_push(uint16_t code);
int bios_kbd_count();
void bios_kbd_clear();
