// The account name page: the account's characters by name, the account's name now marked; a new name is set only
// after the player typed it again in a confirmation dialog. Success is announced in chat and closes the window.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/UiBox.h"

namespace {

// Lists the account's characters, lets the player pick one and sends its name as a transaction
// once a dialog has confirmed it. The page fills a sorted list of entry frames and keeps the set
// button in step with the selection and two flags. A click or double click opens the dialog, whose
// notification leads either back to the list or to the sent request. The server's answer then
// clears the issued flag and ends in a message box or in a closed window. Entries hold their name
// in their text child, and the page asks them for it by message.
constexpr unsigned NAME_CHARS = 20;
// The first is set while the dialog is open, the second from sending the request until its answer.
// Either one keeps the set button disabled.
constexpr uint32_t FLAG_CONFIRMING = 0x1, FLAG_ISSUED = 0x2;
constexpr unsigned CHAT_CHANNEL_SYSTEM = 10;
constexpr uint32_t NAME_COLOR = 0xFFF0F0F0, SELECTED_COLOR = 0xFFFFEAB8;
constexpr unsigned TEXT_FLAGS = 64;
constexpr TextStringId TEXT_HELP = 58767, TEXT_SET = 58766, TEXT_EXIT = 967, TEXT_CURRENT = 63278;
constexpr TextStringId TEXT_CONFIRM = 58768, TEXT_CANCEL = 24, TEXT_DONE = 58769;

constexpr float PAGE_BUTTON_WIDTH = 100, DIALOG_WIDTH = 300, DIALOG_BUTTON_WIDTH = 120, ENTRY_HEIGHT = 32;

// Buttons of the width in a row from the bottom right, the first rightmost; the taller one's height.
float PlaceButtons(FrameId parent, std::initializer_list<unsigned> codes, float width, MathRect rect) {
    // The rect is this function's own copy: stacking uses it up from the right for the next
    // button, while the caller's stays whole. A caller that places something above the buttons
    // must inset its rect by the returned height.
    float taller = 0;
    for (unsigned code : codes) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, width, 0};
        FrameSetMargins(FrameGetChild(parent, code), BOTTOM | RIGHT | STACK_H, &rect, &params);
        taller = std::max(taller, params.placedHeight);
    }
    return taller;
}

// Names compare over the shorter length, as the account's records hold them.
int CompareNames(const char16_t* a, const char16_t* b) {
    // "Ann" and "Anna" are compared over three characters and so count as equal.
    unsigned length = std::min(StrLen(a), StrLen(b));
    return StrCmp(a, b, length);
}

// Reads an entry's name through its message. An empty answer gets a terminator, so that Ptr() can
// be used as a string afterwards.
void EntryName(FrameId entry, TArray<char16_t>* name) {
    FrameSendMsg(entry, VN_ACCT_NAME_ENTRY_MSG_GET_NAME, nullptr, name);
    if (!name->Count()) name->Add(0);
}

