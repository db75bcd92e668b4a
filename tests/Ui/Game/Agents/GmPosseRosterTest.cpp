// The heroes roster with the player and the player's heroes sent by the game server, its layout, shared selection
// and hostile ids; the profession pair's text.
#include "Ui/Game/Agents/GmPosseRoster.h"

#include "Const/ConstChar.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/LogCapture.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_posse_roster_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t ME = 5, OTHER = 8, PARTY = 7;

// Each test first calls Start, which plays the server's messages and sets the local player, and
// only then opens a roster. Selected and Portraits then read that roster back through frame
// messages and child codes.
class GmPosseRosterTest : public WindowProbe {
protected:
    // This body runs before m_world is destroyed, so the rosters go while the world they were
    // built from still exists.
    ~GmPosseRosterTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    // The player in its own party with heroes of its own and one of another player's.
    bool Start(std::vector<uint32_t> heroAgents) {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        for (PeerStep step : {Send(465, {PARTY}), Send(458, {PARTY, ME, 1}), Send(466, {PARTY}), Send(433, {PARTY, 1})})
            world.push_back(step);
        // Hero ids count up from 1 in the order of the agents: Start({30, 31}) gives agent 31 hero
        // id 2, the id its removal message carries later.
        uint32_t heroId = 1;
        for (uint32_t agent : heroAgents)
            world.push_back(Send(449, {PARTY, ME, agent, heroId++, 0}));
        // Agent 40 belongs to OTHER, so no expected list of portraits has a code for it.
        world.push_back(Send(449, {PARTY, OTHER, 40, heroId, 0}));
        if (!m_world.Start({{world, {}}})) return false;
        Inside([] { MissionCliContextGet()->playerId = ME; });
        return true;
    }
    FrameId Roster(float width) { return Open(GmHeroesRosterProc, 0, {10, 10}, {width, 100}); }
    uint32_t Selected(FrameId roster) {
        uint32_t agent = 0;
        // The answer is written through the last argument; the 0 stays if the roster does not
        // answer.
        Inside([&] { FrameSendMsg(roster, GM_HEROES_ROSTER_MSG_GET_SELECTED, nullptr, &agent); });
        return agent;
    }
    // The portraits' child codes in order, with the first one's size.
    std::vector<unsigned> Portraits(FrameId roster, Vec2* size) {
        std::vector<unsigned> codes;
        Inside([&] {
            for (FrameId c = FrameGetRelative(roster, FRAME_REL_CHILD_FIRST, 0); c;
                 c = FrameGetRelative(roster, FRAME_REL_CHILD_NEXT, c)) {
                codes.push_back(FrameGetChildCode(c));
                // Only the first child's size is taken, and a roster without children leaves the
                // caller's value untouched.
                if (codes.size() == 1) FrameGetRect(c, nullptr, size, nullptr, nullptr);
            }
        });
        return codes;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

TEST_F(GmPosseRosterTest, ProfessionPairTextsByProfessionsAndLevel) {
    auto abbrev = [](unsigned p) { return std::to_string(ConstCharGetProfessionAbbrev(p)); };
    struct Case {
        unsigned primary, secondary;
        int level;
        std::string tree;
    } cases[] = {
        {0, 0, 20, "705(1:20)"},
        {0, 0, -1, "1"},
        {3, 0, -1, "825(10:[" + abbrev(3) + "])"},
        {3, 0, 9, "825(10:[" + abbrev(3) + "],1:9)"},
        {3, 5, -1, "826(10:[" + abbrev(3) + "],11:[" + abbrev(5) + "])"},
        {3, 5, 9, "826(10:[" + abbrev(3) + "],11:[" + abbrev(5) + "],1:9)"},
    };
    for (const Case& c : cases) {
        std::string tree;
        Inside([&] { tree = CodedTree(GmProfessionPairText(c.primary, c.secondary, c.level)); });
        EXPECT_EQ(tree, c.tree) << c.primary << " " << c.secondary << " " << c.level;
    }
}

// A portrait's child code is this base plus its agent id, while empty slots are numbered from 0.
constexpr unsigned DOLL = GM_HEROES_ROSTER_CHILD_AGENT_FIRST;

TEST_F(GmPosseRosterTest, EightPortraitsAgentsFirstSizedByTheWidth) {
    ASSERT_TRUE(Start({30, 31, 32})) << m_world.Error();
    struct Case {
        float width;
        Vec2 size;
    } cases[] = {{300, {37.5f, 56.25f}}, {400, {45, 67.5f}}};
    // Eight portraits share the width, so 300 / 8 = 37.5, and the height is 1.5 times that, 56.25.
    // At 400 an eighth would be 50, but the width stops at 45, which makes the height 67.5.
    for (const Case& c : cases) {
        FrameId roster = Roster(c.width);
        Vec2 size = {};
        std::vector<unsigned> codes = Portraits(roster, &size);
        EXPECT_EQ(codes, (std::vector<unsigned>{DOLL + PLAYER_AGENT, DOLL + 30, DOLL + 31, DOLL + 32, 0, 1, 2, 3}));
        EXPECT_FLOAT_EQ(size.x, c.size.x) << c.width;
        EXPECT_FLOAT_EQ(size.y, c.size.y) << c.width;
        EXPECT_EQ(Selected(roster), PLAYER_AGENT);
    }
    // Finish returns what the client sent, so an empty result means that showing the rosters sent
    // nothing to the server.
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST_F(GmPosseRosterTest, OneSelectionForEveryRosterAndTheRemovedHerosGoesToThePlayer) {
    ASSERT_TRUE(Start({30, 31})) << m_world.Error();
    FrameId a = Roster(300), b = Roster(300);
    // The agent id itself travels in the pointer argument. Only roster a gets the message, so b
    // reporting 31 as well shows that the selection is shared.
    Inside([&] { FrameSendMsg(a, GM_HEROES_ROSTER_MSG_SELECT, (void*)(uintptr_t)31, nullptr); });
    EXPECT_EQ(Selected(a), 31u);
    EXPECT_EQ(Selected(b), 31u);
    Inside([&] {
        const uint32_t removed[4] = {0, 31, ME, 2};
        FrameBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, removed, nullptr);
    });
    EXPECT_EQ(Selected(a), PLAYER_AGENT);
    EXPECT_EQ(Selected(b), PLAYER_AGENT);
    Vec2 size;
    // The count stays at eight because an empty slot replaces the removed portrait.
    EXPECT_EQ(Portraits(a, &size).size(), 8u);
    EXPECT_FALSE(Child(a, DOLL + 31).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST_F(GmPosseRosterTest, HostileIdsAreSkippedWithALogLine) {
    ASSERT_TRUE(Start({30, 0x1000000})) << m_world.Error();
    // Capturing starts after the world is loaded but before the roster opens, so lines logged
    // while it is built are counted.
    CLogCapture log;
    FrameId roster = Roster(300);
    Inside([&] {
        const uint32_t unknown[4] = {0, 33, ME, 9}; // no portrait
        FrameBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, unknown, nullptr);
        const uint32_t huge[4] = {0, 0x1000001, ME, 9};
        FrameBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, huge, nullptr);
    });
    Vec2 size;
    std::vector<unsigned> codes = Portraits(roster, &size);
    // Agent 0x1000000 gets no portrait, which leaves two agents and six empty slots.
    EXPECT_EQ(codes, (std::vector<unsigned>{DOLL + PLAYER_AGENT, DOLL + 30, 0, 1, 2, 3, 4, 5}));
    unsigned lines = 0;
    for (const std::u16string& line : log.Lines())
        lines += line.find(u"GmHeroesRoster") != std::u16string::npos;
    // Building with 0x1000000 and the two removals, of 33 and 0x1000001, must log three lines in
    // total.
    EXPECT_EQ(lines, 3u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_posse_roster_test
