// The map's clock: started, corrected, stopped, re-labelled and removed by the server, and run here on the
// context's tick so that windows read it every frame.
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"

namespace {

constexpr unsigned CLOCK_TEXT_CHARS = 122;

// Laid directly over the received record, so order and sizes are fixed: the id takes 4 bytes, the
// text 244, and flags begins at byte 248.
struct ClockStartMsg {
    uint32_t msgId;
    char16_t text[CLOCK_TEXT_CHARS];
    uint32_t flags, elapsed, limit;
};
struct ClockTextMsg {
    uint32_t msgId;
    char16_t text[CLOCK_TEXT_CHARS];
    uint32_t flag;
};

// Splits the two low flag bits into separate words: flags ending in binary 10 give flag0 = 0 and
// flag1 = 1. The text pointer still belongs to the clock, which frees it on removal or
// re-labelling.
void BroadcastClock(const MissionCliClock* clock) {
    struct {
        uint32_t flag0, flag1;
        const char16_t* text;
    } payload = {clock->flags & 1, (clock->flags >> 1) & 1, clock->text};
    FrameBroadcastMsg(UI_MSG_MISSION_CLOCK, &payload, nullptr);
}

// The message goes out before the clock is freed.
void Remove() {
    FrameBroadcastMsg(UI_MSG_MISSION_CLOCK_CLEARED, nullptr, nullptr);
    MissionCliClockFree(MissionCliContextGet());
}

} // namespace

// Does nothing without a clock, and clears the pointer so that a second call is harmless.
void MissionCliClockFree(MissionCliContext* c) {
    if (!c->clock) return;
    MemFree(c->clock->text);
    MemFree(c->clock);
    c->clock = nullptr;
}

// While the clock runs, time is the tick at which it read zero; once stopped, it is the elapsed ms
// itself. A limit turns the result into a countdown: with limit 60000, 45000 elapsed gives 15000,
// and 70000 gives 0, still returning true.
bool MissionCliGetClock(uint32_t* outMs) {
    const MissionCliClock* clock = MissionCliContextGet()->clock;
    *outMs = 0;
    if (!clock) return false;
    // The unsigned difference stays right when the tick counter wraps.
    uint32_t elapsed = (clock->flags & MISSION_CLOCK_RUNNING) ? TimeGetMs() - clock->time : clock->time;
    if (!clock->limit)
        *outMs = elapsed;
    else if (elapsed < clock->limit)
        *outMs = clock->limit - elapsed;
    return true;
}

// The first word is the message id. Only 383 creates a clock; the others do nothing when there is
// none.
void MissionCliClockMsg(const uint32_t* record) {
    MissionCliContext* c = MissionCliContextGet();
    MissionCliClock* clock = c->clock;
    switch (record[0]) {
    case 381:
        if (clock) Remove();
        return;
    case 382: {
        if (!clock) return;
        uint32_t v = record[1];
        if (clock->flags & MISSION_CLOCK_RUNNING) {
            // Corrected only towards less elapsed time: a later zero tick, by signed difference.
            uint32_t candidate = TimeGetMs() - v;
            // With time 1000 and a tick of 6000 the clock shows 5000. A server value of 4000 gives
            // candidate 2000, which is later and is taken; 5500 gives 500 and is dropped.
            if ((int32_t)(candidate - clock->time) <= 0) return;
            clock->time = candidate;
        } else {
            if (v == clock->time) return;
            clock->time = v;
        }
        return BroadcastClock(clock);
    }
    case 383: {
        const ClockStartMsg& m = *(const ClockStartMsg*)record;
        // A clock already running is removed first, which frees its text and announces the
        // clearing before the new one is announced.
        if (clock) Remove();
        clock = (MissionCliClock*)ALLOCZERO(sizeof(MissionCliClock));
        clock->limit = m.limit;
        clock->flags = m.flags | MISSION_CLOCK_RUNNING;
        // Dates the zero tick back by what had already elapsed on arrival.
        clock->time = TimeGetMs() - m.elapsed;
        clock->text = StrDup(MissionCliCodedText(383, m.text));
        c->clock = clock;
        return BroadcastClock(clock);
    }
    case 384:
        if (!clock) return;
        // The flag and time change together, because clearing the flag turns time from a start
        // tick into an elapsed value.
        clock->flags &= ~MISSION_CLOCK_RUNNING;
        clock->time = record[1];
        return;
    case 385: {
        if (!clock) return;
        const ClockTextMsg& m = *(const ClockTextMsg*)record;
        // Replaces bit 0 alone; the other flags and the time carry on.
        clock->flags = (clock->flags & ~1u) | (m.flag != 0);
        MemFree(clock->text);
        clock->text = StrDup(MissionCliCodedText(385, m.text));
        return BroadcastClock(clock);
    }
    }
}
