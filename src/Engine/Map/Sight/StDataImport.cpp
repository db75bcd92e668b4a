// The Sight chunk: its import, checked so that no query reads outside what was imported, and its expansion.
#include <bit>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Sight/StLocal.h"

using namespace IStSight;

// Answers false so that a check can log and fail in one return statement.
static bool Refuse(const char* rule, uint32_t value) {
    LogMsgA(LOG_TYPE_ERROR, "Sight: %s (%u)", rule, value);
    return false;
}

// Moves the cursor past the body on success, so sections have to be asked for in the order
// StWriteChunk writes them.
static bool ReadSection(const uint8_t** cursor, const uint8_t* end, unsigned tag, TArray<uint8_t>* body) {
    unsigned length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, cursor, end, tag, &length))
        return Refuse("missing or overlong section", tag);
    body->AddBytes(*cursor, length);
    *cursor += length;
    return true;
}

static bool ReadPlacements(const TArray<uint8_t>& bytes, TArray<StPlacement>* placements) {
    if (bytes.Count() % ST_PLACEMENT_BYTES) return Refuse("placement section length", bytes.Count());
    placements->SetCount(bytes.Count() / ST_PLACEMENT_BYTES);
    for (unsigned i = 0; i < placements->Count(); ++i) {
        const uint8_t* at = bytes.Ptr() + i * ST_PLACEMENT_BYTES;
        StPlacement& placement = (*placements)[i];
        placement.model = ReadLe32(at);
        // The model offset takes bytes 0 to 3, the rows 4 to 51 and the id 52 to 55; row 2, column
        // 3 is at 4 + 32 + 12 = 48.
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 4; ++c)
                placement.rows[r][c] = std::bit_cast<float>(ReadLe32(at + 4 + 16 * r + 4 * c));
        placement.id = ReadLe32(at + 52);
    }
    return true;
}

// The sum is made in 64 bits so that it cannot wrap: in 32 bits, offset 0xFFFFFFF0 plus 32 would
// come to 16 and pass.
static bool Fits(const TArray<uint8_t>& bytes, uint64_t offset, uint64_t size) {
    return offset + size <= bytes.Count();
}

// A model record: at least one solid, each with at least one plane, all inside the model bytes.
static bool ModelValid(const TArray<uint8_t>& bytes, uint32_t offset) {
    if (!Fits(bytes, offset, 4)) return Refuse("model offset", offset);
    uint32_t solids = ReadLe32(bytes.Ptr() + offset);
    // The ull factor matters: 0x40000000 solids times 4 would be 0 in 32 bits. Once the offset
    // table is known to fit, the loop can read it freely.
    if (!solids || !Fits(bytes, offset + 4ull, 4ull * solids)) return Refuse("model solid count", solids);
    for (uint32_t s = 0; s < solids; ++s) {
        // This offset counts from the start of the model bytes, not from this record.
        uint32_t solid = ReadLe32(bytes.Ptr() + offset + 4 + 4 * s);
        if (!Fits(bytes, solid, 8)) return Refuse("solid offset", solid);
        uint32_t planes = ReadLe32(bytes.Ptr() + solid + 4);
        if (!planes || !Fits(bytes, solid + 8ull, 16ull * planes)) return Refuse("solid plane count", planes);
    }
    return true;
}

// Every node inside the tree bytes and reached once, children after their parent, indices within the placements.
static bool TreeValid(const TArray<uint8_t>& tree, unsigned placementCount) {
    if (!tree.Count()) return true;
    // One mark per byte of the tree, as a node may start at any offset. Refusing a second visit
    // bounds the work, since shared subtrees could otherwise be walked over and over.
    TArray<uint8_t> reached;
    reached.SetCount(tree.Count());
    MemZero(reached.Ptr(), reached.Count());
    TArray<uint32_t> pending;
    pending.Add(0);
    while (pending.Count()) {
        uint32_t offset = pending.Top();
        pending.Trunc(pending.Count() - 1);
        if (!Fits(tree, offset, ST_NODE_BYTES)) return Refuse("node offset", offset);
        if (reached[offset]) return Refuse("node reached twice", offset);
        reached[offset] = 1;
        const uint8_t* node = tree.Ptr() + offset;
        uint32_t count = ReadLe32(node + 12);
        // The count is checked before the loop reads that many indices behind the node's fixed
        // part.
        if (!Fits(tree, offset + (uint64_t)ST_NODE_BYTES, 4ull * count)) return Refuse("node placement count", count);
        for (uint32_t i = 0; i < count; ++i)
            if (ReadLe32(node + ST_NODE_BYTES + 4 * i) >= placementCount)
                return Refuse("placement index", ReadLe32(node + ST_NODE_BYTES + 4 * i));
        for (unsigned c = 0; c < 2; ++c) {
            uint32_t child = ReadLe32(node + 4 * c);
            if (!child) continue;
            // Offsets must grow from parent to child, so following children can never run in a
            // circle. The root's offset 0 cannot be a child and therefore means none.
            if (child <= offset) return Refuse("child before its parent", child);
            pending.Add(child);
        }
    }
    return true;
}

