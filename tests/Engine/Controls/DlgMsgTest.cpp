/*
 * Drives message boxes through their styles and checks which buttons appear, which keys they
 * answer, what the parent is told, and how the box is measured, laid out and given an icon. Each
 * box is made by Box, which also delivers its text as if a decode had finished. Clicks pass from
 * the button to the box and on to the parent, where the fixture's hook logs them and can destroy
 * the box in the middle of the notification. The image list set in the icon test is shared by
 * boxes, not held for one of them.
 */
#include "Engine/Dialog/DlgMsg.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"

using namespace CtlTest;

namespace {

// Keeps the parent that receives the boxes' notifications, their log, and a switch that makes the
// parent destroy a box while it is still notifying.
class DlgMsgTest : public CtlTestHost {
protected:
    DlgMsgTest() {
        m_parent = Plain("P", Root(), {0, 0}, {900, 450});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            // The hook also sees messages between a box and its own children. Without the parent
            // check, a button's notification to its box would be logged beside the box's own.
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            // A log line is the notification id followed by its data as a number: "9 1" is id 9
            // with data 1.
            m_log.push_back(std::to_string(notify.notifyId) + " " + std::to_string((uintptr_t)notify.data));
            // Destroys the sender while its click handler is still on the stack, the case the last
            // part of the click test needs.
            if (m_destroyOnNotify) FrameDestroy(notify.childId);
            return 0;
        };
    }
    // Coded texts need the string files: the text arrives here as its decode would.
    FrameId Box(unsigned style, const char16_t* text = u"Hello") {
        // The record holds a null coded string, so the box is created without a text of its own to
        // decode.
        const CodedString* record[1] = {nullptr};
        FrameId box = Make(m_parent, {100, 100}, {400, 200}, style, DlgMsgProc, (uintptr_t)record);
        Inside([&] {
            FrameMsgTextDecoded decoded = {0, text};
            // The text frame is not a direct child of the box: it is the content of the view that
            // DLG_MSG_CHILD_TEXT names, and the decoded text has to be sent there.
            FrameId content = CtlViewGetContent(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
            IFrame::SendTop(IFrame::Lookup(content), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        });
        return box;
    }
    // Gives 0 when the box was made without an icon.
    FrameId Icon(FrameId box) {
        FrameId icon = 0;
        Inside([&] { icon = FrameGetChild(box, DLG_MSG_CHILD_ICON); });
        return icon;
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    Lines m_log;
    bool m_destroyOnNotify = false;
};

TEST_F(DlgMsgTest, ButtonSetsAndKeys) {
    const unsigned enter = CTL_BTN_STYLE_ENTER_KEY_1, escape = CTL_BTN_STYLE_ESCAPE_KEY;
    struct Case {
        unsigned style;
        std::vector<std::pair<unsigned, unsigned>> buttons; // child code, key styles
    };
    // A lone button answers both keys. With two, the first listed takes enter and the last escape;
    // a button between them takes neither. So set B with its default and the third button gives 6
    // enter, 4 no key and 2 escape.
    const Case cases[] = {
        {0, {{2, enter | escape}}},
        {DLG_MSG_STYLE_BTN_SET_A, {{5, enter | escape}}},
        {DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD, {{5, enter}, {2, escape}}},
        {DLG_MSG_STYLE_BTN_SET_B, {{2, enter | escape}}},
        {DLG_MSG_STYLE_BTN_SET_B | DLG_MSG_STYLE_BTN_SET_B_DEFAULT, {{6, enter}, {4, escape}}},
        {DLG_MSG_STYLE_BTN_SET_B | DLG_MSG_STYLE_BTN_SET_B_DEFAULT | DLG_MSG_STYLE_BTN_THIRD,
         {{6, enter}, {4, 0}, {2, escape}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The check box is added to every case to show that it takes no part in the choice of
        // buttons and keys.
        FrameId box = Box(c.style | DLG_MSG_STYLE_BTN_CHECK);
        Inside([&] {
            unsigned count = 0;
            for (unsigned code = 2; code <= 6; ++code) {
                FrameId child = FrameGetChild(box, code);
                if (code == DLG_MSG_CHILD_CHECK) {
                    EXPECT_TRUE(child);
                    continue;
                }
                auto it = std::find_if(c.buttons.begin(), c.buttons.end(), [&](auto& b) { return b.first == code; });
                // Works both ways: a listed button that is absent fails, and so does a button the
                // case does not list.
                ASSERT_EQ(child != 0, it != c.buttons.end()) << code;
                if (!child) continue;
                ++count;
                // Both keys are tested at once and compared with the exact set, so a key too many
                // fails as well as a missing one.
                EXPECT_EQ(FrameTestStyles(child, enter | escape), it->second) << code;
                EXPECT_TRUE(FrameTestStyles(child, CTL_BTN_STYLE_PUSHLIKE));
            }
            // Catches a table entry whose code lies outside the loop's 2 to 6, which the
            // comparison above would not meet.
            EXPECT_EQ(count, c.buttons.size());
            EXPECT_TRUE(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
            EXPECT_FALSE(FrameGetChild(box, DLG_MSG_CHILD_ICON));
            FrameDestroy(box);
        });
    }
}

TEST_F(DlgMsgTest, ClicksCloseTheBoxUnlessItKeepsOpen) {
    // The check box notifies and leaves the box open.
    FrameId box = Box(DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD);
    Inside([&] {
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_CHECK));
        unsigned checked = 0;
        // Asks the box, not the check box, for the state: the box answers for its child.
        FrameSendMsg(box, FRAME_MSG_EX + 1, nullptr, &checked);
        EXPECT_EQ(checked, 1u);
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_CHECK));
    });
    // The data is the state after the click: 1 once checked, 0 once cleared.
    EXPECT_EQ(TakeLog(), (Lines{"9 1", "9 0"}));
    Inside([&] {
        EXPECT_TRUE(FrameIsValid(box));
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BTN_2));
        // Tested right after the click with no Step between, so the box must be gone by the time
        // the click returns.
        EXPECT_FALSE(FrameIsValid(box));
    });
    // For the buttons clicked in this test the id is the number in the button's name plus 6: 2
    // gives 8, 5 gives 11 and 6 gives 12.
    EXPECT_EQ(TakeLog(), Lines{"8 0"});

