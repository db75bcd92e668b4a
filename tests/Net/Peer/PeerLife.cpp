#include "Net/Peer/PeerLife.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "Net/Peer/PeerWorld.h"

namespace {

// The life's messages: the client's, then the server's.
enum : uint32_t {
    C_TRADE_ADD_ITEM = 2,
    C_TRADE_SET_GOLD = 3, // the offer submitted with its gold
    C_TRADE_UNACCEPT = 4,
    C_TRADE_CANCEL = 1,
    C_TRADE_REMOVE_ITEM = 5,
    C_TRADE_RELEASE_GOLD = 6, // the submission withdrawn
    C_TRADE_SUBMIT = 7,       // the submitted offers accepted
    C_TRADE_ASK = 73,
    C_PARTY_INVITE_AGENT = 159,
    C_PARTY_INVITE_PLAYER = 160,
    C_PARTY_INVITE_NAME = 161,
    S_TRADE_REPLY = 1,
    S_TRADE_PARTNER_GOLD = 3,
    S_TRADE_OPENED = 5,
    S_TRADE_CLOSED = 9,
    S_PLAYER = 88,
    S_OPEN_WINDOW = 130,
    S_GUILD_PLAYER = 279,
    S_GUILD_LOADED = 283,
    S_GUILD_STORE = 288,
    S_GUILD_MEMBER = 294,
    S_BAG = 318,
    S_INVENTORY = 323,
    C_HERO_ADD = 30,
    S_HERO_ACTIVATE = 113,
    S_HERO_DATA_ADD = 114,
    S_PARTY_SIZE_LIMIT = 111,
    S_PARTY_HERO_ADD = 449,
    S_PARTY_FORMED = 433,
    S_PARTY_INVITE_OUT_ADD = 451,
    S_PARTY_INVITE_OUT_REMOVE = 453,
    S_PARTY_PLAYER_ADD = 458,
    S_PARTY_BUILD_BEGIN = 465,
    S_PARTY_BUILD_END = 466,
    C_INTERACT = 35,
    C_APPROACH = 51,
    C_TALK = 57,
    C_DIALOG_ANSWER = 59,
    C_POSITION = 71,
    C_WALK_DIRECTION = 61,
    C_TRANSACT_QUOTE = 74,
    C_TRANSACT_QUOTE_COUNTED = 77,
    C_SKILL_USE_TYPED = 39,
    C_SKILL_USE = 70,
    S_BUFF_ADD_TIMED = 65,
    S_QUEST_ADD = 72,
    S_QUEST_COMPLETE = 73,
    S_QUEST_DETAILS = 75,
    S_QUEST_COMPLETE_NOTICE = 77,
    S_MONSTER_CLASS = 85,
    S_NPC_DIALOG = 125,
    S_DIALOG_TEXT = 127,
    S_NPC_INTERACT = 128,
    S_INT_LIST = 131,
    S_AGENT_VALUE_EVENT = 158,
    S_AGENT_FLOAT_EVENT_FROM = 162,
    S_AGENT_DISPLAY = 169,
    S_TRANSACTION_OPEN = 194,
    S_TRANSACTION_AGENT = 195,
    S_TRANSACTION_OPEN_LIST = 196,
    S_TRANSACTION_UPDATE = 197,
    S_TRANSACTION_OPEN_PRICED = 201,
    S_TRANSACTION_DONE = 203,
    S_STAT_ADD = 237,
    S_AGENT_STATUS = 239,
    S_ITEM_PUT = 317,
    S_GOLD_ADD = 319,
    S_ITEM_LEAVE = 332,
    S_GOLD_REMOVE = 334,
    S_ITEM = 352,
    C_ITEM_USE = 126,
    S_BOOK_OPEN = 310,
    S_BOOK_PAGE = 311,
};
// A book item: usable (type and flag), its modifiers naming its book row and the pages it holds (the first).
constexpr uint32_t BOOK_ROWS = 32, ITEM_TYPE_USABLE = 9, ITEM_FLAG_USABLE = 0x1000000;
constexpr uint32_t MODIFIER_BOOK = 647, MODIFIER_BOOK_PAGES = 648, BOOK_PAGES = 1;
// Transaction services.
enum : uint32_t { SERVICE_BUY = 1, SERVICE_COLLECT = 2, SERVICE_SELL = 11 };
// The result of a purchase the player cannot pay, or whose item finds no room.
constexpr uint32_t RESULT_REFUSED = 8;
constexpr uint32_t MONSTER_CLASS_BASE = 0x20000000;
// The people's agents follow the player's and the creation agent; their monster classes are their indices.
constexpr uint32_t NPC_AGENT_FIRST = 10;
// Talking people are of the relation that offers talk; enemies are of a team of their own.
constexpr uint32_t CLASS_FLAG_TALKS = 0x200, ENEMY_TEAM = 2;
constexpr uint32_t PRIMARY_PROFESSION = 1;
// Stock items, then the items the life gives.
constexpr uint32_t STOCK_ITEM_FIRST = 200, GIVEN_ITEM_FIRST = 300;
constexpr uint32_t QUEST = 2, QUEST_FLAGS = 0;
constexpr float REACH = 200; // of a quest's goal or a gate
constexpr uint32_t ANSWER_ACCEPT = 1, ICON_QUEST = 3;
constexpr uint32_t STAT_EXPERIENCE = 0;
// An enemy's health (event 42 sets its maximum, 36 its level); each skill the player uses on it takes a third of it
// (float event 17 from the player: a health change by a fraction, the damage its view shows, after event 10 naming
// the skill), and the skill lies on the player as an effect for a while (65). At none the enemy is dead (status 0x10)
// and the player gains experience by its level. An enemy that still stands strikes the player back for a share of
// his health (float event 17 on the player, from the enemy).
constexpr uint32_t EVENT_LEVEL = 36, EVENT_HEALTH_MAX = 42, ENEMY_HEALTH = 100, EVENT_DAMAGE = 17, EVENT_SKILL = 10;
constexpr float HIT = 0.34f, EFFECT_SECONDS = 10, STRIKE = 0.05f;
constexpr uint32_t STATUS_DEAD = 0x10, EXPERIENCE_PER_LEVEL = 40, EFFECT_BUFF = 1;
constexpr float PRICE_FACTOR = 1.0f;
// The other player, his party, and the player's: party ids are the players' own ids; his level.
constexpr uint32_t OTHER_PLAYER = 2, OTHER_AGENT = 9, PLAYER_CLASS_BASE = 0x30000000, OTHER_LEVEL = 12;
constexpr uint32_t PARTNER_GOLD = 10, TRADE_ACCEPTED = 0;
// The guild: one record, the player its leader and the other player a member (guests rank 2), both online (a
// member's online state 1); its cape in plain colours.
constexpr uint32_t GUILD = 1, RANK_LEADER = 5, RANK_MEMBER = 3, ONLINE = 1;
// The account's storage: a bag in the inventory's first storage slot, which the storage window shows.
constexpr uint32_t BAG_KIND_STORAGE = 4, STORAGE_BAG_SLOT = 7, STORAGE_BAG = 12, STORAGE_SLOTS = 20, WINDOW_STORAGE = 0;
// The hero: his agent and monster class follow the people's, his inventory the player's, and he follows the
// player (AI mode 1).
constexpr uint32_t HERO_AGENT = 8, HERO_CLASS = 0x100, HERO_INVENTORY = 2, HERO_AI_MODE = 1;
constexpr uint32_t HERO_LIMIT = 3; // heroes a player may take along
// The hero's inventory holds his equipment bag, empty, which his figure in the party's windows shows.
constexpr uint32_t BAG_KIND_EQUIP = 2, HERO_EQUIP_BAG = 32, EQUIP_SLOTS = 9;

using namespace PeerField;

PeerValue WordList(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(word >> 8 * i));
    return PeerBytes(bytes);
}
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t word = 0;
    for (unsigned i = 0; i < 4 && 4 * index + i < bytes.size(); ++i)
        word |= (uint32_t)bytes[4 * index + i] << 8 * i;
    return word;
}

