// The loading screen drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the region's
// art behind the mission's name, the progress bar and its texts, the strip, the banner and the server's address.
// The X window is small, so the frame system shows its least layout at half size and the picture stays small. The
// interface's own form places the mission's name and the server's address, in the interface's own texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <span>

#include "Download/Download.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/UiForms.h"
#include "Ui/UiTexts.h"

namespace ld_frame_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 16384;
constexpr uint32_t MISSION_TOWN = 1; // region 2, name text 10401, in the constant tables of the tests
constexpr uint32_t TOWN_ART = 134771, BANNER = 205453, STRIP = 1200019, ACTION_FILL = 205420, ACTION_FRAME = 205424;
constexpr TextStringId TEXT_STAGE_IDLE = 680, TEXT_TOWN = 10401;

CStringFiles* s_strings;
std::u16string s_forms;
std::atomic<bool> s_stringsRead;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    // A string file read after the last decode asked would otherwise keep its texts (and this wait) pending.
    WindowProbeX11::UpdateTextsEachFrame();
    FrameLoadForms(s_forms.c_str());
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, 1, s_strings->Names());
    // The picture waits for the string file: a text decoded means the rest decode at once.
    TextDecode(
        TextEncodeId(TEXT_STAGE_IDLE), [](void*, const char16_t*) { s_stringsRead = true; }, nullptr);
    // The game server's address is known: 10.1.2.3.
    uint8_t* key = MissionCliContextGet()->connection.key;
    const uint32_t address = 0x0302010A;
    key[0] = 2;
    memcpy(key + 4, &address, 4);
    const uint32_t words[3] = {MISSION_TOWN, 0, 0};
    FrameCreate(0, 0x80, 0, LdFrameProc, (uintptr_t)words, nullptr);
}

// The region's art in cells of its own colours, so its placement shows; the banner, the strip and the bar in
// colours of their own.
void WriteContent() {
    WindowProbeWriteArt(
        TOWN_ART, {1024, 512}, {256, 256},
        {0xFF304060, 0xFF406030, 0xFF603040, 0xFF505050, 0xFF405070, 0xFF507040, 0xFF704050, 0xFF606060});
    WindowProbeWriteArt(BANNER, {8, 32}, {8, 16}, {0xFF202020, 0xFF806020});
    WindowProbeWriteArt(STRIP, {1024, 256}, {128, 256}, {0xC0102030, 0xC0203040});
    WindowProbeWriteArt(ACTION_FILL, {256, 16}, {256, 16}, {0xFF20A0E0});
    WindowProbeWriteArt(ACTION_FRAME, {32, 32}, {32, 32}, {0xFFC0C0C0});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, 1);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_LOADING});
    strings.Set(TEXT_TOWN, u"Lakeside Town");
    strings.WriteAll();
    s_strings = &strings;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORM_LOADING;
    s_forms = folder.FileW("forms.txt");
    // No file server: nothing is downloaded, and the tracker has nothing to tell.
    DownloadSetEnabled(false);
    MissionCliRegisterContext();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Steady();
    GrTestExpectGolden(UI_GOLDEN_DIR, "LdFrameTown", picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace ld_frame_x11_test

TEST(LdFrameX11, LoadingScreenUnderXvfb) {
    XvfbRunChild("VANDREL_LD_FRAME_XVFB", ld_frame_x11_test::Run);
}
