// The vendor pane's bag buttons.
#include <iterator>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Item/Cli/ItemCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"

namespace {

constexpr unsigned BUTTON_STYLE = CTL_BTN_STYLE_CHECKBOX;
constexpr float BUTTON_SIZE = 32;
// CARRIED_BAGS bounds the slots that have a button: 0 to 4.
constexpr unsigned CARRIED_BAGS = 5, NAME_BAG = 2;
constexpr unsigned TIP_ANCHOR = 10, TIP_ALIGN = 3;
constexpr TextStringId TEXT_EQUIPPED = 1042;
// The order here is the order on screen from left to right, and each value doubles as the child
// code of its button, so a bag number is enough to find the button again.
const unsigned kButtons[] = {VN_BAG_EQUIPPED, 0, 1, 2, 3, 4};

// The buttons' art: four states of each of five bag pictures in one row of 32 x 32 cells per picture, and the hover
// frame drawn over a button under the mouse. Made with the first button and released with the last.
constexpr uint32_t ART_BUTTONS = 116978, ART_HOVER = 134700;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 402;
constexpr ImgDims CELL = {32, 32};
HFrameImageList s_buttons, s_hover;

// dims is the size of the whole texture and images the number of cells in it: 256 x 128 cut into
// 32 x 32 cells gives 8 * 4 = 32.
HFrameImageList Art(uint32_t fileId, ImgDims dims, unsigned images) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, TEXTURE_OP_FLAGS, CELL, dims, path, images);
}

// The cell of a button's bag picture in a state.
unsigned ImageIndex(FrameId button, unsigned bag) {
    // Bags 0 and 4 share the first picture. Codes past the table, such as the equipped button's,
    // take picture 4.
    static const unsigned kColumns[] = {0, 1, 2, 3, 0};
    unsigned column = bag < std::size(kColumns) ? kColumns[bag] : 4;
    bool checked = CtlBtnGetChecked(button) > 0;
    unsigned state = 1;
    // Unpushed buttons use state 0 unchecked and 2 checked; pushed ones use 1 and 3. A disabled
    // button keeps state 1, checked or not. Bag 2, enabled, checked and not pushed, gives 2 + 4 *
    // 2 = cell 10.
    if (FrameIsEnabled(button)) state = CtlBtnGetPushed(button) ? (checked ? 3 : 1) : (checked ? 2 : 0);
    return state + 4 * column;
}

// Draws a bag button on top of the stock checkbox behaviour. Cases that break still reach
// FrameDefProc, while those that return 0 replace the default handling.
unsigned ButtonProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT:
        s_buttons = Art(ART_BUTTONS, {256, 128}, 32);
        s_hover = Art(ART_HOVER, CELL, 1);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_buttons);
        HandleCloseSafe(s_hover);
        s_buttons = s_hover = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0 marks the layer drawn here as invalid; without it the message goes on to the
        // default handling.
        if (!(build.invalid & 1)) break;
        MathRect rect = {0, 0, build.width, build.height};
        FrameAddImage(hdr.frameId, &rect, s_buttons, ImageIndex(hdr.frameId, FrameGetChildCode(hdr.frameId)), 0,
                      nullptr);
        // Added after the picture so that the frame lies over it.
        if (FrameIsMouseOver(hdr.frameId)) FrameAddImage(hdr.frameId, &rect, s_hover, 0, 0, nullptr);
        return 0;
    }
    // The hover frame depends on the mouse, so the button has to be redrawn when that state
    // changes.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(hdr.frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = BUTTON_SIZE;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

// Tells whether a bag message concerns one of the buttons. The slot test also keeps the callers
// from looking up a child that was never created.
bool PlayerBag(uint32_t inventory, uint32_t bagSlot) {
    return bagSlot < CARRIED_BAGS && ItemCliHasPlayerInventory() && inventory == ItemCliGetPlayerInventory();
}

// Returns 0 both for an empty slot and while there is no player inventory, so callers need one
// test.
uint32_t BagItem(unsigned bag) {
    return ItemCliHasPlayerInventory() ? ItemCliGetBagItemId((int)bag) : 0;
}

