// The Locations chunk: two lists of placed points with a direction and a value, expanded from their coded
// Stripped form and kept while the map exists.
#include <bit>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/MapLocal.h"

// Turns the chunk's 11-byte stripped records into 16-byte bloated ones, then reads the bloated
// form into two lists that the getters serve from the current map. Both forms share the 8-byte
// header and a run of tagged sections closed by tag 255, where the tag is the list index. LocBloat
// handles the first step and LocImport the second, so LocImport expects data that has already been
// expanded.
constexpr uint32_t LOC_MAGIC = 0x090923F8;
constexpr unsigned LOC_HEADER_BYTES = 8;
constexpr unsigned LOC_STRIPPED_BYTES = 11;
constexpr unsigned LOC_RECORD_BYTES = 16;
constexpr unsigned LOC_TAG_END = 255;
constexpr float LOC_VALUE_SCALE = 0.9999847412109375f;
constexpr float LOC_DIRECTION_SCALE = 0.024543693f; // 2 pi / 256

// The null and size tests come first, so neither header word is read from a buffer too short to
// hold it.
static bool HeaderValid(unsigned bytes, const uint8_t* data) {
    return data && bytes >= LOC_HEADER_BYTES && ReadLe32(data) == LOC_MAGIC && ReadLe32(data + 4) == 0;
}

MapLocations* LocCreate() {
    MapLocations* locations = new MapLocations();
    for (unsigned i = 0; i < MAP_LOCATION_LISTS; ++i)
        locations->lists[i].SetGrowthStep(16);
    return locations;
}

void LocDestroy(MapLocations* locations) {
    ASSERT(locations);
    delete locations;
}

static void PutU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    buffer->AddBytes(bytes, 4);
}

bool LocBloat(unsigned bytes, const void* data, TArray<uint8_t>* buffer) {
    const uint8_t* cursor = (const uint8_t*)data;
    if (!HeaderValid(bytes, cursor)) return false;
    const uint8_t* end = cursor + bytes;
    buffer->AddBytes(cursor, LOC_HEADER_BYTES);
    cursor += LOC_HEADER_BYTES;
    for (;;) {
        unsigned tag;
        // No length is asked for here: a stripped section's extent follows from its record count.
        if (!MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr)) return false;
        if (tag >= MAP_LOCATION_LISTS && tag != LOC_TAG_END) return false;
        unsigned lengthPos;
        // The length goes out as 0 because the section is not built yet; lengthPos lets
        // MsChunkEndSection find it again. The end tag is written too, since ReadLists succeeds
        // only on reaching it.
        MsChunkWriteTag(MAP_STAGE_BLOATED, tag, 0, &lengthPos, buffer);
        if (tag == LOC_TAG_END) return true;
        if (end - cursor < 2) return false;
        unsigned count = ReadLe16(cursor);
        cursor += 2;
        MsChunkWriteU16(buffer, (uint16_t)count);
        for (unsigned i = 0; i < count; ++i, cursor += LOC_STRIPPED_BYTES) {
            // Checked per record, so a false return can leave a partly written buffer behind.
            if ((size_t)(end - cursor) < LOC_STRIPPED_BYTES) return false;
            buffer->AddBytes(cursor, 8);
            // The two fields swap order: the value at offset 9 is written before the direction
            // byte at offset 8. Direction 64 becomes 64 * 0.024543693, about 1.5708, a quarter
            // turn.
            PutU32(buffer, std::bit_cast<uint32_t>((float)ReadLe16(cursor + 9) * LOC_VALUE_SCALE));
            PutU32(buffer, std::bit_cast<uint32_t>((float)cursor[8] * LOC_DIRECTION_SCALE));
        }
        MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    }
}

static bool ReadLists(const uint8_t* cursor, const uint8_t* end, MapLocations* locations) {
    for (;;) {
        unsigned tag, length;
        if (!MsChunkReadAnyTag(MAP_STAGE_BLOATED, &cursor, end, &tag, &length)) return false;
        if (tag == LOC_TAG_END) return true;
        if (tag >= MAP_LOCATION_LISTS || length < 2) return false;
        const uint8_t* section = cursor;
        // Moving past the whole section first means bytes after its last record are skipped.
        cursor += length;
        unsigned count = ReadLe16(section);
        section += 2;
        // Three records need 48 bytes after the count, so a section length of at least 50.
        if ((uint64_t)count * LOC_RECORD_BYTES > (uint64_t)(cursor - section)) return false;
        TArray<MapLocation>& list = locations->lists[tag];
        list.SetCount(list.Count() + count, list.Count());
        for (unsigned i = 0; i < count; ++i, section += LOC_RECORD_BYTES) {
            list.Add({(int32_t)ReadLe32(section), (int32_t)ReadLe32(section + 4),
                      std::bit_cast<float>(ReadLe32(section + 8)), std::bit_cast<float>(ReadLe32(section + 12))});
        }
    }
}

MapLocations* LocImport(unsigned bytes, const void* data) {
    const uint8_t* cursor = (const uint8_t*)data;
    if (!HeaderValid(bytes, cursor)) return nullptr;
    MapLocations* locations = LocCreate();
    // Lists filled before the failure are dropped, so callers get a complete set or null.
    if (!ReadLists(cursor + LOC_HEADER_BYTES, cursor + bytes, locations)) {
        LocDestroy(locations);
        return nullptr;
    }
    return locations;
}

unsigned MapGetLocationCount(unsigned kind) {
    CMap* map = MapGetCurrent();
    if (!map->locations || kind >= MAP_LOCATION_LISTS) return 0;
    return map->locations->lists[kind].Count();
}

// The result points into the map's own list, so the caller must not free it; an unknown kind or
// index gives null.
const MapLocation* MapGetLocation(unsigned kind, unsigned index) {
    CMap* map = MapGetCurrent();
    if (!map->locations || kind >= MAP_LOCATION_LISTS) return nullptr;
    const TArray<MapLocation>& list = map->locations->lists[kind];
    return index < list.Count() ? &list[index] : nullptr;
}