// One row of the list: a selection background, the name and, for the account's present name, a
// mark at the right. It keeps no fields; its children hold the state.
class CVnAcctNameEntry : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points to the create parameter, which in turn holds the record's address. The
        // record is a local of the page's Add, so it is read here and its address is not kept.
        const VnAcctNameEntry& record = *(const VnAcctNameEntry*)*(const uintptr_t*)data;
        FrameId selection =
            FrameCreate(m_frameId, 0x300, VN_ACCT_NAME_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, 0, nullptr);
        FrameSetLayer(selection, -1);
        FrameId name = FrameCreate(m_frameId, 0x20300, VN_ACCT_NAME_ENTRY_CHILD_NAME, CtlTextProc, 0, u"TxtName");
        CtlTextSetText(name, record.name);
        CtlSendValue89(name, TEXT_FLAGS);
        // The mark child exists for this one case, so the layout has to test for it.
        if (record.current) {
            FrameId mark = FrameCreate(m_frameId, 0x20300, VN_ACCT_NAME_ENTRY_CHILD_CURRENT, CtlTextProc, 0, nullptr);
            CtlTextSetCodedText(mark, TextEncodeId(TEXT_CURRENT));
            CtlSendValue89(mark, TEXT_FLAGS);
            FrameSetTextStyle(mark, 2);
        }
        SetLook(false);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The selection is inset at top and bottom only, leaving 28 of an entry's 32 in height.
        // The texts are then inset at the sides as well.
        FrameMarginsInset(2, TOP | BOTTOM, &rect);
        FrameSetMargins(FrameGetChild(m_frameId, VN_ACCT_NAME_ENTRY_CHILD_SELECTION), FILL_H | FILL_V, &rect, nullptr);
        FrameMarginsInset(4, LEFT | RIGHT, &rect);
        // Placed before the name because STACK_H takes the mark's width off the rect, and the name
        // fills what remains.
        if (FrameId mark = FrameGetChild(m_frameId, VN_ACCT_NAME_ENTRY_CHILD_CURRENT))
            FrameSetMargins(mark, RIGHT | FILL_V | STACK_H, &rect, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, VN_ACCT_NAME_ENTRY_CHILD_NAME), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        measure.size[1] = ENTRY_HEIGHT;
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        // Other buttons and messages with a zero value are ignored. Bit 0 of the flags turns the
        // click into a double click, which the list passes on to the page inside its own item
        // notification.
        if (mouse.button != FRAME_BUTTON_LEFT || !mouse.value) return;
        FrameNotify(m_frameId, mouse.flags & 1 ? VN_ITEM_NOTIFY_DOUBLE_CLICK : VN_ITEM_NOTIFY_CLICK, nullptr, nullptr);
    }
    // Called at creation for the unselected look and later for the list's select and deselect
    // messages. The name's colour and the background change together.
    void SetLook(bool selected) {
        const uint32_t color = selected ? SELECTED_COLOR : NAME_COLOR;
        FrameSendMsg(FrameGetChild(m_frameId, VN_ACCT_NAME_ENTRY_CHILD_NAME), CTL_TEXT_MSG_SET_COLOR, (void*)&color,
                     nullptr);
        FrameSendMsg(FrameGetChild(m_frameId, VN_ACCT_NAME_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_SELECT,
                     (void*)(uintptr_t)selected, nullptr);
    }
};

