/*
 * Reads DDS files: plain images, cube maps and the header of volumes. Parse checks the header and
 * settles the format, the size, the number of usable levels and where the data starts; the probe
 * reports that result, and the readers compare it with what the caller asks for before CopyLevels
 * moves the data. Level bytes are copied as they are stored, without conversion.
 */
#include "Engine/Gr/Img/ImgDdsLocal.h"

using namespace IImgDds;
using IImgFile::CData;

namespace {

struct CHeader {
    IImgFile::CProbed image;
    unsigned kind;
    uint64_t dataStart;
};

// A FourCC decides the format alone; otherwise the bit count and channel masks are matched against
// the known formats. Parse treats GR_FORMATS as no match.
GrFormat PixelFormat(const CData& file) {
    uint32_t flags = file.Le32(AT_PF_FLAGS), fourCC = file.Le32(AT_FOURCC), bitCount = file.Le32(AT_BIT_COUNT);
    if (fourCC) return IImgFile::FormatFromFourCC(fourCC);
    uint32_t red = file.Le32(AT_RED_MASK), green = file.Le32(AT_GREEN_MASK);
    if (flags & PF_BUMP) return bitCount == 16 && red == 0xFF && green == 0xFF00 ? GR_FORMAT_VU88 : GR_FORMATS;
    ImgMasks masks = {file.Le32(AT_BLUE_MASK), green, red, 0};
    // Luminance is described by the red mask alone, and an alpha-only format by none of the colour
    // masks, so whatever the file holds in the others must not take part in the match.
    if (flags & (PF_ALPHA | PF_LUMINANCE)) masks.blue = masks.green = 0;
    if (flags & PF_ALPHA) masks.red = 0;
    if (flags & (PF_ALPHA_PIXELS | PF_ALPHA)) masks.alpha = file.Le32(AT_ALPHA_MASK);
    return IImgFile::FindFormat(masks, flags & PF_LUMINANCE, bitCount);
}

bool Parse(const CData& file, CHeader* header) {
    if (file.bytes < FILE_HEADER_BYTES || file.Le32(0) != MAGIC) return false;
    uint32_t size = file.Le32(AT_SIZE), flags = file.Le32(AT_FLAGS), mipCount = file.Le32(AT_MIP_COUNT);
    const uint32_t required = FLAG_HEIGHT | FLAG_WIDTH | FLAG_PIXEL_FORMAT;
    if ((size != OLD_HEADER_SIZE && size < HEADER_SIZE) || (flags & required) != required ||
        ((flags & FLAG_MIP_COUNT) && !mipCount) || file.Le32(AT_PF_SIZE) != PIXEL_FORMAT_SIZE)
        return false;
    // The FourCC flag and a nonzero code have to come together; either one without the other is
    // refused.
    if (!(file.Le32(AT_PF_FLAGS) & PF_FOURCC) != !file.Le32(AT_FOURCC)) return false;

    uint32_t caps2 = file.Le32(AT_CAPS2);
    unsigned kind = IMG_DDS_PLAIN;
    if (caps2 & CAPS2_CUBE) {
        // A cube map is accepted only with all six faces, since the readers have no way to report
        // a missing one.
        if ((caps2 & CAPS2_FACES) != CAPS2_FACES) return false;
        kind = IMG_DDS_CUBE;
    } else if (caps2 & CAPS2_VOLUME) {
        kind = IMG_DDS_VOLUME;
    }
    GrFormat format = PixelFormat(file);
    ImgDims dims = {file.Le32(AT_WIDTH), file.Le32(AT_HEIGHT)};
    if (format == GR_FORMATS || !dims.x || !dims.y) return false;

    // As many levels as the data holds (of every face), at most the full chain.
    unsigned levels = (flags & FLAG_MIP_COUNT) ? mipCount : 1, chain = ImgCalcLevelCount(dims);
    if (levels > chain) levels = chain;
    // The header size doesn't include the 4 magic bytes: a header of 124 puts the data at 128, an
    // old one of 120 at 124.
    uint64_t dataStart = (uint64_t)size + 4, faces = kind == IMG_DDS_CUBE ? CUBE_FACES : 1;
    // Drops the smallest level until the rest fits. A DXT1 image of 8 x 8 has levels of 32, 8, 8
    // and 8 bytes; with 40 bytes of data, 4 levels (56) and 3 (48) fail and 2 (40) remain. Zero
    // means that not even the largest level is there.
    for (; levels; --levels) {
        uint64_t total = 0;
        for (unsigned k = 0; k < levels; ++k)
            total += IImgFile::LevelBytes(format, dims, k);
        if (dataStart + faces * total <= file.bytes) break;
    }
    if (!levels) return false;
    *header = {{format, dims, levels}, kind, dataStart};
    return true;
}

// Copies the levels one after the other from *offset.
bool CopyLevels(const CData& file, uint64_t* offset, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable) {
    for (unsigned k = 0; k < levels; ++k) {
        unsigned size = ImgCalcFormatLevelSize(format, dims, k);
        if (!file.Holds(*offset, size)) return IImgFile::Refuse("DDS", "offset + size <= bytes");
        std::memcpy(levelTable[k], file.data + *offset, size);
        *offset += size;
    }
    return true;
}

} // namespace

bool ImgDdsProbe(const uint8_t* data, unsigned bytes, GrFormat* format, ImgDims* dims, unsigned* levels,
                 unsigned* kind) {
    CHeader header;
    if (!Parse({data, bytes}, &header)) return false;
    if (kind) *kind = header.kind;
    return header.image.Report(format, dims, levels);
}

// The kind isn't checked, so a cube map gives its first face. DDS data has no palette here, and
// the caller must pass null for it.
bool ImgDdsRead(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                uint8_t* const* levelTable, uint32_t* palette) {
    ASSERT(!palette);
    CData file = {data, bytes};
    CHeader header;
    if (!Parse(file, &header) || !header.image.Matches(format, dims, levels))
        return IImgFile::Refuse("DDS", "ImgDdsProbe");
    uint64_t offset = header.dataStart;
    return CopyLevels(file, &offset, format, dims, levels, levelTable);
}

bool ImgDdsReadCube(const uint8_t* data, unsigned bytes, GrFormat format, ImgDims dims, unsigned levels,
                    uint8_t** const* faceTable) {
    CData file = {data, bytes};
    CHeader header;
    if (!Parse(file, &header) || !header.image.Matches(format, dims, levels) || header.kind != IMG_DDS_CUBE)
        return IImgFile::Refuse("DDS", "ImgDdsProbe");
    // CopyLevels advances this offset, so each face goes on where the last one stopped.
    uint64_t offset = header.dataStart;
    for (unsigned face = 0; face < CUBE_FACES; ++face) {
        if (!CopyLevels(file, &offset, format, dims, levels, faceTable[face])) return false;
    }
    return true;
}
