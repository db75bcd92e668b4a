// The party window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the formation
// panel of an outpost over the own party, and the roster of a game map, each with two players, their heroes and the
// player's pet; the minion window with the party's minions in its two groups. The window takes the width it asks for,
// so each picture is a run of its own. The X window is small, so the frame system shows its least layout at half size
// and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace party_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496
constexpr uint32_t PARTY = 7, ME = 5, OTHER = 8, TOWN = 1, EXPLORABLE = 8;
constexpr AgentId MY_AGENT = 30, OTHER_AGENT = 40, PET = 41;
// Minions of the two groups: by their classes' flags 0x100 (the first) and 0x4000 (the second).
constexpr struct {
    AgentId agent;
    uint32_t classFlags;
    const char16_t* name;
} kMinions[] = {{50, 0x100, u"Bone Fiend"}, {51, 0x100, u"Flesh Golem"}, {52, 0x4000, u"Spirit"}};

// The invite row's edit box at the right edge blinks its caret: the picture ends before it.
const WindowProbeX11::Shot kFormation[] = {{"PartyFormation", 0, 0, WIDTH - 24, HEIGHT}};
const WindowProbeX11::Shot kRoster[] = {{"PartyRosterHeroesPets", 0, 0, WIDTH, HEIGHT}};
const WindowProbeX11::Shot kMinionShot[] = {{"PartyMinions", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;
unsigned s_map;
bool s_minions;

// A server message to the party client, as its handler gets the record: the id, then the words.
void Party(std::initializer_list<uint32_t> record) {
    std::vector<uint32_t> words = record;
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == words[0]) handlers[i].dispatch(words.data(), nullptr);
}

void Enter(uint32_t mission, unsigned map) {
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = mission;
    c->mapKind = map;
    c->playerId = ME;
}

// The own party: the player with two heroes, another player with one; the player's pet.
void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, ME, MY_AGENT, u"Aria");
    CharCliPlayerSet(OTHER, OTHER_AGENT, CharClassData{}, u"Bren");
    Party({465, PARTY});
    Party({458, PARTY, ME, 1});
    Party({458, PARTY, OTHER, 1});
    Party({449, PARTY, ME, 31, 1, 0});
    Party({449, PARTY, ME, 32, 2, 0});
    Party({449, PARTY, OTHER, 33, 3, 0});
    Party({466, PARTY});
    Party({433, PARTY, 1});
    CharCliOnPetAdd(PET, MY_AGENT, u"Wolf", 0, 0, 0);
    PartyCliAddMinion(0, PET);
}

// The party's minions: monsters of their own classes on the player's team.
void MakeMinions() {
    for (uint32_t i = 0; i < std::size(kMinions); ++i) {
        CharClassData data = {};
        data.classFlags = kMinions[i].classFlags;
        CharCliMonsterClassSet(i, data, kMinions[i].name);
        IAgent::CreateFields fields = AgTestKit::Standing(kMinions[i].agent, CHAR_AGENT_DEF, 200, 200);
        fields.defData = CHAR_CLASS_MONSTER_BASE | i;
        if (!s_kit->Create(fields)) _exit(3);
    }
    s_kit->Deliver();
    for (uint32_t i = 0; i < std::size(kMinions); ++i) {
        CharCliAgentAddDisplay(kMinions[i].agent, 0, CHAR_CLASS_MONSTER_BASE | i);
        PartyCliAddMinion(0, kMinions[i].agent);
    }
}

FrameId Window(unsigned code, Vec2 position) {
    FrameId window = FrameCreate(0, 0, code, PtFrameProc, 0, nullptr);
    FrameSetRect(window, position, {388, 528});
    return window;
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    Enter(s_map == MISSION_MAP_OUTPOST ? TOWN : EXPLORABLE, s_map);
    MakeWorld();
    if (!s_minions) {
        Window(1, {4, 4});
        return;
    }
    MakeMinions();
    FrameSetRect(FrameCreate(0, 0, 1, PartyMinionsProc, 0, nullptr), {4, 4}, {388, 300});
}

void Run(const std::string& display, unsigned map, bool minions = false) {
    s_map = map;
    s_minions = minions;
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_PARTY});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    if (minions) WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kMinionShot);
    if (map == MISSION_MAP_OUTPOST) WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kFormation);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kRoster);
}

} // namespace party_x11_test

TEST(PartyX11, FormationUnderXvfb) {
    XvfbRunChild("VANDREL_PARTY_XVFB",
                 [](const std::string& display) { party_x11_test::Run(display, MISSION_MAP_OUTPOST); });
}

TEST(PartyX11, RosterWithHeroesAndPetUnderXvfb) {
    XvfbRunChild("VANDREL_PARTY_XVFB",
                 [](const std::string& display) { party_x11_test::Run(display, MISSION_MAP_GAME); });
}

TEST(PartyX11, MinionRosterUnderXvfb) {
    XvfbRunChild("VANDREL_PARTY_XVFB",
                 [](const std::string& display) { party_x11_test::Run(display, MISSION_MAP_GAME, true); });
}
