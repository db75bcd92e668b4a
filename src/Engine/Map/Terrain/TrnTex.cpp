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

// FIXME: the chunk's textured material for its level; one solid material stands in until the texturing exists.
void TrnTexFinishChunk(Chunk* chunk) {
    HGrTexture texture;
    HGrMaterial material = TrnTexSolidMaterial(0xFF808080, &texture);
    TrnChunkSetTexture(chunk, texture);
    TrnChunkSetMaterial(chunk, material);
    HandleClose(material);
    HandleClose(texture);
}
