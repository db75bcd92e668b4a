// The downloaded (Stripped) Path chunk expanded on the client: the start points and the server's checksum come
// with it; the planes, the prop planes and the static obstacles are built here from the terrain, props, zones and
// collision expanded earlier in the same run, and the client's checksum over them is compared with the server's.
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Zones/Zones.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

constexpr unsigned OBSTACLE_MIN_LEVEL = 2;

// What the downloaded chunk brings; the version is one byte there and four in the expanded form.
struct Stripped {
    uint32_t magic, version, sequence;
    TArray<float> starts; // x, y pairs
    uint32_t serverChecksum;
};

bool ReadStripped(unsigned bytes, const uint8_t* data, Stripped* out) {
    const uint8_t *at = data, *end = data + bytes;
    // Nine bytes of magic, version and sequence, then three for the tag and count of the starts.
    if (bytes < 9 + 3) return false;
    out->magic = ReadLe32(at);
    out->version = at[4];
    out->sequence = ReadLe32(at + 5);
    at += 9;
    if (out->magic != PATH_MAGIC || out->version != PATH_VERSION || at[0] != TAG_STARTS) return false;
    unsigned count = ReadLe16(at + 1);
    at += 3;
    // Eight bytes a start, then seven that must follow: the sync tag, a 4-byte checksum, one byte
    // passed over and the end tag. Two starts need 23 bytes. This one test covers the reads below.
    if ((size_t)(end - at) < 8 * (size_t)count + 7) return false;
    for (unsigned i = 0; i < 2 * count; ++i, at += 4) {
        uint32_t bits = ReadLe32(at);
        float value;
        memcpy(&value, &bits, sizeof value);
        out->starts.Add(value);
    }
    if (at[0] != TAG_SYNC) return false;
    out->serverChecksum = ReadLe32(at + 1);
    return at[6] == TAG_END;
}

void PutLe32(TArray<uint8_t>* out, uint32_t value) {
    uint8_t bytes[4];
    WriteLe32(bytes, value);
    out->AddBytes(bytes, 4);
}

// The line points of the collision object, then of the props, with the portal lines' end points.
void GatherLines(const MapBloatState* state, TArray<LinePoint>* lines, TArray<float>* portalPoints) {
    TArray<CollEdgeRecord> records;
    TArray<CollPoint> collPortals;
    CollAppendEdges(state->collision, &records, &collPortals);
    for (unsigned i = 0; i < records.Count(); ++i) {
        const CollEdgeRecord& r = records[i];
        // Collision edges go to plane 0 with a pair map of 0; the prop lines below bring their
        // own.
        lines->Add({r.x, r.y, 0, r.flags, r.edgeId, 0});
    }
    for (unsigned i = 0; i < collPortals.Count(); ++i) {
        portalPoints->Add(collPortals[i].x);
        portalPoints->Add(collPortals[i].y);
    }
    if (!state->props) return;
    TArray<PropLinePoint> propLines;
    TArray<Vec2> propPortals;
    PrGetOutlinePoints((const Props*)state->props, &propLines, &propPortals);
    for (unsigned i = 0; i < propLines.Count(); ++i) {
        const PropLinePoint& p = propLines[i];
        lines->Add({p.x, p.y, p.plane, p.flags, p.key, p.pairMap});
    }
    for (unsigned i = 0; i < propPortals.Count(); ++i) {
        portalPoints->Add(propPortals[i].x);
        portalPoints->Add(propPortals[i].y);
    }
}

// Runs in two steps, the ground flood with the line split and then the building of the planes,
// with shares of 0.2 and 0.8 that fill the caller's progress task. A failure can leave a
// part-written section in out, which PathBloat cuts off; propCount and props are set only once
// there is terrain.
bool WritePlanes(const MapBloatState* state, const Stripped& in, MsProgress* progress, TArray<uint8_t>* out,
                 unsigned* propCount, const uint16_t** props) {
    if (!state->terrain) {
        LogMsgA(LOG_TYPE_ERROR, "Path: no terrain to build the ground from");
        return false;
    }
    if (progress) MsProgressPush(progress, 0.2f);
    TrnDims dims;
    TArray<float> heights;
    TrnGetHeights((const ITerrain::Terrain*)state->terrain, &dims, &heights);
    TArray<LinePoint> lines;
    TArray<float> portalPoints;
    GatherLines(state, &lines, &portalPoints);
    float rect[4];
    MapParamsGetRect(state->params, rect);
    // Starts and portal points are x, y pairs, so their counts are half the arrays'. The corner is
    // the left edge and rect[3], the same one PathGetTileMap passes to its flood.
    const FloodInput flood = {state->params.flags >> 24,
                              dims.x,
                              dims.y,
                              heights.Ptr(),
                              rect[0],
                              rect[3],
                              state->params.flags,
                              in.starts.Count() / 2,
                              in.starts.Ptr(),
                              portalPoints.Count() / 2,
                              portalPoints.Ptr()};
    PlaneInput planes;
    bool ok = PathFloodRun(flood, &planes.segments);
    // A flood can succeed and still reach nothing; planes without any segment are refused here.
    if (ok && !planes.segments.Count()) {
        LogMsgA(LOG_TYPE_ERROR, "Failure: No walkable ground reached from the start points");
        ok = false;
    }
    ok = ok && PathDataSplitLines(in.starts.Count() / 2, in.starts.Ptr(), lines.Count(), lines.Ptr(), &planes);
    *propCount = 0;
    *props = state->props ? PrGetLoopOwners((const Props*)state->props, propCount) : nullptr;
    // Popped on failure too, so the caller's progress stack stays balanced.
    if (progress) MsProgressPop(progress);
    if (!ok) return false;

    if (progress) MsProgressPush(progress, 0.8f);
    unsigned lengthAt;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_PLANES, 0, &lengthAt, out);
    ok = PathDataBuildPlanes(MAP_STAGE_BLOATED, *propCount, planes, progress, out);
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthAt, out);
    if (progress) MsProgressPop(progress);
    return ok;
}

