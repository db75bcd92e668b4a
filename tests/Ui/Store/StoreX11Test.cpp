// The store's backdrop drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the clear
// colour of the upgrade category and the screen's textured quad with the category's top band, as the store draws
// them behind its pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Download/Download.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/Store/StoreLocal.h"

namespace store_x11_test {

constexpr unsigned WIDTH = 160, HEIGHT = 96;
constexpr uint32_t BACKDROP_ART = 200556;
constexpr uint32_t STATE_UPGRADE = 10;
constexpr float BAND = 105;

StoreBackdrop* s_backdrop;

// A frame that owns a backdrop and draws it as the store does in the upgrade category, settled at once.
unsigned BackdropProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        s_backdrop = new StoreBackdrop;
        StoreBackdropCreate(s_backdrop);
        StoreBackdropChoose(s_backdrop, STATE_UPGRADE, STORE_ITEM_NONE);
        for (unsigned k = 0; k < 3; ++k)
            s_backdrop->color.value[k] = s_backdrop->color.target[k];
        for (SmoothDampState& weight : s_backdrop->weights)
            weight.value = weight.target;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) StoreBackdropBuild(s_backdrop, false, build.width, build.height, BAND);
        break;
    }
    case FRAME_MSG_RENDER_3D: StoreBackdropRender(s_backdrop, hdr->frameId, *(const FrameMsgRender3d*)data); break;
    case FRAME_MSG_DESTROY:
        StoreBackdropDestroy(s_backdrop);
        delete s_backdrop;
        break;
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    // The store's own style: the "Game" frame's clipping, which asks for the 3-D pass, and filling the parent.
    FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN | FRAME_STYLE_FILL_PARENT, 0, BackdropProc, 0, nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The backdrop's texture in eight bands of their own colours, the lowest half transparent over the clear colour:
    // the quad shows the texture's lowest fifth, the category's top band.
    WindowProbeWriteArt(
        BACKDROP_ART, {64, 64}, {64, 8},
        {0xFF3060A0, 0xFF306030, 0xFF603030, 0xFF303060, 0xFF606060, 0xFF909030, 0xFFA06030, 0x80FFFFFF});
    DownloadSetEnabled(false);
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    GrTestExpectGolden(UI_GOLDEN_DIR, "StoreBackdrop", picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace store_x11_test

TEST(StoreX11, BackdropUnderXvfb) {
    XvfbRunChild("VANDREL_STORE_XVFB", store_x11_test::Run);
}
