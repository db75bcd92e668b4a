// The attribute list on the window probe, with the controlled character's professions, points and attributes sent
// by the game server through the real connection: which buttons show and work on which maps, a raise on the wire
// and its correction, the level's colours, and attributes arriving later or out of range.
#include "Ui/Game/Attributes/Attrib.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace attrib_list_test {

using Lines = std::vector<std::string>;

constexpr AgentId AGENT = 12;
// Profession 1 owns attributes 17 (its primary) to 21; attribute 0 belongs to profession 5.
constexpr uint32_t PRIMARY = 17, FREE = 18, TOP = 19, DEAR = 20, FOREIGN = 0;
constexpr uint32_t MISSION_PLAIN = 1, MISSION_NO_RAISE = 4; // mission flags 0 and 0x40000

class AttribListTest : public WindowProbe {
protected:
    // Points 10; the primary at 3 (next cost 4), the top at 12 (none), the dear one at 11 (cost 20), the foreign
    // one at 2 (not raisable); the free one and 21 at 0 from the profession.
    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(AGENT);
        for (PeerStep step :
             {PeerSend(182, PeerWords({AGENT, 1, 0, 0})), PeerSend(55, PeerWords({AGENT, 10, 0})),
              PeerSend(59, PeerWords({AGENT, PRIMARY, 3, 3})), PeerSend(59, PeerWords({AGENT, TOP, 12, 12})),
              PeerSend(59, PeerWords({AGENT, DEAR, 11, 11})), PeerSend(59, PeerWords({AGENT, FOREIGN, 2, 2}))})
            steps.push_back(step);
        return steps;
    }
    FrameId List() {
        FrameId list = Open(AttribListProc, 0, {20, 20}, {300, 460});
        Send(list, ATTRIB_LIST_MSG_SET_AGENT, (const void*)(uintptr_t)AGENT);
        Step();
        return list;
    }
    FrameId Row(FrameId list, uint32_t attrib) {
        FrameId row = 0;
        Inside([&] { row = CtlFrameListGetItemFrameId(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW), attrib); });
        return row;
    }
    std::vector<unsigned> Rows(FrameId list) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId view = FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW), item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(view, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(view, CTL_FRAME_LIST_NEXT, code, &item, &code))
                codes.push_back(code);
        });
        return codes;
    }
    FrameId Button(FrameId list, uint32_t attrib, unsigned code) {
        return Child(Child(Row(list, attrib), code).id, 0).id;
    }
    // Each row as "<attribute>", then " D" and " I" for a shown decrease and increase, "+" when it works.
    Lines Buttons(FrameId list) {
        Lines rows;
        for (unsigned attrib : Rows(list)) {
            std::string line = std::to_string(attrib);
            for (auto [code, letter] : {std::pair{ATTRIB_ROW_CHILD_DEC, " D"}, std::pair{ATTRIB_ROW_CHILD_INC, " I"}}) {
                if (!Child(Row(list, attrib), code).shown) continue;
                line += letter;
                line += Child(Child(Row(list, attrib), code).id, 0).enabled ? "+" : "-";
            }
            rows.push_back(line);
        }
        return rows;
    }
    std::string Level(FrameId list, uint32_t attrib) {
        return CodedText(Child(Child(Row(list, attrib), ATTRIB_ROW_CHILD_LEVEL).id, 0).id, CTL_TEXT_MSG_GET_CODED);
    }
    uint32_t LevelColor(FrameId list, uint32_t attrib) {
        uint32_t color = 0;
        FrameId text = Child(Child(Row(list, attrib), ATTRIB_ROW_CHILD_LEVEL).id, 0).id;
        Inside([&] { FrameSendMsg(text, CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        return color;
    }
    void Map(unsigned kind, bool pvp, uint32_t mission) {
        Inside([&] {
            MissionCliContext* context = MissionCliContextGet();
            context->mapKind = kind;
            context->missionId = mission;
            context->gameFlags = pvp ? (uint32_t)MISSION_GAME_FLAG_PVP : 0;
        });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

struct MapCase {
    unsigned kind;
    bool pvp;
    uint32_t mission;
    Lines buttons;
};
const MapCase kMaps[] = {
    {MISSION_MAP_OUTPOST, false, MISSION_PLAIN, {"0 D+", "17 D+ I+", "18 I+", "19 D+", "20 D+ I-", "21 I+"}},
    // Lowering is for outposts and PvP maps only.
    {MISSION_MAP_GAME, false, MISSION_PLAIN, {"0 D-", "17 D- I+", "18 I+", "19 D-", "20 D- I-", "21 I+"}},
    {MISSION_MAP_GAME, true, MISSION_PLAIN, {"0 D+", "17 D+ I+", "18 I+", "19 D+", "20 D+ I-", "21 I+"}},
    // A map that forbids raising, with points enough; in an outpost the flag does not count.
    {MISSION_MAP_GAME, false, MISSION_NO_RAISE, {"0 D-", "17 D- I-", "18 I-", "19 D-", "20 D- I-", "21 I-"}},
    {MISSION_MAP_OUTPOST, false, MISSION_NO_RAISE, {"0 D+", "17 D+ I+", "18 I+", "19 D+", "20 D+ I-", "21 I+"}},
};

// Base 0 hides the decrease, no next cost hides the increase, too few points disable it; the map decides the rest.
// The tooltips say why a button does not work.
TEST_F(AttribListTest, ButtonsByMap) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    for (const MapCase& c : kMaps) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.pvp) + " " + std::to_string(c.mission));
        Map(c.kind, c.pvp, c.mission);
        FrameId list = List();
        EXPECT_EQ(Buttons(list), c.buttons);
        if (&c == &kMaps[1]) {
            EXPECT_EQ(Tip(Button(list, PRIMARY, ATTRIB_ROW_CHILD_DEC)), "709(1:3,2:3,3:2,10:[2112])+710");
            EXPECT_EQ(Tip(Button(list, DEAR, ATTRIB_ROW_CHILD_INC)),
                      "711(1:20,2:11,3:12,10:[2118])+712(10:[2118],1:10)");
            EXPECT_EQ(Tip(Child(Row(list, PRIMARY), ATTRIB_ROW_CHILD_NAME).id), "2112+2+2113");
        }
        Inside([&] { FrameDestroy(list); });
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A click on the increase sends game message 15 and shows the raise at once: base + 1, the points less the cost.
// The server then refuses it: its value and confirmation bring the row back. A button hidden meanwhile is left
// alone until it shows again.
TEST_F(AttribListTest, RaiseAndCorrection) {
    ASSERT_TRUE(
        m_world.Start({{World(), {15}},
                       {{PeerSend(59, PeerWords({AGENT, PRIMARY, 3, 3})), PeerSend(54, PeerWords({AGENT, 0}))}, {}}}))
        << m_world.Error();
    FrameId list = List();
    Map(MISSION_MAP_OUTPOST, false, MISSION_PLAIN);
    FrameId raise = Button(list, PRIMARY, ATTRIB_ROW_CHILD_INC);
    Watch(raise, {CTL_BTN_MSG_SET_CODED_TEXT});
    Press(raise, {16, 16});
    Release(raise, {16, 16});
    EXPECT_EQ(Level(list, PRIMARY), "4(1:4)");
    int points = 0;
    Inside([&] { points = CharCliAgentGetAttribPointsAvail(AGENT); });
    EXPECT_EQ(points, 6);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Level(list, PRIMARY), "4(1:3)");
    Inside([&] { points = CharCliAgentGetAttribPointsAvail(AGENT); });
    EXPECT_EQ(points, 10);

    // At the top the increase hides and is not told the cost; below it again, it is.
    Watched();
    Inside([] { CharCliOnAttrib(AGENT, PRIMARY, 12, 12); });
    EXPECT_FALSE(Child(Row(list, PRIMARY), ATTRIB_ROW_CHILD_INC).shown);
    EXPECT_TRUE(Watched().empty());
    Inside([] { CharCliOnAttrib(AGENT, PRIMARY, 5, 5); });
    EXPECT_TRUE(Child(Row(list, PRIMARY), ATTRIB_ROW_CHILD_INC).shown);
    EXPECT_EQ(Watched().size(), 1u);

    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 15u);
    EXPECT_EQ(sent[0].fields, PeerWords({AGENT, 0, PRIMARY}));
}

