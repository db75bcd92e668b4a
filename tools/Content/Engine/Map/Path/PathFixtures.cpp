/*
 * Writes Path chunks for small rectangle maps, in expanded form from a description and in Stripped
 * form from a list of start points. For the expanded form, PathChunkBytes has PlaneBytes turn each
 * plane into sections, and PlaneBytes first has PlaneNodes build the search tree that leads from a
 * point to a trapezoid. The tree is made children first and then rearranged so that its root leads
 * its array. The fixture makers only fill in descriptions, whose trapezoid, portal and plane links
 * are plain indexes that must agree with the order of the lists. The last function runs a Stripped
 * map through the real expansion and takes the Path chunk out of the result.
 */
#include "Engine/Map/Path/PathFixtures.h"

#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/Path/PathLocal.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
// A node reference tells its kind by its range: X nodes count from 0, Y nodes from here and sinks
// from SINK_BASE, so Y node 3 is 0x40000003.
constexpr uint32_t Y_BASE = 0x40000000;
constexpr uint32_t SINK_BASE = 0x80000000;
// Vertex x of the horizontal tests: a point on a trapezoid's high or low edge counts as inside.
constexpr float FAR = 1e9f;

// Arrays that grow while Build recurses. A node is appended after its children, so references to
// them are already known, and the root ends up last of its kind.
struct PlaneNodes {
    std::vector<std::pair<float, float>> vertices;
    std::vector<std::vector<uint32_t>> xNodes; // a, b, left, right
    std::vector<std::vector<uint32_t>> yNodes; // vertex, above, below
    std::vector<uint32_t> sinks;

    uint32_t Vertex(float x, float y) {
        vertices.push_back({x, y});
        return (uint32_t)vertices.size() - 1;
    }
    uint32_t Y(float x, float y, uint32_t above, uint32_t below) {
        yNodes.push_back({Vertex(x, y), above, below});
        return Y_BASE + (uint32_t)yNodes.size() - 1;
    }
    // The segment from its high end to its low end.
    uint32_t X(float xHigh, float yHigh, float xLow, float yLow, uint32_t left, uint32_t right) {
        // Vertices are not shared: each X node adds two of its own and each Y node one, even where
        // points coincide.
        uint32_t a = Vertex(xHigh, yHigh), b = Vertex(xLow, yLow);
        xNodes.push_back({a, b, left, right});
        return (uint32_t)xNodes.size() - 1;
    }
    uint32_t Sink(uint32_t trapezoid) {
        sinks.push_back(trapezoid);
        return SINK_BASE + (uint32_t)sinks.size() - 1;
    }

    // The trapezoids split by a horizontal line when one separates them, else by the right side of the leftmost.
    uint32_t Build(const std::vector<PathFixTrapezoid>& all, std::vector<uint32_t> set) {
        // A region without trapezoids leads nowhere, which is how a point in a gap fails to reach
        // a sink.
        if (set.empty()) return NONE;
        if (set.size() == 1) {
            const PathFixTrapezoid& t = all[set[0]];
            // Built from the inside out, so a query meets the high edge first, then the low edge,
            // the left side and the right side. The room of 1000 x 1000 gives two Y nodes, two X
            // nodes, one sink and six vertices.
            uint32_t inside = X(t.x1, t.y1, t.x1, t.y0, Sink(set[0]), NONE);
            inside = X(t.x0, t.y1, t.x0, t.y0, NONE, inside);
            return Y(FAR, t.y1, NONE, Y(-FAR, t.y0, inside, NONE));
        }
        // The middle of the horizontal lines that separate them, else the middle of them from left to right.
        // A high edge separates when no trapezoid starting below it ends above it and one starts at or above it.
        std::vector<std::pair<float, float>> spans; // y0, y1 by y0
        for (uint32_t index : set)
            spans.push_back({all[index].y0, all[index].y1});
        std::sort(spans.begin(), spans.end());
        std::vector<float> splits;
        for (const auto& span : spans)
            splits.push_back(span.second);
        std::sort(splits.begin(), splits.end());
        splits.erase(std::unique(splits.begin(), splits.end()), splits.end());
        size_t started = 0;
        float reach = -FAR;
        // The sweep relies on both lists being in ascending order, since started and reach carry
        // over from one split to the next. In the corridor the spans are (0, 100) and (100, 1000).
        // Split 100 stays, because reach is 100 and one span is still to start; split 1000 goes,
        // because none is left.
        std::erase_if(splits, [&](float split) {
            for (; started < spans.size() && spans[started].first < split; ++started)
                reach = std::max(reach, spans[started].second);
            return reach > split || started == spans.size();
        });
        if (!splits.empty()) {
            // A surviving split has a trapezoid on both sides, provided all have a positive
            // height: the one whose high edge it is goes below, and at least one starts at or
            // above it. Both sets are therefore smaller and the recursion ends.
            float split = splits[splits.size() / 2];
            std::vector<uint32_t> above, below;
            for (uint32_t other : set)
                (all[other].y0 >= split ? above : below).push_back(other);
            // Both calls to Build finish before this node is appended. Which of them runs first is
            // up to the compiler, so node numbers may differ between builds while the references
            // stay right.
            return Y(-FAR, split, Build(all, above), Build(all, below));
        }
        std::sort(set.begin(), set.end(), [&](uint32_t a, uint32_t b) { return all[a].x0 < all[b].x0; });
        size_t middle = set.size() / 2;
        // The set has at least two members here, so middle is at least 1. In the bridge map the
        // line is x = 400, the right side of the west room. The gap up to 600 falls to the right
        // half, where the left side of the east room turns it away. All of the left half must end
        // at or before the line.
        const PathFixTrapezoid& left = all[set[middle - 1]];
        std::vector<uint32_t> lefts(set.begin(), set.begin() + middle), rights(set.begin() + middle, set.end());
        return X(left.x1, left.y1, left.x1, left.y0, Build(all, lefts), Build(all, rights));
    }
};

