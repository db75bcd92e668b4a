// Attribute states, skill bars, pending skills, skill targets, skill use and the stopping commands of the character
// client.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliHarness.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace CharCliSkillTest {

using Sent = std::vector<std::vector<uint32_t>>;
using Records = std::vector<UiMsgRecorder::Record>;

constexpr AgentId kHero = 7;
constexpr SkillId kTyped = 13; // type 14, adrenaline 100
constexpr SkillId kSpell = 1;  // type 7

void SetMap(unsigned kind) {
    MissionCliContextGet()->mapKind = kind;
}

// An attribute of profession 1 that its secondary holders may not raise.
unsigned PrimaryAttribute(unsigned profession) {
    unsigned position = 0;
    for (unsigned attrib; (attrib = ConstAttribEnumByProfession(profession, &position)) != CHAR_ATTRIBS;)
        if (ConstAttribIsPrimary(attrib)) return attrib;
    return CHAR_ATTRIBS;
}

// A window may list an agent's attributes before the server sent them (a template window opened by its key at once).
TEST(CharCliAttrib, AnAgentWithoutAttributesListsNone) {
    CCharCliHarness harness;
    unsigned iterator = 0;
    EXPECT_EQ(CharCliAttribEnum(kHero, &iterator), nullptr);
    EXPECT_FALSE(CharCliAgentHasAttribs(kHero));
}

TEST(CharCliAttrib, RaisesStayShownUntilTheServerConfirmsThem) {
    CCharCliHarness harness;
    UiMsgRecorder messages({{UI_MSG_ATTRIBUTE_POINTS, 2}});
    const unsigned attrib = PrimaryAttribute(1);
    ASSERT_NE(attrib, CHAR_ATTRIBS);
    CharCliOnProfessions(kHero, 1, 2, 0);
    CharCliOnAttribStateCreate(kHero, 200, 0);
    CharCliOnAttrib(kHero, attrib, 3, 3);
    const int cost4 = CharDataGetAttribNextStepCost(3), cost5 = CharDataGetAttribNextStepCost(4);
    CharCliAttribIncrease(kHero, attrib);
    CharCliAttribIncrease(kHero, attrib);
    EXPECT_EQ(harness.sent, (Sent{{15, kHero, 0, attrib}, {15, kHero, 1, attrib}}));
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(kHero), 200 - cost4 - cost5);

    // The server's value already holds one raise: the shown base is its base plus both pending raises.
    CharCliOnAttrib(kHero, attrib, 4, 4);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 6);
    CharCliOnAttribModConfirm(kHero, 0);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 5);
    CharCliOnAttribModConfirm(kHero, 1);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 4);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->stepCost, CharDataGetAttribStepCost(4));

    // Points while a raise is pending: shown less its cost, broadcast as the server sent them.
    CharCliAttribIncrease(kHero, attrib); // takes sequence 1 again
    EXPECT_EQ(harness.sent.back(), (std::vector<uint32_t>{15, kHero, 1, attrib}));
    messages.records.clear();
    CharCliOnAttribPointsAvail(kHero, 50);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(kHero), 50 - cost5);
    EXPECT_EQ(messages.records, (Records{{UI_MSG_ATTRIBUTE_POINTS, {kHero, 50}}}));

    // Seven values: two triples, the seventh ignored; the pending raise is dropped.
    const unsigned other = 20 == attrib ? 21 : 20;
    const uint32_t all[7] = {attrib, other, 2, 1, 5, 6, 99};
    CharCliOnAttribAll(kHero, 7, all);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 2);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->value, 5);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, other)->value, 6);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(kHero), 50);
    // The profession's other attributes are listed, zeroed.
    std::vector<uint32_t> listed;
    unsigned iterator = 0;
    while (const AttribEntry* entry = CharCliAttribEnum(kHero, &iterator))
        listed.push_back(entry->attribId);
    unsigned position = 0;
    for (unsigned a; (a = ConstAttribEnumByProfession(1, &position)) != CHAR_ATTRIBS;)
        EXPECT_NE(std::find(listed.begin(), listed.end(), a), listed.end()) << a;
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    // Level 12 has no further step; a secondary profession's primary attribute cannot be raised.
    CharCliOnAttrib(kHero, attrib, 12, 12);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->nextStepCost, -1);
    const unsigned secondaryPrimary = PrimaryAttribute(2);
    CharCliOnAttrib(kHero, secondaryPrimary, 0, 0);
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, secondaryPrimary)->nextStepCost, -1);
    harness.sent.clear();
    CharCliAttribIncrease(kHero, attrib);
    CharCliAttribIncrease(kHero, secondaryPrimary);
    EXPECT_TRUE(harness.sent.empty());
}

