// The party window: a skinned dialog around one content child chosen as it is made (the observation panel, the own
// party's roster on game maps, else the formation panel). It titles itself with the party's size, tints itself in
// the party's team colour, follows its content's height, and turns "act on the target" into an invite or remove
// question for the in-game view.
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/Party/PtLocal.h"

namespace {

// Creates one content child and afterwards finds it by its child code, so the window keeps no
// object of its own; the observed party's id sits in the observation child's user data. Messages
// enter through PtFrameProc, where child notifications and party messages lead on to UpdateTitle
// and PtFrameUpdateSize. ActOnTarget sends the parent a question carrying the words {kind, member
// type, id}. The answer comes back as PT_FRAME_MSG_CONFIRMED with words in the same order, and
// Confirmed tests the rules again before it acts.
constexpr unsigned DLG_ENABLED = 88, DLG_DISABLED = 64, DLG_GAME = 91;
constexpr unsigned CONTENT_STYLE = 0x300;
constexpr uint32_t TEAM_ALPHA = 190;
constexpr TextStringId TEXT_PARTY = 1207, TEXT_PARTY_SIZE = 52068;
constexpr TextStringId TEXT_REMOVE_PLAYER = 79599, TEXT_REMOVE_AGENT = 79600, TEXT_INVITE_PLAYER = 79597,
                       TEXT_INVITE_AGENT = 79598, TEXT_REMOVE = 1209, TEXT_INVITE = 68602, TEXT_CANCEL = 24;
constexpr unsigned TEXT_PARAM_LITERAL = 7;
constexpr uint32_t KIND_INVITE = 1, KIND_REMOVE = 2;
constexpr unsigned ACTION_PARTY = 191;
constexpr float MIN_WIDTH = 200, BASE_HEIGHT = 50, FRAME_HEIGHT = 100, DISABLED_WIDTH = 150, DISABLED_HEIGHT = 50;
// Children's messages the window uses.
constexpr unsigned OBSERVER_MSG_HEIGHT = FRAME_MSG_EX, CHILD_MSG_HEIGHT = FRAME_MSG_EX + 2;
// The first is passed on to the parent as PT_FRAME_NOTIFY_FORMATION_READY; the other two make the
// window fit its height again.
enum : unsigned {
    FORMATION_NOTIFY_READY = FRAME_NOTIFY_EX,
    FORMATION_NOTIFY_JOIN_SHOWN = FRAME_NOTIFY_EX + 1,
    FORMATION_NOTIFY_MEASURE = FRAME_NOTIFY_EX + 2,
};

FrameId Child(FrameId frame, unsigned code) {
    return FrameGetChild(frame, code);
}

// The colour's own top byte is replaced by TEAM_ALPHA: 0xFF102030 becomes 0x102030 | 190 << 24 =
// 0xBE102030. Party 0, or a party without a team colour, sends 0 instead.
void SetTeamColor(FrameId frame, uint32_t partyId) {
    // The background message belongs to the dialog class, so Create must add that class before it
    // calls here.
    ASSERT(FrameHasClass(frame, UiCtlDlgProc));
    uint32_t team = partyId ? MissionCliGetPartyTeamColor(partyId) : 0;
    uint32_t color = team ? (ConstColorGetTeamColor(team) & 0x00FFFFFF) | TEAM_ALPHA << 24 : 0;
    FrameSendMsg(frame, UI_CTL_MSG_SET_BACKGROUND, (void*)(uintptr_t)color, nullptr);
}

// The choice rests on which child exists, so a roster view on a game map gets the plain title
// without the member count.
void UpdateTitle(FrameId frame) {
    if (FrameId observer = Child(frame, PT_FRAME_CHILD_OBSERVER)) {
        const CodedString* name = PtUtilGetObservedPartyName((uint32_t)FrameGetUserData(observer));
        FrameSetTitle(frame, name ? name : TextEncodeId(TEXT_PARTY));
    } else if (PtUtilPartyWindowEnabled() && Child(frame, PT_FRAME_CHILD_FORMATION))
        FrameSetTitle(frame, TextEncode(TEXT_PARTY_SIZE, 1u, PtUtilGetMemberCount(0), 2u, PtUtilGetMaxPartySize(), 0u));
    else
        FrameSetTitle(frame, TextEncodeId(TEXT_PARTY));
}

void Create(FrameId frame) {
    unsigned map = MissionCliGetMap();
    bool enabled = PtUtilPartyWindowEnabled();
    FrameAddClass(frame, UiCtlDlgProc, map == MISSION_MAP_OUTPOST ? (enabled ? DLG_ENABLED : DLG_DISABLED) : DLG_GAME);
    // Tested before the map, so an observer on a game map gets the observation panel and not a
    // roster.
    if (MissionCliIsObserver()) {
        FrameCreate(frame, CONTENT_STYLE, PT_FRAME_CHILD_OBSERVER, PtObserveProc, 0, nullptr);
        SetTeamColor(frame, 0);
    } else if (map == MISSION_MAP_GAME) {
        // A local whose address is the create parameter: it lives until the end of this block,
        // which covers the FrameCreate call.
        const CtlViewFrame roster = {0, PtRosterProc, 0};
        FrameCreate(frame, CONTENT_STYLE, PT_FRAME_CHILD_ROSTER_VIEW, UiCtlViewProc, (uintptr_t)&roster, nullptr);
        uint32_t partyId = PartyCliGetPlayerPartyId();
        ASSERT(partyId);
        SetTeamColor(frame, partyId);
        unsigned index = 0, key = 0;
        // One enumeration step is taken, so the first key bound to the action is the one shown.
        if (FrameEnumRemappedKeys(ACTION_PARTY, &index, &key)) FrameSetHotkeyText(frame, ConstKeyGetName(key));
    } else {
        FrameCreate(frame, CONTENT_STYLE, PT_FRAME_CHILD_FORMATION, PtFormationProc, 0, nullptr);
        SetTeamColor(frame, 0);
    }
    // Must follow the creation of the content, because UpdateTitle looks the children up to choose
    // its text.
    UpdateTitle(frame);
    PtUtilRegisterPartyMsgs(frame);
    // A disabled outpost window still holds the formation child but takes a fixed default of 150
    // by 50. The other windows get their size later through PtFrameUpdateSize.
    if (map == MISSION_MAP_OUTPOST && !enabled) {
        FrameSetDefSize(frame, (int)DISABLED_WIDTH, (int)DISABLED_HEIGHT);
        FrameSetSize(frame, FrameGetPreferredSizeWithin(frame, {DISABLED_WIDTH, 0}));
    }
}

// The question with the member's name; a member whose name has not arrived is asked about without it.
const CodedString* Question(TextStringId text, const char16_t* name) {
    return name && name[0] ? TextEncode(text, TEXT_PARAM_LITERAL, name, 0u) : TextEncodeId(text);
}

// The question block of notification 10; nothing when the rules no longer allow the act.
void ProposeRemove(FrameId frame, uint32_t memberType, uint32_t id, const char16_t* name) {
    // The middle word marks the selection as valid. Confirmed rebuilds the same triple from the
    // answer's words.
    PtSelection selection = {memberType, 1, id};
    if (!PtUtilCanRemove(selection)) return;
    TextStringId text = memberType == MEMBER_TYPE_PLAYER ? TEXT_REMOVE_PLAYER : TEXT_REMOVE_AGENT;
    PartyContextMenuCreate question = {
        Question(text, name), TextEncodeId(TEXT_REMOVE), TextEncodeId(TEXT_CANCEL), {KIND_REMOVE, memberType, id}};
    FrameNotify(frame, PT_FRAME_NOTIFY_QUESTION, &question, nullptr);
}

void ProposeInvite(FrameId frame, uint32_t agentId, bool player, const char16_t* name) {
    if (!PtUtilCanInvite(agentId, nullptr)) return;
    TextStringId text = player ? TEXT_INVITE_PLAYER : TEXT_INVITE_AGENT;
    // The member type is MEMBER_TYPE_PLAYER for henchmen too. That does no harm, since Confirmed
    // does not read it for an invitation and lets PtUtilCanInvite tell players from other agents.
    PartyContextMenuCreate question = {Question(text, name),
                                       TextEncodeId(TEXT_INVITE),
                                       TextEncodeId(TEXT_CANCEL),
                                       {KIND_INVITE, MEMBER_TYPE_PLAYER, agentId}};
    FrameNotify(frame, PT_FRAME_NOTIFY_QUESTION, &question, nullptr);
}

void ActOnTarget(FrameId frame) {
    // Inviting and removing happen off game maps, and with the party window enabled. Without a
    // target, or with one that is neither player nor henchman, the act toggles the party search
    // instead.
    if (MissionCliGetMap() == MISSION_MAP_GAME || !PtUtilPartyWindowEnabled()) return;
    AgentId target = AvGetTarget();
    if (!target) return FrameBroadcastMsg(UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, nullptr);
    FrameId formation = Child(frame, PT_FRAME_CHILD_FORMATION);
    if (!formation) return;
    // The formation panel takes a roster message and its data word as a pair. The answer lands in
    // partyId, which stays 0 if nothing is written.
    uint32_t ask[2] = {PT_ROSTER_MSG_GET_PARTY, 0};
    uint32_t partyId = 0;
    FrameSendMsg(formation, PT_FORMATION_MSG_ROSTER, ask, &partyId);
    if (uint32_t player = AvGetPlayerNumber(target)) {
        const char16_t* name = CharCliPlayerGetCharName(player);
        // Membership decides between the two questions. A removal names the player by player
        // number, an invitation by agent id, and Confirmed reads the id accordingly.
        if (PartyCliFindPlayer(partyId, player, nullptr)) return ProposeRemove(frame, MEMBER_TYPE_PLAYER, player, name);
        return ProposeInvite(frame, target, true, name);
    }
    if (!AvIsHenchman(target)) return FrameBroadcastMsg(UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, nullptr);
    const char16_t* name = CharCliAgentGetName(target);
    if (PartyCliFindHenchman(partyId, target, nullptr)) return ProposeRemove(frame, MEMBER_TYPE_HENCHMAN, target, name);
    ProposeInvite(frame, target, false, name);
}

// The view's answer to a question: {kind, member type, id}.
void Confirmed(const uint32_t* words) {
    // The party or the target may have changed while the question was open, so both branches ask
    // the rules again and drop the answer silently when they refuse.
    if (words[0] == KIND_INVITE) {
        uint32_t player = 0;
        if (!PtUtilCanInvite(words[2], &player)) return;
        // PtUtilCanInvite filled in the player number if the agent is a player; 0 leaves the
        // invitation to go by agent id.
        if (player)
            PartyCliInvitePlayer(player);
        else
            PartyCliInviteAgent(words[2]);
    } else if (words[0] == KIND_REMOVE) {
        PtSelection selection = {words[1], 1, words[2]};
        if (PtUtilCanRemove(selection)) PtUtilRemoveSelection(selection);
    }
}

void OnChildNotify(FrameId frame, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case PT_FRAME_CHILD_ROSTER_VIEW:
        // The roster is asked only for this notification, and the window is resized only if it
        // answers with something other than 0.
        if (notify.notifyId == CTL_VIEW_NOTIFY_CONTENT_SIZE &&
            PtSend(CtlViewGetContent(notify.childId), PT_ROSTER_MSG_SIZE_CHANGED, nullptr))
            PtFrameUpdateSize(frame);
        break;
    case PT_FRAME_CHILD_OBSERVER:
        if (notify.notifyId == PT_OBSERVE_NOTIFY_PARTY) {
            // Stored before UpdateTitle runs, because the title reads the observed party's id back
            // from this user data.
            FrameSetUserData(notify.childId, (uintptr_t)notify.data);
            UpdateTitle(frame);
        }
        if (notify.notifyId == PT_OBSERVE_NOTIFY_SIZE) PtFrameUpdateSize(frame);
        if (notify.notifyId == PT_OBSERVE_NOTIFY_MENU)
            FrameNotify(frame, PT_FRAME_NOTIFY_OBSERVE_MENU, notify.data, nullptr);
        break;
    case PT_FRAME_CHILD_FORMATION:
        if (notify.notifyId == FORMATION_NOTIFY_READY)
            FrameNotify(frame, PT_FRAME_NOTIFY_FORMATION_READY, notify.data, nullptr);
        else if (notify.notifyId == FORMATION_NOTIFY_JOIN_SHOWN || notify.notifyId == FORMATION_NOTIFY_MEASURE)
            PtFrameUpdateSize(frame);
        break;
    }
}

} // namespace

