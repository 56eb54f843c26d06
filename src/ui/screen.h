// screen - the configured screen and the few raw graphics operations the
// window layer needs in the 16-colour planar modes: solid and pattern-masked
// rectangles, rectangle scrolling, and copying a rectangle out of the four
// planes and back.
//
// All of them program the adapter's registers directly and leave them at the
// BIOS defaults afterwards (write mode 0, set/reset disabled, bit mask 0xFF,
// read map 0, all planes enabled), so BIOS output in between is unaffected.
// Coordinates are pixels of page 0 unless a page is given.
#pragma once
#include <cstdint>

// Fills rows x width pixels from (y, x) with a colour 0-15.
void screen_fill_rect(int page, int y, int x, int rows, int width, int colour);
// Like screen_fill_rect, but only the pixels under the 8-bit patterns take
// the colour: pattern bit 7 falls on column x, mask A on the first scan line,
// mask B on the second, alternating.
void screen_pattern_rect(int page, int y, int x, int rows, int width, uint8_t mask_a, uint8_t mask_b, int colour);
// Moves the picture of a byte-aligned rectangle by `lines` pixel rows (positive
// = down) and fills what came free with `colour`.
void screen_scroll_rect(int page, int y, int x, int rows, int width, int lines, int colour);
// Bytes per plane a rectangle takes: (width / 8) x rows.
long screen_plane_bytes(int rows, int width);
// Copies the rectangle out of planes 3, 2, 1, 0 (in that order) into `out`,
// which holds 4 x screen_plane_bytes bytes.
void screen_save_planes(int page, int y, int x, int rows, int width, uint8_t *out);
// Writes what screen_save_planes copied back through the map mask (planes 8, 4, 2, 1).
void screen_restore_planes(int page, int y, int x, int rows, int width, const uint8_t *in);
