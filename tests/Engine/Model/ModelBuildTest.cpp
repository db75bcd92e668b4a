/*
 * Checks what creating a model instance builds from its file and what is left once it is gone.
 * Each test writes a fixture, creates an instance and compares its record, reached through Of,
 * with the graphics model drawn for it, reached through Graphics. Instances of one file share the
 * file's geometry record, while each has a graphics model of its own. A file that cannot be used
 * still gives a working handle, to a placeholder. Sounds are checked through the call log, which
 * is cleared where earlier calls would mix in.
 */
#include <cmath>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace {

// Takes any kind of handle as a plain pointer, with the key for its kind, so that clouds, cloths,
// lightnings and streaks can be compared with the submodels in one loop.
HandleObject* Object(const void* handle, uint32_t key) {
    return HandleGetObject(handle, key);
}

// Two geosets (the second's three levels one list) and one of each effect part, each on a material of its own.
FixtureModel EveryPart() {
    FixtureModel model = MaterialModel({FixtureLayeredMtl{}, FixtureLayeredMtl{}, FixtureLayeredMtl{}}, 1);
    // Level 1 gets two triangles, 6 indices. Level 2 stays as the fan made it, and the submodel
    // test expects it to share the level 1 geoset.
    FixtureGeoset reduced = FixtureFan(3);
    reduced.indices[1] = {0, 1, 2, 0, 2, 3};
    model.geometry.geosets = {reduced, FixtureFan(2)};
    // The second number is the material: the cloud uses material 1, and the streak system below
    // uses material 2.
    model.geometry.clouds = {{-1, 1, {0}}};
    model.geometry.cloths = {FixtureCloth(4, 1)};
    model.geometry.lightnings = {{1, 1}};
    model.geometry.streakSystems = {{2, -1}};
    model.geometry.streakEmitters = {{0, 0, 0}};
    model.skeleton.actionPoints = 1;
    model.skeleton.bones[0].flags = 1 << 8;
    return model;
}

using ModelBuildTest = ModelInstanceTest;

TEST_F(ModelBuildTest, AFileWithNothingToDrawGetsThePlaceholder) {
    FixtureModel noSequences = DrawnModel();
    noSequences.skeleton.sequences.clear();
    const uint32_t white = 0xFFFFFFFF;
    HGrMaterial whiteMaterial = GrMaterialCreateColor(&white);
    // The expected placeholder is built here by the same graphics call that makes such shapes, so
    // the test compares against its counts, shader and flags instead of fixed numbers.
    HGrModel shape = GrBuildShapeModel({0, 0, 0}, 36, {-72, 0}, 4, whiteMaterial);
    // A reference into the shape's own submodel, so the shape has to stay open until the loop is
    // done.
    const GrSubmodel& expected = IGrModelResolve(shape)->m_submodel[0];
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing file" : "skeleton without sequences");
        HModel model = missing ? ModelCreate(ModelFixtureWriter::Name(0x7777).c_str(), {0, 0, 0}, 0, nullptr)
                               : Create(noSequences);
        EXPECT_FALSE(ModelIsLoaded(model));
        EXPECT_EQ(Of(model)->m_flags & MODEL_FLAG_LOADED, 0u);
        const GrModel* graphics = Graphics(model);
        ASSERT_EQ(graphics->m_submodel.Count(), 1u);
        EXPECT_EQ(IGrGeosetGetIndexCount(graphics->m_submodel[0].geoset), IGrGeosetGetIndexCount(expected.geoset));
        EXPECT_EQ(IGrGeosetGetVertexCount(graphics->m_submodel[0].geoset), IGrGeosetGetVertexCount(expected.geoset));
        EXPECT_EQ(graphics->m_submodel[0].shaderId, expected.shaderId);
        EXPECT_EQ(graphics->m_submodel[0].materialFlags, expected.materialFlags);
        // A placeholder answers every call.
        ModelSetOpacity(model, 10);
        // A placeholder has no action points, so asking for them leaves the array empty.
        TArray<Vec3> points;
        ModelGetActionPoints(model, 0, &points, nullptr);
        EXPECT_EQ(points.Count(), 0u);
        HandleClose(model);
    }
    HandleClose(shape);
    HandleClose(whiteMaterial);
}

