#include "Engine/Controls/CtlView.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Controls/CtlTextBtn.h"

using namespace CtlTest;

namespace ctl_view_test {

// Views 200 x 100 under a plain parent that keeps their notifications; the sized content measures as high as
// s_height, and s_narrowHeight when offered less than the whole width.
class CtlViewTest : public CtlTestHost {
protected:
    CtlViewTest() {
        s_height = s_narrowHeight = 0;
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId >= FRAME_NOTIFY_EX) m_log.push_back(notify.notifyId);

            return 0;
        };
    }
    FrameId View(unsigned style, FrameProc content = Sized) {
        CtlViewFrame frame = {0, content, 0};
        FrameId view = Make(m_parent, {10, 10}, {200, 100}, style, CtlViewProc, (uintptr_t)&frame);
        Step();
        return view;
    }
    CtlViewScrollData Vert(FrameId view) {
        CtlViewScrollData data = {-1, -1, -1, -1};
        Inside([&] { CtlViewGetVertScroll(view, &data); });
        return data;
    }
    void Resize(FrameId view) {
        Inside([&] { FrameUpdateRect(CtlViewGetContent(view)); });
        Step();
    }
    // Where the content's bottom edge lies in the view: scrolling moves it.
    float ContentBottom(FrameId view) {
        float y = 0;
        Inside([&] { y = FrameMapPoint(CtlViewGetContent(view), {0, 0}, view).y; });
        return y;
    }
    void WheelOver(FrameId view, int amount) {
        Vec2 point = {};
        Inside([&] { point = FrameMapPoint(view, {50, 50}, 0); });
        Mouse(WM_MOUSEWHEEL, point, WinMakeLong(0, (uint16_t)amount));
        Step();
    }

    static unsigned Sized(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
            bool narrow = measure.width > 0 && measure.width < 200 && s_narrowHeight;
            measure.size[0] = measure.width > 0 ? measure.width : 200;
            measure.size[1] = narrow ? s_narrowHeight : s_height;
            s_measuredWidth = measure.width;
            return 0;
        }
        return FrameDefProc(hdr, data, result);
    }
    static unsigned Small(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId != FRAME_MSG_MEASURE) return FrameDefProc(hdr, data, result);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = 50;
        measure.size[1] = 40;
        return 0;
    }
    static inline float s_height, s_narrowHeight, s_measuredWidth;

    FrameId m_parent = 0;
    std::vector<unsigned> m_log;
};

TEST_F(CtlViewTest, BarsOnlyWhenTheContentDoesNotFit) {
    s_height = 100;
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    EXPECT_EQ(Vert(view).page, 0); // as high as the page: no bar
    s_height = 100.1f;
    Resize(view);
    EXPECT_EQ(Vert(view).page, 0); // within the tolerance
    // Taller: a bar, and the content measured again in the page left of it, where it wraps taller.
    s_height = 150;
    s_narrowHeight = 180.5f;
    Resize(view);
    CtlViewScrollData vert = Vert(view);
    EXPECT_EQ(vert.page, 100);
    EXPECT_EQ(vert.max, 181);
    float barWidth = 0;
    Inside([&] { barWidth = FrameGetPreferredSize(FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL)).x; });
    EXPECT_EQ(s_measuredWidth, 200 - barWidth - 4);
    CtlViewScrollData horz = {-1, -1, -1, -1};
    Inside([&] { CtlViewGetHorzScroll(view, &horz); });
    EXPECT_EQ(horz.page | horz.min | horz.max | horz.position, 0);

    s_height = s_narrowHeight = 0;
    FrameId always = View(CTL_VIEW_STYLE_SCROLL_ON_LEFT | CTL_VIEW_STYLE_SCROLL_ALWAYS);
    EXPECT_EQ(Vert(always).page, 100);
}

TEST_F(CtlViewTest, WheelStepsAndScrollToRect) {
    s_height = 500;
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    float bottom = ContentBottom(view);
    WheelOver(view, -60);
    Run(0.5f);
    EXPECT_EQ(Vert(view).position, 0);
    WheelOver(view, -60); // the second completes a notch: one step
    Run(0.5f);
    EXPECT_EQ(Vert(view).position, 32);
    WheelOver(view, 60);
    WheelOver(view, -60); // reversed: nothing left over
    Run(0.5f);
    EXPECT_EQ(Vert(view).position, 32);
    EXPECT_EQ(ContentBottom(view), bottom + 32);

    // Content y 100.2 to 150.7 of 500 is the span 349 to 400 from the top: it ends at the page's bottom.
    Inside([&] { CtlViewScrollToRect(view, {0, 100.2f, 10, 150.7f}); });
    Step();
    EXPECT_EQ(Vert(view).position, 300);
    Inside([&] { CtlViewSetVertScrollPos(view, 7); });
    Step();
    EXPECT_EQ(ContentBottom(view), bottom + 7);

    // Hidden bars keep their place, and the view no longer takes the wheel.
    Inside([&] { CtlViewShowScrollBars(view, false); });
    Step();
    Inside([&] { EXPECT_FALSE(FrameIsShown(FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL))); });
    WheelOver(view, -120);
    Run(0.5f);
    EXPECT_EQ(Vert(view).position, 7);
}

