// vga - the display adapter: registers, planar and text memory, palette,
// DAC and the renderer.
//
// Sections: register records and derived write state; default palette and
// DAC; mode reset; port I/O; graphics memory; text memory; palette and DAC
// access; fonts; rendering.
//
// The four planes are handled together as one 32-bit "quad" (byte p = plane
// p): the latches are a quad, the CPU byte is spread into a quad, and the
// write path is a handful of 32-bit operations whatever the write mode.
// Video memory is stored the same way, one quad per byte offset, so a latch
// load is one read and a CPU write one masked store.
#include "platform/vga.h"

#include <cstring>

// --- register records --------------------------------------------------------

namespace {

// Graphics controller (3CEh/3CFh), registers 0-8 as the program wrote them.
struct GraphicsRegs {
    uint8_t set_reset;        // bits 0-3: per-plane fill for write mode 0 (enabled planes) and 3
    uint8_t enable_set_reset; // bits 0-3: planes that take set/reset instead of the CPU byte (mode 0)
    uint8_t color_compare;    // bits 0-3: colour sought by read mode 1
    uint8_t data_rotate;      // bits 0-2 rotate count; bits 3-4 function: 0 replace, 1 AND, 2 OR, 3 XOR
    uint8_t read_map;         // bits 0-1: plane returned by read mode 0
    uint8_t mode;             // bits 0-1 write mode; bit 3 read mode (1 = colour compare)
    uint8_t misc;             // bit 0 graphics; kept for reads only
    uint8_t color_dont_care;  // bits 0-3: planes that take part in the colour compare
    uint8_t bit_mask;         // bits the write may change; the others keep the latched pixels
};

enum GcFunction : uint8_t { FN_REPLACE = 0, FN_AND = 1, FN_OR = 2, FN_XOR = 3 };

// Sequencer (3C4h/3C5h); only the map mask acts on memory.
struct SequencerRegs {
    uint8_t regs[5]; // [SEQ_MAP_MASK] bits 0-3: planes a CPU write reaches
};

// Attribute controller (3C0h/3C1h).
struct AttributeRegs {
    uint8_t palette[16];  // 6-bit DAC index per pixel value / text colour
    uint8_t mode_control; // bit 0 graphics, bit 3 blink enable, bit 7 palette bits 4-5 from colour select
    uint8_t overscan;     // border colour (not drawn by the renderer)
    uint8_t plane_enable; // bits 0-3: planes that reach the palette
    uint8_t pan;          // kept for reads only
    uint8_t color_select; // bits 2-3: DAC index bits 6-7; bits 0-1: bits 4-5 when mode_control bit 7
    uint8_t index;        // last index written to 3C0h (bits 0-4) with the screen bit 5
    bool flip_data;       // 3C0h flip-flop: the next write is data
};

// DAC (3C7h-3C9h): 256 entries of 6-bit red, green, blue.
struct Dac {
    uint8_t rgb[256][3];
    uint8_t write_index, read_index;
    uint8_t write_part, read_part; // component (0-2) the next data access takes
    uint8_t pending[3];            // components of the entry being written
};

// What the memory paths use, recomputed whenever a register they depend on
// is written. Quads: byte p is plane p.
struct WritePath {
    uint32_t set_reset4; // 0xFF in byte p where set/reset bit p is 1
    uint32_t enable4;    // 0xFF in byte p where enable set/reset bit p is 1
    uint32_t bit_mask4;  // the bit mask in every byte
    uint32_t compare4;   // colour compare spread like set/reset
    uint32_t dont_care4; // colour don't care spread likewise
    uint32_t map_mask4;  // 0xFF in byte p where map mask bit p is 1
    uint8_t rotate;      // 0-7, right rotation of the CPU byte (modes 0 and 3)
    uint8_t function;    // GcFunction
    uint8_t write_mode;  // 0-3
    uint8_t read_mode;   // 0-1
    uint8_t read_plane;  // 0-3
};

struct Adapter {
    bool started;
    VgaModeInfo info;
    GraphicsRegs gc;
    uint8_t gc_index;
    SequencerRegs seq;
    uint8_t seq_index;
    AttributeRegs attr;
    Dac dac;
    uint8_t crtc[0x19];
    uint8_t crtc_index;
    uint8_t status_toggle;
    WritePath path;
    uint32_t latch;          // the four latches as a quad
    uint32_t quads[0x10000]; // video memory: byte p of quads[o] = plane p at offset o
    uint8_t text[0x8000];    // B800h: 8 pages of 0x1000 bytes
    // Text-mode font: rows left-aligned at bit 15, code c at glyph[c].
    uint16_t glyph[256][32];
    int font_width, font_height;
};

Adapter g;

// Quad with 0xFF in byte p where bit p of the nibble is set.
constexpr uint32_t spread_nibble(unsigned n) {
    return ((n & 1) ? 0x000000FFu : 0) | ((n & 2) ? 0x0000FF00u : 0) | ((n & 4) ? 0x00FF0000u : 0) |
           ((n & 8) ? 0xFF000000u : 0);
}
constexpr uint32_t spread_byte(uint8_t b) { return b * 0x01010101u; }

void recompute_path() {
    WritePath &w = g.path;
    w.set_reset4 = spread_nibble(g.gc.set_reset & 0x0F);
    w.enable4 = spread_nibble(g.gc.enable_set_reset & 0x0F);
    w.bit_mask4 = spread_byte(g.gc.bit_mask);
    w.compare4 = spread_nibble(g.gc.color_compare & 0x0F);
    w.dont_care4 = spread_nibble(g.gc.color_dont_care & 0x0F);
    w.map_mask4 = spread_nibble(g.seq.regs[SEQ_MAP_MASK] & 0x0F);
    w.rotate = g.gc.data_rotate & 0x07;
    w.function = (g.gc.data_rotate >> 3) & 0x03;
    w.write_mode = g.gc.mode & 0x03;
    w.read_mode = (g.gc.mode >> 3) & 0x01;
    w.read_plane = g.gc.read_map & 0x03;
}

// The bit mask is loaded for nearly every byte a primitive writes, so a
// register write refreshes only the fields that depend on it.
void update_path(uint8_t gc_index) {
    WritePath &w = g.path;
    switch (gc_index) {
    case GC_SET_RESET:
        w.set_reset4 = spread_nibble(g.gc.set_reset & 0x0F);
        break;
    case GC_ENABLE_SET_RESET:
        w.enable4 = spread_nibble(g.gc.enable_set_reset & 0x0F);
        break;
    case GC_COLOR_COMPARE:
        w.compare4 = spread_nibble(g.gc.color_compare & 0x0F);
        break;
    case GC_DATA_ROTATE:
        w.rotate = g.gc.data_rotate & 0x07;
        w.function = (g.gc.data_rotate >> 3) & 0x03;
        break;
    case GC_READ_MAP:
        w.read_plane = g.gc.read_map & 0x03;
        break;
    case GC_MODE:
        w.write_mode = g.gc.mode & 0x03;
        w.read_mode = (g.gc.mode >> 3) & 0x01;
        break;
    case GC_COLOR_DONT_CARE:
        w.dont_care4 = spread_nibble(g.gc.color_dont_care & 0x0F);
        break;
    case GC_BIT_MASK:
        w.bit_mask4 = spread_byte(g.gc.bit_mask);
        break;
    default:
        break;
    }
}

// --- default palette and DAC -------------------------------------------------

// Palette registers after a mode set: the 16 colours as 6-bit rgbRGB values.
constexpr uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// DAC entry of a 6-bit rgbRGB value: bits 0-2 (B, G, R) give 2/3 intensity,
// bits 3-5 (b, g, r) 1/3.
void rgbRGB(unsigned v, uint8_t *out) {
    out[0] = static_cast<uint8_t>(((v >> 2) & 1) * 42 + ((v >> 5) & 1) * 21);
    out[1] = static_cast<uint8_t>(((v >> 1) & 1) * 42 + ((v >> 4) & 1) * 21);
    out[2] = static_cast<uint8_t>((v & 1) * 42 + ((v >> 3) & 1) * 21);
}

// The 256-colour default palette: the 16 colours, 16 greys, then 9 rings of
// 24 hues (intensity high, medium, low x saturation high, medium, low), then
// 8 blacks. Each ring runs blue, magenta, red, yellow, green, cyan over five
// component levels.
constexpr uint8_t grey_levels[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
constexpr uint8_t ring_levels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, // high intensity
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}, // medium
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}, // low
};
// Level index (0-4) of red, green, blue for each of the 24 hues.
constexpr uint8_t ring_hues[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

void default_dac256(uint8_t (*rgb)[3]) {
    for (int i = 0; i < 16; i++) rgbRGB(default_palette[i], rgb[i]);
    for (int i = 0; i < 16; i++) rgb[16 + i][0] = rgb[16 + i][1] = rgb[16 + i][2] = grey_levels[i];
    for (int r = 0; r < 9; r++)
        for (int h = 0; h < 24; h++)
            for (int c = 0; c < 3; c++) rgb[32 + r * 24 + h][c] = ring_levels[r][ring_hues[h][c]];
    for (int i = 248; i < 256; i++) rgb[i][0] = rgb[i][1] = rgb[i][2] = 0;
}

// The 16-colour modes load the first 64 entries with every rgbRGB value, so
// that a palette register holds the colour itself (14h brown, 3Fh white, as
// programs written for both adapters expect); entries 64-255, out of reach of
// the 6-bit palette registers, keep the 256-colour defaults.
void load_default_dac() {
    default_dac256(g.dac.rgb);
    for (unsigned v = 0; v < 64; v++) rgbRGB(v, g.dac.rgb[v]);
    g.dac.write_index = g.dac.read_index = 0;
    g.dac.write_part = g.dac.read_part = 0;
}

// --- fonts -------------------------------------------------------------------

void load_font(const uint8_t *glyphs, int width, int height, int first_code, long bytes) {
    int row_bytes = (width + 7) / 8;
    long glyph_bytes = static_cast<long>(row_bytes) * height;
    std::memset(g.glyph, 0, sizeof g.glyph);
    for (int c = first_code < 0 ? 0 : first_code; c < 256; c++) {
        long at = (c - first_code) * glyph_bytes;
        if (bytes >= 0 && at + glyph_bytes > bytes) break;
        for (int r = 0; r < height; r++) {
            unsigned row = glyphs[at + r * row_bytes] << 8;
            if (row_bytes > 1) row |= glyphs[at + r * row_bytes + 1];
            g.glyph[c][r] = static_cast<uint16_t>(row & ~(0xFFFFu >> width));
        }
    }
    g.font_width = width;
    g.font_height = height;
}

// Text mode: the picture follows the font's cell, and so does the cursor
// (the two scan lines above the bottom one; switched off stays off).
void set_text_geometry() {
    uint8_t off = g.crtc[CRTC_CURSOR_START] & 0x20;
    g.crtc[CRTC_CURSOR_START] = static_cast<uint8_t>(off | (g.font_height > 3 ? g.font_height - 3 : 0));
    g.crtc[CRTC_CURSOR_END] = static_cast<uint8_t>(g.font_height > 2 ? g.font_height - 2 : g.font_height - 1);
    if (g.info.graphics) return;
    g.info.width = 80 * g.font_width;
    g.info.height = 25 * g.font_height;
}

// --- mode reset --------------------------------------------------------------

struct ModeRow {
    int mode;
    bool graphics;
    int width, height, cell_height;
};
constexpr ModeRow mode_rows[] = {
    {3, false, 640, 400, 16}, // 80 x 25 text
    {16, true, 640, 350, 14}, // EGA-class graphics
    {18, true, 640, 480, 16}, // VGA-class graphics
};

const ModeRow *find_mode(int mode) {
    for (const ModeRow &m : mode_rows)
        if (m.mode == mode) return &m;
    return nullptr;
}

void reset_to(const ModeRow &m) {
    g.started = true;
    g.info = VgaModeInfo{m.mode, m.graphics, m.width, m.height, 80, m.height / m.cell_height, 0};
    g.gc = GraphicsRegs{0, 0, 0, 0, 0, 0, static_cast<uint8_t>(m.graphics ? 0x05 : 0x0E), 0x0F, 0xFF};
    g.gc_index = 0;
    g.seq = SequencerRegs{{0x03, 0x01, 0x0F, 0x00, static_cast<uint8_t>(m.graphics ? 0x06 : 0x02)}};
    g.seq_index = 0;
    std::memcpy(g.attr.palette, default_palette, 16);
    g.attr.mode_control = m.graphics ? 0x01 : 0x0C;
    g.attr.overscan = 0;
    g.attr.plane_enable = 0x0F;
    g.attr.pan = 0;
    g.attr.color_select = 0;
    g.attr.index = 0x20;
    g.attr.flip_data = false;
    load_default_dac();
    std::memset(g.crtc, 0, sizeof g.crtc);
    g.crtc_index = 0;
    g.latch = 0;
    recompute_path();
    std::memset(g.quads, 0, sizeof g.quads);
    for (uint32_t i = 0; i < sizeof g.text; i += 2) {
        g.text[i] = ' ';
        g.text[i + 1] = 0x07;
    }
    if (g.font_height == 0) load_font(vga_font_8x16, 8, 16, 0, -1);
    set_text_geometry();
}

// The adapter comes up in text mode before anyone sets a mode.
inline void ready() {
    if (!g.started) reset_to(mode_rows[0]);
}

// Counts every write that can change the picture (memory, registers, palette,
// mode, font), so a front end presents only what changed.
uint32_t change_count = 0;

// ready() for a call that writes.
inline void ready_to_write() {
    ready();
    change_count++;
}

inline uint8_t plane_of(uint32_t quad, int plane) { return static_cast<uint8_t>(quad >> (8 * plane)); }

uint8_t attr_read(uint8_t index) {
    if (index < 16) return g.attr.palette[index];
    switch (index) {
    case ATTR_MODE_CONTROL:
        return g.attr.mode_control;
    case ATTR_OVERSCAN:
        return g.attr.overscan;
    case ATTR_PLANE_ENABLE:
        return g.attr.plane_enable;
    case 0x13:
        return g.attr.pan;
    case ATTR_COLOR_SELECT:
        return g.attr.color_select;
    default:
        return 0;
    }
}

void attr_write(uint8_t index, uint8_t value) {
    if (index < 16) {
        g.attr.palette[index] = value & 0x3F;
        return;
    }
    switch (index) {
    case ATTR_MODE_CONTROL:
        g.attr.mode_control = value;
        break;
    case ATTR_OVERSCAN:
        g.attr.overscan = value;
        break;
    case ATTR_PLANE_ENABLE:
        g.attr.plane_enable = value & 0x3F;
        break;
    case 0x13:
        g.attr.pan = value & 0x0F;
        break;
    case ATTR_COLOR_SELECT:
        g.attr.color_select = value & 0x0F;
        break;
    default:
        break;
    }
}

uint8_t *gc_reg(uint8_t index) {
    switch (index) {
    case GC_SET_RESET:
        return &g.gc.set_reset;
    case GC_ENABLE_SET_RESET:
        return &g.gc.enable_set_reset;
    case GC_COLOR_COMPARE:
        return &g.gc.color_compare;
    case GC_DATA_ROTATE:
        return &g.gc.data_rotate;
    case GC_READ_MAP:
        return &g.gc.read_map;
    case GC_MODE:
        return &g.gc.mode;
    case GC_MISC:
        return &g.gc.misc;
    case GC_COLOR_DONT_CARE:
        return &g.gc.color_dont_care;
    case GC_BIT_MASK:
        return &g.gc.bit_mask;
    default:
        return nullptr;
    }
}

} // namespace

