// The OpenAL output: the engine's mix queued block by block into one OpenAL source, refilled from the timer
// driver; OpenAL Soft is loaded at run time, so a machine without it takes the no-device path.
#pragma once
#include "SmeOutput.h"

const SmeOutputDesc* SmeOpenALOutputDescription();

#ifdef VANDREL_TEST_HOOKS
// Another library name for the tests of a missing library; null restores the real one.
void SmeOpenALSetLibraryForTest(const char* name);
#endif
// Sources the initialised output made, and how many of them are voices (the rest carry the mix).
int SmeOpenALSourceCount(SmeOutput* output);
int SmeOpenALVoiceCount(SmeOutput* output);
