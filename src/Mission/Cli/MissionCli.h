// The mission client: which map the player is on, the hand-over from the authentication server to a game server,
// entering and leaving maps, and the reconnect record. UI thread only; the state lives in PROP_SLOT_MISSION.
#pragma once
#include <cstdint>

#include "Const/ConstMission.h"

template <typename T> class TArray;
struct GuildCape;
struct IoAddress;

enum : unsigned {
    MISSION_MAP_OUTPOST = 0,
    MISSION_MAP_GAME = 1,
    MISSION_MAPS = 2,
};
constexpr unsigned MISSION_RECONNECT_FILE_ID = 11;
constexpr unsigned MISSION_RECONNECT_BYTES = 73;

enum : uint32_t {
    MISSION_GAME_FLAG_PVP = 0x1,
    MISSION_GAME_FLAG_CONNECT_CANCELLED = 0x2,
    MISSION_GAME_FLAG_REQUEST_CANCELLED = 0x4,
    MISSION_GAME_FLAG_RECONNECT_TIMER = 0x8,
    MISSION_GAME_FLAG_TRANSFER_QUEUED = 0x10,
    MISSION_GAME_FLAG_CONNECTING = 0x20,
    MISSION_GAME_FLAG_CONNECT_DONE = 0x40,
    MISSION_GAME_FLAG_MAP_INFO = 0x80,
    MISSION_GAME_FLAG_REQUESTING = 0x200,
};
enum : uint32_t {
    PLAYER_FLAG_CONNECTED = 0x2,
    PLAYER_FLAG_GAME_MASTER = 0x8,
    PLAYER_FLAG_OBSERVER = 0x10,
};

// What the mission client asks of the modules above the game state: their part of the reset that leaving a game
// runs, and the game's music.
class IMissionCliClients {
public:
    virtual void ResetCinematic() = 0;
    virtual void ResetComm() = 0;
    virtual void ResetChar() = 0;
    virtual void SetMusicState(uint32_t value) = 0; // values below 23 set the game's music state
protected:
    ~IMissionCliClients() = default;
};
// Start-up, before the first mission context: the modules above.
void MissionCliSetClients(IMissionCliClients* clients);
void MissionCliRegisterContext();
// Start-up, before the first game connection: the mission rows of the game channel.
struct MsgRows;
const MsgRows* MissionCliMsgRows();
void MissionCliStart();
void MissionCliStop();

unsigned MissionCliGetMap();
uint32_t MissionCliGetMissionId();
uint32_t MissionCliGetOwnMissionId();
unsigned MissionCliGetOwnMap();
int32_t MissionCliGetDistrict();
uint32_t MissionCliGetDistrictRegion();
uint32_t MissionCliGetMissionFlags();
uint32_t MissionCliGetMissionType();
uint32_t MissionCliGetWorld();
bool MissionCliIsChapter5Map();
bool MissionCliIsPvpMap();
bool MissionCliUseAltContent();
// What the chat's text check is given: mission type 4, territory -2, or a game map of mission type 6 or with
// mission flag 0x40000.
bool MissionCliGetChatTextFlag();
uint32_t MissionCliGetPlayerId();
bool MissionCliIsConnected();
// Also called MissionCliPlayerFlag2.
bool MissionCliGetPlayerFlag2();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
uint32_t MissionCliGetRegionName(uint32_t code);
uint32_t MissionCliGetRegionLongName(uint32_t code);
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetSummaryValue();
uint32_t MissionCliGetGameFlags();
// Also called MissionCliGetClockMs.
bool MissionCliGetClock(uint32_t* outMs);

// Also called MissionCliSetCharacterId.
void MissionCliSetCharacter(const uint8_t* record);
const uint8_t* MissionCliGetCharacterId();
void MissionCliSetCharacterName(const char16_t* name);
const char16_t* MissionCliGetCharacterName();
void MissionCliSetAccountEmail(const char16_t* text);
const char16_t* MissionCliGetAccountEmail();

void MissionCliRequestDefaultMap(unsigned flag);
void MissionCliRequestGame(uint32_t gameType, const uint8_t key[16]);
// The payload of UI_MSG_MAP_LOAD_PROGRESS, broadcast when the game server names the map to load: the screen that
// loads it sets *started; else the failure is logged and the server hears that the load failed.
struct MissionCliMapLoad {
    const char16_t* path;
    uint32_t missionId, mapKind, x, y; // x and y: the landing's coordinates as float bits
    float angle;                       // radians
    uint32_t connectFlags;             // bit 0: the map starts with a cinematic
    uint32_t* started;
};
void MissionCliRedirectMission(uint32_t gameType, uint32_t map, int32_t territory, uint32_t district,
                               int32_t districtRegion);
