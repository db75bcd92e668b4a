#include "Ui/UiReconnect.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

enum : unsigned {
    CHILD_ICON = 0,
    CHILD_MESSAGE = 1,
    CHILD_TIMER = 2,
    CHILD_YES = 3,
    CHILD_NO = 4,
};

constexpr uint32_t ICON_FILE = 144535; // 256 x 64: three 64 x 64 images
constexpr unsigned ICON_IMAGE = 1;
constexpr int COUNTDOWN_SECONDS = -3;
constexpr TextStringId TEXT_YES = 25;
constexpr TextStringId TEXT_NO = 26;

HFrameImageList s_imageList;

struct Reconnect : CtlInstance {
    UiCountdown m_countdown = {};

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(uintptr_t param) {
        const UiReconnectParam* create = (const UiReconnectParam*)param;
        ASSERT_TEXT(create, "msg.createParam");
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        FrameId yes = FrameCreate(m_frameId, 0x444000, CHILD_YES, UiCtlBtnProc, 0, u"BtnYes");
        CtlBtnSetCodedText(yes, TextEncodeId(TEXT_YES));
        FrameId no = FrameCreate(m_frameId, 0x442000, CHILD_NO, UiCtlBtnProc, 0, u"BtnNo");
        CtlBtnSetCodedText(no, TextEncodeId(TEXT_NO));
        const CtlViewFrame content = {0, CtlTextMlProc, (uintptr_t)TextEncodeId(create->message)};
        FrameCreate(m_frameId, 0x20000, CHILD_MESSAGE, UiCtlViewProc, (uintptr_t)&content, u"TxtMessage");
        const CtlImageListImage icon = {s_imageList, ICON_IMAGE};
        FrameCreate(m_frameId, 0, CHILD_ICON, CtlImageListProc, (uintptr_t)&icon, u"ImgIcon");
        if (create->countdown) {
            m_countdown.SetSeconds(COUNTDOWN_SECONDS);
            FrameEnable(yes, 0);
            FrameCreate(m_frameId, 0x28000, CHILD_TIMER, CtlTextProc, (uintptr_t)m_countdown.Format(), u"TxtTimer");
            FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE);
        }
        FrameSetForm(m_frameId, u"DlgReconnect");
    }

    void BuildLayout(Ui::CLayout& layout) {
        using L = Ui::CLayout;
        layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.BeginRow(L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.AddFrame(CHILD_ICON, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_MESSAGE, L::PLACE_FILL, L::PLACE_FILL, 0);
        layout.EndGroup();
        layout.AddFrame(CHILD_TIMER, L::PLACE_CENTER, L::PLACE_NEAR, 0);
        layout.BeginRow(L::PLACE_CENTER, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_YES, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.AddFrame(CHILD_NO, L::PLACE_NEAR, L::PLACE_NEAR, 0);
        layout.EndGroup();
        layout.EndGroup();
    }

    void OnUpdate(void* data, void*) {
        bool changed = false;
        m_countdown.Advance(*(const float*)data, &changed);
        if (m_countdown.GetSeconds() >= 0) {
            FrameDestroy(Child(CHILD_TIMER));
            FrameEnable(Child(CHILD_YES), 1);
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE);
        } else if (changed) {
            FrameSendMsg(Child(CHILD_TIMER), CTL_TEXT_MSG_SET_CODED, (void*)m_countdown.Format(), nullptr);
        }
    }

    void OnChildNotify(void* data, void*) {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        if (notify.childCode == CHILD_YES) FrameNotify(m_frameId, UI_RECONNECT_YES, nullptr, nullptr);
        if (notify.childCode == CHILD_NO) FrameNotify(m_frameId, UI_RECONNECT_NO, nullptr, nullptr);
    }
};

} // namespace

unsigned UiReconnectProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_imageList, "!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ICON_FILE, path);
        s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {64, 64}, {256, 64}, path, 3);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleClose(s_imageList);
        s_imageList = nullptr;
        break;
    }
    return CtlInstanceProc<Reconnect>(hdr, data, result);
}
