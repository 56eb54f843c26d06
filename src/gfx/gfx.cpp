// gfx - raster primitives over the 16-colour planar screen.
//
// Sections: addresses; the write-mode-2 session and its runs; writers;
// image runs (planar writes); readers; curves; rectangles; lines; palette.
//
// Cost model: every port and memory access goes to the adapter, so the loops
// keep them few. The graphics controller index stays on the bit mask for a
// whole operation and only the data port is written per byte; the mask is
// loaded once per byte (runs) or once per column (curves, vertical runs); a
// byte is read once to load the latches and written once.
#include "gfx/gfx.h"

#include "platform/bios_video.h"
#include "platform/vga.h"

// --- addresses -------------------------------------------------------------

static inline uint32_t row_base(int y, int page) {
    return static_cast<uint32_t>(y * GFX_BYTES_PER_LINE) + (page ? GFX_PAGE1_OFFSET : 0u);
}

GfxAddress gfx_pixel_address(int x, int y, int page) {
    GfxAddress a;
    a.offset = (row_base(y, page) + static_cast<uint32_t>(x >> 3)) & 0xFFFFu;
    a.mask = static_cast<uint8_t>(0x80u >> (x & 7));
    return a;
}

bool gfx_is_vga_class(int mode) { return mode > GFX_EGA_CLASS_MAX_MODE; }

// --- write-mode-2 session --------------------------------------------------
// Write mode 2 spreads the four colour bits over the planes under the bit
// mask; pixels outside the mask come from the latches, which the read loads.

static void mode2_begin() {
    vga_gc_write(GC_MODE, 2);
    vga_out(VGA_GC_INDEX, GC_BIT_MASK); // the index stays here until mode2_end
}

static inline void bit_mask(uint8_t m) { vga_out(VGA_GC_DATA, m); }

static void mode2_end() {
    bit_mask(0xFF);
    vga_gc_write(GC_MODE, 0);
}

// Latch load and write of one byte under the current mask.
static inline void put(uint32_t offset, uint8_t colour) {
    offset &= 0xFFFFu;
    (void)vga_mem_read(offset);
    vga_mem_write(offset, colour);
}

// n >= 1 pixels from x on the scan line starting at `line`; mode 2 active.
static void run_h(uint32_t line, int x, int n, uint8_t colour) {
    uint32_t offset = line + static_cast<uint32_t>(x >> 3);
    int bit = x & 7;
    int first = 8 - bit; // pixels left in the first byte
    if (n <= first) {
        bit_mask(static_cast<uint8_t>((0xFFu >> bit) & (0xFFu << (first - n))));
        put(offset, colour);
        return;
    }
    bit_mask(static_cast<uint8_t>(0xFFu >> bit));
    put(offset++, colour);
    n -= first;
    if (n >= 8) {
        bit_mask(0xFF);
        for (; n >= 8; n -= 8) put(offset++, colour);
    }
    if (n > 0) {
        bit_mask(static_cast<uint8_t>(0xFFu << (8 - n)));
        put(offset, colour);
    }
}

// n >= 1 pixels down from offset under the mask already loaded.
static inline void run_v(uint32_t offset, int n, uint8_t colour) {
    for (; n > 0; n--) {
        put(offset, colour);
        offset += GFX_BYTES_PER_LINE;
    }
}

// --- writers ---------------------------------------------------------------

void gfx_put_pixel(int colour, int page, int y, int x) {
    GfxAddress a = gfx_pixel_address(x, y, page);
    mode2_begin();
    bit_mask(a.mask);
    put(a.offset, static_cast<uint8_t>(colour));
    mode2_end();
}

void gfx_hline(int colour, int page, int y, int x, int n) {
    if (n < 0) return;
    mode2_begin();
    run_h(row_base(y, page), x, n == 0 ? 1 : n, static_cast<uint8_t>(colour));
    mode2_end();
}

