// The character client's tables that the server fills: statistics, quests, the explored map, buffs, heroes, pets,
// professions, score history and the observer's ranking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliHarness.h"
#include "Const/ConstChar.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Support/CallLog.h"
#include "Support/LogCapture.h"
#include "Support/UiMsgRecorder.h"

namespace CharCliTableTest {

using Records = std::vector<UiMsgRecorder::Record>;

// Statistic gains reach the views as floaters and are announced once a frame after them: CharCliAgent's
// StatisticGainsFloatAtTheBlowAndAreAnnouncedOnceAfterIt.
TEST(CharCliTables, StatisticsAreAnnouncedOncePerChange) {
    CCharCliHarness harness;
    UiMsgRecorder changes({{UI_MSG_CHAR_STAT_CHANGED, 0}, {UI_MSG_CHAT_LOG_TEXT, 1}});
    uint32_t values[CHAR_STATS] = {};
    values[2] = 7;
    CharCliOnStatsSet(values); // every shown value 0: silent
    EXPECT_TRUE(changes.records.empty());
    values[2] = 8;
    CharCliOnStatsSet(values);
    EXPECT_EQ(changes.records, (Records{{UI_MSG_CHAR_STAT_CHANGED, {2}}}));
    const unsigned tiers[][2] = {{0, 5}, {10, 5}, {11, 10}, {15, 10}, {16, 15}, {400, 15}};
    for (const auto& [tier, shown] : tiers)
        EXPECT_EQ(CharCliStatTier(tier), shown) << tier;
    EXPECT_EQ(std::u16string(CharCliFormatTenths(1, 25)), std::u16string(TextEncode(33145, 1, 2, 2, 5, 0)));
    EXPECT_EQ(std::u16string(CharCliFormatTenths(0, 25)), std::u16string(TextEncode(4, 1, 25, 0)));
    // Titles: a value lands only on a title the server described; the enumeration lists those with a value.
    const uint32_t data[8] = {};
    CharCliOnTitle(3, data, u"Slayer", u" of %d");
    CharCliOnTitleValue(1, 9); // grown past, never described
    CharCliOnTitleValue(3, 7);
    EXPECT_EQ(CharCliTitleGetValue(1), 0u);
    EXPECT_EQ(std::u16string(CharCliTitleGetText1(3)) + CharCliTitleGetText2(3), u"Slayer of %d");
    unsigned iterator = 0;
    EXPECT_EQ(CharCliTitleEnum(&iterator), 3);
    EXPECT_EQ(CharCliTitleEnum(&iterator), -1);
}

TEST(CharCliTables, QuestsKeepOneActiveQuest) {
    CCharCliHarness harness;
    UiMsgRecorder quests({{UI_MSG_QUEST_ADDED, 0}, {UI_MSG_QUEST_MARKER, 0}, {UI_MSG_QUEST_REMOVED, 0}});
    // The server's quest texts are coded strings.
    std::u16string text[11];
    for (unsigned n = 0; n < 11; ++n)
        text[n] = TextEncodeId(100 + n);
    const auto [a, b, c, d, e, f, g, h, i, j, k] = text;
    CharCliOnQuestAdd(5, 0, a.c_str(), b.c_str(), c.c_str(), 1);
    CharCliOnQuestAddWithMarker(7, {10, 20, 0, 0}, 3, 2, d.c_str(), e.c_str(), f.c_str(), 2);
    CharCliOnQuestAddWithMarker(5, {30, 40, 0, 0}, 4, 8, a.c_str(), b.c_str(), c.c_str(), 1); // known: flags stay
    EXPECT_EQ(CharCliGetQuest(5)->flags, 0u);
    EXPECT_EQ(harness.Context()->activeChallenge, 5u);
    CharCliOnQuestAdd(9, 0, g.c_str(), h.c_str(), i.c_str(), 3);
    CharQuestInfo info;
    CharCliGetQuestInfo(9, &info);
    EXPECT_EQ(std::u16string(info.name) + info.desc, g + h);
    CharQuestDetails details;
    EXPECT_FALSE(CharCliGetQuestDetails(9, &details)); // not described yet: empty details
    EXPECT_EQ(std::u16string(details.detail1) + details.detail2 + details.text3, i);
    EXPECT_EQ(details.questValue, 3u);
    CharCliOnQuestDetails(9, j.c_str(), k.c_str());
    EXPECT_TRUE(CharCliGetQuestDetails(9, &details));
    EXPECT_EQ(std::u16string(details.detail1) + details.detail2, j + k);
    quests.records.clear();
    CharCliSetActiveQuest(9); // no marker: message 20 with 1, no broadcast
    EXPECT_TRUE(quests.records.empty());
    CharCliSetActiveQuest(7);
    EXPECT_EQ(quests.Of(UI_MSG_QUEST_MARKER).size(), 1u);
    EXPECT_EQ(harness.sent, (std::vector<std::vector<uint32_t>>{{20, 9, 1}, {20, 7, 0}}));
    CharCliClearActiveQuest();
    EXPECT_EQ(harness.Context()->activeChallenge, (uint32_t)-1);
    EXPECT_FALSE(CharCliGetActiveQuest(nullptr, nullptr, nullptr));
    CharCliOnQuestActivate(7, {1, 2, 0, 0}, 3);
    CharCliOnQuestRemove(7);
    EXPECT_EQ(harness.Context()->activeChallenge, 0u);
    CharCliOnQuestRemove(70); // unknown: still announced
    EXPECT_EQ(quests.Of(UI_MSG_QUEST_REMOVED), (Records{{UI_MSG_QUEST_REMOVED, {7}}, {UI_MSG_QUEST_REMOVED, {70}}}));
    unsigned iterator = 0;
    EXPECT_EQ(CharCliEnumQuests(&iterator), 5);
    EXPECT_EQ(CharCliEnumQuests(&iterator), 9);
    EXPECT_EQ(CharCliEnumQuests(&iterator), -1);
}

TEST(CharCliTables, TheExploredMapDecodesBandsAndMarksCells) {
    CCharCliHarness harness;
    const TArray<uint32_t>& bits = *CharCliGetExploredMapBits();
    CharCliOnExploredMapStart(64, 32, 0); // nothing to come: all unexplored at once
    EXPECT_EQ(bits.Count(), 64u);
    CharCliOnExploredCell(0, 0);
    EXPECT_EQ(bits[0], 3u); // row 0: columns 0 and 1
    EXPECT_EQ(bits[2], 3u); // row 1
    EXPECT_EQ(bits[1] | bits[3] | bits[4], 0u);
    // One band of x = 32: length 4, runs 5 unexplored, 1 + 255 + 3 explored, 1 unexplored; in two pieces, the
    // second larger than the rest.
    const uint8_t stream[8] = {4, 0, 0x05, 0xFF, 0x03, 0x00, 0xEE, 0xEE};
    CharCliOnExploredMapStart(32, 16, 6);
    CharCliOnExploredMapData(1, stream);
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    EXPECT_EQ(dims[0], 64u); // not decoded before the last byte
    CharCliOnExploredMapData(1, stream + 4);
    CharCliGetMapDims(dims);
    ASSERT_EQ(dims[0], 32u);
    ASSERT_EQ(bits.Count(), 16u);
    EXPECT_EQ(bits[0], 0xFFFFFFE0u);
    for (unsigned i = 1; i < 8; ++i)
        EXPECT_EQ(bits[i], 0xFFFFFFFFu) << i;
    EXPECT_EQ(bits[8], 0xFFu); // explored through bit 263
    EXPECT_EQ(bits[9], 0u);
    EXPECT_EQ(harness.Context()->accumMapInitData.Count(), 0u);
}

TEST(CharCliTables, BuffsHeroesAndPetsFollowTheServer) {
    CCharCliHarness harness;
    UiMsgRecorder ui(
        {{UI_MSG_BUFF_REMOVED, 0}, {UI_MSG_HERO_DEACTIVATED, 2}, {UI_MSG_PET_REMOVED, 0}, {UI_MSG_EFFECT_LIST_ADD, 2}});
    CLogCapture log;
    TimeContextSetRealTime(TIME_EPOCH_FILETIME, 1000);
    CharCliOnBuffSourceAdd(4, 3, 10, 1, 50);         // an unknown agent gets a state
    CharCliOnBuffTargetAddTimed(4, 11, 2, 60, 8.0f); // timed
    CharCliOnBuffTargetAdd(4, 3, 10, 1, 50);         // maintained
    TimeContextAdvance(4000);
    CharCliOnBuffTargetExtend(4, 9, 60, 12.0f);
    unsigned iterator = 0;
    ASSERT_TRUE(CharCliEnumBuffTargets(4, &iterator));
    const BuffTarget* timed = CharCliEnumBuffTargets(4, &iterator);
    EXPECT_EQ(timed->duration, 12.0f);
    EXPECT_EQ(timed->startTime, 5000u);
    EXPECT_EQ(timed->skill, 11u);
    EXPECT_EQ(timed->value, 2u);
    EXPECT_EQ(CharCliEnumBuffTargets(4, &iterator), nullptr);
    CharCliOnBuffTargetExtend(4, 9, 50, 12.0f); // maintained: refused
    CharCliOnBuffTargetRemove(4, 60);
    CharCliOnBuffTargetRemove(4, 60);
    EXPECT_EQ(ui.Of(UI_MSG_BUFF_REMOVED), (Records{{UI_MSG_BUFF_REMOVED, {60}}}));
    std::vector<std::u16string> errors = CharCliErrors(log);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find(u"BuffTargetRemove (agent 4, buffId 60): BuffId is not on agent"), std::u16string::npos);

