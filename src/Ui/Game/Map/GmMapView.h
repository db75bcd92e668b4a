// The world map view's rules that the map windows share: the mission rectangle and point on the world map, whether
// footprints show, and the explored areas that mask the satellite and detail pictures. Map pixels run x to the
// right and y downward; render space is (x, -y).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynaset.h"
#include "Ui/Game/Map/GmMapFrontier.h"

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

// A rectangle of map pixels or of render space in floats.
struct GmMapArea {
    float x0, y0, x1, y1;
};

// Render space rectangles: y0 is the bottom and y1 the top.
HGrModel GmMapViewCreateQuad(const GmMapArea& rect, HGrMaterial material, float extentU, float extentV);
HGrModel GmMapViewCreateTileGrid(const GmMapArea& rect, unsigned columns, unsigned rows, unsigned tileWidth,
                                 unsigned tileHeight, unsigned overlap, const HGrMaterial* materials);
// The band that fades the world's edges out: strips of the thickness inside the inner rectangle, and the space
// between it and the outer rectangle, over a gradient from opaque at the edge to clear inside.
HGrModel GmMapViewCreateFadeFrame(const GmMapArea& inner, float thickness, const GmMapArea& outer);
void GmMapViewUpdateFadeFrame(HGrModel model, const GmMapArea& inner, float thickness, const GmMapArea& outer);
// The fade frame's gradient: row i (0 at the top) of 32.
uint8_t GmMapViewFadeGradient(unsigned row);

constexpr unsigned MAP_VIEW_FLAG_DRIFT = 0x1; // build and draw the drifting layers

class CMapChunkCache;

// The map of one world: parchment, the satellite picture and detail chunks revealed where the character explored,
// the frontier, a grain layer, drifting layers, the fade frame and two markers. Owners step it every frame and draw
// it inside their own frame's 3D step.
class CMapView {
public:
    CMapView(unsigned world, unsigned flags);
    ~CMapView();
    CMapView(const CMapView&) = delete;
    CMapView& operator=(const CMapView&) = delete;

    void Update(float elapsed);
    void Render();       // all but the shown marker
    void RenderMarker(); // the shown marker

    void SetStreamRect(const GmMapArea& rect);
    void SetViewRect(const GmMapArea& rect);
    void SetWorldRect(const GmMapArea& rect);
    void SetMissionRect(const GmMapRect& rect);
    void SetTransparency(float value);
    void SetDetail(float amount);
    void SetMarkerScale(float scale);
    void SetShowFootprints(bool show);
    void SetPlayerPosition(GmMapPoint point);
    void SetMarkers(int questId, GmMapPoint point0, GmMapPoint point1);
    void ClearMarkers();
    void RebuildFrontier();
    void OnExploredChanged(const GmMapArea& rect);

#ifdef VANDREL_TEST_HOOKS
    struct TestView {
        const TArray<uint32_t>* batchStarts;
        HGrModel satellite, parchment, fadeFrame, grain, driftA;
        HGrModel markers[2];
        unsigned shownMarker, markerAlpha, chunksEnabled;
        const TArray<HGrModel>* frontierModels;
        CMapChunkCache* chunks;
        unsigned satelliteTileSize;
    };
    TestView Test() const;
#endif

private:
    struct Marker {
        GmMapPoint point;
        float angle;
        HGrModel model;
    };
    void BuildSatellite();
    void UpdateSatelliteFog(unsigned x0, unsigned y0, unsigned x1, unsigned y1);
    void RebuildFadeFrame();
    void UpdateVisibleChunks();
    void QueueChunks(float amount);
    void QueueSatellite(float amount);
    void Queue(HGrModel model, uint32_t color);
    void BatchStart();
    void UpdateFootprints();

    unsigned m_world;
    unsigned m_flags;
    unsigned m_parchmentGrid[2], m_satelliteGrid[2], m_satelliteTileSize, m_chunkGrid[2];
    CMapChunkCache* m_chunks;
    HGrModel m_driftA = nullptr, m_driftB = nullptr, m_grain = nullptr, m_fadeFrame = nullptr;
    GmMapArea m_fadeOuter;
    CMapFrontiers m_frontiers;
    TArray<HGrModel> m_frontierModels;
    unsigned m_streamCount[2] = {};
    int m_streamFirst[2] = {};
    float m_streamSize[2] = {};
    HGrDynaset m_footprintSet;
    HGrModel m_footprints;
    bool m_showFootprints = false;
    unsigned m_footprintCell[2] = {};
    TArray<GmMapPoint> m_footprintPoints;
    HGrModel m_parchment = nullptr, m_satellite = nullptr;
    TArray<HGrTexture> m_satelliteTiles;
    bool m_satelliteFogged = false; // fogged whole for want of an explored grid that matches it
    GmMapPoint m_player = {0, 0};
    int m_questId = -1;
    Marker m_markers[2];
    unsigned m_shownMarker = 0, m_markerAlpha = 0;
    TArray<uint32_t> m_batchStarts;
    TArray<HGrModel> m_renderList;
    float m_time = 0, m_transparency = 0, m_detail = 1, m_markerScale = 1;
    GmMapArea m_viewRect = {};
    GmMapArea m_worldRect;
    GmMapRect m_missionRect = {};
};

// A game point of the current 3D map (mapRect: left, top, right, bottom) on the picture where that map lies at rect;
// an empty map rectangle puts every point at the rectangle's corner.
GmMapPoint GmMapViewGameToMap(const GmMapRect& rect, const float mapRect[4], float gameX, float gameY);