void PutSection(MapBytes* out, uint8_t tag, const MapBytes& body) {
    MapPutSection(out, MAP_STAGE_BLOATED, tag, body);
}

MapBytes PlaneBytes(const PathFixPlane& plane) {
    PlaneNodes nodes;
    std::vector<uint32_t> all(plane.trapezoids.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    uint32_t root = nodes.Build(plane.trapezoids, all);
    MapBytes out, counts, vertices, traps, rootType, xs, ys, sinks, g, portals, seeds;
    for (uint32_t count : {0u, (uint32_t)nodes.vertices.size(), (uint32_t)plane.trapezoids.size(),
                           (uint32_t)nodes.xNodes.size(), (uint32_t)nodes.yNodes.size(), (uint32_t)nodes.sinks.size(),
                           (uint32_t)plane.portals.size(), (uint32_t)plane.arrayG.size()})
        MapPutU32(&counts, count);
    for (auto [x, y] : nodes.vertices) {
        MapPutF32(&vertices, x);
        MapPutF32(&vertices, y);
    }
    for (const PathFixTrapezoid& t : plane.trapezoids) {
        // A missing neighbour, -1, is written as 0xFFFFFFFF.
        for (int index : {t.above[0], t.above[1], t.below[0], t.below[1]})
            MapPutU32(&traps, (uint32_t)index);
        MapPutU16(&traps, t.portalLeft);
        MapPutU16(&traps, t.portalRight);
        // A rectangle is equally wide at its high and low edges, so the same pair of x values is
        // written twice.
        for (float value : {t.y1, t.y0, t.x0, t.x1, t.x0, t.x1})
            MapPutF32(&traps, value);
    }
    // The root is the first node of its kind: it trades places with that one.
    uint8_t kind = root >= SINK_BASE ? 2 : root >= Y_BASE ? 1 : 0;
    MapPutU8(&rootType, kind);
    uint32_t base = kind == 2 ? SINK_BASE : kind == 1 ? Y_BASE : 0;
    // Moving the root to the front also moves the node that was there, so references to the two
    // are exchanged. In the single room the root is Y node 1 and its child Y node 0; after the
    // swap the root's reference to the child has to read Y node 1. NONE passes through unchanged
    // when the plane has trapezoids.
    auto remap = [&](uint32_t index) { return index == root ? base : index == base ? root : index; };
    if (kind == 1) std::swap(nodes.yNodes[0], nodes.yNodes[root - Y_BASE]);
    if (kind == 0) std::swap(nodes.xNodes[0], nodes.xNodes[root]);
    // The first two values are vertex indexes and must not be remapped: with an X node as root,
    // vertex 0 would be mistaken for node 0.
    for (const auto& x : nodes.xNodes)
        for (uint32_t i = 0; i < 4; ++i)
            MapPutU32(&xs, i < 2 ? x[i] : remap(x[i]));
    for (const auto& y : nodes.yNodes)
        for (uint32_t i = 0; i < 3; ++i)
            MapPutU32(&ys, i < 1 ? y[i] : remap(y[i]));
    for (uint32_t s : nodes.sinks)
        MapPutU32(&sinks, s);
    for (uint32_t index : plane.arrayG)
        MapPutU32(&g, index);
    for (const PathFixPortal& p : plane.portals) {
        // The count goes before the first index, the reverse of the order in the struct.
        MapPutU16(&portals, p.count);
        MapPutU16(&portals, p.first);
        MapPutU16(&portals, p.pairMap);
        MapPutU16(&portals, p.key);
        MapPutU8(&portals, p.flags);
    }
    PutSection(&out, 0, counts);
    PutSection(&out, 11, seeds);
    PutSection(&out, 1, vertices);
    PutSection(&out, 2, traps);
    PutSection(&out, 3, rootType);
    PutSection(&out, 4, xs);
    PutSection(&out, 5, ys);
    PutSection(&out, 6, sinks);
    PutSection(&out, 10, g);
    PutSection(&out, 9, portals);
    return out;
}

} // namespace

