// The texturing state: lighting, colour and shiny settings, the device's light and shiny constants, and the
// finished chunk textures installed with their materials.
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
#include "TerrainPrograms.h"

using namespace ITerrain;

void TrnTexInit(TexState* tex) {
    tex->altMaterial = 0;
    tex->displayMode = 0;
    TrnTexSetQuality(tex, s_trn.s_prefs.texQuality);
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
    tex->lightBits = tex->loResBuffer = nullptr;
    tex->atlas.texture = nullptr;
    tex->solidTexture = tex->overlayTexture = tex->shinyTexture = nullptr;
    tex->fourthLayerLogged = false;
}

void TrnTexFree(TexState* tex) {
    TrnTexFreePending(tex);
    tex->shinyName.Free();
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
    s_trn.qualityFlags = quality >= 3 ? 0x2180 : 0x180;
}

// The live chunks take the new light: their light textures are made again. Before any is live (the import)
// there is nothing to requeue.
static void Relight(Terrain* terrain) {
    const TrnRect& live = terrain->m_update.m_activeRect;
    if (live.x0 < live.x1 && live.y0 < live.y1) TrnRequeueRect(terrain, live, 2);
}

void TrnTexSetAmbient(Terrain* terrain, float value) {
    terrain->m_tex.ambient = value;
    Relight(terrain);
}

void TrnTexSetDiffuse(Terrain* terrain, float value) {
    terrain->m_tex.diffuse = value;
    Relight(terrain);
}

void TrnTexSetElevation(Terrain* terrain, float angle) {
    TexState* tex = &terrain->m_tex;
    tex->elevation = angle;
    tex->lightDir[0] = std::cos(angle);
    tex->lightDir[1] = 0;
    tex->lightDir[2] = std::sin(angle);
    Relight(terrain);
}

void TrnTexSetBaseColor(Terrain* terrain, uint16_t color) {
    terrain->m_tex.baseColor = (uint32_t)color << 16 | color;
    Relight(terrain);
}

// Bright base colours are dimmed to at most 0.15 of full: the colour half of every light block adds to the ground.
void TrnTexSetBaseColorRgb(Terrain* terrain, const uint8_t bgr[3]) {
    unsigned top = bgr[0] > bgr[1] ? bgr[0] : bgr[1];
    top = top > bgr[2] ? top : bgr[2];
    float m = top / 255.0f;
    unsigned v[3];
    for (unsigned i = 0; i < 3; ++i)
        v[i] = m > 0.15f ? (unsigned)std::lround(bgr[i] * (0.15f / m)) : bgr[i];
    unsigned red = (v[2] * 31 + 128) / 255, green = (v[1] * 63 + 128) / 255, blue = (v[0] * 31 + 128) / 255;
    TrnTexSetBaseColor(terrain, (uint16_t)(red << 11 | green << 5 | blue));
}

