// The map parameters (rectangle, flags, GUID) and the mission data (start points and the loading camera).
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Model/ModelMaterial.h"

// Builds and decodes the two data blocks that describe a map: its rectangle with format flags and
// GUID, and its loading camera with lists of start points. Both can be set up with defaults or
// read from little-endian bytes after checks of size, magic and version. The top byte of the flags
// is a level, which decides the material mode of the model code; that mode lives outside the
// struct, so it has to be reset separately. Mission lists are created first, then appended to by
// an import, and freed at the end.
static unsigned FormatLevel(uint32_t flags) {
    return flags >> 24;
}

// Lays the rectangle around the origin in whole chunks. An odd count puts the extra chunk on the
// right or bottom: 5 chunks across give left = -2 chunks and right = +3 chunks.
void MapParamsCreate(MapParams* params, const float size[2]) {
    unsigned cx = (unsigned)(size[0] / CHUNK_DIMS + 0.5f);
    unsigned cy = (unsigned)(size[1] / CHUNK_DIMS + 0.5f);
    ASSERT_TEXT(cx * CHUNK_DIMS == size[0], "chunkDims.x * CHUNK_DIMS == dims.x");
    ASSERT_TEXT(cy * CHUNK_DIMS == size[1], "chunkDims.y * CHUNK_DIMS == dims.y");
    params->left = -(float)(cx / 2) * CHUNK_DIMS;
    params->top = -(float)(cy / 2) * CHUNK_DIMS;
    params->right = (float)(cx - cx / 2) * CHUNK_DIMS;
    params->bottom = (float)(cy - cy / 2) * CHUNK_DIMS;
    params->flags = 0x03000000 | MAP_FLAG_LEVEL3;
    for (uint32_t& word : params->guid)
        word = 0;
}

// Whole chunks, 1 to 127 per axis.
static bool ChunkSpanValid(float low, float high) {
    if (!std::isfinite(low) || !std::isfinite(high)) return false;
    if (std::fmod(low, CHUNK_DIMS) != 0 || std::fmod(high, CHUNK_DIMS) != 0) return false;
    float chunks = (high - low) / CHUNK_DIMS;
    return chunks >= 1 && chunks <= 127;
}

// The agent engine keeps cells of 2048 units in signed bytes, over the rectangle grown by 1024 units.
static bool AgentCellsValid(float low, float high) {
    // The lowest low that passes is -261120, as (-261120 - 1024) / 2048 = -128. At the other end
    // high must stay below 259072, because the cell index plus one may not exceed 127.
    return std::floor((low - 1024) / 2048) >= -128 && std::floor((high + 1024) / 2048) + 1 <= 127;
}

static bool RectValid(const MapParams& params) {
    return ChunkSpanValid(params.left, params.right) && ChunkSpanValid(params.top, params.bottom) &&
           AgentCellsValid(params.left, params.right) && AgentCellsValid(params.top, params.bottom);
}

bool MapParamsImport(MapParams* params, const char16_t* name, unsigned bytes, const void* data) {
    const uint8_t* at = (const uint8_t*)data;
    if (bytes == 16 || bytes < 5 || ReadLe32(at) != MAP_PARAMS_MAGIC || at[4] != 2 || bytes < 5 + MAP_PARAMS_BYTES)
        return false;
    at += 5;
    // Read into a local first, so a rejected block leaves *params untouched.
    MapParams read;
    uint32_t words[4];
    for (unsigned i = 0; i < 4; ++i)
        words[i] = ReadLe32(at + 4 * i);
    static_assert(sizeof(float) == sizeof(uint32_t));
    __builtin_memcpy(&read.left, &words[0], 4);
    __builtin_memcpy(&read.top, &words[1], 4);
    __builtin_memcpy(&read.right, &words[2], 4);
    __builtin_memcpy(&read.bottom, &words[3], 4);
    read.flags = ReadLe32(at + 16);
    for (unsigned i = 0; i < 4; ++i)
        read.guid[i] = ReadLe32(at + 20 + 4 * i);
    // Every module is built for this rectangle, so one that cannot be held stops the map here.
    if (!RectValid(read)) {
        LogMsg(LOG_TYPE_ERROR, u"Map parameters of '%s' give an unusable rectangle (%g, %g, %g, %g)", name,
               (double)read.left, (double)read.top, (double)read.right, (double)read.bottom);
        return false;
    }
    // Level 0 is raised to 1; as the top byte is zero here, the OR gives exactly 1.
    if (FormatLevel(read.flags) == 0) {
        read.flags |= 0x01000000;
        ModelSetMaterialMode(0);
    }
    if (FormatLevel(read.flags) >= 3) read.flags |= MAP_FLAG_LEVEL3;
    ASSERT_TEXT(name[0], "filename[0]");
    // Hashing from name + 1 needs a non-empty name. The hash is mixed into each GUID word, so the
    // same data under another name normally gets another GUID.
    uint32_t hash = (StrHashI(name + 1) * 2) ^ StrHashI(name);
    for (uint32_t& word : read.guid)
        word ^= hash;
    *params = read;
    return true;
}