static bool DataImport(StData* data, unsigned bytes, const void* raw) {
    const uint8_t* cursor = (const uint8_t*)raw;
    const uint8_t* end = cursor + bytes;
    if (bytes < 8 || ReadLe32(cursor) != ST_SIGNATURE || ReadLe32(cursor + 4) != ST_VERSION)
        return Refuse("signature or version", bytes >= 8 ? ReadLe32(cursor + 4) : bytes);
    cursor += 8;
    TArray<uint8_t> placements;
    // The order is fixed: tree, placements, models. Placements refer to models and the tree refers
    // to placements, so the cross-checks wait until all three are read.
    if (!ReadSection(&cursor, end, ST_TAG_TREE, &data->tree) ||
        !ReadSection(&cursor, end, ST_TAG_PLACEMENTS, &placements) ||
        !ReadSection(&cursor, end, ST_TAG_MODELS, &data->models) || !ReadPlacements(placements, &data->placements))
        return false;
    unsigned length = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOATED, &cursor, end, ST_TAG_END, &length)) return Refuse("no end section", 0);
    for (unsigned i = 0; i < data->placements.Count(); ++i)
        if (!ModelValid(data->models, data->placements[i].model)) return false;
    if (!TreeValid(data->tree, data->placements.Count())) return false;
    return true;
}

static void BuildIds(StData* data) {
    data->ids.SetSlotCount(64);
    data->ids.SetMaxSlotCount(1u << 16);
    // The stored index is the placement's position, which StSetState uses to index states.
    // Placements with ST_NONE, such as ground cover, get no entry.
    for (unsigned i = 0; i < data->placements.Count(); ++i)
        if (data->placements[i].id != ST_NONE) data->idNodes.Add({data->placements[i].id, i, {}});
    // The nodes stay where they are once the array is full.
    for (unsigned i = 0; i < data->idNodes.Count(); ++i)
        data->ids.Add(&data->idNodes[i], HashDword(&data->idNodes[i].id));
}

StSight* StImport(const uint32_t guid[4], const float rect[4], unsigned bytes, const void* data) {
    ASSERT_TEXT((data || !bytes), "bloatData || !bloatDataLength");
    StSight* sight = StCreate(guid, rect);
    // A refused chunk may have filled part of the sight already, so the whole object is destroyed
    // before null is returned.
    if (!DataImport(&sight->data, bytes, data)) {
        StDestroy(sight);
        return nullptr;
    }
    BuildIds(&sight->data);
    unsigned count = sight->data.placements.Count();
    // Both arrays run parallel to the placements, and each state starts at 0 until StSetState
    // changes it.
    sight->marks.SetCount(count);
    sight->states.SetCount(count);
    MemZero(sight->marks.Ptr(), count * sizeof(uint32_t));
    MemZero(sight->states.Ptr(), count * sizeof(uint32_t));
    return sight;
}

static void WriteSection(unsigned tag, const TArray<uint8_t>& body, TArray<uint8_t>* buffer) {
    MsChunkWriteTag(MAP_STAGE_BLOATED, tag, body.Count(), nullptr, buffer);
    buffer->AddBytes(body.Ptr(), body.Count());
}

// The section order must match the reads in DataImport. Offsets inside the sections are relative
// to their own section, so the chunk can be appended to a buffer that already holds data.
void IStSight::StWriteChunk(const TArray<uint8_t>& tree, const TArray<uint8_t>& placements,
                            const TArray<uint8_t>& models, TArray<uint8_t>* buffer) {
    uint8_t header[8];
    WriteLe32(header, ST_SIGNATURE);
    WriteLe32(header + 4, ST_VERSION);
    buffer->AddBytes(header, sizeof header);
    WriteSection(ST_TAG_TREE, tree, buffer);
    WriteSection(ST_TAG_PLACEMENTS, placements, buffer);
    WriteSection(ST_TAG_MODELS, models, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOATED, ST_TAG_END, 0, nullptr, buffer);
}