// An item's summary and detail (352): one of a good's kind.
PeerMsg ItemMsg(uint32_t item, const PeerCastGood& good, uint32_t quantity) {
    std::vector<PeerValue> fields = PeerWords({item, good.model, good.type, 0, 0, 0, 0, 0, good.value, item, quantity});
    fields.push_back(PeerText(PeerCodedText(good.name)));
    fields.push_back(PeerWord(0)); // no modifiers
    return {S_ITEM, fields, {}};
}

} // namespace

std::u16string PeerCodedText(uint32_t textId) {
    // Digits of base 0x7F00 from the most significant, each 0x100 over its value, all but the last with bit 15.
    constexpr uint32_t RADIX = 0x7F00, BASE = 0x100, MORE = 0x8000;
    std::u16string digits;
    do {
        digits.insert(digits.begin(), (char16_t)(textId % RADIX + BASE + (digits.empty() ? 0 : MORE)));
        textId /= RADIX;
    } while (textId);
    return digits;
}

bool PeerCastRead(const std::string& path, PeerCast* cast, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        *error = "no file " + path;
        return false;
    }
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line.substr(0, line.find('#')));
        std::string entry;
        if (!(in >> entry)) continue;
        bool ok = false;
        if (entry == "gold") {
            ok = (bool)(in >> cast->gold);
        } else if (entry == "npc") {
            PeerCastNpc npc;
            ok = (bool)(in >> npc.map >> npc.role >> npc.x >> npc.y >> npc.model >> npc.name);
            in >> npc.level;
            ok = ok && (npc.role == "merchant" || npc.role == "quest" || npc.role == "enemy" || npc.role == "storage");
            cast->npcs.push_back(npc);
        } else if (entry == "good") {
            PeerCastGood good;
            ok = (bool)(in >> good.model >> good.name >> good.value >> good.type);
            cast->goods.push_back(good);
        } else if (entry == "quest") {
            PeerCastQuest& q = cast->quest;
            ok = (bool)(in >> q.name >> q.task >> q.greeting >> q.accept >> q.goalX >> q.goalY >> q.gold >>
                        q.experience);
            in >> q.area;
        } else if (entry == "collect") {
            ok = (bool)(in >> cast->collectText);
        } else if (entry == "player") {
            std::string name;
            ok = (bool)(in >> cast->player.map >> cast->player.x >> cast->player.y >> name);
            cast->player.name.assign(name.begin(), name.end());
        } else if (entry == "book") {
            PeerCastBook& book = cast->book;
            ok = (bool)(in >> book.model >> book.name >> book.book >> book.title >> book.body) && book.model &&
                 book.book < BOOK_ROWS;
        } else if (entry == "hero") {
            ok = (bool)(in >> cast->hero.hero >> cast->hero.model >> cast->hero.level) && cast->hero.hero;
        } else if (entry == "map") {
            PeerCastMap map;
            ok = (bool)(in >> map.map >> map.mapFile >> map.x >> map.y >> map.facing) && map.facing <= 255;
            in >> map.kind;
            ok = ok && map.kind <= 1;
            cast->maps.push_back(map);
        } else if (entry == "gate") {
            PeerCastGate gate;
            ok = (bool)(in >> gate.map >> gate.x >> gate.y >> gate.to);
            cast->gates.push_back(gate);
        } else if (entry == "guild") {
            std::string tag, name;
            ok = (bool)(in >> tag) && (bool)std::getline(in >> std::ws, name);
            cast->guildTag.assign(tag.begin(), tag.end());
            cast->guildName.assign(name.begin(), name.end());
        }
        if (!ok) {
            *error = "a cast line it does not know: " + line;
            return false;
        }
    }
    return true;
}

