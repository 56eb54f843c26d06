// The text writer of windows: cell text through the BIOS, glyph text from the
// loaded font, and the attribute escapes.
//
// Escapes (ESC = 27): ESC & b  attribute AND b;  ESC = b  attribute = b;
// ESC | b  attribute OR b;  ESC E / H / N / R  the window's emphasis,
// highlight, normal or current attribute; ESC and any other character skip
// that character and one more. A text that starts with ESC G (either case) is
// drawn as glyphs at pixel positions.
#include "platform/bios_video.h"
#include "shell/font.h"
#include "ui/window.h"

int text_visible_length(const char *text) {
    int n = 0;
    if (!text) return 0;
    for (const char *p = text; *p; ++p) {
        if (*p == TEXT_ESC) {
            if (!p[1]) break;
            ++p; // the escape and its following character take no room
            continue;
        }
        if (*p != '\n') ++n;
    }
    return n;
}

void cell_out(int page, int row, int col, uint8_t ch, uint8_t attr, int count) {
    if (row < 0 || row > 50 || col < 0 || col > 80 || count <= 0) return;
    bios_set_cursor(page, row, col);
    if (video_text_mode()) {
        bios_write_char_attr(page, ch, static_cast<uint8_t>(attr & 0x7F), count);
        return;
    }
    uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    // A solid block in the background colour, then the glyph XORed onto it, so
    // the glyph shows in the foreground colour on the background.
    bios_write_char_attr(page, 219, bg, count);
    bios_write_char_attr(page, ch, static_cast<uint8_t>((fg ^ bg) | 0x80), count);
}

void glyph_out(int page, int y, int x, uint8_t ch, uint8_t attr, int count) {
    const uint8_t *g = font_glyph(ch);
    if (!g || g_glyph_height <= 0 || g_glyph_width <= 0) return;
    int row_bytes = font_row_bytes();
    uint8_t colour = attr & 0x0F;
    for (int k = 0; k < count; ++k) {
        int x0 = x + k * g_glyph_width;
        for (int r = 0; r < g_glyph_height; ++r)
            for (int c = 0; c < g_glyph_width; ++c)
                if (g[r * row_bytes + c / 8] & (0x80 >> (c % 8))) bios_write_pixel(page, x0 + c, y + r, colour);
    }
}

// Applies the escape at p[0] == ESC; returns the characters consumed.
static int apply_escape(const Window *w, const char *p, uint8_t *attr) {
    char c = p[1];
    if (!c) return 1;
    switch (c) {
    case '&':
        if (!p[2]) return 2;
        *attr = static_cast<uint8_t>(*attr & static_cast<uint8_t>(p[2]));
        return 3;
    case '=':
        if (!p[2]) return 2;
        *attr = static_cast<uint8_t>(p[2]);
        return 3;
    case '|':
        if (!p[2]) return 2;
        *attr = static_cast<uint8_t>(*attr | static_cast<uint8_t>(p[2]));
        return 3;
    case 'E':
        *attr = w->emphasis;
        return 2;
    case 'H':
        *attr = w->highlight;
        return 2;
    case 'N':
        *attr = w->normal;
        return 2;
    case 'R':
        *attr = w->current;
        return 2;
    default:
        return p[2] ? 3 : 2;
    }
}

void text_out(Window *w, int row, int col, const char *text) {
    if (!w || !text) return;
    const int cw = cell_w(), ch = cell_h();
    bool glyphs = text[0] == TEXT_ESC && (text[1] == 'G' || text[1] == 'g');
    if (glyphs) text += 2;
    int cur_r = 0, cur_c = 0;
    bios_get_cursor(w->page, &cur_r, &cur_c);

    int y, last_y;
    if (row == TEXT_ROW_TOP) {
        y = w->top;
        last_y = w->top;
    } else if (row == TEXT_ROW_BOTTOM) {
        y = w->bottom / ch * ch;
        last_y = y;
    } else {
        y = w->inner_top + row;
        last_y = w->bottom;
    }
    uint8_t attr = w->current;
    // Glyph text in a text video mode lands in the cells nearest its pixels,
    // so decorations drawn as glyphs still show there.
    bool glyph_in_cells = glyphs && video_text_mode();
    if (glyphs && !glyph_in_cells) {
        int x0 = w->left + col, x_end = w->left + w->width;
        int x = x0;
        for (const char *p = text; *p && y <= last_y;) {
            if (*p == TEXT_ESC) {
                p += apply_escape(w, p, &attr);
                continue;
            }
            if (*p == '\n') {
                y += ch;
                x = x0;
            } else if (x + cw <= x_end) {
                glyph_out(w->page, y, x, static_cast<uint8_t>(*p), attr, 1);
                x += cw;
            }
            ++p;
        }
    } else {
        int r, c0, c_end, r_last;
        if (glyph_in_cells) {
            r = (y + ch / 2) / ch;
            r_last = last_y / ch;
            c0 = (w->left + col + cw / 2) / cw;
            c_end = w->right / cw;
        } else {
            r = y / ch;
            r_last = last_y / ch;
            c0 = (w->inner_left + col) / cw;
            c_end = w->inner_right / cw;
        }
        int c = c0;
        for (const char *p = text; *p && r <= r_last;) {
            if (*p == TEXT_ESC) {
                p += apply_escape(w, p, &attr);
                continue;
            }
            if (*p == '\n') {
                ++r;
                c = c0;
            } else if (c <= c_end) {
                cell_out(w->page, r, c, static_cast<uint8_t>(*p), attr, 1);
                ++c;
            }
            ++p;
        }
    }
    bios_set_cursor(w->page, cur_r, cur_c);
}