struct LevelCase {
    uint32_t base, value;
    const char* text;
    uint32_t color;
};
const LevelCase kLevels[] = {
    {9, 7, "4(1:7)", 0xFFE65046},            // a penalty
    {3, (uint32_t)-2, "4(1:0)", 0xFFE65046}, // a negative value shows as 0
    {5, 8, "4(1:8)", 0xFF4BB3F6},            // a bonus
    {4, 4, "4(1:4)", 0xFFF0F0F0},
};

// The level against the base; an attribute that arrives after the list was built is appended once, and an id past
// the table is ignored with one log line.
TEST_F(AttribListTest, LevelsAndLateAttributes) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId list = List();
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(c.text);
        Inside([&] { CharCliOnAttrib(AGENT, PRIMARY, c.base, c.value); });
        EXPECT_EQ(Level(list, PRIMARY), c.text);
        EXPECT_EQ(LevelColor(list, PRIMARY), c.color);
    }
    Inside([] { CharCliOnAttrib(AGENT, 1, 2, 2); });
    Inside([] { CharCliOnAttrib(AGENT, 1, 3, 3); });
    EXPECT_EQ(Rows(list), (std::vector<unsigned>{FOREIGN, PRIMARY, FREE, TOP, DEAR, 21, 1}));

    AttribEntry bad = {51, 1, 1, 1, 1};
    Inside([&] {
        const CharAttribMsg msg = {AGENT, &bad};
        FrameBroadcastMsg(UI_MSG_ATTRIBUTE_CHANGED, &msg, nullptr);
    });
    EXPECT_EQ(Rows(list).size(), 7u);
    EXPECT_EQ(ErrorLines({u"AttribList"}), std::vector<std::u16string>{u"AttribList: agent 12 attribute 51 ignored"});

    // Another agent's list is empty.
    Send(list, ATTRIB_LIST_MSG_SET_AGENT, nullptr);
    EXPECT_TRUE(Rows(list).empty());
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace attrib_list_test
