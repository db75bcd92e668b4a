/*
 * Builds the in-game view's HUD from tables of frames and afterwards controls their visibility,
 * their saved placement and the world map's opening and closing. Each table row goes through
 * Wanted and then Make, which creates the frame and sends it its first messages. These helpers
 * read the mode from s_view, so observer must be set before GmViewCreateHud runs, and that
 * function stores the mobile and gamepad features before it creates the first frame. Later calls
 * find frames by child code and accept that a frame may not exist. The notification and key
 * handlers return true once they have claimed an event.
 */
#include <climits>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/Map.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Camera/GmCameraSwipeZone.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Compass/Compass.h"
#include "Ui/Game/Controls/UiCtlDistrict.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/Hud/GmCtlVirtualJoystick.h"
#include "Ui/Game/Hud/GmDmgMonitor.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "Ui/Game/Hud/GmLevelProgress.h"
#include "Ui/Game/Hud/GmMissionProgress.h"
#include "Ui/Game/Hud/GmMissionStatus.h"
#include "Ui/Game/Hud/GmMobileActionCluster.h"
#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/Hud/GmSkMonitor.h"
#include "Ui/Game/Hud/GmSkWarmup.h"
#include "Ui/Game/Hud/GmStartMenu.h"
#include "Ui/Game/Hud/GmWeaponBar.h"
#include "Ui/Game/Items/GmBundle.h"
#include "Ui/Game/Map/GmWorldMap.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/Game/View/GmAgentSelection.h"
#include "Ui/Game/View/GmPerf.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiPlacementContainer.h"
#include "Ui/UiStatus.h"

using namespace IGmView;

