// The titles page on the window probe, with the title tracks, titles and displayed titles sent by the game server
// through the real connection: the order of the rows, hostile thresholds, the check box and its messages on the
// wire, and titles that gain their first points later.
#include "Ui/Game/Attributes/Attrib.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace attrib_titles_test {

using Lines = std::vector<std::string>;

constexpr AgentId AGENT = 12;
constexpr uint32_t PLAYER = 5; // GameWorld's local player
constexpr uint32_t LAST = 0xFFFFFFFF;
constexpr uint32_t UNRANKED = 0, WHOLE = 1, TENTHS = 2, DONE = 3, WHOLE_TOO = 4, FLAT = 5, BELOW = 6, LATE = 7;
constexpr TextStringId TEXT_TIER = 600, TEXT_NAME_FORMAT = 700, TEXT_NEXT_FORMAT = 701;

class AttribTitlesTest : public WindowProbe {
protected:
    std::u16string Coded(TextStringId id) {
        std::u16string text;
        Inside([&] { text = TextEncodeId(id); });
        return text;
    }
    // Tier t: threshold 100 from tier 1 on (tier 0 unranked), named by text 600 + t.
    std::vector<PeerStep> Tracks() {
        std::vector<PeerStep> steps;
        for (uint32_t tier = 0; tier < 10; ++tier)
            steps.push_back(PeerSend(
                242, {PeerWord(tier), PeerWord(0), PeerWord(tier ? 100 : 0), PeerText(Coded(TEXT_TIER + tier))}));
        return steps;
    }
    // Words: flags, value, tier, threshold, next tier, next threshold, word 6, displayable tier.
    PeerStep Title(uint32_t index, std::vector<uint32_t> words) {
        std::vector<PeerValue> fields = {PeerWord(index)};
        for (uint32_t word : words)
            fields.push_back(PeerWord(word));
        fields.push_back(PeerText(Coded(TEXT_NAME_FORMAT)));
        fields.push_back(PeerText(Coded(TEXT_NEXT_FORMAT)));
        return PeerSend(245, fields);
    }
    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(AGENT), tracks = Tracks();
        steps.insert(steps.end(), tracks.begin(), tracks.end());
        for (PeerStep title :
             {Title(UNRANKED, {0, 5, 0, 0, 6, 10, 0, 0}), Title(WHOLE, {0, 150, 2, 100, 3, 200, 0, 0}),
              Title(TENTHS, {1, 1234, 4, 50, 5, 2000, 0, 0}), Title(DONE, {0, 500, 1, 100, 0, LAST, 0, 0}),
              Title(WHOLE_TOO, {0, 150, 7, 100, 3, 200, 0, 0}),
              // The next threshold equals the current one, and the value below the threshold.
              Title(FLAT, {0, 150, 8, 100, 3, 100, 0, 9}), Title(BELOW, {0, 50, 8, 100, 3, 200, 0, 0}),
              Title(LATE, {0, 0, 2, 100, 3, 200, 0, 0})})
            steps.push_back(title);
        return steps;
    }
    FrameId Page() {
        Inside([] { MissionCliContextGet()->playerId = PLAYER; });
        return Open(AttribTitlesProc, 0, {20, 10}, {320, 480});
    }
    FrameId List(FrameId page) { return Child(page, 0).id; }
    FrameId Row(FrameId page, uint32_t title) {
        FrameId row = 0;
        Inside([&] { row = CtlFrameListGetItemFrameId(List(page), title); });
        return row;
    }
    // The rows top to bottom, as "<title>", then " [x]" or " [ ]" with a check box, " |" with a separator.
    Lines Rows(FrameId page) {
        Lines rows;
        Inside([&] {
            FrameId item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(List(page), CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(List(page), CTL_FRAME_LIST_NEXT, code, &item, &code)) {
                std::string line = std::to_string(code);
                FrameId check = FrameGetChild(item, ATTRIB_TITLE_CHILD_CHECK);
                if (FrameIsShown(check)) line += CtlBtnGetChecked(check) ? " [x]" : " [ ]";
                if (FrameGetChild(item, ATTRIB_TITLE_CHILD_SEPARATOR)) line += " |";
                rows.push_back(line);
            }
        });
        return rows;
    }
    std::string Bar(FrameId page, uint32_t title) {
        uint32_t value = 0, max = 0;
        FrameId bar = Child(Row(page, title), ATTRIB_TITLE_CHILD_BAR).id;
        Inside([&] {
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
        });
        return std::to_string(value) + "/" + std::to_string(max);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Completed first, then ranked whole, ranked tenths and unranked; a higher threshold and then more progress first;
// among equals the later row goes after. Thresholds that leave no span give no progress. A title below its
// displayable tier has no check box, and its tooltip says from which tier it shows.
TEST_F(AttribTitlesTest, Order) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Rows(page), (Lines{"3 [ ] |", "1 [ ] |", "4 [ ] |", "5 |", "6 [ ] |", "2 [ ] |", "0 [x]"}));
    EXPECT_EQ(Bar(page, DONE), "1/1");
    EXPECT_EQ(Bar(page, WHOLE), "50/100");
    EXPECT_EQ(Bar(page, TENTHS), "1000/1000");
    EXPECT_EQ(Bar(page, FLAT), "0/1");
    EXPECT_EQ(Bar(page, BELOW), "0/100");
    EXPECT_EQ(CodedText(Child(Row(page, UNRANKED), ATTRIB_TITLE_CHILD_NAME).id, CTL_TEXT_MSG_GET_CODED),
              "30909(10:[16419])");
    EXPECT_EQ(Tip(Row(page, FLAT)), "701(10:[603],11:[4(1:100)])+7+32619(10:[609])");
    EXPECT_EQ(Tip(Row(page, DONE)), "27531(10:[601],11:[32056])");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Checking a row sends game message 88 with its title and unchecking sends 89; the boxes follow the displayed title
// the server answers with. A title's first points add its row at its sorted place.
TEST_F(AttribTitlesTest, DisplayedTitle) {
    ASSERT_TRUE(m_world.Start({{World(), {88}},
                               {{PeerSend(243, PeerWords({PLAYER, 2}))}, {89}},
                               {{PeerSend(243, PeerWords({PLAYER, 0})), PeerSend(244, PeerWords({LATE, 180}))}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    FrameId check = Child(Row(page, WHOLE), ATTRIB_TITLE_CHILD_CHECK).id;
    Press(check, {5, 5});
    Release(check, {5, 5});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Rows(page), (Lines{"3 [ ] |", "1 [x] |", "4 [ ] |", "5 |", "6 [ ] |", "2 [ ] |", "0 [ ]"}));
    // A press anywhere on the row works its box.
    ChildState name = Child(Row(page, WHOLE), ATTRIB_TITLE_CHILD_NAME);
    Press(Row(page, WHOLE), {name.position.x + 2, name.position.y + 2});
    Release(Row(page, WHOLE), {name.position.x + 2, name.position.y + 2});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Rows(page), (Lines{"3 [ ] |", "7 [ ] |", "1 [ ] |", "4 [ ] |", "5 |", "6 [ ] |", "2 [ ] |", "0 [x]"}));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 88u);
    EXPECT_EQ(sent[0].fields, PeerWords({WHOLE}));
    EXPECT_EQ(sent[1].id, 89u);
}

} // namespace attrib_titles_test
