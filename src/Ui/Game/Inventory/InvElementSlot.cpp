/*
 * Draws one element as a count and an icon, and turns mouse input into clicks or item drags. The
 * parent sets the item and the highlight by message; either change goes through Refresh, which
 * sets the label and invalidates the frame, and BuildLayers later picks the image from the same
 * state. The quantity is not stored but asked of the item client each time. The icon images are
 * shared: the first slot alive builds them and the last one to go closes them.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Inventory/InvElementBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmTipItem.h"

namespace {

enum : unsigned {
    MOUSE_PRESSED = 0x1,
    MOUSE_DRAGGING = 0x4,
};
constexpr float PICK_UP_DISTANCE_SQUARED = 9; // 3 units
constexpr uint32_t FLAG_LIFTED = 0x1000;

constexpr uint32_t BACKGROUND_ART = 199313, ICON_ART = 143027;
constexpr uint32_t TEXTURE_FLAGS = 0x40;
constexpr ImgDims IMAGE_DIMS = {16, 16};
constexpr unsigned ICONS_PER_ROW = 8;
constexpr unsigned IMAGE_LISTS = 3;

constexpr unsigned LABEL_STYLE = 0x28000;
constexpr TextStringId TEXT_COUNT = 4;
constexpr uint32_t COLOR_HIGHLIGHT = 0xFFFFFFFF, COLOR_HELD = 0xFFFFEAB8, COLOR_EMPTY = 0xFFA0A0A0;
constexpr float LABEL_RIGHT_GAP = 23, LABEL_DROP = 3;
constexpr unsigned TIP_ANCHOR = 12, TIP_ALIGN = 3;
constexpr uint32_t ITEM_TIP_OPTIONS = 255;

// Allocated zeroed, which means no item, no highlight and no button held. press has meaning only
// while MOUSE_PRESSED is set.
struct InvElementSlot {
    Vec2 press;
    FrameId frameId;
    unsigned element;
    uint32_t item;
    uint32_t flags;
    unsigned mouseState;
    uint32_t highlight;
};

// The element images, shared by every slot alive: the icon cell over the background, brightened, plain, dimmed.
HFrameImageList s_images[IMAGE_LISTS];
// The number of slots alive; s_images holds lists just while this is not 0.
unsigned s_slots;

HGrTexture LoadArt(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, TEXTURE_FLAGS);
}

HFrameImageList BuildList(HGrTexture background, HGrTexture icons) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_DXT5, 7, 0x180, IMAGE_DIMS);
    for (unsigned element = 0; element < ITEM_ELEMENTS; ++element) {
        // BuildLayers draws by element number, so the images must be allocated in element order,
        // one for each element.
        unsigned index = FrameImageListAllocIndex(list);
        FrameImageListSetImage(list, index, background, {0, 0}, 0, 0);
        // Element 10 is column 2, row 1 of the icon sheet: the cell from (32, 16) to (48, 32).
        const unsigned x = element % ICONS_PER_ROW * IMAGE_DIMS.x, y = element / ICONS_PER_ROW * IMAGE_DIMS.y;
        FrameImageListBlt(list, index, {0, 0}, icons, {x, y, x + IMAGE_DIMS.x, y + IMAGE_DIMS.y}, FRAME_IMAGE_BLT_FLAG,
                          0);
    }
    return list;
}

// A copy of the texture with its colours adjusted; the caller's reference.
HGrTexture Adjusted(HGrTexture texture, float saturation, float value) {
    // The adjustment works in place, so it needs a copy: the same source texture serves the other
    // lists too.
    HGrTexture copy = GrTextureDuplicate(texture);
    GrTextureAdjustColor(copy, 0, 1, 0, saturation, value);
    return copy;
}

void ImagesAcquire() {
    // Only the step from 0 to 1 builds the lists; later slots just add to the count.
    if (s_slots++) return;
    HGrTexture background = LoadArt(BACKGROUND_ART), icons = LoadArt(ICON_ART);
    // Saturation and value for each list, in the order of the INV_ELEMENT_IMAGES constants:
    // brightened, unchanged, then greyed and darkened.
    const float adjust[IMAGE_LISTS][2] = {{1, 1.25f}, {1, 1}, {0.3f, 0.8f}};
    for (unsigned i = 0; i < IMAGE_LISTS; ++i) {
        HGrTexture b = Adjusted(background, adjust[i][0], adjust[i][1]),
                   c = Adjusted(icons, adjust[i][0], adjust[i][1]);
        s_images[i] = BuildList(b, c);
        HandleClose(b);
        HandleClose(c);
    }
    HandleClose(background);
    HandleClose(icons);
}

void ImagesRelease() {
    // A release without an acquire would wrap the unsigned count, so it stops here.
    ASSERT(s_slots);
    if (--s_slots) return;
    for (HFrameImageList& list : s_images) {
        HandleClose(list);
        list = nullptr;
    }
}

uint32_t CountOf(const InvElementSlot& slot) {
    // An id the client does not know counts as 0, so such a slot looks empty.
    return slot.item && InvItemKnown(slot.item) ? ItemCliGetQuantity(slot.item) : 0;
}

void Notify(const InvElementSlot& slot, unsigned notifyId, void* data) {
    FrameNotify(slot.frameId, notifyId, data, nullptr);
}

// The count in the colour of the slot's state, and the image drawn anew.
void Refresh(const InvElementSlot& slot) {
    uint32_t count = CountOf(slot);
    // The label must exist by now, so FRAME_MSG_CREATE makes it before its first Refresh.
    FrameId label = FrameGetChild(slot.frameId, INV_ELEMENT_SLOT_CHILD_COUNT);
    CtlTextSetCodedText(label, TextEncode(TEXT_COUNT, 1, count, 0u));
    // The highlight wins over the count, here and in BuildLayers, so label and image agree.
    uint32_t color = slot.highlight ? COLOR_HIGHLIGHT : count ? COLOR_HELD : COLOR_EMPTY;
    FrameSendMsg(label, CTL_TEXT_MSG_SET_COLOR, &color, nullptr);
    FrameInvalidate(slot.frameId);
}

void BuildLayers(const InvElementSlot& slot, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1)) return;
    uint32_t count = CountOf(slot);
    unsigned list = slot.highlight ? INV_ELEMENT_IMAGES_BRIGHT
                    : count        ? INV_ELEMENT_IMAGES_PLAIN
                                   : INV_ELEMENT_IMAGES_DIMMED;
    const MathRect& frame = build.frame;
    float side = frame.y1 - frame.y0;
    // The image is a square at the right edge: in a cell of 60 by 16 it covers x 44 to 60.
    const MathRect square = {frame.x1 - side, frame.y0, frame.x1, frame.y1};
    FrameAddImage(slot.frameId, &square, s_images[list], slot.element, 0, nullptr);
}

void SetItem(InvElementSlot* slot, uint32_t itemId) {
    slot->item = itemId;
    Refresh(*slot);
    // Creation does not come through here, so the tooltip is first set by the parent's message,
    // which an empty slot needs too.
    if (itemId) {
        const uint32_t tip[2] = {itemId, ITEM_TIP_OPTIONS};
        FrameSetTooltip(slot->frameId, 0, GmTipItemProc, tip, sizeof tip);
    } else {
        const uint32_t tip = slot->element;
        FrameSetTooltip(slot->frameId, 0, GmTipItemElementProc, &tip, sizeof tip);
    }
    FrameSetTooltipStyle(slot->frameId, TIP_ANCHOR, TIP_ALIGN, {0, 0});
    InvSlotRestoreCursor(slot->frameId, itemId);
}

void OnMouse(InvElementSlot* slot, unsigned msgId, const FrameMouseMsg& mouse) {
    if (msgId == FRAME_MSG_MOUSE_MOVE) {
        // Equality with MOUSE_PRESSED alone means the button is held and no drag has begun, so one
        // press starts at most one drag.
        if ((slot->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) != MOUSE_PRESSED) return;
        float dx = mouse.x - slot->press.x, dy = mouse.y - slot->press.y;
        // Moving by (2, 2) gives 8 and can still be a click; (3, 0) gives 9 and starts the drag.
        // Without a known item no drag starts however far the mouse goes.
        if (dx * dx + dy * dy < PICK_UP_DISTANCE_SQUARED || !InvItemKnown(slot->item)) return;
        slot->mouseState |= MOUSE_DRAGGING;
        slot->flags |= FLAG_LIFTED;
        FrameInvalidate(slot->frameId);
        InvSlotStartItemDrag(slot->frameId, slot->item);
        return;
    }
    if (mouse.button != FRAME_BUTTON_LEFT) return;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        if (!(mouse.flags & 1)) {
            slot->mouseState |= MOUSE_PRESSED;
            slot->press = {mouse.x, mouse.y};
        }
        return;
    }
    // Worked out before the state is cleared: after a drag MOUSE_DRAGGING is still set, so the
    // release is no click.
    bool click = mouse.value && (slot->mouseState & (MOUSE_PRESSED | MOUSE_DRAGGING)) == MOUSE_PRESSED;
    slot->mouseState &= ~(MOUSE_PRESSED | MOUSE_DRAGGING);
    if (click) {
        // The parent gets the point in its own coordinates.
        Vec2 point = FrameMapPoint(slot->frameId, {mouse.x, mouse.y}, FrameGetParent(slot->frameId));
        Notify(*slot, INV_ELEMENT_SLOT_NOTIFY_CLICK, &point);
    }
}

} // namespace

unsigned InvElementSlotProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: return FrameDefProc(header, data, result);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr.param);
        auto* slot = (InvElementSlot*)ALLOCZERO(sizeof(InvElementSlot));
        slot->frameId = hdr.frameId;
        slot->element = (unsigned)*(const uintptr_t*)data;
        ASSERT(slot->element < ITEM_ELEMENTS);
        *hdr.param = slot;
        ImagesAcquire();
        FrameCreate(hdr.frameId, LABEL_STYLE, INV_ELEMENT_SLOT_CHILD_COUNT, CtlTextProc, 0, nullptr);
        Refresh(*slot);
        FrameRegisterMsg(hdr.frameId, UI_MSG_ICON_RELEASED);
        return FrameDefProc(header, data, result);
    }
    }
    auto* slot = (InvElementSlot*)*hdr.param;
    ASSERT(slot);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        ImagesRelease();
        MemFree(slot);
        *hdr.param = nullptr;
        return FrameDefProc(header, data, result);
    case FRAME_MSG_BUILD_LAYERS: BuildLayers(*slot, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // In a cell 60 wide the label takes 37, ending 7 short of the image at 44.
        FrameSetRect(FrameGetChild(hdr.frameId, INV_ELEMENT_SLOT_CHILD_COUNT), {0, -LABEL_DROP},
                     {layout.width - LABEL_RIGHT_GAP, layout.height});
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP: OnMouse(slot, hdr.msgId, *(const FrameMouseMsg*)data); break;
    case FRAME_MSG_DRAG_END:
        slot->flags &= ~FLAG_LIFTED;
        FrameInvalidate(hdr.frameId);
        FrameDragEnd();
        InvSlotRestoreCursor(hdr.frameId, slot->item);
        // Sent last, when the lifted flag, the drag and the cursor are already reset.
        Notify(*slot, INV_ELEMENT_SLOT_NOTIFY_DRAG_ENDED, nullptr);
        return 0;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.dragWord != DRAG_TYPE_ITEM && drag.dragWord != DRAG_TYPE_BAG)
            FATAL("No valid case for switch variable 'msg.code'");
        InvSlotShowItemDragCursor(hdr.frameId, drag.accept);
        break;
    }
    case INV_ELEMENT_SLOT_MSG_HIGHLIGHT:
        // Here data is the value itself, not a pointer to it.
        slot->highlight = (uint32_t)(uintptr_t)data;
        Refresh(*slot);
        return 0;
    case INV_ELEMENT_SLOT_MSG_SET_ITEM: SetItem(slot, (uint32_t)(uintptr_t)data); return 0;
    case UI_MSG_ICON_RELEASED:
        // The message may come without data, and the id of an item not shown here causes no
        // redraw.
        if (data && *(const uint32_t*)data == slot->item) FrameInvalidate(hdr.frameId);
        break;
    }
    return FrameDefProc(header, data, result);
}
