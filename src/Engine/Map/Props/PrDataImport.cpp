// The Props chunk's import: the expanded (Bloated) data read into a new props object.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/PrLocal.h"

// Reads a Bloated Props chunk into a new props object. PrImport checks the header, finds where the
// names start and then runs a fixed table of steps, one per section, over a shared Reader; Section
// cuts off the next section's body and moves the reader past it. The record step must run first,
// because the id and texture steps look props up by their index in the array it fills. When a step
// fails, the half-built object is destroyed and null returned.
void PrIndexNames(const MapNameList* names, TArray<unsigned>* offsets) {
    offsets->Trunc(0);
    if (!names) return;
    unsigned at = 0;
    // The list is zero-terminated strings that end at an empty one or at the array's end: 'a', 0,
    // 'b', 'c', 0, 0 gives offsets 0 and 2.
    while (at < names->Count() && (*names)[at]) {
        offsets->Add(at);
        while (at < names->Count() && (*names)[at])
            ++at;
        ++at;
    }
}

static float ReadFloat(const uint8_t* at) {
    return std::bit_cast<float>(ReadLe32(at));
}
static Vec3 ReadVec3(const uint8_t* at) {
    return {ReadFloat(at), ReadFloat(at + 4), ReadFloat(at + 8)};
}
static bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// What a model's placement accepts.
constexpr float PROP_SCALE_LIMIT = 10000.0f;
// Far beyond any map rectangle; rounding outline corners there would overflow.
constexpr float PROP_POSITION_LIMIT = 16777216.0f;
static bool Placeable(const Vec3& v) {
    return Finite(v) && fabsf(v.x) < PROP_POSITION_LIMIT && fabsf(v.y) < PROP_POSITION_LIMIT &&
           fabsf(v.z) < PROP_POSITION_LIMIT;
}

// Damaged numbers would reach the partition and the models' placement asserts: the record is refused.
bool PrReadRecord(const uint8_t* at, PropRecord* record) {
    // The caller must have 48 bytes at hand: 2 + 3 x 12 + 4 + 4 + 1 + 1. The record holds up
    // before forward.
    record->nameIndex = ReadLe16(at);
    record->position = ReadVec3(at + 2);
    record->up = ReadVec3(at + 14);
    record->forward = ReadVec3(at + 26);
    record->scale = ReadFloat(at + 38);
    record->radius = ReadFloat(at + 42);
    record->flags = at[46];
    record->pointCount = at[47];
    // NaN fails the scale comparisons, so scale needs no isfinite. A radius of 0 passes:
    // PrCreateProp takes it as unknown and falls back.
    return Placeable(record->position) && Finite(record->up) && Finite(record->forward) && record->scale > 0 &&
           record->scale < PROP_SCALE_LIMIT && std::isfinite(record->radius) && record->radius >= 0;
}

namespace {

struct ImportState {
    // When false, the outline sections are still measured against their counts, but their contents
    // are dropped.
    bool keepOutlines;
    const MapNameList* names;
    TArray<unsigned> nameOffsets;
};

struct Reader {
    const uint8_t* cursor;
    const uint8_t* end;
    unsigned Left() const { return (unsigned)(end - cursor); }
};

// The body of the next section, which must carry the tag.
bool Section(Reader* reader, unsigned tag, Reader* body) {
    unsigned length;
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &reader->cursor, reader->end, tag, &length)) return false;
    *body = {reader->cursor, reader->cursor + length};
    // Moves by the stored length, so body bytes that a step leaves unread are skipped.
    reader->cursor += length;
    return true;
}

bool ImportProps(ImportState* state, Props* props, Reader* reader) {
    Reader body;
    if (!Section(reader, 0, &body) || body.Left() < 2) return false;
    unsigned count = ReadLe16(body.cursor);
    body.cursor += 2;
    // Room for the props while the count stays 0: PrCreateProp appends them, so record i lands at
    // propArray[i], the index the later sections use.
    props->propArray.SetCount(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        if (body.Left() < PROP_RECORD_BYTES) return false;
        PropRecord record;
        if (!PrReadRecord(body.cursor, &record) || record.nameIndex >= state->nameOffsets.Count()) return false;
        body.cursor += PROP_RECORD_BYTES;
        unsigned k = record.pointCount;
        if (body.Left() < 8 * k) return false;
        // pointCount is one byte, so 255 entries hold the largest outline.
        Vec2 points[255];
        for (unsigned p = 0; p < k; ++p) {
            points[p] = {ReadFloat(body.cursor), ReadFloat(body.cursor + 4)};
            body.cursor += 8;
            if (!std::isfinite(points[p].x) || !std::isfinite(points[p].y)) return false;
        }
        const char16_t* name = state->names->Ptr() + state->nameOffsets[record.nameIndex];
        IProps::Prop* prop = PrCreateProp(props, i, name, record);
        if (k) {
            prop->outlineCount = k;
            prop->outlineFirst = PropPointStoreAdd(&props->points, k, points);
        }
    }
    return true;
}

bool ImportLinePoints(ImportState* state, Props* props, Reader* reader) {
    Reader body;
    if (!Section(reader, 1, &body) || body.Left() < 4) return false;
    uint32_t count = ReadLe32(body.cursor);
    body.cursor += 4;
    // Multiplied in 64 bits: a count of 0x20000000 times 24 would wrap to 0 in 32 bits and pass.
    if ((uint64_t)count * 24 > body.Left()) return false;
    if (!state->keepOutlines) return true;
    props->linePoints.SetCount(count);
    for (uint32_t i = 0; i < count; ++i, body.cursor += 24) {
        PropLinePoint& point = props->linePoints[i];
        point = {ReadFloat(body.cursor),     ReadFloat(body.cursor + 4), ReadFloat(body.cursor + 8),
                 ReadLe32(body.cursor + 12), ReadLe32(body.cursor + 16), ReadLe16(body.cursor + 20),
                 ReadLe16(body.cursor + 22)};
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
    }
    return true;
}

