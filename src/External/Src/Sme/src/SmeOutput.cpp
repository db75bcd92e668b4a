/*
 * Pulls finished audio out of the DSP network for a sound device and moves captured audio into a
 * sound. A back end asks for frames through its state, or a ring pass finds the blocks due and
 * locks them; both end in the same mix, which repeats its pull until the buffer is full. A running
 * recording is served at the start of that mix, under the mixing lock that starting and stopping a
 * recording also take. Captured samples go from the device ring to floats, through a resampler if
 * the rates differ, and then into the sound's own format.
 */
#include <cstring>
#include <new>

#include "SmeDspResampler.h"
#include "SmeDspUnit.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePcmConvert.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

SmeResult SmeOutput::GetFreeVoices(uint32_t mode, SmeVoice** voices, int wanted, int* got) {
    if (!voices || !got) return SME_ERR_INVALID_PARAM;
    *got = 0;
    // `got` is already 0 here, so a caller that meets a missing pool still reads a valid count.
    SmeVoicePool* pool = (mode & SME_MODE_3D) ? pool3d : pool2d;
    if (!pool) return SME_ERR_NO_CHANNEL;
    return pool->Allocate(voices, -1, wanted, got);
}

void SmeOutput::Release() {
    // The address is kept because the object is gone once its destructor has run. The block also
    // holds the back end's fields behind the object, so it goes back to the engine heap whole.
    void* memory = this;
    this->~SmeOutput();
    SME_MEM_FREE(memory);
}

float SmeOutputPeriodMs(uint32_t blockLength, int rate) {
    // At 48000 Hz a block of 512 lasts 10.67 ms and gives 3.56, while 64 lasts 1.33 ms and is
    // raised to 1. From 20 ms on the answer is a flat 10: 1024 frames last 21.33 ms and give 10,
    // not 7.1.
    const float blockMs = (float)blockLength * 1000.0f / (float)rate;
    if (blockMs >= 20) return 10;
    return blockMs / 3 < 1 ? 1 : blockMs / 3;
}

SmeResult SmeOutputReadFromMixer(SmeOutputState* state, void* buffer, uint32_t frames) {
    // A null state becomes a null output, which the mix answers with its invalid parameter result.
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
        // The mixing lock comes first, then the topology lock. A recording that reaches its end
        // inside the update below takes the mixing lock a second time on this thread, so that lock
        // has to be re-entrant.
        SmeCriticalSectionScope mixing(system->mixingLock);
        SmeCriticalSectionScope topology(system->topologyLock);
        // A recording that fails does not stop what plays.
        if (output->recording) SmeOutputRecordUpdate(output);
        // One pull may give fewer frames than asked. If 1024 are wanted and 512 come, the second
        // pass asks for the other 512 and places them 512 frames further on.
        for (uint32_t done = 0; done < frames;) {
            unsigned char* place = (unsigned char*)buffer + done * frameBytes;
            // A float block is left where the pull put it; any other format is converted into the place.
            float* out = isFloat ? nullptr : (float*)place;
            // Goes in as the frames still wanted and comes back as the frames given.
            uint32_t length = frames - done;
            int outChannels = 0;
            system->mixing = true;
            result = system->soundCardUnit->Read(system->outputBlock, &out, &length, channels, &outChannels,
                                                 system->speakerMode);
            system->mixing = false;
            // Runs before the result is looked at, so a failed pull is cleared up after as well.
            system->soundCardUnit->ClearExecuted();
            if (result != SME_OK) return result;
            if (!length) return SME_ERR_INTERNAL; // a root that gives nothing would never fill the block
            // A float pull that leaves the pointer null has no data to copy, and its stretch is
            // filled with silence.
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
        // Sees the whole buffer filled, with both locks still held. If it fails, the engine's time
        // below does not advance, though the mixer clock already has.
        if (output->desc.postMix) {
            result = output->desc.postMix(&output->state);
            if (result != SME_OK) return result;
        }
    }
    // One block's time in 32.32 fixed-point milliseconds.
    const uint64_t blockTime = (uint64_t)((double)system->blockLength / system->outputRate * 1000.0 * 4294967296.0);
    // A call counts as one DSP block whatever `frames` says: with blocks of 1024 at 48000 Hz it
    // adds about 21.33 ms.
    g_smeGlobals.elapsedTime += blockTime;
    uint32_t now = 0;
    SmeOsTimeGetMs(&now);
    g_smeGlobals.lastMixTime = now;
    return SME_OK;
}

