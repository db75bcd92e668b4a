// The file-server connections' state, shared by the connection side (FcSrv: lookups, connects, selection,
// timer) and the protocol side (FcSrvProtocol: packets, sequences, the receive window). Socket notifications
// run on the I/O workers, lookups on the lookup thread, the timer on the timer thread and the calls of the
// request bookkeeping on client threads; all of them take the one lock, and release it around every FcApi call.
#pragma once
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Hash.h"

enum : uint8_t {
    FCSRV_MSG_CLIENT_HELLO = 0,
    FCSRV_MSG_NONE_1 = 1,
    FCSRV_MSG_SERVER_HELLO = 2,
    FCSRV_MSG_FILE_REQUEST = 3,
    FCSRV_MSG_FILE_HEADER = 5,
    FCSRV_MSG_FILE_DATA = 6,
    FCSRV_MSG_DATA_ACK = 7,
    FCSRV_MSG_KEEPALIVE = 8,
    FCSRV_MSG_NONE_9 = 9,
    FCSRV_MSG_CANCEL = 15,
    FCSRV_MSG_CANCEL_REPLY = 15,
    FCSRV_MSG_SET_WINDOW = 16,
    FCSRV_MSG_TYPES = 16, // types the client accepts lie below
};

constexpr unsigned FCSRV_HEADER_BYTES = 4;
constexpr unsigned FCSRV_MAX_PACKET_BYTES = 32772;  // header included
constexpr unsigned FCSRV_IN_PLACE_BYTES = 1460;     // longer packets are reassembled
constexpr unsigned FCSRV_SERVER_HELLO_BYTES = 32;   //
constexpr unsigned FCSRV_MAX_FILE_BYTES = 66060288; // either size of a transfer
constexpr unsigned FCSRV_CONNECT_BYTES = 21;        // protocol byte, a zero dword, the client hello
constexpr uint8_t FCSRV_FIRST_SEQUENCE = 0xF1;
constexpr unsigned FCSRV_DATA_CENTRES = 3;
constexpr unsigned FCSRV_DNS_NAMES = 12;
constexpr unsigned FCSRV_WINDOW_MIN = 512;
constexpr unsigned FCSRV_WINDOW_MAX = 32768;
constexpr unsigned FCSRV_WINDOW_START = 16384;    // mode 0, and the first advertised value
constexpr unsigned FCSRV_WINDOW_START_FAST = 512; // mode 1
constexpr unsigned FCSRV_CYCLES_TO_CHANGE = 4;
constexpr unsigned FCSRV_TIMER_MS = 300;
constexpr unsigned FCSRV_KEEPALIVE_MS = 300000;
constexpr unsigned FCSRV_IDLE_BUSY_MS = 30000; // with requests outstanding
constexpr unsigned FCSRV_IDLE_MS = 360000;
constexpr unsigned FCSRV_LOOKUP_MS = 30000;
constexpr unsigned FCSRV_PORT_SAVE_TICKS = 17;
// A server whose connections failed this often in a row, without a hello, on both its ports, counts as
// unreachable until it answers; it is still retried.
constexpr unsigned FCSRV_UNREACHABLE_FAILURES = 2;

enum : unsigned {
    FCSRV_FLAG_READY = 1,       // a server hello arrived on this connection, and it was not dropped since
    FCSRV_FLAG_HELLO = 2,       // a server hello arrived on this connection
    FCSRV_FLAG_SWITCH_PORT = 4, // the other port on the next attempt
    FCSRV_FLAG_NO_PROGRAM = 8,  // its last hello named no program file: it cannot serve this program
};

