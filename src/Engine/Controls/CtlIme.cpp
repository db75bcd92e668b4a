/*
 * Runs two input method popups: the candidate list and the box of reading strings. Each takes a
 * whole new state through CTL_IME_MSG_UPDATE, keeps what it needs in the block behind its frame's
 * param slot, and measures and places itself from that block and its child frames. User choices in
 * the candidate list go back through ICtlEdit::ImeCommand or as page keys, and the display changes
 * only when the next update arrives. The block must exist before updates, layout or measuring
 * reach a popup, because Instance asserts it.
 */
#include "Engine/Controls/CtlIme.h"

#include <algorithm>
#include <cstdio>

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEditLocal.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"

namespace {

// Layer numbers double as bit positions in FrameMsgBuildLayers::invalid, which is why they are
// tested as 1u << LAYER.
constexpr unsigned LAYER_BACK = 0;
constexpr unsigned LAYER_BAR = 4;
constexpr unsigned LAYER_TEXT = 6;
constexpr uint32_t COLOR_BACK = 0x80000000;
constexpr uint32_t COLOR_SELECTED = 0xC8C83232;
constexpr unsigned BUTTON_STYLE = CTL_BTN_STYLE_PUSHLIKE;
constexpr unsigned ITEM_STYLE =
    (unsigned)CTL_TEXT_SELECTABLE_STYLE_KEEP_LINE | FRAME_STYLE_PARENT_FIRST | FRAME_STYLE_PARENT_LAYOUT;
constexpr unsigned COUNTER_STYLE = 0x90000;
// As the selection word of a candidate update: nothing is selected, which hides the page buttons
// and the scroll bar and turns the counter into a page count.
constexpr unsigned NONE = 0xFFFFFFFF;

// Commands for ICtlEdit::ImeCommand. Choosing and setting the page start both pass an index into
// the whole candidate list, not into the page.
enum : unsigned {
    IME_CLOSE_CANDIDATES = 2,
    IME_CHOOSE = 3,
    IME_PAGE_START = 4,
};

struct Cand {
    FrameId frameId;
    // Index in the whole list of the page's first candidate, as of the last update. Adding an
    // item's offset gives the candidate it stands for.
    unsigned pageStart;
    int selected; // within the page, -1 none
    unsigned vertical;
    // The skin as it came back from CTL_IME_CAND_MSG_SKIN. Layout and measuring read their gaps
    // and widths here, so it must be filled before either runs.
    CtlImeCandSkin skin;
};

// ReadingUpdate keeps count within CTL_IME_READING_MAX, and the loops over strings rely on that.
struct Reading {
    unsigned horizontal, count, selected;
    // One UTF-16 unit and its terminator for each string.
    char16_t strings[CTL_IME_READING_MAX][2];
};

// The slot must be filled: a message that can come earlier or later than the state has to test
// *hdr.param itself first, as the child notifications do.
template <class T> T* Instance(const FrameMsgHdr& hdr) {
    ASSERT(hdr.param && *hdr.param);
    return (T*)*hdr.param;
}

// Page sizes and counts come from the input method, not from the program: too large ones are cut, not fatal.
unsigned Clamp(unsigned value, unsigned max, const char* what) {
    if (value <= max) return value;
    LogMsgA(LOG_TYPE_ERROR, "Input method: %s %u taken as %u", what, value, max);
    return max;
}

// Fills in default procs and sizes, lets the frame's own message handlers replace them, then
// creates the children from the result. The initialiser is positional, so its order has to follow
// the fields of CtlImeCandSkin.
void CandCreated(FrameId frameId, Cand* c) {
    CtlImeCandSkin skin = {CtlImeCandNextBtnProc,
                           CtlImeCandPrevBtnProc,
                           CtlImeCandItemProc,
                           CtlScrollProc,
                           CtlTextProc,
                           2,
                           0,
                           6,
                           16,
                           60,
                           24};
    // Sent before any child exists, since the procs in the answer decide what the children are.
    FrameSendMsg(frameId, CTL_IME_CAND_MSG_SKIN, nullptr, &skin);
    c->skin = skin;
    FrameCreate(frameId, BUTTON_STYLE, CTL_IME_CAND_CHILD_NEXT, skin.nextProc, 0, nullptr);
    FrameCreate(frameId, BUTTON_STYLE, CTL_IME_CAND_CHILD_PREV, skin.prevProc, 0, nullptr);
    // The items are created once and afterwards only shown, hidden and refilled. CandUpdate
    // reaches them as FIRST + i for i below CTL_IME_PAGE_MAX, so this range of codes has to cover
    // that many.
    for (unsigned code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code)
        FrameCreate(frameId, ITEM_STYLE, code, skin.itemProc, 0, nullptr);
    FrameCreate(frameId, 0, CTL_IME_CAND_CHILD_SCROLL, skin.scrollProc, 0, nullptr);
    FrameCreate(frameId, COUNTER_STYLE, CTL_IME_CAND_CHILD_COUNTER, skin.textProc, 0, nullptr);
}

void ShowChild(FrameId frameId, unsigned code, bool show) {
    FrameShow(FrameGetChild(frameId, code), show);
}

// Brings every child in line with one update. The old selection and orientation in c are compared
// with the new ones before being overwritten, so the steps at the end depend on their order.
void CandUpdate(Cand* c, const FrameMsgImeCandidate& msg) {
    FrameId frameId = c->frameId;
    const uint32_t* w = msg.words;
    unsigned pageSize = Clamp(w[CTL_IME_CAND_PAGE_SIZE], CTL_IME_PAGE_MAX, "page size");
    unsigned curPageSize = Clamp(w[CTL_IME_CAND_CUR_PAGE_SIZE], CTL_IME_PAGE_MAX, "current page size");
    unsigned total = w[CTL_IME_CAND_TOTAL], pageStart = w[CTL_IME_CAND_PAGE_START];
    unsigned selection = w[CTL_IME_CAND_SELECTION];
    bool vertical = w[CTL_IME_CAND_VERTICAL] != 0, selecting = selection != NONE;
    float numberWidth = vertical ? c->skin.vertNumberWidth : c->skin.horzNumberWidth;
    // The texts, one after the other, within the string bytes.
    const char16_t* texts = (const char16_t*)msg.rest;
    // Bytes are halved to UTF-16 units, an odd last byte being dropped. Without string data there
    // are 0 units and no text is read.
    unsigned units = msg.rest ? w[CTL_IME_CAND_STRING_BYTES] / 2 : 0, at = 0;
    // Goes through all items rather than just the page, so that those left from a larger page are
    // hidden and lose their text. With a page size of 5 and 3 candidates on the current page, five
    // items show and the last two are disabled.
    for (unsigned i = 0; i < CTL_IME_PAGE_MAX; ++i) {
        FrameId item = FrameGetChild(frameId, CTL_IME_CAND_CHILD_FIRST + i);
        FrameShow(item, i < pageSize);
        FrameEnable(item, i < curPageSize);
        CtlSendValue91(item, selecting);
        unsigned number = w[CTL_IME_CAND_FIRST_NUMBER] + i;
        // The tenth candidate is labelled 0: with a first number of 1, item 9 has number 10.
        CtlTextSelectableSetPrefix(item, number == 10 ? 0 : (int)number, numberWidth);
        const char16_t* text = nullptr;
        // Splits the texts at their terminators. For the five units a b 0 c 0, the first item
        // starts at 0 and ends at 2, the second starts at 3 and ends at 4, and at becomes 5, which
        // stops the reading. A last string without a terminator within the units gives null
        // instead of a text that runs on.
        if (i < curPageSize && at < units) {
            unsigned end = at;
            while (end < units && texts[end])
                ++end;
            if (end < units) text = texts + at;
            at = end + 1;
        }
        FrameSendMsg(item, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, (void*)text, nullptr);
    }
    // A horizontal list pages with the two buttons, a vertical one with the scroll bar; without a
    // selection neither is shown.
    bool buttons = selecting && !vertical, bar = selecting && vertical;
    ShowChild(frameId, CTL_IME_CAND_CHILD_NEXT, buttons);
    ShowChild(frameId, CTL_IME_CAND_CHILD_PREV, buttons);
    ShowChild(frameId, CTL_IME_CAND_CHILD_SCROLL, bar);
    if (buttons) {
        // With 12 candidates and a page of 2 starting at 10, 10 + 2 < 12 fails and the next button
        // is disabled.
        FrameEnable(FrameGetChild(frameId, CTL_IME_CAND_CHILD_NEXT), pageStart + curPageSize < total);
        FrameEnable(FrameGetChild(frameId, CTL_IME_CAND_CHILD_PREV), pageStart != 0);
    }
    if (bar) {
        FrameId scroll = FrameGetChild(frameId, CTL_IME_CAND_CHILD_SCROLL);
        // The range ends at the last index. An empty list gets 0, because total - 1 would wrap
        // round to the largest unsigned value.
        CtlScrollRange range = {0, total ? total - 1 : 0};
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_PAGE, (void*)(uintptr_t)pageSize, nullptr);
        FrameSendMsg(scroll, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)pageStart, nullptr);
    }
    FrameId counter = FrameGetChild(frameId, CTL_IME_CAND_CHILD_COUNTER);
    FrameShow(counter, !vertical);
    if (!vertical) {
        // A page size of 0 counts as 1 to keep the divisions below defined. With 12 candidates,
        // pages of 5 and a start of 10, the text is 10 / 5 + 1 over (12 + 4) / 5, "3/3"; with
        // candidate 6 selected it is "7/12".
        unsigned page = pageSize ? pageSize : 1;
        // Two ten-digit numbers, the slash and the terminator need 22 characters.
        char text[24];
        if (selecting)
            snprintf(text, sizeof text, "%u/%u", selection + 1, total);
        else
            snprintf(text, sizeof text, "%u/%u", pageStart / page + 1, (total + page - 1) / page);
        // Digits and a slash are ASCII, so widening them one by one gives correct UTF-16.
        char16_t wide[24];
        unsigned i = 0;
        for (; text[i]; ++i)
            wide[i] = (char16_t)text[i];
        wide[i] = 0;
        FrameSendMsg(counter, CTL_TEXT_MSG_SET_TEXT, wide, nullptr);
    }
    // Turns the list index into an offset on the page: selection 12 with a page start of 10 gives
    // 2. A selection outside the current page gives -1, as does none at all.
    int selected =
        selecting && selection >= pageStart && selection < pageStart + curPageSize ? (int)(selection - pageStart) : -1;
    // Items are told only of a change, the old one first, so that two are not marked at once.
    if (selected != c->selected) {
        if (c->selected >= 0)
            FrameSendMsg(FrameGetChild(frameId, CTL_IME_CAND_CHILD_FIRST + c->selected),
                         CTL_FRAME_LIST_ITEM_MSG_DESELECT, nullptr, nullptr);
        if (selected >= 0)
            FrameSendMsg(FrameGetChild(frameId, CTL_IME_CAND_CHILD_FIRST + selected), CTL_FRAME_LIST_ITEM_MSG_SELECT,
                         nullptr, nullptr);
        c->selected = selected;
    }
    // Has to precede the assignment of c->vertical below, or a change of orientation would go
    // unnoticed.
    if (vertical != (c->vertical != 0)) FrameInvalidateRect(frameId);
    c->pageStart = pageStart;
    c->vertical = vertical;
}

