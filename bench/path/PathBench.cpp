// Segment splitting: seeded crossing segments cut at the crossings with the ones before them, beside GEOS noding the
// same segments (its C interface; checked to find the same crossings first). Point location: 100,000 seeded points over
// a maze of about 5,000 wall segments, beside CGAL's randomized trapezoidal map over the same segments (checked to
// agree first). Search: seeded start and goal pairs over the same maze, beside Boost's A* over the trapezoids' graph;
// the nodes each search expands are noted. Move tracing over the same maze, on its own (a callgrind line). Expansion:
// a downloaded 32 x 32-chunk map with 200 props, beside copying the expanded chunk (the limit).
#include <benchmark/benchmark.h>

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <geos_c.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench.h"
#include "Engine/Map/Path/PathBuildLocal.h"
#include "Engine/Map/Path/PathFixtures.h"
#include "Engine/Map/Path/PathLocal.h"
#include "Engine/Map/Terrain/TerrainFixture.h"

namespace {

// The curves never cross, so no point is ever constructed: exact predicates are all the arrangement needs.
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Traits = CGAL::Arr_segment_traits_2<Kernel>;
using Arrangement = CGAL::Arrangement_2<Traits>;
using Locator = CGAL::Arr_trapezoid_ric_point_location<Arrangement>;

// The maze is a square of 58 cells of 100 units, so its coordinates run from 0 to 5800. Segments
// cuts the horizontal lines by these constants, so they have to match the chunk that PathFixMaze
// builds.
constexpr unsigned SIDE = 58;
constexpr float CELL = 100;

void Fail(const char* what) {
    std::fprintf(stderr, "path: %s\n", what);
    std::exit(1);
}

// One maze in both forms: the imported path and CGAL's arrangement of the same walls. The locator
// keeps referring to the arrangement it was built on, so a Maze has to stay where it was made and
// must not be copied.
struct Maze {
    PathFixChunk chunk;
    MapBytes bytes;
    IPath::PathState* path;
    std::vector<std::pair<float, float>> points;
    Arrangement arrangement;
    Locator* locator;
    unsigned segments;
};

// Every piece of a trapezoid's boundary once: the sides, and the horizontal lines cut at every cell.
std::vector<Traits::X_monotone_curve_2> Segments(const PathFixPlane& plane) {
    std::vector<Traits::X_monotone_curve_2> out;
    for (const PathFixTrapezoid& t : plane.trapezoids) {
        // Each trapezoid gives its right side only, since its left side is the right side of the
        // neighbour before it; the trapezoids at x 0 have no such neighbour and give both. One
        // from 100 to 300 adds the side at 300, and the side at 100 comes from the one ending
        // there. Adding both everywhere would insert the inner sides twice.
        if (t.x0 == 0) out.push_back({Kernel::Point_2(t.x0, t.y0), Kernel::Point_2(t.x0, t.y1)});
        out.push_back({Kernel::Point_2(t.x1, t.y0), Kernel::Point_2(t.x1, t.y1)});
    }
    // 59 lines, counting the closing one, of 58 pieces each: 3,422 pieces. They are cut at every
    // cell so that a vertical side touches them at end points only; a side ending in the middle of
    // a longer piece would break what insert_non_intersecting_curves requires.
    for (unsigned r = 0; r <= SIDE; ++r)
        for (unsigned c = 0; c < SIDE; ++c)
            out.push_back({Kernel::Point_2(c * CELL, r * CELL), Kernel::Point_2((c + 1) * CELL, r * CELL)});
    return out;
}

// Built and checked on the first call, then shared by the location, search and tracing kernels. It
// is not freed, so references to it stay good until the process ends.
Maze& TheMaze() {
    static Maze* maze = [] {
        Maze* m = new Maze;
        m->chunk = PathFixMaze(SIDE, 109, 70);
        m->bytes = PathChunkBytes(m->chunk);
        const uint32_t guid[4] = {};
        m->path = PathImport(guid, (unsigned)m->bytes.size(), m->bytes.data(), nullptr);
        if (!m->path) Fail("maze refused");
        std::vector<Traits::X_monotone_curve_2> segments = Segments(m->chunk.planes[0]);
        m->segments = (unsigned)segments.size();
        CGAL::insert_non_intersecting_curves(m->arrangement, segments.begin(), segments.end());
        // Made after the insertion, so that the trapezoidal map is built once over the finished
        // arrangement instead of following each change to it.
        m->locator = new Locator(m->arrangement);
        std::mt19937 random(109);
        // Off the lines, where the two answers cannot differ by a tie.
        std::uniform_real_distribution<float> across(0.5f, SIDE * CELL - 0.5f);
        m->points.resize(BenchSize(100000, 2000));
        for (auto& p : m->points) {
            p = {across(random), across(random)};
            // A coordinate just past a cell line is moved on by a quarter unit: 300.004 leaves a
            // remainder of 0.004 and becomes 300.254. The last line a point can lie past is 5700,
            // so the shift cannot push one out of the maze.
            if (std::fmod(p.first, CELL) < 0.01f) p.first += 0.25f;
            if (std::fmod(p.second, CELL) < 0.01f) p.second += 0.25f;
        }
        // Both find a face for every point: ours a trapezoid, CGAL a bounded face.
        for (auto [x, y] : m->points) {
            // CGAL answers with a vertex, an edge or a face. The pointer form of get gives null
            // for the first two, so a point that lands exactly on a wall counts as a disagreement,
            // as does the unbounded face outside the maze.
            auto found = m->locator->locate(Kernel::Point_2(x, y));
            const Arrangement::Face_const_handle* face = boost::get<Arrangement::Face_const_handle>(&found);
            if (!IPath::FindTrapezoid(m->path, x, y, 0) || !face || (*face)->is_unbounded())
                Fail("the two locations disagree");
        }
        BenchNote("path_locate", "segments", m->segments);
        return m;
    }();
    return *maze;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

struct Centre {
    float x, y;
};

// One index serves throughout: graph vertex i, centres[i] and the plane's trapezoid i are the same
// place. CellOf relies on this too when it uses a trapezoid's id as a vertex.
struct Searches {
    std::vector<std::pair<MapPosition, MapPosition>> pairs;
    Graph graph;
    std::vector<Centre> centres;
};

Searches& TheSearches() {
    static Searches* s = [] {
        Searches* searches = new Searches;
        Maze& maze = TheMaze();
        const PathFixPlane& plane = maze.chunk.planes[0];
        searches->graph = Graph(plane.trapezoids.size());
        for (const PathFixTrapezoid& t : plane.trapezoids)
            searches->centres.push_back({(t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2});
        for (size_t i = 0; i < plane.trapezoids.size(); ++i)
            for (int above : plane.trapezoids[i].above)
                if (above >= 0) {
                    const Centre &a = searches->centres[i], &b = searches->centres[(size_t)above];
                    boost::add_edge(i, (size_t)above, std::hypot(a.x - b.x, a.y - b.y), searches->graph);
                }
        std::mt19937 random(110);
        // Ten units in from the outer walls, so that both ends of a pair lie inside the maze and
        // have a trapezoid to start from.
        std::uniform_real_distribution<float> across(10, SIDE * CELL - 10);
        searches->pairs.resize(BenchSize(200, 10));
        for (auto& pair : searches->pairs)
            pair = {{across(random), across(random), 0, 0}, {across(random), across(random), 0, 0}};
        return searches;
    }();
    return *s;
}

// The straight distance to the goal's centre. Edge weights are straight distances between centres
// as well, so by the triangle inequality this never exceeds the true remaining cost, and A* finds
// a shortest path. The search copies this object, so it holds a pointer to the centres and not the
// vector itself.
struct Heuristic : boost::astar_heuristic<Graph, float> {
    Heuristic(const std::vector<Centre>* centres, size_t goal) : centres(centres), goal(goal) {}
    float operator()(size_t v) const {
        const Centre &a = (*centres)[v], &b = (*centres)[goal];
        return std::hypot(a.x - b.x, a.y - b.y);
    }
    const std::vector<Centre>* centres;
    size_t goal;
};

// Thrown to leave astar_search, which has no return value or flag for stopping early.
struct Reached {};
struct GoalVisitor : boost::default_astar_visitor {
    explicit GoalVisitor(size_t goal) : goal(goal) {}
    // Called when a vertex is taken from the queue, at which point its distance is final. Stopping
    // when the goal is first discovered could leave a longer path as the answer.
    void examine_vertex(size_t v, const Graph&) const {
        if (v == goal) throw Reached();
    }
    size_t goal;
};

// direction has length 1, so distance alone says how far the move goes, in map units.
struct Move {
    MapPosition start;
    float direction[2];
    float distance;
};

const std::vector<Move>& TheMoves() {
    static const std::vector<Move> s_moves = [] {
        std::mt19937 random(113);
        std::uniform_real_distribution<float> across(10, SIDE * CELL - 10), angle(0, 6.2831853f), length(300, 1500);
        std::vector<Move> moves(BenchSize(10000, 100));
        for (Move& move : moves) {
            float a = angle(random);
            // The angle is drawn beforehand because cosine and sine both need it. Braces evaluate
            // their items from left to right, so x, y and length come from the generator in a
            // fixed order and the seed gives the same moves again.
            move = {{across(random), across(random), 0, 0}, {std::cos(a), std::sin(a)}, length(random)};
        }
        return moves;
    }();
    return s_moves;
}

// Shuffled segments that do not cross: one short slanted stroke in each cell of a square grid.
struct Strokes {
    std::vector<IPath::IBuild::Segment> ours;
    // The same strokes in the same shuffled order as ours.
    std::vector<Traits::X_monotone_curve_2> theirs;
};

const Strokes& TheStrokes(unsigned count) {
    static Strokes s_sets[2];
    Strokes& set = s_sets[count > 10000];
    if (!set.ours.empty()) return set;
    std::mt19937 random(count);
    unsigned side = (unsigned)std::ceil(std::sqrt((double)count));
    for (unsigned i = 0; i < count; ++i) {
        double x = (double)(i % side) * 100, y = (double)(i / side) * 100;
        // In its cell a stroke starts at x 10 to 39, y 60 to 89 and ends at x 50 to 89, y 10 to
        // 49. It keeps at least 10 units from the cell's edge, so strokes in different cells
        // cannot meet, and it runs at least 11 units to the right, so none is vertical.
        double x0 = x + 10 + (double)(random() % 30), y0 = y + 60 + (double)(random() % 30);
        double x1 = x + 50 + (double)(random() % 40), y1 = y + 10 + (double)(random() % 40);
        set.ours.push_back({{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, -1});
    }
    // Shuffled before the copy for CGAL is made. Our builder takes the segments one at a time, and
    // the grid's row by row order would be a special case for such a build.
    std::shuffle(set.ours.begin(), set.ours.end(), random);
    for (const IPath::IBuild::Segment& s : set.ours)
        set.theirs.push_back({Kernel::Point_2(s.start.x, s.start.y), Kernel::Point_2(s.end.x, s.end.y)});
    // Each stroke adds a trapezoid on either side and splits the one its lower end lies in.
    IPath::IBuild::Builder* b = IPath::IBuild::BuildCreate(0, nullptr);
    for (const IPath::IBuild::Segment& s : set.ours)
        IPath::IBuild::BuildInsert(b, s);
    // The build starts from one trapezoid and each stroke adds three, so 5,000 strokes must give
    // 15,001.
    if (b->failed || b->trapezoidCount != 3 * count + 1) Fail("trapezoid build");
    IPath::IBuild::BuildDestroy(b);
    Arrangement arrangement;
    CGAL::insert_non_intersecting_curves(arrangement, set.theirs.begin(), set.theirs.end());
    // Separate strokes give one edge each; any other number means that some were joined, cut or
    // lost.
    if (arrangement.number_of_edges() != count) Fail("cgal arrangement");
    return set;
}

// Seeded segments 200 to 800 long over a square whose side keeps about three crossings per segment.
struct Crossing {
    // Both sides hold the same segments. theirs was made in the geos context and has to be used
    // with it, so the two belong together; they are kept for the whole process.
    std::vector<IPath::IBuild::Segment> ours;
    GEOSContextHandle_t geos;
    GEOSGeometry* theirs;
};

// Each segment is inserted into a tree that already holds the ones before it, so a crossing is
// counted once, at the later of its two segments. params receives the split positions with both
// ends among them: five entries mean three crossings, two mean none.
unsigned OurCrossings(const std::vector<IPath::IBuild::Segment>& segments) {
    IPath::Bsp* tree = IPath::PathBspCreate(0);
    TArray<IPath::IBuild::SplitParam> params;
    unsigned crossings = 0;
    for (const IPath::IBuild::Segment& s : segments) {
        IPath::IBuild::Segment clipped;
        // Emptied for each segment, otherwise the entries of the one before would be counted
        // again.
        params.Trunc(0);
        if (!IPath::PathBspInsert(tree, s, &clipped, &params)) Fail("splitting tree node limit");
        if (params.Count() > 2) crossings += params.Count() - 2;
    }
    IPath::PathBspDestroy(tree);
    return crossings;
}

// Noding cuts both segments at a crossing: n segments with c crossings give n + 2c pieces.
unsigned TheirPieces(const Crossing& set) {
    // Noding returns a new geometry, which the caller has to destroy, and leaves theirs untouched,
    // so the benchmark can repeat it. Three segments with two crossings come back as seven pieces.
    GEOSGeometry* noded = GEOSNode_r(set.geos, set.theirs);
    if (!noded) Fail("geos noding");
    unsigned pieces = (unsigned)GEOSGetNumGeometries_r(set.geos, noded);
    GEOSGeom_destroy_r(set.geos, noded);
    return pieces;
}

// Keeps a single set, made by the first call, and later calls get that set whatever count they
// pass. All callers therefore have to ask for the same count.
const Crossing& TheCrossing(unsigned count) {
    static Crossing s_set;
    if (!s_set.ours.empty()) return s_set;
    std::mt19937 random(count);
    // The area grows in step with the count, so the crossings per segment stay about the same for
    // any size. For 2,000 segments the side is about 22,361.
    const double side = 500 * std::sqrt((double)count);
    std::uniform_real_distribution<double> across(0, side), length(200, 800), angle(0, 6.283185307179586);
    for (unsigned i = 0; i < count; ++i) {
        // Ends are rounded to whole numbers, which a double holds exactly, as it does their
        // differences. Both libraries thus work on the very same segments. An end may lie up to
        // about 800 units outside the square.
        double x0 = std::round(across(random)), y0 = std::round(across(random)), a = angle(random);
        double l = length(random);
        double x1 = std::round(x0 + l * std::cos(a)), y1 = std::round(y0 + l * std::sin(a));
        s_set.ours.push_back({{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, -1});
    }
    s_set.geos = GEOS_init_r();
    std::vector<GEOSGeometry*> lines;
    for (const IPath::IBuild::Segment& s : s_set.ours) {
        // Two points of two dimensions. The line string takes over the sequence and the collection
        // below takes over the lines, so neither is destroyed here; only the array of pointers
        // stays ours.
        GEOSCoordSequence* points = GEOSCoordSeq_create_r(s_set.geos, 2, 2);
        GEOSCoordSeq_setXY_r(s_set.geos, points, 0, s.start.x, s.start.y);
        GEOSCoordSeq_setXY_r(s_set.geos, points, 1, s.end.x, s.end.y);
        lines.push_back(GEOSGeom_createLineString_r(s_set.geos, points));
    }
    s_set.theirs = GEOSGeom_createCollection_r(s_set.geos, GEOS_MULTILINESTRING, lines.data(), (unsigned)lines.size());
    unsigned crossings = OurCrossings(s_set.ours);
    // Equality holds only while no crossing falls on an end point and no three segments meet in
    // one point, since GEOS would then cut differently. A new seed or count has to keep to that.
    if (TheirPieces(s_set) != count + 2 * crossings) Fail("segment_split: the crossings differ from GEOS's");
    BenchNote("segment_split", "crossings", crossings);
    return s_set;
}

// The point must lie inside the maze, because the trapezoid found is used without a null check.
size_t CellOf(const Maze& maze, float x, float y) {
    return IPath::FindTrapezoid(maze.path, x, y, 0)->id;
}

// A Stripped map of side x side chunks: ground with raised blocks too steep to walk, and square prop outlines at
// seeded places away from the start.
MapBytes TheDownloadedMap(unsigned side) {
    // The first call's side decides the map, and later calls get a copy of it, so one process has
    // to stay with one side.
    static MapBytes s_map;
    if (!s_map.empty()) return s_map;
    TerrainFixture terrain;
    terrain.dims = {side * 32, side * 32};
    // Cells are grouped in blocks of 8, and a block is raised where both block numbers leave 2
    // when divided by 5. Cell (20, 60) is in block (2, 7) and is raised; cell (20, 20) is too,
    // while (20, 30) in block (2, 3) is flat.
    terrain.height = [](unsigned x, unsigned y) { return x / 8 % 5 == 2 && y / 8 % 5 == 2 ? 208.0f : 0.0f; };
    float rect[4];
    terrain.Rect(rect);
    std::mt19937 random(112);
    std::vector<MapFileProp> props;
    // A loop on the size and not on a counter, since places near the start are drawn and dropped:
    // 200 props are placed however many draws that takes.
    while (props.size() < 200) {
        float x = rect[0] + 500 + (float)(random() % (unsigned)(rect[2] - rect[0] - 1000));
        float y = rect[1] + 500 + (float)(random() % (unsigned)(rect[3] - rect[1] - 1000));
        // Drops a centre only if it is within 1,500 of the corner on both axes. A kept one is thus
        // at least 1,500 away on one axis, and with a half width of at most 299 its outline stays
        // clear of the start, 500 in from the corner.
        if (x < rect[0] + 1500 && y < rect[1] + 1500) continue;
        int16_t half = (int16_t)(100 + random() % 200);
        // The outline is given relative to the prop's position, and its fifth point repeats the
        // first to close the square.
        props.push_back({0,
                         x,
                         y,
                         0,
                         {0, 0, 0},
                         127,
                         1,
                         {{-half, -half}, {half, -half}, {half, half}, {-half, half}, {-half, -half}}});
    }
    MapFileWriter writer(MAP_STAGE_STRIP);
    writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
    writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(rect[0], rect[1], rect[2], rect[3]));
    writer.Chunk(MAP_CHUNK_TERRAIN, terrain.Stripped());
    writer.Deps(MAP_CHUNK_PROPS, {u"rock.mdl"}).Chunk(MAP_CHUNK_PROPS, MapPropsStripped(props, {}));
    writer.Chunk(MAP_CHUNK_PATH, PathStrippedChunk({{rect[0] + 500, rect[1] + 500}}, 0));
    s_map = writer.Save();
    return s_map;
}

// The whole map's expansion, as a download's, checked once: the ground around the start is walkable.
MapBytes BloatMap(unsigned side) {
    MapBytes chunk = PathBloatedChunk(TheDownloadedMap(side));
    static bool s_checked;
    // Only the first expansion is checked, so later timed calls pay for the expansion and not for
    // the import.
    if (s_checked) return chunk;
    s_checked = true;
    const uint32_t guid[4] = {1, 2, 3, 4};
    // An empty chunk is treated like a refused import: the state stays null and the check below
    // fails.
    IPath::PathState* state = chunk.empty() ? nullptr : PathImport(guid, (unsigned)chunk.size(), chunk.data(), nullptr);
    if (!state || !PathIsPointOnMap(state, {-2572, -2572, 0, 0}) || !PathIsPointOnMap(state, {-2572, -2000, 0, 0}))
        Fail("map expansion");
    PathFree(state);
    return chunk;
}

BENCH_REGISTER(Path) {
    // The limit: writing the expanded chunk's bytes once.
    BenchLimit(
        "path_bloat", "memcpy", [] { return (int64_t)TheDownloadedMap(BenchSize(32, 2)).size(); }, "bytes",
        [] { benchmark::DoNotOptimize(BloatMap(BenchSize(32, 2)).size()); },
        [] {
            // Expanded on the first call and kept, so later passes time the copy alone.
            static const MapBytes s_expanded = BloatMap(BenchSize(32, 2));
            MapBytes copy(s_expanded.size());
            std::memcpy(copy.data(), s_expanded.data(), copy.size());
            benchmark::DoNotOptimize(copy.data());
        });
    for (unsigned count : {5000u, 50000u}) {
        std::string kernel = "trapezoid_build_" + std::to_string(count / 1000) + "k";
        // The kernel keeps the name of the full count even where BenchSize picks the smaller one.
        unsigned size = BenchSize(count, count / 50);
        BenchPair(
            kernel, "cgal", [size] { return (int64_t)TheStrokes(size).ours.size(); }, "segments",
            [size] {
                const Strokes& set = TheStrokes(size);
                // Creating and destroying the builder is timed, as the arrangement and the locator
                // opposite are also made and destroyed in each pass.
                IPath::IBuild::Builder* b = IPath::IBuild::BuildCreate(0, nullptr);
                for (const IPath::IBuild::Segment& s : set.ours)
                    IPath::IBuild::BuildInsert(b, s);
                IPath::IBuild::BuildDestroy(b);
            },
            [size] {
                const Strokes& set = TheStrokes(size);
                Arrangement arrangement;
                CGAL::insert_non_intersecting_curves(arrangement, set.theirs.begin(), set.theirs.end());
                // The arrangement alone cannot locate points quickly; the map comparable to ours
                // is built here, so both steps belong to CGAL's time.
                Locator locator(arrangement);
                benchmark::DoNotOptimize(&locator);
            });
    }
    unsigned crossingCount = BenchSize(2000, 100);
    BenchPair(
        "segment_split", "geos", [crossingCount] { return (int64_t)TheCrossing(crossingCount).ours.size(); },
        "segments", [crossingCount] { benchmark::DoNotOptimize(OurCrossings(TheCrossing(crossingCount).ours)); },
        [crossingCount] { benchmark::DoNotOptimize(TheirPieces(TheCrossing(crossingCount))); });
    BenchPair(
        "path_locate", "cgal", [] { return (int64_t)TheMaze().points.size(); }, "points",
        [] {
            Maze& maze = TheMaze();
            for (auto [x, y] : maze.points)
                benchmark::DoNotOptimize(IPath::FindTrapezoid(maze.path, x, y, 0));
        },
        [] {
            Maze& maze = TheMaze();
            for (auto [x, y] : maze.points)
                benchmark::DoNotOptimize(maze.locator->locate(Kernel::Point_2(x, y)));
        });
    BenchPair(
        "path_search", "boost:astar", [] { return (int64_t)TheSearches().pairs.size(); }, "searches",
        [] {
            Searches& searches = TheSearches();
            MapPosition out[16];
            unsigned count;
            double expanded = 0;
            for (auto& [from, to] : searches.pairs) {
                PathFindPoints(TheMaze().path, from, to, 1e9f, 16, &count, out);
                // Holds the count of the latest search, so it has to be read before the next one
                // starts.
                expanded += TheMaze().path->expanded;
            }
            static bool s_noted;
            // The pass repeats with the same pairs, so its average is noted once.
            if (!s_noted)
                BenchNote("path_search", "nodes expanded per search", expanded / (double)searches.pairs.size());
            s_noted = true;
        },
        [] {
            Searches& searches = TheSearches();
            Maze& maze = TheMaze();
            // Shared by all searches of a pass, because astar_search sets both maps afresh for
            // every vertex before it starts.
            std::vector<size_t> parents(boost::num_vertices(searches.graph));
            std::vector<float> distances(parents.size());
            for (auto& [from, to] : searches.pairs) {
                // PathFindPoints is given positions, not trapezoids, so finding the two cells is
                // timed here as well.
                size_t start = CellOf(maze, from.x, from.y), goal = CellOf(maze, to.x, to.y);
                try {
                    boost::astar_search(searches.graph, start, Heuristic(&searches.centres, goal),
                                        boost::predecessor_map(parents.data())
                                            .distance_map(distances.data())
                                            .visitor(GoalVisitor(goal)));
                } catch (Reached) {
                }
            }
        });
    // Move tracing: seeded moves of 300 to 1,500 units over the maze, sliding along the walls they meet.
    BenchOurs(
        "path_trace", [] { return (int64_t)TheMoves().size(); }, "moves",
        [] {
            Maze& maze = TheMaze();
            MapPosition points[16];
            unsigned count = 0;
            for (const Move& move : TheMoves()) {
                PathTrace(maze.path, move.start, move.direction, move.distance, false, 16, &count, points);
                benchmark::DoNotOptimize(points[0]);
            }
        });
}

} // namespace
