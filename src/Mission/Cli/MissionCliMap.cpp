// The mission client's context and the accessors of the current map, the character and the account.
#include <new>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"

namespace {

// Creates and destroys the mission client's context and answers questions about the current map,
// character and account from it. MissionCliRegisterContext hands the two callbacks to the property
// slot, and MissionCliContextGet fetches the context from that slot for the accessors. The clients
// interface must be set before a context is created. It and the languages are kept outside the
// context and so outlast it. Facts about the mission come from the constant table through
// CurrentMission, and the accessors answer 0 or false while no valid mission is set.
IMissionCliClients* s_clients;
// Indexed by the audio argument: false picks entry 0, true entry 1.
uint32_t s_languages[2]; // text, audio

void* ContextCreate() {
    ASSERT(s_clients);
    // Built in zeroed memory by placement new, which is why ContextDestroy calls the destructor
    // itself and then frees the block.
    MissionCliContext* c = new (ALLOCZERO(sizeof(MissionCliContext))) MissionCliContext();
    c->labelText.SetGrowthStep(128);
    c->district = -1;
    c->districtRegion = 18;
    // MISSIONS is one past the last map, so MissionCliGetMissionData returns null until a map is
    // stored.
    c->missionId = c->ownMissionId = MISSIONS;
    c->mapKind = c->ownMapKind = MISSION_MAPS;
    MissionCliFeatsInit(c);
    MissionCliTournamentsInit(c);
    MissionCliTeamsInit(c);
    // Zero would be a real value in these fields: phase 0 would be open for data and a type 0
    // manifest would look pending.
    c->manifest.phase = MANIFEST_PHASE_NONE;
    c->manifest.pendingType = MANIFEST_TYPES;
    c->manifest.pendingMap = MISSIONS;
    // Changed but not loaded: CacheSave does nothing in this state, so a new context cannot
    // overwrite the file before reading it.
    c->manifestCache.flags = MANIFEST_CACHE_CHANGED;
    return c;
}

// The parts that ContextCreate set up are released while the context is still whole; the
// destructor and the memory come last.
void ContextDestroy(void* context) {
    MissionCliContext* c = (MissionCliContext*)context;
    MissionCliClockFree(c);
    MissionCliFeatsFree(c);
    MissionCliTournamentsReset(c, true);
    MissionCliTeamsReset(c);
    c->~MissionCliContext();
    MemFree(c);
}

// Null as long as no valid mission is set, so each caller has to test it.
const MissionClientData* CurrentMission() {
    return MissionCliGetMissionData(MissionCliContextGet()->missionId);
}

} // namespace

const MissionClientData* MissionCliGetMissionData(uint32_t map) {
    return map < MISSIONS ? ConstMissionGetClientData(map) : nullptr;
}

// The accessors below use the result without a test and may be called only while the context
// exists.
MissionCliContext* MissionCliContextGet() {
    return (MissionCliContext*)PropGet(PROP_SLOT_MISSION);
}

void MissionCliSetClients(IMissionCliClients* clients) {
    s_clients = clients;
}

IMissionCliClients* MissionCliClients() {
    return s_clients;
}

uint32_t MissionCliLanguage(bool audio) {
    return s_languages[audio];
}

void MissionCliKeepLanguage(bool audio, uint32_t language) {
    s_languages[audio] = language;
}

void MissionCliRegisterContext() {
    PropRegisterCreate(PROP_SLOT_MISSION, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_MISSION, ContextDestroy);
}

