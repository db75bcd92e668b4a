// The party window: the in-game view's child 99 with the formation panel in outposts and towns or the roster of the
// own party on game maps; the party roster and its member entries; the minion roster window; and the party
// utilities every party frame shares. Party state comes from the party client (party id 0: the own party) and every
// change arrives as its UI messages. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Which roster member a selection names, and what its id holds.
enum : uint32_t {
    MEMBER_TYPE_HENCHMAN = 2,   // agent id
    MEMBER_TYPE_HERO = 3,       // PtUtilPackHeroSelection of owner and agent
    MEMBER_TYPE_INVITE_IN = 4,  // the inviting party's id
    MEMBER_TYPE_INVITE_OUT = 5, // the invited party's id
    MEMBER_TYPE_PLAYER = 9,     // player id
    MEMBER_TYPES = 10,
};
struct PtSelection {
    uint32_t memberType;
    uint32_t valid;
    uint32_t id;
};

// Mission record flags the party windows read.
enum : uint32_t {
    PT_MISSION_WARN_SMALL_PARTY = 0x100,
    PT_MISSION_START_TEXT_CHOICE = 0x40000,
    PT_MISSION_PARTY_DISABLED = 0x80000,
    PT_MISSION_START_MODE = 0x100000,
    PT_MISSION_NO_START = 0x1000000,
};

bool PtUtilPartyWindowEnabled();
bool PtUtilHasStartButton();
bool PtUtilIsBattleOutpost();
unsigned PtUtilGetMemberCount(uint32_t partyId);
unsigned PtUtilGetMemberCountNoHeroes(uint32_t partyId);
unsigned PtUtilGetMaxPartySize();
// The party group: the member messages whose first word is the party id they concern.
bool PtUtilIsPartyMsg(unsigned msgId);
void PtUtilRegisterPartyMsgs(FrameId frame);
// Owner and hero agent each below 0xFFFF.
uint32_t PtUtilPackHeroSelection(uint32_t playerId, uint32_t heroAgentId);
void PtUtilUnpackHeroSelection(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId);
// playerId (may be null) receives the agent's player id, 0 for agents that are no player character.
bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId);
bool PtUtilCanRemove(const PtSelection& selection);
// 1 after a request went out.
unsigned PtUtilRemoveSelection(const PtSelection& selection);
bool PtUtilIsLanguageTerritory();
// Party search modes 0 to 4 in their display order 1, 2, 0, 4, 3: the mode at a position (5 past the last) and the
// position of a mode (-1 for an unknown one).
enum : uint32_t { PT_SEARCH_MODES = 5 };
uint32_t PtUtilGetSearchModeByIndex(unsigned index);
int PtUtilGetSearchModeIndex(uint32_t mode);
TextStringId PtUtilGetSearchModeText(uint32_t mode);
// Logs a server message that would break a roster; the roster keeps its last consistent state.
void PtUtilRefuse(unsigned msgId, const char* what, uint32_t value);

