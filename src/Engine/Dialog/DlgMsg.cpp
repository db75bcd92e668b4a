/*
 * Builds a message box out of child frames and turns what happens in them into the box's own
 * notifications. DlgMsgProc receives the messages: creation makes the children a style asks for,
 * the created message then pushes skin classes onto them, and measuring and layout look the
 * children up again by code. Measure and Layout repeat the same sequence of insets and stacking,
 * so a distance changed in one has to change in the other. Clicks and links pass through
 * DlgMsgNotify, which may destroy the box. The icon list is the one piece of state shared between
 * boxes, and it has to be set before a box is created for that box to show an icon from it.
 */
#include "Engine/Dialog/DlgMsg.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"

namespace {

constexpr unsigned FRAME_BITS = (unsigned)FRAME_STYLE_PARENT_LAYOUT | (unsigned)FRAME_STYLE_PARENT_FIRST;
constexpr unsigned BUTTON_STYLE = (unsigned)CTL_BTN_STYLE_PUSHLIKE | 0x400000 | FRAME_BITS; // at least 4.5 heights
constexpr unsigned CHECK_STYLE = (unsigned)CTL_BTN_STYLE_CHECKBOX | FRAME_BITS;
// To CtlViewProc the bit 0x20000 is CTL_VIEW_STYLE_SCROLL_ON_RIGHT. In a box's own style the same
// value is DLG_MSG_STYLE_ICON_2, so the two sets of bits must not be mixed.
constexpr unsigned VIEW_STYLE = 0x20000 | FRAME_BITS;
constexpr unsigned ICON_STYLES = DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_2;
// DlgMsgProc has no case for this message; it goes on to FrameDefProc, and a skin class has to
// fill in the answer.
constexpr unsigned MSG_GET_PROCS = FRAME_MSG_EX;
constexpr unsigned MSG_SET_TEXT = FRAME_MSG_EX + 2;
constexpr float ICON_SIZE = 56;
constexpr float BUTTON_MIN_WIDTH = 120;
// The stacking order against the right edge, shared by Layout and Measure. It is independent of
// the creation order: with SET_A and THIRD button 5 is created first, yet button 2 is stacked
// first.
const unsigned kButtonOrder[] = {DLG_MSG_CHILD_BTN_2, DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_4, DLG_MSG_CHILD_BTN_6};

constexpr unsigned MSG_SET_ICON = FRAME_MSG_EX + 9;

// The icons of every box; released when the program quits.
HFrameImageList s_iconList;

void ReleaseIcons(const EventHdr*, const void*) {
    HandleCloseSafe(s_iconList);
    // With the pointer cleared, a box created later skips SetIcon and keeps an empty icon frame.
    s_iconList = nullptr;
}

// Needs a non-null icon list, which Create checks. If several icon bits are set, the test order
// decides: 0xA0000 holds ICON_0 and ICON_2 and picks image 2.
void SetIcon(FrameId icon, unsigned style) {
    unsigned index = style & DLG_MSG_STYLE_ICON_2 ? 2u : style & DLG_MSG_STYLE_ICON_0 ? 0u : 1u;
    Vec2 texSize, texPos;
    HGrMaterial material = FrameImageListGetImage(s_iconList, index, &texSize, &texPos);
    CtlImgSetImage(icon, material, FrameImageListGetImageDims(s_iconList), texSize, texPos);
    // The handle from the list belongs to this function, so it is closed here, but only after the
    // image has been given the material.
    HandleCloseSafe(material);
}

// One button to create: its child code and the key style bits added to BUTTON_STYLE, 0 for a
// button without a key.
struct ButtonDef {
    unsigned childCode;
    unsigned keys;
};

// The buttons a box's styles ask for, in creation order.
unsigned Buttons(unsigned style, ButtonDef (&out)[3]) {
    // The cases are tested in order and the first match wins, so SET_A with THIRD beats any SET_B
    // combination. SET_B counts only together with SET_B_DEFAULT; 0x14000 gives button 6 on Enter
    // and button 4 on Escape, and adding THIRD (0x15000) moves Escape to button 2 and leaves
    // button 4 without a key.
    const unsigned enter = CTL_BTN_STYLE_ENTER_KEY_1, escape = CTL_BTN_STYLE_ESCAPE_KEY;
    bool third = style & DLG_MSG_STYLE_BTN_THIRD;
    if ((style & DLG_MSG_STYLE_BTN_SET_A) && third) {
        out[0] = {DLG_MSG_CHILD_BTN_5, enter};
        out[1] = {DLG_MSG_CHILD_BTN_2, escape};
        return 2;
    }
    if ((style & DLG_MSG_STYLE_BTN_SET_B) && (style & DLG_MSG_STYLE_BTN_SET_B_DEFAULT)) {
        out[0] = {DLG_MSG_CHILD_BTN_6, enter};
        if (!third) {
            out[1] = {DLG_MSG_CHILD_BTN_4, escape};
            return 2;
        }
        out[1] = {DLG_MSG_CHILD_BTN_4, 0};
        out[2] = {DLG_MSG_CHILD_BTN_2, escape};
        return 3;
    }
    // A single button takes both keys, so Enter and Escape give the same answer.
    out[0] = {style & DLG_MSG_STYLE_BTN_SET_A ? DLG_MSG_CHILD_BTN_5 : DLG_MSG_CHILD_BTN_2, enter | escape};
    return 1;
}

void Create(FrameId box, unsigned style, const CodedString* text) {
    // Without icons the icon frame stays empty but keeps its room.
    if (style & ICON_STYLES) {
        FrameId icon = FrameCreate(box, 0, DLG_MSG_CHILD_ICON, CtlImgProc, 0, nullptr);
        if (s_iconList) SetIcon(icon, style);
    }
    // This local lives only until Create returns, so the pointer passed to the view is good only
    // while the view is being created.
    CtlViewFrame content = {0, CtlTextMlProc, 0};
    FrameId view = FrameCreate(box, VIEW_STYLE, DLG_MSG_CHILD_TEXT, CtlViewProc, (uintptr_t)&content, nullptr);
    ButtonDef buttons[3];
    unsigned count = Buttons(style, buttons);
    for (unsigned i = 0; i < count; ++i)
        FrameCreate(box, BUTTON_STYLE | buttons[i].keys, buttons[i].childCode, CtlBtnProc, 0, nullptr);
    if (style & DLG_MSG_STYLE_BTN_CHECK) FrameCreate(box, CHECK_STYLE, DLG_MSG_CHILD_CHECK, CtlBtnProc, 0, nullptr);
    // The text message is sent to the view, which hands messages it does not own to its mark-up
    // content.
    if (text && FrameIsValid(view)) CtlTextMlSetCodedText(view, text);
}

// Finds the children by code, so it must run after Create has made them. The zeroed record means
// that an unanswered request adds no class.
void PushSkin(FrameId box) {
    DlgMsgProcs procs = {};
    FrameSendMsg(box, MSG_GET_PROCS, nullptr, &procs);
    for (unsigned code = DLG_MSG_CHILD_BTN_2; procs.button && code <= DLG_MSG_CHILD_BTN_6; ++code) {
        // The check box has code 3, in the middle of the button codes, and must not get the button
        // skin.
        if (code == DLG_MSG_CHILD_CHECK) continue;
        if (FrameId button = FrameGetChild(box, code)) FrameAddClass(button, procs.button, 0);
    }
    if (FrameId view = FrameGetChild(box, DLG_MSG_CHILD_TEXT); view && procs.view) FrameAddClass(view, procs.view, 0);
}

// r is the space still free, and each placed child or inset takes its part of it, so the order of
// the calls decides the result. y runs upwards, so the button row lies at y 0 and up.
void Layout(FrameId box, float width, float height) {
    MathRect r = {0, 0, width, height};
    float row = 0;
    for (unsigned code : kButtonOrder) {
        FrameId button = FrameGetChild(box, code);
        if (!button) continue;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0};
        FrameSetMargins(button, STACK_H | RIGHT | BOTTOM, &r, &params);
        // The row ends at the highest top edge of the buttons: one at y 8 with height 32 gives 40,
        // and everything else is then laid out above 40.
        row = std::max(row, params.y + params.placedHeight);
    }
    r = {0, row, width, height};
    FrameId icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
    if (icon) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     ICON_SIZE, ICON_SIZE};
        FrameSetMargins(icon, STACK_H | LEFT | TOP, &r, &params);
        FrameMarginsInset(10, LEFT, &r);
    }
    // The distance between the text and what is below it: 14 above the button row, or 16 above the
    // check box, which itself keeps 10 from the row.
    float gap = 14;
    if (FrameId check = FrameGetChild(box, DLG_MSG_CHILD_CHECK)) {
        FrameMarginsInset(10, BOTTOM, &r);
        FrameSetMargins(check, STACK_V | LEFT | BOTTOM, &r, nullptr);
        gap = 16;
    }
    FrameMarginsInset(gap, BOTTOM, &r);
    FrameMarginsInset(10, TOP, &r);
    if (icon) FrameMarginsInset(20, RIGHT, &r);
    // The view comes last because it gets what the icon, the check box and the insets have left.
    if (FrameId view = FrameGetChild(box, DLG_MSG_CHILD_TEXT)) FrameSetMargins(view, STACK_V | LEFT | TOP, &r, nullptr);
}

