// The player's road through the network client's public API against the loopback peer's realm, whose portal,
// authentication and game servers share their accounts: the transactions one by one, the whole road from the
// password to a game server and back, the same road refused at each step, and servers that misbehave on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/NetTestServers.h"
#include "Net/Peer/PeerAuth.h"
#include "Net/Peer/PeerProcess.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Support/LogCount.h"
#include "Support/WaitUntil.h"

namespace {

constexpr char16_t kAccount[] = u"player@example.org";
constexpr char16_t kPassword[] = u"secret";
constexpr uint32_t kLeaveMs = 4000;

template <typename T> T As(const std::vector<uint8_t>& data) {
    T value = {};
    EXPECT_EQ(data.size(), sizeof value);
    memcpy(&value, data.data(), std::min(data.size(), sizeof value));
    return value;
}

uint32_t RoadError(const std::vector<uint8_t>& data) {
    return data.size() >= 4 ? ReadLe32(data.data()) : 0xFFFFFFFF;
}

std::vector<uint8_t> Bytes(const uint8_t* data, size_t bytes) {
    return std::vector<uint8_t>(data, data + bytes);
}

// The realm's servers on the peer and its portal, and the network client started against them: the portal
// switch names the loopback portal, the "hosts" file the authentication server.
class CGcRoad {
public:
    // Each frame moves the injected clock on by stepMs.
    explicit CGcRoad(PeerRealmFaults faults = {}, unsigned stepMs = 1) : m_stepMs(stepMs) {
        CGcTestClient::results.clear();
        m_realm->AddAccount(kAccount, kPassword, {u"Hero", u"Sidekick"});
        m_realm->AddAccount(u"friend@example.org", u"other", {u"Buddy"});
        m_realm->SetGameServer(m_peer.Port());
        m_realm->SetFaults(faults);
        m_peer.SetRole(PEER_PROTOCOL_AUTH, PeerAuthRole(m_realm));
        m_peer.SetRole(PEER_PROTOCOL_GAME, PeerGameRole(m_realm));
        m_portal.SetHandler(PeerRealmPortal(m_realm));
        ParamSetString(PARAM_PORTAL, u"127.0.0.1");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, m_portal.Port());
        client = std::make_unique<CGcTestClient>(m_peer.Port(), stepMs);
    }
    ~CGcRoad() {
        client.reset();
        ParamSetString(PARAM_PORTAL, u"");
        IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
    }
    CGcRoad(const CGcRoad&) = delete;
    CGcRoad& operator=(const CGcRoad&) = delete;

    // Runs the call and waits for the next result of the event; its data, or nothing at the time limit.
    std::vector<uint8_t> Await(unsigned eventId, const std::function<void()>& call) {
        size_t before = GcTestResults(eventId).size();
        client->Run(call);
        if (!client->PumpUntil([&] { return GcTestResults(eventId).size() > before; }, m_stepMs)) return {};
        return GcTestResults(eventId)[before];
    }
    std::vector<uint8_t> Login(const char16_t* password = kPassword) {
        return Await(NET_EVENT_LOGIN, [=] { NetGameClientPortalLogin(kAccount, password, u"Hero"); });
    }
    std::vector<uint8_t> Select(const char16_t* name) {
        return Await(NET_EVENT_CHARACTER_SELECT, [=] { NetGameClientCharacterSelect(name); });
    }
    std::vector<uint8_t> RequestGame() { return Await(NET_EVENT_GAME_REQUEST, NetGameClientGameRequestDefault); }
    std::vector<uint8_t> ConnectGame(const std::vector<uint8_t>& request) {
        NetGameRequestResult result = As<NetGameRequestResult>(request);
        return Await(NET_EVENT_GAME_CONNECT, [&] { NetGameClientGameConnect(1, 2, &result.address, 3, 4, 5); });
    }

    std::shared_ptr<CPeerRealm> realm() { return m_realm; }
    CPeer& peer() { return m_peer; }

private:
    CGcArchive m_archive;
    std::shared_ptr<CPeerRealm> m_realm = std::make_shared<CPeerRealm>();
    CPeer m_peer;
    CPeerPortal m_portal;
    unsigned m_stepMs;

public:
    std::unique_ptr<CGcTestClient> client;
};