// Also called MissionCliRetryRequest.
void MissionCliRetryGameRequest();
// Also called MissionCliIsRequestPending.
bool MissionCliIsGameRequestPending();
// Also called MissionCliCancelConnect.
void MissionCliCancelGameConnect();
void MissionCliCancelGameRequest();

void MissionCliConnectGame(uint32_t server, uint32_t map, uint32_t instanceFlag, const uint8_t key[24],
                           uint32_t connectValue, uint32_t lastValue, uint32_t showFlag);
void MissionCliGetConnectKey(uint8_t out[24]);
// The game server's address, which the connect key begins with: family 0 until a game connection was asked for.
void MissionCliGetServerAddr(IoAddress* out);
bool MissionCliReconnect();
// Also called MissionCliHasReconnect.
bool MissionCliHasReconnectRecord(const uint8_t characterId[16]);
void MissionCliGetReconnectKey(uint8_t out[24]);
void MissionCliDeleteReconnectRecord();

// The text and audio languages the interface chose (0 until it chooses): a game is entered with them, and a change
// reaches the game server at once. Languages past 10 are ignored.
void MissionCliSetLanguage(unsigned lang);
void MissionCliSetAudioLanguage(unsigned lang);
void MissionCliSendCharCreateName(const char16_t* name, const uint8_t value[8]);
// The payload of UI_MSG_CHAR_CREATE_OPTIONS: the server created the character (message 391). The summary may hold
// up to 1024 bytes.
struct MissionCliCharCreated {
    uint8_t characterId[16];
    const char16_t* name; // at most 19 units and a terminator
    uint32_t startMap;
    uint32_t summaryBytes;
    const uint8_t* summary;
};

// Game types of the authentication server's game requests; GAME_TYPES when the map's mission has none.
constexpr uint32_t GAME_TYPES = 17;
uint32_t MissionCliGetGameType(uint32_t map, uint32_t flag);

// Feats: text entries of the feat board, fetched in batches. Pointers stay valid until the next batch.
struct MissionCliFeatEntry {
    uint32_t featId, value, subId, index, number;
    const char16_t* text;
    uint32_t paramCount; // at most 8
    const char16_t* params[8];
    char16_t* block; // owns the texts
};
// Also called MissionCliFeatGetEntry.
const MissionCliFeatEntry* MissionCliGetFeat(uint32_t featId, uint32_t subId, uint32_t index);
// Also called MissionCliFeatRequest.
void MissionCliRequestFeat(uint32_t featId, uint32_t subId);

// Progress bars of the mission progress frame; ids below 32.
struct MissionCliProgress {
    uint32_t id;
    const char16_t* caption; // null: none
    const char16_t* caption2;
    int32_t value;
    float rate, fraction;
    uint32_t wordA, wordB;
};
bool MissionCliGetProgress(uint32_t id, MissionCliProgress* out);
void MissionCliUpdate(float seconds); // every frame: the bars advance at their rates

// The server's named feature values.
bool MissionCliGetFeatureValue(const char16_t* name, bool defaultValue);
int32_t MissionCliGetFeatureInt(const char16_t* name, int32_t defaultValue);

// A character's summary for the selection screen; the blob holds it in at most 64 bytes.
constexpr unsigned MISSION_SUMMARY_ENTRIES = 5;
struct MissionCliCharSummary {
    uint32_t v0, v1, v2, v3, v4, v5;
    uint32_t count;
    uint32_t compositeIds[MISSION_SUMMARY_ENTRIES];
    uint32_t colors[MISSION_SUMMARY_ENTRIES];
    uint32_t values[MISSION_SUMMARY_ENTRIES];
    uint32_t v22, v23, v24, v25, v26, v27;
};
static_assert(sizeof(MissionCliCharSummary) == 28 * sizeof(uint32_t));
void MissionCliCharSummaryPack(const MissionCliCharSummary& summary, TArray<uint8_t>* outBytes);
// outConverted (may be null): 1 when the blob was of version 3.
bool MissionCliCharSummaryUnpack(unsigned bytes, const uint8_t* data, MissionCliCharSummary* outSummary,
                                 uint32_t* outConverted);

