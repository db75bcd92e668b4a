// The guild window: the player's guild with its roster, status, invitations and alliance pages, or the invitations
// the player received while in no guild. Requests the server answers go through one pending-request manager that
// the window owns; the selected page and the collapsed categories live in a context record as long as the in-game
// UI context. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

struct GuildCliMember;
struct GuildCliInvite;

// What outlives the window: the page selected last, the collapsed categories of the alliance page (bit 1 << relation
// kind) and of the roster (bit 1 << rank).
struct GuildUiContext {
    uint32_t page;
    uint32_t collapsedAlliance;
    uint32_t collapsedMembers;
};
// Also called GuildCliContextCreate.
void GuildContextCreate();
// Also called GuildCliContextDestroy.
void GuildContextDestroy();
void GuildContextReset();
GuildUiContext* GuildContextGet();

// Requests the server answers, by type; TRANSACTION_NONE is none.
enum : unsigned {
    TRANSACTION_NONE = 0,
    GUILD_TRANSACTION_DEMOTE_OFFICER = 1,
    GUILD_TRANSACTION_TRANSFER_LEADER = 2,
    GUILD_TRANSACTION_DISBAND = 3,
    GUILD_TRANSACTION_ACCEPT_ALLIANCE_INVITE = 4,
    GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE = 5,
    GUILD_TRANSACTION_INVITE_GUILD = 6,
    GUILD_TRANSACTION_DECLINE_ALLIANCE_INVITE = 7,
    GUILD_TRANSACTION_DECLINE_MEMBER_INVITE = 8,
    GUILD_TRANSACTION_INVITE_GUEST = 9,
    GUILD_TRANSACTION_INVITE_MEMBER = 10,
    GUILD_TRANSACTION_REMOVE_GUEST = 11,
    GUILD_TRANSACTION_REMOVE_ALLIANCE_GUILD = 12,
    GUILD_TRANSACTION_KICK_MEMBER = 13,
    GUILD_TRANSACTION_LEAVE_ALLIANCE = 14,
    GUILD_TRANSACTION_LEAVE_GUILD = 15,
    GUILD_TRANSACTION_PROMOTE_MEMBER = 16,
    GUILD_TRANSACTION_CANCEL_GUILD_INVITE = 17,
    GUILD_TRANSACTION_CANCEL_MEMBER_INVITE = 18,
    TRANSACTIONS = 19,
};
// The window makes the manager as it opens and frees it as it closes.
void GuildTransactionMgrCreate();
void GuildTransactionMgrDestroy();
// Sends the type's request with the operand (by type: a guild id, an invitation slot, a name, or 0 for disband and
// leaving) and keeps it pending under its id; 0 when the guild client answered at once, having shown the failure.
// displayName may be null.
uint32_t GuildTransactionStart(unsigned type, uintptr_t operand, const char16_t* displayName);
// The payload of UI_MSG_GUILD_REQUEST_RESULT {transaction id, result code}: the success line in the chat log or the
// failure's message box; ids the manager does not hold are ignored.
void GuildTransactionComplete(const uint32_t* result);

// The floating window "Guild", and its content while the player has a guild.
unsigned GuildProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned GUILD_CHILD_CONTENT = 0;
unsigned GuildNavProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_NAV_CHILD_TITLE = 0,
    GUILD_NAV_CHILD_STATUS = 1,
    GUILD_NAV_CHILD_TRAVEL = 2,
    GUILD_NAV_CHILD_PAGES = 3,
};
// The pages by code.
enum : unsigned {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITATIONS = 2,
    GUILD_PAGE_ALLIANCE = 3,
    GUILD_PAGES = 4,
};

// Travel to the guild hall is possible outside world 1 (the player's own mission's world when observing).
bool GuildCanTravelToHall();
// In a guild hall mission, and not one of the player's guild's flag-2 kind.
bool GuildIsInGuildHall();

// The roster page: the member list (child 0) beside the guild's cape (child 1).
unsigned GuildRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_ROSTER_CHILD_MEMBERS = 0,
    GUILD_ROSTER_CHILD_TABARD = 1,
};
// Ranks of 32 and more are refused: a category and the collapsed bits are kept per rank below them.
constexpr uint32_t GUILD_RANK_LIMIT = 32;

