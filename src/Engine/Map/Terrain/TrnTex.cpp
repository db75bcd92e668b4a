// The texturing state's lighting, colour, shiny and tile texture settings.
// FIXME: the chunk textures, the atlas, the materials and their programs; the setters then requeue the live
// chunks.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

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
}

void TrnTexFree(TexState* tex) {
    tex->shinyName.Free();
    tex->lightMap.Free();
    tex->tileNames.Free();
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

void TrnTexSetShiny(TexState* tex, const char16_t* name, float strength, float scale, float normalScale, float height) {
    tex->shinyStrength = strength;
    tex->shinyScale = scale;
    tex->normalScale = normalScale;
    tex->shinyHeight = height;
    tex->shinyName.Trunc(0);
    if (!name) return;
    do
        tex->shinyName.Add(*name);
    while (*name++);
}

void TrnTexSetTileNames(TexState* tex, unsigned count, const char16_t* names, unsigned chars) {
    tex->tileNameCount = count;
    tex->tileNames.SetCountExact(chars);
    if (chars) MemCopy(tex->tileNames.Ptr(), names, chars * sizeof(char16_t));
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

void TrnTexFreePending(TexState* tex) {
    tex->lightMap.Trunc(0);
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

// FIXME: the material by display mode, quality and device (atlas layers or the level's colour texture); one solid
// material stands in for the colour until the tile textures and the low-detail blend exist.
static void Install(Terrain* terrain, Chunk* chunk, HGrTexture light) {
    HGrTexture solid;
    HGrMaterial material = TrnTexSolidMaterial(0xFF808080, &solid);
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
    HandleClose(solid);
    HandleClose(light);
    TrnTexFreePending(&terrain->m_tex);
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
    Install(terrain, chunk, LightTexture(&terrain->m_tex, 256, 9, 0));
    return true;
}

// Level 0 is charged more than it asks up front, so a frame may end in debt.
bool TrnTexInstallLevel(Terrain* terrain, int64_t* budget) {
    static const int64_t s_levelCost[4] = {1300, 900, 90, 50};
    Chunk* chunk = TaskChunk(terrain);
    unsigned level = chunk->m_texBuildLevel;
    if (*budget < (s_levelCost[level] < 1000 ? s_levelCost[level] : 1000)) return false;
    *budget -= s_levelCost[level];
    unsigned size = 256 >> level, levels = 9 - level;
    Install(terrain, chunk, LightTexture(&terrain->m_tex, size, levels, 0));
    return true;
}
