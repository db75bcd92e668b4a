// The agent dialogue popup drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: a
// speaker's line queued in a frame queue host as the in-game view queues it, shown once its fade-in has ended: the
// portrait at the left (the placeholder figure: the test content has no model for the speaker), the speaker's name
// at the top and the spoken text below it (the test fonts draw blocks; the tooltip skin has no art here).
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
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiFrameQueue.h"
#include "Ui/UiPlacementContainer.h"
#include "Ui/UiTexts.h"

namespace gm_agent_dialogue_x11_test {

constexpr unsigned WIDTH = 320, HEIGHT = 200;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16;
constexpr uint32_t PLAYER = 5, SPEAKER = 6;
constexpr AgentId PLAYER_AGENT = 12, SPEAKER_AGENT = 13;
constexpr TextStringId LINE_TEXT = 40000;

const WindowProbeX11::Shot kShots[] = {{"AgentDialogue", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

struct NoRelations : CAvServicesDouble {
} s_views;

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_views);
    AvInit();
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Hero");
    CharCliPlayerSet(SPEAKER, SPEAKER_AGENT, CharClassData{}, u"Merchant");
    IAgent::CreateFields fields = AgTestKit::Standing(SPEAKER_AGENT, CHAR_AGENT_DEF, 120, 100);
    fields.defData = 0x30000000 | SPEAKER;
    if (!s_kit->Create(fields)) _exit(3);
    s_kit->Deliver();
    AvUpdate(0.016f);
    static const UiFrameQueueCreate queue = {0, 1};
    FrameId host = FrameCreate(0, 0, 0x200, UiFrameQueueProc, (uintptr_t)&queue, nullptr);
    FrameSetRect(host, {40, 160}, {400, 220});
    // A display time of its own: the popup shows at once and stays past the picture.
    const CharAgentDialogue line = {SPEAKER_AGENT, TextEncode(8, 7, u"Merchant", 0u), TextEncodeId(LINE_TEXT), 60000,
                                    1};
    UiPlacementContainerItem item = {0, SPEAKER_AGENT, GmAgentDialogueProc, (uintptr_t)&line};
    FrameSendMsg(host, UI_FRAME_QUEUE_MSG_ADD, &item, nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    strings.Set(LINE_TEXT, u"Fine wares for the road, friend. Look them over before the caravan leaves.");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Steady();
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 3);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_agent_dialogue_x11_test

TEST(GmAgentDialogueX11, NpcLineUnderXvfb) {
    XvfbRunChild("VANDREL_AGENT_DIALOGUE_XVFB", gm_agent_dialogue_x11_test::Run);
}
