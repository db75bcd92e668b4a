// The effect lists drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: a list in each
// corner of the window with the player's three effects, filling rows from that corner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "Char/Cli/CharCli.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "Ui/Game/WindowProbeX11.h"

namespace gm_effect_x11_test {

// Each list holds two icons a row and two rows; the pictures are the window's four corners, in pixels.
constexpr unsigned WIDTH = 640, HEIGHT = 480, CORNER = 40;
constexpr float ICON = 24, LIST = 2 * ICON;
constexpr AgentId PLAYER_AGENT = 12;

std::optional<AgTestKit> s_kit;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    PrefInitialize(); // the effects read whether their tooltips are hidden
    // Skills of types 8, 7 and 7: the first sorts ahead of the others.
    CharCliOnBuffTargetAdd(PLAYER_AGENT, 0, 1, 0, 1);
    CharCliOnBuffTargetAdd(PLAYER_AGENT, 0, 3, 0, 2);
    CharCliOnBuffTargetAdd(PLAYER_AGENT, 0, 2, 0, 3);
    // Placed by the corners' edges: the screen's size in units settles after the window's.
    const FramePlacement corners[4] = {{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 0, 0, LIST, LIST},
                                       {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, LIST, 0, 0, LIST},
                                       {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP, 0, LIST, LIST, 0},
                                       {FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, LIST, LIST, 0, 0}};
    for (unsigned i = 0; i < 4; ++i) {
        FrameId list = FrameCreate(0, 0, 0x200 + i, GmEffectListProc, 0, nullptr);
        FrameSetPlacement(list, &corners[i]);
        FrameSendMsg(list, GM_EFFECT_MSG_SET_ICON_SIZE, (void*)&ICON, nullptr);
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
    }
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The icons' frames (a grey border in each cell) and the icons of skills 1 to 3.
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        bool border = x % 56 < 4 || y % 56 < 4 || x % 56 >= 52 || y % 56 >= 52;
        return border && x < 224 && y < 224 ? 0xFFA0A0A0 : 0u;
    });
    const uint32_t colors[3] = {0xFFC06000, 0xFF00C060, 0xFF6000C0};
    for (unsigned i = 0; i < 3; ++i)
        WindowProbeWriteArt(20001 + i, {64, 64}, {64, 64}, {colors[i]});
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The icons' arrival floaters grow past their cells, and nothing redraws the cells they left: the picture is
    // taken from a black window once they have played.
    WindowProbeX11::Steady();
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    const WindowProbeX11::Shot shots[] = {{"EffectLowerLeft", 0, 0, CORNER, CORNER},
                                          {"EffectLowerRight", WIDTH - CORNER, 0, CORNER, CORNER},
                                          {"EffectUpperLeft", 0, HEIGHT - CORNER, CORNER, CORNER},
                                          {"EffectUpperRight", WIDTH - CORNER, HEIGHT - CORNER, CORNER, CORNER}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, shots);
}

} // namespace gm_effect_x11_test

TEST(GmEffectX11, ListsInTheFourCornersUnderXvfb) {
    XvfbRunChild("VANDREL_EFFECT_XVFB", gm_effect_x11_test::Run);
}
