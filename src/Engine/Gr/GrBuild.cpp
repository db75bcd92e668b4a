/*
 * Generates boxes, discs and cylinders as geosets or single-geoset models, and encodes one colour
 * as a compressed texture block. The shapes share one vertex layout: each builder fills a vertex
 * and an index array, passes both to GrGeosetCreate and keeps no state afterwards. Triangles are
 * wound so that the cross product of their edges points along the stored normals, which any change
 * to an index order must preserve. Models are finished by ModelOf, which also disposes of the
 * geoset handle.
 */
#include "Engine/Gr/GrBuild.h"

#include <cmath>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

constexpr uint32_t BUILD_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr float BUILD_TWO_PI = 6.2831855f;
constexpr float BUILD_PI = 3.1415927f;

struct BuildVertex {
    Vec3 position;
    Vec3 normal;
    Vec2 uv;
};
// The vertices are handed over untyped along with BUILD_FVF, so the struct and the format must
// change together. Only the size is checked here, not the order of the members.
static_assert(sizeof(BuildVertex) == GrFvfGetStride(BUILD_FVF));

// Box corners by axis: 0 the minimum, 1 the maximum, 2 the middle (z never).
struct BoxVertex {
    uint8_t x, y, z;
    Vec3 normal;
    Vec2 uv;
};
// Corners repeat because each face needs its own normal: five vertices for each z face, including
// its middle, and four for each side. Around the sides u grows by 0.25 per face while v runs from
// 0.25 to 0.75; the middles of the z faces sit at v 0 and 1.
constexpr BoxVertex BOX_VERTICES[26] = {
    {2, 2, 0, {0, 0, -1}, {0, 0}},         {0, 0, 0, {0, 0, -1}, {0, 0.25f}},     {1, 0, 0, {0, 0, -1}, {0.25f, 0.25f}},
    {1, 1, 0, {0, 0, -1}, {0.5f, 0.25f}},  {0, 1, 0, {0, 0, -1}, {0.75f, 0.25f}}, {2, 2, 1, {0, 0, 1}, {0, 1}},
    {0, 0, 1, {0, 0, 1}, {0, 0.75f}},      {1, 0, 1, {0, 0, 1}, {0.25f, 0.75f}},  {1, 1, 1, {0, 0, 1}, {0.5f, 0.75f}},
    {0, 1, 1, {0, 0, 1}, {0.75f, 0.75f}},  {0, 0, 0, {0, -1, 0}, {0, 0.25f}},     {1, 0, 0, {0, -1, 0}, {0.25f, 0.25f}},
    {0, 0, 1, {0, -1, 0}, {0, 0.75f}},     {1, 0, 1, {0, -1, 0}, {0.25f, 0.75f}}, {1, 0, 0, {1, 0, 0}, {0.25f, 0.25f}},
    {1, 1, 0, {1, 0, 0}, {0.5f, 0.25f}},   {1, 0, 1, {1, 0, 0}, {0.25f, 0.75f}},  {1, 1, 1, {1, 0, 0}, {0.5f, 0.75f}},
    {1, 1, 0, {0, 1, 0}, {0.5f, 0.25f}},   {0, 1, 0, {0, 1, 0}, {0.75f, 0.25f}},  {1, 1, 1, {0, 1, 0}, {0.5f, 0.75f}},
    {0, 1, 1, {0, 1, 0}, {0.75f, 0.75f}},  {0, 1, 0, {-1, 0, 0}, {0.75f, 0.25f}}, {0, 0, 0, {-1, 0, 0}, {1, 0.25f}},
    {0, 1, 1, {-1, 0, 0}, {0.75f, 0.75f}}, {0, 0, 1, {-1, 0, 0}, {1, 0.75f}},
};
// The first 24 indices are two fans of four triangles around vertices 0 and 5, in opposite
// directions so that both face outwards. The rest are two triangles for each side.
constexpr uint16_t BOX_INDICES[48] = {
    0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,  7,  8,  5,  8,  9,  5,  9,  6,
    10, 11, 12, 12, 11, 13, 14, 15, 16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25,
};