TEST_F(ModelBuildTest, SubmodelsAreTheGeosetsThenTheEffectParts) {
    HModel model = Create(EveryPart());
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    const GrModel* graphics = Graphics(model);
    ASSERT_EQ(graphics->m_submodel.Count(), 6u);
    // The order in which the effect parts follow the geosets: cloud, cloth, lightning, streak.
    // With two geosets in front, part i is submodel 2 + i.
    const void* parts[4] = {instance->m_clouds[0].cloud, instance->m_iCloths[0], instance->m_iLightnings[0],
                            instance->m_streaks[0]};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ((HandleObject*)graphics->m_submodel[2 + i].dynaset, Object(parts[i], GR_GEOMETRY_KEY)) << i;
    const unsigned materials[6] = {0, 0, 1, 0, 0, 2};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ((HandleObject*)graphics->m_submodel[i].material,
                  Object(instance->m_mtls[0]->mtls[materials[i]], GR_MATERIAL_KEY))
            << i;
        EXPECT_EQ(graphics->m_submodel[i].color, 0xFF66667Fu) << i;
    }
    // The tag is the file id, 0x2AC58 by default here, plus a fixed offset.
    EXPECT_EQ(graphics->m_tag, 0x2AC58u + 0xF0000000u);
    // Compared as a whole, so a new instance may have no state bit set other than level 1.
    EXPECT_EQ(instance->m_state, (uint32_t)MODEL_STATE_LOD_1);
    EXPECT_NE(instance->m_flags & MODEL_FLAG_ANIMATED, 0u); // the effect parts

    // Full detail, level 1 and level 2 of each geoset: the second's three are one graphics geoset.
    const HGrGeoset* levels = instance->m_geom->m_geosets;
    EXPECT_EQ(IGrGeosetResolve(levels[1]), IGrGeosetResolve(levels[3]));
    EXPECT_EQ(IGrGeosetResolve(levels[3]), IGrGeosetResolve(levels[5]));
    EXPECT_NE(IGrGeosetResolve(levels[0]), IGrGeosetResolve(levels[2]));
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetResolve(levels[2])), 6u);
    EXPECT_EQ(IGrGeosetResolve(levels[2]), IGrGeosetResolve(levels[4]));
    // A new instance starts by drawing full detail.
    EXPECT_EQ(graphics->m_submodel[1].geoset, IGrGeosetResolve(levels[1]));
    HandleClose(model);
}

TEST_F(ModelBuildTest, InstancesOfAFileShareItsGeosetsAndResolveItsReferencesOnce) {
    FixtureModel file = DrawnModel();
    // -1 in the file stands for a projected texture and is replaced at load by the number of a
    // real transform: 0 and 1 are the texture animations, 2 the identity and 3 the projection.
    file.geometry.layered[0].shaders[0].transform = -1; // projected
    file.skeleton.texAnims = {FixtureTexAnim{}, FixtureTexAnim{}};
    file.geometry.classFlags = 0x8000; // reserves the identity transform too
    HModel first = Create(file);
    // A reference into the geometry record that both instances share, so it sees whatever the
    // second Create does to it.
    ModelShader& layer = Of(first)->m_geom->m_shaders[0];
    EXPECT_EQ(layer.texTransform, 3); // after two texture animations and the identity
    EXPECT_NE(layer.texFlags & GR_TEXFLAG_TRANSFORM, 0u);
    // A mark that no real lookup gives. If the second instance resolved the references again, the
    // 99 would be overwritten.
    layer.texTransform = 99;
    HModel second = Create(file);
    EXPECT_EQ(Of(second)->m_geom, Of(first)->m_geom);
    EXPECT_EQ(layer.texTransform, 99);
    EXPECT_EQ(Graphics(second)->m_submodel[0].geoset, Graphics(first)->m_submodel[0].geoset);
    EXPECT_NE(Of(second)->m_grModel, Of(first)->m_grModel);

    // Identity at n = 2, the projection at n + 1.
    const TArray<GrMatrix>& local = Graphics(first)->m_localTransforms;
    ASSERT_EQ(local.Count(), 4u);
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // Maps the range -1 to 1 onto 0 to 1 with v running downwards: x = -1 gives u = 0, and y = 1
    // gives v = 0.
    const float projection[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_EQ(local[2].m[r][c], identity[r][c]) << r << c;
            EXPECT_EQ(local[3].m[r][c], projection[r][c]) << r << c;
        }
    HandleClose(first);
    HandleClose(second);
}

