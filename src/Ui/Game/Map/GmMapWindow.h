// The map window: the mission's own map or the world map around the mission, with the party's command flags, the
// character's map markers and a position arrow. It serves the floating "MapWindow" and the local map inset of the
// world map screen (style MAP_WINDOW_STYLE_INSET).
#pragma once
#include "Engine/Frame/Frame.h"
#include "Ui/Game/Map/GmMapView.h"

constexpr float MAP_WINDOW_ZOOM_MIN = 1.0f;
constexpr float MAP_WINDOW_ZOOM_MAX = 3.5f;
constexpr unsigned MAP_WINDOW_STYLE_INSET = 0x1000;
// Class message: the callout's anchor {x, y} in the parent's coordinates.
constexpr unsigned MAP_WINDOW_MSG_ANCHOR = FRAME_MSG_EX;

unsigned MapWindowProc(const FrameMsgHdr* hdr, void* data, void* result);

// Whether the window shows the mission's own map picture in place of the world map.
bool GmMapIsMissionMapMode();
// The current 3D map's rectangle in game units (left, top, right, bottom); zero before a map is loaded.
void GmMapWindowGameRect(float rect[4]);
// Map pixels of the picture and game units of the current 3D map (mapRect: left, top, right, bottom; game y grows
// upward); where the map lies on the picture is rect.
GmMapPoint GmMapWindowToGamePoint(const GmMapRect& rect, const float mapRect[4], GmMapPoint map);
// Triangles from an anchor in the parent's coordinates to the nearer edges of the frame's inset rectangle,
// darkening what lies between; added to content layer 0 when they are built.
// Also called GmMapWindowBuildCallout.
void GmMapBuildCallout(FrameId frameId, const float parentAnchor[2], const FrameMsgBuildLayers& layers);