void Measure(FrameId box, unsigned style, const FrameMsgMeasure& measure) {
    // The width the text may wrap in starts from this value. With an icon a normal box has 400, of
    // which 56 + 10 + 20 = 86 go to the icon column, leaving about 314 for the text.
    float width = style & DLG_MSG_STYLE_WIDE ? 560 : 360;
    FrameId icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
    if (icon) width += 40;
    // The button row.
    Vec2 buttons = {0, 0};
    MathRect r = {0, 0, width, measure.height};
    for (unsigned code : kButtonOrder) {
        FrameId button = FrameGetChild(box, code);
        if (!button) continue;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_MIN_WIDTH, 0};
        Vec2 size = {0, 0};
        FrameMarginsOccupy(button, STACK_H | RIGHT | BOTTOM, &r, &size, &params);
        // Buttons stand side by side, so widths add up while the height is that of the tallest.
        buttons.x += size.x;
        buttons.y = std::max(buttons.y, size.y);
    }
    // The icon column beside the text column.
    r = {0, 0, width, measure.height};
    Vec2 iconColumn = {0, 0};
    if (icon) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                     ICON_SIZE, ICON_SIZE};
        FrameMarginsOccupy(icon, STACK_H | LEFT | TOP, &r, &iconColumn, &params);
        FrameMarginsInsetOccupy(10, LEFT, &r, &iconColumn);
        FrameMarginsInsetOccupy(20, RIGHT, &r, &iconColumn);
    }
    Vec2 column = {0, 0};
    float gap = 14;
    if (FrameId check = FrameGetChild(box, DLG_MSG_CHILD_CHECK)) {
        FrameMarginsInsetOccupy(10, BOTTOM, &r, &column);
        FrameMarginsOccupy(check, STACK_V | LEFT | BOTTOM, &r, &column, nullptr);
        gap = 16;
    }
    FrameMarginsInsetOccupy(gap, BOTTOM, &r, &column);
    FrameMarginsInsetOccupy(10, TOP, &r, &column);
    if (FrameId view = FrameGetChild(box, DLG_MSG_CHILD_TEXT))
        FrameMarginsOccupy(view, STACK_V | LEFT | TOP, &r, &column, nullptr);
    // Icon and text columns stand side by side above the button row. With buttons of 240 x 40, an
    // icon column of 86 x 56 and a text column of 200 x 100, this gives 286 x 140, and the minimum
    // below raises the width to 330.
    float w = std::max(buttons.x, iconColumn.x + column.x);
    float h = std::max(iconColumn.y, column.y) + buttons.y;
    measure.size[0] = std::max(w, 330.0f);
    measure.size[1] = std::max(h, 130.0f);
}

