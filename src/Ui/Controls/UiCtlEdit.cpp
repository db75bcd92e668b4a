/*
 * Skins edit boxes and the small controls beside them by answering some frame messages and handing
 * the rest to the class below. UiCtlEditBoxProc carries the shared look and is pushed onto both
 * edit classes as they are created; its materials and marker images live in s_edit from class init
 * to class term. SmallBtn backs both the plain small button and the page buttons built on it. The
 * hide-interface box links input events, a timer and per-frame updates through the single instance
 * in s_hideUi.
 */
#include "Ui/Controls/UiCtlEdit.h"

#include <new>
#include <utility>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSkinLocal.h"

using namespace IUiCtlSkin;

namespace {

constexpr unsigned LAYER_BACK = 0;
constexpr unsigned LAYER_CHECK = 4;
constexpr unsigned LAYER_TEXT = 6;
constexpr uint32_t EDIT_MATERIAL_FLAGS = 0x20003E0;
constexpr TextStringId TEXT_CAPS_LOCK = 42;

// Shared between frames, not owned by one. caret, selection and status follow the class init and
// term of UiCtlEditBoxProc; expand follows those of UiCtlBtnExpandProc.
struct EditArt {
    HGrMaterial caret, selection;
    HFrameImageList status, expand;
};
EditArt s_edit;

// EditArtRelease must run before this can run again, or the check on the caret stops the program.
// The status list holds 24 images, so an index from UiCtlEditImeMarker has to stay within 0 to 23.
void EditArtCreate() {
    if (s_edit.caret) FATAL("!s_editCaretMaterial");
    static const uint32_t caret = 0xFFF0F0F0, selection = 0x60A096DC;
    s_edit.caret = GrMaterialCreateSolid(&caret, EDIT_MATERIAL_FLAGS, 0);
    s_edit.selection = GrMaterialCreateSolid(&selection, EDIT_MATERIAL_FLAGS, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(8959, path);
    s_edit.status = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 0, {17, 17}, {128, 128}, path, 24);
}

// Leaves expand alone, which another class closes. The handles go back to null so that the next
// EditArtCreate passes its check.
void EditArtRelease() {
    if (s_edit.caret) HandleClose(s_edit.caret);
    if (s_edit.selection) HandleClose(s_edit.selection);
    if (s_edit.status) HandleClose(s_edit.status);
    s_edit.caret = s_edit.selection = nullptr;
    s_edit.status = nullptr;
}

// Returns true when the element is dealt with, even if nothing was drawn; false lets
// UiCtlEditBoxProc pass it on to the base.
bool EditContent(FrameId frameId, const FrameMsgBuildContent& build) {
    HGrModel* out = (HGrModel*)build.data;
    switch (build.element) {
    case CTL_EDIT_BACKGROUND: {
        // A read-only box keeps the unfocused border even while it has the focus.
        bool focused = FrameHasFocus(frameId) && !CtlEditIsReadOnly(frameId);
        AddBorder(frameId, build.rect, focused ? 134717 : 134716, {32, 16}, 7, build.layer, out);
        return true;
    }
    case CTL_EDIT_CARET:
    case CTL_EDIT_SELECTION: {
        HGrMaterial material = build.element == CTL_EDIT_CARET ? s_edit.caret : s_edit.selection;
        FrameAddMaterial(frameId, &build.rect, material, {1, 1}, {0, 0}, build.layer, out);
        return true;
    }
    case CTL_EDIT_IME_MARKER: {
        unsigned language = EventGetImeKind();
        // Nothing is drawn without focus or a language that has a marker, yet the element still
        // counts as handled.
        if (!FrameHasFocus(frameId) || !language || language == UI_IME_LANG_NO_MARKER) return true;
        unsigned index = UiCtlEditImeMarker(language, EventGetImeMode());
        FrameAddImage(frameId, &build.rect, s_edit.status, index, build.layer, out);
        return true;
    }
    }
    return false;
}

// The push art of the small buttons; the page buttons pad less.
void SmallPadding(FrameId frameId, float pad, MathRect* padding) {
    *padding = {pad, pad, pad, pad};
    // y grows upwards, so a pushed button shifts its content 2 right and 2 down. Opposite sides
    // change by equal amounts and the size holds: pad 10 gives 12 left, 8 bottom, 8 right and 12
    // top, still 20 each way.
    if (CtlBtnGetPushed(frameId)) *padding = {pad + 2, pad - 2, pad - 2, pad + 2};
}

// Serves two levels of one class chain. Without a label it is the small button over UiCtlBtnProc;
// with one it is a page button over UiCtlSmallBtnProc, and leaves drawing and metrics to that
// level. Padding is answered at the first level reached, so a page button keeps its own pad.
unsigned SmallBtn(const FrameMsgHdr* header, void* data, void* result, float pad, const char16_t* label) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)data)->baseProc = label ? UiCtlSmallBtnProc : UiCtlBtnProc;
        break;
    case FRAME_MSG_CREATE:
        if (!label) break;
        {
            unsigned answer = FrameDefProc(header, data, result);
            CtlBtnSetText(frameId, label);
            return answer;
        }
    case FRAME_MSG_GET_PADDING: SmallPadding(frameId, pad, (MathRect*)result); return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        if (label) break;
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Pushed wins over hovered, and a button at rest gets no border. Returning 0 in each case
        // keeps UiCtlBtnProc from drawing its own face.
        if (build.element == 0) {
            if (CtlBtnGetPushed(frameId))
                AddBorder(frameId, build.rect, 134698, {32, 32}, 7, LAYER_BACK, (HGrModel*)build.data);
            else if (FrameIsMouseOver(frameId))
                AddBorder(frameId, build.rect, 134696, {32, 32}, 7, LAYER_BACK, (HGrModel*)build.data);
            return 0;
        }
        if (build.element == CTL_BTN_ELEMENT_CHECK) {
            if (!CtlBtnGetChecked(frameId)) return 0;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(157942, path);
            FrameAddArt(frameId, &build.rect, path, {64, 64}, {32, 0}, {32, 32}, 7, 0, LAYER_CHECK,
                        (HGrModel*)build.data);
            return 0;
        }
        break;
    }
    case CTL_BTN_MSG_METRICS:
        if (label) break;
        *(CtlBtnMetrics*)result = {32, 32, 8, 0, {0, 0, 0, 0}};
        return 0;
    }
    return FrameDefProc(header, data, result);
}

