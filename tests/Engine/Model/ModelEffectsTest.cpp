/*
 * Builds small models with clouds, streaks, cloths, lightnings, sounds and animation tracks, and
 * checks what the instance makes of them at creation and in its update passes. Most tests change a
 * fixture file, create a model from it and read the graphics objects behind the instance. Some run
 * a single pass instead of the whole update; those that need world positions set the world matrix
 * to identity first. The bone pass walks the geometry's records with running cursors, so the order
 * of the records matters. The second group of tests covers visibility, colours, opacity and
 * material constants.
 */
#include <bit>

#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrLightningLocal.h"
#include "Engine/Gr/GrStreakLocal.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelInstanceTest.h"
#include "ModelTestMaterials.h"
#include "Support/LogCapture.h"

namespace ModelEffectsTest {

// One geoset on bone 0; bones 0 and 1 carry action points 0 and 1, which the effect parts sit on.
FixtureModel Effects() {
    FixtureModel model = DrawnModel();
    model.skeleton.actionPoints = 2;
    // The ids are what ModelLink takes, while the effect records refer to points by their index, 0
    // or 1.
    model.skeleton.actionPointIds = {11, 12};
    model.skeleton.bones = {FixtureBone{}, FixtureBone{}};
    for (FixtureBone& bone : model.skeleton.bones)
        bone.flags = 1 << 8;
    return model;
}

// A colour track of the material animation table: keys at 0 and 1000, both colours 0.
FixtureBytes ColorTrack(uint32_t hash) {
    // Built with 8 bytes of header, whose first word is the hash that materials and streak
    // emitters refer to.
    FixtureBytes track = FixtureKeyTrack(8, 4, {0, 1000}, 4);
    FixturePatch32(&track, 0, hash);
    return track;
}

// The handle is resolved on each call; i must be below the number of clouds in the file.
CIGrCloud* Cloud(CModel* model, unsigned i) {
    return IGrCloud::Resolve(model->m_clouds[i].cloud);
}

// Runs the bone pass on the world matrix the update gives an unplaced model.
IModel::AttachCursors Pose(CModel* model) {
    // Push and pop keep the caller's matrix intact, and identity makes the resulting positions
    // those of the bones alone. The returned cursors tell how many records the pass went through.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    IModel::AttachCursors cursors = IModel::BonePass(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return cursors;
}

using ModelEffectsTest = ModelInstanceTest;

TEST_F(ModelEffectsTest, CloudsTakeShapesObstaclesAndFlipbooksFromTheirRecords) {
    FixtureModel file = Effects();
    FixtureCloud flipbook = {-1, 0, {1}, 4, 0, 0, {2, 2, 1, 3}, 10};
    // The numbers after the emitter's point are the shape code and the count of obstacles.
    // Obstacles come from one list shared by all clouds: the first cloud takes 2, the second the
    // next 3 and the flipbook cloud none.
    file.geometry.clouds = {{-1, 0, {0}, 7, 2}, {-1, 0, {0}, 3, 3}, flipbook};
    // Each obstacle's plane distance is its own index, so the test can tell which ones a cloud
    // received.
    for (unsigned i = 0; i < 5; ++i)
        file.geometry.obstacles.push_back({{0, 0, 1, (float)i}, 0, 0});
    HModel model = Create(file);
    ASSERT_TRUE(ModelIsLoaded(model));
    // Codes 7 and 3 both end up as a ball; code 4 gives the rectangle.
    const uint32_t shapes[3] = {CLOUD_SHAPE_BALL, CLOUD_SHAPE_BALL, CLOUD_SHAPE_RECTANGLE};
    const std::vector<float> planes[3] = {{0, 1}, {2, 3, 4}, {}};
    for (unsigned c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        CIGrCloud* cloud = Cloud(Of(model), c);
        ASSERT_EQ(cloud->emitters.Count(), 1u);
        EXPECT_EQ(cloud->emitters[0].shape, shapes[c]);
        std::vector<float> d;
        for (unsigned k = 0; k < cloud->obstacles.Count(); ++k)
            d.push_back(cloud->obstacles[k].plane[3]);
        EXPECT_EQ(d, planes[c]);
        // Cells across 0: no flipbook at all.
        EXPECT_EQ(cloud->flipbook.count, c == 2 ? 3u : 0u);
    }
    EXPECT_EQ(Cloud(Of(model), 2)->flipbook.across, 2u);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, StreakSlotsNameTheirColourTrackAndClothsGetTheirSecondLevel) {
    FixtureModel file = Effects();
    // The table holds 0xA1 at index 0 and 0xB2 at index 1.
    file.skeleton.tables[MODEL_SKEL_TABLE_0X40] = {ColorTrack(0xA1), ColorTrack(0xB2)};
    file.geometry.streakSystems = {{0, -1}};
    // The last number is the hash of the colour track; the three cases are none, one that is found
    // and one that is not.
    file.geometry.streakEmitters = {{0, 0, 1, 0}, {0, 0, 1, 0xB2}, {0, 1, 1, 0xC3}};
    file.geometry.cloths = {FixtureCloth(4, 1, true), FixtureCloth(4, 1)};
    HModel model = Create(file);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    ASSERT_EQ(instance->m_streakSlots.Count(), 3u);
    EXPECT_EQ(instance->m_streakSlots[0].colorTrack, 0u); // hash 0
    // Slots store the index plus one, which leaves 0 free for no track: 0xB2 at index 1 gives 2.
    EXPECT_EQ(instance->m_streakSlots[1].colorTrack, 2u);
    EXPECT_EQ(instance->m_streakSlots[2].colorTrack, 0u); // not in the table
    EXPECT_EQ(IGrStreak::Resolve(instance->m_streaks[0])->m_emitters.Count(), 3u);
    EXPECT_EQ(IGrCloth::Resolve(instance->m_iCloths[0])->m_numLodLevels, 2u);
    EXPECT_EQ(IGrCloth::Resolve(instance->m_iCloths[1])->m_numLodLevels, 1u);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, RecordsThatWouldBreakAnEffectGiveThePlaceholder) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*damage)(FixtureModel*);
        const char* line;
    };
    const Case cases[] = {
        {"cloth rigidness 0", [](FixtureModel* m) { m->geometry.cloths = {FixtureCloth(4, 1, false, 0)}; },
         "rigidness of cloth 0"},
        {"cloth rigidness 32", [](FixtureModel* m) { m->geometry.cloths = {FixtureCloth(4, 1, false, 32)}; },
         "rigidness of cloth 0"},
        // The bone pass meets streak emitters in the order of their start points.
        {"streak emitters out of order",
         [](FixtureModel* m) {
             // Emitter 0 starts on point 1 and emitter 1 on point 0, so the start points go down
             // and the second emitter is named in the log.
             m->geometry.streakSystems = {{0, -1}};
             m->geometry.streakEmitters = {{0, 1, 1}, {0, 0, 0}};
         },
         "action point of streak emitter 1"},
        {"flipbook without cells across",
         [](FixtureModel* m) {
             // Two cells down but none across is refused. Zero in both, as in a cloud without a
             // flipbook, loads normally.
             m->geometry.clouds = {{-1, 0, {0}, 0, 0, 0, {0, 2, 0, 0}, 0}};
         },
         "flipbook of cloud 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureModel file = Effects();
        c.damage(&file);
        CLogCapture log;
        // A refused file still gives a handle, which has to be closed like any other.
        HModel model = Create(file);
        EXPECT_FALSE(ModelIsLoaded(model));
        std::vector<std::u16string> lines = log.Lines();
        // The log keeps UTF-16 lines. The ASCII text is widened one character at a time.
        std::u16string line(c.line, c.line + strlen(c.line));
        EXPECT_EQ(lines.size(), 1u);
        // The count is only an EXPECT, so an empty log would otherwise be indexed here.
        if (!lines.empty()) {
            EXPECT_NE(lines[0].find(line + u" refused"), std::u16string::npos);
        }
        HandleClose(model);
    }
}

