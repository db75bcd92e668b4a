/*
 * Implements a button that pops up a list of actions, and the lines of that list. A left press on
 * the button opens the menu or destroys the open one. An action is then chosen in one of two ways:
 * a click on a line, which travels from the line through the list to the button, or a drag from
 * the button with release over a line, which the button follows itself by hit testing. Both end in
 * the same notification to the button's parent. Line codes in the list equal action numbers, which
 * is what ties the two ways together.
 */
#include "Ui/Game/Common/GmCharAction.h"

#include <initializer_list>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlShell.h"

namespace {

// Indexed by action number, so the order must follow the CHAR_ACTION values.
constexpr TextStringId ACTION_TEXTS[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};
constexpr unsigned TEXT_PARAM_LITERAL = 7;
constexpr uint32_t COLOR_LINE = 0xFFF0F0F0, COLOR_LINE_HIGHLIGHTED = 0xFFFFEAB8;
constexpr unsigned BUTTON_STYLE = CTL_BTN_STYLE_CHECKBOX | CTL_BTN_STYLE_CLICK_ON_DOWN | CTL_BTN_STYLE_PUSHLIKE;
constexpr unsigned MENU_STYLE = 0x4028, LINE_TEXT_STYLE = 0x20280, LINE_TEXT_FORMAT = 16;
constexpr unsigned CHILD_MENU = 0, LINE_CHILD_TEXT = 0;
constexpr unsigned HIGHLIGHT_LAYER = 5, HIGHLIGHT_LAYER_MASK = 1u << HIGHLIGHT_LAYER;
// Squared, so the distance can be compared without a root: 16 stands for 4 units.
constexpr float DRAG_DISTANCE_SQ = 16;

struct Line : CtlInstance {
    uint32_t m_flags = 0; // bit 0: highlighted

    void OnCreate(uintptr_t param) {
        // The parameter lives on the stack of Button::Open, so it is read here and the pointer is
        // not kept.
        const GmCharActionItemCreate& create = *(const GmCharActionItemCreate*)param;
        ASSERT_TEXT(create.action < CHAR_ACTIONS, "createParam.action < CHAR_ACTIONS");
        FrameId text = FrameCreate(m_frameId, LINE_TEXT_STYLE, LINE_CHILD_TEXT, CtlTextProc, 0, nullptr);
        ASSERT_TEXT(text, "actionDesc");
        CtlSendValue89(text, LINE_TEXT_FORMAT);
        CtlTextSetCodedText(text, TextEncode(ACTION_TEXTS[create.action], TEXT_PARAM_LITERAL, create.charName, 0u));
        SetHighlight(false);
    }
    // Used at creation, by the mouse over the line and by the button's drag message. It recolours
    // the text at once and marks the highlight layer, which OnBuildLayers then redraws from
    // m_flags.
    void SetHighlight(bool on) {
        m_flags = on ? 1 : 0;
        uint32_t color = on ? COLOR_LINE_HIGHLIGHTED : COLOR_LINE;
        FrameSendMsg(FrameGetChild(m_frameId, LINE_CHILD_TEXT), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameInvalidateLayers(m_frameId, HIGHLIGHT_LAYER_MASK);
    }
    void OnMouseOver(void* data, void*) { SetHighlight(data != nullptr); }
    void OnBuildLayers(void* data, void*) {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & HIGHLIGHT_LAYER_MASK)
            UiArtDrawHighlight(m_frameId, &build.frame, false, m_flags & 1, HIGHLIGHT_LAYER, nullptr);
    }
    void OnMouseUp(void* data, void*) {
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT)
            FrameNotify(m_frameId, GM_CHAR_ACTION_ITEM_NOTIFY_CHOSEN, nullptr, nullptr);
    }
    void OnGetPadding(void*, void* result) { *(MathRect*)result = {1, 2, 1, 0}; }
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(m_frameId, LINE_CHILD_TEXT), {0, 0}, {layout.width, layout.height});
    }
    void OnMeasure(void* data, void*) {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size =
            FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, LINE_CHILD_TEXT), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
    }
};

struct Button : CtlInstance {
    // Code of the line highlighted by dragging; CHAR_ACTION_NONE when there is none.
    unsigned m_hovered = CHAR_ACTION_NONE;
    uint32_t m_actionMask = 0;
    Vec2 m_press = {0, 0};
    // Set once the drag has passed the threshold; only then does a release choose an action.
    uint32_t m_dragged = 0;
    // An own copy, because the lines are made from it each time the menu opens, long after the
    // create parameter was read.
    char16_t m_charName[20] = {};

    FrameId Menu() const { return FrameGetChild(m_frameId, CHILD_MENU); }

