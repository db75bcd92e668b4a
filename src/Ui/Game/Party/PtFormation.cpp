// The formation panel of outposts and towns: the start button that enters the mission or battle queue of the map,
// the invite panel (the own party's roster under a row to invite the target or a typed name), the join panel with
// the incoming invitations, the remove, leave and party search buttons, and the mode row where the party may choose
// its mode; and the notice that accepts the server's offer to send the party to another map.
#include <algorithm>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// Two independent bits of m_state. STATE_WAIT_CHOICE stands from the request for mission choices
// until a choice is sent or the wait is called off, STATE_REQUEST while a start, cancel or enlist
// request is unanswered. Either one disables the start button.
constexpr uint32_t STATE_WAIT_CHOICE = 0x1, STATE_REQUEST = 0x2;
constexpr uint32_t MISSION_TYPE_BATTLE = 4, MISSION_TYPE_BATTLE_2 = 15, MISSION_TYPE_CHOICE = 9;
// A request result of this kind re-enables the start button but opens no box.
constexpr uint32_t REFUSED_LOCALLY = 8;
constexpr unsigned ITEM_PARTY_SEARCH = 14;
constexpr unsigned BUTTON_STYLE = 0x40000 | 0x300, EDIT_STYLE = 0x92E000 | 0x300, CHILD_STYLE = 0x300;
constexpr unsigned BOX_STYLE = 0x94000;
// NAME_CHARS leaves out the terminator, so buffers for the typed name need NAME_CHARS + 1
// characters.
constexpr unsigned INVITE_DELAY_MS = 1000, NAME_CHARS = 20;
// START_WIDTH is the least width the whole formation reports when measured.
constexpr float START_WIDTH = 120, GAP = 2;
constexpr TextStringId TEXT_START_CHOICE = 1214, TEXT_START_CHOOSE = 36701, TEXT_START = 31437,
                       TEXT_START_OTHER = 31436, TEXT_BATTLE = 61767, TEXT_BATTLE_2 = 61768;
constexpr TextStringId TEXT_SMALL_PARTY = 1223, TEXT_OK = 25, TEXT_CANCEL = 26;
constexpr TextStringId TEXT_ACCEPT = 1219, TEXT_DECLINE = 1220;
constexpr TextStringId TEXT_HARD_MODE = 61769, TEXT_NORMAL_MODE = 64897;
constexpr TextStringId TEXT_REDIRECT_FORMED = 1224, TEXT_REDIRECT_ALONE = 1225, TEXT_REDIRECT_ACCEPT = 1226;
constexpr float REDIRECT_WIDTH = 300;
constexpr float MODE_SIDE = 24;
constexpr unsigned TEXT_PARAM_CODED = 10;
// Notifications of the formation to the window, of the panels to the formation.
enum : unsigned {
    NOTIFY_READY = FRAME_NOTIFY_EX,
    NOTIFY_JOIN_SHOWN = FRAME_NOTIFY_EX + 1,
    NOTIFY_MEASURE = FRAME_NOTIFY_EX + 2,
};
// These values start at FRAME_NOTIFY_EX like those above, so PANEL_NOTIFY_SELECTION equals
// NOTIFY_READY. They stay apart because the panels notify the formation and the formation notifies
// its own parent. PANEL_NOTIFY_SELECTION carries a PtSelection from the invite panel, but from the
// join panel a value that is tested for null and never read through.
enum : unsigned {
    PANEL_NOTIFY_SELECTION = FRAME_NOTIFY_EX,
    PANEL_NOTIFY_RESIZED = FRAME_NOTIFY_EX + 1,
};
// PANEL_MSG_ROSTER wraps another message for the roster inside the invite panel: its data is two
// words, the inner message id and that message's argument.
constexpr unsigned PANEL_MSG_ROSTER = FRAME_MSG_EX, INVITE_MSG_CLICK = FRAME_MSG_EX + 12;

unsigned PtInviteProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtJoinProc(const FrameMsgHdr* hdr, void* data, void* result);

// The encoded caption goes in as creation data. Width flags are added afterwards by subclassing
// with the same procedure, so flags of 0 leave the plain button.
FrameId Button(FrameId parent, unsigned code, TextStringId text, unsigned flags = 0) {
    FrameId button = FrameCreate(parent, BUTTON_STYLE, code, UiCtlBtnProc, (uintptr_t)TextEncodeId(text), nullptr);
    if (flags) FrameSubclass(button, UiCtlBtnProc, flags, 0);
    return button;
}

// Serves the invite and the join panel alike, which relies on the scrolling view having child code
// 0 in both. The roster is the view's content, not a direct child of the panel.
FrameId RosterOf(FrameId panel) {
    return CtlViewGetContent(FrameGetChild(panel, 0));
}

// The invite row over the own party's roster: invites the target or the typed name, at most once a second.
class CPtInvite : public CUiCtlFrame {
public:
    // The button and the edit must exist before SetTarget runs, because it ends in Update, which
    // shows and enables both. The messages registered at the end are dispatched in PtInviteProc.
    void OnFrameCreate(void*) override {
        const CtlViewFrame roster = {0, PtRosterProc, 0};
        FrameCreate(m_frameId, CHILD_STYLE, PT_INVITE_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&roster, nullptr);
        FrameCreate(m_frameId, BUTTON_STYLE, PT_INVITE_CHILD_BUTTON, PtInviteButtonProc, 0, nullptr);
        FrameId edit = FrameCreate(m_frameId, EDIT_STYLE, PT_INVITE_CHILD_EDIT, UiCtlEditProc, 0, nullptr);
        CtlEditSetMaxLength(edit, NAME_CHARS);
        SetTarget(AvGetTarget());
        for (unsigned msg :
             {UI_MSG_TARGET_CHANGED, UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED,
              UI_MSG_PARTY_HERO_ADDED, UI_MSG_PARTY_HERO_REMOVED, UI_MSG_PARTY_CHANGED, UI_MSG_PARTY_PLAYER_ADDED,
              UI_MSG_PARTY_PLAYER_REMOVED, UI_MSG_PARTY_MEMBERSHIP_LOCK})
            FrameRegisterMsg(m_frameId, msg);
    }

