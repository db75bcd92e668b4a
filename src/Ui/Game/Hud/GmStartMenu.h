// The start menu: its items (which are listed and which may be chosen on this map, for this player and platform),
// the button in the HUD with its list, and the items' shortcut icons that the player drags out onto the HUD.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

constexpr unsigned START_MENU_ITEMS = 17; // also "no item"

// Notifications to the in-game view. The button: PLACE {item, x, y} an item dragged out and dropped at that point
// of the view, CHOOSE {item} an item chosen. An icon: click (CTL_BTN_NOTIFY_CLICK), REMOVE, OVER (the mouse-over
// flag), PLACE {x, y} dropped at that point of the view.
enum : unsigned {
    GM_START_MENU_NOTIFY_PLACE = FRAME_NOTIFY_EX + 3,
    GM_START_MENU_NOTIFY_CHOOSE = FRAME_NOTIFY_EX + 4,
    GM_START_MENU_ICON_NOTIFY_REMOVE = FRAME_NOTIFY_EX + 3,
    GM_START_MENU_ICON_NOTIFY_OVER = FRAME_NOTIFY_EX + 4,
    GM_START_MENU_ICON_NOTIFY_PLACE = FRAME_NOTIFY_EX + 5,
};
struct GmStartMenuPlace {
    uint32_t item;
    float x, y;
};

const CodedString* GmStartMenuItemGetName(unsigned item);
unsigned GmStartMenuItemGetWindowPref(unsigned item);
bool GmStartMenuIsItemShown(unsigned item);
bool GmStartMenuIsItemEnabled(unsigned item);
// Shown and enabled; the party search (item 14) also needs the player in a party.
bool GmStartMenuIsItemAvailable(unsigned item);
// The item's key action and the first engine key mapped to it (FRAME_KEY_REMAP_KEYS when none); either may be null.
void GmStartMenuItemGetKey(unsigned item, unsigned* action, unsigned* key);
// The n-th item (from 0) of the action, n set past it; START_MENU_ITEMS when there is none.
unsigned GmStartMenuFindItemByAction(unsigned action, unsigned* n);
// The item's icon has a stored place on the HUD.
bool GmStartMenuIsItemPlaced(unsigned item);

// The item's HUD icon as child code of parent, at its stored place; placed at a point of the parent, storing the
// place; removed, forgetting it.
FrameId GmStartMenuCreateIcon(unsigned item, FrameId parent, unsigned code);
void GmStartMenuPlaceIcon(unsigned item, FrameId parent, unsigned code, Vec2 point);
void GmStartMenuRemoveIcon(unsigned item, FrameId parent, unsigned code);

// Create param: the item.
unsigned GmStartMenuIconProc(const FrameMsgHdr* hdr, void* data, void* result);
// The HUD's start menu button; its list and the list's entries (create param: the item).
unsigned GmStartMenuProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmStartMenuListProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmStartMenuEntryProc(const FrameMsgHdr* hdr, void* data, void* result);
// Opens the button's list, or closes it when open.
void GmStartMenuToggle(FrameId button);
