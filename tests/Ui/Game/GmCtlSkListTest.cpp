// The skill lists' remembered groups and their sorting, over the character client fed by the loopback peer: the
// default open states, toggling, the deck builder's attribute rule for the controlled character and its heroes,
// the heroes that join, the grouping strategies' keys, sort codes and titles, and the group and entry order.
#include "Ui/Game/GmCtlSkList.h"

#include <memory>

#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_ctl_sk_list_test {

constexpr AgentId PLAYER_AGENT = 10, HERO_AGENT = 20, STRANGER_AGENT = 30;
constexpr uint32_t HERO = 1, HERO_INV = 0x300;
constexpr unsigned DECK = GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, BY_ATTRIBUTE = SKILL_LIST_SORT_ATTRIBUTE;
using Record = UiMsgRecorder::Record;

class GmCtlSkListTest : public WindowProbe {
protected:
    GmCtlSkListTest() {
        Inside([&] {
            GmCtlSkListContextClear();
            m_recorder = std::make_unique<UiMsgRecorder>(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{
                                                                      {UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, 5}});
        });
    }
    ~GmCtlSkListTest() override {
        Inside([&] {
            m_recorder.reset();
            GmCtlSkListContextClear();
        });
    }
    // The controlled character of profession 1/2 and hero 1, each with attribute state; the hero has a point in 3.
    bool StartWorld() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        for (PeerStep step : GameWorld::Hero(HERO, HERO_AGENT, HERO_INV))
            steps.push_back(step);
        for (PeerStep step :
             {PeerSend(182, PeerWords({PLAYER_AGENT, 1, 2, 0})), PeerSend(55, PeerWords({PLAYER_AGENT, 10, 0})),
              PeerSend(55, PeerWords({HERO_AGENT, 10, 0})), PeerSend(59, PeerWords({HERO_AGENT, 3, 1, 1}))})
            steps.push_back(step);
        return m_world.Start({{steps, {}}});
    }
    std::vector<Record> Broadcasts() {
        std::vector<Record> records;
        Inside([&] {
            records = m_recorder->records;
            m_recorder->records.clear();
        });
        return records;
    }
    static Record Opened(AgentId agent, unsigned pref, unsigned method, uint32_t key, uint32_t open) {
        return {UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, {agent, pref, method, key, open}};
    }
    bool IsOpen(AgentId agent, unsigned pref, unsigned method, uint32_t key) {
        bool open = false;
        Inside([&] { open = SkillListContext::IsGroupOpen(agent, pref, method, key); });
        return open;
    }
    void SetAttribute(AgentId agent, unsigned attribute, int base) {
        Inside([&] {
            CharCliOnAttrib(agent, attribute, base, base);
            GmCtlSkListSyncAttribute(agent, attribute);
        });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::unique_ptr<UiMsgRecorder> m_recorder;
};

// Agent 0 and pref type 5 are open whatever is stored; the deck builder's attribute groups start closed, its other
// groups and every other host's open; toggling a group twice broadcasts twice and ends at the default.
TEST_F(GmCtlSkListTest, DefaultsAndToggles) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    EXPECT_FALSE(IsOpen(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12));
    EXPECT_TRUE(IsOpen(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 51));
    EXPECT_TRUE(IsOpen(PLAYER_AGENT, DECK, SKILL_LIST_SORT_CHAPTER, 12));
    EXPECT_TRUE(IsOpen(PLAYER_AGENT, GM_CTL_SKILL_LIST_PREF_SKILL_TOME, BY_ATTRIBUTE, 12));
    EXPECT_TRUE(IsOpen(0, DECK, BY_ATTRIBUTE, 12));
    EXPECT_TRUE(IsOpen(PLAYER_AGENT, GM_CTL_SKILL_LIST_PREF_TYPES, BY_ATTRIBUTE, 12));

    Inside([] { SkillListContext::ToggleGroup(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12); });
    EXPECT_TRUE(IsOpen(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12));
    EXPECT_FALSE(IsOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 12)); // each user its own
    EXPECT_TRUE(IsOpen(0, DECK, BY_ATTRIBUTE, 12));
    Inside([] { SkillListContext::ToggleGroup(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12); });
    EXPECT_FALSE(IsOpen(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12));
    EXPECT_EQ(Broadcasts(), (std::vector<Record>{Opened(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12, 1),
                                                 Opened(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12, 0)}));

    Inside([] { GmCtlSkListContextClear(); });
    Inside([] { SkillListContext::ToggleGroup(HERO_AGENT, GM_CTL_SKILL_LIST_PREF_SKILL_TOME, 2, 0x10002); });
    EXPECT_FALSE(IsOpen(HERO_AGENT, GM_CTL_SKILL_LIST_PREF_SKILL_TOME, 2, 0x10002));
    Inside([] { GmCtlSkListContextClear(); });
    EXPECT_TRUE(IsOpen(HERO_AGENT, GM_CTL_SKILL_LIST_PREF_SKILL_TOME, 2, 0x10002));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A hero's first point in an attribute opens that attribute's deck builder group for the hero alone with one