void gfx_vline(int colour, int page, int y, int x, int n) {
    if (n < 0) return;
    GfxAddress a = gfx_pixel_address(x, y, page);
    mode2_begin();
    bit_mask(a.mask);
    run_v(a.offset, n == 0 ? 1 : n, static_cast<uint8_t>(colour));
    mode2_end();
}

void gfx_vline_from(const uint8_t *buffer, int page, int y, int x, int n) {
    if (n <= 0) return;
    GfxAddress a = gfx_pixel_address(x, y, page);
    mode2_begin();
    bit_mask(a.mask);
    uint32_t offset = a.offset;
    for (int k = 0; k < n; k++) {
        put(offset, buffer[k]);
        offset += GFX_BYTES_PER_LINE;
    }
    mode2_end();
}

// --- image runs --------------------------------------------------------------
// A run of differently coloured pixels is sorted into four plane bytes per
// screen byte, then written plane by plane in write mode 0: one map-mask load
// per plane and per chunk, the bit mask loaded for the edge bytes and once for
// the whole bytes between them. Whole bytes need no latch read; an edge byte
// is read before each of its plane writes, so the pixels outside the run come
// back from the latches unchanged.

inline constexpr int IMAGE_CHUNK_BYTES = 82; // a full 640-pixel line at any alignment

// Colour c as its four plane bits, plane p in the low bit of byte p.
static constexpr uint32_t plane_bits(unsigned c) {
    return (c & 1u) | ((c >> 1) & 1u) << 8 | ((c >> 2) & 1u) << 16 | ((c >> 3) & 1u) << 24;
}
static constexpr uint32_t PLANE_BITS[16] = {plane_bits(0),  plane_bits(1),  plane_bits(2),  plane_bits(3),
                                            plane_bits(4),  plane_bits(5),  plane_bits(6),  plane_bits(7),
                                            plane_bits(8),  plane_bits(9),  plane_bits(10), plane_bits(11),
                                            plane_bits(12), plane_bits(13), plane_bits(14), plane_bits(15)};

static void write_plane_run(uint32_t offset, const uint8_t *bytes, int count, uint8_t first_mask, uint8_t last_mask) {
    // Bytes 1 .. count-2 are whole; the first and last may be partial.
    for (int b = 0; b < count; b++) {
        uint8_t mask = b == 0 ? first_mask : (b == count - 1 ? last_mask : 0xFF);
        if (b <= 1 || b == count - 1) vga_out(VGA_GC_DATA, mask); // edge, first whole byte, last edge
        uint32_t at = (offset + static_cast<uint32_t>(b)) & 0xFFFFu;
        if (mask != 0xFF) (void)vga_mem_read(at);
        vga_mem_write(at, bytes[b]);
    }
}

void gfx_hline_from(const uint8_t *buffer, int page, int y, int x, int n) {
    if (n <= 0) return;
    uint32_t line = row_base(y, page);
    vga_out(VGA_GC_INDEX, GC_BIT_MASK);
    vga_out(VGA_SEQ_INDEX, SEQ_MAP_MASK);
    uint8_t planes[4][IMAGE_CHUNK_BYTES];
    int k = 0;
    while (k < n) {
        // One chunk: whole screen bytes from x + k on, at most IMAGE_CHUNK_BYTES.
        int px = x + k;
        int bit = px & 7;
        int count = 0;
        uint8_t first_mask = 0, last_mask = 0;
        while (k < n && count < IMAGE_CHUNK_BYTES) {
            // The pixels of one screen byte shifted in from the right, all four
            // planes at once, then moved up to their columns.
            const int start = bit;
            uint32_t bits = 0;
            for (; bit < 8 && k < n; bit++, k++) bits = (bits << 1) | PLANE_BITS[buffer[k] & 0x0F];
            bits <<= 8 - bit;
            uint8_t mask = static_cast<uint8_t>((0xFFu >> start) & (0xFFu << (8 - bit)));
            planes[0][count] = static_cast<uint8_t>(bits);
            planes[1][count] = static_cast<uint8_t>(bits >> 8);
            planes[2][count] = static_cast<uint8_t>(bits >> 16);
            planes[3][count] = static_cast<uint8_t>(bits >> 24);
            if (count == 0) first_mask = mask;
            last_mask = mask;
            count++;
            bit = 0;
        }
        if (count == 1) first_mask = last_mask;
        uint32_t offset = line + static_cast<uint32_t>(px >> 3);
        for (int plane = 0; plane < 4; plane++) {
            vga_out(VGA_SEQ_DATA, static_cast<uint8_t>(1u << plane));
            write_plane_run(offset, planes[plane], count, first_mask, last_mask);
        }
    }
    vga_out(VGA_SEQ_DATA, 0x0F);
    vga_out(VGA_GC_DATA, 0xFF);
}

