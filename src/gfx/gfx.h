// gfx - raster primitives over the 16-colour planar screen.
//
// Everything drawn in the graphics modes is drawn with these: the toolkit's
// clears, patterns, saved areas and scrolling, and every picture inside a
// window: pixel runs, column curves, rectangles, lines, reads of screen
// pixels (for cursors that restore what they cover) and palette programming.
//
// One rule for every rectangle: it covers the columns x .. x + width (width
// + 1 pixels) and `rows` scan lines from y down, the arguments in the order
// (page,) y, x, (colour,) rows, width. They program the adapter the way
// a planar EGA/VGA program does: the graphics controller in write mode 2 with
// the bit mask for the runs and curves, set/reset for the rectangles, the
// read-map register for the readers; straight lines go through the video BIOS
// pixel call.
//
// Memory model: 4 planes, 80 bytes per scan line; pixel (x, y) of page p is in
// byte y * 80 + x / 8 (+ 0x8000 on page 1) under the mask 0x80 >> (x % 8), and
// its colour is the 4 plane bits, plane 3 the high bit. Offsets wrap at 64 KiB
// like the adapter's segment. Coordinates are absolute screen pixels; nothing
// clips (callers keep coordinates on the screen).
//
// Controller state: every operation leaves the controller as it found it in
// the BIOS default state (write mode 0, bit mask 0xFF, set/reset off, replace,
// map mask 0x0F, read map 0). The program is single-threaded and the mouse
// pointer is drawn by the front end outside video memory, so nothing can run
// between the register loads and the memory accesses of one operation.
// The single-colour writers read every byte before writing it, so a function
// select a caller has set (XOR) applies to them; the image runs write whole
// bytes without a read and assume replace.
//
// Page 1 starts at 0x8000: in the 480-line mode only its first 409 lines fit
// below 64 KiB, and lines beyond wrap to the start of page 0.
#pragma once
#include <cstdint>

// Where one pixel lives.
struct GfxAddress {
    uint32_t offset; // byte offset in each plane, 0..0xFFFF
    uint8_t mask;    // bit of the pixel within that byte
};

inline constexpr int GFX_BYTES_PER_LINE = 80;
inline constexpr uint32_t GFX_PAGE1_OFFSET = 0x8000;
inline constexpr int GFX_EGA_CLASS_MAX_MODE = 16; // modes above are VGA-class (DAC colours)

// --- addresses -------------------------------------------------------------
// Byte offset and bit mask of pixel (x, y) on page (0 or 1).
GfxAddress gfx_pixel_address(int x, int y, int page);
// True when colours of video mode `mode` are changed through the DAC (mode
// above 16); false for the EGA-class palette registers.
bool gfx_is_vga_class(int mode);

// --- writers (write mode 2 under the bit mask) ----------------------------
// One pixel.
void gfx_put_pixel(int colour, int page, int y, int x);
// Pixels x .. x+n-1 of line y; n = 0 draws one pixel, n < 0 nothing.
void gfx_hline(int colour, int page, int y, int x, int n);
// Pixels y .. y+n-1 of column x; n = 0 draws one pixel, n < 0 nothing.
void gfx_vline(int colour, int page, int y, int x, int n);
// Pixel (x+k, y) takes colour buffer[k] (low 4 bits); n <= 0 draws nothing.
void gfx_hline_from(const uint8_t *buffer, int page, int y, int x, int n);
// Pixel (x, y+k) takes colour buffer[k]; n <= 0 draws nothing.
void gfx_vline_from(const uint8_t *buffer, int page, int y, int x, int n);

// --- readers (read map select, planes 3..0) --------------------------------
// buffer[k] = colour of pixel (x+k, y); n <= 0 reads nothing.
void gfx_read_hline(uint8_t *buffer, int page, int y, int x, int n);
// buffer[k] = colour of pixel (x, y+k); n <= 0 reads nothing.
void gfx_read_vline(uint8_t *buffer, int page, int y, int x, int n);

