// The game menu, the options window on each of its pages and the options' timed confirmation drawn by OpenGL ES on an
// X server (Xvfb, Mesa llvmpipe) against golden pictures, each opened as the root's screen class opens it in game.
// The pages' labels read their text ids. The X window is small, so the frame system shows its least layout at half
// size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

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

// The texts of the graphics (with its advanced section), sound, key, gamepad and customisation pages, and the
// countdown of the timed confirmation: each reads its own id.
const TextStringId kPageTexts[] = {
    130,   140,   162,   164,   165,   167,    168,    169,    758,   760,   1349,  1350,  1351,  1352,  1353,
    1354,  1355,  1356,  1357,  1358,  1359,   1360,   1361,   1362,  1363,  1364,  1365,  1366,  1367,  1368,
    1369,  1370,  1372,  1373,  1374,  1383,   1384,   1385,   1386,  1387,  1388,  1389,  1390,  1391,  1395,
    1396,  1397,  1398,  1399,  1400,  1401,   1402,   1403,   1404,  1406,  1407,  1408,  1409,  1410,  1411,
    1412,  1413,  1414,  38703, 38704, 38705,  38706,  41930,  41982, 44168, 44169, 44170, 44171, 50541, 50542,
    50543, 73189, 78864, 78865, 78866, 78867,  78868,  78869,  78870, 79554, 79555, 79556, 79571, 79606, 79607,
    79608, 79609, 79610, 79612, 79613, 79614,  79615,  79616,  79617, 79618, 79619, 79620, 83470, 83471, 83472,
    83473, 83474, 83475, 83476, 94122, 100267, 100268, 100274,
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
    if (page != NO_PAGE) {
        for (TextStringId id : kPageTexts) {
            std::string text = "Text " + std::to_string(id);
            strings.Set(id, std::u16string(text.begin(), text.end()));
        }
        strings.Set(1416, u"%str1% (%num1% s)");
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
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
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