// --- readers ---------------------------------------------------------------
// Plane by plane (3, 2, 1, 0) through the read-map register; each byte is
// read once per plane and its bit shifted into the pixels' colours.

void gfx_read_hline(uint8_t *buffer, int page, int y, int x, int n) {
    if (n <= 0) return;
    uint32_t start = row_base(y, page) + static_cast<uint32_t>(x >> 3);
    for (int k = 0; k < n; k++) buffer[k] = 0;
    vga_out(VGA_GC_INDEX, GC_READ_MAP);
    for (int plane = 3; plane >= 0; plane--) {
        vga_out(VGA_GC_DATA, static_cast<uint8_t>(plane));
        uint32_t offset = start;
        int bit = x & 7;
        uint8_t byte = vga_mem_read(offset & 0xFFFFu);
        for (int k = 0; k < n; k++) {
            if (bit == 8) {
                bit = 0;
                byte = vga_mem_read(++offset & 0xFFFFu);
            }
            buffer[k] = static_cast<uint8_t>((buffer[k] << 1) | ((byte >> (7 - bit)) & 1));
            bit++;
        }
    }
    vga_out(VGA_GC_DATA, 0);
}

void gfx_read_vline(uint8_t *buffer, int page, int y, int x, int n) {
    if (n <= 0) return;
    GfxAddress a = gfx_pixel_address(x, y, page);
    for (int k = 0; k < n; k++) buffer[k] = 0;
    vga_out(VGA_GC_INDEX, GC_READ_MAP);
    for (int plane = 3; plane >= 0; plane--) {
        vga_out(VGA_GC_DATA, static_cast<uint8_t>(plane));
        uint32_t offset = a.offset;
        for (int k = 0; k < n; k++) {
            uint8_t byte = vga_mem_read(offset & 0xFFFFu);
            buffer[k] = static_cast<uint8_t>((buffer[k] << 1) | ((byte & a.mask) ? 1 : 0));
            offset += GFX_BYTES_PER_LINE;
        }
    }
    vga_out(VGA_GC_DATA, 0);
}

// --- curves ----------------------------------------------------------------
// One column at a time: the mask is the column's bit, loaded once; the rows
// of the column are 80 bytes apart.

// The columns x+k .. that share one screen byte with column x+k (at most 8,
// at most n - k), and the byte's offset on the baseline.
struct ByteGroup {
    int first_bit; // bit position of the first column, 0 = leftmost
    int columns;
    uint32_t offset;
};

static ByteGroup byte_group(uint32_t base, int x, int k, int n) {
    ByteGroup g;
    int col = x + k;
    g.first_bit = col & 7;
    g.columns = 8 - g.first_bit;
    if (g.columns > n - k) g.columns = n - k;
    g.offset = base + static_cast<uint32_t>(col >> 3);
    return g;
}

// One row of a byte group under mask, reloading the bit mask only when it changes.
static inline void put_masked(uint32_t offset, uint8_t mask, uint8_t colour, uint8_t *loaded) {
    if (mask != *loaded) {
        bit_mask(mask);
        *loaded = mask;
    }
    put(offset, colour);
}

