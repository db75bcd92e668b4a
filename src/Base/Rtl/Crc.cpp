#include "Base/Rtl/Crc.h"

#include <cstdint>

#include "Base/Rtl/Error.h"

namespace {
// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes fold per step.
struct CrcTables {
    uint32_t t[8][256];
    constexpr CrcTables() : t() {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t c = b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
            t[0][b] = c;
        }
        for (uint32_t b = 0; b < 256; ++b)
            for (int k = 1; k < 8; ++k) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
};
constexpr CrcTables s_crc;

inline uint32_t Load32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
}  // namespace

unsigned Crc32(unsigned previous, const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    const uint8_t* p = (const uint8_t*)data;
    uint32_t crc = ~previous;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        uint32_t lo = Load32(p) ^ crc;
        uint32_t hi = Load32(p + 4);
        crc = s_crc.t[7][lo & 0xFF] ^ s_crc.t[6][(lo >> 8) & 0xFF] ^ s_crc.t[5][(lo >> 16) & 0xFF] ^
              s_crc.t[4][lo >> 24] ^ s_crc.t[3][hi & 0xFF] ^ s_crc.t[2][(hi >> 8) & 0xFF] ^
              s_crc.t[1][(hi >> 16) & 0xFF] ^ s_crc.t[0][hi >> 24];
    }
    for (; bytes; --bytes, ++p) crc = (crc >> 8) ^ s_crc.t[0][(crc ^ *p) & 0xFF];
    return ~crc;
}
