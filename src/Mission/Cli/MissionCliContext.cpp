// The mission client's context, its accessors, the game-server request and connection flow and the reconnect
// record.
#include <bit>
#include <cmath>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstMission.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

namespace {

// Stored in byte 0 of the reconnect record. ReadReconnectRecord rejects a record with another
// value, so it has to change whenever the byte layout does.
constexpr uint8_t RECONNECT_VERSION = 1;
// The limit is inclusive: a record written at minute 100 still counts at minute 110 and is refused
// at 111.
constexpr unsigned RECONNECT_MAX_MINUTES = 10;
// Much shorter than RECONNECT_MAX_MINUTES, so the record is renewed long before it would expire
// during play.
constexpr float RECONNECT_TIMER_SECONDS = 60.0f;
// The unsigned suffixes matter: the product, 4261478400, fits 32 unsigned bits but not a signed
// int.
constexpr uint32_t MAP_FILE_ID_MAX = 0xFF00u * 0xFF00u; // the highest id a file path can name
constexpr float START_POINT_LIMIT = 16777216.0f;

// The words live only until the call returns, so a handler that needs them later has to copy them.
// An empty list is sent as a null pointer.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// The address occupies the first bytes of the key. It is copied rather than cast because a byte
// array need not have the alignment of an IoAddress.
IoAddress KeyAddress(const uint8_t key[24]) {
    IoAddress address;
    MemCopy(&address, key, sizeof address);
    return address;
}

// The request records start over for each request.
MissionCliRequest& NewRequest(uint32_t kind) {
    // Marks a request as pending and clears the record, so no field of an earlier request kind
    // survives. A pointer into c->request must not be used as a source after this call, because
    // its bytes are already zero.
    MissionCliContext* c = MissionCliContextGet();
    c->gameFlags |= MISSION_GAME_FLAG_REQUESTING;
    MemZero(&c->request, sizeof c->request);
    c->request.kind = kind;
    return c->request;
}

void RedirectMission(uint32_t gameType, uint32_t map, int32_t territory, uint32_t district, int32_t districtRegion) {
    // Only the low five bits are checked against GAME_TYPES; the full value is still passed on. A
    // refused type leaves the previous request record and the flags untouched.
    if ((gameType & 0x1F) >= GAME_TYPES) {
        LogMsgA(LOG_TYPE_ERROR, "RedirectMission: %d %08x", (int)map, gameType);
        return;
    }
    // The arguments are recorded before sending so that MissionCliRetryGameRequest can repeat the
    // redirect.
    MissionCliRequest& r = NewRequest(3);
    r.gameType = gameType;
    r.map = map;
    r.territory = territory;
    r.district = district;
    r.districtRegion = districtRegion;
    const uint8_t zeros[16] = {};
    NetGameClientGameRequest(gameType, map, district, (unsigned)territory, MissionCliContextGet()->characterName,
                             MissionCliContextGet()->characterId, zeros, (unsigned)districtRegion);
}

// Request reply: server, map, the connect key (the game server's address) and the last value.
void OnRequestReply(const NetGameRequestResult& reply) {
    MissionCliContext* c = MissionCliContextGet();
    // Cleared before the outcome is looked at, so success, failure and cancellation all end the
    // pending state. A redirect below sets the requesting flag again.
    c->gameFlags &= ~(MISSION_GAME_FLAG_REQUESTING | MISSION_GAME_FLAG_REQUEST_CANCELLED);
    uint8_t key[24];
    MemCopy(key, &reply.address, sizeof key);
    uint32_t server = reply.replyValues[0], map = reply.replyValues[1];
    switch (reply.error) {
    case 0: {
        // A map outside the table has no data and gets type 0, which yields an instanceFlag of 0.
        const MissionClientData* data = MissionCliGetMissionData(map);
        uint32_t type = data ? data->type : 0;
        // Types 2, 14 and 18 give 1, the others 0. The flag later decides whether
        // MissionCliWriteReconnectRecord keeps a record for this connection.
        uint32_t instanceFlag = type == 2 || type == 14 || type == 18;
        // defaultMapFlag can be nonzero only after a request of kind 1, because NewRequest zeroes
        // it for the others.
        MissionCliConnectGame(server, map, instanceFlag, key, reply.replyValue, c->request.defaultMapFlag, 1);
        return;
    }
    // A cancelled request ends without the UI_MSG_MAP_LOAD_END that other failures broadcast.
    case NET_ERROR_CANCELLED: return;
    case 20:
        // Falls back to a plain redirect once. That redirect is recorded as kind 3 with map 0, so
        // a second error 20 fails this test and is reported below instead of looping.
        if (c->request.kind == 2 || c->request.map) return RedirectMission(1, 0, -3, 0, -1);
        break;
    }
    // Word 0 is the error, words 1 to 6 are the 24 key bytes and word 7 is the reply value.
    uint32_t words[8] = {reply.error};
    MemCopy(words + 1, key, sizeof key);
    words[7] = reply.replyValue;
    FrameBroadcastMsg(UI_MSG_MAP_LOAD_END, words, nullptr);
}

void OnConnectReply(const NetGameConnectResult& reply) {
    MissionCliContext* c = MissionCliContextGet();
    // The connect attempt is over whatever its result, so both flags go before handlers of the
    // broadcast below can ask whether a request is pending.
    c->gameFlags &= ~(MISSION_GAME_FLAG_CONNECT_CANCELLED | MISSION_GAME_FLAG_CONNECTING);
    if (!reply.error) {
        // A second success while connected is outside the protocol: the client stays connected.
        if (c->playerFlags & PLAYER_FLAG_CONNECTED) LogMsgA(LOG_TYPE_ERROR, "Mission: connect reply while connected");
        c->playerFlags |= PLAYER_FLAG_CONNECTED;
        GuildCliForgetPlayerGuild();
        MissionCliManifestFillSkillFiles();
    }
    uint32_t words[8] = {reply.error};
    MemCopy(words + 1, &reply.address, sizeof reply.address);
    FrameBroadcastMsg(UI_MSG_MAP_LOAD_END, words, nullptr);
    // A transfer that arrived during the connect starts now, whether this connect succeeded or
    // failed. Returning here skips MissionCliEnterGameStep for the connection being replaced.
    if (c->gameFlags & MISSION_GAME_FLAG_TRANSFER_QUEUED) {
        c->gameFlags &= ~MISSION_GAME_FLAG_TRANSFER_QUEUED;
        // Copied because MissionCliConnectGame broadcasts before it reads the key through the
        // pointer, and a handler could change c->queued meanwhile.
        const MissionCliConnection q = c->queued;
        return MissionCliConnectGame(q.server, q.map, q.instanceFlag, q.key, q.connectValue, q.lastValue, 1);
    }
    // The map info flag may already be set or may come later. MissionCliEnterGameStep does nothing
    // until both are present.
    c->gameFlags |= MISSION_GAME_FLAG_CONNECT_DONE;
    MissionCliEnterGameStep();
}

void OnReconnectTimer(const EventHdr*, const void*);

void StopReconnectTimer(MissionCliContext* c) {
    // The flag records that a timer exists, so repeated calls are harmless. It must still be set
    // when this runs; a reset that zeroes gameFlags first would leave the timer going.
    if (!(c->gameFlags & MISSION_GAME_FLAG_RECONNECT_TIMER)) return;
    c->gameFlags &= ~MISSION_GAME_FLAG_RECONNECT_TIMER;
    EventTimerDestroy(OnReconnectTimer, 0);
}

// Refreshes the minute in the record, then arms the next timer itself.
// MISSION_GAME_FLAG_RECONNECT_TIMER stays set throughout, so StopReconnectTimer can end the chain
// at any point.
void OnReconnectTimer(const EventHdr*, const void*) {
    MissionCliWriteReconnectRecord();
    EventTimerCreate(RECONNECT_TIMER_SECONDS, OnReconnectTimer, 0);
}

void GameLeft(MissionCliContext* c) {
    // The connected flag makes the reset run once per connection, even when a close is followed by
    // MissionCliStop.
    if (!(c->playerFlags & PLAYER_FLAG_CONNECTED)) return;
    MissionCliGameLeftReset();
    c->playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

void OnClosed(uint32_t reason) {
    MissionCliContext* c = MissionCliContextGet();
    c->gameFlags |= MISSION_GAME_FLAG_CONNECT_DONE;
    // Losing the session during play rewrites the record, so the ten minutes count from the loss.
    // Any other ending deletes it. This has to come before StopReconnectTimer, which clears the
    // tested flag, and before GameLeft, whose reset clears the flags the writer reads.
    if (reason == NET_ERROR_SESSION_LOST && (c->gameFlags & MISSION_GAME_FLAG_RECONNECT_TIMER))
        MissionCliWriteReconnectRecord();
    else
        MissionCliDeleteReconnectRecord();
    StopReconnectTimer(c);
    // Sent before GameLeft, so handlers still find the state of the game that has just ended.
    Broadcast(UI_MSG_RETURN_TO_PREGAME, {reason});
    GameLeft(c);
}

// The valid record, or false.
bool ReadReconnectRecord(uint8_t record[MISSION_RECONNECT_BYTES]) {
    HFile file = FileOpenId(MISSION_RECONNECT_FILE_ID, FILE_OPEN_READ | FILE_OPEN_READONLY, nullptr);
    if (!file) return false;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The size must match exactly; a shorter or longer file is treated as no record.
    bool sized = data && bytes == MISSION_RECONNECT_BYTES;
    // Copied out while the file is locked, since the locked pointer is not to be used after
    // FileUnlock.
    if (sized) MemCopy(record, data, MISSION_RECONNECT_BYTES);
    if (data) FileUnlock(file, data);
    HandleClose(file);
    // A record from another build is refused as well as one with another layout version.
    if (!sized || record[0] != RECONNECT_VERSION || ReadLe32(record + 1) != BuildGetNumber()) return false;
    // The checksum covers bytes 0 to 68, that is everything before the checksum itself.
    if (ReadLe32(record + 69) != Crc32(0, record, 69)) return false;
    unsigned now = TimeGetMinutes(), written = ReadLe32(record + 65);
    // A record dated later than the present is refused, which happens when the clock was set back:
    // written at 100, read at 95.
    return now >= written && now - written <= RECONNECT_MAX_MINUTES;
}

} // namespace

void MissionCliStart() {
    EventRegister(EVENT_MSG, MissionCliOnNetEvent, 0);
}

void MissionCliStop() {
    // Unregistered first, so no network event is handled while the state is being torn down.
    EventUnregister(EVENT_MSG, MissionCliOnNetEvent);
    MissionCliContext* c = MissionCliContextGet();
    // Must precede GameLeft, whose reset zeroes gameFlags; afterwards the timer would no longer be
    // recognised as running.
    StopReconnectTimer(c);
    GameLeft(c);
    // An orderly stop leaves no game to resume.
    MissionCliDeleteReconnectRecord();
}

void MissionCliOnNetEvent(const EventHdr*, const void* payload) {
    const uint8_t* bytes = (const uint8_t*)payload;
    unsigned msgId = ReadLe32(bytes);
    // A pointer-sized field lies between the message id and the size, so with 8-byte pointers the
    // size is at offset 12.
    unsigned dataBytes = ReadLe32(bytes + 4 + sizeof(void*));
    const uint8_t* data = bytes + EVENT_MSG_HEADER_BYTES;
    switch (msgId) {
    case NET_EVENT_GAME_REQUEST:
        // Each case drops a payload too short for the structure it reads; extra bytes are
        // tolerated.
        if (dataBytes >= sizeof(NetGameRequestResult)) OnRequestReply(*(const NetGameRequestResult*)data);
        break;
    case NET_EVENT_GAME_CONNECT:
        if (dataBytes >= sizeof(NetGameConnectResult)) OnConnectReply(*(const NetGameConnectResult*)data);
        break;
    case NET_EVENT_GAME_CLOSED:
        if (dataBytes >= 4) OnClosed(ReadLe32(data));
        break;
    }
}

// Clears what belongs to one game. The connection, queued and request records are left alone, so
// the last request can still be retried. Zeroing gameFlags also forgets the reconnect timer, so
// callers stop that first.
void MissionCliResetGame() {
    MissionCliContext* c = MissionCliContextGet();
    MissionCliClockFree(c);
    c->characterName[0] = 0;
    c->gameFlags = 0;
    c->district = -1;
    c->districtRegion = 18;
    // MISSIONS is one past the last index of tables of that size, so it matches no real map.
    c->missionId = MISSIONS;
    c->mapKind = MISSION_MAPS;
    c->playerFlags = 0;
    c->serverTimeOffset = 0;
    c->summaryValue = 0;
    c->labelText.Free();
    MissionCliFeatsReset(c);
    MissionCliTournamentsReset(c, false);
    MissionCliTeamsReset(c);
    MissionCliManifestReset();
}

// Every game-state module back to its empty state, in this order.
void MissionCliGameLeftReset() {
    MissionCliResetGame();
    AccountCliReset();
    IMissionCliClients* clients = MissionCliClients();
    clients->ResetCinematic();
    clients->ResetComm();
    PartyCliReset();
    clients->ResetChar();
    ItemCliReset();
    GuildCliLeaveGame();
    TradeCliReset();
}

void MissionCliRequestDefaultMap(unsigned flag) {
    // The flag is kept as 0 or 1 and is not sent with the request. OnRequestReply reads it back
    // and passes it on as the connection's last value.
    NewRequest(1).defaultMapFlag = flag != 0;
    NetGameClientGameRequestDefault();
}

// Requests a game by key in the current territory. The key is stored in the request record too, so
// that a retry can send it again.
void MissionCliRequestGame(uint32_t gameType, const uint8_t key[16]) {
    MissionCliRequest& r = NewRequest(2);
    r.gameType = gameType;
    MemCopy(r.key, key, 16);
    MissionCliContext* c = MissionCliContextGet();
    NetGameClientGameRequest(gameType, 0, 0, NET_TERRITORY_CURRENT, c->characterName, c->characterId, key, 0xFFFFFFFF);
}

void MissionCliRedirectMission(uint32_t gameType, uint32_t map, int32_t territory, uint32_t district,
                               int32_t districtRegion) {
    RedirectMission(gameType, map, territory, district, districtRegion);
}

void MissionCliRetryGameRequest() {
    // Copied by value because NewRequest clears the context's record before the arguments are
    // stored again. With a reference, r.key would be zero by the time it was copied. Other kinds
    // do nothing.
    const MissionCliRequest r = MissionCliContextGet()->request;
    switch (r.kind) {
    case 1: return MissionCliRequestDefaultMap(r.defaultMapFlag);
    case 2: return MissionCliRequestGame(r.gameType, r.key);
    case 3: return RedirectMission(r.gameType, r.map, r.territory, r.district, r.districtRegion);
    }
}

// Stays true after a cancel until the reply arrives, since cancelling sets a separate flag and
// leaves these two alone.
bool MissionCliIsGameRequestPending() {
    return MissionCliContextGet()->gameFlags & (MISSION_GAME_FLAG_CONNECTING | MISSION_GAME_FLAG_REQUESTING);
}

static void CancelConnect(MissionCliContext* c) {
    // The cancelled flag keeps a second call from cancelling the same transaction twice;
    // OnConnectReply clears it.
    if ((c->gameFlags & MISSION_GAME_FLAG_CONNECTING) && !(c->gameFlags & MISSION_GAME_FLAG_CONNECT_CANCELLED)) {
        c->gameFlags |= MISSION_GAME_FLAG_CONNECT_CANCELLED;
        NetGameClientCancel(NET_TRANS_GAME_CONNECT);
    }
}

void MissionCliCancelGameConnect() {
    CancelConnect(MissionCliContextGet());
    GcGameConnFlush(false);
}

// Covers both stages, the request for a game and the connect that follows its reply, as either may
// be pending.
void MissionCliCancelGameRequest() {
    MissionCliContext* c = MissionCliContextGet();
    if ((c->gameFlags & MISSION_GAME_FLAG_REQUESTING) && !(c->gameFlags & MISSION_GAME_FLAG_REQUEST_CANCELLED)) {
        c->gameFlags |= MISSION_GAME_FLAG_REQUEST_CANCELLED;
        NetGameClientCancel(NET_TRANS_GAME_REQUEST);
    }
    CancelConnect(c);
}

void MissionCliConnectGame(uint32_t server, uint32_t map, uint32_t instanceFlag, const uint8_t key[24],
                           uint32_t connectValue, uint32_t lastValue, uint32_t showFlag) {
    MissionCliContext* c = MissionCliContextGet();
    // Tells handlers that the target is the outpost already loaded. It is 1 only if a map exists,
    // the ids match, the current map is an outpost and instanceFlag is exactly 1.
    uint32_t sameMap = MapIsCreated() && map == c->missionId && c->mapKind == MISSION_MAP_OUTPOST && instanceFlag == 1;
    Broadcast(UI_MSG_MAP_LOAD_START, {map, sameMap, showFlag});
    c->gameFlags |= MISSION_GAME_FLAG_CONNECTING;
    // Kept for the reconnect record and the key getters. It describes the latest attempt, even if
    // that attempt fails.
    MissionCliConnection& conn = c->connection;
    conn.server = server;
    conn.map = map;
    conn.instanceFlag = instanceFlag;
    MemCopy(conn.key, key, sizeof conn.key);
    conn.connectValue = connectValue;
    // Read afresh for each connect instead of taken from the caller, which is why the reconnect
    // record does not store it.
    conn.guildValue = GuildCliGetHighValue();
    conn.lastValue = lastValue;
    EventContextSetMapId(map);
    IoAddress address = KeyAddress(key);
    NetGameClientGameConnect(server, map, &address, connectValue, conn.guildValue, lastValue);
}

void MissionCliGetConnectKey(uint8_t out[24]) {
    MemCopy(out, MissionCliContextGet()->connection.key, 24);
}

void MissionCliGetServerAddr(IoAddress* out) {
    *out = KeyAddress(MissionCliContextGet()->connection.key);
}

// Sends the first message to the game server once the connect has succeeded or ended and the map
// info is there, in either order. The flags are not cleared here, so a further call would send
// again.
void MissionCliEnterGameStep() {
    MissionCliContext* c = MissionCliContextGet();
    const uint32_t both = MISSION_GAME_FLAG_CONNECT_DONE | MISSION_GAME_FLAG_MAP_INFO;
    if ((c->gameFlags & both) != both) return;
    // This branch sends message 137 alone; the language choices go only with message 145.
    if (c->gameFlags & MISSION_GAME_FLAG_PVP) return MissionCliSendWords({137});
    uint32_t text = MissionCliLanguage(false), audio = MissionCliLanguage(true);
    MissionCliSendWords({145, text, audio});
}

void MissionCliWriteReconnectRecord() {
    MissionCliContext* c = MissionCliContextGet();
    // Only a connection with an instanceFlag outside PvP can be resumed. In other cases an older
    // record is removed, so it cannot lead back to a previous game.
    if (!c->connection.instanceFlag || (c->gameFlags & MISSION_GAME_FLAG_PVP)) return MissionCliDeleteReconnectRecord();
    // Byte offsets: 0 version, 1 build, 5 server, 9 map, 13 instanceFlag, 17 key, 41 connectValue,
    // 45 lastValue, 49 character id, 65 minutes, 69 checksum. The readers below use the same
    // numbers, so both sides must change together.
    uint8_t r[MISSION_RECONNECT_BYTES];
    r[0] = RECONNECT_VERSION;
    WriteLe32(r + 1, BuildGetNumber());
    WriteLe32(r + 5, c->connection.server);
    WriteLe32(r + 9, c->connection.map);
    WriteLe32(r + 13, c->connection.instanceFlag);
    MemCopy(r + 17, c->connection.key, 24);
    WriteLe32(r + 41, c->connection.connectValue);
    WriteLe32(r + 45, c->connection.lastValue);
    MemCopy(r + 49, c->characterId, 16);
    WriteLe32(r + 65, TimeGetMinutes());
    // Computed last, when all the 69 bytes it covers are filled in.
    WriteLe32(r + 69, Crc32(0, r, 69));
    HFile file = FileOpenId(MISSION_RECONNECT_FILE_ID, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: the reconnect record cannot be written");
        return;
    }
    FileWrite(file, r, sizeof r);
    HandleClose(file);
}

bool MissionCliReconnect() {
    uint8_t r[MISSION_RECONNECT_BYTES];
    if (!ReadReconnectRecord(r)) return false;
    // Done before connecting, because MissionCliConnectGame reads the guild value to send.
    GuildCliReset();
    MissionCliConnectGame(ReadLe32(r + 5), ReadLe32(r + 9), ReadLe32(r + 13), r + 17, ReadLe32(r + 41),
                          ReadLe32(r + 45), 0);
    return true;
}

// True only for a record that is still valid and was written for this character.
bool MissionCliHasReconnectRecord(const uint8_t characterId[16]) {
    uint8_t r[MISSION_RECONNECT_BYTES];
    return ReadReconnectRecord(r) && MemCmp(r + 49, characterId, 16) == 0;
}

// Gives 24 zero bytes when there is no valid record, so the output is always filled.
void MissionCliGetReconnectKey(uint8_t out[24]) {
    uint8_t r[MISSION_RECONNECT_BYTES];
    if (ReadReconnectRecord(r))
        MemCopy(out, r + 17, 24);
    else
        MemZero(out, 24);
}

void MissionCliDeleteReconnectRecord() {
    if (FileHasDefaultArchive()) FileDeleteId(nullptr, MISSION_RECONNECT_FILE_ID);
}

void MissionCliSetLanguage(unsigned lang) {
    // Languages 0 to 10 are accepted; a larger value changes nothing. The manifest is invalidated
    // even when no server is connected to be told.
    if (lang > 10) return;
    MissionCliKeepLanguage(false, lang);
    if (MissionCliIsConnected()) MissionCliSendWords({148, lang});
    MissionCliManifestInvalidate();
}

void MissionCliSetAudioLanguage(unsigned lang) {
    if (lang > 10) return;
    MissionCliKeepLanguage(true, lang);
    if (MissionCliIsConnected()) MissionCliSendWords({149, lang});
    MissionCliManifestInvalidate();
}

void MissionCliMapInfo(uint32_t playerId, uint32_t missionId, uint32_t mapKind, int32_t district,
                       uint32_t districtRegion, bool observing) {
    MissionCliContext* c = MissionCliContextGet();
    c->playerId = playerId;
    c->missionId = missionId;
    c->mapKind = mapKind;
    c->district = district;
    c->districtRegion = districtRegion;
    // While observing, the own map fields keep the last map the player entered as a participant.
    // The observer flag is only set here; MissionCliResetGame clears it.
    if (observing) {
        c->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        c->ownMissionId = missionId;
        c->ownMapKind = mapKind;
    }
}

void MissionCliSetServerTime(const uint8_t serverTime[8]) {
    uint64_t server = ReadLe32(serverTime) | (uint64_t)ReadLe32(serverTime + 4) << 32;
    // The unsigned difference wraps and the cast restores its sign: server 1000 and local 1500
    // give -500.
    MissionCliContextGet()->serverTimeOffset = (int64_t)(server - TimeGetFileTime());
}

// Asks the frames to load a map and reports each failure to the server with message 140. x and y
// carry the bit patterns of floats, not integers.
void MissionCliBeginMapLoad(uint32_t mapFileId, uint32_t x, uint32_t y, uint32_t facing, uint32_t value,
                            bool answerClientId) {
    MissionCliContext* c = MissionCliContextGet();
    if (mapFileId > MAP_FILE_ID_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: map file %#x refused", mapFileId);
        return MissionCliSendWords({140});
    }
    // The camera and the terrain turn the start point into whole cells: no map reaches past 2^24 units, where a float
    // no longer holds whole numbers.
    float start[2] = {std::bit_cast<float>(x), std::bit_cast<float>(y)};
    for (float v : start) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // refused along with infinities.
        if (!(std::fabs(v) <= START_POINT_LIMIT)) {
            LogMsgA(LOG_TYPE_ERROR, "Mission: map file %#x: start point %#x, %#x refused", mapFileId, x, y);
            return MissionCliSendWords({140});
        }
    }
    // 255 is a full turn, so 51 gives a fifth of it, about 1.257 radians.
    float angle = (float)facing * 2.0f * 3.1415927f / 255.0f;
    // Map file 0 names no file: the map core's empty default map.
    char16_t path[FILE_ID_PATH_CHARS];
    const char16_t* name = u"(null)";
    if (mapFileId) {
        FileIdToPath(mapFileId, path);
        name = path;
    }
    // A handler reports success by writing through the pointer in the payload. It must do so
    // during the broadcast, as the payload and the path are on this stack frame.
    uint32_t started = 0;
    MissionCliMapLoad payload = {name, c->missionId, c->mapKind, x, y, angle, value, &started};
    FrameBroadcastMsg(UI_MSG_MAP_LOAD_PROGRESS, &payload, nullptr);
    if (!started) {
        // The archive is the user's: the map's entries are named, not deleted.
        uint32_t lowest = 0, highest = 0;
        if (mapFileId && FileHasDefaultArchive() && FileGetIdRange(nullptr, mapFileId, &lowest, &highest))
            LogMsgA(LOG_TYPE_ERROR, "Mission: map file %#x not loaded; suspect ids %#x %#x", mapFileId, lowest,
                    highest);
        else
            LogMsgA(LOG_TYPE_ERROR, "Mission: map file %#x not loaded", mapFileId);
        return MissionCliSendWords({140});
    }
    if (answerClientId) {
        struct {
            uint32_t msgId;
            uint8_t id[16];
        } msg = {144, {}};
        NetGameClientGetClientId(msg.id);
        if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof msg, &msg);
    }
}