    // Decides what a click without a typed name would invite. PtUtilCanInvite fills in a player
    // number for players and leaves 0 for other agents: agent 57 with player 3 gives KIND_PLAYER
    // and 3, agent 57 with player 0 gives KIND_AGENT and 57. No target, or one that cannot be
    // invited, gives KIND_NONE and 0.
    void SetTarget(AgentId agent) {
        // Forgets the last click, so a newly chosen target can be invited without waiting out the
        // delay.
        m_lastClickMs = 0;
        uint32_t player = 0;
        if (agent && PtUtilCanInvite(agent, &player)) {
            m_kind = player ? KIND_PLAYER : KIND_AGENT;
            m_target = player ? player : agent;
        } else {
            m_kind = KIND_NONE;
            m_target = 0;
        }
        Update();
    }
    // The agent a member message concerns, 0 when none.
    void OnMemberMsg(unsigned msgId, const uint32_t* words) {
        // Messages whose first word is nonzero are dropped. Zero is also the party value that
        // MoreMembersAllowed passes when it counts members.
        if (words[0]) return;
        uint32_t agent = 0;
        switch (msgId) {
        // A removed henchman or hero is named by its agent directly, a removed player by player
        // number, which has to be turned into an agent before it can be compared with the target.
        case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
        case UI_MSG_PARTY_HERO_REMOVED: agent = words[1]; break;
        case UI_MSG_PARTY_PLAYER_REMOVED: agent = CharCliPlayerGetAgent(words[1]); break;
        case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
        case UI_MSG_PARTY_HERO_ADDED:
        case UI_MSG_PARTY_PLAYER_ADDED: {
            // The added messages carry a pointer to the new entry instead, whose first word is the
            // agent, or the player number for a player.
            const void* entry = ((const PtEntryMsg*)words)->entry;
            if (!entry) return;
            agent = msgId == UI_MSG_PARTY_PLAYER_ADDED ? CharCliPlayerGetAgent(*(const uint32_t*)entry)
                                                       : *(const uint32_t*)entry;
            break;
        }
        }
        // If the member that came or went is the current target, whether it can be invited may
        // have changed, so the target is evaluated again. Otherwise just the room in the party
        // changed and Update is enough.
        AgentId target = AvGetTarget();
        if (agent && agent == target)
            SetTarget(target);
        else
            Update();
    }
    // Tells whether the invite row is offered at all. MISSION_TYPE_BATTLE skips the size limits;
    // other types need room in both the member count and the player count. With partyMax 8 and
    // partyMax2 4, a party of 7 members of whom 4 are players gets false, since 4 < 4 fails.
    bool MoreMembersAllowed() const {
        if (!PartyCliIsPartyFormed() || PtUtilInvitationsPending()) return false;
        const MissionClientData& mission = PtUtilMission();
        return mission.type == MISSION_TYPE_BATTLE ||
               (PtUtilGetMemberCount(0) < mission.partyMax && PartyCliGetPlayerCount(0) < mission.partyMax2);
    }
    // Shows or hides the button and the edit together, which RowHeight relies on. The button is
    // enabled by typed text or by a target that can be invited, so it stays disabled when both are
    // missing.
    void Update() {
        FrameId button = FrameGetChild(m_frameId, PT_INVITE_CHILD_BUTTON);
        FrameId edit = FrameGetChild(m_frameId, PT_INVITE_CHILD_EDIT);
        bool more = MoreMembersAllowed();
        FrameShow(button, more);
        FrameShow(edit, more);
        FrameEnable(button, more && (CtlEditGetTextLength(edit) || m_kind != KIND_NONE));
        FrameInvalidate(m_frameId);
    }
    // Invites the typed name if there is one, else the target. The time is stamped before it is
    // known whether anything can be invited, so a click with nothing to invite also starts the
    // delay.
    void Click() {
        unsigned now = TimeGetMs();
        // Zero means no click since the target was set. The unsigned difference stays right when
        // the millisecond counter wraps: a last click at 0xFFFFFF00 and now 0x100 give 512, which
        // is still refused.
        if (m_lastClickMs && now - m_lastClickMs < INVITE_DELAY_MS) return;
        m_lastClickMs = now;
        char16_t name[NAME_CHARS + 1] = {};
        CtlEditGetText(FrameGetChild(m_frameId, PT_INVITE_CHILD_EDIT), NAME_CHARS + 1, name);
        // A typed name wins over the selected target.
        if (name[0]) return PartyCliInviteByName(name);
        if (m_kind == KIND_AGENT) {
            ASSERT_TEXT(m_target, "m_inviteAgentId");
            PartyCliInviteAgent(m_target);
        } else if (m_kind == KIND_PLAYER) {
            ASSERT_TEXT(m_target, "m_invitePlayerId");
            PartyCliInvitePlayer(m_target);
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case PT_INVITE_CHILD_BUTTON:
            if (notify.notifyId == PT_INVITE_BUTTON_NOTIFY_CLICK) Click();
            break;
        case PT_INVITE_CHILD_EDIT:
            // The button's enabled state depends on the text length, so it is worked out again
            // after each edit.
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                Update();
            } else if (notify.notifyId == CTL_EDIT_NOTIFY_ENTER) {
                // Enter goes through the button by message instead of calling Click, then the edit
                // gives up the focus.
                FrameSendMsg(FrameGetChild(m_frameId, PT_INVITE_CHILD_BUTTON), PT_INVITE_BUTTON_MSG_CLICK, nullptr,
                             nullptr);
                FrameSetFocus(0);
            }
            break;
        // The view passes its roster's notifications on as its own.
        case PT_INVITE_CHILD_VIEW:
            // The panel reports a new size just when the roster answers nonzero to the size
            // change; the formation then asks its parent to measure again.
            if (notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE &&
                PtSend(RosterOf(m_frameId), PT_ROSTER_MSG_SIZE_CHANGED, nullptr)) {
                FrameNotify(m_frameId, PANEL_NOTIFY_RESIZED, nullptr, nullptr);
            } else if (notify.notifyId == PT_ROSTER_NOTIFY_SELECTION) {
                // The selection is copied into a member, and the notification points at that copy
                // rather than at the roster's data.
                m_selection = *(const PtSelection*)notify.data;
                FrameNotify(m_frameId, PANEL_NOTIFY_SELECTION, &m_selection, nullptr);
            }
            break;
        }
    }
    // Height taken off the panel for the invite row, with the gap to the roster included: a button
    // of 22 and an edit of 20 give 24. A hidden row gives 0, so the roster gets the whole panel.
    float RowHeight() const {
        FrameId button = FrameGetChild(m_frameId, PT_INVITE_CHILD_BUTTON);
        FrameId edit = FrameGetChild(m_frameId, PT_INVITE_CHILD_EDIT);
        if (!FrameIsShown(button) && !FrameIsShown(edit)) return 0;
        // Update never shows one without the other; a row with a button but no edit would be laid
        // out wrongly.
        ASSERT_TEXT(FrameIsShown(edit), "inviteEditFrame && FrameIsShown(inviteEditFrame)");
        return std::max(FrameGetPreferredSize(button).y, FrameGetPreferredSize(edit).y) + GAP;
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        float row = RowHeight();
        if (row > 0) {
            FrameId button = FrameGetChild(m_frameId, PT_INVITE_CHILD_BUTTON);
            Vec2 size = FrameGetPreferredSize(button);
            // The row ends at the full height, and its space is then taken off the TOP side. With
            // a height of 200 and a row of 24, button and edit span 178 to 200 and the view ends
            // at 176, which leaves the gap of 2 between them.
            FrameSetRect(button, {layout.width - size.x, layout.height - row + GAP}, {size.x, row - GAP});
            FrameSetRect(FrameGetChild(m_frameId, PT_INVITE_CHILD_EDIT), {0, layout.height - row + GAP},
                         {std::max(layout.width - size.x - GAP, 0.0f), row - GAP});
            FrameMarginsInset(row, TOP, &rect);
        }
        FrameSetMargins(FrameGetChild(m_frameId, PT_INVITE_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
    }
    // Takes the width as given and adds the row to the height the view needs at that width. It
    // must count the same row height that the layout takes off, or the roster would be cut short
    // or leave a blank strip.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 view = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_INVITE_CHILD_VIEW), {measure.width, 0});
        measure.size[0] = measure.width;
        measure.size[1] = RowHeight() + view.y;
    }

    // Tells which numbering m_target belongs to, agents or players; the two are invited by
    // different calls.
    enum : uint32_t { KIND_NONE = 0, KIND_AGENT = 1, KIND_PLAYER = 2 };
    // Time of the last accepted click, 0 for none since the target was last set.
    unsigned m_lastClickMs = 0;
    // Last selection of the roster, kept here so that the notification to the formation has
    // something to point at.
    PtSelection m_selection = {};
    uint32_t m_kind = KIND_NONE;
    // Agent or player number according to m_kind, and 0 exactly when m_kind is KIND_NONE; Click
    // asserts this.
    uint32_t m_target = 0;
};