namespace {

// A layer of its own cannot mark "none", because the tables use -3 to 10 as real layers. INT_MIN
// lies outside that range, and Make leaves the frame's layer alone when it sees it.
constexpr int NO_LAYER = INT_MIN;

// Bits that a row may combine, as Effects does with 0x4 | 0x8. The first two decide in Wanted
// whether the frame exists; the other two change how Make creates it.
enum : uint32_t {
    HUD_MOBILE_ONLY = 0x1,
    HUD_NOT_MOBILE = 0x2,
    HUD_MOBILE_NO_NAME = 0x4, // laid out by the mobile layout instead of the form
    HUD_AGENT = 0x8,          // control message 84 with the controlled agent
};

// The style is the one for the normal layout; Style replaces it for some codes on mobile or in an
// outpost. The code is also the index into s_view.showTypes and the key by which the frame is
// found again.
struct HudElement {
    unsigned code;
    const char16_t* name;
    FrameProc proc;
    unsigned style;
    int layer;
    uint32_t flags;
};

// The frame queues: hints keep a group of their own.
constexpr UiFrameQueueCreate QUEUE_NPC_DIALOGUE = {3, 0};
constexpr UiFrameQueueCreate QUEUE_HINT = {2, 1};
constexpr UiFrameQueueCreate QUEUE_PLAIN = {0, 0};

constexpr TextStringId TEXT_TRADE = 1094;
constexpr unsigned CODE_SKILL_BAR = 112, CODE_TRADE = 124, CODE_WEAPON_BAR = 125, CODE_PROXIMITY = 102;
// Key actions of the weapon bar: a set by number, cycling (backwards with Shift), the next and the previous set.
constexpr unsigned KEY_WEAPON_SET_1 = 129, KEY_WEAPON_CYCLE = 134, KEY_WEAPON_NEXT = 315, KEY_WEAPON_PREVIOUS = 316;
constexpr unsigned VIEW_KEY_FLAGS = 4;
constexpr unsigned CODE_DISTRICT = 78, CODE_PERF = 7, CODE_TARGET = 122, CODE_MISSION_STATUS = 91;
constexpr unsigned CODE_ENERGY = 119, CODE_HEALTH = 120, CODE_BLURB = 105;
constexpr unsigned CODE_ACTION_CLUSTER = 93, CODE_START_MENU = 121, CODE_ICONS = 126; // the icons: 126 + item
constexpr unsigned KEY_START_MENU = 303;
constexpr unsigned CONTROL_SET_AGENT = FRAME_MSG_EX, CONTROL_SKILL_BAR_AGENT = FRAME_MSG_EX + 1;
constexpr unsigned STYLE_SKILL_BAR = 0xc000, STYLE_SKILL_BAR_OUTPOST = 0xe000;
constexpr unsigned STYLE_MOBILE_ENERGY = 0x1092000, STYLE_MOBILE_HEALTH = 0x8a2000, STYLE_MOBILE_TARGET = 0x1000;
constexpr unsigned STYLE_WORLD_MAP = 0xa0;
// Taken as bits, the first value contains the second: 1777 = 1696 + 81 with no bit shared, so a
// game map only adds to what the other maps accept.
constexpr uint32_t PROXIMITY_TYPES_GAME_MAP = 1777, PROXIMITY_TYPES = 1696;
// Serves both the fade and the timer that GmViewShowWorldMap starts beside it. Keep them equal, or
// the timer runs out before or after the map has finished fading in.
constexpr float WORLD_MAP_FADE_SECONDS = 0.3f;
constexpr unsigned WORLD_MAP_MSG_OPEN = FRAME_MSG_EX;
constexpr unsigned CODE_JOYSTICK = 84, CODE_SWIPE_ZONE = 12;
constexpr GmCtlVirtualJoystickCreate JOYSTICK = {1, 3.0f};
// Swipes turn the camera by inches on the screen, more finely on small screens.
constexpr GmCameraSwipeZoneAdaptive SWIPE_SCALE = {1000, 500, 3, 0.75f, 6, 1.5f};

// The normal HUD, in creation order.
const HudElement NORMAL_HUD[] = {
    {103, u"NpcDialogue1", UiFrameQueueProc, 0, NO_LAYER, 0},
    {104, u"NpcDialogue2", UiFrameQueueProc, 0, NO_LAYER, 0},
    {11, u"Bundle", GmBundleProc, 0, 2, 0},
    {CODE_JOYSTICK, u"JoystickRegion", GmCtlVirtualJoystickProc, 0, -1, HUD_MOBILE_ONLY},
    {CODE_SWIPE_ZONE, u"CameraSwipeZone", GmCameraSwipeZoneProc, 0, -1, HUD_MOBILE_ONLY},
    {93, u"MobileActionCluster", GmMobileActionClusterProc, 0, NO_LAYER, HUD_MOBILE_ONLY},
    {94, nullptr, UiCtlBtnProc, 0, 8, HUD_MOBILE_ONLY},
    {95, nullptr, GmViewMobileMenuButtonProc, 0, 8, HUD_MOBILE_ONLY},
    {14, u"Compass", CompassProc, 0, -1, HUD_MOBILE_NO_NAME},
    {77, u"Effects", GmEffectListProc, 0x1000, -2, HUD_MOBILE_NO_NAME | HUD_AGENT},
    {106, u"Hint", UiFrameQueueProc, 0, NO_LAYER, 0},
    {85, u"LevelProgress", GmLevelProgressProc, 0, NO_LAYER, HUD_MOBILE_NO_NAME},
    {90, u"MissionProgress", MissionProgressProc, 0, NO_LAYER, HUD_MOBILE_NO_NAME},
    {CODE_PROXIMITY, u"ProximityInteractions", GmProximityInteractionProc, 0, NO_LAYER, 0},
    {CODE_SKILL_BAR, u"SkillBar", GmSkBarProc, STYLE_SKILL_BAR, NO_LAYER, HUD_NOT_MOBILE},
    {115, u"SkillWarmup", GmSkWarmupProc, 0, 1, 0},
    {114, u"SkillUpkeep", GmEffectListProc, 0x3000, NO_LAYER, HUD_MOBILE_NO_NAME | HUD_AGENT},
    {CODE_ENERGY, u"StatEnergy", GmAgentStatusProc, 0x92000, 1, HUD_MOBILE_NO_NAME | HUD_AGENT},
    {CODE_HEALTH, u"StatHealth", GmAgentStatusProc, 0xa2000, 1, HUD_MOBILE_NO_NAME | HUD_AGENT},
    {CODE_TRADE, u"BtnTrade", UiCtlBtnProc, 0x40000, NO_LAYER, 0},
    {CODE_WEAPON_BAR, u"WeaponBar", GmWeaponBarProc, 0, NO_LAYER, HUD_NOT_MOBILE},
    {123, u"TaskTracker", QuestTaskTrackerProc, 0, -1, 0},
    {82, u"InputGuide", FrameDefProc, 0, NO_LAYER, 0},
};

// Created in place of NORMAL_HUD, not in addition to it, when the view is in observer mode.
const HudElement OBSERVER_HUD[] = {
    {96, u"ObserveAuto", ObOptionsProc, 0, NO_LAYER, 0},
    {98, u"ObservedPartiesHud", PtObservedPartiesHudProc, 0, -3, 0},
};

// Then in every mode.
const HudElement COMMON_HUD[] = {
    {CODE_BLURB, u"Blurb", UiFrameQueueProc, 0, NO_LAYER, 0},
    {13, u"Chat", GmChatProc, 0, NO_LAYER, HUD_MOBILE_NO_NAME},
    {15, u"DamageMonitor", GmDmgMonitorProc, 0, 1, 0},
    {CODE_DISTRICT, u"District", UiCtlDistrictProc, 0x2000, NO_LAYER, 0},
    {79, u"DnStat", DnStatProc, 0, NO_LAYER, 0},
    {16, u"StClock", StClockProc, 0x800, 10, 0},
    {CODE_MISSION_STATUS, u"MissionStatus", UiPlacementContainerProc, 0, 4, 0},
    {107, u"NotifyText", UiFrameQueueProc, 0, NO_LAYER, 0},
    {CODE_PERF, u"Perf", GmPerfProc, 0, 9, 0},
    {113, u"SkillMonitor", GmSkMonitorProc, 0, 1, HUD_MOBILE_NO_NAME},
    {121, u"StartMenuBar", GmStartMenuProc, 0x20, 8, HUD_MOBILE_NO_NAME},
    {CODE_TARGET, u"Target", GmAgentSelectionProc, 0, NO_LAYER, HUD_MOBILE_NO_NAME},
};

// {child code, entry flags, window preference}: the elements the interface customisation edits.
constexpr uint32_t ENTRY_ALWAYS_SHOWN = 0x1 | 0x4;
// Three parallel arrays: the same index in codes, flags and preferences describes one element.
// Index 10 is child 91 with flag 0x1 and preference 16. Insert or remove an entry in all three at
// the same position, since a shift would give the elements after it each other's saved placement.
const uint32_t NORMAL_CODES[] = {11,  13,  14,  15,  16,  78,  79,  77,  85,  90,  91,  102, 103, 104, 105,
                                 106, 107, 112, 113, 114, 115, 121, 119, 120, 122, 124, 125, 123, 82};
const uint32_t NORMAL_FLAGS[] = {0x1, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0x1, 0x1, 0,   0,  0,
                                 0,   0, 0, 0, 0, 0, 0x1, 0, 0, 0, 0,   0,   0x4, 0x2};
const uint32_t NORMAL_PREFS[] = {3,  4,  7,  8,  6,  10, 11, 12, 31, 15, 16, 21, 0,  1, 2,
                                 13, 18, 22, 23, 25, 26, 28, 30, 32, 33, 36, 37, 35, 14};
// Observer mode has preferences of its own even for shared elements: the chat, child 13, uses
// preference 5 here and 4 in the normal table. Moving it in one mode therefore leaves the other
// alone. These three arrays must also stay equal in length and order.
const uint32_t OBSERVER_CODES[] = {13, 15, 91, 96, 98, 113, 115, 121, 122};
const uint32_t OBSERVER_FLAGS[] = {0, 0, 0, 0, 0, 0, 0, 0x1, 0};
const uint32_t OBSERVER_PREFS[] = {5, 9, 17, 19, 20, 24, 27, 29, 34};
// Guards the lengths only, not the order. Adding an element to the normal tables means raising the
// 29 here as well.
static_assert(arrsize(NORMAL_CODES) == 29 && arrsize(NORMAL_FLAGS) == 29 && arrsize(NORMAL_PREFS) == 29);
// Lies above every code in both tables, of which 125 is the largest.
constexpr uint32_t CUSTOMIZE_FIRST_FREE_CODE = 147;

// The mobile flags are tested first, so a row that fails them is refused whatever its code. Codes
// without a case of their own are wanted once they pass. GmViewShowProximity goes round this test
// by calling Make itself.
bool Wanted(const HudElement& element, bool outpost) {
    if ((element.flags & HUD_MOBILE_ONLY) && !s_view.mobileHud) return false;
    if ((element.flags & HUD_NOT_MOBILE) && s_view.mobileHud) return false;
    switch (element.code) {
    case CODE_PROXIMITY: return s_view.gamepadFeature && FrameGamepadIsActive();
    case CODE_WEAPON_BAR: return !(MissionCliGetMap() == MISSION_MAP_GAME && MissionCliIsChapter5Map());
    // Any district but 0 passes, negative ones included; Make then decides whether the number is
    // fit to be sent to the selector.
    case CODE_DISTRICT: return outpost && MissionCliGetDistrict();
    case CODE_PERF: return ParamGetFlag(PARAM_PERF);
    }
    return true;
}

// The pointers returned are to constants with static storage, so they stay valid after the frame
// is created. Codes without a case get 0. The action cluster is missing from the list because its
// parameter depends on the controlled agent and the map, so Make builds it.
uintptr_t CreateParam(unsigned code) {
    switch (code) {
    case 103:
    case 104: return (uintptr_t)&QUEUE_NPC_DIALOGUE;
    case 106: return (uintptr_t)&QUEUE_HINT;
    case CODE_BLURB:
    case 107: return (uintptr_t)&QUEUE_PLAIN;
    case 95: return 1;
    case CODE_JOYSTICK: return (uintptr_t)&JOYSTICK;
    case CODE_TRADE: return (uintptr_t)TextEncodeId(TEXT_TRADE);
    }
    return 0;
}

unsigned Style(const HudElement& element, bool outpost) {
    // Comes before the mobile test, so the outpost style wins whenever a skill bar is made: 0xe000
    // instead of the table's 0xc000.
    if (element.code == CODE_SKILL_BAR && outpost) return STYLE_SKILL_BAR_OUTPOST;
    if (!s_view.mobileHud) return element.style;
    // Only these three have a mobile style; health, for example, changes from 0xa2000 to 0x8a2000.
    // Other codes fall through to the table's style.
    switch (element.code) {
    case CODE_ENERGY: return STYLE_MOBILE_ENERGY;
    case CODE_HEALTH: return STYLE_MOBILE_HEALTH;
    case CODE_TARGET: return STYLE_MOBILE_TARGET;
    }
    return element.style;
}

// Does not ask Wanted, so the caller must have decided that the frame belongs here. The frame is
// created first because the layer and the messages that follow need its id. On mobile a row with
// HUD_MOBILE_NO_NAME loses its name and has to be placed by MobileLayout.
void Make(FrameId view, const HudElement& element, bool outpost) {
    const char16_t* name = s_view.mobileHud && (element.flags & HUD_MOBILE_NO_NAME) ? nullptr : element.name;
    // A local whose address goes to FrameCreate for the cluster's row, so the pointer is good only
    // until Make returns. It is built for every row but used for one.
    const GmMobileActionClusterCreate cluster = {
        CharCliAgentGetControlled(), GM_MOBILE_CLUSTER_STYLE | (outpost ? GM_MOBILE_CLUSTER_STYLE_OUTPOST : 0u)};
    uintptr_t param = element.code == CODE_ACTION_CLUSTER ? (uintptr_t)&cluster : CreateParam(element.code);
    FrameId frame = FrameCreate(view, Style(element, outpost), element.code, element.proc, param, name);
    if (element.layer != NO_LAYER) FrameSetLayer(frame, element.layer);
    uintptr_t agent = CharCliAgentGetControlled();
    // The agent travels as the pointer's value, not as the address of a variable. The same holds
    // for the skill bar's message below.
    if (element.flags & HUD_AGENT) FrameSendMsg(frame, CONTROL_SET_AGENT, (void*)agent, nullptr);
    switch (element.code) {
    case CODE_SKILL_BAR: FrameSendMsg(frame, CONTROL_SKILL_BAR_AGENT, (void*)agent, nullptr); break;
    // Recorded here so that the flag is right whether the frame came from the table or from
    // GmViewShowProximity.
    case CODE_PROXIMITY: s_view.proximityPresent = true; break;
    case CODE_DISTRICT: {
        // The map information's district is the server's word: only a district number is one the selector lists.
        const int32_t district = MissionCliGetDistrict();
        // Wanted lets a district of -1 through because it is not zero. The selector frame then
        // exists but is sent no district, region or mission.
        if (district <= 0) break;
        const UiCtlDistrictInfo info = {(int32_t)MissionCliGetMissionId(), (int32_t)NetGameClientGetTerritory(),
                                        (int32_t)MissionCliGetDistrictRegion(), district};
        FrameSendMsg(frame, UI_CTL_DISTRICT_MSG_SET, (void*)&info, nullptr);
        break;
    }
    case CODE_JOYSTICK: GmCtlVirtualJoystickEnable(frame, true); break;
    case CODE_SWIPE_ZONE: FrameSendMsg(frame, GM_CAMERA_SWIPE_ZONE_MSG_ADAPTIVE, (void*)&SWIPE_SCALE, nullptr); break;
    case CODE_TRADE:
        // Bit 0 remembers that the button is hidden for a reason of its own. Without it, the next
        // GmViewSetShowType call that left no hide bits would show the button.
        s_view.tradeHidden |= 1;
        FrameShow(frame, 0);
        break;
    case CODE_BLURB: {
        // The notice is added as soon as the queue exists, so the queue starts with this one item.
        // The item is a local passed by address for the length of the call.
        UiPlacementContainerItem notice = {0, 0, GmBundleNoticeProc, 0};
        FrameSendMsg(frame, UI_FRAME_QUEUE_MSG_ADD, &notice, nullptr);
        break;
    }
    case CODE_MISSION_STATUS: {
        UiPlacementContainerItem item = {0, 0, MissionStatusProc, 0};
        FrameSendMsg(frame, UI_PLACEMENT_CONTAINER_MSG_ADD_ITEM, &item, nullptr);
        break;
    }
    }
}

void Create(FrameId view, const HudElement& element, bool outpost) {
    if (Wanted(element, outpost)) Make(view, element, outpost);
}

// The mission id is checked against the table size before it is used as an index. An id of
// MISSIONS or more gives MISSION_WORLD_NONE, which the world map then receives as its creation
// parameter.
uintptr_t OwnWorld() {
    uint32_t own = MissionCliGetOwnMissionId();
    return own < MISSIONS ? ConstMissionGetClientData(own)->world : MISSION_WORLD_NONE;
}

FrameId WorldMap(FrameId view) {
    return FrameGetChild(view, CONTROL_WORLD_MAP);
}

} // namespace

