// The explored areas of the character as the world map shows them: a 3 x 3 neighbourhood of explored cells gives
// each corner of a cell its coverage, which the chunks' fog geometry and the satellite blocks' alpha follow.
#include <cmath>

#include "Engine/Gr/GrGeoset.h"
#include "Ui/Game/Map/GmMapView.h"

namespace {

constexpr unsigned FOG_VERTEX_FVF = 0x301; // position and two texture-coordinate pairs
// Cells in one chunk; each gets four vertices and six indices of its own in the fog geoset.
constexpr unsigned FOG_CELLS = MAP_CHUNK_CELLS * MAP_CHUNK_CELLS;

struct FogVertex {
    float x, y, z;
    float u, v;       // the chunk picture
    float fogU, fogV; // the fog mask's diagonal
};
// The vertices go to GrGeosetCreate as raw memory, so the struct must stay seven packed floats in
// the order FOG_VERTEX_FVF describes.
static_assert(sizeof(FogVertex) == 28);

} // namespace

// Rows are packed into width / 32 whole words, lowest bit first, so the width is taken to be a
// multiple of 32. With width 64, cell (37, 2) is word 2 * 2 + 1 = 5, bit 5. Cells off the grid
// count as unexplored, so callers may ask for neighbours at -1.
bool GmMapViewIsExplored(const GmMapExplored& explored, int x, int y) {
    uint32_t width = explored.dims[0];
    if (x < 0 || y < 0 || (uint32_t)x >= width || (uint32_t)y >= explored.dims[1]) return false;
    uint64_t word = (uint64_t)(uint32_t)y * (width / 32) + (uint32_t)x / 32;
    // A grid the server cut short reads as unexplored beyond its words.
    if (!explored.bits || word >= explored.bits->Count()) return false;
    return ((*explored.bits)[(unsigned)word] >> (x % 32)) & 1;
}

// Bit 3 * r + c stands for the cell at (x - 1 + c, y - 1 + r): bit 4 is the cell itself, bit 0 its
// upper left neighbour.
unsigned GmMapViewExploredNeighbours(const GmMapExplored& explored, int x, int y) {
    if (!explored.bits || !explored.bits->Count()) return 0;
    unsigned mask = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (GmMapViewIsExplored(explored, x - 1 + c, y - 1 + r)) mask |= 1u << (3 * r + c);
    return mask;
}

// A corner is the mean of the four cells that meet there, in the order top left, top right, bottom
// left, bottom right. Adjacent cells average the same four at a shared corner, so the fog has no
// seams. A lone explored cell (mask 0x10) gives 0.25 at its corners.
void GmMapViewFogCorners(unsigned neighbours, float corners[4]) {
    auto bit = [neighbours](unsigned i) { return (float)((neighbours >> i) & 1); };
    corners[0] = (bit(0) + bit(1) + bit(3) + bit(4)) / 4;
    corners[1] = (bit(1) + bit(2) + bit(4) + bit(5)) / 4;
    corners[2] = (bit(3) + bit(4) + bit(6) + bit(7)) / 4;
    corners[3] = (bit(4) + bit(5) + bit(7) + bit(8)) / 4;
}

// Fills a 4 x 4 block of 4-bit alphas by blending the corners bilinearly. Positions are a / 4 and
// b / 4, so the far edge is left to the next block. Corners of 0.25 give floor(3.75) = 3 and bytes
// of 0x33.
void GmMapViewFogBlockAlpha(unsigned neighbours, uint8_t alpha[8]) {
    for (unsigned i = 0; i < 8; ++i)
        alpha[i] = 0;
    if (!neighbours) return;
    float k[4];
    GmMapViewFogCorners(neighbours, k);
    for (unsigned a = 0; a < 4; ++a) {
        float left = k[0] + (k[2] - k[0]) * (float)a / 4;
        float right = k[1] + (k[3] - k[1]) * (float)a / 4;
        for (unsigned b = 0; b < 4; ++b) {
            unsigned nibble = (unsigned)std::floor(15 * (left + (right - left) * (float)b / 4));
            unsigned texel = a * 4 + b;
            // Two texels share a byte, the even one in the low nibble; the OR needs the bytes
            // cleared above.
            alpha[texel / 2] |= (uint8_t)(nibble << (4 * (texel & 1)));
        }
    }
}

// Indices are 16 bits wide, so MAP_CHUNK_CELLS may not exceed 128 (128 * 128 * 4 = 65536
// vertices).
HGrGeoset GmMapViewBuildFogGeoset(const GmMapExplored& explored, unsigned chunkX, unsigned chunkY) {
    TArray<FogVertex> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(FOG_CELLS * 4, 0);
    indices.SetCount(FOG_CELLS * 6, 0);
    const float size = (float)MAP_EXPLORED_CELL_PIXELS, step = 1.0f / MAP_CHUNK_CELLS;
    for (unsigned i = 0; i < MAP_CHUNK_CELLS; ++i) {
        for (unsigned j = 0; j < MAP_CHUNK_CELLS; ++j) {
            float corners[4];
            GmMapViewFogCorners(GmMapViewExploredNeighbours(explored, (int)(chunkX * MAP_CHUNK_CELLS + j),
                                                            (int)(chunkY * MAP_CHUNK_CELLS + i)),
                                corners);
            float x = (float)(chunkX * MAP_CHUNK_PIXELS) + size * (float)j;
            float y = (float)(chunkY * MAP_CHUNK_PIXELS) + size * (float)i;
            float u = step * (float)j, v = step * (float)i;
            uint16_t n = (uint16_t)vertices.Count();
            // Map y grows downward and model y upward, hence the negated y.
            vertices.Add({x, -y, 0, u, v, corners[0], corners[0]});
            vertices.Add({x + size, -y, 0, u + step, v, corners[1], corners[1]});
            vertices.Add({x, -y - size, 0, u, v + step, corners[2], corners[2]});
            vertices.Add({x + size, -y - size, 0, u + step, v + step, corners[3], corners[3]});
            // Both triangles share the diagonal from the top left to the bottom right corner.
            const uint16_t cell[6] = {n, (uint16_t)(n + 3), (uint16_t)(n + 2), n, (uint16_t)(n + 1), (uint16_t)(n + 3)};
            for (uint16_t index : cell)
                indices.Add(index);
        }
    }
    return GrGeosetCreate(vertices.Count(), FOG_VERTEX_FVF, vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
}
