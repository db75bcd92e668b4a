// The mission block of the game channel: the server's mission messages and the definitions of the mission
// requests. A map the client does not know is refused with one Error line per message id, the connection kept.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Char/CharData.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

namespace {

// Describes the mission messages field by field and acts on those the server sends. Each
// definition is a message id followed by its field commands, and the tables pair it with its
// length and, for server messages, with Handle. Handle passes the unpacked record to HandleMsg,
// which switches on the id and either acts itself or forwards the words to the clock, feat,
// manifest, tournament or team code. The record structs must follow the definitions field by
// field. Label text is shared state: message 430 collects it in the context, and 377 or 378 shows
// and clears it.
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
// The width concerns the wire alone: in the unpacked record a 1- or 2-byte integer still fills a
// whole uint32_t, as the fields of MapInfoFields do for message 408.
constexpr uint32_t H = MsgFieldCmd(MSG_FIELD_INT, 0, 2);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4);
constexpr uint32_t W = MsgFieldCmd(MSG_FIELD_DWORD, 2, 0);
// Unpacks to two words, such as x and y in MapLoadFields.
constexpr uint32_t P = MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0);
constexpr uint32_t VAR = MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0);
// Takes up a char16_t array of that many elements in the record, terminator included: S(20) is 40
// bytes.
constexpr uint32_t S(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
constexpr uint32_t D(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_DATA, 0, bytes);
}
// Puts a count word in front of the VAR data that follows; its number is the upper limit, and the
// record's array has that size.
constexpr uint32_t A(unsigned count) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 0, count);
}
// Puts a count word in front of a repeated group made of the fields after it. In message 414,
// R(16), H, U is a count and up to 16 pairs.
constexpr uint32_t R(unsigned count) {
    return MsgFieldCmd(MSG_FIELD_STRUCT, 0, count);
}
// Sizes both the definitions and TextMsg, which keeps the two in step.
constexpr unsigned LABEL_CHARS = 122;

// clang-format off
const uint32_t s_cmsg136[] = {136};
const uint32_t s_cmsg137[] = {137};
const uint32_t s_cmsg138[] = {138};
const uint32_t s_cmsg139[] = {139, S(20), D(8)};
const uint32_t s_cmsg140[] = {140};
const uint32_t s_cmsg141[] = {141, H, B};
const uint32_t s_cmsg142[] = {142, U};
const uint32_t s_cmsg143[] = {143};
const uint32_t s_cmsg144[] = {144, D(16)};
const uint32_t s_cmsg145[] = {145, B, B};
// Has to match the struct that MissionCliManifestContinue sends. The limit of 112 bytes allows a
// mask for 112 * 8 = 896 maps.
const uint32_t s_cmsg146[] = {146, A(112), VAR};
const uint32_t s_cmsg147[] = {147, H};
const uint32_t s_cmsg148[] = {148, B};
const uint32_t s_cmsg149[] = {149, B};
const uint32_t s_cmsg150[] = {150, U, H, B};