// The chunks are rebuilt with the other recipes; the flush before keeps running tasks from finishing with the old.
void TrnTexSetAltMaterial(Terrain* terrain, unsigned value) {
    if (value == terrain->m_tex.altMaterial) return;
    TrnFlushTasks(terrain);
    terrain->m_tex.altMaterial = value;
    TrnRequeueRect(terrain, terrain->m_update.m_activeRect, 1);
    TrnFlushTasks(terrain);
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
    if (tex->lightBits) GrImageFree(tex->lightBits);
    tex->lightBits = nullptr;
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

// The pending light texels as a DXT5 texture of side size with every level down to 1 x 1 (handed over).
static HGrTexture LightTexture(TexState* tex, unsigned size, unsigned levels, uint32_t flags) {
    HGrTexture texture =
        GrTextureCreate(tex->lightBits, GR_FORMAT_DXT5, {size, size}, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
    tex->lightBits = nullptr;
    return texture;
}

constexpr uint32_t CAPS_MATERIAL_PROGRAMS = 0x200;
constexpr uint32_t CAPS_SHINY = DDI_CAPS_PS_1_1 | DDI_CAPS_VS_1_1;
constexpr uint32_t CAPS_FULL_PROGRAM = DDI_CAPS_PS_1_1 | DDI_CAPS_VS_ENABLED;

// Fixed-function texture ops: add the texture; blend over the stages before by the texture's alpha; the same with
// the texture premultiplied (the light texture's base colour adds to the ground its alpha darkens).
constexpr uint32_t OP_ADD = 3;
constexpr uint32_t OP_BLEND_ALPHA = 7;
constexpr uint32_t OP_BLEND_PREMULTIPLIED = 11;
constexpr uint32_t FRAME_REPLACE = 0;
constexpr uint32_t FRAME_ADD = 3;

// Every terrain program takes the same constants, in register order.
const char* const PROGRAM_CONSTANTS[] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldT0",
    "grWorldT1",         "grWorldT2",         "trnShinyHeight",    "trnShinyStep",      "grZhot",
    "trnShinyStrength",  "grCamera",          "trnShinyScale",     "trnConst0",         "trnNScale"};

// What one install draws: the atlas three times or the colour texture, then what lies in the light's place.
struct ChunkTextures {
    HGrTexture textures[4];
    unsigned count;  // 4 at full detail, 2 at lower levels
    HGrTexture cube; // the shine's cube map, or null
    bool Full() const { return count == 4; }
};

// A built-in material over the textures. Equal materials are one material, so each install may make its own.
template <size_t N>
static HGrMaterial BuiltinMaterial(const uint8_t (&data)[N], unsigned count, const HGrTexture* textures) {
    return GrMaterialCreateFromData(N, data, count, textures, 0, nullptr, 0);
}

// A fixed-function material of the chunk's layers with these ops; the lower levels read one coordinate set.
static HGrMaterial Layered(const ChunkTextures& t, const uint32_t* ops) {
    const uint32_t flags[4] = {s_trn.qualityFlags, s_trn.qualityFlags, s_trn.qualityFlags, s_trn.qualityFlags};
    const int32_t fullSets[4] = {0, 1, 2, 3}, levelSets[2] = {0, 0};
    return GrMaterialCreate(t.count, t.textures, ops, flags, t.Full() ? fullSets : levelSets, nullptr, 0, 0);
}

template <size_t N> static HGrMaterialProgram Program(unsigned kind, const uint32_t (&tokens)[N]) {
    return GrMaterialProgramCreate(kind, sizeof tokens, tokens, 15, PROGRAM_CONSTANTS);
}

// The passes of a programmed kind: the plain program of the level, and for the shiny kinds the shine added over
// it. Pass 2 of the first shiny kind reads the shiny texture and the cube map at stage 3.
static HGrMaterial Programmed(unsigned kind, const ChunkTextures& t, HGrTexture shiny) {
    HGrMaterialProgram pixels[2] = {t.Full() ? Program(1, SHADER_ASM_TRN_PROG_FULL_PS)
                                             : Program(1, SHADER_ASM_TRN_PROG_LEVEL_PS)};
    HGrMaterialProgram vertices[2] = {nullptr};
    HGrTexture textures[8];
    for (unsigned i = 0; i < t.count; ++i)
        textures[i] = t.textures[i];
    unsigned counts[2] = {t.count, 0}, passes = 1;
    if (kind == TRN_KIND_SHINY_BUMP) {
        pixels[1] = Program(1, SHADER_ASM_TRN_PROG_BUMP_PS);
        vertices[1] = Program(0, SHADER_ASM_TRN_PROG_BUMP_VS);
        const HGrTexture bump[4] = {shiny, shiny, shiny, t.cube};
        for (unsigned i = 0; i < 4; ++i)
            textures[t.count + i] = bump[i];
        counts[1] = 4;
        passes = 2;
    } else if (kind == TRN_KIND_SHINY_REFLECT) {
        pixels[1] = Program(1, SHADER_ASM_TRN_PROG_REFLECT_PS);
        vertices[1] = Program(0, SHADER_ASM_TRN_PROG_REFLECT_VS);
        textures[t.count] = t.cube;
        counts[1] = 1;
        passes = 2;
    }
    uint32_t flags[8];
    for (uint32_t& flag : flags)
        flag = s_trn.qualityFlags;
    const uint32_t frameBlend[2] = {FRAME_REPLACE, FRAME_ADD};
    HGrMaterial material = GrMaterialCreateProgrammed(passes, pixels, vertices, counts, textures, flags, nullptr,
                                                      nullptr, frameBlend, 0, 0);
    for (HGrMaterialProgram program : pixels)
        HandleCloseSafe(program);
    for (HGrMaterialProgram program : vertices)
        HandleCloseSafe(program);
    return material;
}

// A programmed kind is built until the device refuses it once; from then on it is never built in this process.
static HGrMaterial TryProgrammed(unsigned kind, const ChunkTextures& t, HGrTexture shiny = nullptr) {
    uint8_t& tried = s_trn.materialTry[kind];
    if (!tried) return nullptr;
    HGrMaterial material = Programmed(kind, t, shiny);
    if (tried & 1) tried = GrDeviceValidateMaterial(nullptr, material) ? 2 : 0;
    if (tried) return material;
    HandleClose(material);
    return nullptr;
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
    case 1: ASSERT_TEXT(tex->overlayTexture, "m_overlayTexture"); return tex->overlayTexture;
    case 3:
        if (!tex->solidTexture) {
            const uint32_t black = 0;
            tex->solidTexture = GrTextureCreateSolid(&black);
        }
        return tex->solidTexture;
    default: return light;
    }
}

