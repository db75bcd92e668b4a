// The skill monitor and the warm-up bar drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: the target's monitor with an instant skill and a warm-up, and the controlled character's warm-up on the
// bar at half its time. Both fill in real time: the test holds each bar where it stands, so the pictures can settle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "AgentView/AgentView.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/Hud/GmSkMonitor.h"
#include "Ui/Game/Hud/GmSkWarmup.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_sk_monitor_x11_test {

constexpr unsigned WIDTH = 640, HEIGHT = 480;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 8; // ids below 32768
constexpr AgentId PLAYER_AGENT = 12, TARGET = 30;
constexpr SkillId SPELL = 1, ELITE = 5; // icons 20001 and 20005, names 30003 and 30015
constexpr float WARMUP_SECONDS = 60;
// The monitor's agent frame, its instant and warm-up entries; the bar's first warm-up.
constexpr unsigned AGENT_FRAME = 0x1000000 + TARGET, INSTANT = 0x1000000, MONITOR_WARMUP = 0x2000000;
constexpr unsigned BAR_WARMUP = 0x1000001;
// The monitor's instant entries lie half its height right of and below it.
const WindowProbeX11::Shot kShots[] = {{"GmSkMonitor", 10, 28, 160, 60}, {"GmSkWarmupHalf", 10, 155, 175, 30}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;
FrameId s_monitor, s_bar;

uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, (void*)std::data(words), nullptr);
}

// The entry's bar stops at the share of its time.
void Hold(FrameId entry, float share) {
    FrameId bar = FrameGetChild(entry, SKILL_PROGRESS_CHILD_BAR);
    if (!bar) _exit(3);
    unsigned max = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    float still = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, &still, nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void*)(uintptr_t)(unsigned)(max * share), nullptr);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    PrefInitialize(); // the skill icons read whether their tooltips are hidden
    s_monitor = FrameCreate(0, 0, 0x71, GmSkMonitorProc, 0, nullptr);
    FrameSetRect(s_monitor, {20, 60}, {160, 40});
    s_bar = FrameCreate(0, 0, 0x73, GmSkWarmupProc, 0, nullptr);
    FrameSetRect(s_bar, {20, 200}, {200, 20});

    Broadcast(UI_MSG_TARGET_CHANGED, {TARGET, 1, 0, 0, TARGET, 1});
    Broadcast(UI_MSG_SKILL_USED, {TARGET, ELITE});
    Broadcast(UI_MSG_SKILL_WARMUP, {TARGET, SPELL, 0, Bits(WARMUP_SECONDS)});
    Broadcast(UI_MSG_SKILL_WARMUP, {PLAYER_AGENT, ELITE, 0, Bits(WARMUP_SECONDS)});
    FrameId agent = FrameGetChild(s_monitor, AGENT_FRAME);
    FrameId instant = agent ? FrameGetChild(agent, INSTANT) : 0;
    FrameId warmup = agent ? FrameGetChild(agent, MONITOR_WARMUP) : 0;
    if (!instant || !warmup) _exit(3);
    FrameKillTimer(agent, INSTANT); // the instant entry would fade after 5 s
    Hold(warmup, 0.25f);
    Hold(FrameGetChild(s_bar, BAR_WARMUP), 0.5f);
}

void WriteContent() {
    // The skill icons' frames (a grey border in each cell) and the icons of the two skills.
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        bool border = x % 56 < 4 || y % 56 < 4 || x % 56 >= 52 || y % 56 >= 52;
        return border && x < 224 && y < 224 ? 0xFFA0A0A0 : 0u;
    });
    WindowProbeWriteArt(20001, {64, 64}, {64, 64}, {0xFFC06000});
    WindowProbeWriteArt(20005, {64, 64}, {64, 64}, {0xFF00C0C0});
    // The action bar's fills (stopped, interrupted, ended, casting): a strip that slides under the bar, filled left
    // of its edge and empty right of it; its frame and the end flash.
    static const uint32_t fills[4] = {0xFF808080, 0xFFC02020, 0xFF20C020, 0xFF20A0E0};
    for (unsigned i = 0; i < 4; ++i)
        ArchiveWriteTga(205419 + i, {256, 16}, [i](unsigned x, unsigned) { return x < 183 ? fills[i] : 0xFF303030; });
    ArchiveWriteTga(205424, {32, 32},
                    [](unsigned x, unsigned y) { return x < 3 || y < 3 || x >= 29 || y >= 29 ? 0xFFC0C0C0 : 0u; });
    WindowProbeWriteArt(155927, {16, 16}, {16, 16}, {0xFFFFFFFF});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    // The fixture skills' names.
    strings.Set(30003, u"Flare");
    strings.Set(30015, u"Searing Bolt");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The fades and the end flash play out before the picture is taken from a black window.
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_sk_monitor_x11_test

TEST(GmSkMonitorX11, InstantAndWarmupEntriesAndTheBarAtHalfUnderXvfb) {
    XvfbRunChild("VANDREL_SK_MONITOR_XVFB", gm_sk_monitor_x11_test::Run);
}
