// The battle guide on the window probe in a battle outpost of type 15: the party battles sent by the game server
// through the real connection to the party client, the joins read back on the wire.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbe.h"

namespace pt_battle_guide_test {

constexpr uint32_t BATTLE_OUTPOST = 16, ME = 5;

class PtBattleGuideTest : public WindowProbe {
protected:
    PtBattleGuideTest() {
        Inside([&] {
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = BATTLE_OUTPOST;
            c->playerId = ME;
            c->mapKind = MISSION_MAP_OUTPOST;
            GmContextCreate();
        });
    }
    ~PtBattleGuideTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmContextDestroy();
        });
    }
    // A battle (434): index, type, name, two values, tournament.
    static PeerStep Battle(uint32_t index, uint32_t type, uint32_t tournament = 0) {
        return PeerSend(
            434, {PeerWord(index), PeerWord(type), PeerText(u"b"), PeerWord(0), PeerWord(0), PeerWord(tournament)});
    }
    // The own party formed and in the battle queue.
    static std::vector<PeerStep> Queued(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = {PeerSend(465, PeerWords({9})), PeerSend(458, PeerWords({9, ME, 1})),
                                       PeerSend(466, PeerWords({9})), PeerSend(433, PeerWords({9, 1})), PeerSend(440)};
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    FrameId Guide() { return Open(PartyBattleProc, 0, {10, 10}, {500, 400}); }
    FrameId List(FrameId guide) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(guide, PT_BATTLE_CHILD_VIEW)); });
        return list;
    }
    std::string Order(FrameId guide) {
        std::string out;
        FrameId list = List(guide);
        Inside([&] {
            FrameId item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                out += (out.empty() ? "" : " ") + std::to_string(code);
        });
        return out;
    }
    void Select(FrameId guide, uint32_t battle) {
        FrameId list = List(guide);
        Inside([&] { CtlFrameListSelectItem(list, battle); });
        Step();
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The list runs in battle type order; two of one order list the later-added first; an unknown type sorts first,
// logged, with no texts and the join button off.
TEST_F(PtBattleGuideTest, SortOrder) {
    ASSERT_TRUE(m_world.Start({{{Battle(1, 4), Battle(2, 0), Battle(3, 5), Battle(4, 1), Battle(5, 3), Battle(6, 2),
                                 Battle(7, 0), Battle(8, 12), Battle(9, 9)},
                                {}}}))
        << m_world.Error();
    FrameId guide = Guide();
    // Orders: 0 -> 2, 1 -> 3, 3 -> 4, 2 -> 5, 5 -> 6, 4 -> 7; 12 unknown -> 0; 9 never listed.
    EXPECT_EQ(Order(guide), "8 7 2 4 5 6 3 1");
    EXPECT_FALSE(ErrorLines({u"Battle type 12"}).empty());
    Select(guide, 8);
    EXPECT_FALSE(Child(guide, PT_BATTLE_CHILD_ACTION).enabled);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A named battle keeps the join button off until a name is typed; Enter joins with the name; reopening selects the
// battle type chosen last and the name typed.
TEST_F(PtBattleGuideTest, NamedBattleJoinsWithTheName) {
    ASSERT_TRUE(m_world.Start({{Queued({Battle(1, 3), Battle(2, 0)}), {164}}})) << m_world.Error();
    FrameId guide = Guide();
    Select(guide, 1);
    EXPECT_TRUE(Child(guide, PT_BATTLE_CHILD_NAME).shown);
    EXPECT_TRUE(Child(guide, PT_BATTLE_CHILD_HINT).shown);
    EXPECT_FALSE(Child(guide, PT_BATTLE_CHILD_ACTION).enabled);
    FrameId edit = Child(guide, PT_BATTLE_CHILD_NAME).id;
    Inside([&] {
        CtlEditSetText(edit, u"Ours");
        FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    });
    Step();
    EXPECT_TRUE(Child(guide, PT_BATTLE_CHILD_ACTION).enabled);
    Inside([&] { FrameNotify(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr); });
    Step();
    EXPECT_FALSE(Child(m_owner, 0).id) << "the guide closes after joining";
    FrameId again = Guide();
    uint32_t selected = 0;
    FrameId list = List(again);
    Inside([&] {
        unsigned code = 0;
        if (CtlFrameListGetSelection(list, &code)) selected = code;
    });
    EXPECT_EQ(selected, 1u);
    char16_t name[8] = {};
    FrameId edit2 = Child(again, PT_BATTLE_CHILD_NAME).id;
    Inside([&] { CtlEditGetText(edit2, 8, name); });
    EXPECT_EQ(std::u16string(name), u"Ours");
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_FALSE(sent.empty()) << m_world.Error();
    bool joined = false;
    for (const PeerMsg& msg : sent)
        joined |= msg.fields.size() >= 2 && msg.fields[0] == PeerWord(1) && msg.fields[1] == PeerText(u"Ours");
    EXPECT_TRUE(joined);
}

// A tournament battle asks first; the question goes with the next list update that no longer holds a battle of
// its tournament.
TEST_F(PtBattleGuideTest, TournamentQuestionFollowsTheList) {
    // Tournament 3 (368: index, type, name text, 4, server now, 6, 7, start, bytes, words, 19-22, state), the
    // party registered for it (372: key, kind, value, name), and its battle.
    std::vector<PeerValue> tournament = PeerWords({3, 0, 1000, 0, 0, 0, 0, 60, 2, 0, 3, 0, 5});
    for (int i = 0; i < 10; ++i)
        tournament.push_back(PeerWord(i == 9 ? 1 : 0));
    ASSERT_TRUE(
        m_world.Start({{{PeerSend(368, tournament),
                         PeerSend(372, {PeerWord(3), PeerWord(1), PeerWord(4), PeerText(u"me")}), Battle(1, 7, 3)},
                        {}},
                       {{PeerSend(438, PeerWords({1}))}, {}}}))
        << m_world.Error();
    FrameId guide = Guide();
    Select(guide, 1);
    ASSERT_TRUE(Child(guide, PT_BATTLE_CHILD_ACTION).enabled);
    Click(guide, PT_BATTLE_CHILD_ACTION);
    EXPECT_TRUE(Child(guide, PT_BATTLE_CHILD_QUESTION).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([] { FrameBroadcastMsg(UI_MSG_TOURNAMENT_LIST_UPDATE, nullptr, nullptr); });
    Step();
    EXPECT_FALSE(Child(guide, PT_BATTLE_CHILD_QUESTION).id);
    m_world.Finish();
}

} // namespace pt_battle_guide_test