// Messages 368 and 371 share these 23 fields, so both unpack to the same layout.
#define TOURNAMENT U, B, U, U, U, U, U, U, B, B, B, B, B, H, H, H, H, H, U, B, B, U, B
const uint32_t s_smsg365[] = {365, B};
const uint32_t s_smsg366[] = {366};
const uint32_t s_smsg367[] = {367};
const uint32_t s_smsg368[] = {368, TOURNAMENT};
const uint32_t s_smsg369[] = {369, U};
const uint32_t s_smsg370[] = {370, U};
const uint32_t s_smsg371[] = {371, TOURNAMENT};
const uint32_t s_smsg372[] = {372, U, H, B, S(64)};
const uint32_t s_smsg373[] = {373, U, H};
const uint32_t s_smsg374[] = {374, U, H, B, S(64)};
const uint32_t s_smsg375[] = {375, H, S(64), S(6), H, B, B, B, B, H, H, B, B, B, B, H, H, U, U, U, B};
const uint32_t s_smsg376[] = {376, U, H, B};
const uint32_t s_smsg377[] = {377, B};
const uint32_t s_smsg378[] = {378};
const uint32_t s_smsg379[] = {379, B, B, B, B};
const uint32_t s_smsg380[] = {380, S(20)};
const uint32_t s_smsg381[] = {381};
const uint32_t s_smsg382[] = {382, U};
const uint32_t s_smsg383[] = {383, S(LABEL_CHARS), B, U, U};
const uint32_t s_smsg384[] = {384, U};
const uint32_t s_smsg385[] = {385, S(LABEL_CHARS), B};
const uint32_t s_smsg386[] = {386, S(128), U};
const uint32_t s_smsg387[] = {387, S(128), S(256)};
const uint32_t s_smsg388[] = {388, S(128), U};
const uint32_t s_smsg389[] = {389};
const uint32_t s_smsg390[] = {390, U};
const uint32_t s_smsg391[] = {391, D(16), S(20), H, A(1024), VAR};
const uint32_t s_smsg392[] = {392};
const uint32_t s_smsg393[] = {393};
const uint32_t s_smsg394[] = {394, U};
const uint32_t s_smsg395[] = {395, B};
const uint32_t s_smsg396[] = {396, H};
const uint32_t s_smsg397[] = {397};
const uint32_t s_smsg398[] = {398, H, H, U};
const uint32_t s_smsg399[] = {399, B, U};
const uint32_t s_smsg400[] = {400, H};
const uint32_t s_smsg401[] = {401, H, B, B, B, U, S(64), R(8), S(20)};
const uint32_t s_smsg402[] = {402, H, B};
const uint32_t s_smsg403[] = {403, B};
const uint32_t s_smsg404[] = {404, U, P, H, B, B, D(8)};
const uint32_t s_smsg405[] = {405, A(1024), VAR};
// Type, map and version, which arrive in OnComplete as words 1 to 3.
const uint32_t s_smsg406[] = {406, B, H, U};
const uint32_t s_smsg407[] = {407, B};
const uint32_t s_smsg408[] = {408, W, H, B, U, B, B};
const uint32_t s_smsg409[] = {409, U, U};
const uint32_t s_smsg410[] = {410, H};
const uint32_t s_smsg411[] = {411, S(LABEL_CHARS)};
const uint32_t s_smsg412[] = {412, U, H, H, B, B, B, R(2), B, B, B, B, B, B, B, H, B, S(48)};
const uint32_t s_smsg413[] = {413};
const uint32_t s_smsg414[] = {414, R(16), H, U};
const uint32_t s_smsg415[] = {415, B, S(LABEL_CHARS), S(LABEL_CHARS), B, U, U, U, U};
const uint32_t s_smsg416[] = {416, B};
const uint32_t s_smsg417[] = {417, B, B, U, U, U, U};
const uint32_t s_smsg418[] = {418, B, S(LABEL_CHARS), S(LABEL_CHARS)};
// The fields of 408, then those of 404 with the character name put in before the time. MapEnterMsg
// reuses both field structs for that reason.
const uint32_t s_smsg419[] = {419, W, H, B, U, B, B, U, P, H, B, B, S(20), D(8)};
const uint32_t s_smsg420[] = {420, D(24), U, B, H, B, U};
const uint32_t s_smsg421[] = {421, B, B, U, S(LABEL_CHARS), U, S(LABEL_CHARS), U, B, B};
const uint32_t s_smsg422[] = {422, B};
const uint32_t s_smsg423[] = {423, B, U};
const uint32_t s_smsg424[] = {424, B, U};
const uint32_t s_smsg425[] = {425, B};
const uint32_t s_smsg426[] = {426, U};
const uint32_t s_smsg427[] = {427, H, U, U, S(20)};
const uint32_t s_smsg428[] = {428, H, U, B, B, B, S(20)};
const uint32_t s_smsg429[] = {429, H, B, B, B, B, B, H, B, U, U, S(32), S(6)};
const uint32_t s_smsg430[] = {430, S(LABEL_CHARS)};
const uint32_t s_smsg431[] = {431, U};
const uint32_t s_smsg432[] = {432, H, B, U};
#undef TOURNAMENT
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg136), ROW(s_cmsg137), ROW(s_cmsg138), ROW(s_cmsg139), ROW(s_cmsg140),
    ROW(s_cmsg141), ROW(s_cmsg142), ROW(s_cmsg143), ROW(s_cmsg144), ROW(s_cmsg145),
    ROW(s_cmsg146), ROW(s_cmsg147), ROW(s_cmsg148), ROW(s_cmsg149), ROW(s_cmsg150),
};
#undef ROW

