#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "AgentView/AvCharWorld.h"
#include "AgentView/AvSoundRecorder.h"
#include "Composite/Composite.h"
#include "Const/ConstStore.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Model/ModelLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"

using namespace IAgentView;
using namespace AvCharWorld;

namespace AvCharActionTest {

constexpr AgentId kAttacker = 12, kTarget = 13;

// The log lines so far (the capture hands each line out once).
struct Log {
    size_t Count() {
        for (std::u16string& line : capture.Lines())
            lines.push_back(std::move(line));
        return lines.size();
    }
    CLogCapture capture;
    std::vector<std::u16string> lines;
};

// Two monsters three steps apart, the attacker's swing one second long with its hit at 0.5 s; both drawn once so
// that their models are ready.
class Fight : public CharWorld {
public:
    Fight() {
        attacker = Create(kAttacker, kMonsterClass, 0, 100, 100);
        target = Create(kTarget, kMonsterClass, 0, 160, 100);
        AvCharSetAttackTiming(kAttacker, 1, 1);
        AvCharStatMax(kTarget, AV_CHAR_STAT_HEALTH, 480);
        SetCamera({130, 400, -100}, {130, 100, 0});
        DrawFrame();
        AvUpdate(0.01f);
        messages.Listen(UI_MSG_AGENT_DAMAGE, 2);
        messages.Listen(UI_MSG_AGENT_FLOAT_NUMBER, 0);
    }
    // An attack and its hit, as the character client queues them for a blow that takes 0.2 of the health.
    void Blow(AgentId by = kAttacker, AgentId on = kTarget) {
        AvCharQueueAction3(by, on, 0);
        AvCharQueueAction0(by);
        AvCharHealthChange(on, 0, -0.2f, by, 0);
    }
    int Preload(const char16_t*) override { return !stalled; }
    bool QueryAltitude(const AgentPoint& point, float radius, float* altitude, Vec3* normal) override {
        queried.push_back({point, radius});
        return CharWorld::QueryAltitude(point, radius, altitude, normal);
    }
    double Clock() const { return s_av->triggers.clock; }
    void SetClock(double clock) { s_av->triggers.clock = clock; }
    bool Reacting(const CCharView* view) const {
        const CModel* model = IModel::Resolve(view->m_model);
        return (model->m_flags & MODEL_FLAG_BLEND) && model->m_blend.sequence->id == kReaction;
    }

    CCharView* attacker;
    CCharView* target;
    bool stalled = false;                              // every file still downloading
    std::vector<std::pair<AgentPoint, float>> queried; // ground queries: point and probe radius
};

TEST(AvCharAction, TheBarDropsAtTheHitAndTheReactionComesJustBefore) {
    Fight world;
    world.Blow();
    EXPECT_EQ(world.target->m_effectQueue.Head()->action, world.attacker->m_actionQueue.Tail()); // waits for code 0
    double reacted = 0, hit = 0;
    AvUpdate(0.01f);
    const double start = world.Clock();
    EXPECT_EQ(world.attacker->m_animation, 35); // the swing waits for its hit key
    EXPECT_TRUE(world.attacker->m_animFlags & CHAR_ANIM_FLAG_BLOCKED);
    for (int frame = 0; frame < 100 && !hit; ++frame) {
        AvUpdate(0.005f);
        if (!reacted && world.Reacting(world.target)) reacted = world.Clock();
        if (world.target->GetHealthFraction() < 1) hit = world.Clock();
    }
    ASSERT_GT(reacted, 0);
    EXPECT_NEAR(hit - start, 0.5, 0.006);
    EXPECT_NEAR(hit - reacted, 0.05, 0.006);
    EXPECT_FLOAT_EQ(world.target->GetHealthFraction(), 0.8f);
    EXPECT_FALSE(world.attacker->m_animFlags & CHAR_ANIM_FLAG_BLOCKED);
    EXPECT_TRUE(world.target->m_charFlags & CHAR_VIEW_STANCE);
    EXPECT_TRUE(world.attacker->m_charFlags & CHAR_VIEW_STANCE);
    EXPECT_FALSE(world.target->m_effectQueue.Head());
}

TEST(AvCharAction, SchedulerCatchesUpUnblocksAndFlushes) {
    Fight world;
    // Two blows queued 1.9 s ago: one pass shows the first swing and holds its hit; the second swing waits.
    world.Blow();
    world.Blow();
    world.SetClock(world.Clock() + 1.9);
    world.attacker->ScheduleActions();
    ASSERT_TRUE(world.attacker->m_actionQueue.Head());
    EXPECT_EQ(world.attacker->m_actionQueue.Head()->code, 3u);
    EXPECT_EQ(world.target->GetHealthFraction(), 1);
    world.attacker->FlushActions(); // the flush shows both hits
    EXPECT_FLOAT_EQ(world.target->GetHealthFraction(), 0.6f);
    EXPECT_FALSE(world.attacker->m_actionQueue.Head());
    EXPECT_FALSE(world.attacker->m_actionSidelineQueue.Head());
    EXPECT_FALSE(world.attacker->m_triggerList.Head());

    // At 2 s the moments still to come are shown early until the head is younger than 0.05 s.
    world.Blow();
    world.Blow();
    world.SetClock(world.Clock() + 2.0);
    world.attacker->ScheduleActions();
    EXPECT_FALSE(world.attacker->m_actionQueue.Head());
    EXPECT_FLOAT_EQ(world.target->GetHealthFraction(), 0.4f); // the first hit fired early; the second is held
    EXPECT_TRUE(world.attacker->m_actionSidelineQueue.Head());
    world.attacker->FlushActions();

    // A blocked head is released after 6 s, with one line.
    world.Blow();
    AvCharQueueAction3(kAttacker, kTarget, 0);
    world.attacker->ScheduleActions();
    for (CTrigger* trigger = world.attacker->m_triggerList.Head(); trigger;
         trigger = world.attacker->m_triggerList.Next(trigger))
        trigger->m_queueLink.m_priority += 100; // no moment comes on its own
    Log log;
    world.SetClock(world.Clock() + 5.9);
    world.attacker->ScheduleActions();
    EXPECT_TRUE(world.attacker->m_animFlags & CHAR_ANIM_FLAG_BLOCKED);
    EXPECT_EQ(log.Count(), 0u);
    world.SetClock(world.Clock() + 0.2);
    world.attacker->ScheduleActions();
    log.Count(); // the pushed hit also refuses its 94-s weapon streak
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::u16string& line) {
                                return line.find(u"ActionChar queue congestion") != std::u16string::npos;
                            }),
              1);
    EXPECT_FALSE(world.attacker->m_actionQueue.Head());

    // Flushing cancels what does not fire on a flush (the idle variation) and fires the rest.
    world.attacker->FlushActions();
    world.attacker->ArmIdleVariation();
    world.attacker->m_animation = 2;
    world.attacker->FlushActions();
    EXPECT_EQ(world.attacker->m_animation, 2); // not varied
    EXPECT_FALSE(world.attacker->m_triggerList.Head());
}

