// numfile - import and export of number files.
//
// Reading and writing go through a 64 KB buffer over the DOS handle: a number
// file of 4,097 rows of 4,096 values is some 16 million items. A large text
// file is read in chunks on several threads instead (below).
#include "data/numfile.h"

#include "data/stats.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <omp.h>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NUMFILE_WIDE 1
// The instructions of the wide forms below, chosen when the processor runs
// them (text_wide).
#define NUMFILE_WIDE_TARGET                                                                                            \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#else
#define NUMFILE_WIDE 0
#endif

namespace {

constexpr int BUFFER_BYTES = 64 * 1024;
constexpr int PAD = 16; // zero bytes kept after the bytes held, for 8-byte loads

struct Reader {
    int file;
    uint8_t *buf;  // BUFFER_BYTES + PAD: zeros after the bytes held stop every scan
    long pos, len; // next byte, bytes in buf
    bool failed, at_end;
};

// Keeps the bytes from pos on, moved to the front, and reads more after them.
bool reader_more(Reader &r) {
    if (r.at_end) return false;
    long keep = r.len - r.pos;
    if (keep > 0 && r.pos > 0) std::memmove(r.buf, r.buf + r.pos, static_cast<std::size_t>(keep));
    r.pos = 0;
    r.len = keep;
    long got = r.len < BUFFER_BYTES ? dos_read(r.file, r.buf + r.len, BUFFER_BYTES - r.len) : 0;
    if (got < 0) r.failed = true;
    if (got <= 0)
        r.at_end = true;
    else
        r.len += got;
    std::memset(r.buf + r.len, 0, PAD);
    return got > 0;
}

inline int reader_byte(Reader &r) {
    if (r.pos >= r.len && !reader_more(r)) return -1;
    return r.buf[r.pos++];
}

bool reader_start(Reader &r, long skip) {
    r.pos = r.len = 0;
    r.failed = r.at_end = false;
    std::memset(r.buf, 0, PAD);
    long at = skip >= 1 && skip <= 32767 ? skip : 0;
    return dos_seek(r.file, at, DOS_SEEK_SET) == at;
}

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The set bits of x, without the library call a processor with no
// population count instruction makes of std::popcount.
inline int bit_count(uint64_t x) {
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>(x * 0x0101010101010101ull >> 56);
}

// Eight bytes at p, the first lowest.
inline uint64_t load8(const uint8_t *p) { return le_get32(p) | static_cast<uint64_t>(le_get32(p + 4)) << 32; }

// The value of the first len (1 to 8) digit bytes of w, first byte lowest,
// without a branch per digit: x = bytes - '0', the run's bytes shifted to the
// top (the bytes after it fall out, zeros come in below) and combined
// pairwise: x * 10 + next, then pairs * 100, then quads * 10000.
inline uint32_t digits_value(uint64_t w, int len) {
    uint64_t x = (w - 0x3030303030303030ull) << (8 * (8 - len));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(x * 10000 + (x >> 32));
}

// The value of the run of up to 8 digits at p, which moves past them; a
// longer run is left for the caller's loop. Eight bytes are loaded at once
// (the buffer has zero padding).
inline uint32_t digits8(const uint8_t *&p) {
    uint64_t w = load8(p);
    constexpr uint64_t high = 0x8080808080808080ull;
    // High bit of each byte set for a non-digit: at or above 0x80, at or
    // above '9' + 1 (adding 0x46 reaches 0x80), or below '0'.
    uint64_t above = (w & ~high) + 0x4646464646464646ull;
    uint64_t from_zero = (w | high) - 0x3030303030303030ull;
    uint64_t non_digit = (w | above | ~from_zero) & high;
    int len = non_digit ? __builtin_ctzll(non_digit) / 8 : 8;
    if (len == 0) return 0;
    p += len;
    return digits_value(w, len);
}

// White space as "%d" skips it.
constexpr bool space_table_at(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
struct SpaceTable {
    bool is[256];
    constexpr SpaceTable() : is{} {
        for (int c = 0; c < 256; ++c) is[c] = space_table_at(c);
    }
};
constexpr SpaceTable spaces;

// The 16 bits a text value keeps, extended as signed or unsigned: with fix =
// 0x8000, (v ^ fix) - fix carries bit 15 into the upper bits.
inline int32_t text_value(uint32_t acc, int32_t fix) {
    return static_cast<int32_t>((acc & 0xFFFF) ^ static_cast<uint32_t>(fix)) - fix;
}

// One value as "%d" reads it, from p on (white space first): a sign and a run
// of digits of any length, the buffer refilled as needed. False at the end,
// or at an item that is not a number (p is left on it).
bool read_one_text_value(Reader &r, const uint8_t *&p, const uint8_t *&end, int32_t fix, int32_t *out) {
    for (;;) {
        while (p < end && spaces.is[*p]) ++p;
        if (p < end) break;
        r.pos = p - r.buf;
        if (!reader_more(r)) return false;
        p = r.buf + r.pos;
        end = r.buf + r.len;
    }
    if (end - p < 24 && !r.at_end) { // a sign and 20 digits fit in what is held
        r.pos = p - r.buf;
        reader_more(r);
        p = r.buf + r.pos;
        end = r.buf + r.len;
    }
    const uint8_t *start = p;
    bool neg = *p == '-';
    if (neg || *p == '+') ++p;
    if (!is_digit(*p)) {
        p = start;
        return false;
    }
    uint32_t acc = digits8(p);
    for (;;) {
        while (is_digit(*p)) acc = acc * 10u + static_cast<uint32_t>(*p++ - '0');
        if (p < end || r.at_end) break;
        // A run of digits longer than the room: go on over the next bytes.
        r.pos = p - r.buf;
        if (!reader_more(r)) break;
        p = r.buf + r.pos;
        end = r.buf + r.len;
    }
    if (neg) acc = 0u - acc;
    *out = text_value(acc, fix);
    return true;
}

// The bytes of a 64-byte block by class, one bit per byte (bit k = byte k).
struct ByteClasses {
    uint64_t digit, space, sign, minus;
};

#if defined(__SSE2__)
ByteClasses classify(const uint8_t *p) {
    ByteClasses c{0, 0, 0, 0};
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), tab = _mm_set1_epi8('\t'),
                  four = _mm_set1_epi8(4);
    const __m128i blank = _mm_set1_epi8(' '), minus = _mm_set1_epi8('-'), plus = _mm_set1_epi8('+');
    for (int i = 0; i < 4; ++i) {
        __m128i v;
        std::memcpy(&v, p + 16 * i, 16);
        // Unsigned x <= k as min(x, k) == x: digits are '0' + 0..9, the
        // control spaces '\t' + 0..4 (tab, line feed, vertical tab, form feed, return).
        __m128i d = _mm_sub_epi8(v, zero), t = _mm_sub_epi8(v, tab);
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        __m128i is_space = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(v, blank));
        __m128i is_minus = _mm_cmpeq_epi8(v, minus);
        __m128i is_sign = _mm_or_si128(is_minus, _mm_cmpeq_epi8(v, plus));
        int shift = 16 * i;
        c.digit |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(is_digit))) << shift;
        c.space |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(is_space))) << shift;
        c.sign |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(is_sign))) << shift;
        c.minus |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(is_minus))) << shift;
    }
    return c;
}
#else
ByteClasses classify(const uint8_t *p) {
    ByteClasses c{0, 0, 0, 0};
    for (int k = 0; k < 64; ++k) {
        uint64_t bit = 1ull << k;
        if (is_digit(p[k])) c.digit |= bit;
        if (spaces.is[p[k]]) c.space |= bit;
        if (p[k] == '-' || p[k] == '+') c.sign |= bit;
        if (p[k] == '-') c.minus |= bit;
    }
    return c;
}
#endif

#if NUMFILE_WIDE
// classify on the AVX-512 instructions: one comparison per class.
NUMFILE_WIDE_TARGET inline ByteClasses classify_wide(const uint8_t *p) {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const __mmask64 control = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
    const __mmask64 blank = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' '));
    const __mmask64 minus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('-'));
    const __mmask64 plus = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('+'));
    return ByteClasses{digit, control | blank, minus | plus, minus};
}