// Asks the player to type the name again and enables the confirm button only while the text
// matches. It reports the outcome by notification and leaves its own destruction to the page.
class CVnAcctNameConfirm : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The parameter points to a local buffer of the page's Confirm, while the name is compared
        // later on each edit, so the dialog needs its own copy.
        StrCopy(m_name, (const char16_t*)*(const uintptr_t*)data, NAME_CHARS + 1);
        FrameId prompt = FrameCreate(m_frameId, 0x300, VN_ACCT_NAME_CONFIRM_CHILD_PROMPT, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetCodedText(prompt, TextEncode(TEXT_CONFIRM, 7, m_name, 0));
        FrameCreate(m_frameId, 0x44300, VN_ACCT_NAME_CONFIRM_CHILD_OK, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_SET),
                    nullptr);
        // Stays disabled until the first change notification with a matching text.
        FrameEnable(FrameGetChild(m_frameId, VN_ACCT_NAME_CONFIRM_CHILD_OK), 0);
        FrameCreate(m_frameId, 0x42300, VN_ACCT_NAME_CONFIRM_CHILD_CANCEL, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_CANCEL), nullptr);
        // The edit tells of changes as it is set up: the confirm button is there to hear them.
        FrameId edit = FrameCreate(m_frameId, 0x92E300, VN_ACCT_NAME_CONFIRM_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        // The same limit as the buffer that the text is read into, which has one character more
        // for the terminator.
        CtlEditSetMaxLength(edit, NAME_CHARS);
        FrameSetFocus(edit);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // One line of text height serves as the gap below the prompt and below the edit;
        // OnFrameMeasure has to count the same gaps.
        float h = FrameGetTextHeight(m_frameId);
        for (unsigned code : {VN_ACCT_NAME_CONFIRM_CHILD_PROMPT, VN_ACCT_NAME_CONFIRM_CHILD_EDIT}) {
            FrameSetMargins(FrameGetChild(m_frameId, code), TOP | FILL_H | STACK_V, &rect, nullptr);
            FrameMarginsInset(h, TOP, &rect);
        }
        // Cancel comes first in the list and is therefore the rightmost button.
        PlaceButtons(m_frameId, {VN_ACCT_NAME_CONFIRM_CHILD_CANCEL, VN_ACCT_NAME_CONFIRM_CHILD_OK}, DIALOG_BUTTON_WIDTH,
                     rect);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Runs through the same stack as the layout, at the fixed width, because the prompt's
        // height depends on where it wraps. With a prompt of 40, an edit of 20, a text height of
        // 16 and buttons of 24, the height is 40 + 16 + 20 + 16 + 24 = 116.
        MathRect rect = {0, 0, DIALOG_WIDTH, measure.height};
        Vec2 size = {};
        float h = FrameGetTextHeight(m_frameId);
        for (unsigned code : {VN_ACCT_NAME_CONFIRM_CHILD_PROMPT, VN_ACCT_NAME_CONFIRM_CHILD_EDIT}) {
            FrameMarginsOccupy(FrameGetChild(m_frameId, code), TOP | FILL_H | STACK_V, &rect, &size, nullptr);
            FrameMarginsInsetOccupy(h, TOP, &rect, &size);
        }
        // The buttons share a row, so only the taller one adds to the height.
        float buttons = 0;
        for (unsigned code : {VN_ACCT_NAME_CONFIRM_CHILD_CANCEL, VN_ACCT_NAME_CONFIRM_CHILD_OK})
            buttons = std::max(buttons, FrameGetPreferredSize(FrameGetChild(m_frameId, code)).y);
        measure.size[0] = DIALOG_WIDTH;
        measure.size[1] = size.y + buttons;
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == VN_ACCT_NAME_CONFIRM_CHILD_EDIT && notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // The match is worked out anew on each change, so the button is disabled again when a
            // matching text is edited further.
            char16_t typed[NAME_CHARS + 1] = {};
            CtlEditGetText(notify.childId, NAME_CHARS + 1, typed);
            // Exactly as written: another letter case is another name.
            FrameEnable(FrameGetChild(m_frameId, VN_ACCT_NAME_CONFIRM_CHILD_OK),
                        StrCmp(typed, m_name, NAME_CHARS) == 0);
        }
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        // The text is not compared again here; the button's enabled state stands for the match.
        if (notify.childCode == VN_ACCT_NAME_CONFIRM_CHILD_OK)
            FrameNotify(m_frameId, VN_ACCT_NAME_CONFIRM_NOTIFY_OK, nullptr, nullptr);
        if (notify.childCode == VN_ACCT_NAME_CONFIRM_CHILD_CANCEL)
            FrameNotify(m_frameId, VN_ACCT_NAME_CONFIRM_NOTIFY_CANCEL, nullptr, nullptr);
    }

private:
    char16_t m_name[NAME_CHARS + 1] = {};
};

