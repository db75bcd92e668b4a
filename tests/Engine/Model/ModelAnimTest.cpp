/*
 * Checks how a model instance moves through its sequences and turns their keys into bone and
 * texture matrices. Most tests fill a fixture, let Create write and load it, reach the instance's
 * own record through Of, then set or read its play, blend, fade and layer state directly around
 * one call. Positions are ticks, 100000 to the second, on a time line that the sequences of a file
 * share, so a sequence may start at 200000. Model handles are closed at the end of each test, and
 * tests that leave graphics transforms behind reset them, because that state outlives the model.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace {

using ModelAnimTest = ModelInstanceTest;

// Times are in ticks. With start 0 and end 100000, a loopOffset of 20000 makes the loop return to
// 20000, and 0 makes it return to the start.
struct Sequence {
    uint32_t id;
    int32_t start, end, loopOffset;
};

// Replaces the sequences that the drawn fixture brings along. The order given is kept, and the
// tests count on it: the first row is m_sequences[0], the second m_sequences[1], whatever their
// ids.
FixtureModel WithSequences(const std::vector<Sequence>& sequences) {
    FixtureModel model = DrawnModel();
    model.skeleton.sequences.clear();
    for (const Sequence& s : sequences) {
        FixtureSequence record;
        record.id = s.id;
        record.start = s.start;
        record.end = s.end;
        record.loopOffset = s.loopOffset;
        model.skeleton.sequences.push_back(record);
    }
    return model;
}

TEST(ModelKeys, SearchGivesIndexAndFraction) {
    const int32_t times[] = {0, 1000, 3000};
    const ModelKeyList keys = {3, times, nullptr};
    // index is the left key of the pair to blend, so with three keys it stops at 1 and a time at
    // or past the end gives fraction 1. lookup is the last key not after the time, so it reaches 2
    // there. Time 2000 lies between keys 1000 and 3000: (2000 - 1000) / 2000 = 0.5. A time before
    // the first key is held at key 0.
    struct Row {
        int32_t time;
        uint32_t index;
        float fraction;
        uint32_t lookup;
    } rows[] = {{-5, 0, 0.0f, 0}, {1000, 1, 0.0f, 1}, {2000, 1, 0.5f, 1}, {3000, 1, 1.0f, 2}, {9999, 1, 1.0f, 2}};
    for (const Row& row : rows) {
        IModel::KeyPos at = IModel::KeySearch(keys, row.time);
        EXPECT_EQ(at.index, row.index) << row.time;
        EXPECT_EQ(at.fraction, row.fraction) << row.time;
        EXPECT_EQ(IModel::KeyIndexSearch(keys, row.time), row.lookup) << row.time;
    }
    // One key makes no pair to blend, so callers of KeySearch must handle a single-key track
    // themselves.
    const ModelKeyList one = {1, times, nullptr};
    EXPECT_DEATH(IModel::KeySearch(one, 0), "keyCount >= 2");
}

// A quaternion and its negative are the same turn. Adding a and b at half weight each would cancel
// to zero, so the blend has to flip one of them first, and the result carries the sign of a.
TEST(ModelKeys, QuaternionsBlendAlongTheShortArcIntoTransposedRows) {
    const float h = std::sqrt(0.5f);
    const float a[4] = {0, 0, h, h};   // a quarter turn about z
    const float b[4] = {0, 0, -h, -h}; // the same turn, negated
    float q[4];
    IModel::QuatBlend(a, b, 0.5f, q);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(q[i], a[i], 1e-5f) << i;
    const float identity[4] = {0, 0, 0, 1};
    // Half of a 90 degree turn is 45 degrees, and a quaternion holds half the angle: 22.5 degrees,
    // or 0.3926991 radians. The plain average (0, 0, 0.354, 0.854) is only 0.924 long; divided by
    // that length it gives the expected sine and cosine.
    IModel::QuatBlend(identity, a, 0.5f, q); // an eighth turn, renormalised
    EXPECT_NEAR(q[2], std::sin(0.3926991f), 1e-4f);
    EXPECT_NEAR(q[3], std::cos(0.3926991f), 1e-4f);

    float rows[3][4];
    IModel::QuatRows(a, {1, 2, 3}, rows);
    // The 3x3 part is the transpose of the usual column-vector matrix for this turn, whose first
    // row would be (0, -1, 0). The translation stands in the fourth column and is not turned.
    const float expected[3][4] = {{0, 1, 0, 1}, {-1, 0, 0, 2}, {0, 0, 1, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], expected[r][c], 1e-6f) << r << c;
}

TEST_F(ModelAnimTest, ThePlayCursorLoopsHoldsAndFreezes) {
    HModel model = Create(WithSequences({{1, 0, 100000, 0}, {2, 5000, 5000, 0}, {3, 0, 100000, 20000}}));
    CModel* m = Of(model);
    const ModelSequence* seqs = m->m_skel->m_sequences;
    // moved is what PlayAdvance returns, which is not the same as a changed position: the frozen
    // row stays at 500 and still returns true. The wraps work out as 90000 + 30000 - 100000 =
    // 20000, 10000 - 30000 + 100000 = 80000, and, with the loop going back to 20000, 140000 -
    // 80000 = 60000.
    struct Row {
        unsigned seq;
        uint32_t flags;
        int32_t from, ticks, to;
        bool moved;
    } rows[] = {
        {0, 0, 90000, 30000, 20000, true},    // loops from the start
        {0, 0, 10000, -30000, 80000, true},   // and backwards from the end
        {2, 0, 90000, 50000, 60000, true},    // to the loop start
        {0, 0, 90000, 10000, 100000, true},   // exactly at the end stays there a frame
        {0, 4, 90000, 30000, 100000, true},   // play once reaches its end
        {0, 4, 100000, 30000, 100000, false}, // and holds it
        {1, 0, 5000, 1000, 6000, false},      // start = end never moves
        {0, 8, 500, 1000, 500, true},         // frozen
        {1, 8, 5000, 1000, 5000, false},
    };
    for (const Row& row : rows) {
        ModelPlayState play = {row.flags, row.from, &seqs[row.seq]};
        EXPECT_EQ(IModel::PlayAdvance(m, &play, row.ticks), row.moved) << row.seq << " " << row.from;
        // For the unflagged sequence with start = end only the return value counts, so its
        // position is not compared.
        if (row.seq != 1 || row.flags) {
            EXPECT_EQ(play.position, row.to) << row.seq << " " << row.from;
        }
    }
    HandleClose(model);
}

// Near the seam of a loop the pose is mixed with the pose at the other end. The weight is 0.5 at
// the seam and falls to 0 over 10000 ticks on both sides, so the two sides meet without a jump:
// 0.5 * (1 - 1000 / 10000) = 0.45 and 0.5 * (1 - 5000 / 10000) = 0.25. The 20000-tick sequence and
// the one with a loop offset get no such blend.
TEST_F(ModelAnimTest, TheLoopSeamBlendsOnlyLongPlainLoops) {
    HModel model = Create(WithSequences({{1, 0, 100000, 0}, {2, 0, 20000, 0}, {3, 0, 100000, 5000}}));
    CModel* m = Of(model);
    const ModelSequence* seqs = m->m_skel->m_sequences;
    struct Row {
        unsigned seq;
        int32_t from;
        float weight;
        // The position of the pose mixed in, the opposite end of the loop; -1 where no blend is
        // expected and the position is not looked at.
        int32_t source;
    } rows[] = {{0, 0, 0.45f, 100000}, // 1000 ticks past the start
                {0, 94000, 0.25f, 0},  // 5000 before the end
                {0, 50000, 0.0f, -1},
                {1, 0, 0.0f, -1},
                {2, 0, 0.0f, -1}};
    for (const Row& row : rows) {
        // All three states are set anew for each row, since a blend or fade left by the row before
        // would change the weight.
        m->m_primary = {0, row.from, &seqs[row.seq]};
        m->m_blend = {};
        m->m_fade = {};
        EXPECT_FLOAT_EQ(IModel::Advance(m, 1000), row.weight) << row.seq << " " << row.from;
        if (row.source >= 0) {
            EXPECT_EQ(m->m_blend.position, row.source);
        }
        // The seam weight is only returned; it must not start a crossfade in m_fade.
        EXPECT_EQ(m->m_fade.ratio, 0.0f);
    }
    // A running crossfade keeps the seam away.
    m->m_primary = {0, 0, &seqs[0]};
    // The cursor goes from 0 to 5000, where the seam alone would give 0.25. The crossfade wins:
    // 5000 of its 20000 ticks have passed, so the old pose still weighs 0.75, and it plays on from
    // 50000 to 55000.
    m->m_fade = {0, 1.0f, 20000, 0, 20000};
    m->m_blend = {0, 50000, &seqs[0]};
    EXPECT_FLOAT_EQ(IModel::Advance(m, 5000), 0.75f);
    EXPECT_EQ(m->m_blend.position, 55000);
    HandleClose(model);
}

TEST_F(ModelAnimTest, SequencesStartThroughFallbacksAndCrossfade) {
    // Each pair is a sequence id and the id to play when the file lacks the first. Id 7 ends at
    // sequence 2. Ids 8 and 9 lead to ids the file lacks too, and id 5 has no pair, so these three
    // fall back to the file's first sequence.
    static const uint32_t pairs[][2] = {{7, 2}, {8, 0xFFFFFFFF}, {9, 99}};
    ModelSetSequenceFallbacks(3, pairs);
    // The table may not be set again while one is in place, not even with no pairs. The death test
    // runs in a child process, so the table set above stays as it is here.
    EXPECT_DEATH(ModelSetSequenceFallbacks(0, pairs), "!s_fallback");
    HModel model = Create(WithSequences({{1, 0, 100000, 0}, {2, 200000, 300000, 0}, {2, 400000, 500000, 0}}));
    CModel* m = Of(model);
    const ModelSequence* seqs = m->m_skel->m_sequences;
    struct Row {
        uint32_t id;
        const ModelSequence* plays;
    } rows[] = {{2, &seqs[1]}, {7, &seqs[1]}, {8, &seqs[0]}, {9, &seqs[0]}, {5, &seqs[0]}};
    for (const Row& row : rows) {
        ModelSetSequence(model, row.id, MODEL_PLAY_NO_FADE);
        EXPECT_EQ(m->m_primary.sequence, row.plays) << row.id;
    }

    // A restart with the guard keeps the position; a change crossfades from the old pose.
    ModelSetSequence(model, 1, MODEL_PLAY_NO_FADE);
    m->m_primary.position = 30000;
    ModelSetSequence(model, 1, MODEL_PLAY_KEEP);
    EXPECT_EQ(m->m_primary.position, 30000);
    // The new flags are stored even though the restart itself is skipped.
    EXPECT_EQ(m->m_primary.flags, MODEL_PLAY_KEEP);
    ModelSetSequence(model, 2, 0);
    // A new sequence begins at its own start on the shared time line, 200000. The old cursor moves
    // into m_blend as it was and is faded out over 20000 ticks, 0.2 s.
    EXPECT_EQ(m->m_primary.position, 200000);
    EXPECT_EQ(m->m_blend.sequence, &seqs[0]);
    EXPECT_EQ(m->m_blend.position, 30000);
    EXPECT_EQ(m->m_fade.time, 20000);
    // 1 - 5000 / 20000 = 0.75 for the old pose. This step also moves the blend cursor from 30000
    // to 35000, which the checks below rely on.
    EXPECT_FLOAT_EQ(IModel::Advance(m, 5000), 0.75f);
    // A second change within 0.1 s keeps fading out the first pose.
    ModelSetSequenceIndex(model, 0, MODEL_PLAY_AT_END);
    EXPECT_EQ(m->m_primary.position, 100000);
    // Sequence 2 has been fading in for only 5000 ticks, so the pose on screen is still mostly the
    // first one. Taking sequence 2 as the new source would make the model jump.
    EXPECT_EQ(m->m_blend.sequence, &seqs[0]);
    EXPECT_EQ(m->m_blend.position, 35000);
    EXPECT_DEATH(ModelSetSequenceIndex(model, 3, 0), "seqIndex < m_skel->m_seqCount");
    HandleClose(model);
}

// A sequence plays as a layer on the bones its deformer lists (sub-index 0), sorted by bone, with the weight held
// in [0, 1]; a bone the skeleton lacks and a sequence without a deformer add nothing. The deformers come through
// the expansion of the packed file alike.
TEST_F(ModelAnimTest, LayersPlayOnTheirDeformersBones) {
    FixtureModel file = WithSequences({{1, 0, 100000, 0}, {2, 200000, 300000, 0}});
    file.skeleton.bones.resize(3);
    // The bones listed count from 1: entries 3 and 1 become layers on bones 2 and 0, and 9 is
    // beyond the three bones. The second deformer has sub-index 1, so its bone gets no layer.
    file.skeleton.tables[MODEL_SKEL_TABLE_DEFORMERS] = {FixtureDeformer(2, 0, {3, 9, 1}), FixtureDeformer(2, 1, {2})};
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        // Each form gets a file id of its own, so the packed pass cannot pick up the file of the
        // first pass under the same name.
        const uint32_t fileId = packed ? 0x2AC59 : 0x2AC58;
        if (packed) m_writer.WritePacked(fileId, file);
        HModel model = packed ? ModelCreate(ModelFixtureWriter::Name(fileId).c_str(), {0, 0, 0}, 0, nullptr)
                              : Create(file, 0, fileId);
        CModel* m = Of(model);
        // Sequence 1 has no deformer, so playing it as a layer adds nothing.
        ModelPlaySequence(model, 1, 1, 0);
        EXPECT_EQ(m->m_layers.Count(), 0u);
        ModelPlaySequence(model, 2, 1.5f, 0);
        ASSERT_EQ(m->m_layers.Count(), 2u);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_EQ(m->m_layers[i].bone, i ? 2u : 0u);
            EXPECT_EQ(m->m_layers[i].play.sequence, &m->m_skel->m_sequences[1]);
            EXPECT_EQ(m->m_layers[i].play.position, 200000);
            EXPECT_EQ(m->m_layers[i].weight, 1);
        }
        ModelStopSequence(model, 2);
        EXPECT_EQ(m->m_layers.Count(), 0u);
        HandleClose(model);
    }
}

TEST_F(ModelAnimTest, BlendsAndLayers) {
    HModel model = Create(WithSequences({{1, 0, 100000, 0}, {2, 200000, 300000, 0}}));
    CModel* m = Of(model);
    const ModelSequence* seqs = m->m_skel->m_sequences;
    // The two ramps must fit into the blend time: 0.5 + 0.6 is more than 1. The plus signs are
    // escaped because the expected message is a regular expression.
    EXPECT_DEATH(ModelSetSequenceBlend(model, 1, 0, 1, 0.5f, 0.6f, 1), "rampInTime\\+rampOutTime<=blendTime");
    EXPECT_DEATH(ModelSetSequenceBlend(model, 1, 0, 1, 0.5f, 0.5f, 1.5f), "blendRatio");
    ModelSetSequenceBlend(model, 1, 2.0f, 1, 0.5f, 0.5f, 0.5f); // offset beyond the end
    EXPECT_EQ(m->m_blend.sequence, &seqs[1]);
    EXPECT_EQ(m->m_blend.position, 300000);
    EXPECT_EQ(m->m_fade.time, 100000);
    ModelSetSequenceBlend(model, 0, 0, 1, 0, 0, 1); // ignored while the first runs
    EXPECT_EQ(m->m_blend.sequence, &seqs[1]);
    // The ramp in takes 0.5 s, 50000 ticks, so after 25000 it stands at 0.5; times the blend ratio
    // of 0.5 that gives 0.25.
    EXPECT_FLOAT_EQ(IModel::Advance(m, 25000), 0.25f); // half way up the ramp, times the ratio

    // Layers: moved and stopped per sequence.
    m->m_layers.Add({{0, 200000, &seqs[1]}, 0, 1.0f});
    // A layer of another sequence on the same bone shows that the calls below touch only the
    // sequence they name.
    m->m_layers.Add({{0, 0, &seqs[0]}, 0, 1.0f});
    // Half way through 200000 to 300000 is 250000.
    ModelSetSequencePosition(model, 2, 0.5f);
    EXPECT_EQ(m->m_layers[0].play.position, 250000);
    EXPECT_EQ(m->m_layers[1].play.position, 0);
    ModelPlaySequence(model, 2, 1.5f, MODEL_PLAY_KEEP); // existing layers take the flags only
    EXPECT_EQ(m->m_layers[0].play.flags, MODEL_PLAY_KEEP);
    EXPECT_EQ(m->m_layers[0].play.position, 250000);
    ModelStopSequence(model, 2);
    ASSERT_EQ(m->m_layers.Count(), 1u);
    EXPECT_EQ(m->m_layers[0].play.sequence, &seqs[0]);
    m->m_layers.Free();

    // Both start at 9, a value no call here should give, so an output left unwritten fails the
    // checks.
    unsigned count = 9, first = 9;
    ModelGetSequenceRange(model, 2, &count, &first);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, 1u);
    // A sequence without keys gives null and also sets the count to 0, so a caller can loop over
    // the count without testing the pointer.
    EXPECT_EQ(ModelGetSequenceKeys(model, 2, &count), nullptr);
    EXPECT_EQ(count, 0u);
    ModelSequenceInfo info;
    // This call takes an index, not an id: index 1 is the sequence with id 2. It returns the
    // length in ticks, while info.length is in seconds.
    EXPECT_EQ(ModelGetSequenceInfo(model, 1, &info), 100000);
    EXPECT_EQ(info.id, 2u);
    EXPECT_FLOAT_EQ(info.length, 1.0f);
    TArray<uint32_t> ids;
    ModelGetSequenceIds(model, &ids);
    EXPECT_EQ(ids.Count(), 2u);
    HandleClose(model);
}

TEST_F(ModelAnimTest, BonesAreStoredFromTheirKeys) {
    FixtureModel file = DrawnModel();
    const float h = std::sqrt(0.5f);
    FixtureBone& bone = file.skeleton.bones[0];
    // The turn is made about the pivot, so the stored translation is the pivot minus the turned
    // pivot: (1, 0, 0) - (0, -1, 0) = (1, 1, 0). That is the fourth column expected below.
    bone.pivot[0] = 1;
    // Track 1 holds the rotation, four floats a key. Both keys are the same quarter turn, so the
    // result does not depend on where the cursor stands.
    bone.times[1] = {0, 100000};
    bone.values[1] = {0, 0, h, h, 0, 0, h, h};
    HModel model = Create(file, MODEL_FLAG_SHOWN);
    TArray<HGrModel> list;
    ModelUpdate(model, 0.01f, &list, 0);
    EXPECT_EQ(list.Count(), 1u);
    const GrMatrix* bone0 = IGrModelGetWorldTransform(Graphics(model), 0);
    // rows (q, pivot) then the pivot taken off again
    const float expected[3][4] = {{0, 1, 0, 1}, {-1, 0, 0, 1}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(bone0->m[r][c], expected[r][c], 1e-5f) << r << c;
    list.Free();
    HandleClose(model);
    GrTestResetTransforms();
}

TEST_F(ModelAnimTest, CrossfadesWeighTheBlendSourceAndTextureTransformsFlip) {
    FixtureModel file = DrawnModel();
    FixtureBone& bone = file.skeleton.bones[0];
    // Track 0 holds the translation, three floats a key: nothing at tick 0 and (10, 20, 0) at tick
    // 100000.
    bone.times[0] = {0, 100000};
    bone.values[0] = {0, 0, 0, 10, 20, 0};
    FixtureTexAnim flip;
    const uint32_t flags = 0x20000000;
    // The texture animation is kept as raw bytes, with its flags word at byte 12.
    std::memcpy(flip.data + 12, &flags, 4);
    file.skeleton.texAnims = {flip};
    HModel model = Create(file, MODEL_FLAG_SHOWN);
    CModel* m = Of(model);
    m->m_primary.position = 0;
    // The main cursor stands on the first key and the blend source on the last, so the translation
    // read back is simply the source's weight times (10, 20): 0.5 gives (5, 10).
    m->m_blend = {0, 100000, m->m_primary.sequence};
    for (float w : {0.0f, 0.5f}) {
        // The world transform is set to identity before each pass, so that the stored matrix holds
        // the bone's own movement and nothing from the pass before.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        IModel::BonePass(m, w);
        const GrMatrix* bone0 = IGrModelGetWorldTransform(Graphics(model), 0);
        EXPECT_FLOAT_EQ(bone0->m[0][3], 10 * w);
        EXPECT_FLOAT_EQ(bone0->m[1][3], 20 * w);
    }
    unsigned count = 0;
    const GrMatrix* local = nullptr;
    IGrModelGetLocalTransforms(Graphics(model), &count, &local);
    ASSERT_GE(count, 1u);
    // (u, v) -> ((u - 0.5 + 0.5) * 0.5, -(v - 0.5 + 0.5) * 0.5)
    const float expected[3][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(local[0].m[r][c], expected[r][c], 1e-6f) << r << c;
    HandleClose(model);
    GrTestResetTransforms();
}

TEST_F(ModelAnimTest, LevelOfDetailFollowsDistanceOverSize) {
    FixtureModel file = DrawnModel();
    file.skeleton.cylinders = {{0, 50, 60, 0}};
    HModel model = Create(file, MODEL_FLAG_SHOWN);
    CModel* m = Of(model);
    // level is a bit mask with one bit for each level: 1 is full detail, 2 and 4 are coarser. The
    // last row goes from the coarsest straight back to full detail, so the choice does not stick.
    struct Row {
        float distance;
        uint32_t level;
    } rows[] = {{580, 1}, {600, 2}, {1475, 4}, {0, 1}};
    for (const Row& row : rows) {
        ModelViewSet({row.distance, 0, 0}, {-1, 0, 0});
        ModelUpdate(model, 0, nullptr, 0);
        EXPECT_EQ(m->m_state & MODEL_STATE_LODS, row.level) << row.distance;
    }
    ModelViewSet({1475, 0, 0}, {-1, 0, 0});
    // This switch is global, not held by the model. It has to be turned off again, or later tests
    // would get full detail at every distance; once off, the unchanged view gives level 4 again.
    ModelForceHighDetail(true);
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_EQ(m->m_state & MODEL_STATE_LODS, 1u);
    ModelForceHighDetail(false);
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_EQ(m->m_state & MODEL_STATE_LODS, 4u);

    // Flag 0x10 hides the geometry for one update.
    ModelUpdate(model, 0, nullptr, 0x10);
    EXPECT_EQ(IGrModelResolve(m->m_grModel)->m_submodel[0].visible, 0u);
    ModelUpdate(model, 0, nullptr, 0);
    EXPECT_NE(IGrModelResolve(m->m_grModel)->m_submodel[0].visible, 0u);
    HandleClose(model);
}

TEST_F(ModelAnimTest, ChildrenOfHiddenPointsAndFinishedOneShotsAreNotListed) {
    HModel parent = Create(DrawnModelWithPoint(7), MODEL_FLAG_SHOWN, 0x2AC58);
    HModel child = Create(DrawnModel(), MODEL_FLAG_SHOWN, 0x2AC59);
    HModel keeps = Create(DrawnModel(), MODEL_FLAG_SHOWN, 0x2AC59);
    // Both children hang on the same point and differ only in the link flag, so when the point is
    // hidden the flag alone decides which of them is listed.
    ModelLink(parent, 7, child, 0);
    ModelLink(parent, 7, keeps, MODEL_LINK_WHILE_HIDDEN);
    CModel* p = Of(parent);
    p->m_actionPoints[0].visible = 0;
    TArray<HGrModel> list;
    ModelUpdate(parent, 0.01f, &list, 0);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], p->m_grModel);
    EXPECT_EQ(list[1], Of(keeps)->m_grModel);
    EXPECT_EQ(Of(child)->m_flags & MODEL_FLAG_POSE, 0u); // not updated either

    // A one-shot child that finished is unlinked and lists nothing.
    p->m_actionPoints[0].visible = 1;
    ModelUnlink(parent, 7, keeps);
    HModel shot = Create(DrawnModel(), MODEL_FLAG_SHOWN, 0x2AC59);
    ModelLink(parent, 7, shot, MODEL_LINK_ONE_SHOT);
    CModel* s = Of(shot);
    // Play once with the cursor already at the end is how a finished one-shot looks, so no time
    // has to be played first.
    s->m_primary.flags = MODEL_PLAY_ONCE;
    s->m_primary.position = s->m_primary.sequence->end;
    s->m_flags &= ~MODEL_FLAG_CHANGED;
    p->m_flags |= MODEL_FLAG_CHANGED;
    // Emptied so that the entries checked below come from this update alone.
    list.Trunc(0);
    ModelUpdate(parent, 0.01f, &list, 0);
    ASSERT_EQ(p->m_actionPoints[0].children.Count(), 1u);
    EXPECT_EQ(p->m_actionPoints[0].children[0], Of(child));
    for (unsigned i = 0; i < list.Count(); ++i)
        EXPECT_NE(list[i], s->m_grModel);
    list.Free();
    // The links did not take over the test's handles, so all four are closed here, including keeps
    // and shot, which are no longer linked.
    for (HModel model : {parent, child, keeps, shot})
        HandleClose(model);
    GrTestResetTransforms();
}

// A sequence that plays from a lineage skeleton fires that skeleton's spawn keys, which name its own models.
TEST_F(ModelAnimTest, ALineageSequenceSpawnsItsSkeletonsModels) {
    FixtureModel spawned = DrawnModel();
    spawned.skeleton.linkPoint = 7;
    m_writer.WriteExpanded(0x2AC5B, spawned);
    FixtureModel part = DrawnModel();
    part.hasGeometry = false;
    part.modelPaths = {ModelFixtureWriter::Name(0x2AC5B)};
    // The key lies at tick 500 and uses entry 0 of this file's own model paths. The composite is
    // given no paths here, so looking the entry up there would find no model.
    part.skeleton.spawnKeys = {{500, 0, 0}};
    m_writer.WriteExpanded(0x2AC5A, part);
    FixtureModel composite = DrawnModelWithPoint(7);
    composite.skelFiles = {ModelFixtureWriter::Name(0x2AC5A)};
    // Index 1 is the first entry of skelFiles, so the composite's sequence plays from the part's
    // skeleton.
    composite.skeleton.sequences[0].fileIndex = 1;
    HModel model = Create(composite);
    CModel* m = Of(model);
    ASSERT_EQ(m->m_skel->m_lineageCount, 1u);
    ModelPlayState play = {0, 0, &m->m_skel->m_sequences[0]};
    // Going from 0 to 1000 passes the key at 500, which spawns the model and links it at point 7.
    IModel::PlayAdvance(m, &play, 1000);
    const TArray<CModel*>& children = m->m_actionPoints[0].children;
    ASSERT_EQ(children.Count(), 1u);
    EXPECT_EQ(children[0]->m_flags & MODEL_FLAG_ONE_SHOT, (uint32_t)MODEL_FLAG_ONE_SHOT);
    HandleClose(model);
}

TEST_F(ModelAnimTest, AModelNotShownYetRunsTheFirstShowCheck) {
    HModel model = Create(DrawnModel());
    CModel* m = Of(model);
    // With neither flag set nothing else calls for work, and with no time passing either, only the
    // first-show check can set one of the state bits.
    m->m_flags &= ~(MODEL_FLAG_CHANGED | MODEL_FLAG_ANIMATED);
    m->m_state &= ~(MODEL_STATE_SHOWN | MODEL_STATE_FADING_IN);
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    EXPECT_NE(m->m_state & (MODEL_STATE_SHOWN | MODEL_STATE_FADING_IN), 0u);
    list.Free();
    HandleClose(model);
    GrTestResetTransforms();
}

// A still pose rests while its sequence runs: no bone pass, the clock alone moves on; a move, or a sound event in
// the sequence, brings the full update back.
TEST_F(ModelAnimTest, AStillPoseRestsWhileItsClockRuns) {
    FixtureModel sounding = DrawnModel();
    FixtureSoundEvent event;
    event.time = 90000;
    sounding.skeleton.soundEvents = {event};
    sounding.soundPaths = {u"fx/hum.wav"};
    struct Case {
        FixtureModel fixture;
        uint32_t fileId;
        bool rests;
    } cases[] = {{DrawnModel(), 0x2AC58, true}, {sounding, 0x2AC5C, false}};
    TArray<HGrModel> list;
    for (const Case& c : cases) {
        HModel model = Create(c.fixture, MODEL_FLAG_SHOWN, c.fileId);
        CModel* m = Of(model);
        ASSERT_EQ(m->m_flags & MODEL_FLAG_ANIMATED, 0u);
        // The first update poses the model; resting can only be seen in the frames after it.
        ModelUpdate(model, 0.01f, &list, 0);
        for (int frame = 0; frame < 2; ++frame) {
            // Cleared so that a bone pass gives itself away by setting the flag again.
            m->m_flags &= ~MODEL_FLAG_POSE;
            int32_t before = m->m_primary.position;
            list.Trunc(0);
            uint32_t flags = ModelUpdate(model, 0.01f, &list, 0);
            EXPECT_EQ((flags & MODEL_FLAG_CHANGED) == 0, c.rests) << c.fileId;
            EXPECT_EQ((m->m_flags & MODEL_FLAG_POSE) == 0, c.rests) << c.fileId;
            EXPECT_GT(m->m_primary.position, before);
            // A resting model must still be listed each frame, or it would vanish from the
            // picture.
            ASSERT_EQ(list.Count(), 1u);
            EXPECT_EQ(list[0], m->m_grModel);
        }
        ModelSetPositionOnly(model, {5, 0, 0});
        ModelUpdate(model, 0.01f, &list, 0);
        EXPECT_NE(m->m_flags & MODEL_FLAG_POSE, 0u) << "a move poses it again";
        HandleClose(model);
    }
    list.Free();
    GrTestResetTransforms();
}

TEST_F(ModelAnimTest, TheClockKeepsItsTicksIn64Bits) {
    HModel model = Create(DrawnModel(), MODEL_FLAG_SHOWN);
    CModel* m = Of(model);
    int32_t before = m->m_primary.position;
    // 0.000009 s is 0.9 of a tick, and a part of a tick does not move the cursor.
    ModelUpdate(model, 0.000009f, nullptr, 0);
    EXPECT_EQ(m->m_primary.position, before);
    IModel::s_model.cleanup = 0;
    // cleanup counts ticks up to ten seconds: 5 s makes 500000, and the next 5 s reach 1000000 and
    // set it back to 0.
    ModelAdvanceTime(5);
    EXPECT_EQ(IModel::s_model.cleanup, 500000);
    ModelAdvanceTime(5);
    EXPECT_EQ(IModel::s_model.cleanup, 0);
    // One more than a signed 32-bit number can hold, so a clock cut to 32 bits anywhere on the way
    // would fail here.
    IModel::s_model.clock = (int64_t)1 << 31;
    ModelAdvanceTime(1);
    EXPECT_EQ(IModel::s_model.clock, ((int64_t)1 << 31) + 100000);
    // The clock is shared by all models and would otherwise carry this value into later tests.
    IModel::s_model.clock = 0;
    HandleClose(model);
}

} // namespace