// The height is the content's preferred height, less the panel height it reports, plus 100: a
// content of 260 with a panel of 180 gives 260 - 180 + 100 = 180. With neither a formation nor an
// observation child it stays 50.
void PtFrameUpdateSize(FrameId frame) {
    float height = BASE_HEIGHT;
    FrameId content = Child(frame, PT_FRAME_CHILD_FORMATION);
    unsigned heightMsg = CHILD_MSG_HEIGHT;
    if (!content) {
        content = Child(frame, PT_FRAME_CHILD_OBSERVER);
        heightMsg = OBSERVER_MSG_HEIGHT;
    }
    if (content) {
        uint32_t panel = PtSend(content, heightMsg, nullptr);
        height = FrameGetPreferredSizeWithin(content, {0, 0}).y - (float)panel + FRAME_HEIGHT;
    }
    // Set before the test of the current size, so a window that has no width yet still receives
    // its default.
    FrameSetDefSize(frame, (int)MIN_WIDTH, (int)std::round(height));
    Vec2 size = {};
    FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
    if (size.x <= 0) return;
    // The present width is kept and the height measured for it. With a width of 150, a preferred
    // size of 150 by 120 and a height of 180, the result is 200 by 180.
    Vec2 preferred = FrameGetPreferredSizeWithin(frame, {size.x, 0});
    FrameSetSize(frame, {std::max(preferred.x, MIN_WIDTH), std::max(preferred.y, height)});
}

