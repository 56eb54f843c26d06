// fontgen - builds code page 437 bitmap fonts from Linux console fonts.
//
//   fontgen [--apa OUT.APA] [--table OUT.inc --name SYMBOL] SOURCE...
//
// SOURCE is a PSF font (version 1 or 2, gzip-compressed or plain). A font
// with a Unicode table is used through it; a font without one is read as
// glyphs in the order of a code page named after an '@' ("cp865-8x14.psf.gz@cp865";
// cp437, cp850 and cp865 are known). For every code 1..255 the glyph of the
// code's Unicode character is taken from the first source that has it, so a
// second font of the same design can fill the few places the first lacks.
//
// The result is checked before anything is written: every code must have a
// glyph, every code other than the blanks 20h and FFh must draw something
// (the pictographs 1-31 included), and each double-line box piece must differ
// from its single-line twin and draw more pixels than it. Any failure is
// reported and the program ends with status 1 without writing.
//
// Outputs: the .APA text font (codes 1..255, row bytes x height bytes each,
// every byte as two hexadecimal digits and a comma, one glyph per line), and
// a C++ array definition of 256 glyphs (code 0 blank) for the adapter.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// --- code pages ------------------------------------------------------------

// Codes 1..31 and 127 are the same pictographs in every DOS code page.
constexpr uint16_t low_pictographs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, // 18-1F
};
constexpr uint16_t house = 0x2302; // code 127

constexpr uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, // F8-FF
};

constexpr uint16_t cp850_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0-A7
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0-B7
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8-CF
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0-D7
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8-DF
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0-E7
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8-EF
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0-F7
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8-FF
};

// Code page 865 is 437 with three places changed.
struct CodeChange {
    uint8_t code;
    uint16_t unicode;
};
constexpr CodeChange cp865_changes[] = {
    {0x9B, 0x00F8}, // o slash instead of cent
    {0x9D, 0x00D8}, // O slash instead of yen
    {0xAF, 0x00A4}, // currency sign instead of right guillemet
};

struct CodePage {
    const char *name;
    uint16_t unicode[256];
};

CodePage make_page(const char *name, const uint16_t *high, const CodeChange *changes, int n_changes) {
    CodePage p{};
    p.name = name;
    for (int c = 0; c < 32; c++) p.unicode[c] = low_pictographs[c];
    for (int c = 32; c < 127; c++) p.unicode[c] = static_cast<uint16_t>(c);
    p.unicode[127] = house;
    for (int c = 128; c < 256; c++) p.unicode[c] = high[c - 128];
    for (int i = 0; i < n_changes; i++) p.unicode[changes[i].code] = changes[i].unicode;
    return p;
}