// The incoming invitations with accept and decline.
class CPtJoin : public CUiCtlFrame {
public:
    // The view comes first, so its roster can already notify while the buttons are missing. The
    // buttons start disabled, and the closing Update sets the state that those early notifications
    // could not.
    void OnFrameCreate(void*) override {
        const CtlViewFrame roster = {ROSTER_STYLE_INCOMING_INVITES_ONLY, PtRosterProc, 0};
        FrameCreate(m_frameId, CHILD_STYLE, PT_JOIN_CHILD_VIEW, UiCtlViewProc, (uintptr_t)&roster, nullptr);
        FrameEnable(Button(m_frameId, PT_JOIN_CHILD_ACCEPT, TEXT_ACCEPT, UI_CTL_BTN_WIDTH_100), 0);
        FrameEnable(Button(m_frameId, PT_JOIN_CHILD_DECLINE, TEXT_DECLINE, UI_CTL_BTN_WIDTH_100), 0);
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_CHANGED);
        Update();
    }
    // Asks the roster at the moment of the call instead of keeping a copy, so a click acts on what
    // is selected now. Callers read 0 as no selection, which is why a valid selection with id 0 is
    // an error.
    uint32_t Selected() {
        PtSelection selection = {};
        FrameSendMsg(RosterOf(m_frameId), PT_ROSTER_MSG_GET_SELECTION, nullptr, &selection);
        if (!selection.valid) return 0;
        ASSERT(selection.memberType == MEMBER_TYPE_INVITE_IN);
        ASSERT_TEXT(selection.id, "selection.partyId");
        return selection.id;
    }
    // The buttons are visible for a formed party and enabled when an invitation is also selected.
    // The roster is not asked while the party is not formed.
    void Update() {
        bool formed = PartyCliIsPartyFormed();
        bool enabled = formed && Selected();
        for (unsigned code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE}) {
            // The roster tells its first selection before the buttons are made.
            FrameId button = FrameGetChild(m_frameId, code);
            if (!button) continue;
            FrameShow(button, formed);
            FrameEnable(button, enabled);
        }
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_JOIN_CHILD_VIEW) {
            if (notify.notifyId == PT_ROSTER_NOTIFY_SELECTION) Update();
            // The roster's count goes up under the selection id, and the formation shows the join
            // panel when the data is not null and hides it when it is.
            if (notify.notifyId == PT_ROSTER_NOTIFY_COUNT)
                FrameNotify(m_frameId, PANEL_NOTIFY_SELECTION, notify.data, nullptr);
            return;
        }
        // The view has returned above, so what is left comes from the two buttons.
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) return;
        uint32_t partyId = Selected();
        if (!partyId) return;
        if (notify.childCode == PT_JOIN_CHILD_ACCEPT)
            PartyCliAcceptInvite(partyId);
        else if (notify.childCode == PT_JOIN_CHILD_DECLINE)
            PartyCliDeclineInvite(partyId);
        else
            return;
        // Both buttons are disabled once an answer is sent, so the same invitation is not answered
        // twice by quick clicks. The next selection notice or party change enables them again
        // through Update.
        for (unsigned code : {PT_JOIN_CHILD_ACCEPT, PT_JOIN_CHILD_DECLINE})
            FrameEnable(FrameGetChild(m_frameId, code), 0);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // Decline is placed first and takes the right edge; accept stacks to its left. Hidden
        // buttons take nothing from rect, so the view then gets the full width.
        for (unsigned code : {PT_JOIN_CHILD_DECLINE, PT_JOIN_CHILD_ACCEPT}) {
            FrameId button = FrameGetChild(m_frameId, code);
            if (FrameIsShown(button)) FrameSetMargins(button, RIGHT | TOP | STACK_H, &rect, nullptr);
        }
        FrameSetMargins(FrameGetChild(m_frameId, PT_JOIN_CHILD_VIEW), FILL_H | FILL_V, &rect, nullptr);
    }
    // The buttons stand beside the roster, not under it, so the height is the larger of the two
    // and not their sum: a view of 60 and a button of 24 give 60.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        Vec2 view = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_JOIN_CHILD_VIEW), {measure.width, 0});
        Vec2 button = FrameGetPreferredSize(FrameGetChild(m_frameId, PT_JOIN_CHILD_ACCEPT));
        measure.size[0] = measure.width;
        measure.size[1] = std::max(view.y, button.y);
    }
};

