// The map's visibility grid: once a frame, for a window of 400 x 400 blocks (192 x 192 units each) around the
// camera, which blocks may be seen and which may show the water surface, as bit grids at five levels of detail
// masked by the view frustum. Modules that cull by map position test its bits. Map thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Partition/Partition.h"

enum : unsigned {
    MAP_VIS_TYPE_VIEW = 0,  // blocks that can be seen
    MAP_VIS_TYPE_WATER = 1, // blocks that can show the water surface
    MAP_VIS_TYPES = 2,
};

// The window's chunks per side, and the camera chunk's row and column in it.
constexpr unsigned MAP_VIS_WINDOW_CHUNKS = 25;
constexpr unsigned MAP_VIS_CAMERA_CHUNK = 12;

// Level L has 400 >> L rows of (400 >> L) bits, rows padded to whole words, row 0 at the window's top (largest y);
// bit x of row y is bit x % 32 of word y * wordsPerRow + x / 32. end, when given, gets the level's end.
const uint32_t* MapVisGetLevel(unsigned visType, unsigned level, const uint32_t** end = nullptr);

// Drops every cached chunk and forces a refill and a sweep; the height margin returns to its default.
void MapVisResetCache();
// Flips whether the VisData heights are merged, then resets as MapVisResetCache does.
void MapVisToggleOption();
void MapVisSetMargin(float margin);
void MapVisSetAllVisible();
// Camera and water level as z (down); changed: the window moved or the sweep ran again.
void MapVisUpdate(float cx, float cy, float cz, float waterZ, bool* changed, bool* waterVisible);

// The grid's developer display (while MAP_PREF_DEBUG_VIS is 1): a map image of the window with its hidden blocks
// darkened, shown on a screen quad, and the boxes of the blocks around the camera, green when seen, red when
// hidden, blue for the camera's. Rebuilt by each update; freed with the map.
struct CMap;
void MapVisDebugUpdate(CMap* map);
void MapVisDebugGetImageModel(TArray<HGrModel>* models);
void MapVisDebugGetLineModel(TArray<HGrModel>* models);
void MapVisDebugFree();
// The darkening of hidden blocks: an RGB 565 colour to another.
uint16_t MapVisDebugRemap(uint16_t color);