unsigned MissionCliGetMap() {
    return MissionCliContextGet()->mapKind;
}
uint32_t MissionCliGetMissionId() {
    return MissionCliContextGet()->missionId;
}
uint32_t MissionCliGetOwnMissionId() {
    return MissionCliContextGet()->ownMissionId;
}
unsigned MissionCliGetOwnMap() {
    return MissionCliContextGet()->ownMapKind;
}
int32_t MissionCliGetDistrict() {
    return MissionCliContextGet()->district;
}
uint32_t MissionCliGetDistrictRegion() {
    return MissionCliContextGet()->districtRegion;
}
uint32_t MissionCliGetMissionFlags() {
    const MissionClientData* data = CurrentMission();
    return data ? data->flags : 0;
}
// A 0 is ambiguous: it stands for no mission, and it is also a mission type with rows of its own
// in the game type table.
uint32_t MissionCliGetMissionType() {
    const MissionClientData* data = CurrentMission();
    return data ? data->type : 0;
}
uint32_t MissionCliGetWorld() {
    const MissionClientData* data = CurrentMission();
    return data ? data->world : 0;
}
bool MissionCliIsChapter5Map() {
    const MissionClientData* data = CurrentMission();
    return data && data->chapter == 5;
}
// The account's home territory picks the alternate entries of skill texts and effects.
bool MissionCliUseAltContent() {
    unsigned territory = NetGameClientGetHomeTerritory();
    return territory == 5 || territory == 6;
}
// Mission type 4 or territory -2 decides alone, whatever the map kind. The 0x40000 flag and type 6
// count only on a game map.
bool MissionCliGetChatTextFlag() {
    const uint32_t type = MissionCliGetMissionType();
    if (type == 4 || (int)NetGameClientGetTerritory() == -2) return true;
    return MissionCliContextGet()->mapKind == MISSION_MAP_GAME &&
           ((MissionCliGetMissionFlags() & 0x40000) || type == 6);
}
bool MissionCliIsPvpMap() {
    return MissionCliContextGet()->gameFlags & MISSION_GAME_FLAG_PVP;
}
uint32_t MissionCliGetPlayerId() {
    return MissionCliContextGet()->playerId;
}
bool MissionCliIsConnected() {
    return MissionCliContextGet()->playerFlags & PLAYER_FLAG_CONNECTED;
}
bool MissionCliGetPlayerFlag2() {
    return MissionCliContextGet()->playerFlags & 0x4;
}
bool MissionCliIsGameMaster() {
    return MissionCliContextGet()->playerFlags & PLAYER_FLAG_GAME_MASTER;
}
bool MissionCliIsObserver() {
    return MissionCliContextGet()->playerFlags & PLAYER_FLAG_OBSERVER;
}
uint32_t MissionCliGetGameFlags() {
    return MissionCliContextGet()->gameFlags;
}

// Codes 0 to 10 index the table, with longName picking the column: code 9 gives 44179, or 57805
// for the long name. Code 17 has its own pair outside the table, and other codes share text 100298
// for both forms.
static uint32_t RegionText(uint32_t code, bool longName) {
    static const uint32_t names[11][2] = {{2563, 57796},  {2564, 57797},  {2565, 57798}, {2566, 57799},
                                          {2567, 57800},  {2568, 57801},  {2569, 57802}, {2570, 57803},
                                          {57795, 57804}, {44179, 57805}, {58781, 58782}};
    if (code < arrsize(names)) return names[code][longName];
    return code == 17 ? (longName ? 57806 : 2572) : 100298;
}
uint32_t MissionCliGetRegionName(uint32_t code) {
    return RegionText(code, false);
}
uint32_t MissionCliGetRegionLongName(uint32_t code) {
    return RegionText(code, true);
}

// A negative offset turns into a huge unsigned number, and the wraparound of the sum then
// subtracts it: -10 yields a time 10 ticks earlier.
uint64_t MissionCliGetServerTime() {
    return TimeGetFileTime() + (uint64_t)MissionCliContextGet()->serverTimeOffset;
}
uint32_t MissionCliGetSummaryValue() {
    return MissionCliContextGet()->summaryValue;
}

// Takes the first 16 bytes of the record, so it must hold at least that many.
void MissionCliSetCharacter(const uint8_t* record) {
    MemCopy(MissionCliContextGet()->characterId, record, 16);
}
const uint8_t* MissionCliGetCharacterId() {
    return MissionCliContextGet()->characterId;
}
void MissionCliSetCharacterName(const char16_t* name) {
    StrCopy(MissionCliContextGet()->characterName, name, 20);
}
// Points into the context: the text changes with the next name stored and is gone with the
// context.
const char16_t* MissionCliGetCharacterName() {
    return MissionCliContextGet()->characterName;
}
void MissionCliSetAccountEmail(const char16_t* text) {
    StrCopy(MissionCliContextGet()->accountEmail, text, 64);
}
const char16_t* MissionCliGetAccountEmail() {
    return MissionCliContextGet()->accountEmail;
}