void MissionCliMapReady() {
    MissionCliContext* c = MissionCliContextGet();
    if (c->mapKind == MISSION_MAP_OUTPOST && !(c->playerFlags & PLAYER_FLAG_OBSERVER)) MissionCliManifestContinue();
    // Stopped before a new one is created, so a second map on the same connection does not leave
    // two timers running.
    StopReconnectTimer(c);
    c->gameFlags |= MISSION_GAME_FLAG_RECONNECT_TIMER;
    // Written at once, so a session lost within the first minute can be resumed too.
    MissionCliWriteReconnectRecord();
    EventTimerCreate(RECONNECT_TIMER_SECONDS, OnReconnectTimer, 0);
}

void MissionCliMapEntered(uint32_t serverFlags) {
    MissionCliContext* c = MissionCliContextGet();
    // Cleared first, so a bit the server no longer sends is dropped. For example, serverFlags 5
    // sets 0x1 and the game master flag and leaves 0x4 clear.
    c->playerFlags &= ~(0x1u | 0x4u | PLAYER_FLAG_GAME_MASTER);
    if (serverFlags & 1) c->playerFlags |= 0x1;
    if (serverFlags & 2) c->playerFlags |= 0x4;
    if (serverFlags & 4) c->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    if (MapIsCreated() && !MapIsPathInSync()) {
        LogMsgA(LOG_TYPE_ERROR,
                "Client pathing data out of sync with server.  You may observe your character 'warping' during "
                "movement.");
        AgentDisableSyncCheck();
    }
    Broadcast(UI_MSG_MAP_ENTERED, {});
}

