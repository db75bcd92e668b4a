// Light, VisData and Sight chunks: whatever the bytes (the first selects the reader), an import gives its object
// or nothing, never the end of the program; what imports answers queries without reading outside it.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "Engine/Map/Sight/Sight.h"

static void Check(bool rule) {
    if (!rule) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    const uint8_t* bytes = data + 1;
    unsigned count = (unsigned)size - 1;
    switch (data[0] % 3) {
    case 0: {
        MapParams params = {-3072, -3072, 3072, 6144, 0, {}};
        if (MapVisData* visData = MapVisDataImport(&params, count, bytes)) {
            MapVisCell cells[256] = {};
            for (unsigned row = 0; row < 4; ++row)
                for (unsigned column = 0; column < 3; ++column)
                    MapVisDataApply(visData, column, row, cells);
            MapVisDataDestroy(visData);
        }
        break;
    }
    case 1: {
        MapLightSet* set = MapLightCreate();
        if (!MapLightImport(set, count, bytes)) Check(set->lights.Count() == 0);
        MapLightDestroy(set);
        break;
    }
    default: {
        const uint32_t guid[4] = {};
        const float rect[4] = {-3072, -3072, 3072, 3072};
        if (StSight* sight = StImport(guid, rect, count, bytes)) {
            float fraction = 2;
            for (float radius : {0.0f, 50.0f}) {
                int blocked = StTraceLine(sight, {-4000, -10, 0}, {4000, 10, 0}, 0, &fraction, radius);
                Check(!blocked || (fraction >= 0 && fraction < 1));
                StTraceLine(sight, {10, -4000, 5}, {-10, 4000, -5}, 12, &fraction, radius);
            }
            StSetState(sight, 1, 1);
            StDestroy(sight);
        }
        break;
    }
    }
    return 0;
}