// --- curves over columns ---------------------------------------------------
// `heights` holds n + 1 pixel heights h0..hn above base_y. Column x+k
// (k = 0..n-1) gets the run from row base_y - h(k+1) to base_y - h(k), both
// ends included. Nothing unless n > 8.
void gfx_curve(const uint8_t *heights, int colour, int page, int base_y, int x, int n);
// As gfx_curve, and each column is filled below the run down to the baseline
// in fill_colour; the baseline pixel takes the outline colour.
void gfx_curve_filled(const uint8_t *heights, int outline, int page, int base_y, int x, int n, int fill_colour);
// Area chart: column k with h = heights[k] (k = 0..n-1) paints the pixel j
// rows above the baseline in ramp[j + 1] for 1 <= j <= h - 1 and the baseline
// pixel in `outline` (when h > 0); the curve point itself is not drawn.
// `ramp` holds at least max(h) + 1 entries. n <= 0 draws nothing.
void gfx_curve_ramp(const uint8_t *heights, int outline, int page, int base_y, int x, int n, const uint8_t *ramp);

// --- rectangles (set/reset) -------------------------------------------------
// Solid rectangle over columns x .. x+width (width + 1 pixels) and `rows`
// scan lines from y down (at least one) on page 0. width < 0 draws nothing.
void gfx_fill_rect(int y, int x, int colour, int rows, int width);
// Same geometry; only the pixels of the 8-bit patterns take the colour, the
// others keep theirs. Pattern bit 7 falls on column x; mask_a serves the first
// scan line, mask_b the second, alternating.
void gfx_pattern_rect(int y, int x, uint8_t mask_a, uint8_t mask_b, int colour, int rows, int width);
// The two on a given page (the toolkit draws on the page its windows live on).
void gfx_fill_rect_on(int page, int y, int x, int colour, int rows, int width);
void gfx_pattern_rect_on(int page, int y, int x, uint8_t mask_a, uint8_t mask_b, int colour, int rows, int width);

// --- byte blocks (write mode 0, plane by plane) -------------------------------
// A block is a rectangle of whole bytes: x and width + 1 multiples of 8.
// Bytes per plane of a block; 0 when rows <= 0 or width < 0.
long gfx_block_bytes(int rows, int width);
// Copies the block out of planes 3, 2, 1, 0 (in that order) into `out`, which
// holds 4 x gfx_block_bytes bytes.
void gfx_save_block(int page, int y, int x, int rows, int width, uint8_t *out);
// Writes what gfx_save_block copied back, plane by plane.
void gfx_restore_block(int page, int y, int x, int rows, int width, const uint8_t *in);
// Moves the picture inside the block by `lines` scan lines (positive = down);
// the lines it moves away from keep their old picture. Nothing when lines is
// 0 or at least rows.
void gfx_move_block_lines(int page, int y, int x, int rows, int width, int lines);
// The cell x .. x+width-1, y .. y+height-1 cut at column `right` and row
// `bottom` (inclusive limits), on `page`; an empty or cut-away cell draws
// nothing. The zoom cells of the overlays and the time-frequency plane.
void gfx_fill_cell(int colour, int page, int y, int x, int width, int height, int right, int bottom);

// --- lines (video BIOS pixels) ---------------------------------------------
// Straight line from (x1, y1) towards (x2, y2), the far end along the major
// axis excluded; ends that coincide draw nothing. Bit 7 of colour XORs.
void gfx_line(int colour, int page, int y1, int x1, int y2, int x2);

// --- palette ---------------------------------------------------------------
// Sets palette register reg (0..15) to value; returns the previous value.
uint8_t gfx_set_palette_reg(int reg, uint8_t value);
// Exchanges the DAC entries behind colours 15..0 with red/green/blue[i]
// (6-bit), so a second call restores the first.
void gfx_swap_dac(uint8_t red[16], uint8_t green[16], uint8_t blue[16]);
// Fills array[0..length-1] with the 8-bit intensity ramp of the given span
// and base; length <= 0 fills nothing.
void gfx_make_ramp(uint8_t *array, int length, int span, int base);
