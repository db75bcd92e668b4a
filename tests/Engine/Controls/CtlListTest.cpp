#include "Engine/Controls/CtlList.h"

#include <algorithm>
#include <map>

#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTestHost.h"

using namespace CtlTest;

namespace ctl_list_test {

// Lists 200 x 100 under a plain parent that keeps their notifications as "id word" (word: the data word, or the
// record's first word). The tests have no strings: each row's decoded text is replaced by the one it stands for.
class CtlListTest : public CtlTestHost {
protected:
    CtlListTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        s_action = [this](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
                FrameMsgTextDecoded& decoded = *(FrameMsgTextDecoded*)data;
                decoded.text = m_texts[decoded.code].c_str();
            }
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            unsigned id = notify.notifyId;
            if (id < FRAME_NOTIFY_EX || id == CTL_LIST_NOTIFY_HOVER_ENTER || id == CTL_LIST_NOTIFY_HOVER_LEAVE)
                return 0;
            bool word = id == CTL_LIST_NOTIFY_DELETE_ROW || id == CTL_LIST_NOTIFY_SELECT;
            int value = word ? (int)(uintptr_t)notify.data : *(const int*)notify.data;
            m_log.push_back(std::to_string(id) + " " + std::to_string(value));
            return 0;
        };
    }
    FrameId List(unsigned style) {
        FrameId list = Over("L", m_parent, {10, 10}, {200, 100}, style, CtlListProc);
        Step();
        return list;
    }
    // A row of the same cell in each of up to two columns; a null text makes a separator.
    void Add(FrameId list, const char16_t* text, unsigned flags = 0, unsigned at = ~0u) {
        Inside([&] {
            CtlListItem items[2] = {};
            for (CtlListItem& item : items) {
                item.fieldMask = CtlListItem::FIELD_FLAGS;
                if (text) item.fieldMask |= CtlListItem::FIELD_TEXT;
                if (at != ~0u) item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.flags = flags;
                item.index = at;
                item.text = (char16_t*)TextEncodeId(5);
            }
            if (text) { // the cells' decode codes
                m_texts[ICtl::s_ctl.listDecodeCode + 1] = text;
                m_texts[ICtl::s_ctl.listDecodeCode + 2] = text;
            }
            FrameSendMsg(list, CTL_LIST_MSG_INSERT, items, nullptr);
        });
    }
    unsigned Word(FrameId list, unsigned msgId) {
        unsigned word = 0;
        Inside([&] { FrameSendMsg(list, msgId, &word, nullptr); });
        return word;
    }
    void Send(FrameId list, unsigned msgId, uintptr_t word) {
        Inside([&] { FrameSendMsg(list, msgId, (void*)word, nullptr); });
    }
    void BarSays(FrameId list, unsigned notifyId, uintptr_t data = 0) {
        Inside([&] { FrameNotify(FrameGetChild(list, CTL_LIST_CHILD_SCROLL), notifyId, (void*)data, nullptr); });
    }
    Lines TakeLog() {
        Lines log;
        log.swap(m_log);
        return log;
    }

    FrameId m_parent = 0;
    Lines m_log;
    std::map<unsigned, std::u16string> m_texts;
};

TEST_F(CtlListTest, SelectionFollowsDeletionAndInsertion) {
    FrameId list = List(0);
    Add(list, u"a");
    Add(list, u"b");
    Add(list, u"c");
    Send(list, CTL_LIST_MSG_SELECT, 2);
    EXPECT_EQ(TakeLog(), Lines{}); // no notice for a program's selection
    Send(list, CTL_LIST_MSG_DELETE, (uintptr_t)-1);
    EXPECT_EQ(TakeLog(), (Lines{"8 2", "18 1"})); // the nearest selectable row above
    // Inserting before the selection keeps the same row selected.
    Add(list, u"first", 0, 0);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_SELECTION), 2u);
    EXPECT_EQ(TakeLog(), Lines{});
    // With nothing selectable left, the selection ends and the parent still hears it.
    Add(list, u"x", CtlListItem::FLAG_UNSELECTABLE);
    Send(list, CTL_LIST_MSG_DELETE, 0);
    Send(list, CTL_LIST_MSG_DELETE, 0);
    TakeLog();
    Send(list, CTL_LIST_MSG_DELETE, 0); // "b", selected; "x" is left
    EXPECT_EQ(TakeLog(), (Lines{"8 0", "18 -1"}));
    // Selecting an unselectable row selects nothing.
    Send(list, CTL_LIST_MSG_SELECT, 0);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_SELECTION), ~0u);
}

