// The page frames: the base that draws a page's background, the page picture, the two halves of a spread and the
// table-of-contents columns.
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Composite/Composite.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTexture.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Game/Book/BkLocal.h"

namespace {

constexpr unsigned CHILD_STYLE = FRAME_STYLE_PARENT_LAYOUT;
constexpr uint32_t TEXTURE_OP_FLAGS = 0x192;
constexpr uint32_t TEXTURE_FLAGS = 0x30, TEXTURE_FLAGS_GREY = 0x70;
constexpr TextStringId TEXT_REMOVE = 69950, TEXT_ACTION = 31437, TEXT_INSERT = 69948, TEXT_MISSING = 69949,
                       TEXT_PAGE_NUMBER = 4, TEXT_NONE = 100298, TEXT_LITERAL = 8;
constexpr unsigned ART_LEFT = 3, ART_LEFT_FLAGGED = 4, ART_PICTURE_FRAME = 5, ART_RIGHT = 6, ART_TYPE1 = 0;
// Sides are 0 for left and 1 for right; this value means not set yet, and the base draws no
// background for it.
constexpr unsigned SIDE_NONE = 2;
constexpr unsigned TEXT_STYLE_TITLE = 13, TEXT_STYLE_NUMBER = 14, TEXT_STYLE_BODY = 12;

// The base's record: the flag picks the left page's second background, the side the background.
struct PageBase {
    // The left page sets this when it shows no picture. The right page sends it too, but the
    // choice of art looks at the side first, so it has no effect there.
    uint32_t flag;
    uint32_t side;
};

// Returns the record behind the message. T must be the type given to NewRecord in the same proc,
// since nothing but null is checked.
template <typename T> T* Record(const FrameMsgHdr* hdr) {
    ASSERT(*hdr->param);
    return (T*)*hdr->param;
}
// Stores a new record in the frame's empty slot. The assert catches a second create, which would
// lose the first record; FreeRecord must release it on destroy.
template <typename T> T* NewRecord(const FrameMsgHdr* hdr, const T& initial) {
    ASSERT(!*hdr->param);
    T* record = (T*)ALLOC(sizeof(T));
    *record = initial;
    *hdr->param = record;
    return record;
}
void FreeRecord(const FrameMsgHdr* hdr) {
    MemFree(*hdr->param);
    *hdr->param = nullptr;
}

FrameId Text(FrameId parent, unsigned code, unsigned style, unsigned textStyle) {
    FrameId text = FrameCreate(parent, style, code, CtlTextProc, 0, nullptr);
    FrameSetTextStyle(text, textStyle);
    return text;
}

void ShowText(FrameId text, const CodedString* coded) {
    // A null text hides the frame and leaves its old text in place, out of sight.
    FrameShow(text, coded != nullptr);
    if (coded) CtlTextSetCodedText(text, coded);
}

// Puts a child at the top of the remaining room and shrinks margins for the next one, so the order
// of calls is the order down the page. An absent or hidden child takes no room.
void Stack(FrameId child, MathRect* margins) {
    if (!child || !FrameIsShown(child)) return;
    FrameMarginsParams params = {};
    FrameSetMargins(child, FILL_H | TOP | STACK_V, margins, &params);
}

// Text 8 with a literal of 32 " .": the leader dots of a contents entry.
const CodedString* LeaderDots() {
    // 32 pairs of space and dot fill 64 characters; the zeroed 65th ends the string.
    char16_t dots[65] = {};
    for (unsigned i = 0; i < 32; ++i) {
        dots[2 * i] = u' ';
        dots[2 * i + 1] = u'.';
    }
    return TextEncode(TEXT_LITERAL, 7, dots, 0);
}

// Picture frame.

struct PictureRequest {
    uint32_t fromFile; // 0: a model's interface texture
    uint32_t fileId;
    uint32_t shape; // BK_PICTURE_*
    uint32_t grey;
};

} // namespace

