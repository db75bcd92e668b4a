// The character client's state: one record per event context, in property slot PROP_SLOT_CHAR.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Char/Cli/CharPool.h"
#include "Const/ConstChar.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"

constexpr unsigned CHAR_STATS = 15;
constexpr unsigned CHAR_PENDING_EMOTES = 5;
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 1 << 1;

struct CCharacter {
    TLink<CCharacter> link;
    AgentId agent;
    unsigned classId;
};

struct CharAgentPools {
    CharPool pool[3];
    uint32_t statusFlags;
};

struct CharMapPoint {
    float x;
    float y;
    uint32_t plane;
    uint32_t spare;
};

struct CharStat {
    uint32_t value;
    uint32_t shown;
};

// Lists whose records belong to the operations that fill them hold 32-bit words until those operations land.
struct CharCliContext {
    TArray<char16_t> accumText;
    TArray<char16_t> accumDialogText;
    TArray<uint32_t> accumIntList[2];
    TArray<uint8_t> accumMapInitData;
    uint32_t accumMapInitDims[2];
    uint32_t accumMapInitOffset;
    TArray<uint32_t> accumMissionRewards;
    TArray<uint32_t> accumScoreData;
    TArray<CharAgentPools> agentPoolArray;
    TArray<uint32_t> displaySortArray;
    CharMapPoint partyFlagPoint;
    TArray<uint32_t> attribStateArray;
    TArray<uint32_t> reserve[3];
    uint32_t reserveCounter;
    TListDeclare<CCharacter, &CCharacter::link> charList;
    TArray<uint32_t> bundleTextList;
    TArray<uint32_t> buffTable;
    TBitArray challengeCompleteBits;
    uint32_t activeChallenge;
    TArray<uint32_t> challengeSortArray;
    uint32_t clientFlags;
    TArray<uint32_t> pendingDownloadList;
    uint32_t pendingEmote[CHAR_PENDING_EMOTES];
    TArray<uint32_t> missionEntrySortArray;
    TArray<AgentId> henchmanSortArray;
    TArray<uint32_t> heroTable[2];
    TBitArray mapBits;
    uint32_t mapDims[2];
    TArray<uint32_t> effectList;
    TBitArray missionBits[4];
    TBitArray unlockBits;
    TArray<uint32_t> moraleTable;
    uint32_t pendingEffectSkill;
    uint32_t pendingStat;
    uint32_t localPlayerId;
    CCharacter* playerControlledChar;
    uint32_t partySizeLimit;
    uint32_t serverValueA;
    char16_t* playerNameOverride;
    uint32_t serverValueB;
    CharMapPoint lastSentPosition;
    AgentId lastEvent64Agent;
    uint32_t playerTeamToken;
    TArray<uint32_t> petTable;
    TArray<uint32_t> professionSortArray;
    TArray<uint32_t> scoreHistory;
    TArray<AgentId> skillAdrenalineUpdateArray;
    TArray<uint32_t> hotKeyStateArray;
    TArray<uint32_t> skillInventory[3];
    TArray<HSound> soundList;
    CharStat stat[CHAR_STATS];
    uint32_t factionPoints[CHAR_FACTIONS];
    uint32_t equipDisplayFlags;
    TArray<uint32_t> agentTable;
    TArray<uint32_t> reserveList;
    TArray<uint32_t> mapMarkerArray;
    TArray<uint32_t> monsterClassArray;
    TArray<uint32_t> playerArray;
    TArray<uint32_t> titleArray;
    TArray<uint32_t> titleTrackArray;
    TBitArray completionBits;
    uint32_t effectSummary[2];
};

CharCliContext* CharCliContextGet();
void* CharCliContextCreate();
void CharCliContextReset();
void CharCliContextDestroy(void* value);
void CharCliCreateCharacter(AgentId agent, unsigned classId, unsigned reserved, AgentNotifyProc* callback,
                            void** object, float visibilityRadius[3], unsigned visibilityMask[3]);

// The game-state modules' rows of the game channel, in registration order (CharMsgTable.cpp, generated). A module
// whose handlers have not landed has CharMsgStub in its rows; each takes its rows out of the table as it lands.
struct MsgSendEntry;
struct MsgHandlerEntry;
struct CharMsgModule {
    const char* name;
    const MsgSendEntry* send;
    unsigned sendCount;
    const MsgHandlerEntry* handlers;
    unsigned handlerCount;
};
constexpr unsigned CHAR_MSG_MODULES = 10;
extern const CharMsgModule g_charMsgModules[CHAR_MSG_MODULES];
bool CharMsgStub(const void* record, void* context);
// Drops the record while no game connection is up.
void CharMsgSendRecord(const void* record, unsigned bytes);