TEST(AvCharAction, CallbacksWaitForEveryEarlierAction) {
    Fight world;
    static unsigned s_calls;
    s_calls = 0;
    AvQueueCallback([] { ++s_calls; });
    EXPECT_EQ(s_calls, 1u); // nothing queued: at once
    world.Blow();
    AvQueueCallback([] { ++s_calls; });
    EXPECT_EQ(s_calls, 1u);
    AvUpdate(0.01f); // the swing is shown; its hit waits
    EXPECT_EQ(s_calls, 1u);
    AvUpdate(0.6f);
    EXPECT_EQ(s_calls, 2u);

    // An impact on the global view with no projectile of its key lands in the next frames, not at a flush.
    CharViewQueueGlobal(12, 9);
    AvQueueCallback([] { ++s_calls; });
    EXPECT_EQ(s_calls, 2u);
    for (int frame = 0; frame < 2; ++frame)
        AvUpdate(0.01f);
    EXPECT_EQ(s_calls, 3u);
    EXPECT_FALSE(s_av->chars->actions.Head());
    EXPECT_FALSE(s_av->chars->global->m_actionSidelineQueue.Head());
    EXPECT_FALSE(s_av->chars->global->m_triggerList.Head());
}

// A projectile launched at the hit releases the impact of its key when it arrives.
TEST(AvCharAction, ImpactWaitsForItsProjectile) {
    Fight world;
    AvCharQueueAction3(kAttacker, kTarget, 0);
    AvCharQueueAction11(kAttacker, {{160, 100}, 0}, 1.2f, 0, 7);
    AvCharQueueAction12(kAttacker, 0, 7);
    AvCharHealthChange(kTarget, 0, -0.2f, kAttacker, 0);
    double launched = 0, arrived = 0;
    for (int frame = 0; frame < 400 && !arrived; ++frame) {
        AvUpdate(0.01f);
        if (!launched && world.attacker->FindTrigger(14, true)) launched = world.Clock();
        if (world.target->GetHealthFraction() < 1) arrived = world.Clock();
    }
    ASSERT_GT(launched, 0);
    EXPECT_NEAR(arrived - launched, 1.2, 0.011);
    EXPECT_FLOAT_EQ(world.target->GetHealthFraction(), 0.8f);
    EXPECT_FALSE(world.attacker->m_actionSidelineQueue.Head());
}

// The composite's questions of a shape-changing agent.
class Shapes : public CCompositeCharClientDouble {
public:
    std::vector<uint32_t> asked;
    uint32_t AgentGetClassFlags(uint32_t) override { return 0x4; }
    bool AgentEnumCompositeData(uint32_t agent, unsigned*, uint32_t*) override {
        asked.push_back(agent);
        return false;
    }
};

