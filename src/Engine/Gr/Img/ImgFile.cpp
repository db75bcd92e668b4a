/*
 * Gives the image file codecs common steps: logging a refusal, sizing a mip level, appending zeros
 * and matching a file's pixel description to a GrFormat. Both format lookups answer GR_FORMATS
 * when nothing fits, so callers must test for it.
 */
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFileLocal.h"

namespace {

// The order must follow the GrFormat values from GR_FORMAT_DXT1 on, since both lookups convert by
// index.
constexpr uint32_t s_fourCCs[] = {
    0x31545844, 0x32545844, 0x33545844, 0x34545844, // "DXT1" to "DXT4"
    0x35545844, 0x41545844, 0x4C545844, 0x4E545844, // "DXT5", "DXTA", "DXTL", "DXTN"
};

} // namespace

bool IImgFile::Refuse(const char* codec, const char* rule) {
    LogMsgA(LOG_TYPE_ERROR, "%s file refused: %s fails", codec, rule);
    return false;
}

// Partial blocks count whole: a 5 x 5 DXT1 level takes 8 x 8 texels at 4 bits, 32 bytes.
uint64_t IImgFile::LevelBytes(GrFormat format, ImgDims dims, unsigned level) {
    ImgDims block = ImgFmtGetBlockSize(format);
    uint64_t width = IImg::RoundUp(IImg::DimAtLevel(dims.x, level), block.x);
    uint64_t height = IImg::RoundUp(IImg::DimAtLevel(dims.y, level), block.y);
    return width * height * ImgFmtGetBitCount(format) / 8;
}

GrFormat IImgFile::FindFormat(const ImgMasks& masks, unsigned luminance, unsigned bitCount) {
    GrFormat first = ImgFmtFindByMasks(masks, luminance);
    if (first == GR_FORMATS) return GR_FORMATS;
    if (ImgFmtGetBitCount(first) != bitCount) {
        unsigned kind = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
        for (GrFormat format = first + 1; format < GR_FORMATS; ++format) {
            if (!(ImgFmtClassify(format) & kind) || ImgFmtGetBitCount(format) != bitCount) continue;
            ImgMasks own = ImgFmtGetMasks(format);
            if (own.blue == masks.blue && own.green == masks.green && own.red == masks.red && own.alpha == masks.alpha)
                return format;
        }
    }
    // Without an exact match a narrower first format still passes, say 24 bits for a bitCount of
    // 32; a wider one gives GR_FORMATS.
    return ImgFmtGetBitCount(first) <= bitCount ? first : GR_FORMATS;
}

void IImgFile::PutZeros(ImgFileBytes* out, unsigned count) {
    // The old count, taken before growing, marks where the zeros start.
    unsigned at = out->Count();
    out->SetCount(at + count);
    std::memset(out->Ptr() + at, 0, count);
}

uint32_t IImgFile::FourCC(GrFormat format) {
    ASSERT(format >= GR_FORMAT_DXT1 && format <= GR_FORMAT_DXTN);
    return s_fourCCs[format - GR_FORMAT_DXT1];
}

GrFormat IImgFile::FormatFromFourCC(uint32_t fourCC) {
    for (unsigned i = 0; i < sizeof s_fourCCs / sizeof s_fourCCs[0]; ++i)
        if (s_fourCCs[i] == fourCC) return GR_FORMAT_DXT1 + i;
    return GR_FORMATS;
}
