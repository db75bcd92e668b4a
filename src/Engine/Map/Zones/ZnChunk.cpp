// The zones chunk: the import of its expanded form and the expansion of the downloaded (stripped) form, which
// computes every zone's coverage codes. Damaged content refuses the chunk with one error line.
#include <cmath>
#include <span>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MsReader.h"
#include "Engine/Map/Zones/ZonesLocal.h"

using namespace IZones;

// ZnImport turns the expanded chunk into a live zones object, and ZnBloat turns the stripped chunk
// into expanded bytes with the help of a temporary zones object. Both walk definitions, model list
// and zones in that order and finish with the end section. The stripped form carries no coverage
// section, so ZnBloat writes one from the temporary set once its zones exist. Helpers return a
// Problem that travels up unchanged to the entry point, which logs it and discards the partial
// result. Read failures collect in the reader's failed flag, so loops test it before acting on
// what they read.
constexpr unsigned ZONE_LAYER_BYTES = 25;
// A threshold and a flag word per model, 4 bytes each. The 25 bytes of a layer are its view class,
// four floats and model count at 4 bytes each, plus the one-byte pattern.
constexpr unsigned ZONE_MODEL_BYTES = 8;
// Stripped altitudes are 16-bit codes: 0 gives -25000, 32768 gives 0 and 65535 gives about
// 24999.24.
constexpr float ZONE_ALTITUDE_STEP = 0.762939453125f;
constexpr float ZONE_ALTITUDE_BASE = 25000;
// Zones reach this far past the map's edge at most; further out they are damaged.
constexpr float ZONE_MAP_MARGIN = 3072;

namespace {

// What the refusal names; null while everything was read.
using Problem = const char*;

// ReadDefs reuses one instance for all its definitions, so the counts are set anew for each of
// them.
struct DefArrays {
    TArray<LayerValues> layers;
    TArray<float> thresholds;
    TArray<uint32_t> flags;
};

// The layer and model arrays of a definition, checked as the readers rely on them.
Problem ReadDefArrays(MsReader* r, uint32_t layerCount, uint32_t modelCount, DefArrays* out) {
    // Checked before the arrays are sized, so a damaged count cannot ask for more memory than the
    // section could fill. The products are 64-bit because two 32-bit counts could wrap; 2 layers
    // and 3 models need 2 * 25 + 3 * 8 = 74 bytes.
    if ((uint64_t)layerCount * ZONE_LAYER_BYTES + (uint64_t)modelCount * ZONE_MODEL_BYTES > r->Left())
        return "definition arrays overrun the section";
    out->layers.SetCount(layerCount);
    out->thresholds.SetCount(modelCount);
    out->flags.SetCount(modelCount);
    std::span<LayerValues> layers(out->layers.Ptr(), layerCount);
    // The chunk stores one field for all layers before the next field, so each field needs its own
    // pass. Merging these loops would read the wrong bytes.
    for (LayerValues& layer : layers)
        layer.viewClass = r->U32();
    for (LayerValues& layer : layers)
        layer.spacing = r->F32();
    for (LayerValues& layer : layers)
        layer.clearance = r->F32();
    for (LayerValues& layer : layers)
        layer.density = r->F32();
    for (LayerValues& layer : layers)
        layer.scale = r->F32();
    for (LayerValues& layer : layers)
        layer.pattern = r->U8();
    // 64-bit, so that large damaged counts cannot wrap round to a sum that happens to equal
    // modelCount.
    uint64_t total = 0;
    for (LayerValues& layer : layers) {
        layer.modelCount = r->U32();
        total += layer.modelCount;
    }
    for (float& threshold : std::span(out->thresholds.Ptr(), modelCount))
        threshold = r->F32();
    for (uint32_t& flag : std::span(out->flags.Ptr(), modelCount))
        flag = r->U32();
    for (const LayerValues& layer : layers) {
        // Written as a negated range so that a NaN, which fails both comparisons, is refused as
        // well.
        if (!(layer.scale >= 0 && layer.scale <= 0.5f)) return "scale spread outside 0..0.5";
        if (layer.pattern > ZONE_MAX_PATTERN) return "pattern above 4";
        if (layer.modelCount > ZONE_MAX_LAYER_MODELS) return "layer of more than 256 models";
    }
    // The layers share out the definition's models between them: layers of 2 and 3 models need a
    // modelCount of exactly 5.
    if (total != modelCount) return "layer model counts differ from the definition's";
    return nullptr;
}

void WriteU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    buffer->AddBytes(bytes, 4);
}