void MapParamsApply(const MapParams* params) {
    ModelSetMaterialMode(FormatLevel(params->flags) >= 3 ? 1 : 0);
}

void MapParamsReset() {
    ModelSetMaterialMode(0);
}

void MapMissionCreate(MapMission* mission) {
    for (TArray<MapMissionStart>& list : mission->starts) {
        list.SetGrowthStep(16);
        // Index 0 of each list is a zero start, present even when an import adds none.
        list.Add({0, 0, 0, 0});
    }
    const float position[3] = {0, 0, -7000};
    const float direction[3] = {0, 1, 0};
    for (unsigned i = 0; i < 3; ++i) {
        mission->cameraPosition[i] = position[i];
        mission->cameraDirection[i] = direction[i];
    }
}

static float ReadF32(const uint8_t* at) {
    uint32_t word = ReadLe32(at);
    float value;
    __builtin_memcpy(&value, &word, 4);
    return value;
}

// The header is 29 bytes: magic, version byte, then three floats each for camera position and
// direction. The camera is kept and true returned even when the lists are cut short.
bool MapMissionImport(MapMission* mission, unsigned bytes, const void* data) {
    const uint8_t* at = (const uint8_t*)data;
    const uint8_t* end = at + bytes;
    if (bytes < 29 || ReadLe32(at) != MAP_MISSION_MAGIC || at[4] != 10) return false;
    for (unsigned i = 0; i < 3; ++i) {
        mission->cameraPosition[i] = ReadF32(at + 5 + 4 * i);
        mission->cameraDirection[i] = ReadF32(at + 17 + 4 * i);
    }
    at += 29;
    // A list that does not fit ends the lists: what follows it cannot be found.
    for (unsigned type = 0; type < MAP_MISSION_START_TYPES; ++type) {
        unsigned recordBytes = type < 2 ? 13 : 8;
        if (end - at < 2) break;
        unsigned count = ReadLe16(at);
        // The two bytes of the count are known to be there, so the subtraction cannot go negative.
        if ((size_t)(end - at - 2) < (size_t)count * recordBytes) break;
        at += 2;
        TArray<MapMissionStart>& list = mission->starts[type];
        list.SetGrowthStep(16);
        list.SetCount(list.Count() + count, list.Count());
        for (unsigned i = 0; i < count; ++i, at += recordBytes) {
            // The first two types store whole coordinates and a signed byte angle, where 127 is pi
            // and -64 about -1.58. The others store two floats and get zero for the rest.
            if (type < 2)
                list.Add({(float)(int32_t)ReadLe32(at), (float)(int32_t)ReadLe32(at + 4),
                          (float)(int8_t)at[8] * 3.1415927f / 127, ReadLe32(at + 9)});
            else
                list.Add({ReadF32(at), ReadF32(at + 4), 0, 0});
        }
    }
    return true;
}

void MapMissionFree(MapMission* mission) {
    for (TArray<MapMissionStart>& list : mission->starts)
        list.Free();
}

void MapMissionGetCamera(const MapMission* mission, float position[3], float direction[3]) {
    for (unsigned i = 0; i < 3; ++i) {
        position[i] = mission->cameraPosition[i];
        direction[i] = mission->cameraDirection[i];
    }
}

// An index past the end gives null. The pointer leads into the list itself, so it must not be used
// after MapMissionFree.
const MapMissionStart* MapMissionGetStart(const MapMission* mission, unsigned type, unsigned index) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    const TArray<MapMissionStart>& list = mission->starts[type];
    return index < list.Count() ? &list[index] : nullptr;
}

unsigned MapMissionGetStartCount(const MapMission* mission, unsigned type) {
    ASSERT(type < MAP_MISSION_START_TYPES);
    return mission->starts[type].Count();
}
