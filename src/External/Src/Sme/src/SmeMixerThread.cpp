/*
 * Runs an output's mixing pass on a time-critical thread in one of two rhythms: woken by the
 * system update, with a semaphore that reports each finished pass, or on a timer derived from
 * block length and output rate. The output holds the thread, the semaphore and the write cursor,
 * which carries the position from one pass to the next.
 */
#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmeSystem.h"

namespace {

constexpr uint32_t MIXER_STACK_BYTES = 16384;

} // namespace

SmeResult SmeMixerThreadStart(SmePolledOutput* output) {
    SmeSystem* system = output->system;
    if (system->initFlags & SME_INIT_MIX_FROM_UPDATE) {
        output->wokenByUpdate = true;
        // Made before the thread, which reads it after each pass.
        SmeResult result = SmeSemaphoreCreate(&output->mixedSignal);
        if (result != SME_OK) return result;
        return SmeThreadStart(&output->mixerThread, "SME mixer thread", SmeMixerThreadRun, output,
                              SME_THREAD_PRIORITY_TIME_CRITICAL, 0, MIXER_STACK_BYTES, true, 0);
    }
    const uint32_t sleepMs = (uint32_t)SmeOutputPeriodMs(system->blockLength, system->outputRate);
    return SmeThreadStart(&output->mixerThread, "SME mixer thread", SmeMixerThreadRun, output,
                          SME_THREAD_PRIORITY_TIME_CRITICAL, 0, MIXER_STACK_BYTES, false, sleepMs);
}

SmeResult SmeMixerThreadStop(SmePolledOutput* output) {
    // The thread is stopped first, because a running pass may still signal the semaphore that is
    // closed below.
    SmeResult result = SmeThreadStop(&output->mixerThread);
    if (output->mixedSignal) SmeSemaphoreClose(output->mixedSignal);
    output->mixedSignal = nullptr;
    return result;
}

SmeResult SmeMixerThreadWake(SmePolledOutput* output) {
    return SmeThreadWake(&output->mixerThread);
}

SmeResult SmeMixerThreadRun(void* data) {
    SmePolledOutput* output = (SmePolledOutput*)data;
    SmeResult result = SmeOutputFillPlayedBlocks(output, &output->writeCursor, output->extraBlocks);
    // Also after a failed pass, so that nobody waits for a signal that never comes.
    if (output->mixedSignal) SmeSemaphoreSignal(output->mixedSignal);
    return result;
}
