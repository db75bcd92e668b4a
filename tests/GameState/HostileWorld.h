// The hostile game server's world and messages, for the hostile game server tests with and without the interface:
// every server message of the game state by id, and the characters it starts with (monster classes, the player
// standing, monsters moving).
#pragma once
#include <set>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Text/Text.h"
#include "GameState/GameMsgFeed.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Trade/Cli/TradeCliLocal.h"

namespace HostileWorld {

constexpr uint32_t kToken = 0x7465616D;

// The messages of the game state, by id. Without the transfer (420): it sends the client to another server, and the
// client leaves this one 4 seconds later, which on a loaded machine comes before the closing query's answer.
constexpr uint32_t kTransfer = 420;
inline std::vector<uint32_t> GameStateIds(const PeerChannel& channel) {
    std::set<uint32_t> ids;
    for (uint32_t id = IAgent::AGENT_SMSG_TIME_ADVANCE; id <= IAgent::AGENT_SMSG_TEAM; ++id)
        ids.insert(id);
    for (const CharMsgModule& module : g_charMsgModules)
        for (unsigned i = 0; i < module.handlerCount; ++i)
            ids.insert(module.handlers[i].msg[0]);
    for (const MsgRows* rows :
         {GuildCliMsgRows(), ItemCliMsgRows(), MissionCliMsgRows(), PartyCliMsgRows(), TradeCliMsgRows()}) {
        for (unsigned i = 0; i < rows->handlerCount; ++i)
            ids.insert(rows->handlers[i].msg[0]);
    }
    std::vector<uint32_t> known;
    for (uint32_t id : ids)
        if (channel.toClient.count(id) && id != kTransfer) known.push_back(id);
    return known;
}

// Monster classes, the player, and characters of both in the world: the player's own standing, a monster moving.
// On the client's thread: the class name is a coded text id.
inline std::vector<PeerStep> World() {
    std::vector<PeerStep> steps = {PeerSend(241, PeerWords({kToken}))};
    const std::u16string beast = TextEncodeId(1000);
    for (uint32_t index = 0; index < 4; ++index) {
        std::vector<PeerValue> fields = PeerWords({index, 1, 2, 3, 4, 0x100, 7, 9});
        fields.push_back(PeerText(beast));
        steps.push_back(PeerSend(85, fields));
    }
    std::vector<PeerValue> player = PeerWords({5, 12, 0x00300000, 2, 0x800, 0});
    player.push_back(PeerText(u"Hero"));
    steps.push_back(PeerSend(88, player));
    IAgent::CreateFields hero = AgTestKit::Standing(12, 1, 100, 100);
    hero.defData = 0x30000005;
    hero.teamToken = kToken;
    steps.push_back(AgPeerCreate(hero));
    for (AgentId agent = 13; agent < 17; ++agent) {
        IAgent::CreateFields beast =
            AgTestKit::Moving(agent, 1, 300.0f * (float)(agent - 12), 100, {600, 900}, 8000, 0);
        beast.defData = 0x20000000 | (agent % 4);
        steps.push_back(AgPeerCreate(beast));
    }
    return steps;
}

} // namespace HostileWorld
