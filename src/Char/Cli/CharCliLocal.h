// The character client's state: one record per event context, in property slot PROP_SLOT_CHAR.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharPool.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Sound/Snd.h"

constexpr unsigned CHAR_STATS = 15;
constexpr unsigned CHAR_PENDING_EMOTES = 5;
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 1 << 1;

constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xF0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;
// Server ids that index the client's tables stay below these (and CHAR_PLAYER_ID_LIMIT); a larger one is refused.
constexpr uint32_t CHAR_MONSTER_CLASS_LIMIT = 1u << 16;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr uint32_t CHAR_STATUS_FROZEN = 0x100;
constexpr unsigned CHAR_PROPS = 9;
constexpr unsigned CHAR_PATH_POINTS = 8;
constexpr unsigned CHAR_AGENT_DEF = 1;

enum : uint32_t {
    FLAG_DISABLED = 1 << 0,
    FLAG_CONTROLLED = 1 << 1,
    FLAG_FACE_WALK = 1 << 2,
    FLAG_FRIENDLY_CLASS = 3 << 3, // monster class flag bits 4-5
    FLAG_FRIENDLY_CLASS_LOW = 1 << 3,
    FLAG_NO_TURNING = 1 << 5, // monster class flag bit 12
    FLAG_DISPLAYED = 1 << 6,
    FLAG_HIDDEN_BY_CAMERA = 1 << 7,
};

// The client object of a character agent: its class, props and status, and for the controlled character the
// client side of walking, turning and telling the server the facing. Timers run on WORLD_SYNC's clock.
class CCharacter : public AgTimer {
public:
    CCharacter() : AgTimer(0) {}
    ~CCharacter() override = default;
    void OnTimer() override;
    void OnClockShift(unsigned shift) override;

    bool IsPlayer() const { return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE; }

    AgentId m_agent = 0;
    uint32_t classId = 0;
    uint32_t classOverride = 0;
    uint32_t compositeHideMask = 0;
    uint32_t props[CHAR_PROPS] = {};
    uint32_t prop0Kind = 0;
    float direction[2] = {};
    float walkDir[2] = {};
    uint32_t walkCode = 0;
    uint32_t moveMode = 0;
    uint32_t moveSequence = 0;
    float speed = 0;
    CharMapPoint m_path[CHAR_PATH_POINTS] = {};
    CharMapPoint targetPos = {};
    uint32_t targetPosTime = 0;
    float rotationInput = 0;
    float sentAngle = 0;
    float sentRate = 0;
    uint32_t m_status = 0;
    uint32_t m_flags = 0;
    uint32_t timerBits = 0;
    uint32_t timerAt[2] = {};
    uint32_t lastMoveTime = 0;
    float eventValue = 0;
    TLink<CCharacter> link;
};

struct CharMonsterClass {
    CharClassData data;
    char16_t* name;
    TArray<uint32_t>* compositeIds; // null until the server names some
};

// Team groups, by owner's player id: the players whose groupOwner is the owner.
struct CharPlayerGroup {
    uint32_t ownerId;
    uint32_t groupValue;
    TArray<uint32_t> members;
};

struct CharPlayer {
    AgentId agent;
    CharClassData data;
    char16_t* displayName; // coded
    char16_t* charName;
    uint32_t groupOwner;
    uint32_t titleValue;
};

struct CharAgentEntry {
    uint32_t modelValue;
    uint32_t modelParts[CHAR_MODEL_PARTS];
    uint32_t modelPartExtras[CHAR_MODEL_PARTS];
    uint32_t level;
    uint32_t appearanceOverride;
    char16_t* name;
};

// Sorted by agent.
struct CharDisplay {
    AgentId agent;
    uint32_t teamToken;
    uint32_t classId;
};

struct CharAgentPools {
    CharPool pool[3];
    uint32_t statusFlags;
};

struct CharStat {
    uint32_t value;
    uint32_t shown;
};

// A request sent and not yet confirmed; applying it may clamp the deltas, which are written back.
struct AttribMod {
    uint32_t sequence;
    uint32_t attrib;
    int32_t levelDelta;
    int32_t pointsDelta;
};

// Sorted by agent.
struct AttribState {
    AgentId agent;
    AttribEntry attrib[CHAR_ATTRIBS];
    TArray<AttribMod> pendingMods; // oldest first
    TArray<uint32_t> freeSequences;
    uint32_t nextSequence;
    TArray<uint32_t> attribList; // ascending
    int32_t attribPointsAvail;
    int32_t attribLimit;
};

// Sorted by agent.
struct ProfessionEntry {
    AgentId agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flag;
};

constexpr uint32_t HOTKEY_RECHARGE_HELD = 0xFFFFFFFF;
constexpr unsigned HOTKEY_NONE = CHAR_SKILL_HOTKEYS;

