// The deck builder on the window bench: the skills and unlocks of the controlled character and its hero sent by the
// game server through the real connection, the lists the window offers for each, the sealed deck, the chapter-5
// list, the secondary profession list with its request on the wire, and the dimming of the bars' deck builder
// buttons.
#include "Ui/Game/Skills/GmDeckBuilder.h"

#include <map>
#include <memory>

#include "Base/Rtl/Array.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/CtlDropList.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_deck_builder_test {

using Listing = std::map<SkillId, uint32_t>;
using Record = UiMsgRecorder::Record;
constexpr uint32_t SEALED_MAP = 796, CHAPTER5_MAP = 29, OUTPOST_MAP = 2;
constexpr uint32_t CMSG_SECONDARY_PROFESSION = 65;

class GmDeckBuilderTest : public WindowBench {
protected:
    // The in-game context, which the in-game view holds, keeps the list's state per agent.
    GmDeckBuilderTest() {
        Inside([&] {
            GmContextCreate();
            m_dims = std::make_unique<UiMsgRecorder>(
                m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_SKILL_SLOTS_DIM, 0}});
        });
    }
    ~GmDeckBuilderTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            m_dims.reset();
            GmContextDestroy();
        });
    }
    // The skills the account has unlocked for its heroes.
    static PeerStep Unlocks(std::vector<SkillId> skills) { return SkillBits(29, std::move(skills)); }
    std::vector<PeerStep> World(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = Characters();
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    void Enter(uint32_t mission, unsigned map = MISSION_MAP_OUTPOST) {
        Inside([&] {
            MissionCliContextGet()->missionId = mission;
            MissionCliContextGet()->mapKind = map;
        });
    }
    FrameId OpenFor(AgentId agent) {
        m_agent = agent;
        return Open(DeckBuilderProc, (uintptr_t)&m_agent, {10, 10}, {500, 480});
    }
    FrameId Panel(FrameId window) { return Child(window, DECK_BUILDER_CHILD_SKILLS).id; }
    FrameId List(FrameId window) { return Child(Panel(window), DECK_BUILDER_SKILLS_CHILD_LIST).id; }
    // Every skill of the list with its number of copies.
    Listing Listed(FrameId window) {
        Listing copies;
        FrameId list = List(window);
        Inside([&] {
            for (SkillId skill = 1; skill < SKILLS; ++skill) {
                uint32_t count = 0;
                FrameSendMsg(list, SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)skill, &count);
                if (count) copies[skill] = count;
            }
        });
        return copies;
    }
    std::vector<uint32_t> Dims() {
        std::vector<uint32_t> agents;
        Inside([&] {
            for (const Record& record : m_dims->records)
                agents.push_back(record.words[0]);
            m_dims->records.clear();
        });
        return agents;
    }
    // The profession list's entries (their data) and the selected entry's data.
    std::pair<std::vector<unsigned>, unsigned> ProfessionEntries(FrameId window) {
        std::vector<unsigned> entries;
        unsigned selected = 0;
        FrameId list = Child(window, DECK_BUILDER_CHILD_PROFESSIONS).id;
        Inside([&] {
            for (unsigned i = 0; i < CtlDropListGetCount(list); ++i)
                entries.push_back(CtlDropListGetItemData(list, i));
            selected = CtlDropListGetItemData(list, CtlDropListGetSelection(list));
        });
        return {entries, selected};
    }

    void Choose(FrameId window, unsigned code, unsigned notifyId, uintptr_t data) {
        FrameId child = Child(window, code).id;
        Inside([&] { FrameNotify(child, notifyId, (void*)data, nullptr); });
        Step();
    }

    AgentId m_agent = 0;
    std::unique_ptr<UiMsgRecorder> m_dims;
};