// A change of shape asks the composite for the agent's geometry, once per action.
TEST(AvCharAction, AChangeOfShapeTakesTheAgentsGeometry) {
    Shapes shapes;
    Fight world;
    ASSERT_TRUE(world.attacker->m_composite);
    CompositeSetCharClient(&shapes);
    AvCharQueueAction15(kAttacker);
    AvUpdate(0.01f);
    EXPECT_EQ(shapes.asked, std::vector<uint32_t>{kAttacker});
    CompositeSetCharClient(&g_compositeCharClientDouble);
}

// Server bursts: each is logged, nothing is fatal, and the views keep working.
TEST(AvCharAction, HostileBursts) {
    Fight world;
    Log log;
    for (int i = 0; i < 600; ++i)
        AvCharQueueAction15(kAttacker);
    world.attacker->ProcessActions();
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(world.attacker->m_actionQueue.Head()); // the rest waits for the next frame
    AvUpdate(0.01f);
    EXPECT_FALSE(world.attacker->m_actionQueue.Head());

    // An attack before the server told the timing takes one second at factor 1.
    CCharView* early = world.Create(14, kMonsterClass, 0, 300, 100);
    AvCharQueueAction3(14, kTarget, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(log.Count(), 2u);
    const CTrigger* hit = early->FindTrigger(6, true);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->Time() - world.Clock(), 0.5, 1e-4);

    // Positive damage without the healing flag is shown as healing.
    AvCharHealthChange(kTarget, 0, -0.5f, kAttacker, 0);
    AvUpdate(0.01f);
    world.target->m_charFlags |= CHAR_VIEW_LOCAL;
    AvCharHealthChange(kTarget, 0, 0.25f, kAttacker, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(log.Count(), 3u);
    EXPECT_TRUE(world.messages.Of(UI_MSG_AGENT_DAMAGE).empty());
    EXPECT_NEAR(world.target->GetHealthFraction(), 0.75f, 0.01f);

    // Values that are not numbers, and projectiles of effects the tables lack, never reach a view.
    const float nan = std::nanf("");
    AvCharHealthChange(kTarget, 0, nan, kAttacker, 0);
    AvCharQueueEffect19(kTarget, HUGE_VALF);
    AvCharQueueAction24(kAttacker, nan);
    AvCharQueueAction11(kAttacker, {{nan, 0}, 0}, nan, 1, 2);
    AvCharQueueAction11(kAttacker, {{160, 100}, 0}, 1.2f, CONST_EFFECTS, 2);
    EXPECT_EQ(log.Count(), 8u);
    EXPECT_FALSE(world.target->m_effectQueue.Head());
    AvUpdate(0.01f);
    EXPECT_NEAR(world.target->GetHealthFraction(), 0.75f, 0.01f);
}

TEST(AvCharEffect, KnockDownScalesFallAndGetUp) {
    Fight world;
    AvCharQueueEffect19(kTarget, 2.0f);
    AvUpdate(0.01f);
    CCharView* view = world.target;
    EXPECT_EQ(view->m_animation, 56);
    EXPECT_NEAR(view->m_animSpeed, 1.5f / 1.2f, 1e-5f); // the 1.5-s fall over 1.2 s
    const CTrigger* end = view->FindTrigger(19, true);
    ASSERT_TRUE(end);
    EXPECT_NEAR(end->Time() - world.Clock(), 1.2, 1e-4);
    EXPECT_FLOAT_EQ(std::bit_cast<float>((uint32_t)end->m_param), 0.8f); // the get-up's own time
    world.DrawFrame(0);                                                  // the fall replaces the idle's end
    AvUpdate(1.25f);
    EXPECT_EQ(view->m_animation, 58);
    EXPECT_NEAR(view->m_animSpeed, 1.0f / 0.8f, 1e-5f);
}

TEST(AvCharEffect, HealthNumberForTheLocalSideOnly) {
    Fight world;
    struct Case {
        const char* name;
        bool localTarget, localSource, observer;
        uint8_t allegiance;
        size_t numbers, damage;
    };
    const Case cases[] = {
        {"stranger", false, false, false, 1, 0, 0}, {"own character", true, false, false, 1, 1, 1},
        {"own blow", false, true, false, 3, 1, 0},  {"observed", false, false, true, 3, 1, 1},
        {"own enemy", true, false, false, 3, 1, 0},
    };
    for (const Case& c : cases) {
        world.messages.records.clear();
        const uint32_t local = CHAR_VIEW_LOCAL;
        world.target->m_charFlags = (world.target->m_charFlags & ~local) | (c.localTarget ? local : 0);
        world.attacker->m_charFlags = (world.attacker->m_charFlags & ~local) | (c.localSource ? local : 0);
        world.target->m_allegiance = c.allegiance;
        s_av->manager.cameraAgent = c.observer ? kTarget : 0;
        MissionCliContextGet()->playerFlags = c.observer ? (uint32_t)PLAYER_FLAG_OBSERVER : 0;
        world.target->ShowHealthChange(kAttacker, -0.3f, 0, 0, 0);
        EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_FLOAT_NUMBER).size(), c.numbers) << c.name;
        const auto damage = world.messages.Of(UI_MSG_AGENT_DAMAGE);
        ASSERT_EQ(damage.size(), c.damage) << c.name;
        if (c.damage) {
            EXPECT_EQ(damage[0].words[0], 144u) << c.name; // 0.3 of 480
        }
    }
    MissionCliContextGet()->playerFlags = 0;
}

