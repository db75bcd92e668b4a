#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmeSound.h"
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
    SmeSystem* system = output->system;
    const SmeOutputDesc& desc = output->desc;
    const uint32_t length = system->blockLength;
    const uint32_t blocks = system->bufferLength / length + (uint32_t)output->extraBlocks;
    const int format = system->format;
    const int channels = system->outputChannels;

    uint64_t position = 0;
    if (desc.getPosition) {
        SmeResult result = desc.getPosition(&output->state, &position);
        if (result != SME_OK) return result;
    }
    // FIXME: the system's DSP CPU timer around the pass, with the CPU timers.
    const uint32_t current = (uint32_t)(position / length % blocks);
    uint64_t blockBytes = 0;
    SmeResult result = SmeSoundSamplesToBytes(length, format, channels, &blockBytes);
    while (result == SME_OK && output->writeCursor != current) {
        // The block filled lies the extra blocks behind the cursor: N blocks ahead of the one being played.
        int64_t block = (int64_t)output->writeCursor - output->extraBlocks;
        if (block < 0) block += blocks;
        uint64_t offset = 0;
        SmeSoundSamplesToBytes((uint64_t)block * length, format, channels, &offset);
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstLength = 0, secondLength = 0;
        if (desc.lock) {
            result = desc.lock(&output->state, (uint32_t)offset, (uint32_t)blockBytes, &first, &second, &firstLength,
                               &secondLength);
            if (result != SME_OK) break;
        }
        // Blocks never wrap, so the second span stays unused.
        uint64_t frames = 0;
        SmeSoundBytesToSamples(firstLength, format, channels, &frames);
        result = SmeOutputMix(output, first, (uint32_t)frames);
        if (desc.unlock) desc.unlock(&output->state, first, second, firstLength, secondLength);
        if (result != SME_OK) break;
        output->writeCursor = (output->writeCursor + 1) % blocks;
    }
    if (output->mixedSignal) SmeSemaphoreSignal(output->mixedSignal);
    return result;
}