void CPeerLife::AddLayouts(PeerChannel* channel) {
    // The game server's tables of what the client sends from a map: the characters', items', parties', guilds' and
    // trades' requests.
    static const std::pair<uint32_t, const char*> kFromClient[] = {
        {0, "u32"},
        {1, ""},
        {2, "u32, u8"},
        {3, "u32"},
        {4, ""},
        {5, "u32, u8"},
        {6, ""},
        {7, ""},
        {14, "agent, u32, u32"},
        {15, "agent, u32, u32"},
        {16, "agent, words<=16, words<=16"},
        {17, "u32"},
        {18, "u32"},
        {19, ""},
        {20, "u32, u8"},
        {21, "agent, u32"},
        {22, "agent, agent"},
        {23, "agent"},
        {24, "u32"},
        {25, "agent, u32"},
        {26, "agent, point, u32"},
        {27, "point, u32"},
        {28, "agent, u32, u32, agent"},
        {29, "agent, u32, u32"},
        {30, "u16"},
        {31, "u16"},
        {32, "u8"},
        {33, "agent, u32"},
        {34, "agent, u32"},
        {35, "u8, agent"},
        {36, "agent, u32"},
        {37, "agent, u32, u32"},
        {38, "agent, u8"},
        {39, "u32, u32, u32, u8"},
        {40, ""},
        {41, "u32"},
        {42, "u32"},
        {43, "u32, words<=16"},
        {44, "u32, u8"},
        {46, ""},
        {47, "u32"},
        {48, "u32"},
        {49, "agent, u32"},
        {50, "u8"},
        {51, "agent"},
        {52, "u32, u8, words<=4"},
        {53, "u32, u8, u32"},
        {54, "u32, text<32, text<6"},
        {55, "u32, words<=4"},
        {56, "u32, u8, u8, u8, u8, u8, u16, u8"},
        {57, "agent, u8"},
        {58, "u32, words<=4"},
        {59, "u32"},
        {60, "u32"},
        {61, "point, u32, point, u32"},
        {62, "point, u32"},
        {63, "agent, u8"},
        {64, "u32, u32"},
        {65, "agent, u8"},
        {66, "agent"},
        {67, "u8"},
        {68, "u32"},
        {69, "bytes<=256"},
        {70, "u32, u32, agent, u8"},
        {71, "point, u32"},
        {72, "point, u32"},
        {73, "agent"},
        {74, "u8, u32, words<=16, u32, words<=16"},
        {75, "u8"},
        {76, "u8, u8, u32, words<=16, u32, words<=16"},
        {77, "u8, u32, words<=16, bytes<=16, u32, words<=16, bytes<=16"},
        {78, "u8, text<122"},
        {79, "u8, u16, u8"},
        {80, "agent, u8, u16, u8"},
        {81, "agent, u8"},
        {82, "agent, u32"},
        {83, "u32"},
        {84, "u32, u32, u8, u8, u8, u8, u8"},
        {85, "u32"},
        {86, "u16, u32"},
        {87, "u32, u32"},
        {88, "u32"},
        {89, ""},
        {90, ""},
        {91, "u32"},
        {92, "agent, u32, u32, u32"},
        {93, "agent, words<=8"},
        {94, "agent, u32, u32, u32, u32"},
        {95, "agent, u32, u32, u32"},
        {96, "u8, u8"},
        {97, "text<32"},
        {98, "text<32, u8"},
        {99, ""},
        {101, "u32"},
        {102, "u32, u32, u8"},
        {103, "u32, u8, u16, u8"},
        {104, "u16"},
        {105, "u32"},
        {106, "u32, words<=4"},
        {107, "u32, u8"},
        {108, "u32, u32"},
        {109, "u32, u32"},
        {110, "u32, u32"},
        {111, "u32, u32"},
        {112, "u32"},
        {113, "u8, repeat<=6, u8, u32"},
        {114, "u32, u16, u8"},
        {115, "u16"},
        {116, "u8, u8"},
        {117, "u32, u32, u16, u8"},
        {119, "u16, u32, u32"},
        {120, ""},
        {121, ""},
        {122, ""},
        {123, "u8"},
        {124, "u32, u32"},
        {125, "u32, u16, u8"},
        {126, "u32"},
        {127, "u8, u32"},
        {128, "u16, u32"},
        {129, ""},
        {130, ""},
        {131, "u8"},
        {133, "u16"},
        {134, "u16, u16, halves<=4, u8, u8, u8"},
        {135, "u8, u8, u8"},
        {141, "u16, u8"},
        {142, "u32"},
        {143, ""},
        {147, "u16"},
        {150, "u32, u16, u8"},
        {152, ""},
        {153, ""},
        {154, ""},
        {155, "u8"},
        {156, "u16"},
        {157, "u16"},
        {158, "u16"},
        {159, "u16"},
        {160, "u16"},
        {161, "text<20"},
        {162, ""},
        {163, ""},
        {164, "u8, text<64"},
        {165, "u8"},
        {166, "u16, u32, u8"},
        {167, ""},
        {168, "u16"},
        {169, "u16"},
        {170, "u8, text<32, u16"},
        {171, ""},
        {172, "u16"},
        {173, "u16"},
        {174, "u8"},
        {175, "u8"},
        {176, "bytes[16], u8"},
        {178, "u8"},
        {179, "u32, text<20"},
        {180, "u32, text<20"},
        {181, "u32, text<32, u8"},
        {182, "u32, bytes[16], u8"},
        {183, "u32, bytes[16], u8"},
        {184, "u32, text<20"},
        {185, "u32, u16"},
        {186, "u32, text<20"},
        {187, "u32"},
        {188, "u32"},
        {189, "u32, text<20"},
        {190, "u32, text<256"},
        {191, "u32, u8, text<32"},
        {192, "text<32, u8"},
        {193, "agent, agent"},
    };
    static const std::pair<uint32_t, const char*> kToClient[] = {
        {S_TRADE_REPLY, "u8"},
        {S_TRADE_PARTNER_GOLD, "u32"},
        {S_TRADE_OPENED, "u32"},
        {S_TRADE_CLOSED, ""},
        {S_OPEN_WINDOW, "agent, u8, u32"},
        {S_GUILD_PLAYER, "u16, bytes[16], u8"},
        {S_GUILD_LOADED, ""},
        {S_GUILD_STORE,
         "u16, bytes[16], text<32, text<6, u8, u8, u8, u8, u8, u8, u8, u16, u8, u8, u32, u32, u32, u32, u8"},
        {S_GUILD_MEMBER, "text<20, text<20, text<20, text<64, u32, u32, u32, u32, u8"},
        {S_PARTY_FORMED, "u16, u8"},
        {S_HERO_ACTIVATE, "u16, agent, u32, u32"},
        {S_HERO_DATA_ADD, "u16, u8, u8, u8, u32, u32, u8, u8"},
        {S_PARTY_SIZE_LIMIT, "u8"},
        {S_PARTY_HERO_ADD, "u16, u16, u16, u8, u8"},
        {S_PARTY_INVITE_OUT_ADD, "u16"},
        {S_PARTY_INVITE_OUT_REMOVE, "u16"},
        {S_PARTY_PLAYER_ADD, "u16, u16, u8"},
        {S_PARTY_BUILD_BEGIN, "u16"},
        {S_PARTY_BUILD_END, "u16"},
        {S_QUEST_COMPLETE, "u32"},
        {S_QUEST_COMPLETE_NOTICE, "u32, u32, u32"},
        {S_MONSTER_CLASS, "u32, u32, u32, u32, u32, u32, u8, u8, text<8"},
        {S_NPC_DIALOG, "u8, text<128, u32, u32"},
        {S_DIALOG_TEXT, "text<122"},
        {S_NPC_INTERACT, "agent"},
        {S_INT_LIST, "words<=16"},
        {S_AGENT_DISPLAY, "agent, u32, u32"},
        {S_TRANSACTION_OPEN, "u8, u32"},
        {S_TRANSACTION_AGENT, "agent"},
        {S_TRANSACTION_OPEN_LIST, "u8, text<122"},
        {S_TRANSACTION_UPDATE, "u8, u32"},
        {S_TRANSACTION_OPEN_PRICED, "u8, u32"},
        {S_TRANSACTION_DONE, "u8"},
        {S_STAT_ADD, "u32, u32"},
        {S_AGENT_STATUS, "agent, u32"},
        {S_BUFF_ADD_TIMED, "agent, u16, u32, u32, u32"},
        {S_AGENT_VALUE_EVENT, "u32, agent, u32"},
        {S_AGENT_FLOAT_EVENT_FROM, "u32, agent, agent, u32"},
        {S_ITEM_PUT, "u16, u32, u16, u8"},
        {S_BOOK_OPEN, "u32, u32"},
        {S_BOOK_PAGE, "u32, u8, text<8, text<8, text<8, text<8"},
        {S_GOLD_ADD, "u16, u32"},
        {S_ITEM_LEAVE, "u16, u32"},
        {S_GOLD_REMOVE, "u16, u32"},
    };
    for (const auto& [id, fields] : kFromClient)
        channel->fromClient.insert({id, PeerLayout(id, fields)});
    for (const auto& [id, fields] : kToClient)
        channel->toClient.insert({id, PeerLayout(id, fields)});
}

