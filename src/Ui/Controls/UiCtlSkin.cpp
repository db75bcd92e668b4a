/*
 * Draws the game's look for buttons, lists, sliders, scroll bars, pages, labels and separators by
 * answering the frame messages a control sends. A proc names its engine control as base on the
 * class-create message, answers the art, padding, metrics and text messages it cares about with
 * return 0, and lets the others break out to FrameDefProc. Drawing goes through a few helpers that
 * turn a numeric art id into a path and add it on a layer. State is small: the image lists in
 * s_art, which live from a class's init message to its term message, and the fit mode kept in the
 * image control's param slot.
 */
#include "Ui/Controls/UiCtlSkin.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Controls/UiCtlSkinLocal.h"

using namespace IUiCtlSkin;

namespace {

// Layer numbers double as bit positions in the invalid mask of a build message: layer 9 is rebuilt
// when bit 0x200 is set. A proc that draws on a layer must test that same layer's bit.
constexpr unsigned LAYER_BACK = 0;
constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned LAYER_BORDER = 9;
// Alpha 0x80 of 0xFF, about half, with the three colour bytes left at full so the art keeps its
// own colours.
constexpr uint32_t COLOR_HALF = 0x80FFFFFF;

// One set of image lists serves all controls of a class, so creation and release belong to the
// class messages and not to a single frame.
struct SharedArt {
    HFrameImageList scrollVert, scrollHorz, bullets;
};
SharedArt s_art;

// Text of a skinned control in its state's colour.
void SkinText(FrameId frameId, const FrameTextMsg& text, unsigned layoutBits, unsigned fontBits, uint32_t color) {
    // The skin's bits are added to those the control asked for; a skin can switch a layout or font
    // flag on here but cannot take one away.
    FrameAddText(frameId, text.text, text.length, &text.rect, text.layoutFlags | layoutBits, FRAME_TEXT_STYLE_DEFAULT,
                 text.fontFlags | fontBits, color, text.params, text.models, LAYER_TEXT);
}

// The colour is chosen at the time of the call, so a control using it has to be redrawn when its
// enabled state changes.
uint32_t EnabledColor(FrameId frameId, uint32_t normal) {
    return FrameIsEnabled(frameId) ? normal : UI_CTL_COLOR_DISABLED;
}

// Picks one art by the class flags and adds it only if its layer is being rebuilt. The model
// handle is asked for so that the half-opacity colour can be set on it, and is closed here
// afterwards.
void BorderLayers(const FrameMsgHdr& hdr, const FrameMsgBuildLayers& build) {
    unsigned flags = hdr.classFlags;
    HGrModel model = nullptr;
    if (flags & UI_CTL_BORDER_FRAME) {
        if (!(build.invalid & 1u << LAYER_BORDER)) return;
        AddBorder(hdr.frameId, build.frame, 144524, {32, 32}, 7, LAYER_BORDER, &model);
    } else {
        if (!(build.invalid & 1u << LAYER_BACK)) return;
        // The first matching flag wins, in the order 8, 2, 4, 10: flags 0x0A give art 156340, not
        // 134696. With none of them set the art is 134698.
        uint32_t art = flags & UI_CTL_BORDER_BACK_8    ? 156340
                       : flags & UI_CTL_BORDER_BACK_2  ? 134696
                       : flags & UI_CTL_BORDER_BACK_4  ? 134697
                       : flags & UI_CTL_BORDER_BACK_10 ? 191395
                                                       : 134698;
        AddBorder(hdr.frameId, build.frame, art, {32, 32}, flags & UI_CTL_BORDER_BACK_8 ? 4 : 7, LAYER_BACK, &model);
    }
    // The handle stays null when no model was made, and there is then nothing to colour or close.
    if (!model) return;
    if (flags & UI_CTL_BORDER_HALF) GrModelSetColor(model, &COLOR_HALF);
    HandleClose(model);
}

// Builds the line as if it were horizontal, whatever its style, and turns the finished model for
// the vertical style. Thin and wide art thus need no vertical versions.
void SeparatorLayers(const FrameMsgHdr& hdr, const FrameMsgBuildLayers& build) {
    if (!(build.invalid & 1u << LAYER_BACK)) return;
    FrameId frameId = hdr.frameId;
    bool vertical = hdr.style & UI_CTL_SEPARATOR_VERT;
    // For a client corner at (10, 20), 4 wide and 100 high, the vertical style lays the line out
    // as (10, 20)-(110, 24): length along x, thickness along y.
    MathRect rect = build.client;
    // A vertical line is drawn lying and turned a quarter round about its corner.
    if (vertical) rect = {rect.x0, rect.y0, rect.x0 + build.height, rect.y0 + build.width};
    HGrModel model = nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    if (hdr.style & UI_CTL_SEPARATOR_WIDE) {
        // The wide line runs past both ends of the client area, by 7 and 8 units. This is done
        // before the turn, so for a vertical line it lengthens the y direction: 10 to 110 becomes
        // 3 to 118, which lands on y 13 to 128 in the example above.
        rect.x0 -= 7;
        rect.x1 += 8;
        static const float margins[4] = {5, 0, 5, 0};
        FileIdToPath(294789, path);
        FrameAddArtTiled(frameId, &rect, margins, path, {32, 16}, 7, 0, LAYER_BACK, &model);
    } else {
        FileIdToPath(hdr.style & UI_CTL_SEPARATOR_THIN_2 ? 329728 : 143760, path);
        // Only the first row of the 32 x 4 art is used, stretched over the line's thickness.
        FrameAddArt(frameId, &rect, path, {32, 4}, {0, 0}, {32, 1}, 7, 0, LAYER_BACK, &model);
    }
    if (!model) return;
    if (vertical) {
        // (x, y) -> (x0 + width - (y - y0), y0 + (x - x0)): the lying line stands in the frame's rectangle.
        float x0 = build.client.x0, y0 = build.client.y0;
        // The fourth column is the translation. With the client at (10, 20), 4 wide and 100 high,
        // (10, 20) goes to (14, 20) and (110, 24) goes to (10, 120), so the line fills (10,
        // 20)-(14, 120).
        const float rows[3][4] = {{0, -1, 0, x0 + build.width + y0}, {1, 0, 0, y0 - x0}, {0, 0, 1, 0}};
        // The world matrix is shared state. It is reset first so that the quarter turn is not
        // combined with whatever was left there, and it must be complete before the model's
        // transform is set from it.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
        GrModelSetTransform(model, 0);
    }
    HandleClose(model);
}

// Space is given across the line, in units of one screen pixel. The wide test comes first, so a
// wide vertical separator gets no padding either.
MathRect SeparatorPadding(unsigned style) {
    float u = FrameGetPixelSize();
    if (style & UI_CTL_SEPARATOR_WIDE) return {0, 0, 0, 0};
    if (style & UI_CTL_SEPARATOR_VERT) return {3 * u, 0, 3 * u, 0};
    return {0, 3 * u, 0, 4 * u};
}

// Each art is a 64 x 16 strip of four 16 x 16 images. ScrollContent relies on their order: 0 back,
// 1 forward, 2 back pressed, 3 forward pressed.
void ScrollArtCreate() {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(134723, path);
    s_art.scrollVert = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {16, 16}, {64, 16}, path, 4);
    FileIdToPath(134724, path);
    s_art.scrollHorz = FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {16, 16}, {64, 16}, path, 4);
}

