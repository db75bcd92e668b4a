// Integers read from and written to byte buffers in a fixed byte order; pointers need no alignment.
#pragma once
#include <cstdint>

inline uint16_t ReadLe16(const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    // The shifted byte is at most 0xFF00 and fits an int, so it needs no cast, unlike the 32-bit
    // form.
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t ReadLe32(const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    // Without the cast, a top byte of 0x80 or more would be shifted into the sign bit of an int.
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t ReadLe64(const void* data) {
    return ReadLe32(data) | (uint64_t)ReadLe32((const uint8_t*)data + 4) << 32;
}
inline uint32_t ReadBe32(const void* data) {
    const uint8_t* p = (const uint8_t*)data;
    // The bytes 12 34 56 78 (hex) give 0x12345678 here and 0x78563412 from ReadLe32.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void WriteLe16(void* data, uint16_t value) {
    uint8_t* p = (uint8_t*)data;
    // The cast keeps the low 8 bits, so each line stores one byte whatever the host's own order.
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}
inline void WriteLe32(void* data, uint32_t value) {
    uint8_t* p = (uint8_t*)data;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}
inline void WriteLe64(void* data, uint64_t value) {
    WriteLe32(data, (uint32_t)value);
    // The high half goes last, matching ReadLe64.
    WriteLe32((uint8_t*)data + 4, (uint32_t)(value >> 32));
}
inline void WriteBe32(void* data, uint32_t value) {
    uint8_t* p = (uint8_t*)data;
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}
