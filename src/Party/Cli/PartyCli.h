// The party client: the player's own party and the other parties the server tells of (invitations both ways,
// the parties of the current game), each with its players, henchmen, heroes and minions. UI thread only; the
// state lives in PROP_SLOT_PARTY. In every query party id 0 names the own party; a missing party gives 0 or null.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

enum : uint32_t {
    PARTY_FLAG_ENLIST_PENDING = 0x1,
    PARTY_FLAG_CANCEL_PENDING = 0x2,
    PARTY_FLAG_ENTER_PENDING = 0x4,
    PARTY_FLAG_WAITING = 0x8,
    PARTY_FLAG_HARD_MODE = 0x10,
    PARTY_FLAG_REDIRECT = 0x20,
    PARTY_FLAG_ENLISTED = 0x40,
    PARTY_FLAG_FORMED = 0x80,
    PARTY_FLAG_SHOW_MAP = 0x100,
};
constexpr uint32_t PARTY_PLAYER_FLAG_READY = 0x2;

struct PartyCliPlayer {
    uint32_t playerId;
    uint32_t value; // 0: none
    uint32_t flags; // bit 0 (461/462), PARTY_PLAYER_FLAG_READY, bit 2 (460/459)
};
struct PartyCliHenchman {
    uint32_t agentId;
    char16_t name[20];
    uint32_t value1, value2;
};
struct PartyCliHero {
    uint32_t agentId;
    uint32_t ownerPlayerId;
    uint32_t heroId; // the owner's hero roster key
    uint32_t zero[2];
    uint32_t value;
};
struct PartyCliMember {
    uint32_t position;
    uint32_t kind; // 0: player, 1: agent
    uint32_t key;  // player id or agent id
};

struct PartyCliSearchEntry {
    uint32_t searchId;
    uint32_t category; // 0-4
    uint32_t value7, value2, value3, value4, value5;
    char16_t text[32];
    char16_t name[20];
    uint32_t value10, value11, value12, value13;
};
struct PartyCliBattle {
    uint32_t battleIndex, battleType;
    char16_t name[32];
    uint32_t value1, value2;
    uint32_t tournamentKey; // 0: none
};
// The last mission choices (server message 470): the missions to offer and the foe options, neither empty and each
// mission below MISSIONS. UI_MSG_PARTY_MISSION_CHOICES carries a record whose first word points to them.
struct PartyCliFoeOption {
    uint32_t value;             // handed back with the choice
    uint32_t name, description; // text ids
};
struct PartyCliMissionChoices {
    TArray<uint32_t> missionIds;
    TArray<PartyCliFoeOption> foeOptions;
};
struct PartyCliMissionChoicesMsg {
    const PartyCliMissionChoices* lists;
};

// What the party client asks of the modules above the game state: the character views' party flags, and the chat
// log for its notices (channel, coded text). The client's start-up installs both before the first party context.
class IPartyCliViews {
public:
    virtual void RefreshPartyState(uint32_t agentId) = 0;
    virtual void RefreshPlayerPartyState(uint32_t playerId) = 0; // of the player's agent, when it has one
    virtual void RefreshPartyStateAll() = 0;

protected:
    ~IPartyCliViews() = default;
};
using PartyCliNoticeProc = void (*)(unsigned channel, const char16_t* codedText);
void PartyCliSetViews(IPartyCliViews* views, PartyCliNoticeProc notice);

void PartyCliRegisterContext();
// Start-up, before the first game connection: the party rows of the game channel.
struct MsgRows;
const MsgRows* PartyCliMsgRows();
void PartyCliReset(); // the game was left

uint32_t PartyCliGetPlayerPartyId();
unsigned PartyCliGetPlayerCount(uint32_t partyId);
const PartyCliPlayer* PartyCliGetPlayer(uint32_t partyId, unsigned n);
// Also called PartyCliGetHenchmanEntryCount.
unsigned PartyCliGetHenchmanCount(uint32_t partyId);
// Also called PartyCliGetHenchmanEntry.
const PartyCliHenchman* PartyCliGetHenchman(uint32_t partyId, unsigned n);
// Also called PartyCliGetHeroEntryCount.
unsigned PartyCliGetHeroCount(uint32_t partyId);
// Also called PartyCliGetHeroEntry.
const PartyCliHero* PartyCliGetHero(uint32_t partyId, unsigned n);
// Also called PartyCliGetTeamAgentCount.
unsigned PartyCliGetMinionCount(uint32_t partyId);
// Also called PartyCliGetTeamAgent.
const uint32_t* PartyCliGetMinion(uint32_t partyId, unsigned n);
// Also called PartyCliGetExtraMemberCount.
unsigned PartyCliGetExtraCount(uint32_t partyId);
// Also called PartyCliFindListPlayer.
bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, unsigned* outIndex);
// Also called PartyCliFindHenchmanEntry.
bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, unsigned* outIndex);
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* outOwner);
// Also called PartyCliGetListEntry.
const PartyCliMember* PartyCliGetMember(uint32_t partyId, unsigned position);
// Also called PartyCliFindListAgent.
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId);
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId);
// n = 0: the own party's player who set a value last.
const PartyCliPlayer* PartyCliGetValuePlayer(unsigned n);
bool PartyCliIsPlayerReady(uint32_t partyId, uint32_t playerId);
bool PartyCliIsHardMode();
// Also called PartyCliIsInBattleQueue.
bool PartyCliIsEnlisted();
bool PartyCliIsPartyFormed();
bool PartyCliIsShowMapRequested();
bool PartyCliIsMembershipLocked();
bool PartyCliIsTransferring();
bool PartyCliIsTransferReady();
// Also called PartyCliGetInvitationsIn.
void PartyCliCollectInvitesIn(TArray<uint32_t>* partyIds);
// Also called PartyCliGetInvitationsOut.
void PartyCliCollectInvitesOut(TArray<uint32_t>* partyIds);
// Also called PartyCliIsInvitedPlayer.
bool PartyCliIsPlayerInvited(uint32_t playerId);