// Accepts an empty slot. Clearing the slot matters as much as closing it: a second release does
// nothing, and the bullet class can be set up again without tripping its check for a leftover
// list.
void Release(HFrameImageList* list) {
    if (*list) HandleClose(*list);
    *list = nullptr;
}

// Returns true when it has drawn the element, and false to leave the element to the base control.
bool ScrollContent(const FrameMsgHdr& hdr, const FrameMsgBuildContent& build) {
    FrameId frameId = hdr.frameId;
    bool horz = hdr.style & CTL_SCROLL_STYLE_HORZ;
    // Preset to 0 so that the comparisons below have a defined value if the message is left
    // unanswered.
    unsigned pressed = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &pressed);
    // The build message's data is where the asker wants the model handle, so it is passed straight
    // through and not closed here.
    HGrModel* out = (HGrModel*)build.data;
    HFrameImageList arrows = horz ? s_art.scrollHorz : s_art.scrollVert;
    switch (build.element) {
    case CTL_SCROLL_FORWARD_ARROW:
        FrameAddImage(frameId, &build.rect, arrows, pressed == CTL_SCROLL_FORWARD_ARROW ? 3 : 1, build.layer, out);
        return true;
    case CTL_SCROLL_BACK_ARROW:
        FrameAddImage(frameId, &build.rect, arrows, pressed == CTL_SCROLL_BACK_ARROW ? 2 : 0, build.layer, out);
        return true;
    // The two track parts differ in kind: this one is a single stretched image, the other a
    // nine-part border, so their arts cannot be swapped without changing the call.
    case CTL_SCROLL_TRACK_FORWARD: {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(horz ? 134726 : 134725, path);
        FrameAddArt(frameId, &build.rect, path, {16, 16}, {0, 0}, {16, 16}, 7, 0, build.layer, out);
        return true;
    }
    case CTL_SCROLL_TRACK_BACK:
        AddBorder(frameId, build.rect, horz ? 134728 : 134727, {16, 16}, 7, build.layer, out);
        return true;
    }
    return false;
}

