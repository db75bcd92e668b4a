// The page grid book (a dialog with a slot per page, three to a row, with the page's tooltip: present pages may be
// dragged out, page items dropped in) and the note (page 1 on a single sheet).
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/Controls/UiTip.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmTipItem.h"

namespace {

enum : unsigned {
    GRID_BACKGROUND = 0,
    GRID_SLOTS = 1,
};
enum : unsigned {
    SLOT_FRAME = 0,
    SLOT_PICTURE = 3,
};
enum : unsigned {
    NOTE_CLOSE = 0,
    NOTE_SHEET = 1,
    SHEET_BODY = 1,
};
constexpr unsigned GRID_COLUMNS = 3;
constexpr float SLOT_SIZE = 64;
constexpr uint32_t ART_GRID = 332773, ART_SLOT = 332775;
constexpr uint32_t TEXTURE_FLAGS = 0x30, TEXTURE_OP_FLAGS = 0x12;
constexpr unsigned DIALOG_CLASS_FLAGS = 0x41;
constexpr unsigned ART_NOTE = 7;
constexpr float NOTE_W = 400, NOTE_H = 500;
constexpr unsigned TEXT_STYLE_BODY = 12;

// The texture's reference passes into the material, so the material is the one handle to close
// here.
void SetArtImage(FrameId image, uint32_t fileId, Vec2 size, Vec2 extent) {
    HGrMaterial material = BkMaterialCreate(BkTextureLoad(fileId, TEXTURE_FLAGS), TEXTURE_OP_FLAGS);
    CtlImgSetImage(image, material, size, extent, {0, 0});
    HandleClose(material);
}

// The page must be at least 1, as page 0 would shift by a negative amount's worth of bits; callers
// rule out 0 and -1 first.
bool Collected(unsigned page) {
    return (BkContextGet()->bookDef.pageMask >> (page - 1)) & 1;
}

// State of one slot frame, allocated on FRAME_MSG_CREATE, kept in the frame's param and freed on
// FRAME_MSG_DESTROY. pressed is 1 between a press that may become a drag and the drag's start or
// the button's release.
struct Slot {
    Vec2 press;
    uint32_t pressed;
    int page;
};

Slot* GetSlot(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (Slot*)*hdr->param;
}

// A present page's title, else the page item in the bags, else none.
void SetTip(FrameId slot, unsigned page) {
    BkPageInfo info;
    BkGetPageInfo(page, &info);
    if (info.collected && info.text.title) {
        UiTipSetText(slot, 0, info.text.title);
    } else if (info.bagItemId) {
        const uint32_t item[2] = {info.bagItemId, 255};
        FrameSetTooltip(slot, 0, GmTipItemProc, item, sizeof item);
    } else {
        FrameClearTooltip(slot);
    }
}

} // namespace

// y grows upwards, so the first row sits just under areaHeight. With a height of 192, index 0
// lands at (0, 128) and index 4, the second column of the second row, at (64, 64).
Vec2 BkGridSlotPosition(unsigned index, float areaHeight) {
    return {(float)(index % GRID_COLUMNS) * SLOT_SIZE, areaHeight - (float)(index / GRID_COLUMNS + 1) * SLOT_SIZE};
}

