// The party block of the game channel: the server's party messages and the definitions of the party requests.
// Messages that break the server's side of the protocol (a party or player the client does not hold, a second
// build, an unlock without a lock, a notice past the table) are refused with an Error line and change nothing.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCliLocal.h"

namespace {

// Lays out the party requests and the server's party messages field by field, then applies
// incoming messages to the client's party state and tells the windows. Each handler row calls
// Handle, whose HandleMsg switches on the message id and leaves the ids it does not know to
// PartyCliListMsg. The handlers share one PartyCliContext: its flags, lock count, party table,
// invite lists and the single record under construction. A whole party arrives as 465, then adds
// with the same party id, then 466. Handlers that add or remove an entry mark the party dirty
// before they broadcast, so a window that queries during the broadcast does not meet stale derived
// lists.
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
// The size is that of the field in the definition only. In the unpacked record every integer fills
// a whole uint32_t, which is why the handlers can read w[1], w[2] and so on whatever mix of B, H
// and U a message has.
constexpr uint32_t H = MsgFieldCmd(MSG_FIELD_INT, 0, 2);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4);
// Counts char16_t units, not bytes: S(20) unpacks to a char16_t[20], 40 bytes of the record.
constexpr uint32_t S(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
constexpr uint32_t D(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_DATA, 0, bytes);
}
constexpr uint32_t A(unsigned count) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 1, count);
}
constexpr uint32_t R(unsigned count) {
    return MsgFieldCmd(MSG_FIELD_STRUCT, 0, count);
}
constexpr uint32_t VAR = MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0);
constexpr unsigned TEXT_CHARS = 122;
// Fills the code field of a request result that carries a text but no party error, as for 482 and
// 483.
constexpr uint32_t NO_ERROR_CODE = PARTY_ERRORS;
// Text ids by notice index: a message with index 1 shows text 2620. Notice checks the index
// against PARTY_NOTICES before it reads here.
const uint32_t s_notices[PARTY_NOTICES] = {33746, 2620, 2621, 2622, 2623, 2624, 2625, 51804};

// clang-format off
const uint32_t s_cmsg152[] = {152};
const uint32_t s_cmsg153[] = {153};
const uint32_t s_cmsg154[] = {154};
const uint32_t s_cmsg155[] = {155, B};
const uint32_t s_cmsg156[] = {156, H};
const uint32_t s_cmsg157[] = {157, H};
const uint32_t s_cmsg158[] = {158, H};
const uint32_t s_cmsg159[] = {159, H};
const uint32_t s_cmsg160[] = {160, H};
const uint32_t s_cmsg161[] = {161, S(20)};
const uint32_t s_cmsg162[] = {162};
const uint32_t s_cmsg163[] = {163};
const uint32_t s_cmsg164[] = {164, B, S(64)};
const uint32_t s_cmsg165[] = {165, B};
const uint32_t s_cmsg166[] = {166, H, U, B};
const uint32_t s_cmsg167[] = {167};
const uint32_t s_cmsg168[] = {168, H};
const uint32_t s_cmsg169[] = {169, H};
const uint32_t s_cmsg170[] = {170, B, S(32), H};
const uint32_t s_cmsg171[] = {171};
const uint32_t s_cmsg172[] = {172, H};
const uint32_t s_cmsg173[] = {173, H};
const uint32_t s_cmsg174[] = {174, B};
const uint32_t s_cmsg175[] = {175, B};
const uint32_t s_cmsg176[] = {176, D(16), B};
const uint32_t s_cmsg177[] = {177, H, B, H, B, B};
const uint32_t s_cmsg178[] = {178, B};