// --- port I/O ----------------------------------------------------------------

void vga_out(uint16_t port, uint8_t value) {
    ready_to_write();
    switch (port) {
    case VGA_SEQ_INDEX:
        g.seq_index = value;
        break;
    case VGA_SEQ_DATA:
        if (g.seq_index < 5) {
            g.seq.regs[g.seq_index] = value;
            if (g.seq_index == SEQ_MAP_MASK) g.path.map_mask4 = spread_nibble(value & 0x0F);
        }
        break;
    case VGA_GC_INDEX:
        g.gc_index = value;
        break;
    case VGA_GC_DATA:
        if (uint8_t *r = gc_reg(g.gc_index)) {
            *r = value;
            update_path(g.gc_index);
        }
        break;
    case VGA_ATTR_INDEX:
        if (g.attr.flip_data)
            attr_write(g.attr.index & 0x1F, value);
        else
            g.attr.index = value & 0x3F;
        g.attr.flip_data = !g.attr.flip_data;
        break;
    case VGA_DAC_WRITE_INDEX:
        g.dac.write_index = value;
        g.dac.write_part = 0;
        break;
    case VGA_DAC_READ_INDEX:
        g.dac.read_index = value;
        g.dac.read_part = 0;
        break;
    case VGA_DAC_DATA:
        g.dac.pending[g.dac.write_part++] = value & 0x3F;
        if (g.dac.write_part == 3) {
            std::memcpy(g.dac.rgb[g.dac.write_index], g.dac.pending, 3);
            g.dac.write_index++;
            g.dac.write_part = 0;
        }
        break;
    case VGA_CRTC_INDEX:
        g.crtc_index = value;
        break;
    case VGA_CRTC_DATA:
        if (g.crtc_index < sizeof g.crtc) g.crtc[g.crtc_index] = value;
        break;
    default:
        break;
    }
}

