// A counting lock: units become available by leaving it, and an enter takes one unit or waits for it. The
// engine uses it only as SmeSemaphore, the wake-up and finished signal of its threads.
#pragma once
#include <cstdint>

#include "SmeResult.h"

struct MeteredSection;

// Fails with errno EINVAL for a maximum <= 0 or an initial count < 0 or above the maximum. A name (shared between
// processes) is refused the same way: the engine makes only unnamed sections.
MeteredSection* MeteredSectionCreate(int32_t initialCount, int32_t maximumCount, const char* name);
// 0 once a unit was taken; SME_WAIT_TIMEOUT when none came in time.
uint32_t MeteredSectionEnter(MeteredSection* section, uint32_t timeoutMs);
// 1 when count units were added; 0 (errno EINVAL) when that would pass the maximum, changing nothing.
int MeteredSectionLeave(MeteredSection* section, int32_t count, int32_t* previousCount);
void MeteredSectionClose(MeteredSection* section);

typedef MeteredSection* SmeSemaphore;
// The value that no semaphore ever has.
#define SME_SEMAPHORE_INVALID ((SmeSemaphore)(intptr_t)-1)

SmeResult SmeSemaphoreCreate(SmeSemaphore* semaphore);
SmeResult SmeSemaphoreWait(SmeSemaphore semaphore);
SmeResult SmeSemaphoreSignal(SmeSemaphore semaphore);
SmeResult SmeSemaphoreClose(SmeSemaphore semaphore);
