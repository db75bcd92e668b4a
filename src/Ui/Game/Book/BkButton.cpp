// The book's image buttons: the corner buttons (closing the book, going to the table of contents) and the small
// page button of page lists, drawn from their art in three states: normal, under the mouse, pushed or disabled;
// and the cursor of a drag out of the book.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/Book/BkLocal.h"

namespace {

// Draws the book's buttons and scroll bars by building on the stock controls and replacing their
// pictures. Each drawing class loads its image list once when the class is set up, shares it among
// its frames and closes it when the class ends. While drawing, a button turns its enabled, pushed
// and mouse-over state into an image index. The view class brings in the scroll bar by naming it
// as its scroll class.
constexpr unsigned CORNER_CLOSE_STYLE = 0x1000000;
constexpr uint32_t ART_CLOSE = 329767, ART_CONTENTS = 332772;
constexpr uint32_t TEXTURE_OP = 7, TEXTURE_OP_FLAGS = 0x12;
// Three images of 36 texels take 108 of the texture's 128 in height.
constexpr unsigned CORNER_IMAGES = 3;
constexpr float CORNER_W = 64, CORNER_H = 36;

constexpr uint32_t ART_PAGE_BUTTONS = 329741;
constexpr uint32_t CURSOR_ACCEPTED = 9075, CURSOR_REFUSED = 8957, CURSOR_REFUSAL_SIGN = 89820;
// Five rows of three states. The 256 by 64 texture has room for 16 cells of 32 by 32, of which 15
// are used.
constexpr unsigned PAGE_BUTTON_IMAGES = 15, PAGE_BUTTON_STATES = 3;
constexpr float PAGE_BUTTON_SIZE = 22;

constexpr uint32_t ART_SCROLL_BUTTONS = 329770, ART_SCROLL_TRACK = 329771, ART_SCROLL_THUMB = 329772;
constexpr unsigned SCROLL_BUTTON_IMAGES = 4;
constexpr unsigned SCROLL_ART = 16; // texels and units

// Null until the class of the frames using them is initialised and again after it ends; the
// asserts at initialisation depend on that.
HFrameImageList s_imgListClose, s_imgListToc, s_imgList, s_btnImage;

// The state is either a fixed image within the row or BK_PAGE_BTN_FOLLOW, which lets the image
// follow the mouse and the enabled state.
struct PageButton {
    unsigned state;
    unsigned row;
};

HFrameImageList CornerList(uint32_t art) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, TEXTURE_OP_FLAGS, {64, 36}, {64, 128}, path,
                                       CORNER_IMAGES);
}

} // namespace

// A refusal sets both an art cursor and a cursor file on the source frame, an acceptance just the
// art cursor.
void BkDragFeedback(FrameId source, unsigned accept) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(accept ? CURSOR_ACCEPTED : CURSOR_REFUSED, path);
    FrameSetCursorArt(source, path, 0, 0);
    if (accept) return;
    FileIdToPath(CURSOR_REFUSAL_SIGN, path);
    FrameSetCursorFile(source, path);
}

// Rows follow one another in steps of three images: a pushed button in row 2 that follows its
// state gives 2 + 2 * 3 = 8, and fixed state 1 in row 4 gives 13. Rows from 5 up to where the
// product would wrap give 15 or more, which BkPageBtnProc does not draw.
unsigned BkPageBtnImage(unsigned state, unsigned row, bool disabled, bool pushed, bool mouseOver) {
    unsigned index = state == BK_PAGE_BTN_FOLLOW ? BkCornerBtnImage(disabled, pushed, mouseOver) : state;
    return index + row * PAGE_BUTTON_STATES;
}

// Disabled and pushed share image 2 and win over the mouse, so a disabled button does not light up
// under it.
unsigned BkCornerBtnImage(bool disabled, bool pushed, bool mouseOver) {
    return disabled || pushed ? 2 : mouseOver ? 1 : 0;
}

unsigned BkCornerBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; return 0;
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_imgListClose);
        ASSERT(!s_imgListToc);
        s_imgListClose = CornerList(ART_CLOSE);
        s_imgListToc = CornerList(ART_CONTENTS);
        break;
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_imgListClose);
        HandleCloseSafe(s_imgListToc);
        s_imgListClose = s_imgListToc = nullptr;
        break;
    // Answered here so that the stock button adds neither its own content nor its padding to the
    // art.
    case FRAME_MSG_BUILD_CONTENT:
    case FRAME_MSG_GET_PADDING: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) return 0;
        // A single class serves both corners; the style given at creation chooses the art, and a
        // button without the close style shows the contents picture.
        HFrameImageList list = FrameTestStyles(frameId, CORNER_CLOSE_STYLE) ? s_imgListClose : s_imgListToc;
        unsigned image =
            BkCornerBtnImage(!FrameIsEnabled(frameId), CtlBtnGetPushed(frameId), FrameIsMouseOver(frameId));
        FrameAddImage(frameId, &build.client, list, image, 0, nullptr);
        return 0;
    }
    case FRAME_MSG_ENABLE:
    // Both events change which image is right, so the button is redrawn before the message goes on
    // to the default procedure.
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = CORNER_W;
        measure.size[1] = CORNER_H;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}