// The mode row: the normal-mode and hard-mode buttons and the name of the party's mode.
class CPtMode : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // Both buttons run the same procedure and tell their mode by their child code alone, so
        // these codes must not be swapped or reused.
        FrameCreate(m_frameId, CHILD_STYLE, PT_MODE_CHILD_HARD, PtHardModeButtonProc, 0, nullptr);
        FrameCreate(m_frameId, CHILD_STYLE, PT_MODE_CHILD_NORMAL, PtHardModeButtonProc, 0, nullptr);
        FrameCreate(m_frameId, CHILD_STYLE, PT_MODE_CHILD_TEXT, CtlTextProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_HARD_MODE);
        Refresh();
    }
    // The buttons hold no mode of their own: they work out their image from the party's state when
    // asked, so repainting them is enough after a change.
    void Refresh() {
        CtlTextSetCodedText(FrameGetChild(m_frameId, PT_MODE_CHILD_TEXT),
                            TextEncodeId(PartyCliIsHardMode() ? TEXT_HARD_MODE : TEXT_NORMAL_MODE));
        for (unsigned code : {PT_MODE_CHILD_HARD, PT_MODE_CHILD_NORMAL})
            FrameInvalidate(FrameGetChild(m_frameId, code));
    }
    // A click asks for the button's mode, even while the party cannot change it: the server decides.
    void OnFrameChildNotify(void* data) override {
        // The hard button asks for true and the normal button for false. The text child is left
        // out because the test on the code would otherwise take its click for normal mode.
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && notify.childCode != PT_MODE_CHILD_TEXT)
            PartyCliSetHardMode(notify.childCode == PT_MODE_CHILD_HARD);
    }
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The order of the codes is the order from the left: normal, hard, then the gap and the
        // text in the remaining width.
        for (unsigned code : {PT_MODE_CHILD_NORMAL, PT_MODE_CHILD_HARD})
            FrameSetMargins(FrameGetChild(m_frameId, code), LEFT | TOP | STACK_H, &rect, nullptr);
        FrameMarginsInset(GAP, LEFT, &rect);
        FrameSetMargins(FrameGetChild(m_frameId, PT_MODE_CHILD_TEXT), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // The row is as high as its square buttons, whatever the text would need.
        measure.size[1] = MODE_SIDE;
    }
};

// The redirect notice: its text, and the accept button of a formed party.
class CPtRedirect : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        FrameSetForm(m_frameId, u"PtRedirect");
        FrameCreate(m_frameId, CHILD_STYLE, PT_REDIRECT_CHILD_BUTTON, UiCtlBtnProc,
                    (uintptr_t)TextEncodeId(TEXT_REDIRECT_ACCEPT), u"BtnRedirect");
        FrameCreate(m_frameId, CHILD_STYLE, PT_REDIRECT_CHILD_TEXT, CtlTextProc, 0, u"TxtRedirect");
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_CHANGED);
        Update();
    }
    // A formed party gets the accept button and its own text, otherwise there is just the other
    // text. Text and button both affect the height, so the rectangle is updated last, when both
    // are settled.
    void Update() {
        bool formed = PartyCliIsPartyFormed();
        CtlTextSetCodedText(FrameGetChild(m_frameId, PT_REDIRECT_CHILD_TEXT),
                            TextEncodeId(formed ? TEXT_REDIRECT_FORMED : TEXT_REDIRECT_ALONE));
        FrameShow(FrameGetChild(m_frameId, PT_REDIRECT_CHILD_BUTTON), formed);
        FrameShow(m_frameId, true);
        FrameUpdateRect(m_frameId);
    }
    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode == PT_REDIRECT_CHILD_BUTTON && notify.notifyId == CTL_BTN_NOTIFY_CLICK)
            PartyCliAcceptRedirect();
    }
    // Without its form: the text over the width, the button under it at the right.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        FrameId button = FrameGetChild(m_frameId, PT_REDIRECT_CHILD_BUTTON);
        // The button takes its space first and the text fills what remains; when the button is
        // hidden the text gets the whole area.
        if (FrameIsShown(button)) FrameSetMargins(button, RIGHT | BOTTOM | STACK_V, &rect, nullptr);
        FrameSetMargins(FrameGetChild(m_frameId, PT_REDIRECT_CHILD_TEXT), FILL_H | FILL_V, &rect, nullptr);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A given width of 0 means none was set, and 300 is used instead. The height is then the
        // text wrapped to that width plus the button if shown: 40 and 24 give 64.
        float width = measure.width ? measure.width : REDIRECT_WIDTH;
        float height = FrameGetPreferredSizeWithin(FrameGetChild(m_frameId, PT_REDIRECT_CHILD_TEXT), {width, 0}).y;
        FrameId button = FrameGetChild(m_frameId, PT_REDIRECT_CHILD_BUTTON);
        if (FrameIsShown(button)) height += FrameGetPreferredSizeWithin(button, {width, 0}).y;
        measure.size[0] = width;
        measure.size[1] = height;
    }
};

