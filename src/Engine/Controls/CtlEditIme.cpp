/*
 * Connects the edit box to the input method, the Caps Lock notice and the on-screen keyboard.
 * Input-method messages enter through ImeMessage: a composition replaces the box's text, while
 * candidate and reading data go on to child windows placed at the box's anchor. In the other
 * direction the box hands over its text, cursor and selection, but only while the shared
 * editImeFocus names it. ImeActivate and ImeEnd bracket that use, with imeActive keeping them
 * paired. A keyboard request made before the first layout is held in oskPending until
 * OskShowPending repeats it.
 */
#include <algorithm>

#include "Base/Os/Linux/Ime/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Controls/CtlEditLocal.h"
#include "Engine/Controls/CtlIme.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"

using namespace ICtlEdit;

namespace {

// Popups of the box, laid out by it: they may reach beyond it.
constexpr unsigned POPUP_STYLE = FRAME_STYLE_TOPLEVEL | FRAME_STYLE_PARENT_LAYOUT;
constexpr float NOTICE_FADE = 0.15f;
// Between the notice's right edge and the box's left edge.
constexpr float NOTICE_GAP = 16;
// The width the notice's text is measured within.
constexpr float NOTICE_WIDTH = 200;
// Reported to the event layer while the input method is active; ImeEnd reports 0.
constexpr unsigned IME_KIND_EDIT = 5;

enum : unsigned {
    IME_DEACTIVATE = 0,
    IME_ACTIVATE = 1,
    IME_CLOSE_CANDIDATES = 2,
    IME_CANCEL = 5,
    IME_COMMIT = 6,
};

Vec2 ClientSize(FrameId frameId) {
    Vec2 size = {};
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    MathRect padding = FrameGetPadding(frameId);
    return {size.x - padding.x0 - padding.x1, size.y - padding.y0 - padding.y1};
}

// A client rectangle of the frame in screen pixels {left, top, right, bottom}, y down from the window's top.
void ScreenPixels(FrameId frameId, const MathRect& rect, float out[4]) {
    Vec2 low = FrameMapPoint(frameId, {rect.x0, rect.y0}, 0), high = FrameMapPoint(frameId, {rect.x1, rect.y1}, 0);
    float pixel = FrameGetPixelSize(), screenHeight = FrameGetScreenSize().y;
    // Adding 0.5 makes a later cast to int round to the nearest pixel: 10.3 units at 0.5 units per
    // pixel give 20.6, then 21.1, then 21. The vertical values are subtracted from the screen
    // height because frame coordinates grow upwards, so the high corner yields the top.
    out[0] = low.x / pixel + 0.5f;
    out[1] = (screenHeight - high.y) / pixel + 0.5f;
    out[2] = high.x / pixel + 0.5f;
    out[3] = (screenHeight - low.y) / pixel + 0.5f;
}

// The event layer's record of the input method's state: the status word and the kind of input.
void SetEventImeState(unsigned status, unsigned kind) {
    // The first four bytes stay zero; the two words follow in little-endian order on any host.
    uint8_t record[12] = {};
    WriteLe32(record + 4, status);
    WriteLe32(record + 8, kind);
    EventSetImeMode(record);
}

// The message carries the whole text of the box, not just the composed part, so it replaces
// everything. A read-only box, or one for which no input method is open, ignores it.
void Compose(Edit* e, unsigned style, const FrameMsgImeComposition& msg) {
    if (e->readOnly || !e->imeOpen) return;
    // The text ends at its first terminator or at the given length, whichever comes first; cursor
    // and selection are then held within that.
    unsigned length = 0;
    while (length < msg.length && msg.text[length])
        ++length;
    e->text.SetCount(length + 1);
    if (length) MemCopy(e->text.Ptr(), msg.text, length * sizeof(char16_t));
    e->text[length] = 0;
    e->cursor = std::min(msg.words[0], length);
    e->selEnd = std::min(msg.words[1], length);
    e->composing = msg.words[3] != 0;
    e->targetHighlight = msg.words[4] != 0;
    // Each run of equal attribute bytes is one clause.
    e->clauses.Trunc(0);
    // One attribute byte per character; the count is limited to the text so that no clause reaches
    // beyond it.
    unsigned count = e->composing && msg.attributes ? std::min(msg.attributeBytes, length) : 0;
    // Bytes 1 1 3 become the clauses [0, 2) of kind 1 and [2, 3) of kind 3. Values above 5 are
    // stored as 6.
    for (unsigned i = 0; i < count;) {
        uint8_t kind = msg.attributes[i];
        unsigned end = i + 1;
        while (end < count && msg.attributes[end] == kind)
            ++end;
        e->clauses.Add({i, end, kind <= 5 ? kind : 6u});
        i = end;
    }
    // Filters before the parent hears of the change. The hand-over is not forced, since the text
    // came from the input method and needs returning only if the filter altered it.
    Apply(e, style, true, false);
    Changed(e);
}

void DestroyChild(FrameId frameId, unsigned code) {
    if (FrameId child = FrameGetChild(frameId, code)) FrameDestroy(child);
}

} // namespace