// The page itself. Its flags take it from choosing to confirming, then to waiting for the server,
// and back to choosing after a cancel or a failure.
class CVnAcctName : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        const CharTransactionOpen* open = (const CharTransactionOpen*)*(const uintptr_t*)data;
        ASSERT_TEXT(open, "createParam");
        ASSERT_TEXT(open->service == CHAR_TRANSACTION_ACCT_NAME_SET, "service == CHAR_TRANSACTION_ACCT_NAME_SET");
        // Without these two registrations the answers would not reach VnAcctNameSetProc, and an
        // issued request would stay open.
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_UPDATE);
        FrameRegisterMsg(m_frameId, UI_MSG_TRANSACTION_DONE);
        FrameId help = FrameCreate(m_frameId, 0x100, VN_ACCT_NAME_CHILD_HELP, CtlTextProc, 0, u"TxtHelp");
        CtlTextSetCodedText(help, TextEncodeId(TEXT_HELP));
        FrameCreate(m_frameId, 0x40100, VN_ACCT_NAME_CHILD_SET, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_SET),
                    u"BtnSet");
        FrameCreate(m_frameId, 0x40100, VN_ACCT_NAME_CHILD_EXIT, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_EXIT),
                    u"BtnExit");
        // The list is the scrolling view's content and not a direct child of the page, which is
        // why List() goes through the view.
        const CtlViewFrame content = {0x18000, CtlFrameListSelectProc, 0};
        FrameId view =
            FrameCreate(m_frameId, 0x20000, VN_ACCT_NAME_CHILD_LIST, UiCtlViewProc, (uintptr_t)&content, u"ListNames");
        FrameAddClass(view, UiCtlBorderProc, 0);
        // Comes after the set button is created, because selecting an entry can lead to Refresh,
        // which enables or disables that button.
        Fill(CtlViewGetContent(view));
        Refresh();
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        if (layout.width <= 0 || layout.height <= 0) return;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameSetMargins(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_HELP), TOP | FILL_H | STACK_V, &rect, nullptr);
        FrameMarginsInset(FrameGetTextHeight(m_frameId), TOP, &rect);
        float taller =
            PlaceButtons(m_frameId, {VN_ACCT_NAME_CHILD_EXIT, VN_ACCT_NAME_CHILD_SET}, PAGE_BUTTON_WIDTH, rect);
        // PlaceButtons worked on a copy of the rect, so the row's height is taken off here before
        // the list fills the rest.
        FrameMarginsInset(taller, BOTTOM, &rect);
        FrameSetMargins(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_LIST), FILL_H | FILL_V, &rect, nullptr);
        // The dialog exists only during a confirmation. It is centred in the whole page, not in
        // the space left for the list.
        if (FrameId dialog = FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_CONFIRM)) {
            MathRect whole = {0, 0, layout.width, layout.height};
            Vec2 size = FrameGetPreferredSize(dialog);
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT,
                                         size.x, size.y};
            FrameSetMargins(dialog, CENTER, &whole, &params);
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case VN_ACCT_NAME_CHILD_SET:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) Confirm();
            break;
        case VN_ACCT_NAME_CHILD_EXIT:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
            break;
        case VN_ACCT_NAME_CHILD_LIST:
            // The entry's own notification is wrapped in the data of the list's. Testing the set
            // button gives a double click the same conditions as a click on it, so it cannot open
            // a second dialog or choose the account's present name.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                ((const FrameMsgNotify*)notify.data)->notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICK &&
                FrameIsEnabled(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_SET)))
                Confirm();
            // Losing the selection matters too, as the set button must not stay enabled without
            // one.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED ||
                notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED)
                Refresh();
            break;
        case VN_ACCT_NAME_CHILD_CONFIRM:
            if (notify.notifyId == VN_ACCT_NAME_CONFIRM_NOTIFY_OK ||
                notify.notifyId == VN_ACCT_NAME_CONFIRM_NOTIFY_CANCEL)
                Confirmed(notify.notifyId == VN_ACCT_NAME_CONFIRM_NOTIFY_OK);
            break;
        }
    }

    // The failure answer: update[0] is the service and update[1] the result code. Answers for
    // other services, or without an issued request, are ignored.
    void OnUpdate(const uint32_t* update) {
        if (update[0] != CHAR_TRANSACTION_ACCT_NAME_SET || !(m_flags & FLAG_ISSUED)) return;
        m_flags &= ~FLAG_ISSUED;
        m_requested[0] = 0;
        // With the issued flag cleared, the player can try again with the selected name.
        Refresh();
        // An earlier message box is removed first, since the new one takes the same child code.
        if (FrameId box = FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_RESULT)) FrameDestroy(box);
        UiMessageBoxCreate(m_frameId, VN_ACCT_NAME_CHILD_RESULT,
                           TextEncodeId(VnTransactionErrorTextId(update[0], update[1])), false, false);
    }
    void OnDone(const uint32_t* done) {
        if (done[0] != CHAR_TRANSACTION_ACCT_NAME_SET || !(m_flags & FLAG_ISSUED)) return;
        m_flags &= ~FLAG_ISSUED;
        // Uses the name that was sent, because the selection may have moved while the request was
        // under way.
        CommCliShowCodedText(CHAT_CHANNEL_SYSTEM, TextEncode(TEXT_DONE, 7, m_requested, 0));
        // Comes last, as closing the window ends the page.
        FrameNotify(m_frameId, VN_PAGE_NOTIFY_CLOSE, nullptr, nullptr);
    }

