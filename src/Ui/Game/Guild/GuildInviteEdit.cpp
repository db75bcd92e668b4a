// The invite edit: a name box and its button, the invitation's cost, a box naming a shortfall and a
// confirmation before the request goes out. It keeps no pending state: the manager reports the outcome.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPlace.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Guild/Guild.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/UiBox.h"

namespace {

constexpr unsigned EDIT_STYLE = 0x92E000, GOLD_STYLE = 0x21000, CONFIRM_STYLE = 0x254030;
constexpr TextStringId TEXT_YES = 25, TEXT_NO = 26;

// One row per kind of invitation. The frame's create parameter is an index into s_inviteDef, and
// the row it picks supplies the cost, the name limit, both texts and the request code.
struct GuildInviteDef {
    uint32_t goldCost;
    TextStringId shortfallText;
    // Counted without the terminator. Name() adds one for it, so 32 is the largest value its
    // 33-character buffer allows.
    unsigned nameChars;
    unsigned transaction;
    TextStringId confirmText;
};
// The order is a contract with the creators, which pass the bare index: the member categories send
// 2 for a member and 1 for a guest.
constexpr GuildInviteDef s_inviteDef[] = {
    {1000, 28231, 32, GUILD_TRANSACTION_INVITE_GUILD, 523},
    {100, 28232, 20, GUILD_TRANSACTION_INVITE_GUEST, 524},
    {100, 28233, 20, GUILD_TRANSACTION_INVITE_MEMBER, 525},
};

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// The columns leave gaps of 4: the name ends at 180, the button runs from 184 to 208, and the gold
// from 212 to 292, the width registered below. Only the name is tied to both sides, so it takes up
// extra width.
constexpr FrameFormControl kForm[] = {
    {GUILD_INVITE_EDIT_CHILD_NAME, 0, 0, 180, 22, PLACED | FORM_CTL_RIGHT, 0, 0},
    {GUILD_INVITE_EDIT_CHILD_BUTTON, 184, 0, 24, 22, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {GUILD_INVITE_EDIT_CHILD_GOLD, 212, 0, 80, 22, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
};

class CGuildInviteEditFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        uintptr_t type = *(const uintptr_t*)data;
        ASSERT_TEXT(type < std::size(s_inviteDef), "(unsigned)inviteType < arrsize(s_inviteDef)");
        m_def = &s_inviteDef[type];
        FrameId button = FrameCreate(m_frameId, 0, GUILD_INVITE_EDIT_CHILD_BUTTON, UiCtlPlusBtnProc, 0, u"BtnInvite");
        // The name box starts empty, so the button starts disabled; the edit's change notification
        // enables it.
        FrameEnable(button, false);
        FrameId edit =
            FrameCreate(m_frameId, EDIT_STYLE, GUILD_INVITE_EDIT_CHILD_NAME, UiCtlEditProc, 0, u"EditInvite");
        CtlEditSetMaxLength(edit, m_def->nameChars);
        FrameId gold = FrameCreate(m_frameId, GOLD_STYLE, GUILD_INVITE_EDIT_CHILD_GOLD, GmGoldProc, 0, u"Gold");
        FrameSendMsg(gold, GM_GOLD_MSG_SET_AMOUNT, (void*)(uintptr_t)m_def->goldCost, nullptr);
        FrameRegisterForm(m_frameId, u"GuildInviteEdit", 292, 22, std::size(kForm), kForm);
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case GUILD_INVITE_EDIT_CHILD_NAME:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                FrameEnable(Child(GUILD_INVITE_EDIT_CHILD_BUTTON), CtlEditGetTextLength(notify.childId) != 0);
            if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER) CtlBtnClick(Child(GUILD_INVITE_EDIT_CHILD_BUTTON));
            break;
        case GUILD_INVITE_EDIT_CHILD_BUTTON:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Invite();
            break;
        case GUILD_INVITE_EDIT_CHILD_CONFIRM:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) Submit();
            break;
        }
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    // The typed name, cut to the type's length.
    void Name(char16_t (&name)[33]) const {
        // The size includes the terminator: 33 for a guild name, which fills the array exactly,
        // and 21 for the other two kinds.
        CtlEditGetText(Child(GUILD_INVITE_EDIT_CHILD_NAME), m_def->nameChars + 1, name);
    }
    void Invite() {
        // A box left from an earlier click goes first, so one child code never names two boxes and
        // an old question cannot be answered after a new one.
        for (unsigned code : {GUILD_INVITE_EDIT_CHILD_SHORTFALL, GUILD_INVITE_EDIT_CHILD_CONFIRM})
            if (FrameId old = Child(code)) FrameDestroy(old);
        char16_t name[33];
        Name(name);
        uint32_t gold = ItemCliGetGold();
        // Gold equal to the cost is enough. With 400 in hand and a cost of 1000, the message names
        // the missing 600.
        if (gold < m_def->goldCost) {
            const CodedString* missing = ItemCliGetGoldText(m_def->goldCost - gold, false);
            UiMessageBoxCreate(m_frameId, GUILD_INVITE_EDIT_CHILD_SHORTFALL,
                               TextEncode(m_def->shortfallText, 10u, missing, 8u, name, 0u), false, false);
        } else {
            const CodedString* text =
                TextEncode(m_def->confirmText, 10u, ItemCliGetGoldText(m_def->goldCost, false), 8u, name, 0u);
            // The box receives the address of the local text pointer, which is valid only inside
            // this block.
            FrameId box = FrameCreate(m_frameId, CONFIRM_STYLE, GUILD_INVITE_EDIT_CHILD_CONFIRM, UiCtlDlgMsgProc,
                                      (uintptr_t)&text, nullptr);
            FrameAddClass(box, UiCtlDlgProc, 0);
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_YES));
            DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_NO));
        }
    }
    // Runs on the Yes button. The name is read from the edit again, so the request carries what
    // the box holds at the moment of the answer.
    void Submit() {
        char16_t name[33];
        Name(name);
        // Both ids are fetched before the request starts, because the call may destroy this frame
        // and no member may be read after that.
        FrameId edit = Child(GUILD_INVITE_EDIT_CHILD_NAME), button = Child(GUILD_INVITE_EDIT_CHILD_BUTTON);
        GuildTransactionStart(m_def->transaction, (uintptr_t)name, name);
        // An edit that is gone means the frame went with it, so there is nothing left to clear.
        if (!FrameIsValid(edit)) return;
        CtlEditSetText(edit, u"");
        FrameEnable(button, false);
    }

    const GuildInviteDef* m_def = nullptr;
};

} // namespace

unsigned GuildInviteEditProc(const FrameMsgHdr* header, void* data, void* result) {
    return UiCtlInstanceProc<CGuildInviteEditFrame>(header, data, result);
}