// Shared by 434 and 436, so both unpack to the same record layout.
#define BATTLE B, B, S(32), U, B, U
const uint32_t s_smsg433[] = {433, H, B};
const uint32_t s_smsg434[] = {434, BATTLE};
const uint32_t s_smsg435[] = {435};
const uint32_t s_smsg436[] = {436, BATTLE};
const uint32_t s_smsg437[] = {437};
const uint32_t s_smsg438[] = {438, B};
const uint32_t s_smsg439[] = {439, B};
const uint32_t s_smsg440[] = {440};
const uint32_t s_smsg441[] = {441};
const uint32_t s_smsg442[] = {442, H, B, S(TEXT_CHARS)};
const uint32_t s_smsg443[] = {443, B};
const uint32_t s_smsg444[] = {444, U};
const uint32_t s_smsg445[] = {445, B};
const uint32_t s_smsg446[] = {446, H, H, S(20), B, B};
const uint32_t s_smsg447[] = {447, H, H};
const uint32_t s_smsg448[] = {448, H};
const uint32_t s_smsg449[] = {449, H, H, H, B, B};
const uint32_t s_smsg450[] = {450, H, H, H};
const uint32_t s_smsg451[] = {451, H};
const uint32_t s_smsg452[] = {452, H};
const uint32_t s_smsg453[] = {453, H};
const uint32_t s_smsg454[] = {454, H};
const uint32_t s_smsg455[] = {455, H};
const uint32_t s_smsg456[] = {456, H};
const uint32_t s_smsg457[] = {457, B};
const uint32_t s_smsg458[] = {458, H, H, B};
const uint32_t s_smsg459[] = {459, H, H};
const uint32_t s_smsg460[] = {460, H, H};
const uint32_t s_smsg461[] = {461, H, H};
const uint32_t s_smsg462[] = {462, H, H};
const uint32_t s_smsg463[] = {463, H, H};
const uint32_t s_smsg464[] = {464, H, H, B};
const uint32_t s_smsg465[] = {465, H};
const uint32_t s_smsg466[] = {466, H};
const uint32_t s_smsg467[] = {467, S(TEXT_CHARS)};
const uint32_t s_smsg468[] = {468};
const uint32_t s_smsg469[] = {469, B};
const uint32_t s_smsg470[] = {470, A(16), VAR, R(16), U, U, U};
const uint32_t s_smsg471[] = {471};
// Differs from 442 in the size of its first field only; both unpack to a WaitMsg.
const uint32_t s_smsg472[] = {472, B, B, S(TEXT_CHARS)};
const uint32_t s_smsg473[] = {473, H, B};
const uint32_t s_smsg474[] = {474, H, H};
const uint32_t s_smsg475[] = {475, H, H};
const uint32_t s_smsg476[] = {476, H, H, B, B, B, B, B, S(32), S(20), B, B, B, U};
const uint32_t s_smsg477[] = {477, H};
const uint32_t s_smsg478[] = {478, H};
const uint32_t s_smsg479[] = {479, H, B, B};
const uint32_t s_smsg480[] = {480, H, B, B};
const uint32_t s_smsg481[] = {481, B};
const uint32_t s_smsg482[] = {482, S(TEXT_CHARS)};
const uint32_t s_smsg483[] = {483, B};
const uint32_t s_smsg484[] = {484, B};
#undef BATTLE
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg152), ROW(s_cmsg164), ROW(s_cmsg153), ROW(s_cmsg154), ROW(s_cmsg155), ROW(s_cmsg156), ROW(s_cmsg157),
    ROW(s_cmsg158), ROW(s_cmsg159), ROW(s_cmsg160), ROW(s_cmsg161), ROW(s_cmsg162), ROW(s_cmsg165), ROW(s_cmsg166),
    ROW(s_cmsg167), ROW(s_cmsg163), ROW(s_cmsg168), ROW(s_cmsg169), ROW(s_cmsg170), ROW(s_cmsg171), ROW(s_cmsg172),
    ROW(s_cmsg173), ROW(s_cmsg174), ROW(s_cmsg175), ROW(s_cmsg176), ROW(s_cmsg177), ROW(s_cmsg178),
};
#undef ROW
// Catches a definition that was added without its row, or the reverse: 178 - 152 + 1 = 27 rows. It
// counts rows only, so a row listed twice in place of another would pass.
static_assert(arrsize(s_sendMsgs) == 178 - 152 + 1);