// Takes over the geoset handle: it is closed here, so the caller must not use or close it again.
// The material handle stays the caller's.
HGrModel ModelOf(HGrGeoset geoset, HGrMaterial material) {
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

} // namespace

HGrGeoset GrBuildBox(const Vec3& minPoint, const Vec3& maxPoint) {
    // Equal coordinates pass and give a flat box; a reversed axis would turn the faces inside out.
    ASSERT(maxPoint.x >= minPoint.x);
    ASSERT(maxPoint.y >= minPoint.y);
    ASSERT(maxPoint.z >= minPoint.z);
    const float x[3] = {minPoint.x, maxPoint.x, (minPoint.x + maxPoint.x) * 0.5f};
    const float y[3] = {minPoint.y, maxPoint.y, (minPoint.y + maxPoint.y) * 0.5f};
    const float z[2] = {minPoint.z, maxPoint.z};
    BuildVertex vertices[26];
    for (unsigned i = 0; i < 26; ++i) {
        const BoxVertex& box = BOX_VERTICES[i];
        vertices[i] = {{x[box.x], y[box.y], z[box.z]}, box.normal, box.uv};
    }
    return GrGeosetCreate(26, BUILD_FVF, vertices, 48, BOX_INDICES, 0);
}

// The vertices are the centre followed by one per rim step. Indices are 16-bit, so rings must not
// exceed 65535.
HGrModel GrBuildDiscModel(const Vec3& centre, float radius, unsigned rings, unsigned texMode, HGrMaterial material) {
    ASSERT(rings >= 3);
    BuildVertex* vertices = (BuildVertex*)MemAlloc((rings + 1) * sizeof(BuildVertex), 0, __FILE__, __LINE__);
    uint16_t* indices = (uint16_t*)MemAlloc(3 * rings * sizeof(uint16_t), 0, __FILE__, __LINE__);
    vertices[0] = {centre, {0, 0, -1}, texMode == 1 ? Vec2{0.5f, 0.5f} : Vec2{0, 0}};
    float step = BUILD_TWO_PI / (float)rings;
    float angle = 0;
    for (unsigned k = 1; k <= rings; ++k, angle += step) {
        float c = cosf(angle), s = sinf(angle);
        // Mode 1 fits the disc into the unit texture square around (0.5, 0.5) with v flipped;
        // other modes use the bare cosine and sine, from -1 to 1.
        Vec2 uv = texMode == 1 ? Vec2{0.5f + 0.5f * c, 0.5f - 0.5f * s} : Vec2{c, s};
        vertices[k] = {{centre.x + radius * c, centre.y + radius * s, centre.z}, {0, 0, -1}, uv};
        uint16_t* triangle = indices + 3 * (k - 1);
        triangle[0] = 0;
        // The modulo closes the rim on vertex 1: with four rings the last triangle is 0, 1, 4.
        triangle[1] = (uint16_t)(k % rings + 1);
        triangle[2] = (uint16_t)k;
    }
    CIGrMaterial* materialPtr = IGrMaterialResolve(material);
    // The pointer serves only this check: a material that does not resolve is fatal before a
    // geoset exists.
    ASSERT(materialPtr);
    HGrGeoset geoset = GrGeosetCreate(rings + 1, BUILD_FVF, vertices, 3 * rings, indices, 0);
    MemFree(vertices);
    MemFree(indices);
    return ModelOf(geoset, material);
}

