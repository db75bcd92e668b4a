// The terrain of the current map: heights, tiles, light and shadows on a grid of samples 96 units apart, in chunks
// of 32 x 32 samples. Every entry point wants a terrain the map made (TrnCreate or TrnCreateEmpty).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"

namespace ITerrain {
struct Terrain;
}

struct TrnDims {
    unsigned x, y;
};
// Samples or chunks [x0, x1) x [y0, y1).
struct TrnRect {
    unsigned x0, y0, x1, y1;
};

enum : unsigned {
    TRN_PREF_REFLECTIONS = 1, // 0 to 3
    TRN_PREF_TEX_QUALITY = 2, // 0 to 4
};
// Process-wide; values out of range are clamped.
unsigned TrnGetPref(unsigned id);
void TrnSetPref(unsigned id, unsigned value);
void TrnSetDetail(unsigned factor);
void TrnSetLodScale(ITerrain::Terrain* terrain, float scale);
void TrnApplyPrefs(ITerrain::Terrain* terrain);
void TrnToggleDebugDraw(ITerrain::Terrain* terrain);
// 0 normal, 1 the overlay texture, 2 shiny chunks as 3, 3 no light texture, 4 the mode-4 recipes.
void TrnSetDisplayMode(ITerrain::Terrain* terrain, unsigned mode);
// Drawn by display mode 1; the terrain keeps a reference.
void TrnSetOverlayTexture(ITerrain::Terrain* terrain, HGrTexture texture);
// The average 5:6:5 colour of every tile texture, by tile id.
const uint16_t* TrnGetTileColors(ITerrain::Terrain* terrain, unsigned* count);
// The light every terrain is drawn with: colours blue, green, red; the light falls along dir.
void TrnSetLight(const uint8_t diffuse[3], float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity,
                 const float dir[3]);

// Once a frame: follows the camera with the rectangle of live chunks and, when runTasks is set, spends the
// frame's work budget on the chunks' tasks. view may be null.
void TrnUpdate(ITerrain::Terrain* terrain, const float camera[3], const unsigned view[3], bool runTasks);
// The new update flags word.
unsigned TrnEnableTasks(ITerrain::Terrain* terrain, bool enable);
// 0 to 2: 3, 5 and 5000 million work units a frame.
void TrnSetBudget(ITerrain::Terrain* terrain, unsigned budget);
// Budget in thousands of work units; 0 takes the terrain's own. The units spent.
int64_t TrnRunTasks(ITerrain::Terrain* terrain, unsigned budget);
void TrnFlushTasks(ITerrain::Terrain* terrain);
// Chunk rectangles; flags bit 0 rebuilds full-detail chunks, bit 1 relights.
void TrnRequeueRect(ITerrain::Terrain* terrain, const TrnRect& rect, unsigned flags);
void TrnRequeueActive(ITerrain::Terrain* terrain, const TrnRect& rect, unsigned flags);
// Appends the models of the installed chunks, and their debug models while debug drawing is on.
// visType: MAP_VIS_TYPE_VIEW or MAP_VIS_TYPE_WATER; only chunks the map's visibility grid shows.
void TrnGetModels(ITerrain::Terrain* terrain, unsigned visType, TArray<HGrModel>* models);

// Samples in x and y, the border excluded.
TrnDims TrnGetDims(const ITerrain::Terrain* terrain);
// The heights row by row (the border excluded).
void TrnGetHeights(const ITerrain::Terrain* terrain, TrnDims* dims, TArray<float>* heights);
uint32_t TrnGetTileFlags(const ITerrain::Terrain* terrain, unsigned x, unsigned y);
const uint32_t* TrnGetTileFlagTable(const ITerrain::Terrain* terrain, unsigned* count);