CPeerLife::CPeerLife(const PeerCast& cast, uint32_t map, uint32_t appearance, const std::u16string& name, float x,
                     float y)
    : m_cast(cast), m_map(map), m_appearance(appearance), m_playerName(name), m_landingX(x), m_landingY(y),
      m_gold(cast.gold), m_nextItem(GIVEN_ITEM_FIRST), m_backpack(PEER_WORLD_BACKPACK_SLOTS), m_reportedX(x),
      m_reportedY(y) {}

const PeerCastNpc* CPeerLife::Npc(uint32_t agent) const {
    if (agent < NPC_AGENT_FIRST || agent - NPC_AGENT_FIRST >= m_cast.npcs.size()) return nullptr;
    const PeerCastNpc& npc = m_cast.npcs[agent - NPC_AGENT_FIRST];
    return npc.map == m_map ? &npc : nullptr;
}

std::vector<PeerMsg> CPeerLife::Enter() {
    std::vector<PeerMsg> out;
    if (m_gold) out.push_back({S_GOLD_ADD, PeerWords({PEER_WORLD_INVENTORY, m_gold}), {}});
    for (size_t i = 0; i < m_cast.npcs.size(); ++i) {
        const PeerCastNpc& npc = m_cast.npcs[i];
        if (npc.map != m_map) continue;
        const uint32_t agent = NPC_AGENT_FIRST + (uint32_t)i, classId = MONSTER_CLASS_BASE + (uint32_t)i;
        const bool enemy = npc.role == "enemy";
        std::vector<PeerValue> monster =
            PeerWords({(uint32_t)i, npc.model, 0, 0, 0, enemy ? 0 : CLASS_FLAG_TALKS, PRIMARY_PROFESSION, npc.level});
        monster.push_back(PeerText(PeerCodedText(npc.name)));
        const uint32_t team = enemy ? ENEMY_TEAM : PEER_WORLD_TEAM_TOKEN;
        // Each faces the landing's side of the map.
        out.push_back({S_MONSTER_CLASS, monster, {}});
        out.push_back(PeerWorldAgent(agent, classId, npc.x, npc.y, 128, team));
        out.push_back({S_AGENT_DISPLAY, PeerWords({agent, team, classId}), {}});
        if (enemy) {
            out.push_back({S_AGENT_VALUE_EVENT, PeerWords({EVENT_HEALTH_MAX, agent, ENEMY_HEALTH}), {}});
            out.push_back({S_AGENT_VALUE_EVENT, PeerWords({EVENT_LEVEL, agent, npc.level}), {}});
            m_health[agent] = 1;
        }
    }
    const PeerCastPlayer& other = m_cast.player;
    if (!other.name.empty() && other.map == m_map) {
        std::vector<PeerValue> record = PeerWords({OTHER_PLAYER, OTHER_AGENT, m_appearance, 0, 0, 0});
        record.push_back(PeerText(other.name));
        out.push_back({S_PLAYER, record, {}});
        out.push_back(PeerWorldAgent(OTHER_AGENT, PLAYER_CLASS_BASE + OTHER_PLAYER, other.x, other.y, 128,
                                     PEER_WORLD_TEAM_TOKEN));
        out.push_back({S_AGENT_VALUE_EVENT, PeerWords({EVENT_LEVEL, OTHER_AGENT, OTHER_LEVEL}), {}});
    }
    if (!m_cast.guildName.empty()) {
        const std::vector<uint8_t> key(16, 0x5A);
        std::vector<PeerValue> store = {PeerWord(GUILD), PeerBytes(key), PeerText(m_cast.guildName),
                                        PeerText(m_cast.guildTag)};
        // Status, a value, the cape (three colours, shape, pattern, emblem, style), the faction and its value, three
        // values and the store flags.
        for (uint32_t word : {0u, 0u, 3u, 9u, 12u, 1u, 2u, 5u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
            store.push_back(PeerWord(word));
        out.push_back({S_GUILD_STORE, store, {}});
        out.push_back({S_GUILD_PLAYER, {PeerWord(GUILD), PeerBytes(key), PeerWord(RANK_LEADER)}, {}});
        auto member = [&](const std::u16string& name, uint32_t rank) {
            std::vector<PeerValue> fields = {PeerText(name), PeerText(u""), PeerText(u""), PeerText(u"")};
            for (uint32_t word : {0u, 0u, 0u, ONLINE, rank})
                fields.push_back(PeerWord(word));
            out.push_back({S_GUILD_MEMBER, fields, {}});
        };
        member(m_playerName, RANK_LEADER);
        if (!other.name.empty()) member(other.name, RANK_MEMBER);
        out.push_back({S_GUILD_LOADED, {}, {}});
    }
    out.push_back({S_BAG,
                   PeerWords({PEER_WORLD_INVENTORY, BAG_KIND_STORAGE, STORAGE_BAG_SLOT, STORAGE_BAG, STORAGE_SLOTS, 0}),
                   {}});
    // The storage keeps one of the last good, which the player left there.
    if (!m_cast.goods.empty()) {
        const uint32_t stored = m_nextItem++;
        out.push_back(ItemMsg(stored, m_cast.goods.back(), 1));
        out.push_back({S_ITEM_PUT, PeerWords({PEER_WORLD_INVENTORY, stored, STORAGE_BAG, 0}), {}});
    }
    // The account's hero, ready to join: the party window offers him while the player may take heroes along.
    if (m_cast.hero.hero) {
        out.push_back({S_PARTY_SIZE_LIMIT, PeerWords({HERO_LIMIT}), {}});
        out.push_back(
            {S_HERO_DATA_ADD, PeerWords({m_cast.hero.hero, m_cast.hero.level, PRIMARY_PROFESSION, 0, 0, 0, 0, 0}), {}});
    }
    // The book in the backpack's first slot, and its page.
    if (m_cast.book.model) {
        const PeerCastBook& book = m_cast.book;
        m_book = m_nextItem++;
        m_backpack[0] = m_book;
        std::vector<PeerValue> item =
            PeerWords({m_book, book.model, ITEM_TYPE_USABLE, 0, 0, 0, 0, ITEM_FLAG_USABLE, 0, m_book, 1});
        item.push_back(PeerText(PeerCodedText(book.name)));
        for (uint32_t word : {2u, MODIFIER_BOOK << 20 | book.book, MODIFIER_BOOK_PAGES << 20 | BOOK_PAGES})
            item.push_back(PeerWord(word));
        out.push_back({S_ITEM, item, {}});
        out.push_back({S_ITEM_PUT, PeerWords({PEER_WORLD_INVENTORY, m_book, PEER_WORLD_BACKPACK, 0}), {}});
        const std::u16string title = PeerCodedText(book.title);
        out.push_back({S_BOOK_PAGE,
                       {PeerWord(book.book), PeerWord(0), PeerText(title), PeerText(title),
                        PeerText(PeerCodedText(book.body)), PeerText(u"")},
                       {}});
    }
    // The merchant's stock, which the client knows before it is offered.
    for (size_t i = 0; i < m_cast.goods.size(); ++i)
        out.push_back(ItemMsg(STOCK_ITEM_FIRST + (uint32_t)i, m_cast.goods[i], 1));
    return out;
}

std::vector<PeerMsg> CPeerLife::Interact(const PeerCastNpc& npc, uint32_t agent) {
    std::vector<PeerMsg> out;
    if (npc.role == "merchant") {
        // The merchant's pages: buy (the stock at the plain factor), sell, and the collector's reward.
        std::vector<uint32_t> stock;
        for (size_t i = 0; i < m_cast.goods.size(); ++i)
            stock.push_back(STOCK_ITEM_FIRST + (uint32_t)i);
        out.push_back({S_TRANSACTION_AGENT, PeerWords({agent}), {}});
        out.push_back({S_INT_LIST, {PeerWord((uint32_t)stock.size()), WordList(stock)}, {}});
        out.push_back({S_TRANSACTION_OPEN_PRICED, PeerWords({SERVICE_BUY, PeerFloatBits(PRICE_FACTOR)}), {}});
        out.push_back({S_TRANSACTION_OPEN, PeerWords({SERVICE_SELL, 0}), {}});
        if (m_cast.collectText && !stock.empty()) {
            // No trophy is wanted; the first good is the reward.
            const std::vector<uint32_t> list = {0, stock[0]};
            out.push_back({S_INT_LIST, {PeerWord((uint32_t)list.size()), WordList(list)}, {}});
            out.push_back({S_TRANSACTION_OPEN_LIST,
                           {PeerWord(SERVICE_COLLECT), PeerText(PeerCodedText(m_cast.collectText))},
                           {}});
        }
    } else if (npc.role == "storage") {
        out.push_back({S_OPEN_WINDOW, PeerWords({agent, WINDOW_STORAGE, 0}), {}});
    } else if (npc.role == "quest" && m_cast.quest.name && m_quest == QUEST_NONE) {
        // The greeting opens the window, then its one answer: take the quest.
        out.push_back({S_DIALOG_TEXT, {PeerText(PeerCodedText(m_cast.quest.greeting))}, {}});
        out.push_back({S_NPC_INTERACT, PeerWords({agent}), {}});
        std::vector<PeerValue> answer = PeerWords({ICON_QUEST});
        answer.push_back(PeerText(PeerCodedText(m_cast.quest.accept)));
        answer.push_back(PeerWord(ANSWER_ACCEPT));
        answer.push_back(PeerWord(0));
        out.push_back({S_NPC_DIALOG, answer, {}});
    }
    return out;
}

std::vector<PeerMsg> CPeerLife::Give(const PeerCastGood& good, uint32_t quantity) {
    for (size_t slot = 0; slot < m_backpack.size(); ++slot) {
        if (m_backpack[slot]) continue;
        const uint32_t item = m_nextItem++;
        m_backpack[slot] = item;
        m_owned.push_back({item, good.value});
        return {ItemMsg(item, good, quantity),
                {S_ITEM_PUT, PeerWords({PEER_WORLD_INVENTORY, item, PEER_WORLD_BACKPACK, (uint32_t)slot}), {}}};
    }
    return {};
}

// A purchase, a sale or a collection, as the vendor pages quote them; done at once when it can be.
std::vector<PeerMsg> CPeerLife::Transact(const PeerMsg& msg) {
    const std::vector<PeerValue>& f = msg.fields;
    const uint32_t service = f[0].word, giveGold = f[1].word;
    const bool counted = msg.id == C_TRANSACT_QUOTE_COUNTED;
    const std::vector<uint8_t>& given = f[3].bytes;
    // Each list is its count and its words; the counted quote follows the given items with their quantities.
    const size_t recvAt = counted ? 6 : 4;
    const uint32_t recvGold = f[recvAt].word;
    const std::vector<uint8_t>& received = f[recvAt + 2].bytes;
    const uint32_t quantity = counted && !f[recvAt + 4].bytes.empty() ? f[recvAt + 4].bytes[0] : 1;
    const PeerMsg refused = {S_TRANSACTION_UPDATE, PeerWords({service, RESULT_REFUSED}), {}};
    auto stock = [&](uint32_t item) -> const PeerCastGood* {
        return item >= STOCK_ITEM_FIRST && item - STOCK_ITEM_FIRST < m_cast.goods.size()
                   ? &m_cast.goods[item - STOCK_ITEM_FIRST]
                   : nullptr;
    };
    std::vector<PeerMsg> out;
    switch (service) {
    case SERVICE_BUY:
    case SERVICE_COLLECT: {
        const PeerCastGood* good = received.size() >= 4 ? stock(WordAt(received, 0)) : nullptr;
        // A purchase pays twice the value for each.
        const uint32_t price = service == SERVICE_BUY && good ? 2 * good->value * quantity : 0;
        if (!good || giveGold != price || price > m_gold) return {refused};
        out = Give(*good, quantity);
        if (out.empty()) return {refused};
        if (price) {
            m_gold -= price;
            out.push_back({S_GOLD_REMOVE, PeerWords({PEER_WORLD_INVENTORY, price}), {}});
        }
        break;
    }
    case SERVICE_SELL: {
        const uint32_t item = given.size() >= 4 ? WordAt(given, 0) : 0;
        auto owned =
            std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& entry) { return entry.first == item; });
        if (owned == m_owned.end() || recvGold != owned->second) return {refused};
        for (uint32_t& slot : m_backpack)
            if (slot == item) slot = 0;
        m_gold += owned->second;
        m_owned.erase(owned);
        out.push_back({S_ITEM_LEAVE, PeerWords({PEER_WORLD_INVENTORY, item}), {}});
        out.push_back({S_GOLD_ADD, PeerWords({PEER_WORLD_INVENTORY, recvGold}), {}});
        break;
    }
    default: return {refused};
    }
    out.push_back({S_TRANSACTION_DONE, PeerWords({service}), {}});
    return out;
}