// The hide-interface box.
constexpr unsigned TIMER_COUNTDOWN_DELAY = 1;
constexpr unsigned BTN_MSG_SET_CHECKED = FRAME_MSG_EX + 1; // checks or unchecks without notifying
constexpr TextStringId TEXT_HIDE_UI = 50513;
constexpr TextStringId TEXT_LITERAL = 8; // shows its text parameter unchanged
constexpr unsigned TEXT_PARAM_TEXT = 7;
const unsigned kHideUiEvents[] = {32, 30, 26, 14, 13};

// State of the live box, allocated when the frame is created and freed when it is destroyed. Both
// the frame's parameter word and s_hideUi point to it, the second because HideUiInput is given no
// frame.
struct HideUi {
    FrameId frameId;
    UiCountdown countdown;
    bool shown;
    bool registered;
};
HideUi* s_hideUi;

void HideUiLabel(HideUi* h, bool counting) {
    const CodedString* label = TextEncodeId(TEXT_HIDE_UI);
    if (counting) {
        static const char16_t space[] = u" ";
        label = TextConcatCoded(TextConcat(label, TEXT_LITERAL, TEXT_PARAM_TEXT, space, 0), h->countdown.Format());
    }
    CtlBtnSetCodedText(h->frameId, label);
}

// Acts on a change only. HideUiInput asks for the interface on every input event, and without the
// early return each one would repeat the cursor and cache calls.
void HideUiShow(HideUi* h, bool show) {
    if (h->shown == show) return;
    h->shown = show;
    FrameSetCacheSuspended(show ? 1 : 0);
    FrameShowCursor(show ? 1 : 0);
}