SmeResult SmeOutputFillPlayedBlocks(SmeOutput* output, uint32_t* writeCursor, int extraBlocks) {
    SmeSystem* system = output->system;
    const SmeOutputDesc& desc = output->desc;
    const uint32_t length = system->blockLength;
    // A buffer of 4096 frames in blocks of 1024 with one extra block makes a ring of 5.
    const uint32_t blocks = system->bufferLength / length + (uint32_t)extraBlocks;
    const int format = system->format;
    const int channels = system->outputChannels;
    uint64_t position = 0;
    if (desc.getPosition) {
        SmeResult result = desc.getPosition(&output->state, &position);
        if (result != SME_OK) return result;
    }
    // Both the mixer thread and the timer driver count their passes as the system's DSP time.
    system->dspTimer.Start();
    // With 5 blocks of 1024, position 7000 lies in block 6 of the running count, which is ring
    // block 1. The pass ends when the cursor gets there, and a cursor already there means nothing
    // is due.
    const uint32_t current = (uint32_t)(position / length % blocks);
    uint64_t blockBytes = 0;
    SmeResult result = SmeSoundSamplesToBytes(length, format, channels, &blockBytes);
    while (result == SME_OK && *writeCursor != current) {
        // The block filled lies the extra blocks behind the cursor: N blocks ahead of the one being played.
        int64_t block = (int64_t)*writeCursor - extraBlocks;
        // Cursor 0 with one extra block gives -1, which in a ring of 5 is block 4. The subtraction
        // is signed so that this case can be seen.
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
        // The mix takes its length from what the lock granted. Without a lock operation the span
        // stays null and the mix refuses it, which ends the pass.
        SmeSoundBytesToSamples(firstLength, format, channels, &frames);
        result = SmeOutputMix(output, first, (uint32_t)frames);
        // The block is unlocked even when its mix failed, so the device never keeps a lock past
        // this step.
        if (desc.unlock) desc.unlock(&output->state, first, second, firstLength, secondLength);
        // Leaving before the cursor moves makes the next pass try the same block again.
        if (result != SME_OK) break;
        *writeCursor = (*writeCursor + 1) % blocks;
    }
    // Failures inside the loop break out of it instead of returning, so that the timer started
    // above is stopped on those paths too.
    system->dspTimer.Stop(0);
    return result;
}

