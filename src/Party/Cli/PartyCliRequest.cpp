// The player's party requests: most first check the party state and either go to the server or report why not.
// The pending flags they set are cleared by the server's answers.
#include <initializer_list>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstMission.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCliLocal.h"

namespace {

// Turns calls from the windows into party messages after checking the local party state. Refusals
// take one of three forms: a silent return, ReportError with a chat line and an error event, or
// RefuseEnter with a request result. Requests that wait for an answer set a pending flag in the
// shared context after sending, and these flags hold off further ones until the server's message
// clears them. Short requests go out through SendWords, those with a text or key through
// SendRecord.
constexpr uint32_t PENDING = PARTY_FLAG_ENLIST_PENDING | PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTER_PENDING;
// Marks a request that no check has refused so far.
constexpr uint32_t NO_ERROR_CODE = PARTY_ERRORS;

// Sends the struct's bytes as they lie, so T must follow the send definition: the id, a uint32_t
// for each integer, and arrays of the defined length. Without a connection the record is dropped
// silently.
template <typename T> void SendRecord(const T& record) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof record, &record);
}

// One word per field with the id first, so {166, missionId, value, option} sends 16 bytes. The
// number of words must agree with the definition of that id.
void SendWords(std::initializer_list<uint32_t> words) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, (unsigned)(words.size() * sizeof(uint32_t)), words.begin());
}

PartyCliContext* Context() {
    return PartyCliContextGet();
}

bool Formed() {
    return Context()->flags & PARTY_FLAG_FORMED;
}

// The † requests need the own party; a window that calls them without one is at fault.
bool HasOwnParty() {
    return Context()->own != nullptr;
}

// Gate A's refusal: a chat line and the party error.
void ReportError(uint32_t code) {
    const char16_t* text = PartyCliGetErrorText(code);
    PartyCliShowNotice(text);
    struct {
        uint32_t code;
        const char16_t* text;
    } payload = {code, text};
    FrameBroadcastMsg(UI_MSG_PARTY_ERROR, &payload, nullptr);
}

// Gates B and C: the enter flag goes and the result is reported.
void RefuseEnter(uint32_t code) {
    Context()->flags &= ~PARTY_FLAG_ENTER_PENDING;
    struct {
        uint32_t code, second;
        const char16_t* text;
    } payload = {code, 8, PartyCliGetErrorText(code)};
    FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &payload, nullptr);
}

// Later checks overwrite earlier ones, so busy outranks not allowed, which outranks not formed.
// The enlisted test serves both directions: enlisting passes true and is refused while enlisted,
// withdrawing passes false and is refused while not enlisted.
void GateA(uint32_t msgId, bool refusedWhenEnlisted) {
    PartyCliContext* c = Context();
    if (!HasOwnParty()) return;
    uint32_t code = Formed() ? NO_ERROR_CODE : PARTY_ERROR_NOT_FORMED;
    if (((c->flags & PARTY_FLAG_ENLISTED) != 0) == refusedWhenEnlisted) code = PARTY_ERROR_NOT_ALLOWED;
    if (c->flags & PENDING) code = PARTY_ERROR_BUSY;
    if (code != NO_ERROR_CODE) return ReportError(code);
    SendWords({msgId});
    // Covers withdrawing as well as enlisting; 439, 440, 441 and 433 clear it.
    c->flags |= PARTY_FLAG_ENLIST_PENDING;
}

// Compares ids, so a window may pass the id of an invite that has gone since: it is not found and
// nothing is sent.
bool OnList(const PartyCliInviteList& list, uint32_t partyId) {
    for (const PartyCliParty* p = list.Head(); p; p = list.Next(p))
        if (p->partyId == partyId) return true;
    return false;
}

} // namespace

void PartyCliEnlist() {
    GateA(152, true);
}

void PartyCliWithdraw() {
    GateA(153, false);
}

// Asks the server only while no choices are held; afterwards the stored ones are broadcast at
// once.
void PartyCliRequestMissionChoices() {
    PartyCliContext* c = Context();
    if (!(c->dataFlags & PARTY_DATA_MISSION_CHOICES)) return SendWords({154});
    const PartyCliMissionChoicesMsg msg = {&c->missionChoices};
    FrameBroadcastMsg(UI_MSG_PARTY_MISSION_CHOICES, &msg, nullptr);
}