// Declared ahead because the rows below store its address.
bool Handle(const void* record, void* context);

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg), Handle }
// The rows do not follow the id order throughout (452 stands before 451), so nothing may index
// this table by message id.
const MsgHandlerEntry s_handlers[] = {
    ROW(s_smsg433), ROW(s_smsg434), ROW(s_smsg435), ROW(s_smsg436), ROW(s_smsg437), ROW(s_smsg438), ROW(s_smsg439),
    ROW(s_smsg440), ROW(s_smsg441), ROW(s_smsg442), ROW(s_smsg443), ROW(s_smsg444), ROW(s_smsg445), ROW(s_smsg446),
    ROW(s_smsg447), ROW(s_smsg448), ROW(s_smsg449), ROW(s_smsg450), ROW(s_smsg452), ROW(s_smsg451), ROW(s_smsg454),
    ROW(s_smsg453), ROW(s_smsg456), ROW(s_smsg455), ROW(s_smsg457), ROW(s_smsg461), ROW(s_smsg462), ROW(s_smsg458),
    ROW(s_smsg459), ROW(s_smsg460), ROW(s_smsg463), ROW(s_smsg464), ROW(s_smsg465), ROW(s_smsg466), ROW(s_smsg467),
    ROW(s_smsg468), ROW(s_smsg471), ROW(s_smsg469), ROW(s_smsg470), ROW(s_smsg472), ROW(s_smsg473), ROW(s_smsg474),
    ROW(s_smsg475), ROW(s_smsg476), ROW(s_smsg477), ROW(s_smsg478), ROW(s_smsg479), ROW(s_smsg480), ROW(s_smsg481),
    ROW(s_smsg482), ROW(s_smsg483), ROW(s_smsg484),
};
#undef ROW
static_assert(arrsize(s_handlers) == 484 - 433 + 1);

// Records as the definitions above unpack them.
struct HenchmanMsg {
    // Must match definition 446 field by field: three words (12 bytes), the name (40 bytes), then
    // value1 at byte 52. A change to S(20) there has to be made to name here too.
    uint32_t msgId, partyId, agentId;
    char16_t name[20];
    uint32_t value1, value2;
};
struct TextMsg {
    uint32_t msgId;
    char16_t text[TEXT_CHARS];
};
// Serves 442 and 472, where first plays different parts: 442 passes it on as the wait's number,
// while for 472 it is the new transfer state.
struct WaitMsg {
    uint32_t msgId, first, waiting;
    char16_t text[TEXT_CHARS];
};

// The value is printed straight after the words, so they must end where a number reads well: "a
// build is open, party 12". It returns void, which lets a handler refuse and leave in one
// statement.
void Refuse(uint32_t msgId, uint32_t value, const char* what) {
    LogMsgA(LOG_TYPE_ERROR, "Party: message %u: %s %u", msgId, what, value);
}

// A server's text that windows decode: as it came when empty or a coded string, else the empty text.
const char16_t* Coded(uint32_t msgId, const char16_t* text) {
    // Returns the very pointer it was given when the text is accepted; the handling of 467
    // compares pointers to learn whether it was refused.
    if (!text[0] || TextValidateCoded(text)) return text;
    LogMsgA(LOG_TYPE_ERROR, "Party: message %u: a text that is not a coded string", msgId);
    return u"";
}

// Receivers get a pointer to the words in the order given, or null for an empty list. The words
// live only until the call ends, so a receiver that needs them later has to copy them.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

void BroadcastEntry(unsigned code, const PartyCliParty* p, const void* entry) {
    struct {
        // 0 for the own party, so receivers must not compare this with the id in the server's
        // message.
        uint32_t partyId;
        const void* entry;
    } payload = {PartyCliPayloadId(p), entry};
    FrameBroadcastMsg(code, &payload, nullptr);
}

// {first word, coded text} and {code, second word, coded text}.
void BroadcastText(unsigned code, uint32_t first, const char16_t* text) {
    struct {
        uint32_t first;
        const char16_t* text;
    } payload = {first, text};
    FrameBroadcastMsg(code, &payload, nullptr);
}

// The second word is the notice index for 483 and a fixed 8 for 481 and 482.
void RequestResult(uint32_t code, uint32_t second, const char16_t* text) {
    struct {
        uint32_t code, second;
        const char16_t* text;
    } payload = {code, second, text};
    FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &payload, nullptr);
}

// Locks are counted because enlisting (440) and a transfer (472) can overlap. With both active the
// count is 2, yet windows hear of the lock once, at the step from 0 to 1, and of the release once,
// at the step from 1 to 0.
void Lock(PartyCliContext* c) {
    if (c->membershipLocks++ == 0) Broadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, {1});
}

