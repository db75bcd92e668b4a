// The game menu, the options window on each of its pages and the options' timed confirmation drawn by OpenGL ES on an
// X server (Xvfb, Mesa llvmpipe) against golden pictures, each opened as the root's screen class opens it in game.
// The X window is small, so the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Dialog/DlgLocal.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/Ui.h"
#include "Ui/UiRoot.h"
#include "Ui/UiScreen.h"

namespace dlg_options_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 13; // ids below 106496
constexpr unsigned NO_PAGE = ~0u, TIMED_CONFIRMATION = 100;

// The texts the two windows show.
const std::pair<TextStringId, const char16_t*> kTexts[] = {
    {1145, u"Game Menu"}, {79596, u"Resume"},   {58772, u"Character Select"}, {79595, u"Log Out"},
    {79594, u"Quit"},     {1345, u"Options"},   {38697, u"General"},          {38700, u"Graphics"},
    {38701, u"Sound"},    {38699, u"Controls"}, {38698, u"Interface"},        {79605, u"Gamepad"},
};

// The wording of the pages (the general, graphics with its advanced section, sound, key, gamepad and customisation
// pages) and of the timed confirmation.
const std::pair<TextStringId, const char16_t*> kPageTexts[] = {
    {8, u"%str1%"},
    // General
    {38702, u"General"},
    {1377, u"Language"},
    {56290, u"Spoken Language"},
    {1378, u"Chat Filter"},
    {1379, u"Off"},
    {1380, u"Mild"},
    {1381, u"Strict"},
    {78873, u"Clock"},
    {78874, u"Off"},
    {78875, u"12 Hour"},
    {78876, u"24 Hour"},
    {31686, u"Floating Text Size"},
    {100272, u"Field of View"},
    {100273, u"Camera Turn Speed"},
    {79621, u"Hide Account Name"},
    {78871, u"Lock Compass"},
    {1392, u"Mouse Clicks Act"},
    {1393, u"Mouse Clicks Walk"},
    {1394, u"Invert Mouse"},
    {76863, u"Concise Skill Texts"},
    {100269, u"Whispers From Friends Only"},
    {100271, u"Chat Timestamps"},
    {55297, u"Hide Effect Tips"},
    {55110, u"Hide Hotkey Tips"},
    {100286, u"Collapse Bags"},
    {100287, u"Show Item Rarity"},
    {1476, u"Show Other Names"},
    {1478, u"Show Target Names"},
    {73529, u"Auto Target in Combat"},
    {73530, u"Auto Target out of Combat"},
    {1405, u"Highlight Target"},
    {78225, u"Fade Far Names"},
    {1415, u"Double Tap to Run"},
    {55111, u"Keep Windows Open"},
    {56289, u"Skill Names in Floating Text"},
    {79622, u"Pin Dialogs"},
    {79623, u"Drag Start Menu"},
    // Graphics and its advanced section
    {1349, u"Graphics"},
    {1350, u"Resolution"},
    {1351, u"Windowed"},
    {78864, u"Full Window"},
    {100267, u"Borderless"},
    {1352, u"%str1%"},
    {1353, u"Refresh Rate"},
    {1354, u"%num1% Hz"},
    {1355, u"Default"},
    {1356, u"The display mode could not be changed."},
    {1357, u"Quality"},
    {1358, u"Low"},
    {1359, u"High"},
    {1360, u"None"},
    {79607, u"FXAA"},
    {1361, u"2x"},
    {1362, u"4x"},
    {1363, u"8x"},
    {100268, u"16x"},
    {1364, u"Anti-Aliasing"},
    {1395, u"Interface Size"},
    {1397, u"Automatic"},
    {1396, u"Normal"},
    {1398, u"Large"},
    {1399, u"Larger"},
    {79617, u"Largest"},
    {79618, u"Huge"},
    {79619, u"Scale With the Display"},
    {1366, u"Advanced"},
    {1388, u"Terrain"},
    {1389, u"Low"},
    {1390, u"Medium"},
    {1391, u"High"},
    {1383, u"Reflections"},
    {1384, u"None"},
    {1385, u"Terrain"},
    {1386, u"Terrain and Sky"},
    {1387, u"All"},
    {1406, u"Textures"},
    {1407, u"High"},
    {1408, u"Medium"},
    {1409, u"Low"},
    {1400, u"Shadows"},
    {1401, u"None"},
    {1402, u"Low"},
    {1403, u"Medium"},
    {1404, u"High"},
    {100274, u"Ultra"},
    {44168, u"Shaders"},
    {44169, u"Low"},
    {44170, u"Medium"},
    {44171, u"High"},
    {78865, u"Frame Limit"},
    {78866, u"60 per Second"},
    {78867, u"30 per Second"},
    {78868, u"Display Rate"},
    {1368, u"Gamma"},
    {73189, u"Force Texture Filtering"},
    {1365, u"Post-Processing"},
    {79608, u"HD Bloom"},
    {79609, u"Ambient Occlusion"},
    {1369, u"Vertical Sync"},
    {79610, u"HD Interface"},
    {94122, u"Full Resolution Players"},
    {78869, u"No Level of Detail"},
    {1367, u"Auto-Detect"},
    {1370, u"Renderer: %str1%"},
    {1372, u"Direct3D 9"},
    {1373, u"Keep this display mode?"},
    {1374, u"Keep"},
    {30, u"Revert"},
    {1416, u"%str1% (%num1% s)"},
    // Sound
    {1410, u"Sound"},
    {78870, u"Master Volume"},
    {1413, u"Music"},
    {1411, u"Ambience"},
    {1412, u"Effects"},
    {38705, u"Dialogue"},
    {38706, u"Interface"},
    {50543, u"Mute in the Background"},
    {1414, u"Higher quality takes more processor time."},
    {50541, u"Quality"},
    {50542, u"Sound Quality"},
    {79620, u"Use OpenAL"},
    {83476, u"Optimise for Stereo"},
    {83470, u"Output: %str1%"},
    {83471, u"Other"},
    {83472, u"Headphones"},
    {83473, u"Stereo"},
    {83474, u"Surround 5.1"},
    {83475, u"Surround 7.1"},
    {22, u"Restore Defaults"},
    // Keys
    {38703, u"Key Bindings"},
    {167, u"Actions"},
    {169, u"Bound Keys"},
    {168, u"New Key"},
    {164, u"Bound to %str1%"},
    {165, u"nothing"},
    {20, u"Bind"},
    {21, u"Unbind"},
    {41930, u"Restore Defaults"},
    {41982, u"Undo"},
    // Gamepad
    {79606, u"Gamepad"},
    {79571, u"Gamepad Support"},
    {79555, u"Off"},
    {79556, u"On"},
    {79616, u"Cursor Speed"},
    {79615, u"Slow"},
    {79613, u"Normal"},
    {79614, u"Fast"},
    {79554, u"Custom"},
    {79612, u"Dynamic Targeting"},
    // Interface customisation
    {38704, u"Interface"},
    {758, u"Tick the windows to show."},
    {760, u"Drag a window to move it."},
};

