// "SME mixer thread": feeds the ring of a polled output. Each pass asks the device how far it has played and
// mixes every ring block that became free since the last pass, so a late pass catches up block by block.
#pragma once
#include "SmeResult.h"

class SmePolledOutput;

// With init flag 0x400000 the thread waits for SmeMixerThreadWake (once per system update) and signals the
// output's mixed signal after each pass; otherwise it runs every third of a block (at most 10 ms, at least 1 ms).
SmeResult SmeMixerThreadStart(SmePolledOutput* output);
SmeResult SmeMixerThreadStop(SmePolledOutput* output);
SmeResult SmeMixerThreadWake(SmePolledOutput* output);
// One pass; the thread's body, `output` being the SmePolledOutput. A failing position, lock or mix ends the pass
// with its result.
SmeResult SmeMixerThreadRun(void* output);
