// vga - the display adapter of the emulated PC, as the program sees it.
//
// Graphics modes 16 (640 x 350) and 18 (640 x 480) are 16-colour planar:
// four bit planes of 64 KiB at segment A000h, 80 bytes per scan line, a
// second page at offset 0x8000. Writes go through the sequencer map mask and
// the graphics controller (set/reset, enable set/reset, data rotate function
// select, read map select, write modes 0 and 2, bit mask, latches), with the
// real semantics. Mode 3 is 80 x 25 text: cells of character and attribute
// (bit 7 blink), eight pages of 4000 bytes at segment B800h.
//
// Colours: each of the 16 pixel values goes through the attribute palette
// register to a 6-bit DAC index, then through the 256-entry DAC (6 bits per
// component) to RGB.
#pragma once
#include <cstdint>

// I/O ports the program writes.
inline constexpr uint16_t VGA_SEQ_INDEX = 0x3C4, VGA_SEQ_DATA = 0x3C5;
inline constexpr uint16_t VGA_GC_INDEX = 0x3CE, VGA_GC_DATA = 0x3CF;
inline constexpr uint16_t VGA_DAC_WRITE_INDEX = 0x3C8, VGA_DAC_DATA = 0x3C9;
inline constexpr uint16_t VGA_DAC_READ_INDEX = 0x3C7;
// Graphics controller register indices.
inline constexpr uint8_t GC_SET_RESET = 0, GC_ENABLE_SET_RESET = 1, GC_COLOR_COMPARE = 2, GC_DATA_ROTATE = 3,
                         GC_READ_MAP = 4, GC_MODE = 5, GC_MISC = 6, GC_COLOR_DONT_CARE = 7, GC_BIT_MASK = 8;
inline constexpr uint8_t SEQ_MAP_MASK = 2;
inline constexpr uint32_t VGA_PAGE_OFFSET = 0x8000; // page 1 in graphics modes

void vga_out(uint16_t port, uint8_t value);
uint8_t vga_in(uint16_t port);
// Convenience for the index/data pairs.
void vga_gc_write(uint8_t index, uint8_t value);
void vga_seq_write(uint8_t index, uint8_t value);

// Graphics memory at A000h: offset 0..0xFFFF. A read loads the four latches
// and returns the plane chosen by read map select; a write applies the
// current write mode, bit mask and map mask.
uint8_t vga_mem_read(uint32_t offset);
void vga_mem_write(uint32_t offset, uint8_t value);
// Direct plane access for tests and the renderer (no latches, no masks).
uint8_t vga_plane_byte(int plane, uint32_t offset);

// Text memory at B800h, byte offset (character at even, attribute at odd).
uint8_t vga_text_read(uint32_t offset);
void vga_text_write(uint32_t offset, uint8_t value);

// Palette and DAC.
void vga_set_palette_reg(int index, uint8_t value); // 0..15, 6-bit DAC index
uint8_t vga_get_palette_reg(int index);
void vga_set_overscan(uint8_t value);
void vga_set_dac(int index, uint8_t r, uint8_t g, uint8_t b); // 6-bit components
void vga_get_dac(int index, uint8_t *r, uint8_t *g, uint8_t *b);

// Mode state (set by the BIOS video services).
struct VgaModeInfo {
    int mode; // BIOS mode number: 3, 16 or 18
    bool graphics;
    int width, height; // pixels of the shown picture (text: 640 x 400 with an 8 x 16 font)
    int columns, rows; // text cells (graphics: 80 x height/cell)
    int page;          // shown page
};
const VgaModeInfo *vga_mode();
// Resets the adapter for a mode: registers to their BIOS defaults, palette
// and DAC to the standard defaults, memory cleared. Returns 0, or -1 for a
// mode this adapter does not have (nothing changes then).
int vga_reset_mode(int mode);

// Font used to draw text modes: glyphs of `height` rows of one byte each per
// code 0..255 (the loaded font's code 1 at index 1). nullptr restores the
// built-in 8 x 16 set.
// `bytes` is the length of the table when shorter than a full set (glyphs
// beyond it draw blank); -1 means every code from first_code to 255 is there.
// A width outside 1..16 or a height outside 1..32 is ignored. The glyphs are
// copied. In mode 3 the shown picture becomes 80 x 25 cells of the font's size.
void vga_set_text_font(const uint8_t *glyphs, int width, int height, int first_code, long bytes = -1);

// Renders the shown page to 0x00RRGGBB pixels; `out` holds vga_mode()->width
// x height pixels. `blink_on` picks the phase of blinking text cells.
void vga_render(uint32_t *out, bool blink_on);
// A number that changes with every write that can change the picture
// (memory, ports, palette, DAC, mode, page, font); equal numbers mean the
// same picture apart from the blink phase.
uint32_t vga_change_count();

// --- further ports, registers and services used by the BIOS and front ends ---
inline constexpr uint16_t VGA_ATTR_INDEX = 0x3C0; // index/data flip-flop, reset by reading 3DAh
inline constexpr uint16_t VGA_ATTR_READ = 0x3C1;
inline constexpr uint16_t VGA_INPUT_STATUS = 0x3DA; // bit 0 display disabled, bit 3 vertical retrace
inline constexpr uint16_t VGA_CRTC_INDEX = 0x3D4, VGA_CRTC_DATA = 0x3D5;
// CRT controller registers the adapter acts on: the text cursor.
inline constexpr uint8_t CRTC_CURSOR_START = 0x0A;                        // bits 0-4 first scan line, bit 5 cursor off
inline constexpr uint8_t CRTC_CURSOR_END = 0x0B;                          // bits 0-4 last scan line
inline constexpr uint8_t CRTC_CURSOR_HIGH = 0x0E, CRTC_CURSOR_LOW = 0x0F; // cell number from B800h:0
// Attribute controller registers beyond the 16 palette registers.
inline constexpr uint8_t ATTR_MODE_CONTROL = 0x10; // bit 3: attribute bit 7 blinks (else bright background)
inline constexpr uint8_t ATTR_OVERSCAN = 0x11, ATTR_PLANE_ENABLE = 0x12, ATTR_COLOR_SELECT = 0x14;
inline constexpr uint32_t VGA_TEXT_PAGE_BYTES = 0x1000; // text page p starts at p x 1000h in B800h

// Direct plane write (no latches, no masks), the counterpart of vga_plane_byte.
void vga_plane_write(int plane, uint32_t offset, uint8_t value);
// Shows page `page` (text 0..7, graphics 0..1); other values are ignored.
void vga_set_page(int page);
uint8_t vga_get_overscan();

// The adapter's built-in glyph sets in code page 437 order, 256 glyphs of one
// byte per row, code 0 blank (generated by tools/fontgen into vga_font.cpp).
extern const uint8_t vga_font_8x16[256 * 16];
extern const uint8_t vga_font_8x14[256 * 14];