// The player reports standing at (x, y), having walked there straight from where he stood at the last report: the
// quest is done when that way passed its goal, and a gate of the map that it passed sends him on.
std::vector<PeerMsg> CPeerLife::Reached(float x, float y) {
    const float fromX = m_reportedX, fromY = m_reportedY, wayX = x - fromX, wayY = y - fromY;
    m_reportedX = x, m_reportedY = y;
    const float way = wayX * wayX + wayY * wayY;
    auto passed = [&](float pointX, float pointY) {
        const float along =
            way > 0 ? std::clamp(((pointX - fromX) * wayX + (pointY - fromY) * wayY) / way, 0.0f, 1.0f) : 0;
        return std::hypot(fromX + along * wayX - pointX, fromY + along * wayY - pointY) <= REACH;
    };
    for (const PeerCastGate& gate : m_cast.gates)
        if (!m_leaving && gate.map == m_map && passed(gate.x, gate.y)) m_leaving = gate.to;
    const PeerCastQuest& q = m_cast.quest;
    if (m_quest != QUEST_TAKEN || !passed(q.goalX, q.goalY)) return {};
    m_quest = QUEST_DONE;
    m_gold += q.gold;
    m_gained += q.experience;
    return {{S_QUEST_COMPLETE_NOTICE, PeerWords({q.experience, q.gold, 0}), {}},
            {S_QUEST_COMPLETE, PeerWords({QUEST}), {}},
            {S_GOLD_ADD, PeerWords({PEER_WORLD_INVENTORY, q.gold}), {}},
            {S_STAT_ADD, PeerWords({STAT_EXPERIENCE, q.experience}), {}}};
}

