/*
 * Copies the first level's bytes to output unchanged, with no header, and refuses multiple levels,
 * paletted formats and format values out of range.
 */
#include "Engine/Gr/Img/ImgFileLocal.h"

bool ImgRawWrite(const uint8_t* const* levelTable, const uint32_t*, GrFormat format, ImgDims dims, unsigned levels,
                 ImgFileBytes* output) {
    if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED)) return false;
    unsigned bytes = ImgCalcFormatLevelSize(format, dims, 0);
    output->SetCount(bytes);
    std::memcpy(output->Ptr(), levelTable[0], bytes);
    return true;
}
