// The multimedia timer's resolution services. Linux timers need no raised resolution, so beginning and ending
// a period change nothing; both are recorded in the call log. The capabilities are 1 ms to 1,000,000 ms unless
// a test sets others.
#pragma once

// False when the capabilities cannot be had.
bool MmTimerGetDevCaps(unsigned* periodMin, unsigned* periodMax);
bool MmTimerBeginPeriod(unsigned period);
void MmTimerEndPeriod(unsigned period);

#ifdef VANDREL_TEST_HOOKS
// ok false makes MmTimerGetDevCaps fail; beginFails makes every MmTimerBeginPeriod fail.
void MmTimerSetDevCapsForTest(bool ok, unsigned periodMin, unsigned periodMax, bool beginFails);
#endif