// Translates child notifications into input method actions. It leaves c alone: pageStart moves
// only when the input method answers with an update.
void CandNotify(Cand* c, const FrameMsgNotify& notify) {
    unsigned code = notify.childCode;
    if (code >= CTL_IME_CAND_CHILD_FIRST && code < CTL_IME_CAND_CHILD_TERM) {
        if (notify.notifyId != CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE) return;
        // The third item of a page that starts at 10 chooses candidate 12.
        ICtlEdit::ImeCommand(IME_CHOOSE, c->pageStart + code - CTL_IME_CAND_CHILD_FIRST);
        ICtlEdit::ImeCommand(IME_CLOSE_CANDIDATES);
        return;
    }
    // The buttons act as the page keys would, without computing a new page start here.
    if (code == CTL_IME_CAND_CHILD_NEXT || code == CTL_IME_CAND_CHILD_PREV) {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (code == CTL_IME_CAND_CHILD_NEXT)
            OsInputSendPageDown();
        else
            OsInputSendPageUp();
        return;
    }
    if (code != CTL_IME_CAND_CHILD_SCROLL) return;
    unsigned page = 0, position = 0;
    FrameSendMsg(notify.childId, CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
    unsigned start = c->pageStart;
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_STEP_FORWARD: position = start + 1; break;
    case CTL_SCROLL_NOTIFY_STEP_BACK: position = start - 1; break;
    // Paging keeps one candidate in common: from 10 with a page of 5, forward goes to 14, the last
    // of the old page, and back goes to 6, whose page ends with 10.
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD: position = start + page - 1; break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK: position = start - page + 1; break;
    case CTL_SCROLL_NOTIFY_POSITION: position = (unsigned)(uintptr_t)notify.data; break;
    default: return;
    }
    // Set and read back, so that the command carries the position the scroll bar settled on and
    // the two agree.
    FrameSendMsg(notify.childId, CTL_SCROLL_MSG_SET_POSITION, (void*)(uintptr_t)position, nullptr);
    FrameSendMsg(notify.childId, CTL_SCROLL_MSG_GET_POSITION, nullptr, &position);
    ICtlEdit::ImeCommand(IME_PAGE_START, position);
}

