// The character module's client-to-server messages: definitions, registration and senders.
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr uint32_t W = MsgFieldCmd(MSG_FIELD_DWORD, 2, 0); // agents and words
constexpr uint32_t B = MsgFieldCmd(MSG_FIELD_INT, 0, 1);
constexpr uint32_t H = MsgFieldCmd(MSG_FIELD_INT, 0, 2);
constexpr uint32_t U = MsgFieldCmd(MSG_FIELD_INT, 0, 4); // also floats' bits
constexpr uint32_t P = MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0);
constexpr uint32_t VAR = MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0);
constexpr uint32_t S(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
// An array of at most count elements of 1 << sizeIndex bytes; VAR follows it.
constexpr uint32_t A(unsigned count, unsigned sizeIndex) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, sizeIndex, count);
}

// clang-format off
const uint32_t s_cmsg14[] = {14, W, U, U};
const uint32_t s_cmsg15[] = {15, W, U, U};
const uint32_t s_cmsg16[] = {16, W, A(16, 2), VAR, A(16, 2), VAR};
const uint32_t s_cmsg17[] = {17, U};
const uint32_t s_cmsg18[] = {18, U};
const uint32_t s_cmsg19[] = {19};
const uint32_t s_cmsg20[] = {20, U, B};
const uint32_t s_cmsg21[] = {21, W, U};
const uint32_t s_cmsg22[] = {22, W, W};
const uint32_t s_cmsg23[] = {23, W};
const uint32_t s_cmsg24[] = {24, U};
const uint32_t s_cmsg25[] = {25, W, U};
const uint32_t s_cmsg26[] = {26, W, P, U};
const uint32_t s_cmsg27[] = {27, P, U};
const uint32_t s_cmsg28[] = {28, W, U, U, W};
const uint32_t s_cmsg29[] = {29, W, U, U};
const uint32_t s_cmsg30[] = {30, H};
const uint32_t s_cmsg31[] = {31, H};
const uint32_t s_cmsg32[] = {32, B};
const uint32_t s_cmsg33[] = {33, W, U};
const uint32_t s_cmsg34[] = {34, W, U};
const uint32_t s_cmsg35[] = {35, B, W};
const uint32_t s_cmsg36[] = {36, W, U};
const uint32_t s_cmsg37[] = {37, W, U, U};
const uint32_t s_cmsg38[] = {38, W, B};
const uint32_t s_cmsg39[] = {39, W, U, U, B};
const uint32_t s_cmsg40[] = {40};
const uint32_t s_cmsg41[] = {41, U};
const uint32_t s_cmsg42[] = {42, U};
const uint32_t s_cmsg43[] = {43, U, A(CHAR_COMPASS_KNOTS, 2), VAR};
const uint32_t s_cmsg44[] = {44, U, B};
const uint32_t s_cmsg46[] = {46};
const uint32_t s_cmsg47[] = {47, U};
const uint32_t s_cmsg48[] = {48, U};
const uint32_t s_cmsg49[] = {49, W, U};
const uint32_t s_cmsg50[] = {50, B};
const uint32_t s_cmsg51[] = {51, W};
const uint32_t s_cmsg52[] = {52, U, B, A(4, 2), VAR};
const uint32_t s_cmsg53[] = {53, U, B, U};
const uint32_t s_cmsg54[] = {54, U, S(32), S(6)};
const uint32_t s_cmsg55[] = {55, U, A(4, 2), VAR};
const uint32_t s_cmsg56[] = {56, U, B, B, B, B, B, H, B};
const uint32_t s_cmsg57[] = {57, W, B};
const uint32_t s_cmsg58[] = {58, U, A(4, 2), VAR};
const uint32_t s_cmsg59[] = {59, U};
const uint32_t s_cmsg60[] = {60, U};
const uint32_t s_cmsg61[] = {61, P, U, P, U};
const uint32_t s_cmsg62[] = {62, P, U};
const uint32_t s_cmsg63[] = {63, W, B};
const uint32_t s_cmsg64[] = {64, U, U};
const uint32_t s_cmsg65[] = {65, W, B};
const uint32_t s_cmsg66[] = {66, W};
const uint32_t s_cmsg67[] = {67, B};
const uint32_t s_cmsg68[] = {68, U};
const uint32_t s_cmsg69[] = {69, A(CHAR_CLI_PREF_DATA_BYTES, 0), VAR};
const uint32_t s_cmsg70[] = {70, U, U, W, B};
const uint32_t s_cmsg71[] = {71, P, U};
const uint32_t s_cmsg72[] = {72, P, U};
const uint32_t s_cmsg73[] = {73, W};
const uint32_t s_cmsg74[] = {74, B, U, A(16, 2), VAR, U, A(16, 2), VAR};
const uint32_t s_cmsg75[] = {75, B};
const uint32_t s_cmsg76[] = {76, B, B, U, A(16, 2), VAR, U, A(16, 2), VAR};
const uint32_t s_cmsg77[] = {77, B, U, A(16, 2), VAR, A(16, 0), VAR, U, A(16, 2), VAR, A(16, 0), VAR};
const uint32_t s_cmsg78[] = {78, B, S(122)};
const uint32_t s_cmsg79[] = {79, B, H, B};
const uint32_t s_cmsg80[] = {80, W, B, H, B};
const uint32_t s_cmsg81[] = {81, W, B};
const uint32_t s_cmsg82[] = {82, W, U};
const uint32_t s_cmsg83[] = {83, U};
const uint32_t s_cmsg84[] = {84, U, U, B, B, B, B, B};
const uint32_t s_cmsg85[] = {85, U};
const uint32_t s_cmsg86[] = {86, H, U};
const uint32_t s_cmsg87[] = {87, U, U};
const uint32_t s_cmsg88[] = {88, U};
const uint32_t s_cmsg89[] = {89};
const uint32_t s_cmsg90[] = {90};
const uint32_t s_cmsg91[] = {91, U};
const uint32_t s_cmsg92[] = {92, W, U, U, U};
const uint32_t s_cmsg93[] = {93, W, A(8, 2), VAR};
const uint32_t s_cmsg94[] = {94, W, U, U, U, U};
const uint32_t s_cmsg95[] = {95, W, U, U, U};
const uint32_t s_cmsg96[] = {96, B, B};
const uint32_t s_cmsg97[] = {97, S(32)};
const uint32_t s_cmsg98[] = {98, S(32), B};
const uint32_t s_cmsg192[] = {192, S(32), B};
const uint32_t s_cmsg193[] = {193, W, W};
// clang-format on

