// The zones chunk in both forms, the definition and model tables, and the boundary trees and coverage codes.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/Zones/ZonesLocal.h"
#include "Support/LogCapture.h"
#include "Support/LogCount.h"

using namespace IZones;

namespace {

constexpr float kRect[4] = {0, 0, 6144, 6144};

// The map's name list: each name with its NUL, then an empty name.
std::u16string Names(std::initializer_list<std::u16string> names) {
    std::u16string list;
    for (const std::u16string& name : names)
        list += name + u'\0';
    return list + u'\0';
}

std::u16string ManyNames(unsigned count) {
    std::u16string list;
    for (unsigned i = 0; i < count; ++i)
        list += std::u16string(u"m.mdl") + u'\0';
    return list + u'\0';
}

using Vertices = std::vector<std::pair<float, float>>;

// A U opening towards +y, listed with the inside on the right of each edge.
const Vertices kU = {{0, 900}, {300, 900}, {300, 300}, {600, 300}, {600, 900}, {900, 900}, {900, 0}, {0, 0}};

Vertices Polygon(unsigned count, float cx, float cy, float radius) {
    Vertices v;
    for (unsigned i = 0; i < count; ++i) {
        float angle = -6.2831853f * (float)i / (float)count; // clockwise
        v.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
    }
    return v;
}

// Thresholds are running totals that end at 1: two models get 0.5 and 1. Spacing 20 puts the layer
// in level 2.
MapZoneDef Grass(uint32_t id, unsigned models = 1) {
    MapZoneLayer layer = {1, 20, 5, 0.5f, 0.25f, 2, {}};
    for (unsigned i = 0; i < models; ++i)
        layer.models.push_back({(float)(i + 1) / (float)models, 0x10});
    return {id, u"grass", {layer}};
}

// The three model entries take the names of kNames in order: a and b for definition 1, c for
// definition 2. Each element of models pairs a name index with a size code.
MapZonesChunk Sample() {
    MapZonesChunk chunk;
    chunk.defs = {Grass(1, 2), Grass(2, 1)};
    chunk.models = {{0, 2}, {1, 15}, {2, 7}};
    chunk.zones = {{1, 7, kU, 40000}, {2, 9, Polygon(12, 3000, 3000, 500), 65535}};
    chunk.endBody = {1, 2, 3};
    return chunk;
}

const std::u16string kNames = Names({u"a.mdl", u"b.mdl", u"c.mdl"});

// Casts a ray towards +x and flips at each edge it crosses. Comparing yi > y with yj > y leaves
// out level edges, so the division is never by zero. In the gap of kU, (450, 600) crosses x 600
// and x 900 and is outside; (150, 600) also crosses x 300 and is inside.
bool BruteInside(const Vertices& v, float x, float y) {
    bool inside = false;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        auto [xi, yi] = v[i];
        auto [xj, yj] = v[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

float DistanceToEdges(const Vertices& v, float x, float y) {
    float best = INFINITY;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        auto [ax, ay] = v[j];
        auto [bx, by] = v[i];
        float dx = bx - ax, dy = by - ay;
        // t is held to 0..1 so that a point beyond an end measures to the corner: for the edge (0,
        // 0) to (0, 900), the point (-30, 940) gives t = 1 and distance 50. The distance has no
        // sign, so callers test the inside separately.
        float t = std::fmax(0, std::fmin(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
        best = std::fmin(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

class ZonesTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (zones) ZnDestroy(zones);
        ZnSetDetailScale(1);
    }
    CZones* Import(const MapBytes& bytes, const std::u16string& names = kNames) {
        return ZnImport(kRect, 0, (unsigned)bytes.size(), bytes.data(), names.c_str());
    }
    CZones* BloatAndImport(const MapBytes& stripped) {
        TArray<uint8_t> buffer;
        if (!ZnBloat(kRect, 0, (unsigned)stripped.size(), stripped.data(), &buffer)) return nullptr;
        return Import(MapBytes(buffer.Ptr(), buffer.Term()));
    }
    Zone* ZoneAt(unsigned i) { return zones->set.zones[i]; }
    Vertices VerticesOf(const Zone* zone) {
        Vertices v;
        const float* p = zones->set.vertices.Ptr() + 2 * zone->firstVertex;
        for (unsigned i = 0; i < zone->vertexCount; ++i)
            v.push_back({p[2 * i], p[2 * i + 1]});
        return v;
    }
    CZones* zones = nullptr;
};

TEST_F(ZonesTest, EmptyChunksGiveAnEmptyValidObject) {
    zones = Import(MapZonesBloated({}), Names({}));
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->set.zones.Count(), 0u);
    // Slot 0 exists even without definitions. Real ids start at 1, since 0 asks ZnDefCreate for a
    // free one.
    EXPECT_EQ(zones->defs.defs.Count(), 1u);
    ZnUpdate(zones, kRect, kRect);
    TArray<HGrModel> models;
    ZnGetModels(zones, 0, 0.1f, 0, 1, &models);
    EXPECT_EQ(models.Count(), 0u);
    // The first object must go before the member is overwritten, because TearDown destroys only
    // what zones holds then.
    ZnDestroy(zones);
    zones = BloatAndImport(MapZonesStripped({}));
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->set.zones.Count(), 0u);
}

TEST_F(ZonesTest, ExpansionRoundTripsToWhatWasWritten) {
    MapZonesChunk chunk = Sample();
    // One count byte, three four-byte indexes with the low byte first, then four bits per size
    // code, low half first: 2 and 15 make 0xF2, and 7 is left alone in 0x07.
    EXPECT_EQ(MapZoneModelList(chunk.models), (MapBytes{3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xF2, 0x07}));
    zones = BloatAndImport(MapZonesStripped(chunk));
    ASSERT_TRUE(zones);
    ASSERT_EQ(zones->set.zones.Count(), 2u);
    EXPECT_EQ(VerticesOf(ZoneAt(0)), kU);
    EXPECT_EQ(ZoneAt(0)->seed, 7);
    // Altitude codes are centred on 32768 and scaled to 25000: (40000 - 32768) × 25000 / 32768 ≈
    // 5517.6 gives 5518, and 65535 gives 24999.
    EXPECT_EQ(ZoneAt(0)->altitude, 5518);
    EXPECT_EQ(ZoneAt(1)->altitude, 24999);
    EXPECT_EQ(ZoneAt(1)->def, ZnDefFind(&zones->defs, 2));
    EXPECT_EQ(ZoneAt(0)->def->refCount, 1u);
    const CZoneDef* def = ZoneAt(0)->def;
    ASSERT_EQ(def->layerCount, 1u);
    EXPECT_EQ(def->layers[0].modelCount, 2u);
    EXPECT_EQ(std::u16string(def->layers[0].names[1]), u"b.mdl");
    EXPECT_EQ(def->layers[0].thresholds[0], 0.5f);
    EXPECT_EQ(def->layers[0].level, 2u);
    EXPECT_EQ(std::u16string(ZnDefFind(&zones->defs, 2)->layers[0].names[0]), u"c.mdl");
    // The order counts entries from 1. The sizes agree with a height of 8 << (code / 2) and a
    // width doubled for odd codes: 2 gives 16 × 16, 7 gives 128 × 64 and 15 gives 2048 × 1024.
    struct {
        const char16_t* name;
        unsigned order, width, height;
    } files[] = {{u"a.mdl", 1, 16, 16}, {u"b.mdl", 2, 2048, 1024}, {u"c.mdl", 3, 128, 64}};
    for (const auto& f : files) {
        const ClusterFile* file = ZnFindClusterFile(&zones->models, f.name);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->order, f.order);
        EXPECT_EQ(file->width, f.width);
        EXPECT_EQ(file->height, f.height);
    }
    // The expansion computed the coverage that the import keeps.
    CZones* temp = ZnNew(kRect, 0, false);
    // Offset -1 with no cells makes ZnZoneCreate compute the coverage from the outline. temp holds
    // just this zone, so its whole coverage array must equal the imported zone's slice.
    Zone* again = ZnZoneCreate(&temp->set, nullptr, (unsigned)kU.size(), &kU[0].first, 0, 0, -1, nullptr);
    EXPECT_EQ(MapBytes(temp->set.coverage.Ptr(), temp->set.coverage.Term()),
              MapBytes(zones->set.coverage.Ptr() + ZoneAt(0)->coverageOffset,
                       zones->set.coverage.Ptr() + ZoneAt(0)->coverageOffset + temp->set.coverage.Count()));
    EXPECT_EQ(std::vector<int32_t>(again->cellRect, again->cellRect + 4),
              std::vector<int32_t>(ZoneAt(0)->cellRect, ZoneAt(0)->cellRect + 4));
    ZnDestroy(temp);
}

TEST_F(ZonesTest, VertexCountsAndUnknownDefinitions) {
    // A chunk can be refused outright or imported without the zone. 100 vertices is the last count
    // allowed; 101 or an unknown definition costs just that zone, while 2 stops the expansion.
    struct Case {
        unsigned vertices;
        uint32_t defId;
        bool imported;
        bool zoneKept;
        const char16_t* line;
    } cases[] = {
        {100, 1, true, true, nullptr},
        {101, 1, true, false, u"2:Zone vertex count exceeded 100"},
        {2, 1, false, false, u"2:Zones: expansion refused the chunk: zone of fewer than 3 vertices"},
        {3, 5, true, false, u"2:Zones: zone of definition 5 skipped: no such definition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        MapZonesChunk chunk;
        chunk.defs = {Grass(1)};
        chunk.zones = {{c.defId, 0, Polygon(c.vertices, 1000, 1000, 400), 32768}};
        CLogCapture log;
        zones = BloatAndImport(MapZonesStripped(chunk));
        std::vector<std::u16string> lines = log.Lines();
        EXPECT_EQ(zones != nullptr, c.imported);
        if (zones) {
            EXPECT_EQ(zones->set.zones.Count(), c.zoneKept ? 1u : 0u);
        }
        ASSERT_EQ(lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(lines[0], c.line);
        }
        if (zones) ZnDestroy(zones);
        // Cleared so that TearDown does not destroy the object a second time.
        zones = nullptr;
    }
}

TEST_F(ZonesTest, DamagedChunksAreRefusedWithOneErrorLine) {
    auto bloated = [](auto change) {
        MapZonesChunk chunk = Sample();
        // Coverage takes two bits a cell, so 4 × 1 cells fill the one byte 0xFF. The overrun case
        // asks for 8 columns and so two bytes; a width of 3 would not fill whole bytes.
        chunk.zones[0].cellRect = {0, 0, 4, 1};
        chunk.zones[1].cellRect = {0, 0, 4, 1};
        chunk.coverage = {0xFF};
        change(&chunk);
        return MapZonesBloated(chunk);
    };
    MapBytes good = bloated([](MapZonesChunk*) {});
    MapBytes stripped = MapZonesStripped(Sample());
    // Except where names run out on purpose, each case has enough of them for its model entries,
    // so that the check it is about does the refusing: 257 + 1 entries get 260 names.
    struct Case {
        const char* what;
        MapBytes bytes;
        bool strippedForm;
        std::u16string names;
    } cases[] = {
        {"bad magic", bloated([](MapZonesChunk* c) { c->magic = 1; }), false, kNames},
        {"bad version", bloated([](MapZonesChunk* c) { c->version = 9; }), false, kNames},
        {"bad stripped version",
         [&] {
             MapZonesChunk c = Sample();
             c.version = 11;
             return MapZonesStripped(c);
         }(),
         true, kNames},
        {"spread above 0.5", bloated([](MapZonesChunk* c) { c->defs[0].layers[0].scale = 0.6f; }), false, kNames},
        {"negative spread", bloated([](MapZonesChunk* c) { c->defs[0].layers[0].scale = -0.1f; }), false, kNames},
        {"pattern 5", bloated([](MapZonesChunk* c) { c->defs[0].layers[0].pattern = 5; }), false, kNames},
        {"257 models", bloated([](MapZonesChunk* c) { c->defs[0] = Grass(1, 257); }), false, ManyNames(260)},
        {"names run out", good, false, Names({u"a.mdl"})},
        {"model index past the names", bloated([](MapZonesChunk* c) { c->models[0].first = 3; }), false, kNames},
        {"duplicate id", bloated([](MapZonesChunk* c) { c->defs[1].id = 1; }), false, Names({u"a", u"b", u"c", u"d"})},
        {"coverage overrun", bloated([](MapZonesChunk* c) {
             c->zones[0].cellRect = {0, 0, 8, 1};
         }),
         false, kNames},
        {"odd cell width", bloated([](MapZonesChunk* c) {
             c->zones[0].cellRect = {0, 0, 3, 1};
         }),
         false, kNames},
        {"vertex off the map", bloated([](MapZonesChunk* c) { c->zones[0].vertices[0].first = 1e9f; }), false, kNames},
        {"vertex not a number", bloated([](MapZonesChunk* c) { c->zones[0].vertices[0].first = NAN; }), false, kNames},
        {"count overruns",
         [&] {
             MapBytes b = good;
             b[13] = 0xFF; // the definition count
             return b;
         }(),
         false, kNames},
        {"wrong section tag",
         [&] {
             MapBytes b = good;
             b[8] = 7;
             return b;
         }(),
         false, kNames},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCount errors(LOG_TYPE_ERROR);
        if (c.strippedForm) {
            TArray<uint8_t> buffer;
            EXPECT_FALSE(ZnBloat(kRect, 0, (unsigned)c.bytes.size(), c.bytes.data(), &buffer));
            EXPECT_EQ(buffer.Count(), 0u);
        } else {
            EXPECT_FALSE(Import(c.bytes, c.names));
        }
        EXPECT_EQ(errors.Count(), 1u);
    }
    // Each length from 0 to one byte short of the whole must be refused. Import takes its size
    // from the vector and so needs a copy that is really cut; ZnBloat below is just told a smaller
    // size.
    for (size_t size = 0; size < good.size(); ++size) {
        CLogCount errors(LOG_TYPE_ERROR);
        MapBytes cut(good.begin(), good.begin() + (ptrdiff_t)size);
        ASSERT_FALSE(Import(cut)) << size;
        ASSERT_EQ(errors.Count(), 1u) << size;
    }
    for (size_t size = 0; size < stripped.size(); ++size) {
        CLogCount errors(LOG_TYPE_ERROR);
        TArray<uint8_t> buffer;
        ASSERT_FALSE(ZnBloat(kRect, 0, (unsigned)size, stripped.data(), &buffer)) << size;
        ASSERT_EQ(errors.Count(), 1u) << size;
    }
}

TEST_F(ZonesTest, LevelsViewDistancesAndFades) {
    // A boundary belongs to the level above it, so 9.6 is already level 1. Boundaries double,
    // which puts the start of level 4 at 9.6 × 8 = 76.8.
    EXPECT_EQ(ZnLayerLevel(9.59f), 0u);
    EXPECT_EQ(ZnLayerLevel(9.6f), 1u);
    EXPECT_EQ(ZnLayerLevel(76.8f), 4u);
    // The arguments are detail scale, level and class. 6296 is 7296 - 1000, and
    // DetailScaleIsTakenAtCreation expects 2 × 7296 - 1000 at scale 2: the scale multiplies the
    // range, not the deduction.
    EXPECT_EQ(ZnLayerViewDistance(1, 2, 1), 6296);
    EXPECT_EQ(ZnLayerViewDistance(1, 0, 2), 960);
    EXPECT_EQ(ZnLayerViewDistance(1, 2, 7), 6296); // other classes count as 1
    EXPECT_EQ(ZnLayerViewDistance(2, 0, 0), 7680 - 500);
    // The bare conversion: size 100 becomes about 679. The fade distance is kept within 3000 to
    // 16000, so that size is raised to 3000, and 4000, worth about 27150, is cut to 16000.
    EXPECT_NEAR(100 * 5.2083335f / 0.767327f, 678.76f, 0.01f);
    EXPECT_EQ(ZnModelFadeDistance(100, 10), 3000);
    EXPECT_EQ(ZnModelFadeDistance(4000, 10), 16000);
    // The second argument counts double and the larger size wins: 2 × 300 = 600 beats 10 and gives
    // about 4073, inside the limits.
    EXPECT_NEAR(ZnModelFadeDistance(10, 300), 600 * 5.2083335f / 0.767327f, 0.01f);
    // A file without collision data keeps the defaults.
    CZones* own = ZnCreate(kRect, 0);
    {
        CLogCapture log;
        const ModelInfo* info = ZnGetModelInfo(&own->models, u"missing.mdl");
        EXPECT_EQ(info->fadeDistance, 3000);
        // Names match without regard to case, so the second call finds the entry of the first.
        EXPECT_EQ(ZnGetModelInfo(&own->models, u"MISSING.mdl"), info);
    }
    ZnDestroy(own);
}

TEST_F(ZonesTest, DetailScaleIsTakenAtCreation) {
    ZnSetDetailScale(0);
    CZones* before = ZnCreate(kRect, 0);
    ZnSetDetailScale(2);
    zones = ZnCreate(kRect, 0);
    // A scale of 0 is raised to 1, and the later change to 2 does not reach an object that already
    // exists.
    EXPECT_EQ(before->detailScale, 1u);
    EXPECT_EQ(zones->detailScale, 2u);
    LayerValues layer = {1, 20, 0, 1, 0, 0, 0};
    EXPECT_EQ(ZnDefCreate(zones, 1, 1, &layer, 0, nullptr, nullptr, nullptr)->layers[0].viewDistance, 2 * 7296 - 1000);
    ZnDestroy(before);
}

TEST_F(ZonesTest, PurgedIdsAreReusedLastInFirstOut) {
    zones = ZnCreate(kRect, 0);
    LayerValues layer = {0, 5, 0, 1, 0, 0, 0};
    CZoneDef* defs[4];
    CLogCount perf(LOG_TYPE_PERF, u"Zones: Zone id #1 has zero models");
    for (unsigned id = 1; id <= 3; ++id)
        defs[id] = ZnDefCreate(zones, id, 1, &layer, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(perf.Count(), 1u);
    // New definitions start without references, so the first purge takes only 3. Releasing 2 does
    // not free its id by itself; the second purge does, which leaves 2 on top of 3.
    ZnDefAddRef(defs[2]);
    ZnDefAddRef(defs[1]);
    ZnDefPurge(&zones->defs);
    ZnDefRelease(defs[2]);
    ZnDefPurge(&zones->defs);
    // Id 0 asks for a free id: first 2, then 3, and with none left the next new one, 4.
    EXPECT_EQ(ZnDefCreate(zones, 0, 1, &layer, 0, nullptr, nullptr, nullptr)->id, 2u);
    EXPECT_EQ(ZnDefCreate(zones, 0, 1, &layer, 0, nullptr, nullptr, nullptr)->id, 3u);
    EXPECT_EQ(ZnDefCreate(zones, 0, 1, &layer, 0, nullptr, nullptr, nullptr)->id, 4u);
    ZnDefRelease(defs[1]);
}

class ZoneTreeTest : public ZonesTest {
protected:
    void SetUp() override { zones = ZnNew(kRect, 0, false); }
    Zone* Make(const Vertices& v) {
        return ZnZoneCreate(&zones->set, nullptr, (unsigned)v.size(), &v[0].first, 0, 0, -1, nullptr);
    }
    // Four cells share a byte, the leftmost in the top two bits: column 5 is in byte 1 at shift 6
    // - 2 × 1 = 4. The cell must lie inside cellRect, as the unsigned subtraction wraps below its
    // low edges.
    unsigned Code(const Zone* zone, int32_t x, int32_t y) {
        unsigned column = (unsigned)(x - zone->cellRect[0]);
        unsigned rowBytes = (unsigned)(zone->cellRect[2] - zone->cellRect[0]) / 4;
        uint8_t byte =
            zones->set.coverage[zone->coverageOffset + (unsigned)(y - zone->cellRect[1]) * rowBytes + column / 4];
        return byte >> (6 - 2 * (column % 4)) & 3;
    }
};

TEST_F(ZoneTreeTest, TestsAgreeWithBruteForceOnAConcaveZone) {
    Zone* zone = Make(kU);
    unsigned nodes = zones->set.nodes.Count();
    Zone* twin = Make(kU);
    for (unsigned i = 0; i < nodes; ++i) {
        const Node& a = zones->set.nodes[zone->bspRoot + i];
        const Node& b = zones->set.nodes[twin->bspRoot + i];
        EXPECT_EQ(std::tie(a.ox, a.oy, a.dx, a.dy), std::tie(b.ox, b.oy, b.dx, b.dy));
        // Compared by sign only, because the twin's nodes sit at other indexes of the shared
        // array.
        EXPECT_EQ(a.front < 0, b.front < 0);
    }
    // Steps of 37 from -55 start outside the U and end past its far side. They never land on 0,
    // 300, 600 or 900, so no sample lies on an edge, where inside would be ambiguous.
    for (float y = -55; y < 1000; y += 37) {
        for (float x = -55; x < 1000; x += 37) {
            bool inside = BruteInside(kU, x, y);
            ASSERT_EQ(ZnZonePointInside(&zones->set, zone, x, y), inside) << x << "," << y;
            for (float radius : {10.0f, 80.0f}) {
                bool disc = ZnZoneDiscInside(&zones->set, zone, x, y, radius);
                bool brute = inside && DistanceToEdges(kU, x, y) >= radius;
                // The disc test may refuse a disc that fits, but must not accept one that reaches
                // over an edge. The check after the loops makes sure that it does accept one with
                // ample room.
                if (disc) {
                    ASSERT_TRUE(brute) << x << "," << y << " r " << radius;
                }
                if (!brute) {
                    ASSERT_FALSE(disc) << x << "," << y << " r " << radius;
                }
            }
            const float from[2] = {x, y}, to[2] = {x + 171.3f, y + 61.7f};
            bool touches = false, entirely = true;
            // 257 samples about 0.7 units apart stand for the segment. Flag 1 means that some of
            // it is inside and flag 2 that all of it is, so outside, crossing and inside give 0, 1
            // and 3.
            for (int i = 0; i <= 256; ++i) {
                bool in = BruteInside(kU, x + 171.3f * (float)i / 256, y + 61.7f * (float)i / 256);
                touches = touches || in;
                entirely = entirely && in;
            }
            unsigned flags = ZnZoneClassifySegment(&zones->set, zone, from, to);
            ASSERT_EQ(flags, (touches ? 1u : 0u) | (entirely ? 2u : 0u)) << x << "," << y;
        }
    }
    EXPECT_TRUE(ZnZoneDiscInside(&zones->set, zone, 150, 150, 50));
}

TEST_F(ZoneTreeTest, CoverageCodesAndQueries) {
    Zone* square = Make({{96, 96}, {96, 864}, {864, 864}, {864, 96}});
    // Coverage cells are 192 wide, so 864 falls in cell 4 and five columns are touched. The width
    // is rounded up to 8 because a row takes whole bytes of four cells.
    EXPECT_EQ(std::vector<int32_t>(square->cellRect, square->cellRect + 4), (std::vector<int32_t>{0, 0, 8, 5}));
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            // 3 is wholly inside, 1 partly and 0 outside. Cells 1 to 3 span 192 to 768, within the
            // square's 96 to 864; columns 5 to 7 are padding.
            unsigned expected = x > 4 ? 0 : (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 3 : 1;
            EXPECT_EQ(Code(square, x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(ZnZoneCoverage(&zones->set, square, 1, 2, 2), 3u);
    EXPECT_EQ(ZnZoneCoverage(&zones->set, square, 0, 4, 5), 3u); // half a coverage cell
    // A level-2 cell covers 2 × 2 coverage cells, here a mix of 1 and 3, which gives 1. The query
    // after it covers columns 6 and 7, which are 0.
    EXPECT_EQ(ZnZoneCoverage(&zones->set, square, 2, 0, 0), 1u);
    EXPECT_EQ(ZnZoneCoverage(&zones->set, square, 2, 3, 0), 0u);
    EXPECT_EQ(ZnZoneCoverage(&zones->set, square, 1, 20, 20), 0u);
    // Smaller than a coverage cell and touching none of its edges: nothing grows.
    Zone* speck = Make({{20, 20}, {20, 60}, {60, 60}, {60, 20}});
    EXPECT_EQ(Code(speck, 0, 0), 0u);
    // A query that reaches past the cell rectangle is never wholly inside.
    const int32_t cells[4] = {0, 0, 4, 1};
    // The offset is read before the byte is added, so it points at that byte: four cells of code
    // 3. The outline is just the first three vertices of kU.
    Zone* given = ZnZoneCreate(&zones->set, nullptr, 3, &kU[0].first, 0, 0, zones->set.coverage.Count(), cells);
    zones->set.coverage.Add(0xFF);
    EXPECT_EQ(ZnZoneCoverage(&zones->set, given, 1, 1, 0), 3u);
    // Takes in columns 2 and 3 of rows 0 and 1, and row 1 is outside the rectangle, so the 3s of
    // row 0 come down to 1.
    EXPECT_EQ(ZnZoneCoverage(&zones->set, given, 2, 1, 0), 1u);
}

} // namespace
