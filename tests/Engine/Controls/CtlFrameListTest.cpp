#include "Engine/Controls/CtlFrameList.h"

#include <algorithm>

#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Controls/CtlTextBtn.h"

using namespace CtlTest;

namespace ctl_frame_list_test {

// Lists under a plain parent that keeps the lists' notifications as "id word" (an item's own as "7 <its id>").
class CtlFrameListTest : public CtlTestHost {
protected:
    CtlFrameListTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < FRAME_NOTIFY_EX) return 0;
            bool item =
                notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && FrameHasClass(notify.childId, CtlFrameListProc);
            unsigned word = item ? ((const FrameMsgNotify*)notify.data)->notifyId : (unsigned)(uintptr_t)notify.data;
            m_log.push_back(std::to_string(notify.notifyId) + " " + std::to_string(word));
            return 0;
        };
    }
    FrameId List(unsigned style, FrameProc proc = CtlFrameListProc) {
        return Make(m_parent, {10, 10}, {200, 100}, style, proc);
    }
    FrameId Add(FrameId list, unsigned code, FrameProc proc = CtlDefProc, unsigned style = 0) {
        FrameId item = 0;
        Inside([&] { item = CtlFrameListAddItem(list, style, code, proc, 0); });
        return item;
    }
    // The child codes in list order.
    std::vector<unsigned> Order(FrameId list) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId item;
            unsigned code;
            for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
                codes.push_back(code);
        });
        return codes;
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    // Items keyed by their code's tens, so that codes 10 and 11 are equal keys.
    static int Ascending(FrameId a, FrameId b) { return FrameGetChildCode(a) / 10 > FrameGetChildCode(b) / 10; }
    static int Descending(FrameId a, FrameId b) { return FrameGetChildCode(a) / 10 < FrameGetChildCode(b) / 10; }

    FrameId m_parent = 0;
    Lines m_log;
};

TEST(CtlTextSelectableCompare, NaturalOrder) {
    struct Case {
        const char16_t *a, *b;
        int order;
    };
    const Case cases[] = {
        {u"a2", u"a10", -1},
        {u"x0x1A", u"x25", 1}, // hexadecimal 26
        {u"a", u"a", 0},
        {u"a10b", u"a9c", -1}, // the characters after the numbers decide first
        {u"item9", u"item10", -1},
        {u"n010", u"n8", 0},                  // octal
        {u"n99999999999", u"n4294967295", 0}, // too large: 0xFFFFFFFF
        {u"b", u"a", 1},
        {u"a", u"ab", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CtlTextSelectableCompare(c.a, c.b), c.order) << &c - cases;
        EXPECT_EQ(CtlTextSelectableCompare(c.b, c.a), -c.order) << &c - cases;
    }
}

TEST_F(CtlFrameListTest, SortedInsertionAndStableResort) {
    FrameId list = List(0);
    Inside([&] { CtlFrameListSetSortHandler(list, Ascending); });
    for (unsigned code : {20u, 10u, 30u, 11u, 31u, 21u})
        Add(list, code);
    // Equal to the first goes first, equal to the last goes last, in between after its equals.
    EXPECT_EQ(Order(list), (std::vector<unsigned>{11, 10, 20, 21, 30, 31}));
    Inside([&] { CtlFrameListSetSortHandler(list, Descending); });
    EXPECT_EQ(Order(list), (std::vector<unsigned>{30, 31, 20, 21, 11, 10}));
    Inside([&] {
        CtlFrameListSort(list); // all in place already
        CtlFrameListMoveItem(list, 10, CTL_FRAME_LIST_FIRST, 0);
        CtlFrameListMoveItem(list, 31, CTL_FRAME_LIST_PREV, 10);
    });
    EXPECT_EQ(Order(list), (std::vector<unsigned>{31, 10, 30, 20, 21, 11}));
    Inside([&] { CtlFrameListSortItem(list, 10); }); // walks forward past what it belongs after, not its equal
    EXPECT_EQ(Order(list), (std::vector<unsigned>{31, 30, 20, 21, 10, 11}));
}

