// The game menu and the options window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures, each opened as the root's screen class opens it in game. The X window is small, so the frame system
// shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/Ui.h"
#include "Ui/UiScreen.h"

namespace dlg_options_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 10; // ids below 81920

// The texts the two windows show.
const std::pair<TextStringId, const char16_t*> kTexts[] = {
    {1145, u"Game Menu"}, {79596, u"Resume"},   {58772, u"Character Select"}, {79595, u"Log Out"},
    {79594, u"Quit"},     {1345, u"Options"},   {38697, u"General"},          {38700, u"Graphics"},
    {38701, u"Sound"},    {38699, u"Controls"}, {38698, u"Interface"},        {79605, u"Gamepad"},
};

unsigned StateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, UI_MSG_GET_STATE);
    if (hdr->msgId != UI_MSG_GET_STATE) return FrameDefProc(hdr, data, result);
    *(unsigned*)result = UI_STATE_GAME;
    return 0;
}

CStringFiles* s_strings;
std::u16string s_forms;
unsigned s_open;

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
    FrameSetRect(FrameCreate(0, 0, 1, UiScreenProc, 0, nullptr), {0, 0}, {2 * WIDTH, 2 * HEIGHT});
    FrameBroadcastMsg(s_open, nullptr, nullptr);
}

void Run(const std::string& display, unsigned open, const char* golden) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    s_open = open;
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