void PtFrameMeasure(FrameId frame, const FrameMsgMeasure& measure) {
    // The first child found answers for the window, and having none is an error.
    for (unsigned code : {PT_FRAME_CHILD_ROSTER_VIEW, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVER}) {
        if (FrameId child = Child(frame, code)) {
            Vec2 size = FrameGetPreferredSizeWithin(child, {measure.width, measure.height});
            measure.size[0] = size.x;
            measure.size[1] = size.y;
            return;
        }
    }
    ASSERT_TEXT(false, "childFrame");
}

unsigned PtFrameProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frame = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: Create(frame); return 0;
    case FRAME_MSG_MEASURE: PtFrameMeasure(frame, *(const FrameMsgMeasure*)data); return 1;
    case FRAME_MSG_LAYOUT: {
        // The one content child fills the window.
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        for (unsigned code : {PT_FRAME_CHILD_ROSTER_VIEW, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVER})
            if (FrameId child = Child(frame, code)) FrameSetRect(child, {0, 0}, {layout.width, layout.height});
        break;
    }
    // The result pointer goes along as the notification's data, so the parent can write the answer
    // to the close query.
    case FRAME_MSG_QUERY_CLOSE: FrameNotify(frame, PT_FRAME_NOTIFY_CLOSE_QUERY, result, nullptr); return 1;
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(frame, *(const FrameMsgNotify*)data); break;
    case PT_FRAME_MSG_ACT_ON_TARGET: ActOnTarget(frame); return 1;
    case PT_FRAME_MSG_CONFIRMED: Confirmed((const uint32_t*)data); return 1;
    case PT_FRAME_MSG_OBSERVE_PARTY:
        if (FrameId observer = Child(frame, PT_FRAME_CHILD_OBSERVER))
            FrameSendMsg(observer, PT_OBSERVE_MSG_SELECT, data, nullptr);
        return 1;
    default:
        // The test comes first because only a party message is known to carry a party id as its
        // first word. Id 0 is the own party, the one the title counts; the size is refreshed for
        // other parties as well.
        if (PtUtilIsPartyMsg(hdr.msgId)) {
            if (*(const uint32_t*)data == 0) UpdateTitle(frame);
            PtFrameUpdateSize(frame);
        }
    }
    return FrameDefProc(header, data, result);
}