// The first count runs of digits of the 64-byte block at p (run j from the
// j-th bit of starts to the j-th of ends, none longer than 8 digits) as the
// 16 bits kept of each value, negated where the bit of its first digit is set
// in negative, into out: what gathering them as words and convert_words
// give. Eight runs at a time, one in each 64-bit lane: the lane's bytes are
// the 8 bytes up to the run's last digit (those before its first made 0),
// combined as digit pairs, quads and eights.
NUMFILE_WIDE_TARGET inline void convert_runs_wide(const uint8_t *p, uint64_t starts, uint64_t ends, uint64_t negative,
                                                  int count, bool is_signed, int32_t *out) {
    const __m512i block = _mm512_loadu_si512(p);
    // The masked forms throughout, with every lane taken: GCC's plain ones
    // start from an undefined vector that its warnings do not trust.
    const __mmask64 all = ~__mmask64{0};
    alignas(64) static constexpr uint8_t places[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                       32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                       48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
    const __m512i place = _mm512_load_si512(places);
    const __m512i first = _mm512_maskz_compress_epi8(starts, place), last = _mm512_maskz_compress_epi8(ends, place);
    const uint64_t negated = _pext_u64(negative, starts); // bit j: run j
    // Byte t of lane q: which run (j + q), and how far before its last digit (7 - t).
    const __m512i lane =
        _mm512_set_epi64(0x0707070707070707, 0x0606060606060606, 0x0505050505050505, 0x0404040404040404,
                         0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0);
    const __m512i back = _mm512_set1_epi64(0x0001020304050607);
    const __m512i zero_char = _mm512_set1_epi8('0'), tens = _mm512_set1_epi16(0x010A);
    const __m512i hundreds = _mm512_set1_epi32(0x00010064), ten_thousands = _mm512_set1_epi64(10000);
    for (int j = 0; j < count; j += 8) {
        const __m512i run = _mm512_add_epi8(lane, _mm512_set1_epi8(static_cast<char>(j)));
        const __m512i at = _mm512_sub_epi8(_mm512_maskz_permutexvar_epi8(all, run, last), back);
        const __mmask64 digit = _mm512_cmpge_epi8_mask(at, _mm512_maskz_permutexvar_epi8(all, run, first));
        const __m512i digits = _mm512_maskz_sub_epi8(digit, _mm512_maskz_permutexvar_epi8(digit, at, block), zero_char);
        const __m512i quads = _mm512_madd_epi16(_mm512_maddubs_epi16(digits, tens), hundreds);
        const __m512i eights = _mm512_add_epi64(_mm512_maskz_mul_epu32(0xFF, quads, ten_thousands),
                                                _mm512_maskz_srli_epi64(0xFF, quads, 32));
        __m256i v = _mm512_maskz_cvtepi64_epi32(0xFF, eights);
        v = _mm256_mask_sub_epi32(v, static_cast<__mmask8>(negated >> j), _mm256_setzero_si256(), v);
        v = is_signed ? _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16)
                      : _mm256_srli_epi32(_mm256_slli_epi32(v, 16), 16);
        const int left = count - j;
        _mm256_mask_storeu_epi32(out + j, static_cast<__mmask8>(left >= 8 ? 0xFF : (1u << left) - 1), v);
    }
}
#endif

// Bytes a block scan may look at: the block, the byte after it (does a sign
// in the last place have a digit after it) and 8 digits from its last place.
constexpr long BLOCK_REACH = 64 + 8;
constexpr int BLOCK_VALUES = 32; // at most one value per two bytes
constexpr int CONVERT_SPARE = 3; // values written past count, rounding up to 4

// values[i] = the 16 bits kept of (words[i] as digits, negated where negs[i]
// is all ones; negs null: none negated) for i < count, rounded up to a multiple of 4 (words and negs
// hold that many; values has room). A word holds up to 8 digit characters
// shifted to its top (the first digit lowest), zero bytes below.
#if defined(__SSE2__)
void convert_words(const uint64_t *words, const uint32_t *negs, int count, bool is_signed, int32_t *values) {
    const __m128i zero_char = _mm_set1_epi8('0'), none = _mm_setzero_si128();
    // Word pairs (high, low) multiplied and added: digit pairs, quads, eights.
    const __m128i tens = _mm_set1_epi32(0x0001000A), hundreds = _mm_set1_epi32(0x00010064);
    const __m128i ten_thousands = _mm_set1_epi32(0x00012710);
    for (int i = 0; i < count; i += 4) {
        __m128i a, b, m;
        std::memcpy(&a, words + i, 16);
        std::memcpy(&b, words + i + 2, 16);
        if (negs)
            std::memcpy(&m, negs + i, 16);
        else
            m = none;
        a = _mm_subs_epu8(a, zero_char); // the zero bytes below stay 0
        b = _mm_subs_epu8(b, zero_char);
        __m128i a0 = _mm_madd_epi16(_mm_unpacklo_epi8(a, none), tens),
                a1 = _mm_madd_epi16(_mm_unpackhi_epi8(a, none), tens);
        __m128i b0 = _mm_madd_epi16(_mm_unpacklo_epi8(b, none), tens),
                b1 = _mm_madd_epi16(_mm_unpackhi_epi8(b, none), tens);
        __m128i qa = _mm_madd_epi16(_mm_packs_epi32(a0, a1), hundreds);
        __m128i qb = _mm_madd_epi16(_mm_packs_epi32(b0, b1), hundreds);
        __m128i v = _mm_madd_epi16(_mm_packs_epi32(qa, qb), ten_thousands);
        v = _mm_sub_epi32(_mm_xor_si128(v, m), m);
        v = is_signed ? _mm_srai_epi32(_mm_slli_epi32(v, 16), 16) : _mm_srli_epi32(_mm_slli_epi32(v, 16), 16);
        std::memcpy(values + i, &v, 16);
    }
}
#else
void convert_words(const uint64_t *words, const uint32_t *negs, int count, bool is_signed, int32_t *values) {
    int32_t fix = is_signed ? 0x8000 : 0;
    for (int i = 0; i < count; ++i) {
        uint64_t x = words[i];
        for (int k = 0; k < 8; ++k) {
            int shift = 8 * k;
            uint64_t b = x >> shift & 0xFF;
            x = (x & ~(0xFFull << shift)) | (b >= '0' ? b - '0' : 0) << shift;
        }
        x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
        x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
        uint32_t acc = static_cast<uint32_t>(x * 10000 + (x >> 32));
        uint32_t m = negs ? negs[i] : 0;
        values[i] = text_value((acc ^ m) - m, fix);
    }
}
#endif

