/*
 * Drives page controls in the running frame system and checks which page shows, where the tabs lie
 * and what the parent hears. The fixture hangs the controls under one recorded parent, whose hook
 * turns notifications into text lines. Tests add pages by code, click tabs or send messages, then
 * compare lines and rectangles; rectangles are read after a step, which brings the layout up to
 * date.
 */
#include "Engine/Controls/CtlPage.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace {

// Page controls under a plain parent that logs their notifications as "<id> <page code>".
class CtlPageTest : public CtlTestHost {
protected:
    CtlPageTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        // The hook is a single static for the frames under the recording proc, so it filters by
        // message and parent. Returning 0 lets normal handling go on, and the host's destructor
        // clears the hook that holds this fixture.
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            std::string line = std::to_string(notify.notifyId) + " ";
            if (notify.notifyId == CTL_PAGE_NOTIFY_PAGE) {
                // Here the data word is the address of a record; for other ids it is read as the
                // number itself.
                const CtlPageNotify& page = *(const CtlPageNotify*)notify.data;
                line += std::to_string(page.pageCode) + " " + std::to_string(page.notifyId);
            } else {
                line += std::to_string((intptr_t)notify.data);
            }
            m_log.push_back(line);
            return 0;
        };
    }
    FrameId Pages(unsigned style, Vec2 size) { return Make(m_parent, {10, 10}, size, style, CtlPageProc); }
    FrameId Add(FrameId pages, int code, const char16_t* label = u"Tab") {
        FrameId page = 0;
        Inside([&] {
            // A tab's child id is the complement of its page code: code 2 gives ~2 = -3. The tab
            // comes with the page, so its label is set afterwards.
            page = CtlPageAddPage(pages, 0, 0, code, CtlDefProc, 0);
            CtlBtnSetText(FrameGetChild(pages, (unsigned)~code), label);
        });
        return page;
    }
    FrameId TabOf(FrameId pages, int code) {
        FrameId tab = 0;
        Inside([&] { tab = FrameGetChild(pages, (unsigned)~code); });
        return tab;
    }
    bool Shown(FrameId frame) {
        int shown = 0;
        Inside([&] { shown = FrameIsShown(frame); });
        return shown;
    }
    int Current(FrameId pages) {
        int code = 0;
        Inside([&] { code = CtlPageGetCurrent(pages); });
        return code;
    }
    // Left, bottom, width, height in the parent.
    std::vector<float> Rect(FrameId frame) {
        Vec2 position = {}, size = {};
        Inside([&] { FrameGetRect(frame, &position, &size, nullptr, nullptr); });
        return {position.x, position.y, size.x, size.y};
    }
    // Steps before swapping the log out, so a call also settles the layout and returns just the
    // lines since the last one.
    Lines TakeLog() {
        Step();
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    Lines m_log;
};

TEST_F(CtlPageTest, SelectingPages) {
    FrameId pages = Pages(CTL_PAGE_STYLE_HIDE_SINGLE_TAB, {400, 300});
    FrameId two = Add(pages, 2);
    // The first page becomes current unasked, and the parent is not told.
    EXPECT_EQ(Current(pages), 2);
    EXPECT_FALSE(Shown(TabOf(pages, 2))); // one tab: hidden
    EXPECT_EQ(TakeLog(), Lines{});
    EXPECT_EQ(Rect(two), (std::vector<float>{0, 0, 400, 300})); // the whole frame

    FrameId five = Add(pages, 5);
    EXPECT_TRUE(Shown(TabOf(pages, 2)));
    EXPECT_TRUE(Shown(TabOf(pages, 5)));
    EXPECT_TRUE(Shown(two));
    EXPECT_FALSE(Shown(five));
    Inside([&] {
        // The complement undoes itself: ~(-3) = 2.
        EXPECT_EQ(CtlPageGetPageCode(pages, -3), 2);
        EXPECT_EQ(CtlPageGetPageFrame(pages, 5), five);
    });
    Step();
    // Heights run upwards, so a tab row of 20 at the top of 300 leaves the page 0 to 280.
    EXPECT_EQ(Rect(two), (std::vector<float>{0, 0, 400, 280})); // under the tab row
    EXPECT_EQ(Rect(TabOf(pages, 2))[1], 280.0f);

    // A tab selects its page once; selecting by message tells nobody.
    Click(TabOf(pages, 5));
    EXPECT_EQ(TakeLog(), Lines{"7 5"});
    EXPECT_EQ(Current(pages), 5);
    EXPECT_TRUE(Shown(five));
    EXPECT_FALSE(Shown(two));
    Click(TabOf(pages, 5));
    EXPECT_EQ(TakeLog(), Lines{});
    Inside([&] { CtlSendValue91(pages, 2); });
    EXPECT_EQ(TakeLog(), Lines{});
    EXPECT_EQ(Current(pages), 2);
    // A page's own notifications are passed on with its code.
    Inside([&] { FrameNotify(five, FRAME_NOTIFY_EX + 2, nullptr, nullptr); });
    // Page 5 is hidden by now and still gets through: 8 is the control's id for a page's
    // notification, 5 the page code, 9 the page's own id, FRAME_NOTIFY_EX + 2.
    EXPECT_EQ(TakeLog(), Lines{"8 5 9"});

    // A disabled tab selects nothing.
    Inside([&] { CtlSendValue85(pages, 5); });
    Inside([&] { EXPECT_FALSE(CtlPageIsPageEnabled(pages, 5)); });
    // Page 2 is current, so a click that did select page 5 would show in both checks below.
    Click(TabOf(pages, 5));
    EXPECT_EQ(TakeLog(), Lines{});
    EXPECT_EQ(Current(pages), 2);
}