TEST(CharCliSkillBar, PlayerRequestsAndServerUpdatesKeepTheSlots) {
    CCharCliHarness harness;
    // The context's tick, 2000 ms before 0xFFFFFFFF.
    TimeContextSetRealTime(TIME_EPOCH_FILETIME, 0xFFFFFFFFu - 2000);
    SetMap(MISSION_MAP_OUTPOST);
    UiMsgRecorder messages({{UI_MSG_SKILLBAR_SLOT_DISABLED, 3}, {UI_MSG_SKILLBAR_CHANGED, 1}});
    CharCliOnHotKeyBar(kHero, 0, nullptr, nullptr, true);
    const SkillId bar[3] = {kTyped, kSpell, kTyped};
    CharCliHotKeySetBar(kHero, 3, bar);
    EXPECT_EQ(harness.sent, (Sent{{93, kHero, 3, kTyped, kSpell, kTyped, 0, 0, 0, 0, 0}}));
    for (unsigned hotKey : {0u, 1u, 2u, 3u}) {
        SkillId skill;
        uint32_t copy;
        CharCliHotKeyGetSkill(kHero, hotKey, &skill, &copy);
        EXPECT_EQ(copy, hotKey == 2 ? 1u : 0u) << hotKey;
        EXPECT_EQ(skill, hotKey < 3 ? bar[hotKey] : 0u) << hotKey;
    }

    // Spending: the slot used loses all, the others 25 each.
    CharCliOnAdrenalineSet(kHero, kTyped, 0, 30);
    CharCliOnAdrenalineSet(kHero, kSpell, 0, 25);
    CharCliOnAdrenalineSet(kHero, kTyped, 1, 40);
    CharCliOnAdrenalineSpend(kHero, kTyped, 1);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 0), 5);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 1), 0);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 2), 0);
    // Only a ready skill with an adrenaline cost gains, up to the cost.
    CharCliOnAdrenalineAdd(kHero, 500);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 0), 100);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 1), 0);

    // A recharge that would end at tick 0xFFFFFFFF ends at 1; once passed unanswered it shows 1 ms.
    CharCliOnRechargeStart(kHero, kTyped, 0, 2);
    EXPECT_EQ(CharCliContextGet()->hotKeyStateArray[0].hotKey[0].rechargeEnd, 1u);
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 0), 0);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 0), 2002u);
    TimeContextAdvance(5000);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 0), 1u);
    CharCliOnAdrenalineAdd(kHero, 10); // recharging: no adrenaline
    EXPECT_EQ(CharCliHotKeyGetAdrenaline(kHero, 0), 0);
    CharCliOnRechargeHold(kHero, kTyped, 1);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 2), 0x7FFFFFFFu);
    CharCliOnRechargeSet(kHero, kTyped, 1, 8, 2.0f);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 2), 2000u);

    // Bits 1 and 6 change: two messages, slot 1 first.
    messages.records.clear();
    CharCliOnHotKeyDisabled(kHero, 3, 1);
    CharCliOnHotKeyDisabledMask(kHero, (1u << 3) | (1u << 1) | (1u << 6));
    EXPECT_EQ(messages.records, (Records{{UI_MSG_SKILLBAR_SLOT_DISABLED, {kHero, 3, 1}},
                                         {UI_MSG_SKILLBAR_SLOT_DISABLED, {kHero, 1, 1}},
                                         {UI_MSG_SKILLBAR_SLOT_DISABLED, {kHero, 6, 1}}}));
    EXPECT_TRUE(CharCliHotKeyIsDisabled(kHero, 6));

    // Without the replace flag, slots are kept by (skill, copy) wherever they move.
    const SkillId skills[2] = {kSpell, kTyped};
    const uint32_t copies[2] = {0, 0};
    CharCliOnHotKeyBar(kHero, 2, skills, copies, false);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 1), 1u);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 0), 0u);
    EXPECT_FALSE(CharCliHotKeyIsDisabled(kHero, 6));
    CharCliOnHotKeyBar(kHero, 2, skills, copies, true);
    EXPECT_EQ(CharCliHotKeyGetRechargeRemaining(kHero, 1), 0u); // replaced whole
    CharCliOnHotKeyBar(99, 2, skills, copies, false);           // no bar, no flag: nothing
    EXPECT_EQ(CharCliContextGet()->hotKeyStateArray.Count(), 1u);

    // Edits on a game map need the synthetic client; a swap is not guarded.
    SetMap(MISSION_MAP_GAME);
    harness.sent.clear();
    CharCliHotKeySetSkill(kHero, 4, kSpell, 1);
    CharCliHotKeySetBar(kHero, 1, bar);
    EXPECT_TRUE(harness.sent.empty());
    CharCliHotKeySwap(kHero, 0, 5);
    EXPECT_EQ(harness.sent, (Sent{{95, kHero, kSpell, 0, 5}}));
    harness.Context()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    CharCliHotKeySetSkill(kHero, 4, kSpell, 1);
    EXPECT_EQ(harness.sent.back(), (std::vector<uint32_t>{92, kHero, 4, kSpell, 1}));
}

