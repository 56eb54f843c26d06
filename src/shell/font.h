// font - the bitmap font for text drawn at pixel positions in graphics modes.
//
// The font file "<capdir><width>x<height>.APA" is text: byte values as two
// hexadecimal digits each followed by a comma (a blank may stand for the
// first digit); anything else between entries is ignored. The bytes are the
// glyphs of codes 1 to 255 in order, each `height` rows of (width + 7) / 8
// bytes, most significant bit leftmost. Code 0 has no glyph.
#pragma once
#include <cstdint>

inline constexpr int FONT_GLYPHS = 255; // codes 1..255

// The loaded font, for the whole run.
extern uint8_t *g_font_table; // g_font_size + 1 bytes, zero-filled; nullptr = none
extern long g_font_size;      // bytes loaded (0 = empty font: text draws nothing)
extern int g_glyph_width;     // pixels, the cell width at load time
extern int g_glyph_height;    // pixels, the cell height at load time

inline constexpr int FONT_ERR_MEMORY = -1;

// Loads the font for a cell of cell_width x cell_height from the resource
// directory `capdir` (ending in a backslash). Returns the number of bytes
// loaded: 0 when the file is missing or holds no entries (the font is then
// empty), FONT_ERR_MEMORY when the table cannot be allocated (also empty).
// The loaded font also becomes the display adapter's text-mode font; without
// one the adapter keeps its built-in set.
long font_load(int cell_width, int cell_height, const char *capdir);
// The number of commas in the file at `path`, or -1 when it cannot be opened.
long font_count(const char *path);
// Fills `table` with the file's bytes, at most `capacity` of them. Returns
// the number stored, or -1 when the file cannot be opened.
long font_parse(const char *path, uint8_t *table, long capacity);
// Bytes of one glyph row for the loaded font.
int font_row_bytes();
// The glyph of `code`, or nullptr for code 0 and for glyphs that lie beyond
// the loaded bytes (they draw nothing).
const uint8_t *font_glyph(int code);
// Releases the loaded font (tests; the program keeps it for the whole run).
void font_unload();
