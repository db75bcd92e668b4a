#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Ui/Game/Party/Party.h"
#include "UiRoot.h"

// party/roster: the own party's roster of 8 players (the local player with 7 heroes) and 8 pets rebuilt from the
// party client's broadcasts: every player and pet announced as added, the roster laid out, then each announced as
// removed. Beside it the limit: the party client building the same member list alone from the server's messages.
// Units: members.
namespace {

constexpr uint32_t PARTY = 7, ME = 5, FIRST_PLAYER = 5, FIRST_HERO_AGENT = 31, FIRST_PET = 61;
constexpr unsigned PLAYERS = 8, HEROES = 7, PETS = 8, MEMBERS = PLAYERS + HEROES + PETS;
constexpr unsigned ROSTER_CODE = 1004; // beside the other benchmarks' frames under the root
constexpr Vec2 SIZE = {300, 900};

// A server message to the party client as its handler gets the record: the id, then the words.
void Server(std::initializer_list<uint32_t> record) {
    std::vector<uint32_t> words = record;
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == words[0]) handlers[i].dispatch(words.data(), nullptr);
}

// The party's build: its players, the local player's heroes.
void Build() {
    Server({465, PARTY});
    for (uint32_t player = FIRST_PLAYER; player < FIRST_PLAYER + PLAYERS; ++player)
        Server({458, PARTY, player, 1});
    for (uint32_t hero = 0; hero < HEROES; ++hero)
        Server({449, PARTY, ME, FIRST_HERO_AGENT + hero, hero + 1, 0});
    Server({466, PARTY});
}

struct Scene {
    Scene() {
        UiBenchGameStage("party/roster");
        MissionCliContextGet()->playerId = ME;
        // Made before the party, the roster is filled only by the broadcasts.
        roster = FrameCreate(0, 0, ROSTER_CODE, PtRosterProc, 0, nullptr);
        FrameSetRect(roster, {0, 0}, SIZE);
        Build();
        Server({433, PARTY, 1});
        for (AgentId pet = FIRST_PET; pet < FIRST_PET + PETS; ++pet)
            CharCliOnPetAdd(pet, 0, u"Pet", 0, 0, 0);
        Rebuild();
        if (Count(PT_ROSTER_CHILD_PLAYERS) != 0 || Count(PT_ROSTER_CHILD_PETS) != 0) std::exit(1);
    }
    unsigned Count(unsigned list) {
        unsigned count = 0;
        FrameId frame = FrameGetChild(roster, list), item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(frame, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(frame, CTL_FRAME_LIST_NEXT, code, &item, &code))
            ++count;
        return count;
    }
    void Rebuild() {
        struct {
            uint32_t partyId;
            const void* entry;
        } added = {0, nullptr};
        for (unsigned i = 0; i < PLAYERS; ++i) {
            added.entry = PartyCliGetPlayer(0, i);
            FrameBroadcastMsg(UI_MSG_PARTY_PLAYER_ADDED, &added, nullptr);
        }
        for (unsigned i = 0; i < PETS; ++i) {
            const uint32_t agent = FIRST_PET + i;
            added.entry = &agent;
            FrameBroadcastMsg(UI_MSG_PARTY_MINION_ADDED, &added, nullptr);
        }
        FrameMsgLayout layout = {SIZE.x, SIZE.y, 0, 0, SIZE.x, SIZE.y};
        IFrame::SendTop(IFrame::Lookup(roster), FRAME_MSG_LAYOUT, &layout, nullptr);
        if (!checked) {
            checked = true;
            FrameId me = CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_PLAYERS), ME);
            bool heroes = me && FrameGetChild(me, PT_PLAYER_CHILD_HERO_FIRST + FIRST_HERO_AGENT + HEROES - 1);
            if (Count(PT_ROSTER_CHILD_PLAYERS) != PLAYERS || Count(PT_ROSTER_CHILD_PETS) != PETS || !heroes) {
                std::fprintf(stderr, "party/roster: the roster holds %u players and %u pets\n",
                             Count(PT_ROSTER_CHILD_PLAYERS), Count(PT_ROSTER_CHILD_PETS));
                std::exit(1);
            }
        }
        for (unsigned i = 0; i < PLAYERS; ++i) {
            const uint32_t removed[2] = {0, FIRST_PLAYER + i};
            FrameBroadcastMsg(UI_MSG_PARTY_PLAYER_REMOVED, removed, nullptr);
        }
        for (unsigned i = 0; i < PETS; ++i) {
            const uint32_t removed[2] = {0, FIRST_PET + i};
            FrameBroadcastMsg(UI_MSG_PARTY_MINION_REMOVED, removed, nullptr);
        }
    }
    FrameId roster = 0;
    bool checked = false;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::roster>();
}

} // namespace

BENCH_REGISTER(PartyRoster) {
    BenchLimit(
        "party/roster", "party client build", MEMBERS, "members", [] { GetScene().Rebuild(); },
        [] {
            GetScene();
            Build();
        });
}
