/*
 * Subclasses UiCtlEditProc and drops the keyboard focus on three consecutive notify ids, unless
 * the class flag of the same position is set.
 */
#include "Ui/Game/Controls/GmCtlEditFocusRelease.h"

#include "Engine/Controls/CtlEdit.h"
#include "Ui/Controls/UiCtlEdit.h"

unsigned GmCtlEditFocusReleaseProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlEditProc; break;
    case FRAME_MSG_NOTIFY_SELF: {
        static_assert(CTL_EDIT_NOTIFY_TAB == CTL_EDIT_NOTIFY_ENTER + 2);
        unsigned key = ((const FrameMsgNotify*)data)->notifyId - CTL_EDIT_NOTIFY_ENTER;
        // An id below CTL_EDIT_NOTIFY_ENTER wraps to a huge unsigned key, so key < 3 rejects it
        // too.
        if (key < 3 && !(hdr.classFlags & (1u << key))) FrameSetFocus(0);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
