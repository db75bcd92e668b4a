/*
 * Takes transactions one at a time from the head of a shared queue through new, connecting,
 * waiting and done. The constructor links a transaction in and the destructor unlinks it.
 * GcTransRun steps the head until it finishes or has to wait, so a blocked head holds back the
 * rest. Answers are matched by transaction id and accepted only in the waiting state; they record
 * a result, and a later step finishes the transaction.
 */
#include "Net/Cli/GcTrans.h"

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Msg/Msg.h"

IGc::TransState IGc::machine;

namespace {

using IGc::machine;

// The connection's state for the transaction: -1 wait, 0 ready, else an error.
int QueryStatus(GcTrans* trans, uint32_t* connId) {
    unsigned protocol = trans->m_protocol;
    switch (protocol) {
    case GC_KIND_AUTH: return GcAuthCmdQueryServerError(connId);
    // The game side has no connection id to compare, so 0 is stored at sending and matches 0 while
    // waiting.
    case GC_KIND_GAME: *connId = 0; return (int)GcGameGetError();
    default: ASSERT_SWITCH(protocol);
    }
}

// The event is posted first, while the transaction still exists; the delete also takes it off the
// queue.
void Finish(GcTrans* trans) {
    trans->OnPostEvent();
    if (trans->m_error == NET_ERROR_SESSION_ENDED || (trans->m_code & GC_TRANS_SESSION)) GcApiPostSession();
    delete trans;
}

GcTrans* Find(uint32_t transId) {
    for (GcTrans* trans = machine.queue.Head(); trans; trans = machine.queue.Next(trans)) {
        if (trans->m_transId == transId) return trans;
    }
    return nullptr;
}

GcTrans* FindWaiting(uint32_t transId) {
    GcTrans* trans = Find(transId);
    return trans && trans->m_state == GC_TRANS_WAITING ? trans : nullptr;
}

} // namespace

GcTrans::GcTrans(uint32_t code, unsigned protocol) : m_code(code), m_protocol(protocol) {
    // Skips 0 when the counter wraps.
    if (!++machine.lastTransId) machine.lastTransId = 1;
    m_transId = machine.lastTransId;
    machine.queue.Link(this, LIST_LINK_BEFORE, nullptr);
}

GcTrans::~GcTrans() {
    machine.queue.Unlink(this);
}

void* GcTrans::operator new(size_t bytes, const char* file, int line) {
    return MemAlloc((unsigned)bytes, MEM_ZERO, file, line);
}

void GcTrans::operator delete(void* block) {
    MemFree(block);
}

// Called by the language if a constructor throws after the matching operator new.
void GcTrans::operator delete(void* block, const char*, int) {
    MemFree(block);
}

// clang-format off
bool GcTrans::Step() {
    // Returns true once the transaction is finished and deleted, so the caller must not touch it
    // again, and false when it has to wait. With its connection ready, a new transaction goes
    // through connecting to waiting in one call.
    for (;;) {
        unsigned oldState = m_state;
        // An error ends the transaction from any state; this is how a cancel takes effect.
        if (m_error || m_state == GC_TRANS_DONE) {
            Finish(this);
            return true;
        }
        uint32_t connId = 0;
        switch (m_state) {
        case GC_TRANS_NEW:
            if (!Open()) return false;
            m_state = GC_TRANS_CONNECTING;
            break;
        case GC_TRANS_CONNECTING: {
            int status = QueryStatus(this, &connId);
            if (status == -1) return false;
            if (status) {
                m_error = (unsigned)status;
            } else {
                m_connId = connId;
                OnSendTrans();
                m_state = GC_TRANS_WAITING;
            }
            break;
        }
        case GC_TRANS_WAITING: {
            int status = QueryStatus(this, &connId);
            // Status 0 alone is not enough: a request sent on connection 5 is lost if the query
            // now reports 6.
            if (!status && connId == m_connId) return false;
            // The authentication session the request went to has gone, whatever came after it.
            if (status && m_protocol == GC_KIND_GAME)
                m_error = (unsigned)status;
            else
                m_error = NET_ERROR_SESSION_LOST;
            break;
        }
        default: break;
        }
        // A turn that changed neither would loop forever.
        ASSERT(m_error || (m_state != oldState));
    }
}
// clang-format on

bool GcTrans::Open() {
    // This default serves authentication only; a game transaction needs its own override.
    ASSERT(m_protocol == GC_KIND_AUTH);
    GcConnSelectAuth(1, &IGc::auth.lastAddress);
    return true;
}

void GcTrans::RecvText(const char16_t*) {}

void GcTrans::RecvAddress(uint32_t, const IoAddress*) {}

void GcTransRun() {
    // Nothing runs before the client has an event context to post results to.
    if (machine.running || !GcConnIsOpen()) return;
    // Keeps a call made from inside a step from stepping the same head again.
    machine.running = true;
    while (GcTrans* head = machine.queue.Head()) {
        if (!head->Step()) break;
    }
    machine.running = false;
}

void GcTransCancelAll(uint32_t mask) {
    // The flag bits match if any one is shared, while the type must be equal.
    uint32_t kinds = mask & ~GC_TRANS_TYPE_MASK;
    uint32_t type = mask & GC_TRANS_TYPE_MASK;
    for (GcTrans* trans = machine.queue.Head(); trans; trans = machine.queue.Next(trans)) {
        if ((trans->m_code & kinds) || (trans->m_code & GC_TRANS_TYPE_MASK) == type)
            trans->m_error = NET_ERROR_CANCELLED;
    }
    if (mask & GC_TRANS_LEAVE_GAME) GcGameConnFlush(false);
}

bool GcTransSetResult(uint32_t transId, unsigned status) {
    GcTrans* trans = FindWaiting(transId);
    if (!trans) return false;
    // A second answer for the same id no longer finds it waiting and is ignored.
    trans->m_state = GC_TRANS_DONE;
    trans->m_error = status;
    return status == 0;
}

void GcTransRecvText(uint32_t transId, const char16_t* text) {
    if (GcTrans* trans = FindWaiting(transId)) trans->RecvText(text);
}

void GcTransRecvAddress(uint32_t transId, uint32_t value, const IoAddress* address, unsigned result) {
    GcTrans* trans = FindWaiting(transId);
    if (!trans) return;
    // Comes before the result, which ends the waiting state.
    trans->RecvAddress(value, address);
    GcTransSetResult(transId, result);
}

GcTrans* GcTransFindWaiting(uint32_t transId, unsigned type) {
    GcTrans* trans = FindWaiting(transId);
    return trans && (trans->m_code & GC_TRANS_TYPE_MASK) == type ? trans : nullptr;
}

// Every socket completion wakes the sleep, so each answer is taken as it comes.
bool GcTransFinishAll(unsigned ms) {
    unsigned start = ExeTimeGetMs();
    for (;;) {
        // Late messages can bring answers, the run acts on them, and the flush sends what the run
        // queued before the sleep.
        GcSrvDispatchLate();
        GcTransRun();
        MsgQueueFlush(GcMsgQueueGet());
        if (!machine.queue.Head()) return true;
        // Unsigned subtraction stays right when the clock wraps. With ms at 0 there is one pass
        // and no sleep.
        unsigned waited = ExeTimeGetMs() - start;
        if (waited >= ms) return false;
        ExeSleepUntilWoken(ms - waited);
    }
}

void GcTransDestroyAll() {
    // Deleted without Finish, so no result events are posted; each destructor unlinks its
    // transaction, which ends the loop.
    while (GcTrans* trans = machine.queue.Head())
        delete trans;
}
