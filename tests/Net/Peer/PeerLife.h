// The sample world's life beyond the entry of a map, played by the world's game server (PeerWorld.h): the people
// who stand on the map and what they do when the player deals with them.
//
// The cast comes from a text file beside the content archive (the content kit writes "sample.cast" next to
// "sample.dat"), one entry a line, numbers in decimal, '#' starting a comment:
//   gold <amount>                  the gold the character carries
//   npc <map> <role> <x> <y> <model file> <name text> [<level>]
//                                  someone standing on the map: role "merchant" (sells the goods, buys what the player
//                                  sells, and collects: a reward for nothing), "quest" (offers the quest) or "enemy"
//                                  (each skill the player uses on it takes a third of its health and lies on the
//                                  player as an effect, and it strikes back for a twentieth of the player's health;
//                                  it falls to the third, which gives 40 experience a level)
//   good <model file> <name text> <value> <item type>
//                                  an item the merchant sells, for twice its value
//   quest <name text> <steps text> <greeting text> <accept text> <goal x> <goal y> <gold> <experience> [<area text>]
//                                  the quest giver's greeting and the answer that takes the quest, filed under the
//                                  area; the quest is done when the player's walk between two reports of where he
//                                  stands passes within 200 units of the goal, which pays the gold and the experience
//   collect <text>                 the merchant's words as a collector
//   player <map> <x> <y> <name>    another player of level 12, whom the peer plays: once the player turns to him (an
//                                  interaction), both stand in parties of their own and the player's is formed; he
//                                  joins the party he is invited to, takes a trade and offers 10 gold in it, and
//                                  accepts once the player accepts
//   guild <tag> <name...>          the player's guild, whose roster holds the player (its leader) and the other player
//   hero <hero> <model file> <level>
//                                  the account's hero, whom the player adds to the party in an outpost: he stands
//                                  beside the player as the hero's figure
//   book <model file> <name text> <book> <title text> <body text>
//                                  a book the player carries in the backpack's first slot (its book row and one page,
//                                  whose title and body the peer sends); using it opens it
//   map <map> <map file> <x> <y> <facing> [<kind>]
//                                  another map of the world, which travels reach, of the map kind its entry announces
//                                  (0 an outpost, 1 an explorable area)
//   gate <map> <x> <y> <to map>    the way out of a map into another: a player whose walk between two reports of where
//                                  he stands passes within 200 units of the point is sent there (a transfer)
//
// A "storage" npc opens the account's storage, which the player's inventory holds from the entry with one of the last
// good in it.
//
// Agents, monster classes and items the life makes have ids of their own, apart from the player's (PeerWorld.h).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Net/Peer/PeerCodec.h"

struct PeerCastNpc {
    uint32_t map = 0;
    std::string role;
    float x = 0, y = 0;
    uint32_t model = 0, name = 0, level = 1;
};
struct PeerCastGood {
    uint32_t model = 0, name = 0, value = 0, type = 0;
};
struct PeerCastQuest {
    uint32_t name = 0, task = 0, greeting = 0, accept = 0;
    float goalX = 0, goalY = 0;
    uint32_t gold = 0, experience = 0, area = 0;
};
struct PeerCastPlayer {
    uint32_t map = 0;
    float x = 0, y = 0;
    std::u16string name; // empty: none
};
struct PeerCastMap {
    uint32_t map = 0, mapFile = 0;
    float x = 0, y = 0;
    uint32_t facing = 0, kind = 0;
};
struct PeerCastGate {
    uint32_t map = 0;
    float x = 0, y = 0;
    uint32_t to = 0;
};
struct PeerCastHero {
    uint32_t hero = 0, model = 0, level = 0; // hero 0: none
};
struct PeerCastBook {
    uint32_t model = 0, name = 0, book = 0, title = 0, body = 0; // model 0: none
};
struct PeerCast {
    uint32_t gold = 0;
    PeerCastHero hero;
    PeerCastBook book;
    std::vector<PeerCastMap> maps;
    std::vector<PeerCastGate> gates;
    PeerCastPlayer player;
    std::u16string guildName, guildTag;
    std::vector<PeerCastNpc> npcs;
    std::vector<PeerCastGood> goods;
    PeerCastQuest quest; // name 0: none
    uint32_t collectText = 0;
};

// False, with the line, when the file holds an entry it does not know.
bool PeerCastRead(const std::string& path, PeerCast* cast, std::string* error);

// A text id as a coded text that names it.
std::u16string PeerCodedText(uint32_t textId);

// One session's life on a map: what it sends once the player stands there, and its answers to the client's messages.
class CPeerLife {
public:
    // The map's id, the player's look (which the other player shares), name and landing (where the hero joins him).
    CPeerLife(const PeerCast& cast, uint32_t map, uint32_t appearance, const std::u16string& name, float x, float y);
    // The layouts of the messages the life sends, and of every message the client's windows send in a map.
    static void AddLayouts(PeerChannel* channel);
    std::vector<PeerMsg> Enter();
    std::vector<PeerMsg> Answer(const PeerMsg& msg);
    // The map whose gate the player's walk passed, 0 while he passed none.
    uint32_t Leaving() const { return m_leaving; }
    // The experience the player gained here so far.
    uint32_t Gained() const { return m_gained; }

private:
    const PeerCastNpc* Npc(uint32_t agent) const;
    std::vector<PeerMsg> Interact(const PeerCastNpc& npc, uint32_t agent);
    std::vector<PeerMsg> Transact(const PeerMsg& msg);
    std::vector<PeerMsg> Reached(float x, float y);
    std::vector<PeerMsg> Hit(uint32_t skill, uint32_t agent);
    std::vector<PeerMsg> Approached();
    std::vector<PeerMsg> HeroAdded(uint32_t hero);
    std::vector<PeerMsg> Invited(uint32_t player);
    std::vector<PeerMsg> Trade(const PeerMsg& msg);
    // A new item of the good in the backpack's first free slot; nothing when it is full.
    std::vector<PeerMsg> Give(const PeerCastGood& good, uint32_t quantity);

    const PeerCast& m_cast;
    const uint32_t m_map;
    const uint32_t m_appearance;
    const std::u16string m_playerName;
    const float m_landingX, m_landingY;
    uint32_t m_gold;
    uint32_t m_nextItem;
    uint32_t m_book = 0;                                // the book item, 0: none
    std::vector<uint32_t> m_backpack;                   // item per slot, 0 when free
    std::vector<std::pair<uint32_t, uint32_t>> m_owned; // {item, value} the player holds from the life
    enum { QUEST_NONE, QUEST_TAKEN, QUEST_DONE } m_quest = QUEST_NONE;
    float m_reportedX, m_reportedY;     // where the player last said he stood, the landing at first
    std::map<uint32_t, float> m_health; // of each enemy, a fraction
    bool m_parties = false;             // the player and the other player stand in parties
    bool m_heroAdded = false;
    bool m_partner = false;   // the other player joined the player's
    uint32_t m_tradeGold = 0; // the player's offer
    bool m_trading = false;
    uint32_t m_leaving = 0;
    uint32_t m_gained = 0;
};