// Up to max values as "%d" reads them, each taken to 16 bits, into out (which
// has room for CONVERT_SPARE more); stops at the end or at an item that is
// not a number (which stays unread, so every later read stops there too).
//
// While 72 bytes are held from p on, a 64-byte block is classified at once:
// every run of digits is a value (the byte before it says the sign) up to the
// first byte that is neither digit nor space nor a sign with a digit after
// it. The runs' places come from the bit masks, so no value waits for the one
// before; their digits are gathered as words and converted together. A run
// of more than 8 digits, and the last bytes of the file, go one value at a
// time through read_one_text_value.
//
// The wide form takes the blocks on the AVX-512 instructions: the same values.
template <bool Wide>
[[gnu::always_inline]] inline int read_text_values_in(Reader &r, bool is_signed, int32_t *out, int max) {
    int32_t fix = is_signed ? 0x8000 : 0;
    uint64_t words[BLOCK_VALUES + CONVERT_SPARE] = {};
    uint32_t negs[BLOCK_VALUES + CONVERT_SPARE] = {};
    int n = 0;
    const uint8_t *p = r.buf + r.pos, *end = r.buf + r.len;
    while (n < max) {
        if (end - p < BLOCK_REACH && !r.at_end) {
            r.pos = p - r.buf;
            reader_more(r);
            p = r.buf + r.pos;
            end = r.buf + r.len;
        }
        if (end - p < BLOCK_REACH) { // the last bytes of the file
            if (!read_one_text_value(r, p, end, fix, &out[n])) break;
            ++n;
            continue;
        }
        ByteClasses c;
#if NUMFILE_WIDE
        if constexpr (Wide)
            c = classify_wide(p);
        else
#endif
            c = classify(p);
        uint64_t digit_after = c.digit >> 1 | static_cast<uint64_t>(is_digit(p[64])) << 63;
        uint64_t stop = ~(c.digit | c.space | c.sign) | (c.sign & ~digit_after);
        // A run at the block's first byte has no sign in the block: p is never
        // inside a run (or is at the file's first byte after the header).
        uint64_t starts = c.digit & ~(c.digit << 1);
        uint64_t ends = c.digit & ~digit_after; // a run going on past the block has none
        if (stop) {                             // only the runs before the first stop
            uint64_t before = (stop & (0 - stop)) - 1;
            starts &= before;
            ends &= before;
        }
        uint64_t negative = starts & c.minus << 1;
        int room = max - n, count = 0;
        const uint8_t *from = nullptr;  // a long run for read_one_text_value, from its sign on
        const uint8_t *after = nullptr; // the row is full: the end of its last value
        // The common block (no minus, room for every run) skips the signs and the count check.
        auto gather = [&](auto every_check) {
            constexpr bool checked = decltype(every_check)::value;
            while (ends) {
                int k = __builtin_ctzll(starts), last = __builtin_ctzll(ends);
                starts &= starts - 1;
                ends &= ends - 1;
                if (last - k >= 8) {
                    from = p + k - (k > 0 && (c.sign >> (k - 1) & 1));
                    break;
                }
                words[count] = load8(p + k) << (56 - 8 * (last - k));
                if (checked) negs[count] = 0u - static_cast<uint32_t>(negative >> k & 1);
                if (++count == room && checked) {
                    after = p + last + 1;
                    break;
                }
            }
        };
        bool converted = false;
#if NUMFILE_WIDE
        if constexpr (Wide) {
            // Every run before the stop at most 8 digits long (none has 9 in a
            // row), and room for them all: all at once.
            uint64_t nine = c.digit & c.digit >> 1;
            nine &= nine >> 2;
            nine &= nine >> 4;
            nine &= c.digit >> 8;
            const int runs = bit_count(ends);
            if (ends && runs < room && !(nine & (stop ? (stop & (0 - stop)) - 1 : ~0ull))) {
                convert_runs_wide(p, starts, ends, negative, runs, is_signed, out + n);
                const int final_end = 63 - __builtin_clzll(ends);
                starts = final_end == 63 ? 0 : starts & (~0ull << (final_end + 1)); // a run going on past the block
                ends = 0;
                count = runs;
                converted = true;
            }
        }
#endif
        if (!converted) {
            if (!negative && room >= BLOCK_VALUES)
                gather(std::false_type{});
            else
                gather(std::true_type{});
            convert_words(words, negative ? negs : nullptr, count, is_signed, out + n);
        }
        n += count;
        if (after) {
            p = after;
            break;
        }
        if (!from && stop) { // the item that is no number ends the file
            p += __builtin_ctzll(stop);
            break;
        }
        if (!from && starts) { // a run going on past the block starts the next one
            int k = __builtin_ctzll(starts);
            const uint8_t *sign = p + k - (k > 0 && (c.sign >> (k - 1) & 1));
            if (sign > p)
                p = sign;
            else
                from = p; // a run longer than the block
        } else if (!from) {
            p += c.sign >> 63 ? 63 : 64; // a sign in the last byte belongs to the next block
        }
        if (from) {
            p = from;
            if (!read_one_text_value(r, p, end, fix, &out[n])) break;
            ++n;
        }
    }
    r.pos = p - r.buf;
    return n;
}

int read_text_values_narrow(Reader &r, bool is_signed, int32_t *out, int max) {
    return read_text_values_in<false>(r, is_signed, out, max);
}
#if NUMFILE_WIDE
NUMFILE_WIDE_TARGET int read_text_values_wide(Reader &r, bool is_signed, int32_t *out, int max) {
    return read_text_values_in<true>(r, is_signed, out, max);
}
#endif

// Whether the processor runs the wide forms.
bool wide_available() {
#if NUMFILE_WIDE
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("bmi2");
    }();
    return has;
#else
    return false;
#endif
}

// Whether text goes through the wide forms: where the processor has them,
// unless RVL_SIMD names another code path (as it does for the analysis);
// number_file_wide changes it.
bool &text_wide() {
    static bool wide = [] {
        const char *path = std::getenv("RVL_SIMD");
        return wide_available() && (!path || std::strcmp(path, "avx512") == 0);
    }();
    return wide;
}

int read_text_values(Reader &r, bool is_signed, int32_t *out, int max) {
#if NUMFILE_WIDE
    if (text_wide()) return read_text_values_wide(r, is_signed, out, max);
#endif
    return read_text_values_narrow(r, is_signed, out, max);
}

bool read_value(Reader &r, int kind, bool is_signed, int32_t *v) {
    if (kind == FILE_KIND_TEXT) {
        const uint8_t *p = r.buf + r.pos, *end = r.buf + r.len;
        bool got = read_one_text_value(r, p, end, is_signed ? 0x8000 : 0, v);
        r.pos = p - r.buf;
        return got;
    }
    int a = reader_byte(r);
    if (a < 0) return false;
    if (kind == FILE_KIND_BYTE) {
        *v = is_signed ? static_cast<int8_t>(a) : a;
        return true;
    }
    int b = reader_byte(r);
    if (b < 0) return false; // a lone last byte is no value
    uint16_t w = static_cast<uint16_t>(a | (b << 8));
    *v = is_signed ? static_cast<int16_t>(w) : static_cast<int32_t>(w);
    return true;
}

// --- numpy arrays -------------------------------------------------------------------

// What the header of a .npy file says.
struct NpyArray {
    long data;    // offset of the first value
    long rows;    // 1 for a 1-D array
    long columns; // values per row (all of them for a 1-D array)
    char type;    // 'i', 'u' or 'f'
    int size;     // bytes per value
    bool big;     // big-endian values
    long left;    // values still to read
};

// The text after `key` (a quoted dict key) in the header, blanks skipped.
const char *npy_field(const char *header, const char *key) {
    const char *p = std::strstr(header, key);
    if (!p) return nullptr;
    p += std::strlen(key);
    while (*p == ' ') ++p;
    if (*p != ':') return nullptr;
    ++p;
    while (*p == ' ') ++p;
    return p;
}

// Reads and checks the header at the start of file. True with *a filled.
bool npy_open(int file, NpyArray *a) {
    uint8_t head[12];
    if (dos_seek(file, 0, DOS_SEEK_SET) != 0 || dos_read(file, head, 10) != 10) return false;
    if (std::memcmp(head, "\x93NUMPY", 6) != 0 || head[6] < 1 || head[6] > 3) return false;
    long length = le_get16(head + 8), start = 10;
    if (head[6] > 1) {
        if (dos_read(file, head + 10, 2) != 2) return false;
        length = static_cast<long>(le_get32(head + 8));
        start = 12;
    }
    if (length <= 0 || length > 65535) return false;
    char header[65536];
    if (dos_read(file, header, length) != length) return false;
    header[length] = 0;
    const char *descr = npy_field(header, "'descr'");
    const char *order = npy_field(header, "'fortran_order'");
    const char *shape = npy_field(header, "'shape'");
    if (!descr || !order || !shape || std::strncmp(order, "False", 5) != 0) return false;
    if (descr[0] != '\'' || !std::strchr("<>|=", descr[1]) || !std::strchr("iuf", descr[2])) return false;
    a->big = descr[1] == '>';
    a->type = descr[2];
    a->size = descr[3] - '0';
    if (descr[4] != '\'' ||
        (a->type == 'f' ? a->size != 4 && a->size != 8 : a->size != 1 && a->size != 2 && a->size != 4 && a->size != 8))
        return false;
    // (N,) or (R, C)
    long dims[2] = {0, 0};
    int count = 0;
    const char *p = shape;
    if (*p++ != '(') return false;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == ')') break;
        if (count == 2 || *p < '0' || *p > '9') return false;
        long v = 0;
        while (*p >= '0' && *p <= '9' && v < 100000000) v = v * 10 + (*p++ - '0');
        dims[count++] = v;
        while (*p == ' ') ++p;
        if (*p == ',') ++p;
    }
    if (count == 0) return false;
    a->rows = count == 2 ? dims[0] : 1;
    a->columns = count == 2 ? dims[1] : dims[0];
    a->left = a->rows * a->columns;
    a->data = start + length;
    return a->left > 0;
}