namespace {

// Two spans of `format` samples into consecutive floats; 8-bit data arrive unsigned and are made signed in place.
void ToFloat(float* to, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes, int format) {
    // Width is the bytes of one sample of one channel. Interleaved channels are converted as one
    // long mono run, which keeps their order.
    uint64_t width = 0;
    SmeSoundSamplesToBytes(1, format, 1, &width);
    void* spans[2] = {first, second};
    const uint32_t bytes[2] = {firstBytes, secondBytes};
    for (int i = 0; i < 2; ++i) {
        if (!spans[i] || !bytes[i]) continue;
        if (format == SME_SOUND_FORMAT_PCM8) {
            // Silence at 128 becomes 0, 255 becomes 127 and 0 becomes the byte for -128. The span
            // itself is rewritten, so the same bytes must not pass through here twice.
            unsigned char* b = (unsigned char*)spans[i];
            for (uint32_t k = 0; k < bytes[i]; ++k)
                b[k] = (unsigned char)(b[k] - 128);
        }
        SmePcmConvert(to, spans[i], SME_SOUND_FORMAT_PCMFLOAT, format, (uint32_t)(bytes[i] / width), 1, 1, 1.0f);
        // Moves on by the samples written, so the span after the ring's wrap continues where the
        // first one ended.
        to += bytes[i] / width;
    }
}

// The way back: consecutive floats are spread over the one or two spans of a locked sound. Unlike
// the device side, 8-bit data get no shift here and stay as the conversion writes them.
void FromFloat(const float* from, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes, int format) {
    uint64_t width = 0;
    SmeSoundSamplesToBytes(1, format, 1, &width);
    void* spans[2] = {first, second};
    const uint32_t bytes[2] = {firstBytes, secondBytes};
    for (int i = 0; i < 2; ++i) {
        if (!spans[i] || !bytes[i]) continue;
        SmePcmConvert(spans[i], from, format, SME_SOUND_FORMAT_PCMFLOAT, (uint32_t)(bytes[i] / width), 1, 1, 1.0f);
        from += bytes[i] / width;
    }
}

// Reads frames of the device's capture ring at the read position into floats, which it passes.
SmeResult ReadDevice(SmeOutput* output, float* to, uint32_t frames) {
    SmeOutputRecord& record = output->record;
    const SmeOutputDesc& desc = output->desc;
    uint64_t deviceFrame = 0;
    SmeSoundSamplesToBytes(1, record.format, record.sound->channels, &deviceFrame);
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (desc.recordLock) {
        SmeResult result =
            desc.recordLock(&output->state, (uint32_t)(record.readPosition * deviceFrame),
                            (uint32_t)(frames * deviceFrame), &first, &second, &firstBytes, &secondBytes);
        if (result != SME_OK) return result;
    }
    // The conversion has to come before the unlock, since it reads, and for 8-bit data rewrites,
    // the locked memory itself.
    ToFloat(to, first, firstBytes, second, secondBytes, record.format);
    if (desc.recordUnlock) desc.recordUnlock(&output->state, first, second, firstBytes, secondBytes);
    // Only a successful read moves the position. In a ring of 4800, reading 200 frames at 4700
    // leaves it at 100. The update has already refused a ring length of 0, which the remainder
    // could not take.
    record.readPosition = (record.readPosition + frames) % record.ringLength;
    return SME_OK;
}

// The record resampler's source: the device's next block.
SmeResult ReadDeviceBlock(SmeDspPluginContext* context, float*, float* out, uint32_t length, int, int) {
    // The user data is the output that MakeRecordResampler stored in the description.
    return ReadDevice((SmeOutput*)context->unit->record.userData, out, length);
}

// The record resampler is never part of the network, so it goes without the network's stop and queue.
void ReleaseRecordResampler(SmeDspResampler* resampler) {
    resampler->system = nullptr;
    resampler->Release(true);
}

// A plain resampler over the device's blocks, turning the device's rate into the sound's.
SmeResult MakeRecordResampler(SmeOutput* output, SmeDspResampler** made) {
    SmeSystem* system = output->system;
    const SmeSound* sound = output->record.sound;
    SmeDspPluginRecord description = {};
    SmeStrCopy(description.name, "SME Record Resampler");
    description.version = SME_DSP_VERSION;
    description.channels = sound->channels;
    description.read = ReadDeviceBlock;
    description.userData = output;
    description.format = SME_SOUND_FORMAT_PCMFLOAT;
    description.kind = SME_DSP_KIND_PLAIN;
    description.blockLength = system->blockLength;
    void* memory = SME_MEM_CALLOC(sizeof(SmeDspResampler));
    if (!memory) return SME_ERR_MEMORY;
    SmeDspResampler* resampler = new (memory) SmeDspResampler;
    resampler->system = system;
    SmeResult result = resampler->InitFromRecord(&description);
    if (result != SME_OK) {
        ReleaseRecordResampler(resampler);
        return result;
    }
    // The sound's rate is the output side and the device's rate the frequency played: from 48000
    // to 44100 Hz, each frame given uses up about 1.088 device frames.
    resampler->outputRate = (int)sound->defaultFrequency;
    resampler->SetFrequency((float)output->record.rate);
    *made = resampler;
    return SME_OK;
}

} // namespace

SmeResult SmeOutputRecordStart(SmeOutput* output, int driver, SmeSound* sound, bool loop) {
    SmeSystem* system = output->system;
    if (!sound || !system) return SME_ERR_INVALID_PARAM;
    if (!output->desc.recordStart) return SME_ERR_UNSUPPORTED;
    // Done before the lock and the new start, because stopping clears the whole record, including
    // what the back end is about to put there.
    SmeOutputRecordStop(output);
    SmeCriticalSectionScope mixing(system->mixingLock);
    // Nothing in this function sets the device's rate, format or ring length; the record is used
    // as the back end's start leaves it.
    SmeResult result = output->desc.recordStart(&output->state, driver, sound, loop);
    if (result != SME_OK) return result;
    SmeOutputRecord& record = output->record;
    record.sound = sound;
    record.loop = loop;
    record.scratchLength = system->blockLength;
    record.scratch = (float*)SME_MEM_ALLOC(sizeof(float) * record.scratchLength * (size_t)sound->channels);
    result = record.scratch ? SME_OK : SME_ERR_MEMORY;
    if (result == SME_OK && record.rate > 0 && record.rate != (int)sound->defaultFrequency)
        result = MakeRecordResampler(output, &record.resampler);
    // Set even after a failure, because SmeOutputRecordStop returns at once while the flag is
    // clear. The device would then go on capturing and the scratch block would not be freed.
    output->recording = true;
    if (result != SME_OK) SmeOutputRecordStop(output);
    return result;
}

