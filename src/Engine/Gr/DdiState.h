// What both hardware back ends keep alike: the capability word, haze, light slots, the guards of buffer
// allocations and the order of sorted triangles, the memory a texture takes, the cursor image, and the render
// window's place with its events. Each back end holds these in its own device context.
#pragma once
#include <cstdint>

#include "Engine/Gr/DdiRecord.h"
#include "Engine/Gr/Window/GrWindow.h"

// A user clip plane as the command gives it.
struct DdiPlane {
    float value[4];
};

// The haze constants the draw code loads.
struct DdiHaze {
    uint32_t enabled;
    float color[4];
    uint32_t colorWord;
    uint32_t fadeEnabled;
    float fade[4];
    float range[4];
};
// DDI_CMD_HAZE and DDI_CMD_HAZE_FADE.
void DdiSetHaze(DdiHaze* haze, const uint8_t* record);
void DdiSetHazeFade(DdiHaze* haze, const uint8_t* record);

constexpr unsigned DDI_LIGHT_SLOTS = 32;

// One light as the draw code loads it: fourteen words.
struct DdiLightSlot {
    uint32_t type;
    float position[3];
    float color[4];
    float ambient[4];
    float rangeScale; // range / 32, what the constant table holds
    float range;      // at most 1e19
};
static_assert(sizeof(DdiLightSlot) == 14 * 4);

// DDI_CMD_LIGHT_SLOT into a table of DDI_LIGHT_SLOTS slots.
unsigned DdiSetLightSlot(DdiLightSlot* slots, const uint8_t* record);

// The guard word of a live buffer allocation, and of one freed.
constexpr uint32_t BUFFER_GUARD_VALUE = 0xBFFBB0F0;
constexpr uint32_t BUFFER_GUARD_FREED = 0xDEADBEEF;

// Shader flags of a geoset draw that order its triangles back to front, by the smallest, the summed or the largest
// depth of their vertices.
enum : uint32_t {
    DDI_SORT_MIN = 0x20000,
    DDI_SORT_SUM = 0x40000,
    DDI_SORT_MAX = 0x80000,
    DDI_SORT = DDI_SORT_MIN | DDI_SORT_SUM | DDI_SORT_MAX,
};
// Orders the triangles of indices by decreasing key, ties by their first, second and third index; the depths come
// from the model's transform in the frustum. Fewer than two triangles stay as they are.
void DdiSortTriangles(const GrDdiCallbacks& gr, unsigned frustumId, unsigned modelId, unsigned submodel, uint32_t flags,
                      const void* vertices, uint32_t fvf, unsigned vertexCount, uint16_t* indices, unsigned indexCount);

// Row-vector 4x4 matrices of the draw code: out = a x b (out may be either), the transpose, and the inverse by
// Gauss-Jordan elimination with partial pivoting (a singular matrix gives the identity).
void DdiMatrixMultiply(const float a[16], const float b[16], float out[16]);
void DdiMatrixTranspose(const float m[16], float out[16]);
void DdiMatrixInverse(const float m[16], float out[16]);

// Bytes a texture takes with its top level at lod.
uint32_t DdiTexMemorySize(uint32_t width, uint32_t height, unsigned levels, unsigned lod, unsigned bitsPerPixel);

// Gives the window the cursor texture's image (no texture: the window's own cursor), in ARGB 8888 when deep,
// else RGB 565.
void DdiApplyCursor(const GrDdiCallbacks& gr, GrWindow* window, uint32_t textureId, const int32_t hotSpot[2],
                    bool deep);

// Each back end asks the core through the callbacks it was given.
// A metric of the device's current mode, or the fallback when it has none; and one reported for a mode.
uint32_t DdiMetric(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned metric, uint32_t fallback);
void DdiReportMetric(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned mode, unsigned metric, uint32_t value,
                     unsigned changeFlag);

// Window events 1 to 3 on the window fields of a back end's context: a destroyed window leaves the device hidden;
// outside an update, a move or a resize reports the window's place or size as metrics (flag 1, and only when they
// change, as a report that changes nothing would only remake the device), and a windowed move onto another monitor
// reports the width again, so that the size is applied there. False for any other event.
bool DdiWindowPlaceEvent(const GrDdiCallbacks& gr, unsigned deviceIndex, const GrWindowEvent* event, bool updating,
                         GrWindow** window, uint32_t* devMode, uint32_t* monitor);

// The window's client rectangle for the device's mode (windowed: the place and size the metrics ask for, at the
// corner with placeAtCorner), reported as metrics; and the window moved to it.
void DdiComputeWindowRect(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned devMode, GrWindow* window,
                          bool placeAtCorner, GrWindowRect* rect, uint32_t* monitor);
void DdiMoveWindow(const GrDdiCallbacks& gr, unsigned deviceIndex, unsigned devMode, GrWindow* window);