namespace IGmView {

void CreateStartMenuIcons(FrameId view) {
    // Counts down from START_MENU_ITEMS - 1 to 0. The test comes before the decrement because an
    // unsigned counter can never be below zero. An icon that already exists is skipped, so calling
    // this again adds only those that are absent.
    for (unsigned item = START_MENU_ITEMS; item-- > 0;) {
        if (GmStartMenuIsItemShown(item) && GmStartMenuIsItemPlaced(item) && !FrameGetChild(view, CODE_ICONS + item))
            GmStartMenuCreateIcon(item, view, CODE_ICONS + item);
    }
}

// Handles two senders: the start menu bar itself and the icons placed on the view, whose codes
// carry the item number. Once the sender is one of these the result is true, even for a
// notification that neither branch acts on.
bool StartMenuNotify(FrameId view, const FrameMsgNotify& notify) {
    if (notify.childCode == CODE_START_MENU) {
        if (notify.notifyId == GM_START_MENU_NOTIFY_CHOOSE) {
            // For a choice the data is the item number itself; for a placement it is the address
            // of a structure. Mixing the two up would dereference a small integer.
            GmViewOpenStartMenuItem(view, (unsigned)(uintptr_t)notify.data);
        } else if (notify.notifyId == GM_START_MENU_NOTIFY_PLACE) {
            const GmStartMenuPlace& place = *(const GmStartMenuPlace*)notify.data;
            GmStartMenuPlaceIcon(place.item, view, CODE_ICONS + place.item, {place.x, place.y});
        }
        return true;
    }
    // The range is half open, from 126 up to but not including 126 + START_MENU_ITEMS. Child 129
    // is thus item 3.
    if (notify.childCode < CODE_ICONS || notify.childCode >= CODE_ICONS + START_MENU_ITEMS) return false;
    const unsigned item = notify.childCode - CODE_ICONS;
    switch (notify.notifyId) {
    case CTL_BTN_NOTIFY_CLICK: GmViewOpenStartMenuItem(view, item); break;
    case GM_START_MENU_ICON_NOTIFY_REMOVE: GmStartMenuRemoveIcon(item, view, notify.childCode); break;
    case GM_START_MENU_ICON_NOTIFY_PLACE:
        GmStartMenuPlaceIcon(item, view, notify.childCode, *(const Vec2*)notify.data);
        break;
    }
    return true;
}

// The trade button trades with the current target.
bool TradeButtonNotify(const FrameMsgNotify& notify) {
    if (notify.childCode != CODE_TRADE) return false;
    // The map test comes before AvGetTarget, so a click without a map is claimed but starts no
    // trade.
    if (notify.notifyId == CTL_BTN_NOTIFY_CLICK && MapIsCreated())
        FrameBroadcastMsg(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)AvGetTarget(), nullptr);
    return true;
}