void HideUiStop(HideUi* h) {
    FrameUnregisterMsg(h->frameId, FRAME_MSG_UPDATE);
    HideUiLabel(h, false);
}

void HideUiInput(const EventHdr*, const void*);

// The flag keeps repeated calls from registering the handler twice or removing it when it is not
// registered.
void HideUiRegister(HideUi* h, bool on) {
    if (h->registered == on) return;
    h->registered = on;
    for (unsigned id : kHideUiEvents) {
        if (on)
            EventRegister(id, HideUiInput, 1);
        else
            EventUnregister(id, HideUiInput);
    }
}

// Each input event undoes whatever stage was reached: it stops the count, shows the interface and
// starts the delay afresh. The handler stays registered while the interface is hidden, which is
// how the next input brings it back.
void HideUiInput(const EventHdr*, const void*) {
    HideUi* h = s_hideUi;
    if (!h) FATAL("ptr");
    HideUiStop(h);
    HideUiShow(h, true);
    // Killing the pending timer first makes the delay run from the latest input.
    FrameKillTimer(h->frameId, TIMER_COUNTDOWN_DELAY);
    FrameSetTimer(h->frameId, TIMER_COUNTDOWN_DELAY, 1.0f);
}

// Checking only starts the delay; the count begins in the timer message. Unchecking leaves a
// pending timer running, and the timer message ignores it because the box is no longer checked.
void HideUiChecked(HideUi* h, bool checked) {
    if (checked) {
        HideUiRegister(h, true);
        FrameKillTimer(h->frameId, TIMER_COUNTDOWN_DELAY);
        FrameSetTimer(h->frameId, TIMER_COUNTDOWN_DELAY, 1.0f);
        return;
    }
    HideUiStop(h);
    HideUiRegister(h, false);
}

// The count starts at -10 and rises. At -3 the label is refreshed if the countdown reports a
// change; once the seconds are no longer negative, counting stops and the interface is hidden.
void HideUiUpdate(HideUi* h, float elapsed) {
    bool changed = false;
    h->countdown.Advance(elapsed, &changed);
    int seconds = h->countdown.GetSeconds();
    if (seconds < 0) {
        if (changed) HideUiLabel(h, true);
        return;
    }
    HideUiStop(h);
    HideUiShow(h, false);
}

} // namespace

const CtlEditAutoCompleteParams g_uiCtlAutoCompleteParams = {
    UiCtlTextSelectableProc, UiCtlAutoCompleteListProc, 1.0f, -1.0f, 0.0f, 0.0f, 100.0f};
const CtlImeCandSkin g_uiCtlImeCandSkin = {UiCtlImeCandPageNextProc,
                                           UiCtlImeCandPagePrevProc,
                                           UiCtlImeCandItemProc,
                                           UiCtlScrollProc,
                                           UiCtlImeCandTextProc,
                                           2.0f,
                                           3.0f,
                                           6.0f,
                                           16.0f,
                                           60.0f,
                                           24.0f};

// Mode 0 gives image 0. A mode with only the low half set gives the language's own number, so
// UI_IME_LANG_CHS with mode 1 is image 3. With the high half set, the sub-mode is added to a base
// for the language: mode 0x20001 gives 2 + 4 = 6 for UI_IME_LANG_CHT and 2 + 15 = 17 for
// UI_IME_LANG_CHS. Another language with a sub-mode stops the program.
unsigned UiCtlEditImeMarker(unsigned language, unsigned mode) {
    if (mode < 0x10000) return mode ? language : 0;
    if (language != UI_IME_LANG_CHT && language != UI_IME_LANG_CHS)
        FATAL("imeLang == IME_LANG_CHT || imeLang == IME_LANG_CHS");
    return (mode >> 16) + (language == UI_IME_LANG_CHT ? 4 : 15);
}

