// trace_code - sample code, header fields, and arrays in and out of traces.
#include "data/trace_code.h"

#include "platform/le.h"
#include "platform/mem.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

// Start offset of each exponent range; range e holds 8192 codes of step 2^e.
static constexpr int32_t range_start[8] = {0, 0x2000, 0x6000, 0xE000, 0x1E000, 0x3E000, 0x7E000, 0xFE000};
static constexpr int32_t code_limit = 0x1FE000; // first offset that no code holds

uint16_t sample_encode(int32_t v) {
    if (v < 0x2000) return static_cast<uint16_t>(v); // callers never pass negatives
    if (v >= code_limit) return SAMPLE_MISSING;
    int e = 1;
    while (e < 7 && v >= range_start[e + 1]) ++e;
    return static_cast<uint16_t>(((v - range_start[e]) >> e) + (e << 13));
}

void trace_block_init(uint8_t *trace, int16_t first, int n, uint16_t flags) {
    trace_set16(trace, TRC_SPAN_END, 1);
    trace_set16(trace, TRC_FIRST, first);
    trace_set16(trace, TRC_END, static_cast<int16_t>(first + n));
    trace_set16(trace, TRC_REF_START, first);
    trace_set16(trace, TRC_REF_END, static_cast<int16_t>(first + n));
    le_put16(trace + TRC_FLAGS, flags);
}

int16_t trace_get16(const uint8_t *trace, int field) { return le_get_s16(trace + field); }
void trace_set16(uint8_t *trace, int field, int16_t v) { le_put16(trace + field, static_cast<uint16_t>(v)); }
int32_t trace_get32(const uint8_t *trace, int field) { return le_get_s32(trace + field); }
void trace_set32(uint8_t *trace, int field, int32_t v) { le_put32(trace + field, static_cast<uint32_t>(v)); }
uint16_t trace_flags(const uint8_t *trace) { return le_get16(trace + TRC_FLAGS); }

int trace_count(const uint8_t *trace) {
    int n = trace_get16(trace, TRC_END) - trace_get16(trace, TRC_FIRST);
    return n > 0 ? n : 0;
}

uint16_t trace_code_at(const uint8_t *trace, int i) {
    if (i < 0 || i >= trace_count(trace)) return SAMPLE_MISSING;
    return le_get16(trace + TRC_SAMPLES + 2 * i);
}

void trace_set_code(uint8_t *trace, int i, uint16_t code) {
    if (i < 0 || i >= trace_count(trace)) return;
    le_put16(trace + TRC_SAMPLES + 2 * i, code);
}

int32_t trace_value(const uint8_t *trace, int i) {
    return static_cast<int32_t>(static_cast<uint32_t>(trace_get32(trace, TRC_BASE)) +
                                static_cast<uint32_t>(sample_decode(trace_code_at(trace, i))));
}

// Offset of value from base as the code sees it (never negative).
static uint16_t encode_from(int64_t value, int64_t base) {
    int64_t v = value - base;
    if (v < 0) v = 0;
    if (v >= code_limit) return SAMPLE_MISSING;
    return sample_encode(static_cast<int32_t>(v));
}

void trace_store_value(uint8_t *trace, int i, int32_t value) {
    int n = trace_count(trace);
    if (i < 0 || i >= n) return;
    int32_t base = trace_get32(trace, TRC_BASE);
    if (value < base) {
        for (int k = 0; k < n; ++k) {
            uint16_t c = trace_code_at(trace, k);
            if (c == SAMPLE_MISSING) continue;
            trace_set_code(trace, k, encode_from(static_cast<int64_t>(base) + sample_decode(c), value));
        }
        base = value;
        trace_set32(trace, TRC_BASE, base);
        trace_set16(trace, TRC_MIN_POS, static_cast<int16_t>(i));
    }
    trace_set_code(trace, i, encode_from(value, base));
}

