/*
 * Checks model instances through their public calls: placement and views, links between models,
 * and the data and textures a model gives out. Each test writes a fixture file, creates models
 * from it by handle, calls the Model functions, and then reads the result straight from the CModel
 * record or its graphics model. The three test groups are aliases of one fixture, whose teardown
 * expects no live model, so each test closes the handles it opened. Failed preconditions are
 * checked as death tests that match the asserted condition's text; these run in a child process
 * and leave the test's own models untouched.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace {

// Serves both ways below: as a distance given to switch the impostor off, and as the stored value
// of a model created without one.
constexpr float INF = std::numeric_limits<float>::infinity();

// Compares exactly, without a tolerance, because the vectors checked here should come through
// unchanged.
void ExpectVec(const Vec3& actual, const Vec3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// A drawn model with action points of the ids given, all on its one bone.
FixtureModel WithActionPoints(std::vector<uint32_t> ids) {
    FixtureModel model = DrawnModel();
    model.skeleton.actionPoints = (unsigned)ids.size();
    model.skeleton.actionPointIds = ids;
    // The bone's flags hold its number of action points above the low byte. Three ids give 0x300,
    // and the count must match the ids for the bone to own all of them.
    model.skeleton.bones[0].flags = (uint32_t)ids.size() << 8;
    return model;
}

using ModelPlacementTest = ModelInstanceTest;

TEST_F(ModelPlacementTest, UnitVectorsAreTakenAsGivenAndOthersLogged) {
    HModel model = Create(DrawnModel());
    CModel* instance = Of(model);
    // The squared length decides: 1.004 is close enough to 1 and is stored as given, without being
    // normalised, while 1.02 is refused.
    const float nearUnit = std::sqrt(1.004f), offUnit = std::sqrt(1.02f);
    struct Case {
        Vec3 forward;
        bool valid;
    } cases[] = {{{0, 1, 0}, true}, {{0, nearUnit, 0}, true}, {{0, offUnit, 0}, false}, {{0, 2, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward.y);
        CLogCapture log;
        // Cleared on each pass, so the flags found below were set by this call and not by the case
        // before.
        instance->m_flags &= ~(MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
        EXPECT_EQ(ModelSetPosition(model, {1, 2, 3}, c.forward, {0, 0, -1}), 0);
        EXPECT_EQ(LinesWith(log.Lines(), u"ModelSetPosition: Invalid forward(").size(), c.valid ? 0u : 1u);
        // A refused vector is replaced by (0, 1, 0), but the call still moves the model and marks
        // it as changed and oriented.
        ExpectVec(instance->m_forward, c.valid ? c.forward : Vec3{0, 1, 0});
        ExpectVec(instance->m_position, {1, 2, 3});
        EXPECT_EQ(instance->m_flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED),
                  MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
        // The forward-only form logs the same vector and keeps it.
        ModelSetPositionForward(model, {4, 5, 6}, c.forward);
        // Unlike the call with an up vector, this one stores even the refused forward, and it sets
        // up to the default (0, 0, -1).
        ExpectVec(instance->m_forward, c.forward);
        ExpectVec(instance->m_up, {0, 0, -1});
        EXPECT_EQ(LinesWith(log.Lines(), u"ModelSetPosition: Invalid forward(").size(), c.valid ? 0u : 1u);
    }
    // The last case left forward at (0, 2, 0), so the default found below comes from this call,
    // which also drops the oriented flag.
    ModelSetPositionOnly(model, {7, 8, 9});
    EXPECT_EQ(instance->m_flags & MODEL_FLAG_ORIENTED, 0u);
    ExpectVec(instance->m_forward, {0, 1, 0});
    HandleClose(model);
}

TEST_F(ModelPlacementTest, ScaleLiesBetweenZeroAndTenThousand) {
    HModel model = Create(DrawnModel());
    // Both ends are excluded: 9999.9 is stored unchanged, while 10000 and 0 each fail their own
    // assertion.
    ModelSetScale(model, 9999.9f);
    EXPECT_EQ(ModelGetScale(model), 9999.9f);
    EXPECT_DEATH(ModelSetScale(model, 10000), "scale<10000.0f");
    EXPECT_DEATH(ModelSetScale(model, 0), "scale>0");
    HandleClose(model);
}

TEST_F(ModelPlacementTest, MatrixRowsComeFromTheAxes) {
    float rows[3][4];
    // The default axes at scale 2 give twice the identity, with a positive z entry although up is
    // -z. The position goes into the last column unscaled.
    ModelMakeMatrix({10, 20, 30}, {0, 1, 0}, {0, 0, -1}, 2, rows[0], rows[1], rows[2]);
    const float expected[3][4] = {{2, 0, 0, 10}, {0, 2, 0, 20}, {0, 0, 2, 30}};
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(rows[r][c], expected[r][c]) << r << c;
}

TEST_F(ModelPlacementTest, TheViewStackKeepsOneToNineEntries) {
    ModelViewSet({1, 2, 3}, {1, 0, 0});
    // A copy, since the next ModelViewSet overwrites the top entry in place and the old facing is
    // needed for comparison.
    IModel::View first = IModel::s_model.views.Top();
    EXPECT_EQ(first.facing[0][0], 0); // h = (0, 1) for a view along +x
    EXPECT_EQ(first.facing[1][0], 1);
    // A vertical view has no horizontal direction to build the facing from, so both matrices keep
    // their values from the view along +x while the camera moves.
    ModelViewSet({4, 5, 6}, {0, 0, 1}); // straight down: the camera only
    const IModel::View& top = IModel::s_model.views.Top();
    EXPECT_EQ(top.camera[0], 4);
    EXPECT_EQ(std::memcmp(top.facing, first.facing, sizeof top.facing), 0);
    EXPECT_EQ(std::memcmp(top.upright, first.upright, sizeof top.upright), 0);
    EXPECT_DEATH(ModelViewPop(), "s_modelView.Count\\(\\)");
    // One entry plus eight pushes makes nine, the most the stack takes. A push repeats the top
    // entry, so the camera is still at x = 4. Top() is asked again because the earlier reference
    // may not follow the stack as it grows.
    for (unsigned i = 0; i < 8; ++i)
        ModelViewPush();
    EXPECT_EQ(IModel::s_model.views.Count(), 9u);
    EXPECT_EQ(IModel::s_model.views.Top().camera[0], 4);
    EXPECT_DEATH(ModelViewPush(), "s_modelView.Count\\(\\)<MODEL_VIEW_ABUSE");
    for (unsigned i = 0; i < 8; ++i)
        ModelViewPop();
}

TEST_F(ModelPlacementTest, SwitchesNest) {
    // The return value is the step, 1 or -1, and not the running total: on, on and off leave the
    // total at 1. A lone off takes the other switch to -1, so nothing stops it at zero; the
    // fixture's teardown resets both.
    EXPECT_EQ(ModelSuppressImpostors(true), 1);
    EXPECT_EQ(ModelSuppressImpostors(true), 1);
    EXPECT_EQ(ModelSuppressImpostors(false), -1);
    EXPECT_EQ(IModel::s_model.suppressImpostors, 1);
    EXPECT_EQ(ModelForceHighDetail(false), -1);
    EXPECT_EQ(IModel::s_model.forceHighDetail, -1);
}

using ModelLinkTest = ModelInstanceTest;

TEST_F(ModelLinkTest, UnlinkingMovesTheLastChildIntoThePlace) {
    // Id 7 occurs twice, at indices 1 and 2. A link goes to the first match, so the children
    // gather at index 1.
    HModel parent = Create(WithActionPoints({5, 7, 7}), 0, 0x2AC58);
    HModel children[3];
    for (HModel& child : children)
        child = Create(DrawnModel(), 0, 0x2AC59);
    for (HModel child : children)
        ModelLink(parent, 7, child, 0);
    const TArray<CModel*>& slot = Of(parent)->m_actionPoints[1].children;
    ASSERT_EQ(slot.Count(), 3u);
    EXPECT_EQ(Of(parent)->m_linkCount, 3u);
    // Removal does not keep the order: the last child fills the gap, so the slot goes from 0, 1, 2
    // to 2, 1. The unlinked child is left with the reference of its own handle.
    ModelUnlink(parent, 7, children[0]);
    ASSERT_EQ(slot.Count(), 2u);
    EXPECT_EQ(slot[0], Of(children[2]));
    EXPECT_EQ(slot[1], Of(children[1]));
    EXPECT_EQ(Of(children[0])->m_flags & MODEL_FLAG_LINKED, 0u);
    EXPECT_EQ(Of(children[0])->GetRefCount(), 1);

    // A parent holds its children: a closed child lives until its parent goes.
    HandleClose(children[1]);
    EXPECT_EQ(IModel::s_model.liveCount, 4u);
    HandleClose(parent);
    EXPECT_EQ(Of(children[2])->m_flags & MODEL_FLAG_LINKED, 0u);
    EXPECT_EQ(IModel::s_model.liveCount, 2u);
    HandleClose(children[0]);
    HandleClose(children[2]);
}

TEST_F(ModelLinkTest, LinksThatCannotBeMadeChangeNothing) {
    HModel parent = Create(WithActionPoints({7}), 0, 0x2AC58);
    HModel other = Create(WithActionPoints({7}), 0, 0x2AC5A);
    HModel child = Create(DrawnModel(), 0, 0x2AC59);
    // No file is written for this id, yet the call returns a usable handle to a model marked
    // invalid. It is created before the log capture starts, so messages from its loading are not
    // captured.
    HModel invalid = ModelCreate(ModelFixtureWriter::Name(0x7777).c_str(), {0, 0, 0}, 0, nullptr);
    CLogCapture log;

    ModelLink(parent, 8, child, 0); // no action point has the id
    EXPECT_EQ(Of(child)->m_flags & MODEL_FLAG_LINKED, 0u);
    EXPECT_EQ(Of(child)->GetRefCount(), 1);

    ModelLink(parent, 7, child, 0);
    // Kept to show that the refused second link leaves no trace, not even of the while-hidden
    // option it asked for. The reference count of 2 is the handle plus the first parent.
    uint32_t flags = Of(child)->m_flags;
    ModelLink(other, 7, child, MODEL_LINK_WHILE_HIDDEN);
    EXPECT_EQ(LinesWith(log.Lines(), u"ModelLink(): Trying to link model that is already linked").size(), 1u);
    EXPECT_EQ(Of(child)->m_flags, flags);
    EXPECT_EQ(Of(child)->GetRefCount(), 2);
    EXPECT_EQ(Of(other)->m_actionPoints[0].children.Count(), 0u);

    // A one-shot child that cannot play is not linked at all.
    ModelLink(other, 7, invalid, MODEL_LINK_ONE_SHOT);
    EXPECT_EQ(LinesWith(log.Lines(), u"Model 0x007777: invalid model file cannot be linked").size(), 1u);
    EXPECT_EQ(Of(invalid)->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_ONE_SHOT), 0u);
    EXPECT_EQ(Of(invalid)->GetRefCount(), 1);
    EXPECT_EQ(Of(other)->m_actionPoints[0].children.Count(), 0u);
    EXPECT_EQ(Of(other)->m_linkCount, 0u);
    for (HModel model : {parent, other, child, invalid})
        HandleClose(model);
}

TEST_F(ModelLinkTest, LinkFlagsBecomeChildFlagsAndSomeOutliveTheLink) {
    HModel parent = Create(WithActionPoints({7}), MODEL_FLAG_HIGH_DETAIL, 0x2AC58);
    HModel child = Create(DrawnModel(), 0, 0x2AC59);
    HModel shot = Create(DrawnModel(), 0, 0x2AC59);
    ModelLink(parent, 7, child, MODEL_LINK_WHILE_HIDDEN | MODEL_LINK_PLACED);
    // The masks are compared as plain numbers. The first child shows 0xA0E010 of these bits;
    // 0x80000 appears in the one-shot child alone, whose value is 0x880010.
    const uint32_t linkBits = 0xA8E010; // linked, while hidden, one-shot, placed, following, high detail
    EXPECT_EQ(Of(child)->m_flags & linkBits, 0xA0E010u) << std::hex << Of(child)->m_flags;
    EXPECT_EQ(Of(child)->m_primary.flags, MODEL_PLAY_NO_FADE); // the parent's sequence, at once
    // The sequence record belongs to the child's own skeleton, even though the parent's choice is
    // followed.
    EXPECT_EQ(Of(child)->m_primary.sequence, &Of(child)->m_skel->m_sequences[0]);
    ModelLink(parent, 7, shot, MODEL_LINK_ONE_SHOT | MODEL_LINK_KEEP_OPACITY | MODEL_LINK_KEEP_SEQUENCE);
    EXPECT_EQ(Of(shot)->m_flags & linkBits, 0x880010u) << std::hex << Of(shot)->m_flags;
    ModelUnlink(parent, 7, child);
    ModelUnlink(parent, 7, shot);
    // Unlinking takes most of the bits away again. Both children keep 0x10, and the first one also
    // keeps 0x200000.
    EXPECT_EQ(Of(child)->m_flags & linkBits, 0x200010u) << std::hex << Of(child)->m_flags;
    EXPECT_EQ(Of(shot)->m_flags & linkBits, 0x10u);
    for (HModel model : {parent, child, shot})
        HandleClose(model);
}

TEST_F(ModelLinkTest, OpacityCountsItsLowByteAndReachesFollowers) {
    HModel parent = Create(WithActionPoints({7}), 0, 0x2AC58);
    HModel follower = Create(DrawnModel(), 0, 0x2AC59);
    HModel keeper = Create(DrawnModel(), 0, 0x2AC59);
    ModelLink(parent, 7, follower, 0);
    ModelLink(parent, 7, keeper, MODEL_LINK_KEEP_OPACITY);
    // 256 is 0x100, whose low byte is 0, so the parent turns fully transparent. The follower goes
    // along, while the child linked with its own opacity stays at 255.
    ModelSetOpacity(parent, 256);
    EXPECT_EQ(Of(parent)->m_targetOpacity, 0u);
    EXPECT_EQ(Of(follower)->m_targetOpacity, 0u);
    EXPECT_EQ(Of(keeper)->m_targetOpacity, 255u);
    // With the flags cleared, asking for 0 again must leave them clear: it is the opacity already
    // set by 256, and an unchanged target causes no new work.
    Of(parent)->m_flags &= ~(MODEL_FLAG_CHANGED | MODEL_FLAG_COLOURS_DIRTY);
    ModelSetOpacity(parent, 0);
    EXPECT_EQ(Of(parent)->m_flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_COLOURS_DIRTY), 0u);

    // The drawn opacity moves the geosets to the translucent set and back.
    const GrModel* graphics = Graphics(parent);
    // Material set 1 is the translucent one and set 0 the opaque one, so 100 picks the first and
    // 255 returns to the second. Resolved objects are compared, since separate handles can stand
    // for one object.
    IModel::SetCurrentOpacity(Of(parent), 100);
    EXPECT_EQ((HandleObject*)graphics->m_submodel[0].material,
              HandleGetObject(Of(parent)->m_mtls[1]->mtls[0], GR_MATERIAL_KEY));
    EXPECT_EQ(Of(follower)->m_currentOpacity, 100u);
    IModel::SetCurrentOpacity(Of(parent), 255);
    EXPECT_EQ((HandleObject*)graphics->m_submodel[0].material,
              HandleGetObject(Of(parent)->m_mtls[0]->mtls[0], GR_MATERIAL_KEY));
    for (HModel model : {parent, follower, keeper})
        HandleClose(model);
}

TEST_F(ModelLinkTest, EmittersStopDownTheLinkTreeAndTheTintMarksTheColours) {
    HModel parent = Create(WithActionPoints({7}), 0, 0x2AC58);
    HModel child = Create(DrawnModel(), 0, 0x2AC59);
    ModelLink(parent, 7, child, MODEL_LINK_KEEP_OPACITY);
    // With false the call stays at the parent, with true it goes on to linked children. Keeping
    // its own opacity does not exempt a child.
    EXPECT_EQ(ModelStopEmitters(parent, false), 0);
    EXPECT_EQ(Of(child)->m_flags & MODEL_FLAG_FINISHING, 0u);
    EXPECT_EQ(ModelStopEmitters(parent, true), 0);
    EXPECT_NE(Of(child)->m_flags & MODEL_FLAG_FINISHING, 0u);
    EXPECT_NE(Of(parent)->m_flags & MODEL_FLAG_FINISHING, 0u);
    const float red[4] = {1, 0, 0, 1};
    // Parameter 0 does not affect the colours and leaves the flag clear; parameter 3, the tint,
    // sets it.
    Of(parent)->m_flags &= ~MODEL_FLAG_COLOURS_DIRTY;
    ModelSetParameter(parent, 0, red);
    EXPECT_EQ(Of(parent)->m_flags & MODEL_FLAG_COLOURS_DIRTY, 0u);
    ModelSetParameter(parent, 3, red);
    EXPECT_NE(Of(parent)->m_flags & MODEL_FLAG_COLOURS_DIRTY, 0u);
    EXPECT_EQ(Of(parent)->m_params[3][0], 1);
    for (HModel model : {parent, child})
        HandleClose(model);
}

using ModelQueryTest = ModelInstanceTest;

TEST_F(ModelQueryTest, FileDataIsReadAsTheFileGivesIt) {
    FixtureModel file = WithActionPoints({7, 9, 7});
    // A scale of zero in the file counts as not given, and the default becomes 1.
    file.skeleton.scale = 0;
    file.skeleton.linkPoint = 9;
    file.skeleton.cylinders = {{0, 3, 40, -2}};
    // In each entry the first number picks the sound path and the third is the kind. Asking for
    // kind 2 below therefore gives paths 1 and 2, in file order.
    file.skeleton.soundRefs = {{0, 0, 1}, {1, 0, 2}, {2, 0, 2}, {0, 0, 3}};
    file.soundPaths = {u"a.wav", u"b.wav", u"c.wav"};
    HModel model = Create(file, 0, 0x2AC58, {1, 2, 3});
    EXPECT_EQ(ModelGetDefaultScale(model), 1.0f);
    EXPECT_EQ(ModelGetDefaultLinkPoint(model), 9u);
    float radius, upper, lower;
    ModelGetBounds(model, 0, &radius, &upper, &lower);
    EXPECT_EQ(radius, 3);
    EXPECT_EQ(upper, 40);
    EXPECT_EQ(lower, -2);
    TArray<uint32_t> ids;
    // An entry put in beforehand shows that the ids are added after existing ones: 1 plus 7, 9, 7
    // makes four.
    ids.Add(1);
    ModelGetActionPointIds(model, &ids);
    ASSERT_EQ(ids.Count(), 4u);
    EXPECT_EQ(ids[3], 7u);
    TArray<Vec3> positions, directions;
    ModelGetActionPoints(model, 7, &positions, &directions);
    ASSERT_EQ(positions.Count(), 2u); // without a pose, the placement
    ExpectVec(positions[1], {1, 2, 3});
    ExpectVec(directions[0], {0, 1, 0});
    TArray<const char16_t*> files;
    ModelGetReferencedFiles(model, 2, &files);
    ASSERT_EQ(files.Count(), 2u);
    EXPECT_EQ(std::u16string(files[0]), u"b.wav");
    EXPECT_EQ(std::u16string(files[1]), u"c.wav");
    // The size passed includes the terminator, so a buffer of five holds the first four characters
    // of the name.
    char16_t name[5];
    ModelGetFileName(model, 5, name);
    EXPECT_EQ(std::u16string(name), ModelFixtureWriter::Name(0x2AC58).substr(0, 4));
    EXPECT_DEATH(ModelGetFileName(model, 5, nullptr), "filename");
    EXPECT_DEATH(ModelGetReferencedFiles(model, 2, nullptr), "files");
    EXPECT_DEATH(ModelGetScale(nullptr), "iModel");
    EXPECT_DEATH(ModelLink(model, 7, nullptr, 0), "iLink");
    // The handle layer refuses a handle of another kind before the model sees it.
    EXPECT_DEATH(ModelGetScale((HModel)Of(model)->m_grModel), "accessKey \\(0x6d646c20\\)");
    HandleClose(model);
}

TEST_F(ModelQueryTest, OnlyKindTwoWithOneMarkerAnswersTheMarkerSphere) {
    struct Case {
        std::vector<uint32_t> ids;
        unsigned kind;
        // A sphere is given for kind 2 with exactly one marker. Kinds 0 and 1 fail, and so do two
        // markers or none.
        int answer;
    } cases[] = {{{MODEL_ACTION_POINT_MARKER}, 2, 1},
                 {{MODEL_ACTION_POINT_MARKER}, 0, 0},
                 {{MODEL_ACTION_POINT_MARKER}, 1, 0},
                 {{MODEL_ACTION_POINT_MARKER, 3, MODEL_ACTION_POINT_MARKER}, 2, 0},
                 {{3}, 2, 0}};
    uint32_t fileId = 0x2AC60;
    for (const Case& c : cases) {
        FixtureModel file = WithActionPoints(c.ids);
        file.skeleton.cylinders = {{0, 6, 20, 0}};
        HModel model = Create(file, 0, fileId++, {4, 5, 6});
        Vec3 centre = {};
        float radius = 0;
        EXPECT_EQ(ModelGetMarkerSphere(model, c.kind, &centre, &radius), c.answer);
        if (c.answer) {
            // The model has no pose yet, so the marker lies at the placement; the radius is the
            // one of the file's cylinder.
            ExpectVec(centre, {4, 5, 6});
            EXPECT_EQ(radius, 6);
            EXPECT_DEATH(ModelGetMarkerSphere(model, 2, &centre, nullptr), "radius");
        }
        HandleClose(model);
    }
}

TEST_F(ModelQueryTest, ImpostorDistancesAreStoredSquaredWithTheirSign) {
    FixtureModel file = DrawnModel();
    file.geometry.geosets.push_back(FixtureFan(1)); // two parts: not too simple for an impostor
    file.skeleton.extraFlags = 0x2;
    file.skeleton.impostorDistance = 50;
    HModel model = Create(file);
    CModel* instance = Of(model);
    ASSERT_NE(instance->m_skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR, 0u);
    EXPECT_EQ(instance->m_impostorDistanceSq, 2500);
    ASSERT_NE(instance->m_impostor, 0u);
    EXPECT_EQ(ModelImpostorRecord(instance->m_impostor)->numAngles, MODEL_IMPOSTOR_ANGLES);
    // The sign survives the squaring, so -3 is stored as -9. Zero is not a distance of its own but
    // brings back the file's 50, stored as 2500.
    ModelSetImpostorDistance(model, -3);
    EXPECT_EQ(instance->m_impostorDistanceSq, -9);
    ModelSetImpostorDistance(model, 0);
    EXPECT_EQ(instance->m_impostorDistanceSq, 2500);
    // An infinite distance clears the impostor flag, and creating the model with the no-impostor
    // flag ends in the same state.
    ModelSetImpostorDistance(model, INF);
    EXPECT_EQ(instance->m_flags & MODEL_FLAG_IMPOSTOR, 0u);
    HandleClose(model);

    model = Create(file, MODEL_FLAG_NO_IMPOSTOR);
    EXPECT_EQ(Of(model)->m_impostorDistanceSq, INF);
    EXPECT_EQ(Of(model)->m_flags & MODEL_FLAG_IMPOSTOR, 0u);
    HandleClose(model);
}

TEST_F(ModelQueryTest, ABlitTextureChangeAcquiresBothSetsAgain) {
    FixtureModel file = DrawnModel();
    file.geometry.blitSlotFlag = 1;
    // The shader counts blit textures from one, so 3 means slot 2, and that is the slot replaced
    // below.
    file.geometry.layered[0].shaders[0].blit = 3; // slot 2
    HModel model = Create(file);
    CModel* instance = Of(model);
    ModelMaterialSet* before[2] = {instance->m_mtls[0], instance->m_mtls[1]};
    const uint32_t color = 0xFF00FF00;
    HGrTexture mine = GrTextureCreateSolid(&color);
    ModelSetBlitTexture(model, 2, mine);
    // The model keeps a handle of its own to the same texture, which is why the handles differ
    // while the objects match, and why the test must still close its own.
    EXPECT_NE(instance->m_blitTexs[2], mine);
    EXPECT_EQ(HandleGetObject(instance->m_blitTexs[2], GR_TEXTURE_KEY), HandleGetObject(mine, GR_TEXTURE_KEY));
    // Both sets depend on the blit texture, so both are acquired anew and the old ones lose their
    // last reference. The second set keeps its translucent effect key.
    for (unsigned k = 0; k < 2; ++k) {
        EXPECT_NE(instance->m_mtls[k], before[k]);
        EXPECT_EQ(before[k]->refCount, 0u);
        EXPECT_EQ(instance->m_mtls[k]->blitTexs[2], instance->m_blitTexs[2]);
    }
    EXPECT_EQ(instance->m_mtls[1]->effectKey, MODEL_EFFECT_KEY_TRANSLUCENT);
    EXPECT_EQ(instance->m_flags & MODEL_SET_FLAG_TRANSLUCENT, 0u);
    // The model is opaque at this time, so its geoset must already use the material of the new
    // first set.
    EXPECT_EQ((HandleObject*)Graphics(model)->m_submodel[0].material,
              HandleGetObject(instance->m_mtls[0]->mtls[0], GR_MATERIAL_KEY));
    HGrTexture blit = nullptr, target = nullptr;
    // The two textures come back as handles for the caller to close, separate from the one the
    // model keeps.
    ModelGetTexture(model, 2, &blit, &target);
    EXPECT_EQ(HandleGetObject(blit, GR_TEXTURE_KEY), HandleGetObject(mine, GR_TEXTURE_KEY));
    HandleCloseSafe(blit);
    HandleCloseSafe(target);
    EXPECT_DEATH(ModelSetBlitTexture(model, MODEL_NUM_TEX_BLITIDS, nullptr), "blitTexId<MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ModelGetTexture(model, MODEL_NUM_TEX_BLITIDS, nullptr, nullptr), "blitTexId < MODEL_NUM_TEX_BLITIDS");
    HandleClose(model);
    HandleClose(mine);
}

} // namespace