// The party window, child 99 of the in-game view. Messages: 84 act on the current target; 85 {kind, member type,
// id}: the player confirmed the question of notification 10 (kind 1 invite the agent id, 2 remove the member); 88
// (data: a party id) the observed party to show. Notifications to the view: 7 close query, 8 the observation panel's
// menu button, 9 formation ready (the party record), 10 a question: the party context menu's create record (GmVote.h)
// {question, accept label, decline label, {kind, member type, id}}, which the view hands the menu as it stands.
unsigned PtFrameProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_FRAME_CHILD_ROSTER_VIEW = 0,
    PT_FRAME_CHILD_FORMATION = 1,
    PT_FRAME_CHILD_OBSERVER = 2,
};
enum : unsigned {
    PT_FRAME_MSG_ACT_ON_TARGET = FRAME_MSG_EX,
    PT_FRAME_MSG_CONFIRMED = FRAME_MSG_EX + 1,
    PT_FRAME_MSG_OBSERVE_PARTY = FRAME_MSG_EX + 4,
};
enum : unsigned {
    PT_FRAME_NOTIFY_CLOSE_QUERY = FRAME_NOTIFY_EX,
    PT_FRAME_NOTIFY_OBSERVE_MENU = FRAME_NOTIFY_EX + 1, // the observation panel's menu button (a PtObserveMenu)
    PT_FRAME_NOTIFY_FORMATION_READY = FRAME_NOTIFY_EX + 2,
    PT_FRAME_NOTIFY_QUESTION = FRAME_NOTIFY_EX + 3,
};
// The party roster, the content of a scrolling view: create parameter the party id. Styles below. Messages: 84
// result the party id; 85 result the selection; 86 result the size-changed flag, then cleared. Notifications: 7
// with 1 when the first counted member arrives and 0 when the last goes; 8 the selection (a PtSelection pointer).
unsigned PtRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    ROSTER_STYLE_CLASS_FILTER = 0x1000,
    ROSTER_STYLE_INCOMING_INVITES_ONLY = 0x8000,
};
enum : unsigned {
    PT_ROSTER_CHILD_PLAYERS = 0,
    PT_ROSTER_CHILD_HENCHMEN = 1,
    PT_ROSTER_CHILD_INVITES_IN = 2,
    PT_ROSTER_CHILD_PETS = 3,
    PT_ROSTER_CHILD_TEAM_AGENTS = 4,
    PT_ROSTER_CHILD_INVITES_OUT = 5,
    PT_ROSTER_CHILD_TEAM_AGENTS_HEADER = 7,
    PT_ROSTER_CHILD_PETS_HEADER = 8,
};
enum : unsigned {
    PT_ROSTER_MSG_GET_PARTY = FRAME_MSG_EX,
    PT_ROSTER_MSG_GET_SELECTION = FRAME_MSG_EX + 1,
    PT_ROSTER_MSG_SIZE_CHANGED = FRAME_MSG_EX + 2,
};
enum : unsigned {
    PT_ROSTER_NOTIFY_COUNT = FRAME_NOTIFY_EX,
    PT_ROSTER_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 1,
};

// The entries of the rosters, each created with the party client's add payload {party id, entry}. Message 84: a
// PtSelection to mark; 86 (hero entries) the slot index. Notifications: 7 the agent line's target state, or the
// team agent became a pet; 8 a PtSelection.
struct PtEntryMsg {
    uint32_t partyId;
    const void* entry;
};
// UI_MSG_PET_NAME_QUERY's payload: the pet entry of the agent writes the pet's number.
struct PtPetNumberQuery {
    uint32_t agentId;
    uint32_t* number;
};
unsigned PtPlayerProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtHeroProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtHenchmanProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtTeamAgentProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtPartyEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The local player's list of the pool's heroes not in the party, by profession, to add one; shown while the party
// has room and he has fewer heroes than his limit (at most 7) and the party's membership is not locked. Child 0 is
// the drop list, its items' data the hero ids (0 for the first, the list's title).
unsigned PtHeroAddProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned PT_HERO_ADD_CHILD_LIST = 0;
enum : unsigned {
    PT_ENTRY_CHILD_LINE = 0,
    PT_ENTRY_CHILD_COMMANDER = 1,   // hero and team-agent entries
    PT_PLAYER_CHILD_READY = 1,      // the local player's ready menu, in outposts
    PT_PLAYER_CHILD_ASSIST = 2,     // shown while the player has called a target
    PT_PLAYER_CHILD_HERO_ADD = 3,   // the local player's add-hero list, in outposts while his pool has heroes
    PT_PLAYER_CHILD_HERO_FIRST = 4, // + hero agent id
};
enum : unsigned {
    PT_ENTRY_MSG_SELECT = FRAME_MSG_EX,
    PT_HERO_MSG_SET_SLOT = FRAME_MSG_EX + 2,
};
enum : unsigned {
    PT_ENTRY_NOTIFY_TARGETED = FRAME_NOTIFY_EX,
    PT_ENTRY_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 1,
};

// The assist button beside a player entry: a click targets the agent the player called. Messages: 95 result the
// right-side flag; 96 {flag} puts it right of the entry; 97 {flag} active (the party's latest call); 98 result the
// active flag.
unsigned PtAssistButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_ASSIST_MSG_GET_RIGHT = FRAME_MSG_EX + 11,
    PT_ASSIST_MSG_SET_RIGHT = FRAME_MSG_EX + 12,
    PT_ASSIST_MSG_ACTIVE = FRAME_MSG_EX + 13,
    PT_ASSIST_MSG_GET_ACTIVE = FRAME_MSG_EX + 14,
};
// The skin of the local player's ready menu: its button (tooltip by the player's ready state) and its two entries.
unsigned PtReadyButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

