// Per-sample light intensity from the ground's slope towards the terrain's fixed light direction.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Turns ground heights into one brightness byte per sample. Intensity sums four triangle normals
// from AddUnitNormal and maps the angle between their mean and the light onto 0 to 255.
// TrnComputeIntensity does this for a whole map held in block order and appends the bytes, again
// in block order, while TrnUpdateIntensity recomputes a rectangle of the live grid in place. At
// the map's edge a sample's own height stands in for the missing neighbour.
static void AddUnitNormal(const float a[3], const float b[3], const float c[3], float sum[3]) {
    float u[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    float scale = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    MathRecipSqrt(&scale);
    for (unsigned i = 0; i < 3; ++i)
        sum[i] += n[i] * scale;
}

// The sum of the unit normals of the four triangles around the sample, made unit, against the light.
static uint8_t Intensity(float z, float up, float left, float right, float down, const float light[3]) {
    const float dist = (float)XY_DIST;
    const float p0[3] = {0, -dist, up}, p1[3] = {-dist, 0, left}, p2[3] = {0, 0, z}, p3[3] = {dist, 0, right},
                p4[3] = {0, dist, down};
    float n[3] = {0, 0, 0};
    AddUnitNormal(p0, p2, p1, n);
    AddUnitNormal(p0, p3, p2, n);
    AddUnitNormal(p1, p2, p4, n);
    AddUnitNormal(p2, p3, p4, n);
    float scale = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Each of the four normals has a positive z part, XY_DIST squared before scaling, so the sum
    // cannot be zero and the reciprocal root stays finite.
    MathRecipSqrt(&scale);
    // The y product is left out, which holds for a light direction whose y is 0.
    float d = n[0] * scale * light[0] + n[2] * scale * light[2];
    d = d < 0 ? 0 : d > 1 ? 1 : d;
    float dark = 1 - d;
    dark = dark * dark;
    // The curve is 1 - (1 - d)^4, which lifts the middle tones: d = 0.5 gives 1 - 0.0625 = 0.9375
    // and a byte of 239.
    return (uint8_t)MathRoundUnsigned((1 - dark * dark) * 255);
}

// The heights may lie in output: they are copied out before output grows.
void TrnComputeIntensity(TrnDims dims, const float* heights, const float lightDir[3], TArray<uint8_t>* output) {
    ASSERT_TEXT(lightDir[1] == 0, "lightDir.y == 0");
    TArray<float> rows;
    rows.SetCountExact(dims.x * dims.y);
    // The block routines move 32-bit words, so the floats pass through as raw bits, and the
    // intensities stay uint32_t until the last loop narrows them.
    TrnBlocksToRows(dims, (const uint32_t*)heights, (uint32_t*)rows.Ptr());
    TArray<uint32_t> values;
    values.SetCountExact(dims.x * dims.y);
    const float* h = rows.Ptr();
    for (unsigned y = 0; y < dims.y; ++y) {
        for (unsigned x = 0; x < dims.x; ++x) {
            size_t at = (size_t)y * dims.x + x;
            float z = h[at];
            values[(unsigned)at] =
                Intensity(z, y ? h[at - dims.x] : z, x ? h[at - 1] : z, x + 1 < dims.x ? h[at + 1] : z,
                          y + 1 < dims.y ? h[at + dims.x] : z, lightDir);
        }
    }
    rows.Free();
    TArray<uint32_t> blocks;
    blocks.SetCountExact(dims.x * dims.y);
    TrnRowsToBlocks(dims, values.Ptr(), blocks.Ptr());
    unsigned start = output->Count();
    output->SetCount(start + dims.x * dims.y);
    for (unsigned i = 0; i < blocks.Count(); ++i)
        (*output)[start + i] = (uint8_t)blocks[i];
    values.Free();
    blocks.Free();
}

void TrnUpdateIntensity(Terrain* terrain, const TrnRect& rect) {
    TrnCheck(terrain);
    MapStore* store = &terrain->mapMgr;
    TrnDims dims = terrain->dims;
    // The grid holds one sample more than dims on each axis, so dims.x is itself a valid index and
    // the exclusive end is dims.x + 1.
    unsigned x1 = rect.x1 < dims.x + 1 ? rect.x1 : dims.x + 1;
    unsigned y1 = rect.y1 < dims.y + 1 ? rect.y1 : dims.y + 1;
    const float* light = terrain->m_tex.lightDir;
    const Grid<float>& h = store->heights;
    for (unsigned y = rect.y0; y < y1; ++y) {
        for (unsigned x = rect.x0; x < x1; ++x) {
            float z = h.At(x, y);
            store->intensities.At(x, y) =
                Intensity(z, y ? h.At(x, y - 1) : z, x ? h.At(x - 1, y) : z, x < dims.x ? h.At(x + 1, y) : z,
                          y < dims.y ? h.At(x, y + 1) : z, light);
        }
    }
}