// The next value of the array as a 32-bit integer: false at its end, or with
// *bad set for a value no trace can hold.
bool npy_value(Reader &r, NpyArray &a, int32_t *v, bool *bad) {
    if (a.left <= 0) return false;
    uint8_t raw[8];
    for (int k = 0; k < a.size; ++k) {
        int c = reader_byte(r);
        if (c < 0) return false;
        raw[a.big ? a.size - 1 - k : k] = static_cast<uint8_t>(c);
    }
    --a.left;
    uint64_t bits = 0;
    for (int k = a.size - 1; k >= 0; --k) bits = bits << 8 | raw[k];
    double x;
    if (a.type == 'f') {
        x = a.size == 8 ? std::bit_cast<double>(bits) : std::bit_cast<float>(static_cast<uint32_t>(bits));
        x = std::nearbyint(x);
    } else if (a.type == 'u') {
        x = static_cast<double>(bits);
    } else {
        const int shift = 64 - 8 * a.size;
        x = static_cast<double>(static_cast<int64_t>(bits << shift) >> shift);
    }
    if (!(x >= -2147483648.0 && x <= 2147483647.0)) {
        *bad = true;
        return false;
    }
    *v = static_cast<int32_t>(x);
    return true;
}

// The row as sample codes, written straight into trace block b of n samples:
// the same codes, base and minimum position as trace_write_longs(b, values,
// 0, n), which it is where there is no SSE2. The values have 16 bits
// (-32768 to 32767 signed, 0 to 65535 unsigned), so offsets stay below
// 65,536, where the code needs exponents up to 3 only and has a closed form:
//   u = offset + 8192, e = (u > 16383) + (u > 32767) + (u > 65535),
//   code = (u >> e) - 8192 + 8192 * e   (at most 25,599)
// The smallest and largest are found 8 at a time as 16-bit numbers (unsigned
// ones moved down by 32768 to keep their order); the codes are made 4 at a
// time, the comparisons giving e as 0 or -1 per step and choosing the
// shifts, and packed to 16 bits in the block's byte order (SSE2 hosts are
// little-endian).
// lo and hi widened to take in the n values at v.
inline void take_range(const int32_t *v, int n, int32_t &lo, int32_t &hi) {
    for (int i = 0; i < n; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
}

#if defined(__SSE2__)
void store_row_narrow(uint8_t *b, const int32_t *values, int n, bool is_signed) {
    int32_t bias = is_signed ? 0 : 32768;
    int32_t lo = values[0], hi = values[0];
    int k = 0;
    if (n >= 8) {
        const __m128i down = _mm_set1_epi32(bias);
        __m128i low = _mm_set1_epi16(static_cast<int16_t>(lo - bias)), high = low;
        for (; k + 8 <= n; k += 8) {
            __m128i x, y;
            std::memcpy(&x, values + k, 16);
            std::memcpy(&y, values + k + 4, 16);
            __m128i v = _mm_packs_epi32(_mm_sub_epi32(x, down), _mm_sub_epi32(y, down));
            low = _mm_min_epi16(low, v);
            high = _mm_max_epi16(high, v);
        }
        int16_t lows[8], highs[8];
        std::memcpy(lows, &low, 16);
        std::memcpy(highs, &high, 16);
        lo = lows[0], hi = highs[0];
        for (int i = 1; i < 8; ++i) {
            lo = lows[i] < lo ? lows[i] : lo;
            hi = highs[i] > hi ? highs[i] : hi;
        }
        lo += bias;
        hi += bias;
    }
    take_range(values + k, n - k, lo, hi);
    if (static_cast<int64_t>(hi) - lo > 65535) { // not 16-bit values after all
        trace_write_longs(b, values, 0, n);
        return;
    }
    const __m128i low = _mm_set1_epi32(lo);
    int first = 0;
    for (; first + 4 <= n; first += 4) {
        __m128i v;
        std::memcpy(&v, values + first, 16);
        if (int at = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, low)))) {
            first += __builtin_ctz(static_cast<unsigned>(at));
            break;
        }
    }
    while (values[first] != lo) ++first;
    trace_set16(b, TRC_MIN_POS, static_cast<int16_t>(first));
    trace_set32(b, TRC_BASE, lo);
    uint8_t *codes = b + TRC_SAMPLES;
    const __m128i shift_in = _mm_set1_epi32(8192 - lo), step1 = _mm_set1_epi32(16383), step2 = _mm_set1_epi32(32767);
    const __m128i step3 = _mm_set1_epi32(65535);
    auto encode4 = [&](const int32_t *at) {
        __m128i u;
        std::memcpy(&u, at, 16);
        u = _mm_add_epi32(u, shift_in);
        __m128i e1 = _mm_cmpgt_epi32(u, step1), e2 = _mm_cmpgt_epi32(u, step2), e3 = _mm_cmpgt_epi32(u, step3);
        __m128i r = _mm_or_si128(_mm_andnot_si128(e1, u), _mm_and_si128(e1, _mm_srli_epi32(u, 1)));
        r = _mm_or_si128(_mm_andnot_si128(e2, r), _mm_and_si128(e2, _mm_srli_epi32(u, 2)));
        r = _mm_or_si128(_mm_andnot_si128(e3, r), _mm_and_si128(e3, _mm_srli_epi32(u, 3)));
        __m128i e = _mm_add_epi32(_mm_add_epi32(e1, e2), e3); // -exponent
        return _mm_sub_epi32(_mm_sub_epi32(r, _mm_set1_epi32(8192)), _mm_slli_epi32(e, 13));
    };
    k = 0;
    for (; k + 8 <= n; k += 8) {
        __m128i c = _mm_packs_epi32(encode4(values + k), encode4(values + k + 4));
        std::memcpy(codes + 2 * k, &c, 16);
    }
    for (; k < n; ++k) {
        uint32_t u = static_cast<uint32_t>(values[k] - lo) + 8192u;
        uint32_t e = (u > 16383u) + (u > 32767u) + (u > 65535u);
        le_put16(codes + 2 * k, static_cast<uint16_t>((u >> e) - 8192u + (e << 13)));
    }
}
#else
void store_row_narrow(uint8_t *b, const int32_t *values, int n, bool) { trace_write_longs(b, values, 0, n); }
#endif

#if NUMFILE_WIDE
// store_row on the AVX-512 instructions, 16 values at a time: the smallest
// and largest as 32-bit numbers, and each code's exponent from the leading
// zeros of u (8192 to 73,727, 14 to 17 bits long): e = 18 - zeros.
NUMFILE_WIDE_TARGET void store_row_wide(uint8_t *b, const int32_t *values, int n, bool) {
    const __mmask16 every = 0xFFFF;
    auto part = [n](int k) { return static_cast<__mmask16>(n - k >= 16 ? 0xFFFF : (1u << (n - k)) - 1); };
    __m512i low = _mm512_set1_epi32(values[0]), high = low;
    for (int k = 0; k < n; k += 16) {
        const __m512i v = _mm512_mask_loadu_epi32(low, part(k), values + k); // lanes past n repeat the first
        low = _mm512_maskz_min_epi32(every, low, v);
        high = _mm512_maskz_max_epi32(every, high, v);
    }
    int32_t lows[16], highs[16];
    _mm512_storeu_si512(lows, low);
    _mm512_storeu_si512(highs, high);
    int32_t lo = lows[0], hi = highs[0];
    take_range(lows, 16, lo, hi);
    take_range(highs, 16, lo, hi);
    if (static_cast<int64_t>(hi) - lo > 65535) { // not 16-bit values after all
        trace_write_longs(b, values, 0, n);
        return;
    }
    const __m512i least = _mm512_set1_epi32(lo);
    int first = 0;
    for (;; first += 16)
        if (const __mmask16 at = _mm512_mask_cmpeq_epi32_mask(
                part(first), _mm512_maskz_loadu_epi32(part(first), values + first), least)) {
            first += __builtin_ctz(at);
            break;
        }
    trace_set16(b, TRC_MIN_POS, static_cast<int16_t>(first));
    trace_set32(b, TRC_BASE, lo);
    uint8_t *codes = b + TRC_SAMPLES;
    const __m512i shift_in = _mm512_set1_epi32(8192 - lo), eighteen = _mm512_set1_epi32(18);
    const __m512i offset = _mm512_set1_epi32(8192);
    for (int k = 0; k < n; k += 16) {
        const __mmask16 m = part(k);
        const __m512i u = _mm512_add_epi32(_mm512_maskz_loadu_epi32(m, values + k), shift_in);
        const __m512i e = _mm512_sub_epi32(eighteen, _mm512_maskz_lzcnt_epi32(every, u));
        const __m512i code = _mm512_add_epi32(_mm512_sub_epi32(_mm512_maskz_srlv_epi32(every, u, e), offset),
                                              _mm512_maskz_slli_epi32(every, e, 13));
        _mm256_mask_storeu_epi16(codes + 2 * k, m, _mm512_maskz_cvtepi32_epi16(every, code));
    }
}
#endif