// Walks the heights or tile ids of a sample rectangle row by row; the border column x = dims.x and row y = dims.y
// may be included.
template <typename T> struct TrnGridCursor {
    const ITerrain::Terrain* terrain;
    TrnRect rect;
    unsigned x, y;
    // False once the rectangle is done.
    bool Next(T* value);
};
// Also called TrnHeightCursorInit.
TrnGridCursor<float> TrnMapHeightCursor(const ITerrain::Terrain* terrain, const TrnRect& rect);
// Also called TrnSurfaceCursorInit.
TrnGridCursor<uint8_t> TrnMapTileIdCursor(const ITerrain::Terrain* terrain, const TrnRect& rect);

struct TrnCircle {
    float x, y, radius;
};
enum : unsigned {
    TRN_ELEMENT_CHUNK,
    TRN_ELEMENT_SAMPLE,
};
// Queries answer "not found" for a non-finite point. Heights grow downward: the highest ground has the smallest z.
// The highest ground anywhere under the circle (radius at least 1) from the full-resolution heights; normal (the
// averaged upward normal) may be null. Maps created with flag bit 0 have a floor at altitude 0.
bool TrnQueryAltitude(const ITerrain::Terrain* terrain, const TrnCircle& circle, float* altitude, float normal[3]);
// The same from the triangulation on show, so lines drawn on the ground lie on the drawn surface.
bool TrnQueryAltitudeLod(ITerrain::Terrain* terrain, const TrnCircle& circle, float* altitude);
// The samples and chunks under the circle's bounding square; false when it misses the map.
bool TrnQueryCircleRects(const ITerrain::Terrain* terrain, const TrnCircle& circle, TrnRect* samples, TrnRect* chunks);
// The displayed triangles under a circle or a convex quad (corners in decal order) as a position-only geoset.
// changed is 0 when the triangles are those of the checksum, which then keeps its geoset; with no triangles the
// geoset is released and the checksum becomes 0.
void TrnQueryGeoCircle(ITerrain::Terrain* terrain, const TrnCircle& circle, HGrGeoset* geoset, uint32_t* checksum,
                       unsigned* changed);
void TrnQueryGeoQuad(ITerrain::Terrain* terrain, const float corners[4][2], HGrGeoset* geoset, uint32_t* checksum,
                     unsigned* changed);
// The upward normal of the ground triangle at the point, clamped into the map.
void TrnQueryNormal(ITerrain::Terrain* terrain, float x, float y, float normal[3]);
// Averaged under the circle, weighted toward its centre; below radius 96 the normal at the centre.
void TrnQueryGeo(ITerrain::Terrain* terrain, const TrnCircle& circle, float normal[3]);
// The fraction of the segment where it first meets the ground seen from above (or the floor plane).
bool TrnIntersectSegment(const ITerrain::Terrain* terrain, const float start[3], const float end[3], float minFraction,
                         float* fraction);
bool TrnQueryIntersectSegment(const ITerrain::Terrain* terrain, const float start[3], const float end[3],
                              float* fraction);
// distance in: the ray's length, cut to 40000; out on a hit: the distance to it.
bool TrnQueryIntersectRay(const ITerrain::Terrain* terrain, const float origin[3], const float dir[3], float* distance);
// The line over the displayed ground, at least two points; false when it misses the terrain (the two points then
// lie at z 0).
bool TrnQueryLine(ITerrain::Terrain* terrain, const float start[2], const float end[2], TArray<Vec3>* lineVertices);
// The nearest sample, with half a sample of slack around the map.
bool TrnQuerySampleAt(const ITerrain::Terrain* terrain, float x, float y, unsigned coord[2]);
// Samples of a world rectangle snapped to the sample lattice, ends widened to the alignment (a power of two);
// centre and counts may be null. False when empty.
bool TrnQueryVertexRect(const ITerrain::Terrain* terrain, const float worldRect[4], unsigned alignment,
                        TrnRect* vertexRect, unsigned centre[2], unsigned counts[2]);
void TrnQueryFullVertexRect(TrnRect* vertexRect, const ITerrain::Terrain* terrain);
void TrnQueryElementSize(float size[2], unsigned element); // TRN_ELEMENT_
// Whether the light texture shows the point in full light.
// Also called TrnQueryLit.
bool TrnQueryIsLit(ITerrain::Terrain* terrain, float x, float y);