// Each item supplies its own action. StartMenuKey later goes from the action back to the items, so
// an action must be registered here to reach it through the view.
void RegisterStartMenuKeys(FrameId view) {
    FrameRegisterKey(view, KEY_START_MENU, VIEW_KEY_FLAGS);
    for (unsigned item = 0; item < START_MENU_ITEMS; ++item) {
        unsigned action;
        GmStartMenuItemGetKey(item, &action, nullptr);
        FrameRegisterKey(view, action, VIEW_KEY_FLAGS);
    }
}

// An action of start menu items opens the first of them available here; with none available it does nothing.
bool StartMenuKey(FrameId view, unsigned action) {
    if (action == KEY_START_MENU) {
        if (FrameId button = FrameGetChild(view, CODE_START_MENU)) GmStartMenuToggle(button);
        return true;
    }
    // n is the search position, which each call takes up again. START_MENU_ITEMS as a result means
    // that no further item has the action; on the first call it means the key is not a start menu
    // key at all.
    unsigned n = 0, item = GmStartMenuFindItemByAction(action, &n);
    if (item == START_MENU_ITEMS) return false;
    for (; item < START_MENU_ITEMS; item = GmStartMenuFindItemByAction(action, &n)) {
        if (GmStartMenuIsItemAvailable(item)) {
            GmViewOpenStartMenuItem(view, item);
            break;
        }
    }
    return true;
}

