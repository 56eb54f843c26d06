// text_scan - whitespace, words and numbers from a text stream.
#include "shell/text_scan.h"

// Reads blanks and signed decimal numbers with one character of look-ahead: the character that
// ends a run is pushed back, so the next read starts on it.
bool scan_is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int scan_skip_space(DosStream *s) {
    int c;
    do { c = dstream_getc(s); } while (c >= 0 && scan_is_space(c));
    if (c >= 0) dstream_ungetc(s, c);
    return c;
}

bool scan_read_long(DosStream *s, int32_t *out, bool *too_big) {
    if (scan_skip_space(s) < 0) return false;
    int c = dstream_getc(s);
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = dstream_getc(s);
    }
    if (c < '0' || c > '9') {
        if (c >= 0) dstream_ungetc(s, c);
        return false;
    }
    uint32_t value = 0;
    bool big = false;
    while (c >= '0' && c <= '9') {
        uint32_t digit = static_cast<uint32_t>(c - '0');
        // Tests before multiplying, since the wrapped value could look small again. For
        // 2147483648, value 214748364 exceeds (2147483647 - 8) / 10 = 214748363, so big is set,
        // with a minus sign too.
        if (value > (0x7FFFFFFFu - digit) / 10u) big = true;
        value = value * 10u + digit; // wraps: the low 32 bits, as a long keeps them
        c = dstream_getc(s);
    }
    if (c >= 0) dstream_ungetc(s, c);
    if (negative) value = 0u - value;
    *out = static_cast<int32_t>(value);
    if (too_big != nullptr) *too_big = big;
    return true;
}
