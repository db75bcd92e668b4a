// Run-length code of the chunks' shadow bitmaps: per row, runs of equal bits starting with zeros; a byte 255 adds
// 254 bits and keeps the value, any other byte adds its count and switches.
#include "Base/Rtl/Error.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

// Bytes that would pass the output end are dropped; the caller sizes the output.
struct RunWriter {
    uint8_t* out;
    uint8_t* end;
    unsigned written;
    void Byte(uint8_t byte) {
        if (out >= end) return;
        *out++ = byte;
        ++written;
    }
    void Run(unsigned run) {
        ASSERT(run);
        for (; run >= 255; run -= 254)
            Byte(255);
        Byte((uint8_t)run);
    }
};

unsigned TrnShadowEncodeMap(const uint8_t* bitmap, unsigned bitsPerRow, unsigned stride, unsigned rows, uint8_t* out,
                            uint8_t* outEnd) {
    RunWriter writer{out, outEnd, 0};
    for (unsigned row = 0; row < rows; ++row) {
        TrnBitReader reader;
        reader.Init(bitmap + (size_t)row * stride, (bitsPerRow + 7) / 8);
        unsigned value = 0;
        unsigned run = 0;
        for (unsigned i = 0; i < bitsPerRow; ++i) {
            unsigned bit = reader.Read(1);
            if (bit != value) {
                // A row that starts with a 1 opens with an empty run of zeros.
                if (run)
                    writer.Run(run);
                else
                    writer.Byte(0);
                value = bit;
                run = 0;
            }
            ++run;
        }
        writer.Run(run);
    }
    return writer.written;
}

bool TrnShadowDecodeMap(unsigned codeBytes, const uint8_t* code, uint8_t* bitmap, unsigned bitsPerRow, unsigned stride,
                        unsigned rows) {
    const uint8_t* end = code + codeBytes;
    for (unsigned row = 0; row < rows; ++row) {
        uint8_t* rowBytes = bitmap + (size_t)row * stride;
        TrnBitWriter writer;
        writer.Init(rowBytes, rowBytes + (bitsPerRow + 7) / 8);
        unsigned value = 0;
        unsigned sum = 0;
        while (sum < bitsPerRow && code < end) {
            unsigned byte = *code++;
            unsigned bits = byte == 255 ? 254 : byte;
            for (unsigned left = bits; left;) {
                unsigned step = left < 31 ? left : 31;
                writer.Write(step, value ? (1u << step) - 1 : 0);
                left -= step;
            }
            if (byte != 255) value ^= 1;
            sum += bits;
        }
        writer.Flush();
        if (sum != bitsPerRow) return false;
    }
    return true;
}
