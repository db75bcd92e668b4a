// Tests run the promotion timers on a clock of their own.
#pragma once
#include <cstdint>
#ifdef VANDREL_TEST_HOOKS
// Null restores TimeGetSeconds.
void AccountCliSetClockForTest(unsigned (*clock)());
void AccountCliSetFeatureValueForTest(unsigned feature, uint32_t value);
#endif