// The shown side controls from the right, with their gaps.
struct Side {
    unsigned code;
    // Room kept on the control's left, towards the next entry.
    float gap;
};
// CandLayout places the entries in this order from the right edge, and CandMeasure adds up the
// same ones. Sharing the table keeps the measured width and the placement in step.
void Sides(const Cand& c, Side sides[4]) {
    sides[0] = {CTL_IME_CAND_CHILD_COUNTER, c.skin.counterGap};
    sides[1] = {CTL_IME_CAND_CHILD_NEXT, 0};
    sides[2] = {CTL_IME_CAND_CHILD_PREV, c.skin.prevGap};
    sides[3] = {CTL_IME_CAND_CHILD_SCROLL, c.skin.scrollGap};
}

// The shown side controls take their widths from the right first; the items share what remains,
// from 0 to right. Vertical items are stacked from y = height towards 0, horizontal ones run from
// x = 0.
void CandLayout(const Cand& c, const FrameMsgLayout& layout) {
    FrameId frameId = c.frameId;
    float w = layout.width, h = layout.height, right = w;
    Side sides[4];
    Sides(c, sides);
    for (const Side& side : sides) {
        FrameId child = FrameGetChild(frameId, side.code);
        if (!FrameIsShown(child)) continue;
        float width = FrameGetPreferredSizeWithin(child, {std::max(0.0f, right), h}).x;
        FrameSetRect(child, {right - width, 0}, {width, h});
        // Held at 0 when the controls need more than the width, so later ones are not offered
        // negative room.
        right = std::max(0.0f, right - width - side.gap);
    }
    float x = 0, y = h;
    for (unsigned code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code) {
        FrameId item = FrameGetChild(frameId, code);
        if (!FrameIsShown(item)) continue;
        if (c.vertical) {
            float height = FrameGetPreferredSizeWithin(item, {right, 0}).y;
            y -= height;
            FrameSetRect(item, {0, y}, {right, height});
        } else {
            // An item gets no more than what is left: with x at 80 and right at 100, a preferred
            // width of 40 becomes 20, and the items after it get 0.
            float width = std::min(FrameGetPreferredSizeWithin(item, {std::max(0.0f, right - x), h}).x, right - x);
            width = std::max(0.0f, width);
            FrameSetRect(item, {x, 0}, {width, h});
            x += width;
        }
    }
}