// A list of collapsible categories (child 0, a scrolling view of a frame list; each category's child code its key,
// its user data its sort key), of which one entry is the selection. Notifications: an entry activated, the
// selection (data: the entry's child code, 0 for none).
constexpr unsigned GUILD_CATEGORY_LIST_CHILD_VIEW = 0;
enum : unsigned {
    GUILD_CATEGORY_LIST_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX,
    GUILD_CATEGORY_LIST_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 1,
};
// The roster's member list. Messages: add a member (GuildCliMember) with or without the header's update (the first
// fill), update every header, remove a member (its slot), update a member, whether the player may invite (data
// nonzero), refresh every away time.
unsigned GuildMemberListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_MEMBER_LIST_MSG_ADD = FRAME_MSG_EX,
    GUILD_MEMBER_LIST_MSG_FILL = FRAME_MSG_EX + 1,
    GUILD_MEMBER_LIST_MSG_UPDATE_HEADERS = FRAME_MSG_EX + 2,
    GUILD_MEMBER_LIST_MSG_REMOVE = FRAME_MSG_EX + 3,
    GUILD_MEMBER_LIST_MSG_UPDATE = FRAME_MSG_EX + 4,
    GUILD_MEMBER_LIST_MSG_SET_MAY_INVITE = FRAME_MSG_EX + 6,
    GUILD_MEMBER_LIST_MSG_REFRESH = FRAME_MSG_EX + 8,
};

// A category of the member list (create parameter: a pointer to its rank): the header, the invite edit and the
// hint of the invited members' and guests' categories, and the rows (child code: the member's slot).
unsigned GuildMemberCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_CATEGORY_CHILD_HEADER = 0,
    GUILD_CATEGORY_CHILD_INVITE = 1,
    GUILD_CATEGORY_CHILD_ROWS = 2,
    GUILD_CATEGORY_CHILD_HINT = 3,
};
// Messages: clear the rows' selection; whether it has no row (result); add a member with or without the header's
// update; update the header; remove a slot (result: whether it held it); update a member (result: whether it held
// it); refresh every row at a time (ms).
enum : unsigned {
    GUILD_CATEGORY_MSG_CLEAR_SELECTION = FRAME_MSG_EX,
    GUILD_CATEGORY_MSG_IS_EMPTY = FRAME_MSG_EX + 2,
    GUILD_CATEGORY_MSG_ADD = FRAME_MSG_EX + 3,
    GUILD_CATEGORY_MSG_FILL = FRAME_MSG_EX + 4,
    GUILD_CATEGORY_MSG_UPDATE_HEADER = FRAME_MSG_EX + 5,
    GUILD_CATEGORY_MSG_REMOVE = FRAME_MSG_EX + 6,
    GUILD_CATEGORY_MSG_UPDATE = FRAME_MSG_EX + 7,
    GUILD_CATEGORY_MSG_REFRESH = FRAME_MSG_EX + 9,
};
// A category's notifications: others are to drop their selection, an entry activated, an entry selected (data: its
// child code).
enum : unsigned {
    GUILD_CATEGORY_NOTIFY_DESELECT_OTHERS = FRAME_NOTIFY_EX + 1,
    GUILD_CATEGORY_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2,
    GUILD_CATEGORY_NOTIFY_SELECTED = FRAME_NOTIFY_EX + 3,
};
// What the member and alliance categories share: the layout and measure of header, hint, invite edit and entries;
// showing or hiding all but the header; the entries' notifications passed on.
void GuildCategoryLayout(FrameId category, float width, float height);
Vec2 GuildCategoryMeasure(FrameId category, float width, float height);
void GuildCategoryShowContent(FrameId category, bool visible);
void GuildCategoryRowsNotify(FrameId category, const FrameMsgNotify& notify);
// Rows of a category: nonzero when a sorts after b (online first, then by time away, the unreported last, then by
// character name).
int GuildMemberCompare(FrameId a, FrameId b);

// A member's row (create parameter: its GuildCliMember): the action menu, the character name, and the online state
// or time away. Messages: the online state shown (result), update from a record, refresh at a time (ms).
unsigned GuildMemberProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_MEMBER_CHILD_MENU = 0,
    GUILD_MEMBER_CHILD_NAME = 1,
    GUILD_MEMBER_CHILD_STATUS = 2,
    GUILD_MEMBER_CHILD_CONFIRM = 3,
};
enum : unsigned {
    GUILD_MEMBER_MSG_GET_ONLINE = FRAME_MSG_EX + 2,
    GUILD_MEMBER_MSG_UPDATE = FRAME_MSG_EX + 3,
    GUILD_MEMBER_MSG_REFRESH = FRAME_MSG_EX + 4,
};
// A member's tooltip (create parameter: the member's slot): the character name, the member name when it differs,
// the date joined or invited, the third name, and for members the status message and the online state or time away.
unsigned GuildMemberTipProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_MEMBER_TIP_CHILD_TITLE = 0,
    GUILD_MEMBER_TIP_CHILD_NAME = 1,
    GUILD_MEMBER_TIP_CHILD_DATE = 2,
    GUILD_MEMBER_TIP_CHILD_THIRD = 3,
    GUILD_MEMBER_TIP_CHILD_MESSAGE = 4,
    GUILD_MEMBER_TIP_CHILD_STATE = 5,
};
unsigned GuildMemberTipTextProc(const FrameMsgHdr* hdr, void* data, void* result);
// An entry of a category activated by a double click: the alliance page's guild entries send it; member rows start
// their whisper themselves.
constexpr unsigned GUILD_ROW_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX + 2;
unsigned GuildMemberMenuBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
// 0 when no away time was reported.
uint32_t GuildMemberAwaySeconds(const GuildCliMember& member, uint32_t now);
uint32_t GuildMemberOnlineState(const GuildCliMember& member); // 0 offline, 1-3 online states
TextStringId GuildMemberStatusTextId(uint32_t onlineState);