// The defaults are filled in before the message goes out, so a skin need only replace the
// procedures it cares about.
CtlEditChildProcs ICtlEdit::ChildProcs(FrameId frameId) {
    CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(frameId, CTL_EDIT_MSG_CHILD_PROCS, nullptr, &procs);
    return procs;
}

// One box at a time can be named in the shared state, and its style must still allow an input
// method.
bool ICtlEdit::IsImeFocus(const Edit& e, unsigned style) {
    return ICtl::s_ctl.editImeFocus == e.frameId && (style & CTL_EDIT_STYLE_ENABLE_IME);
}

void ICtlEdit::ImeCommand(unsigned command, uint32_t value) {
    // Frames run without a device too (tools); there is then no window for an input method.
    if (GrDeviceExists()) GrDeviceImeCommand(nullptr, command, 0, value);
}

// Does nothing without a running composition, so it can be called ahead of an edit without a test.
// ImeEnd, in contrast, cancels the composition.
void ICtlEdit::Commit(Edit* e) {
    if (!e->composing) return;
    ImeCommand(IME_COMMIT);
    // The composed text is the box's already; what follows is plain editing.
    e->composing = false;
    e->clauses.Trunc(0);
}

// The text goes first, because the selection's indices refer to it.
void ICtlEdit::ImeHandOver(const Edit& e, unsigned style) {
    if (!IsImeFocus(e, style)) return;
    ImeSetText(e.text.Ptr(), Length(e));
    ImeSetSelection((int)e.cursor, (int)SelLow(e), (int)SelHigh(e));
}

void ICtlEdit::ImeSelection(const Edit& e, unsigned style) {
    if (IsImeFocus(e, style)) ImeSetSelection((int)e.cursor, (int)SelLow(e), (int)SelHigh(e));
}