// The full re-sort leaves the order a stable sort gives, for run counts that pair up evenly or not.
TEST_F(CtlFrameListTest, FullResortIsStable) {
    const struct {
        const char* name;
        unsigned (*key)(unsigned index, unsigned count);
    } patterns[] = {
        {"reversed", [](unsigned i, unsigned count) { return count - i; }},
        {"scattered", [](unsigned i, unsigned) { return i * 7 % 5; }},
        {"equal", [](unsigned, unsigned) { return 3u; }},
    };
    for (const auto& pattern : patterns) {
        for (unsigned count : {2u, 3u, 5u, 8u, 13u, 33u}) {
            SCOPED_TRACE(std::string(pattern.name) + " " + std::to_string(count));
            FrameId list = List(0);
            std::vector<unsigned> codes;
            for (unsigned i = 0; i < count; ++i) {
                codes.push_back(pattern.key(i, count) * 100 + i); // keyed by the hundreds
                Add(list, codes.back());
            }
            std::stable_sort(codes.begin(), codes.end(), [](unsigned a, unsigned b) { return a / 100 < b / 100; });
            Inside([&] {
                CtlFrameListSetSortHandler(list, [](FrameId a, FrameId b) -> int {
                    return FrameGetChildCode(a) / 100 > FrameGetChildCode(b) / 100;
                });
            });
            EXPECT_EQ(Order(list), codes);
            Inside([&] { FrameDestroy(list); });
        }
    }
}

// Items stack from the top; a hidden item's room closes unless KEEP_HIDDEN keeps it.
TEST_F(CtlFrameListTest, StacksFromTheTop) {
    for (unsigned style : {0u, (unsigned)CTL_FRAME_LIST_STYLE_KEEP_HIDDEN}) {
        FrameId list = List(style);
        FrameId items[3];
        for (unsigned i = 0; i < 3; ++i)
            items[i] = Add(list, i, CtlTextSelectableProc, CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE); // a line each
        Step();
        float line = 0;
        Inside([&] { line = FrameGetPreferredSize(items[0]).y; });
        ASSERT_GT(line, 0);
        auto bottom = [&](FrameId item) {
            Vec2 position = {};
            Inside([&] { FrameGetRect(item, &position, nullptr, nullptr, nullptr); });
            return position.y;
        };
        EXPECT_EQ(bottom(items[0]), 100 - line);
        EXPECT_EQ(bottom(items[2]), 100 - 3 * line);
        Inside([&] { CtlFrameListShowItem(list, 1, false); });
        Step();
        EXPECT_EQ(bottom(items[2]), style ? 100 - 3 * line : 100 - 2 * line);
        Inside([&] {
            CtlFrameListShowItem(list, 0, false);
            CtlFrameListShowItem(list, 2, false);
            EXPECT_FALSE(CtlFrameListIsEmpty(list)); // hidden items count
            FrameId item = 1;
            unsigned code = 1;
            CtlFrameListGetRelatedShownItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
            EXPECT_EQ(item, 0u);
            EXPECT_EQ(code, 0u);
        });
    }
}

// Items of a given height that count their measures: a list that keeps sizes measures only the item that told of
// a change, and a moved list carries its items along without measuring them.
float s_itemHeights[3];
unsigned s_itemMeasures;
unsigned SizedItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId != FRAME_MSG_MEASURE) return FrameDefProc(hdr, data, result);
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    ++s_itemMeasures;
    measure.size[0] = measure.width;
    measure.size[1] = s_itemHeights[FrameGetChildCode(hdr->frameId)];
    return 0;
}

TEST_F(CtlFrameListTest, KeptSizesMeasureOnlyWhatChanged) {
    s_itemHeights[0] = 10, s_itemHeights[1] = 20, s_itemHeights[2] = 30;
    FrameId list = List(CTL_FRAME_LIST_STYLE_KEEP_SIZES);
    FrameId items[3];
    for (unsigned i = 0; i < 3; ++i)
        items[i] = Add(list, i, SizedItemProc);
    Step();
    auto low = [&](FrameId item) {
        Vec2 position = {};
        Inside([&] { position = FrameMapPoint(item, {0, 0}, 0); });
        return position;
    };
    const Vec2 third = low(items[2]);
    EXPECT_EQ(third.y - low(items[0]).y, -50.0f);
    const unsigned measured = s_itemMeasures;
    Inside([&] { FrameSetRect(list, {40, 30}, {200, 100}); });
    Step();
    EXPECT_EQ(low(items[2]).x, third.x + 30);
    EXPECT_EQ(low(items[2]).y, third.y + 20);
    EXPECT_EQ(s_itemMeasures, measured);
    s_itemHeights[1] = 25; // untold: the list keeps the old height
    Inside([&] { FrameInvalidateRect(list); });
    Step();
    EXPECT_EQ(low(items[2]).y - low(items[0]).y, -50.0f);
    Inside([&] { FrameUpdateRect(items[1]); });
    Step();
    EXPECT_EQ(low(items[2]).y - low(items[0]).y, -55.0f);
    EXPECT_GT(s_itemMeasures, measured);
    const unsigned afterTold = s_itemMeasures;
    Inside([&] { FrameInvalidateRect(list); });
    Step();
    EXPECT_EQ(s_itemMeasures, afterTold);
}