// The panel itself. Which children exist depends on the map and on the party window being enabled,
// so they are looked up by code at each use, and the code shared by all maps tests for a missing
// child. The start button is driven by m_state: Start sets a bit and sends the request, the
// answers in OnUiMsg clear it, and UpdateStart carries the bits over to the button.
class CPtFormation : public CUiCtlFrame {
public:
    void OnFrameCreate(void*) override {
        // The messages about starting are registered together with the button, so a map without
        // one does not receive them, except the membership lock, which the other buttons and the
        // invite panel register for themselves.
        if (PtUtilHasStartButton()) {
            FrameCreate(m_frameId, BUTTON_STYLE, PT_FORMATION_CHILD_START, UiCtlBtnProc, 0, nullptr);
            FrameSubclass(FrameGetChild(m_frameId, PT_FORMATION_CHILD_START), UiCtlBtnProc, UI_CTL_BTN_WIDTH_120, 0);
            for (unsigned msg : {UI_MSG_PARTY_STATE, UI_MSG_PARTY_ERROR, UI_MSG_PARTY_MEMBERSHIP_LOCK,
                                 UI_MSG_PARTY_REQUEST_RESULT, UI_MSG_PARTY_MISSION_CHOICES, UI_MSG_PARTY_ENTER_MISSION})
                FrameRegisterMsg(m_frameId, msg);
            UpdateStart();
        }
        if (GmStartMenuIsItemAvailable(ITEM_PARTY_SEARCH)) {
            PartyButton(PT_FORMATION_CHILD_SEARCH, PARTY_BUTTON_SEARCH);
            // Party search is hidden while invitations are pending; the membership lock message
            // brings this up to date later.
            FrameShow(FrameGetChild(m_frameId, PT_FORMATION_CHILD_SEARCH), !PtUtilInvitationsPending());
        }
        // Without the party window there is no invite, join or mode child, and party changes are
        // not registered either.
        if (!PtUtilPartyWindowEnabled()) return;
        FrameId invite = FrameCreate(m_frameId, CHILD_STYLE, PT_FORMATION_CHILD_INVITE, PtInviteProc, 0, nullptr);
        FrameAddClass(invite, UiCtlBorderProc, 0);
        PartyButton(PT_FORMATION_CHILD_REMOVE, PARTY_BUTTON_REMOVE);
        PartyButton(PT_FORMATION_CHILD_LEAVE, PARTY_BUTTON_LEAVE);
        FrameId join = FrameCreate(m_frameId, CHILD_STYLE, PT_FORMATION_CHILD_JOIN, PtJoinProc, 0, nullptr);
        FrameAddClass(join, UiCtlBorderProc, 0);
        FrameId separator =
            FrameCreate(m_frameId, CHILD_STYLE, PT_FORMATION_CHILD_SEPARATOR, UiCtlSeparatorProc, 0, nullptr);
        // The initial visibility is set directly. ShowJoin would also notify the parent, here
        // while the panel is still being created. The join panel needs both a nonzero answer from
        // its roster and at least one incoming invitation.
        bool joinShown = PtSend(RosterOf(join), PT_ROSTER_MSG_SIZE_CHANGED, nullptr) && HasInvitesIn();
        FrameShow(join, joinShown);
        FrameShow(separator, joinShown);
        UpdateMode();
        // The member buttons follow the party's members themselves.
        for (unsigned msg : {UI_MSG_PARTY_SIZE_LIMIT, UI_MSG_PARTY_HARD_MODE, UI_MSG_PARTY_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
    }

    // The type is handed over as creation data and tells the shared button procedure which of the
    // party buttons it is.
    void PartyButton(unsigned code, uint32_t type) {
        FrameCreate(m_frameId, BUTTON_STYLE, code, PtPartyButtonProc, type, nullptr);
    }

    // The mode row exists while the server's word of message 111 is nonzero: that word's broadcast,
    // UI_MSG_PARTY_SIZE_LIMIT, is the only character-state change the row follows.
    void UpdateMode() {
        // Creates or destroys the row when the limit turns nonzero or zero, and updates the
        // panel's rectangle just when the row comes or goes. A row that already exists is merely
        // enabled or disabled and refreshed.
        FrameId mode = FrameGetChild(m_frameId, PT_FORMATION_CHILD_MODE);
        if (!CharCliGetPartySizeLimit()) {
            if (mode) {
                FrameDestroy(mode);
                FrameUpdateRect(m_frameId);
            }
            return;
        }
        if (!mode) {
            mode = FrameCreate(m_frameId, CHILD_STYLE, PT_FORMATION_CHILD_MODE, PtHardModeProc, 0, nullptr);
            FrameUpdateRect(m_frameId);
        }
        // The row is disabled while the party is not formed or has invitations pending, the same
        // condition under which the buttons choose image 2.
        FrameEnable(mode, PartyCliIsPartyFormed() && !PtUtilInvitationsPending());
        // The row refreshes itself on a mode change; this also covers changes of the party and of
        // the limit.
        PtSend(mode, PT_MODE_MSG_REFRESH, nullptr);
    }

    // Brings visibility, enabled state and caption in line with the party and m_state. It is also
    // called on maps without a start button, where it does nothing. With m_state 0x2 the button
    // stays visible but disabled.
    void UpdateStart() {
        FrameId start = FrameGetChild(m_frameId, PT_FORMATION_CHILD_START);
        if (!start) return;
        FrameShow(start, PartyCliIsPartyFormed() && !PtUtilInvitationsPending());
        FrameEnable(start, !(m_state & (STATE_WAIT_CHOICE | STATE_REQUEST)));
        CtlBtnSetCodedText(start, TextEncodeId(StartCaption()));
    }
    // The order of the tests matters: PT_MISSION_START_MODE wins over a battle outpost, and that
    // over the mission type, so a battle outpost with the flag set shows TEXT_START_CHOICE.
    static TextStringId StartCaption() {
        const MissionClientData& mission = PtUtilMission();
        if (mission.flags & PT_MISSION_START_MODE) return TEXT_START_CHOICE;
        if (PtUtilIsBattleOutpost()) return mission.type == MISSION_TYPE_BATTLE_2 ? TEXT_BATTLE_2 : TEXT_BATTLE;
        if (mission.type == MISSION_TYPE_CHOICE) return TEXT_START_CHOOSE;
        return mission.flags & PT_MISSION_START_TEXT_CHOICE ? TEXT_START_OTHER : TEXT_START;
    }
    // A mission that warns of small parties asks first.
    void StartClicked() {
        const MissionClientData& mission = PtUtilMission();
        unsigned members = PtUtilGetMemberCount(0);
        // Comparing both masked bits with the warning bit alone means that the warning must be set
        // and the other bit clear; a mission with both set starts without asking. With partyMin 4,
        // a party of 3 is asked and a party of 4 is not.
        if ((mission.flags & (PT_MISSION_START_MODE >> 1 | PT_MISSION_WARN_SMALL_PARTY)) ==
                PT_MISSION_WARN_SMALL_PARTY &&
            members < mission.partyMin) {
            // The arguments after the text id are pairs of a parameter number and its value,
            // closed by the 0: the mission's name, the largest party size and the current members.
            const CodedString* text = TextEncode(TEXT_SMALL_PARTY, TEXT_PARAM_CODED, TextEncodeId(mission.name), 2u,
                                                 PtUtilGetMaxPartySize(), 3u, members, 0u);
            return Box(PT_FORMATION_CHILD_WARNING_BOX, text);
        }
        Start(1);
    }
    // One button both starts and cancels. A battle outpost enlists or withdraws, an ordinary
    // mission enters or cancels the transfer, and one with PT_MISSION_START_MODE asks for its
    // choices unless a transfer is to be cancelled. From state 0, entering an ordinary mission
    // gives 0x2 and a disabled button until an answer arrives. The confirm value matters just for
    // entering.
    void Start(uint32_t confirm) {
        if (PtUtilIsBattleOutpost()) {
            // The bit is set before the call here and in the branches below. If an answer came
            // during the call, setting the bit afterwards would leave the button disabled with
            // nothing left to clear it.
            m_state |= STATE_REQUEST;
            PartyCliIsEnlisted() ? PartyCliWithdraw() : PartyCliEnlist();
        } else if (!(PtUtilMission().flags & PT_MISSION_START_MODE)) {
            m_state |= STATE_REQUEST;
            PartyCliIsTransferring() ? PartyCliCancelTransfer() : PartyCliEnterMission(confirm);
        } else if (PartyCliIsTransferring()) {
            m_state |= STATE_REQUEST;
            PartyCliCancelTransfer();
        } else {
            // This bit is cleared by PT_FORMATION_MSG_MISSION, or by PT_FORMATION_MSG_WAIT without
            // data, not by the server's answers.
            m_state |= STATE_WAIT_CHOICE;
            PartyCliRequestMissionChoices();
        }
        UpdateStart();
    }
    // A box of the same code is replaced, so repeated results do not pile up, while a warning and
    // a result box can stand together.
    void Box(unsigned code, const CodedString* text) {
        if (FrameId old = FrameGetChild(m_frameId, code)) FrameDestroy(old);
        // The box receives the address of the local pointer, which is valid just for the duration
        // of this call, so it has to read the text while it is created.
        FrameId box = FrameCreate(m_frameId, BOX_STYLE, code, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
        FrameAddClass(box, UiCtlDlgProc, 0);
        // Button 6 is the one OnFrameChildNotify acts on; a press of button 4 starts nothing
        // there.
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_6, TextEncodeId(TEXT_OK));
        DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_4, TextEncodeId(TEXT_CANCEL));
    }

    // Handles the broadcasts passed on by PtFormationProc. Those that answer a request clear
    // STATE_REQUEST first and then call UpdateStart, since the button is derived from the bits.
    void OnUiMsg(unsigned msgId, const void* data) {
        switch (msgId) {
        case UI_MSG_PARTY_STATE: {
            // A mission picked before the party stood in the queue is joined once it does.
            uint32_t pending = m_pendingMission;
            // Cleared before it is used, so a picked mission is joined once and later state
            // messages fall through to opening the battle panel.
            m_pendingMission = 0;
            if (pending) {
                PartyCliJoinBattle(pending, u"");
            } else if (*(const uint32_t*)data) {
                const uint32_t open = 1;
                FrameBroadcastMsg(UI_MSG_SHOW_PARTY_BATTLE, &open, nullptr);
            }
            break;
        }
        case UI_MSG_PARTY_ENTER_MISSION: {
            uint32_t mission = *(const uint32_t*)data;
            // Already in the queue, the party can join the mission at once and the battle panel is
            // closed.
            if (PartyCliIsEnlisted()) {
                PartyCliJoinBattle(mission, u"");
                const uint32_t close = 0;
                FrameBroadcastMsg(UI_MSG_SHOW_PARTY_BATTLE, &close, nullptr);
            } else {
                // The mission is kept before the click, because the click runs through
                // StartClicked to enlist. Picking mission 12 outside the queue stores 12 and
                // enlists, and the next party state message joins 12. The small party warning may
                // come in between.
                m_pendingMission = mission;
                CtlBtnClick(FrameGetChild(m_frameId, PT_FORMATION_CHILD_START));
            }
            break;
        }
        case UI_MSG_PARTY_ERROR:
            m_state &= ~STATE_REQUEST;
            // After an error the picked mission is dropped too, or a later, unrelated enlisting
            // would join it.
            m_pendingMission = 0;
            UpdateStart();
            break;
        // The lock decides whether invitations count as pending, which hides the start and search
        // buttons. It also counts as the end of an open request.
        case UI_MSG_PARTY_MEMBERSHIP_LOCK:
            m_state &= ~STATE_REQUEST;
            UpdateStart();
            if (FrameId search = FrameGetChild(m_frameId, PT_FORMATION_CHILD_SEARCH))
                FrameShow(search, !PtUtilInvitationsPending());
            break;
        case UI_MSG_PARTY_MISSION_CHOICES:
            // The request is answered but the player still has to choose, so one bit replaces the
            // other and the button stays disabled. The data goes on unchanged to the parent, which
            // shows the choice.
            m_state = (m_state & ~STATE_REQUEST) | STATE_WAIT_CHOICE;
            UpdateStart();
            FrameNotify(m_frameId, NOTIFY_READY, (void*)data, nullptr);
            break;
        case UI_MSG_PARTY_REQUEST_RESULT: {
            // Layout of the message's data. The text belongs to the sender and is handed to the
            // box during this call.
            struct Result {
                uint32_t code, kind;
                const CodedString* text;
            };
            const Result& result = *(const Result*)data;
            m_state &= ~STATE_REQUEST;
            UpdateStart();
            // The button is already released at this point; what follows just decides whether the
            // player sees a box.
            if (!PartyCliIsPartyFormed() || result.kind == REFUSED_LOCALLY) break;
            if (!result.text || !result.text[0]) return PtUtilRefuse(msgId, "request result without text", result.code);
            Box(PT_FORMATION_CHILD_RESULT_BOX, result.text);
            break;
        }
        // Whether the party is formed affects both the start button and the mode row.
        case UI_MSG_PARTY_CHANGED:
            UpdateStart();
            UpdateMode();
            break;
        case UI_MSG_PARTY_SIZE_LIMIT:
        case UI_MSG_PARTY_HARD_MODE: UpdateMode(); break;
        }
    }
    bool HasInvitesIn() {
        TArray<uint32_t> in;
        PartyCliCollectInvitesIn(&in);
        return in.Count() != 0;
    }
    // Does nothing when the panel is already in the wanted state, so repeated counts from the
    // roster cause no new layout. The separator always follows the panel. The parent is notified
    // because the answer to PT_FORMATION_MSG_PLACEMENT depends on this visibility.
    void ShowJoin(bool show) {
        FrameId join = FrameGetChild(m_frameId, PT_FORMATION_CHILD_JOIN);
        if (!join || (FrameIsShown(join) != 0) == show) return;
        FrameShow(join, show);
        FrameShow(FrameGetChild(m_frameId, PT_FORMATION_CHILD_SEPARATOR), show);
        FrameUpdateRect(m_frameId);
        FrameNotify(m_frameId, NOTIFY_JOIN_SHOWN, nullptr, nullptr);
    }

    void OnFrameChildNotify(void* data) override {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        switch (notify.childCode) {
        case PT_FORMATION_CHILD_START:
            if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) StartClicked();
            break;
        // The remove and leave buttons show and hide themselves: the panel makes room again.
        case PT_FORMATION_CHILD_REMOVE:
        case PT_FORMATION_CHILD_LEAVE:
            if (notify.notifyId != PT_PARTY_BUTTON_NOTIFY_UPDATED) break;
            FrameUpdateRect(m_frameId);
            FrameNotify(m_frameId, NOTIFY_MEASURE, nullptr, nullptr);
            break;
        case PT_FORMATION_CHILD_INVITE:
            // The roster's selection is passed to the remove button, which learns from it which
            // member is meant.
            if (notify.notifyId == PANEL_NOTIFY_SELECTION) {
                FrameSendMsg(FrameGetChild(m_frameId, PT_FORMATION_CHILD_REMOVE), PT_PARTY_BUTTON_MSG_SELECTION,
                             notify.data, nullptr);
            } else if (notify.notifyId == PANEL_NOTIFY_RESIZED) {
                FrameNotify(m_frameId, NOTIFY_MEASURE, nullptr, nullptr);
            }
            break;
        case PT_FORMATION_CHILD_JOIN:
            if (notify.notifyId == PANEL_NOTIFY_SELECTION) ShowJoin(notify.data != nullptr);
            break;
        case PT_FORMATION_CHILD_RESULT_BOX:
        case PT_FORMATION_CHILD_WARNING_BOX:
            if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6) {
                // OK on the warning starts with confirm 1, OK on a result box tries again with 0.
                // The code is read and the box destroyed before Start, so the notification is not
                // needed afterwards.
                uint32_t confirm = notify.childCode == PT_FORMATION_CHILD_WARNING_BOX;
                FrameDestroy(notify.childId);
                Start(confirm);
            }
            break;
        }
    }
    // From the top: the mode row, the join panel with its separator, the invite panel, then the row of buttons.
    void OnFrameLayout(void* data) override {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect rect = {0, 0, layout.width, layout.height};
        // The buttons use up a copy of the area. The original then loses the full height of the
        // row in one step, so the panels above keep the full width.
        MathRect row = rect;
        for (unsigned code : {PT_FORMATION_CHILD_SEARCH, PT_FORMATION_CHILD_START}) {
            FrameId button = FrameGetChild(m_frameId, code);
            if (button && FrameIsShown(button)) FrameSetMargins(button, LEFT | BOTTOM | STACK_H, &row, nullptr);
        }
        // Remove is placed first and takes the right edge, leave stands to its left.
        for (unsigned code : {PT_FORMATION_CHILD_REMOVE, PT_FORMATION_CHILD_LEAVE}) {
            FrameId button = FrameGetChild(m_frameId, code);
            if (button && FrameIsShown(button)) FrameSetMargins(button, RIGHT | BOTTOM | STACK_H, &row, nullptr);
        }
        // The gap is taken off even when no button is visible; the measure counts it in the same
        // way.
        FrameMarginsInset(ButtonRow() + GAP, BOTTOM, &rect);
        for (unsigned code : {PT_FORMATION_CHILD_MODE, PT_FORMATION_CHILD_JOIN, PT_FORMATION_CHILD_SEPARATOR}) {
            FrameId child = FrameGetChild(m_frameId, code);
            if (child && FrameIsShown(child)) FrameSetMargins(child, FILL_H | TOP | STACK_V, &rect, nullptr);
        }
        // The invite panel comes last because it fills whatever the stacked children have left.
        if (FrameId invite = FrameGetChild(m_frameId, PT_FORMATION_CHILD_INVITE))
            FrameSetMargins(invite, FILL_H | FILL_V, &rect, nullptr);
    }
    // Adds up the same children the layout stacks. A button row of 24, the gap of 2, a mode row of
    // 24 and an invite panel of 150 give 200. A child added to one of the two methods has to be
    // added to the other.
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        float height = ButtonRow() + GAP;
        for (unsigned code : {PT_FORMATION_CHILD_MODE, PT_FORMATION_CHILD_JOIN, PT_FORMATION_CHILD_SEPARATOR,
                              PT_FORMATION_CHILD_INVITE}) {
            FrameId child = FrameGetChild(m_frameId, code);
            if (child && FrameIsShown(child)) height += FrameGetPreferredSizeWithin(child, {measure.width, 0}).y;
        }
        measure.size[0] = std::max(measure.width, START_WIDTH);
        measure.size[1] = height;
    }
    // Height of the tallest visible button, 0 when none is shown.
    float ButtonRow() {
        float height = 0;
        for (unsigned code : {PT_FORMATION_CHILD_SEARCH, PT_FORMATION_CHILD_START, PT_FORMATION_CHILD_REMOVE,
                              PT_FORMATION_CHILD_LEAVE}) {
            FrameId button = FrameGetChild(m_frameId, code);
            if (button && FrameIsShown(button)) height = std::max(height, FrameGetPreferredSize(button).y);
        }
        return height;
    }

    // STATE_ bits; after a change UpdateStart has to run for the button to follow.
    uint32_t m_state = 0;
    // Mission to join once the party is in the queue, 0 for none.
    uint32_t m_pendingMission = 0;
};

