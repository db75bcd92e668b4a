/*
 * Implements hint boxes, group headers, texts that fade with the mouse, and drop menus. A press on
 * a menu's button makes the menu create an empty list and send its owner the opened notification,
 * and the owner then adds entries by message. Releasing the mouse on an entry notifies the list,
 * which passes it to the menu; the menu destroys the list and reports the entry's user value as
 * chosen. Whether the list child exists is what makes a menu open, and the button's own open bit
 * is kept in step by messages.
 */
#include "Ui/Controls/UiCtlHint.h"

#include <algorithm>
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSkinLocal.h"

namespace {

// The code the hit test returns for the close square; the hint compares the hovered and pressed
// areas against it.
constexpr unsigned AREA_CLOSE = 2;
constexpr unsigned GAMEPAD_FLAGS = 48;

// Hint boxes.

struct HintArt {
    // Each list holds two images, 0 at rest and 1 hot. They belong to the hint class, from its
    // init to its term.
    HFrameImageList closeStandard, closeSecond, closeWarning;
};
HintArt s_hint;

HFrameImageList CloseList(uint32_t art) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {16, 16}, {32, 16}, path, 2);
}

// The close button's square at the top right of a w x h box.
MathRect CloseSquare(float w, float h) {
    // y grows upwards. A 200 x 100 box gives {182, 74, 198, 90}: 16 on a side, 2 from the right
    // edge and 10 from the top. Drawing and hit test both use it and so agree.
    return {w - 18, h - 26, w - 2, h - 10};
}

// Bit 2 of the invalid mask redraws the border in layer 1, bit 4 the close button in layer 2.
// UI_CTL_HINT_WARNING wins when both warning flags are set, in the border and the button alike.
void HintLayers(const FrameMsgHdr& hdr, const FrameMsgBuildLayers& build) {
    FrameId frameId = hdr.frameId;
    unsigned flags = hdr.classFlags;
    const MathRect& box = build.frame;
    if (build.invalid & 2) {
        uint32_t art = flags & UI_CTL_HINT_WARNING ? 151819 : flags & UI_CTL_HINT_WARNING_2 ? 344369 : 151817;
        IUiCtlSkin::AddBorder(frameId, box, art, {32, 32}, 7, 1);
    }
    if (build.invalid & 4 && flags & UI_CTL_HINT_CLOSE) {
        HFrameImageList list = flags & UI_CTL_HINT_WARNING     ? s_hint.closeWarning
                               : flags & UI_CTL_HINT_WARNING_2 ? s_hint.closeSecond
                                                               : s_hint.closeStandard;
        // CloseSquare works from the size alone, so the frame's origin is added afterwards: with
        // an origin of {5, 7}, a left edge of 182 becomes 187 and a bottom of 74 becomes 81.
        MathRect square = CloseSquare(box.x1 - box.x0, box.y1 - box.y0);
        MathRect rect = {square.x0 + box.x0, square.y0 + box.y0, square.x1 + box.x0, square.y1 + box.y0};
        bool hot = (uintptr_t)*hdr.param != 0; // the close area hovered or pressed
        FrameAddImage(frameId, &rect, list, hot ? 1 : 0, 2, nullptr);
    }
}

// Group headers.

enum : unsigned {
    HEADER_CHILD_OPEN = 0,
    HEADER_CHILD_NAME = 1,
};
constexpr unsigned HEADER_WIDTH = 200, HEADER_BUTTON = 16, HEADER_NAME_X = 20;
constexpr unsigned HEADER_PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT;
constexpr FrameFormControl kHeaderForm[] = {
    {HEADER_CHILD_OPEN, 0, 0, HEADER_BUTTON, HEADER_BUTTON, HEADER_PLACED | FORM_CTL_VCENTER, 0, 0},
    {HEADER_CHILD_NAME, HEADER_NAME_X, 0, HEADER_WIDTH - HEADER_NAME_X, HEADER_BUTTON,
     HEADER_PLACED | FORM_CTL_RIGHT | FORM_CTL_TOP | FORM_CTL_BOTTOM, 0, 0},
};