// A slot learns its page through BK_MSG_SHOW_PAGE and turns a press into a drag in two steps, down
// and then move. Cases that break also reach FrameDefProc, while those that return 0 keep the
// message to themselves.
unsigned BkPageSlotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param);
        // The page starts as -1, so a press before the first BK_MSG_SHOW_PAGE does nothing.
        Slot* slot = (Slot*)ALLOC(sizeof(Slot));
        *slot = {{0, 0}, 0, -1};
        *hdr->param = slot;
        FrameId frame = FrameCreate(frameId, 0x300, SLOT_FRAME, CtlImgProc, 0, nullptr);
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
        SetArtImage(frame, ART_SLOT, {SLOT_SIZE, SLOT_SIZE}, {1, 1});
        FrameId picture = FrameCreate(frameId, 0x300, SLOT_PICTURE, BkPageImageProc, 0, nullptr);
        FrameSetLayer(picture, 1);
        FrameSetMouseFlags(picture, 0, 0xFFFFFFFF);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case BK_MSG_SHOW_PAGE: {
        unsigned page = (unsigned)(uintptr_t)data;
        GetSlot(hdr)->page = (int)page;
        BkPageImageUpdate(FrameGetChild(frameId, SLOT_PICTURE), page);
        SetTip(frameId, page);
        return 0;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Slot* slot = GetSlot(hdr);
        // The page test has to stand before Collected, which needs a page of at least 1.
        if (mouse.button != 0 || slot->page < 1 || !Collected((unsigned)slot->page)) break;
        // A page without the removable flag stays in the book: pressed is not set, so no later
        // move can start a drag.
        if (!(ConstItemGetPage(BkContextGet()->pageStart + slot->page - 1)->flags & ITEM_PAGE_FLAG_REMOVABLE)) break;
        slot->press = {mouse.x, mouse.y};
        slot->pressed = 1;
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        Slot* slot = GetSlot(hdr);
        // The mask is looked up again because the page may have left the book between the press
        // and this move.
        if (!slot->pressed || !Collected((unsigned)slot->page)) break;
        float dx = mouse.x - slot->press.x, dy = mouse.y - slot->press.y;
        // Compares squares to avoid a root: a move of (2, 2) gives 8 and is still a click, (3, 0)
        // gives 9 and starts the drag.
        if (dx * dx + dy * dy < BK_DRAG_START_SQ) break;
        // Cleared before the drag starts, so further moves cannot start a second one from the same
        // press.
        slot->pressed = 0;
        FrameId drag = FrameDragBegin(0, BkPageImageProc, 0, {SLOT_SIZE, SLOT_SIZE}, {32, 32});
        BkPageImageUpdate(drag, (unsigned)slot->page);
        // The drag names the page counted from 0, unlike slot->page, so page 1 travels as 0.
        InvSlotBookPage page = {BkContextGet()->itemId, (uint32_t)slot->page - 1};
        FrameDragSourceBegin(frameId, 0, 0, DRAG_TYPE_BOOK_PAGE, &page, sizeof page);
        break;
    }
    case FRAME_MSG_MOUSE_UP: GetSlot(hdr)->pressed = 0; break;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // The drag word is checked so that only drags of book pages change the cursor.
        if (drag.dragWord == DRAG_TYPE_BOOK_PAGE) BkDragFeedback(frameId, drag.accept);
        return 0;
    }
    case FRAME_MSG_DRAG_END: FrameDragEnd(); return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        for (unsigned code : {SLOT_FRAME, SLOT_PICTURE})
            FrameSetRect(FrameGetChild(frameId, code), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = SLOT_SIZE;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The grid of slots: one per page in page order, three to a row from the top; a book without pages shows an
// empty grid.
unsigned BkPageGridListProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case BK_MSG_OPENED: {
        // The slots are built anew on each refresh, as the number of pages may differ. Destroying
        // the old ones first frees the child codes, which are the page numbers.
        FrameDestroyChildren(frameId);
        for (unsigned page = 1; page <= BkGetPageCount(); ++page) {
            FrameId slot = FrameCreate(frameId, 0x300, page, BkPageSlotProc, 0, nullptr);
            FrameSendMsg(slot, BK_MSG_SHOW_PAGE, (void*)(uintptr_t)page, nullptr);
        }
        FrameInvalidateRect(frameId);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Stops at the first code without a child, which works because the slots are numbered from
        // 1 without gaps.
        for (unsigned page = 1; FrameId slot = FrameGetChild(frameId, page); ++page)
            FrameSetRect(slot, BkGridSlotPosition(page - 1, layout.height), {SLOT_SIZE, SLOT_SIZE});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        unsigned pages = BkGetPageCount();
        measure.size[0] = pages ? GRID_COLUMNS * SLOT_SIZE : 0;
        // The division is done in floats so that a part-filled row counts as a whole one: 7 pages
        // give 2.33, rounded up to 3 rows and a height of 192.
        measure.size[1] = (float)MathCeilUnsigned((float)pages / GRID_COLUMNS) * SLOT_SIZE;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The dialog draws the background and handles closing and drops, while its child grid owns the
// slots. It changes no pages itself: closing and inserting go to the book window as notifications.
unsigned BkPageGridProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->style |= FRAME_STYLE_TOPLEVEL; break;
    case FRAME_MSG_CREATE: {
        BkArtLoad(2);
        FrameId background = FrameCreate(frameId, 0x300, GRID_BACKGROUND, CtlImgProc, 0, nullptr);
        SetArtImage(background, ART_GRID, {256, 512}, {1, 0.5f});
        FrameCreate(frameId, 0x300, GRID_SLOTS, BkPageGridListProc, 0, nullptr);
        FrameAddClass(frameId, UiCtlDlgProc, DIALOG_CLASS_FLAGS);
        FrameSetMouseFlags(frameId, FRAME_MOUSE_DROP, 0);
        break;
    }
    case FRAME_MSG_QUERY_CLOSE:
        // Closing the dialog closes the whole book window.
        *(uint32_t*)result = 1;
        FrameNotify(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
        return 0;
    // The title is set only on opening; the refresh below is shared by all three messages.
    case BK_MSG_OPENED: FrameSetTitle(frameId, BkGetBookTitle()); [[fallthrough]];
    case BK_MSG_CHANGED:
    case BK_MSG_BAGS_CHANGED: {
        FrameId grid = FrameGetChild(frameId, GRID_SLOTS);
        FrameEnable(grid, 1);
        // The grid rebuilds itself only on BK_MSG_OPENED, so this message is sent whatever the
        // reason for the refresh was. Its slots then pick up new pictures and tooltips.
        FrameSendMsg(grid, BK_MSG_OPENED, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.dragWord != DRAG_TYPE_ITEM) return 0;
        // Yields -1 for an item that fills no page of this book, and the drop is then ignored.
        int page = BkPageFromItem((uint32_t)(uintptr_t)drag.data);
        if (page != -1) FrameNotify(frameId, BK_NOTIFY_INSERT_PAGE, (void*)(uintptr_t)page, nullptr);
        return 0;
    }
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        // The data holds an item id only for item drags, so other kinds of drag get -1 without a
        // lookup.
        int page = drag.dragWord == DRAG_TYPE_ITEM ? BkPageFromItem((uint32_t)(uintptr_t)drag.data) : -1;
        // Only an item whose page is still missing can be placed. The -1 test comes first because
        // Collected cannot take that value.
        if (drag.acceptPtr)
            *drag.acceptPtr = page != -1 && !Collected((unsigned)page) ? DROP_EFFECT_PLACE : DROP_EFFECT_NONE;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(frameId, GRID_BACKGROUND), {0, 0}, {layout.width, layout.height});
        FrameId grid = FrameGetChild(frameId, GRID_SLOTS);
        // The grid's own measure decides its size, and the rest is split evenly: 192 wide in a
        // dialog of 256 leaves 32 on each side.
        Vec2 size = FrameGetPreferredSize(grid);
        FrameSetRect(grid, {(layout.width - size.x) / 2, (layout.height - size.y) / 2}, size);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The default handling runs first so that the fixed size overwrites whatever it measured;
        // its answer is still what the caller gets.
        unsigned answer = FrameDefProc(hdr, data, result);
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = 256;
        return answer;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The note's sheet: page 1's body over the note's art.
unsigned BkNotePageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameId body = FrameCreate(frameId, FRAME_STYLE_PARENT_LAYOUT, SHEET_BODY, CtlTextMlProc, 0, nullptr);
        FrameSetTextStyle(body, TEXT_STYLE_BODY);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0 stands for the layer drawn here; while it is clear there is nothing to rebuild.
        if (!(build.invalid & 1)) break;
        HGrMaterial material = BkArtGetMaterial(ART_NOTE);
        FrameAddMaterial(frameId, &build.client, material, {NOTE_W / 512, NOTE_H / 512}, {0, 0}, 0, nullptr);
        // BkArtGetMaterial hands out a new reference, so it has to be closed after each use.
        HandleClose(material);
        break;
    }
    case BK_MSG_SHOW_PAGE: {
        FrameId body = FrameGetChild(frameId, SHEET_BODY);
        const CodedString* text = nullptr;
        // In a book without pages, asking for page 1 would trip the range assertion in PageDef, so
        // the text simply stays null.
        if (BkGetPageCount()) {
            BkPageInfo info;
            BkGetPageInfo((unsigned)(uintptr_t)data, &info);
            text = info.text.body;
        }
        // Hiding the body also keeps the text of the note shown before from staying on the sheet
        // when the new one has none.
        FrameShow(body, text != nullptr);
        if (text) CtlTextMlSetCodedText(body, text);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // On the full sheet of 400 by 500 this leaves a text area of 340 by 340, with margins of
        // 30 at the sides and 80 above and below.
        FrameSetRect(FrameGetChild(frameId, SHEET_BODY), {30, 80}, {layout.width - 60, layout.height - 160});
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// A frame around two children: the sheet, which shows the text, and the close button, whose click
// is passed on to the book window as BK_NOTIFY_CLOSE.
unsigned BkNoteProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BkArtLoad(3);
        // The style 0x1000000 gives the corner button its close look; without it the button would
        // show the table-of-contents look.
        FrameCreate(frameId, 0x1000000, NOTE_CLOSE, BkCornerBtnProc, 0, nullptr);
        FrameSetLayer(FrameCreate(frameId, 0, NOTE_SHEET, BkNotePageProc, 0, nullptr), 1);
        break;
    case BK_MSG_OPENED:
    case BK_MSG_CHANGED:
        // A note is page 1 of its book, so opening and changing both come down to showing that
        // page again.
        FrameSendMsg(FrameGetChild(frameId, NOTE_SHEET), BK_MSG_SHOW_PAGE, (void*)(uintptr_t)1, nullptr);
        return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Anything but a click on the close button goes on to FrameDefProc.
        if (notify.childCode != NOTE_CLOSE || notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        FrameNotify(frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(frameId, NOTE_SHEET), {0, 0}, {layout.width, layout.height});
        FrameSetRect(FrameGetChild(frameId, NOTE_CLOSE), {391, 450}, {64, 36});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = NOTE_W;
        measure.size[1] = NOTE_H;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
