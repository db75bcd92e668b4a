#include "Net/Peer/PeerWorld.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>

using namespace PeerField;

namespace {

// The world's messages: the client's, then the server's.
enum : uint32_t {
    C_STARVING = 12,
    C_TIME_AGAIN = 13,
    C_QUEST_DETAILS = 18,
    C_MAP_FILES_READY = 136,
    C_ENTER_PVP = 137,
    C_LOAD_REFUSED = 140,
    C_LOADED = 144,
    C_ENTER = 145,
    C_CREATION_CHOICE = 96,
    C_CREATION_DYE = 132,
    C_CREATION_READY = 138,
    C_CREATION_NAME = 139,
    C_TRAVEL = 177,
    C_MISSION_MASK = 146,
    C_LANGUAGE = 148,
    C_AUDIO_LANGUAGE = 149,
    S_TIME_ADVANCE = 30,
    S_TEXT_PIECE = 92,
    S_CHAT_TEXT = 93,
    S_HOT_KEY_BAR = 217,
    S_TIME_SET = 31,
    S_AGENT_CREATE = 32,
    S_AGENT_EVENT = 34,
    S_QUEST_ACTIVE = 72,
    S_QUEST_DETAILS = 75,
    S_PLAYER = 88,
    S_BAG = 318,
    S_INVENTORY = 323,
    S_ITEM = 352,
    S_TEAM_TOKEN = 241,
    S_MAP_ENTERED = 365,
    S_CREATION_READY = 393,
    S_MAP_READY = 397,
    S_MAP_LOAD = 404,
    S_MANIFEST_DATA = 405,
    S_MANIFEST_COMPLETE = 406,
    S_MANIFEST_PHASE = 407,
    S_MAP_INFO = 408,
    S_CHARACTER_NAME = 380,
    S_AGENT_VALUE_EVENT = 158,
    S_AGENT_FLOAT_EVENT = 161,
    S_PROFESSIONS = 182,
    S_CREATION_ITEM = 348,
    S_ITEM_PUT = 317,
    S_ITEM_LEAVE = 332,
    S_CREATED = 391,
    S_CREATION_REFUSED = 394,
    S_TRANSFER = 420,
    S_MAP_BITS = 147,
    S_STATS = 232,
};
// Agent field kinds: 32-bit integers, single words and word pairs as the agents' table marks them.
constexpr uint32_t I32 = 0x404, I16 = 0x204, I8 = 0x104, F32 = 0x21, F32B = 0x1, VEC = 0x12, DIR = 0x2;

constexpr unsigned CLOCK_STEP_MS = 100;
constexpr uint32_t MANIFEST_FILES = 1, MANIFEST_OWN_MAP = 0, MANIFEST_VERSION = 1;
constexpr uint32_t CHAR_AGENT_DEF = 1;
constexpr uint32_t PLAYER_CLASS = 0x30000000; // plus the player id
constexpr uint32_t EVENT_CONTROLLED = 3;      // the client controls the agent, and it is the new player
// The player's health and energy: their maxima (value events 42 and 41), both full (float events 34 and 33, fractions)
// and their regeneration in fractions of the maximum a second (44 and 43): health holds, energy comes back by one
// point in three seconds.
constexpr uint32_t EVENT_HEALTH_MAX = 42, EVENT_ENERGY_MAX = 41, EVENT_HEALTH = 34, EVENT_ENERGY = 33,
                   EVENT_HEALTH_RATE = 44, EVENT_ENERGY_RATE = 43, EVENT_LEVEL = 36;
// The character's statistics: experience is the first of them, the level the tenth.
constexpr unsigned STATS = 15, STAT_EXPERIENCE = 0, STAT_LEVEL = 9;
constexpr float PLAYER_HEALTH_RATE = 0, PLAYER_ENERGY_RATE = 1.0f / 3 / PEER_WORLD_ENERGY;
constexpr float WALK_SPEED = 288, RADIUS = 20;
// The player's inventory: a backpack in bag slot 0 and a belt pouch in bag slot 1, each provided by a bag item named
// by text 500 (its coded form, one digit).
constexpr uint32_t INVENTORY = PEER_WORLD_INVENTORY, BAG_KIND_BASIC = 1, ITEM_TYPE_BAG = 3, ITEM_VALUE = 10;
constexpr char16_t ITEM_NAME[] = u"\u02F4";
struct CarriedBag {
    uint32_t bagId, bagItem, size, modelFile;
};
constexpr CarriedBag CARRIED_BAGS[] = {{PEER_WORLD_BACKPACK, 20, PEER_WORLD_BACKPACK_SLOTS, PEER_WORLD_BACKPACK_MODEL},
                                       {11, 21, 5, PEER_WORLD_POUCH_MODEL}};
// A chat line's first character names its channel (comm type); a piece of text carries at most 122 characters.
struct ChatDesignator {
    char16_t designator;
    uint32_t commType;
};
constexpr ChatDesignator CHAT_DESIGNATORS[] = {{u'%', 0}, {u'!', 3}, {u'@', 9}, {u'#', 11}, {u'$', 12}, {u'"', 14}};
constexpr size_t TEXT_PIECE_CHARS = 122;
// Character creation: the agent the client dresses, the event that makes it the client's own, and the ids of the
// items that the dyes dress it in.
constexpr uint32_t CREATION_AGENT = 1, EVENT_OWN_AGENT = 64, CREATION_ITEM_FIRST = 100;
constexpr uint32_t BAG_KIND_EQUIP = 2, CREATION_EQUIP_BAG = 30, EQUIP_SLOTS = 9;
constexpr uint32_t ITEM_TYPE_ARMOUR = 0;
// A transfer's server word, instance flag and connect value: the realm has one game server, and every map is its own
// instance.
constexpr uint32_t TRANSFER_SERVER = 0, TRANSFER_INSTANCE = 0, TRANSFER_VALUE = 0;
constexpr uint32_t TERRITORY_KEPT = 0xFD; // -3: the client's territory stays
// The character's one quest is the active one in this map, its marker beside the landing; its texts, its steps
// among them, are the world's, or the items' name where the world names none.

// The server time as the client's clock counts it: 100-ns steps since 1601, little-endian.
std::vector<uint8_t> ServerTime() {
    constexpr uint64_t EPOCH_1601 = 116444736000000000ull;
    const uint64_t now = EPOCH_1601 + (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                              .count() *
                                          10;
    std::vector<uint8_t> bytes(8);
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = (uint8_t)(now >> 8 * i);
    return bytes;
}

// A chat line of the client as the server hands it back: the player's own line on the channel its designator names,
// as a coded text of the line's form (text 1643, "<speaker>: <line>") with the speaker as a player id the client
// names (parameter 13) and the line as a literal (parameter 8, its brackets and backslashes escaped), cut to one
// piece of text. Nothing for a line without designator (a command).
std::vector<PeerMsg> ChatEcho(const PeerMsg& line) {
    constexpr uint32_t TEXT_CHAT_LINE = 1643;
    constexpr char16_t PARAM_PLAYER = 0x10D, PARAM_LITERAL = 0x108, TERM_INTERMEDIATE = 1;
    if (line.fields.size() < 2 || line.fields[1].text.empty()) return {};
    const std::u16string& text = line.fields[1].text;
    for (const ChatDesignator& channel : CHAT_DESIGNATORS) {
        if (text[0] != channel.designator) continue;
        std::u16string coded = PeerCodedText(TEXT_CHAT_LINE) + PARAM_PLAYER + PeerCodedText(PEER_WORLD_PLAYER);
        coded += PARAM_LITERAL;
        for (char16_t c : text.substr(1)) {
            const bool escaped = c == u'[' || c == u']' || c == u'\\';
            if (c < 10) continue;
            if (coded.size() + escaped + 2 > TEXT_PIECE_CHARS) break;
            if (escaped) coded += u'\\';
            coded += c;
        }
        coded += TERM_INTERMEDIATE;
        return {{S_TEXT_PIECE, {PeerText(coded)}, {}},
                {S_CHAT_TEXT, PeerWords({PEER_WORLD_PLAYER, channel.commType}), {}}};
    }
    return {};
}

// The world's answer to a client message: what it sends back.
using Answer = std::function<std::vector<PeerMsg>(const PeerMsg&)>;

// Reads what the client sends until it closes, as messages while the world knows their layouts, and with a clock
// sends the world's time every 100 ms meanwhile; each message gets the world's answer. The error that ended the
// reading, empty when the client closed.
std::string Hold(CPeerConn& conn, const PeerChannel& channel, const std::function<void(const PeerMsg&)>& keep,
                 bool clock, const Answer& answer) {
    std::string error;
    PeerRead read = [&conn](void* data, size_t bytes) { return conn.Read(data, bytes); };
    bool framed = true;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        if (clock && std::chrono::steady_clock::now() >= next) {
            std::vector<uint8_t> wire =
                PeerPack(channel.toClient, {S_TIME_ADVANCE, PeerWords({CLOCK_STEP_MS}), {}}, &error);
            if (wire.empty() || !conn.Write(wire.data(), wire.size())) break;
            next += std::chrono::milliseconds(CLOCK_STEP_MS);
        }
        if (!conn.WaitReadable(CLOCK_STEP_MS)) continue;
        if (framed) {
            PeerMsg msg;
            if (PeerReadMsg(channel.fromClient, read, &msg, &error)) {
                keep(msg);
                bool sent = true;
                for (const PeerMsg& reply : answer(msg)) {
                    std::vector<uint8_t> wire = PeerPack(channel.toClient, reply, &error);
                    sent = sent && !wire.empty() && conn.Write(wire.data(), wire.size());
                }
                if (!sent) break;
                continue;
            }
            const bool unknown = error.rfind("unknown id", 0) == 0;
            if (!unknown) break; // the client closed
            framed = false;
        }
        uint8_t drop[256];
        if (!conn.Read(drop, 1)) break;
    }
    return framed ? "" : error;
}

// The transfer of the character to another map of the realm, in the territory, when the realm has the map.
std::vector<PeerMsg> Travel(uint32_t map, uint32_t territory, const std::vector<uint8_t>& characterId,
                            const PeerRealmLink& link) {
    std::vector<uint8_t> address = link.transfer ? link.transfer(characterId, map) : std::vector<uint8_t>{};
    if (address.empty()) return {};
    return {{S_TRANSFER,
             {PeerBytes(address), PeerWord(TRANSFER_SERVER), PeerWord(territory), PeerWord(map),
              PeerWord(TRANSFER_INSTANCE), PeerWord(TRANSFER_VALUE)},
             {}}};
}

} // namespace