// Holds no open state of its own: the checked state of the button child is the group's state, and
// messages, clicks and notifications all go through that button.
class CGroupHeader : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        FrameId frameId = m_frameId;
        uintptr_t name = *(const uintptr_t*)data;
        FrameCreate(frameId, 0, HEADER_CHILD_OPEN, UiCtlBtnExpandProc, 0, u"CheckOpen");
        FrameId text = FrameCreate(frameId, 0xA0000, HEADER_CHILD_NAME, CtlTextBtnProc, name, u"TxtName");
        const uint32_t color = 0xFFFFEAB8, hover = 0xFFFFF5DF;
        const unsigned style = 16;
        FrameSendMsg(text, CTL_TEXT_BTN_MSG_SET_COLOR, (void*)&color, nullptr);
        FrameSendMsg(text, CTL_TEXT_BTN_MSG_SET_HOVER_COLOR, (void*)&hover, nullptr);
        FrameSendMsg(text, CTL_TEXT_BTN_MSG_SET_TEXT_STYLE, (void*)&style, nullptr);
        FrameSetTextStyle(frameId, 8);
        if (FrameTestStyles(frameId, UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE)) FrameSetMouseFlags(text, 0, ~0u);
        // The form file's layout when it has one; else the button at the left, the name filling the rest.
        FrameRegisterForm(frameId, u"UiCtlGroupHeader", HEADER_WIDTH, HEADER_BUTTON, std::size(kHeaderForm),
                          kHeaderForm);
        // A fixed header hides the button and disables the name, so the user cannot toggle it. The
        // button still exists, and the open messages still reach it.
        if (!FrameTestStyles(frameId, UI_CTL_GROUP_HEADER_STYLE_FIXED)) {
            FrameGamepadSetFlags(frameId, GAMEPAD_FLAGS, 0);
        } else {
            FrameShow(Child(HEADER_CHILD_OPEN), 0);
            FrameEnable(text, 0);
        }
    }
    // Turns the children's notifications into the header's own. The button's checked and unchecked
    // become one open notification carrying 1 or 0, and a name text notification is passed on with
    // its data.
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == HEADER_CHILD_OPEN) {
            if (notify.notifyId == CTL_BTN_NOTIFY_CHECKED || notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
                FrameNotify(m_frameId, UI_CTL_GROUP_HEADER_NOTIFY_OPEN,
                            (void*)(uintptr_t)(notify.notifyId == CTL_BTN_NOTIFY_CHECKED), nullptr);
        } else if (notify.childCode == HEADER_CHILD_NAME) {
            if (notify.notifyId == CTL_TEXT_BTN_NOTIFY_TEXT)
                FrameNotify(m_frameId, UI_CTL_GROUP_HEADER_NOTIFY_NAME, notify.data, nullptr);
            // A press on the name toggles the group.
            if (notify.notifyId == FRAME_NOTIFY_CHILD_MOUSE_DOWN && ((const FrameMouseMsg*)notify.data)->button == 0)
                CtlBtnClick(Child(HEADER_CHILD_OPEN));
        }
    }
    // As tall as the button or the name, whichever is taller: a parent stacking its categories measures its
    // headers.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = std::max((float)HEADER_BUTTON, FrameGetPreferredSize(Child(HEADER_CHILD_NAME)).y);
    }
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
};