// A cell without text is a separator three units high with a one-unit black line.
TEST_F(CtlListTest, SeparatorRows) {
    FrameId list = List(0);
    Add(list, u"a");
    Add(list, nullptr);
    Step();
    std::vector<Quad> quads = Quads(list, 5);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_TRUE(SameColor(quads[0].color, 0xFF000000));
    EXPECT_FLOAT_EQ(quads[0].rect.y1 - quads[0].rect.y0, 1);
    float textHeight = 0;
    Inside([&] { textHeight = FrameGetTextHeight(list); });
    EXPECT_FLOAT_EQ(quads[0].rect.y0, 100 - textHeight - 3 + 1); // 1 above the separator's bottom
    CtlListHit hit = {5, 100 - textHeight - 1, 0, 0};
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr); });
    EXPECT_EQ(hit.row, 1u);
}

TEST_F(CtlListTest, PagesKeysAndClicks) {
    FrameId list = List(0);
    for (unsigned i = 0; i < 30; ++i)
        Add(list, u"row");
    Step();
    unsigned page = 0;
    Inside([&] { FrameSendMsg(FrameGetChild(list, CTL_LIST_CHILD_SCROLL), CTL_SCROLL_MSG_GET_PAGE, nullptr, &page); });
    EXPECT_GT(page, 3u);
    Send(list, CTL_LIST_MSG_SCROLL_TO, 10);
    Step();
    unsigned visible = page; // all rows are as high
    BarSays(list, CTL_SCROLL_NOTIFY_PAGE_BACK);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 10 - (visible + 1));
    BarSays(list, CTL_SCROLL_NOTIFY_PAGE_FORWARD);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 10 - (visible + 1) + (visible - 1));

    // Keys move the selection and always tell the parent; a click selects and reports the cell.
    TakeLog();
    Send(list, CTL_LIST_MSG_SCROLL_TO, 0);
    Step();
    auto key = [&](unsigned code) {
        Inside([&] {
            FrameMsgKey msg = {code, 0, 0};
            IFrame::SendTop(IFrame::Lookup(list), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        });
    };
    key(OS_KEY_DOWN);
    key(OS_KEY_DOWN);
    key(OS_KEY_UP);
    key(OS_KEY_TAB);
    EXPECT_EQ(TakeLog(), (Lines{"18 0", "18 1", "18 0", "18 0"}));
    float textHeight = 0;
    Inside([&] { textHeight = FrameGetTextHeight(list); });
    Vec2 point = {};
    Inside([&] { point = FrameMapPoint(list, {20, 100 - 2 * textHeight - textHeight / 2}, 0); });
    Mouse(WM_MOUSEMOVE, point);
    Mouse(WM_LBUTTONDOWN, point);
    Mouse(WM_LBUTTONUP, point);
    Step();
    EXPECT_EQ(TakeLog(), (Lines{"18 2", "9 2", "11 2"}));
}

