/*
 * Runs the client's single game connection, from the key exchange through the dispatch of server
 * messages to the goodbye. GcGameConnStart claims s_transId and opens the socket, GcGameConnOpen
 * reacts to the socket's events, and OnStatus completes the waiting transaction and marks the
 * connection as established. Cleanup resets this state so that another start is possible, but
 * leaves game.error readable. That error keeps the first reason recorded, so later events do not
 * hide the cause. None of this state is locked here, so the calls have to stay on one thread.
 */
#include "Net/Cli/GcGameCmd.h"

#include "Base/Os/OsInput.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

IGc::GameState IGc::game;

namespace {

using IGc::game;

// How long a polite leave waits for the server to close before the socket is cut.
constexpr float GC_LEAVE_SECONDS = 4.0f;
constexpr unsigned GC_FRAME_RATE_DEFAULT = 40; // while the graphics counters have no second yet
constexpr unsigned GC_PING_SAMPLES = 10;
constexpr unsigned GC_GAMEPADS = 4;
constexpr unsigned GC_RECEIVE_CONTEXT_BYTES = 8;
constexpr unsigned GC_SYSTEM_TEXT_CHARS = 64;
constexpr unsigned GC_SYSTEM_TEXT2_CHARS = 20;

// Records as the definitions below lay them out.
struct GameFrameRateMsg {
    uint32_t msgId;
    uint32_t frameRate;
    uint32_t gamepad;
};
// Member order and sizes have to agree with s_helloSystem, since the record is handed over as raw
// memory. The sum is 72 bytes up to videoMemoryMb plus 128 and 40 for the two texts, 240 without
// padding.
struct GameHelloSystemMsg {
    uint32_t msgId;
    uint8_t sessionId[16];
    uint32_t osMajor;
    uint32_t osMinor;
    uint32_t osBuild;
    char cpuVendor[12];
    uint32_t cpuClockMhz;
    uint32_t processors;
    uint32_t memoryMb;
    uint32_t directXLevel;
    uint32_t adapterValue2;
    uint32_t adapterValue1;
    uint32_t videoMemoryMb;
    char16_t adapterDescription[GC_SYSTEM_TEXT_CHARS];
    char16_t adapterText2[GC_SYSTEM_TEXT2_CHARS];
};
static_assert(sizeof(GameHelloSystemMsg) == 240);
// Paired with s_helloPlatform in the same way: 36 bytes of numbers and id, then 288 bytes for the
// two texts.
struct GameHelloPlatformMsg {
    uint32_t msgId;
    uint8_t sessionId[16];
    uint32_t steamDeck;
    uint32_t gamepads;
    uint32_t memoryMb;
    uint32_t processors;
    char16_t platformName[GC_PLATFORM_NAME_CHARS];
    char16_t userAgent[GC_PLATFORM_USER_AGENT_CHARS];
};
static_assert(sizeof(GameHelloPlatformMsg) == 324);

constexpr uint32_t I32 = MsgFieldCmd(MSG_FIELD_DWORD, 2, 0);
constexpr uint32_t Data(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_DATA, 0, bytes);
}
constexpr uint32_t String(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}

const uint32_t s_goodbye[] = {GAME_CMSG_GOODBYE};
const uint32_t s_frameRate[] = {GAME_CMSG_FRAME_RATE, I32, I32};
// The first word is the message id; each later one describes the struct member at the same
// position. A member added, moved or resized needs the same change here.
const uint32_t s_helloSystem[] = {GAME_CMSG_HELLO_SYSTEM,
                                  Data(16),
                                  I32,
                                  I32,
                                  I32,
                                  Data(12),
                                  I32,
                                  I32,
                                  I32,
                                  I32,
                                  I32,
                                  I32,
                                  I32,
                                  String(GC_SYSTEM_TEXT_CHARS),
                                  String(GC_SYSTEM_TEXT2_CHARS)};
const uint32_t s_helloPlatform[] = {GAME_CMSG_HELLO_PLATFORM,
                                    Data(16),
                                    I32,
                                    I32,
                                    I32,
                                    I32,
                                    String(GC_PLATFORM_NAME_CHARS),
                                    String(GC_PLATFORM_USER_AGENT_CHARS)};

