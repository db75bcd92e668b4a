/*
 * Puts the text given at creation into a text control inside a scrolling view; beyond that it only
 * names the dialog procedure as its base.
 */
#include "Ui/Game/Hud/GmAnnouncement.h"

#include "Base/Rtl/Error.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

constexpr unsigned CHILD_VIEW = 0, STYLE_VIEW = 0x20080;

} // namespace

unsigned AnnouncementProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; break;
    case FRAME_MSG_CREATE: {
        const uintptr_t text = *(const uintptr_t*)data;
        ASSERT_TEXT(text, "msg.createParam");
        // content lives on the stack, so its address is good only during the FrameCreate call
        // below.
        const CtlViewFrame content = {0, CtlTextMlProc, text};
        FrameCreate(hdr->frameId, STYLE_VIEW, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