// From the bottom: the first row lowest, the wheel and the steps the other way, the bar counting from the end.
TEST_F(CtlListTest, OriginBottom) {
    FrameId list = List(CTL_LIST_STYLE_ORIGIN_BOTTOM);
    for (unsigned i = 0; i < 30; ++i)
        Add(list, u"row");
    Step();
    BarSays(list, CTL_SCROLL_NOTIFY_STEP_FORWARD);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 0u); // already at the start
    BarSays(list, CTL_SCROLL_NOTIFY_STEP_BACK);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 1u);
    Vec2 point = {};
    Inside([&] { point = FrameMapPoint(list, {50, 50}, 0); });
    Mouse(WM_MOUSEWHEEL, point, WinMakeLong(0, 120)); // away from the user: further rows
    Step();
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 2u);
    unsigned page = 0, position = 0;
    Inside([&] {
        FrameId bar = FrameGetChild(list, CTL_LIST_CHILD_SCROLL);
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
        FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position);
    });
    EXPECT_EQ(position, 30 - 2 - page);
    Step();
    CtlListHit hit = {5, 2, 0, 0}; // at the bottom: the top row
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr); });
    EXPECT_EQ(hit.row, 2u);
}

// Reading a cell into a short buffer copies what fits and always terminates.
TEST_F(CtlListTest, ReadsIntoShortBuffers) {
    FrameId list = List(0);
    Add(list, u"abcdef");
    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_TEXT;
    item.index = 0;
    item.textCapacity = 3;
    item.text = buffer;
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr); });
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(buffer[3], u'x');
    item.index = 5;
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &item, nullptr); });
    EXPECT_EQ(item.index, ~0u);
}

// A header row stays at the top and counts before the data rows; the pointer entering and leaving cells is told.
TEST_F(CtlListTest, HeaderAndHover) {
    static const float kWidths[1] = {0.5f};
    CtlListItem header[2] = {};
    CtlListCreate create = {2, kWidths, header};
    FrameId list = Over("L", m_parent, {10, 10}, {200, 100}, CTL_LIST_STYLE_HEADER, CtlListProc, (uintptr_t)&create);
    for (unsigned i = 0; i < 20; ++i)
        Add(list, u"row");
    Step();
    Send(list, CTL_LIST_MSG_SCROLL_TO, 5);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_TOP), 4u); // counted from the first data row
    Step();
    CtlListHit hit = {150, 99, 0, 0};
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr); });
    EXPECT_EQ(hit.row, 0u); // the header, in the second column
    EXPECT_EQ(hit.column, 1u);
    Send(list, CTL_LIST_MSG_SELECT, 0);
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_SELECTION), ~0u); // never selected

    Lines hovers;
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_LIST_NOTIFY_HOVER_ENTER || notify.notifyId == CTL_LIST_NOTIFY_HOVER_LEAVE) {
            const CtlListNotifyHover& hover = *(const CtlListNotifyHover*)notify.data;
            hovers.push_back(std::to_string(notify.notifyId) + " " + std::to_string(hover.row));
        }
        return 0;
    };
    float textHeight = 0;
    Inside([&] { textHeight = FrameGetTextHeight(list); });
    Vec2 first = {}, second = {};
    Inside([&] {
        // Under the header, a 3-unit separator: the top row 5, then row 6.
        first = FrameMapPoint(list, {20, 100 - 3 - textHeight / 2}, 0);
        second = FrameMapPoint(list, {20, 100 - 3 - textHeight - textHeight / 2}, 0);
    });
    Mouse(WM_MOUSEMOVE, first);
    Step();
    Mouse(WM_MOUSEMOVE, second);
    Step();
    EXPECT_EQ(hovers, (Lines{"19 5", "20 5", "19 6"}));
}