const uint32_t s_transResult[] = {GAME_SMSG_TRANS_RESULT, I32, I32};
const uint32_t s_error[] = {GAME_SMSG_ERROR, I32};
const uint32_t s_frameRateQuery[] = {GAME_SMSG_FRAME_RATE};
const uint32_t s_ping[] = {GAME_SMSG_PING, I32};
const uint32_t s_text[] = {GAME_SMSG_TEXT, I32, I32, String(NET_TEXT_CHARS), String(NET_TEXT_CHARS)};

// The game-connect transaction; set until the connection is released, so no second game connection starts
// while one exists.
unsigned s_transId;

unsigned s_pings[GC_PING_SAMPLES]; // a ring; 0 is an empty slot
unsigned s_pingNext;
unsigned s_pingLast;

// Handlers read the record's words little-endian, as the unpacking wrote them.
uint32_t Field(const void* record, unsigned index) {
    // Index 0 is the message id, so the first field is 1. This holds only while all preceding
    // fields are single words.
    return ReadLe32((const uint8_t*)record + 4 * index);
}

bool OnTransResult(const void* record, void*) {
    GcTransSetResult(Field(record, 1), Field(record, 2)); // a result for no waiting transaction is dropped there
    return true;
}

bool OnError(const void* record, void*) {
    // The close that usually follows a server error finds this set and leaves it alone.
    if (!game.error) game.error = Field(record, 1);
    return true;
}

bool OnFrameRateQuery(const void*, void*) {
    GcReportFrameRate();
    return true;
}

bool OnPing(const void* record, void*) {
    unsigned ms = Field(record, 1);
    // A sample over the limit changes neither the ring nor the last value, but the event below is
    // still posted.
    if (ms <= GAME_PING_MAX_MS) {
        s_pings[s_pingNext] = ms;
        // After slot 9 this gives (9 + 1) % 10 = 0, so the eleventh sample replaces the oldest.
        s_pingNext = (s_pingNext + 1) % GC_PING_SAMPLES;
        s_pingLast = ms;
    }
    GcConnPost(NET_EVENT_PING_SAMPLE, nullptr, 0);
    return true;
}

const MsgSendEntry s_sendMsgs[] = {
    {s_goodbye, arrsize(s_goodbye)},
    {s_frameRate, arrsize(s_frameRate)},
    {s_helloSystem, arrsize(s_helloSystem)},
    {s_helloPlatform, arrsize(s_helloPlatform)},
};
const MsgHandlerEntry s_handlers[] = {
    {s_transResult, arrsize(s_transResult), OnTransResult},
    {s_error, arrsize(s_error), OnError},
    {s_frameRateQuery, arrsize(s_frameRateQuery), OnFrameRateQuery},
    {s_ping, arrsize(s_ping), OnPing},
    {s_text, arrsize(s_text), GcOnServerText},
};

// An id of all zero bytes counts as not drawn yet.
bool SessionIdDrawn() {
    for (uint8_t byte : game.sessionId) {
        if (byte) return true;
    }
    return false;
}

void SendHellos() {
    OsSystemInfo system;
    OsGetSystemInfo(&system);
    // Zeroed first, so text shorter than its array leaves no uninitialised bytes in the record.
    GameHelloSystemMsg hello = {};
    hello.msgId = GAME_CMSG_HELLO_SYSTEM;
    MemCopy(hello.sessionId, game.sessionId, sizeof hello.sessionId);
    hello.osMajor = system.osMajor;
    hello.osMinor = system.osMinor;
    hello.osBuild = system.osBuild;
    MemCopy(hello.cpuVendor, system.cpuVendor, sizeof hello.cpuVendor);
    hello.cpuClockMhz = system.cpuClockMhz;
    hello.processors = system.processors;
    hello.memoryMb = system.memoryMb;
    hello.directXLevel = system.directXLevel;
    hello.adapterValue2 = system.adapterValue2;
    hello.adapterValue1 = system.adapterValue1;
    hello.videoMemoryMb = system.videoMemoryMb;
    // The limits are in characters, not bytes: 64 here and 20 for the next.
    StrAnsiToUnicode(hello.adapterDescription, system.adapterDescription, GC_SYSTEM_TEXT_CHARS);
    StrAnsiToUnicode(hello.adapterText2, system.adapterText2, GC_SYSTEM_TEXT2_CHARS);
    MsgConnSend(game.msgConn, sizeof hello, &hello);

    GcPlatformInfo platform;
    GcPlatformGetInfo(&platform);
    GameHelloPlatformMsg hello2 = {};
    hello2.msgId = GAME_CMSG_HELLO_PLATFORM;
    MemCopy(hello2.sessionId, game.sessionId, sizeof hello2.sessionId);
    hello2.steamDeck = GcPlatformIsSteamDeck();
    // Counts the slots that deliver a state; the count starts at 0 because the record was zeroed.
    for (unsigned i = 0; i < GC_GAMEPADS; ++i) {
        OsGamepadState state;
        if (OsInputGamepadGetState(i, &state)) ++hello2.gamepads;
    }
    hello2.memoryMb = platform.memoryMb;
    hello2.processors = platform.processors;
    StrCopy(hello2.platformName, platform.name, GC_PLATFORM_NAME_CHARS);
    StrCopy(hello2.userAgent, platform.userAgent, GC_PLATFORM_USER_AGENT_CHARS);
    MsgConnSend(game.msgConn, sizeof hello2, &hello2);
}