bool Handle(const void* record, void* context);

// Defined anew with a handler column; every server message shares the one handler.
#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg), Handle }
// A row's position does not give its id: 400 stands before 399, and 421 to 424 stand before 419.
const MsgHandlerEntry s_handlers[] = {
    ROW(s_smsg365), ROW(s_smsg366), ROW(s_smsg367), ROW(s_smsg368), ROW(s_smsg369), ROW(s_smsg370), ROW(s_smsg371),
    ROW(s_smsg372), ROW(s_smsg373), ROW(s_smsg374), ROW(s_smsg375), ROW(s_smsg376), ROW(s_smsg377), ROW(s_smsg378),
    ROW(s_smsg379), ROW(s_smsg380), ROW(s_smsg381), ROW(s_smsg382), ROW(s_smsg383), ROW(s_smsg384), ROW(s_smsg385),
    ROW(s_smsg386), ROW(s_smsg387), ROW(s_smsg388), ROW(s_smsg389), ROW(s_smsg390), ROW(s_smsg391), ROW(s_smsg392),
    ROW(s_smsg393), ROW(s_smsg394), ROW(s_smsg395), ROW(s_smsg396), ROW(s_smsg397), ROW(s_smsg398), ROW(s_smsg400),
    ROW(s_smsg399), ROW(s_smsg401), ROW(s_smsg402), ROW(s_smsg403), ROW(s_smsg404), ROW(s_smsg405), ROW(s_smsg406),
    ROW(s_smsg407), ROW(s_smsg408), ROW(s_smsg409), ROW(s_smsg410), ROW(s_smsg411), ROW(s_smsg412), ROW(s_smsg413),
    ROW(s_smsg414), ROW(s_smsg415), ROW(s_smsg416), ROW(s_smsg417), ROW(s_smsg418), ROW(s_smsg421), ROW(s_smsg422),
    ROW(s_smsg423), ROW(s_smsg424), ROW(s_smsg419), ROW(s_smsg420), ROW(s_smsg425), ROW(s_smsg426), ROW(s_smsg427),
    ROW(s_smsg428), ROW(s_smsg429), ROW(s_smsg430), ROW(s_smsg431), ROW(s_smsg432),
};
#undef ROW
// 68 rows for ids 365 to 432. It catches a row that was left out or added, but not one listed
// twice in place of another.
static_assert(arrsize(s_handlers) == 432 - 365 + 1);

// Records as the definitions above unpack them.
struct MapInfoFields {
    uint32_t playerId, missionId, mapKind, district, districtRegion, observing;
};
struct MapLoadFields {
    // The unused word stands for the H field in the definitions. Without it facing and value would
    // be read one word too early.
    uint32_t mapFileId, x, y, unused, facing, value;
};
struct MapInfoMsg {
    uint32_t msgId;
    MapInfoFields info;
};
struct MapLoadMsg {
    uint32_t msgId;
    MapLoadFields load;
    // Kept as bytes because the field starts at offset 28. A uint64_t would normally be aligned to
    // offset 32 and no longer fit the record.
    uint8_t serverTime[8];
};
struct MapEnterMsg {
    uint32_t msgId;
    MapInfoFields info;
    MapLoadFields load;
    char16_t name[20];
    uint8_t serverTime[8];
};
struct TransferMsg {
    uint32_t msgId;
    uint8_t key[24];
    uint32_t server, territory, map, instanceFlag, connectValue;
};
// Serves messages of different text lengths. For 380 the record ends after 20 characters, so the
// array's full size must not be relied on.
struct TextMsg {
    uint32_t msgId;
    char16_t text[LABEL_CHARS];
};
struct CharCreateOptionsMsg {
    uint32_t msgId;
    uint32_t block[4];
    char16_t name[20];
    uint32_t value, bytes;
    uint8_t data[1024];
};

