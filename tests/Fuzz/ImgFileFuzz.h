// The image file codecs under fuzzing: a probe and its reader run as the image loader runs them, on the exact
// input (so a read past its end shows under the sanitizer); an image that reads is written again where the
// codec writes its format, and the written file must probe to the same image.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFile.h"

namespace img_fuzz {

using Probe = bool (*)(const uint8_t*, unsigned, GrFormat*, ImgDims*, unsigned*);
using Reader = bool (*)(const uint8_t*, unsigned, GrFormat, ImgDims, unsigned, uint8_t* const*, uint32_t*);
using Writer = bool (*)(const uint8_t* const*, const uint32_t*, GrFormat, ImgDims, unsigned, ImgFileBytes*);

inline void Check(bool holds) {
    if (!holds) abort();
}

// Images the loader would refuse (a chain past MAX_LEVEL_COUNT - 1 levels), and very large ones, are not read:
// they would only slow the run.
constexpr uint64_t MAX_PIXELS = 1u << 18;

inline void Run(const uint8_t* data, size_t size, Probe probe, Reader reader, Writer writer) {
    if (size > (1u << 24)) return;
    GrFormat format;
    ImgDims dims;
    unsigned levels;
    if (!probe(data, (unsigned)size, &format, &dims, &levels)) return;
    Check(format < GR_FORMATS && dims.x && dims.y && levels);
    unsigned chain = ImgCalcLevelCount(dims);
    Check(levels <= chain);
    if (chain >= MAX_LEVEL_COUNT || (uint64_t)dims.x * dims.y > MAX_PIXELS) return;

    bool paletted = ImgFmtClassify(format) & IMG_FMT_PALETTED;
    uint32_t* palette = nullptr;
    uint8_t** bits = ImgMemAlloc(format, dims, levels, paletted ? &palette : nullptr);
    if (reader(data, (unsigned)size, format, dims, levels, bits, palette)) {
        ImgFileBytes written;
        if (writer(bits, palette, format, dims, levels, &written)) {
            GrFormat again;
            ImgDims againDims;
            unsigned againLevels;
            Check(probe(written.Ptr(), written.Count(), &again, &againDims, &againLevels));
            Check(again == format && againDims.x == dims.x && againDims.y == dims.y && againLevels == levels);
        }
    }
    MemFree(bits);
}

} // namespace img_fuzz
