// The servers of a player's road as one realm with state: the web portal's log-in, the authentication server and
// the game server share its accounts, so that a client walks from a password to a game connection against them.
//
// - An account holds its name, the digest of its password with the name (the client's account hash, the SHA-1
//   words stored little-endian: PeerPasswordDigest) and never the password, its characters, preference blob and
//   friends.
// - The portal (PeerRealmPortal, the handler of a CPeerPortal) opens sessions, checks a password log-in against
//   the digest, lists the account as the session's one game account and hands out one-time tokens for it.
// - The authentication role (PeerAuthRole) holds one session per connection: the key exchange, the ready message
//   once the client has introduced itself, then an answer to every request from the account's state: the log-in
//   with a token of the portal (the account's name as the server spells it, message 4, before the result), the
//   characters (list, select, create, delete, rename; a create naming the chosen character stores its summary),
//   district counts, friends, account changes proved over the digest, the blob, log-out, and game requests. A game
//   request is answered by message 9 with the realm's game server and leaves a ticket: the log-in's game key with
//   the character and the map (with a world, a request of the default map, which the client sends only to begin
//   character creation, leaves one for creation).
// - The game role (PeerGameRole) accepts a connection only when its preamble holds a ticket's key and character
//   (each ticket once) and refuses others with a status record; then it plays the realm's game steps, or with a
//   world its map's entry (PeerWorldRun), or for a creation ticket character creation (PeerWorldCreation). Its
//   sessions have the realm create characters and leave tickets for travels to the realm's other maps.
// The message layouts are the realm's own, written from the servers' tables, not mirrored from the client's, so a
// layout fault of the client shows here.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Net/Peer/PeerPortal.h"
#include "Net/Peer/PeerScript.h"
#include "Net/Peer/PeerWorld.h"

// The servers' own error values, apart from every value the client gives a meaning.
enum : uint32_t {
    PEER_AUTH_ERROR_TOKEN = 30, // a token that the portal never gave, or gave for another log-in already used
    PEER_AUTH_ERROR_NO_CHARACTER = 32,
    PEER_AUTH_ERROR_NAME_TAKEN = 33,
    PEER_AUTH_ERROR_PROOF = 34, // a password proof that the digest does not give
    PEER_AUTH_ERROR_NO_ACCOUNT = 35,
    PEER_AUTH_ERROR_NO_FRIEND = 36,
    PEER_AUTH_ERROR_BLOB = 37,
    PEER_GAME_ERROR_TICKET = 38,       // the game server's refusal: no ticket holds this key and character
    PEER_PORTAL_ERROR_NO_SESSION = 40, // a request without a logged-in portal session
    PEER_CREATE_NAME_TAKEN = 25,       // character creation's refusal of a name that a character has
};

// The refusals a player meets, each with a code that the client's error texts word.
enum : uint32_t {
    PEER_PORTAL_ERROR_PASSWORD = 17, // an unknown name or a wrong password
    PEER_PORTAL_ERROR_BANNED = 45,   // the account may not log in (no duration: the plain text of a suspension)
    PEER_GAME_ERROR_FULL = 19,       // the game request finds the game full
    // A request on a connection that never logged in (a peer started again after the client's log-in): the client
    // asks for the password again and repeats the request.
    PEER_AUTH_ERROR_NOT_LOGGED_IN = 14,
};

struct PeerCharacter {
    std::u16string name;
    std::vector<uint8_t> id; // 16 bytes
    uint32_t value = 0;
    std::vector<uint8_t> summary; // at most 64 bytes
    uint32_t experience = 0;      // gained in the game
};

struct PeerFriend {
    std::vector<uint8_t> id; // the friend character's
    std::u16string name;
    std::u16string alias;
    uint32_t state = 0;
};

struct PeerAccount {
    std::u16string name;
    std::vector<uint8_t> digest; // 20 bytes
    std::vector<uint8_t> userId; // the portal's, 16 bytes
    uint32_t state = 0;          // account state (message 20)
    uint32_t homeTerritory = 2;
    uint32_t eulaVersion = 25; // the user agreement's version it accepted: the current one
    uint32_t counter = 0;      // raised by each log-in
    bool banned = false;       // the portal refuses its log-in
    std::vector<PeerCharacter> characters;
    std::vector<uint8_t> blob;
    std::vector<PeerFriend> friends;
    std::vector<uint8_t> gameKey; // of the last log-in, 16 bytes
};

// A character's summary as the authentication server stores it: layout version 6 (37 bytes without equipment),
// chapter 1, the level, the last map with the usual map tag and no location.
std::vector<uint8_t> PeerCharacterSummary(uint32_t map, uint32_t appearance, uint32_t level);

// What the realm's servers do wrong, for the client's failures.
struct PeerRealmFaults {
    PeerHandshake authHandshake; // the authentication server's answer to the key exchange
    PeerFaults authWrites;       // cuts, delays and a reset of what the authentication server writes
    // Once this client message arrives the authentication server sends breakBytes (plain, through the cipher) in
    // place of its answer and closes.
    uint32_t breakOn = UINT32_MAX;
    std::vector<uint8_t> breakBytes;
    uint32_t silentOn = UINT32_MAX; // this client message is logged and left unanswered
    bool staleTicket = false;       // the game server expects another key than the log-in gave
};

