// The world map view's rules that the map windows share: the mission rectangle and point on the world map, whether
// footprints show, and the explored areas that mask the satellite and detail pictures. Map pixels run x to the
// right and y downward; render space is (x, -y).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/Gr.h"

constexpr float MAP_GAME_UNITS_PER_PIXEL = 96.0f;
constexpr unsigned MAP_CHUNK_PIXELS = 512;
constexpr unsigned MAP_EXPLORED_CELL_PIXELS = 32; // one explored cell is one satellite DXT block
constexpr unsigned MAP_CHUNK_CELLS = MAP_CHUNK_PIXELS / MAP_EXPLORED_CELL_PIXELS;

struct GmMapRect {
    uint32_t x0, y0, x1, y1;
};
struct GmMapPoint {
    float x, y; // +infinity, +infinity: none
};

// The character's explored cells: width and height in cells (width 0: none) and the bit words, row after row.
struct GmMapExplored {
    uint32_t dims[2];
    const TArray<uint32_t>* bits;
};

GmMapRect GmMapViewGetMissionRect(MissionId mission);
MissionId GmMapViewGetQuestMission(); // MISSIONS when no quest is active
GmMapPoint GmMapViewGetMissionPoint(const GmMapRect& rect, MissionId mission);
bool GmMapViewShowsFootprints(unsigned mapKind, uint32_t missionFlags);

bool GmMapViewIsExplored(const GmMapExplored& explored, int x, int y); // false outside the grid
// Bit 3r + c for the cell at row y - 1 + r and column x - 1 + c; bit 4 is the cell itself.
unsigned GmMapViewExploredNeighbours(const GmMapExplored& explored, int x, int y);
// How much of each corner's surroundings is explored: top-left, top-right, bottom-left, bottom-right.
void GmMapViewFogCorners(unsigned neighbours, float corners[4]);
// The explicit-alpha half of a DXT3 block of one cell, its colours untouched.
void GmMapViewFogBlockAlpha(unsigned neighbours, uint8_t alpha[8]);
// The fog geometry of one chunk: 16 x 16 cells from the chunk's top-left map pixel, their first texture pair
// over the chunk picture and the second on the fog mask's diagonal at each corner's coverage.
HGrGeoset GmMapViewBuildFogGeoset(const GmMapExplored& explored, unsigned chunkX, unsigned chunkY);