// broadcast; a further nonzero change broadcasts nothing; a drop to zero closes it. An attribute beyond the table
// is refused with one Error; an agent that is no user is ignored.
TEST_F(GmCtlSkListTest, AttributeRule) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    SetAttribute(HERO_AGENT, 12, 1);
    EXPECT_EQ(Broadcasts(), std::vector<Record>{Opened(HERO_AGENT, DECK, BY_ATTRIBUTE, 12, 1)});
    EXPECT_TRUE(IsOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 12));
    EXPECT_FALSE(IsOpen(PLAYER_AGENT, DECK, BY_ATTRIBUTE, 12));
    SetAttribute(HERO_AGENT, 12, 4);
    EXPECT_EQ(Broadcasts(), std::vector<Record>{});
    SetAttribute(HERO_AGENT, 12, 0);
    EXPECT_EQ(Broadcasts(), std::vector<Record>{Opened(HERO_AGENT, DECK, BY_ATTRIBUTE, 12, 0)});
    EXPECT_FALSE(IsOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 12));

    Inside([] {
        GmCtlSkListSyncAttribute(HERO_AGENT, CHAR_ATTRIBS);
        GmCtlSkListSyncAttribute(STRANGER_AGENT, 12);
    });
    EXPECT_EQ(ErrorLines({u"Skill list"}).size(), 1u);
    EXPECT_EQ(Broadcasts(), std::vector<Record>{});

    // A sync brings the hero's point in attribute 3 in; after a clear the next sync opens it again.
    Inside([] { GmCtlSkListSyncAll(); });
    EXPECT_EQ(Broadcasts(), std::vector<Record>{Opened(HERO_AGENT, DECK, BY_ATTRIBUTE, 3, 1)});
    Inside([] { GmCtlSkListSyncAll(); });
    EXPECT_EQ(Broadcasts(), std::vector<Record>{});
    Inside([] { GmCtlSkListContextClear(); });
    EXPECT_FALSE(IsOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 3));
    Inside([] { GmCtlSkListSyncAll(); });
    EXPECT_EQ(Broadcasts(), std::vector<Record>{Opened(HERO_AGENT, DECK, BY_ATTRIBUTE, 3, 1)});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A hero of another player that joins a party changes nothing; one of the local player's is synced.
TEST_F(GmCtlSkListTest, HeroAdded) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    Inside([] {
        struct {
            uint32_t partyId;
            const PartyCliHero* hero;
        } other = {1, nullptr}, own = {1, nullptr};
        uint32_t me = MissionCliGetPlayerId();
        const PartyCliHero stranger = {HERO_AGENT, me + 1, HERO, {}, 0}, mine = {HERO_AGENT, me, HERO, {}, 0};
        other.hero = &stranger;
        own.hero = &mine;
        GmCtlSkListOnHeroAdded(&other);
        EXPECT_FALSE(SkillListContext::IsGroupOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 3));
        GmCtlSkListOnHeroAdded(&own);
        EXPECT_TRUE(SkillListContext::IsGroupOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 3));
    });
    EXPECT_EQ(Broadcasts(), std::vector<Record>{Opened(HERO_AGENT, DECK, BY_ATTRIBUTE, 3, 1)});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

