// Line of sight: the chunk's import and its refusals, the tree build's filing of placements, and line queries
// against cube solids.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <new>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/Props/PrLocal.h"
#include "Engine/Map/Sight/StFixture.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Support/LogCapture.h"

using namespace IStSight;

namespace {

const uint32_t kGuid[4] = {1, 2, 3, 4};
// Four cells of 3072 units around the origin, so that tests can place things on either side of 0.
const float kRect[4] = {-3072, -3072, 3072, 3072};

void Fill(TArray<uint8_t>* out, const MapBytes& bytes) {
    if (!bytes.empty()) out->AddBytes(bytes.data(), (unsigned)bytes.size());
}

// Wraps three hand-made sections in a chunk without looking at their contents, which lets the
// import tests feed in broken ones.
MapBytes Chunk(const MapBytes& tree, const MapBytes& placements, const MapBytes& models) {
    TArray<uint8_t> sections[3], buffer;
    Fill(&sections[0], tree);
    Fill(&sections[1], placements);
    Fill(&sections[2], models);
    StWriteChunk(sections[0], sections[1], sections[2], &buffer);
    return MapBytes(buffer.Ptr(), buffer.Ptr() + buffer.Count());
}

// Returns null when the chunk is refused; otherwise the caller owns the result and must destroy
// it.
StSight* Import(const MapBytes& chunk) {
    return StImport(kGuid, kRect, (unsigned)chunk.size(), chunk.data());
}

// Cubes of solids placed by a builder, written and imported as the map would.
class StTest : public ::testing::Test {
protected:
    void TearDown() override { StDestroy(m_sight); }

    StModel* Cube(const char16_t* name, uint32_t flags) { return StFixtureCube(&m_builder, name, flags); }
    void Place(StModel* model, Vec3 position, float scale = 1, uint32_t id = ST_NONE) {
        StBuildPlacement* placement = m_builder.placements.Push();
        *placement = {};
        // The build writes the placement's final index here, and ST_NONE marks it as not yet
        // numbered.
        placement->index = ST_NONE;
        placement->model = model;
        placement->position = position;
        placement->forward = {0, 1, 0};
        placement->up = {0, 0, -1};
        placement->scale = scale;
        // The id is what StSetState looks for. Placements left at ST_NONE are not addressed by the
        // states the tests set.
        placement->id = id;
    }
    void Build() {
        TArray<uint8_t> tree, placements, models;
        StBuildSections(&m_builder, kRect, &tree, &placements, &models);
        // Keeps the raw tree section as well, because the node helpers below read its bytes
        // directly and not the imported form.
        m_tree.assign(tree.Ptr(), tree.Ptr() + tree.Count());
        TArray<uint8_t> chunk;
        StWriteChunk(tree, placements, models, &chunk);
        m_chunk.assign(chunk.Ptr(), chunk.Ptr() + chunk.Count());
        m_sight = Import(m_chunk);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_sight);
    }
    // The placement indices of the node at the byte offset, and its children.
    std::vector<uint32_t> NodePlacements(uint32_t offset) const {
        std::vector<uint32_t> out;
        // A node starts with three child offsets of four bytes, then the number of placements at
        // byte 12 and their indices from byte 16 on, all little-endian.
        for (uint32_t i = 0; i < ReadLe32(&m_tree[offset + 12]); ++i)
            out.push_back(ReadLe32(&m_tree[offset + 16 + 4 * i]));
        return out;
    }
    // Offset 0 is the root, which can't be anyone's child, so 0 doubles as the sign for no child.
    uint32_t Child(uint32_t offset, unsigned which) const { return ReadLe32(&m_tree[offset + 4 * which]); }
    int Trace(Vec3 from, Vec3 to, unsigned mask = 0, float radius = 0) {
        // Starts from -1, a value no query produces, so a fraction that was not written can be
        // told from a real one.
        m_fraction = -1;
        return StTraceLine(m_sight, from, to, mask, &m_fraction, radius);
    }

    StBuilder m_builder;
    StSight* m_sight = nullptr;
    MapBytes m_chunk, m_tree;
    float m_fraction = -1;
};

