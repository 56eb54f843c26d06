// font - font file counting, parsing and loading.
#include "shell/font.h"

#include <cstdio>

#include "platform/dos.h"
#include "platform/mem.h"
#include "platform/vga.h"

uint8_t *g_font_table = nullptr;
long g_font_size = 0;
int g_glyph_width = 0;
int g_glyph_height = 0;

namespace {

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The two characters before a comma as a hexadecimal number: leading blanks
// are skipped, conversion stops at the first non-digit (0 when none).
uint8_t window_value(int first, int second) {
    int value = 0;
    int chars[2] = {first, second};
    int i = 0;
    while (i < 2 && (chars[i] == ' ' || chars[i] == '\t' || chars[i] == '\n')) ++i;
    for (; i < 2; ++i) {
        int d = hex_digit(chars[i]);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return static_cast<uint8_t>(value);
}

} // namespace

long font_count(const char *path) {
    DosStream *s = dstream_open(path, "r");
    if (s == nullptr) return -1;
    long commas = 0;
    int c;
    while ((c = dstream_getc(s)) >= 0)
        if (c == ',') ++commas;
    dstream_close(s);
    return commas;
}

long font_parse(const char *path, uint8_t *table, long capacity) {
    DosStream *s = dstream_open(path, "r");
    if (s == nullptr) return -1;
    int first = ' ', second = ' '; // the last two characters read
    long stored = 0;
    int c;
    while ((c = dstream_getc(s)) >= 0) {
        if (c == ',' && stored < capacity) table[stored++] = window_value(first, second);
        first = second;
        second = c;
    }
    dstream_close(s);
    return stored;
}

void font_unload() {
    vga_set_text_font(nullptr, 8, 16, 1); // text modes fall back to the built-in set
    mem_free(g_font_table);
    g_font_table = nullptr;
    g_font_size = 0;
}

long font_load(int cell_width, int cell_height, const char *capdir) {
    font_unload();
    g_glyph_width = cell_width;
    g_glyph_height = cell_height;
    char path[128];
    std::snprintf(path, sizeof path, "%s%dx%d.APA", capdir, cell_width, cell_height);
    long entries = font_count(path);
    if (entries <= 0) return 0;
    uint8_t *table = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(entries) + 1));
    if (table == nullptr) return FONT_ERR_MEMORY;
    long stored = font_parse(path, table, entries);
    if (stored <= 0) {
        mem_free(table);
        return 0;
    }
    g_font_table = table;
    g_font_size = stored;
    // The adapter keeps its own copy for text modes; glyphs past the loaded
    // bytes stay blank there too.
    vga_set_text_font(g_font_table, cell_width, cell_height, 1, stored);
    return stored;
}

int font_row_bytes() { return (g_glyph_width + 7) / 8; }

const uint8_t *font_glyph(int code) {
    if (g_font_table == nullptr || code < 1 || code > FONT_GLYPHS) return nullptr;
    long glyph_bytes = static_cast<long>(font_row_bytes()) * g_glyph_height;
    long start = (code - 1) * glyph_bytes;
    if (glyph_bytes <= 0 || start + glyph_bytes > g_font_size) return nullptr;
    return g_font_table + start;
}