// The row's codes, on the wide form where text goes through it.
void store_row(uint8_t *b, const int32_t *values, int n, bool is_signed) {
#if NUMFILE_WIDE
    if (text_wide()) return store_row_wide(b, values, n, is_signed);
#endif
    store_row_narrow(b, values, n, is_signed);
}

void free_tree(DataSet *ds) {
    node_table_free(ds->directory.entries, ds->directory.count);
    ds->directory = {};
    ds->header = ds->aux2 = ds->view = ds->aux4 = ds->origin = ds->panel = nullptr;
    ds->first_trace = ds->last_trace = ds->top_trace = ds->bottom_trace = -1;
    ds->cursor_trace = ds->selected_trace = -1;
}

// Makes room for more entries at once, so that a large import does not copy
// the table once per row.
bool reserve(DataSet *ds, int used, int wanted) {
    if (used < ds->directory.count) return true;
    int room = INT16_MAX - ds->directory.count;
    if (room <= 0) return false;
    return node_table_grow(&ds->directory, wanted < room ? wanted : room) == NODE_OK;
}

} // namespace

namespace {

constexpr int READ_AGAIN = 2;  // the parallel reader gave up: everything is freed
constexpr int READ_SERIAL = 3; // the parallel reader did not start: nothing changed

// --- text parsed on every core ---------------------------------------------------------

// A large text file is read in chunks cut after white space, side by side,
// each chunk read into a buffer of its thread when it is worked on: first
// each chunk's values are counted (which also checks that it holds nothing
// but numbers and white space), then every row gets its block at once, in
// order, and the chunks are read again and converted straight into the
// blocks of their rows, a row that lies wholly in one chunk coded there and
// then, the few rows across chunk edges coded once every chunk is done. The
// values and rows are those the serial reader gives whenever every chunk
// holds only numbers: anything else (a non-number, a sign without digits, a
// file that gives fewer bytes than it did, blocks that do not fit the
// budget) leaves the import to the serial reader, which decides the outcome.
struct SplitParams {
    long chunk;  // text bytes a chunk; 0: serial only
    int threads; // 0: as many as the idle processors (idle_threads)
    long least;  // files with fewer bytes of text stay serial
};
constexpr SplitParams default_split{1L << 19, 0, 1L << 20};
SplitParams split = default_split;

constexpr long MAX_CHUNKS = 1L << 16;

// The values the serial reader takes from the len bytes at p (which end in
// white space, or are followed by zero padding), or -1 when they hold an item
// that would stop it: a byte that is neither digit nor white space nor sign,
// or a sign without a digit after it. Every run of digits is one value.
template <bool Wide> [[gnu::always_inline]] inline long count_values_in(const uint8_t *p, long len) {
    long count = 0, i = 0;
    uint64_t before = 0; // the byte before the block is a digit
    for (; i + 64 < len; i += 64) {
        ByteClasses c;
#if NUMFILE_WIDE
        if constexpr (Wide)
            c = classify_wide(p + i);
        else
#endif
            c = classify(p + i);
        uint64_t digit_after = c.digit >> 1 | static_cast<uint64_t>(is_digit(p[i + 64])) << 63;
        if (~(c.digit | c.space | c.sign) | (c.sign & ~digit_after)) return -1;
        count += bit_count(c.digit & ~(c.digit << 1 | before));
        before = c.digit >> 63;
    }
    for (bool digit_before = before; i < len; ++i) {
        const int c = p[i];
        if (is_digit(c)) {
            count += !digit_before;
            digit_before = true;
            continue;
        }
        digit_before = false;
        if (spaces.is[c]) continue;
        if ((c != '-' && c != '+') || i + 1 >= len || !is_digit(p[i + 1])) return -1;
    }
    return count;
}

long count_values_narrow(const uint8_t *p, long len) { return count_values_in<false>(p, len); }
#if NUMFILE_WIDE
NUMFILE_WIDE_TARGET long count_values_wide(const uint8_t *p, long len) { return count_values_in<true>(p, len); }
#endif

long count_values(const uint8_t *p, long len) {
#if NUMFILE_WIDE
    if (text_wide()) return count_values_wide(p, len);
#endif
    return count_values_narrow(p, len);
}

// The n 16-bit values kept at the sample places of b, as the row's values.
void values_from_samples(const uint8_t *b, int n, bool is_signed, int32_t *out) {
    const uint8_t *at = b + TRC_SAMPLES;
    for (int k = 0; k < n; ++k) {
        const uint16_t raw = le_get16(at + 2 * k);
        out[k] = is_signed ? static_cast<int16_t>(raw) : raw;
    }
}

// Where the chunked reader works: the chunks of the text, a buffer per
// thread that each chunk is read into in turn, and the rows' blocks.
struct ChunkedText {
    int file;
    long chunks;     // of the text
    long *start;     // chunks + 1 byte positions: where each starts, then the end
    long *first;     // chunks + 1 global indices of each chunk's first value, then the count
    long longest;    // bytes of the longest chunk
    uint8_t *text;   // a buffer per thread, longest + PAD bytes each
    uint8_t **block; // each row's block
    uint8_t *split;  // rows across chunk edges
    int32_t *row;    // a row buffer per thread
};

void chunked_free(ChunkedText &c) {
    mem_free(c.start);
    mem_free(c.first);
    mem_free(c.text);
    mem_free(c.block);
    mem_free(c.split);
    mem_free(c.row);
}

// Chunk k read into the buffer of thread `thread`, zeros after it; null when
// the file no longer gives its bytes.
const uint8_t *chunk_read(const ChunkedText &c, long k, int thread) {
    uint8_t *buf = c.text + static_cast<long>(thread) * (c.longest + PAD);
    const long size = c.start[k + 1] - c.start[k];
    if (dos_read_at(c.file, c.start[k], buf, size) != size) return nullptr;
    std::memset(buf + size, 0, PAD);
    return buf;
}

// Values read from chunk k (its bytes at p) into their rows' blocks, up to
// value `used`; a row wholly in the chunk is coded at once.
bool convert_chunk(const ChunkedText &c, long k, const uint8_t *p, long used, int length, bool is_signed,
                   int32_t *row) {
    Reader cr{-1, const_cast<uint8_t *>(p), 0, c.start[k + 1] - c.start[k], false, true};
    const long end = c.first[k + 1] < used ? c.first[k + 1] : used;
    for (long g = c.first[k]; g < end;) {
        const long r = g / length;
        const int col = static_cast<int>(g - r * length);
        const int n = used - r * length < length ? static_cast<int>(used - r * length) : length;
        const int take = n - col < end - g ? n - col : static_cast<int>(end - g);
        if (read_text_values(cr, is_signed, row, take) != take) return false;
        if (col == 0 && take == n) {
            store_row(c.block[r], row, n, is_signed);
            trace_statistics_block(c.block[r]);
        } else {
            uint8_t *at = c.block[r] + TRC_SAMPLES + 2 * col;
            for (int i = 0; i < take; ++i) le_put16(at + 2 * i, static_cast<uint16_t>(row[i]));
        }
        g += take;
    }
    return true;
}

// The first place from b on (up to end) after a white-space byte, read from
// the file; -1 when it cannot be read.
long after_space(int file, long b, long at, long end) {
    uint8_t piece[4096];
    while (b > at && b < end) {
        const long want = end - (b - 1) < static_cast<long>(sizeof piece) ? end - (b - 1) : sizeof piece;
        const long got = dos_read_at(file, b - 1, piece, want);
        if (got <= 0) return -1;
        for (long i = 0; i < got; ++i, ++b)
            if (spaces.is[piece[i]] || b == end) return b;
    }
    return b;
}

// Cuts the text from `at` to `end` into chunks after white space and counts
// their values side by side. False when the text is not for this reader (or
// memory is short); first[chunks] is then the count.
bool chunked_count(ChunkedText &c, long at, long end, int threads) {
    long chunk = split.chunk;
    if ((end - at) / chunk >= MAX_CHUNKS) chunk = (end - at) / MAX_CHUNKS + 1;
    c.chunks = (end - at + chunk - 1) / chunk;
    c.start = mem_new_array<long>(static_cast<std::size_t>(c.chunks + 1));
    c.first = mem_new_array<long>(static_cast<std::size_t>(c.chunks + 1));
    if (!c.start || !c.first) return false;
    // Chunk k starts after the first white space from k / chunks of the way on.
    c.start[0] = at;
    for (long k = 1; k < c.chunks; ++k) {
        long b = at + (end - at) / c.chunks * k;
        c.start[k] = after_space(c.file, b < c.start[k - 1] ? c.start[k - 1] : b, at, end);
        if (c.start[k] < 0) return false;
    }
    c.start[c.chunks] = end;
    c.longest = 0;
    for (long k = 0; k < c.chunks; ++k)
        if (c.start[k + 1] - c.start[k] > c.longest) c.longest = c.start[k + 1] - c.start[k];
    c.text = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(threads) * (c.longest + PAD)));
    if (!c.text) return false;
    bool bad = false;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) reduction(|| : bad)
    for (long k = 0; k < c.chunks; ++k) {
        const uint8_t *p = chunk_read(c, k, omp_get_thread_num());
        c.first[k] = p ? count_values(p, c.start[k + 1] - c.start[k]) : -1;
        bad = bad || c.first[k] < 0;
    }
    if (bad) return false;
    long total = 0;
    for (long k = 0; k < c.chunks; ++k) {
        const long count = c.first[k];
        c.first[k] = total;
        total += count;
    }
    c.first[c.chunks] = total;
    return true;
}

