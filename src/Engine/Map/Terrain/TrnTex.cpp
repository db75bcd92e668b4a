// The texturing state: lighting, colour and shiny settings, the device's light and shiny constants, and the
// finished chunk textures installed with their materials.
// FIXME: the lighting setters requeue the live chunks (relight) once something sets them after the import.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "TerrainMaterials.h"

using namespace ITerrain;

void TrnTexInit(TexState* tex) {
    tex->altMaterial = 0;
    tex->displayMode = 0;
    tex->quality = s_trn.s_prefs.texQuality;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->baseColor = 0;
    tex->elevation = 0.6981317f;
    tex->lightDir[0] = 0.76604444f;
    tex->lightDir[1] = 0;
    tex->lightDir[2] = 0.64278764f;
    tex->normalScale = 1.0f;
    tex->shinyHeight = tex->shinyScale = tex->shinyStrength = 0;
    tex->tileNameCount = 0;
    MemZero(tex->shadowBitmap, sizeof tex->shadowBitmap);
    tex->random.Seed(0);
    tex->cornerChunk[0] = tex->cornerChunk[1] = -1;
    tex->loResBuffer = nullptr;
    tex->atlas.texture = nullptr;
    tex->solidTexture = tex->overlayTexture = tex->shinyTexture = nullptr;
    tex->fourthLayerLogged = false;
}

void TrnTexFree(TexState* tex) {
    TrnTexFreePending(tex);
    tex->shinyName.Free();
    tex->lightMap.Free();
    tex->tileNames.Free();
    tex->tileColors.Free();
    TrnAtlasFree(&tex->atlas);
    HGrTexture* textures[3] = {&tex->solidTexture, &tex->overlayTexture, &tex->shinyTexture};
    for (HGrTexture* texture : textures) {
        HandleCloseSafe(*texture);
        *texture = nullptr;
    }
}

void TrnTexSetQuality(TexState* tex, unsigned quality) {
    tex->quality = quality;
}

void TrnTexSetAmbient(TexState* tex, float value) {
    tex->ambient = value;
}

void TrnTexSetDiffuse(TexState* tex, float value) {
    tex->diffuse = value;
}

void TrnTexSetElevation(TexState* tex, float angle) {
    tex->elevation = angle;
    tex->lightDir[0] = std::cos(angle);
    tex->lightDir[1] = 0;
    tex->lightDir[2] = std::sin(angle);
}

void TrnTexSetBaseColor(TexState* tex, uint16_t color) {
    tex->baseColor = (uint32_t)color << 16 | color;
}

// Bright base colours are dimmed to at most 0.15 of full: the colour half of every light block adds to the ground.
void TrnTexSetBaseColorRgb(TexState* tex, const uint8_t bgr[3]) {
    unsigned top = bgr[0] > bgr[1] ? bgr[0] : bgr[1];
    top = top > bgr[2] ? top : bgr[2];
    float m = top / 255.0f;
    unsigned v[3];
    for (unsigned i = 0; i < 3; ++i)
        v[i] = m > 0.15f ? (unsigned)std::lround(bgr[i] * (0.15f / m)) : bgr[i];
    unsigned red = (v[2] * 31 + 128) / 255, green = (v[1] * 63 + 128) / 255, blue = (v[0] * 31 + 128) / 255;
    TrnTexSetBaseColor(tex, (uint16_t)(red << 11 | green << 5 | blue));
}

static void SetConstant(const char* name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMaterialConstantRegister(name), value);
}

// A shiny height of 0 leaves the height fade at 0 instead of dividing by it.
void TrnTexSetShiny(TexState* tex, const char16_t* name, float strength, float scale, float normalScale, float height) {
    tex->shinyStrength = strength;
    tex->shinyScale = scale;
    tex->normalScale = normalScale;
    tex->shinyHeight = height;
    tex->shinyName.Trunc(0);
    HandleCloseSafe(tex->shinyTexture);
    tex->shinyTexture = nullptr;
    if (name) {
        for (const char16_t* at = name; tex->shinyName.Add(*at), *at; ++at) {
        }
        if (PropIsInteractive()) tex->shinyTexture = GrTextureLoad(name, 0);
    }
    if (!GrDeviceExists()) return;
    float inverse = scale ? 1 / scale : 0, fade = height ? -1 / (2 * height) : 0;
    SetConstant("trnShinyScale", inverse, inverse, inverse, inverse);
    SetConstant("trnShinyStrength", strength, strength, strength, strength);
    SetConstant("trnShinyHeight", fade, 0, 0, 0);
    SetConstant("trnNScale", normalScale, 0, 0, 0);
    SetConstant("trnConst0", 1, 0, 0, 0);
    SetConstant("trnShinyStep", -0.472f, 17.857141f, -2, 3);
}

