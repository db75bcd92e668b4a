// The world map's own geometry: textured quads, tiled pictures and the fade frame.
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Game/Map/GmMapView.h"

namespace {

constexpr uint32_t QUAD_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
// GmMapViewFadeGradient divides by 31 and FadeGeoset uses 31.5 for the last texel, so both must
// change with this side.
constexpr unsigned FADE_TEXTURE_SIDE = 32;

struct QuadVertex {
    float x, y, z, u, v;
};

// Two triangles that share the edge from the top left to the bottom right corner, in QuadGeoset's
// vertex order.
const uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 1, 3};

// Bottom-left, top-left, bottom-right and top-right corners with their texture coordinates.
HGrGeoset QuadGeoset(const GmMapArea& rect, float u0, float v0, float u1, float v1) {
    // y1 is the top edge here, so it takes v0: picture rows run downward while model y runs
    // upward.
    const QuadVertex vertices[4] = {{rect.x0, rect.y0, 0, u0, v1},
                                    {rect.x0, rect.y1, 0, u0, v0},
                                    {rect.x1, rect.y0, 0, u1, v1},
                                    {rect.x1, rect.y1, 0, u1, v0}};
    return GrGeosetCreate(4, QUAD_FVF, vertices, 6, QUAD_INDICES, 0);
}

// Vertices 0 to 11 form four strips of width t just inside the inner rectangle; 12 to 15 are the
// outer corners. The first 8 triangles are the strips, the last 8 fill the ring between the two
// rectangles. Strips overlap in the inner corners.
HGrGeoset FadeGeoset(const GmMapArea& inner, float t, const GmMapArea& outer) {
    // Centres of the first and last texel: d reads the gradient's 255 and e its 0. The ring is
    // therefore uniformly 255, and the strips fall to 0 at distance t inside.
    const float d = 0.5f / FADE_TEXTURE_SIDE, e = 31.5f / FADE_TEXTURE_SIDE;
    const float x0 = inner.x0, y0 = inner.y0, x1 = inner.x1, y1 = inner.y1;
    const QuadVertex v[16] = {{x0, y1, 0, d, d},
                              {x0 + t, y1, 0, e, e},
                              {x0, y0, 0, d, d},
                              {x0 + t, y0, 0, e, e},
                              {x1 - t, y1, 0, e, e},
                              {x1, y1, 0, d, d},
                              {x1 - t, y0, 0, e, e},
                              {x1, y0, 0, d, d},
                              {x0, y1 - t, 0, e, e},
                              {x1, y1 - t, 0, e, e},
                              {x0, y0 + t, 0, e, e},
                              {x1, y0 + t, 0, e, e},
                              {outer.x0, outer.y1, 0, d, d},
                              {outer.x1, outer.y1, 0, d, d},
                              {outer.x0, outer.y0, 0, d, d},
                              {outer.x1, outer.y0, 0, d, d}};
    const uint16_t indices[48] = {0,  1, 3, 0,  3, 2,  4,  5,  7, 4, 7,  6, 0,  5,  9, 0,  9, 8, 10, 11, 7,  10, 7, 2,
                                  12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2,  15, 2,  7, 15};
    return GrGeosetCreate(16, QUAD_FVF, v, 48, indices, 0);
}

} // namespace

// The caller owns the returned model and keeps its own material handle; just the local geoset
// handle is closed here.
HGrModel GmMapViewCreateQuad(const GmMapArea& rect, HGrMaterial material, float extentU, float extentV) {
    HGrGeoset geoset = QuadGeoset(rect, 0, 0, extentU, extentV);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    return model;
}

// Lays tiles row by row from the top left corner; materials must hold columns * rows entries in
// that order.
HGrModel GmMapViewCreateTileGrid(const GmMapArea& rect, unsigned columns, unsigned rows, unsigned tileWidth,
                                 unsigned tileHeight, unsigned overlap, const HGrMaterial* materials) {
    // Map units per picture pixel, taken from the width and used for the height too, so tiles keep
    // their proportions. A rectangle 1024 wide with 4 columns of 256 gives 1; an overlap of 2 then
    // starts the columns at 0, 254, 508 and 762.
    const float s = (rect.x1 - rect.x0) / (float)(columns * tileWidth);
    const float w = (float)(tileWidth - overlap) * s, h = (float)(tileHeight - overlap) * s;
    // Half a texel is cut from each side so that filtering stays within the tile's own picture.
    const float u0 = 0.5f / (float)tileWidth, v0 = 0.5f / (float)tileHeight;
    TArray<HGrGeoset> geosets;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            float left = rect.x0 + (float)c * w, top = rect.y1 - (float)r * h;
            geosets.Add(QuadGeoset({left, top - h, left + w, top}, u0, v0, 1 - u0, 1 - v0));
        }
    }
    TArray<HGrMaterial> perTile;
    for (unsigned i = 0; i < geosets.Count(); ++i)
        perTile.Add(materials[i]);
    HGrModel model = GrModelCreate(geosets.Count(), geosets.Ptr(), perTile.Ptr(), nullptr, nullptr);
    for (unsigned i = 0; i < geosets.Count(); ++i)
        HandleClose(geosets[i]);
    return model;
}

// Row 0 gives 255, row 16 gives 255 - 131 = 124 and row 31 gives 0. Rows past 31 are out of range,
// as the subtraction would wrap.
uint8_t GmMapViewFadeGradient(unsigned row) {
    return (uint8_t)(255 - (unsigned)std::floor((float)row / 31 * 255));
}

HGrModel GmMapViewCreateFadeFrame(const GmMapArea& inner, float thickness, const GmMapArea& outer) {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_L8, {FADE_TEXTURE_SIDE, FADE_TEXTURE_SIDE}, 1, nullptr);
    // A row holds one value throughout, so v alone decides what FadeGeoset's coordinates read.
    for (unsigned row = 0; row < FADE_TEXTURE_SIDE; ++row)
        for (unsigned x = 0; x < FADE_TEXTURE_SIDE; ++x)
            bits[0][row * FADE_TEXTURE_SIDE + x] = GmMapViewFadeGradient(row);
    HGrTexture texture =
        GrTextureCreate(bits, GR_FORMAT_L8, {FADE_TEXTURE_SIDE, FADE_TEXTURE_SIDE}, 1, GR_TEXTURE_NO_MIP_LEVELS);
    GrImageFree(bits);
    const uint32_t op = 15, texFlags = 0x9A;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x20003E0, 15);
    HGrGeoset geoset = FadeGeoset(inner, thickness, outer);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    return model;
}

// Swaps the geoset of a model from GmMapViewCreateFadeFrame and leaves its material and gradient
// texture in place, so moving or resizing the frame uploads no new picture.
void GmMapViewUpdateFadeFrame(HGrModel model, const GmMapArea& inner, float thickness, const GmMapArea& outer) {
    HGrGeoset geoset = FadeGeoset(inner, thickness, outer);
    GrModelSetGeoset(model, 0, geoset);
    HandleClose(geoset);
}
