// The damage monitor drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: two entries,
// the first of two hits by one skill with its count, each with its popped icon at the screen's right. The player is
// dead, so the entries do not fade while the picture settles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>
#include <span>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Hud/GmDmgMonitor.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_dmg_monitor_x11_test {

// The window is half the least layout, so a unit is half a pixel.
constexpr unsigned WIDTH = 396, HEIGHT = 268;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16;
constexpr uint32_t PLAYER = 5, DEAD = 0x10;
constexpr AgentId PLAYER_AGENT = 12;
constexpr float MONITOR_X = 400, MONITOR_Y = 200, MONITOR_W = 300, MONITOR_H = 200;

const WindowProbeX11::Shot kShots[] = {{"DmgMonitorTwoEntries", 196, 150, 158, 54}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

// The agent views see no map.
struct NoMap : CAvServicesDouble {
} s_noMap;

// Applies what the character client told the agent views, as the game's frame does. Once the monitor is laid out
// (after the first frame) it hears two hits by skill 1 and one by skill 2.
unsigned ViewUpdateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static unsigned frames;
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
    if (hdr->msgId == FRAME_MSG_RENDER_DONE) {
        AvUpdate(0.016f);
        if (++frames == 2)
            for (std::array<uint32_t, 2> hit : {std::array<uint32_t, 2>{40, 1}, {25, 1}, {30, 2}})
                FrameBroadcastMsg(UI_MSG_AGENT_DAMAGE, hit.data(), nullptr);
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    FrameCreate(0, 0, 0x7FFE, ViewUpdateProc, 0, nullptr);
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Fallen");
    CharCliOnAgentStatus(PLAYER_AGENT, DEAD);
    AvUpdate(0.016f);
    FrameId monitor = FrameCreate(0, 0, 0x200, GmDmgMonitorProc, 0, nullptr);
    FrameSetRect(monitor, {MONITOR_X, MONITOR_Y}, {MONITOR_W, MONITOR_H});
}

void WriteContent() {
    // The icons' frames (a grey border in each cell) and the icons of skills 1 and 2.
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        bool border = x % 56 < 4 || y % 56 < 4 || x % 56 >= 52 || y % 56 >= 52;
        return border && x < 224 && y < 224 ? 0xFFA0A0A0 : 0u;
    });
    WindowProbeWriteArt(20001, {64, 64}, {64, 64}, {0xFFC06000});
    WindowProbeWriteArt(20002, {64, 64}, {64, 64}, {0xFF00C060});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_DAMAGE_MONITOR}); // the interface's own
    // The fixture skills' names.
    strings.Set(ConstSkillGetData(1)->name, u"Flame Lash");
    strings.Set(ConstSkillGetData(2)->name, u"Stone Fist");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    // The pop drew the icons larger than they settle: from a black window, the picture holds only the settled ones.
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_dmg_monitor_x11_test

TEST(GmDmgMonitorX11, TwoEntriesUnderXvfb) {
    XvfbRunChild("VANDREL_DMG_MONITOR_XVFB", gm_dmg_monitor_x11_test::Run);
}
