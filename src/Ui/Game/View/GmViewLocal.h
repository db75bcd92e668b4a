// The in-game view's state, shared by its files: GmView.cpp (the frame, its life and per-frame work) and
// GmViewHud.cpp (the HUD, show types, customisation, the world map and the mobile layout), GmViewDialog.cpp (the
// floating windows), GmViewMsg.cpp (the game state's UI messages).
#pragma once
#include "Engine/Gr/GrMatrix.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/View/GmView.h"

struct ConstPostPreset;

namespace IGmView {

enum : uint32_t {
    FLAG_MOUSE_MOVED = 0x1,
    FLAG_HOVER_FORCED = 0x2,
    FLAG_SKILL_CHAT = 0x4,
    FLAG_EXAMINE = 0x8,
    FLAG_MATCH_CREATED = 0x10,
    FLAG_LABEL_AFTER_CINEMATIC = 0x20,
    FLAG_LABEL_AFTER_VALUE = 0x40,
    FLAG_CLICK_SELECTS_ONLY = 0x80,
    FLAG_POINTER_ON_VIEW = 0x100,
    FLAG_HOVER_GADGETS_ONLY = 0x200,
    FLAG_NO_CLICK_WALK = 0x400,
    FLAG_WORLD_GETS_LIST = 0x800,
    FLAG_OVERLAYS_DREW = 0x1000,
    FLAG_HIGHLIGHT_OTHERS = 0x4000,
    FLAG_HIGHLIGHT_TARGETS = 0x8000,
    FLAG_SUPPRESS_ACTIONS = 0x10000,
    FLAG_CONCISE_TOGGLE = 0x20000,
    FLAG_ENTRY_CINEMATIC = 0x40000,
    FLAG_WORLD_MAP_OPEN = 0x80000,
    FLAG_HIGHLIGHT_OVERRIDE = 0x100000,
};

// The flag preferences the view follows.
enum : unsigned {
    PREF_FLAG_CLICK_ACTS = 21,
    PREF_FLAG_CAMERA_INVERT = 22,
    PREF_FLAG_CLICK_WALKS = 23,
    PREF_FLAG_OBSERVER_PARTIES = 36, // an observer's party windows are shown
};
// An observer's spawned party windows shown or hidden with the party window.
void ShowSpawnedParties(FrameId view, bool show);

// The world map overlay's state.
enum : unsigned {
    WORLD_MAP_OPENING = 0,
    WORLD_MAP_CLOSING = 1,
    WORLD_MAP_OPEN = 2,
};

enum : unsigned {
    TIMER_ERROR_FADE = 0,
    TIMER_WORLD_MAP = 1,
};

struct State {
    uint32_t flags;
    uint8_t showTypes[CONTROL_DIRECTLY_MAPPED_TERM]; // bit n: hidden by show type n
    bool observer;
    bool mobileHud;
    bool gamepadFeature;
    bool proximityPresent;
    uint8_t tradeHidden;
    unsigned worldMapState;
    Vec2 size;
    Vec3 cameraPosition, cameraTarget;
    float fov;
    unsigned lastTickMs;
    unsigned lastTradeMs;
    float attackClicks;
    unsigned prepareCount;
    uint32_t interactionAgent; // the agent the player last talked to: its windows stay while it is the target
    bool swipeHeld;            // the swipe zone's touch that turns the camera, swipeTouch
    unsigned swipeTouch;
    Vec2 mouse;                       // the pointer's last position on the view
    uint32_t buttons;                 // the mouse buttons held over the view
    uint32_t hoverType;               // the view type under the pointer at the last hover check
    uint32_t salvageItem, salvageKit; // the last salvage kit dropped on an item, for the server's offer
    InvUpgradeContext upgrade;        // the last upgrade component dropped on an item, and the server's preview
};
extern State s_view;

// The customisable elements of the mode the view was made in.
struct Customize {
    unsigned count;
    const uint32_t* codes;
    const uint32_t* flags;
    const uint32_t* prefs;
};
Customize CustomizeTable();
// The view types marked by their kind on the map.
// Also called GmViewApplyHighlightKind.
uint32_t KindMarkMask(unsigned map);
// The view types the gamepad's proximity interactions take over from the pointer on this map.
uint32_t ProximityViewTypes();
void MobileLayout(FrameId view, float width, float height);

// The windows remembered open that may open here, reopened at the view's creation.
void ReopenWindows(FrameId view);
void RefreshDialogTitles(FrameId view);
// A skinned dialog moved, was sized or came forward: its placement is kept.
void OnDialogActivated(FrameId view, FrameId frame);
FramePlacement PrefPlacement(unsigned pref);

// The start menu's icons for the items listed here that have a place; the notifications of the button and the icons
// (false for another child); the items' key actions and the list's, and what they do (false for another key).
void CreateStartMenuIcons(FrameId view);
bool StartMenuNotify(FrameId view, const FrameMsgNotify& notify);
void RegisterStartMenuKeys(FrameId view);
bool StartMenuKey(FrameId view, unsigned action);
// The trade button's notifications (false for another child's).
bool TradeButtonNotify(const FrameMsgNotify& notify);

// The weapon bar's key actions; false for a key that is not the bar's.
bool WeaponKey(FrameId view, const FrameMsgKey& key);

// A bag slot command {item, bag slot, position (255: the first free), split flag}: the item moves there, a split
// first asks how many (GmViewSelect.cpp).
void BagSlotCommand(FrameId view, const uint32_t* command);

// The mobile HUD's joystick and swipe zone (GmViewTouch.cpp): false for another child's notification.
bool TouchNotify(FrameId view, const FrameMsgNotify& notify);

// The view's key actions (GmViewKeys.cpp): registered at creation and on each map entry; the press and the release
// (1 when the walking took it).
void RegisterKeys(FrameId view);
unsigned KeyDown(FrameId view, const FrameMsgKey& key);
unsigned KeyUp(FrameId view, const FrameMsgKey& key);
// The answer of the observer's return confirmation (false for another child).
bool ReturnConfirmNotify(const FrameMsgNotify& notify);

// The game masters' debug keys (GmViewDebug.cpp), registered for game masters only; false for a key not taken.
void RegisterGmKeys(FrameId view);
bool GmKey(FrameId view, const FrameMsgKey& key);
bool GmKeyUp(FrameId view, const FrameMsgKey& key);
// Logs the camera's frustum when a corner of it lies beyond a million units; the transforms are left as they were.
void CheckFrustum(FrameId view, const Vec3& position, const Vec3& target, float fov);
// A game master's post-processing preset on the screen, as the character's screen effects go there.
void ApplyPostPreset(const ConstPostPreset& preset);
// The gamepad's dynamic targeting: only on game maps, by the player's choice.
void ApplyDynamicTargeting();
// The world's camera on the transform stacks, for picks under the pointer; PopCamera takes it off.
void PushWorldCamera(FrameId view);
void PopCamera();

// Pointing at the world (GmViewSelect.cpp): the mouse over the view, the hover under the pointer at the frame's
// preparation, the selection requests (false for another message), the select-only and Escape keys (false for
// another key).
void MouseDown(FrameId view, const FrameMouseMsg& mouse);
void MouseUp(const FrameMouseMsg& mouse);
void MouseMove(const FrameMouseMsg& mouse);
void MouseWheel(float delta);
void HoverCheck(FrameId view);
bool SelectMsg(unsigned msgId, const uint32_t* words);
bool SelectKey(FrameId view, unsigned msgId, unsigned action);
// While the gamepad is in use, the glyph of the icon action over the agent at the child code, for what a confirm
// would do to it; the child is made again on each call.
void ActionIcon(FrameId view, AgentId agent, unsigned child, unsigned iconAction);

// The game state's messages (GmViewMsg.cpp): registered at creation; false for a message not handled there.
void RegisterMessages(FrameId view);
// The party markers of the players whose agents were already in view when the view was made.
void MarkPlayersOnMap(FrameId view);
bool OnGameMsg(FrameId view, unsigned msgId, void* data, void* result);
// The answers of the view's salvage questions (false for another child).
bool SalvageNotify(const FrameMsgNotify& notify);
// A drag let go over the world, and the answers of the dialogs it opens.
void Drop(FrameId view, const FrameDragMsg& drag);
bool DropNotify(const FrameMsgNotify& notify);

} // namespace IGmView
