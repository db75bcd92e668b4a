// The offer to link the logged-in account to the platform's account. It tells the login screen 7 with 1 once
// linked, or 0 when the player declines or the link fails.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Account/Act.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiBox.h"

namespace {

constexpr unsigned PLATFORM_ICON = 0, PLATFORM_TEXT_LINK = 5, PLATFORM_TEXT_DESCRIPTION = 6,
                   PLATFORM_TEXT_DECLINE_WARNING = 7;
constexpr TextStringId TEXT_DO_NOT_LINK = 79561, TEXT_BACK = 24;
constexpr unsigned HEADER_STYLE = 0x4000, DESCRIPTION_STYLE = 0x42000, LINK_STYLE = 0x444000,
                   DO_NOT_LINK_STYLE = 0x440000, WARNING_STYLE = 0x89030;
constexpr unsigned TEXT_STYLE_HEADER = 8, TEXT_STYLE_BUTTON = 1;
constexpr ImgDims ICON_SIZE = {128, 32};
constexpr unsigned BOX_MSG_CONFIRM_TEXT = 91, BOX_MSG_OTHER_TEXT = 87, BOX_NOTIFY_CONFIRM = 11;
// Sent to the login screen as the data pointer of Finish's notification, so a receiver must read
// it as a number and not dereference it.
constexpr uint32_t NOT_LINKED = 0, LINKED = 1;

// Shared by the dialogs of this class: made when the first one is created and closed when the
// class ends.
HFrameImageList s_icon;

void Finish(FrameId dialog, uint32_t linked) {
    FrameNotify(dialog, ACT_NOTIFY_DONE, (void*)(uintptr_t)linked, nullptr);
}

void OnCreate(FrameId dialog) {
    if (!s_icon)
        s_icon = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, ICON_SIZE, ICON_SIZE,
                                             GcPlatformGetString(PLATFORM_ICON), 1);
    FrameId header = FrameCreate(dialog, HEADER_STYLE, ACT_LINK_CHILD_HEADER, CtlTextProc,
                                 (uintptr_t)GcPlatformGetString(PLATFORM_TEXT_LINK), u"Header");
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
    // Passed by address as the creation parameter, so this local is valid only during the
    // FrameCreate call. The second field selects image 0 of the list.
    const CtlImageListImage icon = {s_icon, 0};
    FrameCreate(dialog, 0, ACT_LINK_CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, u"PlatformIcon");
    FrameCreate(dialog, DESCRIPTION_STYLE, ACT_LINK_CHILD_DESCRIPTION, CtlTextProc,
                (uintptr_t)GcPlatformGetString(PLATFORM_TEXT_DESCRIPTION), u"Description");
    FrameId link = FrameCreate(dialog, LINK_STYLE, ACT_LINK_CHILD_LINK, UiCtlBtnProc, 0, u"ButtonLink");
    CtlBtnSetCodedText(link, GcPlatformGetString(PLATFORM_TEXT_LINK));
    FrameSetTextStyle(link, TEXT_STYLE_BUTTON);
    FrameId decline =
        FrameCreate(dialog, DO_NOT_LINK_STYLE, ACT_LINK_CHILD_DO_NOT_LINK, UiCtlBtnProc, 0, u"ButtonDoNotLink");
    CtlBtnSetCodedText(decline, TextEncodeId(TEXT_DO_NOT_LINK));
    FrameSetForm(dialog, u"ActDlgPlatformAccountLink");
}

// Linking sends the request and leaves the outcome to the posted message, while declining must be
// confirmed in a warning box before Finish reports it. Going back from the warning leaves the
// offer open.
void OnChildNotify(FrameId dialog, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case ACT_LINK_CHILD_LINK:
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // Both buttons are disabled while the request runs, so that the player can neither send it
        // twice nor decline halfway through.
        FrameEnable(notify.childId, 0);
        FrameEnable(FrameGetChild(dialog, ACT_LINK_CHILD_DO_NOT_LINK), 0);
        // Registered before the request, so that its answer finds the dialog listening.
        FrameRegisterMsg(dialog, FRAME_MSG_POSTED);
        NetGameClientPlatformLinkEnd();
        break;
    case ACT_LINK_CHILD_DO_NOT_LINK: {
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // The box receives the address of this local pointer, which is good only until this case
        // is left.
        uintptr_t text = (uintptr_t)GcPlatformGetString(PLATFORM_TEXT_DECLINE_WARNING);
        FrameId box =
            FrameCreate(dialog, WARNING_STYLE, ACT_LINK_CHILD_WARNING, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
        FrameSendMsg(box, BOX_MSG_CONFIRM_TEXT, (void*)TextEncodeId(TEXT_DO_NOT_LINK), nullptr);
        FrameSendMsg(box, BOX_MSG_OTHER_TEXT, (void*)TextEncodeId(TEXT_BACK), nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        break;
    }
    case ACT_LINK_CHILD_WARNING:
        if (notify.notifyId == BOX_NOTIFY_CONFIRM) Finish(dialog, NOT_LINKED);
        break;
    case ACT_LINK_CHILD_BOX:
        // By now the link has failed, so either button of the error box ends with the same answer,
        // not linked.
        if (notify.notifyId == UI_BOX_NOTIFY_OK || notify.notifyId == UI_BOX_NOTIFY_CONFIRM) Finish(dialog, NOT_LINKED);
        break;
    }
}

} // namespace

unsigned ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDefDlgProc; return 0;
    case FRAME_MSG_CLASS_TERM:
        // The class can end without a dialog ever having been created, and then there is no list
        // to close. Clearing the pointer lets a later dialog build the list again.
        if (s_icon) HandleClose(s_icon);
        s_icon = nullptr;
        break;
    case FRAME_MSG_CREATE: OnCreate(dialog); break;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(dialog, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_POSTED: {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // Other posted events are passed over without unregistering, so the dialog goes on waiting
        // for the link's result.
        if (posted.msgId != NET_EVENT_PLATFORM_LINK_END) break;
        FrameUnregisterMsg(dialog, FRAME_MSG_POSTED);
        // A record too short for an error code counts as a lost session. Were it read as 0, an
        // empty record would be reported as a successful link.
        uint32_t error = posted.bytes >= sizeof error ? *(const uint32_t*)posted.data : NET_ERROR_SESSION_LOST;
        // A failure is not reported to the login screen yet: the error box comes first, and its
        // answer calls Finish with NOT_LINKED.
        if (error)
            UiErrorBoxCreate(dialog, ACT_LINK_CHILD_BOX, NET_EVENT_PLATFORM_LINK_END, posted.data, posted.bytes);
        else
            Finish(dialog, LINKED);
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}
