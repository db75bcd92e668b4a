// The game server's side of a window test: the network client runs on the probe's event context (the test's thread
// is its UI thread), and the loopback peer's game role sends the game-state modules' messages through the real
// connection to their own handlers (CGameMsgFeed, tests/GameState/GameMsgFeed.h); the windows read that state and
// their requests travel back on the wire.
//
// A test runs phases. Each phase is what the server sends and then the ids of the client messages the windows are
// to cause once the test has acted on that state, and before them those the windows send at once while the client
// handles the server's messages. Start sends the first phase's messages and returns once the client
// has handled them (a frame-rate query answered); Next lets the following phase run; Finish ends the script and
// hands back what the windows sent, decoded by the client's own definitions. Between phases and at the end the
// client reports its frame rate, a message no window causes: a message sent that was not expected, or one expected
// and not sent, stops the script with its reason.
//
// Items, bags and inventories, the controlled character, heroes, display flags and the player's guild come from
// readable steps below. The game modules register their contexts before the probe makes its property context
// (WindowProbe does) and their rows here. The controlled character's agent is made by the agent engine on the
// probe's context (tests/Engine/Agent/TestKit), with the character client's factory.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "GameState/GameMsgFeed.h"
#include "Item/Cli/ItemCli.h"

struct GamePhase {
    std::vector<PeerStep> server;
    std::vector<uint32_t> client;       // ids of the messages the windows send meanwhile
    std::vector<uint32_t> replies = {}; // ids the windows send as the server's messages arrive
};

class GameWorld {
public:
    GameWorld(EventContext* context, unsigned worker) : m_feed(CharMsgRegister, context, worker) {}

    static uint32_t Modifier(unsigned id, unsigned arg, unsigned value = 0) { return id << 20 | arg << 8 | value; }
    static PeerStep Inventory(uint32_t inventory, bool player = true) {
        return PeerSend(323, PeerWords({inventory, player ? 0u : 1u}));
    }
    // A bag of a kind (ITEM_BAG_KIND_); carried and storage bags sit in the bag slot, a bag item provides it.
    static PeerStep Bag(uint32_t inventory, unsigned kind, unsigned bagSlot, uint32_t bagId, unsigned size,
                        uint32_t bagItem = 0) {
        return PeerSend(318, PeerWords({inventory, kind, bagSlot, bagId, size, bagItem}));
    }
    static PeerStep Put(uint32_t inventory, uint32_t item, uint32_t bagId, unsigned slot) {
        return PeerSend(317, PeerWords({inventory, item, bagId, slot}));
    }
    // Gold the inventory's character receives.
    static PeerStep Gold(uint32_t inventory, uint32_t amount) { return PeerSend(319, PeerWords({inventory, amount})); }
    // The item leaves its inventory.
    static PeerStep Remove(uint32_t inventory, uint32_t item) { return PeerSend(332, PeerWords({inventory, item})); }
    // A full item of the player's profession: summary and detail, named by text 500, model file 0x100, worth the
    // value in gold; a formula's materials count the multiplier times; the definition is 1000 above the id unless
    // given.
    PeerStep Item(uint32_t itemId, unsigned type, uint32_t dataFlags = 0, std::vector<uint32_t> code = {},
                  unsigned formula = ITEM_FORMULA_NONE, unsigned quantity = 1, uint32_t value = 10,
                  unsigned multiplier = 0, uint32_t definition = 0) {
        std::vector<PeerValue> values = PeerWords({itemId, 0x100, type, 0, 0, formula + 1, multiplier, dataFlags, value,
                                                   definition ? definition : itemId + 1000, quantity});
        values.push_back(PeerText(m_name));
        values.push_back(PeerWord((uint32_t)code.size()));
        for (uint32_t word : code)
            values.push_back(PeerWord(word));
        return PeerSend(352, values);
    }