void ICtlEdit::ImeMessage(Edit* e, const FrameMsgHdr& hdr, void* data) {
    FrameId frameId = e->frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_IME_CANDIDATE_OPEN:
    case FRAME_MSG_IME_CANDIDATE_CHANGE:
    case FRAME_MSG_IME_READING: {
        unsigned code = hdr.msgId == FRAME_MSG_IME_READING ? CTL_EDIT_CHILD_READING : CTL_EDIT_CHILD_CANDIDATES;
        FrameId child = FrameGetChild(frameId, code);
        // Open and reading messages create their window on demand; a change message only updates a
        // candidate window that exists.
        if (!child && hdr.msgId != FRAME_MSG_IME_CANDIDATE_CHANGE) {
            CtlEditChildProcs procs = ChildProcs(frameId);
            FrameProc proc = code == CTL_EDIT_CHILD_READING ? procs.reading : procs.candidates;
            if (proc) child = FrameCreate(frameId, POPUP_STYLE, code, proc, 0, nullptr);
        }
        if (!child) return;
        // The data goes in before the placing, which measures the window's preferred size.
        FrameSendMsg(child, FRAME_MSG_EX, data, nullptr);
        ImePlaceWindows(e);
        return;
    }
    case FRAME_MSG_IME_CANDIDATE_CLOSE: DestroyChild(frameId, CTL_EDIT_CHILD_CANDIDATES); return;
    case FRAME_MSG_IME_READING_CLOSE: DestroyChild(frameId, CTL_EDIT_CHILD_READING); return;
    case FRAME_MSG_IME_MODE: {
        const FrameMsgImeMode& mode = *(const FrameMsgImeMode*)data;
        if (mode.open == e->imeOpen && mode.kind == e->imeStatus) return;
        e->imeOpen = mode.open;
        e->imeStatus = mode.kind;
        FrameInvalidate(frameId);
        return;
    }
    case FRAME_MSG_IME_CURSOR: {
        const FrameMsgImeCursor& cursor = *(const FrameMsgImeCursor*)data;
        unsigned length = Length(*e);
        e->cursor = std::min(cursor.words[0], length);
        // The selection end is whichever of the second and third words differs from the cursor:
        // {2, 2, 5} gives cursor 2 and end 5, {5, 2, 5} gives cursor 5 and end 2. Three equal
        // words mean no selection.
        e->selEnd = std::min(cursor.words[2] == cursor.words[0] ? cursor.words[1] : cursor.words[2], length);
        FrameInvalidate(frameId);
        // Reports the limited values back, so that both sides hold the same indices.
        ImeSelection(*e, hdr.style);
        return;
    }
    case FRAME_MSG_IME_COMPOSITION: Compose(e, hdr.style, *(const FrameMsgImeComposition*)data); return;
    }
}

// The hand-over at the end sends nothing unless editImeFocus already names this box, so that has
// to be set before the call.
void ICtlEdit::ImeActivate(Edit* e, unsigned style) {
    if (!(style & CTL_EDIT_STYLE_ENABLE_IME) || e->imeActive) return;
    e->imeActive = true;
    ImeCommand(IME_ACTIVATE);
    SetEventImeState(e->imeStatus, IME_KIND_EDIT);
    ImeHandOver(*e, style);
}

