// The Occluders chunk: its quads handed to the map's occluder set.
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsReader.h"

// Reads the magic, version, occluder section and end tag through one MsReader, with ReadOccluders
// naming the first problem it meets and OccReadChunk logging it and passing the reader's position
// back to the caller.
constexpr uint32_t OCC_MAGIC = 0x46554342;
constexpr uint32_t OCC_VERSION = 1;
constexpr unsigned OCC_TAG_OCCLUDERS = 0;
constexpr unsigned OCC_TAG_END = 255;
constexpr unsigned OCC_POINT_BYTES = 12;

static const char* ReadOccluders(OccluderSet* set, MsReader* r) {
    if (r->U32() != OCC_MAGIC || r->U32() != OCC_VERSION) return "wrong magic or version";
    if (!r->Tag(MAP_STAGE_STRIP, OCC_TAG_OCCLUDERS)) return "occluder section missing";
    unsigned count = r->U16();
    set->occluders.SetCount(set->occluders.Count() + count, set->occluders.Count());
    TArray<Vec3> points;
    points.SetGrowthStep(21);
    // Occluders added before a truncated record stay in the set.
    for (; count && !r->failed; --count) {
        unsigned pointCount = r->U8();
        uint32_t id = r->U32();
        // Twelve bytes a point, taken in one step: a record with 4 points needs 48, and a short
        // one ends the loop before a point is read.
        const uint8_t* at = r->Take((uint64_t)pointCount * OCC_POINT_BYTES);
        if (!at) break;
        points.Trunc(0);
        for (unsigned i = 0; i < pointCount; ++i, at += OCC_POINT_BYTES) {
            points.Add({std::bit_cast<float>(ReadLe32(at)), std::bit_cast<float>(ReadLe32(at + 4)),
                        std::bit_cast<float>(ReadLe32(at + 8))});
        }
        OccAdd(set, pointCount, points.Ptr(), id);
    }
    // Also catches a count that could not be read: it came back as 0 and the loop was skipped.
    if (r->failed) return "occluders truncated";
    return r->Tag(MAP_STAGE_STRIP, OCC_TAG_END) ? nullptr : "end section missing";
}

bool OccReadChunk(OccluderSet* set, const uint8_t** cursor, const uint8_t* end) {
    MsReader r(*cursor, end);
    const char* problem = ReadOccluders(set, &r);
    *cursor = r.at;
    if (problem) LogMsgA(LOG_TYPE_ERROR, "Occluders: chunk refused: %s", problem);
    return !problem;
}