// The party button, its kind the create parameter: remove the selection, leave the party (and dismiss the player's
// heroes), the kind no window makes, toggle the party search. Messages: 95 a PtSelection to act on; 96 acts as a
// click does. Notifications: 10 before it acts, 11 after it showed or hid itself.
enum : uint32_t {
    PARTY_BUTTON_REMOVE = 0,
    PARTY_BUTTON_LEAVE = 1,
    PARTY_BUTTON_SEARCH = 3,
    PARTY_BUTTON_TYPES = 4,
};
unsigned PtPartyButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_PARTY_BUTTON_MSG_SELECTION = FRAME_MSG_EX + 11,
    PT_PARTY_BUTTON_MSG_ACT = FRAME_MSG_EX + 12,
};
enum : unsigned {
    PT_PARTY_BUTTON_NOTIFY_ACTING = FRAME_NOTIFY_EX + 3,
    PT_PARTY_BUTTON_NOTIFY_UPDATED = FRAME_NOTIFY_EX + 4,
};
// The invite row's button: a click, or message 96, is its notification 10.
unsigned PtInviteButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned PT_INVITE_BUTTON_MSG_CLICK = FRAME_MSG_EX + 12;
constexpr unsigned PT_INVITE_BUTTON_NOTIFY_CLICK = FRAME_NOTIFY_EX + 3;
// The numbered check button of hero and pet entries.
unsigned PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, void* data, void* result);

// The formation panel of outposts and towns: start button, the own party's roster with the invite row, the
// incoming invitations with accept and decline, and the remove, leave and search buttons.
unsigned PtFormationProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_FORMATION_CHILD_START = 0,
    PT_FORMATION_CHILD_REMOVE = 1,
    PT_FORMATION_CHILD_LEAVE = 2,
    PT_FORMATION_CHILD_SEARCH = 4,
    PT_FORMATION_CHILD_SEPARATOR = 6,
    PT_FORMATION_CHILD_MODE = 7,
    PT_FORMATION_CHILD_INVITE = 8,
    PT_FORMATION_CHILD_JOIN = 9,
    PT_FORMATION_CHILD_RESULT_BOX = 10,
    PT_FORMATION_CHILD_WARNING_BOX = 11,
};
enum : unsigned {
    PT_INVITE_CHILD_VIEW = 0,
    PT_INVITE_CHILD_BUTTON = 1,
    PT_INVITE_CHILD_EDIT = 2,
};
enum : unsigned {
    PT_JOIN_CHILD_VIEW = 0,
    PT_JOIN_CHILD_ACCEPT = 1,
    PT_JOIN_CHILD_DECLINE = 2,
};
// Formation messages: 84 result the placement word; 85 {message, data} to the invite roster; 87 {mission, value}
// the chosen mission; 88 {flag} the wait for the mission choice.
enum : unsigned {
    PT_FORMATION_MSG_PLACEMENT = FRAME_MSG_EX,
    PT_FORMATION_MSG_ROSTER = FRAME_MSG_EX + 1,
    PT_FORMATION_MSG_INVITE_HEIGHT = FRAME_MSG_EX + 2,
    PT_FORMATION_MSG_MISSION = FRAME_MSG_EX + 3,
    PT_FORMATION_MSG_WAIT = FRAME_MSG_EX + 4,
};

// The notice the in-game view shows when the server offers to send the party to another map: its text, and while
// the party is formed the button that accepts.
unsigned PtRedirectProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_REDIRECT_CHILD_BUTTON = 0,
    PT_REDIRECT_CHILD_TEXT = 1,
};

// The mode row of the formation: the normal-mode and hard-mode buttons and the name of the party's mode. Message 84
// refreshes it. A button's message 95 answers its image index.
unsigned PtHardModeProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtHardModeButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_MODE_CHILD_HARD = 0,
    PT_MODE_CHILD_NORMAL = 1,
    PT_MODE_CHILD_TEXT = 2,
};
enum : unsigned {
    PT_MODE_MSG_REFRESH = FRAME_MSG_EX,
    PT_MODE_BUTTON_MSG_IMAGE = FRAME_MSG_EX + 11,
};

// The minion roster window "PartyMinions" and its content: the own party's team agents in two groups.
unsigned PartyMinionsProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtMinionRosterProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_MINIONS_CHILD_VIEW = 0,
    PT_MINION_CHILD_LIST_1 = 1,
    PT_MINION_CHILD_LIST_2 = 2,
    PT_MINION_CHILD_HEADER_1 = 4,
    PT_MINION_CHILD_HEADER_2 = 5,
};

