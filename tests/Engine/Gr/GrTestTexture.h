// The texture tests' device, and the steps of a back end that takes a texture: register its id, ask its kind,
// description and format, copy its levels.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTextureLocal.h"

// What a back end learnt of a texture.
struct GrTestUpload {
    unsigned type = 0;
    unsigned size[2] = {};
    unsigned levels = 0;
    uint32_t flags = 0;
    uint32_t format = GR_FORMATS;
};

class GrTextureTestBase : public GrDeviceTestBase {
protected:
    void SetUp() override {
        GrTextureSetModifyBudget(true);
        GrTextureResetModifyCount();
        GrDeviceTestBase::SetUp();
    }

    static CIGrTextureData* Data(HGrTexture texture) { return IGrTextureResolve(texture)->m_data; }
    static CIGrTexture2dData* Data2d(HGrTexture texture) { return static_cast<CIGrTexture2dData*>(Data(texture)); }
    static unsigned Id(HGrTexture texture) { return IGrTextureGetId(IGrTextureResolve(texture)); }

    // The back end keeps a copy from now on, so it hears of changes (DDI_CMD_DESTROY_ID and DDI_CMD_TEXTURE_CHANGED).
    GrTestUpload Describe(unsigned id) {
        GrTestUpload upload;
        Slots()->GrDdiRegisterId(index, DDI_ID_TEXTURE, id);
        upload.type = Slots()->GrDdiTextureGetType(id);
        Slots()->GrDdiTextureGetInfo(id, upload.size, &upload.levels, &upload.flags);
        unsigned bits = 0;
        EXPECT_TRUE(Slots()->GrDdiTextureGetFormat(id, 0, &upload.format, &bits));
        return upload;
    }
    GrTestUpload Describe(HGrTexture texture) { return Describe(Id(texture)); }

    // Level of a 2-D texture (DdiTextureBlt) or a cube face (DdiTextureCubeBlt) as the back end receives it, tightly
    // packed.
    std::vector<uint8_t> ReadLevel(unsigned id, unsigned level, GrFormat format, ImgDims size, unsigned face = 6) {
        std::vector<uint8_t> bytes(ImgCalcFormatLevelSize(format, size, 0));
        unsigned pitch =
            (unsigned)(bytes.size() / ((size.y + ImgFmtGetBlockSize(format).y - 1) / ImgFmtGetBlockSize(format).y));
        if (face < 6)
            Slots()->DdiTextureCubeBlt(id, face, bytes.data(), format, pitch, level);
        else
            Slots()->DdiTextureBlt(id, bytes.data(), format, pitch, level);
        return bytes;
    }
    std::vector<uint8_t> ReadLevel(HGrTexture texture, unsigned level, GrFormat format, ImgDims size) {
        return ReadLevel(Id(texture), level, format, size);
    }
};

// The bytes of one level of an image in memory.
inline std::vector<uint8_t> LevelBytes(uint8_t* const* bits, GrFormat format, ImgDims size, unsigned level) {
    return {bits[level], bits[level] + ImgCalcFormatLevelSize(format, size, level)};
}

// A full chain in one image block; level 0 from a seed, the rest generated.
inline uint8_t** SeededImage(GrFormat format, ImgDims size, unsigned seed, unsigned levels = 0) {
    if (!levels) levels = ImgCalcLevelCount(size);
    uint8_t** bits = ImgMemAlloc(format, size, levels, nullptr);
    uint32_t state = seed;
    for (size_t i = 0; i < ImgCalcFormatLevelSize(format, size, 0); ++i) {
        state = state * 1664525 + 1013904223;
        bits[0][i] = (uint8_t)(state >> 24);
    }
    if (levels > 1) ImgMipGenerate(bits, format, size, nullptr, 1, levels);
    return bits;
}