// The window is 100 up to but not including 300. The event at 300 is left for the next window,
// which starts there; if both took it, the sound would play twice.
TEST_F(ModelBuildTest, SequenceSoundsStartForEventsFromTheWindowStartToBeforeItsEnd) {
    FixtureModel file = DrawnModel();
    for (uint32_t time : {100u, 200u, 300u}) {
        FixtureSoundEvent event;
        event.time = time;
        // The distance repeats the time, so the last number in each logged call tells which event
        // it came from.
        event.distance = (float)time;
        file.skeleton.soundEvents.push_back(event);
    }
    file.soundPaths = {u"fx/step.wav"};
    for (uint32_t flags : {0u, (uint32_t)MODEL_FLAG_PRIORITY_SOUNDS}) {
        HModel model = Create(file, flags, 0x2AC58);
        CModel* record = Of(model);
        // Drops what creating the model may have logged, so that only the calls made by
        // SoundEventsFire are compared.
        CallLogClear();
        IModel::SoundEventsFire(record, &record->m_skel->m_sequences[0], 100, 300);
        // The priority flag of the model adds 0x2000 to the flags of each sound.
        std::string shown = flags ? "0x2801" : "0x801";
        EXPECT_EQ(CallsStarting("SndPlay3d"),
                  (std::vector<std::string>{"SndPlay3d fx/step.wav " + shown + " 0 0 0 100",
                                            "SndPlay3d fx/step.wav " + shown + " 0 0 0 200"}));
        EXPECT_EQ(record->m_sounds.Count(), 2u);
        HandleClose(model);
    }
}

TEST_F(ModelBuildTest, SoundsOutsideEverySequencePlayWhileTheModelLives) {
    FixtureModel file = DrawnModel();
    FixtureSoundEvent inSequence;
    FixtureSoundEvent attached;
    // An index that belongs to no sequence, so the sound starts with the model. The other event
    // keeps its sequence and must not be heard at creation.
    attached.sequenceIndex = 0x10000;
    attached.distance = 5;
    attached.offset[0] = 1;
    attached.offset[1] = 2;
    // Offsets are 16 bits wide and signed: -3 is stored as 65533 and must be read back as -3,
    // which gives 30 - 3 = 27 in the call below.
    attached.offset[2] = (uint16_t)-3;
    file.skeleton.soundEvents = {inSequence, attached};
    file.soundPaths = {u"fx/hum.wav"};

    HModel model = Create(file, 0, 0x2AC58, {10, 20, 30});
    EXPECT_EQ(CallsStarting("Snd"), std::vector<std::string>{"SndPlay3d fx/hum.wav 0x811 11 22 27 5"});
    EXPECT_NE(Of(model)->m_flags & MODEL_FLAG_SOUNDS_MOVED, 0u);
    HandleClose(model);

    CallLogClear();
    model = Create(file, MODEL_FLAG_NO_SOUNDS);
    EXPECT_EQ(CallsStarting("Snd"), std::vector<std::string>{});
    EXPECT_EQ(Of(model)->m_flags & MODEL_FLAG_SOUNDS_MOVED, 0u);
    HandleClose(model);

    // A loose model's relative sound names are beside it; absolute ones stay.
    for (const char16_t* name : {u"fx/hum.wav", u"/abs/hum.wav"}) {
        CallLogClear();
        file.soundPaths = {name};
        model = CreateLoose("models/m.mdl", file);
        std::vector<std::string> calls = CallsStarting("SndPlay3d");
        ASSERT_EQ(calls.size(), 1u);
        // Cuts the sound name out of the logged call: it begins after the 10 characters of the
        // function name and its space, and ends at the next space.
        std::string shown = calls[0].substr(10, calls[0].find(' ', 10) - 10);
        // The relative name must end in the model's folder and the sound path, 18 characters, and
        // have more in front, since the build folder comes first.
        if (name[0] == u'/')
            EXPECT_EQ(shown, "/abs/hum.wav");
        else
            EXPECT_TRUE(shown.size() > 18 && shown.compare(shown.size() - 18, 18, "/models/fx/hum.wav") == 0) << shown;
        HandleClose(model);
    }
}

TEST_F(ModelBuildTest, NothingAnInstanceMadeOutlivesItAndTheShutdown) {
    HModel model = Create(EveryPart());
    CModel* instance = Of(model);
    // Ids are noted while the objects live. After the shutdown the handles can no longer be used,
    // but an id can still be asked for.
    std::vector<std::pair<unsigned, uint32_t>> ids = {{DDI_ID_MODEL, Graphics(model)->GetId()}};
    for (const void* part : {(const void*)instance->m_clouds[0].cloud, (const void*)instance->m_iCloths[0]})
        ids.push_back({DDI_ID_DYNASET, static_cast<GrIdObject*>(Object(part, GR_GEOMETRY_KEY))->GetId()});
    // Two geosets at three levels. Levels that share a graphics geoset add the same id twice,
    // which does no harm.
    for (unsigned i = 0; i < 6; ++i)
        ids.push_back({DDI_ID_GEOSET, IGrGeosetResolve(instance->m_geom->m_geosets[i])->GetId()});
    // A preloaded file: its record and the instance it holds go at the shutdown too.
    m_writer.WriteExpanded(0x2AC59, DrawnModel());
    ModelPreload(ModelFixtureWriter::Name(0x2AC59).c_str());
    EXPECT_EQ(IModel::s_model.preloadCount, 1u);
    // The test gives up its own handle first, so whatever is still live after the shutdown was
    // kept by the engine.
    HandleClose(model);
    ModelShutdown();
    for (const auto& [type, id] : ids)
        EXPECT_FALSE(IGrIdIsLive(type, id)) << type << " " << id;
    EXPECT_FALSE(ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, ModelFixtureWriter::Name(0x2AC58).c_str()));
    EXPECT_EQ(IModel::s_model.preloadCount, 0u);
    // The lists of preloaded files and of idle materials must be empty too, as an entry left in
    // them would point to something already gone.
    EXPECT_EQ(IModel::s_model.preloadRecency.Head(), nullptr);
    EXPECT_EQ(IModelMaterial::s_mtl.idle.Head(), nullptr);
}

