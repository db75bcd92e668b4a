// The multimedia timer's resolution services. Linux timers need no raised resolution, so beginning and ending
// a period change nothing but the periods it keeps. The capabilities are 1 ms to 1,000,000 ms unless a test sets
// others.
#pragma once

// False when the capabilities cannot be had.
bool MmTimerGetDevCaps(unsigned* periodMin, unsigned* periodMax);
bool MmTimerBeginPeriod(unsigned period);
void MmTimerEndPeriod(unsigned period);

#ifdef VANDREL_TEST_HOOKS
// ok false makes MmTimerGetDevCaps fail; beginFails makes every MmTimerBeginPeriod fail. Forgets the periods.
void MmTimerSetDevCapsForTest(bool ok, unsigned periodMin, unsigned periodMax, bool beginFails);
// The periods last begun and ended since the capabilities were set, 0 for none.
void MmTimerGetPeriodsForTest(unsigned* begun, unsigned* ended);
#endif
