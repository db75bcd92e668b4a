// Character creation's first step drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture:
// the step indicator over its banner with the current step's band, the title and the buttons, laid out by the
// interface's own forms, as the sample world holds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "Char/Cli/CharCli.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiForms.h"

namespace char_create_x11_test {

constexpr unsigned WIDTH = 400, HEIGHT = 300;

std::u16string s_forms;

unsigned PregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// The frame system and the interface's forms of creation's steps.
void StartFrames() {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    FrameLoadForms(s_forms.c_str());
}

// The forms written where the frame system reads them.
void WriteForms(const CTempDir& folder) {
    std::ofstream(folder.File("forms.txt")) << UI_FORMS_CHAR_CREATE;
    s_forms = folder.FileW("forms.txt");
}

void OnCreate(const EventHdr*, const void*) {
    StartFrames();
    FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
    const CharCreateParam param = {0, pregame};
    FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, (uintptr_t)&param, nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CTempDir folder;
    WriteForms(folder);
    WindowProbeWriteArt(1200016, {256, 64}, {256, 64}, {0xFF203048});                                  // the banner
    WindowProbeWriteArt(144533, {64, 64}, {32, 32}, {0xFF806040, 0xFF40C040, 0xFF4060C0, 0xFFC04040}); // steps
    WindowProbeWriteArt(164424, {64, 64}, {32, 64}, {0xFFE0C060, 0xFFA08020}); // the current step's band
    WindowProbeWriteArt(104946, {256, 128}, {256, 128}, {0});                  // the skill overlays
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    // The indicator across the window's top: the frame system shows the least layout at half size.
    GrTestExpectGolden(UI_GOLDEN_DIR, "CharCreateChapterStep", picture.Crop(0, HEIGHT - 32, WIDTH, 32), WIDTH, 32);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

// The sex step: the two cards of the carousel, each showing its sex's preview drawn into its own render target over
// the card picture. The archive holds no composite data, so each figure is the model core's solid white stand-in,
// framed from its feet (no framing point): it covers the upper half of both targets. The selected card's highlight
// scrolls for good, so the picture is checked for the pictures' colours and the figures' white rather than against a
// golden image.
void OnCreateSex(const EventHdr*, const void*) {
    StartFrames();
    FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
    const CharCreateParam param = {0, pregame};
    FrameId screen = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, (uintptr_t)&param, nullptr);
    for (unsigned step = 0; step < 2; ++step)
        FrameNotify(FrameGetChild(screen, 12), 7, nullptr, nullptr);
}

void RunSex(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CTempDir folder;
    WriteForms(folder);
    WindowProbeWriteArt(164467, {64, 128}, {64, 128}, {0xFF3060C0}); // the cards' pictures
    WindowProbeWriteArt(164465, {64, 128}, {64, 128}, {0xFFC06030});
    WindowProbeWriteArt(104946, {256, 128}, {256, 128}, {0});
    CharCliRegister();
    EventContextCreate(OnCreateSex, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    std::vector<uint32_t> pixels = picture.Crop(0, 0, WIDTH, HEIGHT);
    GrTestWriteBmp("CharCreateSexStep", pixels, WIDTH, HEIGHT);
    auto near = [](uint32_t a, uint32_t b) {
        for (unsigned shift = 0; shift < 24; shift += 8)
            if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 8) return false;
        return true;
    };
    for (uint32_t color : {0xFF3060C0u, 0xFFC06030u})
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return near(p, color); }), 500)
            << std::hex << color;
    // Without the figures only the highlight's thin border is white.
    EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return near(p, 0xFFFFFFFF); }), 2000);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

// The profession step: the carousel of the chapter's profession cards, each card its profession's picture. The cards
// sway too, so the picture is checked for the first profession's colour and the others'.
constexpr uint32_t FIRST_PROFESSION_ART = 164455;
constexpr uint32_t kOtherProfessionArt[] = {164451, 164447, 164449, 164445, 164443, 164441, 164453, 205464, 205462};

void OnCreateProfession(const EventHdr*, const void*) {
    StartFrames();
    FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
    const CharCreateParam param = {0, pregame};
    FrameId screen = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, (uintptr_t)&param, nullptr);
    FrameNotify(FrameGetChild(screen, 12), 7, nullptr, nullptr);
}

void RunProfession(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CTempDir folder;
    WriteForms(folder);
    WindowProbeWriteArt(FIRST_PROFESSION_ART, {64, 128}, {64, 128}, {0xFF3060C0});
    for (uint32_t art : kOtherProfessionArt)
        WindowProbeWriteArt(art, {64, 128}, {64, 128}, {0xFFC06030});
    WindowProbeWriteArt(104946, {256, 128}, {256, 128}, {0});
    CharCliRegister();
    EventContextCreate(OnCreateProfession, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    std::vector<uint32_t> pixels = picture.Crop(0, 0, WIDTH, HEIGHT);
    GrTestWriteBmp("CharCreateProfessionStep", pixels, WIDTH, HEIGHT);
    auto near = [](uint32_t a, uint32_t b) {
        for (unsigned shift = 0; shift < 24; shift += 8)
            if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 8) return false;
        return true;
    };
    for (uint32_t color : {0xFF3060C0u, 0xFFC06030u})
        EXPECT_GT(std::count_if(pixels.begin(), pixels.end(), [&](uint32_t p) { return near(p, color); }), 200)
            << std::hex << color;
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace char_create_x11_test

TEST(CharCreateX11, FirstStepUnderXvfb) {
    XvfbRunChild("VANDREL_CHAR_CREATE_XVFB", char_create_x11_test::Run);
}

TEST(CharCreateX11, SexPreviewsUnderXvfb) {
    XvfbRunChild("VANDREL_CHAR_CREATE_SEX_XVFB", char_create_x11_test::RunSex);
}

TEST(CharCreateX11, ProfessionCardsUnderXvfb) {
    XvfbRunChild("VANDREL_CHAR_CREATE_PROFESSION_XVFB", char_create_x11_test::RunProfession);
}