TEST_F(ModelBuildTest, DamagedMaterialIndicesGiveThePlaceholder) {
    FixtureModel file = DrawnModel();
    // The cloud asks for material 5, but the file has only one. One bad index turns the whole
    // model into a placeholder and is logged once.
    file.geometry.clouds = {{-1, 5, {0}}};
    file.skeleton.actionPoints = 1;
    file.skeleton.bones[0].flags = 1 << 8;
    CLogCapture log;
    HModel model = Create(file);
    EXPECT_FALSE(ModelIsLoaded(model));
    EXPECT_EQ(LinesWith(log.Lines(), u"material 5 of 1").size(), 1u);
    HandleClose(model);
}

TEST_F(ModelBuildTest, APermanentSpawnKeyLinksItsModelForGood) {
    FixtureModel child = DrawnModel();
    child.skeleton.linkPoint = 7;
    m_writer.WriteExpanded(0x2AC59, child);
    FixtureModel file = DrawnModelWithPoint(7);
    file.modelPaths = {ModelFixtureWriter::Name(0x2AC59)};
    // The time 0x7FFFFFFF marks a permanent key: the model is linked when the instance is created,
    // without any play time, and does not get the one-shot flag that a timed key gives.
    file.skeleton.spawnKeys = {{0x7FFFFFFF, 0, 0}};
    HModel model = Create(file);
    const TArray<CModel*>& children = Of(model)->m_actionPoints[0].children;
    ASSERT_EQ(children.Count(), 1u);
    EXPECT_EQ(children[0]->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT), MODEL_FLAG_LINKED);
    EXPECT_EQ(children[0]->GetRefCount(), 1); // the link's only
    HandleClose(model);

    // A file that spawns itself stops at the second level.
    file.modelPaths = {ModelFixtureWriter::Name(0x2AC5A)};
    CLogCapture log;
    model = Create(file, 0, 0x2AC5A);
    EXPECT_EQ(LinesWith(log.Lines(), u"spawns itself").size(), 1u);
    // Only the outer instance is left; the chain that was cut off leaves no live model behind.
    EXPECT_EQ(IModel::s_model.liveCount, 1u);
    HandleClose(model);
}

TEST_F(ModelBuildTest, CreationChecksItsNames) {
    // A null name is a mistake of the caller and stops the program, unlike a missing file, which
    // gives a placeholder.
    EXPECT_DEATH(ModelCreate(nullptr, {0, 0, 0}, 0, nullptr), "fileName");
    EXPECT_DEATH(ModelCreateFromSkeleton(nullptr, {0, 0, 0}, 0, nullptr), "skelFileName");
}

TEST_F(ModelBuildTest, ASkeletonModelIsAPlaceholderWithoutImpostorUntilItGetsGeometry) {
    m_writer.WriteExpanded(0x2AC58, DrawnModel());
    // The file holds geometry as well, but only its skeleton is taken.
    HModel model = ModelCreateFromSkeleton(ModelFixtureWriter::Name(0x2AC58).c_str(), {0, 0, 0}, 0, nullptr);
    CModel* instance = Of(model);
    EXPECT_FALSE(ModelIsLoaded(model));
    EXPECT_NE(instance->m_flags & MODEL_FLAG_NO_IMPOSTOR, 0u);
    // Even without geometry m_geom is set, to a record with an empty name, so it can be read
    // without a null check.
    EXPECT_EQ(*instance->m_geom->m_name, 0);
    EXPECT_NE(instance->m_skel->m_parent, nullptr);
    // The skeleton itself is loaded in full, with its sequence, although the model counts as not
    // loaded.
    EXPECT_EQ(instance->m_skel->m_seqCount, 1u);
    HandleClose(model);
}

} // namespace
