/*
 * Supplies the base behaviour that controls and dialogs build on: Tab movement, focus on click,
 * and the spread of enabling through a dialog. CtlDefProc and CtlDefDlgProc pass what they do not
 * finish to FrameDefProc, and both reach the focus walk through CtlDefFocusNext. That walk moves
 * between siblings and up through parents, while CtlDefFocusSearch goes down into a subtree and
 * hands candidates to a callback, here CtlDefTryFocus. The walk keeps no state: the frame tree and
 * the current focus are read afresh on each call.
 */
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlForTest.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlLocal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Starts at the parent, so a dialog passed in finds the dialog around it, not itself; 0 means
// there is none.
FrameId FindDialog(FrameId frameId) {
    for (FrameId parent = FrameGetParent(frameId); parent; parent = FrameGetParent(parent)) {
        if (FrameHasClass(parent, CtlDefDlgProc)) return parent;
    }
    return 0;
}

// A control that may take the focus now.
bool IsCandidate(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId);
}

// With no flags the first child is itself tried. A dialog without children passes 0, which
// CtlDefFocusNext answers with 0.
unsigned FocusFirst(FrameId dialogId) {
    return CtlDefFocusNext(FrameGetRelative(dialogId, FRAME_REL_CHILD_FIRST, 0), 0, CtlDefTryFocus, 0);
}

} // namespace

unsigned CtlDefProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_CONTENT:
        // A control draws its own content; named elements go on to the default content.
        if (((const FrameMsgBuildContent*)data)->element == 0) return 0;
        break;
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = FrameDefContentProc; break;
    case FRAME_MSG_CREATE: ASSERT(FrameHasClass(frameId, CtlDefProc)); break;
    case FRAME_MSG_KEY_DOWN: {
        const FrameMsgKey& key = *(const FrameMsgKey*)data;
        // Only plain Tab and Shift+Tab move the focus; Tab with another modifier goes on to the
        // default handling.
        if (key.key != OS_KEY_TAB || (key.modifiers != 0 && key.modifiers != KEY_MOD_SHIFT)) break;
        if (!FindDialog(frameId)) break;
        // Skipping the start keeps the walk from giving the focus straight back to the control
        // that has it.
        unsigned flags = CTL_FOCUS_SKIP_START | (key.modifiers == KEY_MOD_SHIFT ? CTL_FOCUS_BACKWARD : 0u);
        CtlDefFocusNext(frameId, flags, CtlDefTryFocus, 0);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMouseMsg*)data)->button == FRAME_BUTTON_LEFT && FrameTestStyles(frameId, CTL_STYLE_FOCUSABLE))
            FrameSetFocus(frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}

unsigned CtlDefDlgProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_ACTIVATE:
    case FRAME_MSG_MOUSE_DOWN:
        // Activation counts only with the value 1, a mouse press always. If the focus is already
        // inside the dialog it stays where it is.
        if (hdr.msgId == FRAME_MSG_ACTIVATE && (uintptr_t)data != 1) break;
        if (!FrameContains(frameId, FrameGetFocus())) FocusFirst(frameId);
        break;
    case FRAME_MSG_CREATE: ASSERT(FrameHasClass(frameId, CtlDefDlgProc)); break;
    case FRAME_MSG_ENABLE: CtlDefEnableChildren(frameId, (unsigned)(uintptr_t)data); break;
    case FRAME_MSG_FOCUS:
        if ((uintptr_t)data != 1) break;
        FocusFirst(frameId);
        // A dialog without a control to focus leaves no frame with the focus.
        if (FrameIsValid(frameId) && FrameHasFocus(frameId)) FrameSetFocus(0);
        break;
    }
    return FrameDefProc(header, data, result);
}

// Walks the whole subtree but leaves out top-level children together with everything below them.
unsigned CtlDefEnableChildren(FrameId frameId, unsigned value) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_REL_CHILD_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_REL_CHILD_NEXT, child)) {
        if (FrameTestStyles(child, FRAME_STYLE_TOPLEVEL)) continue;
        FrameEnable(child, (int)value);
        CtlDefEnableChildren(child, value);
    }
    return 0;
}

