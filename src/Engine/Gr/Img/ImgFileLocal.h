// Inside the file codecs: reading that never leaves the data, writing into the output array, and the checks
// that every codec shares.
#pragma once
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgLocal.h"

namespace IImgFile {

// A file in memory; every read past its end gives zeros, and offsets are 64-bit so that sums of file fields
// cannot wrap.
struct CData {
    const uint8_t* data;
    unsigned bytes;

    bool Holds(uint64_t offset, uint64_t count) const { return offset <= bytes && count <= bytes - offset; }
    uint8_t At(uint64_t offset) const { return offset < bytes ? data[offset] : 0; }
    uint16_t Le16(uint64_t offset) const { return Holds(offset, 2) ? ReadLe16(data + offset) : 0; }
    uint32_t Le32(uint64_t offset) const { return Holds(offset, 4) ? ReadLe32(data + offset) : 0; }
    uint16_t Be16(uint64_t offset) const { return (uint16_t)(At(offset) << 8 | At(offset + 1)); }
    uint32_t Be32(uint64_t offset) const { return Holds(offset, 4) ? ReadBe32(data + offset) : 0; }
};

// What a probe finds: the image a file holds.
struct CProbed {
    GrFormat format;
    ImgDims dims;
    unsigned levels;

    // Hands the image out through a probe's outputs; true.
    bool Report(GrFormat* formatOut, ImgDims* dimsOut, unsigned* levelsOut) const {
        *formatOut = format;
        *dimsOut = dims;
        *levelsOut = levels;
        return true;
    }
    // Whether a reader was given this image (with at most its levels).
    bool Matches(GrFormat otherFormat, ImgDims otherDims, unsigned otherLevels) const {
        return format == otherFormat && dims.x == otherDims.x && dims.y == otherDims.y && otherLevels <= levels;
    }
};

// Logs why a reader refuses a file (the rule that failed) and returns false.
bool Refuse(const char* codec, const char* rule);

// Sizes that a file declares, without the 32-bit wrap of ImgCalcFormatLevelSize.
uint64_t LevelBytes(GrFormat format, ImgDims dims, unsigned level);
inline unsigned BytesPerPixel(GrFormat format) {
    return ImgFmtGetBitCount(format) / 8;
}

// The packed format with these masks; among several, the one of the file's bit count (RGB 888 for 24-bit data
// whose masks XRGB 8888 shares). GR_FORMATS when none fits into bitCount bits.
GrFormat FindFormat(const ImgMasks& masks, unsigned luminance, unsigned bitCount);

// The FourCC of the block formats ("DXT1" to "DXT5", "DXTA", "DXTL", "DXTN"), and back (GR_FORMATS when none).
uint32_t FourCC(GrFormat format);
GrFormat FormatFromFourCC(uint32_t fourCC);

// The writers' output: appended little- or big-endian.
inline void Put8(ImgFileBytes* out, unsigned value) {
    uint8_t byte = (uint8_t)value;
    out->AddBytes(&byte, 1);
}
inline void PutLe16(ImgFileBytes* out, unsigned value) {
    uint8_t bytes[2];
    WriteLe16(bytes, (uint16_t)value);
    out->AddBytes(bytes, 2);
}
inline void PutLe32(ImgFileBytes* out, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    out->AddBytes(bytes, 4);
}
inline void PutBe16(ImgFileBytes* out, unsigned value) {
    Put8(out, value >> 8);
    Put8(out, value);
}
inline void PutBe32(ImgFileBytes* out, uint32_t value) {
    uint8_t bytes[4];
    WriteBe32(bytes, value);
    out->AddBytes(bytes, 4);
}
void PutZeros(ImgFileBytes* out, unsigned count);

// The level-k pixels of a tightly packed uncompressed image: row y starts at y * width * bytes per pixel.
inline uint8_t* Row(uint8_t* bits, ImgDims dims, unsigned bytesPerPixel, unsigned y) {
    return bits + (size_t)y * dims.x * bytesPerPixel;
}
inline const uint8_t* Row(const uint8_t* bits, ImgDims dims, unsigned bytesPerPixel, unsigned y) {
    return bits + (size_t)y * dims.x * bytesPerPixel;
}

} // namespace IImgFile