// The words live only until the call returns, so receivers must not keep the pointer. An empty
// list is passed as null.
void Broadcast(unsigned code, std::initializer_list<uint32_t> words) {
    FrameBroadcastMsg(code, words.size() ? words.begin() : nullptr, nullptr);
}

// A map outside the mission table, a map kind without meaning, a player id no table holds or a district below 0 (any
// district) is the server's fault.
bool MapInfoOk(uint32_t msgId, const MapInfoFields& info) {
    // The district arrives as an unsigned word; 0xFFFFFFFF reads as -1 and is refused.
    // MISSION_MAPS itself is accepted as a map kind.
    if (info.missionId < MISSIONS && info.mapKind <= MISSION_MAPS && info.playerId < CHAR_PLAYER_ID_LIMIT &&
        (int32_t)info.district >= 0)
        return true;
    // One bit per message id keeps the log to a single line each. The label refusal uses the same
    // word, so a new bit must differ from those in use.
    uint32_t bit = msgId == 419 ? 2 : 1;
    MissionCliContext* c = MissionCliContextGet();
    if (!(c->refusedMsgs & bit))
        LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: map %u of kind %u for player %u refused (district %d)", msgId,
                info.missionId, info.mapKind, info.playerId, (int32_t)info.district);
    c->refusedMsgs |= bit;
    return false;
}

// Checks nothing itself; callers let MapInfoOk pass the fields first.
void StoreMapInfo(const MapInfoFields& info) {
    MissionCliMapInfo(info.playerId, info.missionId, info.mapKind, (int32_t)info.district, info.districtRegion,
                      info.observing != 0);
}

// The label and the notice decode the collected text: one that is no coded string shows nothing. An empty label
// shows as a label without text (it replaces the labels on screen; text controls take no empty coded text); an
// empty notice is dropped, since the notice window takes none.
void ShowLabel(uint32_t msgId, bool notice, uint32_t flag) {
    MissionCliContext* c = MissionCliContextGet();
    // Must be read before the terminator is added, because the count is nonzero from then on. It
    // tells a label that was never filled, which is shown empty, from one whose text was rejected.
    const bool collected = c->labelText.Count() != 0;
    // Message 430 appends its pieces without a terminator, so the text becomes a string only here.
    c->labelText.Add(0);
    const char16_t* text = MissionCliCodedText(msgId, c->labelText.Ptr());
    if (!text[0] && (notice || collected)) {
        LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: no label text", msgId);
        return c->labelText.Free();
    }
    if (notice)
        FrameBroadcastMsg(UI_MSG_NOTIFY_TEXT, &text, nullptr);
    else
        MissionCliShowLabel(text[0] ? text : nullptr, nullptr, flag ? 0xff00ff00u : 0xffff0000u);
    // The shown text may point into this buffer, so it is freed after the message is out. The
    // refusing path frees it too, so the next label starts empty.
    c->labelText.Free();
}

// The four particle layers, the sky and the sound of the show.
void Fireworks(uint32_t mode) {
    // Modes 0 and 1 start the show and are handed on to the map; mode 2 stops it. Without a map
    // nothing happens.
    if (mode > 2 || !MapIsCreated()) return;
    if (mode == 2) return MapStopFireworks();
    // Entries 0 to 3 are the layers, 4 the sky and 5 the sound. File 277110 serves as two of the
    // layers and as the sky.
    static const uint32_t s_files[6] = {158346, 277110, 33265, 277110, 277110, 158358};
    char16_t paths[6][FILE_ID_PATH_CHARS];
    for (unsigned i = 0; i < 6; ++i)
        FileIdToPath(s_files[i], paths[i]);
    const char16_t* const layers[4] = {paths[0], paths[1], paths[2], paths[3]};
    MapStartFireworks(layers, paths[4], paths[5], mode);
}

