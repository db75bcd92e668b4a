// The invitations the player or the player's guild received: a list per kind with Accept and Decline, its rows, and
// the incoming-invitations page that holds the guest list (and, without a guild, the membership list).
#include <iterator>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Common/GmCtlSelection.h"
#include "Ui/Game/Guild/Guild.h"

namespace {

constexpr unsigned HEADER_STYLE = 0xA0000, VIEW_STYLE = 0x20000, BUTTON_STYLE = 0x40000, LIST_STYLE = 0x18000;
constexpr unsigned TEXT_STYLE = 0x80000, TIME_STYLE = 0x88000, SMALL_TEXT_STYLE = 2, TITLE_TEXT_STYLE = 8;
// GUEST_MINUTES is the life of a guest invitation, 480 minutes or 8 hours, from which
// GuildInviteTimeLeft counts down.
constexpr uint32_t RANK_LEADER = 5, GUEST_MINUTES = 480, TIME_TIMER = 0;
// Half a minute, so a change in the minutes shown appears soon after it happens.
constexpr float TIME_SECONDS = 30;
constexpr uint32_t COLOR_NORMAL = 0xFFF0F0F0, COLOR_SELECTED = 0xFFFFEAB8;
constexpr TextStringId TEXT_GUEST_HEADER = 530, TEXT_ALLIANCE_HEADER = 517, TEXT_MEMBER_HEADER = 27727,
                       TEXT_ACCEPT = 528, TEXT_VISIT = 518, TEXT_DECLINE = 529, TEXT_GUILD = 510, TEXT_INVITER = 522,
                       TEXT_HOURS = 519, TEXT_MINUTES = 520, TEXT_CREATE_TITLE = 526, TEXT_CREATE = 527;

constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
constexpr unsigned STRETCHED = PLACED | FORM_CTL_RIGHT;
constexpr unsigned BOTTOM_LEFT = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_BOTTOM;
constexpr unsigned BOTTOM_RIGHT = FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_BOTTOM;
// The three list forms share a size of 460 by 126, and Update picks one by the buttons on show.
// Without buttons the list runs to 26 + 96 = 122; with them it stops at 26 + 70 = 96, and the
// button row from 100 ends at the same 122.
constexpr FrameFormControl kListForm[] = {
    {GUILD_INVITATION_LIST_CHILD_HEADER, 4, 4, 452, 20, STRETCHED, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_LIST, 4, 26, 452, 96, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};
constexpr FrameFormControl kListAcceptForm[] = {
    {GUILD_INVITATION_LIST_CHILD_HEADER, 4, 4, 452, 20, STRETCHED, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_LIST, 4, 26, 452, 70, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_ACCEPT, 4, 100, 90, 22, BOTTOM_LEFT, 0, 0},
};
constexpr FrameFormControl kListAcceptDeclineForm[] = {
    {GUILD_INVITATION_LIST_CHILD_HEADER, 4, 4, 452, 20, STRETCHED, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_LIST, 4, 26, 452, 70, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_ACCEPT, 4, 100, 90, 22, BOTTOM_LEFT, 0, 0},
    {GUILD_INVITATION_LIST_CHILD_DECLINE, 366, 100, 90, 22, BOTTOM_RIGHT, 0, 0},
};
// The selection frame spans the whole 444 by 38 row and lies under the texts, see the layer set in
// CGuildInvitationFrame.
constexpr FrameFormControl kRowForm[] = {
    {GUILD_INVITATION_CHILD_GUILD, 4, 2, 280, 18, PLACED, 0, 0},
    {GUILD_INVITATION_CHILD_INVITER, 4, 20, 280, 16, PLACED, 0, 0},
    {GUILD_INVITATION_CHILD_TIME, 300, 2, 140, 18, FORM_CTL_BY_CODE | FORM_CTL_RIGHT | FORM_CTL_TOP, 0, 0},
    {GUILD_INVITATION_CHILD_SELECT, 0, 0, 444, 38, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};
constexpr FrameFormControl kGuildedForm[] = {
    {GUILD_INCOMING_CHILD_GUEST, 4, 4, 464, 292, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};
// Both lists share the 300 high page: the membership list ends at 70 + 112 = 182, the guest list
// starts at 186 and ends at 296, where it also ends in kGuildedForm.
constexpr FrameFormControl kUnguildedForm[] = {
    {GUILD_INCOMING_CHILD_CREATE_TITLE, 8, 4, 456, 20, STRETCHED, 0, 0},
    {GUILD_INCOMING_CHILD_CREATE, 8, 26, 456, 40, STRETCHED, 0, 0},
    {GUILD_INCOMING_CHILD_MEMBER, 4, 70, 464, 112, STRETCHED, 0, 0},
    {GUILD_INCOMING_CHILD_GUEST, 4, 186, 464, 110, STRETCHED | FORM_CTL_BOTTOM, 0, 0},
};

// One row of the list. It keeps the slot rather than a pointer to the record, because the record
// can disappear while the row still exists. Presses are reported upward as notifications; the row
// changes its look when the list sends a select or deselect message back.
class CGuildInvitationFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The data points to the creation parameter, which is the record's address as passed by
        // CGuildInvitationListFrame::Add.
        const GuildCliInvite* record = (const GuildCliInvite*)*(const uintptr_t*)data;
        ASSERT_TEXT(record, "msg.createParam");
        const GuildCliInvite& invite = *record;
        m_slot = invite.slot;
        FrameId guild =
            FrameCreate(m_frameId, TEXT_STYLE, GUILD_INVITATION_CHILD_GUILD, CtlTextProc,
                        (uintptr_t)TextEncode(TEXT_GUILD, 7u, invite.guildName, 8u, invite.tag, 0u), u"TxtGuild");
        CtlSendValue89(guild, 16);
        const CodedString* date = ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(invite.value1), true);
        FrameId inviter =
            FrameCreate(m_frameId, TEXT_STYLE, GUILD_INVITATION_CHILD_INVITER, CtlTextProc,
                        (uintptr_t)TextEncode(TEXT_INVITER, 7u, invite.name, 11u, date, 0u), u"TxtInviter");
        FrameSetTextStyle(inviter, SMALL_TEXT_STYLE);
        // Guest invitations alone get a time text and a timer; rows of other kinds have neither.
        if (invite.kind == GUILD_INVITE_KIND_GUEST) {
            FrameId time = FrameCreate(m_frameId, TIME_STYLE, GUILD_INVITATION_CHILD_TIME, CtlTextProc, 0, u"TxtTime");
            FrameSetTextStyle(time, SMALL_TEXT_STYLE);
            // Set before ShowTimeLeft, which formats m_left, and kept as the value later ticks
            // compare with.
            m_left = GuildInviteTimeLeft(invite, TimeGetMs());
            ShowTimeLeft();
            FrameSetTimer(m_frameId, TIME_TIMER, TIME_SECONDS);
        }
        FrameId select = FrameCreate(m_frameId, 0, GUILD_INVITATION_CHILD_SELECT, GmCtlSelectionProc, 0, u"Select");
        // The selection frame covers the full row, so it goes on a lower layer to keep the texts
        // visible.
        FrameSetLayer(select, -1);
        FrameRegisterForm(m_frameId, u"GuildInvitation", 444, 38, std::size(kRowForm), kRowForm);
        // Last, because Select sends messages to the guild text and the selection frame created
        // above.
        Select(false);
    }
    void OnFrameTimer(void* data) override {
        if (((const FrameMsgTimer*)data)->code != TIME_TIMER) return;
        // The record goes before its row does: until then the row keeps what it showed.
        if (const GuildCliInvite* invite = GuildCliGetInvite(m_slot)) {
            GuildInviteTime left = GuildInviteTimeLeft(*invite, TimeGetMs());
            // The text is rebuilt when a displayed number changes, not on each tick. With 125
            // minutes left the row shows 3 hours, and it stays untouched until 120 minutes turn
            // that into 2.
            if (left.hours != m_left.hours || left.minutes != m_left.minutes) {
                m_left = left;
                ShowTimeLeft();
            }
        }
        // Each tick asks for the next one, even if the record was not found.
        FrameSetTimer(m_frameId, TIME_TIMER, TIME_SECONDS);
    }
    void OnFrameMouseDown(void* data) override {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        if (mouse.button != FRAME_BUTTON_LEFT) return;
        // With bit 0 of the flags set the press counts as an activation, which the list answers by
        // clicking Accept. Otherwise the row just asks to be selected.
        FrameNotify(m_frameId, mouse.flags & 1 ? GUILD_ROW_NOTIFY_ACTIVATED : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT,
                    nullptr, nullptr);
    }
    void OnFrameMouseHover(void* data) override {
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_INVITATION_CHILD_SELECT), GM_CTL_SELECTION_MSG_HIGHLIGHT, data,
                     nullptr);
    }
    // Called for the list's select and deselect messages and once at creation. The colour is sent
    // as the address of a local, while the selection flag travels in the pointer value itself.
    void Select(bool selected) {
        uint32_t color = selected ? COLOR_SELECTED : COLOR_NORMAL;
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_INVITATION_CHILD_GUILD), CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
        FrameSendMsg(FrameGetChild(m_frameId, GUILD_INVITATION_CHILD_SELECT), GM_CTL_SELECTION_MSG_SELECT,
                     (void*)(uintptr_t)selected, nullptr);
    }