// The plain curve is written a screen byte at a time: the runs of the (up to
// eight) columns that share a byte are merged row by row, so each row of the
// byte takes one latch read and one write under the mask of the columns that
// cover it, and the mask is reloaded only when it changes from row to row.
void gfx_curve(const uint8_t *heights, int colour, int page, int base_y, int x, int n) {
    if (n <= 8) return;
    uint32_t base = row_base(base_y, page);
    uint8_t c = static_cast<uint8_t>(colour);
    mode2_begin();
    uint8_t loaded = 0xFF; // the bit mask after mode2_begin: unchanged from the default
    int k = 0;
    while (k < n) {
        ByteGroup g = byte_group(base, x, k, n);
        // Heights above the baseline of each column's run: low .. high.
        int low[8], high[8];
        int top = 0, bottom = 255;
        for (int i = 0; i < g.columns; i++) {
            int a = heights[k + i], b = heights[k + i + 1];
            low[i] = a < b ? a : b;
            high[i] = a < b ? b : a;
            top = high[i] > top ? high[i] : top;
            bottom = low[i] < bottom ? low[i] : bottom;
        }
        uint32_t offset = g.offset - static_cast<uint32_t>(top * GFX_BYTES_PER_LINE);
        for (int h = top; h >= bottom; h--, offset += GFX_BYTES_PER_LINE) {
            uint8_t mask = 0;
            for (int i = 0; i < g.columns; i++)
                if (h >= low[i] && h <= high[i]) mask |= static_cast<uint8_t>(0x80u >> (g.first_bit + i));
            if (mask != 0) put_masked(offset, mask, c, &loaded);
        }
        k += g.columns;
    }
    mode2_end();
}

// Column by column: the fill and the outline differ in colour.
void gfx_curve_filled(const uint8_t *heights, int outline, int page, int base_y, int x, int n, int fill_colour) {
    if (n <= 8) return;
    uint32_t base = row_base(base_y, page);
    uint8_t out = static_cast<uint8_t>(outline);
    mode2_begin();
    for (int k = 0; k < n; k++) {
        int a = heights[k], b = heights[k + 1];
        int low = a < b ? a : b, high = a < b ? b : a;
        int col = x + k;
        uint32_t column = base + static_cast<uint32_t>(col >> 3);
        bit_mask(static_cast<uint8_t>(0x80u >> (col & 7)));
        // Run from the upper point down to the lower one.
        run_v(column - static_cast<uint32_t>(high * GFX_BYTES_PER_LINE), high - low + 1, out);
        if (low > 0) {
            if (low > 1)
                run_v(column - static_cast<uint32_t>((low - 1) * GFX_BYTES_PER_LINE), low - 1,
                      static_cast<uint8_t>(fill_colour));
            put(column, out);
        }
    }
    mode2_end();
}

// A byte at a time as in gfx_curve: every pixel j rows above the baseline has
// the colour ramp[j + 1] whatever its column, so each row of a screen byte is
// one write under the mask of the columns that reach above it.
void gfx_curve_ramp(const uint8_t *heights, int outline, int page, int base_y, int x, int n, const uint8_t *ramp) {
    if (n <= 0) return;
    uint32_t base = row_base(base_y, page);
    mode2_begin();
    uint8_t loaded = 0xFF;
    int k = 0;
    while (k < n) {
        ByteGroup g = byte_group(base, x, k, n);
        int h[8], top = 0;
        for (int i = 0; i < g.columns; i++) {
            h[i] = heights[k + i];
            top = h[i] > top ? h[i] : top;
        }
        uint32_t offset = g.offset - static_cast<uint32_t>((top - 1) * GFX_BYTES_PER_LINE);
        for (int j = top - 1; j >= 0; j--, offset += GFX_BYTES_PER_LINE) {
            uint8_t mask = 0; // never 0: the tallest column reaches every row
            for (int i = 0; i < g.columns; i++)
                if (h[i] > j) mask |= static_cast<uint8_t>(0x80u >> (g.first_bit + i));
            put_masked(offset, mask, j == 0 ? static_cast<uint8_t>(outline) : ramp[j + 1], &loaded);
        }
        k += g.columns;
    }
    mode2_end();
}