// Weapon keys are claimed even when the bar does not exist, as on mobile or in observer mode. The
// result tells the caller whether the key is a weapon key, not whether anything changed.
bool WeaponKey(FrameId view, const FrameMsgKey& key) {
    FrameId bar = FrameGetChild(view, CODE_WEAPON_BAR);
    // Four keys, 129 to 132, become the set numbers 0 to 3; key 131 activates set 2.
    if (key.key >= KEY_WEAPON_SET_1 && key.key < KEY_WEAPON_SET_1 + 4) {
        if (bar) FrameSendMsg(bar, GM_WEAPON_BAR_MSG_ACTIVATE, (void*)(uintptr_t)(key.key - KEY_WEAPON_SET_1), nullptr);
        return true;
    }
    bool forward;
    switch (key.key) {
    case KEY_WEAPON_CYCLE: forward = !(key.modifiers & KEY_MOD_SHIFT); break;
    case KEY_WEAPON_NEXT: forward = true; break;
    case KEY_WEAPON_PREVIOUS: forward = false; break;
    default: return false;
    }
    // The direction is sent as 1 for forward and 0 for backward. Shift matters for the cycling key
    // alone, while the next and previous keys keep their direction.
    if (bar) FrameSendMsg(bar, GM_WEAPON_BAR_MSG_CYCLE, (void*)(uintptr_t)forward, nullptr);
    return true;
}