// The caller must make sure a lock is held: the count is unsigned, so taking one from 0 would wrap
// to 4294967295 and the release would not be announced.
void Unlock(PartyCliContext* c) {
    if (--c->membershipLocks == 0) Broadcast(UI_MSG_PARTY_MEMBERSHIP_LOCK, {0});
}

// The record being built when it carries the id, else the party of the table.
PartyCliParty* BuildingLookup(uint32_t partyId) {
    // The open build wins over a party of the same id in the table, so adds between 465 and 466
    // leave the visible party as it was. Removals and flag changes use PartyCliLookup instead.
    PartyCliParty* building = PartyCliContextGet()->building;
    return building && building->partyId == partyId ? building : PartyCliLookup(partyId);
}

// Adds use this to stay silent during a build; windows learn of the result from the refresh at the
// end of BuildEnd.
bool Building(const PartyCliParty* p) {
    return p == PartyCliContextGet()->building;
}

// One text goes two ways, to the chat log and to the windows under uiCode. Callers drop the
// pending flag that the error answers first, so a window may retry from the broadcast.
void ShowError(unsigned code, unsigned uiCode) {
    const char16_t* text = PartyCliGetErrorText(code);
    PartyCliShowNotice(text);
    BroadcastText(uiCode, code, text);
}

// Makes the named party the own one and records whether it is formed. An unknown party leaves the
// flags and the own party untouched.
void Formed(uint32_t partyId, uint32_t formed) {
    PartyCliContext* c = PartyCliContextGet();
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) return Refuse(433, partyId, "no party");
    c->flags &= ~(PARTY_FLAG_ENLIST_PENDING | PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTER_PENDING);
    // Set before the broadcasts, so windows that ask for the own party from them get the new one.
    // The broadcasts themselves carry the server's party id, not the 0 used elsewhere for the own
    // party.
    c->own = p;
    if (formed) {
        c->flags |= PARTY_FLAG_FORMED;
        Broadcast(UI_MSG_PARTY_FORMED, {partyId, 1});
        Broadcast(UI_MSG_PARTY_CHANGED, {});
    } else {
        c->flags &= ~PARTY_FLAG_FORMED;
        Broadcast(UI_MSG_PARTY_FORMED, {partyId, 0});
    }
    PartyCliViews()->RefreshPartyStateAll();
}

// Undoes 440: battles and enlisted flags go, then the lock that 440 took. The lock count is
// checked before anything changes, so a stray 441 has no partial effect.
void Withdrawn() {
    PartyCliContext* c = PartyCliContextGet();
    if (!c->membershipLocks) return Refuse(441, 0, "membership not locked, locks");
    PartyCliBattlesClear(c);
    Broadcast(UI_MSG_TOURNAMENT_LIST_UPDATE, {});
    c->flags &= ~(PARTY_FLAG_ENLIST_PENDING | PARTY_FLAG_ENLISTED);
    Broadcast(UI_MSG_PARTY_STATE, {0});
    // Last, so that windows reacting to the release already see the party as not enlisted.
    Unlock(c);
}

// Compares the new state with the stored one. From 0 to nonzero it locks membership, announces the
// change and shows the wait text; from nonzero to 0 it announces the end and unlocks; between two
// nonzero values it only stores the state and updates the notice.
void Transfer(const WaitMsg& m) {
    PartyCliContext* c = PartyCliContextGet();
    c->flags &= ~(PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTER_PENDING | PARTY_FLAG_WAITING);
    // Handled before the early return, because the waiting value can change while the state stays
    // the same: first 1 with waiting 5, then first 1 with waiting 0, clears the flag and does
    // nothing more.
    if (m.first && m.waiting) c->flags |= PARTY_FLAG_WAITING;
    if (m.first == c->transferState) return;
    if (m.first && !c->transferState) {
        Lock(c);
        Broadcast(UI_MSG_PARTY_DISTRICT_CHANGE, {1});
        if (const char16_t* text = Coded(472, m.text); text[0]) {
            struct {
                const char16_t* text;
                uint32_t waiting, number;
            } wait = {text, m.waiting, 0};
            FrameBroadcastMsg(UI_MSG_PARTY_WAIT, &wait, nullptr);
        }
    } else if (!m.first) {
        Broadcast(UI_MSG_PARTY_DISTRICT_CHANGE, {0});
        // The count may already be 0 here, as 441 takes a lock without asking who set it; the test
        // keeps it from wrapping.
        if (c->membershipLocks) Unlock(c);
    }
    // Stored only now because the branches above need the old value to tell a start from an end.
    c->transferState = m.first;
    MissionCliUpdateTournamentNotice();
}