// The next name of the map's list; null when the list has ended.
const char16_t* TakeName(const char16_t** names) {
    // The list is a run of zero-terminated names closed by an empty one. A null list counts as
    // ended, and at the end the pointer stays put, so further calls return null too.
    if (!*names || !**names) return nullptr;
    const char16_t* name = *names;
    *names += StrLen(name) + 1;
    return name;
}

// Names are not stored with the definitions: each model takes the next one from the map's list, so
// definitions must be read in chunk order. importNames gathers the names of all definitions,
// because ReadModelList refers to them by their index in that joint list.
Problem ReadDefs(CZones* zones, MsReader* r, const char16_t** names, TArray<const char16_t*>* importNames) {
    DefArrays arrays;
    for (uint32_t count = r->U32(); count && !r->failed; --count) {
        uint32_t id = r->U32();
        uint32_t layerCount = r->U32();
        uint32_t modelCount = r->U32();
        if (r->failed) break;
        if (Problem problem = ReadDefArrays(r, layerCount, modelCount, &arrays)) return problem;
        // Kept as an index, not a pointer, since the Add calls below may move the array.
        unsigned first = importNames->Count();
        for (uint32_t i = 0; i < modelCount; ++i) {
            const char16_t* name = TakeName(names);
            if (!name) return "model names past the map's file list";
            importNames->Add(name);
        }
        if (!ZnDefCreate(zones, id, layerCount, arrays.layers.Ptr(), modelCount, arrays.thresholds.Ptr(),
                         arrays.flags.Ptr(), importNames->Ptr() + first))
            return "definition id taken or out of range";
    }
    return r->failed ? "definitions truncated" : nullptr;
}

Problem ReadModelList(CZones* zones, MsReader* r, const TArray<const char16_t*>& importNames) {
    // A one-byte count, so the list holds at most 255 models.
    unsigned count = r->U8();
    TArray<const char16_t*> models;
    TArray<uint8_t> codes;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t index = r->U32();
        if (r->failed) break;
        if (index >= importNames.Count()) return "model list index past the names";
        models.Add(importNames[index]);
    }
    // Two codes share a byte, so an odd count rounds up: 5 models take 3 bytes.
    const uint8_t* nibbles = r->Take((count + 1) / 2);
    if (!nibbles) return "model list truncated";
    // The low nibble comes first: a byte 0x3A gives code 10 to the even entry and 3 to the odd one
    // after it.
    for (unsigned i = 0; i < count; ++i)
        codes.Add((uint8_t)(nibbles[i / 2] >> (4 * (i % 2)) & 15));
    ZnRegisterClusterFiles(&zones->models, count, models.Ptr(), codes.Ptr());
    return nullptr;
}

// A zone's fixed head and vertices as both forms share them; skip: the zone is dropped (and logged).
struct ZoneHead {
    // The fields are in the order ReadZoneHead reads them; vertices points into the chunk's own
    // bytes, so it lasts no longer than the input data.
    uint32_t defId;
    uint8_t seed;
    float altitude;
    uint32_t vertexCount;
    const uint8_t* vertices;
};

Problem ReadZoneHead(MsReader* r, bool stripped, ZoneHead* head, bool* skip) {
    head->defId = r->U32();
    head->seed = r->U8();
    // The one difference between the forms: two bytes of scaled code when stripped, a plain float
    // when expanded.
    head->altitude = stripped ? (float)r->U16() * ZONE_ALTITUDE_STEP - ZONE_ALTITUDE_BASE : r->F32();
    head->vertexCount = r->U32();
    // The vertices are consumed before the count is judged, so a zone that gets dropped still
    // leaves the reader at the data that follows it. A vertex is two floats, 8 bytes.
    head->vertices = r->Take((uint64_t)head->vertexCount * 8);
    if (!head->vertices) return "zones truncated";
    if (head->vertexCount < 3) return "zone of fewer than 3 vertices";
    *skip = head->vertexCount > ZONE_MAX_VERTICES;
    if (*skip) LogMsgA(LOG_TYPE_ERROR, "Zone vertex count exceeded 100");
    return nullptr;
}

