// Line of sight: whether a straight line between two points of the map is blocked by the solid parts of props
// and ground-cover models. A 2-D tree over the map lists placements (a model's solids placed in the world) and
// the solids as sets of planes; the client builds it while the map is expanded, from the props and zones of that
// expansion. Map thread only: a query marks the placements it has clipped.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Map/MapLocal.h"

struct StSight;
struct Props;

// Without a tree every line is open. rect: left, top, right, bottom.
StSight* StCreate(const uint32_t guid[4], const float rect[4]);
// Null, logged, for a chunk that cannot be read.
StSight* StImport(const uint32_t guid[4], const float rect[4], unsigned bytes, const void* data);
void StDestroy(StSight* sight); // null is allowed
// Writes the Bloated chunk built from the props and zones (either may be null); 1 on success, 0 for a Stripped
// chunk that cannot be read.
int StBloat(const MapBloatState* state, unsigned bytes, const void* data, const Props* props, void* zones,
            TArray<uint8_t>* buffer);
// 1 when the segment is blocked by a solid of the mask's classes (0 means 8), with the fraction (0..1) of the
// nearest blocking point; a radius above 0 grows the solids and blocks a start inside them at 0. An empty tree
// answers 0 without writing the fraction.
int StTraceLine(StSight* sight, const Vec3& from, const Vec3& to, unsigned mask, float* fraction, float radius);
// The state of the placement with the id (solids of flag bit 0 block only in state 1, of bit 1 only in state 2);
// an id that no placement has is ignored.
void StSetState(StSight* sight, uint32_t id, uint32_t state);