private:
    void ShowTimeLeft() {
        // Zero hours means the minutes count, so an expired invitation reads as 0 minutes.
        const CodedString* text = m_left.hours ? TextEncode(TEXT_HOURS, 1u, m_left.hours, 0u)
                                               : TextEncode(TEXT_MINUTES, 1u, m_left.minutes, 0u);
        CtlTextSetCodedText(FrameGetChild(m_frameId, GUILD_INVITATION_CHILD_TIME), text);
    }

    // Key for fetching the record again from the guild client; also the row's item code in the
    // list.
    uint32_t m_slot = 0;
    // The time now on display, not necessarily the current one.
    GuildInviteTime m_left = {};
};

// The invitations of one kind. A row's frame user data holds the id of the transaction running for
// it, 0 if none, and m_acceptId holds the list's running accept. Accept and Decline set these
// marks, OnResult clears them on failure, and Update derives the buttons and the layout from them,
// the selection and the player's rights.
class CGuildInvitationListFrame : public CUiCtlFrame {
public:
    void OnFrameCreate(void* data) override {
        // The creation parameter is the kind itself, not a pointer to it.
        m_kind = static_cast<uint32_t>(*(const uintptr_t*)data);
        TextStringId header = m_kind == GUILD_INVITE_KIND_ALLIANCE ? TEXT_ALLIANCE_HEADER
                              : m_kind == GUILD_INVITE_KIND_GUEST  ? TEXT_GUEST_HEADER
                                                                   : TEXT_MEMBER_HEADER;
        FrameId label =
            FrameCreate(m_frameId, HEADER_STYLE, GUILD_INVITATION_LIST_CHILD_HEADER, UiCtlLabelProc, 0, u"TxtHeader");
        CtlTextSetCodedText(label, TextEncodeId(header));
        TextStringId accept = m_kind == GUILD_INVITE_KIND_GUEST ? TEXT_VISIT : TEXT_ACCEPT;
        // Both buttons are created for all kinds, because Update looks them up without checking
        // and hides what does not apply.
        FrameCreate(m_frameId, BUTTON_STYLE, GUILD_INVITATION_LIST_CHILD_ACCEPT, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(accept), u"BtnAccept");
        FrameCreate(m_frameId, BUTTON_STYLE, GUILD_INVITATION_LIST_CHILD_DECLINE, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_DECLINE), u"BtnDecline");
        const CtlViewFrame content = {LIST_STYLE, CtlFrameListSelectProc, 0};
        FrameId view = FrameCreate(m_frameId, VIEW_STYLE, GUILD_INVITATION_LIST_CHILD_LIST, UiCtlViewProc,
                                   (uintptr_t)&content, u"ListInvites");
        FrameAddClass(view, UiCtlBorderProc, 0);
        for (unsigned msg : {UI_MSG_GUILD_PLAYER_RANK, UI_MSG_GUILD_INVITE_ADDED, UI_MSG_GUILD_INVITE_REMOVED,
                             UI_MSG_GUILD_REQUEST_RESULT})
            FrameRegisterMsg(m_frameId, msg);
        // The cursor walks the invitations of all kinds and Add keeps those of this list. Update
        // follows to give the buttons and the form their first state.
        uint32_t cursor = 0;
        while (const GuildCliInvite* invite = GuildCliNextInvite(&cursor))
            Add(*invite);
        Update();
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Lets through button clicks and anything the list child sends; the list's notifications
        // have their own ids.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK && notify.childCode != GUILD_INVITATION_LIST_CHILD_LIST) return;
        switch (notify.childCode) {
        case GUILD_INVITATION_LIST_CHILD_LIST:
            // Row notifications arrive wrapped: the outer one says that an item spoke, and its
            // data holds the row's own notification with the real id.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM &&
                ((const FrameMsgNotify*)notify.data)->notifyId == GUILD_ROW_NOTIFY_ACTIVATED)
                CtlBtnClick(Child(GUILD_INVITATION_LIST_CHILD_ACCEPT));
            // The buttons depend on the selected row, so a changed selection needs an Update.
            if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED ||
                notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED)
                Update();
            break;
        case GUILD_INVITATION_LIST_CHILD_ACCEPT: Accept(); break;
        case GUILD_INVITATION_LIST_CHILD_DECLINE: Decline(); break;
        }
    }

    // The slot becomes the item code. Remove, OnResult and the selection code all rely on this to
    // get from a row to its record and back. The record's address is the row's creation parameter.
    void Add(const GuildCliInvite& invite) {
        if (invite.kind == m_kind) CtlFrameListAddItem(List(), 0, invite.slot, GuildInvitationProc, (uintptr_t)&invite);
    }
    void Remove(uint32_t slot) {
        // Removal messages reach lists of all kinds, so a slot without a row here is normal and
        // ignored.
        if (!CtlFrameListGetItemFrameId(List(), slot)) return;
        CtlSendValue86(List(), slot);
        // The removed row may have been the selected one.
        Update();
    }
    // Only failures matter: a success removes the invitation, and joining a guild rebuilds the window.
    void OnResult(uint32_t transactionId, uint32_t code) {
        // Id 0 has to be refused, since idle rows carry 0 as user data and the search below would
        // match one of them.
        if (!code || !transactionId) return;
        // A failed accept unlocks Accept for the whole list; a failed decline has a different id
        // and leaves the lock alone.
        if (transactionId == m_acceptId) m_acceptId = 0;
        FrameId row = 0;
        unsigned slot = 0;
        // Walks the rows from the first, using the slot just returned to ask for the next, until
        // no row comes back. The row carrying this transaction id loses its mark and can be tried
        // again.
        for (CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_FIRST, 0, &row, &slot); row;
             CtlFrameListGetRelatedItem(List(), CTL_FRAME_LIST_NEXT, slot, &row, &slot))
            if (FrameGetUserData(row) == transactionId) {
                FrameSetUserData(row, 0);
                break;
            }
        Update();
    }
    // Recomputes everything from current state, so it can be called after any change. Rights
    // decide whether a button is visible; the selection and running transactions decide whether it
    // is enabled.
    void Update() {
        FrameId row = Selected();
        bool pending = row && FrameGetUserData(row);
        bool mayAccept = true, mayDecline = true;
        if (m_kind == GUILD_INVITE_KIND_ALLIANCE) {
            // Alliance invitations are for the leader: at any rank other than 5 both buttons
            // disappear and the plain form is used.
            mayAccept = mayDecline = GuildCliGetPlayerRank() == RANK_LEADER;
        } else if (m_kind == GUILD_INVITE_KIND_GUEST) {
            // A guest invitation can be visited if travel to the hall is possible, but it cannot
            // be declined here.
            mayAccept = GuildCanTravelToHall();
            mayDecline = false;
        }
        FrameId accept = Child(GUILD_INVITATION_LIST_CHILD_ACCEPT),
                decline = Child(GUILD_INVITATION_LIST_CHILD_DECLINE);
        // One accept at a time for the whole list, while a decline blocks just its own row. With
        // an accept running for row A and row B selected, Accept is disabled but Decline is still
        // enabled for B.
        FrameEnable(accept, mayAccept && row && !pending && !m_acceptId);
        FrameEnable(decline, mayDecline && row && !pending);
        FrameShow(accept, mayAccept);
        FrameShow(decline, mayDecline);
        // Testing mayDecline first is enough, because in the cases above it is never true without
        // mayAccept.
        if (mayDecline)
            FrameRegisterForm(m_frameId, u"GuildInvitationList-AcceptDecline", 460, 126,
                              std::size(kListAcceptDeclineForm), kListAcceptDeclineForm);
        else if (mayAccept)
            FrameRegisterForm(m_frameId, u"GuildInvitationList-Accept", 460, 126, std::size(kListAcceptForm),
                              kListAcceptForm);
        else
            FrameRegisterForm(m_frameId, u"GuildInvitationList", 460, 126, std::size(kListForm), kListForm);
    }