PeerChannel PeerWorldChannel() {
    PeerChannel channel;
    channel.fromClient = {
        {C_STARVING, {C_STARVING}},
        {C_TIME_AGAIN, {C_TIME_AGAIN}},
        {C_ENTER_PVP, {C_ENTER_PVP}},
        {C_LOAD_REFUSED, {C_LOAD_REFUSED}},
        {C_LOADED, {C_LOADED, Block(16)}},
        {C_ENTER, {C_ENTER, Int(1), Int(1)}},
        {C_LANGUAGE, {C_LANGUAGE, Int(1)}},
        {C_AUDIO_LANGUAGE, {C_AUDIO_LANGUAGE, Int(1)}},
        {PEER_WORLD_WALK_TO_POINT, {PEER_WORLD_WALK_TO_POINT, W2, Int(4)}},
        {PEER_WORLD_WALK_DIRECTION, {PEER_WORLD_WALK_DIRECTION, W2, Int(4), W2, Int(4)}},
        {PEER_WORLD_POSITION, {PEER_WORLD_POSITION, W2, Int(4)}},
        {C_MISSION_MASK, {C_MISSION_MASK, ArrayOf(0, 112), VAR}},
        {C_QUEST_DETAILS, {C_QUEST_DETAILS, Int(4)}},
        {PEER_WORLD_CHAT_LINE, {PEER_WORLD_CHAT_LINE, W, Text(138)}},
        {C_MAP_FILES_READY, {C_MAP_FILES_READY}},
        {C_CREATION_CHOICE, PeerLayout(C_CREATION_CHOICE, "u8, u8")},
        {C_CREATION_DYE, PeerLayout(C_CREATION_DYE, "u8, u8")},
        {C_CREATION_READY, {C_CREATION_READY}},
        {C_CREATION_NAME, PeerLayout(C_CREATION_NAME, "text<20, bytes[8]")},
        {C_TRAVEL, PeerLayout(C_TRAVEL, "u16, u8, u16, u8, u8")},
    };
    channel.toClient = {
        {S_TIME_ADVANCE, {S_TIME_ADVANCE, I32}},
        {S_TIME_SET, {S_TIME_SET, I32}},
        {S_TEXT_PIECE, {S_TEXT_PIECE, Text(TEXT_PIECE_CHARS)}},
        {S_CHAT_TEXT, {S_CHAT_TEXT, Int(2), Int(1)}},
        // The hot keys of an agent: its skills and their copies (at most eight each), and whether they replace the
        // bar's state.
        {S_HOT_KEY_BAR, {S_HOT_KEY_BAR, W, ArrayOf(2, 8), VAR, ArrayOf(2, 8), VAR, Int(1)}},
        {S_AGENT_CREATE,
         {S_AGENT_CREATE,
          I32,
          I32,
          I8,
          I8,
          VEC,
          I16,
          DIR,
          I8,
          F32,
          F32B,
          I32,
          I32,
          I32,
          I32,
          I32,
          I32,
          I32,
          DIR,
          VEC,
          I16,
          I32,
          VEC,
          I16}},
        {S_AGENT_EVENT, {S_AGENT_EVENT, I32, I32}},
        {S_PLAYER, {S_PLAYER, Int(4), W, Int(4), Int(1), Int(4), Int(4), Text(32)}},
        // A quest made the active one: id, marker point and plane, mission, flags, area, name, text, value.
        {S_QUEST_ACTIVE, {S_QUEST_ACTIVE, Int(4), W2, Int(2), Int(2), Int(4), Text(8), Text(8), Text(8), Int(2)}},
        {S_QUEST_DETAILS, {S_QUEST_DETAILS, Int(4), Text(128), Text(128)}},
        {S_BAG, {S_BAG, Int(2), Int(1), Int(1), Int(2), Int(1), Int(4)}},
        {S_INVENTORY, {S_INVENTORY, Int(2), Int(1)}},
        // An item's summary (id, model file, type, dye tint, dye, formula, formula count, flags, value) and detail
        // (definition, quantity, name, modifier words).
        {S_ITEM,
         {S_ITEM, Int(4), Int(4), Int(1), Int(1), Int(2), Int(2), Int(1), Int(4), Int(4), Int(4), Int(4), Text(64),
          Repeat(64), Int(4)}},
        {S_TEAM_TOKEN, {S_TEAM_TOKEN, Int(4)}},
        {S_MAP_ENTERED, {S_MAP_ENTERED, Int(1)}},
        {S_CREATION_READY, {S_CREATION_READY}},
        {S_MAP_READY, {S_MAP_READY}},
        {S_MAP_LOAD, {S_MAP_LOAD, Int(4), W2, Int(2), Int(1), Int(1), Block(8)}},
        {S_MAP_INFO, {S_MAP_INFO, W, Int(2), Int(1), Int(4), Int(1), Int(1)}},
        {S_CHARACTER_NAME, PeerLayout(S_CHARACTER_NAME, "text<20")},
        {S_MANIFEST_DATA, {S_MANIFEST_DATA, ArrayOf(0, 1024), VAR}},
        {S_MANIFEST_COMPLETE, {S_MANIFEST_COMPLETE, Int(1), Int(2), Int(4)}},
        {S_MANIFEST_PHASE, {S_MANIFEST_PHASE, Int(1)}},
        {S_AGENT_VALUE_EVENT, PeerLayout(S_AGENT_VALUE_EVENT, "u32, agent, u32")},
        {S_AGENT_FLOAT_EVENT, PeerLayout(S_AGENT_FLOAT_EVENT, "u32, agent, u32")},
        {S_PROFESSIONS, PeerLayout(S_PROFESSIONS, "agent, u8, u8, u8")},
        {S_CREATION_ITEM, PeerLayout(S_CREATION_ITEM, "u32, u32")},
        {S_ITEM_PUT, PeerLayout(S_ITEM_PUT, "u16, u32, u16, u8")},
        {S_ITEM_LEAVE, PeerLayout(S_ITEM_LEAVE, "u16, u32")},
        {S_CREATED, PeerLayout(S_CREATED, "bytes[16], text<20, u16, bytes<=1024")},
        {S_CREATION_REFUSED, PeerLayout(S_CREATION_REFUSED, "u32")},
        {S_TRANSFER, PeerLayout(S_TRANSFER, "bytes[24], u32, u8, u16, u8, u32")},
        {S_MAP_BITS, PeerLayout(S_MAP_BITS, "words<=32, words<=32, words<=32, words<=32, words<=32")},
        {S_STATS, PeerLayout(S_STATS, "u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32")},
    };
    return channel;
}

