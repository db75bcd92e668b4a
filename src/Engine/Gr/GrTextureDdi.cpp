// What a back end asks of textures while it executes: description, format, kind and texels, by DDI id.
#include <algorithm>

#include "Engine/Gr/GrTextureLocal.h"

// The result is used without a test, so the id must be live. Where it may not be, IGrIdIsLive has
// to be asked first, as DdiTextureBltLevels does.
static CIGrTextureData& Lookup(unsigned textureId) {
    return *static_cast<CIGrTextureData*>(IGrIdLookup(DDI_ID_TEXTURE, textureId));
}

// Formats to try after a texture's own, by format: bump maps have their twin at most, luminance tries AL 88
// first, formats without alpha prefer 16-bit colour, formats with alpha keep alpha.
namespace {

// The longest list has ten formats, which with the end mark fills the array. Rows are picked by
// the format's value, so their order must follow GrFormat, and each must contain the end mark or
// the search would run out of its row.
struct Fallbacks {
    GrFormat format[11]; // ends at GR_FORMATS
};

constexpr GrFormat END = GR_FORMATS;
constexpr GrFormat A8888 = GR_FORMAT_ARGB8888, X8888 = GR_FORMAT_XRGB8888, A4444 = GR_FORMAT_ARGB4444,
                   A1555 = GR_FORMAT_ARGB1555, R888 = GR_FORMAT_RGB888, R565 = GR_FORMAT_RGB565,
                   R555 = GR_FORMAT_RGB555, AL88 = GR_FORMAT_AL88, DXT3 = GR_FORMAT_DXT3, DXT5 = GR_FORMAT_DXT5,
                   B8888 = GR_FORMAT_ABGR8888, B888 = GR_FORMAT_BGR888, UV88 = GR_FORMAT_UV88;

// A name may repeat, harmlessly; RGB 555 offers RGB 565 once.
constexpr Fallbacks s_fallbacks[GR_FORMATS] = {
    {{A4444, B8888, END}},                                                    // ARGB 8888
    {{R565, R555, A1555, A4444, R888, A8888, B888, B8888, END}},              // XRGB 8888
    {{A8888, B8888, END}},                                                    // ARGB 4444
    {{A4444, A8888, B8888, END}},                                             // ARGB 1555
    {{A8888, R565, R555, A1555, A4444, B888, B8888, END}},                    // RGB 888
    {{R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}},             // RGB 565
    {{A1555, R565, A4444, R888, X8888, A8888, B888, B8888, END}},             // RGB 555
    {{R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}},       // R 32F
    {{AL88, A4444, A8888, B8888, END}},                                       // AL 88
    {{AL88, A4444, A8888, B8888, END}},                                       // AL 44
    {{AL88, A4444, A8888, B8888, END}},                                       // AL 8
    {{AL88, R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}}, // L 8
    {{A4444, A8888, B8888, END}},                                             // A 8
    {{A1555, A4444, A8888, B8888, END}},                                      // P 8
    {{UV88, END}},                                                            // VU 88
    {{DXT3, A1555, A4444, A8888, B8888, END}},                                // DXT1
    {{A4444, A8888, B8888, END}},                                             // DXT2
    {{A4444, A8888, B8888, END}},                                             // DXT3
    {{A4444, A8888, B8888, END}},                                             // DXT4
    {{A4444, A8888, B8888, END}},                                             // DXT5
    {{DXT5, A4444, A8888, B8888, END}},                                       // DXTA
    {{R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}},       // DXTL
    {{R565, R555, A1555, A4444, R888, X8888, A8888, B8888, END}},             // DXTN
    {{R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}},       // INTZ
    {{A4444, A8888, B8888, END}},                                             // ABGR 8888
    {{R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888, END}},       // BGR 888
    {{END}},                                                                  // UV 88
};

} // namespace

// Attempt 0 is the format itself and attempt n the nth entry of its row. For ARGB 1555, attempts 1
// to 3 give ARGB 4444, ARGB 8888 and ABGR 8888, and from 4 on the answer is GR_FORMATS.
GrFormat GrTextureFormatFallback(GrFormat format, unsigned n) {
    ASSERT(format < GR_FORMATS);
    if (!n) return format;
    const GrFormat* list = s_fallbacks[format].format;
    // Walks up to the end mark instead of indexing by n directly, so a large n cannot read beyond
    // the row.
    for (unsigned i = 0; list[i] != END; ++i) {
        if (i == n - 1) return list[i];
    }
    return END;
}

// For 2-D textures this is allowed only under the conditions asserted in
// CIGrTexture2dData::ReleaseBits; the texels are read from the file again when next needed.
void GrDdiTextureReleaseBits(unsigned textureId) {
    Lookup(textureId).ReleaseBits();
}

// Belongs before the questions about format and texels: this call finishes a pending load, runs
// queued modifications and clears m_invalidated. Asked earlier, the format could still be the
// placeholder's DXT1.
void GrDdiTextureGetInfo(unsigned textureId, unsigned size[2], unsigned* levels, uint32_t* flags) {
    Lookup(textureId).GetInfo(size, levels, flags);
}

// A back end counts attempt up from 0 until it finds a format it supports or gets false. On false
// the list is used up, format is GR_FORMATS and bitsPerPixel is 0.
bool GrDdiTextureGetFormat(unsigned textureId, unsigned attempt, uint32_t* format, unsigned* bitsPerPixel) {
    GrFormat candidate = GrTextureFormatFallback(Lookup(textureId).GetFormat(), attempt);
    *format = candidate;
    *bitsPerPixel = candidate < GR_FORMATS ? ImgFmtGetBitCount(candidate) : 0;
    return candidate < GR_FORMATS;
}

