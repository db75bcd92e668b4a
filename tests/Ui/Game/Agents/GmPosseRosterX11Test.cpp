// The heroes roster drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the player and
// the three heroes the party client holds for the player, each portrait a figure of the composite content (the
// player's own, the heroes' from their classes' appearance), then four empty slots, eight portraits in a row 300
// units wide. The content's single-colour parts fill the close portrait view, so the four figures stand as one white
// band and the empty slots stay black; another player's hero in the party gets no portrait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Composite/CompositeFixture.h"
#include "Engine/Model/ModelMaterial.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/WindowProbeX11.h"

namespace gm_posse_roster_x11_test {

constexpr unsigned WIDTH = 800, HEIGHT = 540; // the least layout: a unit is a pixel
constexpr uint32_t PARTY = 7, ME = 5, OTHER = 8;
constexpr AgentId MY_AGENT = 30, OTHER_AGENT = 40, HEROES[] = {31, 32, 33}, OTHERS_HERO = 34;
constexpr uint32_t HERO_APPEARANCE = 0x00100000; // the content's one figure

const WindowProbeX11::Shot kShots[] = {{"HeroesRoster", 0, 0, 320, 80}};

std::optional<AgTestKit> s_kit;

struct NoRelations : CAvServicesDouble {
} s_views;

// A server message to the party client, as its handler gets the record: the id, then the words.
void Party(std::initializer_list<uint32_t> record) {
    std::vector<uint32_t> words = record;
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == words[0]) handlers[i].dispatch(words.data(), nullptr);
}

// A hero's agent: a character of a monster class of its own whose appearance is the content's figure.
void HeroAgent(unsigned index, AgentId agent) {
    CharClassData data = {};
    data.appearance[0] = HERO_APPEARANCE;
    CharCliMonsterClassSet(index, data, u"Hero");
    IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 120 + 10.f * index, 100);
    fields.defData = CHAR_CLASS_MONSTER_BASE | index;
    if (!s_kit->Create(fields)) _exit(3);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    ModelForceSyncTextures(true); // drawn in full at once, not faded in as its textures arrive
    IAgentView::AvSetServicesForTest(&s_views);
    AvInit();
    MissionCliContext* mission = MissionCliContextGet();
    mission->missionId = 1;
    mission->mapKind = MISSION_MAP_OUTPOST;
    mission->playerId = ME;
    WindowProbeX11::ControlledPlayer(&s_kit, ME, MY_AGENT, u"Aria");
    CharCliPlayerSet(OTHER, OTHER_AGENT, CharClassData{}, u"Bren");
    for (unsigned i = 0; i < 3; ++i)
        HeroAgent(i, HEROES[i]);
    HeroAgent(3, OTHERS_HERO);
    s_kit->Deliver();
    AvUpdate(0.016f);
    Party({465, PARTY});
    Party({458, PARTY, ME, 1});
    Party({458, PARTY, OTHER, 1});
    for (unsigned i = 0; i < 3; ++i)
        Party({449, PARTY, ME, HEROES[i], i + 1, 0});
    Party({449, PARTY, OTHER, OTHERS_HERO, 4, 0});
    Party({466, PARTY});
    Party({433, PARTY, 1});
    FrameId roster = FrameCreate(0, 0, 0x300, GmHeroesRosterProc, 0, nullptr);
    FrameSetRect(roster, {10, 10}, {300, 60});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    CompositeFixture content; // the default archive
    content.Load(content.PlayerContent(0));
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Steady(); // the figures' parts load over several frames
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_posse_roster_x11_test

TEST(GmPosseRosterX11, PlayerAndThreeHeroesInARowOfEightUnderXvfb) {
    XvfbRunChild("VANDREL_POSSE_ROSTER_XVFB", gm_posse_roster_x11_test::Run);
}
