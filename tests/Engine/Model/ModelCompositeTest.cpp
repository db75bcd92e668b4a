#include <cstring>
#include <deque>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace ModelCompositeTests {

constexpr uint32_t SIGNATURE = 7, VIS_SIGNATURE = 9, CLASS = 0x100;
constexpr uint32_t SKELETON_ID = 0x2AC58;
constexpr uint32_t POINT_A = 0xA1, POINT_B = 0xA2;
constexpr uint32_t FORMAT = MODEL_VERTEX_POSITION | MODEL_VERTEX_GROUP | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0;
constexpr unsigned STRIDE = 36;
constexpr uint32_t NO_SLOT = 0x10000000;

// Six transforms (the low byte names the parent, from 1): 0 the root; 1 under 0 with the siblings 2 and 3; 4
// under 0 with 5 under it. Action points A on 4 and B on 5; two visibility tracks.
FixtureModel Skeleton() {
    FixtureModel model;
    model.hasGeometry = false;
    FixtureSkeleton& s = model.skeleton;
    s.extraFlags = 0x1;
    s.modelSignature = SIGNATURE;
    s.visSignature = VIS_SIGNATURE;
    s.bones.resize(6);
    const uint32_t parents[6] = {0, 1, 2, 2, 1, 5};
    for (unsigned b = 0; b < 6; ++b)
        s.bones[b].flags = parents[b];
    s.actionPoints = 2;
    s.actionPointIds = {POINT_A, POINT_B};
    s.actionPointTransforms = {4, 5};
    s.actionPointTracks = {0, 2};
    FixtureBytes track = FixtureKeyTrack(12, 4, {0, 10}, 0);
    s.tables[MODEL_SKEL_TABLE_VIS_TRACKS] = {track, track};
    return model;
}

// A part of one triangle skinned to the bone, drawn with one material of the texture.
FixtureModel Part(uint32_t bone, float x, uint32_t signature = SIGNATURE) {
    FixtureModel model;
    model.hasSkeleton = false;
    model.texPaths = {u"t.dds"};
    FixtureGeometry& g = model.geometry;
    g.skeletonSignature = signature;
    g.visSignature = VIS_SIGNATURE;
    g.classFlags = CLASS;
    g.layered = {FixtureLayeredMtl{}};
    FixtureGeoset geoset;
    geoset.format = FORMAT;
    geoset.vertexCount = 3;
    geoset.indices[0] = {0, 1, 2};
    geoset.bones = {bone};
    for (unsigned v = 0; v < 3; ++v) {
        float words[9] = {x + (float)v, (float)v, 0, 0, 0, 0, 1, 0.25f * (float)v, 0};
        FixtureBytes bytes(STRIDE);
        memcpy(bytes.data(), words, STRIDE);
        geoset.vertices.insert(geoset.vertices.end(), bytes.begin(), bytes.end());
    }
    g.geosets = {geoset};
    return model;
}

class ModelCompositeTest : public ModelInstanceTest {
protected:
    void SetUp() override {
        ModelInstanceTest::SetUp();
        WriteSkeleton(Skeleton());
    }
    void TearDown() override {
        for (ModelGeometry* held : m_held)
            ModelFileDataRelease(held, false);
        ModelInstanceTest::TearDown();
    }

