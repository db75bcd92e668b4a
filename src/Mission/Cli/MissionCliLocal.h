// The mission client's context and what its files share.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"

struct MissionCliConnection {
    uint32_t server, map, instanceFlag;
    uint8_t key[24];
    uint32_t connectValue, guildValue, lastValue;
};

struct MissionCliRequest {
    uint32_t kind; // 1 default map, 2 game with key, 3 redirect
    uint32_t gameType, map;
    uint8_t key[16];
    int32_t territory;
    uint32_t district;
    int32_t districtRegion;
    uint32_t defaultMapFlag;
};

struct MissionCliClock {
    uint32_t limit; // 0: counts up
    uint32_t time;  // running: the tick of zero elapsed time; stopped: the elapsed ms
    uint32_t flags; // bits 0 and 1: display flags; MISSION_CLOCK_RUNNING
    char16_t* text;
};
constexpr uint32_t MISSION_CLOCK_RUNNING = 0x4;

struct MissionCliFeatGroup {
    uint32_t key; // (feat id << 16) | sub id
    uint32_t featId, subId;
    TArray<MissionCliFeatEntry*> entries; // by entry index; gaps null
    uint32_t fetchTime;                   // tick of the last completed batch, 0: never
    uint32_t complete;
    THashLink<MissionCliFeatGroup> link;
};

struct MissionCliProgressEntry {
    int32_t value;
    uint32_t wordA, wordB;
    char16_t* caption;
    char16_t* caption2;
    uint32_t id;
    float rate, fraction;
    TLink<MissionCliProgressEntry> link;
};
constexpr unsigned MISSION_PROGRESS_IDS = 32;

constexpr unsigned MISSION_SETTING_NAME_BYTES = 128;
constexpr unsigned MISSION_SETTING_TEXT_CHARS = 256;
struct MissionCliSetting {
    THashLink<MissionCliSetting> link;
    char name[MISSION_SETTING_NAME_BYTES];
    int32_t value;
    char16_t text[MISSION_SETTING_TEXT_CHARS]; // text settings only
};
using MissionCliSettingTable = THashTableDeclare<MissionCliSetting, &MissionCliSetting::link>;

constexpr uint32_t MANIFEST_PHASE_NONE = 2;
constexpr uint32_t MANIFEST_TYPES = 4;
constexpr unsigned MISSION_MASK_BYTES = 112;
enum : uint32_t {
    MANIFEST_CACHE_CHANGED = 0x2,
    MANIFEST_CACHE_LOADED = 0x4,
};
struct MissionCliManifestCache {
    uint32_t versions[MISSIONS];
    uint32_t flags;
    uint64_t time; // file time of the save
    uint8_t mask[MISSION_MASK_BYTES];
};
struct MissionCliManifestState {
    TArray<uint8_t> phaseData[2];
    uint32_t phase;
    uint32_t pendingType, pendingMap, pendingVersion;
    TArray<uint32_t> checkQueue;   // maps whose versions differ, each once
    TArray<uint32_t> skillFiles;   // reported to the game screen
    TArray<uint32_t> skillFileSet; // sorted
};

struct MissionCliObservedNode {
    uint32_t hashKey;
    MissionCliObservedGame game;
    TArray<char16_t> names;
    THashLink<MissionCliObservedNode> link;
};

struct MissionCliTournamentGroup {
    uint32_t requestTime; // tick of the last request or update, 0: never
    uint32_t value;
    TArray<MissionCliTournamentGame> games;
};
struct MissionCliTournamentRecord {
    MissionCliTournament t;
    TArray<MissionCliTournamentGroup*> groups; // by group; gaps null
};
struct MissionCliTournamentTable {
    TArray<MissionCliTournamentRecord*> slots; // by tournament index
    unsigned count;
};
struct MissionCliRegistration {
    uint32_t key, kind, value;
    char16_t name[32];
};

struct MissionCliTeamAccount {
    uint32_t rank, rating;
    char16_t name[20];
};
struct MissionCliTeamGuild {
    uint32_t rank, rating;
    GuildCape cape;
    char16_t name[32];
    char16_t tag[5];
};
struct MissionCliTeamParty {
    uint32_t token; // first: the token index finds it
    uint32_t partyId;
    uint32_t flags; // TEAM_PARTY_FLAG_*
    uint32_t colour;
    uint32_t territory;
    char16_t name[20];
    MissionCliTeamAccount* accountInfo;
    MissionCliTeamGuild* guildInfo;
    THashLink<MissionCliTeamParty> link;
};
struct MissionCliScore {
    uint32_t flags; // 0x2: has a timer; 0x8: the timer runs
    uint32_t goal;  // ms; 0: the timer counts up
    char16_t* text1;
    uint32_t value1;
    char16_t* text2;
    uint32_t value2, value3, value4;
    uint32_t timer; // running: the tick of zero elapsed time; stopped: the elapsed ms
};