// Adds to the open build or to a party of the table. An unknown party is passed over without an
// Error line, unlike in PlayerAdd.
void HenchmanAdd(const HenchmanMsg& m) {
    PartyCliParty* p = BuildingLookup(m.partyId);
    if (!p) return;
    // A repeated add for the same agent is dropped, so the list holds an agent once and the first
    // name and values stay.
    for (unsigned i = 0; i < p->henchmen.Count(); ++i) {
        if (p->henchmen[i].agentId == m.agentId) return;
    }
    PartyCliHenchman* h = p->henchmen.Push();
    *h = {m.agentId, {}, m.value1, m.value2};
    StrCopy(h->name, m.name, arrsize(h->name));
    p->dirty = 1;
    if (Building(p)) return;
    BroadcastEntry(UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, p, h);
    PartyCliViews()->RefreshPartyState(m.agentId);
}

// Passes the index found by the query to the ordered delete, which keeps the remaining henchmen in
// their order.
void HenchmanRemove(uint32_t partyId, uint32_t agentId) {
    PartyCliParty* p = PartyCliLookup(partyId);
    unsigned index;
    if (!p || !PartyCliFindHenchman(partyId, agentId, &index)) return;
    p->henchmen.DeleteOrdered(index);
    p->dirty = 1;
    Broadcast(UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED, {PartyCliPayloadId(p), agentId});
    PartyCliViews()->RefreshPartyState(agentId);
}

// Reads the words of 449: w[1] is the party and w[3] the agent, which is stored first although it
// comes after w[2] in the message.
void HeroAdd(const uint32_t* w) {
    PartyCliParty* p = BuildingLookup(w[1]);
    if (!p) return;
    PartyCliHero* hero = p->heroes.Push();
    *hero = {w[3], w[2], w[4], {0, 0}, w[5]};
    p->dirty = 1;
    if (Building(p)) return;
    BroadcastEntry(UI_MSG_PARTY_HERO_ADDED, p, hero);
    PartyCliViews()->RefreshPartyState(w[3]);
}

// Finds the hero by agent id alone; ownerId is not checked and only travels on to the windows. The
// refresh at the end runs even when no hero matched.
void HeroRemove(uint32_t partyId, uint32_t ownerId, uint32_t agentId) {
    PartyCliParty* p = PartyCliLookup(partyId);
    if (!p) return;
    for (unsigned i = 0; i < p->heroes.Count(); ++i) {
        if (p->heroes[i].agentId != agentId) continue;
        // Copied out before the delete, since the entry is gone by the time the broadcast needs
        // it.
        uint32_t heroId = p->heroes[i].heroId;
        p->heroes.DeleteOrdered(i);
        p->dirty = 1;
        // A hero stored with id 0 is removed without this broadcast.
        if (heroId) Broadcast(UI_MSG_PARTY_HERO_REMOVED, {PartyCliPayloadId(p), agentId, ownerId, heroId});
        break;
    }
    PartyCliViews()->RefreshPartyState(agentId);
}

