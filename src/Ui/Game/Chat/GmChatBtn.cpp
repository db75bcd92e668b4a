// The chat window's own controls: the state button, which shows the chat state as one of two images and draws
// nothing of the skinned button under it, and the tab page control, whose tabs draw a border art of their own.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"

namespace {

constexpr uint32_t STATE_ART = 0x010231A5, TAB_ART = 0x01021163;
// Unrotated, the two 40 by 32 images fit the 64 by 64 art only one above the other: side by side
// they would need 80 across, stacked they need exactly 64 down.
constexpr ImgDims STATE_ART_DIMS = {64, 64}, STATE_IMAGE = {40, 32}, TAB_ART_DIMS = {32, 32};
constexpr unsigned STATE_IMAGES = 2, STATE_LAYER = 5, TAB_LAYER = 0, ART_OP = 7, ART_OP_FLAGS = 18;

// One list shared by the buttons of this class. It exists from FRAME_MSG_CLASS_INIT to
// FRAME_MSG_CLASS_TERM and is null outside that span, which both asserts check.
HFrameImageList s_stateImages;

} // namespace

// Keeps the chat state in the frame's user data and turns it into an image when the layers are
// built. Messages that break out of the switch go on to FrameDefProc; those that return 0 end
// here, so the base class does not handle them.
unsigned GmChatBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlBtnProc; break;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_stateImages, "!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(STATE_ART, path);
        s_stateImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_OP, ART_OP_FLAGS, STATE_IMAGE,
                                                    STATE_ART_DIMS, path, STATE_IMAGES);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        ASSERT_TEXT(s_stateImages, "s_imageList");
        HandleClose(s_stateImages);
        s_stateImages = nullptr;
        break;
    // NONE has no image, so the button stays blank until the first GM_CHAT_BTN_MSG_SET_STATE.
    case FRAME_MSG_CREATE: FrameSetUserData(hdr.frameId, GM_CHAT_STATE_NONE); break;
    case GM_CHAT_BTN_MSG_SET_STATE:
        FrameSetUserData(hdr.frameId, (uintptr_t)data);
        FrameInvalidate(hdr.frameId);
        return 0;
    // The image is the button's whole look: the skinned button under it builds nothing.
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const uintptr_t state = FrameGetUserData(hdr.frameId);
        // The shift binds before the &, so this tests bit 5. COLLAPSED picks image 0; EXPANDED and
        // INPUT share image 1.
        if ((build.invalid & 1u << STATE_LAYER) && state < GM_CHAT_STATE_NONE) {
            const MathRect rect = {0, 0, build.width, build.height};
            FrameAddImage(hdr.frameId, &rect, s_stateImages, state == GM_CHAT_STATE_COLLAPSED ? 0 : 1, STATE_LAYER,
                          nullptr);
        }
        return 0;
    }
    case FRAME_MSG_BUILD_CONTENT:
    case FRAME_MSG_GET_PADDING: return 0;
    }
    return FrameDefProc(header, data, result);
}

unsigned GmChatPageProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)data)->baseProc = UiCtlPageProc; break;
    case FRAME_MSG_CREATE: FrameSetUserData(hdr.frameId, GM_CHAT_STATE_NONE); break;
    case GM_CHAT_PAGE_MSG_SET_STATE:
        FrameSetUserData(hdr.frameId, (uintptr_t)data);
        FrameInvalidate(hdr.frameId);
        return 0;
    case CTL_PAGE_MSG_SKIN: {
        // The base answers first because its answer is what gets changed here. A skin without a
        // button procedure stays without one.
        const unsigned answer = FrameDefProc(header, data, result);
        CtlPageSkin& skin = *(CtlPageSkin*)result;
        if (skin.buttonProc) skin.buttonProc = GmChatTabBtnProc;
        return answer;
    }
    }
    return FrameDefProc(header, data, result);
}

// The skinned tab with a border art of its own in layer 0, and no padding.
unsigned GmChatTabBtnProc(const FrameMsgHdr* header, void* data, void* result) {
    switch (header->msgId) {
    case FRAME_MSG_BUILD_LAYERS: {
        // A copy, since the message is const and its layer bit is cleared below.
        FrameMsgBuildLayers build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1u << TAB_LAYER) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(TAB_ART, path);
            FrameAddArtBorder(header->frameId, &build.frame, path, TAB_ART_DIMS, ART_OP, 0, TAB_LAYER, nullptr);
            // With its bit cleared, layer 0 no longer counts as invalid for the skinned tab, which
            // would otherwise build it too. The other bits pass unchanged: 5 becomes 4.
            build.invalid &= ~(1u << TAB_LAYER);
        }
        return UiCtlPageTabProc(header, &build, result);
    }
    case FRAME_MSG_GET_PADDING: *(MathRect*)result = {0, 0, 0, 0}; return 0;
    }
    return UiCtlPageTabProc(header, data, result);
}