// Handles element 0 and leaves the others to the base.
bool DropListContent(FrameId frameId, const FrameMsgBuildContent& build) {
    if (build.element != 0) return false;
    // An open list is recognised by the existence of its child frame. That test comes before the
    // enabled one, so a box with its list open shows the open art even while disabled.
    uint32_t art = FrameGetChild(frameId, CTL_DROPLIST_CHILD_LIST) ? 134715 : FrameIsEnabled(frameId) ? 134713 : 300838;
    AddBorder(frameId, build.rect, art, {128, 32}, 7, LAYER_BACK, (HGrModel*)build.data);
    if (FrameIsMouseOver(frameId)) AddHighlight(frameId, build.rect, 3, build.layer);
    return true;
}

// Draws the image list's current image by the fit mode. The mode is read from the param slot,
// where the create message stored the number itself and not a pointer to it.
void ImageFitLayers(const FrameMsgHdr& hdr, const FrameMsgBuildLayers& build) {
    constexpr unsigned LAYER_IMAGE = 5;
    if (!(build.invalid & 1u << LAYER_IMAGE)) return;
    HFrameImageList list = nullptr;
    unsigned index = 0;
    CtlImageListGetImage(hdr.frameId, &list, &index);
    // From here on the list is a handle to be closed, so the missing-image case below skips the
    // drawing but still reaches HandleClose.
    if (!list) return;
    if (index != 0xFFFFFFFF) {
        Vec2 image = FrameImageListGetImageDims(list);
        MathRect rect = {0, 0, build.width, build.height};
        uint8_t mode = (uint8_t)(uintptr_t)*hdr.param;
        // Mode 1 keeps the whole frame as its rectangle. An image with a zero dimension does too,
        // which also keeps the divisions below away from zero.
        if (mode != 1 && image.x > 0 && image.y > 0) {
            float scale = 1;
            // Shrinks but never enlarges: a 200 x 100 image in a 100 x 100 frame gets min(0.5, 1)
            // = 0.5 and is drawn 100 x 50, starting at y 25.
            if (mode == 3) scale = std::min(std::min(build.width / image.x, build.height / image.y), 1.0f);
            // Enlarges but never shrinks: a 64 x 32 image in a 128 x 128 frame gets max(2, 4) = 4
            // and is drawn 256 x 128, starting at x -64, so it overhangs the sides equally.
            if (mode == 2) scale = std::max(std::max(build.width / image.x, build.height / image.y), 1.0f);
            float w = image.x * scale, h = image.y * scale;
            float x = (build.width - w) / 2, y = (build.height - h) / 2;
            rect = {x, y, x + w, y + h};
        }
        FrameAddImage(hdr.frameId, &rect, list, index, LAYER_IMAGE, nullptr);
    }
    HandleClose(list);
}

} // namespace