struct HotKey {
    int32_t adrenaline;
    int32_t adrenalineShown;
    uint32_t rechargeEnd; // tick; 0: ready
    SkillId skill;
    uint32_t copy;
};

// Sorted by key: the skill shifted left 16 plus the copy.
struct PendingSkill {
    uint32_t key;
    uint32_t refCount;
};

// Sorted by agent.
struct HotKeyState {
    AgentId agent;
    HotKey hotKey[CHAR_SKILL_HOTKEYS];
    uint32_t disabledMask;
    TArray<PendingSkill> pendingSkills;
    uint32_t activeSlot; // HOTKEY_NONE: none
};

// Sorted by skill: only skills of more than one copy.
struct SkillCopies {
    SkillId skill;
    uint32_t copies;
};

struct SkillInventory {
    TBitArray ownedSkills;
    TArray<SkillCopies> inventoryCountSortArray;
    TArray<uint32_t> skillList;
};

struct CharReward {
    uint32_t words[4];
};

// Map markers: index = marker id; id 0 is an empty slot.
struct CharMapMarker {
    uint32_t markerId;
    CharMapPoint point;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    char16_t* text;
};

// Buffs of one agent: those it maintains and those on it, each sorted by buff id.
struct BuffState {
    AgentId agent;
    TArray<BuffSource> sourceBuffs;
    TArray<BuffTarget> targetBuffs;
};

struct MoraleEntry {
    AgentId agent;
    uint32_t value;
};

// Score history: a series per bit of the server's mask, a triple per time slice.
constexpr unsigned SCORE_SERIES = 32;
constexpr unsigned SCORE_SLICE_LIMIT = 4096;
struct ScoreTriple {
    uint32_t words[3];
};
struct CScoreHistory {
    TArray<ScoreTriple> series[SCORE_SERIES]; // none: unused
    uint32_t timeSliceCount;
};

struct ObservedTeam {
    uint32_t teamToken;
    float score;
};
// Ranks the teams of an observed match every 5 s and when the observed point changes.
class CObserver : public AgTimer {
public:
    CObserver() : AgTimer(0) {}
    void OnTimer() override;
    void OnClockShift(unsigned shift) override { dueTime += shift; }
    TArray<ObservedTeam> teams; // by token between recomputations
    uint32_t timerFlags = 0;    // bit 0: scheduled
    uint32_t dueTime = 0;
    AgentId observedAgent = 0;
    uint32_t observedMarker = 0;
};

struct CharBundleEntry {
    uint32_t value;
    char16_t* text;
};
struct CharEffectEntry {
    AgentId agent;
    uint32_t value;
};

// Lists whose records belong to the operations that fill them hold 32-bit words until those operations land.
struct CharCliContext {
    TArray<char16_t> accumText;
    TArray<char16_t> accumDialogText;
    TArray<uint32_t> accumIntList[2];
    TArray<uint8_t> accumMapInitData;
    uint32_t accumMapInitDims[2];
    uint32_t accumMapInitOffset;
    TArray<CharReward> accumMissionRewards;
    TArray<uint32_t> accumScoreData;
    TArray<CharAgentPools> agentPoolArray;
    TArray<CharDisplay> displaySortArray;
    CharMapPoint partyFlagPoint;
    TArray<AttribState> attribStateArray;
    TArray<uint32_t> reserve[3];
    uint32_t reserveCounter;
    TListDeclare<CCharacter, &CCharacter::link> charList;
    TArray<CharBundleEntry> bundleTextList;
    TArray<BuffState> buffTable;
    TBitArray challengeCompleteBits;
    uint32_t activeChallenge;
    TArray<CharChallenge> challengeSortArray;
    uint32_t clientFlags;
    TArray<uint32_t> pendingDownloadList;
    uint32_t pendingEmote[CHAR_PENDING_EMOTES];
    TArray<CharMissionEntry> missionEntrySortArray;
    TArray<AgentId> henchmanSortArray;
    TArray<HeroEntry> heroEntries;
    TArray<HeroData> heroPool;
    TArray<uint32_t> mapBits;
    uint32_t mapDims[2];
    TArray<CharEffectEntry> effectList;
    TBitArray missionBits[4];
    TBitArray unlockBits;
    TArray<MoraleEntry> moraleTable;
    uint32_t pendingEffectSkill;
    uint32_t pendingStat;
    uint32_t localPlayerId;
    CCharacter* playerControlledChar;
    uint32_t partySizeLimit;
    uint32_t serverValueA;
    char16_t* playerNameOverride;
    uint32_t serverValueB;
    CharMapPoint lastSentPosition;
    AgentId ownAgent;
    uint32_t playerTeamToken;
    TArray<PetEntry> petTable;
    TArray<ProfessionEntry> professionSortArray;
    CScoreHistory scoreHistory;
    TArray<CharPlayerGroup> playerGroupArray; // by player id
    CObserver observer;
    TArray<AgentId> skillAdrenalineUpdateArray;
    TArray<HotKeyState> hotKeyStateArray;
    SkillInventory skillInventory;
    TArray<HSound> soundList;
    CharStat stat[CHAR_STATS];
    uint32_t factionPoints[CHAR_FACTIONS];
    uint32_t equipDisplayFlags;
    TArray<CharAgentEntry> agentTable;
    TArray<uint32_t> reserveList;
    TArray<CharMapMarker> mapMarkerArray;
    TArray<CharMonsterClass> monsterClassArray;
    TArray<CharPlayer> playerArray;
    TArray<CharTitle> titleArray;
    TArray<CharTitleTrack> titleTrackArray;
    TBitArray completionBits;
    uint32_t effectSummary[2];
    uint32_t stat9Tier;
    CharAcctNameData* acctNameData;
    AgentId transactionAgent;
    uint32_t transactionAgentValid; // set by the announcement, cleared by every opening
};

