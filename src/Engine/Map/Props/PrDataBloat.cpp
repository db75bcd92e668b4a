// The Props chunk's expansion: compact Stripped records become full Bloated ones, and the outline pass adds the
// props' walkable outlines that the path expansion reads.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Engine/Map/Props/PrLocal.h"

// Turns a Stripped Props chunk into a Bloated one, appended to the caller's buffer. PrBloat checks
// the header and walks one cursor through the input, so the sections must be taken in their stored
// order. BloatProps goes first: it writes the full records, lets the outline pass work on them in
// place and collects the outlines in a BloatState, which WriteOutlines turns into sections 1 to 3.
// The prop count it reports bounds the indices that CopySection accepts afterwards. A false result
// can leave a half-written chunk in the buffer.
constexpr float PROP_ANGLE_SCALE = 0.024543693f; // 2 pi / 256
// Byte 0 gives 0.0078125 and byte 255 about 1.9922, so an expanded scale stays above zero, as
// PrReadRecord demands.
constexpr float PROP_SCALE_STEP = 0.007781982421875f;
constexpr float PROP_SCALE_BASE = 0.0078125f;

namespace {

struct BloatState {
    MsProgress* progress;
    TArray<PropLinePoint> linePoints;
    TArray<uint16_t> planeOwners;
    TArray<Vec2> portalPoints;
};

void PutU32(TArray<uint8_t>* buffer, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    buffer->AddBytes(bytes, 4);
}
void PutFloat(TArray<uint8_t>* buffer, float value) {
    PutU32(buffer, std::bit_cast<uint32_t>(value));
}
void PutVec3(TArray<uint8_t>* buffer, const Vec3& v) {
    PutFloat(buffer, v.x);
    PutFloat(buffer, v.y);
    PutFloat(buffer, v.z);
}

bool BloatProps(BloatState* state, const uint8_t** cursor, const uint8_t* end, const MapNameList* names,
                unsigned* propCount, TArray<uint8_t>* buffer) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, 0, nullptr) || end - *cursor < 2) return false;
    unsigned count = ReadLe16(*cursor);
    *propCount = count;
    *cursor += 2;
    unsigned lengthPos;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 0, 0, &lengthPos, buffer);
    MsChunkWriteU16(buffer, (uint16_t)count);
    // Kept as an offset, not a pointer, because the appends below may move the buffer.
    unsigned recordsAt = buffer->Count();
    // Reserves 48 bytes per record but leaves the count alone: the records are appended and must
    // start at recordsAt. Outline points need room beyond this.
    buffer->SetCount(buffer->Count() + count * PROP_RECORD_BYTES, buffer->Count());
    for (unsigned i = 0; i < count; ++i) {
        if ((size_t)(end - *cursor) < PROP_STRIPPED_BYTES) return false;
        const uint8_t* at = *cursor;
        unsigned k = at[19];
        // The record's length depends on its last byte: 3 points make 20 + 12 = 32 bytes.
        if ((size_t)(end - at) < PROP_STRIPPED_BYTES + 4ull * k) return false;
        Vec3 position = {std::bit_cast<float>(ReadLe32(at + 2)), std::bit_cast<float>(ReadLe32(at + 6)),
                         std::bit_cast<float>(ReadLe32(at + 10))};
        float angle[3];
        // One byte is a full turn in 256 steps: 64 gives about 1.5708, a quarter turn.
        for (unsigned a = 0; a < 3; ++a)
            angle[a] = (float)at[14 + a] * PROP_ANGLE_SCALE;
        float cX = cosf(angle[0]), sX = sinf(angle[0]);
        float cY = cosf(angle[1]), sY = sinf(angle[1]);
        float cZ = cosf(angle[2]), sZ = sinf(angle[2]);
        MsChunkWriteU16(buffer, ReadLe16(at));
        PutVec3(buffer, position);
        // Up comes before forward, the order PrReadRecord expects. With three zero angles up is
        // (0, 0, -1) and forward (0, 1, 0); the two stay perpendicular unit vectors for other
        // angles too.
        PutVec3(buffer, {-cX * sY, -sX, -cX * cY});
        PutVec3(buffer, {sZ * cY - cZ * sX * sY, cZ * cX, -sZ * sY - cZ * sX * cY});
        PutFloat(buffer, (float)at[17] * PROP_SCALE_STEP + PROP_SCALE_BASE);
        // The radius is not known yet: PrBuildOutlines fills it in the buffer.
        PutFloat(buffer, 0);
        buffer->Add(at[18]);
        buffer->Add((uint8_t)k);
        *cursor += PROP_STRIPPED_BYTES;
        // Stored points are signed 16-bit offsets from the prop: with position.x 100, the bytes F6
        // FF mean -10 and give 90. A point grows from 4 to 8 bytes.
        for (unsigned p = 0; p < k; ++p, *cursor += 4) {
            PutFloat(buffer, position.x + (float)(int16_t)ReadLe16(*cursor));
            PutFloat(buffer, position.y + (float)(int16_t)ReadLe16(*cursor + 2));
        }
    }
    TArray<Vec3> portalPairs;
    // Runs after the last append, when the record pointer is stable, and before the section is
    // closed, as it still changes the records.
    if (!PrBuildOutlines(count, buffer->Count() - recordsAt, buffer->Ptr() + recordsAt, names, state->progress,
                         &state->linePoints, &state->planeOwners, &portalPairs))
        return false;
    for (unsigned i = 0; i < portalPairs.Count(); ++i)
        state->portalPoints.Add({portalPairs[i].x, portalPairs[i].y});
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    return true;
}