// A hero lists the account's unlocked skills of its professions and the common ones, without title skills and the
// two hidden flags; the player lists each owned skill once per copy; closing undims the bars' buttons.
TEST_F(GmDeckBuilderTest, ListsOfHeroAndPlayer) {
    ASSERT_TRUE(m_world.Start({{World({Professions(HERO, 1, 3), Unlocks({1, 2, 3, 5, 6, 8, 18, 21, 22, 26, 29}),
                                       Owned({1, 29}), Copies(29, 3)}),
                                {}}}))
        << m_world.Error();
    Enter(OUTPOST_MAP);
    FrameId window = OpenFor(HERO);
    EXPECT_EQ(Listed(window), (Listing{{1, 1}, {2, 1}, {21, 1}, {22, 1}, {29, 1}}));
    EXPECT_EQ(Dims(), std::vector<uint32_t>{HERO});
    Inside([&] { // the attributes panel holds the attribute list
        FrameId panel = FrameGetChild(window, DECK_BUILDER_CHILD_ATTRIBUTES);
        EXPECT_TRUE(FrameHasClass(FrameGetChild(panel, 0), AttribListProc));
    });

    Choose(window, DECK_BUILDER_CHILD_AGENTS, FRAME_NOTIFY_EX, PLAYER);
    EXPECT_EQ(Listed(window), (Listing{{1, 1}, {29, 3}}));
    EXPECT_EQ(Dims(), std::vector<uint32_t>{PLAYER});
    uint32_t asked = 0;
    Inside([&] { FrameBroadcastMsg(UI_MSG_SKILL_SLOTS_DIM_QUERY, nullptr, &asked); });
    EXPECT_EQ(asked, PLAYER);

    Inside([&] { FrameDestroy(window); });
    EXPECT_EQ(Dims(), std::vector<uint32_t>{0});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The list's selection is kept per agent in the in-game context (the player's word, then the heroes' by the hero
// table): switching agents saves the one left and restores the one chosen, and so do closing and opening again.
TEST_F(GmDeckBuilderTest, ListStateIsKeptPerAgent) {
    ASSERT_TRUE(m_world.Start({{World({Professions(HERO, 1, 3), Unlocks({1, 2, 21}), Owned({1, 29})}), {}}}))
        << m_world.Error();
    Enter(OUTPOST_MAP);
    auto select = [&](FrameId window, SkillId skill) {
        FrameId list = List(window);
        Inside([&] { FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)skill, nullptr); });
    };
    auto selected = [&](FrameId window) {
        SkillListEntry entry = {};
        FrameId list = List(window);
        Inside([&] { FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry); });
        return entry.skillId;
    };
    auto saved = [&] {
        std::vector<uint32_t> words;
        Inside([&] {
            const GmContext* context = GmContextGet();
            words = {context->deckBuilderPos, context->heroDeckBuilderPos[0], context->heroDeckBuilderPos[1]};
        });
        return words;
    };
    FrameId window = OpenFor(HERO);
    select(window, 2);
    Choose(window, DECK_BUILDER_CHILD_AGENTS, FRAME_NOTIFY_EX, PLAYER);
    EXPECT_EQ(saved(), (std::vector<uint32_t>{0, 2, 0}));
    select(window, 29);
    Choose(window, DECK_BUILDER_CHILD_AGENTS, FRAME_NOTIFY_EX, HERO);
    EXPECT_EQ(saved(), (std::vector<uint32_t>{29, 2, 0}));
    EXPECT_EQ(selected(window), 2u);
    select(window, 21);
    Inside([&] { FrameDestroy(window); });
    EXPECT_EQ(saved(), (std::vector<uint32_t>{29, 21, 0}));
    window = OpenFor(PLAYER);
    EXPECT_EQ(selected(window), 29u);
    Inside([&] { FrameDestroy(window); });
    window = OpenFor(HERO);
    EXPECT_EQ(selected(window), 21u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// On a chapter-5 map the list is the bar's own skills; on a sealed-deck map the stored seed's deck; a reset message
// deals the standard deck of its seed.
TEST_F(GmDeckBuilderTest, ChapterFiveAndSealedDecks) {
    ASSERT_TRUE(m_world.Start({{World({Owned({1, 21, 29}), SkillBar(PLAYER, {22, 0, 29, 0, 0, 0, 0, 5})}), {}}}))
        << m_world.Error();
    Enter(CHAPTER5_MAP);
    FrameId window = OpenFor(PLAYER);
    EXPECT_EQ(Listed(window), (Listing{{5, 1}, {22, 1}, {29, 1}}));
    EXPECT_FALSE(Child(window, DECK_BUILDER_CHILD_PROFESSIONS).shown);
    Inside([&] { FrameDestroy(window); });

    auto deck = [&](unsigned seed, unsigned count) {
        Listing copies;
        Inside([&] {
            TArray<SkillId> skills;
            ConstSealedDeckGenerate(&skills, seed, count, SEALED_DECK_ALL_PROFESSIONS, false);
            for (unsigned i = 0; i < skills.Count(); ++i)
                if (skills[i]) ++copies[skills[i]];
        });
        return copies;
    };
    Enter(SEALED_MAP);
    Inside([] {
        PrefSetValue(PREF_VALUE_SEALED_SEED, 77);
        PrefSetValue(PREF_VALUE_SEALED_COUNT, 10);
    });
    window = OpenFor(PLAYER);
    Listing sealed = Listed(window);
    EXPECT_FALSE(sealed.empty());
    EXPECT_EQ(sealed, deck(77, 10));
    Broadcast(UI_MSG_DECK_BUILDER_RESET, {91});
    EXPECT_EQ(Listed(window), deck(91, SEALED_DECK_STANDARD_SIZE));
    EXPECT_NE(deck(91, SEALED_DECK_STANDARD_SIZE), deck(91, 10));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The secondary professions the player may take, the current one selected; choosing one asks the server. A hero whose
// server names one profession twice has the primary alone as its current entry.
TEST_F(GmDeckBuilderTest, ProfessionList) {
    ASSERT_TRUE(
        m_world.Start({{World({Professions(PLAYER, 1, 0), ProfessionBits(PLAYER, 0xC), Professions(HERO, 3, 3)}),
                        {CMSG_SECONDARY_PROFESSION}}}))
        << m_world.Error();
    Enter(OUTPOST_MAP);
    FrameId window = OpenFor(PLAYER);
    EXPECT_EQ(ProfessionEntries(window), (std::pair<std::vector<unsigned>, unsigned>{{0, 2, 3}, 0}));
    EXPECT_TRUE(Child(window, DECK_BUILDER_CHILD_PROFESSIONS).enabled);
    Choose(window, DECK_BUILDER_CHILD_PROFESSIONS, CTL_DROPLIST_NOTIFY_SELECT, 2);

    Choose(window, DECK_BUILDER_CHILD_AGENTS, FRAME_NOTIFY_EX, HERO);
    // Every profession but the primary, with the primary alone (no pair of it with itself) selected.
    EXPECT_EQ(ProfessionEntries(window),
              (std::pair<std::vector<unsigned>, unsigned>{{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}, 0}));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, CMSG_SECONDARY_PROFESSION);
    ASSERT_EQ(sent[0].fields.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].word, PLAYER);
    EXPECT_EQ(sent[0].fields[1].word, 3u);
}

} // namespace gm_deck_builder_test