// 451 and 452 add an invite, 453 to 456 remove one; 452, 454 and 455 concern invitesIn, the others
// invitesOut. A party has one link and so can be on one of the two lists at a time.
void Invite(uint32_t msgId, uint32_t partyId) {
    PartyCliContext* c = PartyCliContextGet();
    // Read straight from the table rather than through PartyCliLookup, for which party 0 would
    // mean the own party.
    PartyCliParty* p = partyId && partyId < c->parties.Count() ? c->parties[partyId] : nullptr;
    bool add = msgId == 451 || msgId == 452;
    // An add needs an unlinked party and a removal a linked one, so one comparison covers both
    // mistakes.
    if (!p || p->link.IsLinked() == add)
        return Refuse(msgId, partyId, add ? "party missing or invited" : "party missing or not invited");
    bool in = msgId == 452 || msgId == 454 || msgId == 455;
    if (add) {
        (in ? c->invitesIn : c->invitesOut).Link(p, LIST_LINK_BEFORE, nullptr);
        ++(in ? c->invitesInCount : c->invitesOutCount);
        return Broadcast(in ? UI_MSG_PARTY_INVITE_IN_ADDED : UI_MSG_PARTY_INVITE_OUT_ADDED, {PartyCliPayloadId(p)});
    }
    PartyCliInviteList& list = in ? c->invitesIn : c->invitesOut;
    // IsLinked does not tell which list holds the party. Without this walk a removal meant for the
    // other list would unlink it here and lower the wrong count.
    bool onList = false;
    for (const PartyCliParty* q = list.Head(); q && !onList; q = list.Next(q))
        onList = q == p;
    if (!onList) return Refuse(msgId, partyId, "party on the other list");
    list.Unlink(p);
    --(in ? c->invitesInCount : c->invitesOutCount);
    // Tells windows how the invite ended, indexed from 453: message 455 gives s_kinds[2], which is
    // 2.
    static const uint32_t s_kinds[] = {1, 0, 2, 3}; // 453, 454, 455, 456
    Broadcast(UI_MSG_PARTY_INVITE_REMOVED, {PartyCliPayloadId(p), s_kinds[msgId - 453]});
}

// Appends the player, which leaves entry 0, the leader, in place. Only bits 0 and 1 of the
// server's flags are kept: 7 is stored as 3, and bit 2 waits for message 460.
void PlayerAdd(uint32_t partyId, uint32_t playerId, uint32_t flags) {
    PartyCliParty* p = BuildingLookup(partyId);
    if (!p) return Refuse(458, partyId, "no party");
    PartyCliPlayer* player = p->players.Push();
    *player = {playerId, 0, flags & 3};
    p->dirty = 1;
    if (!Building(p)) BroadcastEntry(UI_MSG_PARTY_PLAYER_ADDED, p, player);
}

// 459-462 and 464: a flag of a player the party holds.
void PlayerFlag(const uint32_t* w) {
    PartyCliParty* p = PartyCliLookup(w[1]);
    unsigned index;
    // 462 for a party the client does not hold is ignored without an Error line; the other ids are
    // refused.
    if (!p && w[0] == 462) return;
    if (!p || !PartyCliFindPlayer(w[1], w[2], &index)) return Refuse(w[0], w[2], "no party or no player");
    PartyCliPlayer& player = p->players[index];
    // Each id that HandleMsg sends here has a case below, so 0 is not broadcast. A new id needs
    // its own case. Only 464 has a third field, so w[3] must not be read for the others.
    unsigned code = 0;
    switch (w[0]) {
    case 459: player.flags &= ~4u, code = UI_MSG_PARTY_PLAYER_BIT2_CLEARED; break;
    case 460: player.flags |= 4, code = UI_MSG_PARTY_PLAYER_BIT2_SET; break;
    case 461: player.flags |= 1, code = UI_MSG_PARTY_PLAYER_DATA; break;
    case 462: player.flags &= ~1u, code = UI_MSG_PARTY_PLAYER_STATE; break;
    case 464:
        player.flags = w[3] ? player.flags | PARTY_PLAYER_FLAG_READY : player.flags & ~PARTY_PLAYER_FLAG_READY;
        code = UI_MSG_PARTY_PLAYER_FLAG;
        break;
    }
    BroadcastEntry(code, p, &player);
}

void PlayerRemove(uint32_t partyId, uint32_t playerId) {
    PartyCliParty* p = PartyCliLookup(partyId);
    unsigned index;
    if (!p) return;
    if (!PartyCliFindPlayer(partyId, playerId, &index)) return Refuse(463, playerId, "no player");
    p->players.DeleteOrdered(index);
    p->dirty = 1;
    // valueOrder holds positions in the own party's player list, so it has to follow the delete.
    // With {3, 1, 2} and the player at 1 leaving, 1 drops out and the rest become {2, 1}. Other
    // parties have no such list.
    if (p == PartyCliContextGet()->own) PartyCliValueOrderRemove(index);
    Broadcast(UI_MSG_PARTY_PLAYER_REMOVED, {PartyCliPayloadId(p), playerId});
    PartyCliViews()->RefreshPlayerPartyState(playerId);
}

