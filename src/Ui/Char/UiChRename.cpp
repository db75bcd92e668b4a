// The rename dialog: Rename waits for a valid name other than the old one; the dialog stays open and disabled
// while the server answers, and its wait dialog's cancel gives it back.
#include "Ui/Char/UiChRename.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiBox.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"

namespace {

constexpr TextStringId TEXT_CANCEL = 444, TEXT_RENAME = 445, TEXT_EXPLANATION = 446;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned NOTIFY_DONE = 7, NOTIFY_CANCEL = 8;
constexpr float BUTTON_WIDTH = 100, MAX_WIDTH = 450;
constexpr unsigned CHARS = NET_CHARACTER_NAME_CHARS;

class UiChRename : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const char16_t* name = *(const char16_t* const*)data;
        ASSERT_TEXT(name, "msg.createParam");
        StrCopy(m_oldName, name, CHARS);
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        FrameId cancel = FrameCreate(m_frameId, 0x442300, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
        FrameId rename = FrameCreate(m_frameId, 0x444300, UI_CH_RENAME_CHILD_RENAME, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(rename, TextEncodeId(TEXT_RENAME));
        FrameId entry = FrameCreate(m_frameId, 0x300, UI_CH_RENAME_CHILD_NAME, UiNameCreatorProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, UI_CH_RENAME_CHILD_TEXT, CtlTextProc,
                    (uintptr_t)TextEncode(TEXT_EXPLANATION, PARAM_TEXT, m_oldName, 0u), nullptr);
        FrameSetFocus(entry);
        Update();
        FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    }
    void OnFrameEnable(void* data) override {
        FrameEnable(Child(UI_CH_RENAME_CHILD_NAME), (int)(intptr_t)data);
        Update();
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case UI_CH_RENAME_CHILD_NAME:
            if (notify.notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED) Update();
            break;
        case UI_CH_RENAME_CHILD_CANCEL:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Close(NOTIFY_CANCEL, nullptr);
            break;
        case UI_CH_RENAME_CHILD_RENAME:
            if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
            EnteredName(m_newName);
            FrameEnable(m_frameId, 0);
            FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
            NetGameClientCharacterRename(m_oldName, m_newName);
            break;
        case UI_CH_RENAME_CHILD_WAIT:
            if (notify.notifyId == UI_BOX_NOTIFY_CONFIRM) NetGameClientCancel(NET_TRANS_CHARACTER_RENAME);
            break;
        }
    }

    void OnFrameNet(void* data) override {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        if (posted.msgId != NET_EVENT_CHARACTER_RENAME) return;
        NetRenameResult reply = {};
        MemCopy(&reply, posted.data, posted.bytes < sizeof reply ? posted.bytes : sizeof reply);
        reply.oldName[CHARS - 1] = reply.newName[CHARS - 1] = 0;
        // A late answer to an earlier request (cancelled, then tried again) names other names: not this one's.
        if (posted.bytes < sizeof reply || StrCmp(reply.oldName, m_oldName) || StrCmp(reply.newName, m_newName)) {
            LogMsgA(LOG_TYPE_ERROR, "Character rename: a result for '%S' to '%S' ignored", reply.oldName,
                    reply.newName);
            return;
        }
        if (FrameId wait = Child(UI_CH_RENAME_CHILD_WAIT)) FrameDestroy(wait);
        FrameEnable(m_frameId, 1);
        if (reply.error == NET_ERROR_NONE) {
            PregameRename rename = {reply.oldName, reply.newName};
            Close(NOTIFY_DONE, &rename);
        } else if (reply.error != NET_ERROR_CANCELLED) {
            UiErrorBoxCreate(m_frameId, UI_CH_RENAME_CHILD_ERROR, NET_EVENT_CHARACTER_RENAME, posted.data,
                             posted.bytes);
        }
    }

    // The explanation and the name entry from the top, each followed by a line's gap; the buttons at the bottom.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        float line = FrameGetTextHeight(m_frameId);
        MathRect margins = {layout.left, layout.bottom, layout.right, layout.top};
        for (unsigned code : {UI_CH_RENAME_CHILD_TEXT, UI_CH_RENAME_CHILD_NAME}) {
            FrameSetMargins(Child(code), TOP | LEFT | STACK_V, &margins, nullptr);
            FrameMarginsInset(line, TOP, &margins);
        }
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        FrameSetMargins(Child(UI_CH_RENAME_CHILD_CANCEL), BOTTOM | RIGHT, &margins, &wide);
        FrameSetMargins(Child(UI_CH_RENAME_CHILD_RENAME), BOTTOM | LEFT, &margins, &wide);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float line = FrameGetTextHeight(m_frameId);
        MathRect room = {0, 0, MAX_WIDTH, 1e6f};
        Vec2 size = {0, 0}, button = {0, 0};
        for (unsigned code : {UI_CH_RENAME_CHILD_TEXT, UI_CH_RENAME_CHILD_NAME}) {
            FrameMarginsOccupy(Child(code), TOP | LEFT | STACK_V, &room, &size, nullptr);
            size.y += line;
        }
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        FrameMarginsOccupy(Child(UI_CH_RENAME_CHILD_RENAME), BOTTOM | LEFT, &room, &button, &wide);
        measure.size[0] = size.x < MAX_WIDTH ? size.x : MAX_WIDTH;
        measure.size[1] = size.y + button.y;
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    void EnteredName(char16_t* name) {
        name[0] = 0;
        FrameSendMsg(Child(UI_CH_RENAME_CHILD_NAME), UI_NAME_CREATOR_MSG_GET_NAME, (void*)(uintptr_t)CHARS, name);
        name[CHARS - 1] = 0;
    }
    // Rename only for a valid name that is not the old one.
    void Update() {
        bool enabled = FrameIsEnabled(m_frameId) != 0;
        FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
        uint32_t valid = 0;
        FrameSendMsg(Child(UI_CH_RENAME_CHILD_NAME), UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        char16_t name[CHARS];
        EnteredName(name);
        FrameEnable(Child(UI_CH_RENAME_CHILD_RENAME), enabled && valid && StrCmp(name, m_oldName));
    }
    // The parent may close the dialog itself when it hears.
    void Close(unsigned notifyId, void* data) {
        FrameId self = m_frameId;
        FrameNotify(self, notifyId, data, nullptr);
        if (FrameIsValid(self) && !FrameIsDestroying(self)) FrameDestroy(self);
    }

    char16_t m_oldName[CHARS] = {};
    char16_t m_newName[CHARS] = {};
};

} // namespace

unsigned UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<UiChRename>(hdr, data, result);
}
