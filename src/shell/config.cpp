// config - the settings record and the "rvl.cfg" reader and writer.
//
// The reader takes whitespace-delimited words; a keyword is followed by its
// values, which may run over line ends. A value that does not convert stops
// that keyword's values (the rest keep their settings) and is then read as a
// word that matches no keyword, so one bad value never derails the file.
#include "shell/config.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "shell/main_loop.h"
#include "shell/text_scan.h"

namespace {

// Longest word the reader keeps; longer words are read to their end and cut,
// so the tail of an over-long value is never taken for a keyword.
constexpr int WORD_MAX = 127;
// How an empty directory and an empty extension are written, so that every
// line keeps its number of words.
constexpr const char *EMPTY_DIR = "<>";
constexpr const char *EMPTY_EXT = "*";

constexpr void copy_text(char *field, const char *text) {
    int i = 0;
    for (; text[i] != 0; ++i) field[i] = text[i];
    field[i] = 0;
}

constexpr Config rvl_defaults() {
    Config c{};
    copy_text(c.capdir, ".\\rmsgs\\");
    c.video_mode = 18;
    c.screen_width = 640;
    c.screen_height = 480;
    c.cell_height = 16;
    c.cell_width = 8;
    c.attrib[0] = {63, 48, 80};
    c.attrib[1] = {124, 120, 94};
    c.attrib[2] = {31, 30, 94};
    c.attrib[3] = {47, 36, 95};
    c.menu = {47, 23, 95};
    c.menu_current = 23;
    constexpr uint8_t colours[CONFIG_TWOD_COLOURS] = {0, 1, 9, 3, 11, 2, 10, 4, 12, 6};
    for (int i = 0; i < CONFIG_TWOD_COLOURS; ++i) c.twod_colours[i] = colours[i];
    c.receive_port = 1; // COM2
    copy_text(c.load_ext, "rvl");
    c.load_kind = 0;
    copy_text(c.receive_ext, "cap");
    copy_text(c.macro_ext, "mac");
    c.import_param1 = 1;
    c.import_param2 = 0;
    c.import_param3 = -1;
    c.import_param4 = -1;
    return c;
}

// Reads one whitespace-delimited word into buf (cut at WORD_MAX). Returns
// false at end of file with buf empty.
bool read_word(DosStream *s, char *buf) {
    buf[0] = 0;
    if (scan_skip_space(s) < 0) return false;
    int n = 0;
    int c;
    while ((c = dstream_getc(s)) >= 0 && !scan_is_space(c)) {
        if (n < WORD_MAX) buf[n++] = static_cast<char>(c);
    }
    buf[n] = 0;
    return true;
}

// Reads up to `count` integers into values; stops at the first that does not
// convert. Returns how many were read.
int read_longs(DosStream *s, int32_t *values, int count) {
    int n = 0;
    while (n < count && scan_read_long(s, &values[n])) ++n;
    return n;
}

uint8_t low8(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// "<>" stands for an empty directory.
void set_dir(char *field, const char *word) {
    config_set_field(field, CONFIG_DIR_MAX, std::strcmp(word, EMPTY_DIR) == 0 ? "" : word);
}

// --- keyword readers: each reads its values after the keyword -------------

void read_capdir(DosStream *s, int) {
    char word[WORD_MAX + 1];
    if (read_word(s, word)) config_set_capdir(word);
}

void read_mode(DosStream *s, int) {
    int32_t v[5];
    int n = read_longs(s, v, 5);
    if (n > 0) g_config.video_mode = low8(v[0]);
    if (n > 1) g_config.screen_width = low16(v[1]);
    if (n > 2) g_config.screen_height = low16(v[2]);
    if (n > 3) g_config.cell_height = low8(v[3]);
    if (n > 4) g_config.cell_width = low8(v[4]);
}

void read_triple(DosStream *s, AttribTriple *t) {
    int32_t v[3];
    int n = read_longs(s, v, 3);
    if (n > 0) t->highlight = low8(v[0]);
    if (n > 1) t->normal = low8(v[1]);
    if (n > 2) t->emphasis = low8(v[2]);
}

void read_attrib(DosStream *s, int set) { read_triple(s, &g_config.attrib[set]); }

void read_menu(DosStream *s, int) {
    read_triple(s, &g_config.menu);
    g_config.menu_current = g_config.menu.normal;
}

void read_bytes(DosStream *s, uint8_t *bytes, int count) {
    int32_t v[CONFIG_ANNOT_BYTES];
    int n = read_longs(s, v, count);
    for (int i = 0; i < n; ++i) bytes[i] = low8(v[i]);
}

void read_twodcolours(DosStream *s, int) { read_bytes(s, g_config.twod_colours, CONFIG_TWOD_COLOURS); }
void read_defaultannot(DosStream *s, int) { read_bytes(s, g_config.default_annot, CONFIG_ANNOT_BYTES); }

void read_receiveport(DosStream *s, int) {
    static constexpr const char *ports[] = {"COM1", "COM2", "COM3", "COM4"};
    char word[WORD_MAX + 1];
    if (!read_word(s, word)) return;
    for (uint16_t i = 0; i < 4; ++i)
        if (std::strcmp(word, ports[i]) == 0) g_config.receive_port = i;
}

void read_loadpath(DosStream *s, int) {
    char word[WORD_MAX + 1];
    if (!read_word(s, word)) return;
    set_dir(g_config.load_dir, word);
    if (!read_word(s, word)) return;
    config_set_field(g_config.load_ext, CONFIG_EXT_MAX, word);
    int32_t kind;
    if (scan_read_long(s, &kind)) g_config.load_kind = low16(kind);
}

void read_dir_ext(DosStream *s, char *dir, char *ext) {
    char word[WORD_MAX + 1];
    if (!read_word(s, word)) return;
    set_dir(dir, word);
    if (read_word(s, word)) config_set_field(ext, CONFIG_EXT_MAX, word);
}

void read_receivepath(DosStream *s, int) { read_dir_ext(s, g_config.receive_dir, g_config.receive_ext); }
void read_macropath(DosStream *s, int) { read_dir_ext(s, g_config.macro_dir, g_config.macro_ext); }

void read_importparam(DosStream *s, int) {
    int32_t v[4];
    int n = read_longs(s, v, 4);
    if (n > 0) g_config.import_param1 = low16(v[0]);
    if (n > 1) g_config.import_param2 = v[1];
    if (n > 2) g_config.import_param3 = low16(v[2]);
    if (n > 3) g_config.import_param4 = low16(v[3]);
}

struct Keyword {
    const char *name; // matched exactly, case-sensitive
    void (*read)(DosStream *, int);
    int arg; // attribute set for ATTRIBn
};

constexpr Keyword keywords[] = {
    {"CAPDIR", read_capdir, 0},
    {"MODE", read_mode, 0},
    {"ATTRIB1", read_attrib, 0},
    {"ATTRIB2", read_attrib, 1},
    {"ATTRIB3", read_attrib, 2},
    {"ATTRIB4", read_attrib, 3},
    {"MENU", read_menu, 0},
    {"TWODCOLORS", read_twodcolours, 0},
    {"RECEIVEPORT", read_receiveport, 0},
    {"LOADPATH", read_loadpath, 0},
    {"RECEIVEPATH", read_receivepath, 0},
    {"MACROPATH", read_macropath, 0},
    {"IMPORTPARAM", read_importparam, 0},
    {"DEFAULTANNOT", read_defaultannot, 0},
};

const char *dir_text(const char *dir) { return dir[0] != 0 ? dir : EMPTY_DIR; }
const char *ext_text(const char *ext) { return ext[0] != 0 ? ext : EMPTY_EXT; }

int write_settings(DosStream *s) {
    const Config &c = g_config;
    int rc = 0;
    auto out = [&](int written) {
        if (written < 0) rc = -1;
    };
    out(dstream_printf(s, "CAPDIR %s\n", c.capdir));
    out(dstream_printf(s, "MODE %d %d %d %d %d\n", static_cast<int8_t>(c.video_mode), c.screen_width, c.screen_height,
                       static_cast<int8_t>(c.cell_height), static_cast<int8_t>(c.cell_width)));
    for (int i = 0; i < CONFIG_ATTRIB_SETS; ++i)
        out(dstream_printf(s, "ATTRIB%d %d %d %d\n", i + 1, static_cast<int8_t>(c.attrib[i].highlight),
                           static_cast<int8_t>(c.attrib[i].normal), static_cast<int8_t>(c.attrib[i].emphasis)));
    out(dstream_printf(s, "MENU %d %d %d\n", c.menu.highlight, c.menu.normal, c.menu.emphasis));
    out(dstream_puts(s, "TWODCOLORS "));
    for (int i = 0; i < CONFIG_TWOD_COLOURS; ++i) out(dstream_printf(s, "%d ", c.twod_colours[i]));
    out(dstream_puts(s, "\n"));
    if (c.receive_port < 4) out(dstream_printf(s, "RECEIVEPORT COM%d\n", c.receive_port + 1));
    out(dstream_puts(s, "\n"));
    out(dstream_printf(s, "LOADPATH %s %s %d\n", dir_text(c.load_dir), ext_text(c.load_ext), c.load_kind));
    out(dstream_printf(s, "RECEIVEPATH %s %s\n", dir_text(c.receive_dir), ext_text(c.receive_ext)));
    out(dstream_printf(s, "MACROPATH %s %s\n", dir_text(c.macro_dir), ext_text(c.macro_ext)));
    out(dstream_printf(s, "IMPORTPARAM %d %ld %d %d\n", c.import_param1, static_cast<long>(c.import_param2),
                       c.import_param3, c.import_param4));
    out(dstream_puts(s, "DEFAULTANNOT "));
    for (int i = 0; i < CONFIG_ANNOT_BYTES; ++i) out(dstream_printf(s, "%d ", static_cast<int8_t>(c.default_annot[i])));
    out(dstream_puts(s, "\n"));
    if (dstream_flush(s) != 0) rc = -1;
    return rc;
}

} // namespace

Config g_config = rvl_defaults();

void config_set_defaults() { g_config = rvl_defaults(); }

void config_set_defaults_cfgtool() {
    g_config = rvl_defaults();
    // The resource directory stays rvl's: the shipped messages and fonts are
    // found there, where a bare ".\" would leave rvlcfg without its message
    // file in a fresh directory and write a CAPDIR that rvl cannot start from.
    // So do the extensions: an empty one is written as "*", and rvl would
    // then save macros and received scans under names ending in ".*" (which
    // cannot be made) and look for typed names without extension as "NAME.*".
    g_config.receive_port = CONFIG_NO_PORT;
    g_config.load_dir[0] = 0;
    g_config.receive_dir[0] = 0;
    g_config.macro_dir[0] = 0;
}

void config_set_field(char *field, int max, const char *value) {
    int n = 0;
    while (n < max && value[n] != 0) {
        field[n] = value[n];
        ++n;
    }
    field[n] = 0;
}

void config_set_capdir(const char *value) {
    // Keep room for the backslash: a value cut short still names a directory.
    int len = static_cast<int>(std::strlen(value));
    bool has_backslash = len > 0 && value[len - 1] == '\\';
    if (has_backslash && len <= CONFIG_CAPDIR_MAX) {
        config_set_field(g_config.capdir, CONFIG_CAPDIR_MAX, value);
        return;
    }
    int keep = has_backslash ? len - 1 : len;
    if (keep > CONFIG_CAPDIR_MAX - 1) keep = CONFIG_CAPDIR_MAX - 1;
    std::memcpy(g_config.capdir, value, static_cast<std::size_t>(keep));
    g_config.capdir[keep] = '\\';
    g_config.capdir[keep + 1] = 0;
}

int config_read(const char *path) {
    DosStream *s = dstream_open(path, "r");
    if (s == nullptr) return 0;
    char word[WORD_MAX + 1];
    while (read_word(s, word)) {
        for (const Keyword &k : keywords) {
            if (std::strcmp(word, k.name) == 0) {
                k.read(s, k.arg);
                break;
            }
        }
        word[0] = 0; // a read that fails at the end must not repeat this keyword
    }
    bool failed = dstream_error(s);
    int rc = dstream_close(s);
    return failed ? -1 : rc;
}

int config_write(const char *path) {
    uint8_t attr = 0;
    if (dos_get_attr(path, &attr) == 0 && (attr & DOS_ATTR_READONLY) != 0) {
        main_loop_bell();
        return 0;
    }
    // A "w" stream replaces the file whole: a failed write leaves the old one.
    DosStream *s = dstream_open(path, "w");
    if (s == nullptr) {
        main_loop_bell();
        return 0;
    }
    int rc = write_settings(s);
    if (rc != 0)
        dstream_cancel(s);
    else if (dstream_close(s) != 0)
        rc = -1;
    if (rc != 0) main_loop_bell();
    return rc;
}