// The cast is unchecked: T must be the class that the frame's own procedure passes to
// UiCtlInstanceProc.
template <class T> T* Get(const FrameMsgHdr& hdr) {
    return static_cast<T*>(UiCtlInstanceGet(hdr));
}

// The panel's own messages are answered here and end with 1. The broadcasts are handled first and
// then also go to the instance procedure.
unsigned PtInviteProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PANEL_MSG_ROSTER: {
        // Unpacks the wrapped message: the first word is its id, the second its argument, and the
        // roster writes straight into the caller's result.
        const uint32_t* forward = (const uint32_t*)data;
        FrameSendMsg(RosterOf(hdr.frameId), forward[0], (void*)(uintptr_t)forward[1], result);
        return 1;
    }
    // A click sent as a message obeys the same delay as one on the button.
    case INVITE_MSG_CLICK: Get<CPtInvite>(hdr)->Click(); return 1;
    case UI_MSG_TARGET_CHANGED: Get<CPtInvite>(hdr)->SetTarget(AvGetTarget()); break;
    case UI_MSG_PARTY_CHANGED:
    case UI_MSG_PARTY_MEMBERSHIP_LOCK: Get<CPtInvite>(hdr)->Update(); break;
    case UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED:
    case UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED:
    case UI_MSG_PARTY_HERO_ADDED:
    case UI_MSG_PARTY_HERO_REMOVED:
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_REMOVED: Get<CPtInvite>(hdr)->OnMemberMsg(hdr.msgId, (const uint32_t*)data); break;
    }
    return UiCtlInstanceProc<CPtInvite>(header, data, result);
}

