// The world map screen's camera and object.
#pragma once
#include <cmath>

#include "Engine/Math/Math.h"
#include "Ui/Game/Map/GmMapView.h"
#include "Ui/Game/Map/GmWorldMap.h"

enum : unsigned {
    WORLD_MAP_MODE_DRAG = 0,
    WORLD_MAP_MODE_DETAIL = 2,
    WORLD_MAP_MODE_OVERVIEW = 3,
    WORLD_MAP_MODE_ZOOM_IN = 4,
    WORLD_MAP_MODE_ZOOM_OUT = 5,
    WORLD_MAP_MODE_BUILD = 6,
};

// Blend 0 fits the whole world rectangle into the frame around its centre; blend 1 shows one map pixel a frame pixel
// around the smoothed centre. Map pixels run x right, y down; frame y runs up.
struct CWorldMapCamera {
    SmoothDampState2d spring = {0.25f, {0, 0}, {0, 0}, {0, 0}};
    float frameW = 1, frameH = 1;
    float blend = 0;
    GmMapArea world = {};           // the world rectangle
    mutable GmMapArea visible = {}; // a cache, rebuilt when not valid
    mutable bool valid = false;

    const GmMapArea& Visible() const;
    void Clamp(float* x, float* y) const;
    void SetCenter(GmMapPoint point, bool jump);
    GmMapPoint FrameToMap(float px, float py) const;
    GmMapPoint MapToFrame(GmMapPoint point) const;
};

struct CWorldMap {
    FrameId frameId = 0;
    unsigned world = 0;
    bool zoomable = false;
    bool offMap = false, hasPoint = false;
    float pressPos[2] = {INFINITY, INFINITY};
    float lastMouse[2] = {INFINITY, INFINITY};
    CWorldMapCamera camera;
    CMapView* mapView = nullptr; // none for a map of no world
    unsigned mode = WORLD_MAP_MODE_BUILD;
    float progress = 0;
    unsigned stage = 0;
    GmMapRect missionRect = {};
    GmMapPoint follow = {0, 0};
    int questId = -1; // the quest whose marker shows
};

// A world too small to zoom, or a player standing off both axes, opens in detail; else the overview.
bool GmWorldMapOpensInDetail(bool zoomable, GmMapPoint player);
// A travel request for the map (a port destination asks for none); the screen closes shortly after.
void GmMapTravelTo(CWorldMap& map, MissionId mission, int32_t territory, uint32_t language, uint32_t district);
// The s-curve of the zoom transitions: 3t^2 - 2t^3.
float GmWorldMapEase(float t);
// The tags' culling and placement; cull leaves out the maps outside the widened visible rectangle.
void GmMapUpdateLocationTags(CWorldMap& map, bool cull);

#ifdef VANDREL_TEST_HOOKS
CWorldMap* GmWorldMapGetForTest(FrameId frameId);
#endif
