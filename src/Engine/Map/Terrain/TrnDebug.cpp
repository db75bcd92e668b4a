// The terrain's models for the frame, with the debug ribbons that mark chunk edges and the middle lines of the
// chunks next to the grid's border.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Collects the models to draw for the visible, built chunks of the active rectangle. On the way it
// brings each such chunk's debug model in line with the terrain's debug switch, building it from
// the height samples on first need and keeping it on the chunk for later frames. The ribbons are
// quads laid along sample lines in world coordinates, gathered in two arrays that are emptied
// between geosets.
constexpr float RIBBON_HALF_WIDTH = 12;
// Subtracted from the sample's height, so the ribbon's z is 50 less than the ground's.
constexpr float RIBBON_LIFT = 50;

// A ribbon along one sample line of the chunk from sample (x, y): along x, or along y when alongY is set.
static void AddRibbon(const Terrain* terrain, unsigned x, unsigned y, bool alongY, TArray<float>* vertices,
                      TArray<uint16_t>* indices) {
    for (unsigned step = 0; step < CHUNK_SIZE; ++step) {
        // Each step adds four vertices of its own, and no vertex is shared between steps. After
        // the first step the array holds 12 floats, so the next base is 4.
        uint16_t base = (uint16_t)(vertices->Count() / 3);
        for (unsigned end = 0; end < 2; ++end) {
            unsigned sx = alongY ? x : x + step + end, sy = alongY ? y + step + end : y;
            // World y falls as the sample row grows, which is why it is counted down from the
            // rectangle's fourth value.
            float wx = terrain->m_rect[0] + (float)(sx * XY_DIST), wy = terrain->m_rect[3] - (float)(sy * XY_DIST);
            float z = terrain->mapMgr.heights.At(sx, sy) - RIBBON_LIFT;
            // Runs exactly twice, for -12 and 12; the next value, 36, ends it.
            for (float side = -RIBBON_HALF_WIDTH; side <= RIBBON_HALF_WIDTH; side += 2 * RIBBON_HALF_WIDTH) {
                vertices->Add(alongY ? wx + side : wx);
                vertices->Add(alongY ? wy : wy + side);
                vertices->Add(z);
            }
        }
        // Vertices 0 and 1 are the two sides at the near end, 2 and 3 those at the far end. The
        // triangles share the diagonal from 1 to 2.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (uint16_t corner : quad)
            indices->Add((uint16_t)(base + corner));
    }
}

static HGrGeoset RibbonGeoset(TArray<float>* vertices, TArray<uint16_t>* indices) {
    HGrGeoset geoset =
        GrGeosetCreate(vertices->Count() / 3, GR_FVF_POSITION, vertices->Ptr(), indices->Count(), indices->Ptr(), 0);
    // Indices count from the start of their own geoset, so the arrays must be empty before the
    // next ribbon.
    vertices->Trunc(0);
    indices->Trunc(0);
    return geoset;
}

static HGrModel DebugModel(const Terrain* terrain, const Chunk* chunk) {
    const TrnDims grid = terrain->m_chunkDims;
    unsigned cx = chunk->m_coord[0], cy = chunk->m_coord[1], x = CHUNK_SIZE * cx, y = CHUNK_SIZE * cy;
    TArray<float> vertices;
    TArray<uint16_t> indices;
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    HGrTexture textures[2];
    // Only the chunk's first row and first column are marked; its other two edges are the first
    // lines of the chunks beyond.
    AddRibbon(terrain, x, y, false, &vertices, &indices);
    AddRibbon(terrain, x, y, true, &vertices, &indices);
    geosets[0] = RibbonGeoset(&vertices, &indices);
    materials[0] = TrnTexSolidMaterial(0x6000FF00, &textures[0]);
    unsigned count = 1;
    // On a grid 10 chunks wide and high this picks columns 1 and 8 in rows 1 to 8. Adding 2 to cx,
    // rather than subtracting from the grid, avoids wrapping on very small grids.
    bool middleColumn = (cx == 1 || cx + 2 == grid.x) && cy >= 1 && cy + 2 <= grid.y;
    bool middleRow = (cy == 1 || cy + 2 == grid.y) && cx >= 1 && cx + 2 <= grid.x;
    if (middleColumn) AddRibbon(terrain, x + CHUNK_SIZE / 2, y, true, &vertices, &indices);
    if (middleRow) AddRibbon(terrain, x, y + CHUNK_SIZE / 2, false, &vertices, &indices);
    if (middleColumn || middleRow) {
        geosets[1] = RibbonGeoset(&vertices, &indices);
        materials[1] = TrnTexSolidMaterial(0x600F0FFF, &textures[1]);
        count = 2;
    }
    HGrModel model = GrModelCreate(count, geosets, materials, nullptr, nullptr);
    // The vertices are already in world space, so the model takes an identity transform.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    // The local handles are given up once the model exists. Only the first count slots were
    // filled.
    for (unsigned i = 0; i < count; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
        HandleClose(textures[i]);
    }
    vertices.Free();
    indices.Free();
    return model;
}

// Level 4 of the map's visibility grid: one bit per chunk, 25 x 25 chunks centred on the camera's chunk.
static bool ChunkVisible(const Terrain* terrain, const uint32_t* grid, unsigned x, unsigned y) {
    // Signed 64-bit arithmetic lets a chunk far to the left of the camera come out negative and
    // fail the window test, where unsigned values would wrap.
    int64_t column = (int64_t)x - terrain->m_update.m_cameraChunk[0] + MAP_VIS_CAMERA_CHUNK;
    int64_t row = (int64_t)y - terrain->m_update.m_cameraChunk[1] + MAP_VIS_CAMERA_CHUNK;
    if (column < 0 || row < 0 || column >= MAP_VIS_WINDOW_CHUNKS || row >= MAP_VIS_WINDOW_CHUNKS) return false;
    // One 32-bit word holds a row, and the column is the bit number.
    return grid[row] >> column & 1;
}

void TrnGetModels(Terrain* terrain, unsigned visType, TArray<HGrModel>* models) {
    const TrnRect& rect = TrnCheck(terrain)->m_update.m_activeRect;
    ASSERT_TEXT(rect.x0 <= rect.x1 && rect.y0 <= rect.y1, "MathRectIsValid(rect)");
    // Allows for two models per chunk, its own and the debug one: a 5 by 4 rectangle asks for 40.
    models->SetCount(models->Count() + 2 * (rect.x1 - rect.x0) * (rect.y1 - rect.y0), models->Count());
    const uint32_t* grid = MapVisGetLevel(visType, MAP_VIS_MIP_LEVELS - 1);
    for (unsigned y = rect.y0; y < rect.y1; ++y)
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
            // A chunk skipped here keeps its debug model as it was until a later call finds it
            // visible.
            if (!ChunkVisible(terrain, grid, x, y) || !ChunkIsBuilt(chunk)) continue;
            if (!terrain->m_debugDraw && chunk->m_debugModel) {
                HandleClose(chunk->m_debugModel);
                chunk->m_debugModel = nullptr;
            } else if (terrain->m_debugDraw && !chunk->m_debugModel) {
                chunk->m_debugModel = DebugModel(terrain, chunk);
            }
            if (chunk->m_model) models->Add(chunk->m_model);
            if (chunk->m_debugModel) models->Add(chunk->m_debugModel);
        }
}
