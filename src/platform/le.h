// le - little-endian byte helpers.
//
// Every multi-byte number in a file, a block or on the serial line is read and
// written through these, field by field, whatever the host's byte order and
// whatever padding the compiler would give a struct.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t le_get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t le_get_s16(const uint8_t *p) { return static_cast<int16_t>(le_get16(p)); }
inline uint32_t le_get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t le_get_s32(const uint8_t *p) { return static_cast<int32_t>(le_get32(p)); }
inline float le_get_f32(const uint8_t *p) {
    uint32_t bits = le_get32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline void le_put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void le_put32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void le_put_f32(uint8_t *p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    le_put32(p, bits);
}
