#include <csignal>

#include <atomic>

#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtLocal.h"

// The signal that asked for a quit, 0 when none is pending. Lock-free, so the handler may store it.
static std::atomic<int> s_quitSignal;
static_assert(std::atomic<int>::is_always_lock_free);

static void OnQuitSignal(int signal) {
    s_quitSignal.store(signal, std::memory_order_relaxed);
}

// SIGINT and SIGTERM ask for the quit that closing the window asks for. The handler is one-shot: a second
// Ctrl+C while the shutdown hangs ends the process the default way.
void IEvt::OsInit() {
    s_quitSignal.store(0, std::memory_order_relaxed);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// FIXME: window messages, gamepads and registered input handlers do not become events yet.
void IEvt::OsPump(EventContext* context) {
    int signal = s_quitSignal.exchange(0, std::memory_order_relaxed);
    if (!signal) return;
    LogMsgA(LOG_TYPE_DEBUG, "Quit requested by signal %d", signal);
    QueueAppendDefault(&context->posted, EVENT_QUIT, 0, nullptr, 0, nullptr);
}
