// The party client's context and what its files share.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Party/Cli/PartyCli.h"

struct PartyCliIndexPair {
    uint32_t key, position;
};

struct PartyCliParty {
    uint32_t partyId;
    TArray<PartyCliPlayer> players; // entry 0 leads
    TArray<PartyCliHenchman> henchmen;
    TArray<PartyCliHero> heroes;
    TArray<uint32_t> minions;
    // Derived from the lists above while dirty is 0.
    TArray<PartyCliMember> members;
    TArray<PartyCliIndexPair> agentIndex;
    TArray<PartyCliIndexPair> playerIndex;
    uint32_t extraCount;
    uint32_t dirty;
    TLink<PartyCliParty> link; // on invitesIn or invitesOut
};
using PartyCliInviteList = TListDeclare<PartyCliParty, &PartyCliParty::link>;

struct PartyCliSearch {
    uint32_t ownSearchId;
    TBitArray marksOut;                   // bit n: the own entry marked entry n
    TBitArray marksIn;                    // bit n: entry n marked the own entry
    TArray<PartyCliSearchEntry*> entries; // by search id; owned
};

constexpr uint32_t PARTY_DATA_MISSION_CHOICES = 0x1;

struct PartyCliContext {
    uint32_t dataFlags;
    PartyCliMissionChoices missionChoices;
    PartyCliSearch search;
    TArray<PartyCliBattle*> battles; // by battle index; owned
    uint32_t flags;
    uint32_t serverWord;
    PartyCliInviteList invitesIn, invitesOut;
    uint32_t invitesInCount, invitesOutCount;
    uint32_t membershipLocks;
    TArray<PartyCliParty*> parties; // by party id; owns the records
    PartyCliParty* building;
    PartyCliParty* own;
    uint32_t transferState;
    TArray<uint32_t> valueOrder; // own party's player positions with a value, oldest first
};

struct MsgSendEntry;
struct MsgHandlerEntry;

PartyCliContext* PartyCliContextGet();
PartyCliParty* PartyCliLookup(uint32_t partyId);
PartyCliParty* PartyCliPartyCreate(uint32_t partyId);
void PartyCliPartyDestroy(PartyCliParty* party);
void PartyCliStore(PartyCliParty* party);               // at its id in the table
uint32_t PartyCliPayloadId(const PartyCliParty* party); // 0 for the own party
// A player left the own party: its value position goes and the later ones move down.
void PartyCliValueOrderRemove(uint32_t position);
const char16_t* PartyCliGetErrorText(unsigned code); // a coded text
void PartyCliListMsg(const uint32_t* record);        // battles, mission choices, party search
void PartyCliBattlesClear(PartyCliContext* c);
void PartyCliListsFree(PartyCliContext* c);

IPartyCliViews* PartyCliViews();
void PartyCliShowNotice(const char16_t* codedText); // on the chat log's party channel