private:
    FrameId List() const { return CtlViewGetContent(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_LIST)); }
    // An account without a name matches nothing, so every listed name can then be chosen.
    bool IsAccountName(const char16_t* name) const { return m_account[0] && StrCmp(name, m_account, NAME_CHARS) == 0; }
    void Add(FrameId list, unsigned code, const char16_t* name) {
        // The entry reads this local record while it is being created. The code identifies the
        // entry in the list and must differ from the codes of the others.
        VnAcctNameEntry record = {IsAccountName(name), {}};
        StrCopy(record.name, name, NAME_CHARS + 1);
        CtlFrameListAddItem(list, 0, code, VnAcctNameEntryProc, (uintptr_t)&record);
    }
    void Fill(FrameId list) {
        const CharAcctNameData* account = CharCliGetAccountData();
        // Must precede the first Add, which compares against m_account to mark the present name.
        // With no account data or no name the field stays empty and no entry is marked.
        if (account && account->name) StrCopy(m_account, account->name, NAME_CHARS + 1);
        // Stays empty when the player has no character name, and the extra entry below is then
        // left out.
        char16_t current[NAME_CHARS + 1] = {};
        if (const char16_t* name = CharCliPlayerGetCharName(MissionCliGetPlayerId()))
            ChatCopyPlayerName(current, name, NAME_CHARS + 1);
        bool listed = false;
        unsigned index = 0;
        // Ends at the first index without a character. Characters with a nonzero state are skipped
        // but use up their index: with 0 and 2 listed and 1 skipped, the codes are 0 and 2, and
        // the loop leaves index at 3, a free code for the character added below.
        for (NetCharacter character; NetGameClientGetCharacterByIndex(index, &character); ++index) {
            if (character.state) continue;
            char16_t name[NAME_CHARS + 1] = {};
            StrCopy(name, character.name, NAME_CHARS + 1);
            Add(list, index, name);
            listed = listed || StrCmp(name, current, NAME_CHARS) == 0;
        }
        // The character played now is offered even before the account's list knows it.
        if (!listed && current[0]) Add(list, index, current);
        // Sorting follows once all entries are in, so the entry selected below is the first by
        // name and not the first added.
        CtlFrameListSetSortHandler(list, VnAcctNameSortEntries);
        CtlFrameListSort(list);
        FrameId first = 0;
        unsigned code = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &first, &code);
        // Selection goes by code, which after sorting no longer tells the position. An empty list
        // selects nothing.
        if (first) CtlFrameListSelectItem(list, code);
    }
    // The selected name; false without a selection.
    bool Selected(char16_t* name) const {
        unsigned code = 0;
        if (!CtlFrameListGetSelection(List(), &code)) return false;
        TArray<char16_t> text;
        // The name comes from the entry's displayed text, so the page needs no table from codes to
        // names. Without a selection the caller's buffer is left untouched.
        EntryName(CtlFrameListGetItemFrameId(List(), code), &text);
        StrCopy(name, text.Ptr(), NAME_CHARS + 1);
        return true;
    }
    void Refresh() {
        char16_t name[NAME_CHARS + 1] = {};
        // The order matters: Selected fills the buffer that IsAccountName then compares. The
        // button is enabled for a selected name other than the account's, with neither a dialog
        // open nor a request issued.
        bool possible = !(m_flags & (FLAG_CONFIRMING | FLAG_ISSUED)) && Selected(name) && !IsAccountName(name);
        FrameEnable(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_SET), possible);
    }
    void Confirm() {
        ASSERT_TEXT(!(m_flags & FLAG_CONFIRMING), "!(m_flags & FLAG_TRANSACTION_CONFIRMING)");
        char16_t name[NAME_CHARS + 1] = {};
        // Returns before the flag is set; otherwise the page would count as confirming with no
        // dialog to end it.
        if (!Selected(name)) return;
        m_flags |= FLAG_CONFIRMING;
        FrameId dialog =
            FrameCreate(m_frameId, 0x30, VN_ACCT_NAME_CHILD_CONFIRM, VnAcctNameConfirmProc, (uintptr_t)name, nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, 0);
        Refresh();
    }
    // Ends the confirmation either way. The dialog and its flag go first, so that Refresh sees the
    // page as no longer confirming.
    void Confirmed(bool ok) {
        FrameDestroy(FrameGetChild(m_frameId, VN_ACCT_NAME_CHILD_CONFIRM));
        m_flags &= ~FLAG_CONFIRMING;
        if (!ok) return Refresh();
        ASSERT_TEXT(!(m_flags & FLAG_ISSUED), "!(m_flags & FLAG_TRANSACTION_ISSUED)");
        // If no entry is selected any more, nothing is sent and the page returns to choosing.
        if (!Selected(m_requested)) return Refresh();
        // Set before sending, because OnUpdate and OnDone ignore an answer that finds the flag
        // clear. The Refresh after it disables the set button for the time of the request.
        m_flags |= FLAG_ISSUED;
        Refresh();
        CharCliSendTransactionText(CHAR_TRANSACTION_ACCT_NAME_SET, m_requested);
    }

    uint32_t m_flags = 0;
    // The account's name as it was when the page was filled; empty if it has none.
    char16_t m_account[NAME_CHARS + 1] = {};
    // The name last sent, kept for the chat line on success and emptied on failure.
    char16_t m_requested[NAME_CHARS + 1] = {};
};

} // namespace