// The in-game view as far as the options ask it: the state, and for customisation windows 20 and 21 under the view.
const uint32_t kViewCodes[] = {20, 21}, kViewFlags[] = {0, 0}, kViewPrefs[] = {30, 31};
FrameId s_view;

unsigned StateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameRegisterMsg(hdr->frameId, UI_MSG_GET_STATE);
        FrameRegisterMsg(hdr->frameId, UI_MSG_CUSTOMIZE_QUERY);
        break;
    case UI_MSG_GET_STATE: *(unsigned*)result = UI_STATE_GAME; return 0;
    case UI_MSG_CUSTOMIZE_QUERY:
        *(UiCustomizeQuery*)data = {s_view, 2, kViewCodes, kViewFlags, kViewPrefs, 40};
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

CStringFiles* s_strings;
std::u16string s_forms;
unsigned s_open, s_page;

// The dialog skin's borders, title bar and close buttons, and the button skin, in colours of their own.
void WriteContent() {
    for (uint32_t border : {134710u, 134712u, 293020u, 293021u, 134711u})
        WindowProbeWriteArt(border, {128, 128}, {128, 128}, {0xFF304050});
    WindowProbeWriteArt(134731, {128, 32}, {128, 32}, {0xFF506070});
    WindowProbeWriteArt(134733, {128, 16}, {16, 16}, {0xFFC04040, 0xFFE06060, 0xFF802020, 0xFF4040C0});
    WindowProbeWriteArt(134700, {32, 32}, {32, 32}, {0x40FFFFFF});
    WindowProbeWriteArt(134703, {32, 32}, {32, 32}, {0xFF505050});
    WindowProbeWriteArt(134704, {32, 32}, {32, 32}, {0xFF806020});
    WindowProbeWriteArt(134705, {32, 32}, {32, 32}, {0xFF605030});
    WindowProbeWriteArt(134702, {32, 32}, {32, 32}, {0xFF407040}); // the Enter key's button
    WindowProbeWriteArt(382135, {32, 32}, {32, 32}, {0xFF704040}); // the other art
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
    // Drop lists (enabled, open, disabled) with their arrow at the right end, the open list, and the sliders'
    // tracks and thumbs (enabled, disabled).
    WindowProbeWriteArt(134713, {128, 32}, {96, 32}, {0xFF203040, 0xFF6080A0});
    WindowProbeWriteArt(134715, {128, 32}, {96, 32}, {0xFF304860, 0xFF80A0C0});
    WindowProbeWriteArt(300838, {128, 32}, {96, 32}, {0xFF383838, 0xFF585858});
    WindowProbeWriteArt(134714, {32, 32}, {32, 32}, {0xFF182430});
    WindowProbeWriteArt(134729, {32, 16}, {32, 16}, {0xFF101820});
    WindowProbeWriteArt(205451, {32, 16}, {32, 16}, {0xFF303030});
    WindowProbeWriteArt(134730, {32, 32}, {32, 32}, {0xFFD0A040});
    WindowProbeWriteArt(205452, {32, 32}, {32, 32}, {0xFF707070});
    // The scrolled pages' vertical bar: its arrows (normal, pressed), track and thumb.
    WindowProbeWriteArt(134723, {64, 16}, {16, 16}, {0xFF607080, 0xFF607080, 0xFF8090A0, 0xFF8090A0});
    WindowProbeWriteArt(134725, {16, 16}, {16, 16}, {0xFF182028});
    WindowProbeWriteArt(134727, {16, 16}, {16, 16}, {0xFF90A0B0});
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    PrefInitialize();
    FrameLoadForms(s_forms.c_str());
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    FrameCreate(0, 0, 0, StateProc, 0, nullptr);
    s_view = FrameCreate(0, 0, 3, FrameDefProc, 0, nullptr);
    for (uint32_t code : kViewCodes)
        FrameSetRect(FrameCreate(s_view, 0, code, FrameDefProc, 0, nullptr), {10, 10}, {40, 40});
    FrameId screen = FrameCreate(0, 0, 1, UiScreenProc, 0, nullptr);
    FrameSetRect(screen, {0, 0}, {2 * WIDTH, 2 * HEIGHT});
    FrameBroadcastMsg(s_open, nullptr, nullptr);
    if (s_page == TIMED_CONFIRMATION) {
        // The count's first step, held there: the box's timer is the count still to go.
        FrameId box = FrameCreate(0, 0, 2, IDlg::DlgTimeoutProc, (uintptr_t)TextEncodeId(1350), nullptr);
        FrameSetRect(box, {200, 180}, {400, 160});
        FrameSetTimer(box, 15, 0);
        FrameRunTimers(0);
        FrameKillTimer(box, 15);
    } else if (s_page != NO_PAGE) {
        CtlSendValue91(FrameGetChild(FrameGetChild(screen, UI_ROOT_CHILD_OPTIONS), 1), s_page);
    }
}

