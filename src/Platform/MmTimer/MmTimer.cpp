/*
 * Answers the timer calls without touching a system timer. With VANDREL_TEST_HOOKS the answers
 * come from static settings and the periods passed in are remembered; otherwise each call succeeds
 * with fixed values.
 */
#include "Platform/MmTimer/MmTimer.h"

#ifdef VANDREL_TEST_HOOKS
static bool s_capsOk = true;
static unsigned s_periodMin = 1;
static unsigned s_periodMax = 1000000;
static bool s_beginFails;
static unsigned s_begun, s_ended;

void MmTimerSetDevCapsForTest(bool ok, unsigned periodMin, unsigned periodMax, bool beginFails) {
    s_capsOk = ok;
    s_periodMin = periodMin;
    s_periodMax = periodMax;
    s_beginFails = beginFails;
    s_begun = s_ended = 0;
}

void MmTimerGetPeriodsForTest(unsigned* begun, unsigned* ended) {
    *begun = s_begun;
    *ended = s_ended;
}

bool MmTimerGetDevCaps(unsigned* periodMin, unsigned* periodMax) {
    // The outputs stay unwritten on failure, so callers must test the result first.
    if (!s_capsOk) return false;
    *periodMin = s_periodMin;
    *periodMax = s_periodMax;
    return true;
}

bool MmTimerBeginPeriod(unsigned period) {
    // A refused begin leaves s_begun alone, so it holds only a granted period.
    if (s_beginFails) return false;
    s_begun = period;
    return true;
}

void MmTimerEndPeriod(unsigned period) {
    s_ended = period;
}
#else
bool MmTimerGetDevCaps(unsigned* periodMin, unsigned* periodMax) {
    *periodMin = 1;
    *periodMax = 1000000;
    return true;
}

bool MmTimerBeginPeriod(unsigned) {
    return true;
}

void MmTimerEndPeriod(unsigned) {}
#endif