// --- rectangles --------------------------------------------------------------
// Set/reset supplies the colour to all four planes; the bit mask picks the
// pixels. A rectangle is written as up to three byte columns (left edge,
// whole bytes, right edge) so the mask changes at most three times; whole
// bytes need no latch read.

struct RectSpan {
    uint32_t first;      // byte offset of the left edge byte on line y
    int whole;           // whole bytes between the edges
    uint8_t left, right; // edge masks; right = 0 when the span is one byte
    int lines;
};

static RectSpan rect_span(int page, int y, int x, int rows, int width) {
    RectSpan s;
    int x2 = x + width;
    s.first = row_base(y, page) + static_cast<uint32_t>(x >> 3);
    s.lines = rows < 1 ? 1 : rows;
    int bytes = (x2 >> 3) - (x >> 3);
    uint8_t left = static_cast<uint8_t>(0xFFu >> (x & 7));
    uint8_t right = static_cast<uint8_t>(0xFFu << (7 - (x2 & 7)));
    if (bytes == 0) {
        s.left = static_cast<uint8_t>(left & right);
        s.right = 0;
        s.whole = 0;
    } else {
        s.left = left;
        s.right = right;
        s.whole = bytes - 1;
    }
    return s;
}

static void set_reset_begin(int colour) {
    vga_gc_write(GC_SET_RESET, static_cast<uint8_t>(colour & 0x0F));
    vga_gc_write(GC_ENABLE_SET_RESET, 0x0F);
    vga_gc_write(GC_DATA_ROTATE, 0); // replace
    vga_out(VGA_GC_INDEX, GC_BIT_MASK);
}

static void set_reset_end() {
    vga_out(VGA_GC_DATA, 0xFF);
    vga_gc_write(GC_SET_RESET, 0);
    vga_gc_write(GC_ENABLE_SET_RESET, 0);
    vga_gc_write(GC_DATA_ROTATE, 0);
}

// A byte column of `lines` bytes under mask (partial bytes load the latches).
static void rect_column(uint32_t offset, int lines, uint8_t mask) {
    vga_out(VGA_GC_DATA, mask);
    for (int r = 0; r < lines; r++, offset += GFX_BYTES_PER_LINE) {
        uint32_t at = offset & 0xFFFFu;
        if (mask != 0xFF) (void)vga_mem_read(at);
        vga_mem_write(at, 0xFF);
    }
}

void gfx_fill_rect(int y, int x, int colour, int rows, int width) { gfx_fill_rect_on(0, y, x, colour, rows, width); }

void gfx_fill_rect_on(int page, int y, int x, int colour, int rows, int width) {
    if (width < 0) return;
    RectSpan s = rect_span(page, y, x, rows, width);
    set_reset_begin(colour);
    rect_column(s.first, s.lines, s.left);
    if (s.whole > 0) {
        vga_out(VGA_GC_DATA, 0xFF);
        uint32_t line = s.first + 1;
        for (int r = 0; r < s.lines; r++, line += GFX_BYTES_PER_LINE)
            for (int b = 0; b < s.whole; b++) vga_mem_write((line + static_cast<uint32_t>(b)) & 0xFFFFu, 0xFF);
    }
    if (s.right) rect_column(s.first + static_cast<uint32_t>(s.whole) + 1, s.lines, s.right);
    set_reset_end();
}

static inline uint8_t rotate_right(uint8_t v, int s) {
    return s == 0 ? v : static_cast<uint8_t>((v >> s) | (v << (8 - s)));
}

// The lines of one parity under one mask: every second line from `offset`.
static void pattern_column(uint32_t offset, int lines, uint8_t mask) {
    if (mask == 0 || lines <= 0) return;
    vga_out(VGA_GC_DATA, mask);
    for (int r = 0; r < lines; r++, offset += 2 * GFX_BYTES_PER_LINE) {
        uint32_t at = offset & 0xFFFFu;
        (void)vga_mem_read(at);
        vga_mem_write(at, 0xFF);
    }
}