void TrnTexSetTileNames(TexState* tex, unsigned count, const char16_t* names, unsigned chars) {
    tex->tileNameCount = count;
    tex->tileNames.SetCountExact(chars);
    if (chars) MemCopy(tex->tileNames.Ptr(), names, chars * sizeof(char16_t));
    // Only the interactive context draws, so only it reads the tile textures.
    if (PropIsInteractive()) TrnTexSetTileTextures(tex, count, tex->tileNames.Ptr());
}

// Re-textures the live chunks; the flush before keeps running tasks from finishing in the old mode.
void TrnSetDisplayMode(Terrain* terrain, unsigned mode) {
    TrnCheck(terrain);
    if (mode == terrain->m_tex.displayMode) return;
    TrnFlushTasks(terrain);
    terrain->m_tex.displayMode = mode;
    TrnRequeueRect(terrain, terrain->m_update.m_activeRect, 1);
    TrnFlushTasks(terrain);
}

void TrnSetOverlayTexture(Terrain* terrain, HGrTexture texture) {
    TrnCheck(terrain);
    TexState* tex = &terrain->m_tex;
    HandleCloseSafe(tex->overlayTexture);
    tex->overlayTexture = texture ? (HGrTexture)HandleDuplicate(texture) : nullptr;
    TrnRequeueRect(terrain, terrain->m_update.m_activeRect, 1);
}

const uint16_t* TrnGetTileColors(Terrain* terrain, unsigned* count) {
    TrnCheck(terrain);
    *count = terrain->m_tex.tileColors.Count();
    return terrain->m_tex.tileColors.Ptr();
}

// The constants belong to the device, so every terrain is drawn with the last light set.
void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity,
                 const float dir[3]) {
    float a[3], b[3];
    for (unsigned ch = 0; ch < 3; ++ch) {
        unsigned byte = 2 - ch; // red, green, blue from blue, green, red
        a[ch] = ambient[byte] * ambientIntensity / 255;
        float lit = a[ch] + diffuse[byte] * diffuseIntensity * dir[2] / 255;
        b[ch] = lit < 1 ? lit : 1;
    }
    if (!GrDeviceExists()) return;
    SetConstant("lightAmbient", a[0], a[1], a[2], 1);
    SetConstant("lightDiffusePlusAmbient", b[0], b[1], b[2], 1);
}

void TrnTexFreePending(TexState* tex) {
    tex->lightMap.Trunc(0);
    if (tex->loResBuffer) GrImageFree(tex->loResBuffer);
    tex->loResBuffer = nullptr;
}

void TrnTexSeedChunk(TexState* tex, const Chunk* chunk) {
    tex->random.Seed(chunk->m_coord[0] << 16 ^ chunk->m_coord[1]);
}

HGrMaterial TrnTexSolidMaterial(uint32_t color, HGrTexture* texture) {
    const uint32_t op = GR_TEXOP_LOAD;
    *texture = GrTextureCreateSolid(&color);
    return GrMaterialCreate(1, texture, &op, nullptr, nullptr, nullptr, 0, 0);
}

// The pending light texels as a DXT5 texture of side size with every level down to 1 x 1 (copied).
static HGrTexture LightTexture(const TexState* tex, unsigned size, unsigned levels, uint32_t flags) {
    uint8_t* bits[9];
    unsigned at = 0;
    for (unsigned level = 0, side = size; level < levels; ++level, side /= 2) {
        bits[level] = const_cast<uint8_t*>(tex->lightMap.Ptr()) + at;
        unsigned blocks = side / 4 ? side / 4 : 1;
        at += 16 * blocks * blocks;
    }
    ASSERT(at == tex->lightMap.Count());
    return GrTextureCreate(bits, GR_FORMAT_DXT5, {size, size}, levels, flags);
}

// A built-in material over the textures. Equal materials are one material, so each install may make its own.
template <size_t N>
static HGrMaterial BuiltinMaterial(const uint8_t (&data)[N], unsigned count, const HGrTexture* textures) {
    return GrMaterialCreateFromData(N, data, count, textures, 0, nullptr, 0);
}

// Whether the shine reaches the chunk: with a strength, unless the shiny height lies below the chunk's largest
// height value negated.
static bool ShinyApplies(const TexState* tex, const Chunk* chunk) {
    return tex->shinyStrength != 0 && !(tex->shinyHeight < -chunk->m_maxHeight);
}

// What lies where the light texture would: the overlay in mode 1, the solid black texture (no shadow) in mode 3
// and, in mode 2, on chunks the shine reaches.
static HGrTexture LightSlot(TexState* tex, const Chunk* chunk, HGrTexture light) {
    unsigned mode = tex->displayMode == 2 && ShinyApplies(tex, chunk) ? 3 : tex->displayMode;
    switch (mode) {
    case 1: ASSERT(tex->overlayTexture && "m_overlayTexture"); return tex->overlayTexture;
    case 3:
        if (!tex->solidTexture) {
            const uint32_t black = 0;
            tex->solidTexture = GrTextureCreateSolid(&black);
        }
        return tex->solidTexture;
    default: return light;
    }
}

