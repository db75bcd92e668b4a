// The weapon bar: the player's four weapon sets as overlapping square slots, each with the set's weapon and
// off-hand icons over a background and the key that selects the set; the active set is drawn larger. Clicking a
// slot, a set key or cycling asks the server to switch sets; an item dropped on a slot is equipped into the active
// set. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// The slot of set i is child GM_WEAPON_BAR_CHILD_SLOT + i.
constexpr unsigned GM_WEAPON_BAR_CHILD_SLOT = 0x10000000;
// 84 {set} activates the set; 85 {forward flag} cycles to the next or previous enabled set.
enum : unsigned {
    GM_WEAPON_BAR_MSG_ACTIVATE = FRAME_MSG_EX,
    GM_WEAPON_BAR_MSG_CYCLE = FRAME_MSG_EX + 1,
};
unsigned GmWeaponBarProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmWeaponSlotProc(const FrameMsgHdr* hdr, void* data, void* result);
// A passive slot that shows the current set's icons, without key or input.
unsigned GmWeaponSlotCurrentProc(const FrameMsgHdr* hdr, void* data, void* result);

// The bar's grid for the space it has: columns and rows of slots, and the slot's size; neighbouring slots are
// 0.75 of the size apart.
struct GmWeaponBarGrid {
    unsigned columns, rows;
    float icon;
};
GmWeaponBarGrid GmWeaponBarComputeGrid(float width, float height);
// The key glyph's cell (five to a row of the glyph art) of a key code, and the cell's texture origin in cells.
unsigned GmWeaponSlotKeyCell(unsigned key);
Vec2 GmWeaponSlotKeyOrigin(unsigned cell);