// The vertices as floats; false when one is not finite or lies far outside the map.
bool ReadVertices(const ZoneHead& head, const float rect[4], TArray<float>* out) {
    out->Trunc(0);
    for (unsigned i = 0; i < 2 * head.vertexCount; ++i) {
        // The bytes are assembled one value at a time because the data need not be aligned for
        // floats.
        float value = std::bit_cast<float>(ReadLe32(head.vertices + 4 * i));
        // i % 2 picks the axis: even values are x, checked against rect[0] and rect[2], odd ones
        // y, against rect[1] and rect[3].
        float low = rect[i % 2] - ZONE_MAP_MARGIN, high = rect[2 + i % 2] + ZONE_MAP_MARGIN;
        if (!(value >= low && value <= high)) return false;
        out->Add(value);
    }
    return true;
}

// Definitions must be in place already, as each zone is tied to its own here. An oversized zone or
// one with an unknown definition is logged and dropped; bad vertices or cells refuse the whole
// chunk.
Problem ReadZones(CZones* zones, MsReader* r, const float rect[4]) {
    TArray<float> vertices;
    for (uint32_t count = r->U32(); count && !r->failed; --count) {
        ZoneHead head;
        bool skip = false;
        if (Problem problem = ReadZoneHead(r, false, &head, &skip)) return problem;
        // The offset and the cells are read before skip is acted on, otherwise the next zone would
        // start in the middle of this one.
        uint32_t offset = r->U32();
        int32_t cells[4];
        for (int32_t& cell : cells)
            cell = (int32_t)r->U32();
        if (r->failed) break;
        if (skip) continue;
        if (!ReadVertices(head, rect, &vertices)) return "zone vertices outside the map";
        // Coverage packs four cells of a row into a byte, so the width must be a multiple of 4.
        // The subtraction is 64-bit because two extreme 32-bit cells could overflow it.
        if (cells[2] < cells[0] || cells[3] < cells[1] || ((int64_t)cells[2] - cells[0]) % 4)
            return "zone cell rectangle malformed";
        CZoneDef* def = ZnDefFind(&zones->defs, head.defId);
        if (!def) {
            LogMsgA(LOG_TYPE_ERROR, "Zones: zone of definition %u skipped: no such definition", head.defId);
            continue;
        }
        Zone* zone = ZnZoneCreate(&zones->set, def, head.vertexCount, vertices.Ptr(), head.seed,
                                  std::round(head.altitude), offset, cells);
        ZnZoneIndex(&zones->set, zone);
    }
    if (r->failed) return "zones truncated";
    // Runs once, after the last zone has been created and indexed.
    ZnSetFinish(&zones->set);
    return nullptr;
}

// Takes the whole section as one block, then checks that each zone's part lies inside it. This
// needs the zones to be read first.
Problem ReadCoverage(ZoneSet* set, MsReader* r) {
    uint64_t bytes = r->Left();
    set->coverage.SetCountExact((unsigned)bytes);
    if (bytes) MemCopy(set->coverage.Ptr(), r->Take(bytes), bytes);
    for (const Zone* zone : std::span(set->zones.Ptr(), set->zones.Count())) {
        const int32_t* c = zone->cellRect;
        // Bytes for the zone's rectangle: cells 0, 0 to 8, 3 are 8 wide and 3 high, so 2 * 3 = 6
        // bytes. The sum with the offset is 64-bit and cannot wrap past the check.
        uint64_t size = (uint64_t)((int64_t)c[2] - c[0]) / 4 * (uint64_t)((int64_t)c[3] - c[1]);
        if (zone->coverageOffset + size > bytes) return "zone coverage past the coverage section";
    }
    return nullptr;
}