// Changes the local flag without waiting. Message 445 later overwrites it with the server's value
// and tells the windows.
void PartyCliSetHardMode(bool flag) {
    if (!HasOwnParty()) return;
    PartyCliContext* c = Context();
    c->flags = flag ? c->flags | PARTY_FLAG_HARD_MODE : c->flags & ~PARTY_FLAG_HARD_MODE;
    SendWords({155, flag});
}

void PartyCliAcceptInvite(uint32_t partyId) {
    if (HasOwnParty() && Formed() && OnList(Context()->invitesIn, partyId)) SendWords({156, partyId});
}

void PartyCliDeclineInvite(uint32_t partyId) {
    if (HasOwnParty() && Formed() && OnList(Context()->invitesIn, partyId)) SendWords({158, partyId});
}

void PartyCliCancelInvite(uint32_t partyId) {
    if (HasOwnParty() && Formed() && OnList(Context()->invitesOut, partyId)) SendWords({157, partyId});
}

void PartyCliInviteAgent(uint32_t agentId) {
    if (HasOwnParty() && Formed()) SendWords({159, agentId});
}

void PartyCliInvitePlayer(uint32_t playerId) {
    if (HasOwnParty() && Formed()) SendWords({160, playerId});
}

void PartyCliInviteByName(const char16_t* name) {
    if (!HasOwnParty() || !Formed()) return;
    struct {
        uint32_t msgId;
        // Zero-filled because the whole array is sent, including what follows the end of a short
        // name.
        char16_t name[20];
    } msg = {161, {}};
    StrCopy(msg.name, name, arrsize(msg.name));
    SendRecord(msg);
}

// Counts players, henchmen and heroes but not minions: one player with one hero makes 2 and may
// leave, a player alone sends nothing.
void PartyCliLeave() {
    const PartyCliParty* own = Context()->own;
    if (own && own->players.Count() + own->henchmen.Count() + own->heroes.Count() >= 2) SendWords({162});
}

void PartyCliCancelTransfer() {
    PartyCliContext* c = Context();
    // Tested before the own party, so this refusal is reported even without one. A pending enlist
    // does not block the cancel.
    if (c->flags & (PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTER_PENDING)) return ReportError(PARTY_ERROR_NOT_ALLOWED);
    if (!HasOwnParty()) return;
    SendWords({163});
    c->flags |= PARTY_FLAG_CANCEL_PENDING;
}

// The last failing check decides the error. A party that is neither formed nor enlisted gets not
// allowed, one that is enlisted but not formed gets not formed, and a pending request turns either
// into busy.
void PartyCliJoinBattle(uint32_t battleIndex, const char16_t* text) {
    PartyCliContext* c = Context();
    if (!HasOwnParty()) return;
    uint32_t code = NO_ERROR_CODE;
    if (!battleIndex || !PartyCliGetBattle(battleIndex)) code = PARTY_ERROR_NOT_ALLOWED;
    if (!Formed()) code = PARTY_ERROR_NOT_FORMED;
    if (!(c->flags & PARTY_FLAG_ENLISTED)) code = PARTY_ERROR_NOT_ALLOWED;
    if (c->transferState) code = PARTY_ERROR_NOT_ALLOWED;
    if (c->flags & PENDING) code = PARTY_ERROR_BUSY;
    if (code != NO_ERROR_CODE) return RefuseEnter(code);
    struct {
        uint32_t msgId, battleIndex;
        char16_t text[64];
    } msg = {164, battleIndex, {}};
    StrCopy(msg.text, text, arrsize(msg.text));
    SendRecord(msg);
    c->flags |= PARTY_FLAG_ENTER_PENDING;
}

