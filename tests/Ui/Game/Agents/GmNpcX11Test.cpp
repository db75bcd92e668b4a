// The NPC interaction window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: a
// merchant's text with two links, the answers with known and unknown icons, the links' rows and the bottom button.
// The X window is small, so the frame system shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <optional>
#include <utility>

#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Agents/GmNpc.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_npc_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 1;
constexpr uint32_t ME = 5, OUTPOST = 2;
constexpr AgentId PLAYER = 12, NPC = 40;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PARAM_LITERAL = 7;

const WindowProbeX11::Shot kShots[] = {{"GmNpcWindow", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

// The window as the in-game view opens it for the interaction, then the server's answers, the last one (icon type
// 12) the bottom button.
void OpenNpc() {
    CharCliAgentSetName(NPC, u"Merchant Halden");
    const CharNpcInteract open = {
        1, NPC,
        TextEncode(TEXT_LITERAL, PARAM_LITERAL,
                   u"Welcome, traveller. Ask me about <a=127>the road</a> or <a=9>the old tower</a>.", 0u)};
    FrameId window = FrameCreate(0, 0, 1, NPCInteractProc, (uintptr_t)&open, nullptr);
    FrameSetRect(window, {160, 40}, {460, 440});
    const std::pair<uint32_t, const char16_t*> answers[] = {
        {0, u"I would like to trade."},
        {28, u"Read about the merchants."},
        {99, u"An answer without an icon."},
        {11, u"Goodbye."},
        {12, u"Accept"},
    };
    for (unsigned i = 0; i < std::size(answers); ++i) {
        const CharNpcDialog dialog = {answers[i].first, TextEncode(TEXT_LITERAL, PARAM_LITERAL, answers[i].second, 0u),
                                      10 + i, 0};
        FrameBroadcastMsg(UI_MSG_NPC_DIALOG, &dialog, nullptr);
    }
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = OUTPOST;
    c->mapKind = MISSION_MAP_OUTPOST;
    c->playerId = ME;
    WindowProbeX11::ControlledPlayer(&s_kit, ME, PLAYER, u"Aria Vell");
    OpenNpc();
}

// The buttons' skin and the large and small NPC icons, each image its own colour.
void WriteContent() {
    WindowProbeWriteArt(134703, {32, 32}, {8, 8}, {0xFF404040, 0xFF303030});
    WindowProbeWriteArt(134704, {32, 32}, {8, 8}, {0xFF806020, 0xFF604010});
    WindowProbeWriteArt(134705, {32, 32}, {8, 8}, {0xFF4060A0, 0xFF305080});
    WindowProbeWriteArt(0x1056A1, {256, 128}, {32, 32},
                        {0xFFC08040, 0xFF40C080, 0xFF8040C0, 0xFFC0C040, 0xFF40C0C0, 0xFFC040C0, 0xFF806040});
    WindowProbeWriteArt(0x1056A2, {128, 64}, {16, 16}, {0xFFE0A060, 0xFF60E0A0, 0xFFA060E0, 0xFFE0E060});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace gm_npc_x11_test

TEST(GmNpcX11, AnswersAndLinksUnderXvfb) {
    XvfbRunChild("VANDREL_NPC_XVFB", gm_npc_x11_test::Run);
}
