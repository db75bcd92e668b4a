/*
 * Reads the time from one of two clocks and converts file times, spans and GUID texts. A
 * process-wide mode picks the clock: in context mode the readings come from the TimeContext in the
 * current context's property slot, or from the system when the slot is empty. A time context has
 * to be given its start time once before it is read or advanced.
 */
#include "Base/Rtl/Time.h"

#include <atomic>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

// 16 bytes, zeroed; realTime 0 means not started.
struct TimeContext {
    uint64_t realTime;
    unsigned virtualTick;
};

enum : unsigned {
    TIME_CLOCK_CONTEXT = 1,
    TIME_CLOCK_REAL = 2, // as is 0, the mode before any choice
};

static std::atomic<unsigned> s_clockMode;

static void* TimeContextCreate() {
    return ALLOCZERO(sizeof(TimeContext));
}

static void TimeContextDestroy(void* value) {
    MemFree(value);
}

// The initialiser runs for its side effect: it registers the slot's functions during static
// initialisation.
[[maybe_unused]] static const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_TIME, TimeContextCreate);
    PropRegisterDestroy(PROP_SLOT_TIME, TimeContextDestroy);
    return true;
}();

// The current context's time context when the context clock is in use.
static TimeContext* GetContextClock() {
    // Relaxed is enough because the mode is a lone flag that publishes no other data.
    if (s_clockMode.load(std::memory_order_relaxed) != TIME_CLOCK_CONTEXT) return nullptr;
    TimeContext* context = (TimeContext*)PropGet(PROP_SLOT_TIME);
    // An existing but unstarted context asserts here rather than falling back to the real clock.
    if (context) ASSERT(context->realTime);
    return context;
}

unsigned TimeGetMs() {
    TimeContext* context = GetContextClock();
    return context ? context->virtualTick : ExeTimeGetMs();
}

unsigned TimeGetMsReal() {
    return ExeTimeGetMs();
}

uint64_t TimeGetFileTime() {
    TimeContext* context = GetContextClock();
    return context ? context->realTime : ExeTimeGetFileTime();
}

unsigned TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

unsigned TimeGetMinutes() {
    // A minute is 600000000 units of 100 ns, and 210379680 is the minutes in the 146097 days from
    // 1601 to 2001.
    return (unsigned)(TimeGetFileTime() / 600000000 - 210379680);
}

unsigned TimeFileTimeToSeconds(uint64_t fileTime) {
    return (unsigned)((fileTime - TIME_EPOCH_FILETIME) / 10000000);
}

uint64_t TimeSecondsToFileTime(unsigned seconds) {
    // Widened first, as a 32-bit product would overflow from 430 seconds on.
    return (uint64_t)seconds * 10000000 + TIME_EPOCH_FILETIME;
}

void TimeUseContextClock() {
    s_clockMode = TIME_CLOCK_CONTEXT;
}

void TimeUseRealClock() {
    s_clockMode = TIME_CLOCK_REAL;
}

void TimeContextSetRealTime(uint64_t realTime, unsigned tick) {
    ASSERT(realTime);
    TimeContext* context = (TimeContext*)PropGet(PROP_SLOT_TIME);
    ASSERT(context);
    // A context is started once only; after that its time moves through TimeContextAdvance.
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->virtualTick = tick;
}

unsigned TimeContextAdvance(unsigned ms) {
    TimeContext* context = (TimeContext*)PropGet(PROP_SLOT_TIME);
    ASSERT(context);
    ASSERT(context->realTime);
    // Both values move together: 16 ms adds 160000 file time units and 16 ticks.
    context->realTime += (uint64_t)ms * 10000;
    context->virtualTick += ms;
    return context->virtualTick;
}

void TimeSpanToUnits(unsigned seconds, unsigned* unit, unsigned* count) {
    // Indexed by the TIME_UNIT values, so the order must match. 90000 seconds reaches 86400 but
    // not 604800, giving unit 3 (days) and count 1.
    static const unsigned s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    unsigned found = arrsize(s_unitSeconds) - 1;
    while (found && seconds < s_unitSeconds[found])
        --found;
    *unit = found;
    *count = seconds / s_unitSeconds[found];
}

void GuidToString(const Guid* guid, unsigned chars, char16_t* buffer) {
    StrPrintf(buffer, chars, u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid->data1, guid->data2, guid->data3,
              guid->data4[0], guid->data4[1], guid->data4[2], guid->data4[3], guid->data4[4], guid->data4[5],
              guid->data4[6], guid->data4[7]);
}

bool GuidFromString(Guid* guid, const char* text) {
    uint8_t bytes[16];
    // Parsed into a local buffer, so guid is only written once the outcome is known. Text after
    // the 32nd digit is not looked at.
    if (!StrHexToBytes(&text, sizeof bytes, bytes, "-")) {
        MemZero(guid, sizeof *guid);
        return false;
    }
    // The first three numbers are written most significant first.
    guid->data1 = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
    guid->data2 = (uint16_t)(bytes[4] << 8 | bytes[5]);
    guid->data3 = (uint16_t)(bytes[6] << 8 | bytes[7]);
    // The last eight bytes are stored in the order they are written, so they need no reordering.
    MemCopy(guid->data4, bytes + 8, 8);
    return true;
}