// The order is binding: the model list needs the definitions' names, zones need the definitions,
// and the coverage check needs the zones.
Problem Import(CZones* zones, MsReader* r, const char16_t* names, const float rect[4]) {
    if (r->U32() != ZONE_MAGIC || r->U32() != ZONE_VERSION) return "wrong magic or version";
    TArray<const char16_t*> importNames;
    MsReader defs = r->Section(ZONE_TAG_DEFS);
    if (Problem problem = ReadDefs(zones, &defs, &names, &importNames)) return problem;
    MsReader models = r->Section(ZONE_TAG_MODELS);
    if (Problem problem = ReadModelList(zones, &models, importNames)) return problem;
    MsReader list = r->Section(ZONE_TAG_ZONES);
    if (Problem problem = ReadZones(zones, &list, rect)) return problem;
    MsReader coverage = r->Section(ZONE_TAG_COVERAGE);
    // Tested on its own because an empty coverage section is valid and would otherwise look the
    // same as a missing one.
    if (coverage.failed) return "coverage section missing";
    if (Problem problem = ReadCoverage(&zones->set, &coverage)) return problem;
    r->Section(ZONE_TAG_END);
    return r->failed ? "end section missing" : nullptr;
}

// A section header with its length filled in by End.
struct SectionWriter {
    TArray<uint8_t>* buffer;
    // A position rather than a pointer, because the buffer may move as the section's body is
    // appended.
    unsigned lengthPos;
    SectionWriter(TArray<uint8_t>* to, unsigned tag) : buffer(to) {
        MsChunkWriteTag(MAP_STAGE_BLOATED, tag, 0, &lengthPos, buffer);
    }
    // Closing in the destructor also covers the early returns of the functions that write a
    // section.
    ~SectionWriter() { MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer); }
};

// Copies the definitions without judging their values, which ReadDefArrays does on import. The one
// change is that the zero-terminated 16-bit string after each id is left out.
Problem BloatDefs(MsReader* r, TArray<uint8_t>* buffer) {
    if (!r->Tag(MAP_STAGE_STRIP, ZONE_TAG_DEFS)) return "definitions section missing";
    SectionWriter section(buffer, ZONE_TAG_DEFS);
    uint32_t count = r->U32();
    // Written before the entries are known to be readable; if one is not, ZnBloat cuts the output
    // off again.
    WriteU32(buffer, count);
    for (; count && !r->failed; --count) {
        uint32_t id = r->U32();
        while (r->U16() && !r->failed) {
        }
        uint32_t layerCount = r->U32();
        uint32_t modelCount = r->U32();
        if (r->failed) break;
        uint64_t bytes = (uint64_t)layerCount * ZONE_LAYER_BYTES + (uint64_t)modelCount * ZONE_MODEL_BYTES;
        const uint8_t* arrays = r->Take(bytes);
        if (!arrays) break;
        WriteU32(buffer, id);
        WriteU32(buffer, layerCount);
        WriteU32(buffer, modelCount);
        buffer->AddBytes(arrays, (unsigned)bytes);
    }
    return r->failed ? "definitions truncated" : nullptr;
}

// A bloated-stage section of the stripped form, header and body copied as they are.
Problem CopySection(MsReader* r, unsigned tag, TArray<uint8_t>* buffer) {
    // Section moves the reader past the header and body, so the bytes between the two positions
    // are the complete section.
    const uint8_t* start = r->at;
    r->Section(tag);
    if (r->failed) return "section missing or truncated";
    buffer->AddBytes(start, (unsigned)(r->at - start));
    return nullptr;
}

// Holds what the temporary zone cannot give back, as that zone is created without a definition.
struct BloatZone {
    uint32_t defId;
    uint8_t seed;
    float altitude;
    Zone* zone;
};