// Without zones the section is still written, with a grid of no circles. The grid is built before
// the tag goes out, so a failure here adds nothing to out.
bool WriteObstacles(const MapBloatState* state, TArray<uint8_t>* out) {
    TArray<PathCircle> circles;
    if (state->zones) {
        TArray<ZonePlacement> placements;
        ZnGetPlacements((CZones*)state->zones, OBSTACLE_MIN_LEVEL, true, &placements);
        for (unsigned i = 0; i < placements.Count(); ++i)
            circles.Add({placements[i].position[0], placements[i].position[1], placements[i].solidRadius});
    }
    float rect[4];
    MapParamsGetRect(state->params, rect);
    ObstacleGrid grid;
    if (!PathObstacleBuild(rect, circles.Count(), circles.Ptr(), &grid)) return false;
    unsigned lengthAt;
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_OBSTACLES, 0, &lengthAt, out);
    PathObstacleWrite(grid, out);
    MsChunkEndSection(MAP_STAGE_BLOATED, lengthAt, out);
    return true;
}

} // namespace

bool PathBloat(unsigned bytes, const void* data, const MapBloatState* state, MsProgress* progress,
               TArray<uint8_t>* out) {
    Stripped in;
    if (!data || !ReadStripped(bytes, (const uint8_t*)data, &in)) {
        LogMsgA(LOG_TYPE_ERROR, "Path: the downloaded chunk cannot be read");
        return false;
    }
    // The caller's buffer may already hold data, so a failure cuts back to here and not to empty.
    unsigned start = out->Count();
    PutLe32(out, in.magic);
    PutLe32(out, in.version);
    PutLe32(out, in.sequence);
    // Four bytes a float plus the 2-byte count: two starts are 4 floats and 18 bytes.
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_STARTS, in.starts.Count() * 4 + 2, nullptr, out);
    MsChunkWriteU16(out, (uint16_t)(in.starts.Count() / 2));
    for (unsigned i = 0; i < in.starts.Count(); ++i) {
        uint32_t bits;
        memcpy(&bits, &in.starts[i], sizeof bits);
        PutLe32(out, bits);
    }

    // Past the tag and length to come, so that the checksum covers the body alone. Kept as an
    // offset, as the buffer can move while the planes are written.
    unsigned planesAt = out->Count() + 5, propCount;
    const uint16_t* props;
    if (!WritePlanes(state, in, progress, out, &propCount, &props)) {
        out->Trunc(start);
        return false;
    }
    // Taken before the prop planes are added, which leaves them out of the checksum.
    unsigned planesEnd = out->Count();
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_PROP_PLANES, 2 + 2 * propCount, nullptr, out);
    MsChunkWriteU16(out, (uint16_t)propCount);
    for (unsigned i = 0; i < propCount; ++i)
        MsChunkWriteU16(out, props[i]);

    unsigned obstaclesAt = out->Count() + 5;
    if (!WriteObstacles(state, out)) {
        out->Trunc(start);
        return false;
    }
    // One CRC over the body of the planes and one over that of the obstacles, joined by XOR. The
    // server's value has to come from the same bytes, so a change in how either body is written
    // shows up as a mismatch.
    uint32_t checksum = Crc32(0, out->Ptr() + planesAt, planesEnd - planesAt) ^
                        Crc32(0, out->Ptr() + obstaclesAt, out->Count() - obstaclesAt);
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_SYNC, 5, nullptr, out);
    PutLe32(out, in.serverChecksum);
    // A mismatch does not fail the expansion; it is recorded in the chunk, after the server's
    // checksum.
    out->Add(in.serverChecksum != checksum ? 1 : 0);
    MsChunkWriteTag(MAP_STAGE_BLOATED, TAG_END, 0, nullptr, out);
    return true;
}