// The player's skill on an agent: an enemy that still stands is hit, and strikes back while he stands.
std::vector<PeerMsg> CPeerLife::Hit(uint32_t skill, uint32_t agent) {
    auto enemy = m_health.find(agent);
    if (enemy == m_health.end() || enemy->second <= 0) return {};
    enemy->second -= HIT;
    std::vector<PeerMsg> out = {
        {S_AGENT_VALUE_EVENT, PeerWords({EVENT_SKILL, agent, skill}), {}},
        {S_AGENT_FLOAT_EVENT_FROM, PeerWords({EVENT_DAMAGE, agent, PEER_WORLD_AGENT, PeerFloatBits(-HIT)}), {}},
        {S_BUFF_ADD_TIMED, PeerWords({PEER_WORLD_AGENT, skill, 0, EFFECT_BUFF, PeerFloatBits(EFFECT_SECONDS)}), {}}};
    if (enemy->second > 0) {
        out.push_back(
            {S_AGENT_FLOAT_EVENT_FROM, PeerWords({EVENT_DAMAGE, PEER_WORLD_AGENT, agent, PeerFloatBits(-STRIKE)}), {}});
        return out;
    }
    out.push_back({S_AGENT_STATUS, PeerWords({agent, STATUS_DEAD}), {}});
    m_gained += EXPERIENCE_PER_LEVEL * Npc(agent)->level;
    out.push_back({S_STAT_ADD, PeerWords({STAT_EXPERIENCE, EXPERIENCE_PER_LEVEL * Npc(agent)->level}), {}});
    return out;
}

