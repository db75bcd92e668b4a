// The vote dialog drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: a report of a
// named character where leeching may be reported, the remembered reason checked and explained. The X window is
// small, so the frame system shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>
#include <utility>

#include "Char/Cli/CharCli.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_vote_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 21; // ids below 86016
constexpr uint32_t REASON_SPAM = 4;

const WindowProbeX11::Shot kShots[] = {{"GmVoteDialog", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
CharVoteMsg s_vote = {1, u"Mallory"};

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    PrefSetValue(PREF_VALUE_VOTE, REASON_SPAM);
    FrameId window = FrameCreate(0, 0, 1, VoteProc, (uintptr_t)&s_vote, nullptr);
    FrameSetRect(window, {110, 50}, {560, 420});
}

// The buttons' skin and the radio buttons' states, each in a colour of its own.
void WriteContent() {
    WindowProbeWriteArt(134703, {32, 32}, {8, 8}, {0xFF404040, 0xFF303030});
    WindowProbeWriteArt(134704, {32, 32}, {8, 8}, {0xFF806020, 0xFF604010});
    WindowProbeWriteArt(134705, {32, 32}, {8, 8}, {0xFF4060A0, 0xFF305080});
    WindowProbeWriteArt(134702, {32, 32}, {32, 32}, {0xFF407040});
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_VOTE});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    // The labels' first glyphs land a pixel apart between runs on a busy machine (about 20 pixels).
    GrTestExpectGolden(UI_GOLDEN_DIR, kShots[0].name, picture.pixels, WIDTH, HEIGHT, 64);
    _exit(testing::Test::HasFailure() ? 5 : 0);
}

} // namespace gm_vote_x11_test

TEST(GmVoteX11, ReportWithTheRememberedReasonUnderXvfb) {
    XvfbRunChild("VANDREL_VOTE_XVFB", gm_vote_x11_test::Run);
}
