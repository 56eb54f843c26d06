// trace_code - the trace block, its 16-bit sample code and the only ways
// values move between traces and arrays (32-bit integers and doubles).
//
// A trace block is a 42-byte header followed by one sample code per sample;
// every sample is stored as the unsigned offset from the trace's base (its
// minimum). A code holds a 3-bit exponent e over a 13-bit mantissa m:
//     offset = 2^e * (8192 + m) - 8192
// so offsets below 8192 are exact and each further range of 8192 codes doubles
// the step. Encoding truncates; 0xFFFF marks a missing sample and reads as 0.
//
// Functions taking a trace take its block (the NODE_TRACE node's block, sound:
// size = 42 + 2 * (end - first)); sample indices are counted from the first
// stored sample and are kept inside the block.
#pragma once
#include <cstdint>

// Trace header fields (byte offsets, little-endian).
inline constexpr int TRC_ROW = 0;         // 16 signed: row among the traces, -1 while excluded
inline constexpr int TRC_FIRST = 2;       // 16 signed: index of the first stored sample
inline constexpr int TRC_SPAN_START = 4;  // 16 signed: row span start
inline constexpr int TRC_END = 6;         // 16 signed: first + number of samples
inline constexpr int TRC_SPAN_END = 8;    // 16 signed: row span end
inline constexpr int TRC_REF_START = 10;  // 16 signed: reference range start, 0 = not set
inline constexpr int TRC_REF_END = 12;    // 16 signed
inline constexpr int TRC_MIN_POS = 14;    // 16 signed: position of the minimum
inline constexpr int TRC_BASE = 16;       // 32 signed: the minimum; samples are offsets from it
inline constexpr int TRC_MAX_POS = 20;    // 16 signed
inline constexpr int TRC_MAX = 22;        // 32 signed
inline constexpr int TRC_SUM = 26;        // 32 signed
inline constexpr int TRC_MARKED_SUM = 30; // 32 signed: total of the segments' sums
inline constexpr int TRC_FLAGS = 34;      // 16: TRACE_* bits
inline constexpr int TRC_LOG_SCALE = 36;  // 32-bit float: ln of the factor doubles were scaled by
inline constexpr int TRC_SAMPLES = 42;

// Trace flags.
inline constexpr uint16_t TRACE_DATA = 0x0001;
inline constexpr uint16_t TRACE_LEVEL = 0x0002;
inline constexpr uint16_t TRACE_TRANSFORM = 0x0004;
inline constexpr uint16_t TRACE_RECONSTRUCTED = 0x0008;
inline constexpr uint16_t TRACE_BASIS = 0x0010;
inline constexpr uint16_t TRACE_HIDDEN = 0x0080;
inline constexpr uint16_t TRACE_PACKETS = 0x0100;
inline constexpr uint16_t TRACE_PACKETS_TOO = 0x0400;
inline constexpr uint16_t TRACE_HIGHLIGHT = 0x0800;
inline constexpr uint16_t TRACE_LOG = 0x1000;
inline constexpr uint16_t TRACE_OWN_RANGE = 0x2000;
inline constexpr uint16_t TRACE_IMPORTED = 0x2001;  // flags of an imported row
inline constexpr uint16_t TRACE_KIND_MASK = 0x001B; // the kinds the trace commands select

inline constexpr uint16_t SAMPLE_MISSING = 0xFFFF;
inline constexpr int32_t SAMPLE_MAX_OFFSET = 2088704;               // largest offset that keeps a value (code 0xFFFE)
inline constexpr int TRACE_MAX_SAMPLES = (32767 - TRC_SAMPLES) / 2; // a block size is 16-bit signed

// --- the code -------------------------------------------------------------------
// The code of offset v (v >= 0; truncating; 0xFFFF from 2088832 on).
uint16_t sample_encode(int32_t v);
// The offset a code stands for; 0 for 0xFFFF.
inline int32_t sample_decode(uint16_t code) {
    if (code == 0xFFFF) return 0;
    int e = code >> 13;
    return ((8192 + (code & 0x1FFF)) << e) - 8192;
}

// --- a new block -----------------------------------------------------------------
// The header a newly inserted trace of n samples from `first` gets: row span
// end 1, first and end, the reference range over the samples, the flags;
// every other field and the samples as they are (a new block is zeroed).
void trace_block_init(uint8_t *trace, int16_t first, int n, uint16_t flags);

// --- header fields --------------------------------------------------------------
int16_t trace_get16(const uint8_t *trace, int field);
void trace_set16(uint8_t *trace, int field, int16_t v);
int32_t trace_get32(const uint8_t *trace, int field);
void trace_set32(uint8_t *trace, int field, int32_t v);
uint16_t trace_flags(const uint8_t *trace);
int trace_count(const uint8_t *trace);               // end - first, at least 0
uint16_t trace_code_at(const uint8_t *trace, int i); // code of sample i (0xFFFF outside)
void trace_set_code(uint8_t *trace, int i, uint16_t code);
// Value of sample i: base + decoded offset (a missing sample reads as the base).
int32_t trace_value(const uint8_t *trace, int i);
// Stores value at sample i; a value below the base first re-bases every
// present sample (missing ones stay missing) and records the new minimum.
void trace_store_value(uint8_t *trace, int i, int32_t value);

// --- arrays ---------------------------------------------------------------------
// out[k] = decoded sample start + k for k < min(count, n - start), then the base
// added to out[0 .. count-1]. out null: a cleared array of size values is made
// (nullptr when memory is short; mem_free it). Returns out. count is kept <= size.
int32_t *trace_read_longs(const uint8_t *trace, int32_t *out, int start, int count, int size);
// Base = the smallest of values[0 .. count-1] (first on ties, its index the
// minimum position); sample start + k = code of values[k] - base.
void trace_write_longs(uint8_t *trace, const int32_t *values, int start, int count);
// Stores doubles scaled by scale: base = trunc(min x * s) (highest index on
// ties), log scale = ln s, sample start + i = code of trunc(x[i] * s) - base.
void coef_store(uint8_t *trace, const double *x, int start, int count, float scale);
// out[k] = (decoded sample start + k + base) / exp(log scale) for
// k < min(count, n - start); the rest stay 0. out null: allocated as above.
double *coef_load(const uint8_t *trace, double *out, int start, int count, int size);
// Index of the largest value (first on ties); 0 for count <= 0.
int index_of_max_long(const int32_t *values, int count);
