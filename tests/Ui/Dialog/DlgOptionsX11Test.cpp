// The game menu, the options window on each of its pages and the options' timed confirmation drawn by OpenGL ES on an
// X server (Xvfb, Mesa llvmpipe) against golden pictures, each opened as the root's screen class opens it in game.
// The X window is small, so the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <span>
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
#include "Ui/UiForms.h"
#include "Ui/UiRoot.h"
#include "Ui/UiScreen.h"
#include "Ui/UiTexts.h"

namespace dlg_options_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 13; // ids below 106496
constexpr unsigned NO_PAGE = ~0u, TIMED_CONFIRMATION = 100;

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
    // The texts the two windows show: the interface's own.
    UiTextsSet(strings, {UI_TEXTS_GAME_MENU, UI_TEXTS_OPTIONS});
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
    std::ofstream(folder.File("forms.txt")) << UI_FORM_OPTIONS;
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
