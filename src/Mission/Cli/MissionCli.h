// The mission client: which map the player is on, the hand-over from the authentication server to a game server,
// entering and leaving maps, and the reconnect record. UI thread only; the state lives in PROP_SLOT_MISSION.
#pragma once
#include <cstdint>

#include "Const/ConstMission.h"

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

void MissionCliRegisterContext();
void MissionCliMsgRegister();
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
uint32_t MissionCliGetPlayerId();
bool MissionCliIsConnected();
bool MissionCliGetPlayerFlag2();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
uint32_t MissionCliGetRegionName(uint32_t code);
uint32_t MissionCliGetRegionLongName(uint32_t code);
uint64_t MissionCliGetServerTime();
uint32_t MissionCliGetSummaryValue();
uint32_t MissionCliGetGameFlags();
bool MissionCliGetClock(uint32_t* outMs);

void MissionCliSetCharacter(const uint8_t* record);
const uint8_t* MissionCliGetCharacterId();
void MissionCliSetCharacterName(const char16_t* name);
const char16_t* MissionCliGetCharacterName();
void MissionCliSetAccountEmail(const char16_t* text);
const char16_t* MissionCliGetAccountEmail();

void MissionCliRequestDefaultMap(unsigned flag);
void MissionCliRequestGame(uint32_t gameType, const uint8_t key[16]);
void MissionCliRedirectMission(uint32_t gameType, uint32_t map, int32_t territory, uint32_t district,
                               int32_t districtRegion);
void MissionCliRetryGameRequest();
bool MissionCliIsGameRequestPending();
void MissionCliCancelGameConnect();
void MissionCliCancelGameRequest();

void MissionCliConnectGame(uint32_t server, uint32_t map, uint32_t instanceFlag, const uint8_t key[24],
                           uint32_t connectValue, uint32_t lastValue, uint32_t showFlag);
void MissionCliGetConnectKey(uint8_t out[24]);
bool MissionCliReconnect();
bool MissionCliHasReconnectRecord(const uint8_t characterId[16]);
void MissionCliGetReconnectKey(uint8_t out[24]);
void MissionCliDeleteReconnectRecord();

void MissionCliSetLanguage(unsigned lang);
void MissionCliSetAudioLanguage(unsigned lang);
void MissionCliSendCharCreateName(const char16_t* name, const uint8_t value[8]);