const CodePage *find_page(const char *name) {
    static const CodePage pages[] = {
        make_page("cp437", cp437_high, nullptr, 0),
        make_page("cp850", cp850_high, nullptr, 0),
        make_page("cp865", cp437_high, cp865_changes, sizeof cp865_changes / sizeof cp865_changes[0]),
    };
    for (const CodePage &p : pages)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

// Fonts sometimes carry a pictograph under a near twin only.
struct Alternate {
    uint16_t unicode, twin;
};
constexpr Alternate alternates[] = {
    {0x25BA, 0x25B6}, // black right-pointing pointer / triangle
    {0x25C4, 0x25C0}, // black left-pointing pointer / triangle
    {0x2666, 0x25C6}, // diamond suit / black diamond
    {0x00B5, 0x03BC}, // micro sign / mu
    {0x2219, 0x00B7}, // bullet operator / middle dot
    {0x00DF, 0x03B2}, // sharp s / beta
};

// --- PSF reading -----------------------------------------------------------

struct Font {
    std::string path;
    int width = 0, height = 0, row_bytes = 0, count = 0;
    std::vector<uint8_t> glyphs;               // count x row_bytes x height
    std::vector<std::pair<uint32_t, int>> map; // unicode -> glyph index
};

bool read_all(const char *path, std::vector<uint8_t> *out) {
    gzFile f = gzopen(path, "rb"); // reads plain files too
    if (!f) return false;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t get32(const std::vector<uint8_t> &d, size_t at) {
    return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
           (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Decodes one UTF-8 character at d[*at]; returns false on a malformed one.
bool utf8_next(const std::vector<uint8_t> &d, size_t *at, uint32_t *cp) {
    uint8_t b = d[*at];
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || *at + more >= d.size()) return false;
    uint32_t v = more == 0 ? b : b & (0x3F >> more);
    for (int i = 1; i <= more; i++) {
        uint8_t c = d[*at + i];
        if ((c & 0xC0) != 0x80) return false;
        v = (v << 6) | (c & 0x3F);
    }
    *at += more + 1;
    *cp = v;
    return true;
}

const char *load_psf(const char *path, Font *f) {
    std::vector<uint8_t> d;
    if (!read_all(path, &d)) return "cannot read the file";
    f->path = path;
    size_t table = 0;
    bool has_table = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        f->width = 8;
        f->height = d[3];
        f->row_bytes = 1;
        f->count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        size_t bytes = static_cast<size_t>(f->count) * f->height;
        if (f->height == 0 || d.size() < 4 + bytes) return "truncated PSF 1 font";
        f->glyphs.assign(d.begin() + 4, d.begin() + 4 + bytes);
        table = 4 + bytes;
    } else if (d.size() >= 32 && get32(d, 0) == 0x864AB572u) {
        psf2 = true;
        uint32_t header = get32(d, 8), flags = get32(d, 12), count = get32(d, 16);
        uint32_t char_bytes = get32(d, 20), height = get32(d, 24), width = get32(d, 28);
        if (width == 0 || width > 32 || height == 0 || height > 64 || count == 0 || count > 65536 ||
            char_bytes != (width + 7) / 8 * height)
            return "unusable PSF 2 header";
        f->width = static_cast<int>(width);
        f->height = static_cast<int>(height);
        f->row_bytes = static_cast<int>((width + 7) / 8);
        f->count = static_cast<int>(count);
        has_table = (flags & 1) != 0;
        size_t bytes = static_cast<size_t>(count) * char_bytes;
        if (d.size() < header + bytes) return "truncated PSF 2 font";
        f->glyphs.assign(d.begin() + header, d.begin() + header + bytes);
        table = header + bytes;
    } else {
        return "not a PSF font";
    }
    if (!has_table) return nullptr;
    // Unicode table: per glyph, single characters, then sequences (which
    // start with the sequence mark and are of no use here), then the end mark.
    int glyph = 0;
    bool in_sequence = false;
    size_t at = table;
    while (glyph < f->count && at < d.size()) {
        uint32_t cp;
        if (psf2) {
            if (d[at] == 0xFF) {
                glyph++;
                in_sequence = false;
                at++;
                continue;
            }
            if (d[at] == 0xFE) {
                in_sequence = true;
                at++;
                continue;
            }
            if (!utf8_next(d, &at, &cp)) return "malformed Unicode table";
        } else {
            if (at + 1 >= d.size()) break;
            cp = d[at] | (d[at + 1] << 8);
            at += 2;
            if (cp == 0xFFFF) {
                glyph++;
                in_sequence = false;
                continue;
            }
            if (cp == 0xFFFE) {
                in_sequence = true;
                continue;
            }
        }
        if (!in_sequence) f->map.push_back({cp, glyph});
    }
    return nullptr;
}

// Glyph index for a Unicode character, or -1.
int font_glyph(const Font &f, uint32_t cp) {
    for (const auto &[u, g] : f.map)
        if (u == cp) return g;
    return -1;
}

// --- building and checking -------------------------------------------------

struct Built {
    int width = 0, height = 0, row_bytes = 0;
    std::vector<uint8_t> glyphs; // 256 glyphs, code 0 blank
    std::string source_of[256];  // file each glyph came from
};

int lookup(const Font &f, uint32_t cp) {
    int g = font_glyph(f, cp);
    for (const Alternate &a : alternates)
        if (g < 0 && a.unicode == cp) g = font_glyph(f, a.twin);
    return g;
}

int pixels(const Built &b, int code) {
    int n = 0;
    for (int i = 0; i < b.row_bytes * b.height; i++)
        n += __builtin_popcount(b.glyphs[code * b.row_bytes * b.height + i]);
    return n;
}

bool same_glyph(const Built &b, int x, int y) {
    int size = b.row_bytes * b.height;
    return std::memcmp(&b.glyphs[x * size], &b.glyphs[y * size], size) == 0;
}

// Single-line box pieces and their double-line twins.
constexpr uint8_t box_pairs[][2] = {
    {0xC4, 0xCD}, {0xB3, 0xBA}, {0xDA, 0xC9}, {0xBF, 0xBB}, {0xC0, 0xC8}, {0xD9, 0xBC},
    {0xC3, 0xCC}, {0xB4, 0xB9}, {0xC2, 0xCB}, {0xC1, 0xCA}, {0xC5, 0xCE},
};

int check(const Built &b) {
    int faults = 0;
    for (int c = 1; c < 256; c++) {
        bool blank = c == 0x20 || c == 0xFF;
        if (!blank && pixels(b, c) == 0) {
            std::fprintf(stderr, "fontgen: code %02Xh draws nothing\n", c);
            faults++;
        }
    }
    for (const auto &pair : box_pairs) {
        if (same_glyph(b, pair[0], pair[1]) || pixels(b, pair[1]) <= pixels(b, pair[0])) {
            std::fprintf(stderr, "fontgen: double-line piece %02Xh is not distinct from single-line %02Xh\n", pair[1],
                         pair[0]);
            faults++;
        }
    }
    return faults;
}

struct Source {
    Font font;
    const CodePage *page = nullptr; // set for fonts read in code page order
};

int build(std::vector<Source> &sources, Built *b) {
    const CodePage *cp437 = find_page("cp437");
    const Font &first = sources[0].font;
    b->width = first.width;
    b->height = first.height;
    b->row_bytes = first.row_bytes;
    int size = b->row_bytes * b->height;
    b->glyphs.assign(256 * static_cast<size_t>(size), 0);
    int missing = 0;
    for (int c = 1; c < 256; c++) {
        uint32_t cp = cp437->unicode[c];
        bool found = false;
        for (Source &s : sources) {
            int g = -1;
            if (s.page) {
                for (int i = 0; i < 256 && i < s.font.count && g < 0; i++)
                    if (s.page->unicode[i] == cp) g = i;
            } else {
                g = lookup(s.font, cp);
            }
            if (g < 0 || g >= s.font.count) continue;
            std::memcpy(&b->glyphs[c * size], &s.font.glyphs[g * static_cast<size_t>(size)], size);
            b->source_of[c] = s.font.path;
            found = true;
            break;
        }
        if (!found) {
            std::fprintf(stderr, "fontgen: no glyph for code %02Xh (U+%04X)\n", c, cp);
            missing++;
        }
    }
    return missing;
}

// --- output ----------------------------------------------------------------

bool write_apa(const char *path, const Built &b) {
    FILE *out = std::fopen(path, "w");
    if (!out) return false;
    int size = b.row_bytes * b.height;
    for (int c = 1; c < 256; c++) {
        for (int i = 0; i < size; i++) std::fprintf(out, "%02X,", b.glyphs[c * size + i]);
        std::fputc('\n', out);
    }
    return std::fclose(out) == 0;
}

bool write_table(const char *path, const char *symbol, const Built &b, const std::string &from) {
    FILE *out = std::fopen(path, "w");
    if (!out) return false;
    int size = b.row_bytes * b.height;
    std::fprintf(out, "// %d x %d, code page 437, from %s; code 0 blank.\n", b.width, b.height, from.c_str());
    std::fprintf(out, "const uint8_t %s[256 * %d] = {\n", symbol, size);
    for (int c = 0; c < 256; c++) {
        std::fputs("   ", out);
        for (int i = 0; i < size; i++) std::fprintf(out, " 0x%02X,", b.glyphs[c * size + i]);
        std::fprintf(out, " // %02X\n", c);
    }
    std::fputs("};\n", out);
    return std::fclose(out) == 0;
}

std::string base_name(const std::string &p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int usage() {
    std::fprintf(stderr, "usage: fontgen [--apa OUT.APA] [--table OUT.inc --name SYMBOL] FONT.psf[.gz][@cpNNN]...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const char *apa = nullptr, *table = nullptr, *symbol = nullptr;
    std::vector<Source> sources;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--apa" || a == "--table" || a == "--name") && i + 1 < argc) {
            const char *v = argv[++i];
            (a == "--apa" ? apa : a == "--table" ? table : symbol) = v;
            continue;
        }
        if (a.rfind("--", 0) == 0) return usage();
        Source s;
        size_t at = a.rfind('@');
        std::string path = a.substr(0, at);
        if (at != std::string::npos) {
            s.page = find_page(a.substr(at + 1).c_str());
            if (!s.page) {
                std::fprintf(stderr, "fontgen: unknown code page in %s\n", a.c_str());
                return 2;
            }
        }
        if (const char *err = load_psf(path.c_str(), &s.font)) {
            std::fprintf(stderr, "fontgen: %s: %s\n", path.c_str(), err);
            return 1;
        }
        if (!s.page && s.font.map.empty()) {
            std::fprintf(stderr, "fontgen: %s has no Unicode table; name its code page (FONT@cp865)\n", path.c_str());
            return 1;
        }
        if (!sources.empty() && (s.font.width != sources[0].font.width || s.font.height != sources[0].font.height)) {
            std::fprintf(stderr, "fontgen: %s is %d x %d, the first source %d x %d\n", path.c_str(), s.font.width,
                         s.font.height, sources[0].font.width, sources[0].font.height);
            return 1;
        }
        sources.push_back(std::move(s));
    }
    if (sources.empty() || (table && !symbol)) return usage();

    Built b;
    int faults = build(sources, &b);
    if (faults == 0) faults = check(b);
    if (faults) {
        std::fprintf(stderr, "fontgen: %d fault(s); nothing written\n", faults);
        return 1;
    }
    std::string from;
    for (const Source &s : sources) {
        int used = 0;
        for (int c = 1; c < 256; c++) used += b.source_of[c] == s.font.path;
        if (used == 0) continue;
        if (!from.empty()) from += ", ";
        from += base_name(s.font.path);
        if (s.page) from += std::string(" (") + s.page->name + " order)";
        if (used < 255) from += " for " + std::to_string(used) + " codes";
    }
    if (apa && !write_apa(apa, b)) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", apa);
        return 1;
    }
    if (table && !write_table(table, symbol, b, from)) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", table);
        return 1;
    }
    std::printf("fontgen: %d x %d from %s\n", b.width, b.height, from.c_str());
    return 0;
}