// Returns 1 when the message was one of the header's own, which ends its handling. The range test
// needs the message numbers from IS_OPEN to SET_NAME to stay contiguous, and it spares other
// messages the child lookups.
unsigned GroupHeaderMsg(const FrameMsgHdr& hdr, void* data) {
    if (hdr.msgId < UI_CTL_GROUP_HEADER_MSG_IS_OPEN || hdr.msgId > UI_CTL_GROUP_HEADER_MSG_SET_NAME) return 0;
    FrameId open = FrameGetChild(hdr.frameId, HEADER_CHILD_OPEN);
    FrameId name = FrameGetChild(hdr.frameId, HEADER_CHILD_NAME);
    switch (hdr.msgId) {
    case UI_CTL_GROUP_HEADER_MSG_IS_OPEN:
        if (!data) FATAL("isOpen");
        *(uint32_t*)data = CtlBtnGetChecked(open) ? 1 : 0;
        return 1;
    case UI_CTL_GROUP_HEADER_MSG_GET_NAME: {
        if (!data) FATAL("decodedName");
        TArray<char16_t>& text = *(TArray<char16_t>*)data;
        unsigned length = 0;
        FrameSendMsg(name, CTL_TEXT_BTN_MSG_GET_LENGTH, nullptr, &length);
        // One element more than the text for the terminating null: a name of 5 characters gives a
        // count of 6.
        text.SetCount(length + 1);
        CtlTextBtnGetText(name, text.Ptr(), length + 1);
        return 1;
    }
    case UI_CTL_GROUP_HEADER_MSG_OPEN: CtlSendValue85(open, (unsigned)(uintptr_t)data); return 1;
    case UI_CTL_GROUP_HEADER_MSG_SET_NAME:
        if (!data) FATAL("codedName");
        CtlTextBtnSetCodedText(name, (const CodedString*)data);
        return 1;
    }
    return 0;
}

// Shy texts: the slot holds the watched sibling's code plus one (0: none).

bool Over(FrameId sibling, FrameId mouseOver) {
    // The mouse counts as over the sibling when it is over a frame inside it. A zero id on either
    // side gives false.
    return sibling && mouseOver && (mouseOver == sibling || FrameContains(sibling, mouseOver));
}

// Fades only when the mouse enters or leaves the sibling. Moving between frames inside it leaves
// both flags true and starts nothing.
void ShyFade(FrameId frameId, bool wasOver, bool isOver) {
    if (isOver && !wasOver) FrameFadeOpacity(frameId, 1.0f, 0.2f, 0.2f, 0);
    if (!isOver && wasOver) FrameFadeOpacity(frameId, 0.2f, 1.0f, 0.6f, 0);
}

// Slot 0 means no sibling, and the plus one lets child code 0 be watched as slot 1. The sibling is
// looked up on each call, so no frame id is kept that could go stale.
FrameId ShySibling(const FrameMsgHdr& hdr, uintptr_t slot) {
    if (!slot) return 0;
    FrameId parent = FrameGetParent(hdr.frameId);
    if (!parent) FATAL("parentFrameId");
    return FrameGetChild(parent, (unsigned)(slot - 1));
}

// Drop-menu buttons.

enum : unsigned {
    BTN_HIGHLIGHT = 0x1,
    BTN_OPEN = 0x2,
};
// The content elements the button asks for while drawing. UiCtlDropMenuArtDraw switches on the
// same values, so the two must stay in step.
enum : unsigned {
    ELEMENT_OPEN_BACK = 1,
    ELEMENT_CLOSED_BACK = 2,
    ELEMENT_HIGHLIGHT = 3,
    ELEMENT_OPEN_FACE = 4,
    ELEMENT_CLOSED_FACE = 5,
};