uint8_t vga_in(uint16_t port) {
    ready();
    switch (port) {
    case VGA_SEQ_INDEX:
        return g.seq_index;
    case VGA_SEQ_DATA:
        return g.seq_index < 5 ? g.seq.regs[g.seq_index] : 0xFF;
    case VGA_GC_INDEX:
        return g.gc_index;
    case VGA_GC_DATA: {
        uint8_t *r = gc_reg(g.gc_index);
        return r ? *r : 0xFF;
    }
    case VGA_ATTR_INDEX:
        return g.attr.index;
    case VGA_ATTR_READ:
        return attr_read(g.attr.index & 0x1F);
    case VGA_INPUT_STATUS:
        // Reading the status resets the attribute flip-flop; the retrace bits
        // toggle so that programs waiting for a retrace edge move on.
        g.attr.flip_data = false;
        g.status_toggle ^= 0x09;
        return g.status_toggle;
    case VGA_DAC_WRITE_INDEX:
        return g.dac.write_index;
    case VGA_DAC_DATA: {
        uint8_t v = g.dac.rgb[g.dac.read_index][g.dac.read_part++];
        if (g.dac.read_part == 3) {
            g.dac.read_index++;
            g.dac.read_part = 0;
        }
        return v;
    }
    case VGA_CRTC_INDEX:
        return g.crtc_index;
    case VGA_CRTC_DATA:
        return g.crtc_index < sizeof g.crtc ? g.crtc[g.crtc_index] : 0xFF;
    default:
        return 0xFF;
    }
}