// Rows of ten units that count the rects they are told: a long list that keeps sizes places only the rows near
// what it shows when its first row goes to the end or when it moves, and hidden rows give their room back.
unsigned s_rowRects;
unsigned TenUnitRowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_RECT) ++s_rowRects;
    if (hdr->msgId != FRAME_MSG_MEASURE) return FrameDefProc(hdr, data, result);
    const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
    measure.size[0] = measure.width;
    measure.size[1] = 10;
    return 0;
}

TEST_F(CtlFrameListTest, KeptSizesPlaceWhatShows) {
    constexpr unsigned ROWS = 2000;
    FrameId list = List(CTL_FRAME_LIST_STYLE_KEEP_SIZES);
    std::vector<FrameId> rows;
    Inside([&] {
        for (unsigned i = 0; i < ROWS; ++i)
            rows.push_back(CtlFrameListAddItem(list, 0, i, TenUnitRowProc, 0));
    });
    Step();
    auto top = [&](FrameId row) {
        Vec2 low = {};
        Inside([&] { low = FrameMapPoint(row, {0, 10}, list); });
        return low;
    };
    EXPECT_EQ(top(rows[0]).y, 100.0f); // from the list's top down
    EXPECT_EQ(top(rows[3]).y, 70.0f);
    s_rowRects = 0;
    Inside([&] { CtlFrameListMoveItem(list, 0, CTL_FRAME_LIST_LAST, 0); });
    Step();
    EXPECT_EQ(Order(list).front(), 1u);
    EXPECT_EQ(top(rows[1]).y, 100.0f);
    EXPECT_EQ(top(rows[4]).y, 70.0f);
    EXPECT_GT(s_rowRects, 0u);
    EXPECT_LT(s_rowRects, ROWS / 4);
    // Moved, the rows in sight follow it.
    s_rowRects = 0;
    Inside([&] { FrameSetRect(list, {40, 30}, {200, 100}); });
    Step();
    Vec2 moved = {};
    Inside([&] { moved = FrameMapPoint(rows[1], {0, 0}, m_parent); });
    EXPECT_EQ(moved.x, 40.0f);
    EXPECT_EQ(moved.y, 120.0f);
    EXPECT_LT(s_rowRects, ROWS / 4);
    // A hidden row through the list: the rows below it rise.
    Inside([&] { CtlFrameListShowItem(list, 2, false); });
    Step();
    EXPECT_EQ(top(rows[3]).y, 90.0f);
    Inside([&] { CtlFrameListShowItem(list, 2, true); });
    Step();
    EXPECT_EQ(top(rows[3]).y, 80.0f);
    // Rows made past the list are read again: the order and places stand.
    Inside([&] { FrameCreate(list, 0, ROWS, TenUnitRowProc, 0, nullptr); });
    Step();
    EXPECT_EQ(top(rows[1]).y, 100.0f);
    EXPECT_EQ(top(rows[3]).y, 80.0f);
}

