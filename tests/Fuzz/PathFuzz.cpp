// Path chunks: whatever the bytes, the import answers path data or null, never the end of the program, and on
// what it accepts point location, search and tracing stay inside the data however its nodes and links point.
#include <cstdint>

#include "Engine/Map/Path/Path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const uint32_t s_guid[4] = {1, 2, 3, 4};
    IPath::PathState* state = PathImport(s_guid, (unsigned)size, data, nullptr);
    if (!state) return 0;
    const MapPosition points[] = {{250, 250, 0, 0}, {750, 250, 1, 0}, {500, 500, 0, 0}, {-40, 20, 0, 0}};
    const float direction[2] = {0.6f, 0.8f};
    MapPosition out[8];
    unsigned count;
    for (const MapPosition& from : points) {
        PathIsPointOnMap(state, from);
        PathTrace(state, from, direction, 2000, false, 8, &count, out);
        for (const MapPosition& to : points)
            PathFindPoints(state, from, to, 5000, 8, &count, out);
    }
    PathFree(state);
    return 0;
}
