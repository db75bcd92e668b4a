// The vendor item entry, every item row and detail pane of the vendor pages: the item's icon, name and (in the
// detail form) description, hover and selection highlights, the item tooltip, and clicks told to the parent. A page
// that shows more per item derives its entry from CVnItem and hands every message it does not handle to
// VnItemProc. The quantity spinner is the edit box with arrows with which pages choose how many to take. UI thread
// only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

// The create parameter of an entry (optional), the data of VN_ITEM_MSG_SET_ITEM and the result of
// VN_ITEM_MSG_GET_INFO.
struct VnItemInfo {
    uint32_t itemId;
};

enum : unsigned {
    VN_ITEM_STYLE_DETAIL = 0x1000, // description pane, no hover highlight, no tooltip
    VN_ITEM_STYLE_FORM = 0x2000,   // binds the children to the form "VnItem-Detail" or "VnItem"
};
// Messages of a page to an entry; VN_ITEM_MSG_GET_QUANTITY is answered by the entries that carry a spinner.
enum : unsigned {
    VN_ITEM_MSG_DESELECT = FRAME_MSG_EX,
    VN_ITEM_MSG_SELECT = FRAME_MSG_EX + 1,
    VN_ITEM_MSG_CLEAR = FRAME_MSG_EX + 2,
    VN_ITEM_MSG_GET_INFO = FRAME_MSG_EX + 3, // result: VnItemInfo
    VN_ITEM_MSG_GET_ITEM = FRAME_MSG_EX + 4, // result: u32
    VN_ITEM_MSG_SET_ITEM = FRAME_MSG_EX + 5, // data: VnItemInfo pointer
    VN_ITEM_MSG_SET_COUNT = FRAME_MSG_EX + 6,
    VN_ITEM_MSG_GET_QUANTITY = FRAME_MSG_EX + 7, // result: u32
};
// Notifications to the parent: a press, a double click (data 0); whether the page's action is possible (data 1 or
// 0); the price factor query (data: a float preset to 1.0 that the page fills).
enum : unsigned {
    VN_ITEM_NOTIFY_CLICK = 8,
    VN_ITEM_NOTIFY_DOUBLE_CLICK = 9,
    VN_ITEM_NOTIFY_ACTION = 10,
    VN_ITEM_NOTIFY_PRICE_FACTOR = 11,
};
// Children; derived entries use codes from 4.
enum : unsigned {
    VN_ITEM_CHILD_IMAGE = 0,
    VN_ITEM_CHILD_SELECTION = 1,
    VN_ITEM_CHILD_DESC = 2,
    VN_ITEM_CHILD_NAME = 3,
};

class CVnItem {
public:
    explicit CVnItem(FrameId frameId) : m_frameId(frameId) {}
    virtual ~CVnItem() = default;
    virtual void AdjustShowFlags(unsigned* flags); // the item-text flags the name is built with
    virtual void Refresh(bool justSet);
    virtual void SetTooltip();

    // Registers the entry's UI messages, creates its children and sets the item of the record, if any.
    void CreateChildren(const VnItemInfo* info);
    void SetItem(const VnItemInfo& info);
    void UpdateImageFlags();
    bool IsDetail() const { return FrameTestStyles(m_frameId, VN_ITEM_STYLE_DETAIL) != 0; }

    FrameId m_frameId;
    uint32_t m_itemId = 0;
    unsigned m_displayCount = 0; // 0: the item's own quantity
};

// Registers and binds an entry's form: the image, name, highlight and, in the detail form, description, with the
// derived entry's own controls (placed by child code) over them. Rows are VN_ITEM_ROW_HEIGHT high, detail panes
// VN_ITEM_DETAIL_HEIGHT.
constexpr unsigned VN_ITEM_WIDTH = 320, VN_ITEM_ROW_HEIGHT = 40, VN_ITEM_DETAIL_HEIGHT = 120;
void VnItemBindForm(FrameId frameId, const char16_t* name, const FrameFormControl* extra, unsigned extraCount);

// Without an entry object in the slot on FRAME_MSG_CREATE it makes a plain CVnItem; it deletes the object after
// FRAME_MSG_DESTROY.
unsigned VnItemProc(const FrameMsgHdr* hdr, void* data, void* result);
CVnItem* VnItemGet(const FrameMsgHdr& hdr);
uint32_t VnItemGetItemId(FrameId frameId);
void VnItemGetInfo(FrameId frameId, VnItemInfo* info);

// Appends the price line of a gold cost and a second cost in skill points (0: none) to the coded text; with
// warnings on, what the player cannot pay is marked. Whether the player can pay both.
bool VnAppendPriceText(TArray<CodedString>* text, uint32_t goldCost, uint32_t secondCost, bool warn);

// The quantity spinner: a value between the step and the maximum, in multiples of the step.
enum : unsigned {
    VN_QUANTITY_MSG_GET_VALUE = FRAME_MSG_EX, // result: u32
    VN_QUANTITY_MSG_SET_STEP = FRAME_MSG_EX + 1,
    VN_QUANTITY_MSG_SET_MAX = FRAME_MSG_EX + 2,
    VN_QUANTITY_MSG_SET_VALUE = FRAME_MSG_EX + 3,
};
constexpr unsigned VN_QUANTITY_NOTIFY_CHANGED = 7; // data: the value the player chose
enum : unsigned {
    VN_QUANTITY_CHILD_EDIT = 0,
    VN_QUANTITY_CHILD_SPINNER = 1,
    VN_QUANTITY_CHILD_LABEL = 2,
};
unsigned VnQuantityProc(const FrameMsgHdr* hdr, void* data, void* result);
uint32_t VnQuantityGetValue(FrameId frameId);
// Above the maximum: the maximum; below the step: the step; else rounded down to a multiple of the step.
uint32_t VnQuantityClamp(uint64_t candidate, uint32_t step, uint32_t maximum);