// Opens a record beside the table; only one can be open, and it stays open until a 466 with the
// same id.
void BuildBegin(uint32_t partyId) {
    PartyCliContext* c = PartyCliContextGet();
    if (c->building) return Refuse(465, partyId, "a build is open, party");
    // Party 0 names the player's own party in every query: no server party has it.
    if (!partyId) return Refuse(465, partyId, "party");
    c->building = PartyCliPartyCreate(partyId);
}

// The built lists go to the record of the table, which keeps its identity, minions, extra count and link.
void BuildEnd(uint32_t partyId) {
    PartyCliContext* c = PartyCliContextGet();
    PartyCliParty* built = c->building;
    if (!built || built->partyId != partyId) return Refuse(466, partyId, "no build of party");
    // Cleared first, so the context does not point at a record that is about to be destroyed or
    // handed to the table.
    c->building = nullptr;
    PartyCliParty* p = partyId && partyId < c->parties.Count() ? c->parties[partyId] : nullptr;
    if (p) {
        // The lists are copied into the old record instead of swapping records, because c->own and
        // the invite lists may point at it.
        p->players.Free();
        p->henchmen.Free();
        p->heroes.Free();
        for (unsigned i = 0; i < built->players.Count(); ++i)
            p->players.Add(built->players[i]);
        for (unsigned i = 0; i < built->henchmen.Count(); ++i)
            p->henchmen.Add(built->henchmen[i]);
        for (unsigned i = 0; i < built->heroes.Count(); ++i)
            p->heroes.Add(built->heroes[i]);
        // The members and index lists still describe the old entries.
        p->dirty = 1;
        PartyCliPartyDestroy(built);
    } else {
        // The table takes over ownership, so the record is not destroyed on this path.
        PartyCliStore(built);
    }
    PartyCliViews()->RefreshPartyStateAll();
}

// The same table serves two ids: 483 answers an enter request and ends its pending state, 484 just
// opens a message box.
void Notice(uint32_t msgId, uint32_t index) {
    if (index >= PARTY_NOTICES) return Refuse(msgId, index, "notice");
    const char16_t* text = TextEncodeId(s_notices[index]);
    if (msgId == 483) {
        PartyCliContextGet()->flags &= ~PARTY_FLAG_ENTER_PENDING;
        return RequestResult(NO_ERROR_CODE, index, text);
    }
    BroadcastText(UI_MSG_PARTY_MESSAGE_BOX, index, text);
}