// Replaces the art of the stock scroll bar and leaves its behaviour to CtlScrollProc. Elements not
// handled in the inner switch fall through to the default procedure.
unsigned BkScrollProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlScrollProc; return 0;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_btnImage);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_SCROLL_BUTTONS, path);
        s_btnImage = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, TEXTURE_OP_FLAGS,
                                                 {SCROLL_ART, SCROLL_ART}, {64, 16}, path, SCROLL_BUTTON_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_btnImage);
        s_btnImage = nullptr;
        break;
    // Reports the arrow and track size, which has to agree with the 16 by 16 art drawn below.
    case CTL_SCROLL_MSG_ART: *(CtlScrollArt*)result = {(float)SCROLL_ART, (float)SCROLL_ART}; return 0;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        // Starts at 0 so that the comparisons below have a defined value if the message is not
        // answered.
        unsigned pressed = 0;
        FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &pressed);
        HGrModel* out = (HGrModel*)build.data;
        char16_t path[FILE_ID_PATH_CHARS];
        switch (build.element) {
        case CTL_SCROLL_FORWARD_ARROW:
            // The list holds back, forward, back pressed and forward pressed in that order, so a
            // pressed arrow is two images after its normal one.
            FrameAddImage(frameId, &build.rect, s_btnImage, pressed == CTL_SCROLL_FORWARD_ARROW ? 3 : 1, build.layer,
                          out);
            return 0;
        case CTL_SCROLL_BACK_ARROW:
            FrameAddImage(frameId, &build.rect, s_btnImage, pressed == CTL_SCROLL_BACK_ARROW ? 2 : 0, build.layer, out);
            return 0;
        case CTL_SCROLL_TRACK_FORWARD:
            FileIdToPath(ART_SCROLL_TRACK, path);
            FrameAddArt(frameId, &build.rect, path, {SCROLL_ART, SCROLL_ART}, {0, 0}, {SCROLL_ART, SCROLL_ART},
                        TEXTURE_OP, 0, build.layer, out);
            return 0;
        // This element gets the thumb's art, drawn with a border call, while the track's art goes
        // to CTL_SCROLL_TRACK_FORWARD.
        case CTL_SCROLL_TRACK_BACK:
            FileIdToPath(ART_SCROLL_THUMB, path);
            FrameAddArtBorder(frameId, &build.rect, path, {SCROLL_ART, SCROLL_ART}, TEXTURE_OP, 0, build.layer, out);
            return 0;
        }
        break;
    }
    }
    return FrameDefProc(hdr, data, result);
}

unsigned BkViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlViewProc; return 0;
    case CTL_VIEW_MSG_GET_SCROLL_CLASS: *(FrameProc*)result = BkScrollProc; return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Each button owns a small PageButton record from creation to destruction, and two messages set
// its state and row. Drawing combines them with the live button state through BkPageBtnImage.
unsigned BkPageBtnProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; return 0;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_imgList);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_PAGE_BUTTONS, path);
        s_imgList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TEXTURE_OP, TEXTURE_OP_FLAGS, {32, 32}, {256, 64},
                                                path, PAGE_BUTTON_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_imgList);
        s_imgList = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param);
        PageButton* button = (PageButton*)ALLOC(sizeof(PageButton));
        *button = {BK_PAGE_BTN_FOLLOW, BK_PAGE_BTN_ROW_NONE};
        *hdr->param = button;
        break;
    }
    case FRAME_MSG_DESTROY:
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case BK_PAGE_BTN_MSG_STATE:
    case BK_PAGE_BTN_MSG_ROW: {
        ASSERT(*hdr->param);
        PageButton& button = *(PageButton*)*hdr->param;
        (hdr->msgId == BK_PAGE_BTN_MSG_STATE ? button.state : button.row) = (unsigned)(uintptr_t)data;
        FrameInvalidate(frameId);
        return 0;
    }
    case FRAME_MSG_BUILD_CONTENT:
    case FRAME_MSG_GET_PADDING: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        ASSERT(*hdr->param);
        const PageButton& button = *(const PageButton*)*hdr->param;
        unsigned image = BkPageBtnImage(button.state, button.row, !FrameIsEnabled(frameId), CtlBtnGetPushed(frameId),
                                        FrameIsMouseOver(frameId));
        // Row BK_PAGE_BTN_ROW_NONE draws nothing.
        if (!(build.invalid & 1) || image >= PAGE_BUTTON_IMAGES) return 0;
        const MathRect& c = build.client;
        // The picture is larger than the button: at the measured 22 units it covers 22 + 5 + 6 =
        // 33, while layout and measuring keep to the smaller size.
        MathRect rect = {c.x0 - 5, c.y0 - 5, c.x1 + 6, c.y1 + 6};
        FrameAddImage(frameId, &rect, s_imgList, image, 0, nullptr);
        return 0;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(frameId); break;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = measure.size[1] = PAGE_BUTTON_SIZE;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