    void WriteSkeleton(const FixtureModel& skeleton) { m_writer.WriteExpanded(SKELETON_ID, skeleton); }
    HModel Composite(uint32_t flags = 0) {
        return ModelCreateFromSkeleton(ModelFixtureWriter::Name(SKELETON_ID).c_str(), {0, 0, 0}, flags, nullptr);
    }
    // Written loose; its name.
    const char16_t* Write(const char* name, const FixtureModel& part) {
        m_names.push_back(m_writer.WriteLoose(name, FixtureExpandedMain(part)));
        return m_names.back().c_str();
    }
    // Loaded and held, so that combining finds this record with the visibility objects given it: per track
    // (from 1) its pairs of kind and index.
    void SetTracks(const char16_t* name, const std::vector<std::vector<uint32_t>>& tracks) {
        ModelGeometry* geometry;
        ModelFileLoad(name, &geometry, nullptr, nullptr);
        ModelFileDataAddRef(geometry);
        m_held.push_back(geometry);
        SetVisibilityObjects(geometry, tracks);
    }
    std::vector<uint32_t> Set(HModel model, const std::vector<const char16_t*>& names) {
        std::vector<uint32_t> results(names.size(), 0xDEAD);
        ModelSetGeometry(model, (unsigned)names.size(), names.data(), results.data());
        return results;
    }
    // A track's objects as pairs of kind and index.
    static std::vector<uint32_t> Objects(const ModelGeometry* geometry, uint32_t track) {
        const uint8_t* list = geometry->m_visObjects.records[track - 1];
        std::vector<uint32_t> pairs;
        for (uint32_t k = 0; k < 2 * ReadLe32(list); ++k)
            pairs.push_back(ReadLe32(list + 4 + 4 * k));
        return pairs;
    }

    std::deque<std::u16string> m_names; // their strings stay where they are
    std::vector<ModelGeometry*> m_held;
};

// A file for another skeleton gives 0 and adds nothing; parts drawn alike share a geoset until a visibility
// track parts them, and the geometry's track lists name what each track shows.
TEST_F(ModelCompositeTest, FilesCombineByMaterialAndTrack) {
    const char16_t* a = Write("a.mdl", Part(2, 0));
    const char16_t* other = Write("other.mdl", Part(2, 10, SIGNATURE + 1));
    const char16_t* b = Write("b.mdl", Part(3, 20));
    HModel model = Composite();
    EXPECT_EQ(Set(model, {a, other, b}), (std::vector<uint32_t>{CLASS, 0, CLASS}));
    const ModelGeometry* geometry = Of(model)->m_geom;
    ASSERT_EQ(geometry->m_geoCount, 1u);
    EXPECT_EQ(geometry->m_geoHdrs[0].vertexCount, 6u);
    EXPECT_TRUE(Of(model)->Loaded());

    SetTracks(b, {{MODEL_VIS_GEOSET, 0}});
    Set(model, {a, b});
    ASSERT_EQ(geometry->m_geoCount, 2u);
    ASSERT_EQ(geometry->m_visObjects.count, 2u);
    EXPECT_EQ(Objects(geometry, 1), (std::vector<uint32_t>{MODEL_VIS_GEOSET, 1}));
    EXPECT_EQ(Objects(geometry, 2), (std::vector<uint32_t>{MODEL_VIS_ACTION_POINT, 1})); // B, after A
    HandleClose(model);
}

// Transforms nothing uses are dropped, their ancestors and the holders of action points kept, and the kept
// ones get pop counts of their own; the geoset is skinned to its bone's new number.
TEST_F(ModelCompositeTest, UnusedTransformsAreDropped) {
    const char16_t* part = Write("a.mdl", Part(2, 0));
    HModel model = Composite();
    Set(model, {part});
    const ModelSkeleton* skeleton = Of(model)->m_skel;
    ASSERT_EQ(skeleton->m_geoAnimCount, 5u); // 3 goes; 1 stays as 2's parent
    std::vector<uint32_t> flags;
    for (uint32_t t = 0; t < 5; ++t)
        flags.push_back(skeleton->m_bones[t].flags);
    EXPECT_EQ(flags, (std::vector<uint32_t>{NO_SLOT, NO_SLOT, 0, NO_SLOT | 2 | 1 << 8, NO_SLOT | 1 << 8}));
    EXPECT_EQ(skeleton->m_lastPopCount, 3u);
    EXPECT_EQ(Of(model)->m_geom->m_geoHdrs[0].bones[0], 0u);
    EXPECT_EQ(Of(model)->m_geom->m_groupCount, 1u);
    ASSERT_EQ(skeleton->m_actionPointCount, 2u);
    EXPECT_EQ(ReadLe32(skeleton->m_actionPoints + 24 + 16), 4u); // B's transform, renumbered

    // The same list again starts from the loaded skeleton.
    Set(model, {part});
    EXPECT_EQ(skeleton->m_geoAnimCount, 5u);
    EXPECT_EQ(skeleton->m_actionPointCount, 2u);
    EXPECT_EQ(Of(model)->m_geom->m_geoCount, 1u);
    HandleClose(model);
}