void ChildNotify(FrameId box, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case DLG_MSG_CHILD_TEXT:
        if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK) DlgMsgNotify(box, DLG_MSG_NOTIFY_LINK, notify.data);
        break;
    case DLG_MSG_CHILD_CHECK:
        // Sent with FrameNotify and not DlgMsgNotify, because toggling the check box must not
        // close the box.
        if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            FrameNotify(box, DLG_MSG_NOTIFY_CHECK, (void*)(uintptr_t)(notify.notifyId == CTL_BTN_NOTIFY_CHECKED),
                        nullptr);
        break;
    default: {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // Indexed by child code; a zero marks a child whose click is not reported. Code 4 gives
        // DLG_MSG_NOTIFY_BTN_4, and the size test below keeps codes above 6 out of the table.
        static const unsigned kNotify[] = {
            0, 0, DLG_MSG_NOTIFY_BTN_2, 0, DLG_MSG_NOTIFY_BTN_4, DLG_MSG_NOTIFY_BTN_5, DLG_MSG_NOTIFY_BTN_6};
        if (notify.childCode < std::size(kNotify) && kNotify[notify.childCode])
            DlgMsgNotify(box, kNotify[notify.childCode], nullptr);
        break;
    }
    }
}

} // namespace

// Every case ends in break, so FrameDefProc sees each message after the box has done its own part.
unsigned DlgMsgProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId box = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlDefDlgProc;
        *create.style |= FRAME_STYLE_TOPLEVEL;
        break;
    }
    case FRAME_MSG_CREATE: {
        // data points to the create parameter, which is itself a pointer to the record. A null
        // record leaves the text unset.
        const CodedString* const* record = *(const CodedString* const* const*)data;
        Create(box, hdr.style, record ? *record : nullptr);
        break;
    }
    case FRAME_MSG_CREATED: PushSkin(box); break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(box, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Layout(box, layout.width, layout.height);
        break;
    }
    case FRAME_MSG_MEASURE: Measure(box, hdr.style, *(const FrameMsgMeasure*)data); break;
    case FRAME_MSG_EX + 1:
        if (!result) FATAL("isChecked");
        // The style stands for the check box's existence: asking a box created without one is
        // fatal, as is a null result.
        if (!FrameTestStyles(box, DLG_MSG_STYLE_BTN_CHECK)) FATAL("FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
        *(unsigned*)result = CtlBtnGetChecked(FrameGetChild(box, DLG_MSG_CHILD_CHECK)) > 0;
        break;
    case MSG_SET_TEXT:
        if (FrameId view = FrameGetChild(box, DLG_MSG_CHILD_TEXT))
            CtlTextMlSetCodedText(view, (const CodedString*)data);
        FrameInvalidate(box);
        break;
    // The caption messages share DlgMsgSetButtonText, so one for a button the box was not created
    // with does nothing.
    case FRAME_MSG_EX + 3: DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_2, (const CodedString*)data); break;
    case FRAME_MSG_EX + 4:
        if (!FrameTestStyles(box, DLG_MSG_STYLE_BTN_CHECK)) FATAL("FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)");
        // The value travels in the data pointer itself, not in memory behind it.
        CtlSendValue85(FrameGetChild(box, DLG_MSG_CHILD_CHECK), (unsigned)(uintptr_t)data);
        break;
    case FRAME_MSG_EX + 5: DlgMsgSetButtonText(box, DLG_MSG_CHILD_CHECK, (const CodedString*)data); break;
    case FRAME_MSG_EX + 6: DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, (const CodedString*)data); break;
    case FRAME_MSG_EX + 7: DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, (const CodedString*)data); break;
    case FRAME_MSG_EX + 8: DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, (const CodedString*)data); break;
    case MSG_SET_ICON:
        // A box created without an icon style has no such child, and the image is then ignored.
        if (FrameId icon = FrameGetChild(box, DLG_MSG_CHILD_ICON))
            FrameSendMsg(icon, CTL_IMG_MSG_SET_IMAGE, data, nullptr);
        FrameInvalidate(box);
        break;
    }
    return FrameDefProc(header, data, result);
}