// Takes the first battle with the key. With no match the index stays 0, which PartyCliJoinBattle
// refuses as not allowed.
void PartyCliJoinBattleByKey(uint32_t tournamentKey) {
    uint32_t cursor = 0, index = 0;
    while (const PartyCliBattle* b = PartyCliNextBattle(&cursor)) {
        if (b->tournamentKey != tournamentKey) continue;
        index = b->battleIndex;
        break;
    }
    PartyCliJoinBattle(index, u"");
}

// MISSIONS means that no mission is named, which selects the short message 165; the value 0 is
// then not sent.
void PartyCliEnterMission(uint32_t option) {
    PartyCliEnterMissionChoice(MISSIONS, 0, option);
}

void PartyCliEnterMissionChoice(uint32_t missionId, uint32_t value, uint32_t option) {
    PartyCliContext* c = Context();
    // The state checks run before the test for an own party, so their refusals are reported even
    // when there is none.
    uint32_t code = Formed() ? NO_ERROR_CODE : PARTY_ERROR_NOT_FORMED;
    if (c->transferState) code = PARTY_ERROR_NOT_ALLOWED;
    if (c->flags & PENDING) code = PARTY_ERROR_BUSY;
    if (code != NO_ERROR_CODE) return RefuseEnter(code);
    if (!HasOwnParty()) return;
    if (missionId == MISSIONS)
        SendWords({165, option});
    else
        SendWords({166, missionId, value, option});
    c->flags |= PARTY_FLAG_ENTER_PENDING;
}

void PartyCliAcceptRedirect() {
    PartyCliContext* c = Context();
    // Both named flags must be set and every other bit under the mask clear. Otherwise the call
    // ends without a report.
    if ((c->flags & 0xA7) != (PARTY_FLAG_FORMED | PARTY_FLAG_REDIRECT) || c->transferState) return;
    SendWords({167});
    c->flags |= PARTY_FLAG_ENTER_PENDING;
}

// Checks only that a formed own party exists; whether the agent is in it is not tested here.
void PartyCliKickHenchman(uint32_t agentId) {
    if (HasOwnParty() && Formed()) SendWords({168, agentId});
}

void PartyCliKickPlayer(uint32_t playerId) {
    if (HasOwnParty() && Formed()) SendWords({169, playerId});
}

void PartyCliPublishSearch(uint32_t category, const char16_t* text, uint32_t searchId) {
    // An unknown search id does not stop the request: it goes out as 0.
    if (!PartyCliGetSearchParty(searchId)) searchId = 0;
    if (!Formed()) return;
    struct {
        uint32_t msgId, category;
        char16_t text[32];
        uint32_t searchId;
    } msg = {170, category, {}, searchId};
    StrCopy(msg.text, text, arrsize(msg.text));
    SendRecord(msg);
}

void PartyCliCancelSearch() {
    if (Formed()) SendWords({171});
}

// Changes nothing locally; marksOut is left alone here.
void PartyCliSearchMark(uint32_t searchId) {
    if (PartyCliGetSearchParty(searchId)) SendWords({172, searchId});
}

void PartyCliSearchUnmark(uint32_t searchId) {
    if (PartyCliGetSearchParty(searchId)) SendWords({173, searchId});
}

void PartyCliSetSearchCategory(uint32_t category) {
    if (PartyCliGetOwnSearchId()) SendWords({174, category});
}

// The player's ready flag is not touched here; it follows from message 464.
void PartyCliSetReady(bool flag) {
    if (HasOwnParty()) SendWords({175, flag});
}

// The array parameter is a plain pointer, so the caller must supply 16 readable bytes. No party
// check is made.
void PartyCliTravelToGuildHall(const uint8_t guildKey[16], uint32_t option) {
    struct {
        uint32_t msgId;
        uint8_t key[16];
        uint32_t option;
    } msg = {176, {}, option};
    MemCopy(msg.key, guildKey, sizeof msg.key);
    SendRecord(msg);
}

// Definition 177 gives missionId and value2 two bytes and the other three fields one byte each, so
// callers must keep within those ranges.
void PartyCliTravelToMission(uint32_t missionId, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t option) {
    SendWords({177, missionId, value1, value2, value3, option});
}

void PartyCliTravelDefault(uint32_t option) {
    SendWords({178, option});
}