#define ROW(msg)                                                                                                       \
    { msg, arrsize(msg) }
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_cmsg14),  ROW(s_cmsg15),  ROW(s_cmsg16), ROW(s_cmsg17), ROW(s_cmsg18), ROW(s_cmsg19), ROW(s_cmsg20),
    ROW(s_cmsg21),  ROW(s_cmsg22),  ROW(s_cmsg23), ROW(s_cmsg24), ROW(s_cmsg25), ROW(s_cmsg26), ROW(s_cmsg27),
    ROW(s_cmsg28),  ROW(s_cmsg29),  ROW(s_cmsg30), ROW(s_cmsg31), ROW(s_cmsg32), ROW(s_cmsg33), ROW(s_cmsg34),
    ROW(s_cmsg35),  ROW(s_cmsg36),  ROW(s_cmsg37), ROW(s_cmsg38), ROW(s_cmsg39), ROW(s_cmsg40), ROW(s_cmsg41),
    ROW(s_cmsg42),  ROW(s_cmsg43),  ROW(s_cmsg44), ROW(s_cmsg46), ROW(s_cmsg47), ROW(s_cmsg48), ROW(s_cmsg49),
    ROW(s_cmsg50),  ROW(s_cmsg51),  ROW(s_cmsg52), ROW(s_cmsg53), ROW(s_cmsg54), ROW(s_cmsg55), ROW(s_cmsg56),
    ROW(s_cmsg57),  ROW(s_cmsg58),  ROW(s_cmsg59), ROW(s_cmsg60), ROW(s_cmsg61), ROW(s_cmsg62), ROW(s_cmsg63),
    ROW(s_cmsg64),  ROW(s_cmsg65),  ROW(s_cmsg66), ROW(s_cmsg67), ROW(s_cmsg68), ROW(s_cmsg69), ROW(s_cmsg70),
    ROW(s_cmsg71),  ROW(s_cmsg72),  ROW(s_cmsg73), ROW(s_cmsg74), ROW(s_cmsg75), ROW(s_cmsg76), ROW(s_cmsg77),
    ROW(s_cmsg78),  ROW(s_cmsg79),  ROW(s_cmsg80), ROW(s_cmsg81), ROW(s_cmsg82), ROW(s_cmsg83), ROW(s_cmsg84),
    ROW(s_cmsg85),  ROW(s_cmsg86),  ROW(s_cmsg87), ROW(s_cmsg88), ROW(s_cmsg89), ROW(s_cmsg90), ROW(s_cmsg91),
    ROW(s_cmsg92),  ROW(s_cmsg93),  ROW(s_cmsg94), ROW(s_cmsg95), ROW(s_cmsg96), ROW(s_cmsg97), ROW(s_cmsg98),
    ROW(s_cmsg192), ROW(s_cmsg193),
};
#undef ROW
static_assert(arrsize(s_sendMsgs) == CHAR_CLIENT_MSGS);

