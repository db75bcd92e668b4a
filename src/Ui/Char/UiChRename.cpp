// The rename dialogs: Rename waits for a valid name other than the old one (the paid one also for the current name
// retyped, then for a confirmation); a dialog stays open and disabled while the server answers, and its wait
// dialog's cancel gives it back.
#include "Ui/Char/UiChRename.h"

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmName.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiBox.h"
#include "Ui/UiNameCreator.h"
#include "Ui/UiPregame.h"

namespace {

// These ids and the codes below are used by both dialogs. CHARS counts the terminator: buffers of
// CHARS units are closed by writing 0 at CHARS - 1, so a name has at most CHARS - 1 characters.
constexpr TextStringId TEXT_CANCEL = 444, TEXT_RENAME = 445, TEXT_EXPLANATION = 446, TEXT_YES = 25, TEXT_NO = 26;
constexpr TextStringId TEXT_PAID_EXPLANATION = 87530, TEXT_RETYPED_LABEL = 87531, TEXT_NAME_LABEL = 87532;
constexpr TextStringId TEXT_NO_MATCH = 87735, TEXT_MATCH = 87736, TEXT_CONFIRM = 87755;
constexpr uint32_t MATCH_ICONS = 157942; // 64 x 64: four 32 x 32 images
constexpr unsigned ICON_TICK = 1, ICON_CROSS = 3;
constexpr unsigned PARAM_TEXT = 7;
constexpr unsigned NOTIFY_DONE = 7, NOTIFY_CANCEL = 8;
constexpr float BUTTON_WIDTH = 100, MAX_WIDTH = 450;
constexpr unsigned CHARS = NET_CHARACTER_NAME_CHARS;

// What both dialogs share: the old name, the cancel and rename buttons, the transaction with its wait dialog and
// its result.
class CRenameDialog : public CUiCtlFrame {
public:
    // UpdateButtons reads the enabled state of the dialog itself, so the buttons are worked out
    // again on each change. The entry is switched by hand here, which locks the name while Send
    // waits for the server.
    void OnFrameEnable(void* data) override {
        FrameEnable(Child(m_entry), (int)(intptr_t)data);
        Update();
    }

    void OnFrameNet(void* data) override {
        const FrameMsgPosted& posted = *(const FrameMsgPosted*)data;
        // The two dialogs use different events, so a result meant for the other kind is dropped
        // before its bytes are read.
        if (posted.msgId != m_event) return;
        // The reply is zeroed, filled with at most its own size and terminated by hand, so a short
        // message or an unterminated name can still be compared and logged. The size test below
        // then rejects the short one.
        NetRenameResult reply = {};
        MemCopy(&reply, posted.data, posted.bytes < sizeof reply ? posted.bytes : sizeof reply);
        reply.oldName[CHARS - 1] = reply.newName[CHARS - 1] = 0;
        // A late answer to an earlier request (cancelled, then tried again) names other names: not this one's.
        if (posted.bytes < sizeof reply || StrCmp(reply.oldName, m_oldName) || StrCmp(reply.newName, m_newName)) {
            LogMsgA(LOG_TYPE_ERROR, "Character rename: a result for '%S' to '%S' ignored", reply.oldName,
                    reply.newName);
            return;
        }
        // The wait goes and the dialog is enabled again whatever the outcome, so after an error or
        // a cancel the player can change the name and try again.
        if (FrameId wait = Child(UI_CH_RENAME_CHILD_WAIT)) FrameDestroy(wait);
        FrameEnable(m_frameId, 1);
        // rename points into reply, which is a local: the parent has to use or copy the names
        // while it is being notified. A cancelled request closes nothing and shows no error.
        if (reply.error == NET_ERROR_NONE) {
            PregameRename rename = {reply.oldName, reply.newName};
            Close(NOTIFY_DONE, &rename);
        } else if (reply.error != NET_ERROR_CANCELLED) {
            UiErrorBoxCreate(m_frameId, UI_CH_RENAME_CHILD_ERROR, m_event, posted.data, posted.bytes);
        }
    }

protected:
    // event decides both which request Send makes and which result OnFrameNet accepts. entry is
    // the child code of the name entry, which is 4 in one dialog and 5 in the other.
    CRenameDialog(unsigned event, unsigned entry) : m_event(event), m_entry(entry) {}

    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }

    // Call this before making other children: the explanation texts are encoded from m_oldName,
    // and Update compares with it. data points to the create parameter, which is itself the
    // pointer to the name, hence the extra dereference.
    void Begin(void* data) {
        const char16_t* name = *(const char16_t* const*)data;
        ASSERT_TEXT(name, "msg.createParam");
        StrCopy(m_oldName, name, CHARS);
        FrameAddClass(m_frameId, UiCtlDlgProc, 0);
        FrameId cancel = FrameCreate(m_frameId, 0x442300, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(cancel, TextEncodeId(TEXT_CANCEL));
        FrameId rename = FrameCreate(m_frameId, 0x444300, UI_CH_RENAME_CHILD_RENAME, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetCodedText(rename, TextEncodeId(TEXT_RENAME));
    }
    // Call this last in OnFrameCreate: Update reads the children to give the buttons their first
    // state.
    void End() {
        Update();
        FrameRegisterMsg(m_frameId, FRAME_MSG_POSTED);
    }

    // Cancel, the wait's cancel and the entry's changes; true when the notification was one of them.
    bool OnCommonNotify(const FrameMsgNotify& notify) {
        // The test needs m_entry and not a fixed code, because child 4 is the name entry in the
        // plain dialog but the retyped box in the paid one.
        if (notify.childCode == m_entry && notify.notifyId == UI_NAME_CREATOR_NOTIFY_CHANGED) {
            Update();
        } else if (notify.childCode == UI_CH_RENAME_CHILD_CANCEL && notify.notifyId == CTL_BTN_NOTIFY_CLICK) {
            Close(NOTIFY_CANCEL, nullptr);
        } else if (notify.childCode == UI_CH_RENAME_CHILD_WAIT && notify.notifyId == UI_BOX_NOTIFY_CONFIRM) {
            // This asks for the cancel and changes nothing else. The dialog stays disabled until
            // OnFrameNet gets the result for the same pair of names.
            NetGameClientCancel(NET_TRANS_CHARACTER_RENAME);
        } else {
            return false;
        }
        return true;
    }

    // The entered name is kept in m_newName before the request leaves, since OnFrameNet accepts an
    // answer only for that pair. Disabling the dialog also locks the entry and the buttons through
    // OnFrameEnable, so no second request can start from them meanwhile.
    void Send() {
        EnteredName(m_newName);
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
        if (m_event == NET_EVENT_CHARACTER_PAID_RENAME)
            NetGameClientCharacterPaidRename(m_oldName, m_newName);
        else
            NetGameClientCharacterRename(m_oldName, m_newName);
    }

    // The cancel button follows the dialog; rename needs what ready says, a valid name, and one that is new.
    void UpdateButtons(bool ready) {
        bool enabled = FrameIsEnabled(m_frameId) != 0;
        FrameEnable(Child(UI_CH_RENAME_CHILD_CANCEL), enabled);
        // Preset to 0, so that Rename stays disabled when the entry gives no answer.
        uint32_t valid = 0;
        FrameSendMsg(Child(m_entry), UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        char16_t name[CHARS];
        EnteredName(name);
        FrameEnable(Child(UI_CH_RENAME_CHILD_RENAME), enabled && ready && valid && StrCmp(name, m_oldName));
    }
    // Each dialog ends its version with UpdateButtons and passes its own condition: the plain one
    // has none, the paid one needs the retyped name to match.
    virtual void Update() = 0;

    // Lays out or measures the children from the top, each followed by a line's gap, and the buttons at the bottom.
    void Stack(const unsigned* codes, unsigned count, const FrameMsgLayout* layout, const FrameMsgMeasure* measure) {
        float line = FrameGetTextHeight(m_frameId);
        // When measuring there is no rectangle yet, so the room is 450 wide and in effect
        // unlimited in height.
        MathRect margins = layout ? MathRect{layout->left, layout->bottom, layout->right, layout->top}
                                  : MathRect{0, 0, MAX_WIDTH, 1e6f};
        Vec2 size = {0, 0};
        FrameMarginsParams wide = {FrameMarginsParams::INPUT_WIDTH_MIN, BUTTON_WIDTH, 0};
        for (unsigned i = 0; i < count; ++i) {
            if (layout) {
                // margins is passed by address and carried from child to child, so each one is
                // placed in what the earlier ones and their gaps left over.
                FrameSetMargins(Child(codes[i]), TOP | LEFT | STACK_V, &margins, nullptr);
                FrameMarginsInset(line, TOP, &margins);
            } else {
                FrameMarginsOccupy(Child(codes[i]), TOP | LEFT | STACK_V, &margins, &size, nullptr);
                FrameMarginsInsetOccupy(line, TOP, &margins, &size);
            }
        }
        if (layout) {
            FrameSetMargins(Child(UI_CH_RENAME_CHILD_CANCEL), BOTTOM | RIGHT, &margins, &wide);
            FrameSetMargins(Child(UI_CH_RENAME_CHILD_RENAME), BOTTOM | LEFT, &margins, &wide);
            return;
        }
        // The two buttons share one row, so the height of one is enough. With 200 units of stacked
        // children and a button of 24 the dialog asks for 224; a width of 380 stays, and one above
        // 450 is cut to 450.
        Vec2 button = {0, 0};
        FrameMarginsOccupy(Child(UI_CH_RENAME_CHILD_RENAME), BOTTOM | LEFT, &margins, &button, &wide);
        measure->size[0] = size.x < MAX_WIDTH ? size.x : MAX_WIDTH;
        measure->size[1] = size.y + button.y;
    }

    // Compared with the entered name for the Rename button, with the retyped name in the paid
    // dialog, and with the name in the server's result.
    char16_t m_oldName[CHARS] = {};

private:
    // name must have room for CHARS units. It is emptied first, so an entry that does not answer
    // yields an empty name, and the last unit is closed whatever came back.
    void EnteredName(char16_t* name) {
        name[0] = 0;
        FrameSendMsg(Child(m_entry), UI_NAME_CREATOR_MSG_GET_NAME, (void*)(uintptr_t)CHARS, name);
        name[CHARS - 1] = 0;
    }
    // The parent may close the dialog itself when it hears.
    void Close(unsigned notifyId, void* data) {
        FrameId self = m_frameId;
        FrameNotify(self, notifyId, data, nullptr);
        if (FrameIsValid(self) && !FrameIsDestroying(self)) FrameDestroy(self);
    }

    const unsigned m_event, m_entry;
    // The name of the last request, not the current text of the entry. Empty until the first Send.
    char16_t m_newName[CHARS] = {};
};

// The plain dialog: a valid name that differs from the old one is enough, and a click on Rename
// sends the request without asking again.
class UiChRename : public CRenameDialog {
public:
    UiChRename() : CRenameDialog(NET_EVENT_CHARACTER_RENAME, UI_CH_RENAME_CHILD_NAME) {}

    void OnFrameCreate(void* data) override {
        Begin(data);
        FrameId entry = FrameCreate(m_frameId, 0x300, UI_CH_RENAME_CHILD_NAME, UiNameCreatorProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, UI_CH_RENAME_CHILD_TEXT, CtlTextProc,
                    (uintptr_t)TextEncode(TEXT_EXPLANATION, PARAM_TEXT, m_oldName, 0u), nullptr);
        FrameSetFocus(entry);
        End();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (OnCommonNotify(notify)) return;
        if (notify.childCode == UI_CH_RENAME_CHILD_RENAME && notify.notifyId == CTL_BTN_NOTIFY_CLICK) Send();
    }
    void OnFrameLayout(void* data) override { Stack(ORDER, 2, (const FrameMsgLayout*)data, nullptr); }
    void OnFrameMeasure(void* data) override { Stack(ORDER, 2, nullptr, (const FrameMsgMeasure*)data); }

private:
    // Top to bottom. The count of 2 in the calls to Stack is written by hand and has to follow
    // this array.
    static constexpr unsigned ORDER[] = {UI_CH_RENAME_CHILD_TEXT, UI_CH_RENAME_CHILD_NAME};
    void Update() override { UpdateButtons(true); }
};

// The ticks of the retyped name: image 1 the tick, 3 the cross.
HFrameImageList s_matchIcons;

// The paid dialog puts two more steps before Send: the old name must be retyped correctly before
// Rename is enabled, and Rename then opens a box whose Yes sends the request.
class UiChPaidRename : public CRenameDialog {
public:
    UiChPaidRename() : CRenameDialog(NET_EVENT_CHARACTER_PAID_RENAME, UI_CH_PAID_RENAME_CHILD_NAME) {}

    void OnFrameCreate(void* data) override {
        Begin(data);
        FrameId retyped = FrameCreate(m_frameId, 0x2C300, UI_CH_PAID_RENAME_CHILD_RETYPED, UiCtlEditProc, 0, nullptr);
        FrameCreate(m_frameId, 0x300, UI_CH_PAID_RENAME_CHILD_NAME, UiNameCreatorProc, 0, nullptr);
        FrameId text = FrameCreate(m_frameId, 0x300, UI_CH_PAID_RENAME_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetCodedText(text, TextEncode(TEXT_PAID_EXPLANATION, PARAM_TEXT, m_oldName, 0u));
        FrameCreate(m_frameId, 0x300, UI_CH_PAID_RENAME_CHILD_RETYPED_LABEL, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_RETYPED_LABEL), nullptr);
        FrameCreate(m_frameId, 0x300, UI_CH_PAID_RENAME_CHILD_NAME_LABEL, CtlTextProc,
                    (uintptr_t)TextEncodeId(TEXT_NAME_LABEL), nullptr);
        // The cross is just the starting image; End runs Update, which sets the icon, the text and
        // the buttons from the real state.
        const CtlImageListImage cross = {s_matchIcons, ICON_CROSS};
        FrameCreate(m_frameId, 0x300, UI_CH_PAID_RENAME_CHILD_MATCH_ICON, CtlImageListProc, (uintptr_t)&cross, nullptr);
        FrameCreate(m_frameId, 0x20300, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT, CtlTextProc, 0, nullptr);
        FrameSetFocus(retyped);
        End();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (OnCommonNotify(notify)) return;
        switch (notify.childCode) {
        case UI_CH_PAID_RENAME_CHILD_RETYPED:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) Update();
            break;
        case UI_CH_RENAME_CHILD_RENAME:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Confirm();
            break;
        // Button 6 is the one Confirm labels Yes. No has no case here, so it sends nothing.
        case UI_CH_PAID_RENAME_CHILD_CONFIRM:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Send();
            break;
        }
    }
    void OnFrameLayout(void* data) override { Stack(ORDER, 6, (const FrameMsgLayout*)data, nullptr); }
    void OnFrameMeasure(void* data) override { Stack(ORDER, 6, nullptr, (const FrameMsgMeasure*)data); }

private:
    // The labels stand above their boxes, with the match text under the retyped name. The count of
    // 6 in the calls to Stack has to follow this array.
    static constexpr unsigned ORDER[] = {UI_CH_PAID_RENAME_CHILD_TEXT,       UI_CH_PAID_RENAME_CHILD_RETYPED_LABEL,
                                         UI_CH_PAID_RENAME_CHILD_RETYPED,    UI_CH_PAID_RENAME_CHILD_MATCH_TEXT,
                                         UI_CH_PAID_RENAME_CHILD_NAME_LABEL, UI_CH_PAID_RENAME_CHILD_NAME};

    // The retyped name, normalised as names are, must be the current one.
    void Update() override {
        // The boxes tell of changes while the dialog is still being made.
        FrameId icon = Child(UI_CH_PAID_RENAME_CHILD_MATCH_ICON), state = Child(UI_CH_PAID_RENAME_CHILD_MATCH_TEXT);
        // Leaving early loses nothing, since End calls Update again once all children are made.
        if (!icon || !state) return;
        // One unit more than a name's buffer, so a text one character too long is not cut down to
        // something equal to the old name. Normalising changes this copy, not what the player sees
        // in the box.
        char16_t retyped[CHARS + 1] = {};
        CtlEditGetText(Child(UI_CH_PAID_RENAME_CHILD_RETYPED), CHARS + 1, retyped);
        GmNameNormalize(retyped);
        bool match = !StrCmp(retyped, m_oldName);
        CtlImageListSetImage(icon, s_matchIcons, match ? ICON_TICK : ICON_CROSS);
        CtlTextSetCodedText(state, TextEncodeId(match ? TEXT_MATCH : TEXT_NO_MATCH));
        UpdateButtons(match);
    }
    // Nothing is sent yet. Send reads the entry when Yes is clicked, so the name that goes out is
    // the one entered at that moment.
    void Confirm() {
        const CodedString* text = TextEncodeId(TEXT_CONFIRM);
        FrameId box = FrameCreate(m_frameId, 0x254000, UI_CH_PAID_RENAME_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                  (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
    }
};

} // namespace

unsigned UiChRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return UiCtlInstanceProc<UiChRename>(hdr, data, result);
}

// The icon list belongs to the frame class and is shared by its dialogs: it must exist before
// OnFrameCreate hands it to the icon. Both class messages still go on to the common handler below.
unsigned UiChPaidRenameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_matchIcons, "!sm_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(MATCH_ICONS, path);
        // A 64 x 64 picture cut into 32 x 32 images gives 2 x 2 = 4, numbered 0 to 3, so both icon
        // indexes are in range.
        s_matchIcons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 26, {32, 32}, {64, 64}, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_matchIcons, "sm_imageList");
        HandleClose(s_matchIcons);
        // Cleared so that a later class init passes its assert and loads the list again.
        s_matchIcons = nullptr;
        break;
    }
    return UiCtlInstanceProc<UiChPaidRename>(hdr, data, result);
}