// Control messages the view does not own reach its content; the content's notifications reach its parent.
TEST_F(CtlViewTest, BehavesLikeItsContent) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, CtlFrameListSelectProc);
    m_log.clear();
    Inside([&] {
        for (unsigned code = 1; code <= 20; ++code)
            CtlFrameListAddItem(view, CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE, code, CtlTextSelectableProc, 0);
        CtlFrameListSelectItem(view, 4);
    });
    EXPECT_EQ(m_log, (std::vector<unsigned>{CTL_FRAME_LIST_NOTIFY_SELECTED}));
    Step();
    EXPECT_GT(Vert(view).max, 100); // twenty lines
    m_log.clear();
    // A smaller content: its new size is reported at the next layout.
    Inside([&] { CtlViewSetContent(view, 0, Sized, 0); });
    Step();
    EXPECT_EQ(m_log, (std::vector<unsigned>{CTL_VIEW_NOTIFY_CONTENT_SIZE}));
    EXPECT_EQ(Vert(view).page, 0);
}

// A header takes its height off the top; hidden, the page has the whole view again.
TEST_F(CtlViewTest, Header) {
    s_height = 50;
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
    auto pageHeight = [&] {
        Vec2 size = {};
        Inside([&] { FrameGetRect(FrameGetChild(view, CTL_VIEW_CHILD_PAGE), nullptr, &size, nullptr, nullptr); });
        return size.y;
    };
    EXPECT_EQ(pageHeight(), 100);
    Inside([&] {
        CtlViewSetHeader(view, 0, Sized, 0);
        FrameSetDefSize(CtlViewGetHeader(view), 0, 20);
    });
    s_height = 20; // the header measures with the same proc
    Step();
    Step();
    EXPECT_EQ(pageHeight(), 80);
    Inside([&] { CtlViewShowHeader(view, false); });
    Step();
    EXPECT_EQ(pageHeight(), 100);
}

// A view of selectable texts, a multi-column list with a header and a selection, and an open drop list, as
// CtlLists.bmp.
TEST_F(CtlViewTest, ListsShot) {
    FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT, CtlFrameListSelectProc);
    static const float kWidths[1] = {0.5f};
    CtlListItem header[2] = {};
    CtlListCreate create = {2, kWidths, header};
    FrameId list = Make(m_parent, {250, 10}, {200, 100}, CTL_LIST_STYLE_HEADER, CtlListProc, (uintptr_t)&create);
    FrameId drop = Make(m_parent, {10, 200}, {120, 20}, 0, CtlDropListProc);
    Inside([&] {
        for (unsigned code = 1; code <= 12; ++code) {
            FrameId item =
                CtlFrameListAddItem(view, CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE, code, CtlTextSelectableProc, 0);
            FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, (void*)u"Selectable", nullptr);
        }
        CtlFrameListSelectItem(view, 3);
        CtlListItem row[2] = {};
        for (unsigned i = 0; i < 5; ++i)
            FrameSendMsg(list, CTL_LIST_MSG_INSERT, row, nullptr);
        FrameSendMsg(list, CTL_LIST_MSG_SELECT, (void*)(uintptr_t)2, nullptr);
        for (unsigned i = 0; i < 4; ++i)
            CtlDropListAddItem(drop, TextEncodeId(5), i);
        CtlDropListOpen(drop);
    });
    Step();
    unsigned count = 0, selection = 0;
    Inside([&] {
        FrameSendMsg(list, CTL_LIST_MSG_GET_COUNT, &count, nullptr);
        FrameSendMsg(list, CTL_LIST_MSG_GET_SELECTION, &selection, nullptr);
        EXPECT_TRUE(CtlDropListIsOpen(drop));
    });
    EXPECT_EQ(count, 6u); // the header and five rows
    EXPECT_EQ(selection, 2u);
    WriteShot("CtlLists");
}

// Content smaller than the page sits at its top left, or at the edges the styles name.
TEST_F(CtlViewTest, AlignSmallContent) {
    struct Case {
        unsigned style;
        Vec2 position;
    };
    const Case cases[] = {
        {0, {0, 60}},
        {CTL_VIEW_STYLE_ALIGN_BOTTOM, {0, 0}},
        {CTL_VIEW_STYLE_ALIGN_RIGHT, {150, 60}},
        {CTL_VIEW_STYLE_ALIGN_BOTTOM | CTL_VIEW_STYLE_ALIGN_RIGHT, {150, 0}},
    };
    for (const Case& c : cases) {
        FrameId view = View(c.style, Small);
        Vec2 position = {-1, -1};
        Inside([&] { FrameGetRect(CtlViewGetContent(view), &position, nullptr, nullptr, nullptr); });
        EXPECT_EQ(position.x, c.position.x) << c.style;
        EXPECT_EQ(position.y, c.position.y) << c.style;
    }
}

// Gamepad landings go to the content, or to the bar when the query asks for it and there is one.
TEST_F(CtlViewTest, GamepadLanding) {
    struct Case {
        float height;
        unsigned flags;
        bool toBar;
    };
    const Case cases[] = {
        {500, 0x2, true},
        {500, 0, false},
        {50, 0x2, false},
    };
    for (const Case& c : cases) {
        s_height = c.height;
        FrameId view = View(CTL_VIEW_STYLE_SCROLL_ON_RIGHT);
        FrameGamepadLanding landing = {0, FRAME_GAMEPAD_NO_LANDING, FRAME_GAMEPAD_NO_LANDING, 0, 0, c.flags};
        FrameId bar = 0, content = 0;
        Inside([&] {
            Vec2 point = {50, 50};
            IFrame::SendTop(IFrame::Lookup(view), FRAME_MSG_GAMEPAD_LANDING, &point, &landing);
            bar = FrameGetChild(view, CTL_VIEW_CHILD_VERT_SCROLL);
            content = CtlViewGetContent(view);
        });
        EXPECT_NE(content, 0u);
        EXPECT_EQ(bar != 0, c.height > 100);
        EXPECT_EQ(landing.redirect, c.toBar ? bar : content) << c.height << " " << c.flags;
        Inside([&] { FrameDestroy(view); });
    }
}

} // namespace ctl_view_test
