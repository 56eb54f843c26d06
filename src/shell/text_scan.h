// text_scan - the whitespace-delimited reading that the configuration and
// message files share: blanks, words and signed decimal numbers read from a
// text stream the way a formatted read would.
#pragma once
#include <cstdint>

#include "platform/dos.h"

// Blank, tab, line end, form feed, vertical tab.
bool scan_is_space(int c);
// Skips whitespace; returns the next character, left in the stream, or -1 at
// the end.
int scan_skip_space(DosStream *s);
// Skips whitespace and reads an optionally signed decimal number. Returns
// false, leaving the offending character in the stream (a lone sign is
// consumed), when no digit follows. The value keeps its low 32 bits;
// *too_big (when given) tells whether the magnitude passed 2^31 - 1.
bool scan_read_long(DosStream *s, int32_t *out, bool *too_big = nullptr);