void Run(const std::string& display, unsigned open, const char* golden, unsigned page = NO_PAGE) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    for (auto [id, text] : kPageTexts)
        strings.Set(id, text);
    // The key page's actions (the test tables name key k by text 3572 + k and describe it by text 3742 + k).
    for (unsigned key = CONST_KEY_FIRST; key < CONST_KEY_TERM; ++key) {
        std::u16string number(u"000");
        for (unsigned k = key, i = 3; i--; k /= 10)
            number[i] = (char16_t)(u'0' + k % 10);
        strings.Set(3572 + key, u"Action " + number);
        strings.Set(3742 + key, u"What action " + number + u" does.");
    }
    strings.WriteAll();
    s_strings = &strings;
    s_open = open;
    s_page = page;
    // The root's form for the options window fills the screen but a margin.
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << "[UiOptions]\r\nDefSize=792,536\r\nOptions=16,16,760,504,LTRB\r\n";
    s_forms = folder.FileW("forms.txt");
    MissionCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The labels decode over the first frames and the windows grow to them.
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    GrTestExpectGolden(UI_GOLDEN_DIR, golden, picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace dlg_options_x11_test

TEST(DlgOptionsX11, GameMenuUnderXvfb) {
    XvfbRunChild("VANDREL_GAME_MENU_XVFB", [](const std::string& display) {
        dlg_options_x11_test::Run(display, UI_MSG_OPEN_GAME_MENU, "GameMenu");
    });
}

TEST(DlgOptionsX11, OptionsWindowUnderXvfb) {
    XvfbRunChild("VANDREL_OPTIONS_XVFB", [](const std::string& display) {
        dlg_options_x11_test::Run(display, UI_MSG_OPEN_OPTIONS, "OptionsWindow");
    });
}

// The pages after the first, by their index, and the timed confirmation.
const struct {
    unsigned page;
    const char* golden;
} kPages[] = {
    {1, "OptionsGraphics"}, {2, "OptionsSound"},
    {3, "OptionsKeys"},     {4, "OptionsCustomize"},
    {5, "OptionsGamepad"},  {dlg_options_x11_test::TIMED_CONFIRMATION, "OptionsTimedConfirmation"},
};

class DlgOptionsPageX11 : public testing::TestWithParam<unsigned> {};

TEST_P(DlgOptionsPageX11, PageUnderXvfb) {
    const auto& page = kPages[GetParam()];
    XvfbRunChild("VANDREL_OPTIONS_PAGE_XVFB", [&page](const std::string& display) {
        dlg_options_x11_test::Run(display, UI_MSG_OPEN_OPTIONS, page.golden, page.page);
    });
}

INSTANTIATE_TEST_SUITE_P(Pages, DlgOptionsPageX11, testing::Range(0u, (unsigned)std::size(kPages)));