TEST_F(ModelEffectsTest, TheBonePassPlacesEveryPointEmitterAndStreakOnce) {
    FixtureModel file = Effects();
    // One emitter on point 1, then two on points 0 and 1: three in all, which is where the emitter
    // cursor must end.
    file.geometry.clouds = {{-1, 0, {1}}, {-1, 0, {0, 1}}};
    file.geometry.streakSystems = {{0, -1}, {0, -1}};
    // Each record is system, start point and end point. The starts 0, 1, 1 ascend as required,
    // while the systems 1, 0, 0 need not.
    file.geometry.streakEmitters = {{1, 0, 1}, {0, 1, 0}, {0, 1, 1}};
    // Marks the third record, so the check on slot 2 shows that vectors reach the slot of their
    // own record.
    file.geometry.streakEmitters[2].vectors[0][0] = 2;
    file.geometry.lights = 1;
    file.skeleton.bones[1].flags |= 0x4000000;
    file.skeleton.bones[1].pivot[2] = 5;
    // The model is placed at (1, 2, 3), but Pose works on identity, so none of this appears in the
    // positions below.
    HModel model = Create(file, 0, 0x2AC58, {1, 2, 3});
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    IModel::AttachCursors cursors = Pose(instance);
    EXPECT_EQ(cursors.emitter, 3u);
    EXPECT_EQ(cursors.light, 1u);
    // Points take their bone's matrix before its pivot comes off; so do the emitters on them.
    for (unsigned p = 0; p < 2; ++p) {
        EXPECT_EQ(instance->m_actionPoints[p].id, 11u + p);
        // Point 0 on bone 0 stays at 0; point 1 takes the 5 of bone 1's pivot.
        EXPECT_EQ(instance->m_actionPoints[p].position.z, 5.0f * p);
    }
    // m[2][3] is the z translation. This cloud's only emitter is on point 1.
    EXPECT_EQ(Cloud(instance, 0)->emitters[0].transform.m[2][3], 5);
    EXPECT_EQ(Cloud(instance, 1)->emitters[0].transform.m[2][3], 0);
    EXPECT_EQ(Cloud(instance, 1)->emitters[1].transform.m[2][3], 5);
    EXPECT_EQ(instance->m_streakSlots[2].vectors[0].x, 2);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, TheCursorsEndAtTheGeometrysCountsForEveryFixtureModel) {
    // The four files are one without effects, one with clouds, one with streaks, and one with both
    // and a lightning as well.
    std::vector<FixtureModel> files(4, Effects());
    // Two emitters of the first cloud share point 0. With the second cloud's the total is 4.
    files[1].geometry.clouds = {{-1, 0, {0, 0, 1}}, {2, 0, {1}}};
    files[2].geometry.streakSystems = {{0, -1}};
    files[2].geometry.streakEmitters = {{0, 0, 1}, {0, 1, 0}};
    files[3] = files[1];
    files[3].geometry.streakSystems = files[2].geometry.streakSystems;
    files[3].geometry.streakEmitters = files[2].geometry.streakEmitters;
    files[3].geometry.lightnings = {{1, 1}};
    for (unsigned i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        HModel model = Create(files[i]);
        ASSERT_TRUE(ModelIsLoaded(model));
        CModel* instance = Of(model);
        IModel::AttachCursors cursors = Pose(instance);
        // A cursor that ends short or beyond its count would mean records skipped or visited
        // twice, and the later ones placed by the wrong bone.
        EXPECT_EQ(cursors.actionPoint, instance->m_skel->m_actionPointCount);
        EXPECT_EQ(cursors.emitter, instance->m_geom->m_emitterCount);
        EXPECT_EQ(cursors.streak, instance->m_geom->m_streakCount);
        HandleClose(model);
    }
}