PeerMsg PeerWorldAgent(uint32_t agent, uint32_t classId, float x, float y, uint8_t facing, uint32_t team) {
    const float angle = (float)facing * 2 * 3.1415927f / 255;
    const uint32_t inf = PeerFloatBits(INFINITY);
    return {S_AGENT_CREATE,
            PeerWords({agent,
                       classId,
                       CHAR_AGENT_DEF,
                       0,
                       PeerFloatBits(x),
                       PeerFloatBits(y),
                       0,
                       PeerFloatBits(std::cos(angle)),
                       PeerFloatBits(std::sin(angle)),
                       0,
                       PeerFloatBits(WALK_SPEED),
                       PeerFloatBits(1),
                       PeerFloatBits(RADIUS),
                       team,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       inf,
                       inf,
                       0,
                       0,
                       inf,
                       inf,
                       0}),
            {}};
}

std::vector<PeerMsg> CPeerWorldResult::Received() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool CPeerWorldResult::Entered() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entered;
}

std::string CPeerWorldResult::Error() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

void CPeerWorldResult::Keep(const PeerMsg& msg) {
    if (m_onReceived) m_onReceived(msg);
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.push_back(msg);
}

bool CPeerWorldResult::Done() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_done;
}

void PeerWorldRun(CPeerConn& conn, const PeerChannel& base, const PeerWorld& world, const std::u16string& name,
                  const std::vector<uint8_t>& characterId, const PeerRealmLink& link, CPeerWorldResult& result) {
    PeerChannel channel = base;
    const PeerChannel own = PeerWorldChannel();
    channel.fromClient.insert(own.fromClient.begin(), own.fromClient.end());
    channel.toClient.insert(own.toClient.begin(), own.toClient.end());
    CPeerLife::AddLayouts(&channel);
    std::string error;
    auto finish = [&](const std::string& why) {
        std::lock_guard<std::mutex> guard(result.m_lock);
        result.m_error = why;
        result.m_done = true;
    };
    auto send = [&](uint32_t id, std::vector<PeerValue> fields) {
        std::vector<uint8_t> wire = PeerPack(channel.toClient, {id, std::move(fields), {}}, &error);
        return !wire.empty() && conn.Write(wire.data(), wire.size());
    };
    PeerRead read = [&conn](void* data, size_t bytes) { return conn.Read(data, bytes); };
    // The next client message among the wanted ones; the others it sends meanwhile are kept. 0 when none comes.
    auto expect = [&](std::initializer_list<uint32_t> wanted) -> uint32_t {
        for (;;) {
            PeerMsg msg;
            if (!PeerReadMsg(channel.fromClient, read, &msg, &error)) return 0;
            std::lock_guard<std::mutex> guard(result.m_lock);
            result.m_received.push_back(msg);
            for (uint32_t id : wanted)
                if (msg.id == id) return id;
        }
    };

    PeerHandshakeResult shake;
    if (!PeerMsgHandshake(conn, {}, &shake)) return finish("handshake: " + shake.error);
    std::vector<PeerValue> stats(STATS, PeerWord(0));
    stats[STAT_EXPERIENCE] = PeerWord(world.experience);
    stats[STAT_LEVEL] = PeerWord(world.level);
    // The game names the character it plays: the client keeps the name for the summary it stores on leaving.
    if (!send(S_MAP_INFO, PeerWords({PEER_WORLD_PLAYER, world.mission, world.kind, 1, 0, 0})) ||
        !send(S_STATS, stats) || !send(S_CHARACTER_NAME, {PeerText(name)}))
        return finish("send 408: " + error);
    if (!expect({C_ENTER, C_ENTER_PVP})) return finish("no entry: " + error);
    if (world.mapFile) {
        // The map's own manifest, the map file alone (its download brings what it depends on): the map is loaded
        // only once the client has it.
        const std::vector<uint8_t> ids = {1,
                                          0,
                                          (uint8_t)world.mapFile,
                                          (uint8_t)(world.mapFile >> 8),
                                          (uint8_t)(world.mapFile >> 16),
                                          (uint8_t)(world.mapFile >> 24)};
        if (!send(S_MANIFEST_PHASE, PeerWords({MANIFEST_FILES})) ||
            !send(S_MANIFEST_DATA, {PeerWord((uint32_t)ids.size()), PeerBytes(ids)}) ||
            !send(S_MANIFEST_COMPLETE, PeerWords({MANIFEST_OWN_MAP, world.mission, MANIFEST_VERSION})))
            return finish("send the manifest: " + error);
        if (!expect({C_MAP_FILES_READY})) return finish("the map's files never came: " + error);
    }
    std::vector<PeerValue> load =
        PeerWords({world.mapFile, PeerFloatBits(world.x), PeerFloatBits(world.y), 0, world.facing, 0});
    load.push_back(PeerBytes(ServerTime()));
    if (!send(S_MAP_LOAD, load)) return finish("send 404: " + error);
    const uint32_t loaded = expect({C_LOADED, C_LOAD_REFUSED});
    if (loaded != C_LOADED) return finish(loaded ? "the client refused the map" : "no load answer: " + error);

    std::vector<PeerValue> player = PeerWords({PEER_WORLD_PLAYER, PEER_WORLD_AGENT, world.appearance, 0, 0, 0});
    player.push_back(PeerText(name));
    auto sendMsg = [&](const PeerMsg& msg) { return send(msg.id, msg.fields); };
    const bool entered = send(S_TIME_SET, PeerWords({0})) && send(S_PLAYER, player) &&
                         send(S_TEAM_TOKEN, PeerWords({PEER_WORLD_TEAM_TOKEN})) &&
                         sendMsg(PeerWorldAgent(PEER_WORLD_AGENT, PLAYER_CLASS + PEER_WORLD_PLAYER, world.x, world.y,
                                                world.facing, PEER_WORLD_TEAM_TOKEN)) &&
                         send(S_AGENT_EVENT, PeerWords({PEER_WORLD_AGENT, EVENT_CONTROLLED})) &&
                         send(S_AGENT_VALUE_EVENT, PeerWords({EVENT_LEVEL, PEER_WORLD_AGENT, world.level}));
    bool pooled = entered;
    for (auto [event, value] :
         {std::pair{EVENT_HEALTH_MAX, PEER_WORLD_HEALTH}, std::pair{EVENT_ENERGY_MAX, PEER_WORLD_ENERGY}})
        pooled = pooled && send(S_AGENT_VALUE_EVENT, PeerWords({event, PEER_WORLD_AGENT, value}));
    for (auto [event, value] :
         {std::pair{EVENT_HEALTH, 1.0f}, std::pair{EVENT_ENERGY, 1.0f},
          std::pair{EVENT_HEALTH_RATE, PLAYER_HEALTH_RATE}, std::pair{EVENT_ENERGY_RATE, PLAYER_ENERGY_RATE}})
        pooled = pooled && send(S_AGENT_FLOAT_EVENT, PeerWords({event, PEER_WORLD_AGENT, PeerFloatBits(value)}));
    bool carried = pooled && send(S_INVENTORY, PeerWords({INVENTORY, 0}));
    for (unsigned slot = 0; carried && slot < std::size(CARRIED_BAGS); ++slot) {
        const CarriedBag& bag = CARRIED_BAGS[slot];
        std::vector<PeerValue> item =
            PeerWords({bag.bagItem, bag.modelFile, ITEM_TYPE_BAG, 0, 0, 0, 0, 0, ITEM_VALUE, bag.bagItem, 1});
        item.push_back(PeerText(ITEM_NAME));
        item.push_back(PeerWord(0)); // no modifiers
        carried = send(S_ITEM, item) &&
                  send(S_BAG, PeerWords({INVENTORY, BAG_KIND_BASIC, slot, bag.bagId, bag.size, bag.bagItem}));
    }
    if (!carried || !send(S_MAP_READY, {}) || !send(S_MAP_ENTERED, PeerWords({0}))) return finish("entry: " + error);
    std::vector<PeerValue> quest =
        PeerWords({PEER_WORLD_QUEST, PeerFloatBits(world.x + 100), PeerFloatBits(world.y), 0, world.mission, 0});
    auto questText = [](uint32_t textId) { return PeerText(textId ? PeerCodedText(textId) : ITEM_NAME); };
    quest.push_back(questText(world.quest.area));
    quest.push_back(questText(world.quest.name));
    quest.push_back(PeerText(u""));
    quest.push_back(PeerWord(world.mission));
    std::vector<PeerValue> details = PeerWords({PEER_WORLD_QUEST});
    details.push_back(questText(world.quest.description));
    details.push_back(questText(world.quest.steps));
    if (!send(S_QUEST_ACTIVE, quest) || !send(S_QUEST_DETAILS, details)) return finish("quest: " + error);
    std::vector<uint8_t> skills, copies(4 * std::size(PEER_WORLD_BAR_SKILLS));
    for (uint32_t skill : PEER_WORLD_BAR_SKILLS)
        for (unsigned i = 0; i < 4; ++i)
            skills.push_back((uint8_t)(skill >> 8 * i));
    const uint32_t barSkills = (uint32_t)std::size(PEER_WORLD_BAR_SKILLS);
    if (!send(S_HOT_KEY_BAR, {PeerWord(PEER_WORLD_AGENT), PeerWord(barSkills), PeerBytes(skills), PeerWord(barSkills),
                              PeerBytes(copies), PeerWord(1)}))
        return finish("skill bar: " + error);
    // The maps reached, in the first of the five bit arrays.
    std::vector<uint8_t> reached;
    for (uint32_t map : link.maps) {
        if (map >= 32 * 32) continue;
        if (reached.size() < 4 * (map / 32 + 1)) reached.resize(4 * (map / 32 + 1));
        reached[map / 8] |= (uint8_t)(1 << map % 8);
    }
    std::vector<PeerValue> bits = {PeerWord((uint32_t)reached.size() / 4), PeerBytes(reached)};
    for (unsigned i = 1; i < 5; ++i)
        bits.insert(bits.end(), {PeerWord(0), PeerBytes({})});
    if (!send(S_MAP_BITS, bits)) return finish("map bits: " + error);
    std::unique_ptr<CPeerLife> life;
    if (world.cast) {
        life = std::make_unique<CPeerLife>(*world.cast, world.mission, world.appearance, name, world.x, world.y);
        for (const PeerMsg& msg : life->Enter())
            if (!send(msg.id, msg.fields)) return finish("life: " + error);
    }
    {
        std::lock_guard<std::mutex> guard(result.m_lock);
        result.m_entered = true;
    }
    if (result.m_onEntered) result.m_onEntered();

    bool left = false;   // through a gate
    uint32_t gained = 0; // experience the realm was told of
    auto answer = [&](const PeerMsg& msg) -> std::vector<PeerMsg> {
        switch (msg.id) {
        case PEER_WORLD_CHAT_LINE: return ChatEcho(msg);
        case C_TRAVEL: return Travel(msg.fields[0].word, msg.fields[1].word, characterId, link);
        default: break;
        }
        if (!life) return {};
        std::vector<PeerMsg> out = life->Answer(msg);
        if (life->Gained() > gained && link.gain) link.gain(characterId, life->Gained() - gained);
        gained = life->Gained();
        if (life->Leaving() && !left) {
            left = true;
            for (PeerMsg& transfer : Travel(life->Leaving(), TERRITORY_KEPT, characterId, link))
                out.push_back(std::move(transfer));
        }
        return out;
    };
    finish(Hold(
        conn, channel, [&result](const PeerMsg& msg) { result.Keep(msg); }, true, answer));
}

