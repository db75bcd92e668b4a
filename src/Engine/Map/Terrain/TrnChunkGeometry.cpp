// A chunk's geometry: the shared 33 x 33 vertices or the full-detail quads, and the per-node error and peak
// fields the level of detail reads.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Turns the map's height samples into vertex buffers and into per-node fields for choosing detail.
// Both builders write to buffers in the terrain's update state, which hold one chunk at a time,
// while the error and peak fields go into the chunk itself. World y falls as the sample row rises,
// in the vertices as in the error planes. The shared vertices and the peak field use the same
// numbering from s_lod, so a peak can be looked up directly as a vertex.
static float Height(const Terrain* terrain, unsigned x, unsigned y) {
    return terrain->mapMgr.heights.At(x, y);
}

// Gives an unnormalised vector across the surface from the differences over two cells: twice the
// slope in x and y against a z of -2. A rise of XY_DIST from left to right gives x = 1, a slope of
// one half. At the map's edge the centre height replaces the missing neighbour; up minus down
// accounts for y falling with the rows.
void TrnVertexGradient(const Terrain* terrain, unsigned x, unsigned y, float out[3]) {
    float centre = Height(terrain, x, y);
    float left = x > 0 ? Height(terrain, x - 1, y) : centre;
    float right = x + 1 <= terrain->dims.x ? Height(terrain, x + 1, y) : centre;
    float up = y > 0 ? Height(terrain, x, y - 1) : centre;
    float down = y + 1 <= terrain->dims.y ? Height(terrain, x, y + 1) : centre;
    out[0] = (right - left) / XY_DIST;
    out[1] = (up - down) / XY_DIST;
    out[2] = -2.0f;
}

void TrnBuildVertices(Terrain* terrain, unsigned cx, unsigned cy) {
    UpdateState* update = &terrain->m_update;
    // m_vertexChunk names the chunk whose vertices the buffer holds. A match is judged by
    // coordinates alone and skips the work.
    if (update->m_vertexChunk[0] == cx && update->m_vertexChunk[1] == cy) return;
    update->m_vertices.SetCount(CHUNK_VERTICES * SHARED_FLOATS * sizeof(float));
    float* vertices = (float*)update->m_vertices.Ptr();
    float x0 = terrain->m_rect[0] + CHUNK_DIMS * (float)cx, y0 = terrain->m_rect[3] - CHUNK_DIMS * (float)cy;
    for (unsigned j = 0; j <= CHUNK_SIZE; ++j) {
        for (unsigned i = 0; i <= CHUNK_SIZE; ++i) {
            // Samples are walked row by row, but each is stored under its number from
            // s_vertexNumber, the order that indices and peaks refer to.
            float* vertex = vertices + SHARED_FLOATS * s_lod.s_vertexNumber[j * (CHUNK_SIZE + 1) + i];
            unsigned sx = CHUNK_SIZE * cx + i, sy = CHUNK_SIZE * cy + j;
            vertex[0] = x0 + (float)(XY_DIST * i);
            vertex[1] = y0 - (float)(XY_DIST * j);
            vertex[2] = Height(terrain, sx, sy);
            TrnVertexGradient(terrain, sx, sy, vertex + 3);
            vertex[6] = s_lod.s_chunkTexCoord[i];
            vertex[7] = s_lod.s_chunkTexCoord[j];
        }
    }
    update->m_vertexChunk[0] = cx;
    update->m_vertexChunk[1] = cy;
}

// Pairs 0 to 2 are the cell's three atlas layers, pair 3 the light texture's coordinates.
void TrnBuildFullVertices(Terrain* terrain, unsigned cx, unsigned cy) {
    UpdateState* update = &terrain->m_update;
    TexState* tex = &terrain->m_tex;
    const MapStore* store = &terrain->mapMgr;
    // Corner order and seeding come before the loop, which reads cornerOrder and passes the one
    // tex->random from cell to cell. The order in which cells are visited is therefore part of the
    // result.
    TrnTexComputeCornerOrder(terrain, cx, cy);
    TrnTexSeedChunk(tex, TrnChunkGet(&terrain->m_chunkMgr, cx, cy));
    update->m_fullVertices.Free();
    update->m_fullVertices.SetCountExact(FULL_VERTICES * FULL_FLOATS * sizeof(float));
    float* vertices = (float*)update->m_fullVertices.Ptr();
    // Cells get no layer coordinates when the atlas has no tiles, so zeroing gives those floats a
    // defined value.
    MemZero(vertices, update->m_fullVertices.Count());
    float x0 = terrain->m_rect[0] + CHUNK_DIMS * (float)cx, y0 = terrain->m_rect[3] - CHUNK_DIMS * (float)cy;
    for (unsigned row = 0; row < CHUNK_SIZE; ++row) {
        for (unsigned column = 0; column < CHUNK_SIZE; ++column) {
            for (unsigned corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner steps the column and bit 1 the row, which is the order that
                // the quad indices in TrnChunkInstallPrep expect.
                unsigned i = column + (corner & 1), j = row + (corner >> 1);
                unsigned sx = CHUNK_SIZE * cx + i, sy = CHUNK_SIZE * cy + j;
                float* vertex = vertices + FULL_FLOATS * (4 * (row * CHUNK_SIZE + column) + corner);
                vertex[0] = x0 + (float)(XY_DIST * i);
                vertex[1] = y0 - (float)(XY_DIST * j);
                vertex[2] = Height(terrain, sx, sy);
                TrnVertexGradient(terrain, sx, sy, vertex + 3);
                vertex[12] = (float)i / CHUNK_SIZE;
                vertex[13] = (float)j / CHUNK_SIZE;
            }
            unsigned sx = CHUNK_SIZE * cx + column, sy = CHUNK_SIZE * cy + row;
            uint8_t ids[4];
            TrnMapGetCellTiles(store, sx, sy, ids);
            uint32_t codes[3];
            // The cell's codes are emitted below whether or not it also goes to TrnTexFourthLayer.
            if (!TrnTexCellLayers(ids, store->tileTypes.Ptr(), tex->cornerOrder[row * CHUNK_SIZE + column],
                                  TrnMapGetVariation(store, sx, sy), &tex->random, codes))
                TrnTexFourthLayer(tex, sx, sy);
            if (tex->atlas.tiles.Count())
                TrnTexCellEmit(&tex->atlas, codes, vertices + FULL_FLOATS * 4 * (row * CHUNK_SIZE + column));
        }
    }
}

