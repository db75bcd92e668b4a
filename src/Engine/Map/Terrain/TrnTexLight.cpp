// The light phase of a chunk's texture task: per-sample intensities spread over the light texels, darkened by the
// share of shadow bits under each texel, then DXT5-encoded with every mip level.
#include "Base/Rtl/Error.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

namespace {

// Builds one chunk's light texture in pieces that fit a work budget. TrnTexLightPhase is called
// again and again with the same task, and task->step decides whether a call shades rows of samples
// into the shared lightValues buffer or encodes that buffer into lightBits. Shade needs
// shadowBitmap already decoded for this chunk. The level sets the detail, from 8 x 8 texels per
// sample at level 0 down to one at level 3.
constexpr unsigned LIGHT_ENCODE_STEP = 0x10000;
constexpr int64_t s_shadeCost[4] = {1000, 1000, 210, 125};
constexpr int64_t s_encodeCost[4] = {1000, 601, 151, 38};
// Level 0 is shaded in two calls of half the rows, and each call is charged the full 1000 units.
constexpr unsigned s_shadeSteps[4] = {2, 1, 1, 1};

// Bits run from the high end of each byte: column 10 lies in byte 1, shifted right by 5.
unsigned ShadowBit(const uint8_t* bitmap, unsigned column, unsigned row) {
    return bitmap[row * SHADOW_STRIDE + column / 8] >> (7 - column % 8) & 1;
}

unsigned CountBits(const uint8_t* bitmap, unsigned column, unsigned row, unsigned size) {
    unsigned k = 0;
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x)
            k += ShadowBit(bitmap, column + x, row + y);
    return k;
}

// The 3 x 3 neighbourhood of cells of size bits, the centre weighted 4, the edges 2 and the corners 1.
unsigned CountWeighted(const uint8_t* bitmap, unsigned column, unsigned row, unsigned size) {
    // The weights add up to 16, so the largest result is 16 * size * size; Shadowed relies on this
    // for its shift.
    unsigned k = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            k += (1u + (dx == 0)) * (1u + (dy == 0)) *
                 CountBits(bitmap, column + dx * (int)size, row + dy * (int)size, size);
    return k;
}

uint8_t Clamp(int v) {
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The unshadowed value of texel (i, j) of a sample of N x N texels, from its four corner intensities.
int Interpolate(unsigned level, unsigned i, unsigned j, int i00, int i01, int i10, int i11) {
    int x = (int)i, y = (int)j;
    switch (level) {
    case 3: return i00;
    case 2:
        if (!x && !y) return i00;
        if (x && y) return (i01 + i10 + 1) >> 1;
        return ((x ? i01 : i10) + i00 + 1) >> 1;
    case 1:
        // Up to the diagonal the plane passes through i00, i01 and i10, beyond it through i11, i01
        // and i10. With i00 = i10 = 100 and i01 = 140, texel (1, 0) gives (400 + 2 + 40) >> 2 =
        // 110.
        if (x + y <= 4) return (4 * i00 + 2 + x * (i01 - i00) + y * (i10 - i00)) >> 2;
        return (4 * i11 + 2 - (4 - x) * (i11 - i10) - (4 - y) * (i11 - i01)) >> 2;
    case 0: {
        // In effect the test is x + y <= 8. Texel (4, 4) goes to the second formula instead, but
        // there both planes give the mean of i01 and i10.
        bool upper = (x <= 3 && y <= 3) || (!(x >= 4 && y >= 4) && x % 4 + y % 4 <= 4);
        if (upper) return (8 * i00 + 4 + x * (i01 - i00) + y * (i10 - i00)) >> 3;
        return (8 * i11 + 4 - (8 - x) * (i11 - i10) - (8 - y) * (i11 - i01)) >> 3;
    }
    default: ASSERT_SWITCH(level);
    }
}

// Shadow bits under texel (i, j) of sample (sx, sy), out of 1 << shift.
unsigned Shadowed(const uint8_t* bitmap, unsigned level, unsigned sx, unsigned sy, unsigned i, unsigned j,
                  unsigned* shift) {
    // The first 8 rows and columns are a border one sample wide, which CountWeighted reads for
    // texels at the chunk's edge.
    unsigned column = 8 + 8 * sx, row = 8 + 8 * sy;
    switch (level) {
    case 3: *shift = 6; return CountBits(bitmap, column, row, 8);
    case 2: *shift = 4; return CountBits(bitmap, column + 4 * i, row + 4 * j, 4);
    case 1: *shift = 6; return CountWeighted(bitmap, column + 2 * i, row + 2 * j, 2);
    case 0: *shift = 4; return CountWeighted(bitmap, column + i, row + j, 1);
    default: ASSERT_SWITCH(level);
    }
}

void Shade(Terrain* terrain, const TextureTask* task, unsigned level, unsigned step) {
    TexState* tex = &terrain->m_tex;
    const MapStore* store = &terrain->mapMgr;
    const uint8_t* mask =
        store->shadows.masks.Ptr() + (size_t)(task->y * terrain->m_chunkDims.x + task->x) * SHADOW_MASK_BYTES;
    unsigned n = 8 >> level, stride = 256 >> level, rows = CHUNK_SIZE / s_shadeSteps[level];
    for (unsigned sy = step * rows; sy < (step + 1) * rows; ++sy) {
        for (unsigned sx = 0; sx < CHUNK_SIZE; ++sx) {
            unsigned x = task->x * CHUNK_SIZE + sx, y = task->y * CHUNK_SIZE + sy;
            // A set mask bit blackens the sample's texels without looking at the shadow bitmap.
            bool dark = mask[(sy * CHUNK_SIZE + sx) / 8] >> (7 - sx % 8) & 1;
            int i00 = store->intensities.At(x, y), i01 = store->intensities.At(x + 1, y);
            int i10 = store->intensities.At(x, y + 1), i11 = store->intensities.At(x + 1, y + 1);
            for (unsigned j = 0; j < n; ++j) {
                uint8_t* out = tex->lightValues + (sy * n + j) * stride + sx * n;
                for (unsigned i = 0; i < n; ++i) {
                    if (dark) {
                        out[i] = 0;
                        continue;
                    }
                    unsigned shift;
                    unsigned k = Shadowed(tex->shadowBitmap, level, sx, sy, i, j, &shift);
                    int t = Clamp(Interpolate(level, i, j, i00, i01, i10, i11));
                    // With 16 of 64 bits shadowed and t = 200 the texel becomes (48 * 200) >> 6 =
                    // 150.
                    out[i] = (uint8_t)((((1u << shift) - k) * (unsigned)t) >> shift);
                }
            }
        }
    }
}

// Level by level; each block's 2 x 2 averages land at half its position, where the next level reads them.
void Encode(TexState* tex, unsigned level) {
    // The stride stays that of the largest mip at every size, because the averages are written
    // back into the same buffer. They land in blocks that are already encoded, or in the current
    // one, so no later block loses its input.
    const unsigned stride = 256 >> level;
    tex->lightBits = GrImageAlloc(GR_FORMAT_DXT5, {stride, stride}, 9 - level, nullptr);
    for (unsigned size = stride, at = 0;; size /= 2, ++at) {
        unsigned blocks = size / 4 ? size / 4 : 1;
        uint8_t* out = tex->lightBits[at];
        for (unsigned by = 0; by < blocks; ++by) {
            for (unsigned bx = 0; bx < blocks; ++bx, out += 16)
                TrnDxt5AlphaEncodeBlock(tex->lightValues + 4 * by * stride + 4 * bx, stride, tex->baseColor, out,
                                        tex->lightValues + 2 * by * stride + 2 * bx);
        }
        if (size == 1) break;
    }
}

} // namespace

