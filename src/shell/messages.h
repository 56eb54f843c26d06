// messages - the message table: every text the program shows, by number.
//
// The message file is text, one message a line: a decimal number, three
// separator characters that are discarded, then the text to the end of the
// line. In the text "{ddd}" stands for the character with decimal code ddd
// and every "}" is dropped. A line that does not start with a number replaces
// the text of the number before it; a number given twice keeps its last text.
#pragma once
#include <cstdint>

#include "shell/msg_numbers.h"

struct MessageTable {
    char **texts;   // count entries; null for numbers without a line
    int count;      // largest number in the file + 1 (0 for an empty file)
    char *pool;     // every text one after the other, each ending in a zero byte
    long pool_size; // bytes in the pool
};

// Highest message number a line may carry; lines with larger or negative
// numbers are skipped.
inline constexpr int MSG_NUMBER_MAX = 32767;

// Loads the message file at `path` (a DOS path) and makes it the table that
// msg_text reads, releasing the one loaded before. Returns the table, or
// nullptr when the file cannot be opened or memory runs out (the table
// loaded before, if any, then stays in force).
const MessageTable *msg_load(const char *path);
// The text of message `number`; an empty text for a negative number, one past
// the table, one without a line, or when no table is loaded. Never null.
const char *msg_text(int number);
// The table in force, or nullptr.
const MessageTable *msg_table();
// Releases the table in force (for tests and a clean shutdown).
void msg_unload();

// The text as read, without its attribute escapes (ESC and the character
// after it; ESC &, ESC = and ESC | with their operand byte too): writes at
// most size - 1 characters and a terminating 0 to `out`, returns the length.
// `trim` also drops the blanks at both ends.
int msg_plain(const char *text, char *out, int size, bool trim);

// Texts filled in at run time (a file name, the drive letter of a prompt):
// makes msg_text(number) answer a copy of `text` until the number is set
// again or the table is released. The loaded text itself is never changed.
// Up to MSG_RUNTIME_SLOTS numbers at once, each at most MSG_RUNTIME_LEN - 1
// characters (longer texts are cut). Returns 0, or -1 when no table is loaded,
// the number lies outside it, or every slot is taken by another number.
inline constexpr int MSG_RUNTIME_SLOTS = 8;
inline constexpr int MSG_RUNTIME_LEN = 96;
int msg_set_text(int number, const char *text);