TEST(CharCliSkillBar, PendingSkillsCountTheirUses) {
    CCharCliHarness harness;
    UiMsgRecorder messages({{UI_MSG_SKILLBAR_SLOT_SKILL, 4}});
    const SkillId skills[1] = {kSpell};
    const uint32_t copies[1] = {0};
    CharCliOnHotKeyBar(kHero, 1, skills, copies, true);
    CLogCapture log;
    CharCliOnPendingRemove(kHero, 5, 1);
    std::vector<std::u16string> errors = CharCliErrors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(u"Pending skill 5 copy 1 not found"), std::u16string::npos);
    CharCliOnPendingAdd(kHero, kSpell, 0);
    CharCliOnPendingAdd(kHero, kSpell, 0);
    CharCliOnPendingRemove(kHero, kSpell, 0);
    EXPECT_TRUE(CharCliHotKeyIsPending(kHero, 0));
    CharCliOnPendingRemove(kHero, kSpell, 0);
    EXPECT_FALSE(CharCliHotKeyIsPending(kHero, 0));
    EXPECT_EQ(messages.records, (Records{{UI_MSG_SKILLBAR_SLOT_SKILL, {kHero, kSpell, 0, 1}},
                                         {UI_MSG_SKILLBAR_SLOT_SKILL, {kHero, kSpell, 0, 0}}}));
}

// The controlled character 12 and another player's character 13 on the agent engine's test world.
class SkillWorld {
public:
    SkillWorld() : kit(PropContextGet()) {
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
        CharCliSetLocalPlayerId(5);
        CharClassData data = {};
        data.classFlags = 0x8;
        CharCliPlayerSet(6, 0, data, u"Other");
        for (auto [agent, classId] : {std::pair{12u, 0x30000005u}, {13u, 0x30000006u}}) {
            IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 100.0f * agent, 100);
            fields.defData = classId;
            EXPECT_TRUE(kit.Create(fields));
        }
        kit.Deliver();
        const SkillId skills[2] = {kTyped, kSpell};
        const uint32_t copies[2] = {0, 0};
        CharCliOnHotKeyBar(12, 2, skills, copies, true);
        TimeContextSetRealTime(TIME_EPOCH_FILETIME, 1000);
        SetMap(MISSION_MAP_OUTPOST);
    }
    CCharCliHarness harness;
    AgTestKit kit;
};