// Moves keep the selection on its row; finds match every given field.
TEST_F(CtlListTest, MovesAndFinds) {
    FrameId list = List(0);
    for (const char16_t* text : {u"a", u"b", u"c", u"d"})
        Add(list, text);
    Send(list, CTL_LIST_MSG_SELECT, 2);
    CtlListMove move = {0, 3};
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_MOVE, &move, nullptr); });
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_SELECTION), 1u); // shifted toward the source
    move = {1, 3};
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_MOVE, &move, nullptr); });
    EXPECT_EQ(Word(list, CTL_LIST_MSG_GET_SELECTION), 3u); // moved with its row
    char16_t buffer[8] = {};
    CtlListItem read = {};
    read.fieldMask = CtlListItem::FIELD_TEXT;
    read.index = 3;
    read.textCapacity = 8;
    read.text = buffer;
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_GET_ITEM, &read, nullptr); });
    EXPECT_EQ(std::u16string(buffer), u"c");
    EXPECT_EQ(TakeLog(), Lines{});

    CtlListItem value = {};
    value.fieldMask = CtlListItem::FIELD_VALUE;
    value.index = 2;
    value.value = 42;
    CtlListItem find = {};
    find.fieldMask = CtlListItem::FIELD_VALUE;
    find.value = 42;
    Inside([&] {
        FrameSendMsg(list, CTL_LIST_MSG_FIND, &find, nullptr);
        EXPECT_EQ(find.index, ~0u);
        FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &value, nullptr);
        FrameSendMsg(list, CTL_LIST_MSG_FIND, &find, nullptr);
        EXPECT_EQ(find.index, 2u);
    });
}

// Owner draw: the parent sizes and draws every cell (in its column, at its place) and the list shows the models
// the parent puts in the cell's array; message 87 re-measures only the cells it names.
TEST_F(CtlListTest, OwnerDrawAndRemeasure) {
    static const float kWidths[1] = {0.5f};
    CtlListCreate create = {2, kWidths, nullptr};
    Lines log;
    unsigned models = 0;
    FrameId list = 0;
    s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
        if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_LIST_NOTIFY_MEASURE_ITEM) {
            const CtlListNotifyMeasure& measure = *(const CtlListNotifyMeasure*)notify.data;
            EXPECT_EQ(measure.size->x + measure.size->y, 0.0f);
            *measure.size = {10, 20};
            log.push_back("12 " + std::to_string(measure.row) + " " + std::to_string(measure.column) + " " +
                          std::to_string((int)measure.width));
        } else if (notify.notifyId == CTL_LIST_NOTIFY_DRAW_ITEM) {
            const CtlListNotifyDraw& draw = *(const CtlListNotifyDraw*)notify.data;
            log.push_back("10 " + std::to_string(draw.row) + " " + std::to_string(draw.column) + " " +
                          std::to_string((int)draw.rect.x0) + " " + std::to_string((int)draw.rect.y0) + " " +
                          std::to_string((int)draw.rect.y1));
            FrameLayoutText(list, u"cell", (unsigned)-1, &draw.rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr,
                            draw.models);
            models += draw.models->Count();
        }
        return 0;
    };
    list = Over("L", m_parent, {10, 10}, {200, 100}, CTL_LIST_STYLE_OWNER_DRAW, CtlListProc, (uintptr_t)&create);
    Add(list, u"a");
    Add(list, u"b");
    Step();
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Lines{"10 0 0 0 80 100", "10 0 1 100 80 100", "10 1 0 0 60 80", "10 1 1 100 60 80", "12 0 0 100",
                          "12 0 1 100", "12 1 0 100", "12 1 1 100"}));
    unsigned shown = 0;
    Inside([&] { shown = IFrame::Lookup(list)->content.layers[5].Count(); });
    EXPECT_GT(models, 0u);
    EXPECT_EQ(shown, models);

    struct Case {
        CtlListCell cell;
        Lines measured;
    };
    const Case cases[] = {
        {{1, ~0u}, {"12 1 0 100", "12 1 1 100"}},
        {{~0u, 1}, {"12 0 1 100", "12 1 1 100"}},
        {{0, 0}, {"12 0 0 100"}},
    };
    for (const Case& c : cases) {
        log.clear();
        CtlListCell cell = c.cell;
        Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_INVALIDATE, &cell, nullptr); });
        Step();
        Lines measured;
        for (const std::string& line : log)
            if (line.rfind("12 ", 0) == 0) measured.push_back(line);
        std::sort(measured.begin(), measured.end());
        EXPECT_EQ(measured, c.measured) << c.cell.row << " " << c.cell.column;
    }
}