void DlgMsgSetButtonText(FrameId box, unsigned childCode, const CodedString* text) {
    FrameId child = FrameGetChild(box, childCode);
    if (!child) return;
    CtlBtnSetCodedText(child, text);
    FrameInvalidate(box);
}

void DlgMsgNotify(FrameId box, unsigned notifyId, void* data) {
    FrameNotify(box, notifyId, data, nullptr);
    // Validity is tested before the style, since the parent's handler may already have destroyed
    // the box. The box can be gone when this returns.
    if (FrameIsValid(box) && !FrameTestStyles(box, DLG_MSG_STYLE_KEEP_OPEN)) FrameDestroy(box);
}

void DlgMsgSetImageList(HFrameImageList imageList) {
    if (!imageList) FATAL("imageList");
    HFrameImageList previous = s_iconList;
    // The new reference is taken before the old one is closed, so setting the same list again
    // cannot release it in between. Boxes already open keep their icons.
    s_iconList = (HFrameImageList)HandleDuplicate(imageList);
    // Only the first list registers the quit handler; EventRegister accepts duplicates, so
    // registering on each call would run it several times.
    if (previous)
        HandleClose(previous);
    else
        EventRegister(EVENT_QUIT, ReleaseIcons, 0);
}

void DlgMsgSetIcon(FrameId box, const CtlImgDesc* image) {
    FrameSendMsg(box, MSG_SET_ICON, (void*)image, nullptr);
}
