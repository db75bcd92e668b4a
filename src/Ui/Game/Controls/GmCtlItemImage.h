// The item image: one item as inventories, vendors, trade and reward windows show it (a frame, the item's icon,
// a stack count in digit images, a key label, badges and a state overlay), with a loading picture over it that
// fades out once the icon's file arrives. The picture is ten quads that share class-wide geometry; a state change
// only moves texture cells and changes colours. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : unsigned {
    GM_CTL_ITEM_TYPE_ITEM = 0,       // of the item client
    GM_CTL_ITEM_TYPE_PVP_ITEM = 1,   // a PvP item record
    GM_CTL_ITEM_TYPE_PVP_UNLOCK = 2, // a PvP unlock record
    GM_CTL_ITEM_TYPES = 3,           // also: no item
};

// Flags of the control (create record and GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS).
enum : uint32_t {
    GM_CTL_ITEM_IMAGE_NO_FRAME = 0x6, // either bit
    GM_CTL_ITEM_IMAGE_FRAME_3 = 0x4,  // also the overlay's cell 3
    GM_CTL_ITEM_IMAGE_DIMMED = 0x8,   // overlay cell 2, the icon at alpha 192, no tooltip
    GM_CTL_ITEM_IMAGE_STACK = 0x20,
    GM_CTL_ITEM_IMAGE_BADGE_A = 0x40,
    GM_CTL_ITEM_IMAGE_BADGE_B = 0x80,  // wins over badge A
    GM_CTL_ITEM_IMAGE_TIP_ALT = 0x100, // the tooltip's other placement
    GM_CTL_ITEM_IMAGE_SUBSTITUTE = 0x200,
    GM_CTL_ITEM_IMAGE_NO_TIP = 0x400,
    GM_CTL_ITEM_IMAGE_OVERLAY_1 = 0x800,
    GM_CTL_ITEM_IMAGE_FRAME_2 = 0x1000,
};

constexpr unsigned ITEM_STACK_SIZE_MAX = 250;
constexpr unsigned GM_CTL_ITEM_IMAGE_NOTIFY_LOADED = FRAME_NOTIFY_EX; // the loading picture to its parent

enum : unsigned {
    GM_CTL_ITEM_IMAGE_MSG_GET_ITEM = FRAME_MSG_EX,      // result: the item id
    GM_CTL_ITEM_IMAGE_MSG_GET_COUNT = FRAME_MSG_EX + 1, // result: the stack count shown
    GM_CTL_ITEM_IMAGE_MSG_SET_COUNT = FRAME_MSG_EX + 2, // the override, at most 250, or -1
    GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS = FRAME_MSG_EX + 3, // the flags word
    GM_CTL_ITEM_IMAGE_MSG_SET_KEY = FRAME_MSG_EX + 4,   // the key label character, 0 none
    GM_CTL_ITEM_IMAGE_MSG_SET_ITEM = FRAME_MSG_EX + 5,  // a GmCtlItemImageItem
    GM_CTL_ITEM_IMAGE_MSG_SET_SIZE = FRAME_MSG_EX + 6,  // a pointer to the preferred {width, height}
};

struct GmCtlItemImageItem {
    unsigned iconVariant; // of PvP items' icons
    uint32_t itemId;      // 0: empty
    unsigned type;
};
// Create parameter: null or a GmCtlItemImageCreate.
struct GmCtlItemImageCreate {
    uint32_t flags;
    unsigned iconVariant;
    uint32_t itemId;
    unsigned type;
};

unsigned GmCtlItemImageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmCtlItemImageLoadingProc(const FrameMsgHdr* hdr, void* data, void* result);

// The model file of an item of a kind, through the composite geometry for composite items; 0 when it has none.
uint32_t GmCtlItemImageGetFileId(unsigned type, uint32_t id);
// The art cells of a stack count: up to four digits, most significant first; none below 2. A count above 9999
// shows 9999.
unsigned GmCtlItemImageDigits(unsigned count, unsigned digits[4]);
// The key label's art cell for a character, or -1 when it shows none.
int GmCtlItemImageKeyCell(unsigned character);
