// Map overlays: textured decals laid on the ground of the current map (shadows, selection rings, footprints), a
// rectangle or a circle whose geometry is the ground triangles under it, with texture layers that can pulse, scale
// and turn. Handles of type HMapOverlay; every handle must be closed before the map goes. Interactive thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"

DECLARE_HANDLE(HMapOverlay);

enum : uint32_t {
    MAP_OVERLAY_LAYER_PULSE = 0x1, // alpha pulse, shared by every pulsing layer
    MAP_OVERLAY_LAYER_ALT_OP = 0x2,
    MAP_OVERLAY_LAYER_SCALE = 0x4, // scale pulse
    MAP_OVERLAY_LAYER_OP8 = 0x8,
    MAP_OVERLAY_LAYER_ROTATE = 0x10,
};
// Layer parameters: alpha pulse depth, phase, frequency; scale pulse depth, phase, frequency; rotation speed.
constexpr unsigned MAP_OVERLAY_PARAMS = 7;
struct MapOverlayParam {
    uint32_t layerIndex;
    uint32_t param;
    float value;
};

// Sizes below 1 (or not numbers) become 1. layerFlags may be null.
HMapOverlay MapOverlayCreateRect(float x0, float y0, float x1, float y1, unsigned layerCount,
                                 const HGrTexture* textures, const uint32_t* layerFlags);
HMapOverlay MapOverlayCreateCircle(float radius, unsigned layerCount, const HGrTexture* textures,
                                   const uint32_t* layerFlags);
HGrTexture MapOverlayGetLayer(HMapOverlay overlay, unsigned index); // a new reference
void MapOverlayHide(HMapOverlay overlay);
void MapOverlayShow(HMapOverlay overlay);
void MapOverlaySetColor(HMapOverlay overlay, uint32_t color); // 0xAARRGGBB; alpha 0 hides
void MapOverlaySetAlpha(HMapOverlay overlay, unsigned alpha);
void MapOverlaySetParams(HMapOverlay overlay, unsigned count, const MapOverlayParam* params);
void MapOverlaySetRect(HMapOverlay overlay, const MapPosition& position, const float direction[2]);
void MapOverlaySetScale(HMapOverlay overlay, float scale); // at most 1
void MapOverlaySetUvRect(HMapOverlay overlay, float x0, float y0, float x1, float y1);
void MapOverlaySetRadius(HMapOverlay overlay, float radius);
void MapOverlaySetLayerTexture(HMapOverlay overlay, unsigned index, HGrTexture texture);

#ifdef VANDREL_TEST_HOOKS
// What an overlay holds, for the tests of its users: the shape's radius, place and colour, and one layer's flags and
// parameters (false past the last layer).
void MapOverlayGetShapeForTest(HMapOverlay overlay, float* radius, MapPosition* position, uint32_t* colour);
void MapOverlayGetRectForTest(HMapOverlay overlay, float rect[4]); // about the position
bool MapOverlayGetLayerForTest(HMapOverlay overlay, unsigned index, uint32_t* flags, float params[MAP_OVERLAY_PARAMS]);
#endif