void vga_gc_write(uint8_t index, uint8_t value) {
    vga_out(VGA_GC_INDEX, index);
    vga_out(VGA_GC_DATA, value);
}

void vga_seq_write(uint8_t index, uint8_t value) {
    vga_out(VGA_SEQ_INDEX, index);
    vga_out(VGA_SEQ_DATA, value);
}

// --- graphics memory ---------------------------------------------------------

uint8_t vga_mem_read(uint32_t offset) {
    ready();
    offset &= 0xFFFF;
    g.latch = g.quads[offset];
    const WritePath &w = g.path;
    if (w.read_mode == 0) return plane_of(g.latch, w.read_plane);
    // Colour compare: a bit is 1 where every plane that takes part matches.
    uint32_t differ = (g.latch ^ w.compare4) & w.dont_care4;
    return static_cast<uint8_t>(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
}

void vga_mem_write(uint32_t offset, uint8_t value) {
    ready_to_write();
    offset &= 0xFFFF;
    const WritePath &w = g.path;
    uint8_t rotated = static_cast<uint8_t>((value >> w.rotate) | (value << ((8 - w.rotate) & 7)));
    uint32_t data, mask = w.bit_mask4;
    switch (w.write_mode) {
    case 0:
        data = (spread_byte(rotated) & ~w.enable4) | (w.set_reset4 & w.enable4);
        break;
    case 1:
        data = g.latch;
        mask = 0;
        break;
    case 2:
        data = spread_nibble(value & 0x0F);
        break;
    default:
        data = w.set_reset4;
        mask &= spread_byte(rotated);
        break; // write mode 3
    }
    switch (w.function) {
    case FN_AND:
        data &= g.latch;
        break;
    case FN_OR:
        data |= g.latch;
        break;
    case FN_XOR:
        data ^= g.latch;
        break;
    default:
        break;
    }
    uint32_t result = (data & mask) | (g.latch & ~mask);
    uint32_t &q = g.quads[offset];
    q = (result & w.map_mask4) | (q & ~w.map_mask4);
}

uint8_t vga_plane_byte(int plane, uint32_t offset) {
    ready();
    return plane_of(g.quads[offset & 0xFFFF], plane & 3);
}

void vga_plane_write(int plane, uint32_t offset, uint8_t value) {
    ready_to_write();
    const int shift = 8 * (plane & 3);
    uint32_t &q = g.quads[offset & 0xFFFF];
    q = (q & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

// --- text memory -------------------------------------------------------------

uint8_t vga_text_read(uint32_t offset) {
    ready();
    return g.text[offset & 0x7FFF];
}

void vga_text_write(uint32_t offset, uint8_t value) {
    ready_to_write();
    g.text[offset & 0x7FFF] = value;
}

// --- palette, DAC, mode ------------------------------------------------------

void vga_set_palette_reg(int index, uint8_t value) {
    ready_to_write();
    if (index >= 0 && index < 16) g.attr.palette[index] = value & 0x3F;
}

uint8_t vga_get_palette_reg(int index) {
    ready();
    return index >= 0 && index < 16 ? g.attr.palette[index] : 0;
}

void vga_set_overscan(uint8_t value) {
    ready_to_write();
    g.attr.overscan = value;
}

uint8_t vga_get_overscan() {
    ready();
    return g.attr.overscan;
}

void vga_set_dac(int index, uint8_t r, uint8_t g6, uint8_t b) {
    ready_to_write();
    if (index < 0 || index > 255) return;
    g.dac.rgb[index][0] = r & 0x3F;
    g.dac.rgb[index][1] = g6 & 0x3F;
    g.dac.rgb[index][2] = b & 0x3F;
}

void vga_get_dac(int index, uint8_t *r, uint8_t *g6, uint8_t *b) {
    ready();
    index &= 0xFF;
    *r = g.dac.rgb[index][0];
    *g6 = g.dac.rgb[index][1];
    *b = g.dac.rgb[index][2];
}

uint32_t vga_change_count() { return change_count; }

const VgaModeInfo *vga_mode() {
    ready();
    return &g.info;
}

int vga_reset_mode(int mode) {
    const ModeRow *m = find_mode(mode);
    if (!m) return -1;
    reset_to(*m);
    change_count++;
    return 0;
}

void vga_set_page(int page) {
    ready_to_write();
    int pages = g.info.graphics ? 2 : 8;
    if (page >= 0 && page < pages) g.info.page = page;
}

void vga_set_text_font(const uint8_t *glyphs, int width, int height, int first_code, long bytes) {
    ready_to_write();
    if (!glyphs) {
        load_font(vga_font_8x16, 8, 16, 0, -1);
    } else {
        if (width < 1 || width > 16 || height < 1 || height > 32 || first_code < 0 || first_code > 255) return;
        load_font(glyphs, width, height, first_code, bytes);
    }
    set_text_geometry();
}

// --- rendering ---------------------------------------------------------------

namespace {

// Byte k of expand8[b] is bit 7-k of b: one plane byte spread over 8 pixels,
// leftmost pixel in the low byte.
struct Expand8 {
    uint64_t v[256];
};
constexpr Expand8 make_expand8() {
    Expand8 e{};
    for (int b = 0; b < 256; b++)
        for (int k = 0; k < 8; k++)
            if (b & (0x80 >> k)) e.v[b] |= uint64_t{1} << (8 * k);
    return e;
}
constexpr Expand8 expand8 = make_expand8();

uint32_t dac_rgb(uint8_t index) {
    const uint8_t *c = g.dac.rgb[index];
    auto eight = [](uint8_t v) { return static_cast<uint32_t>((v << 2) | (v >> 4)); };
    return (eight(c[0]) << 16) | (eight(c[1]) << 8) | eight(c[2]);
}

// RGB of each of the 16 pixel values / text colours through the plane
// enable, the palette registers and the DAC.
void colour_table(uint32_t lut[16]) {
    for (int v = 0; v < 16; v++) {
        uint8_t pal = g.attr.palette[v & g.attr.plane_enable & 0x0F];
        uint8_t index = (g.attr.mode_control & 0x80)
                            ? static_cast<uint8_t>((pal & 0x0F) | ((g.attr.color_select & 0x0F) << 4))
                            : static_cast<uint8_t>((pal & 0x3F) | ((g.attr.color_select & 0x0C) << 4));
        lut[v] = dac_rgb(index);
    }
}

void render_graphics(uint32_t *out, const uint32_t lut[16]) {
    uint32_t base = g.info.page ? VGA_PAGE_OFFSET : 0;
    for (int y = 0; y < g.info.height; y++) {
        for (int xb = 0; xb < 80; xb++) {
            uint32_t at = (base + static_cast<uint32_t>(y) * 80 + xb) & 0xFFFF;
            const uint32_t q = g.quads[at];
            uint64_t px = expand8.v[plane_of(q, 0)] | (expand8.v[plane_of(q, 1)] << 1) |
                          (expand8.v[plane_of(q, 2)] << 2) | (expand8.v[plane_of(q, 3)] << 3);
            for (int k = 0; k < 8; k++) out[k] = lut[(px >> (8 * k)) & 0x0F];
            out += 8;
        }
    }
}

void render_text(uint32_t *out, const uint32_t lut[16], bool blink_on) {
    const int fw = g.font_width, fh = g.font_height, stride = 80 * fw;
    const bool blink_enabled = (g.attr.mode_control & 0x08) != 0;
    const uint32_t page_base = static_cast<uint32_t>(g.info.page) * VGA_TEXT_PAGE_BYTES;
    const int cursor = ((g.crtc[CRTC_CURSOR_HIGH] << 8) | g.crtc[CRTC_CURSOR_LOW]) - static_cast<int>(page_base / 2);
    const bool cursor_on = blink_on && !(g.crtc[CRTC_CURSOR_START] & 0x20);
    for (int cell = 0; cell < 80 * 25; cell++) {
        uint8_t ch = g.text[page_base + cell * 2], a = g.text[page_base + cell * 2 + 1];
        uint32_t fg = lut[a & 0x0F], bg = lut[blink_enabled ? (a >> 4) & 0x07 : a >> 4];
        if (blink_enabled && (a & 0x80) && !blink_on) fg = bg;
        uint32_t *p = out + (cell / 80) * fh * stride + (cell % 80) * fw;
        for (int r = 0; r < fh; r++, p += stride) {
            uint16_t bits = g.glyph[ch][r];
            if (cell == cursor && cursor_on && r >= (g.crtc[CRTC_CURSOR_START] & 0x1F) &&
                r <= (g.crtc[CRTC_CURSOR_END] & 0x1F))
                bits = 0xFFFF;
            for (int x = 0; x < fw; x++) p[x] = (bits & (0x8000u >> x)) ? fg : bg;
        }
    }
}

} // namespace

void vga_render(uint32_t *out, bool blink_on) {
    ready();
    uint32_t lut[16];
    colour_table(lut);
    if (g.info.graphics)
        render_graphics(out, lut);
    else
        render_text(out, lut, blink_on);
}