// The player turns to the other player: both stand in parties of their own, the player's formed, from which he may
// invite.
std::vector<PeerMsg> CPeerLife::Approached() {
    if (m_parties) return {};
    m_parties = true;
    std::vector<PeerMsg> out;
    std::vector<uint32_t> players = {PEER_WORLD_PLAYER};
    if (!m_cast.player.name.empty()) players.push_back(OTHER_PLAYER);
    for (uint32_t player : players) {
        out.push_back({S_PARTY_BUILD_BEGIN, PeerWords({player}), {}});
        out.push_back({S_PARTY_PLAYER_ADD, PeerWords({player, player, 0}), {}});
        out.push_back({S_PARTY_BUILD_END, PeerWords({player}), {}});
    }
    out.push_back({S_PARTY_FORMED, PeerWords({PEER_WORLD_PLAYER, 1}), {}});
    return out;
}

// The account's hero joins the player's party: his figure beside the player, his activation, his place in the party.
std::vector<PeerMsg> CPeerLife::HeroAdded(uint32_t hero) {
    const PeerCastHero& h = m_cast.hero;
    if (!h.hero || hero != h.hero || m_heroAdded) return {};
    m_heroAdded = true;
    std::vector<PeerMsg> out = Approached();
    std::vector<PeerValue> monster = PeerWords({HERO_CLASS, h.model, 0, 0, 0, 0, PRIMARY_PROFESSION, h.level});
    monster.push_back(PeerText(u""));
    out.push_back({S_MONSTER_CLASS, monster, {}});
    out.push_back(PeerWorldAgent(HERO_AGENT, MONSTER_CLASS_BASE + HERO_CLASS, m_landingX - 60, m_landingY + 40, 0,
                                 PEER_WORLD_TEAM_TOKEN));
    out.push_back(
        {S_AGENT_DISPLAY, PeerWords({HERO_AGENT, PEER_WORLD_TEAM_TOKEN, MONSTER_CLASS_BASE + HERO_CLASS}), {}});
    out.push_back({S_INVENTORY, PeerWords({HERO_INVENTORY, 0}), {}});
    out.push_back({S_BAG, PeerWords({HERO_INVENTORY, BAG_KIND_EQUIP, 0, HERO_EQUIP_BAG, EQUIP_SLOTS, 0}), {}});
    out.push_back({S_HERO_ACTIVATE, PeerWords({h.hero, HERO_AGENT, HERO_INVENTORY, HERO_AI_MODE}), {}});
    out.push_back({S_PARTY_HERO_ADD, PeerWords({PEER_WORLD_PLAYER, PEER_WORLD_PLAYER, HERO_AGENT, h.hero, 0}), {}});
    return out;
}