// Works in two passes: the first creates the zones in the temporary object, the second writes them
// with their cell rectangles and coverage offsets. Nothing is written until the input has been
// read to its end.
Problem BloatZones(CZones* temp, MsReader* r, const float rect[4], TArray<uint8_t>* buffer) {
    if (!r->Tag(MAP_STAGE_STRIP, ZONE_TAG_ZONES)) return "zones section missing";
    TArray<BloatZone> kept;
    TArray<float> vertices;
    for (uint32_t count = r->U32(); count && !r->failed; --count) {
        ZoneHead head;
        bool skip = false;
        if (Problem problem = ReadZoneHead(r, true, &head, &skip)) return problem;
        if (skip) continue;
        if (!ReadVertices(head, rect, &vertices)) return "zone vertices outside the map";
        // No definition, offset or cells are handed over; the rectangle and offset written below
        // are taken from the created zone.
        Zone* zone =
            ZnZoneCreate(&temp->set, nullptr, head.vertexCount, vertices.Ptr(), head.seed, head.altitude, -1, nullptr);
        kept.Add({head.defId, head.seed, head.altitude, zone});
    }
    if (r->failed) return "zones truncated";
    SectionWriter section(buffer, ZONE_TAG_ZONES);
    // The number of zones kept, not the number read, since dropped zones are not written.
    WriteU32(buffer, kept.Count());
    const ZoneSet& set = temp->set;
    for (const BloatZone& entry : std::span(kept.Ptr(), kept.Count())) {
        const Zone& zone = *entry.zone;
        // The field order must match ReadZoneHead for the expanded form, followed by the offset
        // and four cells as in ReadZones. A triangle takes 33 + 3 * 8 = 57 bytes.
        WriteU32(buffer, entry.defId);
        buffer->Add(entry.seed);
        WriteU32(buffer, std::bit_cast<uint32_t>(entry.altitude));
        WriteU32(buffer, zone.vertexCount);
        for (float value : std::span(set.vertices.Ptr() + 2 * zone.firstVertex, 2 * zone.vertexCount))
            WriteU32(buffer, std::bit_cast<uint32_t>(value));
        WriteU32(buffer, zone.coverageOffset);
        for (int32_t cell : zone.cellRect)
            WriteU32(buffer, (uint32_t)cell);
    }
    return nullptr;
}

Problem Bloat(CZones* temp, MsReader* r, const float rect[4], TArray<uint8_t>* buffer) {
    // The stripped form has a one-byte version, while the expanded form written below has a
    // four-byte one.
    if (r->U32() != ZONE_MAGIC || r->U8() != ZONE_VERSION) return "wrong magic or version";
    WriteU32(buffer, ZONE_MAGIC);
    WriteU32(buffer, ZONE_VERSION);
    if (Problem problem = BloatDefs(r, buffer)) return problem;
    if (Problem problem = CopySection(r, ZONE_TAG_MODELS, buffer)) return problem;
    if (Problem problem = BloatZones(temp, r, rect, buffer)) return problem;
    {
        // The inner block ends this section before the end section is appended; without it the
        // length would be filled in too late.
        SectionWriter section(buffer, ZONE_TAG_COVERAGE);
        buffer->AddBytes(temp->set.coverage.Ptr(), temp->set.coverage.Count());
    }
    return CopySection(r, ZONE_TAG_END, buffer);
}

void LogRefusal(const char* operation, Problem problem) {
    LogMsgA(LOG_TYPE_ERROR, "Zones: %s refused the chunk: %s", operation, problem);
}

} // namespace

// Returns a new object that the caller releases with ZnDestroy, or null when the chunk was
// refused. A half-filled object does not get out.
CZones* ZnImport(const float rect[4], uint32_t mapFlags, unsigned bytes, const void* data, const char16_t* names) {
    ASSERT_TEXT((!bytes || data), "!bloatDataLength || bloatData");
    CZones* zones = ZnNew(rect, mapFlags, true);
    MsReader r(data, bytes);
    if (Problem problem = Import(zones, &r, names, rect)) {
        LogRefusal("import", problem);
        ZnDestroy(zones);
        return nullptr;
    }
    return zones;
}

// Appends to whatever the buffer already holds, and on failure restores its former count, so
// earlier chunks in it stay intact.
bool ZnBloat(const float rect[4], uint32_t mapFlags, unsigned bytes, const void* data, TArray<uint8_t>* buffer) {
    ASSERT_TEXT((!bytes || data), "!stripDataLength || stripData");
    ASSERT(buffer);
    CZones* temp = ZnNew(rect, mapFlags, false);
    unsigned kept = buffer->Count();
    MsReader r(data, bytes);
    Problem problem = Bloat(temp, &r, rect, buffer);
    // Safe to do before the problem is logged, because problems are string literals and do not
    // belong to the temporary object.
    ZnDestroy(temp);
    if (!problem) return true;
    buffer->Trunc(kept);
    LogRefusal("expansion", problem);
    return false;
}