MapBytes PathChunkBytes(const PathFixChunk& chunk) {
    MapBytes out, planes, props, obstacles, sync;
    MapPutU32(&out, 0xEEFE704C);
    MapPutU32(&out, 12);
    MapPutU32(&out, 1);
    MapBytes starts;
    MapPutU16(&starts, 0);
    PutSection(&out, 7, starts);
    // The sections of all planes lie nested in section 8. Their own lengths let a reader walk from
    // one plane to the next, so just the number of planes is stored.
    MapPutU32(&planes, (uint32_t)chunk.planes.size());
    for (const PathFixPlane& plane : chunk.planes) {
        MapBytes bytes = PlaneBytes(plane);
        planes.insert(planes.end(), bytes.begin(), bytes.end());
    }
    PutSection(&out, 8, planes);
    MapPutU16(&props, (uint16_t)chunk.props.size());
    for (uint16_t prop : chunk.props)
        MapPutU16(&props, prop);
    PutSection(&out, 12, props);
    MapPutU16(&obstacles, chunk.obstacleWidth);
    MapPutU16(&obstacles, chunk.obstacleHeight);
    size_t circles = 0;
    for (const auto& cell : chunk.cells)
        circles += cell.size();
    MapPutU16(&obstacles, (uint16_t)circles);
    // A cell is stored as its circle count and the index of its first circle in the flat list
    // below. Cells with 2, 0 and 3 circles get the indexes 0, 2 and 2. The number of cells is not
    // written, so it should equal width times height, and a cell can hold at most 255 circles.
    uint16_t first = 0;
    for (const auto& cell : chunk.cells) {
        MapPutU8(&obstacles, (uint8_t)cell.size());
        MapPutU16(&obstacles, first);
        first += (uint16_t)cell.size();
    }
    // Must visit the cells in the same order as the loop above, or the first indexes point at
    // other cells' circles.
    for (const auto& cell : chunk.cells)
        for (const PathFixCircle& c : cell) {
            MapPutF32(&obstacles, c.x);
            MapPutF32(&obstacles, c.y);
            MapPutF32(&obstacles, c.radius);
        }
    PutSection(&out, 13, obstacles);
    MapPutU32(&sync, 0x12345678);
    MapPutU8(&sync, chunk.mismatch);
    PutSection(&out, 14, sync);
    PutSection(&out, 255, {});
    return out;
}

PathFixChunk PathFixRoom() {
    PathFixChunk chunk;
    chunk.planes.push_back({{{0, 0, 1000, 1000}}, {}, {}});
    return chunk;
}

PathFixChunk PathFixCorridor() {
    PathFixChunk chunk;
    PathFixTrapezoid low{0, 0, 1000, 100}, high{900, 100, 1000, 1000};
    // The links are indexes into the plane's list and are set on both sides: low is 0 and high is
    // 1, as they are pushed below.
    low.above[0] = 1;
    high.below[0] = 0;
    chunk.planes.push_back({{low, high}, {}, {}});
    return chunk;
}

PathFixChunk PathFixTwoPlanes(uint8_t flags) {
    PathFixChunk chunk;
    PathFixTrapezoid left{0, 0, 500, 500}, right{500, 0, 1000, 500};
    left.portalRight = 0;
    right.portalLeft = 0;
    // The two portals name each other's plane in pairMap and share key 1. Each covers one entry of
    // its plane's arrayG, which is trapezoid 0.
    chunk.planes.push_back({{left}, {0}, {{0, 1, 1, 1, flags}}});
    chunk.planes.push_back({{right}, {0}, {{0, 1, 0, 1, flags}}});
    chunk.props = {0, 7};
    return chunk;
}