// One more row of n values after `rows` rows: its entry and block as the
// serial import makes them (the table grown as it grows it), the header of
// the block set and the samples left for the caller. Null when memory runs
// out.
uint8_t *link_row(DataSet *ds, int rows, int n, int *used, long expected_rows, int *longest) {
    long left = expected_rows - rows;
    int wanted = left > 256 ? 256 : left > 0 ? static_cast<int>(left) : 1;
    int t = -1;
    if (reserve(ds, *used, wanted)) t = rows == 0 ? trace_insert(ds, -1, n, 1) : trace_insert(ds, ds->last_trace, n, 1);
    if (t < 0) return nullptr;
    ++*used;
    uint8_t *b = ds->directory.entries[t].block;
    trace_set16(b, TRC_ROW, static_cast<int16_t>(rows));
    trace_set16(b, TRC_FIRST, 0);
    trace_set16(b, TRC_SPAN_START, static_cast<int16_t>(rows));
    trace_set16(b, TRC_END, static_cast<int16_t>(n));
    trace_set16(b, TRC_SPAN_END, static_cast<int16_t>(rows + 1));
    // The reference range is kept as 0, 0 for imports.
    trace_set16(b, TRC_REF_START, 0);
    trace_set16(b, TRC_REF_END, 0);
    le_put16(b + TRC_FLAGS, TRACE_IMPORTED);
    if (rows == 0) ds->first_trace = ds->top_trace = ds->cursor_trace = ds->selected_trace = static_cast<int16_t>(t);
    ds->last_trace = ds->bottom_trace = static_cast<int16_t>(t);
    if (n > *longest) {
        *longest = n;
        le_put16(ds->header + DS_LRX, static_cast<uint16_t>(*longest));
    }
    return b;
}

// Threads for the chunks when none are asked for: at most `most`, no more
// than the processors the other programs leave idle by the last minute's load
// average (at least two). A team larger than that waits at every step for a
// member the system has put aside, while the members done spin on the
// processors the others need: 15 threads beside 7 busy processors took half
// as long again as 8. (OpenMP's own dynamic adjustment goes by the
// 15-minute average, less the threads asked for: too slow, and too few.)
int idle_threads(int most) {
    double load = 0;
    if (getloadavg(&load, 1) == 1) {
        const int idle = omp_get_num_procs() - static_cast<int>(load + 0.5);
        if (idle < most) most = idle < 2 ? 2 : idle;
    }
    return most;
}

// The text file of ds from the header skip `at` to `end`, rows of `length`,
// on `threads` threads: NUMFILE_OK with *rows_read rows linked and coded,
// READ_SERIAL when nothing was changed and the serial reader goes on, or
// READ_AGAIN when rows were made and must go.
int read_chunked(DataSet *ds, long at, long end, int length, long max_rows, long expected_rows, bool is_signed,
                 int threads, int *used, int *rows_read, int *longest) {
    ChunkedText c{};
    c.file = ds->file;
    if (at >= end || !chunked_count(c, at, end, threads) || c.first[c.chunks] == 0) {
        chunked_free(c);
        return READ_SERIAL;
    }
    const long values = c.first[c.chunks];
    const long kept = values < max_rows * length ? values : max_rows * length;
    const int rows = static_cast<int>((kept + length - 1) / length);
    c.block = mem_new_array<uint8_t *>(static_cast<std::size_t>(rows));
    c.split = mem_new_array<uint8_t>(static_cast<std::size_t>(rows));
    c.row = mem_new_array<int32_t>(static_cast<std::size_t>(threads) * (length + CONVERT_SPARE));
    const std::size_t bytes = static_cast<std::size_t>(rows) * TRC_SAMPLES + 2 * static_cast<std::size_t>(kept);
    // Everything the threads use is had before the blocks: while the run
    // is open, every allocation that fits is carved from it.
    if (!c.block || !c.split || !c.row || !mem_run_open(bytes, static_cast<std::size_t>(rows))) {
        chunked_free(c);
        return READ_SERIAL;
    }
    // The run's pages are made present side by side before the rows are
    // linked, which would otherwise fault them in one after the other.
#pragma omp parallel for num_threads(threads) schedule(static, 1)
    for (int part = 0; part < threads; ++part) mem_run_populate(static_cast<std::size_t>(part), threads);
    int made = 0;
    for (; made < rows; ++made) {
        const long n = kept - static_cast<long>(made) * length;
        c.block[made] = link_row(ds, made, n < length ? static_cast<int>(n) : length, used, expected_rows, longest);
        if (!c.block[made]) break;
    }
    mem_run_close();
    if (made < rows) {
        chunked_free(c);
        return READ_AGAIN;
    }
    for (long k = 1; k < c.chunks; ++k)
        if (c.first[k] % length != 0 && c.first[k] < kept) c.split[c.first[k] / length] = 1;
    bool bad = false;
#pragma omp parallel num_threads(threads) reduction(|| : bad)
    {
        const int thread = omp_get_thread_num();
        int32_t *row = c.row + static_cast<long>(thread) * (length + CONVERT_SPARE);
#pragma omp for schedule(dynamic, 1)
        for (long k = 0; k < c.chunks; ++k) {
            if (c.first[k] >= kept) continue;
            const uint8_t *p = chunk_read(c, k, thread);
            bad = bad || !p || !convert_chunk(c, k, p, kept, length, is_signed, row);
        }
#pragma omp for schedule(dynamic, 16)
        for (int r = 0; r < rows; ++r) {
            if (!c.split[r]) continue;
            const int n = trace_count(c.block[r]);
            values_from_samples(c.block[r], n, is_signed, row);
            store_row(c.block[r], row, n, is_signed);
            trace_statistics_block(c.block[r]);
        }
    }
    chunked_free(c);
    if (bad) return READ_AGAIN;
    *rows_read = rows;
    return NUMFILE_OK;
}

