// The tooltips over items: a title and a body that the item client composes, for an item (under style 0x1000 at
// the level of the character that carries it), a PvP item, a PvP unlock, an item with an extra value, two items
// compared, a stack, and a crafting element. Each rebuilds its texts when its item changes. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Tooltip style: the item is described for the level of the character whose inventory holds it.
constexpr unsigned GM_TIP_ITEM_STYLE_OWNER_LEVEL = 0x1000;
// The most a tooltip grows across.
constexpr float GM_TIP_ITEM_WIDTH_MAX = 400;
// The children: the body and the title, the second item's body and title (compare) or the stack line (stack).
enum : unsigned {
    GM_TIP_ITEM_CHILD_BODY = 0,
    GM_TIP_ITEM_CHILD_TITLE = 1,
    GM_TIP_ITEM_CHILD_BODY_B = 2,
    GM_TIP_ITEM_CHILD_STACK = 2,
    GM_TIP_ITEM_CHILD_TITLE_B = 3,
};

// Create parameters, in 32-bit words: {item, options}, {PvP item index, options}, {unlock index, options},
// {item, extra value, options}, {item A, item B, options}, {item, stack size, options}, {element index}.
unsigned GmTipItemProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTipItemPvpProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTipItemUnlockProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTipItemExtraProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTipItemCompareProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmTipItemStackProc(const FrameMsgHdr* hdr, void* data, void* result);
// Also called GmTipElementProc.
unsigned GmTipItemElementProc(const FrameMsgHdr* hdr, void* data, void* result);
