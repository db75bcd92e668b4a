// The dye window: up to four dyes in four slots, the item to dye previewed on the character in their mixed colour,
// a warning when the mix is pointless, and on Apply the item module's dye request. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

constexpr unsigned DYE_SLOTS = 4;
// Create parameter: a pointer to this (either may be 0).
struct GmDyeCreate {
    uint32_t dyeItemId, targetItemId;
};
enum : unsigned {
    DYE_CHILD_APPLY = 0,
    DYE_CHILD_CANCEL = 1,
    DYE_CHILD_SLOT_FIRST = 2,
    DYE_CHILD_PREVIEW = 6,
    DYE_CHILD_WARNING = 8,
};

// Whether the windows offer to dye the item: not a dye, not marked undyeable, in the controlled character's hands.
bool GmDyeCanDyeItem(uint32_t itemId);

// The window's rules. A dye word packs colours 4 bits each, the newest in the lowest nibble.
// The mix with one dye's colours (its word, count colours, lowest first) appended, kept to its last four.
uint32_t GmDyeMixAdd(uint32_t mix, uint32_t colors, unsigned count);
// The warning text (1: none, Apply allowed). oneColor / manyColors: the slots hold a dye of exactly one colour, of
// more than one; itemDye: the target's dye word when it is dyed, else -1.
TextStringId GmDyeWarning(bool hasItem, uint32_t mix, bool oneColor, bool manyColors, uint32_t itemDye);
// The preview's background: the colours' material RGB averaged, grey without colours.
uint32_t GmDyeBackground(uint32_t dyeWord);
// A dye placed in a slot: the slots already holding it take one unit each, and those past the stack's quantity are
// emptied; then the slot takes it.
void GmDyePlace(uint32_t (&dyes)[DYE_SLOTS], unsigned slot, uint32_t dyeItemId, unsigned quantity);

unsigned DyeProc(const FrameMsgHdr* hdr, void* data, void* result);
