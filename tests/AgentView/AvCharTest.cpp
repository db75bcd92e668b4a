/*
 * Checks character views from the bottom up: first the sequence tables and stat arithmetic, then
 * the per-agent records and the animation-data cache, and last whole views with their animations,
 * attacks, queries and pictures. Tests that need state build a world on the stack first; calls
 * such as AvUpdate and AvGetHealth then work on the shared s_av context, so the world must outlive
 * them. Static members of CharModel and CharClient shape what the next Create or query sees, which
 * is why tests set them just before the call they are meant for. Times are driven by AvUpdate or
 * TimeContextAdvance rather than by waiting, so trigger and purge moments can be checked exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AgentView/AvChar.h"
#include "AgentView/AvCharWorld.h"
#include "Base/Rtl/Time.h"
#include "Composite/Composite.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace AvCharTest {

using namespace AvCharWorld;
constexpr unsigned SIZE = 96; // of the pictures

// Attempt 0 gives the id itself, even one the table does not hold; attempts 1 and 2 give the
// record's fallbacks, or SEQ_NONE where there is none.
TEST(AvSeq, FallbacksLettersAndVariantPairs) {
    EXPECT_EQ(AvSeqFallback(0x33E46F23, 1), 0x3712868Au);
    EXPECT_EQ(AvSeqFallback(0x3712868A, 2), SEQ_NONE);    // only fallback 1
    EXPECT_EQ(AvSeqFallback(0x3712868A, 1), 0x33E46F23u); // records naming each other are not followed
    EXPECT_EQ(AvSeqFallback(0x12345678, 0), 0x12345678u);
    EXPECT_EQ(AvSeqFallback(0x12345678, 1), SEQ_NONE);
    EXPECT_EQ(AvSeqFallback(0x365BE353, 2), 0x337428C9u); // the table's last record

    // The index is not simply the letter's place in the alphabet: d is 3 and h is 7, but k is 9, v
    // is 15 between p and r, and z comes before y. A formula in place of the lookup would break
    // these.
    const std::pair<char, unsigned> letters[] = {{'a', 0},  {'b', 1},  {'c', 2},  {'d', 3},  {'h', 7},
                                                 {'p', 14}, {'r', 16}, {'s', 17}, {'t', 18}, {'u', 19},
                                                 {'w', 20}, {'y', 22}, {'k', 9},  {'v', 15}, {'z', 21}};
    for (const auto& [letter, index] : letters)
        EXPECT_EQ(AvSeqLetterIndex(letter), index) << letter;

    // The buffer has more room than the 296 pairs need, so the returned number is the table's own
    // count and not the buffer's limit.
    uint32_t pairs[400][2];
    ASSERT_EQ(AvSeqVariantPairs(pairs, 400), 296u);
    EXPECT_EQ(pairs[0][0], Key(0x337C96C1, 'b'));
    EXPECT_EQ(pairs[0][1], 0x9F04883Fu);
    EXPECT_EQ(pairs[295][0], Key(0x365BE353, 'd'));
}

// Two fallbacks are the limit. An attempt of 3 is a caller's mistake and ends in an assertion,
// whereas a missing fallback within the limit just gives SEQ_NONE.
TEST(AvSeqDeathTest, AttemptBeyondTheFallbacks) {
    EXPECT_DEATH(AvSeqFallback(1, 3), "attempt <= SEQ_FALLBACKS");
}

TEST(AvCharData, ClampAddAndMaximum) {
    struct Case {
        float a, b, result;
    };
    // In each row a is the change and b the value it is applied to. 0.2 - 0.3 stops at 0 and 0.8 +
    // 0.5 stops at 1, but -0.1 - 0.3 stays at -0.1: a value already below zero is neither lowered
    // further nor lifted to zero.
    for (const Case& c : {Case{-0.3f, 0.2f, 0}, Case{-0.3f, -0.1f, -0.1f}, Case{0.5f, 0.8f, 1}, Case{-0.7f, 0.5f, 0}}) {
        float delta;
        EXPECT_FLOAT_EQ(CharClampAdd(c.b, c.a, &delta), c.result) << c.a << " to " << c.b;
        // The delta is the change that took effect, not the one asked for: 0.8 + 0.5 reports 0.2,
        // and the value that stayed at -0.1 reports 0.
        EXPECT_FLOAT_EQ(delta, c.result - c.b);
    }

    // Half of 480 leaves 240 points missing; with a maximum of 600 that is 360 / 600 = 0.6. The
    // rate keeps its points per second: 0.05 * 480 = 24, and 24 / 600 = 0.04.
    CharStat stat = {0, 0.05f, 0.5f, 0.5f, 480};
    CharStatSetMaximum(&stat, 600); // 240 missing points stay missing
    EXPECT_FLOAT_EQ(stat.fractionB, 0.6f);
    EXPECT_FLOAT_EQ(stat.rateB, 0.04f);
    EXPECT_EQ(stat.maximum, 600u);
    // The two fractions are rescaled separately. The full one misses nothing and stays 1; the half
    // one misses 300 points, so 180 of 480 remain, which is 0.375.
    CharStat full = {0, 0, 1, 0.5f, 600};
    CharStatSetMaximum(&full, 480);
    EXPECT_FLOAT_EQ(full.fractionA, 1);
    EXPECT_FLOAT_EQ(full.fractionB, 0.375f);
    // A maximum of 0 cannot be divided by, so both fractions become 1.
    CharStatSetMaximum(&full, 0);
    EXPECT_FLOAT_EQ(full.fractionA, 1);
    EXPECT_FLOAT_EQ(full.fractionB, 1);
    EXPECT_EQ(full.maximum, 0u);
}

// Stat calls for an agent that has no view create and change a record of their own, so health and
// level are known before a view exists.
TEST(AvCharData, RecordsWithoutViews) {
    AvTestWorld world;
    AvStatInfo info;
    // An agent without a record reads as full health and no level, so callers need not check for
    // the record first.
    AvGetHealth(40, &info); // no record
    EXPECT_EQ(info.shownFraction, 1);
    EXPECT_EQ(AvGetLevel(40), AV_LEVEL_NONE);
    EXPECT_FALSE(CharDataHasLevel(40));

    AvCharStatMax(40, AV_CHAR_STAT_HEALTH, 480);
    EXPECT_FALSE(CharDataHasLevel(40)); // a record, without a level yet
    CharDataSetLevel(40, 12);
    EXPECT_TRUE(CharDataHasLevel(40));
    AvCharStatRate(40, AV_CHAR_STAT_HEALTH, 0.1f);
    AvCharHealthChange(40, 0, -0.25f, 3, 0);
    AvGetHealth(40, &info);
    EXPECT_FLOAT_EQ(info.shownFraction, 0.75f);
    EXPECT_FLOAT_EQ(info.rate, 0.1f);
    AvUpdate(0.5f); // the records advance with the frame
    AvGetHealth(40, &info);
    // The rate is a fraction per second: 0.75 + 0.1 * 0.5 s = 0.8.
    EXPECT_FLOAT_EQ(info.shownFraction, 0.8f);

    AvCharSetStatus(40, CHAR_STATUS_DEAD | 0x2);
    AvGetHealth(40, &info);
    // Death only overrides what is shown: the shown fraction and the rate read 0 while fractionA
    // still holds 1.
    EXPECT_EQ(info.shownFraction, 0);
    EXPECT_EQ(info.rate, 0);
    EXPECT_EQ(info.fractionA, 1);
    ASSERT_EQ(world.messages.Of(UI_MSG_AGENT_STATE_FLAGS).size(), 1u);
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_STATE_FLAGS)[0].words[1], 0x12u);
}

TEST(AnimData, SharedByNameReleasedAndPurged) {
    AvTestWorld world; // on the kit's context clock
    TArray<uint32_t> ids, points;
    for (uint32_t id : {5u, 5u, 7u})
        ids.Add(id);
    for (uint32_t point : {9u, 3u})
        points.Add(point);
    AnimData* a = AnimDataAdd(u"A\\b.mdl", ids, points, false);
    // Equal neighbouring ids are folded into one entry. 5, 5, 7 give entry 1 (id 5, count 2) and
    // entry 2 (id 7, first 2, its place in the id list); entry 0 stands before the first run, so
    // run n is entry n + 1.
    ASSERT_EQ(a->entries.Count(), 3u);
    EXPECT_EQ(a->entries[1].id, 5u);
    EXPECT_EQ(a->entries[1].count, 2u);
    EXPECT_EQ(a->entries[2].first, 2u);
    EXPECT_TRUE(AnimDataHasLinkPoint(a, 3));
    EXPECT_FALSE(AnimDataHasLinkPoint(a, 4));
    // Names are compared without regard to case, so this finds the same record. Its three
    // references are the cache's own, the one from AnimDataAdd and this one.
    EXPECT_EQ(AnimDataAcquire(u"a\\B.MDL"), a);
    EXPECT_EQ(a->refCount, 3);

    AnimDataRelease(a);
    AnimDataRelease(a); // idle: the cache's reference alone
    TimeContextAdvance(59000);
    EXPECT_EQ(AnimDataAcquire(u"A\\B.mdl"), a); // within 60 s: the same record
    AnimDataRelease(a);

    // Released at 59 s; a purge at 110 s keeps it, none runs before 125 s, and the one at 125 s drops it.
    TimeContextAdvance(51000);
    // Asking for an unknown name returns nothing but gives the cache an occasion to purge. The
    // record has been idle for 51 s here.
    EXPECT_FALSE(AnimDataAcquire(u"other"));
    EXPECT_EQ(s_av->chars->anim.idle.Head(), a);
    // At 124 s the record has been idle for 65 s, longer than the limit, and still stays: age
    // alone does not drop it, a purge has to run.
    TimeContextAdvance(14000);
    EXPECT_FALSE(AnimDataAcquire(u"other"));
    EXPECT_EQ(s_av->chars->anim.idle.Head(), a);
    TimeContextAdvance(1000);
    EXPECT_FALSE(AnimDataAcquire(u"other"));
    EXPECT_FALSE(s_av->chars->anim.idle.Head());
}

TEST(AnimData, ChoiceKeepsEntryNumbersAbove255) {
    AvTestWorld world;
    // 300 runs with the idle of set 0 as entry 255: entry numbers once ran into the cache's "no sequence".
    TArray<uint32_t> ids, points;
    // Ids step by 32, so no two neighbours are equal and each becomes a run of its own. At i = 254
    // the id is kIdle, which lands in entry 255. Below that the unsigned difference wraps round,
    // which is well defined.
    for (uint32_t i = 0; i < 300; ++i)
        ids.Add(kIdle + (i - 254) * 32); // no other letter's key among them
    AnimData* data = AnimDataAdd(u"crowd.mdl", ids, points, false);
    ASSERT_EQ(data->entries[255].id, kIdle);
    // The first pass searches and stores its choice, the second reads the stored one; both must
    // give the same answer.
    for (int pass = 0; pass < 2; ++pass) {
        AnimChoice choice = AnimDataChooseSequence(data, 0, 2);
        EXPECT_TRUE(choice.found) << pass;
        EXPECT_EQ(choice.sequence, kIdle);
        // The index is the place in the id list, one less than the entry number 255 that the cache
        // stores below.
        EXPECT_EQ(choice.index, 254);
        // Choices lie in rows of 12 sets for each animation: set + 12 * animation, here set 0 of
        // animation 2.
        EXPECT_EQ(data->choices[0 + 12 * 2], 255u);
    }
    // Set 3 (h) finds nothing of its own and falls back through its order to u.
    EXPECT_EQ(AnimDataChooseSequence(data, 3, 2).sequence, kIdle);
    // No sequence at all is remembered as such.
    EXPECT_FALSE(AnimDataChooseSequence(data, 0, 61).found);
    // The stored "none" has to differ from any entry number, or a real entry would be taken for a
    // failed search.
    EXPECT_EQ(data->choices[0 + 12 * 61], ANIM_CHOICE_NONE);
    AnimDataRelease(data);
}

TEST(AvCharView, StandingPlayerPlaysItsStanceIdle) {
    CharWorld world;
    // This must be set before Create: the view made for player number 5 compares as the local
    // player's and gets its flags and composite while it is being created.
    MissionCliContextGet()->playerId = 5;
    CCharView* view = world.Create(12, kPlayerClass, 5);
    ASSERT_TRUE(view);
    CompositeSummary current;
    EXPECT_TRUE(CompositeGetSummary(nullptr, &current)); // the local player's composite became the current one
    EXPECT_EQ(current.appearance, 0x1234u);
    EXPECT_TRUE(view->m_charFlags & CHAR_VIEW_LOCAL);
    EXPECT_TRUE(view->m_charFlags & CHAR_VIEW_PARTY);
    EXPECT_EQ(view->m_dataVisible.level, 7u); // the class's level
    EXPECT_EQ(view->m_animation, 2);
    EXPECT_EQ(view->m_seqId, kIdle);
    EXPECT_EQ(view->m_weaponType, CHAR_ITEM_TYPE_NONE);
    ASSERT_TRUE(view->m_animData);
    // One reference is the cache's and one the view's; removing the view below gives its own back
    // and leaves the record idle.
    EXPECT_EQ(view->m_animData->refCount, 2);

    // The model's primary sequence and the ready flag are looked at only after a frame has been
    // drawn with the character in sight of the camera.
    world.SetCamera({100, 300, -100}, {100, 100, 0});
    world.DrawFrame();
    const CModel* model = IModel::Resolve(view->m_model);
    ASSERT_TRUE(model->m_primary.sequence);
    EXPECT_EQ(model->m_primary.sequence->id, kIdle);
    EXPECT_TRUE(view->m_flags & AV_FLAG_MODEL_READY);
    EXPECT_TRUE(view->FindTrigger(3, true)); // the idle's end
    EXPECT_TRUE(view->FindTrigger(9, true)); // the idle variation

    AnimData* data = view->m_animData;
    AvRemoveCharView(12);
    EXPECT_EQ(s_av->chars->anim.idle.Head(), data); // kept for the next character of that model
}

// Removing a view also drops the agent's record unless the character counts as a party member; a
// member's health must still be readable when it is out of sight.
TEST(AvCharView, StrangersLoseTheirRecordPartyMembersKeepIt) {
    CharWorld world;
    CCharView* monster = world.Create(20, kMonsterClass, 0);
    ASSERT_TRUE(monster);
    EXPECT_FALSE(monster->m_charFlags & (CHAR_VIEW_LOCAL | CHAR_VIEW_PARTY));
    AvCharStatMax(20, AV_CHAR_STAT_HEALTH, 300);
    AvCharHealthChange(20, 0, -0.5f, 3, 0);
    AvRemoveCharView(20);
    EXPECT_EQ(AvGetLevel(20), AV_LEVEL_NONE);

    CCharView* player = world.Create(21, kPlayerClass, 9);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->m_charFlags & CHAR_VIEW_PARTY); // outside game maps every player counts
    AvCharHealthChange(21, 0, -0.5f, 3, 0);
    AvRemoveCharView(21);
    AvStatInfo info;
    AvGetHealth(21, &info);
    EXPECT_FLOAT_EQ(info.shownFraction, 0.5f);
}

TEST(AvCharView, MovementCodes) {
    CharWorld world;
    CCharView* player = world.Create(12, kPlayerClass, 5);
    CCharView* monster = world.Create(13, kMonsterClass, 0);
    ASSERT_TRUE(player && monster);
    struct Case {
        CCharView* view;
        float vx, vy;
        uint32_t charFlags, status;
        unsigned code;
    };
    // The facing is fixed along +x below, so vx is forward or backward and vy sideways. Speed
    // separates walk (100) from run (200), and for players sprint starts at 315: 315 * 315 =
    // 99225, while 314 gives 98596 and is still a run.
    const Case cases[] = {
        {monster, 0, 200, 0, 0, 25},                     // octant 6, run relaxed
        {monster, 0, 200, CHAR_VIEW_STANCE, 0, 25},      // run in stance, octant 6
        {monster, 200, 0, CHAR_VIEW_STANCE, 0, 21},      // forward in stance
        {monster, 200, 0, 0, 0, 24},                     // forward
        {monster, -200, 0, 0, 0, 18},                    // backward
        {monster, 100, 0, 0, 0, 17},                     // walk
        {monster, 0, -200, 0, 0, 26},                    // octant 2
        {monster, 315, 0, 0, 0, 24},                     // monsters do not sprint
        {player, 315, 0, 0, 0, 30},                      // squared speed 99225: sprint
        {player, 314, 0, 0, 0, 24},                      //
        {monster, 200, 0, 0, 0x8, 29},                   // posed movement
        {monster, 0, 0, 0, 0, (unsigned)CHAR_ANIM_NONE}, // standing
    };
    for (const Case& c : cases) {
        c.view->m_velocity = {c.vx, c.vy, 0};
        c.view->m_facing[0] = 1;
        c.view->m_facing[1] = 0;
        // The stance bit is cleared first because the cases share two views; otherwise a stance
        // case would leak into the next one.
        c.view->m_charFlags = (c.view->m_charFlags & ~CHAR_VIEW_STANCE) | c.charFlags;
        c.view->m_dataVisible.status = c.status;
        EXPECT_EQ(c.view->ChooseMovementAnimation(), c.code) << c.vx << " " << c.vy;
    }
    // Standing still gives no movement code by itself, but a turn flag turns the same state into
    // code 31.
    monster->m_velocity = {0, 0, 0};
    monster->m_flags |= AV_FLAG_TURN_LEFT;
    EXPECT_EQ(monster->ChooseMovementAnimation(), 31u);
}

TEST(AvCharView, AttackTiming) {
    CharWorld world;
    CCharView* view = world.Create(12, kMonsterClass, 0);
    ASSERT_TRUE(view && view->m_model);
    unsigned count, first;
    ModelGetSequenceRange(view->m_model, kAttack, &count, &first);
    ASSERT_EQ(count, 1u);
    uint8_t kind = 0;
    // Key 1 at 0.3 s comes before the hit at 0.5 s: the attack waits under code 35.
    const double clock = s_av->triggers.clock;
    // The attack's key must meet the hit, so it starts at 0.5 - 0.3 = 0.2 s. That is the trigger
    // of type 4 expected below, and the time the update of 0.21 s steps past.
    CCharView::AttackTiming timing = view->ShowAttack(41, kAttack, (int32_t)first, false, 1.0f, 0, 0, &kind);
    EXPECT_FLOAT_EQ(timing.hitTime, 0.5f);
    EXPECT_EQ(view->m_animation, 35);
    std::vector<std::pair<uint32_t, float>> triggers;
    // The list is walked in its own order and compared by position, so the triggers must be kept
    // sorted by time.
    for (CTrigger* trigger = view->m_triggerList.Head(); trigger; trigger = view->m_triggerList.Next(trigger)) {
        // Types 3 and 9 are the end and the variation of the idle that is still playing, not part
        // of the attack.
        if (trigger->m_type != 3 && trigger->m_type != 9)
            triggers.emplace_back(trigger->m_type, (float)(trigger->Time() - clock));
    }
    ASSERT_EQ(triggers.size(), 4u);
    const std::pair<uint32_t, float> expected[] = {{4, 0.2f}, {18, 0.4f}, {8, 0.45f}, {6, 0.5f}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(triggers[i].first, expected[i].first);
        EXPECT_NEAR(triggers[i].second, expected[i].second, 1e-5f);
    }
    // The delayed start plays the attack itself.
    AvUpdate(0.21f);
    EXPECT_EQ(view->m_animation, 41);
    EXPECT_EQ(view->m_seqId, kAttack);

    // Key 1 at 0.6 s: the sequence is sped up so that the key meets the hit.
    CharModel::attackKey = 0.6f;
    // The model with the later key gets a file id of its own, apart from the one already in use
    // with its key at 0.3 s. The usual id is put back straight after the view is made.
    CharModel::fileId = kCharModelFile + 1;
    CCharView* quick = world.Create(13, kMonsterClass, 0, 200, 100);
    CharModel::fileId = kCharModelFile;
    // The index from the first view's model is not reused: a sequence's place belongs to the model
    // it is played on.
    ModelGetSequenceRange(quick->m_model, kAttack, &count, &first);
    quick->ShowAttack(41, kAttack, (int32_t)first, false, 1.0f, 0, 0, &kind);
    EXPECT_EQ(quick->m_animation, 41);
    // A key at 0.6 s cannot be reached by 0.5 s at normal speed, so there is no waiting and the
    // speed becomes 0.6 / 0.5 = 1.2.
    EXPECT_NEAR(quick->m_animSpeed, 1.2f, 1e-5f);
}

TEST(AvCharView, WeaponSets) {
    struct Case {
        unsigned main, off;
        uint32_t weaponSet;
        uint8_t set, sound;
    };
    // The first two rows have the same items and differ only in weaponSet, which changes the set
    // from 3 to 6; with main 15 the set is 3 even when weaponSet is 0. The order of the checks in
    // the choice therefore matters.
    const Case cases[] = {
        {6, 46, 1, 3, 0},  {6, 46, 0, 6, 0},   {15, 46, 0, 3, 3}, {5, 24, 0, 1, 1},
        {22, 24, 0, 7, 9}, {36, 24, 0, 11, 6}, {46, 46, 0, 0, 0}, {2, 24, 0, 1, 2},
    };
    for (const Case& c : cases) {
        const CharWeaponChoice choice = CharWeaponChoose(c.main, c.off, c.weaponSet, 9);
        EXPECT_EQ(choice.set, c.set) << c.main << " " << c.off;
        EXPECT_EQ(choice.sound, c.sound) << c.main << " " << c.off;
    }
}

TEST(AvCharView, HostileTimingsAreHeldInRange) {
    CharWorld world;
    CCharView* view = world.Create(12, kMonsterClass, 0);
    ASSERT_TRUE(view);
    const float nan = std::nanf(""), inf = HUGE_VALF;
    world.SetCamera({100, 300, -100}, {100, 100, 0});
    // The capture has to stand before the loops, since the number of logged lines is checked at
    // the end.
    CLogCapture log;
    for (float seconds : {0.0f, -1.0f, nan, 1e-30f})
        view->StartSequence(kIdle, view->m_seqIndex, seconds); // speeds beyond the limit
    // After 1e-30 s, the last value, the speed is a plain 1 and not the enormous quotient of
    // length and time.
    EXPECT_EQ(view->m_animSpeed, 1);
    for (float speed : {nan, inf, -2.0f, 1e30f}) {
        // The field is written directly, past the check in StartSequence, so AppendModels has to
        // cope with a bad speed by itself.
        view->m_animSpeed = speed;
        TArray<HGrModel> models;
        view->AppendModels(false, 0.02f, &models);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
    }
    for (float duration : {nan, inf, -1.0f, 1e30f}) {
        uint8_t kind = 0;
        view->ShowAttack(41, kAttack, 0, false, duration, 0, 0, &kind);
    }
    // The update runs whatever triggers the odd durations left behind; getting through it is the
    // check.
    AvUpdate(0.02f);
    for (float scale : {nan, 0.0f, 1e9f, -3.0f}) {
        CharModel::scale = scale;
        view->RebuildComposite();
        // Both comparisons are false for NaN, so a NaN scale that got through would fail here as
        // well.
        EXPECT_GE(view->m_scale, CHAR_SCALE_MIN);
        EXPECT_LE(view->m_scale, CHAR_SCALE_MAX);
    }
    // Sixteen values are fed in above, four in each loop; at least twelve lines must report them.
    EXPECT_GE(log.Lines().size(), 12u);
}

// Drawn by the OpenGL ES 3 back end on Mesa: a standing character and a running one, read back and written as a
// BMP for a person to look at (GlWriteBmp's folder).
TEST(AvCharView, DrawnOnTheGlesBackEnd) {
    CharWorld world(GR_INTERFACE_D3D9);
    // The world's own device is replaced before any view is created, so that the models are made
    // on the device that draws them.
    HandleClose(world.device);
    world.device = GrTestCreateGlDevice(SIZE, SIZE);
    ASSERT_TRUE(world.device);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 5000, 1, GR_PERSPECTIVE_HORIZONTAL);
    CCharView* standing = world.Create(12, kMonsterClass, 0, 100, 100);
    CharModel::fileId = kCharModelFile + 2;
    CCharView* running = world.Create(13, kMonsterClass, 0, 230, 100);
    CharModel::fileId = kCharModelFile;
    ASSERT_TRUE(standing && running);
    running->m_velocity = {0, 200, 0};
    running->m_facing[0] = 1;
    running->m_facing[1] = 0;
    // Velocity and facing are written by hand, so the animation has to be chosen and started here
    // explicitly.
    running->PlayAnimation(running->ChooseMovementAnimation());
    EXPECT_EQ(running->m_animation, 25);
    EXPECT_EQ(running->m_seqId, kRun);
    // The camera's x of 165 is midway between the bodies at 100 and 230, which puts one in each
    // half of the picture.
    world.SetCamera({165, -150, -250}, {165, 100, 0});

    const uint32_t background = 0xFF4080C0;
    for (int frame = 0; frame < 2; ++frame) {
        TArray<HGrModel> models;
        unsigned first = 0, count = 0;
        // The models are handed over as handles that the caller owns; they are closed after the
        // flush in each frame.
        AvGetModels(0.016f, &models, &first, &count);
        GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
        GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
        GrDeviceFlush(world.device);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        EXPECT_EQ(models.Count(), 2u);
    }
    GlPixels pixels = {GR_FORMAT_ABGR8888, SIZE, SIZE, 4 * SIZE, std::vector<uint8_t>(4 * SIZE * SIZE)};
    const unsigned size[2] = {SIZE, SIZE};
    ASSERT_TRUE(GrDeviceReadBackBuffer(world.device, GR_FORMAT_ABGR8888, size, pixels.bytes.data()));
    GlWriteBmp("AvCharViews.bmp", pixels);
    // Each body (unlit: black) covers the middle of its half of the picture.
    auto bodyPixels = [&](unsigned x0, unsigned x1) {
        unsigned count = 0;
        for (unsigned y = 0; y < SIZE; ++y)
            for (unsigned x = x0; x < x1; ++x)
                count += (pixels.At(x, y) & 0xFFFFFF) == 0;
        return count;
    };
    EXPECT_GT(bodyPixels(0, SIZE / 2), 200u);
    EXPECT_GT(bodyPixels(SIZE / 2, SIZE), 200u);
    // The clear colour is ARGB and the pixels are read as ABGR, so red and blue change places:
    // 0x4080C0 reads as 0xC08040.
    EXPECT_EQ(pixels.At(SIZE / 2, 2) & 0xFFFFFF, 0xC08040u); // the background above them
}

// The queries of a character's view: its player number, condition, team colour, name colour and class; an agent
// without a view has no player number and no friendly class.
TEST(AvCharView, ConditionColoursAndClass) {
    CharWorld world;
    CharClient::classFlags = 0x10;
    CCharView* player = world.Create(12, kPlayerClass, 5);
    ASSERT_TRUE(player);
    EXPECT_EQ(AvGetPlayerNumber(12), 5u);
    EXPECT_EQ(AvGetPlayerNumber(13), 0u);
    EXPECT_EQ(AvIsFriendlyNpcClass(12), 1u);
    EXPECT_EQ(AvIsFriendlyNpcClass(13), 0u);
    // The class flags are asked for at each query and not kept in the view, so the change shows
    // without creating it again.
    CharClient::classFlags = 0;
    EXPECT_EQ(AvIsFriendlyNpcClass(12), 0u);

    // A condition shows with the view's next update, and its end at once; each is announced.
    world.messages.Listen(UI_MSG_AGENT_CONDITION, 2);
    // A new condition only waits here, so the query still gives 0 until the update; clearing it
    // does not wait.
    AvCharSetCondition(12, 4);
    EXPECT_EQ(AvGetCondition(12), 0u);
    AvUpdate(0.01f);
    EXPECT_EQ(AvGetCondition(12), 4u);
    AvCharSetCondition(12, 0);
    EXPECT_EQ(AvGetCondition(12), 0u);
    std::vector<uint32_t> announced;
    for (const UiMsgRecorder::Record& msg : world.messages.Of(UI_MSG_AGENT_CONDITION))
        announced.push_back(msg.words[1]);
    // Exactly two messages in this order: the waiting condition is not announced early, nor a
    // second time by the update.
    EXPECT_EQ(announced, (std::vector<uint32_t>{4, 0}));

    AvCharSetTeamColor(12, 3);
    EXPECT_EQ(AvGetTeamColor(12), 3u);
    for (uint32_t mode : {0u, 1u}) {
        uint32_t color = 0;
        AvGetNameColor(&color, 12, mode);
        EXPECT_EQ(color, player->GetNameColor(mode != 0));
    }
}

// A sequence layered on the body's own: looping or once, moved to a point of its length, stopped.
TEST(AvCharView, LayeredSequences) {
    CharWorld world;
    CCharView* view = world.Create(12, kMonsterClass, 0);
    ASSERT_TRUE(view);
    world.SetCamera({100, 300, -100}, {100, 100, 0});
    world.DrawFrame();
    const CModel* model = IModel::Resolve(view->m_model);
    EXPECT_EQ(AvCharPlayLayerSequence(12, kRun, false), 1u);
    ASSERT_EQ(model->m_layers.Count(), 1u);
    EXPECT_EQ(model->m_layers[0].play.sequence->id, kRun);
    // The last argument plays the sequence once when true. Only bit 0x8 differs: 0xC when looping,
    // 0x4 when played once.
    EXPECT_EQ(model->m_layers[0].play.flags, 0xCu);
    EXPECT_EQ(AvCharPlayLayerSequence(12, kRun, true), 1u);
    EXPECT_EQ(model->m_layers[0].play.flags, 0x4u);
    const ModelSequence* run = model->m_layers[0].play.sequence;
    EXPECT_EQ(AvCharSetLayerSequencePosition(12, kRun, 0.5f), 1u);
    // Positions count along the model's own time line and not from the sequence's start, so the
    // half way point is start plus half the length.
    EXPECT_EQ(model->m_layers[0].play.position, run->start + (run->end - run->start) / 2);
    EXPECT_EQ(AvCharStopLayerSequence(12, kRun), 1u);
    EXPECT_EQ(model->m_layers.Count(), 0u);
    // An agent without a view is an ordinary case here and gives 0, unlike AvGetCondition, which
    // asserts that there is one.
    EXPECT_EQ(AvCharPlayLayerSequence(13, kRun, false), 0u); // no view
}

// The world is built inside each statement because a death test runs it in a child process;
// nothing done there reaches the parent.
TEST(AvCharViewDeathTest, LogicFaults) {
    EXPECT_DEATH(
        {
            CharWorld world;
            world.Create(12, kMonsterClass, 0)->SetAttackTiming(0, 1);
        },
        "base");
    // CHAR_ANIMATIONS is one past the last valid code, so this is the smallest value that must be
    // refused.
    EXPECT_DEATH(
        {
            CharWorld world;
            world.Create(12, kMonsterClass, 0)->StartAnimation(CHAR_ANIMATIONS, 0, -1, 1);
        },
        "animation < CHAR_ANIMATIONS");
    EXPECT_DEATH(
        {
            CharWorld world;
            AvGetCondition(12);
        },
        "view");
}

} // namespace AvCharTest