private:
    FrameId Child(unsigned code) const { return FrameGetChild(m_frameId, code); }
    FrameId List() const { return CtlViewGetContent(Child(GUILD_INVITATION_LIST_CHILD_LIST)); }
    // Returns 0 without a selection, which Update reads as nothing to act on.
    FrameId Selected() const {
        unsigned code = 0;
        return CtlFrameListGetSelection(List(), &code) ? CtlFrameListGetItemFrameId(List(), code) : 0;
    }
    // The selected row's invitation; a record gone before its row is logged and the click does nothing.
    const GuildCliInvite* SelectedInvite(FrameId* row) {
        unsigned slot = 0;
        if (!CtlFrameListGetSelection(List(), &slot)) return nullptr;
        *row = CtlFrameListGetItemFrameId(List(), slot);
        const GuildCliInvite* invite = GuildCliGetInvite(slot);
        if (!invite) LogMsgA(LOG_TYPE_ERROR, "GuildInvitationList: invitation %u is gone", slot);
        return invite;
    }
    void Accept() {
        FrameId row = 0;
        // The check on m_acceptId is repeated here, so an activated row cannot start a second
        // accept either.
        const GuildCliInvite* invite = m_acceptId ? nullptr : SelectedInvite(&row);
        if (!invite) return;
        // Visiting is not a transaction: the hall's key is broadcast, and neither m_acceptId nor
        // the row is marked. Without a key nothing is sent.
        if (invite->kind == GUILD_INVITE_KIND_GUEST) {
            if (const uint8_t* key = GuildCliGetInviteKey(invite->slot))
                FrameBroadcastMsg(UI_MSG_TRAVEL_GUILD_HALL, (void*)key, nullptr);
        } else {
            unsigned type = m_kind == GUILD_INVITE_KIND_MEMBER ? GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE
                                                               : GUILD_TRANSACTION_ACCEPT_ALLIANCE_INVITE;
            // The id is stored both in the list and in the row, and OnResult needs both to undo a
            // failed accept.
            m_acceptId = GuildTransactionStart(type, invite->slot, invite->guildName);
            if (FrameIsValid(row)) FrameSetUserData(row, m_acceptId);
        }
        // The broadcast or the transaction may have closed this window, so the frame is checked
        // before Update touches its children.
        if (FrameIsValid(m_frameId)) Update();
    }
    // Works like the transaction half of Accept, but marks just the row, so several declines can
    // run side by side.
    void Decline() {
        FrameId row = 0;
        const GuildCliInvite* invite = SelectedInvite(&row);
        if (!invite) return;
        unsigned type = m_kind == GUILD_INVITE_KIND_MEMBER ? GUILD_TRANSACTION_DECLINE_MEMBER_INVITE
                                                           : GUILD_TRANSACTION_DECLINE_ALLIANCE_INVITE;
        uint32_t id = GuildTransactionStart(type, invite->slot, invite->guildName);
        if (FrameIsValid(row)) FrameSetUserData(row, id);
        if (FrameIsValid(m_frameId)) Update();
    }

    uint32_t m_kind = 0;
    // Nonzero while an accept is running; it keeps Accept disabled for all rows.
    uint32_t m_acceptId = 0;
};