uint32_t PartyCliGetOwnSearchId();
const PartyCliSearchEntry* PartyCliGetSearchParty(uint32_t searchId);
// Also called PartyCliEnumSearch.
const PartyCliSearchEntry* PartyCliNextSearchEntry(uint32_t* cursor);
// Also called PartyCliIsSearchRequestIn.
bool PartyCliSearchHasMarkedOwn(uint32_t searchId);
// Also called PartyCliIsSearchRequestOut.
bool PartyCliSearchIsMarkedByOwn(uint32_t searchId);
const PartyCliBattle* PartyCliGetBattle(uint32_t battleIndex);
// Skips the battles whose tournament the player cannot join from the list.
// Also called PartyCliEnumBattles.
const PartyCliBattle* PartyCliNextBattle(uint32_t* cursor);

// From the character module.
void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value);
// Also called PartyCliAddTeamAgent.
void PartyCliAddMinion(uint32_t partyId, uint32_t agentId);
// Also called PartyCliRemoveTeamAgent.
void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId);

// Party error codes 0-80 and the notices of 483/484; a text id of 0 means the code has no text of its own.
constexpr unsigned PARTY_ERRORS = 81; // also the requests' "no error"
enum : uint32_t {
    PARTY_ERROR_BUSY = 2,
    PARTY_ERROR_NOT_ALLOWED = 43,
    PARTY_ERROR_NOT_FORMED = 56,
};
constexpr unsigned PARTY_NOTICES = 8;
uint32_t PartyCliGetErrorTextId(unsigned code);

// Requests. Those gated report a refusal (UI_MSG_PARTY_ERROR or UI_MSG_PARTY_REQUEST_RESULT) instead of sending.
// Also called PartyCliJoinBattleQueue.
void PartyCliEnlist();
// Also called PartyCliLeaveBattleQueue.
void PartyCliWithdraw();
// Also called PartyCliRequestMissionChoice.
void PartyCliRequestMissionChoices();
void PartyCliSetHardMode(bool flag);
// Also called PartyCliAcceptInvitation.
void PartyCliAcceptInvite(uint32_t partyId);
// Also called PartyCliDeclineInvitation.
void PartyCliDeclineInvite(uint32_t partyId);
// Also called PartyCliCancelInvitation.
void PartyCliCancelInvite(uint32_t partyId);
void PartyCliInviteAgent(uint32_t agentId);
void PartyCliInvitePlayer(uint32_t playerId);
void PartyCliInviteByName(const char16_t* name);
void PartyCliLeave();
// Also called PartyCliCancelWait.
void PartyCliCancelTransfer();
// Also called PartyCliJoinMissionBattle.
void PartyCliJoinBattle(uint32_t battleIndex, const char16_t* text);
void PartyCliJoinBattleByKey(uint32_t tournamentKey);
void PartyCliEnterMission(uint32_t option);
// Also called PartyCliRequestMission.
void PartyCliEnterMissionChoice(uint32_t missionId, uint32_t value, uint32_t option);
// Also called PartyCliConfirmRedirect.
void PartyCliAcceptRedirect();
void PartyCliKickHenchman(uint32_t agentId);
void PartyCliKickPlayer(uint32_t playerId);
// Also called PartyCliAdvertise.
void PartyCliPublishSearch(uint32_t category, const char16_t* text, uint32_t searchId);
// Also called PartyCliWithdrawAdvert.
void PartyCliCancelSearch();
// Also called PartyCliSearchRequest.
void PartyCliSearchMark(uint32_t searchId);
// Also called PartyCliSearchRefuse.
void PartyCliSearchUnmark(uint32_t searchId);
// Also called PartyCliSetSearchMode.
void PartyCliSetSearchCategory(uint32_t category);
void PartyCliSetReady(bool flag);
void PartyCliTravelToGuildHall(const uint8_t guildKey[16], uint32_t option);
void PartyCliTravelToMission(uint32_t missionId, uint32_t value1, uint32_t value2, uint32_t value3, uint32_t option);
void PartyCliTravelDefault(uint32_t option);
