// The core action menu drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the control
// set to another player's character that the agent views see as an NPC to talk to, its menu open with what that
// character offers (talk, approach, trade, interact).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_core_action_x11_test {

constexpr unsigned WIDTH = 320, HEIGHT = 200;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 20; // ids below 81920
constexpr uint32_t PLAYER = 5, OTHER = 6, ALLEGIANCE_NPC = 6;
constexpr AgentId PLAYER_AGENT = 12, OTHER_AGENT = 13;

const WindowProbeX11::Shot kShots[] = {{"CoreActionMenu", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

struct Relations : CAvServicesDouble {
    uint32_t GetRelation(AgentId agent) override { return agent == OTHER_AGENT ? ALLEGIANCE_NPC : 1; }
} s_relations;

// Applies what the character client told the agent views, as the game's frame does; on the second frame the menu
// opens as a press on its button opens it.
unsigned ViewUpdateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    static unsigned frames;
    static FrameId s_control;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
        s_control = (FrameId) * (const uintptr_t*)data;
    }
    if (hdr->msgId == FRAME_MSG_RENDER_DONE) {
        AvUpdate(0.016f);
        if (++frames == 2) {
            FrameId button = FrameGetChild(FrameGetChild(s_control, GM_CORE_ACTION_CHILD_MENU), 0);
            FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 4, 4, 1, 1u << FRAME_BUTTON_LEFT, 0};
            IFrame::SendTop(IFrame::Lookup(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        }
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_relations);
    AvInit();
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Hero");
    CharCliPlayerSet(OTHER, OTHER_AGENT, CharClassData{}, u"Merchant");
    IAgent::CreateFields fields = AgTestKit::Standing(OTHER_AGENT, CHAR_AGENT_DEF, 120, 100);
    fields.defData = 0x30000000 | OTHER;
    if (!s_kit->Create(fields)) _exit(3);
    s_kit->Deliver();
    AvUpdate(0.016f);
    FrameId control = FrameCreate(0, 0, 0x200, GmCoreActionProc, 0, nullptr);
    FrameSetRect(control, {40, 420}, {160, 28});
    FrameSendMsg(control, GM_CORE_ACTION_MSG_SET_AGENT, (void*)(uintptr_t)OTHER_AGENT, nullptr);
    FrameCreate(0, 0, 0x7FFE, ViewUpdateProc, (uintptr_t)control, nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_HUD});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_core_action_x11_test

TEST(GmCoreActionX11, MenuOfAnNpcUnderXvfb) {
    XvfbRunChild("VANDREL_CORE_ACTION_XVFB", gm_core_action_x11_test::Run);
}