TEST(AvCharEffect, ImpactSoundDelayForTheCameraAgentsMissiles) {
    AvSoundRecorder sound;
    Fight world;
    for (uint8_t set : {0, 1, 4, 7, 8}) {
        for (bool camera : {false, true}) {
            s_av->manager.cameraAgent = camera ? kAttacker : 0;
            world.attacker->m_animSet = set;
            sound.played.clear();
            world.attacker->ShowHitImpact(kTarget, 0, 0);
            const float expected = camera && (set == 4 || set == 7 || set == 8) ? 2000 : 0;
            ASSERT_FALSE(sound.played.empty());
            EXPECT_EQ(sound.played.back().distance, expected) << (unsigned)set << " " << camera;
            EXPECT_EQ(sound.played.back().flags, camera ? 0x2001u : 0x1u);
        }
    }
}

// The statistic floaters wait for the blow they belong to; the camera notice and a map ghost with no action marked
// for them do not wait.
TEST(AvCharEffect, FloatersNoticeAndMapGhost) {
    Fight world;
    world.messages.Listen(UI_MSG_AGENT_FLOATER, sizeof(AvFloaterMsg) / 4);
    world.messages.Listen(UI_MSG_CAMERA_LOOK_AT_AGENT, 3);
    world.Blow();
    AvCharQueueEffect4(kAttacker, 25);
    for (uint32_t kind : {0u, 1u, 2u, 3u, 7u})
        AvCharQueueEffect5(kAttacker, kind, 40);
    AvUpdate(0.01f);
    EXPECT_TRUE(world.messages.Of(UI_MSG_AGENT_FLOATER).empty());
    for (int frame = 0; frame < 100 && world.target->GetHealthFraction() == 1; ++frame)
        AvUpdate(0.01f);
    const auto floaters = world.messages.Of(UI_MSG_AGENT_FLOATER);
    ASSERT_EQ(floaters.size(), 6u);
    const uint32_t colors[] = {0xFF00FF00, 0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96, 0xFFFFFFFF};
    for (size_t i = 0; i < floaters.size(); ++i) {
        const std::vector<uint32_t>& words = floaters[i].words;
        EXPECT_EQ(words[0], kAttacker);
        EXPECT_EQ(words[1], 2u);
        EXPECT_EQ(words[offsetof(AvFloaterMsg, color) / 4], colors[i]) << i;
        EXPECT_EQ(words[offsetof(AvFloaterMsg, d) / 4], 8u);
    }

    AvCharQueueEffect1(kTarget);
    AvUpdate(0.01f);
    EXPECT_EQ(
        world.messages.Of(UI_MSG_CAMERA_LOOK_AT_AGENT),
        (std::vector<UiMsgRecorder::Record>{
            {UI_MSG_CAMERA_LOOK_AT_AGENT, {std::bit_cast<uint32_t>(16.0f), std::bit_cast<uint32_t>(0.25f), kTarget}}}));

    // The map ghost shows at once at the ground under its point (the tables here give no effect a file).
    world.queried.clear();
    AvCharQueueEffectAt({{300, 200}, 0}, 0, 4, 300, 2);
    ASSERT_EQ(world.queried.size(), 1u);
    EXPECT_EQ(world.queried[0].first.position, (AgentVec2{300, 200}));
    EXPECT_FLOAT_EQ(world.queried[0].second, 5);
    EXPECT_FALSE(s_av->chars->global->m_effectQueue.Head());
    // An effect the tables lack is refused with a line.
    Log log;
    AvCharQueueEffectAt({{300, 200}, 0}, 0, CONST_EFFECTS + 7, 1, 0);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(world.queried.size(), 1u);
}

// An item on the ground beside the fight, its view made.
CAgentView* GroundItem(Fight& world, AgentId agent, uint32_t item) {
    bool existed;
    EXPECT_TRUE(ItemCliItemSet({item, 0x2AE00, 1, 0, 0, 0, 0, 0, 1}, &existed));
    EXPECT_TRUE(world.kit.Create(AgTestKit::Standing(agent, 2, 130, 130)));
    AvCreateItemView(agent, item);
    return ManagerFindItem(agent);
}

