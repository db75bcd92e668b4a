// Frame models: quads, quads cut out of art files, nine-part borders and stippled outlines, all with the same
// model-wide settings so that the draw pass treats every frame model alike; and the art textures they share.
#include <cmath>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

using namespace IFrame;

namespace {

constexpr uint32_t FRAME_MODEL_TAG = 0x66726D65; // "frme"
constexpr unsigned FRAME_MODEL_LAYER = 6;
constexpr uint32_t FRAME_MODEL_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t FRAME_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t FRAME_TEXTURE_FLAGS = GR_TEXTURE_NO_LOD_SKIP | GR_TEXTURE_NO_MIP_LEVELS;
constexpr uint32_t ART_OP_FLAGS = 0x12;
constexpr uint32_t ART_OP_FLAGS_KEEP = 0x100000; // the caller's flags stand as given
constexpr uint32_t ART_MODEL_OP_FLAGS = 0x180;
constexpr uint32_t ART_FIRST_SORTED_OP = 13;
constexpr unsigned ART_SORT_ORDER = 12;
constexpr uint32_t OUTLINE_OP = 7;
constexpr uint32_t OUTLINE_OP_FLAGS = 0x400312;
constexpr unsigned OUTLINE_SIDE = 32; // texels of the stipple texture, one per UI unit along an edge

struct Vertex {
    float x, y, z, u, v;
};

// The name is the second pointer-sized word, where FindString reads it.
struct ArtEntry {
    HGrTexture texture;
    char16_t* name;
    THashLink<ArtEntry> link;
};
THashTableDeclare<ArtEntry, &ArtEntry::link> s_artCache;

HGrModel Finish(unsigned vertexCount, const Vertex* vertices, unsigned indexCount, const uint16_t* indices,
                HGrMaterial material, bool ownMaterial) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERT(model);
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetLayer(model, FRAME_MODEL_LAYER);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    HandleClose(geoset);
    if (ownMaterial) HandleClose(material);
    return model;
}

// A missing or damaged file gives the graphics core's placeholder, logged there.
HGrTexture ArtTexture(const char16_t* artFilename) {
    if (ArtEntry* found = s_artCache.FindString(artFilename)) return found->texture;
    HGrTexture texture = GrTextureLoad(artFilename, FRAME_TEXTURE_FLAGS);
    ASSERT(texture);
    ArtEntry* ptr = new (MemAlloc(sizeof(ArtEntry), 0, __FILE__, __LINE__)) ArtEntry;
    ptr->texture = texture;
    ptr->name = StrDup(artFilename);
    ASSERT(ptr->texture);
    if (!s_artCache.SlotCount()) s_artCache.SetSlotCount(16);
    s_artCache.Add(ptr, StrHashI(ptr->name));
    return texture;
}

HGrMaterial ArtMaterial(const char16_t* artFilename, uint32_t texOp, uint32_t texOpFlags) {
    HGrTexture texture = ArtTexture(artFilename);
    if (!(texOpFlags & ART_OP_FLAGS_KEEP)) texOpFlags |= ART_OP_FLAGS;
    return GrMaterialCreate(1, &texture, &texOp, &texOpFlags, nullptr, nullptr, FRAME_MATERIAL_FLAGS,
                            texOp < ART_FIRST_SORTED_OP ? 0 : ART_SORT_ORDER);
}

// One axis of the nine-part model: the inner lines a, b from the margins at the low end (ma) and the high end
// (mb), and the texture coordinates t1, t2 at them, with the art's extent in texels. A box narrower than its
// margins loses its middle, split in the ratio of the margins.
void NinePartAxis(float c0, float c1, float ma, float mb, float extent, float* a, float* b, float* t1, float* t2) {
    float half = 0.5f / extent;
    bool ascending = c0 < c1;
    *a = ascending ? c0 + ma : c0 - ma;
    *b = ascending ? c1 - mb : c1 + mb;
    if (ascending ? *b >= *a : *b <= *a) {
        *t1 = half + (1 - 2 * half) * ma / extent;
        *t2 = half + (1 - 2 * half) * (1 - mb / extent);
        return;
    }
    *a = *b = c0 + (c1 - c0) * ma / (ma + mb);
    *t1 = std::fabs(*a - c0) / extent;
    *t2 = 1 - std::fabs(c1 - *a) / extent;
}

} // namespace

HGrModel IFrame::ModelQuad(const MathRect& rect, Vec2 uv0, Vec2 uv1, HGrMaterial material) {
    const Vertex vertices[4] = {{rect.x0, rect.y0, 0, uv0.x, uv1.y},
                                {rect.x1, rect.y0, 0, uv1.x, uv1.y},
                                {rect.x0, rect.y1, 0, uv0.x, uv0.y},
                                {rect.x1, rect.y1, 0, uv1.x, uv0.y}};
    static const uint16_t s_indices[6] = {0, 2, 1, 1, 2, 3};
    return Finish(4, vertices, 6, s_indices, material, false);
}