unsigned UiCtlEditProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlEditProc; break;
    case FRAME_MSG_CREATE: FrameAddClass(header->frameId, UiCtlEditBoxProc, 0); break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlEditAutoCompleteProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlEditAutoCompleteProc; break;
    case FRAME_MSG_CREATE: FrameAddClass(header->frameId, UiCtlEditBoxProc, 0); break;
    case CTL_EDIT_AUTOCOMPLETE_MSG_PARAMS: *(CtlEditAutoCompleteParams*)result = g_uiCtlAutoCompleteParams; return 0;
    }
    return FrameDefProc(header, data, result);
}

// Names no base class, because it is added to a frame that already has an edit class below it.
unsigned UiCtlEditBoxProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_INIT: EditArtCreate(); break;
    case FRAME_MSG_CLASS_TERM: EditArtRelease(); break;
    case FRAME_MSG_BUILD_CONTENT:
        if (EditContent(frameId, *(const FrameMsgBuildContent*)data)) return 0;
        break;
    // The text colour depends on the enabled state, so a change has to redraw the box.
    case FRAME_MSG_ENABLE: FrameInvalidate(frameId); break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {6, 3, 6, 3}; return 0;
    case CTL_EDIT_MSG_TEXT: {
        const FrameTextMsg& text = *(const FrameTextMsg*)data;
        FrameAddText(frameId, text.text, text.length, &text.rect, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags, FrameIsEnabled(frameId) ? UI_CTL_COLOR_TEXT : UI_CTL_COLOR_DISABLED, text.params,
                     text.models, LAYER_TEXT);
        return 0;
    }
    // Fills in the answer and still passes the message on, unlike the padding case.
    case CTL_EDIT_MSG_CAPS_NOTICE: *(CtlEditCapsNotice*)result = {TextEncodeId(TEXT_CAPS_LOCK), UiCtlTipProc}; break;
    case CTL_EDIT_MSG_CHILD_PROCS:
        if (!result) FATAL("param");
        *(CtlEditChildProcs*)result = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlAutoCompleteListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    // Above its box the list mirrors its art and swaps its top and bottom padding.
    auto above = [frameId] {
        // Compares the middle of the box, in the list's coordinates, with the middle of the list.
        // For a 20 high box right under a 100 high list, the box's middle maps to y -10, below 50,
        // so the list is above. With the box on top it maps to 110 and the list is below.
        FrameId box = FrameGetParent(frameId);
        Vec2 boxSize = {}, size = {};
        FrameGetRect(box, nullptr, &boxSize, nullptr, nullptr);
        FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
        return FrameMapPoint(box, {0, boxSize.y / 2}, frameId).y < size.y / 2;
    };
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != 0) break;
        MathRect rect = build.rect;
        if (above()) std::swap(rect.y0, rect.y1);
        AddBorder(frameId, rect, 142998, {32, 32}, 7, build.layer, (HGrModel*)build.data);
        return 0;
    }
    // The side facing the box gets 2 and the others 4. The fields run left, bottom, right, top, so
    // the 2 comes second when the list is above.
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = above() ? MathRect{4, 2, 4, 4} : MathRect{4, 4, 4, 2}; return 0;
    }
    return UiCtlViewProc(header, data, result);
}

unsigned UiCtlImeCandProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlImeCandProc; break;
    case FRAME_MSG_CREATE: FrameAddClass(header->frameId, UiCtlBorderProc, UI_CTL_BORDER_BACK_4); break;
    case CTL_IME_CAND_MSG_SKIN: *(CtlImeCandSkin*)result = g_uiCtlImeCandSkin; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlImeReadingProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlImeReadingProc; break;
    case FRAME_MSG_CREATE: FrameAddClass(header->frameId, UiCtlBorderProc, UI_CTL_BORDER_BACK_4); break;
    case FRAME_MSG_BUILD_CONTENT:
        if (((const FrameMsgBuildContent*)data)->element == CTL_IME_READING_BACKGROUND) return 0;
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlImeCandPageNextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return SmallBtn(hdr, data, result, 4, u">");
}

unsigned UiCtlImeCandPagePrevProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return SmallBtn(hdr, data, result, 4, u"<");
}

unsigned UiCtlImeCandItemProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TextSelectable(hdr, data, result, 0x2);
}

unsigned UiCtlImeCandTextProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(header, data, result);
        FrameSendMsg(header->frameId, CTL_TEXT_MSG_SET_FONT_FLAGS, (void*)(uintptr_t)17, nullptr);
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlSmallBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return SmallBtn(hdr, data, result, 10, nullptr);
}

unsigned UiCtlBtnExpandProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= 0x30000;
        break;
    }
    case FRAME_MSG_CLASS_INIT: {
        if (s_edit.expand) FATAL("!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(193142, path);
        s_edit.expand = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 26, {16, 16}, {32, 32}, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        if (!s_edit.expand) FATAL("s_imageList");
        HandleClose(s_edit.expand);
        s_edit.expand = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != 0) break;
        // The images pair up as normal and hovered: 0 and 1 unchecked, 2 and 3 checked. A checked
        // button under the mouse shows 3.
        unsigned index = (CtlBtnGetChecked(hdr.frameId) ? 2 : 0) + (FrameIsMouseOver(hdr.frameId) ? 1 : 0);
        FrameAddImage(hdr.frameId, &build.rect, s_edit.expand, index, build.layer, (HGrModel*)build.data);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 0, 0}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlHideUiProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    HideUi* h = hdr.param ? (HideUi*)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = UiCtlBtnProc;
        *create.style |= CTL_BTN_STYLE_CHECKBOX;
        break;
    }
    case FRAME_MSG_CREATE: {
        // A second box replaces the first. The old one must go before s_hideUi is reassigned,
        // because its destroy case insists that s_hideUi still points to it.
        if (s_hideUi) FrameDestroy(s_hideUi->frameId);
        h = new (ALLOC(sizeof(HideUi))) HideUi{hdr.frameId, {0}, true, false};
        *hdr.param = h;
        s_hideUi = h;
        unsigned answer = FrameDefProc(header, data, result);
        HideUiLabel(h, false);
        return answer;
    }
    case FRAME_MSG_DESTROY:
        if (!h) break;
        // The interface is brought back and the handler removed while h is still valid;
        // HideUiInput stops the program if it runs with s_hideUi null.
        HideUiShow(h, true);
        HideUiRegister(h, false);
        if (s_hideUi != h) FATAL("s_instance == this");
        s_hideUi = nullptr;
        MemFree(h);
        *hdr.param = nullptr;
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (h && notify.notifyId == CTL_BTN_NOTIFY_CHECKED) HideUiChecked(h, true);
        if (h && notify.notifyId == CTL_BTN_NOTIFY_UNCHECKED) HideUiChecked(h, false);
        break;
    }
    // No notification follows this message, so the timer and the input events are switched here
    // before the base handles it.
    case BTN_MSG_SET_CHECKED:
        if (h) HideUiChecked(h, data != nullptr);
        break;
    case FRAME_MSG_TIMER: {
        if (((const FrameMsgTimer*)data)->code != TIMER_COUNTDOWN_DELAY) FATAL("msg.code == TIMER_COUNTDOWN_DELAY");
        // The box may have been unchecked since the timer was set.
        if (!h || !CtlBtnGetChecked(hdr.frameId)) return 0;
        h->countdown.SetSeconds(-10);
        HideUiLabel(h, true);
        FrameRegisterMsg(hdr.frameId, FRAME_MSG_UPDATE);
        return 0;
    }
    case FRAME_MSG_UPDATE:
        if (h) HideUiUpdate(h, ((const FrameMsgUpdate*)data)->smoothed);
        return 0;
    }
    return FrameDefProc(header, data, result);
}