// Draws nothing itself: it requests content elements by state, and the class built on it supplies
// the art. Its open bit is only the look; the list belongs to the menu.
class CDropMenuBtn : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // With this style the button takes no mouse input and, when its layers are built, gets no
        // background.
        if (FrameTestStyles(m_frameId, 0x1000))
            FrameSetMouseFlags(m_frameId, 0, ~0u);
        else
            FrameGamepadSetFlags(m_frameId, GAMEPAD_FLAGS, 0);
        // The creation data holds a pointer to the first value, not the value; null leaves it at
        // 0.
        if (const uintptr_t* param = *(const uintptr_t* const*)data) m_value = *param;
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        bool open = m_state & BTN_OPEN;
        if (build.invalid & 1 && !FrameTestStyles(m_frameId, 0x1000))
            FrameBuildContent(m_frameId, open ? ELEMENT_OPEN_BACK : ELEMENT_CLOSED_BACK, 0, &build.client, 0, nullptr);
        if (build.invalid & 2)
            FrameBuildContent(m_frameId, open ? ELEMENT_OPEN_FACE : ELEMENT_CLOSED_FACE, m_value, &build.client, 1,
                              nullptr);
        // An open button shows no highlight, whatever the mouse does.
        if (build.invalid & 4 && !open && (m_state & BTN_HIGHLIGHT || FrameGetMouseOver() == m_frameId))
            FrameBuildContent(m_frameId, ELEMENT_HIGHLIGHT, 0, &build.client, 2, nullptr);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != 0 || !mouse.value) return;
        // The bit changes before the notification goes out, and the notification follows the new
        // state. The menu may send an OPEN message with 0 from inside that notification, and this
        // order lets its answer stand.
        SetBit(BTN_OPEN, !(m_state & BTN_OPEN));
        FrameNotify(m_frameId,
                    m_state & BTN_OPEN ? UI_CTL_DROP_MENU_BTN_NOTIFY_OPENED : UI_CTL_DROP_MENU_BTN_NOTIFY_CLOSED, data,
                    nullptr);
    }
    void OnFrameMouseHover(void* data) override { SetBit(BTN_HIGHLIGHT, (uintptr_t)data != 0); }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A square no larger than 24 that fits the room offered: 30 x 18 gives 18 x 18.
        float side = std::min({measure.width, measure.height, 24.0f});
        measure.size[0] = measure.size[1] = side;
    }

    // Sends no notification, so the menu can correct the open bit without setting off another
    // round of opening or closing.
    void SetBit(unsigned bit, bool on) {
        unsigned state = on ? m_state | bit : m_state & ~bit;
        if (state == m_state) return;
        m_state = state;
        FrameInvalidate(m_frameId);
    }
    void SetValue(uintptr_t value) {
        if (value == m_value) return;
        m_value = value;
        FrameInvalidate(m_frameId);
    }

private:
    unsigned m_state = 0;
    uintptr_t m_value = 0;
};

// Drop menus.

enum : unsigned {
    MENU_CHILD_BUTTON = 0,
};
// The button's user data while the list has just closed on this press.
constexpr uintptr_t JUST_CLOSED = 1;

FrameId MenuButton(FrameId menu) {
    return FrameGetChild(menu, MENU_CHILD_BUTTON);
}

// For calls that need an open menu: without a list the program stops, naming the failed check.
FrameId MenuList(FrameId menu, const char* what) {
    FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
    if (!list) FATAL(what);
    return list;
}

