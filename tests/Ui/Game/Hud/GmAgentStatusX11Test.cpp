// Agent status frames drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the bars of a
// living player (full health, half energy) above those of a dead one (both empty). The fill art is bright on its left
// columns and dark on the rest, so a fill shows how far it reaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Hud/GmAgentStatus.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_agent_status_x11_test {

constexpr unsigned WIDTH = 320, HEIGHT = 200;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16;
constexpr uint32_t LIVING = 5, FALLEN = 6, DEAD = 0x10;
constexpr AgentId LIVING_AGENT = 12, FALLEN_AGENT = 13;
constexpr unsigned STYLE =
    AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY | GM_AGENT_STATUS_STYLE_BARS_ONLY;

const WindowProbeX11::Shot kShots[] = {{"AgentStatusAliveAndDead", 4, 40, 120, 52}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

struct NoMap : CAvServicesDouble {
} s_noMap;

// Applies what the character client told the agent views, as the game's frame does.
unsigned ViewUpdateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
    if (hdr->msgId == FRAME_MSG_RENDER_DONE) AvUpdate(0.016f);
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    FrameCreate(0, 0, 0x7FFE, ViewUpdateProc, 0, nullptr);
    WindowProbeX11::ControlledPlayer(&s_kit, LIVING, LIVING_AGENT, u"Living");
    CharCliPlayerSet(FALLEN, FALLEN_AGENT, CharClassData{}, u"Fallen");
    IAgent::CreateFields fields = AgTestKit::Standing(FALLEN_AGENT, CHAR_AGENT_DEF, 120, 100);
    fields.defData = 0x30000000 | FALLEN;
    if (!s_kit->Create(fields)) _exit(3);
    s_kit->Deliver();
    for (AgentId agent : {LIVING_AGENT, FALLEN_AGENT})
        CharCliOnAgentEvent(41, agent, 0, 480);
    CharCliOnAgentFloatEvent(33, LIVING_AGENT, 0, 0.5f);
    CharCliOnAgentStatus(FALLEN_AGENT, DEAD);
    AvUpdate(0.016f);
    float y = 200;
    for (AgentId agent : {LIVING_AGENT, FALLEN_AGENT}) {
        FrameId frame = FrameCreate(0, STYLE, 0x200 + agent, GmAgentStatusProc, agent, nullptr);
        FrameSetRect(frame, {20, y}, {300, 34});
        y -= 80;
    }
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // Every stat skin's fill: bright on the columns left of the cell's edge, dark on the rest; a border open in its
    // middle.
    const uint32_t bright[10] = {0xFFC03030, 0xFF30C030, 0xFF3030C0, 0xFFC0C030, 0xFF30C0C0,
                                 0xFFC030C0, 0xFFC08030, 0xFF80C030, 0xFF3080C0, 0xFFC0C0C0};
    const uint32_t art[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
    for (unsigned i = 0; i < 10; ++i)
        ArchiveWriteTga(art[i], {16, 16}, [&](unsigned x, unsigned) { return x < 6 ? bright[i] : 0xFF202020; });
    ArchiveWriteTga(205438, {16, 16},
                    [](unsigned x, unsigned y) { return x < 2 || y < 2 || x >= 14 || y >= 14 ? 0xFFA08060 : 0u; });
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_agent_status_x11_test

TEST(GmAgentStatusX11, AliveAndDeadUnderXvfb) {
    XvfbRunChild("VANDREL_AGENT_STATUS_XVFB", gm_agent_status_x11_test::Run);
}