void SetTip(FrameId button, const CodedString* text) {
    UiTipSetText(button, 0, text);
    FrameSetTooltipStyle(button, TIP_ANCHOR, TIP_ALIGN, {0, 0});
}

void CreateButtons(const FrameMsgHdr& hdr) {
    for (unsigned bag : kButtons) {
        FrameId button = FrameCreate(hdr.frameId, BUTTON_STYLE, bag, ButtonProc, 0, nullptr);
        if (bag == VN_BAG_EQUIPPED) {
            SetTip(button, TextEncodeId(TEXT_EQUIPPED));
            // The equipped button has no preference; its first state comes from the style bit the
            // creator passed.
            CtlSendValue85(button, (hdr.style & VN_BAG_SELECT_STYLE_EQUIPPED) != 0);
            continue;
        }
        uint32_t bagItem = BagItem(bag);
        // The name is read only once the item is valid and its detail is present; otherwise the
        // button simply has no tip.
        if (bagItem && ItemCliValidate(bagItem) && ItemCliHasDetail(bagItem))
            SetTip(button, ItemCliGetName({bagItem, NAME_BAG, 0}));
        // A slot without a bag lists nothing: its button starts unchecked, as a bag taken away leaves it.
        FrameEnable(button, bagItem != 0);
        CtlSendValue85(button, bagItem && PrefGetFlag(VnBagGetPrefFlag(bag)) != 0);
    }
}

// Handles a button the player toggled: the choice is saved first, then the parent is told which
// bag to list or drop, with the bag code itself as the notification data.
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
    // words[0] is the inventory and words[1] the slot, which is also the button's child code.
    if (!PlayerBag(words[0], words[1])) return;
    FrameId button = FrameGetChild(frameId, words[1]);
    FrameEnable(button, 1);
    // A new bag is shown at once, even if its preference is off.
    CtlSendValue85(button, 1);
    FrameNotify(frameId, VN_BAG_SELECT_NOTIFY_ON, (void*)(uintptr_t)words[1], nullptr);
}

void BagRemoved(FrameId frameId, const uint32_t* words) {
    if (!PlayerBag(words[0], words[1])) return;
    FrameId button = FrameGetChild(frameId, words[1]);
    FrameEnable(button, 0);
    // An unchecked bag was not being listed, so the parent has nothing to drop and gets no
    // notification.
    if (CtlBtnGetChecked(button) <= 0) return;
    CtlSendValue85(button, 0);
    FrameNotify(frameId, VN_BAG_SELECT_NOTIFY_OFF, (void*)(uintptr_t)words[1], nullptr);
}

void Layout(FrameId frameId) {
    float x = 0;
    Vec2 size;
    FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
    for (unsigned bag : kButtons) {
        // The buttons sit side by side at an offset of the height less 32. Bag 2 is fourth in
        // kButtons, so its x is 3 * 32 = 96.
        FrameSetRect(FrameGetChild(frameId, bag), {x, size.y - BUTTON_SIZE}, {BUTTON_SIZE, BUTTON_SIZE});
        x += BUTTON_SIZE;
    }
}

} // namespace

unsigned VnBagSelectProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The buttons must exist before bag messages are handled, because BagAdded and BagRemoved
        // look them up by slot.
        CreateButtons(hdr);
        FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_ADDED);
        FrameRegisterMsg(hdr.frameId, UI_MSG_BAG_REMOVED);
        break;
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(hdr.frameId, *(const FrameMsgNotify*)data); break;
    case FRAME_MSG_LAYOUT: Layout(hdr.frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Six buttons of 32 make the strip 192 wide and 32 high.
        measure.size[0] = BUTTON_SIZE * std::size(kButtons);
        measure.size[1] = BUTTON_SIZE;
        return 0;
    }
    // The query behind VnBagSelectIsSelected: data is the bag code as a number, not a pointer, and
    // result receives 1 or 0.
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
    // Starts at 0 so that an unanswered query reads as not selected.
    uint32_t selected = 0;
    FrameSendMsg(frameId, FRAME_MSG_EX, (void*)(uintptr_t)bag, &selected);
    return selected != 0;
}