// Vertices in order: top centre, n + 1 top rim, bottom centre, n + 1 bottom rim, then n + 1 top
// and bottom pairs for the wall with outward normals. That makes 4n + 6, which 16-bit indices can
// address up to n = 16382. zRange.y is the top, zRange.x the bottom.
HGrGeoset GrBuildCylinder(const Vec3& centre, float radius, const Vec2& zRange, unsigned rings) {
    ASSERT(rings >= 3);
    unsigned n = rings;
    BuildVertex* vertices = (BuildVertex*)MemAlloc((4 * n + 6) * sizeof(BuildVertex), 0, __FILE__, __LINE__);
    uint16_t* indices = (uint16_t*)MemAlloc(12 * n * sizeof(uint16_t), 0, __FILE__, __LINE__);
    // The rim's elevation angle seen from the middle, as a fraction of pi, sets its v: radius 1
    // and height 2 give 0.25, so the rims lie at 0.75 and 0.25, and the cap centres at 1 and 0.
    float a = atan2f(fabsf(zRange.y - zRange.x) * 0.5f, radius) / BUILD_PI;
    float upper = 0.5f + a, lower = 0.5f - a;
    vertices[0] = {{centre.x, centre.y, zRange.y}, {0, 0, 1}, {0.5f, 1}};
    vertices[n + 2] = {{centre.x, centre.y, zRange.x}, {0, 0, -1}, {0.5f, 0}};
    float step = BUILD_TWO_PI / (float)n;
    float angle = 0;
    for (unsigned i = 0; i <= n; ++i, angle += step) {
        // The running sum misses 2 pi: the seam closes on the first rim vertex exactly.
        if (i == n) angle = 0;
        float c = cosf(angle), s = sinf(angle);
        // The extra vertex at i == n repeats the first position but has u = 1, so the last segment
        // does not run the texture backwards to 0.
        float u = (float)i / (float)n;
        Vec3 top = {centre.x + radius * c, centre.y + radius * s, zRange.y};
        Vec3 bottom = {top.x, top.y, zRange.x};
        vertices[1 + i] = {top, {0, 0, 1}, {u, upper}};
        vertices[n + 3 + i] = {bottom, {0, 0, -1}, {u, lower}};
        vertices[2 * n + 4 + 2 * i] = {top, {c, s, 0}, {u, upper}};
        vertices[2 * n + 5 + 2 * i] = {bottom, {c, s, 0}, {u, lower}};
    }
    uint16_t* index = indices;
    auto triangle = [&index](unsigned a0, unsigned a1, unsigned a2) {
        *index++ = (uint16_t)a0;
        *index++ = (uint16_t)a1;
        *index++ = (uint16_t)a2;
    };
    for (unsigned j = 0; j < n; ++j)
        triangle(0, j + 1, j + 2);
    // Reversed against the top fan, so that the bottom faces down.
    for (unsigned k = 0; k < n; ++k)
        triangle(n + 2, n + k + 4, n + k + 3);
    for (unsigned l = 0; l < n; ++l) {
        // First vertex of the segment's top and bottom pair; b + 2 and b + 3 are the next pair.
        // With n = 3 the wall starts at 10 with triangles 10, 11, 12 and 12, 11, 13.
        unsigned b = 2 * n + 4 + 2 * l;
        triangle(b, b + 1, b + 2);
        triangle(b + 2, b + 1, b + 3);
    }
    HGrGeoset geoset = GrGeosetCreate(4 * n + 6, BUILD_FVF, vertices, 12 * n, indices, 0);
    MemFree(vertices);
    MemFree(indices);
    return geoset;
}

HGrModel GrBuildShapeModel(const Vec3& centre, float radius, const Vec2& zRange, unsigned segments,
                           HGrMaterial material) {
    // ModelOf closes the cylinder's handle, so none is left over here.
    return ModelOf(GrBuildCylinder(centre, radius, zRange, segments), material);
}

// The alpha byte picks the format, and the format tells the caller how much of block is valid:
// DXT1 fills only the first 8 bytes and leaves the rest untouched, DXT5 fills all 16. 0x80FF0000
// becomes DXT5, with alpha 128 in the first half and the colour 0xFF0000 in the second. At alpha 0
// the colour is dropped.
void GrBuildSolidColorBlock(uint32_t color, GrFormat* format, uint8_t block[16]) {
    unsigned alpha = color >> 24;
    uint32_t rgb = color & 0xFFFFFF;
    if (alpha == 0) {
        // Both end colours 0xFFFF select the three-colour mode, and index 3 there is transparent.
        *format = GR_FORMAT_DXT1;
        MemSet(block, 0xFF, 8);
    } else if (alpha == 0xFF) {
        *format = GR_FORMAT_DXT1;
        ImgDxtEncodeSolidColor(block, rgb, true);
    } else {
        *format = GR_FORMAT_DXT5;
        ImgDxtSetAlpha(block, alpha);
        ImgDxtEncodeSolidColor(block + 8, rgb, false);
    }
}
