#include "Engine/Controls/CtlDropList.h"

#include <algorithm>
#include <map>

#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace ctl_drop_list_test {

// Drop lists under a plain parent that keeps their notifications as "id word". The tests have no strings: each
// item's decoded text is replaced by the one it stands for when it arrives.
class CtlDropListTest : public CtlTestHost {
protected:
    CtlDropListTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED && m_texts.count(((FrameMsgTextDecoded*)data)->code)) {
                FrameMsgTextDecoded& decoded = *(FrameMsgTextDecoded*)data;
                if (m_hold) {
                    m_held.push_back(decoded.code);
                    return 1;
                }
                decoded.text = m_texts[decoded.code].c_str();
            }
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId >= FRAME_NOTIFY_EX)
                m_log.push_back(std::to_string(notify.notifyId) + " " + std::to_string((int)(uintptr_t)notify.data));
            return 0;
        };
    }
    FrameId Drop(unsigned style, Vec2 position = {10, 300}) {
        FrameId list = Over("D", m_parent, position, {100, 20}, style, CtlDropListProc);
        Inside([&] { FrameSetFocus(list); });
        return list;
    }
    void Add(FrameId list, const std::u16string& text, unsigned data = 0) {
        m_texts[ICtl::s_ctl.dropListDecodeCode + 1] = text;
        // A string of its own, so that no earlier decode of it is at hand.
        Inside([&] { CtlDropListAddItem(list, TextEncodeId(1000 + s_strings++), data); });
    }
    void Key(FrameId list, unsigned key) {
        Inside([&] {
            FrameMsgKey msg = {key, 0, 0};
            IFrame::SendTop(IFrame::Lookup(list), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        });
    }
    unsigned Selection(FrameId list) {
        unsigned selection = 0;
        Inside([&] { selection = CtlDropListGetSelection(list); });
        return selection;
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    Lines m_log;
    // Delivers the decodes held back so far.
    void Release(FrameId list) {
        m_hold = false;
        Inside([&] {
            for (unsigned code : m_held) {
                FrameMsgTextDecoded decoded = {code, u""};
                IFrame::SendTop(IFrame::Lookup(list), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
            }
        });
        m_held.clear();
    }

    std::map<unsigned, std::u16string> m_texts;
    bool m_hold = false;
    std::vector<unsigned> m_held;
    static inline unsigned s_strings;
};

TEST_F(CtlDropListTest, SelectionAndKeys) {
    FrameId list = Drop(0);
    Inside([&] { FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)-1, nullptr); });
    EXPECT_EQ(Selection(list), CTL_DROPLIST_INDEX_NULL); // empty: stays none
    Add(list, u"one");
    Add(list, u"two");
    Add(list, u"three");
    Step();
    Inside([&] { FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)-1, nullptr); });
    EXPECT_EQ(Selection(list), 2u); // -1: the last
    EXPECT_EQ(TakeLog(), Lines{});
    Inside([&] { FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)(uintptr_t)0, nullptr); });
    // Down opens a closed list without changing the selection; the next one moves it and reports it.
    Key(list, OS_KEY_DOWN);
    Inside([&] { EXPECT_TRUE(CtlDropListIsOpen(list)); });
    EXPECT_EQ(Selection(list), 0u);
    EXPECT_EQ(TakeLog(), Lines{"9 0"});
    Key(list, OS_KEY_DOWN);
    Key(list, OS_KEY_DOWN);
    Key(list, OS_KEY_DOWN); // stays on the last
    EXPECT_EQ(TakeLog(), (Lines{"7 1", "7 2"}));
    Key(list, OS_KEY_ENTER);
    Inside([&] { EXPECT_FALSE(CtlDropListIsOpen(list)); });
    EXPECT_EQ(TakeLog(), Lines{"8 0"});

    // A read into a short buffer copies what fits and always terminates.
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    CtlDropListText read = {2, 3, buffer};
    Inside([&] { FrameSendMsg(list, CTL_DROPLIST_MSG_GET_TEXT, &read, nullptr); });
    EXPECT_EQ(std::u16string(buffer), u"th");
}

// Typed characters select by prefix, at most 32 of them, forgotten after a second; no match changes nothing.
TEST_F(CtlDropListTest, TypeAhead) {
    FrameId list = Drop(CTL_STYLE_FOCUSABLE);
    Add(list, std::u16string(32, u'a') + u"x"); // matches while at most 32 count
    Add(list, std::u16string(40, u'a'));
    Add(list, u"zed");
    Step();
    Inside([&] { CtlDropListOpen(list); });
    for (unsigned i = 0; i < 40; ++i)
        Key(list, 'A');
    EXPECT_EQ(Selection(list), 0u);
    Key(list, 'Q');
    EXPECT_EQ(Selection(list), 0u);
    Run(1.1f);
    Key(list, 'Z');
    EXPECT_EQ(Selection(list), 2u);
}

TEST_F(CtlDropListTest, OpensUpwardsAtTheScreensBottom) {
    for (float y : {300.0f, 2.0f}) {
        FrameId list = Drop(0, {10, y});
        Add(list, u"one");
        Add(list, u"two");
        Inside([&] { CtlDropListOpen(list); });
        Step();
        Vec2 position = {};
        Inside(
            [&] { FrameGetRect(FrameGetChild(list, CTL_DROPLIST_CHILD_LIST), &position, nullptr, nullptr, nullptr); });
        if (y > 100)
            EXPECT_LT(position.y, 0); // below the box
        else
            EXPECT_GE(position.y, 12); // above it: at the top of its client area
        Inside([&] { CtlDropListClose(list); });
    }
}