// The party window's content in observer mode: the party switch (a button per party of the observed game and the
// menu button) over the chosen party's roster. Messages: 84 result the roster view's preferred height; 85 {party id}
// chooses that party. Notifications: 7 {party id} a party was chosen; 8 the menu button (a PtObserveMenu); 9 the
// roster's size changed.
unsigned PtObserveProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtObserveSwitchProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtObserveButtonProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_OBSERVE_CHILD_SWITCH = 0,
    PT_OBSERVE_CHILD_VIEW = 1,
    PT_OBSERVE_SWITCH_CHILD_MENU = 0, // party buttons: party id + 1
};
enum : unsigned {
    PT_OBSERVE_MSG_VIEW_HEIGHT = FRAME_MSG_EX,
    PT_OBSERVE_MSG_SELECT = FRAME_MSG_EX + 1,
    PT_OBSERVE_SWITCH_MSG_GET_PARTY = FRAME_MSG_EX,
    PT_OBSERVE_SWITCH_MSG_SELECT = FRAME_MSG_EX + 1,
    PT_OBSERVE_BUTTON_MSG_SET_PARTY = FRAME_MSG_EX + 11,
    PT_OBSERVE_BUTTON_MSG_LAYERS = FRAME_MSG_EX + 12, // result: the material's texture count
};
enum : unsigned {
    PT_OBSERVE_NOTIFY_PARTY = FRAME_NOTIFY_EX,
    PT_OBSERVE_NOTIFY_MENU = FRAME_NOTIFY_EX + 1,
    PT_OBSERVE_NOTIFY_SIZE = FRAME_NOTIFY_EX + 2,
};
// The menu button's rectangle in the panel's parent (left, top, right, bottom) and the chosen party.
struct PtObserveMenu {
    MathRect rect;
    uint32_t partyId;
};
// The observed game's name of a party; null when the game names none.
const CodedString* PtUtilGetObservedPartyName(uint32_t partyId);

// The in-game view's observed-parties HUD: after UI_MSG_PARTY_SHOW_MAP, the rosters of the observed parties side
// by side in the corner nearest the screen's edges, frozen while the mouse is over them.
unsigned PtObservedPartiesHudProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_OBSERVED_HUD_CHILD_PANEL = 0,
    PT_OBSERVED_HUD_ROSTER_FIRST = 0x1000000, // + party id
};

// The battle guide "PartyBattle", row 27 of the in-game view's floating windows, in the battle outposts: the party
// client's battles, the join button for the selected one, the tournament button. The battle type chosen last and
// the names typed per outpost kind are kept in the in-game UI context.
unsigned PartyBattleProc(const FrameMsgHdr* hdr, void* data, void* result);
// An entry of the battle list: create parameter the battle id.
unsigned PtBattleGuideEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// The list's sort handler: nonzero when battle a sorts after b (battle type order; equal orders answer 1, so the
// later-added goes first). Unknown battle types sort first, logged.
int PtBattleGuideCompare(FrameId a, FrameId b);
enum : unsigned {
    PT_BATTLE_CHILD_ACTION = 0,
    PT_BATTLE_CHILD_LEAVE = 1,
    PT_BATTLE_CHILD_TOURNAMENT = 2,
    PT_BATTLE_CHILD_QUESTION = 3,
    PT_BATTLE_CHILD_NAME = 4,
    PT_BATTLE_CHILD_VIEW = 5,
    PT_BATTLE_CHILD_HINT = 6,
    PT_BATTLE_ENTRY_CHILD_ICON = 0, // user data: the icon's image index + 1, 0 for none
    PT_BATTLE_ENTRY_CHILD_DESCRIPTION = 2,
    PT_BATTLE_ENTRY_CHILD_TITLE = 3,
};

