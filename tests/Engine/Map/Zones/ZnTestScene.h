// What the ground-cover and shore tests share: terrain chunks lit by one light texture, and a shore whose chains
// share a texture file of one colour written to the build folder.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Shore/ShoreLocal.h"
#include "Engine/Map/Terrain/TerrainLocal.h"
#include "Support/BuildFolder.h"

// color: 0xAARRGGBB; alpha other than 0 and 255 makes it DXT5, as the terrain's own light textures are.
inline void ZnTestLightTerrain(ITerrain::Terrain* terrain, uint32_t color) {
    HGrTexture light = GrTextureCreateSolid(&color);
    ITerrain::ChunkMgr& mgr = terrain->m_chunkMgr;
    for (unsigned y = 0; y < mgr.m_gridDims.y; ++y)
        for (unsigned x = 0; x < mgr.m_gridDims.x; ++x)
            TrnChunkCreate(&mgr, x, y)->m_texture = (HGrTexture)HandleDuplicate(light);
    HandleClose(light);
}

// The texture file (size x size texels of one colour) is *path, for the test to remove; null when a step fails.
inline CShore* ShrTestShore(const float rect[4], const char* file, unsigned size, uint32_t color,
                            const std::vector<MapShoreChain>& chains, std::string* path) {
    *path = BuildFolderFile(file);
    std::vector<uint32_t> texels(size * size, color);
    uint8_t* level = (uint8_t*)texels.data();
    std::u16string name(path->begin(), path->end());
    if (!GrImageSaveToFile(name.c_str(), &level, nullptr, GR_FORMAT_XRGB8888, {size, size}, 1)) return nullptr;
    std::u16string names = name + u'\0' + u'\0';
    MapBytes bytes = MapShoreBytes(chains);
    return ShrImport(rect, (unsigned)bytes.size(), bytes.data(), names.c_str());
}

// The models drawn in the current view over the clear colour on a square back buffer, read back; empty when the
// read fails.
inline std::vector<uint32_t> ZnTestDraw(HGrDevice device, const TArray<HGrModel>& models, uint32_t clear,
                                        unsigned side) {
    for (unsigned i = 0; i < models.Count(); ++i)
        GrModelSetFrustum(models[i]);
    GrDeviceClear(device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &clear);
    GrDeviceRenderModels(device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(device);
    std::vector<uint32_t> pixels(side * side);
    const unsigned size[2] = {side, side};
    if (!GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB8888, size, pixels.data())) pixels.clear();
    return pixels;
}