int32_t *trace_read_longs(const uint8_t *trace, int32_t *out, int start, int count, int size) {
    if (!out) {
        if (size <= 0) return nullptr;
        out = mem_new_array<int32_t>(static_cast<std::size_t>(size));
        if (!out) return nullptr;
    }
    if (count > size) count = size;
    if (count <= 0 || !trace) return out;
    int n = trace_count(trace);
    int stored = start >= 0 && start < n ? n - start : 0;
    if (stored > count) stored = count;
    for (int k = 0; k < stored; ++k) out[k] = sample_decode(le_get16(trace + TRC_SAMPLES + 2 * (start + k)));
    int32_t base = trace_get32(trace, TRC_BASE);
    if (base != 0)
        for (int k = 0; k < count; ++k)
            out[k] = static_cast<int32_t>(static_cast<uint32_t>(out[k]) + static_cast<uint32_t>(base));
    return out;
}

void trace_write_longs(uint8_t *trace, const int32_t *values, int start, int count) {
    if (!trace || !values || count <= 0) return;
    int j = 0;
    for (int k = 1; k < count; ++k)
        if (values[k] < values[j]) j = k;
    int64_t base = values[j];
    trace_set16(trace, TRC_MIN_POS, static_cast<int16_t>(j));
    trace_set32(trace, TRC_BASE, static_cast<int32_t>(base));
    int n = trace_count(trace);
    if (start < 0) return;
    uint8_t *p = trace + TRC_SAMPLES + 2 * start;
    for (int k = 0; k < count && start + k < n; ++k, p += 2) {
        int64_t v = values[k] - base;
        uint16_t c = v < 0x2000 ? static_cast<uint16_t>(v) : encode_from(values[k], base);
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
    }
}