PathFixChunk PathFixBridge() {
    PathFixChunk chunk;
    PathFixTrapezoid west{0, 0, 400, 500}, east{600, 0, 1000, 500}, bridge{400, 200, 600, 300};
    west.portalRight = 0;
    east.portalLeft = 1;
    bridge.portalLeft = 0;
    bridge.portalRight = 1;
    // Key 1 joins west to the bridge at x = 400 and key 2 joins the bridge to east at x = 600.
    // Here the portals cover different entries of arrayG; in the bridge's plane both cover entry
    // 0, its one trapezoid.
    chunk.planes.push_back({{west, east}, {0, 1}, {{0, 1, 1, 1}, {1, 1, 1, 2}}});
    chunk.planes.push_back({{bridge}, {0}, {{0, 1, 0, 1}, {0, 1, 0, 2}}});
    chunk.props = {0, 7};
    return chunk;
}

PathFixChunk PathFixMaze(unsigned side, unsigned seed, unsigned openPercent) {
    // Rows of runs two cells wide, every other row shifted by a cell, so that each run meets at most two runs
    // across its high and low edges; a seeded share of those meetings is open.
    constexpr float CELL = 100;
    PathFixPlane plane;
    std::vector<std::vector<int>> rows(side);
    for (unsigned r = 0; r < side; ++r)
        for (unsigned c = 0; c < side;) {
            // With a side of 5, even rows have widths 2, 2, 1 and odd rows 1, 2, 2.
            unsigned width = r % 2 && c == 0 ? 1 : std::min(2u, side - c);
            rows[r].push_back((int)plane.trapezoids.size());
            plane.trapezoids.push_back({c * CELL, r * CELL, (c + width) * CELL, (r + 1) * CELL});
            c += width;
        }
    uint32_t random = seed * 2654435761u + 1;
    for (unsigned r = 0; r + 1 < side; ++r)
        for (int low : rows[r])
            for (int high : rows[r + 1]) {
                PathFixTrapezoid &a = plane.trapezoids[(size_t)low], &b = plane.trapezoids[(size_t)high];
                // Runs that merely touch at a corner do not meet, and no random number is spent on
                // them.
                if (b.x0 >= a.x1 || b.x1 <= a.x0) continue;
                // Drawn before the test against openPercent, so the sequence depends on side and
                // seed alone. With the same two, a higher percentage keeps all earlier openings
                // and adds more. 0 opens nothing and 100 everything.
                random = random * 1664525u + 1013904223u;
                if ((random >> 8) % 100 >= openPercent) continue;
                // The first free slot is taken on each side. Two slots are enough because of the
                // shifted rows.
                a.above[a.above[0] < 0 ? 0 : 1] = high;
                b.below[b.below[0] < 0 ? 0 : 1] = low;
            }
    PathFixChunk chunk;
    chunk.planes.push_back(plane);
    return chunk;
}

MapBytes PathStrippedChunk(const std::vector<std::pair<float, float>>& starts, uint32_t serverChecksum) {
    MapBytes b;
    MapPutU32(&b, IPath::PATH_MAGIC);
    MapPutU8(&b, (uint8_t)IPath::PATH_VERSION);
    // The tags below have no lengths, as in other Stripped data, so the chunk takes 19 bytes plus
    // 8 for each start.
    MapPutU32(&b, 77);
    MapPutU8(&b, 7);
    MapPutU16(&b, (uint16_t)starts.size());
    for (const auto& [x, y] : starts) {
        MapPutF32(&b, x);
        MapPutF32(&b, y);
    }
    MapPutU8(&b, 14);
    MapPutU32(&b, serverChecksum);
    MapPutU8(&b, 0);
    MapPutU8(&b, 255);
    return b;
}

// The expanded file's Path chunk; empty when the expansion fails.
MapBytes PathBloatedChunk(const MapBytes& stripped) {
    TArray<uint8_t> file;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    bool ok = MapDataBloat(u"test.map", (unsigned)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOATED,
                           &progress, &file);
    // Freed ahead of the early return so that both outcomes release the task list.
    progress.m_tasks.Free();
    if (!ok) return {};
    HRiff riff = RiffOpen(RIFF_OPEN_NO_COPY, file.Count(), file.Ptr());
    uint32_t id = MapChunkId(MAP_CHUNK_PATH, MAP_CHUNK_TYPE_DATA, MAP_STAGE_BLOATED);
    unsigned bytes = 0;
    const uint8_t* data = (const uint8_t*)RiffLockChunk(riff, id, &bytes);
    // The bytes are copied while the chunk is locked and the container open. A container without
    // the chunk also gives an empty result, so a caller can't tell that from a failed expansion.
    MapBytes out = data ? MapBytes(data, data + bytes) : MapBytes();
    if (data) RiffUnlockChunk(riff, id);
    HandleClose(riff);
    return out;
}