// These records tie the skins together: they carry the procs for the popup, the list's scroll bar,
// and the page's body and tabs, so a window that creates the outer control need not name the skins
// of its parts.
const CtlDropListMetrics g_uiCtlDropListMetrics = {UiCtlDropListPopupProc, 4.0f, -4.0f, 5.0f, -5.0f};
const CtlListMetrics g_uiCtlListMetrics = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
const CtlPageSkin g_uiCtlPageSkin = {UiCtlPageBodyProc, UiCtlPageTabProc, 8.0f, 0.0f, -2.0f, 26.0f, 0.0f};

// A caller that passes a non-null out receives the model handle and has to close it or hand it on,
// as BorderLayers and the content builders do.
void IUiCtlSkin::AddBorder(FrameId frameId, const MathRect& rect, uint32_t art, ImgDims dims, uint32_t texOp,
                           unsigned layer, HGrModel* out) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    FrameAddArtBorder(frameId, &rect, path, dims, texOp, 0, layer, out);
}

// Shrinks the rectangle by the inset on all four sides: (10, 10)-(110, 34) with inset 3 becomes
// (13, 13)-(107, 31). The rectangle must be larger than twice the inset, or its edges cross.
void IUiCtlSkin::AddHighlight(FrameId frameId, const MathRect& rect, float inset, unsigned layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(134700, path);
    MathRect inner = {rect.x0 + inset, rect.y0 + inset, rect.x1 - inset, rect.y1 - inset};
    FrameAddArt(frameId, &inner, path, {32, 32}, {0, 0}, {32, 32}, 14, 0x100000, layer, nullptr);
}