// One per server address, kept until shutdown.
struct FcServer {
    IoAddress addr; // from the lookup, port included
    THashLink<FcServer> link;
    TLink<FcServer> dcLink;
    unsigned dataCentre;
    unsigned flags;
    unsigned connecting; // cancel id of a connect in progress
    unsigned rtt;        // ms from the connect attempt to the server hello
    unsigned lastAttempt;
    unsigned failures; // connections in a row that failed or closed before a hello
    NtSocket* sock;
    unsigned bytesSinceAck;
    unsigned lastReceive;
    unsigned lastKeepAlive;
    uint32_t programFileId;
    uint32_t depTableFileId;
    uint8_t sendSeq;
    uint8_t recvSeq;
    unsigned fastCycles;
    unsigned slowCycles;
    unsigned cycleStart;
    unsigned lastWindow; // last advertised
    unsigned window[2];  // per window mode
    uint8_t* msgAlloc;   // reassembly buffer, kept until disconnect
    unsigned msgPos;
    unsigned msgEnd; // 0: not reassembling
};

// The file in transfer; fileId 0 when none.
struct FcTransfer {
    uint32_t fileId;
    unsigned outputBytes;
    unsigned compressedBytes;
    uint32_t crc;
    unsigned received;
    uint8_t* buffer; // kept between transfers, grown, never shrunk
    unsigned capacity;
};

// The executive's services as the connections use them; tests put a scripted layer in their place.
struct FcSrvIo {
    void (*connect)(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, void* owner,
                    const void* firstBytes, unsigned firstByteCount);
    void (*connectCancel)(IoSockNotifyProc notifyProc, unsigned cancelId);
    unsigned (*send)(NtSocket* sock, const void* data, unsigned bytes);
    void (*disconnect)(NtSocket* sock);
    void (*destroy)(NtSocket* sock);
    void (*lookup)(unsigned* cancelId, IoAddrLookupProc lookupProc, const char16_t* name, unsigned defaultPort,
                   void* param);
    void (*lookupCancel)(IoAddrLookupProc lookupProc, unsigned cancelId);
    void (*timerCreate)(ExeTimer** timer, ExeTimerProc proc, int delay, void* param, PropContext* context);
    void (*timerDelete)(ExeTimer* timer, unsigned flags);
};

// Where the connections report, the request bookkeeping's calls; tests put a recorder in their place.
struct FcSrvReport {
    void (*onServer)(uint32_t programFileId, uint32_t depTableFileId);
    unsigned (*onFileReceived)(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes,
                               uint8_t* data);
    void (*onCancelReply)(uint32_t fileId);
};

namespace IFcSrv {

struct State {
    CCritSect lock;
    THashTableDeclare<FcServer, &FcServer::link> servers; // every server, in order of discovery
    TListDeclare<FcServer, &FcServer::dcLink> dcList[FCSRV_DATA_CENTRES];
    uint8_t dns2dc[FCSRV_DNS_NAMES]; // 3 once a name gave addresses: never looked up again
    unsigned lookupPending;          // a bit per DNS index
    unsigned connectsPending;
    unsigned dcCount[FCSRV_DATA_CENTRES]; // connecting or connected
    FcServer* curr;
    FcTransfer transfer;
    uint64_t totalBytes;
    unsigned windowMode;
    bool requestsOutstanding;
    unsigned clientPort;
    unsigned portSaveCountdown;
    unsigned dnsFlags;
    unsigned lastLookup;
    bool shuttingDown;
    ExeTimer* timer;
};
extern State s;
extern const FcSrvIo* io;
extern const FcSrvReport* report;

unsigned SocketProc(NtSocket* sock, unsigned kind, void* record, void** param);
void LookupProc(void* param, const char16_t* name, unsigned count, const IoAddress* addrs);
int TimerProc(void* param);

// The rest runs under the lock, held exactly once: the calls that reach FcApi release it meanwhile.
unsigned Receive(FcServer* server, IoSockRead* read);
void BeginCycle(FcServer* server);
void Advertise(FcServer* server, unsigned window);
void SendSimple(FcServer* server, uint8_t type);
void SendAck(FcServer* server);
void SetNotReady(FcServer* server);
void Select();
void ConnectStep(unsigned dataCentre); // FCSRV_DATA_CENTRES: all of them
void Lookup(bool force);
void AbandonTransfer();

} // namespace IFcSrv