TEST(StImportTest, BadChunksAreRefused) {
    MapBytes node = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}; // one index: 0
    // One placement takes 56 bytes. Being all zero, it refers to the model at offset 0.
    MapBytes placement(56, 0);
    // The last of the four words is the solid's number of planes, and the 16 bytes added below are
    // that one plane.
    MapBytes model = {1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0};
    model.resize(model.size() + 16, 0);
    MapBytes noPlanes = {1, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    MapBytes selfChild = node;
    selfChild[0] = 0; // child 0 means none; point child 2 at the node itself
    selfChild[4] = 0;
    // Both children of the root point at offset 20, so the walk comes to that node twice.
    MapBytes backChild = {20, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The node at offset 20: sixteen zero bytes, which is a full node with no children and no
    // placements. Nothing but the double reference is wrong.
    backChild.insert(backChild.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    MapBytes badVersion = Chunk({}, {}, {});
    badVersion[4] = 3;
    MapBytes noEnd = Chunk({}, {}, {});
    noEnd.resize(noEnd.size() - 5);
    MapBytes overlong = Chunk(node, placement, model);
    // The tree is 20 bytes long and all three sections together 108, so a length of 200 runs past
    // the end of the chunk.
    overlong[9] = 200; // the tree section's length
    struct Case {
        const char* what;
        MapBytes chunk;
    } cases[] = {
        {"57-byte placement section", Chunk({}, MapBytes(57, 0), model)},
        {"bad version", badVersion},
        {"no end section", noEnd},
        {"overlong section", overlong},
        {"model offset past the models", Chunk(node, placement, {})},
        {"solid without planes", Chunk(node, placement, noPlanes)},
        {"index past the placements", Chunk(node, {}, model)},
        {"node reached twice", Chunk(backChild, {}, {})},
        {"short node", Chunk(MapBytes(12, 0), {}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Import(c.chunk));
    }
    // The same three sections unaltered are accepted, which shows that the refusals above come
    // from what each case changed.
    StSight* sight = Import(Chunk(node, placement, model));
    ASSERT_TRUE(sight);
    StDestroy(sight);
}

TEST(StImportTest, AnEmptyTreeBlocksNothing) {
    // A newly created sight and one imported from empty sections must behave alike.
    StSight* sights[] = {StCreate(kGuid, kRect), Import(Chunk({}, {}, {}))};
    for (StSight* sight : sights) {
        ASSERT_TRUE(sight);
        float fraction = 7;
        EXPECT_EQ(StTraceLine(sight, {-100, 0, 0}, {100, 0, 0}, 0, &fraction, 0), 0);
        // With no tree at all the fraction is not touched. A miss in a tree that has nodes sets it
        // to 1 instead, as the clipping test shows.
        EXPECT_EQ(fraction, 7);
        // Setting the state of an id that no placement has must be harmless, also when there are
        // no placements.
        StSetState(sight, 5, 1);
        StDestroy(sight);
    }
}

TEST_F(StTest, SegmentsAreClippedAgainstSolids) {
    Place(Cube(u"box.mdl", 8), {0, 0, 0}, 10);
    Build();
    EXPECT_EQ(Trace({-100, 0, 0}, {100, 0, 0}), 1);
    // Scale 10 makes the cube reach from -10 to 10. The line meets it at x = -10, after 90 of its
    // 200 units: 0.45.
    EXPECT_NEAR(m_fraction, 0.45f, 1e-5f);
    EXPECT_EQ(Trace({-100, 20, 0}, {100, 20, 0}), 0);
    EXPECT_EQ(m_fraction, 1);
    // The line passes at y = 20, clear of the face at 10, but a radius of 15 moves that face out
    // to 25.
    EXPECT_EQ(Trace({-100, 20, 0}, {100, 20, 0}, 0, 15), 1); // grown by the radius
    // A start inside: open without a radius, blocked at once with one.
    EXPECT_EQ(Trace({0, 0, 0}, {100, 0, 0}), 0);
    EXPECT_EQ(Trace({0, 0, 0}, {100, 0, 0}, 0, 1), 1);
    EXPECT_EQ(m_fraction, 0);
}

TEST_F(StTest, StatesAndClassesChooseTheSolids) {
    // The flags join a class with the states the solid blocks in: 0x9 is class 8 with bit 1, and
    // 0xA is class 8 with bit 2.
    Place(Cube(u"door1.mdl", 0x9), {-1000, 0, 0}, 10, 11); // blocks in state 1
    Place(Cube(u"door2.mdl", 0xA), {1000, 0, 0}, 10, 12);  // blocks in state 2
    Place(Cube(u"low.mdl", 0x4), {0, 1000, 0}, 10);        // class 4
    Build();
    Vec3 a1 = {-1100, 0, 0}, b1 = {-900, 0, 0}, a2 = {900, 0, 0}, b2 = {1100, 0, 0};
    struct Case {
        uint32_t id, state;
        int blocked1, blocked2;
    } cases[] = {
        {11, 0, 0, 0}, {11, 1, 1, 0}, {11, 2, 0, 0}, {12, 2, 0, 1}, {12, 1, 0, 0}, {99, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.state);
        // Both doors go back to state 0 first, so no case depends on the one before it. The case
        // with id 99 then shows that an unknown id moves neither door.
        StSetState(m_sight, 11, 0);
        StSetState(m_sight, 12, 0);
        StSetState(m_sight, c.id, c.state);
        EXPECT_EQ(Trace(a1, b1), c.blocked1);
        EXPECT_EQ(Trace(a2, b2), c.blocked2);
    }
    Vec3 a = {0, 900, 0}, b = {0, 1100, 0};
    EXPECT_EQ(Trace(a, b, 4), 1);
    EXPECT_EQ(Trace(a, b, 8), 0);
    // A mask of 0 does not mean every class: it finds the class 8 doors above but not this class 4
    // solid.
    EXPECT_EQ(Trace(a, b, 0), 0);
    StSetState(m_sight, 11, 1);
    // The door is in its blocking state, but the mask asks for class 4 only, so both class and
    // state have to match.
    EXPECT_EQ(Trace(a1, b1, 4), 0);
}

TEST_F(StTest, SmallPlacementsSinkAndLargeOnesStay) {
    StModel* cube = Cube(u"cube.mdl", 8);
    for (float x : {-2000.0f, -1000.0f, 1000.0f, 2000.0f, -2500.0f})
        Place(cube, {x, 500, 0}, 10);
    Build();
    // Five placements are still few enough for one node, so the root is not split and has no
    // children.
    EXPECT_EQ(NodePlacements(0).size(), 5u); // five stay in the root
    EXPECT_EQ(Child(0, 0), 0u);

    // Releases the first sight by hand, because Build overwrites the pointer without destroying
    // what it held.
    StTest::TearDown();
    m_sight = nullptr;
    for (unsigned i = 0; i < m_builder.placements.Count(); ++i)
        m_builder.placements[i].index = ST_NONE;
    // The first build left the model's offset into its own section here. It is cleared so that the
    // second build writes the model again.
    cube->byteOffset = ST_NONE;
    Place(cube, {0, -500, 0}, 10); // the sixth splits the root; it straddles the split at x = 0
    // Scaled by 2000 it is 4000 units wide, about 16 of the root's 37.7 million square units, and
    // stays in the root instead of sinking into both halves.
    Place(cube, {0, 0, 0}, 2000);  // more than a quarter of the root
    Build();
    // Five placements came first, so entries 5 and 6 are the two just added. Their index in the
    // chunk is whatever the build gave them, hence the lookup.
    uint32_t straddler = m_builder.placements[5].index, large = m_builder.placements[6].index;
    EXPECT_EQ(NodePlacements(0), std::vector<uint32_t>{large});
    uint32_t first = Child(0, 0), second = Child(0, 1);
    ASSERT_TRUE(first && second);
    auto has = [this](uint32_t node, uint32_t index) {
        std::vector<uint32_t> list = NodePlacements(node);
        return std::find(list.begin(), list.end(), index) != list.end();
    };
    EXPECT_TRUE(has(first, straddler) && has(second, straddler));
    // A line through the straddler meets it in both halves and clips it once: the first query's mark stays.
    EXPECT_EQ(Trace({-100, -500, -5}, {100, -500, -5}, 0), 1);
    EXPECT_EQ(m_sight->marks[straddler], m_sight->queryCounter);
    // The large cube surrounds the whole line, and a start inside is open without a radius. The
    // 0.45 is therefore the small cube's face at x = -10.
    EXPECT_NEAR(m_fraction, 0.45f, 1e-5f);
}

TEST(StBloatTest, TheStrippedChunkExpandsAndTheMapAnswersDistances) {
    MapBloatState state = {};
    state.params = {-3072, -3072, 3072, 3072, 0, {}};
    // A header and the end mark with no sections between them: the expansion has to supply the
    // tree, placements and models itself.
    const uint8_t stripped[] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255};
    TArray<uint8_t> out;
    ASSERT_EQ(StBloat(&state, sizeof stripped, stripped, nullptr, nullptr, &out), 1);
    StSight* sight = StImport(kGuid, kRect, out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    StDestroy(sight);
    // Emptied so that the failing call below starts with a clear output array.
    out.Free();
    // Eight bytes leave out the end mark, and the expansion refuses the chunk by returning 0.
    EXPECT_EQ(StBloat(&state, 8, stripped, nullptr, nullptr, &out), 0);

    // The map's trace turns the fraction into a distance along the line.
    StBuilder builder;
    StModel* model = StFixtureCube(&builder, u"rock.mdl", 8);
    StBuildPlacement* placement = builder.placements.Push();
    *placement = {ST_NONE, model, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, 10, ST_NONE, {}, {}};
    TArray<uint8_t> tree, placements, models, chunk;
    StBuildSections(&builder, kRect, &tree, &placements, &models);
    StWriteChunk(tree, placements, models, &chunk);
    MapBytes file = MapFileWriter::Client().Chunk(MAP_CHUNK_SIGHT, MapBytes(chunk.Ptr(), chunk.Term())).Save();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    CMap* map = MapDataLoad(MAP_TYPE_CLIENT, u"sight.map", (unsigned)file.size(), file.data(), &progress);
    progress.m_tasks.Free();
    ASSERT_TRUE(map && map->sight);
    // MapTraceSight takes no map as an argument; it finds the current one through this slot.
    PropSet(PROP_SLOT_MAP, map);
    float distance = 200;
    EXPECT_TRUE(MapTraceSight({-100, 0, 0}, {100, 0, 0}, 0, &distance, 0));
    // The fraction 0.45 times the line's length of 200.
    EXPECT_NEAR(distance, 90, 1e-3);
    EXPECT_FALSE(MapTraceSight({-100, 50, 0}, {100, 50, 0}, 0, &distance, 0));
    // The slot is cleared before the map is destroyed, so that it never refers to a freed map.
    PropSet(PROP_SLOT_MAP, nullptr);
    MapDataDestroy(map);
}

// The props' models give their solids through their collision files; skipped props and models without a file
// are left out.
TEST(StBuildTest, PropsWithSolidModelsBlock) {
    ModelFixtureWriter writer;
    FixtureBytes solids;
    for (uint32_t word : {1u, 1u, 4u, 6u}) // version, one solid of kind 4 (class 8), six planes
        FixturePut32(&solids, word);
    for (unsigned axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            // A plane is a normal and a distance. With -1 as the distance each face lies one unit
            // from the origin, the same cube as the fixture's.
            float plane[4] = {0, 0, 0, -1};
            plane[axis] = sign;
            for (float value : plane)
                FixturePut32(&solids, std::bit_cast<uint32_t>(value));
        }
    }
    const uint32_t fileId = 0x4321;
    writer.WriteStream(fileId, MODEL_STREAM_COLLISION,
                       FixtureContainer(MODEL_FILE_TYPE, {{MODEL_CHUNK_SOLIDS, solids}}));
    // The name is derived from the file id, which is how the props' model leads to the collision
    // stream written above.
    std::u16string cube = ModelFixtureWriter::Name(fileId);
    Props* props = PrCreate(kRect);
    PrCreateProp(props, 0, cube.c_str(), {0, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 10, 0, 0, 0});
    // The flag 0x80 marks a prop to be skipped. It uses the same solid model as the first, so only
    // the flag can keep it out.
    PrCreateProp(props, 1, cube.c_str(), {0, {0, 500, 0}, {0, 0, -1}, {0, 1, 0}, 10, 0, 0x80, 0});
    PrCreateProp(props, 2, u"missing.mdl", {0, {0, -500, 0}, {0, 0, -1}, {0, 1, 0}, 10, 0, 0, 0});
    MapBloatState state = {};
    state.params = {kRect[0], kRect[1], kRect[2], kRect[3], 0, {}};
    const uint8_t stripped[] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 255};
    TArray<uint8_t> out;
    CLogCapture log;
    ASSERT_EQ(StBloat(&state, sizeof stripped, stripped, props, nullptr, &out), 1);
    // The props can go before the import, because the expanded chunk holds everything the sight
    // needs.
    PrDestroy(props);
    StSight* sight = StImport(kGuid, kRect, out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    // Of the three props only the first remains: the second is skipped and the third has no
    // collision file.
    EXPECT_EQ(sight->data.placements.Count(), 1u);
    float fraction = 2;
    EXPECT_EQ(StTraceLine(sight, {-100, 0, 0}, {100, 0, 0}, 0, &fraction, 0), 1);
    EXPECT_NEAR(fraction, 0.45f, 1e-5f);
    // The line runs straight through the place of the skipped prop and still finds it open.
    EXPECT_EQ(StTraceLine(sight, {-100, 500, 0}, {100, 500, 0}, 0, &fraction, 0), 0);
    StDestroy(sight);
}

} // namespace
