/*
 * Connects the general converter interface to procedures that work on DXT blocks. Convert bundles
 * its arguments and hands them, with the converter's formats and flags, to the stored procedure;
 * the two encode helpers turn texels into stored block bytes for such procedures.
 */
#include "Engine/Gr/Img/ImgDxtLocal.h"

using namespace IImgDxt;

CDxtConverter::CDxtConverter(GrFormat destFormat, GrFormat sourceFormat, unsigned flags, DxtProc proc)
    : ImgConverter(destFormat, sourceFormat, flags), m_proc(proc) {}

void CDxtConverter::Convert(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destInverse, unsigned destPitch,
                            const uint8_t* source, const uint32_t* sourcePalette, unsigned sourcePitch,
                            ImgDims size) const {
    m_proc({dest, destPalette, destInverse, destPitch, source, sourcePalette, sourcePitch, size}, *this);
}

void IImgDxt::EncodeDxt1(uint8_t* block, uint32_t texels[16], unsigned alphaEnc, unsigned colourMode) {
    uint32_t words[4];
    unsigned resultCount = 0;
    ImgDxtEncodeBlock(words, &resultCount, texels, alphaEnc, colourMode);
    // An alpha mode that adds an alpha block would give 4 words and run over the 8-byte DXT1
    // block.
    ASSERT(resultCount == 2);
    StoreWords(block, words, resultCount);
}

void IImgDxt::Encode(uint8_t* block, uint32_t texels[16], Encoding encoding) {
    uint32_t words[4];
    unsigned resultCount = 0;
    ImgDxtEncodeBlock(words, &resultCount, texels, encoding.alpha, encoding.colour);
    StoreWords(block, words, resultCount);
}