// Five tabs too wide for the row: the widest are cut to one width first; with MULTI_ROW they wrap.
TEST_F(CtlPageTest, WideTabsNarrowOrWrap) {
    static const char16_t* kLabels[] = {u"A", u"Bbbbbbbbbbbbbbbb", u"Cc", u"Dddddddddddddddddddddd", u"Eeeeeeeeeeee"};
    for (unsigned style : {0u, (unsigned)CTL_PAGE_STYLE_MULTI_ROW}) {
        FrameId pages = Pages(style, {200, 300});
        float preferred[5], sum = 0;
        for (int code = 0; code < 5; ++code) {
            Add(pages, code, kLabels[code]);
            Inside([&] { preferred[code] = FrameGetPreferredSize(TabOf(pages, code)).x; });
            sum += preferred[code] + 1;
        }
        // Guards the premise: if the tabs fitted into 200 at full width, nothing would have to
        // narrow or wrap.
        ASSERT_GT(sum, 200);
        Step();
        float right = 0, cap = 0;
        unsigned rows = 0;
        for (int code = 0; code < 5; ++code) {
            std::vector<float> rect = Rect(TabOf(pages, code));
            right = std::max(right, rect[0] + rect[2]);
            // A tab at the left edge begins a row, so this counts rows.
            if (rect[0] == 0) ++rows;
            if (style) {
                EXPECT_NEAR(rect[2], preferred[code], 0.01);
                continue;
            }
            EXPECT_EQ(rect[1], 280.0f);
            // The first narrowed tab sets the cap and later ones must equal it; a cap still 0
            // after the loop means that none was cut.
            if (rect[2] < preferred[code]) {
                if (cap) {
                    EXPECT_EQ(rect[2], cap);
                }
                cap = rect[2];
            } else {
                EXPECT_NEAR(rect[2], preferred[code], 0.01);
            }
        }
        EXPECT_LE(right, 200);
        if (style) {
            EXPECT_GT(rows, 1u);
        } else {
            EXPECT_EQ(rows, 1u);
            EXPECT_GT(cap, 0);
            // The cut tabs are the widest: every uncut one is narrower than the cap.
            for (int code = 0; code < 5; ++code) {
                if (Rect(TabOf(pages, code))[2] == preferred[code]) {
                    EXPECT_LE(preferred[code], cap);
                }
            }
        }
    }
}

// A page control laid out with no room for its tabs (a window being made at zero width) still lays out.
TEST_F(CtlPageTest, NoRoomForTheTabs) {
    for (float width : {0.0f, 1.0f}) {
        // Make applies the rectangle if either dimension is nonzero, so the height of 300 makes
        // even a zero width take effect.
        FrameId pages = Pages(0, {width, 300});
        Add(pages, 0, u"Aaaa");
        Add(pages, 1, u"Bb");
        Step();
        EXPECT_EQ(Rect(TabOf(pages, 0))[0], 0.0f);
        EXPECT_GE(Rect(TabOf(pages, 1))[0], 0.0f);
    }
}

} // namespace
