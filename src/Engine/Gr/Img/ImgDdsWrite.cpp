/*
 * Writes a plain DDS file, a header of fixed size followed by the levels from largest to smallest
 * with no gaps. The total size is checked first, so a refused image leaves the output untouched;
 * then the header is derived from the format's class bits and the level data is copied unchanged.
 */
#include "Engine/Gr/Img/ImgDdsLocal.h"

using namespace IImgDds;

bool ImgDdsWrite(const uint8_t* const* levelTable, const uint32_t*, GrFormat format, ImgDims dims, unsigned levels,
                 ImgFileBytes* output) {
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED)) return false;
    uint64_t total = FILE_HEADER_BYTES;
    for (unsigned k = 0; k < levels; ++k)
        total += ImgCalcFormatLevelSize(format, dims, k);
    if (total >= MAX_ALLOC) return false;

    const unsigned classes = ImgFmtClassify(format);
    const bool compressed = classes & IMG_FMT_COMPRESSED;
    uint32_t flags = compressed ? FLAG_CAPS | FLAG_HEIGHT | FLAG_WIDTH | FLAG_PIXEL_FORMAT | FLAG_LINEAR_SIZE
                                : FLAG_CAPS | FLAG_HEIGHT | FLAG_WIDTH | FLAG_PITCH | FLAG_PIXEL_FORMAT;
    uint32_t caps = CAPS_TEXTURE;
    if (levels > 1) {
        flags |= FLAG_MIP_COUNT;
        caps |= CAPS_MIP_MAP | CAPS_COMPLEX;
    }
    // Compressed formats are named by a FourCC, the others by masks. PF_ALPHA stands for alpha and
    // nothing else; alpha beside colour or luminance is PF_ALPHA_PIXELS, and the reader drops the
    // colour masks when it sees PF_ALPHA.
    uint32_t pixelFlags;
    if (compressed)
        pixelFlags = PF_FOURCC;
    else if (classes & IMG_FMT_BUMP)
        pixelFlags = PF_BUMP;
    else if ((classes & IMG_FMT_ALPHA) && !(classes & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
        pixelFlags = PF_ALPHA;
    else
        pixelFlags = (classes & IMG_FMT_COLOR ? PF_RGB : 0u) | (classes & IMG_FMT_ALPHA ? PF_ALPHA_PIXELS : 0u) |
                     (classes & IMG_FMT_LUMINANCE ? PF_LUMINANCE : 0u);

    output->SetCount((unsigned)total);
    uint8_t* out = output->Ptr();
    // Fields that aren't set below have to read as zero, such as the second caps word, which would
    // otherwise mark a cube map or volume.
    std::memset(out, 0, FILE_HEADER_BYTES);
    WriteLe32(out, MAGIC);
    WriteLe32(out + AT_SIZE, HEADER_SIZE);
    WriteLe32(out + AT_FLAGS, flags);
    WriteLe32(out + AT_HEIGHT, dims.y);
    WriteLe32(out + AT_WIDTH, dims.x);
    // Rows are packed without padding: 5 pixels of 24 bits give a pitch of 15.
    WriteLe32(out + AT_PITCH, compressed ? ImgCalcFormatLevelSize(format, dims, 0)
                                         : (uint32_t)((uint64_t)ImgFmtGetBitCount(format) * dims.x / 8));
    // Zero goes with the missing FLAG_MIP_COUNT; the reader refuses the flag with a count of zero.
    WriteLe32(out + AT_MIP_COUNT, levels > 1 ? levels : 0);
    WriteLe32(out + AT_PF_SIZE, PIXEL_FORMAT_SIZE);
    WriteLe32(out + AT_PF_FLAGS, pixelFlags);
    if (compressed) {
        WriteLe32(out + AT_FOURCC, IImgFile::FourCC(format));
    } else {
        ImgMasks masks = ImgFmtGetMasks(format);
        WriteLe32(out + AT_BIT_COUNT, ImgFmtGetBitCount(format));
        WriteLe32(out + AT_RED_MASK, masks.red);
        WriteLe32(out + AT_GREEN_MASK, masks.green);
        WriteLe32(out + AT_BLUE_MASK, masks.blue);
        WriteLe32(out + AT_ALPHA_MASK, masks.alpha);
    }
    WriteLe32(out + AT_CAPS, caps);

    uint8_t* at = out + FILE_HEADER_BYTES;
    for (unsigned k = 0; k < levels; ++k) {
        unsigned size = ImgCalcFormatLevelSize(format, dims, k);
        std::memcpy(at, levelTable[k], size);
        at += size;
    }
    return true;
}
