// The account edit screen drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the page
// of the default account type with the explanation's title ribbon, its controls placed by the interface's own form
// and worded by its own texts. The X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "Engine/Gr/GrTestGolden.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Account/Act.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiForms.h"
#include "Ui/UiTexts.h"

namespace act_edit_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 11; // ids below 90112

CStringFiles* s_strings;
std::u16string s_forms;

// The button skin, the option buttons' art and the title ribbon in colours of their own.
void WriteContent() {
    WindowProbeWriteArt(134731, {128, 32}, {128, 32}, {0xFF506070});
    WindowProbeWriteArt(134733, {128, 16}, {16, 16}, {0xFFC04040, 0xFFE06060, 0xFF802020, 0xFF4040C0});
    WindowProbeWriteArt(134700, {32, 32}, {32, 32}, {0x40FFFFFF});
    WindowProbeWriteArt(134703, {32, 32}, {32, 32}, {0xFF505050});
    WindowProbeWriteArt(134704, {32, 32}, {32, 32}, {0xFF806020});
    WindowProbeWriteArt(134705, {32, 32}, {32, 32}, {0xFF605030});
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
    // The explanation's title ribbon, tinted by the screen.
    WindowProbeWriteArt(191398, {32, 32}, {32, 32}, {0xFF3070B0});
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    FrameLoadForms(s_forms.c_str());
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    FrameId edit = FrameCreate(0, 0, 2, ActEditProc, 0, nullptr);
    FrameSetRect(edit, {0, 0}, {2 * WIDTH, 2 * HEIGHT});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_LOGIN});
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORM_ACCOUNT_EDIT;
    s_forms = folder.FileW("forms.txt");
    MissionCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
    GrTestExpectGolden(UI_GOLDEN_DIR, "AccountEdit", picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace act_edit_x11_test

TEST(ActEditX11, AccountEditUnderXvfb) {
    XvfbRunChild("VANDREL_ACCOUNT_EDIT_XVFB", act_edit_x11_test::Run);
}