// x * s truncated toward zero to 32 bits, saturating (NaN gives 0).
static int32_t scaled_long(double x, double s) {
    double v = std::trunc(x * s);
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// codes[2i], codes[2i + 1] = the little-endian code of trunc(x[i] s) over
// base. Branch-free, in doubles, so that the loop vectorises: the value is
// scaled_long's (trunc(x s) saturated, NaN as 0), its offset from the base is
// exact, and the code is read off the bits of offset + 8192 = 2^(13 + e)
// (1 + m / 8192): the biased exponent and the 13 leading fraction bits are
// e + 1036 and m, side by side. Compiled for the baseline, for AVX2 and for
// AVX-512 (no step of it rounds differently there), the loader picking the
// widest the processor runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
static void
code_doubles(const double *__restrict x, double s, int32_t base, int n, uint8_t *__restrict codes) {
    const double low = base;
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight at a time in vectors the compiler keeps whole (one register
        // on AVX-512, two or four on the narrower paths), the same steps.
        using D8 = double __attribute__((vector_size(8 * sizeof(double))));
        using I8 = int32_t __attribute__((vector_size(8 * sizeof(int32_t))));
        using U8 = uint64_t __attribute__((vector_size(8 * sizeof(uint64_t))));
        using H8 = uint16_t __attribute__((vector_size(8 * sizeof(uint16_t))));
        const D8 zero = {}, top = zero + 2147483647.0, bottom = zero - 2147483648.0, limit = zero + code_limit;
        const U8 missing = U8{} + SAMPLE_MISSING;
        for (; i + 8 <= n; i += 8) {
            D8 v;
            std::memcpy(&v, x + i, sizeof v);
            v = v * s;
            v = v == v ? v : zero;
            v = v < top ? v : top;
            v = v > bottom ? v : bottom;
            D8 offset = __builtin_convertvector(__builtin_convertvector(v, I8), D8) - low;
            offset = offset > zero ? offset : zero;
            const U8 code = (reinterpret_cast<U8>(offset + 8192.0) >> 39) - (1036u << 13);
            const H8 stored = __builtin_convertvector(offset < limit ? code : missing, H8);
            std::memcpy(codes + 2 * i, &stored, sizeof stored); // little-endian codes, as the host keeps them
        }
    }
    for (; i < n; ++i) {
        double v = x[i] * s;
        v = v == v ? v : 0.0;
        v = v < 2147483647.0 ? v : 2147483647.0;
        v = v > -2147483648.0 ? v : -2147483648.0;
        double offset = static_cast<double>(static_cast<int32_t>(v)) - low;
        offset = offset > 0.0 ? offset : 0.0;
        const uint64_t bits = std::bit_cast<uint64_t>(offset + 8192.0);
        const uint32_t code = static_cast<uint32_t>(bits >> 39) - (1036u << 13);
        const uint32_t stored = offset < code_limit ? code : SAMPLE_MISSING;
        codes[2 * i] = static_cast<uint8_t>(stored);
        codes[2 * i + 1] = static_cast<uint8_t>(stored >> 8);
    }
}

void coef_store(uint8_t *trace, const double *x, int start, int count, float scale) {
    if (!trace || !x || count <= 0) return;
    double s = scale;
    // The minimum, the highest index on ties: the last i with x[i] <= every
    // earlier minimum. Values that are NaN never take its place, so unless the
    // first is one, that is the last place of the smallest value, found
    // without a chain of dependent compares.
    int j = 0;
    if (x[0] == x[0]) {
        // Two pairs of running minima, the width every x86-64 has.
        using Pair = double __attribute__((vector_size(2 * sizeof(double))));
        Pair a = {x[0], x[0]}, b = a;
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            Pair u, v;
            std::memcpy(&u, x + i, sizeof u);
            std::memcpy(&v, x + i + 2, sizeof v);
            a = u < a ? u : a;
            b = v < b ? v : b;
        }
        double m = x[0];
        for (double lane : {a[0], a[1], b[0], b[1]}) m = lane < m ? lane : m;
        for (; i < count; ++i) m = x[i] < m ? x[i] : m;
        for (j = count - 1; j > 0 && !(x[j] == m); --j) {}
    }
    int32_t base = scaled_long(x[j], s);
    trace_set32(trace, TRC_BASE, base);
    // The statistics pass refreshes only the maximum, so the minimum's place is
    // recorded here with the base it came from; without it the panel would
    // report every stored coefficient trace's minimum at sample 0.
    trace_set16(trace, TRC_MIN_POS, static_cast<int16_t>(start + j));
    le_put_f32(trace + TRC_LOG_SCALE, static_cast<float>(std::log(s)));
    int n = trace_count(trace);
    if (start < 0) return;
    const int stop = count < n - start ? count : n - start;
    uint8_t *p = trace + TRC_SAMPLES + 2 * start;
    code_doubles(x, s, base, stop, p);
}

double *coef_load(const uint8_t *trace, double *out, int start, int count, int size) {
    if (!out) {
        if (size <= 0) return nullptr;
        out = mem_new_array<double>(static_cast<std::size_t>(size));
        if (!out) return nullptr;
    }
    if (count > size) count = size;
    if (count <= 0 || !trace) return out;
    double f = std::exp(static_cast<double>(le_get_f32(trace + TRC_LOG_SCALE)));
    int32_t base = trace_get32(trace, TRC_BASE);
    int n = trace_count(trace);
    int stored = start >= 0 && start < n ? n - start : 0;
    if (stored > count) stored = count;
    for (int k = 0; k < stored; ++k) {
        uint32_t sum =
            static_cast<uint32_t>(sample_decode(trace_code_at(trace, start + k))) + static_cast<uint32_t>(base);
        out[k] = static_cast<double>(static_cast<int32_t>(sum)) / f;
    }
    return out;
}

int index_of_max_long(const int32_t *values, int count) {
    int best = 0;
    int32_t max = INT32_MIN;
    for (int i = 0; i < count; ++i)
        if (values[i] > max) {
            max = values[i];
            best = i;
        }
    return best;
}