// Writes a section even when its array is empty, since the import insists on finding 1, 2 and 3.
void WriteOutlines(const BloatState* state, TArray<uint8_t>* buffer) {
    unsigned lengthPos;
    MsChunkWriteTag(MAP_STAGE_BLOATED, 1, 0, &lengthPos, buffer);
    PutU32(buffer, state->linePoints.Count());
    for (unsigned at_point = 0; at_point < state->linePoints.Count(); ++at_point) {
        const PropLinePoint& point = state->linePoints[at_point];
        // 24 bytes per point, the stride ImportLinePoints steps by: three floats, two u32 and two
        // u16.
        PutFloat(buffer, point.x);
        PutFloat(buffer, point.y);
        PutFloat(buffer, point.z);
        PutU32(buffer, point.plane);
        PutU32(buffer, point.flags);
        MsChunkWriteU16(buffer, point.key);
        MsChunkWriteU16(buffer, point.pairMap);
    }
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOATED, 2, 0, &lengthPos, buffer);
    PutU32(buffer, state->planeOwners.Count());
    for (unsigned at_owner = 0; at_owner < state->planeOwners.Count(); ++at_owner) {
        uint16_t owner = state->planeOwners[at_owner];
        MsChunkWriteU16(buffer, owner);
    }
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOATED, 3, 0, &lengthPos, buffer);
    PutU32(buffer, state->portalPoints.Count());
    for (unsigned at_point = 0; at_point < state->portalPoints.Count(); ++at_point) {
        const Vec2& point = state->portalPoints[at_point];
        PutFloat(buffer, point.x);
        PutFloat(buffer, point.y);
    }
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
}

// Sections 4 and 6: {prefix bytes, u16 count, count x {u16, u16 prop index or name}} copied as they are. A prop
// index past the props would fail the import of the result: the expansion refuses it first.
bool CopySection(unsigned tag, unsigned prefix, unsigned propCount, const uint8_t** cursor, const uint8_t* end,
                 TArray<uint8_t>* buffer) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr)) return false;
    if ((size_t)(end - *cursor) < prefix + 2u) return false;
    if (prefix && (*cursor)[0] != 0) return false;
    // For tag 6 with prefix 1 and 3 pairs this is 1 + 2 + 12 = 15 bytes; a u16 count cannot
    // overflow it.
    unsigned bytes = prefix + 2 + 4 * ReadLe16(*cursor + prefix);
    if ((size_t)(end - *cursor) < bytes) return false;
    // The prop index is the second u16 of a pair in section 4, after the id, and the first in
    // section 6, before the name.
    for (unsigned at = prefix + 2; at < bytes; at += 4)
        if (ReadLe16(*cursor + at + (tag == 4 ? 2 : 0)) >= propCount) return false;
    unsigned lengthPos;
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, 0, &lengthPos, buffer);
    buffer->AddBytes(*cursor, bytes);
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthPos, buffer);
    *cursor += bytes;
    return true;
}

} // namespace

bool PrBloat(unsigned bytes, const void* data, const MapNameList* names, MsProgress* progress,
             TArray<uint8_t>* buffer) {
    ASSERT_TEXT(bytes, "dataBytes");
    ASSERT(data);
    ASSERT(buffer);
    const uint8_t* cursor = (const uint8_t*)data;
    const uint8_t* end = cursor + bytes;
    if (bytes < PROP_HEADER_BYTES || ReadLe32(cursor) != PROP_SIGNATURE || (cursor[4] != 17 && cursor[4] != 18))
        return false;
    PutU32(buffer, PROP_SIGNATURE);
    buffer->Add(17);
    cursor += PROP_HEADER_BYTES;
    BloatState state{progress, {}, {}, {}};
    state.linePoints.SetGrowthStep(10);
    state.planeOwners.SetGrowthStep(128);
    state.portalPoints.SetGrowthStep(32);
    unsigned propCount = 0;
    if (!BloatProps(&state, &cursor, end, names, &propCount, buffer)) return false;
    WriteOutlines(&state, buffer);
    if (!CopySection(4, 0, propCount, &cursor, end, buffer)) return false;
    // Section 6 may be absent, so its tag byte is peeked at; once present it must be well formed.
    if (cursor < end && *cursor == 6 && !CopySection(6, 1, propCount, &cursor, end, buffer)) return false;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, PROP_TAG_END, nullptr)) return false;
    MsChunkWriteTag(MAP_STAGE_BLOATED, PROP_TAG_END, 0, nullptr, buffer);
    return true;
}