// The player invites the other player, who accepts: his party's invitation, then him in the player's party.
std::vector<PeerMsg> CPeerLife::Invited(uint32_t player) {
    if (player != OTHER_PLAYER || !m_parties || m_partner) return {};
    m_partner = true;
    return {{S_PARTY_INVITE_OUT_ADD, PeerWords({OTHER_PLAYER}), {}},
            {S_PARTY_INVITE_OUT_REMOVE, PeerWords({OTHER_PLAYER}), {}},
            {S_PARTY_PLAYER_ADD, PeerWords({PEER_WORLD_PLAYER, OTHER_PLAYER, 0}), {}}};
}

// A trade with the other player: every request of the player is accepted; once the player submits his offer with its
// gold, the other player submits his gold, and once the player accepts both offers the exchange is done.
std::vector<PeerMsg> CPeerLife::Trade(const PeerMsg& msg) {
    if (msg.id == C_TRADE_ASK) {
        if (msg.fields[0].word != OTHER_AGENT || m_cast.player.name.empty()) return {};
        m_trading = true;
        m_tradeGold = 0;
        return {{S_TRADE_OPENED, PeerWords({OTHER_PLAYER}), {}}};
    }
    if (!m_trading) return {};
    const PeerMsg accepted = {S_TRADE_REPLY, PeerWords({TRADE_ACCEPTED}), {}};
    switch (msg.id) {
    case C_TRADE_SET_GOLD:
        m_tradeGold = std::min(msg.fields[0].word, m_gold);
        return {accepted, {S_TRADE_PARTNER_GOLD, PeerWords({PARTNER_GOLD}), {}}};
    case C_TRADE_SUBMIT: {
        m_trading = false;
        m_gold = m_gold - m_tradeGold + PARTNER_GOLD;
        std::vector<PeerMsg> out = {accepted, {S_TRADE_CLOSED, {}, {}}};
        if (m_tradeGold) out.push_back({S_GOLD_REMOVE, PeerWords({PEER_WORLD_INVENTORY, m_tradeGold}), {}});
        out.push_back({S_GOLD_ADD, PeerWords({PEER_WORLD_INVENTORY, PARTNER_GOLD}), {}});
        return out;
    }
    case C_TRADE_CANCEL: m_trading = false; return {accepted, {S_TRADE_CLOSED, {}, {}}};
    default: return {accepted}; // items offered or withdrawn, gold released
    }
}

std::vector<PeerMsg> CPeerLife::Answer(const PeerMsg& msg) {
    const std::vector<PeerValue>& f = msg.fields;
    switch (msg.id) {
    // The server walks the player to whom he talks to or approaches; the peer has him there at once.
    case C_INTERACT:
    case C_TALK:
    case C_APPROACH: {
        const uint32_t agent = msg.id == C_INTERACT ? f[1].word : f[0].word;
        if (agent == OTHER_AGENT && !m_cast.player.name.empty()) return Approached();
        const PeerCastNpc* npc = Npc(agent);
        return npc ? Interact(*npc, agent) : std::vector<PeerMsg>{};
    }
    case C_DIALOG_ANSWER: {
        const PeerCastQuest& q = m_cast.quest;
        if (f[0].word != ANSWER_ACCEPT || !q.name || m_quest != QUEST_NONE) return {};
        m_quest = QUEST_TAKEN;
        // The quest becomes the active one, its marker at the goal: its area, name and no further text, then the
        // giver's words as its description over its steps.
        std::vector<PeerValue> add =
            PeerWords({QUEST, PeerFloatBits(q.goalX), PeerFloatBits(q.goalY), 0, m_map, QUEST_FLAGS});
        add.push_back(PeerText(PeerCodedText(q.area ? q.area : q.name)));
        add.push_back(PeerText(PeerCodedText(q.name)));
        add.push_back(PeerText(u""));
        add.push_back(PeerWord(m_map));
        std::vector<PeerValue> details = PeerWords({QUEST});
        details.push_back(PeerText(PeerCodedText(q.greeting)));
        details.push_back(PeerText(PeerCodedText(q.task)));
        return {{S_QUEST_ADD, add, {}}, {S_QUEST_DETAILS, details, {}}};
    }
    case C_POSITION:
    case C_WALK_DIRECTION: return Reached(PeerBitsFloat(f[0].word), PeerBitsFloat(f[1].word));
    case C_SKILL_USE:
    case C_SKILL_USE_TYPED: return Hit(f[0].word, f[2].word);
    case C_HERO_ADD: return HeroAdded(f[0].word);
    case C_ITEM_USE:
        if (!m_book || f[0].word != m_book) return {};
        return {{S_BOOK_OPEN, PeerWords({m_book, 0}), {}}};
    case C_PARTY_INVITE_PLAYER: return Invited(f[0].word);
    case C_PARTY_INVITE_AGENT: return Invited(f[0].word == OTHER_AGENT ? OTHER_PLAYER : 0);
    case C_PARTY_INVITE_NAME: return Invited(f[0].text == m_cast.player.name ? OTHER_PLAYER : 0);
    case C_TRADE_ASK:
    case C_TRADE_ADD_ITEM:
    case C_TRADE_SET_GOLD:
    case C_TRADE_UNACCEPT:
    case C_TRADE_CANCEL:
    case C_TRADE_SUBMIT:
    case C_TRADE_REMOVE_ITEM:
    case C_TRADE_RELEASE_GOLD: return Trade(msg);
    case C_TRANSACT_QUOTE:
    case C_TRANSACT_QUOTE_COUNTED: return Transact(msg);
    default: return {};
    }
}