void MissionCliTransfer(const uint8_t key[24], uint32_t server, int32_t territory, uint32_t map, uint32_t instanceFlag,
                        uint32_t connectValue) {
    MissionCliContext* c = MissionCliContextGet();
    // -3 leaves the current territory as it is.
    if (territory != -3) NetGameClientSetTerritory((unsigned)territory);
    // Only one connect runs at a time. The queue holds a single transfer, so a later one
    // overwrites it, and OnConnectReply starts whichever is there.
    if (c->gameFlags & MISSION_GAME_FLAG_CONNECTING) {
        MissionCliConnection& q = c->queued;
        q.server = server;
        q.map = map;
        q.instanceFlag = instanceFlag;
        MemCopy(q.key, key, sizeof q.key);
        q.connectValue = connectValue;
        q.guildValue = GuildCliGetHighValue();
        q.lastValue = 0;
        c->gameFlags |= MISSION_GAME_FLAG_TRANSFER_QUEUED;
        return;
    }
    MissionCliConnectGame(server, map, instanceFlag, key, connectValue, 0, 1);
}

void MissionCliSendWords(std::initializer_list<uint32_t> words) {
    // The words go out as one block with the message id first. Without a connection the message is
    // silently dropped.
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, (unsigned)(words.size() * sizeof(uint32_t)), words.begin());
}

void MissionCliSendCharCreateName(const char16_t* name, const uint8_t value[8]) {
    struct {
        uint32_t msgId;
        char16_t name[20];
        uint8_t value[8];
    } msg = {139, {}, {}};
    StrCopy(msg.name, name, 20);
    MemCopy(msg.value, value, 8);
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof msg, &msg);
}