// Later among equals keeps the list's order.
int VnAcctNameSortEntries(FrameId a, FrameId b) {
    // Turns the comparison into the answer the list expects: "Bob" against "Ann" gives 1, while
    // "Ann" against "Anna" gives 0 in either order.
    TArray<char16_t> first, second;
    EntryName(a, &first);
    EntryName(b, &second);
    return CompareNames(first.Ptr(), second.Ptr()) > 0;
}

// The two transaction messages go to the page object and are finished here; the rest goes to the
// class's general handling.
unsigned VnAcctNameSetProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case UI_MSG_TRANSACTION_UPDATE:
        static_cast<CVnAcctName*>(UiCtlInstanceGet(*header))->OnUpdate((const uint32_t*)data);
        return 0;
    case UI_MSG_TRANSACTION_DONE:
        static_cast<CVnAcctName*>(UiCtlInstanceGet(*header))->OnDone((const uint32_t*)data);
        return 0;
    }
    return UiCtlInstanceProc<CVnAcctName>(header, data, result);
}

unsigned VnAcctNameEntryProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    // Both messages share one path, and the id itself tells which look to show.
    case VN_ITEM_MSG_DESELECT:
    case VN_ITEM_MSG_SELECT:
        static_cast<CVnAcctNameEntry*>(UiCtlInstanceGet(*header))->SetLook(header->msgId == VN_ITEM_MSG_SELECT);
        return 0;
    case VN_ACCT_NAME_ENTRY_MSG_GET_NAME:
        ASSERT_TEXT(result, "name");
        // Answered straight from the text child, without the entry object. EntryName relies on
        // this message.
        CtlTextGetDecodedText(FrameGetChild(header->frameId, VN_ACCT_NAME_ENTRY_CHILD_NAME), (TArray<char16_t>*)result);
        return 0;
    case FRAME_MSG_MOUSE_OVER:
        FrameSendMsg(FrameGetChild(header->frameId, VN_ACCT_NAME_ENTRY_CHILD_SELECTION), GM_CTL_SELECTION_MSG_HIGHLIGHT,
                     data, nullptr);
        // Leaves the switch instead of returning, so that the general handling receives the mouse
        // message as well.
        break;
    }
    return UiCtlInstanceProc<CVnAcctNameEntry>(header, data, result);
}

unsigned VnAcctNameConfirmProc(const FrameMsgHdr* header, void* data, void* result) {
    return UiCtlInstanceProc<CVnAcctNameConfirm>(header, data, result);
}