TEST_F(ModelEffectsTest, SurfaceEmittersTakeTheirParentsModelWhileLinked) {
    FixtureModel parentFile = Effects();
    // A second geoset makes the expected submodel count 2, which differs from the child's own
    // single geoset.
    parentFile.geometry.geosets.push_back(FixtureFan(1));
    FixtureModel childFile = Effects();
    // The last number of the first record makes its emitter a surface emitter. The second cloud
    // leaves it out and serves as the control.
    childFile.geometry.clouds = {{-1, 0, {0}, 0, 0, 0, {}, 0, 2}, {-1, 0, {1}}};
    // The files need different ids, as both have to exist at the same time.
    HModel parent = Create(parentFile, 0, 0x2AC58);
    HModel child = Create(childFile, 0, 0x2AC59);
    // Held by reference, so the later checks see what linking and unlinking change in the
    // emitters.
    const CloudEmitter& surface = Cloud(Of(child), 0)->emitters[0];
    const CloudEmitter& plain = Cloud(Of(child), 1)->emitters[0];
    // The point is given by its id, 11, not by its index.
    ModelLink(parent, 11, child, 0);
    EXPECT_EQ(surface.model, Graphics(parent));
    EXPECT_EQ(surface.submodelCount, 2u);
    EXPECT_EQ(plain.model, nullptr);
    ModelUnlink(parent, 11, child);
    EXPECT_EQ(surface.model, nullptr);
    HandleClose(child);
    HandleClose(parent);
}

