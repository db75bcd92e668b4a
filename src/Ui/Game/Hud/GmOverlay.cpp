/*
 * Makes a one-colour material when the frame is created, keeps its handle in the frame's parameter
 * word, adds it over the frame's full width and height when layers are built, and closes it on
 * destruction.
 */
#include "Ui/Game/Hud/GmOverlay.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr uint32_t TEX_OP = 7, TEX_OP_FLAGS = 0x12, MATERIAL_FLAGS = 0x20003e0;
constexpr unsigned CONTENT_LAYER = 8;

} // namespace

unsigned GmOverlayProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
        // The message data points to the create parameter, which is itself a pointer to the
        // colour, hence the double indirection.
        const uint32_t* color = *(const uint32_t* const*)data;
        ASSERT_TEXT(color, "msg.createParam");
        HGrTexture texture = GrTextureCreateSolid(color);
        *hdr->param = GrMaterialCreate(1, &texture, &TEX_OP, &TEX_OP_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
        // Gives up the local texture handle once the material is built; the frame holds on to the
        // material alone.
        HandleClose(texture);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        const MathRect rect = {0, 0, build.width, build.height};
        FrameAddMaterial(hdr->frameId, &rect, (HGrMaterial)*hdr->param, {1, 1}, {0, 0}, CONTENT_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        HandleClose((HGrMaterial)*hdr->param);
        *hdr->param = nullptr;
        break;
    }
    return FrameDefProc(hdr, data, result);
}
