// The game server of vdpeer's sample world, for a character whose game connection the realm accepted. After the
// handshake it plays the entry of the character's map:
//   1. the map's information (408: player 1, the mission, the map's kind, district 1, region 0, not observing);
//   2. the client's entry (145, or 137 on a PvP map), then the map's own manifest (407, 405, 406: the map file) and
//      the client's word that it has the files (136), then the map's load (404: the map file, the player's landing
//      and facing, the server time); map file 0 (the empty default map) has no manifest;
//   3. the client's loaded map (144 with its id; 140 ends the session), then the world's clock (31), the player's
//      record (88), its team token (241), its agent (32, a player character standing at the landing) and the
//      agent's event that gives the client its control (34, flags 3), its health and energy (158: their maxima,
//      PEER_WORLD_HEALTH and PEER_WORLD_ENERGY; 161: both full, and their regeneration), the player's inventory
//      (323) with its two carried bags and their bag items (352, 318), the map ready (397) and entered (365); the
//      character's statistics (232: his experience and level as the realm keeps them) go out before the map's load,
//      and his agent's level (158, event 36) after its creation;
//   4. the character's active quest (72) with its steps (75), its skill bar (217: PEER_WORLD_BAR_SKILLS on the
//      first hot keys) and its map bits (147: the realm's maps reached, the other arrays empty);
// then it keeps the clock going (30 every 100 ms) and answers what the client sends until it closes: a chat line
// (100) on a channel (its first character the channel's designator) comes back as the player's own line on that
// channel (92 with the line in the chat line's form, which names the player, then 93); a travel to another of the
// realm's maps (177) is answered with the transfer to that map's game server (420), which the realm then lets the
// character into, as is a walk through a gate of the cast out of the map (the territory kept). A client message the
// world has no layout for ends the reading of messages: the rest of the stream is deciphered and dropped. The layouts
// are the world's own, written from the servers' tables, so a layout fault of the client shows here.
//
// The game server of character creation (a default-map request, which the client sends only to begin creation):
// after the handshake it tells the client that creation may begin (393); on the client's answer (138) it names the
// creation agent as the client's own (158, event 64) with an inventory (323) and its equipment bag (318), confirms each
// profession chosen (96) with the agent's professions (182), dresses the agent for each dye chosen (132: a new item,
// 352, in the slot of the equipment bag, 317, in place of the last one, 332 and 348),
// and for the name and appearance (139) has the realm create the character, answering with its id, name, start map
// and summary (391) or the realm's refusal code (394). The client then selects the character at the authentication
// server and travels (177) to its start map, which is answered as above.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/Peer/PeerLife.h"
#include "Net/Peer/PeerMsg.h"
#include "Net/Peer/PeerScript.h"

constexpr uint32_t PEER_WORLD_PLAYER = 1;
constexpr uint32_t PEER_WORLD_AGENT = 1;
constexpr uint32_t PEER_WORLD_TEAM_TOKEN = 1;
// The client's walk to a point: {x, y (f32), plane}.
constexpr uint32_t PEER_WORLD_WALK_TO_POINT = 62;
// The client's walk along a direction from where it stands: {x, y (f32), plane, dx, dy (f32), code}.
constexpr uint32_t PEER_WORLD_WALK_DIRECTION = 61;
// The client's position where it stopped: {x, y (f32), plane}.
constexpr uint32_t PEER_WORLD_POSITION = 71;
// The model files of the bag items that provide the player's backpack (20 positions) and belt pouch (5).
constexpr uint32_t PEER_WORLD_BACKPACK_MODEL = 0x100, PEER_WORLD_POUCH_MODEL = 0x101;
// The player's inventory, its backpack's bag id and size.
constexpr uint32_t PEER_WORLD_INVENTORY = 1, PEER_WORLD_BACKPACK = 10, PEER_WORLD_BACKPACK_SLOTS = 20;
constexpr uint32_t PEER_WORLD_QUEST = 1;
// The client's chat line: {agent, text}.
constexpr uint32_t PEER_WORLD_CHAT_LINE = 100;
// The skills on the character's bar, hot keys 0 on.
constexpr uint32_t PEER_WORLD_BAR_SKILLS[] = {1, 2, 3, 4, 5, 6, 7, 8};
// The player's health and energy at their fullest.
constexpr uint32_t PEER_WORLD_HEALTH = 480, PEER_WORLD_ENERGY = 25;

