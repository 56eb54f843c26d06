// Keystroke macros: the buffer, file bytes, key names, the editor's list and
// the recorder.
//
// Sections: the buffer; files; key names; the editor's list; recording.
#include "ui/macro.h"

#include <cstdio>
#include <cstring>

#include "platform/le.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "ui/menu.h"
#include "ui/region.h"
#include "ui/window.h"

// --- the buffer ------------------------------------------------------------------------------

uint16_t g_macro_buffer[MACRO_KEYS];

// A zero code ends a macro, but a full one has no terminator, so the span's size and MACRO_KEYS
// limit the search as well.
int macro_length(std::span<const uint16_t> codes) {
    int n = 0;
    while (n < static_cast<int>(codes.size()) && n < MACRO_KEYS && codes[static_cast<std::size_t>(n)] != 0) ++n;
    return n;
}

void macro_clear() { std::memset(g_macro_buffer, 0, sizeof g_macro_buffer); }

int macro_play() {
    int n = macro_length(g_macro_buffer);
    // Keys are queued in the order they were recorded; they are not carried out here but when the
    // queue is read.
    for (int i = 0; i < n; ++i) key_queue_push(g_macro_buffer[i], 1);
    return n;
}

// --- files -----------------------------------------------------------------------------------

void macro_from_bytes(const uint8_t *bytes, int n) {
    // Every slot gets MACRO_FILL first, so a file shorter than the buffer leaves no keys of the
    // previous macro behind it.
    for (uint16_t &c : g_macro_buffer) c = MACRO_FILL;
    if (n > MACRO_FILE_BYTES) n = MACRO_FILE_BYTES;
    // Two bytes make one key, low byte first. The test on i + 1 drops an odd last byte: n = 5 sets
    // two keys.
    for (int i = 0; i + 1 < n; i += 2) g_macro_buffer[i / 2] = le_get16(bytes + i);
}

void macro_to_bytes(uint8_t out[MACRO_FILE_BYTES]) {
    // The whole buffer is written whatever the macro's length, so out must always hold
    // MACRO_FILE_BYTES.
    for (int i = 0; i < MACRO_KEYS; ++i) le_put16(out + 2 * i, g_macro_buffer[i]);
}

// --- key names ----------------------------------------------------------------------------------

// Letters of the scan codes 0x10 .. 0x32; '?' where the code has no letter.
static constexpr char SCAN_LETTERS[] = "QWERTYUIOP????ASDFGHJKL??????XCVBNM";
static_assert(sizeof SCAN_LETTERS - 1 == 0x32 - 0x10 + 1, "one letter per scan code 0x10..0x32");

static char scan_letter(int scan) {
    if (scan < 0x10 || scan > 0x32) return '?';
    // The table starts at scan code 0x10, so 0x1E reads index 14, the letter A.
    return SCAN_LETTERS[scan - 0x10];
}

struct NamedKey {
    uint16_t code;
    const char *name;
};

// Searched before the ranges in macro_key_name; otherwise 8 and 13 would be shown as Ctrl keys and
// 27 as a bare character.
static constexpr NamedKey NAMED_KEYS[] = {
    {8, "<Backspace>"},   // Backspace
    {13, "<Enter>"},      // Enter
    {27, "<Esc>"},        // Esc
    {0x8500, "<F11>"},    // F11
    {0x8600, "<F12>"},    // F12
    {0x4700, "<Home>"},   // Home
    {0x4F00, "<End>"},    // End
    {0x5300, "<Delete>"}, // Delete
    {0x4B00, "\x1B"},     // left arrow character
    {0x4D00, "\x1A"},     // right arrow character
    {0x4800, "\x18"},     // up arrow character
    {0x5000, "\x19"},     // down arrow character
};

