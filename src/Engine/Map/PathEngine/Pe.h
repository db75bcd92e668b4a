// The holder of a map's navigation mesh for the outside path-finding library. That library exists only on Windows:
// none is looked for here, so a holder never has an engine or a mesh and the map queries use the map's own path
// data. The query code runs against the library's operations as the table below gives them, which tests fill.
#pragma once
#include <cstdint>

#include "Engine/Map/Map.h"

struct PeHolder;

// A point as the library knows it; cell -1 is off the mesh.
struct PeMeshPosition {
    int32_t x, y, cell;
};
struct PeEdge {
    int32_t x0, y0, x1, y1;
};
// The library's operations the holder calls.
struct PeLibrary {
    void* (*loadMesh)(const char* format, const void* data, unsigned bytes); // null: the mesh was refused
    void (*releaseMesh)(void* mesh);
    void (*preprocess)(void* mesh, unsigned step); // steps 0 and 1, for the agent shape
    PeMeshPosition (*position)(void* mesh, int32_t x, int32_t y, int32_t z);
    float (*height)(void* mesh, const PeMeshPosition& position);
    // False when the move to (x, y) meets nothing, else the blocking edge.
    bool (*firstCollision)(void* mesh, const PeMeshPosition& from, int32_t x, int32_t y, PeEdge* edge);
    // The positions of the path, or false for none; at most max are written, count is the path's own length.
    bool (*findPath)(void* mesh, const PeMeshPosition& start, const PeMeshPosition& goal, unsigned max, unsigned* count,
                     PeMeshPosition* positions);
};

PeHolder* PeCreate();
// Null when the library refuses the mesh; zero bytes give a holder without mesh.
PeHolder* PeImport(unsigned bytes, const void* data);
void PeDestroy(PeHolder* holder);
bool PeHasMesh(const PeHolder* holder);
bool PeQueryAltitude(const PeHolder* holder, const MapPosition& point, float* altitude);
void PeFindPath(const PeHolder* holder, const MapPosition& start, const MapPosition& goal, unsigned maxCount,
                unsigned* count, MapPosition* points);
void PeTraceMove(const PeHolder* holder, const MapPosition& start, const float move[2], bool stopAtContact,
                 unsigned maxCount, unsigned* count, MapPosition* points);

#ifdef VANDREL_TEST_HOOKS
// The library that holders made from now on use; null for none.
void PeSetLibraryForTest(const PeLibrary* library);
#endif
