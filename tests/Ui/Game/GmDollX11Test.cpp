// Dolls drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, with the doll content's
// textured figure: three dolls side by side, each asked for its view mode before the figure loaded (the whole figure
// (6), the chest (2) and the face (0)); and, with the figure lent to every player composite, the stylist's pickers of
// head portraits and the mercenary roster previewing the current character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "Base/Rtl/Handle.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Model/ModelMaterial.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Doll/DollContent.h"
#include "Ui/Game/GmDoll.h"
#include "Ui/Game/GmHairStyle.h"
#include "Ui/Game/GmMercenary.h"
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

// The windows over the current character: profession 1, its look a player composite lending the figure.
namespace windows {

constexpr unsigned WIDTH = 400, HEIGHT = 300; // 800 x 600 layout units
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 16;
constexpr uint32_t PLAYER = 5;
constexpr AgentId PLAYER_AGENT = 12;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;
FrameProc s_proc;
HComposite s_look;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    ModelForceSyncTextures(true);
    PrefInitialize();
    CompositeSetModelSourceForTest(doll_content::DollLentFigure);
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Hero");
    MissionCliContextGet()->playerId = PLAYER;
    s_look = CompositeCreatePlayer(0, 0, CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, 1), {0, 0, 0}, nullptr,
                                   nullptr);
    CompositeSetCurrent(s_look);
    FrameId window = FrameCreate(0, 0, 0x200, s_proc, 0, nullptr);
    FrameSetRect(window, {100, 50}, {600, 500});
}

void Run(const std::string& display, FrameProc proc, const char* golden) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content; // the default archive
    doll_content::DollWriteFigure(content);
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    strings.Set(8, u"%str1%");
    strings.WriteAll();
    s_strings = &strings;
    s_proc = proc;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    const WindowProbeX11::Shot shots[] = {{golden, 0, 0, WIDTH, HEIGHT}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, shots);
}

} // namespace windows

} // namespace gm_doll_x11_test

TEST(GmDollX11, ThreeViewModesUnderXvfb) {
    XvfbRunChild("VANDREL_DOLL_XVFB", gm_doll_x11_test::Run);
}

TEST(GmDollX11, StylistPickersUnderXvfb) {
    XvfbRunChild("VANDREL_DOLL_STYLIST_XVFB", [](const std::string& display) {
        gm_doll_x11_test::windows::Run(display, HairStyleProc, "StylistPickers");
    });
}

TEST(GmDollX11, MercenaryRosterUnderXvfb) {
    XvfbRunChild("VANDREL_DOLL_MERCENARY_XVFB", [](const std::string& display) {
        gm_doll_x11_test::windows::Run(display, MercenaryRosterProc, "MercenaryRosterDoll");
    });
}