HGrModel IFrame::ModelArtQuad(const MathRect& rect, const char16_t* artFilename, ImgDims artDims, ImgPos srcPos,
                              ImgDims srcSize, uint32_t texOp, uint32_t texOpFlags) {
    HGrMaterial material = ArtMaterial(artFilename, texOp, texOpFlags | ART_MODEL_OP_FLAGS);
    // Half a texel in from every side, so that filtering never reaches the neighbouring texels.
    float w = (float)artDims.x;
    float h = (float)artDims.y;
    float uL = ((float)srcPos.x + 0.5f) / w;
    float uR = ((float)srcPos.x + (float)srcSize.x - 0.5f) / w;
    float vT = ((float)srcPos.y + 0.5f) / h;
    float vB = ((float)srcPos.y + (float)srcSize.y - 0.5f) / h;
    const Vertex vertices[4] = {{rect.x0, rect.y0, 0, uL, vB},
                                {rect.x1, rect.y0, 0, uR, vB},
                                {rect.x1, rect.y1, 0, uR, vT},
                                {rect.x0, rect.y1, 0, uL, vT}};
    static const uint16_t s_indices[6] = {0, 2, 1, 0, 3, 2};
    return Finish(4, vertices, 6, s_indices, material, true);
}

// Rows run the other way round from columns: the bottom row (y0) shows the bottom of the art, with the bottom
// margin, so that unequal top and bottom margins keep one texel per unit in their rows.
HGrModel IFrame::ModelNinePart(const MathRect& rect, const float margins[4], const char16_t* artFilename,
                               ImgDims artDims, uint32_t texOp, uint32_t texOpFlags) {
    HGrMaterial material = ArtMaterial(artFilename, texOp, texOpFlags | ART_MODEL_OP_FLAGS);
    float w = (float)artDims.x;
    float h = (float)artDims.y;
    float xa, xb, u1, u2;
    NinePartAxis(rect.x0, rect.x1, margins[0], margins[2], w, &xa, &xb, &u1, &u2);
    float ya, yb, vBottom, vTop;
    NinePartAxis(rect.y0, rect.y1, margins[3], margins[1], h, &ya, &yb, &vBottom, &vTop);
    float hu = 0.5f / w;
    float hv = 0.5f / h;
    float u[4] = {hu, u1, u2, 1 - hu};
    // v runs down the art: the bottom edge y0 takes the high end.
    float v[4] = {1 - hv, 1 - vBottom, 1 - vTop, hv};
    float x[4] = {rect.x0, xa, xb, rect.x1};
    float y[4] = {rect.y0, ya, yb, rect.y1};
    static const uint8_t s_grid[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                                          {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
    Vertex vertices[16];
    for (unsigned i = 0; i < 16; ++i) {
        unsigned col = s_grid[i][0];
        unsigned row = s_grid[i][1];
        vertices[i] = {x[col], y[row], 0, u[col], v[row]};
    }
    static const uint16_t s_indices[54] = {0, 2,  1, 0, 3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7, 2,  13, 8,
                                           3, 13, 2, 3, 12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6, 7,  8,  9,
                                           8, 10, 9, 8, 11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8, 13, 14, 11};
    return Finish(16, vertices, 54, s_indices, material, true);
}

HGrModel IFrame::ModelOutline(const MathRect& rect, uint32_t color, uint32_t pattern) {
    ImgDims side = {OUTLINE_SIDE, OUTLINE_SIDE};
    uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, side, 1, nullptr);
    for (unsigned y = 0; y < OUTLINE_SIDE; ++y) {
        for (unsigned x = 0; x < OUTLINE_SIDE; ++x)
            WriteLe32(bits[0] + (y * OUTLINE_SIDE + x) * 4, (pattern >> x & 1) ? color : 0);
    }
    HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, side, 1, FRAME_TEXTURE_FLAGS);
    GrImageFree(bits);
    ASSERT(texture);
    uint32_t op = OUTLINE_OP;
    uint32_t opFlags = OUTLINE_OP_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    HandleClose(texture);

    // Four degenerate triangles, one edge each (top, bottom, left, right): the material draws their edges, one
    // texel of the pattern per unit.
    float w = rect.x1 - rect.x0;
    float h = rect.y1 - rect.y0;
    float side32 = (float)OUTLINE_SIDE;
    const Vertex vertices[8] = {{rect.x0, rect.y0, 0, 0, 0}, {rect.x1, rect.y0, 0, w / side32, 0},
                                {rect.x0, rect.y1, 0, 0, 0}, {rect.x1, rect.y1, 0, w / side32, 0},
                                {rect.x0, rect.y0, 0, 0, 0}, {rect.x0, rect.y1, 0, h / side32, 0},
                                {rect.x1, rect.y0, 0, 0, 0}, {rect.x1, rect.y1, 0, h / side32, 0}};
    static const uint16_t s_indices[12] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    return Finish(8, vertices, 12, s_indices, material, true);
}

void FrameFlushArtCache() {
    while (ArtEntry* entry = s_artCache.Head()) {
        HandleClose(entry->texture);
        s_artCache.Remove(entry);
        MemFree(entry->name);
        entry->~ArtEntry();
        MemFree(entry);
    }
    s_artCache.Destroy();
}