// The cast holds for headers that reach GuildInvitationListProc, whose instances are of this
// class.
CGuildInvitationListFrame* InvitationList(const FrameMsgHdr& hdr) {
    return static_cast<CGuildInvitationListFrame*>(UiCtlInstanceGet(hdr));
}

} // namespace

// Adds the minutes already used on arrival (value2) to the minutes since then. The unsigned
// subtraction survives a wrap of the millisecond clock: time 4294967000 and now 59704 give 60000
// ms, one minute.
GuildInviteTime GuildInviteTimeLeft(const GuildCliInvite& invite, uint32_t now) {
    uint32_t elapsed = invite.value2 + (now - invite.time) / 60000;
    // A reported count near 2^32 that wraps the sum is long expired.
    uint32_t left = elapsed >= GUEST_MINUTES || elapsed < invite.value2 ? 0 : GUEST_MINUTES - elapsed;
    // Hours are rounded up. With 355 minutes used, 125 are left and (125 + 59) / 60 gives 3 hours;
    // with 420 used, 60 are left and make 1 hour. Below 60 the hours are 0 and the minutes are
    // returned instead, so 421 used gives 59 minutes.
    uint32_t hours = left >= 60 ? (left + 59) / 60 : 0;
    return {hours, hours ? 0 : left};
}