void HandleMsg(const void* record) {
    // Every record starts with its message id, so the word view can pick the case before the
    // record is cast to its struct.
    const uint32_t* w = (const uint32_t*)record;
    MissionCliContext* c = MissionCliContextGet();
    switch (w[0]) {
    case 365: return MissionCliMapEntered(w[1]);
    case 377: return ShowLabel(377, false, w[1]);
    case 378: return ShowLabel(378, true, 0);
    case 380: return StrCopy(c->characterName, ((const TextMsg*)record)->text, 20);
    case 381:
    case 382:
    case 383:
    case 384:
    case 385: return MissionCliClockMsg(w);
    case 386:
    case 387:
    case 388:
    case 401:
    case 402:
    case 415:
    case 416:
    case 417:
    case 418: return MissionCliFeatMsg(w);
    case 400:
    case 405:
    case 406:
    case 407:
    case 414: return MissionCliManifestMsg(w);
    case 366:
    case 367:
    case 368:
    case 369:
    case 370:
    case 371:
    case 372:
    case 373:
    case 374:
    case 375:
    case 376:
    case 412:
    case 413: return MissionCliTournamentMsg(w);
    // Accepted without effect; listing them keeps them out of the log line at the default case.
    case 389:
    case 396: return;
    case 390: c->labelValue = w[1]; return;
    case 391: {
        const CharCreateOptionsMsg& m = *(const CharCreateOptionsMsg*)record;
        // The name and the data point into the record, so receivers may use them only during the
        // broadcast.
        MissionCliCharCreated created = {{}, m.name, m.value, m.bytes, m.data};
        MemCopy(created.characterId, m.block, sizeof created.characterId);
        return FrameBroadcastMsg(UI_MSG_CHAR_CREATE_OPTIONS, &created, nullptr);
    }
    // Brings no map fields, so it sets the map info flag itself. As with 408, the flags are set
    // before the step is entered.
    case 392: c->gameFlags |= MISSION_GAME_FLAG_PVP | MISSION_GAME_FLAG_MAP_INFO; return MissionCliEnterGameStep();
    case 393: MissionCliSendWords({138}); return Broadcast(UI_MSG_CHAR_CREATE_READY, {});
    case 394: return Broadcast(UI_MSG_CHAR_CREATE_REPLY, {w[1]});
    case 395: return Broadcast(UI_MSG_MISSION_REPLY, {w[1]});
    case 397: return MissionCliMapReady();
    case 398:
        // The duration comes in milliseconds: 1500 becomes 1.5 seconds. Without a map the fade is
        // dropped.
        if (MapIsCreated()) MapEnvFade(w[1], w[2], (float)(w[3] / 1000.0));
        return;
    case 403: return Broadcast(UI_MSG_MISSION_MODE_FLAG, {0, w[1] == 2});
    case 404: {
        const MapLoadMsg& m = *(const MapLoadMsg*)record;
        // The server time is stored before the load begins. The last argument is true here and
        // false for 419, the other message that starts a load.
        MissionCliSetServerTime(m.serverTime);
        return MissionCliBeginMapLoad(m.load.mapFileId, m.load.x, m.load.y, m.load.facing, m.load.value, true);
    }
    case 408: {
        const MapInfoMsg& m = *(const MapInfoMsg*)record;
        if (!MapInfoOk(408, m.info)) return;
        StoreMapInfo(m.info);
        c->gameFlags |= MISSION_GAME_FLAG_MAP_INFO;
        return MissionCliEnterGameStep();
    }
    case 409: return NetGameClientSetServerPerf(w[1], w[2]);
    case 410: return MissionCliClients()->SetMusicState(w[1]);
    case 411: {
        // MissionCliCodedText returns the same pointer for a text it accepts and another, empty
        // string for one it rejects. As an empty text is sorted out first, comparing the pointers
        // is enough.
        const char16_t* text = ((const TextMsg*)record)->text;
        // The notice shows its text: an empty one is refused as well.
        if (!text[0])
            LogMsgA(LOG_TYPE_ERROR, "Mission: message 411: no text");
        else if (MissionCliCodedText(411, text) == text)
            FrameBroadcastMsg(UI_MSG_SERVER_DIALOG, &text, nullptr);
        return;
    }
    case 419: {
        const MapEnterMsg& m = *(const MapEnterMsg*)record;
        // The check comes before anything is stored, so a refused message leaves the map, time and
        // name untouched and starts no load.
        if (!MapInfoOk(419, m.info)) return;
        StoreMapInfo(m.info);
        MissionCliSetServerTime(m.serverTime);
        StrCopy(c->characterName, m.name, 20);
        return MissionCliBeginMapLoad(m.load.mapFileId, m.load.x, m.load.y, m.load.facing, m.load.value, false);
    }
    case 420: {
        const TransferMsg& m = *(const TransferMsg*)record;
        // The territory is one byte on the wire; the cast restores its sign, so 0xFE becomes -2.
        return MissionCliTransfer(m.key, m.server, (int8_t)m.territory, m.map, m.instanceFlag, m.connectValue);
    }
    case 425: return Fireworks(w[1]);
    case 426:
        ItemCliTrackItemFiles();
        c->summaryValue = w[1];
        return;
    case 430: {
        const char16_t* text = ((const TextMsg*)record)->text;
        unsigned length = StrLen(text);
        // Reaching the limit is refused already, which leaves room for the terminator that
        // ShowLabel adds. The piece is dropped whole, and pieces collected earlier stay.
        if (c->labelText.Count() + length >= MISSION_LABEL_LIMIT) {
            if (!(c->refusedMsgs & MISSION_REFUSED_LABEL))
                LogMsgA(LOG_TYPE_ERROR, "Mission: message 430: a piece of %u characters past the label's cap", length);
            c->refusedMsgs |= MISSION_REFUSED_LABEL;
            return;
        }
        for (unsigned i = 0; i < length; ++i)
            c->labelText.Add(text[i]);
        return;
    }
    case 431:
        if ((int32_t)w[1] < 0) {
            LogMsgA(LOG_TYPE_ERROR, "Mission: message 431: district %d refused", (int32_t)w[1]);
            return;
        }
        c->district = (int32_t)w[1];
        // The district itself travels in the pointer argument; receivers must convert it back and
        // not dereference it.
        return FrameBroadcastMsg(UI_MSG_MISSION_VALUE, (const void*)(uintptr_t)w[1], nullptr);
    case 432: return Broadcast(UI_MSG_MISSION_STATE, {w[1], w[2], w[3]});
    case 399:
    case 421:
    case 422:
    case 423:
    case 424:
    case 427:
    case 428:
    case 429: return MissionCliTeamMsg(w);
    default: LogMsgA(LOG_TYPE_DEBUG, "Mission: server message %u has no handler yet", w[0]);
    }
}

// Returns true for refused messages as well; a refusal shows in the log and not in the result.
bool Handle(const void* record, void*) {
    HandleMsg(record);
    return true;
}

} // namespace

// The result is never null as long as the text is not: an empty or valid text comes back as the
// same pointer, anything else as an empty string. Callers rely on that identity.
const char16_t* MissionCliCodedText(uint32_t msgId, const char16_t* text) {
    if (!text[0] || TextValidateCoded(text)) return text;
    LogMsgA(LOG_TYPE_ERROR, "Mission: message %u: a text that is not a coded string", msgId);
    return u"";
}

// A null text is allowed and gives a label without text. The struct lives on the stack, so
// receivers have to take what they need during the broadcast.
void MissionCliShowLabel(const char16_t* text, const char16_t* second, uint32_t color) {
    struct {
        const char16_t* text;
        const char16_t* second;
        uint32_t zero;
        float duration;
        uint32_t color;
    } label = {text, second, 0, -1.0f, color};
    FrameBroadcastMsg(UI_MSG_SHOW_LABEL, &label, nullptr);
}

const MsgRows* MissionCliMsgRows() {
    // Static, so the returned pointer stays valid for the whole run.
    static const MsgRows s_rows = {s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers)};
    return &s_rows;
}