// Cancels a composition and closes the candidates while the input method is still active, then
// deactivates it. The box's text is not touched here. With imeOpen zero, Compose ignores a
// composition that arrives afterwards. The parent is notified last, when the state is settled.
void ICtlEdit::ImeEnd(Edit* e) {
    if (!e->imeActive) return;
    FrameId frameId = e->frameId;
    if (e->composing) ImeCommand(IME_CANCEL);
    e->composing = false;
    e->clauses.Trunc(0);
    if (FrameGetChild(frameId, CTL_EDIT_CHILD_CANDIDATES)) {
        ImeCommand(IME_CLOSE_CANDIDATES);
        DestroyChild(frameId, CTL_EDIT_CHILD_CANDIDATES);
    }
    DestroyChild(frameId, CTL_EDIT_CHILD_READING);
    ImeCommand(IME_DEACTIVATE);
    SetEventImeState(e->imeStatus, 0);
    e->imeOpen = 0;
    e->imeActive = false;
    FrameInvalidate(frameId);
    FrameNotify(frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

// The windows hang with their top edge at the anchor, the reading window first and the candidates
// to its right. In a box 200 wide with the anchor at 100, a reading window of 40 starts at 100 and
// candidates of 50 at 140. The limit at the right edge is applied last, so a window wider than the
// box sticks out on the left.
void ICtlEdit::ImePlaceWindows(Edit* e) {
    FrameId frameId = e->frameId;
    float width = ClientSize(frameId).x, x = e->anchor.x;
    for (unsigned code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        FrameId child = FrameGetChild(frameId, code);
        if (!child) continue;
        Vec2 size = FrameGetPreferredSize(child);
        float left = std::min(std::max(0.0f, x), width - size.x);
        FrameSetRect(child, {left, e->anchor.y - size.y}, size);
        x = left + size.x;
    }
    if (!IsImeFocus(*e, FrameTestStyles(frameId, CTL_EDIT_STYLE_ENABLE_IME))) return;
    // The input method also gets the text's place on screen: a strip of no width, one line high,
    // rising from the anchor.
    float height = 1.2f * FrameGetTextHeight(frameId);
    float pixels[4];
    ScreenPixels(frameId, {e->anchor.x, e->anchor.y, e->anchor.x, e->anchor.y + height}, pixels);
    ImeSetTextRect((int)pixels[0], (int)pixels[1], (int)pixels[2], (int)pixels[3]);
}

void ICtlEdit::CapsNotice(Edit* e, unsigned style, bool on) {
    if (!(style & CTL_EDIT_STYLE_PASSWORD)) return;
    FrameId frameId = e->frameId;
    FrameId notice = FrameGetChild(frameId, CTL_EDIT_CHILD_CAPS_NOTICE);
    if (!on) {
        // The notice remains a child until the fade ends and destroys it.
        if (notice) FrameFadeOpacity(notice, 1, 0, NOTICE_FADE, FRAME_FADE_DESTROY);
        return;
    }
    if (notice) return;
    CtlEditCapsNotice answer = {};
    FrameSendMsg(frameId, CTL_EDIT_MSG_CAPS_NOTICE, nullptr, &answer);
    // The query runs foreign code that may destroy the box, so the frame is checked again before a
    // child is made.
    if (!answer.text || !FrameIsValid(frameId)) return;
    notice =
        FrameCreate(frameId, POPUP_STYLE, CTL_EDIT_CHILD_CAPS_NOTICE, CtlTextProc, (uintptr_t)answer.text, nullptr);
    if (answer.skin) FrameAddClass(notice, answer.skin, 0);
    // Fully transparent before the fade in starts, so the notice does not flash up first.
    FrameSetOpacity(notice, 0);
    FrameFadeOpacity(notice, 0, 1, NOTICE_FADE, 0);
    FrameInvalidateRect(frameId);
}

// Puts the notice to the left of the box, its top level with the box's bottom edge. With the box
// at 300 and a notice 120 wide, it starts at 300 - 16 - 120 = 164.
void ICtlEdit::CapsPlace(Edit* e, const FrameMsgLayout& layout) {
    FrameId notice = FrameGetChild(e->frameId, CTL_EDIT_CHILD_CAPS_NOTICE);
    if (!notice) return;
    Vec2 size = FrameGetPreferredSizeWithin(notice, {NOTICE_WIDTH, 0});
    FrameSetRect(notice, {layout.left - NOTICE_GAP - size.x, layout.bottom - size.y}, size);
}

// The keyboard is given the box's rectangle on screen, which is not known before the first layout;
// until then the request is only noted. oskShown is set only when the keyboard was really shown,
// and OskHide relies on that.
void ICtlEdit::OskRequest(Edit* e) {
    if (!ICtl::s_ctl.editOskEnabled) return;
    if (!e->laidOut) {
        e->oskPending = true;
        return;
    }
    Vec2 size = ClientSize(e->frameId);
    float pixels[4];
    ScreenPixels(e->frameId, {0, 0, size.x, size.y}, pixels);
    if (OsInputOskShow(pixels)) e->oskShown = true;
}

void ICtlEdit::OskShowPending(Edit* e) {
    if (!e->oskPending) return;
    // Cleared before the request is repeated, because OskRequest sets it again if the box is still
    // not laid out.
    e->oskPending = false;
    OskRequest(e);
}

// Also drops a waiting request, so the keyboard does not appear after the box has given it up.
// Hides the keyboard only if this box showed it.
void ICtlEdit::OskHide(Edit* e) {
    e->oskPending = false;
    if (!e->oskShown) return;
    e->oskShown = false;
    OsInputOskHide();
}

// Answers only action 1. The result is nonzero when the keyboard is up for this box, be it from
// this request or an earlier one.
unsigned ICtlEdit::GamepadAction(Edit* e, const FrameMsgGamepadAction& action) {
    if (action.action != 1) return 0;
    OskRequest(e);
    return e->oskShown;
}

// Affects later requests only: a keyboard already shown stays until OskHide, which does not look
// at the preference.
void CtlEditSetOskEnabled(bool enabled) {
    ICtl::s_ctl.editOskEnabled = enabled;
}