// Runs after the button has already turned itself open. If the same press has just closed the
// list, the button is put back to closed and no list is made. Otherwise there must be no list yet,
// and an empty one is created and anchored to the menu.
void MenuOpened(FrameId menu, const FrameMouseMsg* press) {
    FrameId button = MenuButton(menu);
    if (FrameGetUserData(button) == JUST_CLOSED) {
        FrameSendMsg(button, UI_CTL_DROP_MENU_BTN_MSG_OPEN, (void*)0, nullptr);
        return;
    }
    if (FrameGetChild(menu, CTL_LIST_ENTRIES)) FATAL("!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    FrameId list = FrameCreate(menu, 0x4028, CTL_LIST_ENTRIES, CtlFrameListProc, 0, nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    FrameSetRectAnchored(list, {0, 0}, {0, 0}, 18);
    // The list exists but is empty here; this is the owner's cue to add the entries.
    FrameNotify(menu, UI_CTL_DROP_MENU_NOTIFY_OPENED, nullptr, nullptr);
    if (press && press->flags & 2) { // from the gamepad pointer
        FrameGamepadSetFlags(list, 8, 0);
        FrameGamepadRegister(list);
    }
}

// The user value is kept on the item's frame, where MenuChildNotify reads it back when the item is
// chosen. A disabled entry is still listed, but its release is ignored.
void MenuAdd(FrameId menu, const UiCtlDropMenuEntry* entry, bool enabled) {
    FrameId list = MenuList(menu, "listFrame");
    FrameId item = CtlFrameListAddItem(list, 0, 0, UiCtlDropMenuEntryProc, (uintptr_t)entry);
    FrameSetUserData(item, entry->userValue);
    if (!enabled) FrameEnable(item, 0);
}

// The button and the list can each close the menu. A press on the open button destroys the list
// from here; a list that goes for another reason reports its destruction, and the button is then
// set to closed.
void MenuChildNotify(FrameId menu, const FrameMsgNotify& notify) {
    if (notify.childCode == MENU_CHILD_BUTTON) {
        if (notify.notifyId == UI_CTL_DROP_MENU_BTN_NOTIFY_OPENED) MenuOpened(menu, (const FrameMouseMsg*)notify.data);
        if (notify.notifyId == UI_CTL_DROP_MENU_BTN_NOTIFY_CLOSED) {
            if (FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES)) FrameDestroy(list);
        }
        return;
    }
    if (notify.childCode != CTL_LIST_ENTRIES) return;
    if (notify.notifyId == FRAME_NOTIFY_CHILD_DESTROYING) {
        // The press that closed the list must not open it again, and the button shows it closed.
        FrameId button = MenuButton(menu);
        FrameSetUserData(button, JUST_CLOSED);
        FrameSendMsg(button, UI_CTL_DROP_MENU_BTN_MSG_OPEN, (void*)0, nullptr);
        // The mark has to last only as long as the current press is being handled; the next tick
        // clears it.
        FrameRegisterMsg(menu, FRAME_MSG_TICK);
        return;
    }
    if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
        const FrameMsgNotify& item = *(const FrameMsgNotify*)notify.data;
        if (item.notifyId != FRAME_NOTIFY_EX) return;
        // The value is read before the list is destroyed, since the item goes with it. The owner
        // hears of the choice once the list has been told to go.
        uintptr_t value = FrameGetUserData(item.childId);
        FrameDestroy(notify.childId);
        FrameNotify(menu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN, (void*)value, nullptr);
    }
}

// Drop-menu entries.

enum : unsigned {
    ENTRY_CHILD_ICON = 0,
    ENTRY_CHILD_TEXT = 1,
};

// Disabled wins over hovered, so a disabled entry under the mouse keeps the disabled colour and
// its icon stays unlit. Either child may be missing.
void EntryUpdate(FrameId entry) {
    bool enabled = FrameIsEnabled(entry);
    bool over = FrameGetMouseOver() == entry;
    uint32_t color = !enabled ? UI_CTL_COLOR_DISABLED : over ? UI_CTL_COLOR_SELECTED : UI_CTL_COLOR_TEXT;
    if (FrameId text = FrameGetChild(entry, ENTRY_CHILD_TEXT))
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    if (FrameId icon = FrameGetChild(entry, ENTRY_CHILD_ICON))
        FrameSendMsg(icon, FRAME_MSG_EX, (void*)(uintptr_t)(enabled && over), nullptr);
    FrameInvalidate(entry);
}