// Creation flag 0x1 leaves the skeleton's action points out; cloud emitters get action points of id 0 on the
// transforms their files name.
TEST_F(ModelCompositeTest, EmittersTakeActionPointsOfTheirOwn) {
    FixtureModel cloudy = Part(2, 0);
    cloudy.geometry.clouds = {FixtureCloud{-1, 0, {5}}};
    const char16_t* part = Write("a.mdl", cloudy);
    HModel model = Composite(MODEL_FLAG_NO_SLOT_TEXTURES);
    Set(model, {part});
    const ModelSkeleton* skeleton = Of(model)->m_skel;
    const ModelGeometry* geometry = Of(model)->m_geom;
    ASSERT_EQ(skeleton->m_actionPointCount, 1u);
    EXPECT_EQ(ReadLe32(skeleton->m_actionPoints), 0u);
    EXPECT_EQ(skeleton->m_geoAnimCount, 5u); // 0, 1, 2 for the geoset; 4, 5 for the emitter
    ASSERT_EQ(geometry->m_emitterCount, 1u);
    EXPECT_EQ(ReadLe32(geometry->m_emitters + 16), 0u);
    EXPECT_EQ(Of(model)->m_clouds.Count(), 1u);
    HandleClose(model);
}

// Emitters follow the bone pass's order of action points past 255 too: E on transform 12 gets point 301, whose
// low byte (45) would put it before F's point 100 on transform 3 (25 points on each transform before).
TEST_F(ModelCompositeTest, EmittersFollowTheWholeActionPointIndex) {
    FixtureModel skeleton = Skeleton();
    FixtureSkeleton& s = skeleton.skeleton;
    s.bones.resize(13);
    for (unsigned b = 0; b < 13; ++b)
        s.bones[b].flags = b ? 1 : 0;
    s.actionPoints = 300;
    s.actionPointIds.clear();
    s.actionPointTransforms.clear();
    s.actionPointTracks.clear();
    for (uint32_t k = 0; k < 300; ++k)
        s.actionPointTransforms.push_back(k / 25);
    WriteSkeleton(skeleton);
    FixtureModel cloudy = Part(0, 0);
    cloudy.geometry.clouds = {FixtureCloud{-1, 0, {12, 3}}};
    const char16_t* part = Write("a.mdl", cloudy);
    HModel model = Composite();
    Set(model, {part});
    const ModelGeometry* geometry = Of(model)->m_geom;
    EXPECT_EQ(geometry->m_emitterCount, 2u);
    EXPECT_EQ(ReadLe32(geometry->m_emitters + 16), 100u);
    EXPECT_EQ(ReadLe32(geometry->m_emitters + 80 + 16), 301u);
    HandleClose(model);
}

// A child at an action point whose id remains stays linked; at one that vanished it is released.
TEST_F(ModelCompositeTest, ChildrenFollowTheirActionPoints) {
    const char16_t* part = Write("a.mdl", Part(2, 0));
    HModel child = Create(DrawnModel(), 0, 0x2AC60);
    for (uint32_t flags : {0u, (uint32_t)MODEL_FLAG_NO_SLOT_TEXTURES}) {
        HModel model = Composite(flags);
        ModelLink(model, POINT_B, child, 0);
        Set(model, {part});
        bool kept = !flags;
        EXPECT_EQ((Of(child)->m_flags & MODEL_FLAG_LINKED) != 0, kept) << flags;
        ModelActionPoint* slot = Of(model)->FindActionPoint(POINT_B);
        EXPECT_EQ(slot && slot->children.Count() == 1, kept) << flags;
        HandleClose(model);
    }
    HandleClose(child);
}

