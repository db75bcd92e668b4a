// Test hook: hides feature bits so that the portable paths run. Not called by the engine; 0 shows all.
#pragma once
#include <cstdint>

#ifdef VANDREL_TEST_HOOKS
void SmeCpuMaskForTest(uint32_t hiddenBits);
#endif