bool ImportOwners(ImportState* state, Props* props, Reader* reader) {
    Reader body;
    if (!Section(reader, 2, &body) || body.Left() < 4) return false;
    uint32_t count = ReadLe32(body.cursor);
    body.cursor += 4;
    if ((uint64_t)count * 2 > body.Left()) return false;
    if (!state->keepOutlines) return true;
    props->planeOwners.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        props->planeOwners[i] = ReadLe16(body.cursor + 2 * i);
    return true;
}

bool ImportPortals(ImportState* state, Props* props, Reader* reader) {
    Reader body;
    if (!Section(reader, 3, &body) || body.Left() < 4) return false;
    uint32_t count = ReadLe32(body.cursor);
    body.cursor += 4;
    if ((uint64_t)count * 8 > body.Left()) return false;
    if (!state->keepOutlines) return true;
    props->portalPoints.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        props->portalPoints[i] = {ReadFloat(body.cursor + 8 * i), ReadFloat(body.cursor + 8 * i + 4)};
    return true;
}

bool ImportIds(ImportState*, Props* props, Reader* reader) {
    Reader body;
    if (!Section(reader, 4, &body) || body.Left() < 2) return false;
    unsigned count = ReadLe16(body.cursor);
    body.cursor += 2;
    if (4 * count > body.Left()) return false;
    props->idRecords.SetCountExact(count);
    for (unsigned i = 0; i < count; ++i, body.cursor += 4) {
        PropIdRecord* record = &props->idRecords[i];
        // Built in place, since the table links this very element and not a copy of it.
        new (record) PropIdRecord{ReadLe16(body.cursor), ReadLe16(body.cursor + 2), {}};
        if (record->propIndex >= props->propArray.Count()) return false;
        props->idTable.Add(record, HashDword(&record->id));
        IProps::Prop* prop = props->propArray[record->propIndex];
        // If two records name one prop, both stay in the table but the prop remembers the later
        // one.
        prop->idRecord = record;
        // An id turns impostors off unless the record's flag says otherwise; PrCreatePropModel
        // then sets an infinite impostor distance.
        if (!(prop->flags & PROP_ID_KEEPS_IMPOSTOR)) prop->flags |= PROP_NO_IMPOSTOR;
    }
    return true;
}

bool ImportTextures(ImportState* state, Props* props, Reader* reader) {
    const uint8_t* start = reader->cursor;
    Reader body;
    if (!Section(reader, 6, &body)) {
        // The section is optional. The cursor goes back on a miss so that ImportEnd can read the
        // tag found here.
        reader->cursor = start;
        return true;
    }
    if (body.Left() < 3 || body.cursor[0] != 0) return false;
    unsigned count = ReadLe16(body.cursor + 1);
    body.cursor += 3;
    if (4 * count > body.Left()) return false;
    for (unsigned i = 0; i < count; ++i, body.cursor += 4) {
        unsigned index = ReadLe16(body.cursor), name = ReadLe16(body.cursor + 2);
        if (index >= props->propArray.Count()) return false;
        IProps::Prop* prop = props->propArray[index];
        // A prop listed twice keeps its last texture name, so the earlier copy is freed first.
        if (prop->textureName) MemFree(prop->textureName);
        // A name index past the list leaves the prop without a texture of its own, while a bad
        // model name index refuses the whole chunk.
        prop->textureName =
            name < state->nameOffsets.Count() ? StrDup(state->names->Ptr() + state->nameOffsets[name]) : nullptr;
    }
    return true;
}

bool ImportEnd(ImportState*, Props*, Reader* reader) {
    Reader body;
    return Section(reader, PROP_TAG_END, &body);
}

} // namespace

// The caller owns the result and gives it back to PrDestroy. Names are copied, so the list and the
// data need not outlive the call.
Props* PrImport(const float rect[4], unsigned bytes, const void* data, const MapNameList* names, bool keepOutlines) {
    ASSERT_TEXT(bytes, "dataBytes");
    ASSERT(data);
    const uint8_t* at = (const uint8_t*)data;
    if (bytes < PROP_HEADER_BYTES || ReadLe32(at) != PROP_SIGNATURE || (at[4] != 17 && at[4] != 18)) return nullptr;
    ImportState state{keepOutlines, names, {}};
    // A null list becomes an empty one: a chunk with props is then refused, as no name index is in
    // range, but one without props can still import.
    MapNameList empty;
    if (!state.names) state.names = &empty;
    PrIndexNames(state.names, &state.nameOffsets);
    Reader reader{at + PROP_HEADER_BYTES, at + bytes};
    Props* props = PrCreate(rect);
    using Step = bool (*)(ImportState*, Props*, Reader*);
    // The order of the sections in the data: 0, 1, 2, 3, 4, 6 and the end tag 255.
    static const Step steps[] = {ImportProps, ImportLinePoints, ImportOwners, ImportPortals,
                                 ImportIds,   ImportTextures,   ImportEnd};
    for (Step step : steps) {
        if (!step(&state, props, &reader)) {
            PrDestroy(props);
            return nullptr;
        }
    }
    return props;
}
