// The vendor pane's bag buttons.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"

namespace {

constexpr unsigned BUTTON_STYLE = CTL_BTN_STYLE_CHECKBOX;
constexpr float BUTTON_SIZE = 32;
constexpr unsigned CARRIED_BAGS = 5, NAME_BAG = 2;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 3;
constexpr TextStringId TEXT_EQUIPPED = 1042;
const unsigned kButtons[] = {VN_BAG_EQUIPPED, 0, 1, 2, 3, 4};

bool PlayerBag(uint32_t inventory, uint32_t bagSlot) {
    return bagSlot < CARRIED_BAGS && ItemCliHasPlayerInventory() && inventory == ItemCliGetPlayerInventory();
}

uint32_t BagItem(unsigned bag) {
    return ItemCliHasPlayerInventory() ? ItemCliGetBagItemId((int)bag) : 0;
}

void SetTip(FrameId button, const CodedString* text) {
    FrameSetTooltip(button, 0, UiTipTextProc, text, (StrLen(text) + 1) * sizeof(CodedString));
    FrameSetTooltipStyle(button, TIP_ANCHOR, TIP_ALIGN, {0, 0});
}

void CreateButtons(const FrameMsgHdr& hdr) {
    for (unsigned bag : kButtons) {
        FrameId button = FrameCreate(hdr.frameId, BUTTON_STYLE, bag, UiCtlBtnProc, 0, nullptr);
        if (bag == VN_BAG_EQUIPPED) {
            SetTip(button, TextEncodeId(TEXT_EQUIPPED));
            CtlSendValue85(button, (hdr.style & VN_BAG_SELECT_STYLE_EQUIPPED) != 0);
            continue;
        }
        uint32_t bagItem = BagItem(bag);
        if (bagItem && ItemCliValidate(bagItem) && ItemCliHasDetail(bagItem))
            SetTip(button, ItemCliGetName({bagItem, NAME_BAG, 0}));
        FrameEnable(button, bagItem != 0);
        CtlSendValue85(button, PrefGetFlag(VnBagGetPrefFlag(bag)) != 0);
    }
}

void ChildNotify(FrameId frameId, const FrameMsgNotify& notify) {
    if (notify.notifyId != CTL_BTN_NOTIFY_CHECKED && notify.notifyId != CTL_BTN_NOTIFY_UNCHECKED) return;
    bool on = notify.notifyId == CTL_BTN_NOTIFY_CHECKED;
    if (notify.childCode != VN_BAG_EQUIPPED) PrefSetFlag(VnBagGetPrefFlag(notify.childCode), on);
    FrameNotify(frameId, on ? VN_BAG_SELECT_NOTIFY_ON : VN_BAG_SELECT_NOTIFY_OFF, (void*)(uintptr_t)notify.childCode,
                nullptr);
}

// Bags the server adds or takes while the pane is open; only the player's carried bags have buttons, and the
// preference stays as the player left it.
void BagAdded(FrameId frameId, const uint32_t* words) {
    if (!PlayerBag(words[0], words[1])) return;
    FrameId button = FrameGetChild(frameId, words[1]);
    FrameEnable(button, 1);
    CtlSendValue85(button, 1);
    FrameNotify(frameId, VN_BAG_SELECT_NOTIFY_ON, (void*)(uintptr_t)words[1], nullptr);
}

void BagRemoved(FrameId frameId, const uint32_t* words) {
    if (!PlayerBag(words[0], words[1])) return;
    FrameId button = FrameGetChild(frameId, words[1]);
    FrameEnable(button, 0);
    if (CtlBtnGetChecked(button) <= 0) return;
    CtlSendValue85(button, 0);
    FrameNotify(frameId, VN_BAG_SELECT_NOTIFY_OFF, (void*)(uintptr_t)words[1], nullptr);
}

void Layout(FrameId frameId) {
    float x = 0;
    Vec2 size;
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    for (unsigned bag : kButtons) {
        FrameSetRect(FrameGetChild(frameId, bag), {x, size.y - BUTTON_SIZE}, {BUTTON_SIZE, BUTTON_SIZE});
        x += BUTTON_SIZE;
    }
}

} // namespace

unsigned VnBagSelectProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        CreateButtons(hdr);
        FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_ADDED);
        FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_REMOVED);
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(hdr.frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BUTTON_SIZE * std::size(kButtons);
        measure.size[1] = BUTTON_SIZE;
        return 0;
    }
    case FRAME_MSG_EX:
        ASSERT(result);
        *(uint32_t*)result = CtlBtnGetChecked(FrameGetChild(hdr.frameId, (unsigned)(uintptr_t)data)) > 0;
        return 0;
    case UI_MSG_BAG_ADDED: BagAdded(hdr.frameId, (const uint32_t*)data); break;
    case UI_MSG_BAG_REMOVED: BagRemoved(hdr.frameId, (const uint32_t*)data); break;
    }
    return FrameDefProc(header, data, result);
}

bool VnBagSelectIsSelected(FrameId frameId, unsigned bag) {
    uint32_t selected = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX, (void*)(uintptr_t)bag, &selected);
    return selected != 0;
}