// The cube map of the shine, where the device runs the shiny programs and a map has cube maps; else null.
static HGrTexture ShinyCube(const TexState* tex, const Chunk* chunk) {
    constexpr uint32_t needed = DDI_CAPS_PS_1_1 | DDI_CAPS_VS_1_1;
    if (tex->displayMode || !ShinyApplies(tex, chunk) || !GrDeviceExists() || !MapGet()) return nullptr;
    if ((GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & needed) != needed) return nullptr;
    return MapGetCubeMap({chunk->m_origin[0], chunk->m_origin[1], -chunk->m_maxHeight});
}

// The shiny texture, a normal map; without one loaded, a solid one is made and kept.
static HGrTexture ShinyTexture(TexState* tex, bool full) {
    if (!tex->shinyTexture) {
        const uint32_t flat = full ? 0xFF0000FF : 0xFF8080FF;
        tex->shinyTexture = GrTextureCreateSolid(&flat);
    }
    return tex->shinyTexture;
}

// FIXME: the programmed recipes with their try flags; mode 4 and the alternative material draw the plain recipe.
// Above quality 2 the shine follows the shiny texture's normals.
static void Install(Terrain* terrain, Chunk* chunk, HGrTexture light, HGrTexture color) {
    TexState* tex = &terrain->m_tex;
    HGrTexture cube = ShinyCube(tex, chunk), slot = LightSlot(tex, chunk, light);
    bool bump = cube && tex->quality > 2;
    HGrMaterial material;
    if (color) {
        if (bump) {
            const HGrTexture textures[4] = {color, slot, ShinyTexture(tex, false), cube};
            material = BuiltinMaterial(AMAT_TRN_BUMP_LEVEL, 4, textures);
        } else {
            const HGrTexture textures[3] = {color, slot, cube};
            material = cube ? BuiltinMaterial(AMAT_TRN_SHINY_LEVEL, 3, textures)
                            : BuiltinMaterial(AMAT_TRN_LEVEL, 2, textures);
        }
        HandleClose(color);
    } else {
        HGrTexture atlas = tex->atlas.texture;
        if (bump) {
            const HGrTexture textures[6] = {atlas, atlas, atlas, slot, ShinyTexture(tex, true), cube};
            material = BuiltinMaterial(AMAT_TRN_BUMP_FULL, 6, textures);
        } else {
            const HGrTexture textures[5] = {atlas, atlas, atlas, slot, cube};
            material =
                cube ? BuiltinMaterial(AMAT_TRN_SHINY_FULL, 5, textures) : BuiltinMaterial(AMAT_TRN_FULL, 4, textures);
        }
    }
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
    HandleClose(light);
    TrnTexFreePending(tex);
}

static Chunk* TaskChunk(Terrain* terrain) {
    const TextureTask* task = terrain->m_taskMgr.queues[TASK_TEXTURE].head;
    ASSERT(task && "task");
    Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, task->x, task->y);
    ASSERT(chunk && "chunk");
    return chunk;
}

bool TrnTexInstallFull(Terrain* terrain, int64_t* budget) {
    Chunk* chunk = TaskChunk(terrain);
    ASSERT(chunk->m_texBuildLevel == 0 && "level == 0");
    if (*budget < 500) return false;
    *budget -= 500;
    Install(terrain, chunk, LightTexture(&terrain->m_tex, 256, 9, 0), nullptr);
    return true;
}

constexpr uint32_t NO_BLEND_COLOR = 0xFF808080;

// Level 0 is charged more than it asks up front, so a frame may end in debt.
bool TrnTexInstallLevel(Terrain* terrain, int64_t* budget) {
    static const int64_t s_levelCost[4] = {1300, 900, 90, 50};
    Chunk* chunk = TaskChunk(terrain);
    unsigned level = chunk->m_texBuildLevel;
    if (*budget < (s_levelCost[level] < 1000 ? s_levelCost[level] : 1000)) return false;
    *budget -= s_levelCost[level];
    TexState* tex = &terrain->m_tex;
    unsigned side = 1024 >> level;
    // The blend's image is handed over; a chunk that never ran the blend draws the default tile's grey.
    HGrTexture color = tex->loResBuffer ? GrTextureCreate(tex->loResBuffer, GR_FORMAT_DXT1, {side, side}, 11 - level,
                                                          GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_LOD_SKIP)
                                        : GrTextureCreateSolid(&NO_BLEND_COLOR);
    tex->loResBuffer = nullptr;
    Install(terrain, chunk, LightTexture(tex, side / 4, 9 - level, 0), color);
    return true;
}