TEST_F(CtlFrameListTest, SelectionLayer) {
    FrameId list =
        List(CTL_FRAME_LIST_STYLE_SELECT_NEIGHBOUR | CTL_FRAME_LIST_STYLE_AUTO_SELECT, CtlFrameListSelectProc);
    FrameId first = Add(list, 1, CtlTextSelectableProc);
    Add(list, 2, CtlTextSelectableProc);
    Add(list, 3, CtlTextSelectableProc);
    EXPECT_EQ(TakeLog(), Lines{"9 1"}); // only the first added to the empty list
    Inside([&] {
        CtlFrameListSelectItem(list, 3);
        CtlFrameListSelectItem(list, 3); // again: nothing
        EXPECT_FALSE(CtlTextSelectableIsSelected(first));
    });
    EXPECT_EQ(TakeLog(), (Lines{"8 1", "9 3"}));
    // The selected last item goes: the nearest shown item before it; hidden: the next shown one.
    Inside([&] { CtlSendValue86(list, 3); });
    EXPECT_EQ(TakeLog(), (Lines{"8 3", "9 2"}));
    Inside([&] { CtlFrameListShowItem(list, 2, false); });
    EXPECT_EQ(TakeLog(), (Lines{"8 2", "9 1"}));
    // A click selects; the press's activation reaches the parent as the item's own notification.
    Inside([&] { CtlFrameListShowItem(list, 2, true); });
    FrameId second = 0;
    Inside([&] { second = CtlFrameListGetItemFrameId(list, 2); });
    Inside([&] { FrameSetDefSize(second, 0, 14); });
    Step();
    Click(second);
    EXPECT_EQ(TakeLog(), (Lines{"8 1", "9 2", "7 9"}));
    // Clearing the items reports the deselection first.
    Inside([&] {
        CtlBtnClick(list);
        EXPECT_TRUE(CtlFrameListIsEmpty(list));
        unsigned code = 0;
        EXPECT_FALSE(CtlFrameListGetSelection(list, &code));
    });
    EXPECT_EQ(TakeLog(), Lines{"8 2"});

    // Without SELECT_NEIGHBOUR a removed selection ends.
    FrameId plain = List(0, CtlFrameListSelectProc);
    Add(plain, 1, CtlTextSelectableProc);
    Add(plain, 2, CtlTextSelectableProc);
    Inside([&] {
        CtlFrameListSelectItem(plain, 2);
        CtlSendValue86(plain, 2);
    });
    EXPECT_EQ(TakeLog(), (Lines{"9 2", "8 2"}));
}

// HOVER_SELECT items are selected by the pointer passing over them; CLICK_ACTIVATE ones activate on the release.
TEST_F(CtlFrameListTest, HoverSelectAndClickActivate) {
    FrameId list = List(0, CtlFrameListSelectProc);
    unsigned style = CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE | CTL_TEXT_SELECTABLE_STYLE_HOVER_SELECT |
                     CTL_TEXT_SELECTABLE_STYLE_CLICK_ACTIVATE;
    FrameId first = Add(list, 1, CtlTextSelectableProc, style);
    FrameId second = Add(list, 2, CtlTextSelectableProc, style);
    Step();
    Vec2 over = {};
    Inside([&] { over = FrameMapPoint(second, {5, 5}, 0); });
    Mouse(WM_MOUSEMOVE, over);
    Step();
    EXPECT_EQ(TakeLog(), Lines{"9 2"});
    Inside([&] { over = FrameMapPoint(first, {5, 5}, 0); });
    Mouse(WM_MOUSEMOVE, over);
    Mouse(WM_LBUTTONDOWN, over);
    Step();
    EXPECT_EQ(TakeLog(), (Lines{"8 2", "9 1"})); // no activation on the press
    Mouse(WM_LBUTTONUP, over);
    Step();
    EXPECT_EQ(TakeLog(), Lines{"7 9"});
}

// A selectable text with a prefix shows the number in a column of its width before the text.
TEST_F(CtlFrameListTest, SelectablePrefix) {
    std::vector<std::string> drawn;
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId == CTL_TEXT_SELECTABLE_MSG_PREFIX || hdr->msgId == CTL_TEXT_SELECTABLE_MSG_TEXT) {
            const FrameTextMsg& msg = *(const FrameTextMsg*)data;
            std::string text;
            for (const char16_t* c = msg.text; *c; ++c)
                text += (char)*c;
            drawn.push_back(text + " " + std::to_string((int)msg.rect.x0) + "-" + std::to_string((int)msg.rect.x1));
        }
        return 0;
    };
    FrameId item = Over("S", m_parent, {0, 0}, {100, 20}, CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE, CtlTextSelectableProc);
    Vec2 plain = {}, prefixed = {};
    Inside([&] {
        FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, (void*)u"Name", nullptr);
        plain = FrameGetPreferredSize(item);
        CtlTextSelectableSetPrefix(item, 3, 20);
        prefixed = FrameGetPreferredSize(item);
    });
    EXPECT_EQ(prefixed.x, plain.x + 20);
    Step();
    EXPECT_EQ(drawn, (std::vector<std::string>{"3 0-20", "Name 20-98"}));
}

