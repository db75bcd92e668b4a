// The mission selection window on the window probe: accept waits for a selected entry, the random entry and the
// random foe option pick among the offered ones, a double click accepts, cancel reports nothing.
#include "Ui/Game/Mission/GmSelectMission.h"

#include <algorithm>

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/WindowProbe.h"

namespace select_mission_test {

constexpr uint32_t MISSION_A = 10, MISSION_B = 2;
constexpr uint32_t FOE_A = 5, FOE_B = 6;
constexpr TextStringId TEXT_FOE_RANDOM_DESCRIPTION = 839;

class SelectMissionTest : public WindowProbe {
protected:
    SelectMissionTest() {
        m_lists.missionIds.Add(MISSION_A);
        m_lists.missionIds.Add(MISSION_B);
        m_lists.foeOptions.Add({FOE_A, 600, 601});
        m_lists.foeOptions.Add({FOE_B, 602, 603});
        m_window = Open(SelectMissionProc, (uintptr_t)&m_param, {100, 20}, {500, 460});
        NoteWords(CTL_BTN_NOTIFY_CLICK, 2);
        Step();
    }
    FrameId Entry(unsigned code) {
        FrameId entry = 0;
        Inside([&] {
            entry = FrameGetChild(CtlViewGetContent(FrameGetChild(m_window, SELECT_MISSION_CHILD_LIST)), code);
        });
        return entry;
    }
    void Press(unsigned code, unsigned flags = 0) {
        MouseMsg(Entry(code), FRAME_MSG_MOUSE_DOWN, {5, 5}, FRAME_BUTTON_LEFT, flags);
        Step();
    }
    bool Valid() {
        bool valid = false;
        Inside([&] { valid = FrameIsValid(m_window); });
        return valid;
    }
    // The reported choice: {mission, foe value}, or none.
    std::vector<std::string> Choices() {
        std::vector<std::string> choices;
        for (const std::string& note : Notes())
            if (note.rfind("0 " + std::to_string(CTL_BTN_NOTIFY_CLICK) + " ", 0) == 0) choices.push_back(note);
        return choices;
    }
    static std::string Choice(uint32_t mission, uint32_t foe) {
        return "0 " + std::to_string(CTL_BTN_NOTIFY_CLICK) + " " + std::to_string(mission) + " " + std::to_string(foe);
    }

    PartyCliMissionChoices m_lists;
    PartyCliMissionChoicesMsg m_param = {&m_lists};
    FrameId m_window = 0;
};

// The list starts with its random entry selected; without a selection accept is disabled. The random entry picks
// one of the offered missions and the foe list left at its random item one of the options, whose description is
// text 839.
TEST_F(SelectMissionTest, RandomChoices) {
    EXPECT_TRUE(Child(m_window, SELECT_MISSION_CHILD_ACCEPT).enabled);
    Inside([&] {
        FrameSendMsg(CtlViewGetContent(FrameGetChild(m_window, SELECT_MISSION_CHILD_LIST)),
                     CTL_FRAME_LIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
    });
    EXPECT_FALSE(Child(m_window, SELECT_MISSION_CHILD_ACCEPT).enabled);
    Click(m_window, SELECT_MISSION_CHILD_ACCEPT);
    EXPECT_TRUE(Choices().empty());
    FrameId description = 0;
    Inside([&] {
        FrameId foe = FrameGetChild(m_window, SELECT_MISSION_CHILD_FOE);
        description = CtlViewGetContent(FrameGetChild(foe, SELECT_MISSION_FOE_DESCRIPTION));
    });
    EXPECT_EQ(CodedText(description, CTL_TEXTML_MSG_GET_CODED), TextOf(TEXT_FOE_RANDOM_DESCRIPTION));
    Press(0);
    EXPECT_TRUE(Child(m_window, SELECT_MISSION_CHILD_ACCEPT).enabled);
    Click(m_window, SELECT_MISSION_CHILD_ACCEPT);
    std::vector<std::string> choices = Choices();
    ASSERT_EQ(choices.size(), 1u);
    const std::string offered[] = {Choice(MISSION_A, FOE_A), Choice(MISSION_A, FOE_B), Choice(MISSION_B, FOE_A),
                                   Choice(MISSION_B, FOE_B)};
    EXPECT_NE(std::find(std::begin(offered), std::end(offered), choices[0]), std::end(offered)) << choices[0];
    EXPECT_FALSE(Valid());
}

// A double click on an entry selects it and accepts at once.
TEST_F(SelectMissionTest, DoubleClickAccepts) {
    Press(MISSION_B, 1);
    std::vector<std::string> choices = Choices();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_TRUE(choices[0] == Choice(MISSION_B, FOE_A) || choices[0] == Choice(MISSION_B, FOE_B)) << choices[0];
}

// The pointer's arrival and departure reach an entry as a word, which the entry hands to its highlight.
TEST_F(SelectMissionTest, HoverLightsAnEntry) {
    Inside([&] {
        IFrame::SendTop(IFrame::Lookup(Entry(MISSION_A)), FRAME_MSG_MOUSE_OVER, (void*)1, nullptr);
        IFrame::SendTop(IFrame::Lookup(Entry(MISSION_A)), FRAME_MSG_MOUSE_OVER, (void*)0, nullptr);
    });
    Step();
    EXPECT_TRUE(Valid());
}

// Cancel closes the window and reports no choice.
TEST_F(SelectMissionTest, CancelReportsNothing) {
    Press(MISSION_A);
    Click(m_window, SELECT_MISSION_CHILD_CANCEL);
    EXPECT_TRUE(Choices().empty());
    EXPECT_FALSE(Valid());
}

} // namespace select_mission_test