TEST(CharCliSkillUse, TargetTypesFollowTheTargetsState) {
    SkillWorld world;
    ASSERT_EQ(CharCliAgentGetControlled(), 12u);
    struct Case {
        unsigned type;
        AgentId target;
        bool valid;
    } cases[] = {
        {0, 12, true},   {2, 12, false},  {1, 13, true},  {2, 13, true},   {8, 13, false},
        {10, 13, false}, {11, 13, false}, {12, 13, true}, {13, 12, false}, {15, 13, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharCliSkillCheckTarget(c.type, c.target), c.valid) << c.type << " on " << c.target;
    EXPECT_FALSE(CharCliSkillCheckTarget(1, 999)); // no such agent
    CharCliOnAgentStatus(13, CHAR_STATUS_DEAD);
    EXPECT_TRUE(CharCliSkillCheckTarget(11, 13));
    EXPECT_FALSE(CharCliSkillCheckTarget(1, 13));
}

// Party members and own pets count once dead: players by player id, other agents by agent id.
TEST(CharCliSkillUse, DeadPartyMembersAndOwnPetsAreTargets) {
    SkillWorld world;
    AgentMsgRegister();
    CharMsgRegister();
    CharCliMonsterClassSet(0, CharClassData{}, u"m");
    for (AgentId agent : {14u, 15u, 16u, 17u}) {
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 100.0f * agent, 100);
        fields.defData = CHAR_CLASS_MONSTER_BASE;
        EXPECT_TRUE(world.kit.Create(fields));
    }
    world.kit.Deliver();
    // Own party 7: players 5 (agent 12) and 6 (agent 13), minion 14; 16 is 12's pet, 17 is 13's.
    for (const std::vector<uint32_t>& record :
         std::vector<std::vector<uint32_t>>{{465, 7}, {458, 7, 5, 0}, {458, 7, 6, 0}, {466, 7}, {433, 7, 1}})
        EXPECT_TRUE(world.kit.Inject(record)) << record[0];
    PartyCliAddMinion(0, 14);
    CharCliOnPetAdd(16, 12, u"Pet", 0, 0, 0);
    CharCliOnPetAdd(17, 13, u"Pet", 0, 0, 0);
    struct Case {
        unsigned type;
        AgentId target;
        bool valid;
    } cases[] = {
        {6, 13, true}, {6, 14, true},  {6, 15, false}, {6, 12, false}, // 12 is self
        {7, 16, true}, {7, 17, false}, {7, 14, false},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(CharCliSkillCheckTarget(c.type, c.target)) << c.type << " on living " << c.target;
    for (AgentId agent : {12u, 13u, 14u, 15u, 16u, 17u})
        CharCliOnAgentStatus(agent, CHAR_STATUS_DEAD);
    for (const Case& c : cases)
        EXPECT_EQ(CharCliSkillCheckTarget(c.type, c.target), c.valid) << c.type << " on " << c.target;
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

TEST(CharCliSkillUse, UseSendsOnlyFromTheLivingCharacterOnAGameMap) {
    SkillWorld world;
    CCharCliHarness& harness = world.harness;
    harness.sent.clear();
    CharCliSkillUse(12, 0, 13, 4); // outpost
    SetMap(MISSION_MAP_GAME);
    CharCliSkillUse(12, 2, 13, 4); // empty hotkey
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_FALSE(CharCliHotKeyIsPending(12, 0));

    CharCliSkillUse(12, 0, 13, 4);
    CharCliSkillUse(12, 1, 13, 5);
    EXPECT_EQ(harness.sent, (Sent{{39, kTyped, 0, 13, 4}, {70, kSpell, 0, 13, 5}}));
    EXPECT_TRUE(CharCliHotKeyIsPending(12, 0));
    CharCliOnPendingAdd(12, kTyped, 0); // the controlled character's own uses are recorded as sent
    CharCliOnPendingRemove(12, kTyped, 0);
    EXPECT_FALSE(CharCliHotKeyIsPending(12, 0));

    CharCliOnPendingRemove(12, kSpell, 0);

    harness.sent.clear();
    CharCliOnRechargeStart(12, kTyped, 0, 5);
    CharCliSkillUse(12, 0, 13, 4);
    CharCliOnAgentStatus(12, CHAR_STATUS_DEAD);
    CharCliSkillUse(12, 1, 13, 4);
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_FALSE(CharCliHotKeyIsPending(12, 0));
    EXPECT_FALSE(CharCliHotKeyIsPending(12, 1));
}

// Owned skills and copies; a copy turned into another skill leaves the controlled character's bar in step.
TEST(CharCliSkillUse, TheInventoryCountsCopiesAndReplacesThem) {
    SkillWorld world;
    UiMsgRecorder messages({{UI_MSG_SKILL_COPY_CHANGED, 2}, {UI_MSG_SKILL_COPY_REPLACED, 0}});
    const uint32_t owned[1] = {(1u << kSpell) | (1u << 5)};
    CharCliOnSkillsOwned(1, owned);
    CharCliOnSkillCopiesAdd(kTyped, 3);
    CharCliOnSkillCopiesSet(5, 1);
    std::vector<std::pair<SkillId, uint32_t>> listed;
    SkillId iterator = 0, skill;
    uint32_t copies;
    while (CharCliSkillInventoryEnum(&iterator, &skill, &copies))
        listed.push_back({skill, copies});
    EXPECT_EQ(listed, (std::vector<std::pair<SkillId, uint32_t>>{{kSpell, 1}, {5, 1}, {kTyped, 3}}));

    // Bar of 12: (13, 0), (1, 0); (13, 2) is placed in slot 2, then copy 0 becomes skill 2.
    const SkillId skills[3] = {kTyped, kSpell, kTyped};
    const uint32_t slots[3] = {0, 0, 2};
    CharCliOnHotKeyBar(12, 3, skills, slots, true);
    CharCliSkillCopyReplace(2, kTyped, 0);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(kTyped), 2u);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(2), 1u);
    SkillId barSkill;
    uint32_t copy;
    CharCliHotKeyGetSkill(12, 0, &barSkill, &copy);
    EXPECT_EQ(std::pair(barSkill, copy), std::pair(SkillId{2}, 0u));
    CharCliHotKeyGetSkill(12, 2, &barSkill, &copy);
    EXPECT_EQ(std::pair(barSkill, copy), std::pair(kTyped, 1u)); // a higher copy moves down
    EXPECT_EQ(messages.Of(UI_MSG_SKILL_COPY_REPLACED), (Records{{UI_MSG_SKILL_COPY_REPLACED, {2}}}));

    messages.records.clear();
    CharCliOnSkillRemove(kTyped);
    EXPECT_EQ(CharCliSkillInventoryGetCopies(kTyped), 0u);
    EXPECT_EQ(messages.records,
              (Records{{UI_MSG_SKILL_COPY_CHANGED, {kTyped, 1}}, {UI_MSG_SKILL_COPY_CHANGED, {kTyped, 0}}}));
}