TEST_F(CtlFrameListTest, TextButtonClicks) {
    auto clicks = [&] {
        Lines clicks;
        for (const std::string& line : TakeLog())
            if (line[0] == '7') clicks.push_back(line);
        return clicks;
    };
    FrameId onPress = Over("B", m_parent, {0, 0}, {100, 20}, CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS, CtlTextBtnProc);
    FrameId button = Over("C", m_parent, {0, 30}, {100, 20}, 0, CtlTextBtnProc);
    auto send = [&](FrameId frame, unsigned msgId, unsigned key) {
        Inside([&] {
            FrameMsgKey msg = {key, 0, 0};
            IFrame::SendTop(IFrame::Lookup(frame), msgId, &msg, nullptr);
        });
    };
    send(onPress, FRAME_MSG_KEY_DOWN, OS_KEY_ENTER);
    EXPECT_EQ(clicks(), Lines{"7 0"});
    send(onPress, FRAME_MSG_KEY_UP, OS_KEY_ENTER);
    EXPECT_EQ(clicks(), Lines{});
    send(button, FRAME_MSG_KEY_DOWN, OS_KEY_SPACE);
    Inside([&] { CtlBtnClick(button); }); // pressed: nothing
    EXPECT_EQ(clicks(), Lines{});
    send(button, FRAME_MSG_KEY_UP, OS_KEY_SPACE);
    EXPECT_EQ(clicks(), Lines{"7 0"});
    // A press dragged out and released outside reports nothing.
    Vec2 inside = {}, outside = {};
    Inside([&] {
        inside = FrameMapPoint(button, {50, 10}, 0);
        outside = FrameMapPoint(button, {300, 200}, 0);
    });
    Mouse(WM_MOUSEMOVE, inside);
    Mouse(WM_LBUTTONDOWN, inside);
    Mouse(WM_MOUSEMOVE, outside);
    Mouse(WM_LBUTTONUP, outside);
    Step();
    EXPECT_EQ(clicks(), Lines{});
    Click(button);
    EXPECT_EQ(clicks(), Lines{"7 0"});
}

// A tintable button keeps its text models and tints them with the model colour at once, without a rebuild; a
// plain one leaves its models alone.
TEST_F(CtlFrameListTest, TextButtonTint) {
    FrameId tinted = Over("T", m_parent, {0, 0}, {100, 20}, CTL_TEXT_BTN_STYLE_TINTABLE, CtlTextBtnProc);
    FrameId plain = Over("U", m_parent, {0, 30}, {100, 20}, 0, CtlTextBtnProc);
    auto colors = [&](FrameId frame) {
        std::vector<uint32_t> colors;
        Inside([&] {
            const TArray<HGrModel>& models = IFrame::Lookup(frame)->content.layers[6];
            for (unsigned i = 0; i < models.Count(); ++i)
                colors.push_back(IGrModelResolve(models[i])->m_submodel[0].color);
        });
        return colors;
    };
    Inside([&] {
        CtlTextBtnSetText(tinted, u"Tinted", (unsigned)-1);
        CtlTextBtnSetText(plain, u"Plain", (unsigned)-1);
    });
    Step();
    std::vector<uint32_t> before = colors(plain);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(colors(tinted), std::vector<uint32_t>(colors(tinted).size(), 0xFFFFFFFFu));
    const uint32_t red = 0x80FF0000;
    Inside([&] {
        for (FrameId frame : {tinted, plain})
            FrameSendMsg(frame, CTL_TEXT_BTN_MSG_SET_MODEL_COLOR, (void*)&red, nullptr);
    });
    std::vector<uint32_t> after = colors(tinted);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after, std::vector<uint32_t>(after.size(), red));
    EXPECT_EQ(colors(plain), before);
}

} // namespace ctl_frame_list_test