// Returns pointers into the constant tables, chosen anew on each call. An index is meaningful only
// within the mode it came from: index 2 is child 14 normally and child 91 for an observer.
Customize CustomizeTable() {
    if (s_view.observer) return {(unsigned)arrsize(OBSERVER_CODES), OBSERVER_CODES, OBSERVER_FLAGS, OBSERVER_PREFS};
    return {(unsigned)arrsize(NORMAL_CODES), NORMAL_CODES, NORMAL_FLAGS, NORMAL_PREFS};
}

} // namespace IGmView

void GmViewCreateHud(FrameId view) {
    bool outpost = MissionCliGetMap() == MISSION_MAP_OUTPOST;
    // Both features are read once, before any row is handled, so that every frame of this HUD is
    // chosen, styled and named under the same answer.
    s_view.mobileHud = ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
    s_view.gamepadFeature = ClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD);
    if (s_view.observer) {
        for (const HudElement& element : OBSERVER_HUD)
            Create(view, element, outpost);
    } else {
        for (const HudElement& element : NORMAL_HUD)
            Create(view, element, outpost);
    }
    for (const HudElement& element : COMMON_HUD)
        Create(view, element, outpost);
    // Items the server hands over wait in the auxiliary bag; the outpost shows them at once. The view may come before
    // the server has sent the inventory.
    if (outpost && ItemCliHasPlayerInventory() && ItemCliGetBagId(ITEM_BAG_SLOT_AUXILIARY))
        GmViewShowDialog(view, DLG_INV_AUXILIARY, true, 0);
    // Comes after the tables, so the icons are created on top of an already complete set of HUD
    // frames.
    CreateStartMenuIcons(view);
}

// Keeps one byte per child code with one bit per reason to hide it, and shows the child only when
// no bit is left. If types 1 and 2 both hide a frame the byte is 6; showing it for type 2 leaves
// 2, and the frame stays hidden until type 1 lets go too.
void GmViewSetShowType(FrameId view, unsigned childCode, bool show, unsigned showType) {
    // The code indexes showTypes directly, so this check protects the array. The shift below
    // likewise needs showType to stay within the eight bits of an entry.
    ASSERT_TEXT(childCode < CONTROL_DIRECTLY_MAPPED_TERM, "controlCode < CONTROL_DIRECTLY_MAPPED_TERM");
    ASSERT(showType < SHOW_TYPES);
    uint8_t& bits = s_view.showTypes[childCode];
    bits = show ? bits & ~(1u << showType) : bits | 1u << showType;
    bool tradeHidden = childCode == CODE_TRADE && (s_view.tradeHidden & 1);
    // The byte has been updated even if there is no child, so the reason is not lost. A frame
    // created later is not hidden by that byte until this function runs again for its code.
    if (FrameId child = FrameGetChild(view, childCode)) FrameShow(child, bits == 0 && !tradeHidden);
}

// Applies one hide reason to a whole run of child codes, ends included. Codes without a frame
// merely have their bits changed. The cinematic run is wider: codes 10, 144 and 145 are hidden by
// a cinematic but not by the world map.
void GmViewSetGroupShow(FrameId view, unsigned showType, bool show) {
    unsigned first, last;
    switch (showType) {
    case GM_SHOW_TYPE_CINEMATIC: first = 10, last = 145; break;
    case GM_SHOW_TYPE_WORLD_MAP: first = 11, last = 143; break;
    default: FATAL("No valid case for switch variable '\"\"'");
    }
    for (unsigned code = first; code <= last; ++code)
        GmViewSetShowType(view, code, show, showType);
    // Has to follow the loop, since it reads the main party's bits as the loop leaves them. The
    // spawned parties then follow the main party window.
    if (s_view.observer) ShowSpawnedParties(view, s_view.showTypes[CONTROL_PARTY_MAIN] == 0);
}

// Applies the saved placement and visibility of one table entry. The result is what the entry asks
// for, not what is on screen: a frame hidden by the world map stays hidden even when this returns
// true. A frame that does not exist gives false and changes nothing.
bool GmViewApplyCustomize(FrameId view, unsigned index) {
    Customize table = CustomizeTable();
    ASSERT_TEXT(index < table.count, "customizeIndex < create.codeCount");
    FrameId child = FrameGetChild(view, table.codes[index]);
    if (!child) return false;
    FramePlacement placement = PrefPlacement(table.prefs[index]);
    FrameSetPlacement(child, &placement);
    // Flags 0x1 and 0x4 override the visibility preference, whereas 0x2 does not. Child 91 has 0x1
    // in the normal table and is always shown there, but has 0 for an observer and so follows
    // preference 17.
    bool show = (table.flags[index] & ENTRY_ALWAYS_SHOWN) || PrefIsWindowVisible(table.prefs[index]);
    GmViewSetShowType(view, table.codes[index], show, GM_SHOW_TYPE_CUSTOMIZE);
    return show;
}

