// Props: the placed, mostly static models of a map (rocks, trees, buildings). The map's Props chunk lists them;
// its expansion also computes their walkable outlines for the path data. Once a frame the props near the camera
// become the draw lists, their models are created on first sight, animated and faded out while they hide the
// camera's target. Map thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/Model.h"

struct Props;

// A record of section 1 of the expanded chunk: a point of a prop's or the ground's outline.
struct PropLinePoint {
    float x, y, z;
    uint32_t plane;
    uint32_t flags; // PROP_LINE_
    uint16_t key;
    uint16_t pairMap;
};
enum : uint32_t {
    PROP_LINE_SEED = 0x1,
    PROP_LINE_END = 0x2,
    PROP_LINE_PORTAL = 0x4,
};

// Creation from the map rectangle {left, top, right, bottom}, import and expansion of the chunk.
Props* PrCreate(const float rect[4]);
void PrDestroy(Props* props);
// keepOutlines: the outline arrays are kept for the path expansion. Null for a chunk that cannot be read.
Props* PrImport(const float rect[4], unsigned bytes, const void* data, const MapNameList* names, bool keepOutlines);
bool PrBloat(unsigned bytes, const void* data, const MapNameList* names, MsProgress* progress, TArray<uint8_t>* buffer);

// Process-wide detail preference, taken by props created afterwards; 0 counts as 1.
void PrSetDetail(unsigned detail);
float PrGetDrawDistance(const Props* props);

unsigned PrGetCount(const Props* props);
int PrFindById(const Props* props, uint32_t id);                    // -1 when none
const char16_t* PrGetModelName(const Props* props, unsigned index); // only once the model exists
HModel PrGetModel(const Props* props, unsigned index);              // a new handle, or null
void PrSetTexture(Props* props, unsigned index, unsigned slot);
void PrSetSequence(Props* props, unsigned index, uint32_t sequence, uint32_t flags);
void PrSetColor(Props* props, unsigned index, const float values[5]);
using PropVariantProc = MapPropVariantProc;
// A parameter of 0 clears the variant; props with one parameter share the first procedure given for it.
void PrSetVariant(Props* props, unsigned index, uint32_t parameter, PropVariantProc procedure);
void PrSetOccluderFade(Props* props, bool enable);
void PrCycleVisMode(Props* props);
void PrGetOutlinePoints(const Props* props, TArray<PropLinePoint>* collisionPoints, TArray<Vec2>* portalPoints);
const uint16_t* PrGetLoopOwners(const Props* props, unsigned* count);
struct PropInfo {
    const char16_t* modelName; // lives as long as the props
    Vec3 position, forward, up;
    float scale;
    uint32_t id; // 0xFFFFFFFF when none
    uint8_t flags;
    uint32_t index;
};
// Appends one record per prop, in prop order.
void PrGetPropInfos(const Props* props, TArray<PropInfo>* infos);

// Once a frame before the models: the draw lists for the view. fade false skips the occlusion fade this frame.
void PrUpdate(Props* props, const Vec3& viewer, const Vec3& target, float maxDistance, bool fade);
// The models of the reflection or the main pass; second gets the main pass's props of flag 0x40 too.
void PrGetModels(Props* props, bool reflection, float seconds, uint32_t stamp, TArray<HGrModel>* models,
                 TArray<HGrModel>* second);

// Ray tests and altitude; distance is in/out and only lowered by a hit.
bool PrIntersectBound(const Props* props, unsigned index, const Vec3& origin, const Vec3& dir, float* distance);
bool PrIntersectProp(const Props* props, unsigned index, const Vec3& origin, const Vec3& dir, float* distance);
bool PrIntersectRay(const Props* props, const Vec3& origin, const Vec3& dir, float* distance, unsigned* index,
                    unsigned* layer);
bool PrQueryAltitude(const Props* props, unsigned index, unsigned layer, const Vec3& point, float value, float* height);