// Record is a row of words with the id in w[0]; messages that hold a text are cast to their struct
// instead. The cases use the context without a test, so it must exist before messages arrive.
void HandleMsg(const void* record) {
    const uint32_t* w = (const uint32_t*)record;
    PartyCliContext* c = PartyCliContextGet();
    switch (w[0]) {
    case 433: return Formed(w[1], w[2]);
    case 439: c->flags &= ~PARTY_FLAG_ENLIST_PENDING; return ShowError(w[1], UI_MSG_PARTY_ENLIST_ERROR);
    case 440:
        // Each 440 takes a lock that a later 441 gives back.
        Lock(c);
        c->flags = (c->flags & ~PARTY_FLAG_ENLIST_PENDING) | PARTY_FLAG_ENLISTED;
        return Broadcast(UI_MSG_PARTY_STATE, {1});
    case 441: return Withdrawn();
    case 442: {
        const WaitMsg& m = *(const WaitMsg*)record;
        c->flags = m.waiting ? c->flags | PARTY_FLAG_WAITING : c->flags & ~PARTY_FLAG_WAITING;
        struct {
            const char16_t* text;
            uint32_t waiting, number;
        } wait = {Coded(442, m.text), m.waiting, m.first};
        return FrameBroadcastMsg(UI_MSG_PARTY_WAIT, &wait, nullptr);
    }
    case 443: return ShowError(w[1], UI_MSG_PARTY_ERROR);
    case 444: c->serverWord = w[1]; return MissionCliUpdateTournamentNotice();
    case 445:
        c->flags = w[1] ? c->flags | PARTY_FLAG_HARD_MODE : c->flags & ~PARTY_FLAG_HARD_MODE;
        return Broadcast(UI_MSG_PARTY_HARD_MODE, {w[1]});
    case 446: return HenchmanAdd(*(const HenchmanMsg*)record);
    case 447: return HenchmanRemove(w[1], w[2]);
    case 448:
        // The agents are dropped together, so one refresh of everything replaces a refresh per
        // agent.
        if (PartyCliParty* p = PartyCliLookup(w[1])) {
            p->henchmen.Trunc(0);
            p->dirty = 1;
            Broadcast(UI_MSG_PARTY_HENCHMEN_CLEARED, {PartyCliPayloadId(p)});
            PartyCliViews()->RefreshPartyStateAll();
        }
        return;
    case 449: return HeroAdd(w);
    case 450: return HeroRemove(w[1], w[2], w[3]);
    case 451:
    case 452:
    case 453:
    case 454:
    case 455:
    case 456: return Invite(w[0], w[1]);
    case 457:
        // Unlike 433 this touches the formed flag alone: the own party and the pending flags stay
        // as they are.
        c->flags = w[1] ? c->flags | PARTY_FLAG_FORMED : c->flags & ~PARTY_FLAG_FORMED;
        return Broadcast(UI_MSG_PARTY_CHANGED, {});
    case 458: return PlayerAdd(w[1], w[2], w[3]);
    case 459:
    case 460:
    case 461:
    case 462:
    case 464: return PlayerFlag(w);
    case 463: return PlayerRemove(w[1], w[2]);
    case 465: return BuildBegin(w[1]);
    case 466: return BuildEnd(w[1]);
    case 467: {
        // Coded returns a different pointer for a text it refuses, so equality means the text may
        // be shown. The empty text has to be caught first, since Coded accepts it.
        const char16_t* text = ((const TextMsg*)record)->text;
        // The notice shows its text: an empty one is refused as well.
        if (!text[0])
            LogMsgA(LOG_TYPE_ERROR, "Party: message 467: no text");
        else if (Coded(467, text) == text)
            FrameBroadcastMsg(UI_MSG_SERVER_DIALOG, &text, nullptr);
        return;
    }
    case 468: c->flags |= PARTY_FLAG_SHOW_MAP; return Broadcast(UI_MSG_PARTY_SHOW_MAP, {});
    case 469: c->flags &= ~PARTY_FLAG_CANCEL_PENDING; return ShowError(w[1], UI_MSG_PARTY_CANCEL_ERROR);
    case 471: c->flags |= PARTY_FLAG_REDIRECT; return Broadcast(UI_MSG_PARTY_REDIRECT, {});
    case 472: return Transfer(*(const WaitMsg*)record);
    case 473:
        // extraCount feeds none of the derived lists, so dirty stays as it is.
        if (PartyCliParty* p = PartyCliLookup(w[1])) {
            p->extraCount = w[2];
            Broadcast(UI_MSG_PARTY_SEARCH_DESCRIPTION, {PartyCliPayloadId(p), w[2]});
        }
        return;
    case 481: c->flags &= ~PARTY_FLAG_ENTER_PENDING; return RequestResult(w[1], 8, PartyCliGetErrorText(w[1]));
    case 482:
        c->flags &= ~PARTY_FLAG_ENTER_PENDING;
        return RequestResult(NO_ERROR_CODE, 8, Coded(482, ((const TextMsg*)record)->text));
    case 483:
    case 484: return Notice(w[0], w[1]);
    // Receives 434 to 438, 470 and 474 to 480.
    default: return PartyCliListMsg(w);
    }
}

// Returns true for refused messages as well; a refusal shows only in the log.
bool Handle(const void* record, void*) {
    HandleMsg(record);
    return true;
}

} // namespace

// The rows are static, so the returned pointer stays valid and the caller must not free it.
const MsgRows* PartyCliMsgRows() {
    static const MsgRows s_rows = {s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers)};
    return &s_rows;
}
