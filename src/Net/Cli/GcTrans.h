// The transaction machine: every request of the network client that waits for a server's answer is a GcTrans,
// queued in creation order and stepped one at a time: open the connection, send once it is ready, wait for the
// reply that a message handler delivers, post the result event, destroy. GcTransRun steps the queue after every
// network event and after every call that queued something. UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/List.h"

struct IoAddress;

enum : unsigned {
    GC_TRANS_NEW = 0,
    GC_TRANS_DONE = 1,
    GC_TRANS_CONNECTING = 2,
    GC_TRANS_WAITING = 3,
};

constexpr uint32_t GC_TRANS_REQUEST = 0x80000000;
constexpr uint32_t GC_TRANS_GAME = 0x40000000;
constexpr uint32_t GC_TRANS_LEAVE_GAME = 0x20000000; // in cancel masks only
constexpr uint32_t GC_TRANS_SESSION = 0x10000000;    // set while running: posts the session event after the result
constexpr uint32_t GC_TRANS_TYPE_MASK = 0xFFFF;

class GcTrans {
public:
    // Queued at the tail; the machine destroys it once its result is posted.
    GcTrans(uint32_t code, unsigned protocol);
    virtual ~GcTrans();
    GcTrans(const GcTrans&) = delete;
    GcTrans& operator=(const GcTrans&) = delete;

    static void* operator new(size_t bytes, const char* file, int line);
    static void operator delete(void* block);
    static void operator delete(void* block, const char* file, int line);

    // False: try again on the next run. The base selects the authentication server.
    virtual bool Open();
    virtual void OnSendTrans() {}
    virtual void OnPostEvent() {}
    // Server message 4 and server message 8, for the transaction that waits.
    virtual void RecvText(const char16_t* text);
    virtual void RecvAddress(uint32_t value, const IoAddress* address);

    // One run of the machine over it; true when it finished and is gone.
    bool Step();

    uint32_t m_code;
    unsigned m_protocol; // GC_KIND_AUTH or GC_KIND_GAME
    unsigned m_state;    // GC_TRANS_...
    unsigned m_error;
    uint32_t m_connId; // the authentication session the request went to
    uint32_t m_transId;
    TLink<GcTrans> m_link;
};

namespace IGc {
struct TransState {
    TListDeclare<GcTrans, &GcTrans::m_link> queue; // the head runs
    uint32_t lastTransId;                          // wraps from 0xFFFFFFFF to 1
    bool running; // a result handler that queues something leaves the stepping to the run in progress
};
extern TransState machine;
} // namespace IGc

void GcTransRun();
// Every queued transaction whose code shares a bit with the mask's high 16 bits, or whose type equals the mask's
// low 16 bits, is cancelled; GC_TRANS_LEAVE_GAME also leaves the game politely. They finish on the next run.
void GcTransCancelAll(uint32_t mask);
// Completes the waiting transaction; true when one waited and status is 0.
bool GcTransSetResult(uint32_t transId, unsigned status);
void GcTransRecvText(uint32_t transId, const char16_t* text);
void GcTransRecvAddress(uint32_t transId, uint32_t value, const IoAddress* address, unsigned result);
// The transaction with the id that waits for its reply and is of the type, else null.
GcTrans* GcTransFindWaiting(uint32_t transId, unsigned type);
// Destroys every queued transaction without posting anything.
void GcTransDestroyAll();
// In the quitting context: steps the queue over the authentication server's late messages until it is empty or
// ms have passed; false at the time limit.
bool GcTransFinishAll(unsigned ms);