unsigned UiCtlBorderProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: BorderLayers(hdr, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_GET_PADDING:
        // The frame style draws a border and no background, and keeps the default padding.
        if (hdr.classFlags & UI_CTL_BORDER_FRAME) break;
        *(MathRect*)result = hdr.classFlags & UI_CTL_BORDER_BACK_8 ? MathRect{4, 9, 4, 10} : MathRect{6, 4, 6, 4};
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlSeparatorProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF); break;
    case FRAME_MSG_BUILD_LAYERS: SeparatorLayers(hdr, *(const FrameMsgBuildLayers*)data); break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = SeparatorPadding(hdr.style); return 0;
    // Fixes the thickness alone: size[0] for a vertical line, size[1] for a horizontal one. The
    // length is left as the caller set it.
    case FRAME_MSG_MEASURE: {
        float u = FrameGetPixelSize();
        float thickness = hdr.style & UI_CTL_SEPARATOR_WIDE ? 12 * u : u;
        float* size = ((const FrameMsgMeasure*)data)->size;
        size[hdr.style & UI_CTL_SEPARATOR_VERT ? 0 : 1] = thickness;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlLabelProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_CREATE: FrameSetTextStyle(hdr.frameId, 8); break;
    // This breaks out and does not return, so the base still sees the message after the record is
    // filled. With the half-line style and a text height of 20, the padding is 10 on each side
    // along y.
    case FRAME_MSG_GET_PADDING: {
        float half = hdr.style & UI_CTL_LABEL_STYLE_HALF_LINE ? FrameGetTextHeight(hdr.frameId) / 2 : 0;
        *(MathRect*)result = {0, half, 0, half};
        break;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlTitleTextProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextProc; break;
    case FRAME_MSG_CREATE: FrameSetTextStyle(hdr.frameId, 8); break;
    case FRAME_MSG_CREATED: {
        CtlSendValue89(hdr.frameId, 16);
        const uint32_t white = 0xFFFFFFFF;
        // The control is asked through its own message, so the colour goes through the same path a
        // window would use to change it.
        FrameSendMsg(hdr.frameId, CTL_TEXT_MSG_SET_COLOR, (void*)&white, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {12, 8, 12, 8}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlBulletProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlImageListProc; break;
    case FRAME_MSG_CLASS_INIT: {
        // The list must not exist yet: init and term have to come in pairs, or the earlier handle
        // would be overwritten and lost.
        if (s_art.bullets) FATAL("!s_bulletImageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(108147, path);
        s_art.bullets = FrameImageListCreateFromArt(GR_FORMAT_ARGB4444, 7, 18, {13, 13}, {32, 16}, path, 2);
        break;
    }
    case FRAME_MSG_CLASS_TERM: Release(&s_art.bullets); break;
    case FRAME_MSG_CREATED: {
        // Needs the list made at class init. Image 0 is the one SET_ON picks for a non-null data,
        // so a new bullet starts in the on state.
        CtlImageListImage image = {s_art.bullets, 0};
        FrameSendMsg(hdr.frameId, CTL_IMAGE_LIST_MSG_SET_IMAGE, &image, nullptr);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 2, 0}; return 0;
    case FRAME_MSG_MEASURE: {
        float* size = ((const FrameMsgMeasure*)data)->size;
        // A fixed 10 x 10, smaller than the 13 x 13 images, so the size does not follow the art.
        size[0] = size[1] = 10;
        return 0;
    }
    case UI_CTL_BULLET_MSG_SET_ON:
        // The data pointer serves as a plain boolean and is not read through: non-null selects
        // image 0, null image 1.
        FrameSendMsg(hdr.frameId, CTL_IMAGE_LIST_MSG_SET_INDEX, (void*)(uintptr_t)(data ? 0 : 1), nullptr);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlSliderProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlSliderProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        bool enabled = FrameIsEnabled(hdr.frameId);
        if (build.element == CTL_SLIDER_TRACK) {
            AddBorder(hdr.frameId, build.rect, enabled ? 134729 : 205451, {32, 16}, 7, build.layer,
                      (HGrModel*)build.data);
            return 0;
        }
        if (build.element == CTL_SLIDER_THUMB) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(enabled ? 134730 : 205452, path);
            FrameAddArt(hdr.frameId, &build.rect, path, {32, 32}, {0, 0}, {32, 32}, 7, 0, build.layer,
                        (HGrModel*)build.data);
            return 0;
        }
        break;
    }
    // Track and thumb choose their art by the enabled state while building, so a change has to
    // force a rebuild.
    case FRAME_MSG_ENABLE: FrameInvalidate(hdr.frameId); break;
    case CTL_SLIDER_MSG_METRICS: *(CtlSliderMetrics*)result = {16, 32, 32}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlScrollProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlScrollProc; break;
    // The arrows drawn by ScrollContent come from these lists, so they must be made before the
    // first scroll bar builds its content.
    case FRAME_MSG_CLASS_INIT: ScrollArtCreate(); break;
    case FRAME_MSG_CLASS_TERM:
        Release(&s_art.scrollVert);
        Release(&s_art.scrollHorz);
        break;
    case FRAME_MSG_BUILD_CONTENT:
        if (ScrollContent(hdr, *(const FrameMsgBuildContent*)data)) return 0;
        break;
    case CTL_SCROLL_MSG_ART: *(CtlScrollArt*)result = {16, 16}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlDropListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlDropListProc; break;
    case FRAME_MSG_BUILD_CONTENT:
        if (DropListContent(frameId, *(const FrameMsgBuildContent*)data)) return 0;
        break;
    // Art, highlight and text colour depend on these two states and are read only while building,
    // hence the invalidation.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_OVER: FrameInvalidate(frameId); break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {14, 9, 36, 11}; return 0;
    // The numbers 36, 9 and 11 repeat the padding above and must change with it. A box of 200 x 40
    // gives x = 200 - 30.6 = 169.4, inside the 36 units kept free at the right, and y = (40 - 20)
    // / 2 = 10. Without a result record the base handles the message.
    case FRAME_MSG_GAMEPAD_LANDING: {
        if (!result) break;
        Vec2 size = {};
        FrameGetRect(frameId, nullptr, &size, nullptr, nullptr);
        FrameGamepadLanding& landing = *(FrameGamepadLanding*)result;
        landing.x = size.x - 0.85f * 36;
        landing.y = (size.y - 9 - 11) / 2;
        return 0;
    }
    case CTL_DROPLIST_MSG_GET_METRICS: *(CtlDropListMetrics*)result = g_uiCtlDropListMetrics; return 0;
    case CTL_DROPLIST_MSG_TEXT:
        SkinText(frameId, *(const FrameTextMsg*)data, 0x10, 0x10, EnabledColor(frameId, 0xFFFFFFFF));
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlDropListPopupProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    // The base is the skinned list, not the engine's, so text colours, metrics and the selection
    // art come from UiCtlListProc, and this proc adds just the background and padding.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlListProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != 0) break;
        AddBorder(hdr.frameId, build.rect, 134714, {32, 32}, 7, build.layer, (HGrModel*)build.data);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {4, 4, 4, 2}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlListProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlListProc; break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element != CTL_LIST_SELECTION_ELEMENT) break;
        const MathRect& r = build.rect;
        // The selection reaches past the row unevenly: (10, 20)-(110, 36) becomes (7, 19)-(115,
        // 37). It goes on layer 4, between the background's 0 and the text's 6, whatever layer the
        // message names.
        MathRect around = {r.x0 - 3, r.y0 - 1, r.x1 + 5, r.y1 + 1};
        UiArtDrawHighlight(frameId, &around, true, false, 4, (HGrModel*)build.data);
        return 0;
    }
    case CTL_LIST_MSG_GET_METRICS: *(CtlListMetrics*)result = g_uiCtlListMetrics; return 0;
    // The three text messages share layout and font bits and differ in colour alone, so a change
    // to the font bit belongs in all three.
    case CTL_LIST_MSG_TEXT: SkinText(frameId, *(const FrameTextMsg*)data, 0, 0x10, UI_CTL_COLOR_TEXT); return 0;
    case CTL_LIST_MSG_TEXT_DIM: SkinText(frameId, *(const FrameTextMsg*)data, 0, 0x10, UI_CTL_COLOR_DISABLED); return 0;
    case CTL_LIST_MSG_TEXT_SELECTED:
        SkinText(frameId, *(const FrameTextMsg*)data, 0, 0x10, UI_CTL_COLOR_SELECTED);
        return 0;
    }
    return FrameDefProc(header, data, result);
}