// Invitation kinds: a guild into an alliance, the player as a guest (for 480 minutes), the player as a member.
enum : uint32_t {
    GUILD_INVITE_KIND_ALLIANCE = 0,
    GUILD_INVITE_KIND_GUEST = 1,
    GUILD_INVITE_KIND_MEMBER = 2,
};
// The incoming-invitations page: the guest list, and without a guild the texts on founding one and the membership
// list.
unsigned GuildInviteIncomingProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_INCOMING_CHILD_CREATE_TITLE = 0,
    GUILD_INCOMING_CHILD_CREATE = 1,
    GUILD_INCOMING_CHILD_MEMBER = 2,
    GUILD_INCOMING_CHILD_GUEST = 3,
};
// The invitations of one kind (create parameter) with Accept and Decline; rows are keyed by invitation slot.
unsigned GuildInvitationListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_INVITATION_LIST_CHILD_HEADER = 0,
    GUILD_INVITATION_LIST_CHILD_LIST = 1,
    GUILD_INVITATION_LIST_CHILD_ACCEPT = 2,
    GUILD_INVITATION_LIST_CHILD_DECLINE = 3,
};
// An invitation's row (create parameter: its GuildCliInvite).
unsigned GuildInvitationProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_INVITATION_CHILD_GUILD = 0,
    GUILD_INVITATION_CHILD_INVITER = 1,
    GUILD_INVITATION_CHILD_TIME = 2,
    GUILD_INVITATION_CHILD_SELECT = 3,
};
// What is left of a guest invitation at a tick: whole hours rounded up from an hour on, else minutes.
struct GuildInviteTime {
    uint32_t hours;
    uint32_t minutes;
};
GuildInviteTime GuildInviteTimeLeft(const GuildCliInvite& invite, uint32_t now);
// The invite edit: a name, a paid invitation's cost and confirmation (create parameter: the type, 0 a guild into
// the alliance, 1 a guest, 2 a member).
unsigned GuildInviteEditProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_INVITE_EDIT_CHILD_BUTTON = 0,
    GUILD_INVITE_EDIT_CHILD_NAME = 1,
    GUILD_INVITE_EDIT_CHILD_GOLD = 2,
    GUILD_INVITE_EDIT_CHILD_SHORTFALL = 3,
    GUILD_INVITE_EDIT_CHILD_CONFIRM = 4,
};

// The alliance page: the alliance's guilds by relation kind (1 invited, 2 member, 3 the leading guild; kinds of 32
// and more are refused) over the leading guild's cape, the buttons for the selected guild, and the alliance
// invitations while the player's guild holds some.
unsigned GuildAllianceProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_ALLIANCE_CHILD_LIST = 0,
    GUILD_ALLIANCE_CHILD_TABARD = 1,
    GUILD_ALLIANCE_CHILD_INVITES = 2,
    GUILD_ALLIANCE_CHILD_REMOVE = 3,
    GUILD_ALLIANCE_CHILD_LEAVE = 4,
    GUILD_ALLIANCE_CHILD_LEAVE_HALL = 5,
    GUILD_ALLIANCE_CHILD_CANCEL = 6,
    GUILD_ALLIANCE_CHILD_TRAVEL = 7,
    GUILD_ALLIANCE_CHILD_CONFIRM = 8,
};
constexpr uint32_t GUILD_RELATION_KIND_LIMIT = 32;

// The status page: the message of the day (child 0) over the history (child 1).
unsigned GuildStatusPageProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_STATUS_CHILD_MOTD = 0,
    GUILD_STATUS_CHILD_HISTORY = 1,
};
// The message of the day: read-only, or edited by members of rank 4 and above between Edit and Submit or Cancel.
unsigned GuildMotdProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_MOTD_CHILD_TITLE = 0,
    GUILD_MOTD_CHILD_AUTHOR = 1,
    GUILD_MOTD_CHILD_EDIT = 2,
    GUILD_MOTD_CHILD_EDIT_BTN = 3,
    GUILD_MOTD_CHILD_CANCEL = 4,
    GUILD_MOTD_CHILD_SUBMIT = 5,
};
// The history: a line per event, the newest first.
unsigned GuildHistoryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    GUILD_HISTORY_CHILD_TITLE = 0,
    GUILD_HISTORY_CHILD_EVENTS = 1,
};
unsigned GuildHistoryLineProc(const FrameMsgHdr* hdr, void* data, void* result);