    void OnCreate(uintptr_t param) {
        ASSERT_TEXT(param, "msg.createParam");
        const GmCharActionCreate& create = *(const GmCharActionCreate*)param;
        m_actionMask = create.actionMask;
        StrCopy(m_charName, create.charName ? create.charName : u"", 20);
    }
    void Open() {
        FrameId menu = FrameCreate(m_frameId, MENU_STYLE, CHILD_MENU, CtlFrameListProc, 0, nullptr);
        FrameAddClass(menu, UiCtlTipProc, 0);
        for (unsigned action = 0; action < CHAR_ACTIONS; ++action) {
            // Mask 5, for example, gives lines for actions 0 and 2. The action is also the item
            // code, so gaps in the mask do not shift the codes.
            if (!(m_actionMask & (1u << action))) continue;
            const GmCharActionItemCreate line = {action, m_charName};
            CtlFrameListAddItem(menu, 0, action, GmCharActionItemProc, (uintptr_t)&line);
        }
        // The lines are new and unhighlighted, so a code left from the previous menu must not
        // survive.
        m_hovered = CHAR_ACTION_NONE;
        FrameInvalidate(m_frameId);
    }
    // The first line whose rectangle holds the point (left and top edges in, right and bottom out).
    unsigned HitTest(Vec2 point) const {
        FrameId menu = Menu();
        if (!menu) return CHAR_ACTION_NONE;
        FrameId line = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(menu, CTL_FRAME_LIST_FIRST, 0, &line, &code); line;
             CtlFrameListGetRelatedItem(menu, CTL_FRAME_LIST_NEXT, code, &line, &code)) {
            Vec2 position, size;
            FrameGetRect(line, &position, &size, nullptr, nullptr);
            // Line rectangles are relative to the menu while the mouse point is relative to the
            // button, so the corner is converted first. Y grows upward, which is why the upper
            // bound is the one included.
            Vec2 low = FrameMapPoint(menu, position, m_frameId);
            if (point.x >= low.x && point.x < low.x + size.x && point.y > low.y && point.y <= low.y + size.y)
                return code;
        }
        return CHAR_ACTION_NONE;
    }
    void OnMouseDown(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // A second press closes the menu. With no valid action in the mask nothing opens, so an
        // empty menu never appears.
        if (FrameId menu = Menu())
            FrameDestroy(menu);
        else if (m_actionMask & ((1u << CHAR_ACTIONS) - 1))
            Open();
        m_press = {mouse.x, mouse.y};
        // A plain click therefore leaves the menu open: OnMouseUp ignores a release without a
        // drag.
        m_dragged = 0;
    }
    void OnMouseMove(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (!(mouse.buttonState & 1) || !Menu()) return;
        float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
        // A move of (3, 2) gives 13 and is ignored, while (4, 0) gives 16 and starts the drag.
        // After that, moves close to the press point count too.
        if (!m_dragged && dx * dx + dy * dy < DRAG_DISTANCE_SQ) return;
        unsigned hovered = HitTest({mouse.x, mouse.y});
        FrameId menu = Menu();
        // The old line is switched off before the new one is switched on. When both are the same
        // line, this order leaves it highlighted.
        if (m_hovered < CHAR_ACTION_NONE)
            FrameSendMsg(CtlFrameListGetItemFrameId(menu, m_hovered), GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, (void*)0,
                         nullptr);
        if (hovered < CHAR_ACTION_NONE)
            FrameSendMsg(CtlFrameListGetItemFrameId(menu, hovered), GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT, (void*)1,
                         nullptr);
        m_hovered = hovered;
        m_dragged = 1;
    }
    void OnMouseUp(void* data, void*) {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT || !m_dragged) return;
        unsigned action = HitTest({mouse.x, mouse.y});
        // Releasing outside the lines, or after the menu has gone, gives CHAR_ACTION_NONE and
        // tells the parent nothing.
        if (action < CHAR_ACTION_NONE)
            FrameNotify(m_frameId, GM_CHAR_ACTION_NOTIFY_CHOSEN, (void*)(uintptr_t)action, nullptr);
    }
    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_MENU) return;
        if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) {
            CtlSendValue85(m_frameId, 0);
        } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
            // The list wraps the line's notification in its own, so the data is a second
            // notification whose childCode is the action.
            const FrameMsgNotify& line = *(const FrameMsgNotify*)notify.data;
            if (line.notifyId != GM_CHAR_ACTION_ITEM_NOTIFY_CHOSEN) return;
            // The parent may destroy this button while it handles the notification. The id is kept
            // in a local so that validity can be tested without touching a member of a deleted
            // object.
            FrameId frame = m_frameId;
            FrameNotify(frame, GM_CHAR_ACTION_NOTIFY_CHOSEN, (void*)(uintptr_t)line.childCode, nullptr);
            if (!FrameIsValid(frame)) return;
            // The menu is looked up again because the parent's handler may already have closed it.
            if (FrameId menu = Menu()) FrameDestroy(menu);
        }
    }
    // The menu sits on the button's left edge, directly above it.
    void OnLayout(void* data, void*) {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // With y growing upward, the button's height is the y of its top edge, where the menu's
        // bottom goes.
        if (FrameId menu = Menu()) FrameSetRect(menu, {0, layout.height}, FrameGetPreferredSize(menu));
    }
    void OnMeasure(void*, void*) {}
};

} // namespace

unsigned GmCharActionItemProc(const FrameMsgHdr* header, void* data, void* result) {
    // This message is handled ahead of the common dispatch; null data switches the highlight off.
    if (header->msgId == GM_CHAR_ACTION_ITEM_MSG_HIGHLIGHT) {
        static_cast<Line*>(CtlInstanceGet(*header))->SetHighlight(data != nullptr);
        return 0;
    }
    return CtlInstanceProc<Line>(header, data, result);
}

unsigned GmCharActionProc(const FrameMsgHdr* header, void* data, void* result) {
    // The base class and style are settled here, before the message reaches Button. The style bits
    // are added to those the creator passed.
    if (header->msgId == FRAME_MSG_CLASS_CREATE) {
        const FrameMsgClassCreate& create = *(const FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= BUTTON_STYLE | (create.createParam ? 0 : 4);
        *create.baseCreateParam = 0; // the button has no label
        return FrameDefProc(header, data, result);
    }
    return CtlInstanceProc<Button>(header, data, result);
}
