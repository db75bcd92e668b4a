/*
 * Drives an output from a periodic timer: start sets up the state, the lock and then the timer,
 * and each tick fills the played blocks under that lock. Stop goes the other way, ending the timer
 * before it deletes the lock that ticks use.
 */
#include "SmeTimerOutput.h"
#include "SmeOutput.h"
#include "SmeSystem.h"

namespace {

typedef void* (*AvSetMmThreadCharacteristics)(const char* task, uint32_t* taskIndex);

} // namespace

void SmeTimerOutputTuneThread() {
    void* library = nullptr;
    if (SmeOsLibraryLoad("avrt.dll", &library) != SME_OK) return;
    void* symbol = nullptr;
    if (SmeOsLibrarySymbol(library, "AvSetMmThreadCharacteristicsA", &symbol) == SME_OK) {
        uint32_t taskIndex = 0;
        ((AvSetMmThreadCharacteristics)symbol)("Pro Audio", &taskIndex);
    }
    SmeOsLibraryFree(library);
}

SmeResult SmeTimerOutputStart(SmeTimerOutput* driver, SmeOutput* output) {
    SmeSystem* system = output->system;
    driver->output = output;
    driver->periodMs = SmeOutputPeriodMs(system->blockLength, system->outputRate);
    // Set before the timer exists, since a tick may come before the start has returned and would
    // do nothing while this is false.
    driver->running = true;
    driver->threadTuned = false;
    driver->writeCursor = 0;
    SmeResult result = SmeOsCriticalSectionCreate(&driver->lock, false);
    if (result != SME_OK) {
        driver->running = false;
        return result;
    }
    result = SmeOsTimerSetEvent((uint32_t)driver->periodMs, SmeTimerOutputTick, driver, &driver->timer);
    if (result != SME_OK) {
        driver->running = false;
        SmeOsCriticalSectionDelete(driver->lock);
        driver->lock = nullptr;
        return SME_ERR_OUTPUT_INIT;
    }
    return SME_OK;
}

SmeResult SmeTimerOutputStop(SmeTimerOutput* driver) {
    if (driver->timer) SmeOsTimerKillEvent(driver->timer);
    driver->timer = nullptr;
    // Cleared before passing through the lock, so a tick that enters late leaves without mixing.
    driver->running = false;
    if (driver->lock) {
        // Waits out a tick that is still inside.
        SmeOsCriticalSectionEnter(driver->lock);
        SmeOsCriticalSectionLeave(driver->lock);
        SmeOsCriticalSectionDelete(driver->lock);
    }
    driver->lock = nullptr;
    return SME_OK;
}

void SmeTimerOutputTick(void* data) {
    SmeTimerOutput* driver = (SmeTimerOutput*)data;
    SmeCriticalSectionScope lock(driver->lock);
    if (!driver->running) return;
    // The request applies to the calling thread, so it is made from the first tick and not from
    // the start.
    if (!driver->threadTuned) {
        SmeTimerOutputTuneThread();
        driver->threadTuned = true;
    }
    SmeOutputFillPlayedBlocks(driver->output, &driver->writeCursor, 0);
}