// The party search window's parties page: the advertised parties of the district in one collapsible category per
// search mode, each sorted by the requests between it and the own party, then by the server's sort key. Messages:
// 84 result the selected search id; 85 {own party size} refreshes the size texts; 86 re-filters every category.
// Notifications: 7 an entry was activated; 8 the selected search id (0: none). Entries of an unknown mode are
// logged and left out.
unsigned PtSearchPartyListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtSearchPartyCategoryProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned PtSearchPartyProc(const FrameMsgHdr* hdr, void* data, void* result);
// The sort handler of a category's list: nonzero when entry a belongs after entry b.
int PtSearchPartyCompare(FrameId a, FrameId b);
enum : unsigned {
    PT_SEARCH_LIST_MSG_GET_SELECTION = FRAME_MSG_EX,
    PT_SEARCH_LIST_MSG_OWN_SIZE = FRAME_MSG_EX + 1,
    PT_SEARCH_LIST_MSG_FILTER = FRAME_MSG_EX + 2,
};
enum : unsigned {
    PT_SEARCH_LIST_NOTIFY_ACTIVATED = FRAME_NOTIFY_EX,
    PT_SEARCH_LIST_NOTIFY_SELECTION = FRAME_NOTIFY_EX + 1,
};
enum : unsigned {
    PT_SEARCH_LIST_CHILD_HEADER = 0,
    PT_SEARCH_LIST_CHILD_VIEW = 1,
    PT_SEARCH_CATEGORY_CHILD_HEADER = 0,
    PT_SEARCH_CATEGORY_CHILD_LIST = 1,
    PT_SEARCH_ENTRY_CHILD_NAME = 1,
    PT_SEARCH_ENTRY_CHILD_MARK = 2, // the tooltip's
    PT_SEARCH_ENTRY_CHILD_SIZE = 3,
    PT_SEARCH_ENTRY_CHILD_LOCATION = 4,
    PT_SEARCH_ENTRY_CHILD_DESCRIPTION = 5,
    PT_SEARCH_ENTRY_CHILD_SELECTION = 6,
};

// The heroes page (a row per hero of the account's pool, key the hero id) and the henchmen page (a row per henchman
// of the outpost, key the agent id): the same messages and notifications as the parties page, rows in the own
// party marked.
// Also called PtSearchHeroProc.
unsigned PtSearchHeroListProc(const FrameMsgHdr* hdr, void* data, void* result);
// Also called PtSearchHenchmanProc.
unsigned PtSearchHenchmanListProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_SEARCH_ROW_CHILD_NAME = 0,
    PT_SEARCH_ROW_CHILD_IN_PARTY = 1,
    PT_SEARCH_ROW_CHILD_SELECTION = 2,
};

// The party search window "PartySearch", row 30 of the in-game view's floating windows: the three pages, the
// buttons for the selected entry, the title and the advertising row. The page last shown is kept in the in-game UI
// context. Broadcasts UI_MSG_PARTY_SEARCH_OPENED and UI_MSG_PARTY_SEARCH_CLOSED; answers UI_MSG_PARTY_SEARCH_QUERY.
// Also called PtSearchProc.
unsigned PartySearchProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_SEARCH_LIST_PARTIES = 0,
    PT_SEARCH_LIST_HEROES = 1,
    PT_SEARCH_LIST_HENCHMEN = 2,
    PT_SEARCH_LISTS = 3,
};
// Buttons 0 to 9 take their own codes: 0 join request, 1 add hero, 2 invite henchman, 3 refuse, 4 close, 5 join or
// advertise towards, 6 dismiss, 7 cancel request, 8 whisper, 9 vote to kick.
enum : unsigned {
    PT_SEARCH_CHILD_ALL_REGIONS = 10,
    PT_SEARCH_CHILD_ADVERTISE = 11,
    PT_SEARCH_CHILD_DESCRIPTION = 12,
    PT_SEARCH_CHILD_PAGES = 13,
    PT_SEARCH_CHILD_TITLE = 14,
};
// The description row: an edit box of 32 characters and the mode list. Messages: 84 (data: the buffer's size in
// characters) copies the text into the result buffer; 85 result the text's length; 86 result the mode; 87 {clear}
// resets it from the own search entry. Notifications: 7 Enter in the edit box; 8 a mode was chosen (data: mode).
unsigned PtSearchDescriptionProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    PT_SEARCH_DESCRIPTION_CHILD_EDIT = 0,
    PT_SEARCH_DESCRIPTION_CHILD_MODES = 1,
};
enum : unsigned {
    PT_SEARCH_DESCRIPTION_MSG_TEXT = FRAME_MSG_EX,
    PT_SEARCH_DESCRIPTION_MSG_LENGTH = FRAME_MSG_EX + 1,
    PT_SEARCH_DESCRIPTION_MSG_MODE = FRAME_MSG_EX + 2,
    PT_SEARCH_DESCRIPTION_MSG_RESET = FRAME_MSG_EX + 3,
};
enum : unsigned {
    PT_SEARCH_DESCRIPTION_NOTIFY_ENTER = FRAME_NOTIFY_EX,
    PT_SEARCH_DESCRIPTION_NOTIFY_MODE = FRAME_NOTIFY_EX + 1,
};