unsigned TrnTexLightPhase(Terrain* terrain, TextureTask* task, int64_t* budget) {
    ASSERT(task);
    const Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, task->x, task->y);
    ASSERT(chunk);
    // RunTexture fixes this level when the task starts, so a change of m_texLevel between calls
    // cannot mix two texel sizes in one buffer.
    unsigned level = chunk->m_texBuildLevel;
    if (task->step < LIGHT_ENCODE_STEP) {
        // Returning 0 leaves the step as it was, so the next run tries the same piece again.
        if (*budget < s_shadeCost[level]) return 0;
        *budget -= s_shadeCost[level];
        Shade(terrain, task, level, task->step);
        // At level 0 the step goes 0, 1, 0x10000; at the other levels it goes from 0 straight to
        // 0x10000.
        task->step = task->step + 1 == s_shadeSteps[level] ? LIGHT_ENCODE_STEP : task->step + 1;
        return 1;
    }
    ASSERT_TEXT(task->step < 2 * LIGHT_ENCODE_STEP, "No valid case for switch variable 'task->step'");
    if (*budget < s_encodeCost[level]) return 0;
    *budget -= s_encodeCost[level];
    ASSERT_TEXT(!terrain->m_tex.lightBits, "!m_lightMap");
    Encode(&terrain->m_tex, level);
    task->step = 0;
    // Phase 5 is the install step of RunTexture; chunks without full detail go to the blend step
    // of phase 3 first.
    task->phase = chunk->m_flags & CHUNK_FLAG_FULL_DETAIL ? 5 : 3;
    return 1;
}

// Takes a sample coordinate, not a chunk coordinate. The returned handle is a duplicate for the
// caller to close; it is null, with level 0, where no chunk is live, and also null while a live
// chunk has no texture.
HGrTexture TrnGetLightTexture(Terrain* terrain, const unsigned coord[2], unsigned* level) {
    TrnCheck(terrain);
    ASSERT_TEXT(coord[0] < terrain->dims.x && coord[1] < terrain->dims.y,
                "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    const Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, coord[0] >> CHUNK_SIZE_LOG2, coord[1] >> CHUNK_SIZE_LOG2);
    if (level) *level = chunk ? chunk->m_texLevel : 0;
    return chunk && chunk->m_texture ? (HGrTexture)HandleDuplicate(chunk->m_texture) : nullptr;
}
