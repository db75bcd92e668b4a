// The score summary and the score boxes on the window probe, the boxes fed by the mission client's score records
// that the game server sends through the real connection: the summary's two forms and its pulses, the list's
// preferred sizes and places, the clock, the icons and the value's pulse.
#include "Ui/Game/Score/Score.h"

#include "Const/Const.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace score_test {

constexpr unsigned MSG_SCORE = 421;
constexpr uint32_t FLAG_CLOCK = 0x2;
constexpr TextStringId TEXT_A = 500, TEXT_B = 501;

class ScoreTest : public WindowProbe {
protected:
    // A score record of the box: flags, clock limit, caption, value text, icon index.
    PeerStep Score(uint32_t box, uint32_t flags, uint32_t limitMs, TextStringId caption, TextStringId value,
                   uint32_t icon) {
        std::u16string captionText, valueText;
        Inside([&] {
            captionText = caption ? TextEncodeId(caption) : u"";
            valueText = value ? TextEncodeId(value) : u"";
        });
        return PeerSend(MSG_SCORE,
                        {PeerWord(box), PeerWord(flags), PeerWord(limitMs), PeerText(captionText), PeerWord(0xFFFFFFFF),
                         PeerText(valueText), PeerWord(0xFFF0F0F0), PeerWord(icon), PeerWord(2)});
    }
    std::string Text(FrameId parent, unsigned code) {
        return CodedText(Child(parent, code).id, CTL_TEXT_MSG_GET_CODED);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Without team colours text A shows alone in white; with them the two texts; a text that changed pulses, an equal one
// does not.
TEST_F(ScoreTest, Summary) {
    ScoreSummaryPayload payload = {};
    Inside([&] { payload = {0, TextEncodeId(TEXT_A), 0, TextEncodeId(TEXT_B)}; });
    FrameId summary = Open(ScoreSummaryProc, (uintptr_t)&payload, {300, 400}, {400, 40});
    EXPECT_EQ(Text(summary, SCORE_SUMMARY_CHILD_SINGLE), "500");
    EXPECT_FALSE(Child(summary, SCORE_SUMMARY_CHILD_A).id);
    uint32_t color = 0;
    Inside(
        [&] { FrameSendMsg(Child(summary, SCORE_SUMMARY_CHILD_SINGLE).id, CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
    EXPECT_EQ(color, 0xFFFFFFFFu);

    auto update = [&](TextStringId a, TextStringId b) {
        TArray<CodedString> textA, textB;
        Inside([&] {
            TextEncodeIdTo(&textA, a);
            TextEncodeIdTo(&textB, b);
        });
        ScoreSummaryPayload next = {1, textA.Ptr(), 2, textB.Ptr()};
        Send(summary, SCORE_SUMMARY_MSG_UPDATE, &next);
    };
    update(TEXT_A, TEXT_B);
    EXPECT_FALSE(Child(summary, SCORE_SUMMARY_CHILD_SINGLE).id);
    EXPECT_EQ(Text(summary, SCORE_SUMMARY_CHILD_A), "500");
    EXPECT_EQ(Text(summary, SCORE_SUMMARY_CHILD_B), "501");
    EXPECT_FALSE(Child(summary, SCORE_SUMMARY_CHILD_PULSE_A).id);
    update(TEXT_B, TEXT_B);
    EXPECT_TRUE(Child(summary, SCORE_SUMMARY_CHILD_PULSE_A).id);
    EXPECT_FALSE(Child(summary, SCORE_SUMMARY_CHILD_PULSE_B).id);
}

// Preferred sizes by the offered shape; a tall list left of the screen's middle stands its boxes in a column at its
// left edge, box 3 a step towards the middle.
TEST_F(ScoreTest, BoxPlaces) {
    std::vector<PeerStep> scores;
    for (uint32_t box = 0; box < 4; ++box)
        scores.push_back(Score(box, 0, 0, TEXT_A, TEXT_B, 0));
    FrameId list = Open(ScoreBoxListProc, 0, {0, 0}, {200, 600});
    Vec2 wide = {}, tall = {};
    Inside([&] {
        wide = FrameGetPreferredSizeWithin(list, {800, 300});
        tall = FrameGetPreferredSizeWithin(list, {200, 600});
    });
    EXPECT_EQ(wide.x, 466);
    EXPECT_EQ(wide.y, 208);
    EXPECT_EQ(tall.x, 308);
    EXPECT_EQ(tall.y, 316);
    ASSERT_TRUE(m_world.Start({{scores, {}}})) << m_world.Error();
    Step();
    Step();
    const std::pair<unsigned, Vec2> places[] = {{1, {0, 142}}, {0, {0, 250}}, {2, {0, 358}}, {3, {158, 250}}};
    for (auto [box, place] : places) {
        SCOPED_TRACE(box);
        EXPECT_EQ(Child(list, box).position.x, place.x);
        EXPECT_EQ(Child(list, box).position.y, place.y);
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A clock counts down from its limit and its text changes only with the whole seconds; icon 12 shows none and 14
// shows one; a value that changes pulses, an equal one does not.
TEST_F(ScoreTest, BoxContent) {
    std::vector<PeerStep> first = {Score(0, FLAG_CLOCK, 90000, TEXT_A, 0, 12), Score(1, 0, 0, TEXT_A, TEXT_B, 14)};
    std::vector<PeerStep> same = {Score(1, 0, 0, TEXT_A, TEXT_B, 14)};
    std::vector<PeerStep> changed = {Score(1, 0, 0, TEXT_A, TEXT_A, 14)};
    FrameId list = Open(ScoreBoxListProc, 0, {300, 0}, {466, 208});
    ASSERT_TRUE(m_world.Start({{first, {}}, {same, {}}, {changed, {}}})) << m_world.Error();
    FrameId clock = Child(list, 0).id;
    // 30,000 ms after the clock started, 60 seconds are left: the record read again then shows "1:00".
    uint32_t left = 0;
    Inside([&] { left = MissionCliGetScoreTime(0); });
    // The context reads the clock as it steps, 16 ms a step.
    FakeClock::Advance(left - 60000 - 16);
    Step();
    std::string minute;
    Inside([&] {
        minute = CodedTree(ConstTimeGetDurationText(60));
        const ScoreRecord record = {FLAG_CLOCK, 90000, TextEncodeId(TEXT_A), 0xFFFFFFFF, nullptr, 0, 12, 2};
        const ScoreMsg msg = {0, &record};
        FrameBroadcastMsg(UI_MSG_MISSION_SCORE, &msg, nullptr);
    });
    EXPECT_EQ(minute, "31896(8:'01',9:'00')");
    EXPECT_EQ(Text(clock, SCORE_BOX_CHILD_CLOCK), minute);
    // Six ticks in three seconds, and the text set once per whole second.
    Watch(Child(clock, SCORE_BOX_CHILD_CLOCK).id, {CTL_TEXT_MSG_SET_CODED});
    Run(3);
    EXPECT_EQ(Watched().size(), 3u);
    EXPECT_FALSE(Child(clock, SCORE_BOX_CHILD_ICON).id);
    FrameId valued = Child(list, 1).id;
    EXPECT_TRUE(Child(valued, SCORE_BOX_CHILD_ICON).id);
    EXPECT_EQ(Text(valued, SCORE_BOX_CHILD_VALUE), "501");

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Child(valued, SCORE_BOX_CHILD_PULSE).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Child(valued, SCORE_BOX_CHILD_PULSE).id);
    EXPECT_EQ(Text(valued, SCORE_BOX_CHILD_VALUE), "500");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace score_test