// Measures how far the samples stray from two triangles spanned by the node's corners: four times
// the root of the summed squares, divided by the sample count. For size 2 with only the centre
// off, by 9, that is 4 * 9 / 9 = 4.
unsigned TrnNodeError(const Terrain* terrain, unsigned x, unsigned y, unsigned size) {
    const float w = (float)(XY_DIST * size);
    const float h00 = Height(terrain, x, y), h10 = Height(terrain, x + size, y);
    const float h01 = Height(terrain, x, y + size), h11 = Height(terrain, x + size, y + size);
    const float topLeft[3] = {0, 0, h00}, topRight[3] = {w, 0, h10};
    const float bottomLeft[3] = {0, -w, h01}, bottomRight[3] = {w, -w, h11};
    float upper[4], lower[4];
    MathPlaneFromPoints(upper, topLeft, topRight, bottomLeft);
    MathPlaneFromPoints(lower, topRight, bottomRight, bottomLeft);
    float sum = 0;
    for (unsigned j = 0; j <= size; ++j) {
        for (unsigned i = 0; i <= size; ++i) {
            // The triangles meet on the diagonal from top right to bottom left, where i + j equals
            // size; samples on it lie over both and count once, with the upper.
            const float* plane = i + j <= size ? upper : lower;
            float px = (float)(XY_DIST * i), py = -(float)(XY_DIST * j);
            float distance = plane[0] * px + plane[1] * py + plane[2] * Height(terrain, x + i, y + j) + plane[3];
            sum += distance * distance;
        }
    }
    float root = sum, recip = (float)((size + 1) * (size + 1));
    MathSqrt(&root);
    MathRecip(&recip);
    unsigned error = MathRoundUnsigned(4 * root * recip);
    // The result is stored in one byte, so larger errors stop at 255 and don't wrap round.
    return error < 255 ? error : 255;
}

void TrnChunkErrorField(const Terrain* terrain, Chunk* chunk) {
    unsigned sx = CHUNK_SIZE * chunk->m_coord[0], sy = CHUNK_SIZE * chunk->m_coord[1];
    for (unsigned node = 0; node < BOX_SPLIT_NODES; ++node) {
        unsigned size = s_lod.s_boxSize[node];
        chunk->m_errorField[node] =
            (uint8_t)TrnNodeError(terrain, sx + s_lod.s_boxPos[node][0], sy + s_lod.s_boxPos[node][1], size);
    }
}

// Stores for each node the vertex with the smallest height value, and the chunk's height range on
// the way. Nodes of size 2 scan their nine samples; larger ones choose among their four children.
void TrnChunkPeakField(const Terrain* terrain, Chunk* chunk) {
    unsigned sx = CHUNK_SIZE * chunk->m_coord[0], sy = CHUNK_SIZE * chunk->m_coord[1];
    float highest = -3.4e38f, lowest = 3.4e38f;
    auto vertexHeight = [&](unsigned vertex) {
        return Height(terrain, sx + s_lod.s_vertexXY[vertex][0], sy + s_lod.s_vertexXY[vertex][1]);
    };
    // The coarser levels take 1 + 4 + 16 + 64 = 85 nodes, so the size 2 nodes start at index 85.
    constexpr unsigned firstSize2 = 85;
    for (unsigned node = firstSize2; node < BOX_SPLIT_NODES; ++node) {
        unsigned x = s_lod.s_boxPos[node][0], y = s_lod.s_boxPos[node][1];
        uint16_t peak = 0;
        float peakHeight = 0;
        for (unsigned j = 0; j <= 2; ++j) {
            for (unsigned i = 0; i <= 2; ++i) {
                float height = Height(terrain, sx + x + i, sy + y + j);
                highest = height > highest ? height : highest;
                lowest = height < lowest ? height : lowest;
                // The first sample is always taken, as peakHeight has no real value before it; on
                // a tie the earlier sample stays. The range is updated above, before samples are
                // skipped.
                if ((i || j) && height >= peakHeight) continue;
                peakHeight = height;
                peak = s_lod.s_vertexNumber[(y + j) * (CHUNK_SIZE + 1) + x + i];
            }
        }
        chunk->m_peakField[node] = peak;
    }
    // Runs downwards so that children are ready before their parent. Node n has children 4n + 1 to
    // 4n + 4: node 84 reads 337 to 340, and node 0 reads 1 to 4.
    for (unsigned node = firstSize2; node-- > 0;) {
        uint16_t peak = chunk->m_peakField[4 * node + 1];
        for (unsigned k = 1; k < 4; ++k) {
            uint16_t child = chunk->m_peakField[4 * node + 1 + k];
            if (vertexHeight(child) < vertexHeight(peak)) peak = child;
        }
        chunk->m_peakField[node] = peak;
    }
    chunk->m_maxHeight = highest;
    chunk->m_minHeight = lowest;
}
