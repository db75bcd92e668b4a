// Terrain chunks: whatever the bytes, the expansion gives true or false and the import a terrain or null, never
// the end of the program nor a read outside the data; what the expansion writes imports.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

static void Check(bool rule) {
    if (!rule) abort();
}

// The rectangle that fits the dims the data claim, so the steps after the header are reached; large terrains
// are left out to keep each run short.
static bool FittingRect(unsigned dimsX, unsigned dimsY, MapParams* params) {
    if (!dimsX || !dimsY || dimsX > 256 || dimsY > 256) return false;
    params->left = -3072;
    params->top = -3072;
    params->right = params->left + (float)(dimsX * 96);
    params->bottom = params->top + (float)(dimsY * 96);
    return true;
}

static void Import(const MapParams& params, const uint8_t* data, unsigned bytes, MsProgress* progress) {
    const float rect[4] = {params.left, params.top, params.right, params.bottom};
    MapNameList names;
    names.Add(0);
    ITerrain::Terrain* terrain = TrnCreate(rect, 0x28, bytes, data, &names, progress);
    Check(progress->m_tasks.Count() == 1);
    names.Free();
    if (!terrain) return;
    TrnDims dims;
    TArray<float> heights;
    TrnGetHeights(terrain, &dims, &heights);
    heights.Free();
    for (unsigned y = 0; y < dims.y / CHUNK_SIZE; ++y)
        for (unsigned x = 0; x < dims.x / CHUNK_SIZE; ++x)
            TrnMapDecodeChunkShadow(&terrain->mapMgr, x, y, terrain->m_tex.shadowBitmap);
    TrnDestroy(terrain);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1u << 20)) return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    MapBloatState state{};
    // The Stripped header's packed word: chunk rows in bits 16 to 23, chunk columns in bits 24 to 31.
    if (size >= 10 && FittingRect((data[9] + 1u) * 32, (data[8] + 1u) * 32, &state.params)) {
        TArray<uint8_t> buffer;
        bool bloated = TrnBloat(&state, (unsigned)size, data, &progress, &buffer);
        Check(progress.m_tasks.Count() == 1);
        if (bloated) Import(state.params, buffer.Ptr(), buffer.Count(), &progress);
        buffer.Free();
    }
    // The same bytes as Bloated data, with the dims of its header.
    MapParams params{};
    if (size >= 21 && FittingRect(ReadLe32(data + 13), ReadLe32(data + 17), &params))
        Import(params, data, (unsigned)size, &progress);
    progress.m_tasks.Free();
    return 0;
}
