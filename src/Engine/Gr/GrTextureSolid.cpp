/*
 * Builds one-colour textures and materials, and flat quads to show materials on. The texture
 * functions encode the colour as a single compressed block and reuse it for the levels of a 4 x 4
 * image; GrMaterialCreateSolid wraps such a texture in a one-layer material. GrModelCreateQuad
 * joins a quad geoset to a material supplied by the caller.
 */
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureLocal.h"

// Every DXT level below 4 x 4 takes one block, so one block serves all three levels.
constexpr unsigned SOLID_LEVELS = 3;

HGrTexture GrTextureCreateSolidEx(const uint32_t* color, uint32_t flags) {
    // Sixteen bytes hold the larger of the DXT block sizes; the builder reports the format it
    // chose.
    uint8_t block[16];
    GrFormat format;
    GrBuildSolidColorBlock(*color, &format, block);
    uint8_t* levels[SOLID_LEVELS] = {block, block, block};
    // The table lies on the stack: always copied.
    return GrTextureCreate(levels, format, {4, 4}, SOLID_LEVELS, flags & ~(uint32_t)GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture GrTextureCreateSolid(const uint32_t* color) {
    return GrTextureCreateSolidEx(color, 0);
}

HGrTexture GrTextureCubeCreateSolid(const uint32_t* color, uint32_t flags) {
    uint8_t block[16];
    GrFormat format;
    GrBuildSolidColorBlock(*color, &format, block);
    uint8_t* levels[SOLID_LEVELS] = {block, block, block};
    // The six faces point to the same level table, so one block on the stack serves all of them.
    // That is why the ownership flag is masked off below.
    uint8_t** faces[6] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, {4, 4}, SOLID_LEVELS, flags & ~(uint32_t)GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrMaterial GrMaterialCreateSolid(const uint32_t* color, uint32_t materialFlags, uint32_t textureFlags) {
    constexpr uint32_t TEXOP_LOAD = 0, TEXOP_BLEND = 7;
    HGrTexture texture = GrTextureCreateSolidEx(color, textureFlags);
    // Alpha is the top byte: 0xFFFF0000 is opaque and loads, 0x80FF0000 blends.
    uint32_t texOp = (*color >> 24) == 0xFF ? TEXOP_LOAD : TEXOP_BLEND;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, nullptr, nullptr, nullptr, materialFlags, 0);
    // The material holds its own reference.
    HandleClose(texture);
    return material;
}

HGrMaterial GrMaterialCreateColor(const uint32_t* color) {
    return GrMaterialCreateSolid(color, 0, 0);
}

namespace {

// Position, normal, one set of texture coordinates.
constexpr uint32_t QUAD_FVF = 0x105;

// The member order and sizes must match QUAD_FVF: 12 + 12 + 8 bytes, 32 per vertex.
struct QuadVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

} // namespace

// Selector 1 gives texture coordinates from 0 to 1, with v running against y: 1 at y0 and 0 at y1.
// Other values give -1 to 1, with v rising along y.
HGrGeoset GrGeosetCreateQuad(float x0, float y0, float x1, float y1, float z, unsigned selector) {
    const bool unit = selector == 1;
    const QuadVertex vertices[4] = {
        {{x0, y0, z}, {0, 0, -1}, {unit ? 0.0f : -1.0f, unit ? 1.0f : -1.0f}},
        {{x0, y1, z}, {0, 0, -1}, {unit ? 0.0f : -1.0f, unit ? 0.0f : 1.0f}},
        {{x1, y0, z}, {0, 0, -1}, {1, unit ? 1.0f : -1.0f}},
        {{x1, y1, z}, {0, 0, -1}, {1, unit ? 0.0f : 1.0f}},
    };
    // Both triangles share the edge between vertices 1 and 2 and wind the same way.
    static const uint16_t s_indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, QUAD_FVF, vertices, 6, s_indices, 0);
}

HGrModel GrModelCreateQuad(float x0, float y0, float x1, float y1, float z, unsigned selector, HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreateQuad(x0, y0, x1, y1, z, selector);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // Only the geoset handle was made here; the material handle stays with the caller.
    HandleCloseSafe(geoset);
    return model;
}
