// bios_video - the BIOS video services (interrupt 10h) of the emulated PC.
//
// Text and graphics output the program does not write straight into the
// adapter goes through these: modes and pages, the cursor, scrolling,
// characters with attributes (drawn with the adapter's built-in 8 x 16 or
// 8 x 14 font in graphics modes, as the BIOS does), pixels, palette registers
// and the DAC, and the teletype used by console output.
#pragma once
#include <cstdint>

int bios_set_mode(int mode); // 0, or -1 for a mode the adapter lacks (then nothing changes)
int bios_get_mode();
void bios_set_page(int page); // shown page
int bios_get_page();
void bios_set_cursor(int page, int row, int col);
void bios_get_cursor(int page, int *row, int *col);
// Scroll a window up/down by `lines` (0 = clear it), filling with blanks of `attr`.
void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right);
void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right);
// Character and attribute at the cursor: character low byte, attribute high.
uint16_t bios_read_char_attr(int page);
// Writes `count` copies at the cursor without moving it. In graphics modes
// the attribute is the foreground colour and bit 7 XORs the glyph.
void bios_write_char_attr(int page, uint8_t ch, uint8_t attr, int count);
// Teletype: CR, LF, BS and BEL handled; advances the cursor and scrolls.
void bios_teletype(uint8_t ch, uint8_t colour);
// Pixels in graphics modes; bit 7 of `colour` XORs.
void bios_write_pixel(int page, int x, int y, uint8_t colour);
uint8_t bios_read_pixel(int page, int x, int y);
void bios_set_palette_reg(int index, uint8_t value);
uint8_t bios_get_palette_reg(int index);
void bios_set_all_palette(const uint8_t regs[17]); // 16 registers then overscan
void bios_set_dac(int index, uint8_t r, uint8_t g, uint8_t b);
void bios_get_dac(int index, uint8_t *r, uint8_t *g, uint8_t *b);
void bios_set_dac_block(int first, int count, const uint8_t *rgb);