// Picks the layout once, at creation, by whether the player has a guild. Later messages go
// straight to FrameDefProc, so this function does not switch layouts afterwards.
unsigned GuildInviteIncomingProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId != FRAME_MSG_CREATE) return FrameDefProc(header, data, result);
    // Created before the guild check because both layouts contain the guest list.
    FrameCreate(hdr.frameId, 0, GUILD_INCOMING_CHILD_GUEST, GuildInvitationListProc, GUILD_INVITE_KIND_GUEST,
                u"InviteGuest");
    if (GuildCliGetPlayerGuildId()) {
        FrameRegisterForm(hdr.frameId, u"GuildInviteIncoming-Guilded", 472, 300, std::size(kGuildedForm), kGuildedForm);
        return FrameDefProc(header, data, result);
    }
    FrameId title = FrameCreate(hdr.frameId, TEXT_STYLE, GUILD_INCOMING_CHILD_CREATE_TITLE, CtlTextProc,
                                (uintptr_t)TextEncodeId(TEXT_CREATE_TITLE), u"TxtCreateTitle");
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    FrameSendMsg(title, CTL_TEXT_MSG_SET_COLOR, (void*)&COLOR_SELECTED, nullptr);
    FrameCreate(hdr.frameId, 0, GUILD_INCOMING_CHILD_CREATE, CtlTextProc, (uintptr_t)TextEncodeId(TEXT_CREATE),
                u"TxtCreate");
    FrameCreate(hdr.frameId, 0, GUILD_INCOMING_CHILD_MEMBER, GuildInvitationListProc, GUILD_INVITE_KIND_MEMBER,
                u"InviteMember");
    FrameRegisterForm(hdr.frameId, u"GuildInviteIncoming-Unguilded", 472, 300, std::size(kUnguildedForm),
                      kUnguildedForm);
    return FrameDefProc(header, data, result);
}

