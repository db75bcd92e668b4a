// The error line of the store's account forms: a status icon before a one-line message. The form switches the
// icon between its two states. UI thread only.
#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Store/StoreLocal.h"

namespace {

enum : unsigned {
    ERROR_ICON = 0,
    ERROR_TEXT = 1,
};
constexpr uint32_t FILE_ICONS = 157942;
// The two states use images 3 and 1 out of the four in the art. Until the form sends a state the
// icon is created with index -1.
constexpr unsigned ICONS = 4, ICON_FAILED = 3, ICON_PASSED = 1;

// One image list serves all error lines; it is made when the class is set up and closed when the
// class goes.
HFrameImageList s_icons;

void Place(FrameId frame, MathRect* margins, Vec2* occupied) {
    float h = FrameGetTextHeight(frame) / 2;
    if (!occupied) {
        // The icon goes first because stacking takes its width off the left margin; the text then
        // gets what remains after the gap.
        FrameSetMargins(FrameGetChild(frame, ERROR_ICON), LEFT | TOP | STACK_H, margins, nullptr);
        FrameMarginsInset(h, LEFT, margins);
        FrameSetMargins(FrameGetChild(frame, ERROR_TEXT), LEFT | CENTER, margins, nullptr);
        return;
    }
    // Measuring moves nothing. With a room 300 wide, an icon of 32 by 32 and h = 10, the text may
    // use 258; if it takes 120 by 20, the line needs 162 by 32. The minimum of 1 keeps the text's
    // width positive in a very narrow room.
    Vec2 icon = FrameGetPreferredSize(FrameGetChild(frame, ERROR_ICON));
    Vec2 text = FrameGetPreferredSizeWithin(FrameGetChild(frame, ERROR_TEXT),
                                            {std::max(1.0f, margins->x1 - margins->x0 - icon.x - h), 0});
    *occupied = {icon.x + text.x + h, std::max(icon.y, text.y)};
}

} // namespace

unsigned StoreErrorProc(const FrameMsgHdr* hdr, void* data, void* result) {
    FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_icons, "!sm_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(FILE_ICONS, path);
        s_icons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, {64, 64}, path, ICONS);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_icons, "sm_imageList");
        HandleClose(s_icons);
        s_icons = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        const CtlImageListImage none = {s_icons, (unsigned)-1};
        FrameCreate(frame, 0x300, ERROR_ICON, CtlImageListProc, (uintptr_t)&none, nullptr);
        // The creation parameter is a pointer to the text id, not the id itself, so the caller's
        // variable must live until creation is over.
        TextStringId text = **(const uint32_t* const*)data;
        FrameCreate(frame, 0x300, ERROR_TEXT, CtlTextProc, (uintptr_t)TextEncodeId(text), nullptr);
        break;
    }
    case STORE_ERROR_MSG_SET:
        // Only whether data is null counts: null shows the passed icon, anything else the failed
        // one.
        CtlImageListSetImage(FrameGetChild(frame, ERROR_ICON), s_icons, data ? ICON_FAILED : ICON_PASSED);
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        MathRect margins = {0, 0, layout.width, layout.height};
        Place(frame, &margins, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        MathRect room = {0, 0, measure.width, measure.height};
        Vec2 size = {0, 0};
        Place(frame, &room, &size);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