void GmViewCustomizeInfo(FrameId view, UiCustomizeQuery* query) {
    ASSERT_TEXT(query, "create");
    Customize table = CustomizeTable();
    *query = {view, table.count, table.codes, table.flags, table.prefs, CUSTOMIZE_FIRST_FREE_CODE};
}

// Makes the frame at most once: an existing child is kept and only the interaction mask and the
// flag are set again. Looking the row up in NORMAL_HUD keeps its style and layer the same as when
// the HUD itself creates it.
void GmViewShowProximity(FrameId view, bool bindForm) {
    if (!FrameGetChild(view, CODE_PROXIMITY)) {
        for (const HudElement& element : NORMAL_HUD)
            if (element.code == CODE_PROXIMITY) Make(view, element, MissionCliGetMap() == MISSION_MAP_OUTPOST);
    }
    // The mask belongs to the map's agents, so without a map it is skipped, though the frame is
    // still marked as present.
    if (MapIsCreated()) AvSetInteractMask(0, ProximityViewTypes());
    s_view.proximityPresent = true;
    if (bindForm) FrameSetForm(view, u"GmView");
}

uint32_t IGmView::ProximityViewTypes() {
    return MissionCliGetMap() == MISSION_MAP_GAME ? PROXIMITY_TYPES_GAME_MAP : PROXIMITY_TYPES;
}

bool GmViewIsMobileHud() {
    return s_view.mobileHud;
}

