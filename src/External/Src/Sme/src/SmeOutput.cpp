#include <cstring>

#include "SmeDspUnit.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

SmeResult SmeOutput::GetFreeVoices(uint32_t mode, SmeVoice** voices, int wanted, int* got) {
    if (!voices || !got) return SME_ERR_INVALID_PARAM;
    *got = 0;
    SmeVoicePool* pool = (mode & SME_MODE_3D) ? pool3d : pool2d;
    if (!pool) return SME_ERR_NO_CHANNEL;
    return pool->Allocate(voices, -1, wanted, got);
}

void SmeOutput::Release() {
    void* memory = this;
    this->~SmeOutput();
    SME_MEM_FREE(memory);
}

float SmeOutputPeriodMs(uint32_t blockLength, int rate) {
    const float blockMs = (float)blockLength * 1000.0f / (float)rate;
    if (blockMs >= 20) return 10;
    return blockMs / 3 < 1 ? 1 : blockMs / 3;
}

SmeResult SmeOutputReadFromMixer(SmeOutputState* state, void* buffer, uint32_t frames) {
    return SmeOutputMix(state ? state->output : nullptr, buffer, frames);
}

SmeResult SmeOutputMix(SmeOutput* output, void* buffer, uint32_t frames) {
    SmeSystem* system = output ? output->system : nullptr;
    if (!buffer || !frames || !system || !system->soundCardUnit || !system->outputBlock) return SME_ERR_INVALID_PARAM;
    const int channels = system->outputChannels;
    const bool isFloat = system->format == SME_SOUND_FORMAT_PCMFLOAT;
    uint64_t frameBytes = 0;
    SmeResult result = SmeSoundSamplesToBytes(1, system->format, channels, &frameBytes);
    if (result != SME_OK) return result;

    system->FlushDspRequests(false);
    {
        SmeCriticalSectionScope mixing(system->mixingLock);
        SmeCriticalSectionScope topology(system->topologyLock);
        // FIXME: the record update while the output records, with the sound object's lock.
        for (uint32_t done = 0; done < frames;) {
            unsigned char* place = (unsigned char*)buffer + done * frameBytes;
            // A float block is left where the pull put it; any other format is converted into the place.
            float* out = isFloat ? nullptr : (float*)place;
            uint32_t length = frames - done;
            int outChannels = 0;
            system->mixing = true;
            result = system->soundCardUnit->Read(system->outputBlock, &out, &length, channels, &outChannels,
                                                 system->speakerMode);
            system->mixing = false;
            system->soundCardUnit->ClearExecuted();
            if (result != SME_OK) return result;
            if (!length) return SME_ERR_INTERNAL; // a root that gives nothing would never fill the block
            if (isFloat) {
                if (out)
                    std::memcpy(place, out, (size_t)length * frameBytes);
                else
                    std::memset(place, 0, (size_t)length * frameBytes);
            }
            // The clock moves per pull, so that the next pull's start and end clocks see where it begins.
            system->mixedSamples += length;
            done += length;
        }
        if (output->desc.postMix) {
            result = output->desc.postMix(&output->state);
            if (result != SME_OK) return result;
        }
    }
    // One block's time in 32.32 fixed-point milliseconds.
    const uint64_t blockTime = (uint64_t)((double)system->blockLength / system->outputRate * 1000.0 * 4294967296.0);
    g_smeGlobals.elapsedTime += blockTime;
    uint32_t now = 0;
    SmeOsTimeGetMs(&now);
    g_smeGlobals.lastMixTime = now;
    return SME_OK;
}