TEST(AvCharLinks, ThePickupHandsTheItemOverAtItsKey) {
    Fight world;
    AvSetPlayerAgent(kAttacker);
    world.messages.Listen(UI_MSG_ITEM_PICKED_UP, 1);
    ASSERT_TRUE(GroundItem(world, 60, 9));
    AvItemPickup(60, kAttacker);
    AvCharQueueAction13(kAttacker, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(world.attacker->m_animation, 33);
    const double start = world.Clock();
    while (ManagerFindItem(60) && world.Clock() < start + 1)
        AvUpdate(0.01f);
    EXPECT_NEAR(world.Clock() - start, 0.4, 0.015); // key 1 of the pickup
    ASSERT_EQ(world.messages.Of(UI_MSG_ITEM_PICKED_UP).size(), 1u);
    EXPECT_EQ(world.messages.Of(UI_MSG_ITEM_PICKED_UP)[0].words[0], 9u);
}

// Items a character drops when it dies wait, hidden, for its death to show; an owner that leaves alive lets go of
// them, and they stay hidden.
TEST(AvCharLinks, LinkedItemsAppearWithTheDeath) {
    Fight world;
    AvSoundRecorder sound; // every item that shows sounds its drop
    AvItemAnnounceFor(60, kTarget);
    AvItemAnnounceFor(61, kAttacker);
    ASSERT_TRUE(GroundItem(world, 60, 9));
    ASSERT_TRUE(GroundItem(world, 61, 10));
    EXPECT_TRUE(sound.played.empty());
    AvCharChangeStatus(kTarget, CHAR_STATUS_DEAD);
    AvUpdate(0.01f);
    EXPECT_EQ(sound.played.size(), 1u); // the target's item
    AvRemoveCharView(kAttacker);
    EXPECT_TRUE(s_av->chars->linkedItems.Count() == 0);
    EXPECT_EQ(sound.played.size(), 1u);
}

// A swing without a weapon streaks the body (its two streak points) until the hit: at once for the whole half
// second when the hit key comes in time, else from the delayed start for what is left. The body's swing sound
// comes 0.1 s before the hit.
TEST(AvCharLinks, TheSwingStreaksAndSoundsTheBody) {
    for (const float key : {0.5f, 0.3f}) {
        SCOPED_TRACE(key);
        CharWorld world;
        CharModel::fileId = kCharModelFile + 8; // a model file of its own, with the streak's points
        CharModel::attackKey = key;
        CharModel::actionPoints = {0x5D820664, 0x5D820664};
        world.Create(kAttacker, kMonsterClass, 0, 100, 100);
        world.Create(kTarget, kMonsterClass, 0, 160, 100);
        AvCharSetAttackTiming(kAttacker, 1, 1);
        world.SetCamera({130, 400, -100}, {130, 100, 0});
        world.DrawFrame();
        AvUpdate(0.01f);
        AvSoundRecorder sound;
        AvCharQueueAction3(kAttacker, kTarget, 0);
        AvUpdate(0.01f); // the swing starts
        const double start = s_av->triggers.clock;
        const TList<AvStreak>& streaks = s_av->streaks.list;
        for (int frame = 0; frame < 30 && !streaks.Head(); ++frame)
            AvUpdate(0.01f);
        ASSERT_TRUE(streaks.Head());
        EXPECT_EQ(streaks.Head(), streaks.Tail()); // one piece
        const float seconds = 128 / streaks.Head()->m_createRate;
        EXPECT_NEAR(seconds, key == 0.5f ? 0.5f : 0.3f, 0.015f);
        while (sound.played.empty() && s_av->triggers.clock < start + 1)
            AvUpdate(0.01f);
        EXPECT_NEAR(s_av->triggers.clock - start, 0.4, 0.015);
        EXPECT_EQ(sound.Files(), std::vector<uint32_t>{kSwingFile});
    }
}

// A held object (status kind 5) takes the main hand as a link object, and lets go of it when the status ends.
TEST(AvCharLinks, HeldObjectsAreLinkObjects) {
    Fight world;
    FixtureModel held;
    held.geometry.layered = {FixtureLayeredMtl{}};
    held.geometry.geosets = {FixtureFlatSquare()};
    world.writer.WriteExpanded(0x01003937, held);
    AvCharChangeStatus(kTarget, 5u << 16);
    AvUpdate(0.01f);
    ASSERT_TRUE(world.target->FindLinkObject(9, 0));
    AvCharChangeStatus(kTarget, 0);
    AvUpdate(0.01f);
    EXPECT_FALSE(world.target->FindLinkObject(9, 0));
}

TEST(AvCharLinks, AurasScaleAndPendingGhosts) {
    Fight world;
    // The aura model: a default link point the body has.
    FixtureModel aura;
    aura.skeleton.linkPoint = 0x5F19EA9B;
    world.writer.WriteExpanded(0x2AE00, aura);
    CCharView* view = world.target;
    const std::u16string name = ModelFixtureWriter::Name(0x2AE00);
    view->AttachLinkObject(1, 5, name.c_str(), 0.5f, LINK_ONCE | LINK_NO_FILE_CHECK);
    view->AttachLinkObject(1, 5, name.c_str(), 0.5f, LINK_ONCE | LINK_NO_FILE_CHECK);
    unsigned count = 0;
    for (LinkObject* object = view->m_linkObjects.Head(); object; object = view->m_linkObjects.Next(object))
        ++count;
    EXPECT_EQ(count, 1u);
    LinkObject* shown = view->FindLinkObject(1, 5);
    ASSERT_TRUE(shown && shown->models[0]);
    EXPECT_FLOAT_EQ(IModel::Resolve(shown->models[0])->m_scale, 0.5f);
    view->DetachLinkObject(1, 5); // no particles: gone at once
    EXPECT_FALSE(view->m_linkObjects.Head());

    // A body of default scale 1.3 shows its props at 1.3.
    CharModel::fileId = kCharModelFile + 5;
    CharModel::defaultScale = 1.3f;
    CCharView* big = world.Create(15, kMonsterClass, 0, 400, 100);
    CharModel::defaultScale = 1;
    CharModel::fileId = kCharModelFile;
    big->AttachLinkObject(1, 5, name.c_str(), 0.5f, LINK_NO_FILE_CHECK);
    ASSERT_TRUE(big->FindLinkObject(1, 5));
    EXPECT_FLOAT_EQ(IModel::Resolve(big->FindLinkObject(1, 5)->models[0])->m_scale, 1.3f);

    // One NPC marker at a time; a kind the constants lack is refused.
    Log log;
    for (uint32_t kind : {1u, 1u, 2u, 9u})
        AvCharSetNpcMarker(15, kind);
    EXPECT_FALSE(big->FindLinkObject(3, 1));
    EXPECT_TRUE(big->FindLinkObject(3, 2));
    EXPECT_TRUE(AvHasNpcMarker(15));
    EXPECT_EQ(log.Count(), 1u);
    AvCharClearNpcMarker(15);
    EXPECT_FALSE(big->FindLinkObject(3, 2));
    EXPECT_FALSE(AvHasNpcMarker(15));

    // Dead characters take no props.
    big->m_charFlags |= CHAR_VIEW_DEAD;
    big->AttachLinkObject(3, 0, name.c_str(), 1, LINK_NO_FILE_CHECK);
    EXPECT_FALSE(big->FindLinkObject(3, 0));
}

TEST(AvCharLinks, PendingGhostStartsWhenItsFileArrives) {
    Fight world;
    FixtureModel effect;
    world.writer.WriteExpanded(0x2AE10, effect);
    CCharView* view = world.target;
    world.stalled = true;
    view->AddGhost(0x2AE10, 0);
    for (int frame = 0; frame < 3; ++frame)
        AvUpdate(0.5f);
    EXPECT_TRUE(s_av->chars->pending.Head());
    EXPECT_FALSE(s_av->ghosts.active.Head());
    world.stalled = false;
    AvUpdate(0.01f);
    EXPECT_FALSE(s_av->chars->pending.Head());
    EXPECT_TRUE(s_av->ghosts.active.Head());

    // A file that never comes is given up after a minute, with a line; a view that goes takes its records along.
    world.stalled = true;
    view->AddGhost(0x2AE10, 0);
    Log log;
    AvUpdate(59.9f);
    AvUpdate(0.2f); // polled at 59.9 s
    EXPECT_TRUE(s_av->chars->pending.Head());
    AvUpdate(0.01f);
    EXPECT_FALSE(s_av->chars->pending.Head());
    EXPECT_EQ(log.Count(), 1u);
    view->AddGhost(0x2AE10, 0);
    world.attacker->AddGhost(0x2AE10, kTarget);
    AvRemoveCharView(kTarget);
    EXPECT_FALSE(s_av->chars->pending.Head());
}

TEST(AvCharLinks, FootstepTileTypes) {
    AvSoundRecorder sound;
    Fight world;
    CCharView* view = world.target;
    view->SetCameraAgent(true);
    struct Case {
        int32_t plane;
        uint32_t flags;
        unsigned tile;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 3}, Case{0, CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER, 9},
                          Case{0, CHAR_VIEW_IN_WATER, 8}}) {
        view->m_plane = c.plane;
        view->m_charFlags = (view->m_charFlags & ~(CHAR_VIEW_IN_WATER | CHAR_VIEW_DEEP_WATER)) | c.flags;
        sound.played.clear();
        view->PlayFootstep(0);
        // Only tile type 1 has step keys of its own; the others' come with the content.
        EXPECT_EQ(sound.Files(), c.tile == 1 ? std::vector<uint32_t>{kStepFile} : std::vector<uint32_t>{})
            << c.plane << " " << c.flags;
        EXPECT_FALSE(s_av->chars->pending.Head()); // no step ghost for these surfaces
    }
}

