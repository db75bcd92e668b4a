#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "BenchHandOvers.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/MsgLocal.h"
#include "Party/Cli/PartyCliLocal.h"

// The game channel's receiving side: about 12,000 server messages, as a game in progress sends them (six in ten move,
// turn or stop one of 64 agents or advance the agents' clock; two in ten change an inventory's gold, an item's
// quantity, price or summary and detail; one in ten a party player's flags; one in ten a mission state, label or server
// load), unpacked through the game channel's handler tables into the agent, item, party and mission modules, on
// state that a set-up stream made through the same path. No library does this job; the limit is the message
// layer alone: the same stream through a channel of the same definitions whose handlers do nothing.
namespace {

constexpr unsigned DRAWS = 10000; // some draws send two messages
constexpr unsigned AGENTS = 64;
constexpr unsigned ITEMS = 64;
constexpr unsigned PLAYERS = 8;
constexpr uint32_t INVENTORY = 1;
constexpr uint32_t PARTY = 3;
constexpr uint32_t FIRST_ITEM = 1000;
constexpr uint32_t LIMIT_PROTOCOL = 0x7C;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "game_dispatch: %s\n", what);
    std::exit(1);
}

uint32_t Bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// The definitions of the server messages the modules handle, by id.
struct Defs {
    std::vector<const MsgHandlerEntry*> byId = std::vector<const MsgHandlerEntry*>(0x10000);
};

// Packs a record of one word per 32-bit record word as the server puts it on the wire: the id in two bytes, each
// field at its width; a string is `text` and a repeated group has no items.
class Wire {
public:
    explicit Wire(const Defs& defs) : m_defs(defs) {}
    void Put(std::initializer_list<uint32_t> record) {
        const uint32_t* w = record.begin();
        const MsgHandlerEntry* def = m_defs.byId[w[0]];
        if (!def) Fail("no definition");
        Bytes(w[0], 2);
        ++messages;
        unsigned word = 1;
        for (unsigned i = 1; i < def->count; ++i) {
            uint32_t cmd = def->msg[i];
            switch (MSG_FIELD_TYPE_GET(cmd)) {
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_B: Bytes(w[word++], MSG_FIELD_COUNT_GET(cmd)); break;
            case MSG_FIELD_DWORD:
            case MSG_FIELD_DWORD_B: Bytes(w[word++], 4); break;
            case MSG_FIELD_DWORD2:
                Bytes(w[word++], 4);
                Bytes(w[word++], 4);
                break;
            case MSG_FIELD_STRING:
                Bytes((uint32_t)text.size(), 2);
                for (char16_t ch : text)
                    Bytes(ch, 2);
                break;
            case MSG_FIELD_STRUCT:
                Bytes(0, 1);
                i = def->count;
                break;
            default: Fail("a field the stream does not carry");
            }
        }
        if (word != record.size()) Fail("a record of the wrong size");
    }
    std::vector<uint8_t> bytes;
    unsigned messages = 0;
    std::u16string text;

private:
    void Bytes(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            bytes.push_back((uint8_t)(value >> (8 * i)));
    }
    const Defs& m_defs;
};

void AgentCreate(Wire* wire, AgentId id) {
    const float x = 500.0f + (float)(id % 8) * 600, y = 500.0f + (float)(id / 8) * 600;
    const uint32_t none = Bits(AGENT_INVALID_POSITION.x);
    wire->Put({IAgent::AGENT_SMSG_CREATE,
               id,
               0,
               1,
               0,
               Bits(x),
               Bits(y),
               0,
               Bits(1),
               Bits(0),
               0,
               Bits(100),
               Bits(1),
               Bits(20),
               0,
               Bits(0),
               0,
               0,
               0,
               0,
               Bits(0),
               Bits(0),
               none,
               none,
               0,
               0,
               none,
               none,
               0});
}

// What the stream meets: 64 agents, an inventory with 64 items in detail, a party of 8 players.
void SetUp(Wire* wire) {
    for (AgentId id = 1; id <= AGENTS; ++id)
        AgentCreate(wire, id);
    wire->Put({323, INVENTORY, 0});
    wire->text = TextEncodeId(500); // the items' coded base name

    for (uint32_t item = FIRST_ITEM; item < FIRST_ITEM + ITEMS; ++item) {
        wire->Put({349, item, 7000 + item, 2, 0, 0, 0, 0, 0, 100});
        wire->Put({351, item, 500, 1});
    }
    wire->text.clear();
    wire->Put({465, PARTY});
    for (uint32_t player = 1; player <= PLAYERS; ++player)
        wire->Put({458, PARTY, player, 0});
    wire->Put({466, PARTY});
}