// Guild messages update the list's object first and then go on to UiCtlInstanceProc, which also
// handles creation and the frame events.
unsigned GuildInvitationListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // A new rank can show or hide the alliance buttons, which also changes the form.
    case UI_MSG_GUILD_PLAYER_RANK: InvitationList(hdr)->Update(); break;
    case UI_MSG_GUILD_INVITE_ADDED: {
        CGuildInvitationListFrame* list = InvitationList(hdr);
        // Here the data points to a pointer to the record, while a removal's data points directly
        // to the slot number.
        list->Add(**(const GuildCliInvite* const*)data);
        break;
    }
    case UI_MSG_GUILD_INVITE_REMOVED: InvitationList(hdr)->Remove(*(const uint32_t*)data); break;
    case UI_MSG_GUILD_REQUEST_RESULT: {
        // The payload is the transaction id followed by the result code, where 0 means success.
        const uint32_t* payload = (const uint32_t*)data;
        InvitationList(hdr)->OnResult(payload[0], payload[1]);
        break;
    }
    }
    return UiCtlInstanceProc<CGuildInvitationListFrame>(header, data, result);
}

unsigned GuildInvitationProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // The list's select and deselect messages are fully answered here with 0. Creation, timer and
    // mouse messages reach the row's object through UiCtlInstanceProc.
    if (hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_DESELECT || hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT) {
        static_cast<CGuildInvitationFrame*>(UiCtlInstanceGet(hdr))->Select(hdr.msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
        return 0;
    }
    return UiCtlInstanceProc<CGuildInvitationFrame>(header, data, result);
}