TEST(AvCharStatus, DeathAndResurrectionInOneFrameGetUpOnly) {
    Fight world;
    world.messages.Listen(UI_MSG_PLAYER_RESURRECT, 0);
    AvCharChangeStatus(kTarget, CHAR_STATUS_DEAD);
    AvCharChangeStatus(kTarget, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_animation, 34);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_animation, 34);
    EXPECT_FALSE(world.target->m_charFlags & (CHAR_VIEW_DEAD | CHAR_VIEW_DEATH_PENDING));

    // A death alone: shown, then the action pass flushes and falls.
    AvCharChangeStatus(kTarget, CHAR_STATUS_DEAD);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_animation, 62);
    EXPECT_FALSE(world.target->m_charFlags & CHAR_VIEW_DEATH_PENDING);
    EXPECT_TRUE(world.target->m_charFlags & CHAR_VIEW_DEAD);
    EXPECT_EQ(world.target->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fractionB, 0);
}

// A creature shows empty hands while dead and takes its equipped items again when it gets up; an off-hand item the
// item client does not know is only logged.
TEST(AvCharStatus, ResurrectedCreaturesTakeTheirItemsAgain) {
    Fight world;
    static class Equipping : public CharClient {
        uint32_t AgentGetEquippedItem(AgentId, unsigned slot) override { return slot == 0 ? 9 : 77; }
    } equipping;
    AvSetCharClient(&equipping);
    bool existed;
    ASSERT_TRUE(ItemCliItemSet({9, 0x2AE00, 1, 0, 0, 0, 0, 0, 1}, &existed));
    AvCharChangeStatus(kTarget, CHAR_STATUS_DEAD);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_weaponItem, 0u);
    Log log;
    AvCharChangeStatus(kTarget, 0);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_weaponItem, 9u);
    EXPECT_EQ(world.target->m_offhandItem, 0u);
    log.Count();
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), u"2:(AgentId=13) equipped unreported item #77"),
              log.lines.end());
    EXPECT_EQ(world.attacker->m_weaponItem, 0u); // only the resurrected
}

