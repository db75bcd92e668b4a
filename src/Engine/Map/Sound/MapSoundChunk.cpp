// The Sound chunk: the map's global sound pair and its placed sources, handed to the map sound module.
#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Engine/Map/MsReader.h"

// Parses the chunk in a fixed order: magic and version, the global pair, the sources, the end tag.
// The helpers return null on success or a text naming the problem, which MapSoundReadChunk logs
// and turns into false. Records go straight into the reader's MapSound, so a chunk refused late
// leaves behind what was already stored.
constexpr uint32_t MAP_SOUND_MAGIC = 0x6D736E64;
constexpr uint32_t MAP_SOUND_VERSION = 2;
constexpr unsigned MAP_SOUND_TAG_GLOBAL = 0;
constexpr unsigned MAP_SOUND_TAG_SOURCES = 1;
constexpr unsigned MAP_SOUND_TAG_END = 255;
constexpr uint16_t MAP_SOUND_NO_NAME = 0xFFFF;

// The two names of a record; false for an index past the chunk's names.
static bool ResolvePair(const MapSoundReader* reader, uint16_t first, uint16_t second, MapSoundEmitter* record) {
    const TArray<const char16_t*>& names = *reader->names;
    for (uint16_t index : {first, second}) {
        // Both indices are checked before either name is stored, so a refused pair leaves the
        // record unchanged.
        if (index != MAP_SOUND_NO_NAME && index >= names.Count()) return false;
    }
    record->blendSound = first == MAP_SOUND_NO_NAME ? nullptr : names[first];
    record->focusSound = second == MAP_SOUND_NO_NAME ? nullptr : names[second];
    return true;
}

static float Square(uint32_t distance) {
    // Multiplied as floats because the integer square could wrap: 70000 squared is already past 32
    // bits.
    return (float)distance * (float)distance;
}

static const char* ReadSources(MapSoundReader* reader, MsReader* r) {
    MapSound* sound = reader->sound;
    if (!r->Tag(reader->stage, MAP_SOUND_TAG_SOURCES)) return "source section missing";
    unsigned count = r->U16();
    sound->emitters.SetCount(sound->emitters.Count() + count, sound->emitters.Count());
    for (; count && !r->failed; --count) {
        uint16_t first = r->U16(), second = r->U16();
        float x = r->F32(), y = r->F32();
        // The middle distance comes last in the data: 100, 900, 400 reads as a = 100, c = 900, b =
        // 400, and is stored as the squares of 100, 400, 900.
        uint32_t a = r->U32(), c = r->U32(), b = r->U32();
        if (r->failed) break;
        // A zero or unordered distance drops just this source, before its names are checked; the
        // chunk stays valid.
        if (!a || a > b || b > c) continue;
        MapSoundEmitter record = {nullptr, nullptr, x, y, Square(a), Square(b), Square(c)};
        if (!ResolvePair(reader, first, second, &record)) return "source name index past the names";
        MapSoundEmitterIntern(&record);
        sound->emitters.Add(record);
    }
    return r->failed ? "sources truncated" : nullptr;
}

static const char* ReadSound(MapSoundReader* reader, MsReader* r) {
    if (r->U32() != MAP_SOUND_MAGIC || r->U32() != MAP_SOUND_VERSION) return "wrong magic or version";
    if (!r->Tag(reader->stage, MAP_SOUND_TAG_GLOBAL)) return "global section missing";
    uint16_t first = r->U16(), second = r->U16();
    if (r->failed) return "global section truncated";
    MapSoundEmitter* global = &reader->sound->global;
    if (!ResolvePair(reader, first, second, global)) return "global name index past the names";
    MapSoundEmitterIntern(global);
    if (const char* problem = ReadSources(reader, r)) return problem;
    return r->Tag(reader->stage, MAP_SOUND_TAG_END) ? nullptr : "end section missing";
}

// The cursor moves to where reading stopped even when the chunk is refused, so it marks the
// chunk's end only on success.
bool MapSoundReadChunk(MapSoundReader* reader, const uint8_t** cursor, const uint8_t* end) {
    MsReader r(*cursor, end);
    const char* problem = ReadSound(reader, &r);
    *cursor = r.at;
    if (problem) LogMsgA(LOG_TYPE_ERROR, "MapSound: chunk refused: %s", problem);
    return !problem;
}