// The icon at the left, then the text in the rest; with a size the frames are only measured.
void EntryArrange(FrameId entry, MathRect margins, Vec2* size) {
    // margins is a copy that shrinks at each step, leaving the next child the remaining room.
    // Measuring and placing take the same steps, so that the measured size fits the layout.
    // Without an icon the gap of 4 is left out too.
    FrameMarginsInset(2, LEFT | RIGHT, &margins);
    if (FrameId icon = FrameGetChild(entry, ENTRY_CHILD_ICON)) {
        if (size)
            FrameMarginsOccupy(icon, CENTER | LEFT | STACK_H, &margins, size, nullptr);
        else
            FrameSetMargins(icon, CENTER | LEFT | STACK_H, &margins, nullptr);
        if (size)
            FrameMarginsInsetOccupy(4, LEFT, &margins, size);
        else
            FrameMarginsInset(4, LEFT, &margins);
    }
    if (FrameId text = FrameGetChild(entry, ENTRY_CHILD_TEXT)) {
        // Measured, the text takes its own size: filling would take all the room offered.
        if (size)
            FrameMarginsOccupy(text, LEFT | BOTTOM | STACK_H, &margins, size, nullptr);
        else
            FrameSetMargins(text, FILL_H | FILL_V, &margins, nullptr);
    }
}

} // namespace

unsigned UiCtlHintProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    unsigned flags = hdr.classFlags;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT:
        if (s_hint.closeStandard) FATAL("!s_closeStandardImgList");
        if (s_hint.closeWarning) FATAL("!s_closeWarningImgList");
        // The second and third lists come from the same art but are separate handles, each closed
        // on its own at class term.
        s_hint = {CloseList(151818), CloseList(151820), CloseList(151820)};
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_hint.closeStandard);
        HandleCloseSafe(s_hint.closeSecond);
        HandleCloseSafe(s_hint.closeWarning);
        s_hint = {};
        break;
    case FRAME_MSG_BUILD_LAYERS: HintLayers(hdr, *(const FrameMsgBuildLayers*)data); break;
    // With a close button the top padding is 26, the distance from the top edge down to the lower
    // edge of CloseSquare, so the content starts beneath the button.
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {10, 12, 10, flags & UI_CTL_HINT_CLOSE ? 26.0f : 12.0f}; return 0;
    case FRAME_MSG_HIT_TEST_FRAME: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        if (flags & UI_CTL_HINT_CLOSE && MathRectContainsPoint(CloseSquare(hit.width, hit.height), hit.x, hit.y)) {
            *hit.code = AREA_CLOSE;
            return 0;
        }
        break;
    }
    case FRAME_MSG_NONCLIENT_ELEMENTS: {
        const uint32_t* words = (const uint32_t*)data;
        // Other changes leave the hot flag as it is. The parameter word holds that flag, and only
        // the layer with the close button is redrawn.
        if (!(words[1] & 4)) break;
        *hdr.param = (void*)(uintptr_t)(words[2] == AREA_CLOSE || words[3] == AREA_CLOSE);
        FrameInvalidateLayers(frameId, 4);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlGroupHeaderProc(const FrameMsgHdr* header, void* data, void* result) {
    // The header's own messages are answered here and do not reach the instance.
    if (GroupHeaderMsg(*header, data)) return 0;
    return UiCtlInstanceProc<CGroupHeader>(header, data, result);
}

unsigned UiCtlTextShyProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_CREATE: FrameRegisterMsg(frameId, FRAME_MSG_MOUSE_OVER_CHANGED); break;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        FrameId sibling = ShySibling(hdr, (uintptr_t)*hdr.param);
        if (!sibling) break;
        const FrameId* frames = (const FrameId*)data; // {new, previous}
        ShyFade(frameId, Over(sibling, frames[1]), Over(sibling, frames[0]));
        break;
    }
    case UI_CTL_TEXT_SHY_MSG_SET_SIBLING: {
        FrameId mouseOver = FrameGetMouseOver();
        FrameId before = ShySibling(hdr, (uintptr_t)*hdr.param);
        uintptr_t slot = (uintptr_t)(unsigned)(uintptr_t)data + 1;
        FrameId after = ShySibling(hdr, slot);
        // Both siblings are tested against the present mouse position, so a text whose new sibling
        // is already under the mouse fades at once and not at the next mouse move.
        ShyFade(frameId, Over(before, mouseOver), Over(after, mouseOver));
        *hdr.param = (void*)slot;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlDropMenuBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case UI_CTL_DROP_MENU_BTN_MSG_HIGHLIGHT:
        static_cast<CDropMenuBtn*>(UiCtlInstanceGet(hdr))->SetBit(BTN_HIGHLIGHT, data != nullptr);
        return 0;
    case UI_CTL_DROP_MENU_BTN_MSG_VALUE:
        static_cast<CDropMenuBtn*>(UiCtlInstanceGet(hdr))->SetValue((uintptr_t)data);
        return 0;
    // Changes the look only; opening the list is left to the menu.
    case UI_CTL_DROP_MENU_BTN_MSG_OPEN:
        static_cast<CDropMenuBtn*>(UiCtlInstanceGet(hdr))->SetBit(BTN_OPEN, data != nullptr);
        return 0;
    }
    return UiCtlInstanceProc<CDropMenuBtn>(header, data, result);
}

