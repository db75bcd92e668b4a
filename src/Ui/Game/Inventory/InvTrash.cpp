// The trash can of the bag bar: an item, or a bag that is empty and not the backpack, dropped on it is destroyed
// once the player confirms in a message box that names it.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

// A frame procedure that turns a drag into a confirmed destroy request. The drag query answers
// with a drop effect, the drop opens a message box as a child frame, and the box's button
// notification comes back to the same procedure, which asks the item client to destroy the item.
// Between drop and button press the item id lives only in the box's user data, so the id is
// checked anew at each stage.
constexpr uint32_t TRASH_ART = 122676;
constexpr unsigned CONFIRM_STYLE = 0x289010;
constexpr unsigned CHILD_CONFIRM = 0;
constexpr TextStringId TEXT_CONFIRM = 793, TEXT_DESTROY = 23, TEXT_CANCEL = 24;
constexpr unsigned NAME_ALL = 255;
constexpr unsigned BACKPACK = 0;

// The result is a drop effect; 0 equals DROP_EFFECT_NONE and refuses the drag.
unsigned Query(const FrameDragMsg& drag) {
    uint32_t item = (uint32_t)(uintptr_t)drag.data;
    if (!InvItemKnown(item)) return 0;
    switch (drag.dragWord) {
    case DRAG_TYPE_ITEM: return DROP_EFFECT_DESTROY;
    case DRAG_TYPE_BAG: {
        uint32_t bagSlot, count;
        ItemCliGetBagInfo(item, &bagSlot, &count);
        // An empty bag in slot 2 gives DROP_EFFECT_DESTROY; the same bag holding 3 items gives 0,
        // as does slot 0 (the backpack) even when empty.
        return !count && bagSlot != BACKPACK ? (unsigned)DROP_EFFECT_DESTROY : 0u;
    }
    default: return 0;
    }
}

void Confirm(FrameId trash, uint32_t item) {
    const CodedString* text = TextEncode(TEXT_CONFIRM, 10, ItemCliGetName({item, NAME_ALL, 0}), 0);
    FrameId box = FrameCreate(trash, CONFIRM_STYLE, CHILD_CONFIRM, UiCtlDlgMsgProc, (uintptr_t)&text, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_5, TextEncodeId(TEXT_DESTROY));
    DlgMsgSetButtonText(box, DLG_MSG_CHILD_BTN_2, TextEncodeId(TEXT_CANCEL));
    // Destroy reads this id back through the notification's childId, so it must be set before a
    // button can be pressed.
    FrameSetUserData(box, item);
}

// The item may have left the inventory while the box was open.
void Destroy(const FrameMsgNotify& notify) {
    uint32_t item = (uint32_t)FrameGetUserData(notify.childId);
    if (!InvItemKnown(item) || !ItemCliIsInInventory(item)) {
        LogMsgA(LOG_TYPE_ERROR, "InvTrash: item %u left before it was destroyed", item);
        return;
    }
    ItemCliDestroy(item);
}

} // namespace

unsigned InvTrashProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
        FrameGamepadSetFlags(hdr.frameId, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_SNAP, 0);
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Art is added only when bit 0 of the invalid mask is set; other rebuilds leave it alone.
        if (!(build.invalid & 1)) break;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(TRASH_ART, path);
        FrameAddArt(hdr.frameId, &build.frame, path, {32, 32}, {0, 0}, {32, 32}, 7, 0, 0, nullptr);
        break;
    }
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.acceptPtr) *drag.acceptPtr = Query(drag);
        break;
    }
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t item = (uint32_t)(uintptr_t)drag.data;
        // The type is tested first because a book page drag carries a structure, not an item id.
        if ((drag.dragWord == DRAG_TYPE_ITEM || drag.dragWord == DRAG_TYPE_BAG) && InvItemKnown(item))
            Confirm(hdr.frameId, item);
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Only button 5 destroys; the cancel button, button 2, changes nothing here and goes on to
        // FrameDefProc like every other message.
        if (notify.childCode == CHILD_CONFIRM && notify.notifyId == DLG_MSG_NOTIFY_BTN_5) Destroy(notify);
        break;
    }
    }
    return FrameDefProc(header, data, result);
}