// Cell images: squares of the text height from the cell's left edge against its top, from the image list the
// list holds its own reference to; message 98 with 0 takes them away.
TEST_F(CtlListTest, CellImages) {
    FrameId list = List(0);
    HFrameImageList images = nullptr;
    uint32_t indexes[2] = {};
    Inside([&] {
        images = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, {16, 16});
        indexes[0] = FrameImageListAllocIndex(images);
        indexes[1] = FrameImageListAllocIndex(images);
        FrameSendMsg(list, CTL_LIST_MSG_SET_IMAGES, images, nullptr);
        HandleClose(images); // the list keeps its own
        m_texts[ICtl::s_ctl.listDecodeCode + 1] = u"row";
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_IMAGES;
        item.text = (char16_t*)TextEncodeId(5);
        item.imageCount = 2;
        item.images = indexes;
        FrameSendMsg(list, CTL_LIST_MSG_INSERT, &item, nullptr);
    });
    Step();
    float textHeight = 0;
    Inside([&] { textHeight = FrameGetTextHeight(list); });
    std::vector<Quad> quads = Quads(list, 5);
    ASSERT_EQ(quads.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_NEAR(quads[i].rect.x0, i * textHeight, 1) << i;
        EXPECT_NEAR(quads[i].rect.x1, (i + 1) * textHeight, 1) << i;
        EXPECT_NEAR(quads[i].rect.y1, 100, 1) << i;
        EXPECT_NEAR(quads[i].rect.y1 - quads[i].rect.y0, textHeight, 1) << i;
    }
    Send(list, CTL_LIST_MSG_SET_IMAGES, 0);
    Step();
    EXPECT_TRUE(Quads(list, 5).empty());
}

// The drag messages reach the parent with the row under the point (-1 off the rows) and its first cell's value.
TEST_F(CtlListTest, DragNotifications) {
    FrameId list = List(0);
    Add(list, u"a");
    Add(list, u"b");
    CtlListItem value = {};
    value.fieldMask = CtlListItem::FIELD_VALUE;
    value.index = 1;
    value.value = 7;
    Inside([&] { FrameSendMsg(list, CTL_LIST_MSG_SET_ITEM, &value, nullptr); });
    Step();
    float textHeight = 0;
    Inside([&] { textHeight = FrameGetTextHeight(list); });
    struct Case {
        unsigned msgId;
        float y;
        unsigned notifyId, row, value;
    };
    const Case cases[] = {
        {FRAME_MSG_DRAG_END, 100 - textHeight * 1.5f, CTL_LIST_NOTIFY_MOUSE38, 1, 7},
        {FRAME_MSG_DRAG_MOVE, 100 - textHeight / 2, CTL_LIST_NOTIFY_MOUSE39, 0, 0},
        {FRAME_MSG_DROP, 100 - textHeight * 1.5f, CTL_LIST_NOTIFY_MOUSE40, 1, 7},
        {FRAME_MSG_DRAG_QUERY, 5, CTL_LIST_NOTIFY_MOUSE42, ~0u, 0},
    };
    for (const Case& c : cases) {
        Lines log;
        s_action = [&](const FrameMsgHdr* hdr, void* data, void*) -> unsigned {
            if (hdr->msgId != FRAME_MSG_CHILD_NOTIFY || hdr->frameId != m_parent) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId < CTL_LIST_NOTIFY_MOUSE38 || notify.notifyId > CTL_LIST_NOTIFY_MOUSE42) return 0;
            const CtlListNotifyDrag& drag = *(const CtlListNotifyDrag*)notify.data;
            log.push_back(std::to_string(notify.notifyId) + " " + std::to_string((int)drag.row) + " " +
                          std::to_string(drag.value) + " " + std::to_string((int)drag.point.x));
            return 0;
        };
        unsigned accept = 0;
        FrameDragMsg msg = {20, c.y, 0, nullptr, 0, &accept, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(list), c.msgId, &msg, nullptr); });
        EXPECT_EQ(log, Lines{std::to_string(c.notifyId) + " " + std::to_string((int)c.row) + " " +
                             std::to_string(c.value) + " 30"})
            << c.msgId;
    }
}

} // namespace ctl_list_test
