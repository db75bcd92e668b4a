// Shared codes of the compressed stream: alphabets, length and distance codes, the two compressors.
#pragma once
#include <bit>
#include <cstdint>

#include "Base/Compress/CmpIo.h"

namespace ICmp {

enum : unsigned {
    CMP_METHOD_DICT = 0,
    CMP_METHOD_DELTA = 1,
};

constexpr unsigned MIN_LENGTH = 3;        // shortest window match
constexpr unsigned MIN_DELTA_LENGTH = 6;  // shortest delta match
constexpr unsigned CMP_MATCH_RANGE = 256; // a match is its kind's minimum plus 0-255
constexpr unsigned CMP_WINDOW_BYTES = 0x8000;
constexpr unsigned CMP_BLOCK_STEP = 4096; // blocks hold (totalCode + 1) x 4096 symbols
constexpr unsigned CMP_BLOCK_SYMBOLS = 0x10000;

constexpr unsigned CMP_LENGTH_CODES = 29;
constexpr unsigned CMP_LITLEN_DICT_SYMBOLS = 256 + CMP_LENGTH_CODES;
constexpr unsigned CMP_LITLEN_DELTA_SYMBOLS = 256 + 2 * CMP_LENGTH_CODES;
constexpr unsigned CMP_WINDOW_SYMBOLS = 32;
constexpr unsigned CMP_WINDOW_CODES_WRITTEN = 30; // codes 30 and 31 cannot occur
constexpr unsigned CMP_DELTA_SYMBOLS = 124;       // 2 x (distance code up to 61) + sign

// Length codes: a match length above its minimum (0-255) is a code and extra bits.
inline constexpr uint8_t s_extraBitsLength[CMP_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0,
};
inline constexpr uint8_t s_baseLength[CMP_LENGTH_CODES] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255,
};

struct CLengthCodes {
    uint8_t code[CMP_MATCH_RANGE];
};
constexpr CLengthCodes MakeLengthCodes() {
    CLengthCodes codes = {};
    for (unsigned value = 0, code = 0; value < CMP_MATCH_RANGE; ++value) {
        // 255 alone takes the last code, so 224-254 stay with code 27.
        while (code + 2 < CMP_LENGTH_CODES && s_baseLength[code + 1] <= value)
            ++code;
        codes.code[value] = (uint8_t)(value == 255 ? CMP_LENGTH_CODES - 1 : code);
    }
    return codes;
}
inline constexpr CLengthCodes s_codeLength = MakeLengthCodes();

// Distance codes (window distances minus 1, and delta magnitudes up to 31 bits): code c has base c below 4,
// else (2 + (c AND 1)) << (c / 2 - 1), and c / 2 - 1 extra bits.
constexpr unsigned CMP_DISTANCE_CODES = CMP_DELTA_SYMBOLS / 2;

constexpr unsigned DistanceExtraBits(unsigned code) {
    return code < 4 ? 0 : code / 2 - 1;
}
constexpr uint32_t DistanceBase(unsigned code) {
    return code < 4 ? code : (2u + (code & 1)) << (code / 2 - 1);
}
inline unsigned DistanceCode(uint32_t value) {
    if (value < 4) return value;
    unsigned high = (unsigned)std::bit_width(value) - 1;
    return 2 * high + ((value >> (high - 1)) & 1);
}

template <typename T, unsigned N, typename F> constexpr auto MakeTable(F value) {
    struct {
        T at[N];
    } table = {};
    for (unsigned i = 0; i < N; ++i)
        table.at[i] = (T)value(i);
    return table;
}
inline constexpr auto s_baseDistance = MakeTable<uint32_t, CMP_DISTANCE_CODES>(DistanceBase);
inline constexpr auto s_extraBitsDistance = MakeTable<uint8_t, CMP_WINDOW_SYMBOLS>(DistanceExtraBits);
inline constexpr auto s_extraBitsDistanceDelta =
    MakeTable<uint8_t, CMP_DELTA_SYMBOLS>([](unsigned symbol) { return DistanceExtraBits(symbol >> 1); });

// Delta symbol = 2 x (distance code of |d|) + (d <= 0).
inline unsigned DeltaSymbol(int32_t delta) {
    uint32_t magnitude = delta < 0 ? 0u - (uint32_t)delta : (uint32_t)delta;
    return 2 * DistanceCode(magnitude) + (delta <= 0);
}

// False for a corrupt stream. Without fast, every symbol goes through the plain loop that checks every bound: the
// reference the fast loop must agree with.
bool DecodeStream(uint8_t* output, unsigned outputBytes, const uint8_t* data, unsigned bytes, const uint8_t* oldSource,
                  unsigned oldSourceBytes, bool fast);

void CompressDict(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes);
void CompressDelta(CBitWriterMsb* writer, const uint8_t* source, unsigned sourceBytes, const uint8_t* oldSource,
                   unsigned oldSourceBytes);

} // namespace ICmp