// Each transaction over one logged-in session, in order (later rows see what earlier ones changed): the API call,
// the messages the server receives and the fields of the first after its transaction id, the server's answer,
// and the result event with its size and the fields that carry the answer.
TEST(GcRoadTest, Transactions) {
    CGcRoad road;
    ASSERT_EQ(RoadError(road.Login()), 0u);
    PeerAccount buddyAccount;
    ASSERT_TRUE(road.realm()->FindAccount(u"friend@example.org", &buddyAccount));
    const std::vector<uint8_t> buddyId = buddyAccount.characters[0].id;
    const std::vector<uint8_t> blob(600, 0x5A);
    const uint8_t newId[16] = {9, 9, 9};
    const uint8_t key[16] = {0x4B, 0x45, 0x59};
    const uint8_t summary[3] = {1, 2, 3};
    auto account = [&] {
        PeerAccount found;
        EXPECT_TRUE(road.realm()->FindAccount(u"new@example.org", &found) ||
                    road.realm()->FindAccount(kAccount, &found));
        return found;
    };
    auto character = [](const char16_t* name) {
        NetCharacter entry;
        NetGameClientGetCharacter(name, &entry);
        return entry;
    };
    uint32_t territory = road.client->Run(NetGameClientGetTerritory);

    struct Row {
        const char* name;
        std::function<void()> call;
        std::vector<uint32_t> sent;    // message ids the server receives
        std::vector<PeerValue> fields; // of the first, after the transaction id; empty: not compared
        std::vector<uint32_t> replies; // what the server answered the last
        unsigned event;                // the result
        size_t bytes;                  // its size
        uint32_t error;                // its first word
        std::function<void(const std::vector<uint8_t>&)> check; // its other fields, and the account
    };
    const Row rows[] = {
        {"create",
         [&] { NetGameClientCharacterCreate(u"Newbie", newId, sizeof summary, summary); },
         {9},
         {PeerText(u"Newbie"), PeerWord(3), PeerBytes({1, 2, 3})},
         {3},
         NET_EVENT_CHARACTER_CREATE,
         sizeof(NetCharacterCreateResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             EXPECT_EQ(std::u16string(As<NetCharacterCreateResult>(data).inCharacterName), u"Newbie");
             NetCharacter entry = character(u"newbie");
             EXPECT_EQ(Bytes(entry.id, 16), Bytes(newId, 16));
             EXPECT_EQ(Bytes(entry.summary, 3), Bytes(summary, 3));
         }},
        {"create with a name taken",
         [&] { NetGameClientCharacterCreate(u"Buddy", newId, 0, summary); },
         {9},
         {PeerText(u"Buddy"), PeerWord(0), PeerBytes({})},
         {3},
         NET_EVENT_CHARACTER_CREATE,
         sizeof(NetCharacterCreateResult),
         PEER_AUTH_ERROR_NAME_TAKEN,
         [&](const std::vector<uint8_t>&) { EXPECT_FALSE(character(u"Buddy").name[0]); }},
        {"rename",
         [] { NetGameClientCharacterRename(u"Newbie", u"Oldie"); },
         {42},
         {PeerText(u"Newbie"), PeerText(u"Oldie")},
         {3},
         NET_EVENT_CHARACTER_RENAME,
         sizeof(NetRenameResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             EXPECT_EQ(std::u16string(As<NetRenameResult>(data).newName), u"Oldie");
             EXPECT_EQ(Bytes(character(u"Oldie").id, 16), Bytes(newId, 16));
         }},
        {"paid rename",
         [] { NetGameClientCharacterPaidRename(u"Oldie", u"Elder"); },
         {55},
         {PeerText(u"Oldie"), PeerText(u"Elder")},
         {3},
         NET_EVENT_CHARACTER_PAID_RENAME,
         sizeof(NetRenameResult),
         0,
         [&](const std::vector<uint8_t>&) { EXPECT_TRUE(character(u"Elder").name[0]); }},
        {"delete",
         [] { NetGameClientCharacterDelete(u"Elder"); },
         {7},
         {PeerText(u"Elder")},
         {3},
         NET_EVENT_CHARACTER_DELETE,
         sizeof(NetCharacterDeleteResult),
         0,
         [&](const std::vector<uint8_t>&) {
             EXPECT_EQ(character(u"Elder").state, NET_CHARACTER_DELETED);
             EXPECT_EQ(account().characters.size(), 2u);
         }},
        {"delete of no such character",
         [] { NetGameClientCharacterDelete(u"Nobody"); },
         {7},
         {PeerText(u"Nobody")},
         {3},
         NET_EVENT_CHARACTER_DELETE,
         sizeof(NetCharacterDeleteResult),
         PEER_AUTH_ERROR_NO_CHARACTER,
         nullptr},
        {"select",
         [] { NetGameClientCharacterSelect(u"sidekick"); },
         {10},
         {PeerText(u"sidekick")},
         {17},
         NET_EVENT_CHARACTER_SELECT,
         sizeof(NetCharacterSelectResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             NetCharacterSelectResult result = As<NetCharacterSelectResult>(data);
             EXPECT_EQ(Bytes(result.characterId, 16), account().characters[1].id);
             EXPECT_EQ(Bytes(character(nullptr).id, 16), account().characters[1].id);
             EXPECT_EQ(result.counter, 1u);
         }},
        {"select of no such character",
         [] { NetGameClientCharacterSelect(u"Nobody"); },
         {10},
         {PeerText(u"Nobody")},
         {3},
         NET_EVENT_CHARACTER_SELECT,
         sizeof(NetCharacterSelectResult),
         PEER_AUTH_ERROR_NO_CHARACTER,
         nullptr},
        {"select again",
         [] { NetGameClientCharacterSelect(u"Sidekick"); },
         {10},
         {PeerText(u"Sidekick")},
         {17},
         NET_EVENT_CHARACTER_SELECT,
         sizeof(NetCharacterSelectResult),
         0,
         nullptr},
        {"district counts",
         [] { NetGameClientDistrictCounts(1, 2, 3); },
         {11},
         {PeerWord(1), PeerWord(3), PeerWord(2)},
         {26},
         NET_EVENT_DISTRICT_COUNTS,
         sizeof(NetDistrictResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             NetDistrictResult result = As<NetDistrictResult>(data);
             EXPECT_EQ(result.counts[0], 12u);
             EXPECT_EQ(result.counts[3], 40u);
             EXPECT_EQ(result.total, 57u); // index 12 counts only here
         }},
        {"friend add",
         [] { NetGameClientFriendAdd(u"Sidekick", u"buddy", 1); },
         {26},
         {PeerWord(1), PeerText(u"Sidekick"), PeerText(u"buddy")},
         {10},
         NET_EVENT_FRIEND,
         sizeof(NetFriendResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             NetFriendResult result = As<NetFriendResult>(data);
             EXPECT_EQ(std::u16string(result.friendName), u"Buddy");
             EXPECT_EQ(Bytes(result.friendId, 16), buddyId);
         }},
        {"friend add of no such character",
         [] { NetGameClientFriendAdd(u"Sidekick", u"Ghost", 1); },
         {26},
         {},
         {3},
         NET_EVENT_FRIEND,
         sizeof(NetFriendResult),
         PEER_AUTH_ERROR_NO_FRIEND,
         nullptr},
        {"friend update",
         [&] { NetGameClientFriendUpdate(buddyId.data(), u"Buddy", 2); },
         {12},
         {PeerWord(2), PeerBytes(buddyId)},
         {3},
         NET_EVENT_FRIEND,
         sizeof(NetFriendResult),
         0,
         [&](const std::vector<uint8_t>&) { EXPECT_EQ(account().friends[0].state, 2u); }},
        {"friend rename",
         [&] { NetGameClientFriendRename(buddyId.data(), u"Pal"); },
         {27},
         {PeerBytes(buddyId), PeerText(u"Pal")},
         {3},
         NET_EVENT_FRIEND_RENAME,
         sizeof(NetFriendRenameResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             EXPECT_EQ(std::u16string(As<NetFriendRenameResult>(data).alias), u"Pal");
             EXPECT_EQ(account().friends[0].alias, u"Pal");
         }},
        {"password change with a wrong password",
         [] { NetGameClientAccountChangePass(u"wrong", u"better"); },
         {25},
         {},
         {3},
         NET_EVENT_ACCOUNT_CHANGE_PASS,
         sizeof(NetAccountResult),
         PEER_AUTH_ERROR_PROOF,
         nullptr},
        {"password change",
         [] { NetGameClientAccountChangePass(kPassword, u"better"); },
         {25},
         {},
         {3},
         NET_EVENT_ACCOUNT_CHANGE_PASS,
         sizeof(NetAccountResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             EXPECT_EQ(std::u16string(As<NetAccountResult>(data).accountName), kAccount);
             uint8_t digest[20];
             PeerPasswordDigest(kAccount, u"better", digest);
             EXPECT_EQ(account().digest, Bytes(digest, 20));
         }},
        {"account name change",
         [] { NetGameClientAccountChangeName(u"new@example.org", u"better"); },
         {5},
         {},
         {3},
         NET_EVENT_ACCOUNT_CHANGE_NAME,
         sizeof(NetChangeNameResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             NetChangeNameResult result = As<NetChangeNameResult>(data);
             EXPECT_EQ(std::u16string(result.oldName), kAccount);
             EXPECT_EQ(account().name, u"new@example.org");
             uint8_t digest[20];
             PeerPasswordDigest(u"new@example.org", u"better", digest);
             EXPECT_EQ(account().digest, Bytes(digest, 20));
             char16_t name[NET_ACCOUNT_NAME_CHARS];
             NetGameClientGetAccountName(name, NET_ACCOUNT_NAME_CHARS);
             EXPECT_EQ(std::u16string(name), u"new@example.org");
         }},
        {"password reset of no such account",
         [] { NetGameClientAccountResetPass(u"nobody@example.org"); },
         {24},
         {PeerText(u"nobody@example.org")},
         {3},
         NET_EVENT_ACCOUNT_RESET_PASS,
         sizeof(NetAccountResult),
         PEER_AUTH_ERROR_NO_ACCOUNT,
         nullptr},
        {"e-mail resent",
         NetGameClientAccountResendEmail,
         {23},
         {},
         {3},
         NET_EVENT_ACCOUNT_RESEND_EMAIL,
         4,
         0,
         nullptr},
        {"preference blob",
         [&] { EXPECT_TRUE(NetGameClientSetAuthData((unsigned)blob.size(), blob.data())); },
         {33, 32, 32},
         {PeerWord(600)},
         {3},
         NET_EVENT_AUTH_DATA,
         4,
         0,
         [&](const std::vector<uint8_t>&) { EXPECT_EQ(account().blob, blob); }},
        {"keyed game request",
         [&] {
             std::vector<uint8_t> id = account().characters[1].id;
             NetGameClientGameRequest(2, 7, 8, NET_TERRITORY_CURRENT, u"Sidekick", id.data(), key, 9);
         },
         {37},
         {PeerWord(2), PeerWord(7), PeerWord(8), PeerWord(territory), PeerBytes(Bytes(key, 16))},
         {9},
         NET_EVENT_GAME_REQUEST,
         sizeof(NetGameRequestResult),
         0,
         [&](const std::vector<uint8_t>& data) {
             NetGameRequestResult result = As<NetGameRequestResult>(data);
             EXPECT_EQ(result.replyValues[0], territory);
             EXPECT_EQ(result.replyValues[1], 2u);
             IoAddress peer = GcTestAddress(road.peer().Port());
             EXPECT_EQ(IoAddrCompare(&result.address, &peer), 0);
             EXPECT_EQ(Bytes(result.key, 16), Bytes(key, 16));
         }},
        {"game request",
         NetGameClientGameRequestDefault,
         {41},
         {PeerWord(11), PeerWord(0), PeerWord(0), PeerWord(territory), PeerWord(0)},
         {9},
         NET_EVENT_GAME_REQUEST,
         sizeof(NetGameRequestResult),
         0,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        size_t logged = road.realm()->AuthLog().size();
        std::vector<uint8_t> event = road.Await(row.event, row.call);
        ASSERT_EQ(event.size(), row.bytes);
        EXPECT_EQ(RoadError(event), row.error);
        std::vector<PeerExchange> log = road.realm()->AuthLog();
        std::vector<PeerExchange> exchanges; // without the heartbeat
        for (size_t i = logged; i < log.size(); ++i) {
            if (log[i].request.id) exchanges.push_back(log[i]);
        }
        std::vector<uint32_t> sent;
        for (const PeerExchange& exchange : exchanges)
            sent.push_back(exchange.request.id);
        EXPECT_EQ(sent, row.sent);
        ASSERT_FALSE(exchanges.empty());
        const std::vector<PeerValue>& fields = exchanges[0].request.fields;
        if (!row.fields.empty()) {
            ASSERT_FALSE(fields.empty());
            EXPECT_EQ(std::vector<PeerValue>(fields.begin() + 1, fields.end()), row.fields);
        }
        EXPECT_EQ(exchanges.back().replies, row.replies);
        if (row.check) road.client->Run([&] { row.check(event); });
    }

    // Log-out: message 13, and the account is forgotten at once.
    size_t logged = road.realm()->AuthLog().size();
    std::vector<uint8_t> session = road.Await(NET_EVENT_SESSION, NetGameClientLogout);
    EXPECT_EQ(session, (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_TRUE(road.client->PumpUntil([&] { return road.realm()->AuthLog().size() > logged; }));
    EXPECT_EQ(road.realm()->AuthLog()[logged].request.id, 13u);
    road.client->Run([] {
        NetCharacter entry;
        EXPECT_FALSE(NetGameClientGetCharacterByIndex(0, &entry));
        EXPECT_FALSE(NetGameClientHasSession());
        EXPECT_FALSE(NetGameClientFriendServiceReady());
    });
}

// The ids of the results so far, of the ids given, in order.
std::vector<unsigned> ResultIds(const std::vector<unsigned>& of) {
    std::vector<unsigned> ids;
    for (const auto& [id, data] : CGcTestClient::results) {
        if (std::find(of.begin(), of.end(), id) != of.end()) ids.push_back(id);
    }
    return ids;
}

// The whole road through the public API: the portal's log-in with a password and the authentication server's
// with its token, the character list, a character chosen, a game requested and connected with the log-in's key, a
// game message at its handler, and the log-out, which leaves the game politely.
TEST(GcRoadTest, FromThePasswordToAGameAndBack) {
    CGcRoad road;
    memset(IGc::game.sessionId, 0, sizeof IGc::game.sessionId); // as the process's first game: the hello goes out
    road.realm()->SetGameSteps({
        PeerSend(GAME_SMSG_TEXT, {PeerWord(1), PeerWord(2), PeerText(u"Welcome"), PeerText(u"Sidekick")}),
        PeerExpect(GAME_CMSG_HELLO_SYSTEM),
        PeerExpect(GAME_CMSG_HELLO_PLATFORM),
        PeerExpect(GAME_CMSG_GOODBYE),
        PeerExpectClose(),
    });
    PeerAccount account;
    ASSERT_TRUE(road.realm()->FindAccount(kAccount, &account));

    NetLoginResult login = As<NetLoginResult>(road.Login());
    ASSERT_EQ(login.error, 0u);
    ASSERT_TRUE(road.realm()->FindAccount(kAccount, &account)); // with the log-in's key
    EXPECT_EQ(Bytes(login.gameKey, 16), account.gameKey);
    road.client->Run([&] {
        EXPECT_TRUE(NetGameClientHasSession());
        EXPECT_TRUE(NetGameClientFriendServiceReady()); // the account named and its connection logged in
        NetCharacter entry;
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_TRUE(NetGameClientGetCharacterByIndex(i, &entry));
            EXPECT_EQ(std::u16string(entry.name), account.characters[i].name);
            EXPECT_EQ(Bytes(entry.id, 16), account.characters[i].id);
        }
        EXPECT_FALSE(NetGameClientGetCharacterByIndex(2, &entry));
        NetGameClientGetCharacter(nullptr, &entry);
        EXPECT_EQ(std::u16string(entry.name), u"Hero"); // the one the log-in named
    });

    NetCharacterSelectResult select = As<NetCharacterSelectResult>(road.Select(u"Sidekick"));
    ASSERT_EQ(select.error, 0u);
    EXPECT_EQ(Bytes(select.characterId, 16), account.characters[1].id);

    std::vector<uint8_t> request = road.RequestGame();
    ASSERT_EQ(RoadError(request), 0u);
    IoAddress server = GcTestAddress(road.peer().Port());
    NetGameRequestResult requested = As<NetGameRequestResult>(request);
    EXPECT_EQ(IoAddrCompare(&requested.address, &server), 0);

    // The game server takes the key and the character of the preamble.
    ASSERT_EQ(RoadError(road.ConnectGame(request)), 0u);
    ASSERT_TRUE(road.client->PumpUntil([] { return !GcTestResults(NET_EVENT_SERVER_TEXT).empty(); }));
    NetServerText text = As<NetServerText>(GcTestResults(NET_EVENT_SERVER_TEXT)[0]);
    EXPECT_EQ(std::u16string(text.texts[0]), u"Welcome");
    EXPECT_EQ(std::u16string(text.texts[1]), u"Sidekick");

    road.client->Run(NetGameClientLogout);
    std::shared_ptr<CPeerScriptResult> game = road.realm()->GameResults().at(0);
    ASSERT_TRUE(road.client->PumpUntil([&] { return game->StepsDone() >= 4 || game->Done(); }));
    road.client->Step(kLeaveMs);
    ASSERT_TRUE(road.client->PumpUntil([] { return !GcTestResults(NET_EVENT_GAME_CLOSED).empty(); }));
    EXPECT_EQ(RoadError(GcTestResults(NET_EVENT_GAME_CLOSED)[0]), (uint32_t)GC_GAME_ERROR_LEFT);
    ASSERT_TRUE(road.client->PumpUntil([&] { return game->Done(); }));
    EXPECT_EQ(game->Error(), "");
    std::vector<PeerExchange> log = road.realm()->AuthLog();
    ASSERT_TRUE(road.client->PumpUntil([&] {
        log = road.realm()->AuthLog();
        return !log.empty() && log.back().request.id == 13;
    }));
    EXPECT_EQ(ResultIds({NET_EVENT_AUTH_READY, NET_EVENT_LOGIN, NET_EVENT_SESSION, NET_EVENT_CHARACTER_SELECT,
                         NET_EVENT_GAME_REQUEST, NET_EVENT_GAME_CLOSED}),
              (std::vector<unsigned>{NET_EVENT_AUTH_READY, NET_EVENT_LOGIN, NET_EVENT_SESSION,
                                     NET_EVENT_CHARACTER_SELECT, NET_EVENT_SESSION, NET_EVENT_GAME_REQUEST,
                                     NET_EVENT_SESSION, NET_EVENT_SESSION, NET_EVENT_GAME_CLOSED}));
    EXPECT_EQ(GcTestResults(NET_EVENT_SESSION).back(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The same road refused at each step ends in that step's result event with the error that explains it, and
// the client goes on: nothing hangs, and the shutdown frees everything (the leak checker's run of these tests).
TEST(GcRoadTest, RefusedAtEachStep) {
    enum Step { LOGIN, SELECT, REQUEST, CONNECT, PLAY };
    struct Case {
        const char* name;
        Step step;
        const char16_t* password;
        const char16_t* character;
        PeerRealmFaults faults;
        std::vector<PeerStep> game;
        unsigned event;
        uint32_t error;
        void (*realm)(CPeerRealm* realm) = nullptr; // the realm's own refusal
    };
    PeerRealmFaults stale, closes;
    stale.staleTicket = true;
    closes.breakOn = 10; // the character choice
    const Case cases[] = {
        {"wrong password", LOGIN, u"wrong", u"Sidekick", {}, {}, NET_EVENT_LOGIN, PEER_PORTAL_ERROR_PASSWORD},
        {"banned account",
         LOGIN,
         kPassword,
         u"Sidekick",
         {},
         {},
         NET_EVENT_LOGIN,
         PEER_PORTAL_ERROR_BANNED,
         [](CPeerRealm* realm) { realm->Ban(kAccount); }},
        {"full game",
         REQUEST,
         kPassword,
         u"Sidekick",
         {},
         {},
         NET_EVENT_GAME_REQUEST,
         PEER_GAME_ERROR_FULL,
         [](CPeerRealm* realm) { realm->SetGameFull(true); }},
        {"unknown character",
         SELECT,
         kPassword,
         u"Nobody",
         {},
         {},
         NET_EVENT_CHARACTER_SELECT,
         PEER_AUTH_ERROR_NO_CHARACTER},
        {"authentication server closes",
         SELECT,
         kPassword,
         u"Sidekick",
         closes,
         {},
         NET_EVENT_CHARACTER_SELECT,
         NET_ERROR_SESSION_LOST},
        {"a key the game server does not hold",
         CONNECT,
         kPassword,
         u"Sidekick",
         stale,
         {},
         NET_EVENT_GAME_CONNECT,
         PEER_GAME_ERROR_TICKET},
        {"game server closes",
         PLAY,
         kPassword,
         u"Sidekick",
         {},
         {PeerReset()},
         NET_EVENT_GAME_CLOSED,
         GC_GAME_ERROR_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGcRoad road(c.faults);
        road.realm()->SetGameSteps(c.game);
        if (c.realm) c.realm(road.realm().get());
        std::vector<uint8_t> event = road.Login(c.password);
        if (c.step > LOGIN) {
            ASSERT_EQ(RoadError(event), 0u);
            event = road.Select(c.character);
        }
        if (c.step > SELECT) {
            ASSERT_EQ(RoadError(event), 0u);
            event = road.RequestGame();
        }
        if (c.step > REQUEST) {
            ASSERT_EQ(RoadError(event), 0u);
            event = road.ConnectGame(event);
        }
        if (c.step > CONNECT) {
            ASSERT_EQ(RoadError(event), 0u);
            ASSERT_TRUE(road.client->PumpUntil([] { return !GcTestResults(NET_EVENT_GAME_CLOSED).empty(); }));
            event = GcTestResults(NET_EVENT_GAME_CLOSED)[0];
        }
        EXPECT_EQ(GcTestResults(c.event).size(), 1u);
        EXPECT_EQ(RoadError(event), c.error);
    }
}

// Hostile authentication servers on the same road: a key record cut short, a length above its definition, garbage
// after the key exchange, a byte a second. The log-in ends in event 14 with the error of a server that cannot be
// reached or of a session lost, and the client, its sockets and its memory come through (the sanitizers and the leak
// checker's run).
TEST(GcRoadTest, HostileServers) {
    std::mt19937 random(82);
    std::vector<uint8_t> noise(300);
    for (uint8_t& b : noise)
        b = (uint8_t)random();
    struct Case {
        const char* name;
        PeerRealmFaults faults;
        unsigned error;
        bool deadline = false; // the handshake's deadline cuts the connection
    };
    // Before the session is ready no server is reached; after it the session was lost under the log-in.
    std::vector<Case> cases(4);
    cases[0].name = "key record cut short";
    cases[0].faults.authHandshake.answer = PeerHandshake::ANSWER_RAW;
    cases[0].faults.authHandshake.raw = {1, 22, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA};
    cases[0].error = NET_ERROR_AUTH_UNREACHABLE;
    cases[1].name = "length above its definition";
    cases[1].faults.breakOn = 56; // the log-in: a blob chunk of 65535 bytes, whose definition allows 4096
    cases[1].faults.breakBytes = {23, 0, 0xFF, 0xFF, 1, 2, 3};
    cases[1].error = NET_ERROR_SESSION_LOST;
    cases[2].name = "garbage after the key exchange";
    cases[2].faults.authHandshake.afterKey = noise;
    cases[2].error = NET_ERROR_AUTH_UNREACHABLE;
    // The handshake's deadline on the injected clock, whose frames here move 100 ms on, cuts it long before the
    // key record could be whole.
    cases[3].name = "a byte a second";
    for (size_t at = 1; at < 24; ++at)
        cases[3].faults.authWrites.splitAt.push_back(at);
    cases[3].faults.authWrites.delayMs = 1000;
    cases[3].error = NET_ERROR_AUTH_UNREACHABLE;
    cases[3].deadline = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCount cuts(LOG_TYPE_ERROR, u"Server connection cut: no handshake within the time limit");
        // The others' clock creeps, so that a busy machine's late close is not taken for the deadline.
        CGcRoad road(c.faults, c.deadline ? 100 : 1);
        EXPECT_EQ(RoadError(road.Login()), c.error);
        EXPECT_EQ(cuts.Count() > 0, c.deadline);
        road.client->Run([] {
            EXPECT_FALSE(NetGameClientHasSession());
            EXPECT_FALSE(NetGameClientFriendServiceReady());
        });
    }
}

// tools/vdpeer as the servers: the network client started against it (its "hosts" names the authentication server,
// the portal switch the portal) logs in with an account given on vdpeer's command line and reaches the game.
TEST(GcRoadTest, AgainstVdPeer) {
    CPeerProcess vdpeer(VDPEER, {"-", "0", "0", "-account=player@example.org:secret:Hero,Sidekick"});
    ASSERT_NE(vdpeer.Port(), 0);
    CGcArchive archive;
    CGcTestClient::results.clear();
    ParamSetString(PARAM_PORTAL, u"127.0.0.1");
    IParam::SetValueForTest(PARAM_PORTAL_PORT, vdpeer.PortalPort());
    CGcTestClient client(vdpeer.Port());
    auto await = [&](unsigned eventId, const std::function<void()>& call) {
        size_t before = GcTestResults(eventId).size();
        client.Run(call);
        EXPECT_TRUE(client.PumpUntil([&] { return GcTestResults(eventId).size() > before; }));
        return GcTestResults(eventId).size() > before ? GcTestResults(eventId)[before] : std::vector<uint8_t>{};
    };
    EXPECT_EQ(RoadError(await(NET_EVENT_LOGIN, [] { NetGameClientPortalLogin(kAccount, kPassword, nullptr); })), 0u);
    EXPECT_EQ(RoadError(await(NET_EVENT_CHARACTER_SELECT, [] { NetGameClientCharacterSelect(u"Sidekick"); })), 0u);
    std::vector<uint8_t> request = await(NET_EVENT_GAME_REQUEST, NetGameClientGameRequestDefault);
    ASSERT_EQ(RoadError(request), 0u);
    NetGameRequestResult result = As<NetGameRequestResult>(request);
    EXPECT_EQ(
        RoadError(await(NET_EVENT_GAME_CONNECT, [&] { NetGameClientGameConnect(1, 2, &result.address, 3, 4, 5); })),
        0u);
    client.Run([] { EXPECT_TRUE(GcGameConnGet()); });
    client.Shutdown();
    ParamSetString(PARAM_PORTAL, u"");
    IParam::SetValueForTest(PARAM_PORTAL_PORT, 0);
}

// At exit the UI is gone and the context takes no more posts. The settings and the character's summary that leaving
// stored still reach the authentication server (the summary queued behind the settings' upload) and the exit waits
// for their answers; a server that keeps silent holds the exit only to the time limit, which logs what was dropped.
TEST(GcRoadTest, RequestsQueuedAtExitReachTheServer) {
    constexpr uint32_t C_CREATE = 9, C_BLOB = 33, C_BLOB_CHUNK = 32;
    static const std::vector<uint8_t> s_summary(40, 0xA5);
    static unsigned s_limitMs;
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        PeerRealmFaults faults;
        if (silent) faults.silentOn = C_CREATE;
        CGcRoad road(faults);
        ASSERT_EQ(RoadError(road.Login()), 0u);
        size_t logged = road.realm()->AuthLog().size();
        s_limitMs = silent ? 200 : 60000;
        CLogCount dropped(LOG_TYPE_ERROR, u"Network: 1 requests unanswered at exit, dropped");
        // The injected clock runs while the exit waits.
        std::atomic<bool> quit = false;
        std::thread ticker([&] {
            while (!quit) {
                FakeClock::Advance(1);
                ExeWake();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        road.client->Quit([](const EventHdr*, const void*) {
            const std::vector<uint8_t> blob(600, 0x5A);
            EXPECT_TRUE(NetGameClientSetAuthData((unsigned)blob.size(), blob.data()));
            NetCharacter hero;
            ASSERT_TRUE(NetGameClientGetCharacter(u"Hero", &hero));
            NetGameClientCharacterCreate(u"Hero", hero.id, (unsigned)s_summary.size(), s_summary.data());
            NetGameClientFinishRequests(s_limitMs);
            NetGameClientShutdown();
        });
        quit = true;
        ticker.join();

        std::vector<uint32_t> sent;
        std::vector<PeerExchange> log = road.realm()->AuthLog();
        for (size_t i = logged; i < log.size(); ++i) {
            if (log[i].request.id) sent.push_back(log[i].request.id);
        }
        EXPECT_EQ(sent, (std::vector<uint32_t>{C_BLOB, C_BLOB_CHUNK, C_BLOB_CHUNK, C_CREATE}));
        PeerAccount account;
        ASSERT_TRUE(road.realm()->FindAccount(kAccount, &account));
        EXPECT_EQ(account.blob, std::vector<uint8_t>(600, 0x5A));
        EXPECT_EQ(account.characters[0].summary == s_summary, !silent);
        EXPECT_EQ(dropped.Count(), silent ? 1u : 0u);
    }
}

// The shutdown with transactions queued, a game connected and a lookup in flight returns once the lookup has ended,
// and leaves nothing behind: no transaction, session, connection or socket (the leak checker's run of these tests
// sees the memory).
TEST(GcRoadTest, ShutdownWithEverythingInFlight) {
    CGcRoad road;
    road.realm()->SetGameSteps({PeerExpectClose()});
    ASSERT_EQ(RoadError(road.Login()), 0u);
    std::vector<uint8_t> request = road.RequestGame();
    ASSERT_EQ(RoadError(request), 0u);
    ASSERT_EQ(RoadError(road.ConnectGame(request)), 0u);
    CLookupBlocker blocker;
    road.client->Run([] {
        NetGameClientDistrictCounts(1, 2, 3); // sent, and waits for its answer
        NetGameClientAccountResendEmail();
        NetGameClientCharacterRename(u"Hero", u"Champion");
        CCritSectScope scope(IGc::conn.lock);
        IGc::conn.selection = 1;
        GcConnSelectAuth(0, nullptr); // a lookup behind the blocker
    });
    // The lookup ends once the shutdown has closed the client's doors.
    std::thread releaser([&] {
        WaitUntil([] { return !GcConnIsOpen(); });
        blocker.Release();
    });
    road.client->Shutdown();
    releaser.join();
    EXPECT_FALSE(IGc::machine.queue.Head());
    EXPECT_FALSE(GcGameConnGet());
    EXPECT_FALSE(IGc::auth.session);
    CCritSectScope scope(IGc::conn.lock);
    EXPECT_FALSE(IGc::conn.conns.Head());
    EXPECT_EQ(IGc::conn.pending, 0u);
}

} // namespace