    box = Box(DLG_MSG_STYLE_KEEP_OPEN | DLG_MSG_STYLE_BTN_SET_A | DLG_MSG_STYLE_BTN_THIRD);
    Inside([&] {
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BTN_5));
        EXPECT_TRUE(FrameIsValid(box));
        FrameDestroy(box);
    });
    // The log is read after the box was destroyed by hand, so this also shows that destroying it
    // sends no further notification.
    EXPECT_EQ(TakeLog(), Lines{"11 0"});

    // The owner closes the box from inside the notification: it is not destroyed twice (the sanitizers watch).
    m_destroyOnNotify = true;
    box = Box(DLG_MSG_STYLE_BTN_SET_B | DLG_MSG_STYLE_BTN_SET_B_DEFAULT);
    // A bystander: it must outlive the click, which shows that only the notifying box is
    // destroyed.
    FrameId other = Box(0);
    Inside([&] {
        CtlBtnClick(FrameGetChild(box, DLG_MSG_CHILD_BTN_6));
        EXPECT_FALSE(FrameIsValid(box));
        EXPECT_TRUE(FrameIsValid(other));
    });
    EXPECT_EQ(TakeLog(), Lines{"12 0"});
}

TEST_F(DlgMsgTest, PreferredSize) {
    struct Case {
        unsigned style;
        float available;
        float minWidth;
    };
    // The width has to lie between 330 and minWidth + 40. That is 330 to 400 for the plain box,
    // whether 50 or 2000 is offered, so it neither shrinks below its minimum nor spreads over the
    // space available. The wide box may reach 600.
    const Case cases[] = {
        {0, 50, 360},
        {0, 2000, 360},
        {DLG_MSG_STYLE_WIDE, 50, 560},
        {DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_CHECK, 50, 330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        FrameId box = Box(c.style, u"");
        Run(0.1f);
        Inside([&] {
            float size[2] = {0, 0};
            FrameMsgMeasure measure = {c.available, 50, size};
            // The box is measured directly, without a layout, and writes its answer through the
            // size pointer.
            IFrame::SendTop(IFrame::Lookup(box), FRAME_MSG_MEASURE, &measure, nullptr);
            EXPECT_GE(size[0], 330);
            EXPECT_GE(size[1], 130);
            EXPECT_LE(size[0], c.minWidth + 40);
            FrameDestroy(box);
        });
    }
}

// The icon is one image of the global list, chosen by the icon style; message 93 replaces it.
TEST_F(DlgMsgTest, Icons) {
    HFrameImageList list = nullptr;
    Inside([&] {
        list = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, {16, 16});
        // The returned indices are ignored: the cases and window() below count on the three cells
        // being 0, 1 and 2.
        for (unsigned i = 0; i < 3; ++i)
            FrameImageListAllocIndex(list);
    });
    // Without the list the icon frame is empty.
    FrameId box = Box(DLG_MSG_STYLE_ICON_1);
    Step();
    EXPECT_TRUE(Quads(Icon(box), 5).empty());
    Inside([&] {
        DlgMsgSetImageList(list);
        FrameDestroy(box);
    });
    // The low corner of a cell's texture window is enough to tell which of the three cells was
    // drawn.
    auto window = [&](unsigned index) {
        Vec2 texSize, texPos;
        Inside([&] { HandleClose(FrameImageListGetImage(list, index, &texSize, &texPos)); });
        return std::vector<float>{texPos.x, texPos.y};
    };
    struct Case {
        unsigned style, image;
    };
    // When several icon styles are set one wins: 2 goes before 0, and 0 before 1, whatever order
    // they are written in.
    const Case cases[] = {
        {DLG_MSG_STYLE_ICON_2 | DLG_MSG_STYLE_ICON_0, 2},
        {DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1, 0},
        {DLG_MSG_STYLE_ICON_1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        box = Box(c.style);
        Step();
        std::vector<Quad> quads = Quads(Icon(box), 5);
        ASSERT_EQ(quads.size(), 1u);
        // The icon is drawn 56 wide although its cell is 16.
        EXPECT_EQ(quads[0].rect.x1 - quads[0].rect.x0, 56);
        EXPECT_EQ((std::vector<float>{quads[0].uv0.x, quads[0].uv0.y}), window(c.image));
        Inside([&] { FrameDestroy(box); });
    }
    box = Box(DLG_MSG_STYLE_ICON_1);
    Inside([&] {
        Vec2 texSize, texPos;
        HGrMaterial material = FrameImageListGetImage(list, 2, &texSize, &texPos);
        // Starts from a box that shows cell 1 and hands it cell 2 as a free-standing image,
        // described by material, texture window and size.
        CtlImgDesc image = {material, {texSize.x, texSize.y}, {texPos.x, texPos.y}, {16, 16}};
        DlgMsgSetIcon(box, &image);
        // Closed before the Step that draws, so the icon frame has to keep a reference of its own.
        HandleClose(material);
    });
    Step();
    std::vector<Quad> quads = Quads(Icon(box), 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ((std::vector<float>{quads[0].uv0.x, quads[0].uv0.y}), window(2));
    Inside([&] { HandleClose(list); }); // the boxes' reference goes when the program quits
}

TEST_F(DlgMsgTest, Shot) {
    // Turns on the icon, the check box and three buttons together, so that each part's place
    // depends on the others. The text runs through bold, colour, line break, link and list mark-up
    // for the picture.
    FrameId box = Box(DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_BTN_SET_B |
                          DLG_MSG_STYLE_BTN_SET_B_DEFAULT | DLG_MSG_STYLE_BTN_THIRD,
                      u"<b>Bold</b> and <c=@ItemRare>rare</c> text,<br>a <a=1>link</a> and a list:<li>one<li>two");
    Run(0.2f);
    WriteShot("DlgMsg");
    Inside([&] {
        // Rectangles are relative to the 400 x 200 box, with y counted up from its bottom edge: a
        // y0 of 0 touches the bottom and a y1 of 200 the top.
        auto rect = [&](unsigned code) {
            Vec2 position, size;
            FrameGetRect(FrameGetChild(box, code), &position, &size, nullptr, nullptr);
            return MathRect{position.x, position.y, position.x + size.x, position.y + size.y};
        };
        // Buttons 2, 4, 6 line up from the right along the bottom, at least 120 wide; the icon sits top left, the
        // check box above the button row and the text right of the icon, 10 below the top.
        EXPECT_EQ(rect(2).x1, 400);
        EXPECT_EQ(rect(4).x1, rect(2).x0);
        EXPECT_EQ(rect(6).x1, rect(4).x0);
        EXPECT_EQ(rect(6).x1 - rect(6).x0, 120);
        EXPECT_EQ(rect(2).y0, 0);
        EXPECT_EQ(rect(DLG_MSG_CHILD_ICON).x0, 0);
        EXPECT_EQ(rect(DLG_MSG_CHILD_ICON).y1, 200);
        EXPECT_EQ(rect(DLG_MSG_CHILD_CHECK).y0, rect(2).y1 + 10);
        // The icon's width of 56 plus a gap of 10 puts both the check box and the text at x = 66.
        EXPECT_EQ(rect(DLG_MSG_CHILD_CHECK).x0, 56 + 10);
        EXPECT_EQ(rect(DLG_MSG_CHILD_TEXT).x0, 56 + 10);
        EXPECT_EQ(rect(DLG_MSG_CHILD_TEXT).y1, 190);
        Vec2 size;
        FrameGetRect(FrameGetChild(box, DLG_MSG_CHILD_ICON), nullptr, &size, nullptr, nullptr);
        EXPECT_EQ(size.x, 56);
        EXPECT_EQ(size.y, 56);
    });
}

} // namespace
