// Character creation's first step drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture:
// the step indicator over its banner with the current step's band, the title and the buttons, laid out by a form of
// the test's (the content's forms place them in the game).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "Char/Cli/CharCli.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/WindowProbeX11.h"

namespace char_create_x11_test {

constexpr unsigned WIDTH = 400, HEIGHT = 300;
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_TOP;
// The indicator across the top, the title under it, Cancel and Next at the bottom.
constexpr FrameFormControl kForm[] = {
    {9, 0, 0, WIDTH, 64, PLACED, 0, 0},
    {14, 100, 70, 200, 30, PLACED, 0, 0},
    {10, 10, 255, 110, 32, PLACED, 0, 0},
    {12, 280, 255, 110, 32, PLACED, 0, 0},
};

unsigned PregameProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    FrameId holder = FrameCreate(0, 0, 1, PregameProc, 0, nullptr);
    FrameRegisterForm(holder, u"CharCreate-StateChapterSelection", WIDTH, HEIGHT, std::size(kForm), kForm);
    FrameDestroy(holder);
    FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
    const CharCreateParam param = {0, pregame};
    FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, (uintptr_t)&param, nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeWriteArt(1200016, {256, 64}, {256, 64}, {0xFF203048});                                  // the banner
    WindowProbeWriteArt(144533, {64, 64}, {32, 32}, {0xFF806040, 0xFF40C040, 0xFF4060C0, 0xFFC04040}); // steps
    WindowProbeWriteArt(164424, {64, 64}, {32, 64}, {0xFFE0C060, 0xFFA08020}); // the current step's band
    WindowProbeWriteArt(104946, {256, 128}, {256, 128}, {0});                  // the skill overlays
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    // The indicator's half of the window's top: the frame system shows the least layout at half size.
    GrTestExpectGolden(UI_GOLDEN_DIR, "CharCreateChapterStep", picture.Crop(0, HEIGHT - 32, WIDTH / 2, 32), WIDTH / 2,
                       32);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

// The sex step: the two cards of the carousel, each showing its sex's preview drawn into its own render target over
// the card picture. The archive holds no composite data, so each figure is the model core's solid white stand-in,
// framed from its feet (no framing point): it covers the upper half of both targets. The selected card's highlight
// scrolls for good, so the picture is checked for the pictures' colours and the figures' white rather than against a
// golden image.
constexpr FrameFormControl kSexForm[] = {{8, 0, 0, WIDTH, HEIGHT, PLACED, 0, 0}};

void OnCreateSex(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    FrameId holder = FrameCreate(0, 0, 1, PregameProc, 0, nullptr);
    FrameRegisterForm(holder, u"CharCreate-StateSex", WIDTH, HEIGHT, std::size(kSexForm), kSexForm);
    FrameDestroy(holder);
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
constexpr FrameFormControl kProfessionForm[] = {{7, 0, 0, WIDTH, HEIGHT, PLACED, 0, 0}};
constexpr uint32_t FIRST_PROFESSION_ART = 164455;
constexpr uint32_t kOtherProfessionArt[] = {164451, 164447, 164449, 164445, 164443, 164441, 164453, 205464, 205462};

void OnCreateProfession(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    FrameId holder = FrameCreate(0, 0, 1, PregameProc, 0, nullptr);
    FrameRegisterForm(holder, u"CharCreate-StateProfession", WIDTH, HEIGHT, std::size(kProfessionForm),
                      kProfessionForm);
    FrameDestroy(holder);
    FrameId pregame = FrameCreate(0, 0, 5, PregameProc, 0, nullptr);
    const CharCreateParam param = {0, pregame};
    FrameId screen = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CharCreateProc, (uintptr_t)&param, nullptr);
    FrameNotify(FrameGetChild(screen, 12), 7, nullptr, nullptr);
}

void RunProfession(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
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