// Visits children before their parent. A result of 1 ends the walk, either because tryFocus
// accepted a frame or because stopFrame was reached, so it does not prove that the focus moved. A
// stopFrame of 0 matches nothing.
unsigned CtlDefFocusSearch(FrameId frameId, FrameId stopFrame, unsigned firstRelation, unsigned nextRelation,
                           CtlTryFocusProc tryFocus, uintptr_t userData) {
    ASSERT(frameId);
    if (frameId == stopFrame) return 1;
    for (FrameId child = FrameGetRelative(frameId, firstRelation, 0); child;
         child = FrameGetRelative(frameId, nextRelation, child)) {
        if (CtlDefFocusSearch(child, stopFrame, firstRelation, nextRelation, tryFocus, userData)) return 1;
    }
    return IsCandidate(frameId) ? tryFocus(frameId, userData) : 0;
}

// Tries the siblings after the start in the chosen direction, climbing when a level runs out, and
// wraps at the nearest dialog. With children A, B, C and a forward start at C, it tries A, then B,
// and returns 0 on meeting C again.
unsigned CtlDefFocusNext(FrameId startFrame, unsigned flags, CtlTryFocusProc tryFocus, uintptr_t userData) {
    if (!startFrame) return 0;
    bool backward = flags & CTL_FOCUS_BACKWARD;
    unsigned enter = backward ? FRAME_REL_CHILD_LAST : FRAME_REL_CHILD_FIRST;
    unsigned step = backward ? FRAME_REL_CHILD_PREV : FRAME_REL_CHILD_NEXT;
    if (!(flags & CTL_FOCUS_SKIP_START)) {
        if (unsigned stop = CtlDefFocusSearch(startFrame, 0, enter, step, tryFocus, userData)) return stop;
    }
    for (FrameId current = startFrame;;) {
        FrameId parent = FrameGetParent(current);
        if (!parent) return 0;
        FrameId frameId = FrameGetRelative(parent, step, current);
        if (!frameId) {
            if (!FrameHasClass(parent, CtlDefDlgProc)) {
                // The parent itself is not tried here; the walk only goes on from its siblings.
                current = parent;
                continue;
            }
            // Round again inside the dialog.
            frameId = FrameGetRelative(parent, enter, 0);
            // The dialog has at least current as a child, so there is a first and a last one.
            ASSERT(frameId);
        }
        if (frameId == startFrame) return 0;
        // Its children, then the frame itself.
        if (unsigned stop = CtlDefFocusSearch(frameId, startFrame, enter, step, tryFocus, userData)) return stop;
        current = frameId;
    }
}

// The style test comes before the focus change, so a refusal has no side effect and lets the
// search go on.
unsigned CtlDefTryFocus(FrameId frameId, uintptr_t) {
    if (!FrameTestStyles(frameId, CTL_STYLE_FOCUSABLE)) return 0;
    FrameSetFocus(frameId);
    return 1;
}

void CtlInitialize() {
    FrameGamepadSetImageProc(CtlImgProc);
}

void ICtl::AddSolid(FrameId frameId, const MathRect& rect, uint32_t color, unsigned layer, HGrModel* model) {
    HGrMaterial material = GrMaterialCreateSolid(&color, CTL_SOLID_MATERIAL_FLAGS, 0);
    FrameAddMaterial(frameId, &rect, material, {1, 1}, {0, 0}, layer, model);
    // The handle created above belongs to this function, so it is closed once the material has
    // been added.
    HandleClose(material);
}

#ifdef VANDREL_TEST_HOOKS
// The readers are tried in order, and the first that returns true ends the chain.
bool CtlLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded) {
    return ICtl::TextLabelForTest(frameId, shown, coded) || ICtl::TextBtnLabelForTest(frameId, shown, coded) ||
           ICtl::TextSelectableLabelForTest(frameId, shown, coded) || ICtl::TextMlLabelForTest(frameId, shown, coded) ||
           ICtl::BtnLabelForTest(frameId, shown, coded);
}
#endif