// The selection and the count reach the panel as notifications of its view, so just the party
// change is handled here.
unsigned PtJoinProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == UI_MSG_PARTY_CHANGED) Get<CPtJoin>(*header)->Update();
    return UiCtlInstanceProc<CPtJoin>(header, data, result);
}

} // namespace

// The parent steers the panel through the PT_FORMATION_MSG_ messages, which end here with 1. The
// broadcasts go to OnUiMsg and then on to the instance procedure.
unsigned PtFormationProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_FORMATION_MSG_PLACEMENT:
        // The party window is tested first because without it there is no join panel to look at.
        // The answer is 3 without the window, 4 with the join panel shown and 2 otherwise.
        ASSERT_TEXT(result, "placement");
        *(uint32_t*)result = !PtUtilPartyWindowEnabled()                                         ? 3
                             : FrameIsShown(FrameGetChild(hdr.frameId, PT_FORMATION_CHILD_JOIN)) ? 4
                                                                                                 : 2;
        return 1;
    case PT_FORMATION_MSG_ROSTER:
        // Without an invite panel the message still counts as handled, but result is left as the
        // caller set it.
        if (FrameId invite = FrameGetChild(hdr.frameId, PT_FORMATION_CHILD_INVITE))
            FrameSendMsg(invite, PANEL_MSG_ROSTER, data, result);
        return 1;
    case PT_FORMATION_MSG_INVITE_HEIGHT: {
        // The height is cut to a whole number, so 150.7 is reported as 150; a missing panel gives
        // 0.
        FrameId invite = FrameGetChild(hdr.frameId, PT_FORMATION_CHILD_INVITE);
        *(uint32_t*)result = invite ? (uint32_t)FrameGetPreferredSize(invite).y : 0;
        return 1;
    }
    case PT_FORMATION_MSG_MISSION: {
        // The first word is the chosen mission and must be below MISSIONS, the second is passed on
        // with it.
        const uint32_t* mission = (const uint32_t*)data;
        ASSERT_TEXT(mission[0] < MISSIONS, "msg.mission < MISSIONS");
        CPtFormation* formation = Get<CPtFormation>(hdr);
        // The choice is made and now awaits its answer: 0x1 becomes 0x2 in one step, before the
        // request is sent, and the button stays disabled throughout.
        formation->m_state = (formation->m_state & ~STATE_WAIT_CHOICE) | STATE_REQUEST;
        PartyCliEnterMissionChoice(mission[0], mission[1], 0);
        formation->UpdateStart();
        return 1;
    }
    case PT_FORMATION_MSG_WAIT: {
        CPtFormation* formation = Get<CPtFormation>(hdr);
        // The data is used as a yes or no and is never read through: any non-null value sets the
        // wait, null ends it.
        if (data)
            formation->m_state |= STATE_WAIT_CHOICE;
        else
            formation->m_state &= ~STATE_WAIT_CHOICE;
        formation->UpdateStart();
        return 1;
    }
    case UI_MSG_PARTY_STATE:
    case UI_MSG_PARTY_ENTER_MISSION:
    case UI_MSG_PARTY_ERROR:
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
    case UI_MSG_PARTY_MISSION_CHOICES:
    case UI_MSG_PARTY_REQUEST_RESULT:
    case UI_MSG_PARTY_CHANGED:
    case UI_MSG_PARTY_SIZE_LIMIT:
    case UI_MSG_PARTY_HARD_MODE: Get<CPtFormation>(hdr)->OnUiMsg(hdr.msgId, data); break;
    }
    return UiCtlInstanceProc<CPtFormation>(header, data, result);
}