// The store-listed skills of a chapter and profession, in id order from past the iterator; the flags that the
// store's lists leave out are the list's to read. The iterator ends past the last skill id.
TEST(CharCliSkillFind, StoreListedSkillsOfAChapterAndProfession) {
    auto find = [](uint32_t chapter, uint32_t profession, SkillId from) {
        std::vector<SkillId> found;
        SkillId iterator = from, skill = 0;
        while (ChCliSkillFindNext(chapter, profession, &iterator, &skill))
            found.push_back(skill);
        EXPECT_EQ(iterator, SKILLS);
        return found;
    };
    const struct {
        uint32_t chapter, profession;
        SkillId from;
        std::vector<SkillId> found;
    } cases[] = {
        {0, 1, 0, {3400, 3401}},
        {0, 2, 0, {3402, 3403, 3404}},
        {1, 1, 0, {3405, 3406, 3407, 3408, 3409}},
        {1, 1, 3406, {3407, 3408, 3409}},
        {1, 2, 0, {}}, // 3411 is not store-listed
        {4, 10, 0, {3412, 3414}},
        {4, 10, SKILLS - 1, {}},
        {2, 1, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(c.chapter, c.profession, c.from), c.found) << c.chapter << ' ' << c.profession << ' ' << c.from;
}

// The commands that stop the character first: each stops it once and then sends; dead (or, for 38, off a game
// map) none stops or sends.
TEST(CharCliCommand, StoppingCommandsStopTheLivingCharacterFirst) {
    SkillWorld world;
    CCharCliHarness& harness = world.harness;
    UiMsgRecorder stops({{UI_MSG_PLAYER_AGENT_RESET, 0}});
    struct Case {
        void (*send)();
        uint32_t id;
    } cases[] = {
        {[] { CharCliSendAction38(12, 1); }, 38}, {[] { CharCliSendAction51(13); }, 51},
        {[] { CharCliSendAction57(13, 1); }, 57}, {[] { CharCliSendAction63(13, 1); }, 63},
        {[] { CharCliSendAction73(13); }, 73},    {[] { CharCliSendAction81(13, 1); }, 81},
        {[] { CharCliSendAction82(13, 1); }, 82},
    };
    harness.sent.clear();
    cases[0].send(); // an outpost
    CharCliOnAgentStatus(12, CHAR_STATUS_DEAD);
    for (const Case& c : cases)
        c.send();
    EXPECT_TRUE(harness.sent.empty());
    EXPECT_TRUE(stops.records.empty());
    CharCliOnAgentStatus(12, 0);
    SetMap(MISSION_MAP_GAME);
    for (const Case& c : cases) {
        stops.records.clear();
        harness.sent.clear();
        c.send();
        EXPECT_EQ(stops.records.size(), 1u) << c.id;
        ASSERT_EQ(harness.sent.size(), 1u) << c.id;
        EXPECT_EQ(harness.sent[0][0], c.id);
    }
}

// Server values outside the protocol through the handlers: one Error line each, the message dropped, and the next
// valid message leaves a consistent state.
TEST(CharCliSkillBar, HostileAttributeBarAndPendingMessagesAreDropped) {
    CCharCliHarness harness;
    AgTestKit kit(PropContextGet());
    AgentMsgRegister();
    CharMsgRegister();
    CharCliOnProfessions(kHero, 1, 0, 0);
    CharCliOnAttribStateCreate(kHero, 100, 0);
    const SkillId skills[1] = {kSpell};
    const uint32_t copies[1] = {0};
    CharCliOnHotKeyBar(kHero, 1, skills, copies, true);
    const unsigned attrib = PrimaryAttribute(1);
    CharCliOnAttrib(kHero, attrib, 11, 11);
    CharCliAttribIncrease(kHero, attrib);
    struct Case {
        const char* what;
        std::vector<uint32_t> record;
    } cases[] = {
        {"confirmation out of order", {54, kHero, 5}},
        {"second state", {55, kHero, 1, 1}},
        {"points without a state", {56, 99, 1}},
        {"attribute 51", {59, kHero, 51, 0, 0}},
        {"base 13", {59, kHero, attrib, 13, 13}},
        {"base 13 among all", CharCliRecord({58, kHero, 3, attrib, 13, 13}, 51)},
        {"slot 8", {216, kHero, 8, kSpell, 0}},
        {"disabled slot 8", {99, kHero, 8, 1}},
        {"bar skill past the table", CharCliRecord({217, kHero, 1, SKILLS}, 21)},
        {"adrenaline of skill 0", {208, kHero, 0, 0, 5}},
        {"unknown pending skill", {225, kHero, kSpell, 3}},
        {"copies 0", {219, kSpell, 0}},
        {"copy replaced that is not held", {213, 2, kSpell, 0}},
        {"professions above the count", {182, kHero, 11, 0, 0}},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        EXPECT_TRUE(kit.Inject(c.record)) << c.what;
        EXPECT_EQ(CharCliErrors(log).size(), 1u) << c.what;
    }
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 12);
    EXPECT_EQ(CharCliContextGet()->attribStateArray[0].pendingMods.Count(), 1u);
    // The server's next values hold: the raise pending on level 12 stays at 12, then the confirmation comes in order.
    EXPECT_TRUE(kit.Inject({59, kHero, attrib, 12, 12}));
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 12);
    EXPECT_TRUE(kit.Inject({54, kHero, 0}));
    EXPECT_EQ(CharCliAgentGetAttrib(kHero, attrib)->baseValue, 12);
    EXPECT_TRUE(kit.Inject({216, kHero, 7, kTyped, 0}));
    SkillId skill;
    uint32_t copy;
    CharCliHotKeyGetSkill(kHero, 7, &skill, &copy);
    EXPECT_EQ(skill, kTyped);
    EXPECT_TRUE(CharCliErrors(log).empty());
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

} // namespace CharCliSkillTest