TEST_F(ModelEffectsTest, CloudsAdvanceOncePerFiveMillisecondsAndHiddenPointsDoNotEmit) {
    FixtureModel file = Effects();
    file.geometry.clouds = {{-1, 0, {0}}};
    HModel model = Create(file);
    CModel* instance = Of(model);
    CIGrCloud* cloud = Cloud(instance, 0);
    instance->m_actionPoints[0].visible = 0;
    // A step needs 500 ticks, so 499 are only collected.
    EXPECT_TRUE(IModel::CloudsUpdate(instance, 499)); // not advanced: counted alive
    EXPECT_EQ(cloud->updated, 0u);
    EXPECT_FALSE(IModel::CloudsUpdate(instance, 1)); // advanced by 500 ticks; the hidden emitter gave no birth
    EXPECT_EQ(cloud->updated, 1u);
    // 499 + 1 is exactly one step, so nothing is carried over to the next call.
    EXPECT_EQ(instance->m_emitterTime, 0);
    EXPECT_EQ(cloud->m_particleArray.Count(), 0u);
    instance->m_actionPoints[0].visible = 1;
    // The same step with the point visible gives one birth, which shows that visibility alone held
    // it back before.
    EXPECT_TRUE(IModel::CloudsUpdate(instance, 500));
    EXPECT_EQ(cloud->m_particleArray.Count(), 1u);
    // An inactive cloud's emitters stop too, while its particles live on.
    instance->m_clouds[0].active = 0;
    EXPECT_TRUE(IModel::CloudsUpdate(instance, 500));
    // Still 1: the first particle survived the step and no second one was born.
    EXPECT_EQ(cloud->m_particleArray.Count(), 1u);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, ALightningByParametersStillTakesItsVisibleBitsFromItsPoints) {
    FixtureModel file = Effects();
    // Both ends name action point 1 and the flag 0x2 makes the positions come from parameters
    // instead.
    file.geometry.lightnings = {{1, 1, 0x2}};
    HModel model = Create(file);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    // Source and target use different axes, so swapped ends would show in the checks.
    const float source[4] = {5, 0, 0, 0}, target[4] = {0, 7, 0, 0};
    ModelSetParameter(model, 1, source);
    ModelSetParameter(model, 2, target);
    CIGrLightning* lightning = IGrLightning::Resolve(instance->m_iLightnings[0]);
    // The lightning pass is called here without the update around it, so the world matrix has to
    // be set by hand.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    IModel::LightningsUpdate(instance, 100000);
    EXPECT_EQ(lightning->m_sources[0].ep.position.x, 5);
    EXPECT_EQ(lightning->m_targets[0].position.y, 7);
    EXPECT_GT(lightning->m_bolts.Count(), 0u);
    // Hidden: no new bolts, and the old ones die.
    instance->m_actionPoints[0].visible = 0;
    IModel::LightningsUpdate(instance, 100000);
    EXPECT_EQ(lightning->m_bolts.Count(), 0u);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, TheUpdateStepsStreaksAndSwitchesClothDetail) {
    FixtureModel file = Effects();
    file.geometry.streakSystems = {{0, -1}};
    file.geometry.streakEmitters = {{0, 0, 1}};
    // The cloth is made with a second level, otherwise there would be nothing to switch to.
    file.geometry.cloths = {FixtureCloth(4, 1, true)};
    HModel model = Create(file, MODEL_FLAG_SHOWN);
    CModel* instance = Of(model);
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    // The first update at time 0 drops once and draws nothing yet.
    EXPECT_EQ(IGrStreak::Resolve(instance->m_streaks[0])->m_totalSegments, 1u);
    CIGrCloth* cloth = IGrCloth::Resolve(instance->m_iCloths[0]);
    EXPECT_EQ(cloth->m_lodLevel, 0u);
    // The old level bits are cleared before the new one is set, so that just one level is marked.
    instance->m_state = (instance->m_state & ~MODEL_STATE_LODS) | MODEL_STATE_LOD_2;
    // With false the cloth keeps its level although the state already asks for another; only the
    // call with true may switch.
    IModel::ClothsUpdate(instance, 0, false);
    EXPECT_EQ(cloth->m_lodLevel, 0u);
    IModel::ClothsUpdate(instance, 0, true);
    EXPECT_EQ(cloth->m_lodLevel, 1u);
    EXPECT_NE(instance->m_state & MODEL_STATE_CLOTH_FAR, 0u);
    HandleClose(model);
}