struct Grouped {
    uint32_t key, sortCode;
    std::u16string title;
};
class GmCtlSkListSortTest : public GmCtlSkListTest {
protected:
    Grouped Group(unsigned method, SkillId skill, AgentId agent = 0) {
        Grouped grouped = {};
        Inside([&] {
            const CodedString* title = nullptr;
            CtlFrameListSortProc compare = nullptr;
            GmCtlSkListGetStrategy(method)(skill, agent, &grouped.key, &grouped.sortCode, &title, &compare);
            grouped.title = title;
            EXPECT_EQ(compare, GmCtlSkListEntryCompare);
        });
        return grouped;
    }
    std::u16string Number(TextStringId id, uint32_t n) {
        std::u16string text;
        Inside([&] { text = TextEncode(id, 1, n, 0); });
        return text;
    }
};

// Adrenaline 15 and 25 group under 0x10001, 26 under 0x10002, energy 5 under 0x20005; a recharge that never ends
// makes the last recharge group; type 16 joins type 10; type 6 keys flag bit 23; an attack skill's combo byte
// wraps; title skills follow the attribute groups, skills of neither last.
TEST_F(GmCtlSkListSortTest, GroupKeys) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    struct Case {
        unsigned method;
        SkillId skill;
        uint32_t key, sortCode;
    };
    const Case cases[] = {
        {SKILL_LIST_SORT_COST, 24, 0x10001, 0x10001},
        {SKILL_LIST_SORT_COST, 25, 0x10001, 0x10001},
        {SKILL_LIST_SORT_COST, 26, 0x10002, 0x10002},
        {SKILL_LIST_SORT_COST, 27, 0x20005, 0x20005},
        {SKILL_LIST_SORT_COST, 22, 0, 0},
        {SKILL_LIST_SORT_RECHARGE, 20, 0x7FFFFFFF, 0x7FFFFFFF},
        {SKILL_LIST_SORT_RECHARGE, 5, 20, 20},
        {SKILL_LIST_SORT_TYPE, 25, (4u << 28) + (10 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 26, (4u << 28) + (10 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 24, (4u << 28) + (1 << 16) + (6 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 10, (4u << 28) + (6 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 27, (0x13u << 28) + (0x46 << 16) + (14 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 8, (4u << 28) + (22 << 8) + 0, 0},
        {SKILL_LIST_SORT_ATTRIBUTE, 1, 21, 0},
        {SKILL_LIST_SORT_ATTRIBUTE, 24, 7 + 52, 1},
        {SKILL_LIST_SORT_ATTRIBUTE, 22, 51, 2},
        {SKILL_LIST_SORT_CHAPTER, 2, 1, 1},
        {SKILL_LIST_SORT_ELITE, 2, 0, 0},
        {SKILL_LIST_SORT_ELITE, 1, 1, 1},
        {SKILL_LIST_SORT_ACTIVATION, 1, 2000, 2000},
        {SKILL_LIST_SORT_ACTIVATION, 5, 250, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method << " " << c.skill);
        Grouped grouped = Group(c.method, c.skill);
        EXPECT_EQ(grouped.key, c.key);
        EXPECT_EQ(grouped.sortCode, c.sortCode);
    }
    EXPECT_EQ(Group(SKILL_LIST_SORT_RECHARGE, 20).title, Number(58918, 0));
    EXPECT_EQ(Group(SKILL_LIST_SORT_COST, 24).title, Number(58915, 1));
    EXPECT_EQ(Group(SKILL_LIST_SORT_COST, 27).title, Number(58916, 5));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Without an agent every profession but none sorts 4 under its own name; with one, its primary comes right after
// none, then its secondary, then the others.
TEST_F(GmCtlSkListSortTest, ProfessionOrder) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    struct Case {
        SkillId skill; // of profession
        uint32_t noAgent, withAgent;
    };
    const Case cases[] = {{22, 0, 0}, {1, 4, 1}, {3, 4, 2}, {5, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skill);
        EXPECT_EQ(Group(SKILL_LIST_SORT_PROFESSION, c.skill).sortCode, c.noAgent);
        EXPECT_EQ(Group(SKILL_LIST_SORT_PROFESSION, c.skill, PLAYER_AGENT).sortCode, c.withAgent);
    }
    std::u16string named;
    Inside([&] { named = TextEncode(57821, 10, TextEncodeId(ConstCharGetProfessionName(5)), 0); });
    EXPECT_EQ(Group(SKILL_LIST_SORT_PROFESSION, 5).title, named);
    EXPECT_EQ(Group(SKILL_LIST_SORT_PROFESSION, 5).key, 5u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_ctl_sk_list_test
