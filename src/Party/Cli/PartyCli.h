// The party client: the player's own party and the other parties the server tells of (invitations both ways,
// the parties of the current game), each with its players, henchmen, heroes and minions. UI thread only; the
// state lives in PROP_SLOT_PARTY. In every query party id 0 names the own party; a missing party gives 0 or null.
#pragma once
#include <cstdint>

template <typename T> class TArray;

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

void PartyCliRegisterContext();
void PartyCliMsgRegister();
void PartyCliReset(); // the game was left

uint32_t PartyCliGetPlayerPartyId();
unsigned PartyCliGetPlayerCount(uint32_t partyId);
const PartyCliPlayer* PartyCliGetPlayer(uint32_t partyId, unsigned n);
unsigned PartyCliGetHenchmanCount(uint32_t partyId);
const PartyCliHenchman* PartyCliGetHenchman(uint32_t partyId, unsigned n);
unsigned PartyCliGetHeroCount(uint32_t partyId);
const PartyCliHero* PartyCliGetHero(uint32_t partyId, unsigned n);
unsigned PartyCliGetMinionCount(uint32_t partyId);
const uint32_t* PartyCliGetMinion(uint32_t partyId, unsigned n);
unsigned PartyCliGetExtraCount(uint32_t partyId);
bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, unsigned* outIndex);
bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, unsigned* outIndex);
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* outOwner);
const PartyCliMember* PartyCliGetMember(uint32_t partyId, unsigned position);
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId);
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId);
// n = 0: the own party's player who set a value last.
const PartyCliPlayer* PartyCliGetValuePlayer(unsigned n);
bool PartyCliIsPlayerReady(uint32_t partyId, uint32_t playerId);
bool PartyCliIsHardMode();
bool PartyCliIsEnlisted();
bool PartyCliIsPartyFormed();
bool PartyCliIsShowMapRequested();
bool PartyCliIsMembershipLocked();
bool PartyCliIsTransferring();
bool PartyCliIsTransferReady();
void PartyCliCollectInvitesIn(TArray<uint32_t>* partyIds);
void PartyCliCollectInvitesOut(TArray<uint32_t>* partyIds);
bool PartyCliIsPlayerInvited(uint32_t playerId);

// From the character module.
void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value);
void PartyCliAddMinion(uint32_t partyId, uint32_t agentId);
void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId);

// Party error codes 0-80 and the notices of 483/484; a text id of 0 means the code has no text of its own.
constexpr unsigned PARTY_ERRORS = 81;
constexpr unsigned PARTY_NOTICES = 8;
uint32_t PartyCliGetErrorTextId(unsigned code);
