// The skill lists' remembered groups and their sorting, over the character client fed by the loopback peer: the
// default open states, toggling, the deck builder's attribute rule for the controlled character and its heroes,
// the heroes that join, the grouping strategies' keys, sort codes and titles, and the group and entry order.
#include "Ui/Game/Skills/GmCtlSkList.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Pref.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"

#include <memory>
#include <set>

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
        {SKILL_LIST_SORT_COST, 28, 0x10001, 0x10001},
        {SKILL_LIST_SORT_COST, 29, 0x10001, 0x10001},
        {SKILL_LIST_SORT_COST, 30, 0x10002, 0x10002},
        {SKILL_LIST_SORT_COST, 27, 0x20005, 0x20005},
        {SKILL_LIST_SORT_COST, 22, 0, 0},
        {SKILL_LIST_SORT_RECHARGE, 20, 0x7FFFFFFF, 0x7FFFFFFF},
        {SKILL_LIST_SORT_RECHARGE, 5, 20, 20},
        {SKILL_LIST_SORT_TYPE, 29, (4u << 28) + (10 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 30, (4u << 28) + (10 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 28, (4u << 28) + (1 << 16) + (6 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 10, (4u << 28) + (6 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 27, (0x13u << 28) + (0x46 << 16) + (14 << 8) + 11, 0},
        {SKILL_LIST_SORT_TYPE, 8, (4u << 28) + (22 << 8) + 0, 0},
        {SKILL_LIST_SORT_ATTRIBUTE, 1, 21, 0},
        {SKILL_LIST_SORT_ATTRIBUTE, 28, 7 + 52, 1},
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
    EXPECT_EQ(Group(SKILL_LIST_SORT_COST, 28).title, Number(58915, 1));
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

class GmCtlSkListControlTest : public GmCtlSkListTest {
protected:
    GmCtlSkListControlTest() {
        UsePrefs();
        NoteWords(SKILL_LIST_NOTIFY_SELECTION, 2);
    }
    FrameId List(Vec2 size = {300, 400}, unsigned style = 0) {
        FrameId list = 0;
        Inside([&] {
            list = FrameCreate(m_owner, style, m_lists++, GmCtlSkListProc, 0, nullptr);
            FrameSetRect(list, {10, 10}, size);
        });
        Send(list, SKILL_LIST_MSG_SET_AGENT, (const void*)(uintptr_t)PLAYER_AGENT);
        Send(list, SKILL_LIST_MSG_SET_PREF_TYPE, (const void*)(uintptr_t)GM_CTL_SKILL_LIST_PREF_SKILL_TOME);
        Step();
        return list;
    }
    void Add(FrameId list, SkillId skill, uint32_t flags = 0) {
        const SkillListEntry entry = {skill, flags};
        Send(list, SKILL_LIST_MSG_ADD, &entry);
    }
    FrameId Groups(FrameId list) {
        FrameId groups = 0;
        Inside([&] { groups = CtlViewGetContent(FrameGetChild(list, SKILL_LIST_CHILD_GROUPS)); });
        return groups;
    }
    FrameId Group(FrameId list, uint32_t key) {
        FrameId group = 0;
        Inside([&] { group = CtlFrameListGetItemFrameId(Groups(list), key); });
        return group;
    }
    FrameId Entries(FrameId group) { return Child(group, SKILL_LIST_GROUP_CHILD_ENTRIES).id; }
    SkillListEntry Selection(FrameId list) { return Ask<SkillListEntry>(list, SKILL_LIST_MSG_GET_SELECTION); }

    unsigned m_lists = 1;
};

// The first entry of an empty list makes its group, selects it and tells the host; copies of one skill are one
// group whose child codes count the copies, removed from the last; the last removal takes the group. A skill id
// beyond the table is refused with one Error.
TEST_F(GmCtlSkListControlTest, EntriesAndCopies) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    FrameId list = List();
    EXPECT_EQ(Ask<uint32_t>(list, SKILL_LIST_MSG_IS_EMPTY), 1u);
    Notes();
    Add(list, 1234);
    EXPECT_EQ(Notes(), std::vector<std::string>{"1 9 1234 0"});
    EXPECT_EQ(Selection(list).skillId, 1234u);
    Add(list, 1234);
    Add(list, 1234, 2);
    FrameId group = Group(list, CHAR_ATTRIBS);
    ASSERT_TRUE(group);
    for (unsigned code : {1234u, 66770u, 132306u})
        Inside([&] { EXPECT_TRUE(CtlFrameListGetItemFrameId(Entries(group), code)) << code; });
    EXPECT_EQ(Ask<uint32_t>(list, SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)1234), 3u);
    Send(list, SKILL_LIST_MSG_REMOVE, (const void*)(uintptr_t)1234);
    Inside([&] {
        EXPECT_FALSE(CtlFrameListGetItemFrameId(Entries(group), 132306));
        EXPECT_TRUE(CtlFrameListGetItemFrameId(Entries(group), 66770));
    });
    Send(list, SKILL_LIST_MSG_REMOVE, (const void*)(uintptr_t)1234);
    Send(list, SKILL_LIST_MSG_REMOVE, (const void*)(uintptr_t)1234);
    EXPECT_EQ(Ask<uint32_t>(list, SKILL_LIST_MSG_IS_EMPTY), 1u);

    Add(list, SKILLS);
    EXPECT_EQ(ErrorLines({u"Skill list add"}).size(), 1u);
    EXPECT_EQ(Ask<uint32_t>(list, SKILL_LIST_MSG_IS_EMPTY), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The card stays while the list is at least 210 units higher than the menu row; outside sealed-deck missions
// there is no sealed-deck menu; style 0x1000 has no card.
TEST_F(GmCtlSkListControlTest, LayoutAndChildren) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    FrameId probe = List();
    float row = Child(probe, SKILL_LIST_CHILD_SORT_MENU).size.y;
    EXPECT_GT(row, 0);
    EXPECT_FALSE(Child(probe, SKILL_LIST_CHILD_SEALED_MENU).id);
    FrameId keeps = List({300, 210 + row}), hides = List({300, 209 + row});
    EXPECT_TRUE(Child(keeps, SKILL_LIST_CHILD_CARD).shown);
    EXPECT_EQ(Child(keeps, SKILL_LIST_CHILD_CARD).size.y, 145);
    EXPECT_FALSE(Child(hides, SKILL_LIST_CHILD_CARD).shown);
    EXPECT_EQ(Child(hides, SKILL_LIST_CHILD_GROUPS).size.y, 209 - 2);
    FrameId bare = List({300, 400}, GM_CTL_SKILL_LIST_STYLE_NO_CARD);
    EXPECT_FALSE(Child(bare, SKILL_LIST_CHILD_CARD).id);
    Add(bare, 28);
    EXPECT_EQ(Selection(bare).skillId, 28u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A pick in one list's sort menu notifies the method, not its place in the menu, and regroups every list through
// the shared preference, keeping the selection; the menu lists the methods in its own order.
TEST_F(GmCtlSkListControlTest, SortChangeRegroupsEveryList) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    unsigned count = 0;
    const unsigned* order = GmCtlSkListMenuOrder(3, &count);
    EXPECT_EQ(std::vector<unsigned>(order, order + count), (std::vector<unsigned>{0, 4, 6, 2, 7, 5, 3, 1}));
    Inside([] { PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_ATTRIBUTE); });
    FrameId first = List(), second = List();
    for (FrameId list : {first, second})
        for (SkillId skill : {28, 29, 30, 27})
            Add(list, skill);
    Send(second, SKILL_LIST_MSG_SELECT, (const void*)(uintptr_t)30);
    EXPECT_TRUE(Group(first, 7 + 52));
    Inside([&] {
        FrameId menu = FrameGetChild(first, SKILL_LIST_CHILD_SORT_MENU);
        FrameNotify(FrameGetChild(menu, 0), 8, (void*)(uintptr_t)SKILL_LIST_SORT_COST, nullptr);
    });
    for (FrameId list : {first, second}) {
        EXPECT_TRUE(Group(list, 0x10001));
        EXPECT_TRUE(Group(list, 0x10002));
        EXPECT_TRUE(Group(list, 0x20005));
        EXPECT_FALSE(Group(list, 7 + 52));
    }
    EXPECT_EQ(Selection(second).skillId, 30u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// View 0 fits three 84-unit icons in 300 units with 24 on each side, seven in three rows; a detail row keeps the
// room of missing columns, so an upkeep column alone ends 107 units left of the row's end; view 3 entries are
// empty.
TEST_F(GmCtlSkListControlTest, EntryViews) {
    ASSERT_TRUE(StartWorld()) << m_world.Error();
    Inside([] { PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_LARGE_ICONS); });
    FrameId list = List({300 + 40, 700}, GM_CTL_SKILL_LIST_STYLE_NO_CARD);
    for (unsigned i = 0; i < 7; ++i)
        Add(list, 1234);
    Step();
    FrameId entries = Entries(Group(list, CHAR_ATTRIBS));
    std::set<float> xs, ys;
    for (unsigned copy = 0; copy < 7; ++copy) {
        ChildState entry = Child(entries, GmCtlSkListEntryCode(copy, 1234));
        EXPECT_EQ(entry.size.x, 84);
        xs.insert(entry.position.x);
        ys.insert(entry.position.y);
    }
    float width = Child(Group(list, CHAR_ATTRIBS), SKILL_LIST_GROUP_CHILD_ENTRIES).size.x;
    float margin = (width - 3 * 84) / 2;
    EXPECT_EQ(xs, (std::set<float>{margin, margin + 84, margin + 168}));
    EXPECT_EQ(ys.size(), 3u);
    EXPECT_EQ(*ys.rbegin() - *ys.begin(), 2 * 84);

    Inside([] { PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_DETAILS); });
    Add(list, 20);
    Step();
    FrameId upkeepGroup = Group(list, 3);
    FrameId row = CtlFrameListGetItemFrameId(Entries(upkeepGroup), 20);
    ChildState upkeep = Child(row, SKILL_LIST_ENTRY_CHILD_UPKEEP);
    ASSERT_TRUE(upkeep.id);
    EXPECT_EQ(upkeep.position.x + upkeep.size.x, Child(Entries(upkeepGroup), 20).size.x - 107);
    EXPECT_FALSE(Child(row, SKILL_LIST_ENTRY_CHILD_RECHARGE).id);
    // An elite skill's name in its colour.
    Add(list, 2);
    FrameId elite = CtlFrameListGetItemFrameId(Entries(Group(list, 17)), 2);
    EXPECT_EQ(Ask<uint32_t>(Child(elite, SKILL_LIST_ENTRY_CHILD_NAME).id, CTL_TEXT_MSG_GET_COLOR), 0xFFE6B932u);

    Send(row, SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE, (const void*)(uintptr_t)SKILL_LIST_VIEW_MODES);
    Step();
    EXPECT_FALSE(Child(row, SKILL_LIST_ENTRY_CHILD_ICON).id);
    Vec2 size = {1, 1};
    Inside([&] { size = FrameGetPreferredSizeWithin(row, {300, 300}); });
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_ctl_sk_list_test