// The import; with `parallel`, a large text file is converted on every core
// (READ_AGAIN where the serial reader must decide).
int read_rows(DataSet *ds, bool parallel) {
    int kind = ds->spec.kind;
    if (kind != FILE_KIND_TEXT && kind != FILE_KIND_BYTE && kind != FILE_KIND_WORD && kind != FILE_KIND_NPY)
        return NUMFILE_ERR;
    // An array names its values and its rows in its header; they start
    // where the header skip of the other kinds would.
    NpyArray array{};
    const bool npy = kind == FILE_KIND_NPY;
    if (npy && (!npy_open(ds->file, &array) || (array.rows > 1 && array.columns > NUMFILE_MAX_ROW))) return NUMFILE_ERR;
    const long npy_values = array.left;
    bool bad = false;
    if (dataset_new(&ds, ds->ctx) != DATASET_OK) return NUMFILE_ERR;
    if (ds->origin) dataset_put_name(ds->origin + ORIGIN_RAW_NAME, ds->spec.name);
    const ImportParams &ip = *ds->ctx->import;
    bool is_signed = ip.is_signed == 1;
    int length = ip.row_length > 0 ? ip.row_length : 0;
    if (npy && array.rows > 1) length = static_cast<int>(array.columns);
    const long skip = npy ? array.data : ip.header_bytes;
    int limit = ip.sample_limit > 0 ? ip.sample_limit : 0;
    if (length > 0 && limit > 0 && limit < length) length = limit;
    if (length > NUMFILE_MAX_ROW) length = NUMFILE_MAX_ROW;
    Reader r{ds->file, static_cast<uint8_t *>(mem_alloc(BUFFER_BYTES + PAD)), 0, 0, false, false};
    int32_t *row = nullptr;
    int rc = r.buf ? NUMFILE_OK : NUMFILE_ERR;
    long expected_rows = NUMFILE_MAX_ROWS;
    if (rc == NUMFILE_OK && length == 0) {
        long count = 0;
        int32_t v;
        if (!reader_start(r, skip)) rc = NUMFILE_ERR;
        // The row length is the count, at most 4,096: counting stops there.
        if (npy)
            count = npy_values < NUMFILE_MAX_ROW ? npy_values : NUMFILE_MAX_ROW;
        else
            while (rc == NUMFILE_OK && count < NUMFILE_MAX_ROW && read_value(r, kind, is_signed, &v)) ++count;
        if (count == 0 || r.failed) rc = NUMFILE_ERR;
        length = static_cast<int>(count);
        if (count < NUMFILE_MAX_ROW) expected_rows = 1;
    }
    long max_rows = limit > 0 && length > 0 ? (limit + length - 1) / length : NUMFILE_MAX_ROWS;
    if (expected_rows > max_rows) expected_rows = max_rows;
    if (rc == NUMFILE_OK)
        row = static_cast<int32_t *>(mem_alloc(static_cast<std::size_t>(length + CONVERT_SPARE) * sizeof(int32_t)));
    int used = 0;
    for (int i = 0; i < ds->directory.count; ++i) used += ds->directory.entries[i].type != NODE_FREE;
    int rows = 0, longest = 0;
    bool done = false;
    if (parallel && rc == NUMFILE_OK && row) {
        long size = dos_seek(ds->file, 0, DOS_SEEK_END);
        int threads = split.threads > 0 ? split.threads : omp_get_max_threads();
        // One thread of its own choosing reads serially.
        if (size - skip >= split.least && (threads > 1 || split.threads > 0)) {
            const long at = skip >= 1 && skip <= 32767 ? skip : 0; // as reader_start skips
            if (split.threads <= 0) threads = idle_threads(threads);
            int got =
                read_chunked(ds, at, size, length, max_rows, expected_rows, is_signed, threads, &used, &rows, &longest);
            done = got == NUMFILE_OK;
            if (got == READ_AGAIN) rc = READ_AGAIN;
        }
    }
    if (rc == NUMFILE_OK && !done && (!row || !reader_start(r, skip))) rc = NUMFILE_ERR;
    while (rc == NUMFILE_OK && !done && rows < max_rows) {
        int n = 0;
        if (kind == FILE_KIND_TEXT)
            n = read_text_values(r, is_signed, row, length);
        else if (npy)
            while (n < length && npy_value(r, array, &row[n], &bad)) ++n;
        else
            while (n < length && read_value(r, kind, is_signed, &row[n])) ++n;
        if (r.failed || bad) rc = NUMFILE_ERR;
        if (n == 0 || rc != NUMFILE_OK) break;
        uint8_t *b = link_row(ds, rows, n, &used, expected_rows, &longest);
        if (!b) {
            rc = rows > 0 ? NUMFILE_SHORT : NUMFILE_ERR;
            break;
        }
        // Array values may have any 32 bits; the fast path takes 16.
        if (npy)
            trace_write_longs(b, row, 0, n);
        else
            store_row(b, row, n, is_signed);
        ++rows;
    }
    mem_free(row);
    mem_free(r.buf);
    // A file without a single value is refused, with a row length set too.
    if (rc == NUMFILE_OK && rows == 0) rc = NUMFILE_ERR;
    if (rc == NUMFILE_ERR || rc == READ_AGAIN) {
        free_tree(ds);
        return rc;
    }
    le_put16(ds->header + DS_LRY, static_cast<uint16_t>(le_get_s16(ds->header + DS_ULY) + rows - 1));
    dataset_renumber(ds);
    // The chunked reader ran each row's part of the statistics as it coded it.
    if (done)
        dataset_statistics_totals(ds);
    else
        dataset_statistics(ds);
    le_put32(ds->view + VIEW_SCALE_MIN, le_get32(ds->header + DS_MINIMUM));
    le_put32(ds->view + VIEW_SCALE_MAX, le_get32(ds->header + DS_MAXIMUM));
    return rc;
}

} // namespace

int number_file_read(DataSet *ds) {
    if (!ds || ds->file < 0 || ds->directory.entries) return NUMFILE_ERR;
    const bool parallel = ds->spec.kind == FILE_KIND_TEXT && split.chunk > 0;
    int rc = read_rows(ds, parallel);
    return rc == READ_AGAIN ? read_rows(ds, false) : rc;
}

bool number_file_wide(bool on) {
    text_wide() = on && wide_available();
    return text_wide();
}

void number_file_split(long chunk_bytes, int threads, long least_bytes) {
    split = chunk_bytes < 0 ? default_split : SplitParams{chunk_bytes, threads, least_bytes};
}

namespace {

struct Writer {
    int file;
    uint8_t *buf;
    long len;
    bool failed;
};

// Starts the replacement of the file of the data set's spec with an empty
// write buffer; false (nothing left open or allocated) when the path, the
// buffer or the file cannot be had.
bool writer_open(Writer &w, const DataSet *ds) {
    w = Writer{-1, nullptr, 0, false};
    char path[DATASET_PATH_LEN];
    if (dataset_path(&ds->spec, path, sizeof path) != DATASET_OK) return false;
    w.buf = static_cast<uint8_t *>(mem_alloc(BUFFER_BYTES));
    if (!w.buf) return false;
    w.file = dos_replace_open(path);
    if (w.file < 0) {
        mem_free(w.buf);
        w.buf = nullptr;
        return false;
    }
    return true;
}

bool writer_flush(Writer &w) {
    if (w.len > 0 && !w.failed && dos_write(w.file, w.buf, w.len) != w.len) w.failed = true;
    w.len = 0;
    return !w.failed;
}

// Flushes and ends the writer: the file takes its target's place when `rc`
// and every write succeeded, else the target stays as it was. Returns rc, or
// `failed` when it did not.
int writer_close(Writer &w, int rc, int failed) {
    if (!writer_flush(w) && rc == NUMFILE_OK) rc = failed;
    if (rc == NUMFILE_OK ? dos_replace_commit(w.file) != 0 : dos_replace_abort(w.file) != 0) rc = failed;
    mem_free(w.buf);
    return rc;
}

inline void writer_put(Writer &w, const void *p, long n) {
    if (w.len + n > BUFFER_BYTES) writer_flush(w);
    std::memcpy(w.buf + w.len, p, static_cast<std::size_t>(n));
    w.len += n;
}

// "%ld " of v without the formatting machinery.
inline void writer_decimal(Writer &w, int32_t v) {
    char text[16];
    int at = 15;
    text[at] = ' ';
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        text[--at] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) text[--at] = '-';
    writer_put(w, text + at, 16 - at);
}

} // namespace

// The .npy header of a float64 C-order array of rows x columns, padded
// with blanks to a multiple of 64 bytes with the magic and ending in a newline.
void npy_header(Writer &w, long rows, long columns) {
    char dict[128];
    int n = std::snprintf(dict, sizeof dict, "{'descr': '<f8', 'fortran_order': False, 'shape': (%ld, %ld), }", rows,
                          columns);
    const int total = (10 + n + 1 + 63) / 64 * 64;
    uint8_t head[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, 0, 0};
    le_put16(head + 8, static_cast<uint16_t>(total - 10));
    writer_put(w, head, 10);
    writer_put(w, dict, n);
    for (int k = 10 + n; k < total - 1; ++k) writer_put(w, " ", 1);
    writer_put(w, "\n", 1);
}