// Written as byte columns per line parity (first, third, ... line under mask A;
// second, fourth, ... under mask B), so the mask is loaded at most six times.
void gfx_pattern_rect(int y, int x, uint8_t mask_a, uint8_t mask_b, int colour, int rows, int width) {
    gfx_pattern_rect_on(0, y, x, mask_a, mask_b, colour, rows, width);
}

void gfx_pattern_rect_on(int page, int y, int x, uint8_t mask_a, uint8_t mask_b, int colour, int rows, int width) {
    if (width < 0) return;
    RectSpan s = rect_span(page, y, x, rows, width);
    // Patterns are anchored at column x: rotate them into byte alignment.
    uint8_t pattern[2] = {rotate_right(mask_a, x & 7), rotate_right(mask_b, x & 7)};
    set_reset_begin(colour);
    for (int parity = 0; parity < 2; parity++) {
        uint8_t p = pattern[parity];
        int lines = (s.lines - parity + 1) / 2;
        uint32_t first = s.first + static_cast<uint32_t>(parity * GFX_BYTES_PER_LINE);
        pattern_column(first, lines, static_cast<uint8_t>(p & s.left));
        if (s.whole > 0 && p != 0) {
            vga_out(VGA_GC_DATA, p);
            uint32_t line = first + 1;
            for (int r = 0; r < lines; r++, line += 2 * GFX_BYTES_PER_LINE)
                for (int b = 0; b < s.whole; b++) {
                    uint32_t at = (line + static_cast<uint32_t>(b)) & 0xFFFFu;
                    (void)vga_mem_read(at);
                    vga_mem_write(at, 0xFF);
                }
        }
        if (s.right)
            pattern_column(first + static_cast<uint32_t>(s.whole) + 1, lines, static_cast<uint8_t>(p & s.right));
    }
    set_reset_end();
}

// --- byte blocks ---------------------------------------------------------------
// Plane by plane through the read map (reading) and the map mask (writing),
// whole bytes in write mode 0 without set/reset.

long gfx_block_bytes(int rows, int width) {
    if (rows <= 0 || width < 0) return 0;
    return static_cast<long>((width + 1) / 8) * rows;
}

static void block_end() {
    vga_gc_write(GC_READ_MAP, 0);
    vga_seq_write(SEQ_MAP_MASK, 0x0F);
}

void gfx_save_block(int page, int y, int x, int rows, int width, uint8_t *out) {
    const int bytes = (width + 1) / 8;
    long n = 0;
    for (int plane = 3; plane >= 0; --plane) {
        vga_gc_write(GC_READ_MAP, static_cast<uint8_t>(plane));
        for (int r = 0; r < rows; ++r) {
            const uint32_t line = row_base(y + r, page) + static_cast<uint32_t>(x >> 3);
            for (int b = 0; b < bytes; ++b) out[n++] = vga_mem_read((line + static_cast<uint32_t>(b)) & 0xFFFFu);
        }
    }
    block_end();
}

void gfx_restore_block(int page, int y, int x, int rows, int width, const uint8_t *in) {
    const int bytes = (width + 1) / 8;
    long n = 0;
    for (int mask = 8; mask >= 1; mask >>= 1) {
        vga_seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(mask));
        for (int r = 0; r < rows; ++r) {
            const uint32_t line = row_base(y + r, page) + static_cast<uint32_t>(x >> 3);
            for (int b = 0; b < bytes; ++b) vga_mem_write((line + static_cast<uint32_t>(b)) & 0xFFFFu, in[n++]);
        }
    }
    block_end();
}

