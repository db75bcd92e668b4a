// The in-game view: the game screen's child while the player is on a map. It covers the screen, lays the HUD over
// the world as its children, hides and shows them as groups (show types), applies the player's interface
// customisation, opens the world map overlay and does the game's per-frame work. One view exists at a time; UI
// thread only.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

// Child codes below this are mapped directly; each has a show-type byte.
constexpr unsigned CONTROL_DIRECTLY_MAPPED_TERM = 146;
constexpr unsigned CONTROL_WORLD_MAP = 145;
constexpr unsigned CONTROL_PARTY_MAIN = 99;
constexpr unsigned CONTROL_SCORE_SUMMARY = 111;
constexpr unsigned CONTROL_PARTY_SPAWNED = 146; // an observer's further party windows

// Why a child is hidden: a child shows only while no show type hides it.
enum : unsigned {
    GM_SHOW_TYPE_REQUEST = 0,
    GM_SHOW_TYPE_CINEMATIC = 1, // children 10-145
    GM_SHOW_TYPE_WORLD_MAP = 2, // children 11-143
    GM_SHOW_TYPE_CUSTOMIZE = 3,
    SHOW_TYPES = 4,
};

// The world's projection: the field of view (radians) until the camera has a view, and the far plane.
constexpr float GM_VIEW_DEFAULT_FOV = 1.30899704f;
constexpr float GM_VIEW_FAR = 48000;

// The create parameter's bit: the map starts in its entry cinematic.
constexpr uintptr_t GM_VIEW_CREATE_CINEMATIC = 0x1;

// The ranges of child codes of frames bound to an agent (the agent id added).
enum : unsigned {
    GM_VIEW_RANGE_FLOATERS = 0x1000000,
    GM_VIEW_RANGE_SPEECH = 0x2000000,
    GM_VIEW_RANGE_MARKERS = 0x3000000,
    GM_VIEW_RANGE_PARTY_ICONS = 0x4000000,
};

unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result);

void GmViewCreateHud(FrameId view);
void GmViewSetShowType(FrameId view, unsigned childCode, bool show, unsigned showType);
// Show type 1 over children 10-145, 2 over 11-143.
void GmViewSetGroupShow(FrameId view, unsigned showType, bool show);
// Places one customisable element from its window preference and shows or hides it; false when it does not exist.
bool GmViewApplyCustomize(FrameId view, unsigned index);
struct UiCustomizeQuery;
void GmViewCustomizeInfo(FrameId view, UiCustomizeQuery* query);
bool GmViewIsMobileHud();

void GmViewShowWorldMap(FrameId view, bool show);
void GmViewToggleWorldMap(FrameId view);
bool GmViewIsWorldMapOpen(FrameId view);

// The gamepad's proximity interactions (child 102), made once; the form "GmView" is bound again when asked.
void GmViewShowProximity(FrameId view, bool bindForm);

// Selection requests (UI_MSG_GAME_SELECT {flags, agent}, UI_MSG_PARTY_MEMBER_SELECT {flags, player}): a double
// click carries the click bit too; no-interact only selects; no flags is an action request from a key or a button.
enum : uint32_t {
    GM_SELECT_DBL_CLICK = 0x1,
    GM_SELECT_DUE_TO_CLICK = 0x2,
    GM_SELECT_NO_INTERACT = 0x4,
};
// What acting on an agent means: the core actions' world index, or none.
enum : unsigned {
    GM_ACTION_ATTACK = 0,
    GM_ACTION_APPROACH = 1,
    GM_ACTION_TRADE = 4,
    GM_ACTION_NONE = 6,
};
// The action a selection of the agent asks for (approach turns the close-up actions into walking up); acting
// decides and performs it.
unsigned GmViewDecideAction(AgentId agent, bool approach, uint32_t selectFlags);
void GmViewActOnAgent(AgentId agent, bool approach, uint32_t selectFlags);
struct FrameMouseMsg;
// A left click (or a tap) on the world: selects the agent under it, else walks to the ground.
void GmViewClickWorld(FrameId view, const FrameMouseMsg& mouse);
// Another player's agent that is not neutral.
bool GmViewIsTradeable(AgentId agent);
void GmViewSelectPartyMember(AgentId agent, uint32_t player);
// Steps the selection through the party list, wrapping at its ends; a slot of the list selected directly.
void GmViewCyclePartyMember(bool backwards);
void GmViewSelectPartySlot(unsigned slot);
struct FrameDragMsg;
// What a drop onto the world would do, in the drag's accept word.
void GmViewDragQuery(FrameDragMsg* drag);
// Escape: the world map, then the chosen target, then the windows, then the character's action.
bool GmViewEscape(FrameId view);
// The controlled character's current action stops, and its walk; the compass drops an armed flag.
void GmViewCancelAction(FrameId view);
// The highlight of the agent views from the view's highlight flags.
void GmViewApplyHighlight();
// The hero command keys: the compass arms the flag of the henchmen or a hero, or the cancel flag (the cancel key),
// or clears every flag.
void GmViewHeroCommandKey(FrameId view, unsigned key);
// The hero with the commander number (0-6) uses its skill in the slot (0-7).
void GmViewHeroUseSkill(unsigned owner, unsigned slot);
// A game master examines the agent with the server's examine command.
void GmViewExamine(AgentId target);
// The observer's question whether to leave for the current map.
void GmViewReturnConfirm(FrameId view);
// The view's mouse points arrive client-normalized (-1..1, y up), since the view clips its children: they are the
// device points of its camera. The unit ray from the near plane through such a point; false before the map is there.
bool GmViewPointerRay(FrameId view, Vec2 point, Vec3* origin, Vec3* dir);