TEST_F(ModelEffectsTest, SoundsThatEndedLeaveAtTheNextUpdate) {
    FixtureModel file = Effects();
    FixtureSoundEvent attached;
    // This sequence index makes the event an attached sound that starts with the model, as the
    // check after creation confirms.
    attached.sequenceIndex = 0x10000;
    file.skeleton.soundEvents = {attached};
    file.soundPaths = {u"fx/hum.wav"};
    HModel model = Create(file);
    CModel* instance = Of(model);
    ASSERT_EQ(instance->m_attachedSounds.Count(), 1u);
    ASSERT_NE(instance->m_flags & MODEL_FLAG_SOUNDS_MOVED, 0u);
    // The sound system is not started here: no sound plays, so the refresh closes it.
    ModelUpdate(model, 0.01f, nullptr, 0);
    // The update has no list to fill and still has to refresh the sounds. With the last one gone
    // the flag must go too, or later updates would keep looking for sounds.
    EXPECT_EQ(instance->m_attachedSounds.Count(), 0u);
    EXPECT_EQ(instance->m_flags & MODEL_FLAG_SOUNDS_MOVED, 0u);
    HandleClose(model);
}

} // namespace ModelEffectsTest

namespace ModelAppearanceTest {

using ModelAppearanceTest = ModelInstanceTest;

// Keys at the times with the colours 0xAARRGGBB.
FixtureBytes Colors(uint32_t hash, const std::vector<int32_t>& times, const std::vector<uint32_t>& colors) {
    // After the 8-byte header come the times and then the colours, 4 bytes each. With two keys the
    // colours start at 8 + 4 * 2 = 16, and the second is at 20.
    FixtureBytes track = FixtureKeyTrack(8, 4, times, 4);
    FixturePatch32(&track, 0, hash);
    for (size_t k = 0; k < colors.size(); ++k)
        FixturePatch32(&track, 8 + 4 * times.size() + 4 * k, colors[k]);
    return track;
}

// Gives the colour the graphics model holds now, which changes only when an update or a direct
// call writes it.
uint32_t ColorOf(HModel model, unsigned submodel) {
    return IGrModelResolve(IModel::Resolve(model)->m_grModel)->m_submodel[submodel].color;
}

// Track 0 shows the geoset, track 1 the action point; the objects past the parts are dropped when the geometry
// is first built.
TEST_F(ModelAppearanceTest, AVisibilityTrackFlipsAtEveryKeyAfterTheFirst) {
    FixtureModel file = DrawnModel();
    file.skeleton.actionPoints = 1;
    // Track 0 is gated by bit 31, which no track owns; track 1 by track 0's bit.
    FixtureBytes gated = FixtureKeyTrack(12, 4, {0, 1000, 3000}, 0);
    // The first word of a visibility track is the bit that gates it. The second track leaves it at
    // 0 and so depends on track 0.
    FixturePatch32(&gated, 0, 31);
    file.skeleton.tables[MODEL_SKEL_TABLE_VIS_TRACKS] = {gated, FixtureKeyTrack(12, 4, {0, 10}, 0)};
    ModelGeometry* geometry = Load(file);
    // An extra reference keeps this geometry loaded until ModelCreate picks it up with the changed
    // visibility objects. It is given back at the end of the test.
    ModelFileDataAddRef(geometry);
    SetVisibilityObjects(
        geometry, {{MODEL_VIS_GEOSET, 0, MODEL_VIS_CLOUD, 0}, {MODEL_VIS_ACTION_POINT, 0, MODEL_VIS_LIGHT, 0, 9, 0}});
    CLogCapture log;
    HModel model = ModelCreate(ModelFixtureWriter::Name(0x2AC58).c_str(), {0, 0, 0}, 0, nullptr);
    // The model has no cloud 0 and no light 0, and 9 is not a kind of object: three lines.
    EXPECT_EQ(LinesWith(log.Lines(), u"visibility object").size(), 3u);
    CModel* instance = Of(model);
    struct Step {
        int32_t time;
        uint32_t mask; // of the two tracks
    };
    // Track 0 starts hidden, turns on at 1000 and off again at 3000. Track 1 would be on from its
    // key at 10, but at 500 and 3000 its gate is closed, so both bits always change together.
    const Step steps[] = {{500, 0}, {999, 0}, {1000, 3}, {2999, 3}, {3000, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        // The position is set directly, so each step tests an exact time, including the last tick
        // before a key.
        instance->m_primary.position = step.time;
        IModel::VisibilityUpdate(instance);
        EXPECT_EQ(instance->m_visibility & 3, step.mask);
        EXPECT_EQ(Graphics(model)->m_submodel[0].visible, step.mask & 1);
        EXPECT_EQ(instance->m_actionPoints[0].visible, step.mask >> 1);
    }
    HandleClose(model);
    ModelFileDataRelease(geometry, false);
}

TEST_F(ModelAppearanceTest, ColourTracksTintsAndTheOpaqueOnlyFlag) {
    FixtureModel file = DrawnModel();
    // The material refers to its colour track by this hash, the same that the track gets below.
    file.geometry.layered[0].word = 0xC0;
    file.geometry.geosets.push_back(FixtureFan(1)); // on the same material
    // Two keys at 500 make a loop of length 0, which must neither be divided by nor skip to the
    // second colour.
    file.skeleton.tables[MODEL_SKEL_TABLE_0X40] = {Colors(0xC0, {500, 500}, {0x80402010, 0xFFFFFFFF})};
    // A track whose first and last times are equal, looping on the clock, shows its first key.
    HModel model = Create(file, MODEL_FLAG_SHOWN);
    ASSERT_NE(Of(model)->m_flags & MODEL_FLAG_COLOUR_ANIMS, 0u);
    // Moves the clock off zero, so the looped time is a real computation and not 0 by chance.
    ModelAdvanceTime(0.37f);
    TArray<HGrModel> list;
    ModelUpdate(model, 0.01f, &list, 0);
    EXPECT_EQ(ColorOf(model, 0), 0x80402010u);
    EXPECT_EQ(ColorOf(model, 1), 0x80402010u);
    HandleClose(model);

    // Flag 0x1000 takes no colours, even when they are dirty.
    model = Create(file, MODEL_FLAG_SHOWN | MODEL_FLAG_OPAQUE_ONLY);
    const uint32_t marker = 0x12345678;
    // A colour the model would not produce itself; if it is still there after the update, nothing
    // was written.
    GrModelSetSubmodelColor(Of(model)->m_grModel, 0, &marker);
    ModelSetOpacity(model, 100);
    ModelUpdate(model, 0.01f, &list, 0);
    EXPECT_EQ(ColorOf(model, 0), marker);
    // The request is dropped, not kept pending, although no colour was written.
    EXPECT_EQ(Of(model)->m_flags & MODEL_FLAG_COLOURS_DIRTY, 0u);
    HandleClose(model);
}

TEST_F(ModelAppearanceTest, AStaticModelsOpacityRewritesItsColoursOnce) {
    HModel model = Create(DrawnModel(), MODEL_FLAG_SHOWN);
    // Without animation the update has no other reason to write colours, so a change can only come
    // from the opacity.
    ASSERT_EQ(Of(model)->m_flags & (MODEL_FLAG_ANIMATED | MODEL_FLAG_COLOUR_ANIMS), 0u);
    TArray<HGrModel> list;
    ModelUpdate(model, 0.01f, &list, 0);
    ModelSetOpacity(model, 128);
    ModelUpdate(model, 0.01f, &list, 0);
    // The top byte is the opacity: 128 is 0x80.
    EXPECT_EQ(ColorOf(model, 0), 0x8066667Fu);
    // Planted after the opacity has been applied. If the next update wrote colours again, the
    // marker would be lost.
    const uint32_t marker = 0x12345678;
    GrModelSetSubmodelColor(Of(model)->m_grModel, 0, &marker);
    ModelUpdate(model, 0.01f, &list, 0);
    EXPECT_EQ(ColorOf(model, 0), marker);
    HandleClose(model);
}

// Material constants of a binary material follow their tracks: an f32 track at the primary position, none.
TEST_F(ModelAppearanceTest, MaterialConstantsTakeTheirTracksValues) {
    FixtureModel file;
    file.texPaths = {u"a.tga", u"b.tga"};
    file.mtlPaths = {u"Glow.amat"};
    FixtureBinaryMtl mtl;
    mtl.texCount = 2;
    // valueA refers to the track with hash 0xF1; valueB has none and is expected to stay at 0.
    mtl.constants = {FixtureConstant{0x3, 0xF1, "valueA"}, FixtureConstant{0x1, 0, "valueB"}};
    file.geometry.binary = {mtl};
    file.geometry.binaryTexs = {FixtureBinaryTex{}, FixtureBinaryTex{}};
    file.geometry.geosets = {FixtureFan(1)};
    FixtureBytes track = FixtureKeyTrack(8, 4, {0, 1000}, 4);
    FixturePatch32(&track, 0, 0xF1);
    // The header takes 8 bytes and the two times another 8, so the values are at 16 and 20. This
    // sets the second to 1 and leaves the first at 0.
    FixturePatch32(&track, 20, std::bit_cast<uint32_t>(1.0f));
    file.skeleton.tables[MODEL_SKEL_TABLE_0X800] = {track};
    m_writer.WriteLoose("Glow.amat",
                        FixtureBytes(AMAT_MODEL_GLOW_TEST, AMAT_MODEL_GLOW_TEST + sizeof AMAT_MODEL_GLOW_TEST));
    HModel model = CreateLoose("m.mdl", file, MODEL_FLAG_SHOWN);
    ASSERT_TRUE(ModelIsLoaded(model));
    CModel* instance = Of(model);
    // Halfway between the keys at 0 and 1000, so the value is 0 + (1 - 0) * 500 / 1000 = 0.5.
    instance->m_primary.position = 500;
    IModel::ValuesUpdate(instance);
    const TArray<GrModelConstant>& constants = Graphics(model)->m_submodel[0].constants;
    ASSERT_EQ(constants.Count(), 2u);
    // Matched by id, so the order of the two constants does not matter. A single track value fills
    // every component of the constant.
    for (const GrModelConstant& constant : {constants[0], constants[1]}) {
        float expected = constant.key == instance->m_geom->m_constants[0].id ? 0.5f : 0.0f;
        for (uint32_t word : constant.value)
            EXPECT_EQ(std::bit_cast<float>(word), expected);
    }
    HandleClose(model);
}

} // namespace ModelAppearanceTest