// The store's answers: the catalog (its items each with the three 16-byte fields of the message, the first the four
// prices by currency), the checkout's status (server message 28) and the promotion bits.
struct PeerShopItem {
    uint32_t catalogId;
    std::vector<uint8_t> fields; // 48 bytes
};
struct PeerShop {
    uint32_t currency = 0;
    uint32_t discount = 0;
    std::vector<PeerShopItem> items;
    uint32_t checkoutStatus = 1;
    uint32_t checkoutResult = 0; // a result other than 0 fails the checkout
    uint32_t promotionBits = 5;
    uint32_t startResult = 0; // a result other than 0 fails the store's opening
};

// A refusal the realm answers in place of a request it would accept, with what the client's error boxes show: the
// result completes the request either through message 8 with a territory and this server's address (127.0.0.1 at
// the port), or through message 27 with two values (for a log-in the ban's duration in minutes and its kind).
struct PeerRefusal {
    uint32_t result = 0; // 0: accept
    bool withAddress = false;
    uint32_t territory = 0;
    uint16_t port = 0;
    uint32_t values[2] = {};
};

// One client message to the authentication server and the ids of the messages sent in answer.
struct PeerExchange {
    PeerMsg request;
    std::vector<uint32_t> replies;
};

class CPeerRealm : public std::enable_shared_from_this<CPeerRealm> {
public:
    CPeerRealm();
    CPeerRealm(const CPeerRealm&) = delete;
    CPeerRealm& operator=(const CPeerRealm&) = delete;

    // Characters get ids of their own, and the summary of SetSummaries when one was set.
    void AddAccount(const std::u16string& name, const std::u16string& password,
                    const std::vector<std::u16string>& characters);
    void SetEulaVersion(const std::u16string& name, uint32_t version);
    void Ban(const std::u16string& name);
    // Every game request is refused as full.
    void SetGameFull(bool full);
    // The account's character of that name takes the value and summary given (an empty id keeps its own).
    void SetCharacter(const std::u16string& account, const PeerCharacter& character);
    // The game server that message 9 names: 127.0.0.1 at this port.
    void SetGameServer(uint16_t port);
    void SetGameSteps(std::vector<PeerStep> steps);
    // The game server plays the world instead of the steps, and every game request names its map.
    void SetWorld(const PeerWorld& world);
    // Another map of the world, which game requests and travels reach by its id.
    void AddMap(const PeerWorld& map);
    void SetFaults(PeerRealmFaults faults);
    void SetShop(PeerShop shop);
    // The log-ins (after the account's name, message 4) and the character choices it refuses from now on.
    void SetRefusals(PeerRefusal login, PeerRefusal select);
    // Every character without a summary, now and later, gets PeerCharacterSummary of these.
    void SetSummaries(uint32_t map, uint32_t appearance, uint32_t level);
    // One line per character request accepted ("select <name>", "delete <name>", "rename <old> <new>",
    // "create <name>", "summary <name>") and per map a character entered ("enter <name>"), called under the realm's
    // lock.
    void SetLog(std::function<void(const std::string&)> log);

    bool FindAccount(const std::u16string& name, PeerAccount* account);
    std::vector<PeerExchange> AuthLog();
    // Of each game connection that the role accepted or refused, in order.
    std::vector<std::shared_ptr<CPeerScriptResult>> GameResults();
    // Of each game connection that played the world, in order.
    std::vector<std::shared_ptr<CPeerWorldResult>> WorldResults();

private:
    friend class CPeerAuthSession;
    friend PeerRole PeerGameRole(std::shared_ptr<CPeerRealm> realm);
    friend PeerHttpHandler PeerRealmPortal(std::shared_ptr<CPeerRealm> realm);
    struct Ticket {
        std::u16string account;
        std::vector<uint8_t> key;
        std::vector<uint8_t> characterId;
        uint32_t map = 0;
        bool creation = false;
    };
    PeerAccount* Find(const std::u16string& name); // under the lock
    // Under the lock: the character's ticket, in place of one it had (a game request the client gave up on).
    void Admit(Ticket ticket);
    const PeerWorld* Map(uint32_t map) const; // under the lock; the home map for an unknown id
    PeerRealmLink Link(const std::u16string& account);

    std::mutex m_lock;
    const PeerChannel m_authChannel;
    const PeerChannel m_gameChannel;
    std::vector<PeerAccount> m_accounts;
    std::map<std::string, std::u16string> m_portalSessions; // session text: the logged-in account, or empty
    unsigned m_lastSession = 0;
    std::map<std::vector<uint8_t>, std::u16string> m_tokens; // one-time tokens of the portal
    std::vector<Ticket> m_tickets;
    uint16_t m_gamePort = 0;
    std::vector<PeerStep> m_gameSteps;
    bool m_gameFull = false;
    std::vector<PeerWorld> m_worlds; // the home map first
    PeerRealmFaults m_faults;
    PeerShop m_shop;
    PeerRefusal m_loginRefusal, m_selectRefusal;
    std::vector<uint8_t> m_summary; // for characters without one
    std::function<void(const std::string&)> m_log;
    std::vector<std::pair<uint8_t, uint8_t>> m_districts; // {index, count} pairs of every district query
    std::vector<PeerExchange> m_authLog;
    std::vector<std::shared_ptr<CPeerScriptResult>> m_gameResults;
    std::vector<std::shared_ptr<CPeerWorldResult>> m_worldResults;
};

PeerRole PeerAuthRole(std::shared_ptr<CPeerRealm> realm);
PeerRole PeerGameRole(std::shared_ptr<CPeerRealm> realm);
PeerHttpHandler PeerRealmPortal(std::shared_ptr<CPeerRealm> realm);