// A sorted list sorts when the texts arrive, not when the items are added; the selection follows its item.
TEST_F(CtlDropListTest, SortsWhenTextsArrive) {
    FrameId list = Drop(0);
    Inside([&] {
        FrameSendMsg(
            list, CTL_DROPLIST_MSG_SET_SORT,
            (void*)+[](const char16_t* a, unsigned, const char16_t* b, unsigned) {
                return std::u16string(a) > std::u16string(b) ? 1 : 0;
            },
            nullptr);
    });
    m_hold = true;
    Add(list, u"b", 2);
    Add(list, u"c", 3);
    Add(list, u"a", 1);
    Inside([&] {
        EXPECT_EQ(CtlDropListGetItemData(list, 0), 2u);
        FrameSendMsg(list, CTL_DROPLIST_MSG_SELECT, (void*)1, nullptr); // "c"
    });
    Release(list);
    Inside([&] {
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(CtlDropListGetItemData(list, i), i + 1);
        EXPECT_EQ(CtlDropListGetSelection(list), 2u); // the selected item moved with its text
    });
}

// A press opens the list; released over a row of the open list, the row is picked and the list closes.
TEST_F(CtlDropListTest, PickWithTheMouse) {
    FrameId list = Drop(0);
    Add(list, u"one");
    Add(list, u"two");
    Add(list, u"three");
    Step();
    Vec2 centre = {};
    Inside([&] { centre = FrameMapPoint(list, {40, 6}, 0); });
    Mouse(WM_MOUSEMOVE, centre);
    Mouse(WM_LBUTTONDOWN, centre);
    Step();
    Step();
    // The middle of the open list's second row, found by its own hit test.
    Vec2 row = {};
    bool found = false;
    Inside([&] {
        FrameId open = FrameGetChild(list, CTL_DROPLIST_CHILD_LIST);
        ASSERT_NE(open, 0u);
        Vec2 size;
        FrameGetRect(open, nullptr, &size, nullptr, nullptr);
        float low = 1e9f, high = -1e9f;
        for (float y = 0; y < size.y; y += 0.25f) {
            CtlListHit hit = {10, y, 0, 0};
            FrameSendMsg(open, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row != 1) continue;
            low = std::min(low, y);
            high = std::max(high, y);
            found = true;
        }
        row = FrameMapPoint(open, {10, (low + high) / 2}, 0);
    });
    ASSERT_TRUE(found);
    Mouse(WM_MOUSEMOVE, row, 1); // the button held
    Mouse(WM_LBUTTONUP, row);
    Step();
    EXPECT_EQ(TakeLog(), (Lines{"9 0", "7 1", "8 0"}));
    EXPECT_EQ(Selection(list), 1u);
}

// A skin's metrics place the open list (inset, extra width, the offsets either way) and name its class; without
// them the default class fills it black. Hovering with no button held selects in the open list only.
TEST_F(CtlDropListTest, SkinMetricsAndHover) {
    CtlDropListMetrics skin = {CtlListProc, 5, 7, -3, 4};
    bool skinned = false;
    auto answer = s_action;
    s_action = [&](const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
        if (skinned && hdr->msgId == CTL_DROPLIST_MSG_GET_METRICS) {
            *(CtlDropListMetrics*)result = skin;
            return 1;
        }
        return answer(hdr, data, result);
    };
    struct Placed {
        Vec2 position, size;
        bool black;
    };
    auto open = [&](float y) {
        FrameId list = Drop(0, {10, y});
        Add(list, u"one");
        Add(list, u"two");
        Inside([&] { CtlDropListOpen(list); });
        Step();
        Placed placed = {};
        FrameId child = 0;
        Inside([&] {
            child = FrameGetChild(list, CTL_DROPLIST_CHILD_LIST);
            FrameGetRect(child, &placed.position, &placed.size, nullptr, nullptr);
        });
        placed.black = !Quads(child, 0).empty();
        Inside([&] { FrameDestroy(list); });
        return placed;
    };
    for (float y : {300.0f, 2.0f}) {
        Placed plain = open(y);
        skinned = true;
        Placed skinnedList = open(y);
        skinned = false;
        EXPECT_TRUE(plain.black);
        EXPECT_FALSE(skinnedList.black);
        EXPECT_FLOAT_EQ(skinnedList.position.x - plain.position.x, 5) << y;
        EXPECT_FLOAT_EQ(skinnedList.size.x - plain.size.x, 2) << y;
        EXPECT_FLOAT_EQ(skinnedList.position.y - plain.position.y, y > 100 ? -3 : 4) << y;
    }

    FrameId list = Drop(0);
    Add(list, u"one");
    Add(list, u"two");
    Step();
    Inside([&] { CtlDropListOpen(list); });
    Step();
    TakeLog();
    FrameId child = 0;
    Vec2 point = {};
    Inside([&] {
        child = FrameGetChild(list, CTL_DROPLIST_CHILD_LIST);
        point = FrameMapPoint(child, {10, 1}, 0); // the lowest row
    });
    Mouse(WM_MOUSEMOVE, point);
    Step();
    unsigned hovered = 0;
    Inside([&] { FrameSendMsg(child, CTL_LIST_MSG_GET_SELECTION, &hovered, nullptr); });
    EXPECT_EQ(hovered, 1u);
    EXPECT_EQ(Selection(list), CTL_DROPLIST_INDEX_NULL);
    EXPECT_EQ(TakeLog(), Lines{});
}

} // namespace ctl_drop_list_test