bool GmViewDestroyChild(FrameId view, unsigned childCode);
void GmViewDestroyAllChildren(FrameId view, unsigned childCode);
unsigned GmViewChildCode(unsigned rangeBegin, unsigned value);

// The mobile menu button (child 95): a skinned image button whose notification toggles the mobile menu.
unsigned GmViewMobileMenuButtonProc(const FrameMsgHdr* hdr, void* data, void* result);

// The floating windows: window n of the table is the view's child GM_VIEW_DIALOG_CODE + n.
constexpr unsigned GM_VIEW_DIALOGS = 58;
constexpr unsigned GM_VIEW_DIALOG_CODE = 19;
// Window n of the table.
enum : unsigned {
    DLG_AGENT_COMMANDER = 0, // 0-6: one per hero commander slot
    DLG_ANNOUNCEMENT = 7,
    DLG_ATTRIBUTES = 8,
    DLG_AUTO_TOURN = 9,
    DLG_DECK_BUILDER = 10,
    DLG_DYE = 11,
    DLG_FEAT_BOARD = 12,
    DLG_FRIENDS = 13,
    DLG_GUILD = 14,
    DLG_HAIR_STYLE = 15,
    DLG_HELP_GUIDE = 16,
    DLG_INVENTORY = 17,
    DLG_ACCOUNT_STORAGE = 18,
    DLG_INV_AGGREGATE = 19,
    DLG_INV_AUXILIARY = 20,
    DLG_INV_EQUIP_SET = 21,
    DLG_INV_UPGRADE = 22,
    DLG_MAP_WINDOW = 23,
    DLG_MERCENARY_ROSTER = 24,
    DLG_NPC_INTERACT = 25,
    DLG_OBSERVE_SELECT = 26,
    DLG_PARTY_BATTLE = 27,
    DLG_PARTY_CONTEXT_MENU = 28,
    DLG_PARTY_MINIONS = 29,
    DLG_PARTY_SEARCH = 30,
    DLG_PET_COMMANDER = 31, // the controlled character's; its heroes' follow in their commander slots
    DLG_PVP_ITEM_CREATE = 39,
    DLG_QUEST = 40,
    DLG_SALVAGE = 41,
    DLG_SCORE_CHART = 42,
    DLG_SELECT_MISSION = 43,
    DLG_SKILL_CAPTURE = 44,
    DLG_SKILL_PLACE = 45,
    DLG_SKILL_TOME = 46,
    DLG_TEMPLATE_CODE_EQUIP = 47,
    DLG_TEMPLATE_CODE_SKILL = 48,
    DLG_TEMPLATE_LOAD_EQUIP = 49,
    DLG_TEMPLATE_LOAD_SKILL = 50,
    DLG_TEMPLATES_MANAGE = 51,
    DLG_TEMPLATE_SAVE_EQUIP = 52,
    DLG_TEMPLATE_SAVE_SKILL = 53,
    DLG_TRADE = 54,
    DLG_VENDOR = 55,
    DLG_VENDOR_SERVICE = 56,
    DLG_VOTE = 57,
};

// Opens (a new one, or the open one raised; a nonzero param rebuilds it) or closes one window; the open frame or 0.
// Windows that remember their open state write it to their window preference, opened or closed.
FrameId GmViewShowDialog(FrameId view, unsigned dialog, bool show, uintptr_t param);
FrameId DialogGetFrame(FrameId view, unsigned dialog);
// With the mobile HUD the mobile menu on the window's page, else the window opened or closed.
void GmViewToggleDialog(FrameId view, unsigned dialog, uintptr_t param);
void GmViewShowMobileMenu(FrameId view, bool show, unsigned page);
// A window's placement from its window preference and back; nothing with the mobile HUD. Without the width (height)
// flag the window keeps its own width (height).
void GmViewRestorePlacement(FrameId frame, bool width, bool height, unsigned pref);
void GmViewSavePlacement(FrameId frame, unsigned pref);
unsigned GmViewTemplateToDialog(unsigned kind);
void GmViewCloseInteractionWindows(FrameId view);
// Asks every window to close but the trade window, pinned ones and with keepMinions the minion roster; whether one
// was asked.
bool GmViewCloseAllWindows(FrameId view, bool keepMinions);
// 0 when the start menu item is not available now.
unsigned GmViewOpenStartMenuItem(FrameId view, unsigned item);
struct FrameMsgNotify;
void GmViewOnDialogNotify(FrameId view, unsigned dialog, const FrameMsgNotify& notify);
// The party window (CONTROL_PARTY_MAIN): shown while the player has a party, raised when open; the toggle only
// raises it in outposts. Its notifications to the view.
void GmViewShowPartyWindow(FrameId view, bool show);
void GmViewTogglePartyWindow(FrameId view);
void GmViewOnPartyNotify(FrameId view, const FrameMsgNotify& notify);
