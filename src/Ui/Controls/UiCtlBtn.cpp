/*
 * Draws buttons and check boxes with the game's art on top of the engine's button procedure.
 * Messages reach UiCtlBtnProc, which answers the visual ones itself and hands the rest to
 * FrameDefProc; checked and pushed state is asked of the base control whenever it is needed, so
 * none is kept here. The check box images sit in ICtl::s_ctl from class init to class term and
 * must exist before a check box is drawn.
 */
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlLocal.h"

namespace {

constexpr uint32_t ART_CHECK = 134699;
constexpr uint32_t ART_HIGHLIGHT = 134700;
constexpr unsigned LAYER_LABEL = 6;
constexpr uint32_t COLOR_LABEL = 0xFFFFFFFF;
constexpr uint32_t COLOR_LABEL_GREY = 0xFFA0A0A0;

// Push-button art by case: down (checked or pushed) and up.
uint32_t PushArt(unsigned style, unsigned classFlags, bool enabled, bool down) {
    // The first match wins: small art overrides the styles, and the Enter key styles override the
    // alternative art. Those two styles have no disabled picture, so a disabled button keeps its
    // up or down art.
    if (classFlags & UI_CTL_BTN_SMALL) return !enabled ? 134707 : down ? 134708 : 134709;
    if (style & (CTL_BTN_STYLE_ENTER_KEY | CTL_BTN_STYLE_ENTER_KEY_1)) return down ? 195338 : 134702;
    if (style & CTL_BTN_STYLE_ALT_ART) return down ? 382137 : 382135;
    return !enabled ? 134703 : down ? 134704 : 134705;
}

// Indices 0 to 3 are the enabled states: checked adds 2 and pushed adds 1, so checked and pushed
// gives 3. Disabled ignores the push and takes 4 when checked, 5 when not.
unsigned CheckIndex(FrameId frameId) {
    bool checked = CtlBtnGetChecked(frameId) != 0;
    if (!FrameIsEnabled(frameId)) return checked ? 4 : 5;
    return (checked ? 2 : 0) + (CtlBtnGetPushed(frameId) ? 1 : 0);
}

void BuildContent(const FrameMsgHdr& hdr, const FrameMsgBuildContent& build) {
    FrameId frameId = hdr.frameId;
    if (build.element == CTL_BTN_ELEMENT_CHECK) {
        FrameAddImage(frameId, &build.rect, ICtl::s_ctl.btnCheckImageList, CheckIndex(frameId), build.layer, nullptr);
        return;
    }
    if (!(hdr.style & CTL_BTN_STYLE_PUSHLIKE)) return;
    bool down = CtlBtnGetChecked(frameId) || CtlBtnGetPushed(frameId);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(PushArt(hdr.style, hdr.classFlags, FrameIsEnabled(frameId), down), path);
    FrameAddArtBorder(frameId, &build.rect, path, {32, 32}, 7, 0, build.layer, nullptr);
    if (FrameIsMouseOver(frameId)) {
        FileIdToPath(ART_HIGHLIGHT, path);
        FrameAddArt(frameId, &build.rect, path, {32, 32}, {0, 0}, {32, 32}, 14, 0x100000, build.layer, nullptr);
    }
}

void Padding(const FrameMsgHdr& hdr, MathRect* padding) {
    if (!(hdr.style & CTL_BTN_STYLE_PUSHLIKE)) return;
    bool small = hdr.classFlags & UI_CTL_BTN_SMALL;
    *padding = small ? MathRect{6, 5, 8, 6} : MathRect{10, 11, 10, 9};
    // Down moves the content right and down.
    if (CtlBtnGetChecked(hdr.frameId) || CtlBtnGetPushed(hdr.frameId)) {
        // Opposite sides change by opposite amounts, so the content moves without changing size:
        // {10, 11, 10, 9} becomes {11, 10, 9, 10}, still 20 across and 20 down. Small art moves
        // down only, {6, 5, 8, 6} to {6, 4, 8, 7}.
        MathRect shift = small ? MathRect{0, -1, 0, 1} : MathRect{1, -1, -1, 1};
        *padding = {padding->x0 + shift.x0, padding->y0 + shift.y0, padding->x1 + shift.x1, padding->y1 + shift.y1};
    }
}

} // namespace

unsigned UiCtlBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = CtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT: {
        // The slot is shared through ICtl, so a list already there is fatal rather than
        // overwritten and lost.
        if (ICtl::s_ctl.btnCheckImageList) FATAL("!s_btnCheckImageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_CHECK, path);
        ICtl::s_ctl.btnCheckImageList =
            FrameImageListCreateFromArt(GR_FORMAT_DXT3, 7, 18, {21, 21}, {128, 32}, path, 6);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        if (ICtl::s_ctl.btnCheckImageList) HandleClose(ICtl::s_ctl.btnCheckImageList);
        // Cleared so that a later class init passes its check.
        ICtl::s_ctl.btnCheckImageList = nullptr;
        break;
    case FRAME_MSG_BUILD_CONTENT: {
        const FrameMsgBuildContent& build = *(const FrameMsgBuildContent*)data;
        if (build.element > CTL_BTN_ELEMENT_CHECK) break;
        BuildContent(hdr, build);
        return 0;
    }
    case FRAME_MSG_GET_PADDING: Padding(hdr, (MathRect*)result); return 0;
    case FRAME_MSG_MEASURE: {
        // The base measures first; the flags then only raise its width. A width of 90 becomes 100
        // or 120, while 130 stays. With both flags 120 wins.
        unsigned answer = FrameDefProc(header, data, result);
        float* size = ((const FrameMsgMeasure*)data)->size;
        if (hdr.classFlags & UI_CTL_BTN_WIDTH_100) size[0] = std::max(size[0], 100.0f);
        if (hdr.classFlags & UI_CTL_BTN_WIDTH_120) size[0] = std::max(size[0], 120.0f);
        return answer;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        const FrameTextMsg& text = *(const FrameTextMsg*)data;
        uint32_t color = !FrameIsEnabled(hdr.frameId) || text.word ? COLOR_LABEL_GREY : COLOR_LABEL;
        FrameAddText(hdr.frameId, text.text, text.length, &text.rect, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                     text.fontFlags + 0x40, color, text.params, text.models, LAYER_LABEL);
        return 0;
    }
    case CTL_BTN_MSG_METRICS: *(CtlBtnMetrics*)result = {18, 18, 4, 0, {0, 0, 0, 0}}; return 0;
    }
    return FrameDefProc(header, data, result);
}
