#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtLocal.h"

using namespace IEvt;

static const EventHdr s_timerHdr = {0, EVENT_TIMER, sizeof(EventTimerMsg), nullptr, nullptr};

// Due times are ordered by signed difference, so a delay is kept within 2^31 - 1 ms either way; a delay that
// is not a number is none.
static int DelayMs(float seconds) {
    constexpr double LIMIT = 2147483647.0;
    double ms = (double)(seconds * 1000.0f);
    if (std::isnan(ms)) return 0;
    return (int)(ms >= LIMIT ? LIMIT : ms <= -LIMIT ? -LIMIT : ms);
}

void EventTimerCreate(float seconds, EventTimerProc handler, unsigned param) {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    ASSERT(handler);
    Timer* timer = new (MemAlloc(sizeof(Timer), 0, __FILE__, __LINE__)) Timer{handler, param, context->gameTime, {}};
    timer->link.m_priority = (int)(context->gameTime + (unsigned)DelayMs(seconds));
    context->timers.Add(timer);
}

void EventTimerDestroy(EventTimerProc handler, unsigned param) {
    EvtContext* context = (EvtContext*)PropGet(PROP_SLOT_EVENT);
    ASSERT(context);
    for (unsigned i = 0; i < context->timers.Count(); ++i) {
        Timer* timer = context->timers.At(i);
        if (timer->handler == handler && timer->param == param) {
            context->timers.Remove(i);
            MemFree(timer);
            return;
        }
    }
}

// A handler may create and destroy timers; one that is already due fires in this same loop.
void IEvt::TimersRunDue(EvtContext* context, unsigned now) {
    while (Timer* timer = context->timers.Head()) {
        if ((int)((unsigned)timer->link.m_priority - now) > 0) break;
        context->timers.Remove(0);
        EventTimerMsg msg = {timer->param, (float)(now - timer->start) / 1000.0f};
        EventTimerProc handler = timer->handler;
        MemFree(timer);
        ASSERT(handler);
        handler(&s_timerHdr, &msg);
    }
}

void IEvt::TimersDestroy(EvtContext* context) {
    while (context->timers.Count())
        MemFree(context->timers.Remove(context->timers.Count() - 1));
}
