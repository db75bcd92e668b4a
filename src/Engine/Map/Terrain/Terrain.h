// The terrain of the current map: heights, tiles, light and shadows on a grid of samples 96 units apart, in chunks
// of 32 x 32 samples. Every entry point wants a terrain the map made (TrnCreate or TrnCreateEmpty).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"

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
void TrnGetModels(ITerrain::Terrain* terrain, TArray<HGrModel>* models);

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
TrnGridCursor<float> TrnMapHeightCursor(const ITerrain::Terrain* terrain, const TrnRect& rect);
TrnGridCursor<uint8_t> TrnMapTileIdCursor(const ITerrain::Terrain* terrain, const TrnRect& rect);