// Shared body for selectable-text skins. The caller's prefixBits are extra layout bits for the
// prefix part only; the main text never sees them.
unsigned IUiCtlSkin::TextSelectable(const FrameMsgHdr* header, void* data, void* result, unsigned prefixBits) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlTextSelectableProc; break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {1, 0, 1, 2}; return 0;
    case CTL_TEXT_SELECTABLE_MSG_TEXT:
    case CTL_TEXT_SELECTABLE_MSG_PREFIX: {
        // Disabled outranks selected: a selected item that is disabled is drawn in the disabled
        // colour, though its highlight below still shows it as selected.
        uint32_t color = !FrameIsEnabled(frameId)               ? UI_CTL_COLOR_DISABLED
                         : CtlTextSelectableIsSelected(frameId) ? UI_CTL_COLOR_SELECTED
                                                                : UI_CTL_COLOR_TEXT;
        bool prefix = hdr.msgId == CTL_TEXT_SELECTABLE_MSG_PREFIX;
        // The prefix also gets font bit 0x1 on top of the 0x10 that both parts share.
        SkinText(frameId, *(const FrameTextMsg*)data, 0x10 | (prefix ? prefixBits : 0), prefix ? 0x11 : 0x10, color);
        return 0;
    }
    case CTL_TEXT_SELECTABLE_MSG_HIGHLIGHT: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        // Bit 0x20 is layer 5, the layer passed to the highlight call below; the two must be
        // changed together.
        if (!(build.invalid & 0x20)) return 0;
        bool selected = CtlTextSelectableIsSelected(frameId);
        // The pointer alone is not enough: an item that cannot be selected does not light up,
        // while an existing selection is drawn regardless.
        bool highlighted = CtlTextSelectableIsSelectable(frameId) && FrameIsMouseOver(frameId);
        UiArtDrawHighlight(frameId, &build.frame, selected, highlighted, 5, nullptr);
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return TextSelectable(hdr, data, result, 0);
}