// Observable games: running games a player may watch.
struct MissionCliObservedTeam {
    uint32_t colour; // 0: none
    uint32_t flag0;
    uint32_t capeFlag; // the cape is valid and shown
    uint32_t cape[7];
    const char16_t* name;
};
struct MissionCliObservedGame {
    uint32_t gameKey;
    uint32_t map;
    uint32_t minutes; // how long the game has run at receipt
    uint32_t valueC, valueD, valueE;
    uint32_t teamCount; // at most 2
    MissionCliObservedTeam teams[2];
};
void MissionCliRequestObservedGames();
// Also called MissionCliGetObserveGameCount.
unsigned MissionCliGetObservedGameCount();
// Also called MissionCliGetObserveGame.
const MissionCliObservedGame* MissionCliGetObservedGame(unsigned index);
// Also called MissionCliFindObserveGame.
const MissionCliObservedGame* MissionCliFindObservedGame(uint32_t gameKey);
void MissionCliObserveGame(uint32_t gameKey);

// Tournaments, their groups of games and the player's registrations.
struct MissionCliTournament {
    uint32_t tournamentId;
    uint32_t type; // 0 or 1
    uint32_t nameText;
    uint32_t field4, field6, field7;
    uint32_t startTime; // server seconds
    uint32_t bytes[5];  // fields 9-13
    uint32_t words[5];  // fields 14-18
    uint32_t field19, field21, field20, field22;
    uint32_t state;      // 1, 2 or 3
    int32_t localOffset; // local seconds minus server seconds at receipt
};
struct MissionCliTournamentGame {
    uint32_t value1;
    char16_t name[32];
    char16_t tag[6];
    int32_t value4; // 0xffff: -1
    uint32_t values5to8[4];
    uint32_t value10, value9;
    uint32_t values11to14[4];
    uint32_t value16, value15;
    uint32_t values17to19[3];
    uint32_t sequence; // 1-based position in its group
    uint32_t value20;
};
const MissionCliTournament* MissionCliGetTournament(uint32_t index);
const MissionCliTournament* MissionCliNextTournament(uint32_t* iter);
// Also called MissionCliTournGetCount.
unsigned MissionCliGetTournamentCount();
const MissionCliTournamentGame* MissionCliGetTournamentGame(uint32_t index, uint32_t group, unsigned n);
unsigned MissionCliGetTournamentGameCount(uint32_t index, uint32_t group);
uint32_t MissionCliGetTournamentRegistration(uint32_t key);
// 0 when the request went out; else the ms since the last one (or non-zero for an unknown tournament).
uint32_t MissionCliRequestTournamentGroup(uint32_t index, uint32_t group);
void MissionCliUpdateTournamentNotice();

// Teams of a game map: parties keyed by party id and by the token agents and gadgets name them by. The queries of a
// party's team are for game maps only.
constexpr uint32_t MISSION_TEAM_TERRITORY_NONE = 7;
enum : uint32_t {
    TEAM_PARTY_FLAG_ACCOUNT = 0x1,
    TEAM_PARTY_FLAG_GUILD = 0x2,
    TEAM_PARTY_FLAG_CAPE = 0x4,
};
// Also called MissionCliGetPartyName.
const char16_t* MissionCliGetPartyTeamName(uint32_t partyId); // a coded text
uint32_t MissionCliGetPartyTeamColor(uint32_t partyId);       // 0: none
// Also called MissionCliGetPartyRank.
uint32_t MissionCliGetPartyTeamRank(uint32_t partyId);
// Also called MissionCliGetPartyRating.
uint32_t MissionCliGetPartyTeamRating(uint32_t partyId);
const GuildCape* MissionCliGetPartyTeamCape(uint32_t partyId);
uint32_t MissionCliGetPartyTeamTerritory(uint32_t partyId);
unsigned MissionCliGetTeamCount();
uint32_t MissionCliGetTeamPartyId(uint32_t token, unsigned n); // the n-th team of the token; 0: none
// Also called MissionCliEnumTeamTokens.
void MissionCliGetTeamTokens(TArray<uint32_t>* tokens);
bool MissionCliValidateTeam(uint32_t token);
void MissionCliShowTeamEvent(uint32_t kind, uint32_t token);
// The score's timer in ms: elapsed, or left of its goal; 0 without a timer.
uint32_t MissionCliGetScoreTime(uint32_t index);