struct MissionCliContext {
    uint8_t characterId[16];
    char16_t characterName[20];
    MissionCliClock* clock;
    uint32_t labelValue;
    uint32_t gameFlags;
    MissionCliConnection connection;
    MissionCliConnection queued;
    MissionCliRequest request;
    int32_t district;
    uint32_t districtRegion, missionId, ownMissionId, mapKind, ownMapKind;
    TArray<char16_t> labelText; // messages 430 collect here for the next 377 or 378, at most MISSION_LABEL_LIMIT
    uint32_t playerFlags;
    uint32_t playerId;
    int64_t serverTimeOffset; // 100-ns units
    uint32_t summaryValue;
    char16_t accountEmail[64];
    uint32_t refusedMsgs; // 1: message 408, 2: message 419, MISSION_REFUSED_TEAM << 0-2: 427-429; each logged once
    THashTableDeclare<MissionCliFeatGroup, &MissionCliFeatGroup::link> feats;
    MissionCliProgressEntry* progress[MISSION_PROGRESS_IDS];
    TListDeclare<MissionCliProgressEntry, &MissionCliProgressEntry::link> progressList;
    MissionCliSettingTable settingInts, featureValues, settingTexts;
    MissionCliManifestState manifest;
    MissionCliManifestCache manifestCache;
    // Observable games: the committed list, its index by key, and those sent since the last commit.
    TArray<MissionCliObservedNode*> observed;
    THashTableDeclare<MissionCliObservedNode, &MissionCliObservedNode::link> observeTable;
    TArray<MissionCliObservedNode*> observedPending;
    uint32_t observeRequestTime;
    MissionCliTournamentTable tournamentTables[2];
    uint32_t currentTable, batchTable; // equal while no batch is open
    uint32_t noticeShown;
    TArray<MissionCliRegistration> registrations;
    TArray<MissionCliTournamentGame> pendingGames;
    uint32_t teamCount;
    TArray<MissionCliTeamParty*> teamsByParty; // owns the records
    THashTableDeclare<MissionCliTeamParty, &MissionCliTeamParty::link> teamsByToken;
    TArray<MissionCliScore*> scores; // by score index
};
constexpr uint32_t MISSION_REFUSED_TEAM = 0x4;
constexpr uint32_t MISSION_REFUSED_LABEL = 0x20; // message 430 past the label's cap
constexpr unsigned MISSION_LABEL_LIMIT = 1u << 16;

struct MsgSendEntry;
struct MsgHandlerEntry;

MissionCliContext* MissionCliContextGet();
const MissionClientData* MissionCliGetMissionData(uint32_t map); // null for maps outside the table
void MissionCliOnNetEvent(const struct EventHdr* hdr, const void* payload);
void MissionCliResetGame();
void MissionCliClockFree(MissionCliContext* c);
// A server's text that windows decode, as it came when empty or a coded string; else the empty text, after an Error
// line naming the message.
const char16_t* MissionCliCodedText(uint32_t msgId, const char16_t* text);
void MissionCliClockMsg(const uint32_t* record);
void MissionCliEnterGameStep();
void MissionCliWriteReconnectRecord();
void MissionCliMapInfo(uint32_t playerId, uint32_t missionId, uint32_t mapKind, int32_t district,
                       uint32_t districtRegion, bool observing);
void MissionCliBeginMapLoad(uint32_t mapFileId, uint32_t x, uint32_t y, uint32_t facing, uint32_t value,
                            bool answerClientId);
void MissionCliMapReady();
void MissionCliMapEntered(uint32_t serverFlags);
void MissionCliTransfer(const uint8_t key[24], uint32_t server, int32_t territory, uint32_t map, uint32_t instanceFlag,
                        uint32_t connectValue);
void MissionCliSetServerTime(const uint8_t serverTime[8]);
void MissionCliSendWords(std::initializer_list<uint32_t> words);

void MissionCliShowLabel(const char16_t* text, const char16_t* second, uint32_t color);
void MissionCliTeamsInit(MissionCliContext* c);
void MissionCliTeamsReset(MissionCliContext* c);
void MissionCliTeamMsg(const uint32_t* record);
void MissionCliTournamentsInit(MissionCliContext* c);
// The game-left reset keeps the tournament tables; the context's end frees them too.
void MissionCliTournamentsReset(MissionCliContext* c, bool tables);
void MissionCliTournamentMsg(const uint32_t* record);
MissionCliTournamentGroup* MissionCliGetTournamentGroup(uint32_t index, uint32_t group);
inline uint32_t MissionCliFeatKey(uint32_t featId, uint32_t subId) {
    return featId << 16 | subId;
}
void MissionCliFeatsInit(MissionCliContext* c);
void MissionCliFeatsReset(MissionCliContext* c);
void MissionCliFeatsFree(MissionCliContext* c);
void MissionCliFeatMsg(const uint32_t* record);
void MissionCliManifestMsg(const uint32_t* record);
void MissionCliManifestContinue();
void MissionCliManifestReset();
void MissionCliManifestInvalidate();
void MissionCliManifestFillSkillFiles();
void MissionCliErrorRedirect(uint32_t map);
// Phase-0 and phase-1 id lists; false when the list ends before its first id or inside a step, or names id 0 or an
// id past 2^32.
bool MissionCliDecodeIdList(const uint8_t* data, unsigned bytes, TArray<uint32_t>* ids);

IMissionCliClients* MissionCliClients();
void MissionCliGameLeftReset();
uint32_t MissionCliLanguage(bool audio);
void MissionCliKeepLanguage(bool audio, uint32_t language);