unsigned GrDdiTextureGetType(unsigned textureId) {
    return Lookup(textureId).GetType();
}

// Unlike the other questions, this one may be asked of an id whose texture is gone.
bool GrDdiTextureIsValid(unsigned textureId) {
    return IGrIdIsLive(DDI_ID_TEXTURE, textureId);
}

// Converts one level into the back end's memory; a conversion through ARGB 8888 is reported as slow.
static void BltLevel(void* dest, uint32_t destFormat, unsigned destPitch, const uint8_t* bits, GrFormat format,
                     ImgDims size, const char* caller) {
    // ImgBltLevels works on level tables, so the single destination becomes a table of one entry,
    // and the address of bits serves as the source table.
    uint8_t* destLevels[1] = {static_cast<uint8_t*>(dest)};
    unsigned passes;
    ImgBltLevels(destLevels, nullptr, destFormat, &destPitch, &bits, nullptr, format, nullptr, size, 1, 0, &passes);
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, caller, destFormat, format, 0);
}

// The destination must have room for the level at destPitch; the texels are converted to
// destFormat on the way. The caller is expected to have asked GetInfo before, since a pending load
// is not waited for here.
void DdiTextureBlt(unsigned textureId, void* dest, uint32_t destFormat, unsigned destPitch, unsigned level) {
    CIGrTextureData& data = Lookup(textureId);
    ASSERT(data.GetType() == DDI_TEXTURE_2D);
    const uint8_t* bits;
    GrFormat format;
    ImgDims size;
    static_cast<CIGrTexture2dData&>(data).GetLevel(level, &bits, &format, &size);
    // GetLevel gave GR_FORMATS here, which cannot be converted from, so format has to be replaced
    // together with bits. The same block serves each level: 4 x 4 for level 0, 2 x 2 for level 1
    // and 1 x 1 from level 2 on.
    if (!bits) {
        bits = g_grTexturePlaceholder;
        format = GR_FORMAT_DXT1;
        size = {std::min(size.x, 4u), std::min(size.y, 4u)};
    }
    BltLevel(dest, destFormat, destPitch, bits, format, size, "DdiTextureBlt()");
}

// Refreshes a rectangle in a copy the back end already holds, over levelCount levels, in contrast
// to DdiTextureBlt, which fills one whole level.
void DdiTextureBltLevels(unsigned textureId, void* const* destLevels, uint32_t destFormat, const unsigned destPos[2],
                         const unsigned destSize[2], const unsigned* destPitches, const unsigned sourceRect[4],
                         unsigned levelCount) {
    // The texture may be gone since the changed rectangle was sent.
    if (!IGrIdIsLive(DDI_ID_TEXTURE, textureId)) return;
    CIGrTextureData& data = Lookup(textureId);
    ASSERT(data.GetType() == DDI_TEXTURE_2D);
    ASSERT(!data.IsRenderTarget());
    CIGrTexture2dData& data2d = static_cast<CIGrTexture2dData&>(data);
    // The texels may have been released after the back end took its first copy, so they are
    // fetched again before the test below.
    data2d.RestoreBits();
    // No placeholder is put in here: without texels the back end's copy stays as it is.
    if (!data2d.m_bits) return;
    unsigned passes;
    ImgBlt(reinterpret_cast<uint8_t* const*>(destLevels), nullptr, destFormat, {destPos[0], destPos[1]},
           {destSize[0], destSize[1]}, destPitches, data2d.m_bits, nullptr, data2d.m_format,
           {sourceRect[0], sourceRect[1], sourceRect[2], sourceRect[3]}, data2d.m_size, nullptr, levelCount, 0,
           &passes);
    // More than one pass means the two formats have no direct conversion, which is reported with
    // both formats so that the slow pair can be found.
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, "DdiTextureBlt()", destFormat, data2d.m_format, 0);
}

// Faces are numbered 0 to 5 in the order of the table given at creation.
void DdiTextureCubeBlt(unsigned textureId, unsigned face, void* dest, uint32_t destFormat, unsigned destPitch,
                       unsigned level) {
    CIGrTextureData& data = Lookup(textureId);
    ASSERT(data.GetType() == DDI_TEXTURE_CUBE);
    ASSERT(!data.IsRenderTarget());
    ASSERT(face < 6);
    CIGrTextureCubeData& cube = static_cast<CIGrTextureCubeData&>(data);
    const uint8_t* bits = nullptr;
    GrFormat format = GR_FORMAT_DXT1;
    // Starts out describing the placeholder, with sides 4, 2 and then 1, and is overwritten below
    // if the cube has texels.
    ImgDims size = {level < 3 ? 4u >> level : 1u, level < 3 ? 4u >> level : 1u};
    if (cube.m_bits) {
        // Levels past the last have no entry in the face's table, so reading one would run off its
        // end.
        ASSERT(level < cube.m_levels);
        bits = cube.m_bits[face][level];
        format = cube.m_format;
        // The max keeps a side at 1 once the shift has used it up: 4 >> 3 is 0, but the level is
        // still one texel wide.
        size = {std::max(cube.m_size.x >> level, 1u), std::max(cube.m_size.y >> level, 1u)};
        // A face's table may lack this level, in which case format and size must describe the
        // placeholder block again, not the cube.
        if (!bits) {
            format = GR_FORMAT_DXT1;
            size = {std::min(size.x, 4u), std::min(size.y, 4u)};
        }
    }
    // Covers both a cube without any texels and a single missing level; in either case format and
    // size already fit the block.
    if (!bits) bits = g_grTexturePlaceholder;
    BltLevel(dest, destFormat, destPitch, bits, format, size, "DdiTextureCubeBlt()");
}