// The key record (status 0) or the server's refusal.
bool OnStatus(void*, unsigned status) {
    // Completing the transaction comes first. If it no longer waits, the status is refused and
    // nothing below marks the connection as usable.
    if (!GcTransSetResult(s_transId, status)) return false;
    GcSrvHandshakeDone(game.connId);
    MsgConnSetNagle(game.msgConn, 0);
    MsgConnSetQueue(game.msgConn, GcMsgQueueGet());
    // From here on a close is announced with NET_EVENT_GAME_CLOSED, and goodbyePending allows one
    // goodbye.
    game.established = true;
    game.goodbyePending = true;
    AgentSetConnection(game.msgConn);
    if (!SessionIdDrawn()) {
        // The first game connection of the process describes the machine.
        OsCreateGuid(game.sessionId);
        SendHellos();
    }
    return true;
}

void OnLeaveTimer(const EventHdr*, const void*) {
    // Cleared because the timer has fired; the cleanup that follows the cancel then does not try
    // to destroy it.
    game.timerRunning = false;
    GcConnCancelLocked(GC_KIND_GAME);
}

} // namespace

// clang-format off
bool GcGameConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void**) {
    // A connection that comes up passes through connected, data, closed and cleanup. A failed
    // connect creates no message connection and frees s_transId by itself.
    switch (code) {
    case GC_PROTOCOL_CONNECT_FAILED:
        if (!game.error) game.error = GC_GAME_ERROR_CONNECT;
        s_transId = 0;
        return true;
    case GC_PROTOCOL_CONNECTED: {
        // GcGameConnStart set the error to 0, so a value here means that the attempt was given up
        // while the socket was still connecting.
        if (game.error) return false;
        GcConnectedMsg msg;
        ASSERT(bytes == sizeof msg);
        MemCopy(&msg, data, sizeof msg);
        game.connId = msg.connId;
        unsigned paramBytes;
        const void* params = MsgKeyExchangeParams(&paramBytes);
        // The random bytes drawn when the socket connected go into the key exchange. OnStatus is
        // called with its outcome.
        game.msgConn = MsgConnCreate(sock, MSG_PROTOCOL_GAME, OnStatus, paramBytes, params, sizeof msg.random,
                                     msg.random);
        return game.msgConn != nullptr;
    }
    case GC_PROTOCOL_CLOSED:
        if (!game.error) game.error = GC_GAME_ERROR_CLOSED;
        // An attempt that ends before it was established posts no closed event.
        if (game.established) {
            uint32_t error = game.error;
            GcConnPost(NET_EVENT_GAME_CLOSED, &error, sizeof error);
        }
        return true;
    case GC_PROTOCOL_CLEANUP:
        if (game.msgConn) MsgConnDestroy(game.msgConn, 0, 0);
        game.msgConn = nullptr;
        game.connId = 0;
        s_transId = 0;
        game.established = false;
        game.goodbyePending = false;
        // A leave timer still running would otherwise fire later and cancel the next game
        // connection.
        if (game.timerRunning) {
            EventTimerDestroy(OnLeaveTimer, 0);
            game.timerRunning = false;
        }
        AgentSetConnection(nullptr);
        return true;
    case GC_PROTOCOL_DATA: {
        if (!game.msgConn) return false; // refused at its connect; its close follows
        uint8_t context[GC_RECEIVE_CONTEXT_BYTES] = {};
        return MsgConnReceive(game.msgConn, data, bytes, context);
    }
    default: ASSERT_SWITCH(code);
    }
}