// Adds the items up along the list's direction and takes the largest across it. Shown but disabled
// items count too. The side controls add width only, since layout stretches them to the list's
// height.
void CandMeasure(const Cand& c, const FrameMsgMeasure& measure) {
    FrameId frameId = c.frameId;
    float width = 0, height = 0;
    for (unsigned code = CTL_IME_CAND_CHILD_FIRST; code < CTL_IME_CAND_CHILD_TERM; ++code) {
        FrameId item = FrameGetChild(frameId, code);
        if (!FrameIsShown(item)) continue;
        Vec2 size = FrameGetPreferredSizeWithin(item, {measure.width, 0});
        if (c.vertical) {
            width = std::max(width, size.x);
            height += size.y;
        } else {
            width += size.x;
            height = std::max(height, size.y);
        }
    }
    // The minimum applies to the column of items alone, which is why it comes before the side
    // controls are added.
    if (c.vertical) width = std::max(width, c.skin.vertMinWidth);
    Side sides[4];
    Sides(c, sides);
    for (const Side& side : sides) {
        FrameId child = FrameGetChild(frameId, side.code);
        if (FrameIsShown(child)) width += side.gap + FrameGetPreferredSizeWithin(child, {measure.width, 0}).x;
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

void ReadingUpdate(FrameId frameId, Reading* r, const FrameMsgImeReading& msg) {
    const uint32_t* w = msg.words;
    unsigned count = Clamp(w[CTL_IME_READING_COUNT], CTL_IME_READING_MAX, "reading strings");
    // Each string takes 4 bytes of the data, so the count is cut to what is really there: 10 bytes
    // hold 2 strings, and no data means none.
    count = std::min(count, msg.reading ? w[CTL_IME_READING_BYTES] / 4 : 0);
    r->horizontal = w[CTL_IME_READING_HORIZONTAL];
    r->selected = w[CTL_IME_READING_SELECTED];
    r->count = count;
    const uint8_t* words = (const uint8_t*)msg.reading;
    for (unsigned i = 0; i < count; ++i) {
        // The first two bytes of each record form the unit, low byte first: 0x42, 0x30 gives
        // 0x3042. The other two are skipped.
        r->strings[i][0] = (char16_t)(words[4 * i] | words[4 * i + 1] << 8);
        r->strings[i][1] = 0;
    }
    // New strings change both the picture and the measured size, so both are renewed.
    FrameInvalidate(frameId);
    FrameUpdateRect(frameId);
}

// Measures within bounds of a million units each way, so that the available room does not limit
// the result.
Vec2 StringSize(FrameId frameId, const char16_t* text) {
    MathRect wide = {0, 0, 1e6f, 1e6f};
    return FrameMeasureText(frameId, text, (unsigned)-1, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                            nullptr);
}

// Draws by sending content and text messages to the frame itself, which CtlImeReadingProc answers;
// a proc layered over it can draw the parts differently. The steps between strings, 3 across and 2
// down, must match those in ReadingMeasure.
void ReadingLayers(FrameId frameId, const Reading& r, const FrameMsgBuildLayers& build) {
    if (build.invalid & 1u << LAYER_BACK)
        FrameBuildContent(frameId, CTL_IME_READING_BACKGROUND, 0, &build.frame, LAYER_BACK, nullptr);
    if (!(build.invalid & 1u << LAYER_TEXT)) return;
    float x = 0, y = build.height;
    // The frame is checked again before each string because the messages sent in the loop may run
    // other handlers.
    for (unsigned i = 0; i < r.count && FrameIsValid(frameId); ++i) {
        Vec2 size = StringSize(frameId, r.strings[i]);
        if (r.horizontal) {
            MathRect rect = {x, 0, x + size.x, build.height};
            FrameSendTextMsg(frameId, CTL_IME_READING_MSG_TEXT, r.strings[i], (unsigned)-1, &rect,
                             FRAME_TEXT_CENTER_V | FRAME_TEXT_SINGLE_LINE, 0, 0, nullptr, nullptr);
            x += size.x + 3;
            continue;
        }
        // Vertical strings go from y = height towards 0. Only this direction marks the selected
        // string, as the horizontal branch has already continued.
        MathRect rect = {0, y - size.y, build.width, y};
        if (i == r.selected && (build.invalid & 1u << LAYER_BAR))
            FrameBuildContent(frameId, CTL_IME_READING_SELECTION, 0, &rect, LAYER_BAR, nullptr);
        FrameSendTextMsg(frameId, CTL_IME_READING_MSG_TEXT, r.strings[i], (unsigned)-1, &rect, FRAME_TEXT_SINGLE_LINE,
                         0, 0, nullptr, nullptr);
        y -= size.y + 2;
    }
}

void ReadingMeasure(FrameId frameId, const Reading& r, const FrameMsgMeasure& measure) {
    float line = FrameGetTextHeight(frameId), width = 0, height = 0;
    for (unsigned i = 0; i < r.count; ++i) {
        Vec2 size = StringSize(frameId, r.strings[i]);
        if (r.horizontal) {
            width += size.x;
            height = std::max(height, size.y);
        } else {
            width = std::max(width, size.x);
            height += size.y;
        }
    }
    if (r.horizontal) {
        // The test for 0 matters: count - 1 is unsigned and would wrap to a huge width.
        if (r.count) width += 3.0f * (float)(r.count - 1);
        height = std::max(height, line);
    } else {
        width = std::max(width, line);
        // A vertical box keeps room for at least four lines, so it does not change height while
        // few strings are present. With a line height of 12 and two strings of 12, the height is
        // 24 + 12 * 2 + 2 * 3 = 54.
        unsigned lines = std::max(r.count, 4u);
        height += line * (float)(lines - r.count) + 2.0f * (float)(lines - 1);
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

} // namespace

// Proc of the candidate list. Its state lives from FRAME_MSG_CREATED to FRAME_MSG_DESTROY; updates
// and measuring are answered here, while the other messages also go on to FrameDefProc.
unsigned CtlImeCandProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATED: {
        if (*hdr.param) FATAL("!*hdr.param");
        Cand* c = new (ALLOC(sizeof(Cand))) Cand{frameId, 0, -1, 0, {}};
        *hdr.param = c;
        // Called after the slot is filled, so that messages reaching this frame while its children
        // are created find the state.
        CandCreated(frameId, c);
        break;
    }
    case FRAME_MSG_DESTROY:
        // MemFree runs no destructor, so Cand must not gain members that own something; the same
        // holds for Reading below.
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case CTL_IME_MSG_UPDATE: CandUpdate(Instance<Cand>(hdr), *(const FrameMsgImeCandidate*)data); return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1u << LAYER_BACK) ICtl::AddSolid(frameId, build.frame, COLOR_BACK, LAYER_BACK);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY:
        // Children may notify while there is no state, and Instance would assert then; such
        // notifications go only to the default proc.
        if (*hdr.param) CandNotify(Instance<Cand>(hdr), *(const FrameMsgNotify*)data);
        break;
    case FRAME_MSG_LAYOUT: CandLayout(*Instance<Cand>(hdr), *(const FrameMsgLayout*)data); break;
    case FRAME_MSG_MEASURE: CandMeasure(*Instance<Cand>(hdr), *(const FrameMsgMeasure*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

// Proc of the reading box, based on CtlDefProc. It both starts the drawing, in
// FRAME_MSG_BUILD_LAYERS, and answers the content and text messages this sends to the frame.
unsigned CtlImeReadingProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefProc; break;
    case FRAME_MSG_CREATE: *hdr.param = new (ALLOC(sizeof(Reading))) Reading{}; break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr.param);
        *hdr.param = nullptr;
        break;
    case CTL_IME_MSG_UPDATE: ReadingUpdate(frameId, Instance<Reading>(hdr), *(const FrameMsgImeReading*)data); return 0;
    case CTL_IME_READING_MSG_TEXT: FrameAddTextEx(frameId, (const FrameTextMsg*)data); return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Elements above the selection are left to the base proc. This relies on the background
        // and the selection having the lowest element numbers.
        if (build.element > CTL_IME_READING_SELECTION) break;
        uint32_t color = build.element == CTL_IME_READING_BACKGROUND ? COLOR_BACK : COLOR_SELECTED;
        ICtl::AddSolid(frameId, build.rect, color, build.layer, (HGrModel*)build.data);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS:
        ReadingLayers(frameId, *Instance<Reading>(hdr), *(const FrameMsgBuildLayers*)data);
        break;
    case FRAME_MSG_GET_PADDING:
        if (!result) FATAL("clientBorder");
        *(MathRect*)result = {3, 2, 3, 2};
        return 0;
    case FRAME_MSG_MEASURE: ReadingMeasure(frameId, *Instance<Reading>(hdr), *(const FrameMsgMeasure*)data); return 0;
    // The strings are measured in the frame's text style, so a new style calls for a new size as
    // well as a redraw.
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidate(frameId);
        FrameUpdateRect(frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}

// A CtlBtnProc button with a fixed label. The label is set after FrameDefProc, once the base
// button has handled its own creation.
unsigned CtlImeCandNextBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc;
    unsigned answer = FrameDefProc(header, data, result);
    if (header->msgId == FRAME_MSG_CREATE) CtlBtnSetText(header->frameId, u">");
    return answer;
}

// Counterpart of CtlImeCandNextBtnProc, with the same need to let the base create the button
// before the label is set.
unsigned CtlImeCandPrevBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc;
    unsigned answer = FrameDefProc(header, data, result);
    if (header->msgId == FRAME_MSG_CREATE) CtlBtnSetText(header->frameId, u"<");
    return answer;
}

// A selectable text whose prefix, the candidate's number, is centred in its column; everything
// else is left to CtlTextSelectableProc.
unsigned CtlImeCandItemProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextSelectableProc; break;
    case CTL_TEXT_SELECTABLE_MSG_PREFIX: {
        // Changed in a copy, so the sender's message keeps its own flags.
        FrameTextMsg text = *(const FrameTextMsg*)data;
        text.layoutFlags |= FRAME_TEXT_CENTER_H;
        return FrameDefProc(header, &text, result);
    }
    }
    return FrameDefProc(header, data, result);
}