CharCliContext* CharCliContextGet();
// Grows a table to index + 1 with zeroed entries.
template <typename T> T* CharCliGrowTo(TArray<T>* table, unsigned index) {
    unsigned count = table->Count();
    if (index >= count) {
        table->SetCount(index + 1);
        MemZero(table->Ptr() + count, (size_t)(index + 1 - count) * sizeof(T));
    }
    return &(*table)[index];
}
void* CharCliContextCreate();
void CharCliContextReset();
void CharCliContextDestroy(void* value);
void CharCliCreateCharacter(AgentId agent, unsigned classId, unsigned reserved, AgentNotifyProc* callback,
                            void** object, float visibilityRadius[3], unsigned visibilityMask[3]);
// Frees the names the player, class and agent tables own, then the tables.
void CharCliTablesFree(CharCliContext* c);
// Row checks of server values: false after one Error line naming the operation.
bool CharCliCheckAgent(const char* operation, AgentId agent);
bool CharCliCheckPlayer(const char* operation, uint32_t playerId);
// Professions of the server's below CHAR_PROFESSIONS; else one Error line.
bool CharCliCheckProfessions(const char* operation, uint32_t primary, uint32_t secondary);
// A server's text that windows decode: empty or a coded string; else one Error line naming the operation.
bool CharCliCheckCoded(const char* operation, const char16_t* text);
// A coded string a window shows as it stands: the empty text is refused as well.
bool CharCliCheckShown(const char* operation, const char16_t* text);
// A server's file id of a picture or model: 0 (none) or an archive file id; else one Error line.
bool CharCliCheckFile(const char* operation, uint32_t fileId);
// The attribute states and skill bars own lists of their own: these free them with the states.
void CharCliAttribStatesFree(CharCliContext* c);
void CharCliHotKeyStatesFree(CharCliContext* c);
// The tables of statistics, quests, map, buffs, heroes, pets and scores: what the session reset frees.
void CharCliTitlesFree(CharCliContext* c);
void CharCliTitleTracksFree(CharCliContext* c); // survive the session reset
void CharCliQuestsFree(CharCliContext* c);
void CharCliMissionEntriesFree(CharCliContext* c);
void CharCliMapMarkersFree(CharCliContext* c);
void CharCliBuffsFree(CharCliContext* c);
void CharCliPetsFree(CharCliContext* c);
void CharCliScoresFree(CharCliContext* c);
void CharCliObserverReset(CharCliContext* c);
void CharCliBundleTextsFree(CharCliContext* c);
// The agent left: its buffs, hero entry and pet go.
void CharCliBuffRemoveAgent(AgentId agent);
void CharCliHeroRemoveAgent(AgentId agent);
void CharCliPetRemoveAgent(AgentId agent);
// The agent event of a hero's new level.
void CharCliHeroOnLevel(AgentId agent, uint32_t level);
// Grows the agent tables to the agent with zeroed entries.
CharAgentEntry* CharCliAgentEntry(AgentId agent);
CharAgentPools* CharCliAgentPools(AgentId agent);

// The game-state modules' rows of the game channel, in registration order (CharMsgTable.cpp, generated); items and
// trade keep rows of their own.
struct MsgSendEntry;
struct MsgHandlerEntry;
struct CharMsgModule {
    const char* name;
    const MsgSendEntry* send;
    unsigned sendCount;
    const MsgHandlerEntry* handlers;
    unsigned handlerCount;
};
constexpr unsigned CHAR_MSG_MODULES = 5;
extern const CharMsgModule g_charMsgModules[CHAR_MSG_MODULES];
// Drops the record while no game connection is up.
void CharMsgSendRecord(const void* record, unsigned bytes);