// The timed stream; gold and flags come in pairs that undo each other, so every run meets the same state.
void Stream(Wire* wire) {
    std::mt19937 random(211);
    wire->text = TextEncodeId(500);
    auto pick = [&](unsigned n) { return (uint32_t)(random() % n); };
    for (unsigned m = 0; m < DRAWS; ++m) {
        const unsigned roll = pick(100);
        const AgentId agent = 1 + pick(AGENTS);
        const uint32_t item = FIRST_ITEM + pick(ITEMS), player = 1 + pick(PLAYERS);
        const float x = 100.0f + (float)pick(5900), y = 100.0f + (float)pick(5900);
        if (roll < 25)
            wire->Put({IAgent::AGENT_SMSG_MOVE_TO_POINT, agent, Bits(x), Bits(y), 0, 0});
        else if (roll < 37)
            wire->Put({IAgent::AGENT_SMSG_SPEED_AND_FACING, agent, Bits(0.5f + 0.1f * (float)pick(5)), 0});
        else if (roll < 45)
            wire->Put({IAgent::AGENT_SMSG_FACING, agent, Bits(0.6f), Bits(0.8f), 0});
        else if (roll < 53)
            wire->Put({IAgent::AGENT_SMSG_STOP, agent});
        else if (roll < 58)
            wire->Put({IAgent::AGENT_SMSG_TIME_ADVANCE, 16});
        else if (roll < 60)
            wire->Put({IAgent::AGENT_SMSG_MAX_SPEED, agent, Bits(100.0f + (float)pick(50))});
        else if (roll < 65)
            wire->Put({319, INVENTORY, 25}), wire->Put({334, INVENTORY, 25});
        else if (roll < 69)
            wire->Put({312, item, 1 + pick(250)});
        else if (roll < 72)
            wire->Put({340, item, 50 + pick(1000)});
        else if (roll < 75)
            wire->Put({352, item, 7000 + item, 2, 0, 0, 0, 0, 0, 100 + pick(100), 500, 1});
        else if (roll < 80)
            wire->Put({461, PARTY, player}), wire->Put({462, PARTY, player});
        else if (roll < 85)
            wire->Put({460, PARTY, player}), wire->Put({459, PARTY, player});
        else if (roll < 92)
            wire->Put({432, pick(4), pick(2), pick(1000)});
        else if (roll < 97)
            wire->Put({390, pick(100)});
        else
            wire->Put({409, pick(100), pick(100)});
    }
}

uint8_t s_handlerContext[8];

// A client connection of the protocol, kept as the game's is.
MsgConn* Connect(uint32_t protocol) {
    static const uint8_t noExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};
    const uint8_t zero[20] = {};
    MsgConn* conn = MsgConnCreate(
        nullptr, protocol, [](void*, unsigned) { return true; }, sizeof noExchange, noExchange, 20, zero);
    if (!conn) Fail("no channel");
    return conn;
}

// Unpacks the bytes and calls the handlers; false when one refused (its id in *refused).
bool Dispatch(MsgConn* conn, const std::vector<uint8_t>& bytes, unsigned* refused = nullptr) {
    conn->reader.pos = bytes.data();
    conn->reader.end = bytes.data() + bytes.size();
    bool handled = DispatchStream(conn, s_handlerContext);
    if (refused) *refused = handled ? 0 : conn->recvMsgId;
    for (unsigned id = 0; id < 0x10000; ++id) {
        if (!(conn->refusedIds[id / 32] >> id % 32 & 1)) continue;
        if (refused) *refused = id;
        handled = false;
    }
    return handled;
}

bool Nothing(const void*, void*) {
    return true;
}

struct Scene {
    Scene() {
        ItemCliRegisterContext();
        MissionCliRegisterContext();
        PartyCliRegisterContext();
        AgentMsgRegister();
        for (const MsgRows* rows : {ItemCliMsgRows(), MissionCliMsgRows(), PartyCliMsgRows()})
            MsgChannelRegisterRows(MSG_PROTOCOL_GAME, rows);
        BenchLendHandOvers();
        property = PropContextCreate(0);
        PropContextSet(property);
        TimeContextSetRealTime(0x01D0000000000000, 1000);
        AgentDefSetFactory(
            1, [](AgentId, unsigned, unsigned, AgentNotifyProc* callback, void** object, float*, unsigned*) {
                static int s_object;
                *callback = [](const AgentNotify*) {};
                *object = &s_object;
            });
        AgentSetWorldDims(0, 0, 6144, 6144);

        unsigned maxBytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &maxBytes);
        for (unsigned i = 0; i < channel->m_handlers.Count(); ++i) {
            const MsgHandlerEntry& row = channel->m_handlers[i];
            if (!row.count) continue;
            defs.byId[row.msg[0]] = &row;
            nothing.push_back({row.msg, row.count, Nothing});
        }
        MsgChannelRegister(LIMIT_PROTOCOL, nullptr, nullptr, 0, nothing.data(), (unsigned)nothing.size());
        Wire setUp(defs), stream(defs);
        SetUp(&setUp);
        Stream(&stream);
        MsgChannelRelease(channel);
        bytes = std::move(stream.bytes);
        messages = stream.messages;
        game = Connect(MSG_PROTOCOL_GAME);
        limit = Connect(LIMIT_PROTOCOL);
        unsigned refused;
        if (!Dispatch(game, setUp.bytes, &refused) || !Dispatch(game, bytes, &refused)) {
            std::fprintf(stderr, "game_dispatch: message %u was refused\n", refused);
            std::exit(1);
        }
        BenchNote("game_dispatch", "stream_bytes", (double)bytes.size());
    }
    // The context holds the event system's slot, whose scheduler must be gone before the executive's exit check.
    ~Scene() {
        MsgConnDestroy(game, 0, 0);
        MsgConnDestroy(limit, 0, 0);
        PropContextSet(nullptr);
        PropContextDestroy(property);
    }
    PropContext* property;
    MsgConn* game;
    MsgConn* limit;
    Defs defs;
    std::vector<MsgHandlerEntry> nothing;
    std::vector<uint8_t> bytes;
    unsigned messages = 0;
};

// Made on first use: the modules' tables and contexts are not ready during static initialisation.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

} // namespace

BENCH_REGISTER(GameDispatch) {
    BenchLimit(
        "game_dispatch", "message_layer_alone", [] { return (int64_t)TheScene().messages; }, "messages",
        [] { benchmark::DoNotOptimize(Dispatch(TheScene().game, TheScene().bytes)); },
        [] { benchmark::DoNotOptimize(Dispatch(TheScene().limit, TheScene().bytes)); });
}
