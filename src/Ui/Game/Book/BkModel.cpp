// The model book: a 3-D book beside one page. An item dropped on the book makes the cipher page list the pages it
// can fill; choosing one inserts it and shows the page, which may be taken out again. The content fades out after
// each choice and back in once the server's answer agrees with the chosen page.
#include <algorithm>

#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Book/BkLocal.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/Inventory/InvSlot.h"

namespace {

enum : unsigned {
    CHILD_CLOSE = 0,
    CHILD_MODEL = 1,
    CHILD_CIPHER = 2,
    CHILD_PAGE = 3,
    CHILD_SIDE = 4,
};
enum : unsigned {
    CIPHER_TEXT = 0,
    CIPHER_PICTURE = 2,
    CIPHER_TITLE = 4,
    CIPHER_DROPPED = 5,
    CIPHER_ENTRY = 16, // and up
};
enum : unsigned {
    PAGE_REMOVE = 0,
    PAGE_BODY = 2,
    PAGE_TITLE = 4,
};
// Cipher page and page frame messages and notifications.
enum : unsigned {
    // The next two ids have the same value but different payloads: a pointer to a range for the
    // cipher page, a bare page number for the page frame. Sending one to the wrong child would
    // make it read a number as an address, or the reverse.
    MSG_CIPHER_FILL = BK_MSG_SHOW_PAGE, // BkTocRange
    MSG_PAGE_SHOW = BK_MSG_SHOW_PAGE,   // page
    MSG_PAGE_ENABLE = FRAME_MSG_EX + 3,
    NOTIFY_DROPPED_ITEM = 10, // result: the dropped item, -1 none
    NOTIFY_DROPPED_TAKEN = 11,
    // This equals NOTIFY_DROPPED_ITEM; ChildNotify tells them apart because it tests the child
    // code before the notification id.
    NOTIFY_PAGE_TAKE = 10,
    // The cipher picture's: the page to show (BkPageInfo, result: the grey flag) and its notifications.
    MSG_PICTURE_PAGE = FRAME_MSG_EX,
    NOTIFY_PICTURE_TAKEN = 7,
    NOTIFY_PICTURE_DROPPED_ITEM = 8,
};
constexpr uint32_t MODEL_FILE = 329762;
constexpr uint32_t SEQUENCE_TURN = 0x30502BC2, SEQUENCE_MODE = 4;
constexpr unsigned ART_SIDE = 1, ART_CIPHER_FRAME = 2;
constexpr TextStringId TEXT_NOTHING_DROPPED = 72194, TEXT_DROPPED = 77603, TEXT_REMOVE = 69950;
constexpr float BOOK_W = 512, BOOK_H = 490, FADE_TIME = 1.0f;
// BkCipherPageProc counts the upper bound in, so this covers pages 1 to 9. BkTocColumnProc reads
// the same type with the upper bound left out.
constexpr BkTocRange CIPHER_RANGE = {1, 9, 1};
constexpr unsigned TEXT_STYLE_BODY = 12, TEXT_STYLE_TITLE = 13, TEXT_STYLE_NUMBER = 14;

struct ModelBook {
    // 1 while the content is open; Turn sets it to 0, and UpdateAnim sets it back once the content
    // may be shown again.
    uint32_t open;
    // Id of the item dropped on the book, or -1 for none. The item itself is not moved; the book
    // just remembers it.
    int droppedItem;
    // Page the player chose, counted from 1, or 0 for the cipher page. It is set before the server
    // answers, so it can disagree with the page mask for a while.
    uint32_t chosenPage;
    // Drives the layout in UpdateAnim: target 0 folds the content away, target 1 brings it back.
    SmoothDampState fade;
};

ModelBook* Get(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (ModelBook*)*hdr->param;
}

FrameId Text(FrameId parent, unsigned code, unsigned style, FrameProc proc, unsigned textStyle) {
    FrameId text = FrameCreate(parent, style, code, proc, 0, nullptr);
    FrameSetTextStyle(text, textStyle);
    return text;
}

// Rebuilds the cipher page. The page asks back for the dropped item while it handles the message,
// so droppedItem must be up to date before this is called.
void FillCipher(FrameId book) {
    BkTocRange range = CIPHER_RANGE;
    FrameSendMsg(FrameGetChild(book, CHILD_CIPHER), MSG_CIPHER_FILL, &range, nullptr);
}

// Whether the item fills a page that is not in the book yet.
bool FillsMissingPage(uint32_t itemId) {
    int page = BkPageFromItem(itemId);
    // Page n is bit n - 1 of the mask: page 3 tests bit 2, so a mask of 4 means that page is
    // already in the book. The -1 test must come first, since -1 is no valid page to shift by.
    return page != -1 && !((BkContextGet()->bookDef.pageMask >> (page - 1)) & 1);
}

// Brings the content up to date without switching which of the two frames is visible; UpdateAnim
// does that when the content is folded away.
void Refresh(FrameId book, ModelBook* model) {
    const BkContext* context = BkContextGet();
    if (context->bookDef.pageMask && model->chosenPage) {
        FrameSendMsg(FrameGetChild(book, CHILD_PAGE), MSG_PAGE_SHOW, (void*)(uintptr_t)model->chosenPage, nullptr);
        return;
    }
    // A book without pages has none to stay on. With the choice cleared, UpdateAnim's comparison
    // of choice and mask agrees again. If the mask is still set but no page is chosen, as after
    // taking a page out, the cipher page is refilled all the same.
    if (!context->bookDef.pageMask) model->chosenPage = 0;
    FillCipher(book);
}

// Starts the change after a choice. Both the remove button and the cipher page are disabled, so no
// second request can be made from them until UpdateAnim reopens the content.
void Turn(FrameId book, ModelBook* model) {
    Ctl3dModelSetSequence(FrameGetChild(book, CHILD_MODEL), SEQUENCE_TURN, SEQUENCE_MODE);
    model->fade.target = 0;
    model->open = 0;
    // The page frame treats the pointer as a yes or no: null disables its button.
    FrameSendMsg(FrameGetChild(book, CHILD_PAGE), MSG_PAGE_ENABLE, (void*)(uintptr_t)0, nullptr);
    FrameEnable(FrameGetChild(book, CHILD_CIPHER), 0);
}

// Fills the frame that will be shown next, while the old one is still fading. Page 0 stands for
// the cipher page.
void SetPage(FrameId book, ModelBook* model, unsigned page) {
    model->chosenPage = page;
    if (page)
        FrameSendMsg(FrameGetChild(book, CHILD_PAGE), MSG_PAGE_SHOW, (void*)(uintptr_t)page, nullptr);
    else
        FillCipher(book);
}

// Runs on each frame update. It first decides whether a closed book may reopen, then places the
// side image, the visible frame and the close button from the current fade value.
void UpdateAnim(FrameId book, ModelBook* model, float seconds) {
    MathSmoothDamp(&model->fade, seconds);
    float fade = model->fade.value;
    bool masked = BkContextGet()->bookDef.pageMask != 0;
    FrameId cipher = FrameGetChild(book, CHILD_CIPHER), page = FrameGetChild(book, CHILD_PAGE);
    // Reopening waits for both the fade and the server. After page 3 is chosen in an empty book,
    // the choice is set but the mask is still 0, so the content stays folded; once the mask
    // becomes 4, both sides are true and it opens. Taking a page out works the same way, with both
    // sides false in the end.
    if (!model->open && fade < 0.1f && (model->chosenPage != 0) == masked) {
        model->fade.target = 1;
        // The value is put at exactly 0.1 so that the way back starts at the threshold, however
        // far below it the fade had run.
        model->fade.value = fade = 0.1f;
        model->open = 1;
        // The frames are swapped here, while the content is almost fully folded, so the change of
        // content is hardly seen.
        FrameShow(cipher, !masked);
        FrameShow(page, masked);
        FrameSendMsg(page, MSG_PAGE_ENABLE, (void*)(uintptr_t)1, nullptr);
        FrameEnable(cipher, 1);
    }
    // The last quarter of the fade unfolds the side image: v is 0 up to a fade of 0.75, 0.2 at 0.8
    // and 1 at 1. The clamp keeps it from going negative below 0.75.
    float v = std::max(0.0f, (fade - 0.75f) * 4);
    FrameId side = FrameGetChild(book, CHILD_SIDE);
    FrameShow(side, v >= 0.1f);
    // Below 0.1, which is a fade of about 0.775, the side is hidden and its old size is left
    // alone.
    if (v >= 0.1f) {
        // At a fade of 0.8 the side is 0.2 * 128 = 25.6 wide and scrolled by -128 * 0.2 = -25.6.
        FrameSetSize(side, {v * BOOK_W * 0.25f, BOOK_H - 40});
        FrameSetScrollOffset(side, {-BOOK_W * 0.25f * (1 - fade), 0});
    }
    // Read after the swap above, so the frame that has just been shown is the one that gets
    // placed.
    FrameId holder = FrameIsShown(cipher) ? cipher : page;
    // The first three quarters of the fade unfold the page itself: a is 0.5 at a fade of 0.375 and
    // reaches 1 at 0.75, where the side image takes over.
    float a = fade > 0.75f ? 1 : fade * 1.3333334f;
    // Until the fade passes 0.75, x stays at 127.5 while the width grows to 384; after that the
    // width is fixed and x moves right with v. At 0.8, x is 127.5 + 25.6 = 153.1.
    float x = BOOK_W * 0.25f + v * BOOK_W * 0.25f - 0.5f, width = a * BOOK_W * 0.75f;
    FrameSetRect(holder, {x, 20}, {width, BOOK_H - 40});
    // The content is shifted by the width still folded away, so it slides along with the edge
    // instead of being squeezed: at a = 0.5 the offset is -192.
    FrameSetScrollOffset(holder, {-(1 - a) * BOOK_W * 0.75f, 0});
    // The close button keeps a fixed distance from the page's right edge and so moves along with
    // the folding.
    FrameSetPosition(FrameGetChild(book, CHILD_CLOSE), {x + width - 139, 400});
}

// Builds the record first, then the art, then the children that draw with it. Both content frames
// start hidden, and BK_MSG_OPENED picks the one to show.
void Create(FrameId book, const FrameMsgHdr* hdr) {
    ASSERT(!*hdr->param);
    // The record starts open, with no item dropped and no page chosen. Since open is 1, UpdateAnim
    // leaves visibility alone until the first Turn.
    ModelBook* model = (ModelBook*)ALLOC(sizeof(ModelBook));
    *model = {1, -1, 0, {FADE_TIME, 1, 1, 0}};
    *hdr->param = model;
    // Must come before any BkArtGetMaterial call, such as the one for the side image below.
    BkArtLoad(1);
    FrameSetLayer(FrameCreate(book, 0x1000000, CHILD_CLOSE, BkCornerBtnProc, 0, nullptr), 2);
    FrameId view = FrameCreate(book, 0x140, CHILD_MODEL, Ctl3dModelProc, 0, nullptr);
    FrameSetLayer(view, 3);
    Ctl3dModelSetCamera(view, {0, 39.5f, 0});
    const uint8_t white[3] = {255, 255, 255};
    Ctl3dModelSetLight(view, {1, -1, -1}, white, 0.75f, white, 0.1f);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(MODEL_FILE, path);
    Ctl3dModelSetModel(view, path);
    FrameCreate(book, FRAME_STYLE_HIDDEN, CHILD_CIPHER, BkCipherPageProc, 0, nullptr);
    FrameCreate(book, FRAME_STYLE_HIDDEN, CHILD_PAGE, BkModelPageProc, 0, nullptr);
    FrameId side = FrameCreate(book, 0, CHILD_SIDE, CtlImgProc, 0, nullptr);
    FrameSetLayer(side, 1);
    HGrMaterial material = BkArtGetMaterial(ART_SIDE);
    CtlImgSetImage(side, material, {128, 512}, {1, 450.0f / 512}, {0, 0});
    // The handle from BkArtGetMaterial is the caller's to close; the other users of that function
    // in these frames close it the same way.
    HandleClose(material);
    // Without this message UpdateAnim would not run, and the content would stay disabled after the
    // first Turn.
    FrameRegisterMsg(book, FRAME_MSG_UPDATE);
    // The book listens itself, besides the BK_MSG_BAGS_CHANGED it gets from BookProc, because it
    // needs the id of the removed item to forget a dropped one.
    FrameRegisterMsg(book, UI_MSG_BAG_ITEM_REMOVED);
    FrameSetMouseFlags(book, FRAME_MOUSE_DROP, 0);
    FrameFadeOpacity(book, 0, 1, 0.5f, 4);
}

// Turns clicks in the children into requests to the book window. Each choice first calls Turn,
// then sends the request, then prepares the frame to show next.
void ChildNotify(FrameId book, ModelBook* model, const FrameMsgNotify& notify) {
    unsigned page = (unsigned)(uintptr_t)notify.data;
    if (notify.childCode == CHILD_CLOSE) {
        if (notify.notifyId == CTL_BTN_NOTIFY_CLICK) FrameNotify(book, BK_NOTIFY_CLOSE, nullptr, nullptr);
        return;
    }
    if (notify.childCode == CHILD_PAGE) {
        if (notify.notifyId != NOTIFY_PAGE_TAKE) return;
        Turn(book, model);
        // Sent before chosenPage is cleared below, because the request carries that number.
        FrameNotify(book, BK_NOTIFY_TAKE_PAGE, (void*)(uintptr_t)model->chosenPage, nullptr);
        model->droppedItem = -1;
        model->chosenPage = 0;
        FillCipher(book);
        return;
    }
    if (notify.childCode != CHILD_CIPHER) return;
    switch (notify.notifyId) {
    // Clicking the insert button or the title of a listed page does the same here: both ask for
    // the page to be inserted and make it the chosen one.
    case BK_ENTRY_NOTIFY_INSERT:
    case BK_ENTRY_NOTIFY_GO_TO:
        Turn(book, model);
        FrameNotify(book, BK_NOTIFY_INSERT_PAGE, notify.data, nullptr);
        SetPage(book, model, page);
        break;
    // Answers through the caller's pointer during the call; -1 tells the cipher page that nothing
    // was dropped.
    case NOTIFY_DROPPED_ITEM: *(int*)notify.result = model->droppedItem; break;
    case NOTIFY_DROPPED_TAKEN: model->droppedItem = -1; break;
    }
}

} // namespace