// Serves as the base proc of the left and right pages, the contents columns and the model book's
// two pages. It holds the side and flag that those frames send to themselves, and turns them into
// background and padding.
unsigned BkPageBaseProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Until a derived page sends its side, the frame is drawn without a background.
        NewRecord<PageBase>(hdr, {0, SIDE_NONE});
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_DESTROY: FreeRecord(hdr); break;
    case BK_MSG_BASE_FLAG:
    case BK_MSG_BASE_SIDE: {
        PageBase* base = Record<PageBase>(hdr);
        // Both messages differ just in the field they set, so they share the compare, the redraw
        // and the store.
        uint32_t& field = hdr->msgId == BK_MSG_BASE_FLAG ? base->flag : base->side;
        uint32_t value = (uint32_t)(uintptr_t)data;
        // Redraws on a real change only, so the derived pages can send the same value on each
        // refresh at no cost.
        if (field != value) FrameInvalidate(frameId);
        field = value;
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const PageBase& base = *Record<PageBase>(hdr);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1) || base.side == SIDE_NONE) break;
        // The order of the tests matters: book type 1 uses one art for both sides, then the right
        // side wins over the flag, and the flag counts just for the left page.
        unsigned art = BkContextGet()->bookType == 1 ? ART_TYPE1
                       : base.side                   ? ART_RIGHT
                       : base.flag                   ? ART_LEFT_FLAGGED
                                                     : ART_LEFT;
        float w, h;
        BkArtGetDims(&w, &h, art);
        HGrMaterial material = BkArtGetMaterial(art);
        // The extents are the share of the art that one page covers, so the art keeps its scale
        // when it is larger than the page.
        FrameAddMaterial(frameId, &build.client, material, {BK_PAGE_W / w, BK_SPREAD_H / h}, {0, 0}, 0, nullptr);
        HandleClose(material);
        break;
    }
    case FRAME_MSG_GET_PADDING: {
        const PageBase& base = *Record<PageBase>(hdr);
        *(MathRect*)result = BkContextGet()->bookType == 1 ? MathRect{8, 12, 16, 24}
                             : base.side                   ? MathRect{8, 20, 20, 24}
                                                           : MathRect{20, 12, 8, 24};
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BK_PAGE_W;
        measure.size[1] = BK_SPREAD_H;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned BkPageImageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameCreate(frameId, 0x380, 0, CtlImgProc, 0, nullptr);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
        break;
    case BK_MSG_PICTURE: {
        const PictureRequest& request = *(const PictureRequest*)data;
        // A shape that matches neither test keeps the size at zero, and then no texture is loaded.
        Vec2 size = {0, 0}, extent = {0, 0};
        if (request.shape == BK_PICTURE_SQUARE) size = {64, 64}, extent = {1, 1};
        // The extents are the used part of the texture: 240 / 0.9375 = 256 and 330 / 0.64453125 =
        // 512, so the portrait fills 240 by 330 of a 256 by 512 texture.
        if (request.shape == BK_PICTURE_PORTRAIT) size = {240, 330}, extent = {0.9375f, 0.64453125f};
        HGrMaterial material = nullptr;
        // A page without a picture file shows an empty frame.
        if (request.fileId && (size.x > 0)) {
            // The grey variant has load flags of its own just for files; a model's interface
            // texture is loaded the same way in both cases, and the colour change below applies to
            // either.
            HGrTexture texture = request.fromFile
                                     ? BkTextureLoad(request.fileId, request.grey ? TEXTURE_FLAGS_GREY : TEXTURE_FLAGS)
                                     : CompositeLoadUiTexture(request.fileId);
            if (request.grey) GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
            material = BkMaterialCreate(texture, TEXTURE_OP_FLAGS);
        }
        // Also called with a null material, so that the picture of the previous page is replaced
        // when the new page has none.
        CtlImgSetImage(FrameGetChild(frameId, 0), material, size, extent, {0, 0});
        // The plain HandleClose is not used here because material is null when there was nothing
        // to load.
        HandleCloseSafe(material);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameSetRect(FrameGetChild(frameId, 0), {0, 0}, {layout.width, layout.height});
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // The frame takes its size from the image inside, so it follows the shape of the last
        // request.
        Vec2 size = FrameGetPreferredSize(FrameGetChild(frameId, 0));
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Packs the arguments into a request on the stack; BkPageImageProc reads it while the message is
// being handled. fromFile is 0 for a model's interface texture.
void BkPageImageShow(FrameId picture, uint32_t fromFile, uint32_t fileId, unsigned shape, bool grey) {
    PictureRequest request = {fromFile, fileId, shape, grey};
    FrameSendMsg(picture, BK_MSG_PICTURE, &request, nullptr);
}

// Looks up the page and shows its square picture, greyed and at half opacity if it is not in the
// book. The page must have a definition, because pageDef is read without a test.
void BkPageImageUpdate(FrameId picture, unsigned pageIndex) {
    BkPageInfo info;
    BkGetPageInfo(pageIndex, &info);
    BkPageImageShow(picture, !(info.pageDef->flags & ITEM_PAGE_FLAG_MODEL_TEXTURE), info.pageDef->fileId,
                    BK_PICTURE_SQUARE, !info.collected);
    FrameSetOpacity(picture, info.collected ? 1.0f : 0.5f);
}

// Left half: the picture and the page's actions.
unsigned BkLeftPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = BkPageBaseProc; return 0;
    case FRAME_MSG_CREATED:
        FrameCreate(frameId, 0x40100, BK_LEFT_REMOVE, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_REMOVE), nullptr);
        FrameCreate(frameId, 0x40100, BK_LEFT_ACTION, UiCtlBtnProc, (uintptr_t)TextEncodeId(TEXT_ACTION), nullptr);
        FrameCreate(frameId, CHILD_STYLE, BK_LEFT_PICTURE, BkPageImageProc, 0, nullptr);
        Text(frameId, BK_LEFT_TITLE, CHILD_STYLE, TEXT_STYLE_TITLE);
        // Side 0 makes the base draw the left background; before this it draws none.
        FrameSendMsg(frameId, BK_MSG_BASE_SIDE, (void*)(uintptr_t)0, nullptr);
        break;
    case BK_MSG_SHOW_PAGE: {
        unsigned page = (unsigned)(uintptr_t)data;
        const BkContext* context = BkContextGet();
        BkPageInfo info;
        BkGetPageInfo(page, &info);
        CtlTextSetCodedText(FrameGetChild(frameId, BK_LEFT_TITLE), BkGetBookTitle());
        FrameId picture = FrameGetChild(frameId, BK_LEFT_PICTURE);
        // The picture needs a page that is in the book, has a definition and names a file. The
        // tests run in that order, so pageDef is checked before it is read.
        bool shown = info.collected && info.pageDef && info.pageDef->fileId;
        if (shown) {
            BkPageImageShow(picture, !(info.pageDef->flags & ITEM_PAGE_FLAG_MODEL_TEXTURE), info.pageDef->fileId,
                            info.pageDef->flags & ITEM_PAGE_FLAG_SQUARE ? BK_PICTURE_SQUARE : BK_PICTURE_PORTRAIT,
                            false);
        }
        FrameShow(picture, shown);
        // Without a picture the left page switches to its second background.
        FrameSendMsg(frameId, BK_MSG_BASE_FLAG, (void*)(uintptr_t)!shown, nullptr);
        // Taking a page out is offered just for pages that are in the book and are marked as
        // removable.
        FrameShow(FrameGetChild(frameId, BK_LEFT_REMOVE),
                  info.collected && info.pageDef && (info.pageDef->flags & ITEM_PAGE_FLAG_REMOVABLE));
        FrameId action = FrameGetChild(frameId, BK_LEFT_ACTION);
        // Bit 0x2 of the book's flags decides whether the action exists at all; the map then
        // decides whether it can be used, so outside an outpost the button is visible but
        // disabled.
        FrameShow(action, (context->bookFlags & 0x2) != 0);
        FrameEnable(action, MissionCliGetMap() == MISSION_MAP_OUTPOST);
        FrameInvalidateRect(frameId);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        // The base adds the background first and the corner follows it; returning the default
        // answer keeps the message's normal result.
        unsigned answer = FrameDefProc(hdr, data, result);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) BkArtAddCorner(frameId, true, build.client);
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        // Both requests go up without a page number, because this frame does not store which page
        // it shows.
        if (notify.childCode == BK_LEFT_REMOVE) FrameNotify(frameId, BK_NOTIFY_TAKE_PAGE, nullptr, nullptr);
        if (notify.childCode == BK_LEFT_ACTION) FrameNotify(frameId, BK_NOTIFY_ACTION, nullptr, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        Stack(FrameGetChild(frameId, BK_LEFT_TITLE), &margins);
        // The action button is placed first and gets the lowest place; the remove button goes
        // above it, or takes that place itself when the action is hidden.
        for (unsigned code : {BK_LEFT_ACTION, BK_LEFT_REMOVE}) {
            FrameId button = FrameGetChild(frameId, code);
            if (!FrameIsShown(button)) continue;
            FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH_EXACT, 100, 0};
            FrameSetMargins(button, BOTTOM | CENTER | STACK_V, &margins, &params);
        }
        FrameMarginsParams params = {};
        // Centred in what the title and the buttons have left, so it must be placed last.
        FrameSetMargins(FrameGetChild(frameId, BK_LEFT_PICTURE), CENTER, &margins, &params);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Right half: the title, page number and body of a present page; the invitation to insert a missing one.
unsigned BkRightPageProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = BkPageBaseProc; return 0;
    // The record is the page number, -1 until one is shown. The message then goes on to the base,
    // which makes a record of its own and asserts that its slot is empty, so the two procs do not
    // share a slot.
    case FRAME_MSG_CREATE: NewRecord<int>(hdr, -1); break;
    case FRAME_MSG_DESTROY: {
        // The default handling runs while this proc's record still exists; the record is freed
        // afterwards and the default answer returned.
        unsigned answer = FrameDefProc(hdr, data, result);
        FreeRecord(hdr);
        return answer;
    }
    case FRAME_MSG_CREATED: {
        FrameSendMsg(FrameCreate(frameId, CHILD_STYLE, BK_RIGHT_INSERT, BkPageBtnProc, 0, nullptr), BK_PAGE_BTN_MSG_ROW,
                     (void*)(uintptr_t)BK_PAGE_BTN_ROW_INSERT, nullptr);
        FrameId frame = FrameCreate(frameId, CHILD_STYLE, BK_RIGHT_FRAME, CtlImgProc, 0, nullptr);
        HGrMaterial material = BkArtGetMaterial(ART_PICTURE_FRAME);
        // The picture uses 101 by 103 pixels of a 128 by 128 texture.
        CtlImgSetImage(frame, material, {128, 128}, {101.0f / 128, 103.0f / 128}, {0, 0});
        HandleClose(material);
        // The body is a scrolling view with the text control inside it, so text and style go to
        // CtlViewGetContent(body), while scrolling and visibility go to body itself.
        FrameId body = FrameCreate(frameId, CHILD_STYLE | BK_VIEW_STYLE, BK_RIGHT_BODY, BkViewProc, 0, nullptr);
        CtlViewSetContent(body, 0, CtlTextMlProc, 0);
        FrameSetTextStyle(CtlViewGetContent(body), TEXT_STYLE_BODY);
        CtlTextSetCodedText(Text(frameId, BK_RIGHT_INSERT_TEXT, CHILD_STYLE, TEXT_STYLE_TITLE),
                            TextEncodeId(TEXT_INSERT));
        Text(frameId, BK_RIGHT_TITLE, CHILD_STYLE, TEXT_STYLE_TITLE);
        CtlTextSetCodedText(Text(frameId, BK_RIGHT_MISSING, CHILD_STYLE, TEXT_STYLE_TITLE), TextEncodeId(TEXT_MISSING));
        Text(frameId, BK_RIGHT_NUMBER, CHILD_STYLE, TEXT_STYLE_NUMBER);
        FrameSendMsg(frameId, BK_MSG_BASE_SIDE, (void*)(uintptr_t)1, nullptr);
        break;
    }
    case BK_MSG_SHOW_PAGE: {
        int* page = Record<int>(hdr);
        // Saved before the record is overwritten, as the scroll position below depends on whether
        // the page has changed. The initial -1 makes the first page count as a change.
        const int previous = *page;
        *page = (int)(uintptr_t)data;
        BkPageInfo info;
        BkGetPageInfo((unsigned)*page, &info);
        FrameId body = FrameGetChild(frameId, BK_RIGHT_BODY);
        if (info.text.body) {
            CtlTextMlSetCodedText(CtlViewGetContent(body), info.text.body);
            // Another page starts at its top; the same page refreshed keeps where the reader was.
            if (*page != previous) CtlViewSetVertScrollPos(body, 0);
        }
        ShowText(FrameGetChild(frameId, BK_RIGHT_NUMBER), TextEncode(TEXT_PAGE_NUMBER, 1, *page, 0));
        ShowText(FrameGetChild(frameId, BK_RIGHT_TITLE), BkGetPageTitle(info));
        bool missing = !info.collected;
        // The bags are searched just when the page is missing from the book.
        bool insertable = missing && BkFindPageItem((unsigned)*page);
        FrameShow(FrameGetChild(frameId, BK_RIGHT_INSERT), insertable);
        FrameShow(FrameGetChild(frameId, BK_RIGHT_INSERT_TEXT), insertable);
        // The notice and the empty frame appear for any missing page, the insert button and its
        // text just when a matching item is at hand.
        FrameShow(FrameGetChild(frameId, BK_RIGHT_MISSING), missing);
        FrameShow(FrameGetChild(frameId, BK_RIGHT_FRAME), missing);
        FrameShow(body, !missing && info.text.body);
        // Undoes what ShowText did above, so the title of a page that is not in the book stays
        // hidden. It has to come after that call.
        if (missing) FrameShow(FrameGetChild(frameId, BK_RIGHT_TITLE), false);
        FrameInvalidateRect(frameId);
        FrameSendMsg(frameId, BK_MSG_BASE_FLAG, (void*)(uintptr_t)missing, nullptr);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        unsigned answer = FrameDefProc(hdr, data, result);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The last page gets no corner, as there is nothing to turn to: with a count of 10, page 9
        // gives 9 + 1 = 10 and the corner is left out.
        if ((build.invalid & 1) && *Record<int>(hdr) + 1 != (int)BkContextGet()->bookDef.pageCount)
            BkArtAddCorner(frameId, false, build.client);
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK || notify.childCode != BK_RIGHT_INSERT) break;
        // The button knows no page, so the number comes from this frame's record.
        FrameNotify(frameId, BK_ENTRY_NOTIFY_INSERT, (void*)(uintptr_t)*Record<int>(hdr), nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        FrameSetMargins(FrameGetChild(frameId, BK_RIGHT_NUMBER), BOTTOM | CENTER, &margins, &params);
        // One sequence serves both states of the page, because Stack skips hidden children: a
        // present page has its title here, a missing one the frame, the notice and perhaps the
        // button.
        Stack(FrameGetChild(frameId, BK_RIGHT_TITLE), &margins);
        FrameMarginsInset(20, TOP, &margins);
        Stack(FrameGetChild(frameId, BK_RIGHT_FRAME), &margins);
        Stack(FrameGetChild(frameId, BK_RIGHT_MISSING), &margins);
        Stack(FrameGetChild(frameId, BK_RIGHT_INSERT), &margins);
        Stack(FrameGetChild(frameId, BK_RIGHT_INSERT_TEXT), &margins);
        FrameId body = FrameGetChild(frameId, BK_RIGHT_BODY);
        // Comes last because the body takes all the room that remains.
        if (FrameIsShown(body)) FrameSetMargins(body, FILL_H | FILL_V, &margins, &params);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// A column of the table of contents: one entry line per page of its range, or the book's header picture and text
// when the range is empty.
unsigned BkTocColumnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = BkPageBaseProc; return 0;
    case FRAME_MSG_CREATE: NewRecord<uint32_t>(hdr, SIDE_NONE); break; // the side, for the corner
    case FRAME_MSG_DESTROY: {
        unsigned answer = FrameDefProc(hdr, data, result);
        FreeRecord(hdr);
        return answer;
    }
    case FRAME_MSG_CREATED:
        FrameCreate(frameId, CHILD_STYLE, BK_TOC_HEADER, BkPageImageProc, 0, nullptr);
        Text(frameId, BK_TOC_TEXT, 0x24000 | CHILD_STYLE, TEXT_STYLE_TITLE);
        Text(frameId, BK_TOC_TITLE, CHILD_STYLE, TEXT_STYLE_NUMBER);
        break;
    case BK_MSG_SHOW_PAGE: {
        const BkTocRange& range = *(const BkTocRange*)data;
        // An empty range, with min equal to max, is allowed here and selects the header display.
        ASSERT_TEXT(range.min <= range.max, "tocDef.pageRange.min <= tocDef.pageRange.max");
        const BkContext* context = BkContextGet();
        bool empty = range.min == range.max;
        *Record<uint32_t>(hdr) = range.side;
        FrameSendMsg(frameId, BK_MSG_BASE_SIDE, (void*)(uintptr_t)range.side, nullptr);
        FrameId header = FrameGetChild(frameId, BK_TOC_HEADER);
        // A header file id of 0 means that the book has no header picture.
        bool headerShown = empty && context->headerFileId;
        if (headerShown) BkPageImageShow(header, 1, context->headerFileId, BK_PICTURE_PORTRAIT, false);
        FrameShow(header, headerShown);
        // Both a filled range and the id for no text give null, which hides the text.
        ShowText(FrameGetChild(frameId, BK_TOC_TEXT),
                 empty && context->textId != TEXT_NONE ? TextEncodeId(context->textId) : nullptr);
        CtlTextSetCodedText(FrameGetChild(frameId, BK_TOC_TITLE), BkGetBookTitle());
        // Clears the entries of the previous range. Entry codes run on without gaps, so the first
        // absent one ends the loop.
        for (unsigned code = BK_TOC_ENTRY; FrameId entry = FrameGetChild(frameId, code); ++code)
            FrameDestroy(entry);
        // The upper bound is left out: a range of 1 to 9 makes eight entries, with codes from
        // BK_TOC_ENTRY to BK_TOC_ENTRY + 7.
        for (unsigned page = range.min; page < range.max; ++page) {
            FrameId entry =
                FrameCreate(frameId, CHILD_STYLE, BK_TOC_ENTRY + page - range.min, BkTocEntryProc, 0, nullptr);
            FrameSendMsg(entry, BK_MSG_ENTRY_PAGE, (void*)(uintptr_t)page, nullptr);
        }
        FrameInvalidateRect(frameId);
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        unsigned answer = FrameDefProc(hdr, data, result);
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // The corner is drawn just on the right column; side 0 gets none.
        if ((build.invalid & 1) && *Record<uint32_t>(hdr) == 1) BkArtAddCorner(frameId, false, build.client);
        return answer;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Lets the entries' insert and go-to notifications pass up with their page, and leaves
        // ordinary ones and those of other children to the default handling.
        if (notify.childCode < BK_TOC_ENTRY || notify.notifyId < FRAME_NOTIFY_EX) break;
        FrameNotify(frameId, notify.notifyId, notify.data, nullptr);
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        Stack(FrameGetChild(frameId, BK_TOC_TITLE), &margins);
        // Leaves a gap of 16 below the book title before the first entry or the header picture.
        FrameMarginsInset(16, TOP, &margins);
        for (unsigned code = BK_TOC_ENTRY; FrameId entry = FrameGetChild(frameId, code); ++code)
            Stack(entry, &margins);
        FrameId header = FrameGetChild(frameId, BK_TOC_HEADER);
        if (FrameIsShown(header)) {
            FrameMarginsParams params = {};
            FrameSetMargins(header, CENTER | TOP | STACK_V, &margins, &params);
        }
        // Placed after the header picture, so the text stands below it, or moves up when there is
        // no picture.
        Stack(FrameGetChild(frameId, BK_TOC_TEXT), &margins);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// An entry line: the insert button of a missing page whose item is in the bags, the title that goes to the page
// and, outside model books, the page number.
unsigned BkTocEntryProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The entry's page, -1 until BK_MSG_ENTRY_PAGE sets it. Both clicks below send this
        // number, so the message must come before the entry is used.
        NewRecord<int>(hdr, -1);
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFF);
        FrameCreate(frameId, 0x40300, BK_ENTRY_BUTTON, BkPageBtnProc, 0, nullptr);
        FrameCreate(frameId, CHILD_STYLE, BK_ENTRY_TITLE, UiCtlBtnProc, 0, nullptr);
        // The dots are the same for all pages, so they are set once here; later just their
        // visibility and width change.
        CtlTextSetCodedText(Text(frameId, BK_ENTRY_DOTS, 0x80000, TEXT_STYLE_BODY), LeaderDots());
        Text(frameId, BK_ENTRY_NUMBER, CHILD_STYLE, TEXT_STYLE_BODY);
        break;
    case FRAME_MSG_DESTROY: FreeRecord(hdr); break;
    case BK_MSG_ENTRY_PAGE: {
        int* page = Record<int>(hdr);
        *page = (int)(uintptr_t)data;
        BkPageInfo info;
        BkGetPageInfo((unsigned)*page, &info);
        // Present: the present row, disabled; missing with its item in the bags: the insert row; else nothing drawn.
        FrameId button = FrameGetChild(frameId, BK_ENTRY_BUTTON);
        // The button can be used just when the page is not in the book and an item for it is in
        // the bags; bagItemId is 0 when there is none.
        bool insertable = !info.collected && info.bagItemId;
        unsigned row = info.collected                  ? BK_PAGE_BTN_ROW_PRESENT
                       : !insertable                   ? BK_PAGE_BTN_ROW_NONE
                       : BkContextGet()->bookType == 1 ? BK_PAGE_BTN_ROW_INSERT_MODEL
                                                       : BK_PAGE_BTN_ROW_INSERT;
        FrameSendMsg(button, BK_PAGE_BTN_MSG_ROW, (void*)(uintptr_t)row, nullptr);
        FrameSendMsg(button, BK_PAGE_BTN_MSG_STATE,
                     (void*)(uintptr_t)(info.collected ? 0u : (unsigned)BK_PAGE_BTN_FOLLOW), nullptr);
        FrameEnable(button, insertable);
        // The mouse flags change together with the enabled state, so a button that cannot insert
        // does not react to the mouse either.
        FrameSetMouseFlags(button, insertable ? 0x11 : 0, insertable ? 0 : 0xFFFFFFFF);
        // Model books list their pages without numbers or leader dots.
        FrameId number = FrameGetChild(frameId, BK_ENTRY_NUMBER);
        bool numbered = BkContextGet()->bookType != 1;
        ShowText(number, numbered ? TextEncode(TEXT_PAGE_NUMBER, 1, *page, 0) : nullptr);
        // A first setting only: the layout below shows or hides the dots again according to the
        // room left.
        FrameShow(FrameGetChild(frameId, BK_ENTRY_DOTS), numbered);
        const CodedString* title = BkGetPageTitle(info);
        FrameId titleButton = FrameGetChild(frameId, BK_ENTRY_TITLE);
        FrameShow(titleButton, title != nullptr);
        if (title) CtlBtnSetCodedText(titleButton, title);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        bool button = notify.childCode == BK_ENTRY_BUTTON, title = notify.childCode == BK_ENTRY_TITLE;
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK || !(button || title)) break;
        void* page = (void*)(uintptr_t)*Record<int>(hdr);
        // Both children report the same page; the child that was clicked decides whether the page
        // is to be inserted or opened.
        FrameNotify(frameId, button ? BK_ENTRY_NOTIFY_INSERT : BK_ENTRY_NOTIFY_GO_TO, page, nullptr);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 4, 0, 4}; return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        FrameMarginsParams params = {};
        // The button is placed at the left and the number at the right before the title, so the
        // space between margins.x0 and margins.x1 is in the end what the title has left for the
        // dots.
        FrameSetMargins(FrameGetChild(frameId, BK_ENTRY_BUTTON), LEFT | CENTER | STACK_H, &margins, &params);
        FrameMarginsInset(2, LEFT, &margins);
        FrameId number = FrameGetChild(frameId, BK_ENTRY_NUMBER);
        if (FrameIsShown(number)) FrameSetMargins(number, RIGHT | CENTER | STACK_H, &margins, &params);
        FrameId title = FrameGetChild(frameId, BK_ENTRY_TITLE);
        if (FrameIsShown(title)) FrameSetMargins(title, LEFT | CENTER | STACK_H, &margins, &params);
        // The dots fill what the title leaves, when there is room for them.
        FrameId dots = FrameGetChild(frameId, BK_ENTRY_DOTS);
        float textHeight = FrameGetTextHeight(frameId);
        // The dots need more than two text heights: with a height of 14, a gap of 28 is still too
        // narrow and 29 is enough. Model books hide the number, so they get no dots.
        bool room = FrameIsShown(number) && margins.x1 - margins.x0 > 2 * textHeight;
        FrameShow(dots, room);
        if (room) {
            // Keeps the first dot half a text height away from the end of the title.
            FrameMarginsInset(textHeight / 2, LEFT, &margins);
            FrameSetMargins(dots, FILL_H | CENTER, &margins, &params);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.width;
        // Two text heights plus the 4 above and 4 below from the padding: a text height of 14
        // gives 36.
        measure.size[1] = 2 * FrameGetTextHeight(frameId) + 8;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
