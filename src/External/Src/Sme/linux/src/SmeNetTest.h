// Test hook of the engine's sockets. Not called by the engine.
#pragma once
#include <cstdint>

#ifdef VANDREL_TEST_HOOKS
// How long a receive waits for data before it answers 53; 0 restores the default.
void SmeNetSetReceiveTimeoutForTest(uint32_t ms);
// With numericOnly set, a name that is not a dotted address fails its look-up at once, asking no name server.
void SmeNetSetNumericOnlyForTest(bool numericOnly);
#endif
