// The salvage window: after a salvage kit was dropped on an item and the server offered the salvage, the player
// picks one of up to three upgrade components of the item or its materials, then salvages or cancels. The
// in-game view hosts it as a floating window. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr unsigned INV_SALVAGE_CHOICES = 3;
constexpr unsigned INV_SALVAGE_MATERIALS = 3; // the materials entry's code; the upgrade choices are 0-2

// Create parameter: an InvSalvageOffer.
struct InvSalvageOffer {
    uint32_t nameItem;                     // the item the prompt names
    uint32_t choices[INV_SALVAGE_CHOICES]; // upgrade components, 0 = none
    uint32_t item;                         // the salvaged item
    uint32_t kit;
};
unsigned SalvageProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    INV_SALVAGE_CHILD_CONFIRM = 0, // the question before the materials of an item with upgrades
    INV_SALVAGE_CHILD_CANCEL = 1,
    INV_SALVAGE_CHILD_SALVAGE = 2,
    INV_SALVAGE_CHILD_INFO = 3,
    INV_SALVAGE_CHILD_PROMPT = 4,
    INV_SALVAGE_CHILD_LIST = 5, // entries with codes 0-2 (upgrade choices) and 3 (materials)
    INV_SALVAGE_CHILD_IMAGE = 6,
};

// The chance, in percent, that salvaging an upgrade component keeps it: from the character's two salvage titles,
// 0 for an expert's kit.
unsigned InvSalvageChance(unsigned toolKind);

// One entry of the list. Create parameter: a pointer to an item id (0: none).
unsigned SalvageChoiceProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    INV_SALVAGE_CHOICE_CHILD_IMAGE = 0,
    INV_SALVAGE_CHOICE_CHILD_TEXT = 1,
    INV_SALVAGE_CHOICE_CHILD_NAME = 2,
};