// Records as the definitions above lay them out.
struct CharQuestActiveMsg {
    uint32_t msgId;
    uint32_t quest;
    uint32_t flag;
};
struct CharCompassMsg {
    uint32_t msgId;
    uint32_t value;
    uint32_t knotCount;
    uint32_t knotData[CHAR_COMPASS_KNOTS];
};
struct CharPrefDataMsg {
    uint32_t msgId;
    uint32_t bytes;
    uint8_t data[CHAR_CLI_PREF_DATA_BYTES];
};
struct CharPositionMsg {
    uint32_t msgId;
    float x;
    float y;
    uint32_t plane;
};

template <typename T> void Send(const T& record) {
    if (MsgConn* conn = GcGameConnGet()) MsgConnSend(conn, sizeof record, &record);
}

} // namespace

void CharMsgRegister() {
    MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendMsgs, arrsize(s_sendMsgs), nullptr, 0);
}

const MsgSendEntry* CharMsgGetSendDefs(unsigned* count) {
    *count = arrsize(s_sendMsgs);
    return s_sendMsgs;
}

void CharCliClearActiveQuest() {
    const uint32_t record = 19;
    Send(record);
}

void CharCliSetActiveQuest(uint32_t quest, bool flag) {
    Send(CharQuestActiveMsg{20, quest, flag});
}

void CharCliSendCompass(uint32_t value, unsigned knotCount, const uint32_t* knots) {
    CharCompassMsg message = {43, value, knotCount, {}};
    ASSERT(knotCount <= arrsize(message.knotData));
    for (unsigned i = 0; i < knotCount; ++i)
        message.knotData[i] = knots[i];
    Send(message);
}

void CharCliSetPrefData(const void* data, unsigned bytes) {
    CharPrefDataMsg message = {69, bytes, {}};
    ASSERT(bytes <= sizeof(message.data));
    ASSERT(data || !bytes);
    MemCopy(message.data, data, bytes);
    Send(message);
    CallLogAdd("CharCliSetPrefData %u", bytes); // the preference tests count the writes
}

void CharCliReportPosition(float x, float y, uint32_t plane) {
    CharCliContext* context = CharCliContextGet();
    context->lastSentPosition = {x, y, plane, 0};
    Send(CharPositionMsg{71, x, y, plane});
}
