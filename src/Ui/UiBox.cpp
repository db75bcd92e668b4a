#include "Ui/UiBox.h"

#include "Base/Rtl/Error.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Class messages of the skinned message box.
enum : unsigned {
    BOX_MSG_SET_TEXT = FRAME_MSG_EX + 2,
    BOX_MSG_BUTTON_LABEL = FRAME_MSG_EX + 3,
};

enum : TextStringId {
    TEXT_CANCEL = 24,
    TEXT_NET_WAIT = 342,
};

constexpr unsigned NET_WAIT_STYLE = (unsigned)FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_THIRD | DLG_MSG_STYLE_KEEP_OPEN;
constexpr unsigned NET_WAIT_TIMER = 0;
constexpr float NET_WAIT_SHOW_SECONDS = 3.0f;

} // namespace

unsigned DlgNetCancelProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.style |= NET_WAIT_STYLE;
        *create.baseProc = UiCtlDlgMsgProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(hdr, data, result);
        FrameSendMsg(dialog, BOX_MSG_BUTTON_LABEL, (void*)TextEncodeId(TEXT_CANCEL), nullptr);
        FrameSendMsg(dialog, BOX_MSG_SET_TEXT, (void*)TextEncodeId(TEXT_NET_WAIT), nullptr);
        FrameSetTimer(dialog, NET_WAIT_TIMER, NET_WAIT_SHOW_SECONDS);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        return answer;
    }
    case FRAME_MSG_TIMER:
        ASSERT_TEXT(((const FrameMsgTimer*)data)->code == NET_WAIT_TIMER, "((FrameMsgTimer const *)msg)->code == 0");
        FrameShow(dialog, 1);
        FrameSetFocus(dialog);
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}
