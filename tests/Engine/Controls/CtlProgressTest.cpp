/*
 * Checks what a progress bar fills, writes and reports as its value changes, by message or over
 * time. Bars sit under the recording proc, so the hook hears their text and fill messages before
 * the control and answers them itself, while notifications are logged and passed on. Each test
 * makes a bar, changes it or runs the clock, then compares the lines taken.
 */
#include "Engine/Controls/CtlProgress.h"

#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace {

// Bars under a plain parent; the log holds the texts the bar shows ("text <text>"), the fills it asks for ("fill
// <width>") and the notifications it sends ("notify <id>").
class CtlProgressTest : public CtlTestHost {
protected:
    CtlProgressTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        Inside([&] { m_textHeight = FrameGetTextHeight(m_parent); });
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            switch (hdr->msgId) {
            case FRAME_MSG_CHILD_NOTIFY:
                if (((const FrameMsgNotify*)data)->notifyId < FRAME_NOTIFY_EX) break;
                m_log.push_back("notify " + std::to_string(((const FrameMsgNotify*)data)->notifyId));
                break;
            case CTL_PROGRESS_MSG_TEXT: {
                std::string line = "text ";
                for (const char16_t* c = ((const FrameTextMsg*)data)->text; *c; ++c)
                    line += (char)*c;
                m_log.push_back(line);
                // A nonzero answer ends the message here, before the control's own proc.
                return 1;
            }
            case FRAME_MSG_BUILD_CONTENT: {
                const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
                if (build.element != CTL_PROGRESS_FILL) break;
                m_log.push_back("fill " + std::to_string((int)(build.rect.x1 - build.rect.x0)));
                return 1;
            }
            }
            return 0;
        };
    }
    FrameId Bar(unsigned style, Vec2 size, unsigned current, unsigned max) {
        FrameId bar = Over("B", m_parent, {20, 20}, size, style, CtlProgressProc);
        // Both values are set before the next step, so the log shows one fill and one text for the
        // finished state.
        Inside([&] {
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, (void*)(uintptr_t)max, nullptr);
            CtlSendValue86(bar, current);
        });
        return bar;
    }
    unsigned Current(FrameId bar) {
        unsigned current = 0;
        Inside([&] { FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current); });
        return current;
    }
    Lines TakeLog() {
        Step();
        Lines log;
        log.swap(m_log);
        return log;
    }
    // The notifications only.
    Lines TakeNotifications() {
        Lines log;
        // A backward search from position 0 can match only at the start, which makes this a prefix
        // test.
        for (const std::string& line : TakeLog())
            if (line.rfind("notify", 0) == 0) log.push_back(line);
        return log;
    }

    FrameId m_parent = 0;
    float m_textHeight = 0;
    Lines m_log;
};

TEST_F(CtlProgressTest, FillAndAutomaticText) {
    ASSERT_GT(m_textHeight, 0);
    // With a width and a maximum of 80 the fill equals the value, 37 for 37, and the percentage is
    // 37 / 80 = 46.25, shown as 46.
    Vec2 wide = {80, 2 * m_textHeight};
    Bar(CTL_PROGRESS_STYLE_PERCENT, wide, 37, 80);
    EXPECT_EQ(TakeLog(), (Lines{"fill 37", "text 46%"}));
    FrameId count = Bar(CTL_PROGRESS_STYLE_COUNT, wide, 37, 80);
    EXPECT_EQ(TakeLog(), (Lines{"fill 37", "text 37 / 80"}));
    Inside([&] { EXPECT_EQ(CtlProgressGetMax(count), 80u); });
    Inside([&] { CtlSendValue89(count, 50); }); // half of 80
    EXPECT_EQ(TakeLog(), (Lines{"fill 40", "text 40 / 80"}));
    Inside([&] { CtlSendValue89(count, 50); });
    EXPECT_EQ(TakeLog(), Lines{}); // the same value changes nothing

    // An empty maximum draws an empty fill; a vertical bar fills upwards and shows no text, nor does a low one.
    Bar(CTL_PROGRESS_STYLE_PERCENT, wide, 5, 0);
    EXPECT_EQ(TakeLog(), (Lines{"fill 0", "text 0%"}));
    Bar(CTL_PROGRESS_STYLE_PERCENT, {20, 80}, 20, 80);
    EXPECT_EQ(TakeLog(), Lines{"fill 20"}); // a quarter of the rotated length
    // Less than one text line high: the text goes, the fill stays 80 * 20 / 80 = 20.
    Bar(CTL_PROGRESS_STYLE_PERCENT, {80, 0.8f * m_textHeight}, 20, 80);
    EXPECT_EQ(TakeLog(), Lines{"fill 20"});
}

TEST_F(CtlProgressTest, TimedRunsStopAtTheEnds) {
    FrameId up = Bar(0, {80, 20}, 0, 100);
    Inside([&] { CtlProgressSetIncrementsPerSecond(up, 10); });
    // At 10 a second this reaches about 98; the bounds leave room for Run's whole steps of 0.016
    // s.
    Run(9.8f);
    unsigned before = Current(up);
    EXPECT_GE(before, 96u);
    EXPECT_LT(before, 100u);
    EXPECT_EQ(TakeNotifications(), Lines{});
    Run(0.5f);
    // The end was passed at 10 s; this extra second would reveal a repeated notification.
    Run(1);
    EXPECT_EQ(Current(up), 100u);
    EXPECT_EQ(TakeNotifications(), Lines{"notify 7"}); // once

    // Reaches 0 after 0.5 s, and the rest of the second would expose an unsigned value wrapping
    // below it. Lines do not name their sender, so the single one expected also shows the full bar
    // staying silent.
    FrameId down = Bar(0, {80, 20}, 5, 100);
    Inside([&] { CtlProgressSetIncrementsPerSecond(down, -10); });
    Run(1);
    EXPECT_EQ(Current(down), 0u);
    EXPECT_EQ(TakeNotifications(), Lines{"notify 7"});
}

} // namespace
