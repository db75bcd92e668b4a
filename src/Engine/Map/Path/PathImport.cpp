// The expanded Path chunk: header, planes (trapezoids, query nodes, portals), prop planes, static obstacles and the
// consistency flag. Every index of the file is checked before it becomes a pointer: a chunk that fails any check is
// refused whole, and the map goes on without path data.
#include <cmath>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathLocal.h"

using namespace IPath;

namespace {

// A portal in the pairing table, keyed by plane << 16 | portal key.
struct PairRef {
    // The plane that owns the portal in the high half, the key it shares with its partner in the
    // low half.
    uint32_t key;
    THashLink<PairRef> link;
    Portal* portal;
};

// Reading state of one import. The static data being built belongs to it until PathImport either
// frees it or hands it to a state.
struct Import {
    const uint8_t* cursor;
    // ReadPlanes narrows this to its own section while planes are read, then restores it.
    const uint8_t* end;
    StaticData* data;
    // Last node number given out. It counts up before use and runs on across planes, so numbers
    // start at 1.
    uint32_t nodeId;
    TArray<Point> vertices; // of the plane being read
    // Arrays of PairRef, freed by PathImport once the table that links into them is destroyed.
    TArray<PairRef*> pairBlocks;
    THashTableDeclare<PairRef, &PairRef::link> pairs;
};

// Copies the bits without converting them, so infinities and NaN come through unchanged.
float ReadF32(const uint8_t* at) {
    uint32_t bits = ReadLe32(at);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// A Bloated section with the tag whose body holds at least bytes; body points at it and the cursor moves past it.
bool Section(Import* in, unsigned tag, uint64_t bytes, const uint8_t** body, unsigned* length = nullptr) {
    unsigned found, size = 0;
    if (!MsChunkReadAnyTag(MAP_STAGE_BLOATED, &in->cursor, in->end, &found, &size) || found != tag || size < bytes)
        return false;
    *body = in->cursor;
    // Moves by the stored size, not by the minimum asked for, so extra bytes in a longer section
    // are skipped.
    in->cursor += size;
    if (length) *length = size;
    return true;
}

// A node index of the file as a node of the plane; none is allowed and gives null.
bool ResolveNode(PathMap* plane, uint32_t index, QueryNode** node) {
    *node = nullptr;
    // Tested before the ranges. The ranges are then tried from the highest first index down, so
    // each index falls into exactly one node array.
    if (index == NO_NODE_INDEX) return true;
    if (index >= FIRST_SINK_NODE_INDEX) {
        if (index - FIRST_SINK_NODE_INDEX >= plane->sinkNodes.Count()) return false;
        *node = &plane->sinkNodes[index - FIRST_SINK_NODE_INDEX];
    } else if (index >= FIRST_Y_NODE_INDEX) {
        if (index - FIRST_Y_NODE_INDEX >= plane->yNodes.Count()) return false;
        *node = &plane->yNodes[index - FIRST_Y_NODE_INDEX];
    } else {
        // The subtraction is unsigned, so an index below the first one wraps to a large value and
        // fails the count test.
        if (index - FIRST_X_NODE_INDEX >= plane->xNodes.Count()) return false;
        *node = &plane->xNodes[index - FIRST_X_NODE_INDEX];
    }
    return true;
}

bool ResolveTrapezoid(PathMap* plane, int32_t index, Trapezoid** trapezoid) {
    *trapezoid = nullptr;
    // -1 means no neighbour and gives null; other negative values are refused.
    if (index == -1) return true;
    if (index < 0 || (uint32_t)index >= plane->trapezoids.Count()) return false;
    *trapezoid = &plane->trapezoids[(unsigned)index];
    return true;
}

bool ReadVertex(const Import* in, uint32_t index, Point* vertex) {
    if (index >= in->vertices.Count()) return false;
    *vertex = in->vertices[index];
    return true;
}

// Clears the raw bytes, so that links and pointers start as null. An empty array is left alone.
template <typename T> void SizeZeroed(TArray<T>* array, unsigned count) {
    array->SetCountExact(count);
    if (count) memset((void*)array->Ptr(), 0, (size_t)count * sizeof(T));
}

// Reads the ten sections of a plane in their fixed order. The arrays that others point into get
// their final size early, so links can be taken to entries that are not filled yet.
bool ReadPlane(Import* in, unsigned mapIndex, PathMap* plane) {
    const uint8_t* body;
    if (!Section(in, TAG_COUNTS, 32, &body)) return false;
    uint32_t counts[8];
    for (unsigned i = 0; i < 8; ++i)
        counts[i] = ReadLe32(body + 4 * i);
    uint32_t seedCount = counts[0], vertexCount = counts[1], trapezoidCount = counts[2], xCount = counts[3],
             yCount = counts[4], sinkCount = counts[5], portalCount = counts[6], countG = counts[7];
    // Each count must fit its section, which bounds every allocation by the chunk's size.
    uint64_t left = (uint64_t)(in->end - in->cursor);
    // The products are made in 64 bits because a 32-bit count times 44 could wrap and pass. Portal
    // indexes are 16 bits wide with 0xFFFF for none, and the limit of 0x7FFF keeps them clear of
    // that value.
    if ((uint64_t)seedCount * 8 > left || (uint64_t)vertexCount * 8 > left || (uint64_t)trapezoidCount * 44 > left ||
        (uint64_t)xCount * 16 > left || (uint64_t)yCount * 12 > left || (uint64_t)sinkCount * 4 > left ||
        (uint64_t)portalCount * 9 > left || (uint64_t)countG * 4 > left || portalCount > 0x7FFF)
        return false;

    if (!Section(in, TAG_SEEDS, (uint64_t)seedCount * 8, &body)) return false;
    SizeZeroed(&plane->seeds, seedCount);
    for (unsigned i = 0; i < seedCount; ++i)
        plane->seeds[i] = {ReadF32(body + 8 * i), ReadF32(body + 8 * i + 4)};

    if (!Section(in, TAG_VERTICES, (uint64_t)vertexCount * 8, &body)) return false;
    SizeZeroed(&in->vertices, vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i)
        in->vertices[i] = {ReadF32(body + 8 * i), ReadF32(body + 8 * i + 4)};

    // Sized before any pointer into them is taken.
    SizeZeroed(&plane->trapezoids, trapezoidCount);
    SizeZeroed(&plane->xNodes, xCount);
    SizeZeroed(&plane->yNodes, yCount);
    SizeZeroed(&plane->sinkNodes, sinkCount);
    SizeZeroed(&plane->arrayG, countG);
    SizeZeroed(&plane->portals, portalCount);

    if (!Section(in, TAG_TRAPEZOIDS, (uint64_t)trapezoidCount * 44, &body)) return false;
    // A record has 44 bytes: four 32-bit links, two 16-bit portal indexes and six floats.
    for (unsigned i = 0; i < trapezoidCount; ++i, body += 44) {
        Trapezoid* t = &plane->trapezoids[i];
        // Numbers run on across planes and each trapezoid is added to trapezoidById in the same
        // order, so an id is also the index there.
        t->id = in->data->trapezoidTotal++;
        Trapezoid** links[4] = {&t->above[0], &t->above[1], &t->below[0], &t->below[1]};
        for (unsigned k = 0; k < 4; ++k)
            if (!ResolveTrapezoid(plane, (int32_t)ReadLe32(body + 4 * k), links[k])) return false;
        uint16_t left = ReadLe16(body + 16), right = ReadLe16(body + 18);
        // The portals themselves come later in the plane, so the index is checked against their
        // count and kept as an index.
        if ((left != 0xFFFF && left >= portalCount) || (right != 0xFFFF && right >= portalCount)) return false;
        t->portalLeft = left == 0xFFFF ? -1 : left;
        t->portalRight = right == 0xFFFF ? -1 : right;
        t->yHigh = ReadF32(body + 20);
        t->yLow = ReadF32(body + 24);
        t->xHighLeft = ReadF32(body + 28);
        t->xHighRight = ReadF32(body + 32);
        t->xLowLeft = ReadF32(body + 36);
        t->xLowRight = ReadF32(body + 40);
        in->data->trapezoidById.Add(t);
    }

    if (!Section(in, TAG_ROOT, 1, &body)) return false;
    uint8_t rootType = body[0];
    unsigned rootCounts[3] = {xCount, yCount, sinkCount};
    // The type is checked before it is used as an index. The root is the first node of its type,
    // so a plane without a node of that type is refused.
    if (rootType > SINK_NODE || !rootCounts[rootType]) return false;
    plane->root = rootType == X_NODE   ? (QueryNode*)&plane->xNodes[0]
                  : rootType == Y_NODE ? (QueryNode*)&plane->yNodes[0]
                                       : (QueryNode*)&plane->sinkNodes[0];

    if (!Section(in, TAG_X_NODES, (uint64_t)xCount * 16, &body)) return false;
    for (unsigned i = 0; i < xCount; ++i, body += 16) {
        XNode* node = &plane->xNodes[i];
        Point a, b;
        // The file gives two vertices; the node keeps the first and the direction to the second.
        // The children are resolved into the node, then read back when the whole node is assigned.
        if (!ReadVertex(in, ReadLe32(body), &a) || !ReadVertex(in, ReadLe32(body + 4), &b) ||
            !ResolveNode(plane, ReadLe32(body + 8), &node->childLeft) ||
            !ResolveNode(plane, ReadLe32(body + 12), &node->childRight))
            return false;
        *node = {{X_NODE, ++in->nodeId}, a.x, a.y, b.x - a.x, b.y - a.y, node->childLeft, node->childRight};
    }
    if (!Section(in, TAG_Y_NODES, (uint64_t)yCount * 12, &body)) return false;
    for (unsigned i = 0; i < yCount; ++i, body += 12) {
        YNode* node = &plane->yNodes[i];
        Point v;
        if (!ReadVertex(in, ReadLe32(body), &v) || !ResolveNode(plane, ReadLe32(body + 4), &node->childAbove) ||
            !ResolveNode(plane, ReadLe32(body + 8), &node->childBelow))
            return false;
        *node = {{Y_NODE, ++in->nodeId}, v.x, v.y, node->childAbove, node->childBelow};
    }
    if (!Section(in, TAG_SINK_NODES, (uint64_t)sinkCount * 4, &body)) return false;
    for (unsigned i = 0; i < sinkCount; ++i) {
        Trapezoid* t;
        uint32_t index = ReadLe32(body + 4 * i);
        // Here -1 is refused too: read as unsigned it is at least trapezoidCount, so each sink has
        // a trapezoid.
        if (index >= trapezoidCount || !ResolveTrapezoid(plane, (int32_t)index, &t)) return false;
        plane->sinkNodes[i] = {{SINK_NODE, ++in->nodeId}, t};
    }

    if (!Section(in, TAG_ARRAY_G, (uint64_t)countG * 4, &body)) return false;
    // Portals refer to this array by ranges, so it is read before them and its entries have to
    // keep their order.
    for (unsigned i = 0; i < countG; ++i) {
        uint32_t index = ReadLe32(body + 4 * i);
        if (index >= trapezoidCount) return false;
        plane->arrayG[i] = &plane->trapezoids[index];
    }

    if (!Section(in, TAG_PORTALS, (uint64_t)portalCount * 9, &body)) return false;
    PairRef* refs = portalCount ? new PairRef[portalCount]() : nullptr;
    // Registered before a portal can be refused, so the block is freed on failure too. It outlives
    // this plane because later planes look up their partners in it.
    if (refs) in->pairBlocks.Add(refs);
    for (unsigned i = 0; i < portalCount; ++i, body += 9) {
        Portal* portal = &plane->portals[i];
        unsigned count = ReadLe16(body), first = ReadLe16(body + 2), pairMap = ReadLe16(body + 4);
        uint32_t key = ReadLe16(body + 6);
        // Both values have 16 bits, so the sum cannot wrap. A paired plane may be one that is read
        // later, since all planes are created first.
        if (first + count > countG || pairMap >= in->data->map.Count()) return false;
        *portal = {
            (uint16_t)mapIndex, (uint16_t)pairMap, body[8], nullptr, count, count ? &plane->arrayG[first] : nullptr};
        // Searches under the partner's plane and stores under its own. Plane 1 with key 5 and
        // partner plane 3 looks for 0x30005, finds nothing and is stored as 0x10005; plane 3 later
        // looks for 0x10005 and links both. Searching before adding keeps a portal from finding
        // itself when both planes are the same.
        if (PairRef* partner = in->pairs.Find(pairMap << 16 | key)) {
            if (partner->portal->pair) return false; // a third portal on one key pair
            partner->portal->pair = portal;
            portal->pair = partner->portal;
        }
        refs[i].key = (uint32_t)mapIndex << 16 | key;
        refs[i].portal = portal;
        in->pairs.Add(&refs[i], HashDword(&refs[i].key));
    }
    plane->nodeCount = xCount + yCount + sinkCount;
    // The nodes hold copies of the coordinates, so the vertices are not needed any more.
    in->vertices.Free();
    return true;
}

bool ReadPlanes(Import* in) {
    const uint8_t* body;
    unsigned length;
    if (!Section(in, TAG_PLANES, 4, &body, &length)) return false;
    // The planes are this section's body.
    const uint8_t* sectionEnd = in->cursor;
    uint32_t mapCount = ReadLe32(body);
    // Section has already moved the cursor past the whole body, so it goes back to just after the
    // count.
    in->cursor = body + 4;
    // Portals carry plane numbers in 16 bits; every plane takes at least its ten section heads.
    if (!mapCount || mapCount > 0x10000 || (uint64_t)mapCount * 50 > length) return false;
    StaticData* data = in->data;
    data->map.SetCountExact(mapCount);
    // All planes exist before the first one is read: portals check plane numbers against the
    // count, and FreeStaticData deletes every entry after a failure.
    for (unsigned i = 0; i < mapCount; ++i) {
        data->map[i] = new PathMap{};
        data->map[i]->propIndex = data->map[i]->propLayer = PATH_NO_PROP;
    }
    const uint8_t* chunkEnd = in->end;
    in->end = sectionEnd;
    bool read = true;
    for (unsigned i = 0; i < mapCount && read; ++i)
        read = ReadPlane(in, i, data->map[i]);
    in->end = chunkEnd;
    // Bytes left over after the last plane are skipped.
    in->cursor = sectionEnd;
    return read;
}

bool ReadPropPlanes(Import* in) {
    const uint8_t* body;
    unsigned length;
    if (!Section(in, TAG_PROP_PLANES, 2, &body, &length)) return false;
    StaticData* data = in->data;
    unsigned propCount = ReadLe16(body);
    if (propCount > data->map.Count() || 2 + 2 * (uint64_t)propCount > length) return false;
    // Sized once: the table links into the array.
    SizeZeroed(&data->props, propCount > 1 ? propCount - 1 : 0);
    // Entry 0 of the list is not read, so plane 0 keeps PATH_NO_PROP.
    for (unsigned i = 1; i < propCount; ++i) {
        PathMap* plane = data->map[i];
        const PathMap* previous = data->map[i - 1];
        plane->propIndex = ReadLe16(body + 2 + 2 * i);
        // Numbers neighbouring planes of one prop from 0. Values 7, 7, 7, 9 for planes 1 to 4 give
        // layers 0, 1, 2, 0 and keys 0x70000, 0x70001, 0x70002, 0x90000, so planes of one prop
        // have to follow each other.
        plane->propLayer = plane->propIndex == previous->propIndex ? previous->propLayer + 1 : 0;
        PropEntry* entry = &data->props[i - 1];
        entry->key = plane->propIndex << 16 | plane->propLayer;
        entry->plane = i;
        data->propTable.Add(entry, entry->key); // the key is its own hash
    }
    return true;
}

bool ReadObstacles(Import* in) {
    const uint8_t* body;
    unsigned length;
    return Section(in, TAG_OBSTACLES, 6, &body, &length) && PathObstacleRead(&in->data->obstacles, body, body + length);
}

bool ReadSync(Import* in) {
    const uint8_t* body;
    if (!Section(in, TAG_SYNC, 5, &body)) return false;
    // The first four bytes of the section are passed over; any nonzero fifth byte becomes 1.
    in->data->outOfSync = body[4] ? 1 : 0;
    return true;
}

// An empty section is enough. It shows that the chunk was not cut short, and what follows it is
// not looked at.
bool ReadEnd(Import* in) {
    const uint8_t* body;
    return Section(in, TAG_END, 0, &body);
}

StaticData* NewStaticData(const uint32_t guid[4]) {
    StaticData* data = new StaticData{};
    memcpy(data->guid, guid, sizeof data->guid);
    data->propTable.SetSlotCount(8);
    return data;
}

void FreeStaticData(StaticData* data) {
    // The table links entries inside data->props, so it is destroyed before the data is deleted.
    data->propTable.Destroy();
    for (unsigned i = 0; i < data->map.Count(); ++i)
        delete data->map[i];
    delete data;
}

// Takes ownership of data. The buffers are sized from its totals, so trapezoidTotal and nodeTotal
// have to be final before the call.
PathState* NewState(StaticData* data) {
    PathState* state = new PathState{};
    state->staticData = data;
    // An unbounded rectangle, so at first no position lies outside it.
    const float everywhere[4] = {-INFINITY, -INFINITY, INFINITY, INFINITY};
    memcpy(state->rect, everywhere, sizeof state->rect);
    SizeZeroed(&state->mapFlags, data->map.Count());
    SizeZeroed(&state->nodePool, data->trapezoidTotal);
    SizeZeroed(&state->nodeByTrapezoid, data->trapezoidTotal);
    state->nodeCache.SetAllocExact(512, 0);
    // Node numbers start at 1, so one more entry is needed for the highest one.
    SizeZeroed(&state->nodeSeen, data->nodeTotal + 1);
    state->nodeList.SetGrowthStep(64);
    state->queryStack.SetGrowthStep(64);
    state->crossedPortals.SetGrowthStep(10);
    return state;
}

bool ReadChunk(Import* in, MsProgress* progress) {
    if (in->end - in->cursor < 12) return false;
    uint32_t magic = ReadLe32(in->cursor), version = ReadLe32(in->cursor + 4), sequence = ReadLe32(in->cursor + 8);
    if (magic != PATH_MAGIC || version != PATH_VERSION || sequence == PATH_SEQUENCE_FAST_SAVE) return false;
    in->cursor += 12;
    // The section right after the header is skipped without being read.
    if (!MsChunkSkipSection(MAP_STAGE_BLOATED, &in->cursor, in->end)) return false;
    struct Step {
        bool (*read)(Import* in);
        float cost;
    };
    // This order is also the order of the sections in the chunk, and ReadPropPlanes needs the
    // planes made by ReadPlanes. The costs add up to 1.
    static const Step steps[] = {
        {ReadPlanes, 0.9f}, {ReadPropPlanes, 0.1f}, {ReadObstacles, 0}, {ReadSync, 0}, {ReadEnd, 0}};
    for (const Step& step : steps) {
        if (progress) MsProgressPush(progress, step.cost);
        bool read = step.read(in);
        // Popped before the result is tested, so push and pop stay paired when a step fails.
        if (progress) MsProgressPop(progress);
        if (!read) return false;
    }
    return true;
}

} // namespace

PathState* PathImport(const uint32_t guid[4], unsigned bytes, const void* data, MsProgress* progress) {
    // Null data becomes an empty chunk, which the header length test refuses like any other short
    // one.
    if (!data) bytes = 0;
    Import in{};
    in.cursor = (const uint8_t*)data;
    in.end = in.cursor + bytes;
    in.data = NewStaticData(guid);
    in.pairs.SetSlotCount(64);
    bool read = ReadChunk(&in, progress);
    // The table goes first because its links lie inside the blocks deleted next.
    in.pairs.Destroy();
    for (unsigned i = 0; i < in.pairBlocks.Count(); ++i)
        delete[] in.pairBlocks[i];
    if (!read) {
        LogMsgA(LOG_TYPE_ERROR, "Path: chunk refused at byte %u of %u (guid=%08x-%08x-%08x-%08x)",
                (unsigned)(in.cursor - (const uint8_t*)data), bytes, guid[0], guid[1], guid[2], guid[3]);
        FreeStaticData(in.data);
        return nullptr;
    }
    // Has to be set before NewState, which sizes nodeSeen from it.
    in.data->nodeTotal = in.nodeId;
    return NewState(in.data);
}

// Makes a state with no planes, only start points. All totals are 0, so the buffers sized from
// them are empty.
PathState* PathCreate(const uint32_t guid[4], unsigned startCount, const float* startPoints) {
    ASSERT(!startCount || startPoints);
    StaticData* data = NewStaticData(guid);
    data->startPoints.SetCountExact(startCount);
    for (unsigned i = 0; i < startCount; ++i)
        data->startPoints[i] = {startPoints[2 * i], startPoints[2 * i + 1]};
    return NewState(data);
}

// The static data belongs to this one state and is freed with it, so pointers into its planes end
// here too.
void PathFree(PathState* state) {
    ASSERT_TEXT(state, "path");
    if (state->debugModel) HandleClose(state->debugModel);
    FreeStaticData(state->staticData);
    delete state;
}