void GcGameConnStart(unsigned transId, const IoAddress* address, const void* preamble, unsigned bytes) {
    // Callers have to check GcGameConnIsConnecting first; a second start would overwrite the id of
    // a transaction in progress.
    ASSERT(!s_transId);
    s_transId = transId;
    // Must precede the connect, because GcGameConnOpen refuses a socket while an error is set.
    game.error = 0;
    GcConnGameConnect(GC_KIND_GAME, address, preamble, bytes);
}
// clang-format on

bool GcGameConnIsConnecting() {
    // Stays true after the connect succeeded, for as long as the connection exists, because only
    // its end clears the id.
    return s_transId != 0;
}

bool GcOnServerText(const void* record, void*) {
    NetServerText text = {};
    text.values[0] = Field(record, 1);
    text.values[1] = Field(record, 2);
    // The texts start after three words, at byte 12. Each fills its full NET_TEXT_CHARS slot, so
    // the second has a fixed place whatever the length of the first.
    const uint8_t* strings = (const uint8_t*)record + 12;
    for (unsigned i = 0; i < 2; ++i)
        MemCopy(text.texts[i], strings + i * NET_TEXT_CHARS * sizeof(char16_t), NET_TEXT_CHARS * sizeof(char16_t));
    GcConnPost(NET_EVENT_SERVER_TEXT, &text, sizeof text);
    return true;
}

unsigned GcGameGetError() {
    return game.error;
}

MsgConn* GcGameConnGet() {
    return game.msgConn;
}

void GcGameConnFlush(bool immediate) {
    // A leave followed by an immediate flush keeps the reason of the leave.
    if (!game.error) game.error = immediate ? GC_GAME_ERROR_CLOSED : GC_GAME_ERROR_LEFT;
    // The flag is cleared even on an immediate flush, so a second call sends no second goodbye.
    if (game.goodbyePending) {
        game.goodbyePending = false;
        if (!immediate && game.msgConn) {
            uint32_t goodbye = GAME_CMSG_GOODBYE;
            MsgConnSend(game.msgConn, sizeof goodbye, &goodbye);
            MsgConnFlush(game.msgConn);
        }
    }
    // A polite leave gives the server time to close first, and repeated calls do not restart the
    // timer. An immediate one, or a leave before the message connection exists, cuts the socket at
    // once.
    if (!immediate && game.msgConn) {
        if (!game.timerRunning) {
            game.timerRunning = true;
            EventTimerCreate(GC_LEAVE_SECONDS, OnLeaveTimer, 0);
        }
    } else {
        GcConnCancelLocked(GC_KIND_GAME);
    }
}

void GcReportFrameRate() {
    if (!game.msgConn) return;
    uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
    // The value is the time of one frame in milliseconds: 60 frames in the last second give 1000 /
    // 60 = 16. With no frames counted, 40 is sent, as at 25 frames a second, which also avoids a
    // division by zero.
    GameFrameRateMsg msg = {GAME_CMSG_FRAME_RATE, frames ? 1000 / frames : GC_FRAME_RATE_DEFAULT,
                            FrameGamepadIsActive() ? 1u : 0u};
    MsgConnSend(game.msgConn, sizeof msg, &msg);
}

// The game-state modules' rows join the connection layer's in the one game channel.
void GcGameCmdRegister() {
    MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers));
    AgentMsgRegister();
}

void GcGameCmdUnregister() {
    MsgChannelUnregister(MSG_PROTOCOL_GAME, nullptr);
    // The shutdown ended the transactions and the sockets: a connect whose end never reached this thread leaves no
    // attempt behind for the next start.
    s_transId = 0;
}

void GcGamePingClear() {
    // Zeros mark the slots as empty, so old samples drop out of the next average.
    MemZero(s_pings, sizeof s_pings);
    s_pingNext = 0;
    s_pingLast = 0;
}

void NetGameClientGetPing(unsigned* last, unsigned* average) {
    unsigned sum = 0, count = 0;
    for (unsigned ms : s_pings) {
        // Empty slots do not pull the average down: samples of 20 and 40 in an otherwise empty
        // ring give 60 / 2 = 30. A real sample of 0 ms is passed over too, though it still shows
        // as the last value.
        if (!ms) continue;
        sum += ms;
        ++count;
    }
    *last = s_pingLast;
    *average = count ? sum / count : 0;
}