// A cut-scene's characters put their weapons away; its end has them take the equipped ones out again.
TEST(AvCharLinks, WeaponsHiddenAndShownAgain) {
    Fight world;
    static class Equipping : public CharClient {
        uint32_t AgentGetEquippedItem(AgentId, unsigned slot) override { return slot == 0 ? 9 : 0; }
    } equipping;
    AvSetCharClient(&equipping);
    bool existed;
    ASSERT_TRUE(ItemCliItemSet({9, 0x2AE00, 1, 0, 0, 0, 0, 0, 1}, &existed));
    AvCharQueueEquip(kTarget, 0, 9);
    AvUpdate(0.01f);
    ASSERT_EQ(world.target->m_weaponItem, 9u);
    AvCharShowWeapons(kTarget, true);
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_weaponItem, 0u);
    AvCinematicBegin();
    AvCinematicEnd();
    AvUpdate(0.01f);
    EXPECT_EQ(world.target->m_weaponItem, 9u);
    EXPECT_EQ(world.attacker->m_weaponItem, 9u); // every character takes out what it has equipped
}

TEST(AvCharStatus, EnemiesThatDieStopBeingTargets) {
    Fight world;
    world.attacker->m_allegiance = 1; // an ally
    world.target->m_allegiance = 3;   // an enemy
    for (AgentId agent : {kAttacker, kTarget}) {
        AvSetTargets(agent, 0);
        AvCharChangeStatus(agent, CHAR_STATUS_DEAD);
        AvUpdate(0.01f);
        EXPECT_EQ(AvGetManualTarget(), agent == kAttacker ? kAttacker : 0) << agent;
    }
}

} // namespace AvCharActionTest

