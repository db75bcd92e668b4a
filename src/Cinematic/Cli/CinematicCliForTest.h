// Tests see the sounds a script starts: each start is also handed to the hook, with the flags the sound system
// gets and the position (null for a sound without one).
#pragma once
#ifdef VANDREL_TEST_HOOKS
#include <cstdint>

using CinematicSoundHook = void (*)(const char16_t* path, uint32_t flags, const float* position);
void CinematicSetSoundHookForTest(CinematicSoundHook hook);
#endif