    // The controlled character: player 5 of the agent, a PvP-only character or not, named "Hero".
    std::vector<PeerStep> Player(AgentId agent, bool pvp = false) {
        m_feed.Run([&] {
            m_kit.emplace(PropContextGet());
            AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
            CharCliSetLocalPlayerId(PLAYER);
        });
        std::vector<PeerValue> player = PeerWords({PLAYER, agent, 0, 0, pvp ? 0x800u : 0u, 0});
        player.push_back(PeerText(u"Hero"));
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 100, 100);
        fields.defData = 0x30000000 | PLAYER;
        fields.teamToken = TEAM;
        return {PeerSend(241, PeerWords({TEAM})), PeerSend(88, player), AgPeerCreate(fields)};
    }
    // A hero of the pool (1 to 37) in the party: its agent and the inventory that holds its equipment.
    static std::vector<PeerStep> Hero(unsigned hero, AgentId agent, uint32_t inventory) {
        return {PeerSend(114, PeerWords({hero, 20, 0, 0, 0, 0, 0, 0})),
                PeerSend(113, PeerWords({hero, agent, inventory, 0}))};
    }
    // The map the player is in: the mission and the kind (MISSION_MAP_), district 1, not observing.
    static PeerStep MapInfo(unsigned mapKind, uint32_t missionId = 1) {
        return PeerSend(408, PeerWords({PLAYER, missionId, mapKind, 1, 0, 0}));
    }
    // The server's answer to a change of the controlled character's equipment display flags.
    static PeerStep DisplayFlags(uint32_t mask, uint32_t bits) { return PeerSend(238, PeerWords({mask, bits})); }
    // The player's guild with its cape status, and a later change of the status.
    static std::vector<PeerStep> Guild(uint32_t guildId, unsigned status) {
        std::vector<PeerValue> guild = {PeerWord(guildId), PeerBytes(std::vector<uint8_t>(16, 7)), PeerText(u"Guild"),
                                        PeerText(u"TAG"), PeerWord(status)};
        for (uint32_t word : {1, 2, 3, 1, 2, 3, 0, 0, 0, 0})
            guild.push_back(PeerWord(word));
        std::vector<PeerValue> member = {PeerWord(guildId), PeerBytes(std::vector<uint8_t>(16, 7)), PeerWord(3)};
        return {PeerSend(287, guild), PeerSend(279, member)};
    }
    static PeerStep GuildStatus(uint32_t guildId, unsigned status) {
        return PeerSend(293, PeerWords({guildId, status}));
    }
    // The player's rank in the guild; the guild data complete (the guild window fills then); an invitation of a
    // kind (0 alliance, 1 guest, 2 member) from a guild whose key is 16 times the byte, received some minutes ago;
    // the server's answer to a guild request.
    static PeerStep GuildRank(unsigned rank) { return PeerSend(284, PeerWords({rank})); }
    static PeerStep GuildLoaded() { return PeerSend(283); }
    static PeerStep GuildInvite(uint8_t keyByte, const char16_t* guildName, const char16_t* tag, unsigned kind,
                                uint32_t minutesAgo = 0) {
        return PeerSend(290, {PeerBytes(std::vector<uint8_t>(16, keyByte)), PeerText(guildName), PeerText(tag),
                              PeerText(u"Inviter"), PeerWord(0), PeerWord(minutesAgo), PeerWord(kind)});
    }
    static PeerStep GuildResult(uint32_t transactionId, unsigned code) {
        return PeerSend(305, PeerWords({transactionId, code}));
    }
    // A member of the player's guild (the character name is the member name), online in a state (0 offline) or away
    // for the minutes reported (0 none); a later change of a member's rank.
    static PeerStep GuildMember(const char16_t* name, unsigned rank, unsigned online = 0, uint32_t awayMinutes = 0) {
        return PeerSend(294, {PeerText(name), PeerText(name), PeerText(u""), PeerText(u""), PeerWord(0),
                              PeerWord(awayMinutes), PeerWord(0), PeerWord(online), PeerWord(rank)});
    }
    static std::vector<PeerStep> GuildMemberRank(const char16_t* name, unsigned rank) {
        return {PeerSend(300, PeerWords({rank})), PeerSend(297, {PeerText(name)})};
    }
    // The guild's message of the day and its author; an event of the guild's history (a coded text) on a day-and-minute
    // date.
    static PeerStep GuildNotice(const char16_t* notice, const char16_t* author) {
        return PeerSend(302, {PeerText(notice), PeerText(author)});
    }
    static PeerStep GuildEvent(uint32_t date, const std::u16string& codedText) {
        return PeerSend(286, {PeerWord(date), PeerText(codedText)});
    }

    // Another guild the client learns of (its key 16 times the byte), its relation to the player's guild's alliance
    // (kind 1 invited, 2 member, 3 the leading guild) since a day-and-minute date, and the end of a relation.
    static PeerStep OtherGuild(uint32_t guildId, uint8_t keyByte, const char16_t* name, const char16_t* tag,
                               unsigned status, uint32_t factionValue = 0) {
        std::vector<PeerValue> guild = {PeerWord(guildId), PeerBytes(std::vector<uint8_t>(16, keyByte)), PeerText(name),
                                        PeerText(tag), PeerWord(status)};
        for (uint32_t word : {1u, 2u, 3u, 1u, 2u, 3u, 0u, 0u, factionValue, 0u})
            guild.push_back(PeerWord(word));
        return PeerSend(287, guild);
    }
    static PeerStep GuildRelation(uint32_t guildId, uint8_t keyByte, unsigned kind, uint32_t date = 0) {
        return PeerSend(
            277, {PeerWord(guildId), PeerBytes(std::vector<uint8_t>(16, keyByte)), PeerWord(kind), PeerWord(date)});
    }
    static PeerStep GuildRelationEnd(uint8_t keyByte) {
        return PeerSend(278, {PeerBytes(std::vector<uint8_t>(16, keyByte))});
    }

    bool Start(std::vector<GamePhase> phases) {
        std::vector<PeerStep> script;
        m_handled.clear();
        for (size_t i = 0; i < phases.size(); ++i) {
            script.insert(script.end(), phases[i].server.begin(), phases[i].server.end());
            script.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
            for (uint32_t id : phases[i].replies)
                script.push_back(PeerExpect(id));
            script.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
            m_handled.push_back(script.size());
            for (uint32_t id : phases[i].client)
                script.push_back(PeerExpect(id));
            script.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
        }
        m_phase = 0;
        return m_feed.Start(script) && m_feed.WaitSteps(m_handled[0]) && m_feed.Error().empty();
    }
    bool Next() {
        m_feed.Run(GcReportFrameRate);
        return m_feed.WaitSteps(m_handled[++m_phase]) && m_feed.Error().empty();
    }
    // The messages the windows sent; empty, with the reason in Error, when the script stopped on a fault.
    std::vector<PeerMsg> Finish() {
        m_feed.Run(GcReportFrameRate);
        if (!m_feed.Finish()) return {};
        std::vector<PeerMsg> sent;
        for (const PeerMsg& msg : m_feed.Received())
            if (msg.id != GAME_CMSG_FRAME_RATE) sent.push_back(msg);
        return sent;
    }
    std::string Error() { return m_feed.Error(); }

private:
    static constexpr uint32_t PLAYER = 5, TEAM = 0x7465616D;

    CGameMsgFeed m_feed;
    std::optional<AgTestKit> m_kit; // after the feed: gone while the client still runs
    std::u16string m_name = m_feed.Run([] { return std::u16string(TextEncodeId(500)); });
    std::vector<size_t> m_handled; // the script's steps done once each phase's messages were handled
    size_t m_phase = 0;
};