// Without content in every file, without a valid skeleton, or when the skeleton cannot hold the parts, the model
// shows the placeholder.
TEST_F(ModelCompositeTest, NothingToCombineLeavesThePlaceholder) {
    FixtureModel empty = Part(2, 0);
    empty.geometry.geosets.clear();
    const char16_t* part = Write("a.mdl", Part(2, 0));
    const char16_t* nothing = Write("empty.mdl", empty);
    HModel model = Composite();
    Set(model, {part, nothing});
    EXPECT_FALSE(Of(model)->Loaded());
    EXPECT_EQ(Of(model)->m_geom->m_geoCount, 0u);
    HandleClose(model);

    FixtureModel unsequenced = Skeleton();
    unsequenced.skeleton.sequences.clear();
    WriteSkeleton(unsequenced);
    model = Composite();
    Set(model, {part});
    EXPECT_FALSE(Of(model)->Loaded());
    HandleClose(model);

    // More action points on one transform than a transform's word counts: the combine gives up, logged.
    FixtureModel crowded = Skeleton();
    crowded.skeleton.actionPoints = 31;
    crowded.skeleton.actionPointTransforms.assign(31, 4);
    WriteSkeleton(crowded);
    CLogCapture log;
    model = Composite();
    EXPECT_EQ(Set(model, {part}), (std::vector<uint32_t>{0}));
    EXPECT_FALSE(Of(model)->Loaded());
    EXPECT_EQ(LinesWith(log.Lines(), u"action points on transform 4").size(), 1u);
    HandleClose(model);
}

// Visibility objects that cannot be combined refuse their file, never the program; the others still combine.
TEST_F(ModelCompositeTest, UncombinableVisibilityObjectsRefuseTheFile) {
    struct Case {
        uint32_t kind, index;
        const char16_t* logged;
    } cases[] = {{MODEL_VIS_LIGHT, 0, u"unsupported visobject"},
                 {MODEL_VIS_GEOSET_ALSO, 0, u"visibility object of kind 5"},
                 {MODEL_VIS_GEOSET, 1, u"visibility object beyond its parts 1"}};
    for (const Case& c : cases) {
        ModelFileTestReset();
        m_held.clear();
        const char16_t* good = Write("a.mdl", Part(2, 0));
        const char16_t* bad = Write("bad.mdl", Part(3, 0));
        SetTracks(bad, {{c.kind, c.index}});
        HModel model = Composite();
        CLogCapture log;
        EXPECT_EQ(Set(model, {good, bad}), (std::vector<uint32_t>{CLASS, 0})) << c.kind;
        EXPECT_EQ(LinesWith(log.Lines(), c.logged).size(), 1u) << c.kind;
        EXPECT_EQ(Of(model)->m_geom->m_geoHdrs[0].vertexCount, 3u);
        HandleClose(model);
        ModelFileDataRelease(m_held[0], false);
        m_held.clear();
    }
}

// A rebuild ends the sounds the previous build attached before it starts its own.
TEST_F(ModelCompositeTest, ARebuildEndsTheAttachedSounds) {
    FixtureModel skeleton = Skeleton();
    skeleton.soundPaths = {u"s.wav"};
    FixtureSoundEvent event;
    event.sequenceIndex = 0x10000;
    skeleton.skeleton.soundEvents = {event};
    WriteSkeleton(skeleton);
    const char16_t* part = Write("a.mdl", Part(2, 0));
    HModel model = Composite();
    Set(model, {part});
    Set(model, {part});
    EXPECT_EQ(Of(model)->m_attachedSounds.Count(), 1u);
    HandleClose(model);
}

} // namespace ModelCompositeTests