// The refresh message comes from UpdateMode, the broadcast from the row's own registration; both
// end in the same repaint.
unsigned PtHardModeProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case PT_MODE_MSG_REFRESH: Get<CPtMode>(hdr)->Refresh(); return 1;
    case UI_MSG_PARTY_HARD_MODE: Get<CPtMode>(hdr)->Refresh(); break;
    }
    return UiCtlInstanceProc<CPtMode>(header, data, result);
}

// A mode button, its mode by its code in the row: image 1 for the party's mode, else 2 while the party is not formed
// or has invitations pending, else 0; the hard-mode button's images follow the normal-mode button's three.
unsigned PtHardModeButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    // Tells the mode by the child code in the row, so the procedure fits just a button created
    // under one of the two mode codes.
    auto isHard = [&] { return FrameGetChildCode(hdr.frameId) == PT_MODE_CHILD_HARD; };
    switch (hdr.msgId) {
    // The button behaviour, clicks included, comes from the base procedure; messages not answered
    // below go on to it through FrameDefProc.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CREATE: {
        bool hard = isHard();
        UiTipSetText(hdr.frameId, 0, TextEncodeId(hard ? TEXT_HARD_MODE : TEXT_NORMAL_MODE));
        // Image 2 depends on pending invitations, so the button repaints on the lock itself.
        // Changes of the mode reach it through the row's Refresh.
        FrameRegisterMsg(hdr.frameId, UI_MSG_PARTY_MEMBERSHIP_LOCK);
        break;
    }
    case UI_MSG_PARTY_MEMBERSHIP_LOCK: FrameInvalidate(hdr.frameId); break;
    case PT_MODE_BUTTON_MSG_IMAGE: {
        bool hard = isHard();
        // In a formed normal-mode party without invitations pending, the normal button gets 1 and
        // the hard button 0 + 3 = 3. If the party is not formed, the normal button keeps 1 and the
        // hard button gets 2 + 3 = 5, because the party's own mode is tested first.
        unsigned image = PartyCliIsHardMode() == hard                             ? 1
                         : !PartyCliIsPartyFormed() || PtUtilInvitationsPending() ? 2
                                                                                  : 0;
        *(uint32_t*)result = image + (hard ? 3 : 0);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // A fixed square that replaces the size the base button would report, so the message is
        // not passed on.
        measure.size[0] = measure.size[1] = MODE_SIDE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Forming or leaving a party switches the notice between its two texts, and with them the accept
// button.
unsigned PtRedirectProc(const FrameMsgHdr* header, void* data, void* result) {
    if (header->msgId == UI_MSG_PARTY_CHANGED) Get<CPtRedirect>(*header)->Update();
    return UiCtlInstanceProc<CPtRedirect>(header, data, result);
}
