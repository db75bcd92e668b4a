// Dolls drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture, with the doll content's
// textured figure: three dolls side by side, each asked for its view mode before the figure loaded: the whole figure
// (6), the chest (2) and the face (0). The figure's points all sit at its feet, so the close-ups show its legs. A doll
// with its background shows the figure in front of it: the background, seen by a camera of its own, is nearer in
// depth than the figure, so it must not hide it; its white textures take the colour the window gives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Composite/Composite.h"
#include "Engine/Model/ModelMaterial.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Character/DollContent.h"
#include "Ui/Game/Character/GmDoll.h"
#include "Ui/Game/WindowProbeX11.h"

namespace gm_doll_x11_test {

constexpr unsigned WIDTH = 320, HEIGHT = 160;
constexpr float DOLL_W = 240, DOLL_H = 360, GAP = 20;

const WindowProbeX11::Shot kShots[] = {{"DollViewModes", 0, 0, WIDTH, HEIGHT}};

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    ModelForceSyncTextures(true); // drawn in full at once, not faded in as its textures arrive
    const uint32_t modes[3] = {6, 2, 0};
    for (unsigned i = 0; i < 3; ++i) {
        FrameId doll = FrameCreate(0, 0, 0x300 + i, GmDollProc, 0, nullptr);
        FrameSetRect(doll, {GAP + i * (DOLL_W + GAP), GAP}, {DOLL_W, DOLL_H});
        const uint32_t request[2] = {modes[i], 1};
        FrameSendMsg(doll, GM_DOLL_MSG_VIEW_MODE, (void*)request, nullptr);
        HComposite figure = CompositeCreateMonster(doll_content::FIGURE_FILE, 0, {0, 0, 0}, nullptr, nullptr);
        FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, &figure, nullptr);
        HandleClose(figure);
    }
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content; // the default archive
    doll_content::DollWriteFigure(content);
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

void OnCreateWithBackground(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    ModelForceSyncTextures(true);
    FrameId doll = FrameCreate(0, GM_DOLL_STYLE_BACKGROUND, 0x300, GmDollProc, 0, nullptr);
    FrameSetRect(doll, {GAP, GAP}, {DOLL_W, DOLL_H});
    const uint32_t green[2] = {0xFF20A020, 1};
    FrameSendMsg(doll, GM_DOLL_MSG_BACKGROUND_COLOR, (void*)green, nullptr);
    HComposite figure = CompositeCreateMonster(doll_content::FIGURE_FILE, 0, {0, 0, 0}, nullptr, nullptr);
    FrameSendMsg(doll, GM_DOLL_MSG_SET_COMPOSITE, &figure, nullptr);
    HandleClose(figure);
}

// Pixels whose channel (16 red, 8 green) is more than twice each other channel.
unsigned CountDominant(const WindowProbeX11::Picture& picture, unsigned shift) {
    unsigned count = 0;
    for (uint32_t pixel : picture.pixels) {
        unsigned c = pixel >> shift & 0xFF,
                 others[2] = {pixel >> ((shift + 8) % 24) & 0xFF, pixel >> ((shift + 16) % 24) & 0xFF};
        count += c > 2 * others[0] && c > 2 * others[1];
    }
    return count;
}

void RunWithBackground(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content;
    doll_content::DollWriteFigure(content);
    for (const char16_t* name : {u"\xE12C\x0101", u"\xE12D\x0101"})
        content.WriteTexture(FileIdFromPath(name), 0xFFFFFFFF);
    EventContextCreate(OnCreateWithBackground, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    EXPECT_GT(CountDominant(picture, 16), 200u) << "the figure's red body";
    EXPECT_GT(CountDominant(picture, 8), 2000u) << "the white background tinted by its colour";
    _exit(testing::Test::HasFailure() ? 5 : 0);
}

} // namespace gm_doll_x11_test

TEST(GmDollX11, ThreeViewModesUnderXvfb) {
    XvfbRunChild("VANDREL_DOLL_XVFB", gm_doll_x11_test::Run);
}

TEST(GmDollX11, FigureInFrontOfItsBackgroundUnderXvfb) {
    XvfbRunChild("VANDREL_DOLL_BACKGROUND_XVFB", gm_doll_x11_test::RunWithBackground);
}