// The texts (text ids) of the character's active quest; 0 names it by text 500.
struct PeerWorldQuest {
    uint32_t area = 0, name = 0, description = 0, steps = 0;
};

struct PeerWorld {
    uint32_t mission = 0; // the map's id
    uint32_t mapFile = 0;
    float x = 0, y = 0;                   // where the player lands
    uint8_t facing = 0;                   // 255 is a whole turn
    uint32_t appearance = 0;              // the packed appearance word of the character
    std::shared_ptr<const PeerCast> cast; // who else is there (PeerLife.h); none without
    PeerWorldQuest quest;
    uint32_t kind = 0;                  // the map kind its entry announces: 0 an outpost (a town), 1 an explorable area
    uint32_t level = 1, experience = 0; // the character's, as the realm keeps them
};

// A character agent's creation (32): standing at (x, y) facing the byte, of the class (a monster class or a player's),
// in the team.
PeerMsg PeerWorldAgent(uint32_t agent, uint32_t classId, float x, float y, uint8_t facing, uint32_t team);

// What a game session asks of the realm that let it in, called on the session's thread.
struct PeerRealmLink {
    // Creates a character of the session's account with the name and the packed appearance word: 0 with its id, start
    // map and summary, else the creation's refusal code.
    std::function<uint32_t(const std::u16string& name, uint32_t appearance, std::vector<uint8_t>* id, uint32_t* map,
                           std::vector<uint8_t>* summary)>
        create;
    // A ticket of the session's account that lets the character into the map: the game server's 24-byte address
    // record, empty when the realm has no such map.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& characterId, uint32_t map)> transfer;
    // The realm's maps, every one of which the character has reached (so the world map lets it travel there).
    std::vector<uint32_t> maps;
    // Experience the character gained, which the realm keeps for his next entry.
    std::function<void(const std::vector<uint8_t>& characterId, uint32_t experience)> gain;
};

// The world's own layouts of the messages it sends and reads.
PeerChannel PeerWorldChannel();

// Written by the peer's thread, read by the test's.
class CPeerWorldResult {
public:
    // entered, when given, hears on the peer's thread that the map entered (365) went out; received each message the
    // client sent.
    explicit CPeerWorldResult(std::function<void()> entered = {}, std::function<void(const PeerMsg&)> received = {})
        : m_onEntered(std::move(entered)), m_onReceived(std::move(received)) {}
    std::vector<PeerMsg> Received(); // the client's messages, in order
    bool Entered();                  // the map entered (365) went out
    std::string Error();
    bool Done(); // the session ended

private:
    friend void PeerWorldRun(CPeerConn&, const PeerChannel&, const PeerWorld&, const std::u16string&,
                             const std::vector<uint8_t>&, const PeerRealmLink&, CPeerWorldResult&);
    friend void PeerWorldCreation(CPeerConn&, const PeerChannel&, const PeerRealmLink&, CPeerWorldResult&);
    void Keep(const PeerMsg& msg); // a message the client sent
    const std::function<void()> m_onEntered;
    const std::function<void(const PeerMsg&)> m_onReceived;
    std::mutex m_lock;
    std::vector<PeerMsg> m_received;
    bool m_entered = false;
    std::string m_error;
    bool m_done = false;
};

// The handshake, the entry and the clock on a connection after its preamble; channel holds the connection layer's
// layouts, which the world's are added to. The name and id are the character's.
void PeerWorldRun(CPeerConn& conn, const PeerChannel& channel, const PeerWorld& world, const std::u16string& name,
                  const std::vector<uint8_t>& characterId, const PeerRealmLink& link, CPeerWorldResult& result);

// The game server of character creation, until the client closes.
void PeerWorldCreation(CPeerConn& conn, const PeerChannel& channel, const PeerRealmLink& link,
                       CPeerWorldResult& result);
