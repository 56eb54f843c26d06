// filter - the built-in quadrature mirror filters and the current choice.
//
// Seventeen orthonormal low-pass tables in four families (Beylkin, Coifman,
// Daubechies, Vaidyanathan), each with its high-pass mirror
// g[k] = (-1)^k h[L-1-k]. A short label ("C30", "D4", "s8") names a filter:
// the first character picks the family, the decimal number after it the
// length. Every operation that transforms builds the low and the high record
// of one label, uses them, and frees both.
#pragma once
#include <cstdint>

// One filter in use. The record is allocated (mem_alloc) and owned by the
// caller; the coefficient table is constant and never owned.
struct Filter {
    const char *family;         // "Beylkin", "Coifman", "Daubechies" or "Vaidyanathan"
    int16_t kind;               // FILTER_LOW or FILTER_HIGH
    int16_t length;             // number of coefficients L
    int16_t shift;              // phase offset of the transform: s (low) or L - s (high)
    const double *coefficients; // L doubles, f[0] first
};

inline constexpr int16_t FILTER_LOW = 0;
inline constexpr int16_t FILTER_HIGH = 1;

inline constexpr int FILTER_COUNT = 17;      // built-in filters, one per label
inline constexpr int FILTER_MAX_LENGTH = 30; // longest table (Coifman 30)
inline constexpr int FILTER_LABEL_MSG = 390; // message of label 0; label i is 390 + i
inline constexpr int FILTER_LABEL_SIZE = 6;  // label field with its terminating zero

enum FilterResult : int {
    FILTER_OK = 0,
    FILTER_ERR_UNKNOWN = -1, // label names no built-in filter, or memory ran out
};

// --- records -----------------------------------------------------------------
// Builds the record for label/length/kind. Returns it, or nullptr when the
// family letter is unknown, the family has no such length, kind is not 0 or 1,
// or the record cannot be allocated (nothing stays allocated then).
Filter *filter_make(const char *label, int length, int kind);
// Releases the record only (the table is constant); nullptr is ignored.
void filter_free(Filter *filter);
// The decimal number after the label's first character (0 when there is none).
int filter_label_length(const char *label);
// Builds both records of one label. Returns FILTER_OK with *low and *high set,
// or FILTER_ERR_UNKNOWN with both nullptr and nothing allocated.
int filter_pair_make(const char *label, Filter **low, Filter **high);
// Releases both records of a pair and clears the pointers.
void filter_pair_free(Filter **low, Filter **high);

// --- labels ------------------------------------------------------------------

// Where label texts come from: the program installs a source that returns the
// text of a message number (the message table), or nullptr to fall back on the
// built-in labels (B18, C6, C12, ..., D20, V24, in table order).
using FilterTextSource = const char *(*)(int msg);
void filter_set_text_source(FilterTextSource source);
// Label i (0..16): the message text 390 + i when a source gives a non-empty
// one, else the built-in label; "" for an index out of range.
const char *filter_label(int index);
// The built-in label i, whatever the message table says; "" out of range.
const char *filter_builtin_label(int index);