// The cube map of the shine, where the device runs the shiny recipes and a map has cube maps; else null.
static HGrTexture ShinyCube(const TexState* tex, const Chunk* chunk, uint32_t caps) {
    if (tex->displayMode || !ShinyApplies(tex, chunk) || (caps & CAPS_SHINY) != CAPS_SHINY || !MapGet()) return nullptr;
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

// The shiny recipes, first (the shiny texture's normals) above quality 2, then second; null when neither is made.
static HGrMaterial Shiny(TexState* tex, const ChunkTextures& t, bool programs) {
    if (tex->quality > 2) {
        HGrTexture shiny = ShinyTexture(tex, t.Full());
        if (programs) {
            if (HGrMaterial material = TryProgrammed(TRN_KIND_SHINY_BUMP, t, shiny)) return material;
        } else {
            const HGrTexture textures[6] = {t.textures[0], t.textures[1], t.textures[2], t.textures[3], shiny, t.cube};
            const HGrTexture level[4] = {t.textures[0], t.textures[1], shiny, t.cube};
            return t.Full() ? BuiltinMaterial(AMAT_TRN_BUMP_FULL, 6, textures)
                            : BuiltinMaterial(AMAT_TRN_BUMP_LEVEL, 4, level);
        }
    }
    if (programs) return TryProgrammed(TRN_KIND_SHINY_REFLECT, t);
    const HGrTexture textures[5] = {t.textures[0], t.textures[1], t.textures[2], t.textures[3], t.cube};
    const HGrTexture level[3] = {t.textures[0], t.textures[1], t.cube};
    return t.Full() ? BuiltinMaterial(AMAT_TRN_SHINY_FULL, 5, textures)
                    : BuiltinMaterial(AMAT_TRN_SHINY_LEVEL, 3, level);
}

// The chunk's material: mode 4's pair (the light texture alone, or with the alternative material the unlit layers
// with its base colour added); the
// shine where it reaches; else the plain recipe, programmed where the device takes it, else fixed: the layers
// under the light texture (its base colour added where its alpha darkens) or, with the alternative material that
// maps of the current format set, the layers lit between the ambient and the diffuse light.
static HGrMaterial ChunkMaterial(TexState* tex, const ChunkTextures& t, uint32_t caps) {
    if (tex->displayMode == 4) {
        const uint32_t full[2][4] = {{GR_TEXOP_LOAD, OP_BLEND_ALPHA, OP_BLEND_ALPHA, GR_TEXOP_LOAD},
                                     {GR_TEXOP_LOAD, OP_BLEND_ALPHA, OP_BLEND_ALPHA, OP_ADD}};
        const uint32_t level[2][2] = {{GR_TEXOP_LOAD, GR_TEXOP_LOAD}, {GR_TEXOP_LOAD, OP_ADD}};
        unsigned alt = tex->altMaterial ? 1 : 0;
        return Layered(t, t.Full() ? full[alt] : level[alt]);
    }
    bool programs = caps & CAPS_MATERIAL_PROGRAMS;
    if (t.cube)
        if (HGrMaterial material = Shiny(tex, t, programs)) return material;
    if (programs && (!t.Full() || (caps & CAPS_FULL_PROGRAM) == CAPS_FULL_PROGRAM))
        if (HGrMaterial material = TryProgrammed(TRN_KIND_PLAIN, t)) return material;
    if (tex->altMaterial)
        return t.Full() ? BuiltinMaterial(AMAT_TRN_FULL, 4, t.textures)
                        : BuiltinMaterial(AMAT_TRN_LEVEL, 2, t.textures);
    const uint32_t full[4] = {GR_TEXOP_LOAD, OP_BLEND_ALPHA, OP_BLEND_ALPHA, OP_BLEND_PREMULTIPLIED};
    const uint32_t level[2] = {GR_TEXOP_LOAD, OP_BLEND_PREMULTIPLIED};
    return Layered(t, t.Full() ? full : level);
}

static void Install(Terrain* terrain, Chunk* chunk, HGrTexture light, HGrTexture color) {
    TexState* tex = &terrain->m_tex;
    HGrTexture slot = LightSlot(tex, chunk, light), atlas = tex->atlas.texture;
    uint32_t caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    ChunkTextures t =
        color ? ChunkTextures{{color, slot}, 2, nullptr} : ChunkTextures{{atlas, atlas, atlas, slot}, 4, nullptr};
    t.cube = ShinyCube(tex, chunk, caps);
    HGrMaterial material = ChunkMaterial(tex, t, caps);
    if (color) HandleClose(color);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
    HandleClose(light);
    TrnTexFreePending(tex);
}

static Chunk* TaskChunk(Terrain* terrain) {
    const TextureTask* task = terrain->m_taskMgr.queues[TASK_TEXTURE].head;
    ASSERT(task);
    Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, task->x, task->y);
    ASSERT(chunk);
    return chunk;
}

bool TrnTexInstallFull(Terrain* terrain, int64_t* budget) {
    Chunk* chunk = TaskChunk(terrain);
    ASSERT_TEXT(chunk->m_texBuildLevel == 0, "level == 0");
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
