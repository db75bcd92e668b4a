// The inventory's three small windows: the auxiliary window (the items the server hands over in bag slot 6, taken
// one by one or all at once; it closes itself once the bag is empty), the aggregate window (carried bags 0-3 in
// one scrolling view, apart or as one continuous grid) and the upgrade window (confirms applying an upgrade
// component to an item, showing the result). The in-game view hosts each as a floating window. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// No create parameter; the item slot of position p has child code p + INV_AUX_FIRST_SLOT.
unsigned InvAuxiliaryProc(const FrameMsgHdr* hdr, void* data, void* result);
enum : unsigned {
    INV_AUX_CHILD_ACCEPT_ALL = 0,
    INV_AUX_FIRST_SLOT = 1,
};

// No create parameter. Child 0 is the scrolling view; its content is the list of bag panels, each with its bag
// slot as code.
unsigned InvAggregateProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned INV_AGGREGATE_CHILD_VIEW = 0;

// Create parameter: an InvUpgradeContext.
unsigned InvUpgradeProc(const FrameMsgHdr* hdr, void* data, void* result);
struct InvUpgradeContext {
    uint32_t targetItem;
    uint32_t mode;
    uint32_t resultItem; // the preview the server sent
    uint32_t upgradeItem;
};
enum : unsigned {
    INV_UPGRADE_CHILD_CANCEL = 0,
    INV_UPGRADE_CHILD_CONFIRM = 1,
    INV_UPGRADE_CHILD_PROMPT = 2,
    INV_UPGRADE_CHILD_INFO = 3,
    INV_UPGRADE_CHILD_IMAGE = 4,
    INV_UPGRADE_CHILD_NAME = 5,
};