int number_file_write(DataSet *ds) {
    if (!ds || !ds->directory.entries || !ds->view) return NUMFILE_ERR;
    int kind = ds->spec.kind;
    if (kind != FILE_KIND_TEXT && kind != FILE_KIND_BYTE && kind != FILE_KIND_WORD && kind != FILE_KIND_NPY)
        return NUMFILE_ERR;
    Writer w;
    if (!writer_open(w, ds)) return NUMFILE_ERR;
    int columns = le_get_s16(ds->view + VIEW_COLUMNS);
    NodeEntry *t = ds->directory.entries;
    if (kind == FILE_KIND_NPY) {
        // The rows the loop below writes: every trace from the first to the last.
        long rows = 0;
        for (int i = node_scan_next(t, ds->first_trace, NODE_TRACE); i >= 0;
             i = node_scan_next(t, t[i].next, NODE_TRACE)) {
            ++rows;
            if (i == ds->last_trace) break;
        }
        npy_header(w, rows, columns > 0 ? columns : 0);
    }
    int rc = NUMFILE_OK;
    for (int i = node_scan_next(t, ds->first_trace, NODE_TRACE); i >= 0 && rc == NUMFILE_OK;
         i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        bool held;
        const uint8_t *b = dataset_walk_block(ds, i, &held);
        t = ds->directory.entries;
        if (!b) {
            rc = NUMFILE_ERR;
            break;
        }
        int n = trace_count(b);
        for (int j = 0; j < columns; ++j) {
            int32_t v = j < n ? trace_value(b, j) : 0;
            if (kind == FILE_KIND_TEXT) {
                writer_decimal(w, v);
                continue;
            }
            if (kind == FILE_KIND_NPY) {
                uint8_t bytes[8];
                const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(v));
                le_put32(bytes, static_cast<uint32_t>(bits));
                le_put32(bytes + 4, static_cast<uint32_t>(bits >> 32));
                writer_put(w, bytes, 8);
                continue;
            }
            int32_t clipped = v < 255 ? v : 255;
            uint8_t bytes[2] = {static_cast<uint8_t>(clipped), static_cast<uint8_t>(clipped >> 8)};
            writer_put(w, bytes, kind == FILE_KIND_BYTE ? 1 : 2);
        }
        dataset_walk_done(ds, i, held);
        if (w.failed) rc = NUMFILE_ERR;
        if (i == ds->last_trace) break;
    }
    return writer_close(w, rc, NUMFILE_ERR);
}

// --- the counts worksheet ---------------------------------------------------------

namespace {

constexpr uint16_t WKS_BOF = 0, WKS_EOF = 1, WKS_RANGE = 6, WKS_INTEGER = 13, WKS_NUMBER = 14, WKS_LABEL = 15;
constexpr uint16_t WKS_VERSION = 0x0404;
constexpr uint8_t WKS_FORMAT = 0xFF, WKS_LABEL_FORMAT = 0xF5;

constexpr const char *parameter_names[9] = {
    "aoi - ulx (mm)",              // header word 0
    "aoi - uly (mm)",              // 2
    "aoi - lrx (mm)",              // 4
    "aoi - lry (mm)",              // 6
    "counting time (min.)",        // 8, thousandths of a minute
    "x step resolution (mm)",      // 10
    "y step resolution (mm)",      // 12
    "x collimator dimension (mm)", // 14
    "y collimator dimension (mm)", // 16
};

void record(Writer &w, uint16_t opcode, const uint8_t *body, uint16_t length) {
    uint8_t head[4];
    le_put16(head, opcode);
    le_put16(head + 2, length);
    writer_put(w, head, 4);
    if (length) writer_put(w, body, length);
}

void cell_head(uint8_t *b, uint8_t format, int column, int row) {
    b[0] = format;
    le_put16(b + 1, static_cast<uint16_t>(column));
    le_put16(b + 3, static_cast<uint16_t>(row));
}

void integer_cell(Writer &w, int column, int row, int16_t v) {
    uint8_t b[7];
    cell_head(b, WKS_FORMAT, column, row);
    le_put16(b + 5, static_cast<uint16_t>(v));
    record(w, WKS_INTEGER, b, 7);
}

// Values reach the sheet through a 32-bit float.
void number_cell(Writer &w, int column, int row, float f) {
    uint8_t b[13];
    cell_head(b, WKS_FORMAT, column, row);
    double d = f;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    le_put32(b + 5, static_cast<uint32_t>(bits));
    le_put32(b + 9, static_cast<uint32_t>(bits >> 32));
    record(w, WKS_NUMBER, b, 13);
}

void label_cell(Writer &w, int column, int row, const char *text) {
    uint8_t b[64];
    std::size_t len = std::strlen(text);
    cell_head(b, WKS_LABEL_FORMAT, column, row);
    b[5] = '\'';
    std::memcpy(b + 6, text, len + 1);
    record(w, WKS_LABEL, b, static_cast<uint16_t>(len + 7));
}

void value_cell(Writer &w, int column, int row, int32_t v) {
    if (v >= -32768 && v <= 32767)
        integer_cell(w, column, row, static_cast<int16_t>(v));
    else
        number_cell(w, column, row, static_cast<float>(v));
}

} // namespace

int counts_sheet_write(DataSet *ds) {
    if (!ds || !ds->directory.entries || !ds->header) return NUMFILE_ERR;
    // Traces with a row (an excluded trace has none and no column). Row r
    // goes to column 3 + r, so a worksheet holds rows 0 .. 252; a data set
    // with a row past that is refused before anything is written.
    NodeEntry *t = ds->directory.entries;
    int traces = 0, longest = 0, rc = NUMFILE_OK;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        bool held;
        const uint8_t *b = dataset_walk_block(ds, i, &held);
        t = ds->directory.entries;
        if (!b) {
            rc = NUMFILE_ERR_WRITE;
            break;
        }
        const int row = trace_get16(b, TRC_ROW);
        if (row >= 0) {
            ++traces;
            if (trace_count(b) > longest) longest = trace_count(b);
        }
        dataset_walk_done(ds, i, held);
        if (row >= WKS_MAX_TRACES) return NUMFILE_ERR_WIDE;
    }
    Writer w;
    if (!writer_open(w, ds)) return NUMFILE_ERR;
    uint8_t body[8];
    le_put16(body, WKS_VERSION);
    record(w, WKS_BOF, body, 2);
    le_put16(body, 0);
    le_put16(body + 2, 0);
    le_put16(body + 4, static_cast<uint16_t>(traces + 2));
    le_put16(body + 6, static_cast<uint16_t>(longest + 16));
    record(w, WKS_RANGE, body, 8);
    for (int k = 0; k < 9; ++k) {
        float v = static_cast<float>(le_get16(ds->header + 2 * k));
        if (k == 4) v = static_cast<float>(le_get16(ds->header + DS_COUNTING_TIME) / 1000.0);
        number_cell(w, 0, k, v);
    }
    for (int k = 0; k < 9; ++k) label_cell(w, 2, k, parameter_names[k]);
    label_cell(w, 3, 12, "COUNTS");
    label_cell(w, 2, 15, "Y coord.");
    label_cell(w, 0, 17, "X coord.");
    for (int j = 0; j < longest; ++j) integer_cell(w, 1, 17 + j, static_cast<int16_t>(j));
    int column = 3;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); rc == NUMFILE_OK && i >= 0;
         i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        bool held;
        const uint8_t *b = dataset_walk_block(ds, i, &held);
        t = ds->directory.entries;
        if (!b) rc = NUMFILE_ERR_WRITE;
        if (b && trace_get16(b, TRC_ROW) >= 0) integer_cell(w, column++, 15, trace_get16(b, TRC_SPAN_START));
        dataset_walk_done(ds, i, held);
    }
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); rc == NUMFILE_OK && i >= 0;
         i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        bool held;
        const uint8_t *b = dataset_walk_block(ds, i, &held);
        t = ds->directory.entries;
        if (!b) rc = NUMFILE_ERR_WRITE;
        if (b && trace_get16(b, TRC_ROW) >= 0) {
            int n = trace_count(b), col = 3 + trace_get16(b, TRC_ROW);
            for (int j = 0; j < longest; ++j) value_cell(w, col, 17 + j, j < n ? trace_value(b, j) : 0);
        }
        dataset_walk_done(ds, i, held);
        if (w.failed) rc = NUMFILE_ERR_WRITE;
    }
    record(w, WKS_EOF, nullptr, 0);
    return writer_close(w, rc, NUMFILE_ERR_WRITE);
}
