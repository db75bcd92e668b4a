// Tests run the promotion timers on a clock of their own.
#pragma once
#ifdef VANDREL_TEST_HOOKS
// Null restores TimeGetSeconds.
void AccountCliSetClockForTest(unsigned (*clock)());
#endif