// Opening and closing share worldMapState, because the map's frame outlives the request to close
// it while it fades. Calling this with show when the map is opening or open does nothing, and
// hiding a map that does not exist does nothing either.
void GmViewShowWorldMap(FrameId view, bool show) {
    FrameId map = WorldMap(view);
    if (show) {
        if (!map) {
            map = FrameCreate(view, STYLE_WORLD_MAP, CONTROL_WORLD_MAP, WorldMapProc, OwnWorld(), nullptr);
            FrameShow(map, 0);
            // A new map is hidden and marked as closing, which lets it take the same path below as
            // a map reopened in the middle of its fade-out.
            s_view.worldMapState = WORLD_MAP_CLOSING;
        } else if (s_view.worldMapState != WORLD_MAP_CLOSING) {
            return;
        }
        s_view.worldMapState = WORLD_MAP_OPENING;
        FrameFadeOpacity(map, 0, 1, WORLD_MAP_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        FrameSetTimer(view, TIMER_WORLD_MAP, WORLD_MAP_FADE_SECONDS);
        FrameSendMsg(map, WORLD_MAP_MSG_OPEN, (void*)1, nullptr);
        return;
    }
    if (!map) return;
    // Without this the timer from the opening would still run out while the map is closing.
    if (s_view.worldMapState == WORLD_MAP_OPENING) FrameKillTimer(view, TIMER_WORLD_MAP);
    // The flag and the hidden HUD are undone only from the open state. A map closed during its
    // fade-in skips this step.
    if (s_view.worldMapState == WORLD_MAP_OPEN) {
        s_view.flags &= ~FLAG_WORLD_MAP_OPEN;
        GmViewSetGroupShow(view, GM_SHOW_TYPE_WORLD_MAP, true);
    }
    FrameSendMsg(map, WORLD_MAP_MSG_OPEN, (void*)0, nullptr);
    s_view.worldMapState = WORLD_MAP_CLOSING;
    // The fade destroys the frame at its end. Until then WorldMap still finds it, so callers must
    // look at the state and not just at the frame.
    FrameFadeOpacity(map, 1, 0, WORLD_MAP_FADE_SECONDS, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
}

void GmViewToggleWorldMap(FrameId view) {
    // A closing map counts as closed, so pressing the key during the fade-out brings it back;
    // during the fade-in the key closes it.
    GmViewShowWorldMap(view, !WorldMap(view) || s_view.worldMapState == WORLD_MAP_CLOSING);
}

bool GmViewIsWorldMapOpen(FrameId view) {
    // False during both fades, although the frame exists then.
    return WorldMap(view) && s_view.worldMapState == WORLD_MAP_OPEN;
}

namespace {

constexpr float CENTRE_BAND_WIDTH = 320;
constexpr float MOBILE_BUTTON_SIZE = 72;

// Takes x, y and size from the lower left corner. A missing child is passed over, because the mode
// decides which of these frames were created.
void Rect(FrameId view, unsigned code, Vec2 position, Vec2 size) {
    if (FrameId child = FrameGetChild(view, code)) FrameSetRect(child, position, size);
}

// Placed at the margins' edges named by the flags, at the exact size asked for (a zero width: the frame's own).
void Margins(FrameId view, unsigned code, unsigned flags, MathRect* margins, float width, float height) {
    FrameId child = FrameGetChild(view, code);
    // Returning here leaves the margins untouched, so the frames placed after a missing one move
    // into its space.
    if (!child) return;
    FrameMarginsParams params = {};
    params.inputMask =
        FrameMarginsParams::INPUT_HEIGHT_EXACT | (width ? (unsigned)FrameMarginsParams::INPUT_WIDTH_EXACT : 0u);
    params.width = width;
    params.height = height;
    FrameSetMargins(child, flags, margins, &params);
}

} // namespace

// Margins rectangles here are {left, bottom, right, top}; the columns stack from the screen's bottom edge in the
// centre and from its top edge at the left.
void IGmView::MobileLayout(FrameId view, float width, float height) {
    // All sizes below are fixed except where w or h is a factor. The order of the calls within a
    // column is the order of its frames on screen, as each one starts from the rectangle left by
    // those before it.
    const float w = width, h = height;
    // The joystick has the left 30 percent and the swipe zone the rest, above the lowest fifth. On
    // a 1000 by 500 screen that is 300 by 500 at the corner, and 700 by 400 starting at (300,
    // 100).
    Rect(view, 84, {0, 0}, {0.3f * w, h});
    Rect(view, 12, {0.3f * w, 0.2f * h}, {0.7f * w, 0.8f * h});
    Rect(view, 102, {0.5f * w + 38.4f, 0.5f * h - 96}, {192, 128});

    // With a width of 1000 the band runs from 340 to 660. The level bar starts at 345 and is 310
    // wide, which leaves 5 on each side.
    MathRect band = {(w - CENTRE_BAND_WIDTH) * 0.5f, 4, (w + CENTRE_BAND_WIDTH) * 0.5f, h - 4};
    Rect(view, 85, {band.x0 + 5, 4}, {310, 20});
    // Rect does not change the band, so the space is taken off by hand: 20 for the bar and 5 for
    // the gap. The bottom edge goes from 4 to 29.
    FrameMarginsInset(25, BOTTOM, &band);
    Rect(view, 120, {band.x0 + 5, band.y0}, {155, 20});
    // Health and energy are 155 wide each and meet in the centre: on a width of 1000 they cover
    // 345 to 500 and 500 to 655.
    Rect(view, 119, {band.x0 + 160, band.y0}, {155, 20});
    FrameMarginsInset(25, BOTTOM, &band);
    Margins(view, 122, BOTTOM | FILL_H | STACK_V, &band, 0, 32);
    FrameMarginsInset(5, BOTTOM, &band);
    Margins(view, 113, BOTTOM | FILL_H | STACK_V, &band, 0, 40);

    MathRect right = {(w + CENTRE_BAND_WIDTH) * 0.5f + 4, 4, w - 4, h - 4};
    Margins(view, 93, BOTTOM | RIGHT | STACK_H, &right, 384, 320);
    const float e = GmEffectGetIconSize();
    // Sits above the 320 high action cluster, so it starts at 328. With icons of 50 it is 205 wide
    // and 104 high, and its right edge is 4 from the screen's.
    Rect(view, 114, {w - 4 - 4.1f * e, 4 + 4 + 320}, {4.1f * e, 2 * e + 4});

    // The left column is filled from both ends: the chat at the bottom, then compass, mission
    // progress and task tracker from the top. On a width of 1000 it spans 4 to 336.
    MathRect left = {4, 4, (w - CENTRE_BAND_WIDTH) * 0.5f - 4, h - 4};
    Margins(view, 13, BOTTOM | FILL_H | STACK_V, &left, 0, 256);
    FrameMarginsInset(4, BOTTOM, &left);
    FrameMarginsInset(20, LEFT, &left);
    FrameMarginsInset(36, TOP, &left);
    Margins(view, 14, LEFT | TOP | STACK_V, &left, 0, 176);
    FrameMarginsInset(4, TOP, &left);
    Margins(view, 90, TOP | FILL_H | STACK_V, &left, 0, 48);
    FrameMarginsInset(4, TOP, &left);
    Margins(view, 123, TOP | FILL_H | STACK_V, &left, 0, 356);

    // The y axis points up, so subtracting the button size from the height puts both buttons in
    // the top corners.
    Rect(view, 94, {0, h - MOBILE_BUTTON_SIZE}, {MOBILE_BUTTON_SIZE, MOBILE_BUTTON_SIZE});
    Rect(view, 95, {w - MOBILE_BUTTON_SIZE, h - MOBILE_BUTTON_SIZE}, {MOBILE_BUTTON_SIZE, MOBILE_BUTTON_SIZE});

    // The effects sit in a band along the top, clear of the menu button.
    MathRect effects = {4, h - 4 - 51.2f - 20, w - 4, h - 4 - 20};
    // Keeps 72 free at the right, where child 95 sits. For a height of 500 the band lies between
    // 424.8 and 476.
    FrameMarginsInset(MOBILE_BUTTON_SIZE, RIGHT, &effects);
    if (FrameId child = FrameGetChild(view, 77)) FrameSetMargins(child, TOP | FILL_H, &effects, nullptr);
}