// Keeps no instance: the list child tells whether the menu is open, and the button's user data
// carries the JUST_CLOSED mark. Adding entries or separators needs an open menu, while clearing a
// closed one does nothing.
unsigned UiCtlDropMenuProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId menu = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const UiCtlDropMenuCreate* create = *(const UiCtlDropMenuCreate* const*)data;
        if (!create) FATAL("msg.createParam");
        FrameCreate(menu, 128, MENU_CHILD_BUTTON, create->proc, create->createParam, nullptr);
        break;
    }
    // A menu being disabled closes its list first, so no entry can be chosen from it afterwards.
    case FRAME_MSG_ENABLE: {
        bool enabled = data != nullptr;
        if (!enabled) {
            if (FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES)) FrameDestroy(list);
        }
        FrameEnable(MenuButton(menu), enabled);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: MenuChildNotify(menu, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_TICK:
        // Runs once per closing: it clears the mark and stops the ticks.
        FrameSetUserData(MenuButton(menu), 0);
        FrameUnregisterMsg(menu, FRAME_MSG_TICK);
        break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The menu is as large as its button; the list does not count.
        Vec2 size = FrameGetPreferredSizeWithin(MenuButton(menu), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_ADD:
    case UI_CTL_DROP_MENU_MSG_ADD_DISABLED:
        MenuAdd(menu, (const UiCtlDropMenuEntry*)data, hdr.msgId == UI_CTL_DROP_MENU_MSG_ADD);
        return 0;
    // The data may name another frame procedure for the separator; null takes the usual one.
    case UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR:
        CtlFrameListAddItem(MenuList(menu, "listFrame"), 0, 0, data ? (FrameProc)data : UiCtlSeparatorProc, 0);
        return 0;
    case UI_CTL_DROP_MENU_MSG_GET_BUTTON: {
        FrameId button = MenuButton(menu);
        if (!button) FATAL("buttonFrameId");
        *(uint32_t*)data = button;
        return 0;
    }
    // Refills an open list; a closed menu has none to fill.
    case UI_CTL_DROP_MENU_MSG_CLEAR: {
        FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
        if (!list) return 0;
        CtlBtnClick(list); // destroys every item
        // The same notification as on opening, so the owner's filling code runs again.
        FrameNotify(menu, UI_CTL_DROP_MENU_NOTIFY_OPENED, nullptr, nullptr);
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_SET_VALUE:
        FrameSendMsg(MenuButton(menu), UI_CTL_DROP_MENU_BTN_MSG_VALUE, data, nullptr);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlDropMenuEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId entry = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const UiCtlDropMenuEntry* create = *(const UiCtlDropMenuEntry* const*)data;
        if (!create) FATAL("msg.createParam");
        if (create->iconProc)
            FrameCreate(entry, 0x1300, ENTRY_CHILD_ICON, create->iconProc, create->iconCreateParam, nullptr);
        if (create->text) {
            FrameId text = FrameCreate(entry, 0xA0200, ENTRY_CHILD_TEXT, CtlTextProc, (uintptr_t)create->text, nullptr);
            CtlSendValue89(text, 64);
        }
        FrameGamepadSetFlags(entry, GAMEPAD_FLAGS, 0);
        // Comes after the children are created, so that the first colours reach them.
        EntryUpdate(entry);
        break;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER: {
        // The base handles the change first, because EntryUpdate reads the enabled and mouse-over
        // state back from the frame.
        unsigned answer = FrameDefProc(header, data, result);
        EntryUpdate(entry);
        return answer;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) UiArtDrawHighlight(entry, &build.frame, false, FrameGetMouseOver() == entry, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 2, 0, 2}; return 0;
    case FRAME_MSG_MOUSE_UP: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // An entry is chosen on release of the left button, and only if it and the frames above it
        // are enabled.
        if (mouse.button == 0 && mouse.value && FrameIsEnabledInTree(entry))
            FrameNotify(entry, FRAME_NOTIFY_EX, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        EntryArrange(entry, {0, 0, layout.width, layout.height}, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 size = {0, 0};
        EntryArrange(entry, {0, 0, measure.width, measure.height}, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

namespace {

HFrameImageList ArtList(GrFormat format, uint32_t texOp, uint32_t texOpFlags, ImgDims image, ImgDims art,
                        uint32_t fileId, unsigned count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(format, texOp, texOpFlags, image, art, path, count);
}

// A missing list stops the program when it is drawn, not when it is loaded.
HFrameImageList Need(HFrameImageList list) {
    if (!list) FATAL("imageList");
    return list;
}

} // namespace

// The structure is overwritten, so it must not already own lists. iconCount counts single images,
// two for each pair: 6 images serve pairs 0 to 2. The caller owns the result until
// UiCtlDropMenuArtRelease.
void UiCtlDropMenuArtCreate(UiCtlDropMenuArt* art, uint32_t backgroundFile, uint32_t iconFile, GrFormat iconFormat,
                            unsigned iconCount) {
    constexpr uint32_t HIGHLIGHT_ART = 152636;
    *art = {ArtList(GR_FORMAT_DXT3, 7, 18, {24, 24}, {64, 32}, backgroundFile, 2),
            ArtList(iconFormat, 7, 18, {24, 24}, {128, 64}, iconFile, iconCount),
            ArtList(GR_FORMAT_DXTL, 14, 0x100000, {32, 32}, {32, 32}, HIGHLIGHT_ART, 1)};
}

void UiCtlDropMenuArtRelease(UiCtlDropMenuArt* art) {
    HandleCloseSafe(art->backgrounds);
    HandleCloseSafe(art->icons);
    HandleCloseSafe(art->highlight);
    *art = {};
}

void UiCtlDropMenuArtDraw(const UiCtlDropMenuArt& art, FrameId frameId, const FrameMsgBuildContent& content, int pair) {
    HGrModel* out = (HGrModel*)content.data;
    switch (content.element) {
    case ELEMENT_OPEN_BACK: FrameAddImage(frameId, &content.rect, Need(art.backgrounds), 1, content.layer, out); break;
    case ELEMENT_CLOSED_BACK:
        FrameAddImage(frameId, &content.rect, Need(art.backgrounds), 0, content.layer, out);
        break;
    case ELEMENT_HIGHLIGHT: FrameAddImage(frameId, &content.rect, Need(art.highlight), 0, content.layer, out); break;
    case ELEMENT_OPEN_FACE:
    case ELEMENT_CLOSED_FACE: {
        // A negative pair means a button without an icon.
        if (pair < 0) break;
        // Each pair is the closed image followed by the open one: pair 2 uses image 4 closed and 5
        // open.
        unsigned index = 2 * (unsigned)pair + (content.element == ELEMENT_OPEN_FACE ? 1 : 0);
        FrameAddImage(frameId, &content.rect, Need(art.icons), index, content.layer, out);
        break;
    }
    }
}