namespace AvCharActionTest {

TEST(AvCharOverhead, BarCapsAndWidths) {
    float v[16][HEALTH_BAR_FLOATS];
    struct Case {
        float fraction, cap;
    };
    for (const Case& c : {Case{0.02f, 0.01f}, Case{0.5f, 1.0f / 63}, Case{1, 1.0f / 63}}) {
        CharHealthBarVertices(c.fraction, 0, v);
        EXPECT_NEAR(v[2][1] - v[0][1], 27 * c.cap, 1e-4f) << c.fraction;     // the left cap
        EXPECT_NEAR(v[10][1] - v[8][1], 27 * c.cap, 1e-4f) << c.fraction;    // the right cap
        EXPECT_NEAR(v[12][1], 27 * c.fraction - 13.5f, 1e-4f) << c.fraction; // the empty part starts
        EXPECT_NEAR(v[15][1], 13.5f, 1e-4f) << c.fraction;                   // and ends at the bar's end
        EXPECT_NEAR(v[1][2], -1.5f, 1e-6f);                                  // bottom-left
        EXPECT_NEAR(v[12][4], (32 * 3 + 2) / 128.0f, 1e-6f);                 // frame row 3 of the empty part
    }
    CharHealthBarVertices(0.5f, 1, v);
    EXPECT_NEAR(v[0][6], (32 + 2) / 128.0f, 1e-6f); // the singled-out fill row
    EXPECT_NEAR(v[1][6], (32 + 2) / 128.0f + 0.21875f, 1e-6f);
}

TEST(AvCharOverhead, BarShownBetween100And3000Units) {
    Fight world;
    s_av->map.kind = MISSION_MAP_GAME;
    world.target->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fractionB = 0.5f;
    const Vec3 at = world.target->m_position;
    for (float distance : {99.0f, 100.0f, 3000.0f, 3001.0f}) {
        world.SetCamera({at.x, at.y + distance, at.z}, at);
        EXPECT_EQ(world.target->ShowsHealthBar(), distance >= 100 && distance <= 3000) << distance;
    }
    world.SetCamera({at.x, at.y + 500, at.z}, at);
    world.target->m_dataVisible.stats[AV_CHAR_STAT_HEALTH].fractionB = 1;
    EXPECT_FALSE(world.target->ShowsHealthBar()); // full health, not singled out
    // Drawn when targeted: the bar at 2.25 times its size, and the pointer.
    auto drawn = [&] {
        TArray<HGrModel> models;
        world.target->AppendModels(false, 0.016f, &models);
        for (unsigned i = 0; i < models.Count(); ++i)
            HandleClose(models[i]);
        return models.Count();
    };
    const unsigned body = drawn();
    world.target->SetTargeted(true);
    EXPECT_TRUE(world.target->ShowsHealthBar());
    EXPECT_EQ(drawn(), body + 2);
    EXPECT_TRUE(world.target->m_healthBarModel);
    EXPECT_EQ(world.target->m_healthBarStyle, 1u);
    world.target->m_charFlags |= CHAR_VIEW_DEAD;
    EXPECT_FALSE(world.target->ShowsHealthBar());
}

TEST(AvCharOverhead, NameColoursAndFilter) {
    Fight world;
    CCharView* view = world.target;
    struct Color {
        uint8_t allegiance;
        bool dead;
        uint32_t color;
    };
    for (const Color& c : {Color{1, false, 0xFF00FF00}, Color{3, false, 0xFFFF0000}, Color{6, false, 0xFFA0FF00},
                           Color{4, false, 0xFF00FF00}, Color{3, true, 0xFFA0A0A0}}) {
        view->m_allegiance = c.allegiance;
        view->m_charFlags = (view->m_charFlags & ~CHAR_VIEW_DEAD) | (c.dead ? (uint32_t)CHAR_VIEW_DEAD : 0);
        EXPECT_EQ(view->GetNameColor(false), c.color) << (unsigned)c.allegiance << c.dead;
    }

    struct Filter {
        uint8_t allegiance;
        bool dead, player;
        uint32_t classFlags, mask, matches;
        float penalty;
    };
    const Filter filters[] = {
        {3, false, false, 0, 0x8, 1, 0},              // an enemy by its allegiance bit
        {3, false, false, 0, 0x1, 0, 0},              // not an ally
        {1, false, true, 0, 0x100, 1, 0},             // players regardless of type and allegiance
        {3, false, false, 0x10000, 0x8, 0, 0},        // never selectable
        {3, true, false, 0, 0x8, 0, 0},               // the dead need class flag 0x8
        {3, true, false, 0x8, 0x8 | 0x4000000, 1, 1}, // dead and selectable, at a penalty
        {3, true, false, 0x8, 0x8 | 0x2000, 0, 0},    // dead enemies excluded
        {3, false, false, 0, 0x8 | 0x100000, 0, 0},   // living enemies excluded
        {6, false, false, 0, 0x80 | 0x8000000, 1, 1}, // the second hostile kind at a penalty
        {1, false, false, 0x10, 0x20, 1, 0},          // heroes by mask 0x20
    };
    for (const Filter& f : filters) {
        view->m_allegiance = f.allegiance;
        view->m_charFlags = (view->m_charFlags & ~CHAR_VIEW_DEAD) | (f.dead ? (uint32_t)CHAR_VIEW_DEAD : 0);
        view->m_playerId = f.player ? 9 : 0;
        CharClient::classFlags = f.classFlags;
        float penalty = -1;
        EXPECT_EQ(view->MatchFilter(f.mask, &penalty), f.matches) << std::hex << f.mask;
        if (f.matches) {
            EXPECT_EQ(penalty, f.penalty) << std::hex << f.mask;
        }
    }
    CharClient::classFlags = 0;
    view->m_playerId = 0;
}

} // namespace AvCharActionTest