// Every path returns snprintf's result, the length the full name needs. With a small buffer that
// can exceed what was written, so a caller must provide enough room before using it as a copy
// length.
int macro_key_name(uint16_t code, char *out, int n) {
    for (const NamedKey &k : NAMED_KEYS)
        if (k.code == code) return std::snprintf(out, static_cast<std::size_t>(n), "%s", k.name);
    if (code >= 0x3B00 && code <= 0x4400 && (code & 0xFF) == 0)
        return std::snprintf(out, static_cast<std::size_t>(n), "<F%d>", (code >> 8) - 0x3B + 1);
    // Adding 0x60 turns a control code into its lower-case letter: 3 becomes <Ctrl c>. Tab, code
    // 9, therefore appears as <Ctrl i>.
    if (code >= 1 && code <= 26) return std::snprintf(out, static_cast<std::size_t>(n), "<Ctrl %c>", code + 0x60);
    if (code >= 27 && code <= 255) return std::snprintf(out, static_cast<std::size_t>(n), "%c", code);
    // Whatever is left is named as an Alt key by its scan code: 0x1E00 gives <Alt A>, and a code
    // without a letter gives <Alt ?>.
    return std::snprintf(out, static_cast<std::size_t>(n), "<Alt %c>", scan_letter(code >> 8));
}

// --- the editor's list ---------------------------------------------------------------------------

static constexpr int KEY_DELETE_KEY = 0x5300; // Del

void macro_editor_load(MacroEditor *e, std::span<const uint16_t> codes) {
    *e = MacroEditor{};
    e->count = static_cast<int16_t>(macro_length(codes));
    for (int i = 0; i < e->count; ++i) e->keys[i] = codes[static_cast<std::size_t>(i)];
    // The terminator goes behind the last key, so the array needs one element more than MACRO_KEYS
    // for a full list.
    e->keys[e->count] = 0;
}

static void insert(MacroEditor *e, uint16_t key) {
    if (e->count >= MACRO_KEYS) return; // a full list takes no more keys
    // The keys from the cursor on move up by one, and the cursor ends behind the new key, so
    // successive inserts keep their typing order. The ranges overlap, hence memmove.
    std::memmove(e->keys + e->cursor + 1, e->keys + e->cursor,
                 static_cast<std::size_t>(e->count - e->cursor) * sizeof e->keys[0]);
    e->keys[e->cursor] = key;
    ++e->count;
    ++e->cursor;
}

static void remove_at(MacroEditor *e, int at) {
    // An index at the end is ignored, which makes Delete behind the last key do nothing. The
    // cursor is left to the caller; Backspace moves it itself.
    if (at < 0 || at >= e->count) return;
    std::memmove(e->keys + at, e->keys + at + 1, static_cast<std::size_t>(e->count - at - 1) * sizeof e->keys[0]);
    --e->count;
}

int macro_editor_apply(MacroEditor *e, uint16_t key, uint16_t raw) {
    // Letters keep the case they were typed in.
    uint16_t typed = key;
    // key has its letters in upper case while raw still holds the typed character: key 'A' with
    // low byte 'a' in raw stores 'a'.
    if (key >= 'A' && key <= 'Z' && (raw & 0xFF) >= 'a' && (raw & 0xFF) <= 'z') typed = raw & 0xFF;
    int result = MACRO_EDIT_KEEP;
    // After a quote the next key is inserted whatever it is. This is how Esc, F12, the arrows or a
    // quote itself get into a macro instead of acting on the editor.
    if (e->literal) {
        insert(e, typed);
        e->literal = 0;
    } else {
        switch (key) {
        case '"':
        case '\'':
            e->literal = 1;
            break;
        case KEY_HOME:
            e->cursor = 0;
            break;
        case KEY_END:
            e->cursor = e->count;
            break;
        case KEY_LEFT:
            if (e->cursor > 0) --e->cursor;
            break;
        case KEY_RIGHT:
            if (e->cursor < e->count) ++e->cursor;
            break;
        case KEY_UP:
            if (e->cursor > MACRO_SHOWN) e->cursor = static_cast<int16_t>(e->cursor - MACRO_SHOWN);
            break;
        case KEY_DOWN:
            if (e->cursor + MACRO_SHOWN < e->count) e->cursor = static_cast<int16_t>(e->cursor + MACRO_SHOWN);
            break;
        case KEY_BACKSPACE:
            if (e->cursor > 0) {
                remove_at(e, e->cursor - 1);
                --e->cursor;
            }
            break;
        case KEY_DELETE_KEY:
            remove_at(e, e->cursor);
            break;
        case KEY_F12:
            result = MACRO_EDIT_SAVE;
            break;
        case KEY_ESC:
            result = MACRO_EDIT_LEAVE;
            break;
        default:
            insert(e, typed);
            break;
        }
    }
    // insert and remove_at do not maintain the terminator, so it is set again after every key.
    e->keys[e->count] = 0;
    return result;
}