unsigned BkModelBookProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId book = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: Create(book, hdr); break;
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case BK_MSG_OPENED: {
        ModelBook* model = Get(hdr);
        uint32_t mask = BkContextGet()->bookDef.pageMask;
        // The highest page present is the one shown on opening. Bit n stands for page n + 1, so a
        // mask of 4 selects page 3.
        if (mask) model->chosenPage = MathHighBitPos(mask) + 1;
        Refresh(book, model);
        // Visibility is set directly, with no fade, because the book has just been opened and
        // there is no old content to fold away.
        FrameShow(FrameGetChild(book, CHILD_PAGE), mask != 0);
        FrameShow(FrameGetChild(book, CHILD_CIPHER), mask == 0);
        return 0;
    }
    case BK_MSG_CHANGED: Refresh(book, Get(hdr)); return 0;
    case BK_MSG_BAGS_CHANGED: FillCipher(book); return 0;
    case UI_MSG_BAG_ITEM_REMOVED:
        // The dropped item has left the bags, for instance because it was used up by the
        // insertion, so the cipher page must stop listing pages for it.
        if ((int)((const uint32_t*)data)[1] == Get(hdr)->droppedItem) {
            Get(hdr)->droppedItem = -1;
            FillCipher(book);
        }
        return 0;
    case FRAME_MSG_UPDATE: UpdateAnim(book, Get(hdr), ((const FrameMsgUpdate*)data)->smoothed); break;
    case FRAME_MSG_DRAG_QUERY: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t item = (uint32_t)(uintptr_t)drag.data;
        // The cheap tests come first, and the drag type must be checked before the payload is used
        // as an item id. A book that already holds a page takes no item, and dropping the
        // remembered item again would change nothing.
        bool accept = drag.dragWord == DRAG_TYPE_ITEM && !BkContextGet()->bookDef.pageMask &&
                      (int)item != Get(hdr)->droppedItem && FillsMissingPage(item);
        // The sender may leave out the answer pointer.
        if (drag.acceptPtr) *drag.acceptPtr = accept ? DROP_EFFECT_PLACE : DROP_EFFECT_NONE;
        return 0;
    }
    case FRAME_MSG_DROP: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        uint32_t item = (uint32_t)(uintptr_t)drag.data;
        ModelBook* model = Get(hdr);
        if (drag.dragWord == DRAG_TYPE_ITEM && (int)item != model->droppedItem && BkPageFromItem(item) != -1) {
            // Remembered before the refill, since the cipher page asks for this value while it
            // rebuilds its entries.
            model->droppedItem = (int)item;
            FillCipher(book);
        }
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: ChildNotify(book, Get(hdr), *(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        // The model gets the left half of the book: 256 of the usual 512.
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, layout.width * 0.5f, 0};
        FrameSetMargins(FrameGetChild(book, CHILD_MODEL), LEFT | FILL_V | STACK_H, &margins, &params);
        FrameSetPosition(FrameGetChild(book, CHILD_SIDE), {layout.width * 0.25f, 20});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The size is fixed because UpdateAnim places the frames from BOOK_W and BOOK_H, not from
        // the size given at layout.
        measure.size[0] = BOOK_W;
        measure.size[1] = BOOK_H;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The picture of the cipher page's page in its frame; the item dropped on the book may be dragged out of it.
struct CipherImage {
    // Where the left button went down; a drag starts once the mouse is far enough from this point.
    Vec2 press;
    // 1 from a press on a picture with a dropped item until the button is released or the drag
    // starts.
    uint32_t pressed;
};

// Asks up the chain: the cipher page passes the question and the result pointer on to the model
// book, which writes the answer. The result is the item id, -1 for none, or 0 if nobody answered.
int DroppedItem(FrameId picture) {
    int dropped = 0;
    FrameNotify(picture, NOTIFY_PICTURE_DROPPED_ITEM, nullptr, &dropped);
    return dropped;
}

unsigned BkCipherImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param);
        CipherImage* image = (CipherImage*)ALLOC(sizeof(CipherImage));
        *image = {{0, 0}, 0};
        *hdr->param = image;
        FrameId picture = FrameCreate(frameId, FRAME_STYLE_PARENT_LAYOUT, 0, BkPageImageProc, 0, nullptr);
        FrameSetMouseFlags(picture, 0, 0xFFFFFFFF);
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case MSG_PICTURE_PAGE: {
        const BkPageInfo& info = *(const BkPageInfo*)data;
        bool grey = *(const bool*)result;
        FrameId picture = FrameGetChild(frameId, 0);
        // The flag is inverted on purpose: a page whose picture is a model texture is not loaded
        // from a plain file. The sender must have filled pageDef.
        BkPageImageShow(picture, !(info.pageDef->flags & ITEM_PAGE_FLAG_MODEL_TEXTURE), info.pageDef->fileId,
                        BK_PICTURE_SQUARE, grey);
        FrameSetOpacity(picture, grey ? 0.5f : 1.0f);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0 of invalid says that this layer needs building; without it the default handling is
        // enough.
        if (!(build.invalid & 1)) break;
        HGrMaterial material = BkArtGetMaterial(ART_CIPHER_FRAME);
        FrameAddMaterial(frameId, &build.client, material, {1, 1}, {0, 0}, 0, nullptr);
        HandleClose(material);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        CipherImage* image = (CipherImage*)*hdr->param;
        // With nothing dropped there is nothing to drag out, so the press is not recorded.
        if (mouse.button != FRAME_BUTTON_LEFT || DroppedItem(frameId) == -1) break;
        *image = {{mouse.x, mouse.y}, 1};
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMouseMsg& mouse = *(const FrameMouseMsg*)data;
        CipherImage* image = (CipherImage*)*hdr->param;
        float dx = mouse.x - image->press.x, dy = mouse.y - image->press.y;
        // The squared distance is compared with a squared threshold, which saves the square root
        // and keeps a slightly shaky click from becoming a drag.
        if (!image->pressed || dx * dx + dy * dy < BK_DRAG_START_SQ) break;
        // Cleared before the drag begins, so further moves with the same press do not start
        // another one.
        image->pressed = 0;
        // Asked again because the item may have gone from the bags between the press and this
        // move.
        int dropped = DroppedItem(frameId);
        if (dropped == -1) break;
        const GmCtlItemImageCreate create = {10, 0, (uint32_t)dropped, 0};
        // The offset of 19.5 by 24 is half the image size, which puts the middle of the dragged
        // image at the cursor.
        FrameDragBegin(0, GmCtlItemImageProc, (uintptr_t)&create, {39, 48}, {19.5f, 24});
        FrameDragSourceBegin(frameId, FRAME_BUTTON_LEFT, 0, DRAG_TYPE_ITEM, (const void*)(uintptr_t)dropped, 0);
        break;
    }
    case FRAME_MSG_MOUSE_UP: ((CipherImage*)*hdr->param)->pressed = 0; break;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameDragMsg& drag = *(const FrameDragMsg*)data;
        if (drag.dragWord == DRAG_TYPE_ITEM) BkDragFeedback(frameId, drag.accept);
        return 0;
    }
    case FRAME_MSG_DRAG_END: {
        // An item placed elsewhere is no longer the book's.
        if (((const FrameDragMsg*)data)->accept) FrameNotify(frameId, NOTIFY_PICTURE_TAKEN, nullptr, nullptr);
        FrameDragEnd();
        FrameClearCursor(frameId);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // Centres a 52 by 64 picture: in the measured 64 by 64 frame it starts at (6, 0).
        FrameSetRect(FrameGetChild(frameId, 0), {(layout.width - 52) / 2, (layout.height - 64) / 2}, {52, 64});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = 64;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The cipher page: the pages the dropped item can fill, the matching page's picture and cipher text.
unsigned BkCipherPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    // Makes BkPageBaseProc the base, so messages passed to FrameDefProc below get its background,
    // padding and size.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = BkPageBaseProc; return 0;
    case FRAME_MSG_CREATED: {
        Text(frameId, CIPHER_TEXT, FRAME_STYLE_PARENT_LAYOUT, CtlTextMlProc, TEXT_STYLE_BODY);
        FrameCreate(frameId, FRAME_STYLE_PARENT_LAYOUT, CIPHER_PICTURE, BkCipherImageProc, 0, nullptr);
        CtlTextSetCodedText(Text(frameId, CIPHER_TITLE, FRAME_STYLE_PARENT_LAYOUT, CtlTextProc, TEXT_STYLE_NUMBER),
                            BkGetBookTitle());
        CtlTextMlSetCodedText(Text(frameId, CIPHER_DROPPED, FRAME_STYLE_PARENT_LAYOUT, CtlTextMlProc, TEXT_STYLE_BODY),
                              TextEncodeId(TEXT_DROPPED));
        break;
    }
    case MSG_CIPHER_FILL: {
        const BkTocRange& range = *(const BkTocRange*)data;
        // The range must hold at least one page; unlike a contents column, this page has no
        // display for an empty range.
        ASSERT_TEXT(range.min < range.max, "tocDef.pageRange.min < tocDef.pageRange.max");
        // Removes the entries of the last fill. The loop stops at the first unused code, so entry
        // codes must follow each other without a gap.
        for (unsigned code = CIPHER_ENTRY; FrameId entry = FrameGetChild(frameId, code); ++code)
            FrameDestroy(entry);
        // Three cases follow from the answer: an item id lists the pages that item can fill, -1
        // lists none, and 0, left in place when nobody answers, lists the whole range.
        int dropped = 0;
        FrameNotify(frameId, NOTIFY_DROPPED_ITEM, nullptr, &dropped);
        uint32_t count = BkContextGet()->bookDef.pageCount;
        // Both ends are cut to the page count. With the range 1 to 9 and a count of 5, first is 1
        // and end is 5, which gives pages 1 to 4; with a count of 0 the loop does not run and last
        // stays 0.
        unsigned first = std::min(range.min, count), end = std::min(range.max + 1, count), last = first;
        unsigned code = CIPHER_ENTRY;
        for (unsigned page = first; page < end; ++page) {
            // Page definitions are stored in a row from pageStart, with page 1 at offset 0.
            uint32_t itemDef = ConstItemGetPage(BkContextGet()->pageStart + page - 1)->itemDef, found = 0;
            if (dropped != -1 && dropped != 0) {
                // The bags may hold several items of the same definition, so the search goes on
                // from item to item until it meets the very one that was dropped.
                for (uint32_t item = ItemCliFindItemByDef(itemDef, 0); item && !found;
                     item = ItemCliFindItemByDef(itemDef, item))
                    found = (int)item == dropped;
            }
            if (dropped != 0 && !found) continue;
            // Remembers the last listed page, whose picture and cipher text are shown below. If no
            // page is listed, this stays at the first page of the range.
            last = page;
            // The code counts listed entries, not pages, so skipped pages leave no gap that would
            // stop the loops over the entries.
            FrameId entry = FrameCreate(frameId, FRAME_STYLE_PARENT_LAYOUT, code++, BkTocEntryProc, 0, nullptr);
            FrameSendMsg(entry, BK_MSG_ENTRY_PAGE, (void*)(uintptr_t)page, nullptr);
        }
        BkPageInfo info = {};
        // Leaves out page 0 and a first page beyond the count, for which no page info is looked
        // up; the picture then keeps what it had.
        if (last < count && last) {
            BkGetPageInfo(last, &info);
            // Greyed just while nothing is dropped and the page is not in the book; a dropped item
            // shows the picture in full.
            bool grey = !info.collected && dropped == -1;
            FrameSendMsg(FrameGetChild(frameId, CIPHER_PICTURE), MSG_PICTURE_PAGE, &info, (void*)&grey);
        }
        FrameId text = FrameGetChild(frameId, CIPHER_TEXT);
        bool nothing = dropped == -1;
        // With nothing dropped, a prompt takes the place of the cipher text. Otherwise the text
        // comes from the page picked above, and a null hides the text frame.
        const CodedString* cipher = nothing                ? TextEncodeId(TEXT_NOTHING_DROPPED)
                                    : last && last < count ? info.text.cipherText
                                                           : nullptr;
        FrameShow(text, cipher != nullptr);
        if (cipher) CtlTextMlSetCodedText(text, cipher);
        FrameShow(FrameGetChild(frameId, CIPHER_DROPPED), !nothing);
        FrameSendMsg(frameId, BK_MSG_BASE_SIDE, (void*)(uintptr_t)range.side, nullptr);
        FrameInvalidateRect(frameId);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The picture asks for the dropped item, and tells when it was taken elsewhere.
        if (notify.childCode == CIPHER_PICTURE && notify.notifyId == NOTIFY_PICTURE_DROPPED_ITEM) {
            // The result pointer is passed on unchanged, so the model book writes straight into
            // the variable in DroppedItem.
            FrameNotify(frameId, NOTIFY_DROPPED_ITEM, nullptr, notify.result);
            return 0;
        }
        if (notify.childCode == CIPHER_PICTURE && notify.notifyId == NOTIFY_PICTURE_TAKEN) {
            FrameNotify(frameId, NOTIFY_DROPPED_TAKEN, nullptr, nullptr);
            return 0;
        }
        // Just the entries' own notifications go up, with the page still in data; the rest gets
        // the default handling.
        if (notify.childCode < CIPHER_ENTRY || notify.notifyId < FRAME_NOTIFY_EX) break;
        FrameNotify(frameId, notify.notifyId, notify.data, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        // The order of this list is the order from top to bottom. Each shown child takes its room
        // out of margins before the next is placed, and hidden ones are skipped so they leave no
        // gap.
        for (unsigned code : {CIPHER_TITLE, CIPHER_PICTURE, CIPHER_TEXT, CIPHER_DROPPED}) {
            FrameId child = FrameGetChild(frameId, code);
            if (!FrameIsShown(child)) continue;
            FrameSetMargins(child, (code == CIPHER_PICTURE ? CENTER : FILL_H) | TOP | STACK_V, &margins, &params);
            FrameMarginsInset(8, TOP, &margins);
        }
        // The entries come last and share the room left below the texts and the picture.
        for (unsigned code = CIPHER_ENTRY; FrameId entry = FrameGetChild(frameId, code); ++code)
            FrameSetMargins(entry, FILL_H | TOP | STACK_V, &margins, &params);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// The chosen page of the model book: title, body and the button that takes it out.
unsigned BkModelPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = BkPageBaseProc; return 0;
    case FRAME_MSG_CREATED:
        FrameCreate(frameId, 0x40100, PAGE_REMOVE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_REMOVE), nullptr);
        Text(frameId, PAGE_BODY, FRAME_STYLE_PARENT_LAYOUT, CtlTextMlProc, TEXT_STYLE_BODY);
        Text(frameId, PAGE_TITLE, FRAME_STYLE_PARENT_LAYOUT, CtlTextProc, TEXT_STYLE_TITLE);
        // The base draws no background until a side is set; 1 selects the right page.
        FrameSendMsg(frameId, BK_MSG_BASE_SIDE, (void*)(uintptr_t)1, nullptr);
        break;
    case MSG_PAGE_SHOW: {
        BkPageInfo info;
        BkGetPageInfo((unsigned)(uintptr_t)data, &info);
        FrameId body = FrameGetChild(frameId, PAGE_BODY);
        // A page without a body hides the text frame, so the text of the page shown before cannot
        // remain visible.
        FrameShow(body, info.text.body != nullptr);
        if (info.text.body) CtlTextMlSetCodedText(body, info.text.body);
        const CodedString* title = BkGetPageTitle(info);
        FrameId titleText = FrameGetChild(frameId, PAGE_TITLE);
        FrameShow(titleText, title != nullptr);
        if (title) CtlTextSetCodedText(titleText, title);
        FrameInvalidateRect(frameId);
        return 0;
    }
    case MSG_PAGE_ENABLE: FrameEnable(FrameGetChild(frameId, PAGE_REMOVE), data != nullptr); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != PAGE_REMOVE || notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // Carries no page number: this frame does not store one, and the model book uses its own
        // chosenPage.
        FrameNotify(frameId, NOTIFY_PAGE_TAKE, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        FrameId title = FrameGetChild(frameId, PAGE_TITLE);
        // The title and the button take their room first, because the body fills everything that
        // is left.
        if (FrameIsShown(title)) FrameSetMargins(title, FILL_H | TOP | STACK_V, &margins, &params);
        FrameSetMargins(FrameGetChild(frameId, PAGE_REMOVE), BOTTOM | CENTER | STACK_V, &margins, &params);
        FrameId body = FrameGetChild(frameId, PAGE_BODY);
        if (FrameIsShown(body)) FrameSetMargins(body, FILL_H | FILL_V, &margins, &params);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