unsigned UiCtlPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlPageProc; break;
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 0, 0}; return 0;
    // The data pointer decides: null asks for the game's skin, and anything else gets an empty
    // record with no procs or sizes.
    case CTL_PAGE_MSG_SKIN: *(CtlPageSkin*)result = data ? CtlPageSkin{} : g_uiCtlPageSkin; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlPageBodyProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1u << LAYER_BACK) AddBorder(hdr.frameId, build.frame, 134720, {32, 32}, 7, LAYER_BACK);
        break;
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {8, 8, 8, 12}; return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlPageTabProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    // Swallowed so that the base does not add its own button content; the tab's background is
    // drawn on the layer message instead.
    case FRAME_MSG_BUILD_CONTENT: return 0;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1u << LAYER_BACK)
            AddBorder(frameId, build.frame, CtlBtnGetChecked(frameId) ? 134721 : 134722, {32, 32}, 7, LAYER_BACK);
        break;
    }
    // The sums along y are equal, 4 + 12 and 2 + 14, so checking a tab shifts its label by 2 units
    // without changing the total padding.
    case FRAME_MSG_GET_PADDING:
        *(MathRect*)result = CtlBtnGetChecked(frameId) ? MathRect{16, 4, 16, 12} : MathRect{16, 2, 16, 14};
        return 0;
    case CTL_BTN_MSG_DRAW_LABEL:
        SkinText(frameId, *(const FrameTextMsg*)data, 0, 0x40, EnabledColor(frameId, 0xFFFFFFFF));
        return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlViewProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlViewProc; break;
    // Puts the game's scroll bars into the view; the scrolling itself stays with the base.
    case CTL_VIEW_MSG_GET_SCROLL_CLASS: *(FrameProc*)result = UiCtlScrollProc; return 0;
    }
    return FrameDefProc(header, data, result);
}

// Compares the point's y, as a share of the height, with a slanted line: corners 0 and 1 take the
// side above the line's value, 2 and 3 the rest including the line. For 32 x 32, corner 0 and
// offset 0.5, the point (8, 24) has 0.75 against 0.25 and hits, while (24, 8) misses; corner 3
// gives the reverse. A larger offset enlarges the area. Both w and h must be nonzero.
bool UiCtlCornerHit(float x, float y, float w, float h, UiCtlCorner corner) {
    static const float A[4] = {0, 1, 1, 0}, B[4] = {1, -1, -1, 1}, C[4] = {1, 1, -1, -1};
    // The mask keeps the index within the four-entry tables; corner 5 acts as corner 1.
    unsigned i = corner.corner & 3;
    float s = (h * B[i] / w) * (x / w) + A[i] - 2 * C[i] * (corner.offset - 0.5f);
    float d = y / h - s;
    return C[i] > 0 ? d > 0 : !(d > 0);
}

unsigned UiCtlCornerBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlBtnProc;
        *create.baseCreateParam = 0;
        break;
    }
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest& hit = *(const FrameMsgHitTest*)data;
        // The preset stands when no one answers the message, so a plain corner button has the
        // diagonal half of corner 0 as its hit area. A class built on this one changes it by
        // answering.
        UiCtlCorner corner = {0, 0.5f};
        FrameSendMsg(hdr.frameId, UI_CTL_CORNER_BTN_MSG_CORNER, nullptr, &corner);
        // The frame system asks with the code preset to inside.
        *hit.code = UiCtlCornerHit(hit.x, hit.y, hit.width, hit.height, corner) ? 1 : 0;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned UiCtlImageFitProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        // The base gets no image: the record is the fit mode's.
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlImageListProc;
        *create.baseCreateParam = 0;
        break;
    }
    case FRAME_MSG_CREATE: {
        // The data holds the address of the create record, which may be null. Just its first byte
        // is read and the value itself is stored, so nothing has to be freed and the record is not
        // needed afterwards.
        uintptr_t param = *(const uintptr_t*)data;
        *hdr.param = (void*)(uintptr_t)(param ? *(const uint8_t*)param : 0);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS:
        // Mode 0 leaves an empty slot, which hands drawing and measuring back to the base control.
        if (!*hdr.param) break;
        ImageFitLayers(hdr, *(const FrameMsgBuildLayers*)data);
        return 0;
    case FRAME_MSG_MEASURE: {
        if (!*hdr.param) break;
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Takes the size offered, so the image is fitted to the frame and the frame does not grow
        // to the image.
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}