void macro_editor_store(const MacroEditor *e) {
    // Clearing first gives a shorter list its end marker and removes the old keys behind it.
    std::memset(g_macro_buffer, 0, sizeof g_macro_buffer);
    for (int i = 0; i < e->count && i < MACRO_KEYS; ++i) g_macro_buffer[i] = e->keys[i];
}

int macro_editor_text(const MacroEditor *e, char *out, int n) {
    int used = 0;
    auto put = [&](const char *s, int len) {
        // A piece goes in whole or not at all, with one byte kept for the terminator, so neither a
        // name nor an escape sequence is cut in half.
        if (used + len >= n) return;
        std::memcpy(out + used, s, static_cast<std::size_t>(len));
        used += len;
    };
    for (int i = 0; i < e->count && i < MACRO_SHOWN; ++i) {
        // Keys alternate between two attributes, so that neighbouring names can be told apart
        // without a separator.
        const char attr[2] = {TEXT_ESC, i % 2 == 0 ? 'H' : 'R'};
        put(attr, 2);
        if (i == e->cursor) {
            const char mark[3] = {TEXT_ESC, '|', 0x50};
            put(mark, 3);
        }
        char name[16];
        int len = macro_key_name(e->keys[i], name, sizeof name);
        put(name, len);
    }
    if (n > 0) out[used < n ? used : n - 1] = 0;
    return used;
}

// --- recording ------------------------------------------------------------------------------------

static MacroEditor g_recording;
static bool g_record_on = false;
// Called when macro_record_command ends a recording, and its result becomes the command's. It may
// be null, and it is not called when a full list ends the recording.
int (*macro_recorded_hook)() = nullptr;

static void record_end() {
    g_record_on = false;
    input_set_key_observer(nullptr);
}

void macro_record_start() {
    // The list is emptied before the observer is installed, so the first observed key lands at
    // position 0.
    macro_editor_load(&g_recording, {});
    g_record_on = true;
    input_set_key_observer(macro_record_key);
}

bool macro_recording() { return g_record_on; }

const MacroEditor *macro_recorded() { return &g_recording; }

bool macro_record_key(uint16_t raw) {
    // The key that stops recording is kept out of the macro; otherwise playing it back would
    // trigger the record command.
    if (!g_record_on || raw == MACRO_RECORD_STOP) return false;
    // Characters are kept as typed (their case matters to forms); other keys
    // as the main loop would run them (grey keys as the ordinary ones).
    MacroEditor *e = &g_recording;
    int ch = raw & 0xFF;
    // A character loses its scan code, so raw 0x1E61 is stored as 0x61, 'a'. A low byte of 0 or
    // above 127 goes through the main loop's normalisation.
    uint16_t key = ch >= 1 && ch <= 127 ? static_cast<uint16_t>(ch) : main_loop_normalise(raw);
    e->cursor = e->count;
    insert(e, key);
    e->keys[e->count] = 0;
    // A full list ends recording on its own. The next record command then finds it off and starts
    // a new, empty recording.
    if (e->count >= MACRO_KEYS) record_end();
    return false;
}

int macro_record_command() {
    // One command serves as a switch: the first call starts recording, the next one ends it and
    // reports through the hook.
    if (!g_record_on) {
        macro_record_start();
        return 0;
    }
    record_end();
    return macro_recorded_hook ? macro_recorded_hook() : 0;
}
