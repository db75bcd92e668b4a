// The observed-parties HUD drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: two
// observed parties of a game map side by side in the HUD's corner, each a roster of its players with their names and
// health bars in their team's colour. The status bars' fill art is bright on its left columns and dark on the rest, so
// a fill shows how far it reaches. The X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace pt_observe_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16; // ids below 65536
constexpr uint32_t ME = 5, GAME_MAP = 8;
// The observed parties: their ids, team tokens, team colours and players (id, agent, name).
constexpr struct {
    uint32_t party, token, colour;
    struct {
        uint32_t player;
        AgentId agent;
        const char16_t* name;
    } players[2];
} kTeams[] = {
    {21, 210, 2, {{6, 40, u"Red Lion"}, {7, 41, u"Red Hawk"}}},
    {22, 220, 1, {{8, 50, u"Blue Owl"}, {9, 51, u"Blue Fox"}}},
};

const WindowProbeX11::Shot kShots[] = {{"PtObservedPartiesHud", 0, 0, WIDTH, HEIGHT}};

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

// A server message to the party client, as its handler gets the record: the id, then the words.
void Party(std::initializer_list<uint32_t> record) {
    std::vector<uint32_t> words = record;
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == words[0]) handlers[i].dispatch(words.data(), nullptr);
}

// A team of the observed game as message 428 carries it: party, token, flags, colour, territory, name.
void Team(uint32_t party, uint32_t token, uint32_t colour, const char16_t* name) {
    struct {
        uint32_t msgId, party, token, flags, colour, territory;
        char16_t name[20];
    } team = {428, party, token, 0, colour, 3, {}};
    StrCopy(team.name, name, 20);
    MissionCliTeamMsg((const uint32_t*)&team);
}

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, ME, 30, u"Watcher");
    float x = 300;
    for (const auto& team : kTeams) {
        Team(team.party, team.token, team.colour, team.colour == 2 ? u"Red" : u"Blue");
        Party({465, team.party});
        for (const auto& p : team.players) {
            CharCliPlayerSet(p.player, p.agent, CharClassData{}, p.name);
            IAgent::CreateFields fields = AgTestKit::Standing(p.agent, CHAR_AGENT_DEF, x, 100);
            fields.defData = 0x30000000 | p.player;
            if (!s_kit->Create(fields)) _exit(3);
            Party({458, team.party, p.player, 1});
            x += 50;
        }
        Party({466, team.party});
    }
    s_kit->Deliver();
    // Full health for all, each agent in its team's colour, as the server sends them.
    for (const auto& team : kTeams)
        for (const auto& p : team.players) {
            CharCliOnAgentEvent(41, p.agent, 0, 480);
            CharCliOnAgentEvent(65, p.agent, 0, team.colour);
        }
    AvUpdate(0.016f);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    FrameCreate(0, 0, 0x7FFE, ViewUpdateProc, 0, nullptr);
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = GAME_MAP;
    c->mapKind = MISSION_MAP_GAME;
    c->playerId = ME;
    GmContextCreate();
    MakeWorld();
    FrameId hud = FrameCreate(0, 0, 1, PtObservedPartiesHudProc, 0, nullptr);
    FrameSetRect(hud, {4, 4}, {600, 300});
    FrameBroadcastMsg(UI_MSG_PARTY_SHOW_MAP, nullptr, nullptr);
    const uint32_t tokens[2] = {kTeams[0].token, kTeams[1].token};
    const struct {
        uint32_t count;
        const uint32_t* tokens;
    } observed = {2, tokens};
    FrameBroadcastMsg(UI_MSG_OBSERVED_PARTIES, &observed, nullptr);
}

// Every stat skin's fill, bright on the left columns, and the team-coloured one; the status border, open in its middle;
// the HUD's border and back.
void WriteContent() {
    const uint32_t bright[10] = {0xFFC03030, 0xFF30C030, 0xFF3030C0, 0xFFC0C030, 0xFF30C0C0,
                                 0xFFC030C0, 0xFFC08030, 0xFF80C030, 0xFF3080C0, 0xFFC0C0C0};
    const uint32_t art[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
    for (unsigned i = 0; i < 10; ++i)
        ArchiveWriteTga(art[i], {16, 16}, [&](unsigned x, unsigned) { return x < 6 ? bright[i] : 0xFF202020; });
    // The team-coloured health fill, which the game turns to each team's hue: red on its left columns.
    ArchiveWriteTga(205435, {16, 16}, [](unsigned x, unsigned) { return x < 6 ? 0xFFC03030 : 0xFF202020; });
    ArchiveWriteTga(205438, {16, 16},
                    [](unsigned x, unsigned y) { return x < 2 || y < 2 || x >= 14 || y >= 14 ? 0xFFA08060 : 0u; });
    WindowProbeWriteArt(144524, {32, 32}, {32, 32}, {0xFF6080A0});
    for (uint32_t back : {134696u, 134697u, 134698u, 156340u, 191395u})
        WindowProbeWriteArt(back, {32, 32}, {32, 32}, {0xFF283038});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_OBSERVE});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace pt_observe_x11_test

TEST(PtObserveX11, ObservedPartiesHudUnderXvfb) {
    XvfbRunChild("VANDREL_OBSERVED_HUD_XVFB", pt_observe_x11_test::Run);
}