    HeroData hero = {};
    hero.hero = 37;
    CharCliOnHeroDataAdd(hero, false, false);
    hero.hero = 38; // past the hero table
    CharCliOnHeroDataAdd(hero, false, false);
    EXPECT_EQ(CharCliHeroDataCount(), 1u);
    CharCliOnHeroActivate(37, 8, 2, 1);
    CharCliOnHeroActivate(37, 8, 3, 0);
    errors = CharCliErrors(log); // Lines() takes what it reads
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find(u"Hero already activated"), std::u16string::npos);
    EXPECT_EQ(CharCliHeroGetByAgent(8)->inventory, 2u);
    EXPECT_EQ(CharCliHeroGetData(37)->agent, 8u);
    const std::u16string heroName = TextEncodeId(ConstHeroGetClientData(37)->name);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(8)), heroName); // an activated hero goes by its hero's name
    EXPECT_NE(heroName, std::u16string(TextEncodeId(3)));
    CharCliHeroOnLevel(8, 12);
    EXPECT_EQ(CharCliHeroGetData(37)->level, 12u);
    CharCliHeroAdd(37); // no map: nothing
    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
    CharCliHeroAdd(37);
    CharCliHeroRemove(38);
    EXPECT_EQ(harness.sent, (std::vector<std::vector<uint32_t>>{{30, 37}, {31, 38}}));

    CharCliOnPetAdd(9, 3, u"Rex", 1, 2, 0);
    CharCliOnPetAdd(9, 3, u"Max", 1, 2, 0);
    PetEntry pet;
    ASSERT_TRUE(CharCliGetPetInfo(9, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Rex");
    // The effect list: an entry for a key updates every earlier one and is appended.
    CharCliOnEffectListAdd(4, 1);
    CharCliOnEffectListAdd(5, 2);
    CharCliOnEffectListAdd(4, 3);
    EXPECT_EQ(CharCliEffectListGet(4), 3u);
    EXPECT_EQ(CharCliEffectListGet(6), 0u);
    EXPECT_EQ(ui.Of(UI_MSG_EFFECT_LIST_ADD).back(), (UiMsgRecorder::Record{UI_MSG_EFFECT_LIST_ADD, {4, 3}}));
    // The agents leave: the buff state, the hero, the pet and the first effect entry with them.
    CharCliOnAgentRemoved(4);
    EXPECT_EQ(harness.Context()->effectList.Count(), 2u);
    CharCliOnAgentRemoved(4);
    EXPECT_EQ(CharCliEffectListGet(4), 0u);
    EXPECT_EQ(CharCliEffectListGet(5), 2u);
    CharCliOnAgentRemoved(8);
    CharCliOnAgentRemoved(9);
    iterator = 0;
    EXPECT_EQ(CharCliEnumBuffSources(3, &iterator)->buffId, 50u);
    EXPECT_EQ(CharCliEnumBuffTargets(4, &(iterator = 0)), nullptr);
    EXPECT_EQ(CharCliHeroCount(), 0u);
    EXPECT_EQ(CharCliHeroGetData(37)->agent, 0u);
    EXPECT_EQ(ui.Of(UI_MSG_HERO_DEACTIVATED), (Records{{UI_MSG_HERO_DEACTIVATED, {8, 37}}}));
    EXPECT_EQ(ui.Of(UI_MSG_PET_REMOVED), (Records{{UI_MSG_PET_REMOVED, {9}}}));
}

// A player-appearance hero wears the player's equipment in slots 2-6, or the costume sets of the shown costumes
// in the player's profession column; resetting gives the hero its own look back.
TEST(CharCliTables, AHeroWearsThePlayersEquipmentAndShownCostumes) {
    CCharCliHarness harness;
    UiMsgRecorder ui({{UI_MSG_HERO_DISABLED, 1}});
    CLogCapture log;
    HeroData record = {};
    record.hero = 5;
    record.appearance[4] = 99;
    CharCliOnHeroDataAdd(record, false, false);
    MissionCliContextGet()->playerId = 3;
    CharCliPlayerSet(3, 12, {}, u"Mira");
    CCharacter controlled;
    controlled.m_agent = 12;
    harness.Context()->playerControlledChar = &controlled;
    CharCliOnProfessions(12, 5, 0, 0); // costume column 4
    constexpr uint32_t INV = 30;
    ASSERT_TRUE(ItemCliInventoryCreate(INV, false));
    ItemClient::CBag* equip = ItemCliBagCreate();
    ASSERT_TRUE(ItemCliBagInitialize(equip, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 1, ITEM_EQUIP_SLOTS, nullptr));
    ASSERT_TRUE(ItemCliAddBag(ItemCliInventoryFind(INV), equip));
    struct {
        unsigned slot;
        uint32_t model;
        uint8_t tint;
        uint16_t dye;
    } const worn[] = {{2, 0x101, 3, 0x1234}, {4, 0x202, 0, 57400}, {7, 500, 7, 0x55}, {8, 950, 9, 0x66}};
    for (const auto& item : worn) {
        ItemCliSummary summary = {item.slot, item.model, 0, item.tint, item.dye, 0, 0, 0, 0};
        bool existed;
        ASSERT_TRUE(ItemCliItemSet(summary, &existed));
        ASSERT_TRUE(ItemCliPutItem(ItemCliInventoryFind(INV), ItemCliItemFind(item.slot), equip, item.slot));
    }
    HComposite player = CompositeCreatePlayer(0, 0, 0x4321, {0, 0, 0}, nullptr, nullptr);
    CompositeSetCurrent(player);
    const HeroData* hero = CharCliHeroGetData(5);
    using Words = std::vector<uint32_t>;
    auto parts = [&] { return Words(hero->appearance, hero->appearance + CHAR_MODEL_PARTS); };
    auto extras = [&] { return Words(hero->appearanceExtra, hero->appearanceExtra + CHAR_MODEL_PARTS); };

    CharCliHeroUseAppearance(5, 1); // no costume shown: slots 2-6 only
    EXPECT_EQ(hero->composite, 0x4321u);
    EXPECT_EQ(parts(), (Words{0x30101, 0, 0x202, 0, 0}));
    EXPECT_EQ(extras(), (Words{0x1234, 0, 57400, 0, 0}));
    EXPECT_EQ(std::u16string(hero->name), u"Mira");
    CharCliOnEquipDisplayFlags(0x50, 0x50); // body and hat shown
    CharCliHeroUseAppearance(5, 0);
    EXPECT_EQ(parts(), (Words{0x7000E, 0x7000C, 0x90384, 0x7000B, 0x7000D}));
    EXPECT_EQ(extras(), (Words{0x55, 0x55, 0x66, 0x55, 0x55}));
    CharCliOnProfessions(12, 0, 0, 0); // no profession: no column, the tint stays
    CharCliHeroUseAppearance(5, 0);
    EXPECT_EQ(parts(), (Words{0x70000, 0x70000, 0x90000, 0x70000, 0x70000}));
    EXPECT_TRUE(CharCliErrors(log).empty());

    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
    CharCliHeroResetAppearance(5);
    EXPECT_TRUE(CharCliHeroIsDisabled(5));
    EXPECT_EQ(ui.records, (Records{{UI_MSG_HERO_DISABLED, {5}}})); // the pool entry, hero first
    EXPECT_EQ(hero->composite, 0u);
    EXPECT_EQ(parts(), Words(CHAR_MODEL_PARTS));
    EXPECT_EQ(extras(), Words(CHAR_MODEL_PARTS));
    CharCliHeroUseAppearance(6, 2); // not in the pool: logged, still asked for
    EXPECT_EQ(CharCliErrors(log).size(), 1u);
    EXPECT_EQ(harness.sent,
              (std::vector<Words>{{86, 5, 2}, {86, 5, 1}, {86, 5, 1}, {31, 5}, {86, 5, 0}, {31, 6}, {86, 6, 3}}));
    harness.Context()->playerControlledChar = nullptr;
    CompositeSetCurrent(nullptr);
    HandleClose(player);
}

TEST(CharCliTables, ProfessionsAndScoreHistory) {
    CCharCliHarness harness;
    EXPECT_EQ(CharCliAgentGetPrimaryProfession(5), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliAgentGetSecondaryProfession(5), CHAR_PROFESSIONS);
    EXPECT_EQ(CharCliAgentGetProfessionMask(5), 0u);
    CharCliOnProfessions(4, 1, 2, 0);
    CharCliOnProfessionSecondaryBits(4, 0x7E);
    CharCliOnProfessions(5, 3, 0, 1);
    EXPECT_EQ(CharCliAgentGetProfessionMask(5), 0u);
    EXPECT_EQ(CharCliAgentGetProfessionMask(4), 0x7Eu);
    EXPECT_TRUE(ProfessionHas(4, 2));

    std::vector<uint32_t> data(12);
    for (unsigned i = 0; i < 12; ++i)
        data[i] = 100 + i;
    CharCliOnScoreData(5, data.data());
    CharCliOnScoreData(7, data.data() + 5);
    CharCliOnScoreHistoryReset(2, 0b101);
    TArray<uint32_t> column;
    CharCliScoreSeriesGetColumn(0, 1, &column);
    CharCliScoreSeriesGetColumn(2, 0, &column);
    ASSERT_EQ(column.Count(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(column.Ptr(), column.Term()), (std::vector<uint32_t>{101, 104, 106, 109}));
    // Series 4 first seen at slice 2: slices 0 and 1 are zeros.
    CharCliOnScoreData(6, data.data());
    CharCliOnScoreHistoryPoint(2, 0b10001);
    column.Trunc(0);
    CharCliScoreSeriesGetColumn(4, 2, &column);
    EXPECT_EQ(std::vector<uint32_t>(column.Ptr(), column.Term()), (std::vector<uint32_t>{0, 0, 105}));
    // Series 0 reads as the end, as the score chart's loop takes it; from series 1 on, the used ones.
    unsigned iterator = 0;
    EXPECT_EQ(CharCliScoreSeriesEnum(&iterator), 0u);
    std::vector<unsigned> listed;
    for (unsigned series; (series = CharCliScoreSeriesEnum(&iterator));)
        listed.push_back(series);
    EXPECT_EQ(listed, (std::vector<unsigned>{2, 4}));
}

// Server values outside the protocol through the handlers: one Error line each, nothing changes.
TEST(CharCliTables, HostileTableMessagesAreDropped) {
    CCharCliHarness harness;
    AgTestKit kit(PropContextGet());
    CharMsgRegister();
    CharCliOnExploredMapStart(64, 32, 0);
    const uint32_t scores[3] = {1, 2, 3};
    CharCliOnScoreData(3, scores);
    CharCliOnScoreHistoryReset(1, 1);
    struct Case {
        const char* what;
        std::vector<uint32_t> record;
    } cases[] = {
        {"map wider than 4096", {138, 4128, 32, 0}},
        {"map taller than 4096", {138, 64, 4097, 0}},
        {"dims that wrap a u32", {138, 65536, 65536, 0}},
        {"x not a multiple of 32", {138, 33, 32, 0}},
        {"more bytes than bands hold", {138, 64, 32, 2 * 65537 + 1}},
        {"data without a stream", CharCliRecord({137, 1, 0}, 66)},
        {"cell outside the grid", {139, 64, 0}},
        {"cell row outside the grid", {139, 0, 32}},
        {"score slice skipped", {193, 2, 1}},
        {"score integers short", {193, 1, 3}},
        {"reset not consuming", {192, 2, 1}},
        {"4096 slices", {192, 4096, 0}},
        {"marker 0", CharCliRecord({140, 0}, 12)},
        {"second account name data", CharCliRecord({48}, 23)},
    };
    const uint32_t values[CHAR_ACCT_NAME_VALUES] = {};
    EXPECT_EQ(CharCliGetAccountData(), nullptr);
    CharCliOnAcctNameData(u"Name", values); // the first one
    ASSERT_TRUE(CharCliGetAccountData());
    EXPECT_EQ(std::u16string(CharCliGetAccountData()->name), u"Name");
    CLogCapture log;
    for (const Case& c : cases) {
        EXPECT_TRUE(kit.Inject(c.record)) << c.what;
        EXPECT_EQ(CharCliErrors(log).size(), 1u) << c.what;
    }
    uint32_t dims[2];
    CharCliGetMapDims(dims);
    EXPECT_EQ(dims[0], 64u);
    EXPECT_EQ(dims[1], 32u);
    EXPECT_EQ(CharCliGetExploredMapBits()->Count(), 64u);
    EXPECT_EQ(harness.Context()->scoreHistory.timeSliceCount, 1u);
    EXPECT_EQ(harness.Context()->accumScoreData.Count(), 0u);

    // Score integers stop at what a reset of every series over every slice takes: a record past it is dropped.
    const std::vector<uint32_t> most(SCORE_SERIES * (SCORE_SLICE_LIMIT - 1) * 3);
    CharCliOnScoreData((unsigned)most.size(), most.data());
    CharCliOnScoreData(3, scores);
    EXPECT_EQ(CharCliErrors(log).size(), 1u);
    EXPECT_EQ(harness.Context()->accumScoreData.Count(), most.size());
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
}

// The observer's ranking on the agent engine's world with the agent views running.
class ObservedParties {
public:
    ObservedParties() {
        m_frame = FrameCreate(m_root.Id(), 0, 0, Proc, 0, nullptr);
        FrameRegisterMsg(m_frame, UI_MSG_OBSERVED_PARTIES);
        s_current = this;
    }
    ~ObservedParties() { s_current = nullptr; }
    std::vector<std::vector<uint32_t>> lists;

private:
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId != UI_MSG_OBSERVED_PARTIES || !s_current) return 0;
        struct Payload {
            uint32_t count;
            const uint32_t* tokens;
        };
        const Payload* payload = (const Payload*)data;
        s_current->lists.emplace_back(payload->tokens, payload->tokens + payload->count);
        return 0;
    }
    static inline ObservedParties* s_current = nullptr;
    CFrameRoot m_root;
    FrameId m_frame;
};

