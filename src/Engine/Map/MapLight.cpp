// The Light chunk: the map's placed omni lights, loaded as stored and handed to the graphics core.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapLocal.h"

// Parses the packed little-endian chunk and keeps each light twice: as a record in the set's
// lights and as a graphics handle at the same index in its handles. Import checks the header and
// size, then passes each decoded record to MapLightAdd, which grows both arrays together and has
// MapLightApply send the values to the graphics light.
constexpr uint32_t MAP_LIGHT_MAGIC = 0x4554494C; // "LITE"
constexpr uint8_t MAP_LIGHT_VERSION = 2;
constexpr unsigned MAP_LIGHT_HEADER_BYTES = 7;
constexpr unsigned MAP_LIGHT_BYTES = 24;
// Intensity codes 0 to 255 cover -30.0 up to just under 30.0.
constexpr float MAP_LIGHT_INTENSITY_STEP = 0.234375f;
constexpr float MAP_LIGHT_INTENSITY_BASE = -30.0f;

MapLightSet* MapLightCreate() {
    MapLightSet* set = new MapLightSet;
    set->lights.SetGrowthStep(9);
    set->handles.SetGrowthStep(64);
    return set;
}

bool MapLightImport(MapLightSet* set, unsigned bytes, const void* data) {
    ASSERT(set);
    const uint8_t* p = (const uint8_t*)data;
    if (bytes < MAP_LIGHT_HEADER_BYTES || ReadLe32(p) != MAP_LIGHT_MAGIC || p[4] != MAP_LIGHT_VERSION) {
        LogMsgA(LOG_TYPE_ERROR, "Map: Light chunk of %u bytes has a bad header", bytes);
        return false;
    }
    unsigned count = ReadLe16(p + 5);
    // The header check keeps this subtraction from wrapping. Two lights need 7 + 48 = 55 bytes;
    // extra bytes are ignored. Nothing has been added yet, so returning false leaves the set
    // unchanged.
    if (bytes - MAP_LIGHT_HEADER_BYTES < (uint64_t)count * MAP_LIGHT_BYTES) {
        LogMsgA(LOG_TYPE_ERROR, "Map: Light chunk of %u bytes is too short for %u lights", bytes, count);
        return false;
    }
    for (const uint8_t* at = p + MAP_LIGHT_HEADER_BYTES; count--; at += MAP_LIGHT_BYTES) {
        MapLightRecord light;
        // Coordinates go through int32_t to keep negative values; the two distances are read as
        // unsigned.
        light.x = (float)(int32_t)ReadLe32(at);
        light.y = (float)(int32_t)ReadLe32(at + 4);
        light.z = (float)(int32_t)ReadLe32(at + 8);
        light.nearDist = (float)ReadLe32(at + 12);
        light.farDist = (float)ReadLe32(at + 16);
        for (unsigned c = 0; c < 3; ++c)
            light.color[c] = at[20 + c];
        // Code 128 gives 128 * 0.234375 - 30 = 0.0.
        light.intensity = at[23] * MAP_LIGHT_INTENSITY_STEP + MAP_LIGHT_INTENSITY_BASE;
        MapLightAdd(set, light);
    }
    return true;
}

unsigned MapLightAdd(MapLightSet* set, const MapLightRecord& light) {
    unsigned index = set->lights.Add(light);
    set->handles.Add(GrLightCreate(GR_LIGHT_OMNI, light.color, light.intensity));
    MapLightApply(set, index);
    return index;
}

// Sends the stored record again in full, so index must exist in both arrays.
void MapLightApply(MapLightSet* set, unsigned index) {
    const MapLightRecord& light = set->lights[index];
    HGrLight handle = set->handles[index];
    GrLightSetColor(handle, light.color, light.intensity);
    GrLightSetPosition(handle, {light.x, light.y, light.z}, false);
    GrLightSetRange(handle, light.nearDist, light.farDist);
}

void MapLightDestroy(MapLightSet* set) {
    ASSERT(set);
    for (unsigned i = 0; i < set->handles.Count(); ++i)
        HandleClose(set->handles[i]);
    delete set;
}