SmeResult SmeOutputRecordUpdate(SmeOutput* output) {
    SmeOutputRecord& record = output->record;
    const SmeOutputDesc& desc = output->desc;
    if (!desc.recordGetPosition) return SME_OK;
    if (!record.ringLength) return SME_ERR_INVALID_PARAM;
    uint32_t device = 0;
    SmeResult result = desc.recordGetPosition(&output->state, &device);
    if (result != SME_OK) return result;
    // The device's position may have wrapped past the reader's: in a ring of 4800, device 200 and
    // reader 4700 give -4500, which becomes 300 frames. A distance still outside the ring counts
    // as nothing captured.
    int64_t available = (int64_t)device - record.readPosition;
    if (available < 0) available += record.ringLength;
    if (available < 0 || available > record.ringLength) available = 0;
    SmeSound* sound = record.sound;
    if (!available || !sound || !record.scratch || !record.scratchLength) return SME_OK;
    uint64_t deviceFrame = 0, soundFrame = 0;
    if (SmeSoundSamplesToBytes(1, record.format, sound->channels, &deviceFrame) != SME_OK ||
        SmeSoundSamplesToBytes(1, sound->format, sound->channels, &soundFrame) != SME_OK || !deviceFrame || !soundFrame)
        return SME_ERR_UNSUPPORTED;
    uint32_t left = (uint32_t)available;
    SmeDspResampler* resampler = record.resampler;
    if (resampler) {
        // The resampler reads a block ahead of what it gives: nothing until three blocks have arrived, then all
        // whole blocks but one, as frames of the sound's rate.
        const uint32_t block = resampler->blockFrames;
        if (left < 3 * block) return SME_OK;
        // With blocks of 1024 and 3500 frames captured, 3 whole blocks less one are 2048 device
        // frames, which from 48000 to 44100 Hz make 1881 frames of the sound. The product is taken
        // in 64 bits so that it cannot overflow.
        left = (uint32_t)((uint64_t)(left / block - 1) * block * (uint32_t)sound->defaultFrequency /
                          (uint32_t)record.rate);
    }
    while (left > 0) {
        uint32_t chunk = left < record.scratchLength ? left : record.scratchLength;
        // A recording that does not loop ends at the sound's end: what is left over must not wrap onto its start.
        const uint32_t room = sound->length > record.writePosition ? sound->length - record.writePosition : 0;
        if (!record.loop && chunk > room) chunk = room;
        // No room is left in a sound that does not loop. Stopping resets the record that this
        // function works on, so it must return straight away.
        if (!chunk) return SmeOutputRecordStop(output);
        float* from = record.scratch;
        if (resampler) {
            int channels = 0;
            // The resampler may point `from` at another buffer and change `chunk`, so the steps
            // below use these two and not the scratch block or the length asked for.
            result = resampler->ReadInternal(record.scratch, &from, &chunk, sound->channels, &channels,
                                             output->system->speakerMode);
        } else {
            result = ReadDevice(output, record.scratch, chunk);
        }
        if (result != SME_OK) return result;

        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        result = sound->LockData((uint32_t)(record.writePosition * soundFrame), (uint32_t)(chunk * soundFrame), &first,
                                 &second, &firstBytes, &secondBytes);
        if (result != SME_OK) return result;
        FromFloat(from, first, firstBytes, second, secondBytes, sound->format);
        sound->UnlockData(first, second, firstBytes, secondBytes);
        record.writePosition += chunk;
        left -= chunk;
        // A second span means that the write ran over the sound's end onto its start.
        if (record.writePosition >= sound->length || secondBytes) {
            if (!record.loop) return SmeOutputRecordStop(output);
            // Carries the overshoot into the next turn: in a sound of 1000 frames, 200 written at
            // 900 reach 1100 and leave the position at 100. Ending exactly at 1000 gives 0.
            record.writePosition = record.writePosition > sound->length ? record.writePosition - sound->length : 0;
        }
    }
    return SME_OK;
}

SmeResult SmeOutputRecordStop(SmeOutput* output) {
    SmeCriticalSectionScope mixing(output->system ? output->system->mixingLock : nullptr);
    if (!output->recording) return SME_OK;
    output->recording = false;
    // A failing back end does not keep the buffers alive: its result is held and returned after
    // the rest has been released.
    SmeResult result = output->desc.recordStop ? output->desc.recordStop(&output->state) : SME_OK;
    SME_MEM_FREE(output->record.scratch);
    if (output->record.resampler) ReleaseRecordResampler(output->record.resampler);
    // The next recording starts from zero positions and without a resampler, which the start makes
    // only when the rates differ.
    output->record = {};
    return result;
}