TEST(CharCliTables, TheObserverRanksTeamsOnItsTimer) {
    CCharCliHarness harness;
    AgTestKit kit(PropContextGet());
    AgentDefSetFactory(1, CharCliCreateCharacter);
    class : public CAvServicesDouble {
    } seams;
    IAgentView::AvSetServicesForTest(&seams);
    AvInit();
    constexpr uint32_t kNear = 0x6E656172, kFar = 0x66617221;
    struct Member {
        AgentId agent;
        uint32_t token;
        float x;
    } members[] = {{11, kFar, 3100}, {12, kFar, 3100}, {13, kFar, 3100}, {14, kNear, 100}, {15, 0, 100}};
    for (const Member& m : members) {
        IAgent::CreateFields fields = AgTestKit::Standing(m.agent, 1, m.x, 100);
        fields.defData = CHAR_CLASS_PLAYER_BASE | m.agent;
        fields.teamToken = m.token;
        ASSERT_TRUE(kit.Create(fields));
        CharCliPlayerSet(m.agent, m.agent, {}, u"P");
    }
    kit.Deliver();
    ObservedParties parties;
    CharCliObserveAgent(14, false); // kNear: 100; kFar: three characters beyond 2000, 0.75
    EXPECT_EQ(parties.lists, (std::vector<std::vector<uint32_t>>{{kNear, kFar}}));
    const CObserver& observer = harness.Context()->observer;
    EXPECT_EQ(observer.teams[0].score + observer.teams[1].score, 100.75f);
    kit.Advance(WORLD_SYNC, 4999);
    EXPECT_EQ(parties.lists.size(), 1u);
    kit.Advance(WORLD_SYNC, 1);
    ASSERT_EQ(parties.lists.size(), 2u);
    CharCliObserveAgent(11, true); // the observed agent also becomes the selected target
    EXPECT_EQ(parties.lists.back(), (std::vector<uint32_t>{kFar, kNear}));
    EXPECT_EQ(AvGetManualTarget(), 11u);
    EXPECT_EQ(observer.teams[0].score + observer.teams[1].score, 102.25f);
    AvSetTarget(14); // a selected target counts as observed
    kit.Advance(WORLD_SYNC, 5000);
    EXPECT_EQ(observer.teams[0].score + observer.teams[1].score, 202.0f);

    // The server sets its clock far on: the ranking keeps its period on the moved queue.
    ASSERT_TRUE(kit.Inject({IAgent::AGENT_SMSG_TIME_SET, kit.Time(WORLD_SYNC) + 1000000}));
    size_t ranked = parties.lists.size();
    kit.Advance(WORLD_SYNC, 4999);
    EXPECT_EQ(parties.lists.size(), ranked);
    kit.Advance(WORLD_SYNC, 1);
    EXPECT_EQ(parties.lists.size(), ranked + 1);

    // Observing a map marker the server named moves the views' focus to it; an unknown one changes nothing.
    CharCliOnMapMarker(7, {640, -320, 0, 0}, 0, 0, 0, u"");
    CharCliObserveMarker(7);
    AvPoint focus;
    AvGetFocusPoint(&focus);
    EXPECT_EQ(AvGetObservedMarker(), 7u);
    EXPECT_EQ(focus.x, 640.0f);
    EXPECT_EQ(focus.y, -320.0f);
    CharCliObserveMarker(8);
    AvGetFocusPoint(&focus);
    EXPECT_EQ(focus.x, 640.0f);
    CharCliContextReset();
    AvShutdown();
    IAgentView::AvSetServicesForTest(nullptr);
    CallLogClear();
}

} // namespace CharCliTableTest