void PeerWorldCreation(CPeerConn& conn, const PeerChannel& base, const PeerRealmLink& link, CPeerWorldResult& result) {
    PeerChannel channel = base;
    const PeerChannel own = PeerWorldChannel();
    channel.fromClient.insert(own.fromClient.begin(), own.fromClient.end());
    channel.toClient.insert(own.toClient.begin(), own.toClient.end());
    CPeerLife::AddLayouts(&channel); // what the screens around creation may send
    auto finish = [&](const std::string& why) {
        std::lock_guard<std::mutex> guard(result.m_lock);
        result.m_error = why;
        result.m_done = true;
    };
    PeerHandshakeResult shake;
    if (!PeerMsgHandshake(conn, {}, &shake)) return finish("handshake: " + shake.error);
    std::string error;
    std::vector<uint8_t> wire = PeerPack(channel.toClient, {S_CREATION_READY, {}, {}}, &error);
    if (wire.empty() || !conn.Write(wire.data(), wire.size())) return finish("send 393: " + error);
    std::vector<uint8_t> created; // the character made here
    uint32_t nextItem = CREATION_ITEM_FIRST;
    std::map<uint32_t, uint32_t> dressed; // the item the agent wears in each equipment slot
    auto answer = [&](const PeerMsg& msg) -> std::vector<PeerMsg> {
        const std::vector<PeerValue>& f = msg.fields;
        switch (msg.id) {
        case C_CREATION_READY:
            // The agent is the client's own, and wears what its inventory's equipment bag holds.
            return {{S_AGENT_VALUE_EVENT, PeerWords({EVENT_OWN_AGENT, CREATION_AGENT, 0}), {}},
                    {S_INVENTORY, PeerWords({INVENTORY, 0}), {}},
                    {S_BAG, PeerWords({INVENTORY, BAG_KIND_EQUIP, 0, CREATION_EQUIP_BAG, EQUIP_SLOTS, 0}), {}}};
        case C_CREATION_CHOICE: return {{S_PROFESSIONS, PeerWords({CREATION_AGENT, f[1].word, 0, 0}), {}}};
        case C_CREATION_DYE: {
            // The slot's item again, in the chosen dye, in place of the one it wore.
            const uint32_t slot = f[0].word, item = nextItem++, old = dressed[slot];
            if (slot >= EQUIP_SLOTS) return {};
            dressed[slot] = item;
            std::vector<PeerValue> fields = PeerWords(
                {item, PEER_WORLD_BACKPACK_MODEL, ITEM_TYPE_ARMOUR, 0, f[1].word, 0, 0, 0, ITEM_VALUE, item, 1});
            fields.push_back(PeerText(ITEM_NAME));
            fields.push_back(PeerWord(0));
            std::vector<PeerMsg> out;
            if (old) out.push_back({S_ITEM_LEAVE, PeerWords({INVENTORY, old}), {}});
            out.push_back({S_ITEM, fields, {}});
            out.push_back({S_ITEM_PUT, PeerWords({INVENTORY, item, CREATION_EQUIP_BAG, slot}), {}});
            out.push_back({S_CREATION_ITEM, PeerWords({item, old}), {}});
            return out;
        }
        case C_CREATION_NAME: {
            uint32_t appearance = 0, map = 0;
            for (unsigned i = 0; i < 4; ++i)
                appearance |= (uint32_t)f[1].bytes[i] << 8 * i;
            std::vector<uint8_t> id, summary;
            const uint32_t refused = link.create ? link.create(f[0].text, appearance, &id, &map, &summary) : 1;
            if (refused) return {{S_CREATION_REFUSED, PeerWords({refused}), {}}};
            created = id;
            return {{S_CREATED,
                     {PeerBytes(id), PeerText(f[0].text), PeerWord(map), PeerWord((uint32_t)summary.size()),
                      PeerBytes(summary)},
                     {}}};
        }
        case C_TRAVEL:
            return created.empty() ? std::vector<PeerMsg>{}
                                   : Travel(msg.fields[0].word, msg.fields[1].word, created, link);
        default: return {};
        }
    };
    finish(Hold(
        conn, channel, [&result](const PeerMsg& msg) { result.Keep(msg); }, false, answer));
}