void gfx_move_block_lines(int page, int y, int x, int rows, int width, int lines) {
    const int n = lines < 0 ? -lines : lines;
    if (lines == 0 || n >= rows || width < 0) return;
    const int bytes = (width + 1) / 8;
    for (int plane = 0; plane < 4; ++plane) {
        vga_gc_write(GC_READ_MAP, static_cast<uint8_t>(plane));
        vga_seq_write(SEQ_MAP_MASK, static_cast<uint8_t>(1 << plane));
        // Copied in the direction that never overwrites a line before it is read.
        for (int k = 0; k < rows - n; ++k) {
            const int dst = lines < 0 ? y + k : y + rows - 1 - k;
            const int src = lines < 0 ? dst + n : dst - n;
            const uint32_t from = row_base(src, page) + static_cast<uint32_t>(x >> 3);
            const uint32_t to = row_base(dst, page) + static_cast<uint32_t>(x >> 3);
            for (int b = 0; b < bytes; ++b)
                vga_mem_write((to + static_cast<uint32_t>(b)) & 0xFFFFu,
                              vga_mem_read((from + static_cast<uint32_t>(b)) & 0xFFFFu));
        }
    }
    block_end();
}

void gfx_fill_cell(int colour, int page, int y, int x, int width, int height, int right, int bottom) {
    int x2 = x + width - 1, y2 = y + height - 1;
    if (x2 > right) x2 = right;
    if (y2 > bottom) y2 = bottom;
    if (x2 < x || y2 < y) return;
    mode2_begin();
    for (int row = y; row <= y2; row++) run_h(row_base(row, page), x, x2 - x + 1, static_cast<uint8_t>(colour));
    mode2_end();
}

// --- lines -------------------------------------------------------------------
// Along the major axis (rows when the line is steeper than 45 degrees, else
// columns) every coordinate from the smaller end up to, not including, the
// larger; the minor coordinate is slope * t + intercept in single precision,
// rounded half up.

void gfx_line(int colour, int page, int y1, int x1, int y2, int x2) {
    int dx = x2 - x1, dy = y2 - y1;
    int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (adx == 0 && ady == 0) return;
    uint8_t c = static_cast<uint8_t>(colour);
    bool steep = ady > adx; // step along rows
    int major1 = steep ? y1 : x1, minor1 = steep ? x1 : y1;
    int major2 = steep ? y2 : x2, minor2 = steep ? x2 : y2;
    float slope = static_cast<float>(minor2 - minor1) / static_cast<float>(major2 - major1);
    float intercept = static_cast<float>(minor1) - slope * static_cast<float>(major1);
    int from = major1 < major2 ? major1 : major2, to = major1 < major2 ? major2 : major1;
    for (int t = from; t < to; t++) {
        int m = static_cast<int>(slope * static_cast<float>(t) + intercept + 0.5f);
        if (steep)
            bios_write_pixel(page, m, t, c);
        else
            bios_write_pixel(page, t, m, c);
    }
}

// --- palette -----------------------------------------------------------------

uint8_t gfx_set_palette_reg(int reg, uint8_t value) {
    uint8_t old = bios_get_palette_reg(reg);
    bios_set_palette_reg(reg, value);
    return old;
}

void gfx_swap_dac(uint8_t red[16], uint8_t green[16], uint8_t blue[16]) {
    for (int i = 15; i >= 0; i--) {
        int dac = bios_get_palette_reg(i);
        uint8_t r, g, b;
        bios_get_dac(dac, &r, &g, &b);
        bios_set_dac(dac, red[i], green[i], blue[i]);
        red[i] = r;
        green[i] = g;
        blue[i] = b;
    }
}

// Entries below a third of the length climb by span / length + (span / 3) / d
// per step, the rest by span / length from a third of the span up (integer
// divisions throughout, as the shade tables expect).
void gfx_make_ramp(uint8_t *array, int length, int span, int base) {
    if (length <= 0) return;
    int d = length / 3;
    for (int i = 0; i < length; i++) {
        int v = i < d ? base + i * (span / length + (span / 3) / d) : base + i * (span / length) + span / 3;
        array[i] = static_cast<uint8_t>(v);
    }
}
