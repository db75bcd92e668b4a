// The pull: a unit mixes what its inputs produce and runs its own read operation on the result.
#include <cstring>

#include "SmeDspConnection.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmePcmConvert.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace {

void Zero(float* buffer, uint32_t frames, int channels) {
    if (buffer && channels > 0) std::memset(buffer, 0, sizeof(float) * frames * (size_t)channels);
}

int Max(int a, int b) {
    return a > b ? a : b;
}

} // namespace

// Pulls one block through this unit and, by recursion, through the units that feed it. `in` is
// scratch space lent by the caller, not input data; the result is wherever *out points on return,
// which may be `in`, the private buffer, a mix buffer or a block handed up by an input.
// *outChannels gives its width, which can differ from inChannels.
SmeResult SmeDspFilter::ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                                     int speakerMode) {
    if (!system || !out || !length || !outChannels) return SME_ERR_INVALID_PARAM;
    if (*length > system->blockLength) *length = system->blockLength;
    *out = in;
    *outChannels = inChannels;
    if (Flags() & DSP_UNIT_EXECUTED) {
        // A second output of this block: the block kept in the private buffer. Its history holds it already.
        *out = workingBuffer;
        *outChannels = bufferChannels;
        RemoveFlags(DSP_UNIT_SILENT);
        lastOutputChannels = *outChannels;
        return SME_OK;
    }
    // Silent until a signal comes, kept here and flagged once at the end: the flag word takes locked writes.
    bool silent = true;

    float* target = workingBuffer ? workingBuffer : in;
    if (workingBuffer) bufferChannels = inChannels;
    // Each level of the recursion lends its inputs the mix buffer that it was not lent itself: a
    // unit pulled with buffer 0 finds the toggle at 1 and lends buffer 1. The toggle is therefore
    // set again before each descent.
    int toggle = system->mixToggle;
    float* lent = system->mixBuffers[toggle];
    // A read below that zeroes the same buffer at least as wide makes the first clearing needless.
    const bool readClears = record.read && !(Flags() & DSP_UNIT_BYPASS) && target == in &&
                            (record.channels == 0 || record.channels >= inChannels);
    // With inputs present, the first one clears the target in the loop, so only a unit without
    // inputs needs it here.
    if (inputCount == 0 && !readClears) Zero(target, *length, inChannels);

    SmeResult result = SME_OK;
    int i = 0;
    for (SmeListNode* node = inputs.next; node != &inputs; node = node->next, ++i) {
        SmeDspConnection* connection = (SmeDspConnection*)node->data;
        SmeDspUnit* input = connection->input;
        uint32_t inputFlags = input->Flags();
        const bool skipped =
            !(inputFlags & DSP_UNIT_ACTIVE) || (inputFlags & (DSP_UNIT_FINISHED | DSP_UNIT_CHANGE_QUEUED));
        if (!skipped) {
            system->mixToggle = 1 - toggle;
            result = input->ReadInternal(lent, out, length, inChannels, outChannels, speakerMode);
            // Ends the loop but not the pull: the unit's own read still runs, and the error is
            // returned at the end.
            if (result != SME_OK) break;
        }
        const uint32_t frames = *length;
        // A silent input is not mixed. As the first input it still clears the target, because
        // later inputs add to it; after that it leaves the sum as it is.
        if (skipped || (input->Flags() & DSP_UNIT_SILENT)) {
            *outChannels = lastOutputChannels > 0 ? lastOutputChannels : inChannels;
            // Wide enough for a later input mixed at this unit's own channel count.
            if (i == 0) Zero(target, frames, Max(*outChannels, inChannels));
            *out = target;
            input->AddFlags(DSP_UNIT_EXECUTED);
            continue;
        }

        silent = false;
        const int sourceChannels = *outChannels;
        // A single input at volume 1 needs no mixing, so its block can be handed on as it is.
        // Levels that were set must also form the identity. The sound card is tested even when
        // none were set, so that a source of another width is converted to its channel count.
        bool passThrough = inputCount <= 1 && connection->volume == 1.0f;
        if (passThrough && (connection->levelsSet || record.kind == SME_DSP_KIND_SOUNDCARD))
            passThrough = connection->IsIdentity(sourceChannels, inChannels) == SME_OK;
        // A read with a fixed channel count cannot take a block of another width.
        if (record.read && record.channels != 0 && record.channels != sourceChannels) passThrough = false;
        if (passThrough) {
            // The block may lie in a mix buffer that is soon overwritten, so a unit with several
            // outputs keeps a copy for the pulls that follow.
            if (outputCount > 1 && record.kind != SME_DSP_KIND_RESAMPLER) {
                if (*out)
                    std::memcpy(workingBuffer, *out, sizeof(float) * frames * (size_t)sourceChannels);
                else
                    Zero(workingBuffer, frames, sourceChannels);
                *out = workingBuffer;
                bufferChannels = sourceChannels;
            }
            // The block went through at full level without Mix, so a leftover ramp must not be
            // resumed by a later mix.
            if (connection->rampCount) connection->EndRamp();
            input->AddFlags(DSP_UNIT_EXECUTED);
            break;
        }

        if (!connection->levelsSet) {
            if (sourceChannels == inChannels && connection->volume == 1.0f)
                connection->SetIdentity();
            else
                connection->SetDefaultLevels(0, inChannels, sourceChannels, speakerMode);
            // SetIdentity does not set this mark itself; without it the levels would be derived
            // anew for each block.
            connection->levelsSet = 1;
        }
        if (*out == target) {
            // The input handed back the very buffer this unit mixes into: mix into the other one.
            target = target == system->mixBuffers[0] ? system->mixBuffers[1] : system->mixBuffers[0];
            // Target and lent buffer change places: if this unit was mixing into buffer 0 and
            // lending 1, it now mixes into 1 and lends 0 to the inputs that follow.
            lent = system->mixBuffers[1 - toggle];
            toggle = 1 - toggle;
        }
        // Mix adds to what is there, so the sum has to start from zero.
        if (i == 0) Zero(target, frames, inChannels);
        connection->Mix(target, *out, inChannels, sourceChannels, frames);
        *out = target;
        *outChannels = inChannels;
        input->AddFlags(DSP_UNIT_EXECUTED);
    }

    const uint32_t frames = *length;
    if (record.read && !(Flags() & DSP_UNIT_BYPASS)) {
        const int channels = *outChannels;
        if (record.channels != 0) {
            *outChannels = record.channels;
            Zero(in, frames, record.channels);
        } else if (inputCount == 0) {
            Zero(*out, frames, channels);
        }
        CallRead(*out, in, frames, channels, *outChannels);
        *out = in;
        // A read can sound on after its inputs fall silent, as an echo does, so its result counts
        // as signal.
        silent = false;
        // The caller's buffer is lent only for this pull: a unit read by several outputs keeps the processed
        // block where the later pulls find it.
        if (privateBuffer) {
            std::memcpy(workingBuffer, in, sizeof(float) * frames * (size_t)*outChannels);
            *out = workingBuffer;
            bufferChannels = *outChannels;
        }
    }
    if (silent)
        AddFlags(DSP_UNIT_SILENT);
    else
        RemoveFlags(DSP_UNIT_SILENT);
    if (history && frames) AppendHistory(*out, frames, *outChannels);
    // Gives the width to report when an input is silent in a later pull.
    lastOutputChannels = *outChannels;
    return result;
}

void SmeDspFilter::AppendHistory(const float* block, uint32_t length, int channels) {
    // The limit must match the width StartHistory allocates; a wider block would run past the end
    // of the ring and is left out.
    if (!block || channels <= 0 || channels > Max(system->outputChannels, system->maxInputChannels)) return;
    uint32_t done = 0;
    while (done < length) {
        uint32_t room = (uint32_t)(historyLength - historyPosition);
        // Copies up to the end of the ring, then goes on from its start. With a length of 1000,
        // position 900 and 256 frames, it copies 100 and then 156, and the position ends at 156.
        uint32_t n = length - done < room ? length - done : room;
        std::memcpy(history + (size_t)historyPosition * channels, block + (size_t)done * channels,
                    sizeof(float) * n * (size_t)channels);
        historyPosition += (int)n;
        if (historyPosition >= historyLength) historyPosition = 0;
        done += n;
    }
}

SmeResult SmeDspFilter::StartHistory(int frames) {
    if (frames <= 0) return SME_ERR_INVALID_PARAM;
    if (!system) return SME_ERR_UNINITIALIZED;
    SmeCriticalSectionScope topology(system->topologyLock);
    // Asking again for the same length keeps what has been recorded.
    if (history && historyLength == frames) return SME_OK;
    SME_MEM_FREE(history);
    // Length and position are cleared before the allocation and the length is set only after it
    // succeeds, so a failure leaves no history at all and the pull skips it.
    historyLength = 0;
    historyPosition = 0;
    int width = Max(system->outputChannels, system->maxInputChannels);
    history = (float*)SME_MEM_CALLOC(sizeof(float) * (size_t)frames * (size_t)width);
    if (!history) return SME_ERR_MEMORY;
    historyLength = frames;
    return SME_OK;
}

// Hands out the live ring, not a copy, and takes no lock. The pointer holds until StopHistory or a
// StartHistory with another length frees the ring. The write position is the next frame to be
// overwritten, so it is the oldest one once the ring has filled.
SmeResult SmeDspFilter::GetHistory(float** buffer, int* writePosition, int* length) {
    if (buffer) *buffer = history;
    if (writePosition) *writePosition = historyPosition;
    if (length) *length = historyLength;
    return SME_OK;
}

SmeResult SmeDspFilter::StopHistory() {
    SmeCriticalSectionScope topology(system ? system->topologyLock : nullptr);
    SME_MEM_FREE(history);
    history = nullptr;
    historyLength = 0;
    historyPosition = 0;
    return SME_OK;
}

// Silences the part of a block outside the start and end clocks and returns how many frames are
// left from *first on. At clock 1000 with 256 frames, start 1100 and end 1200 clear frames 200 to
// 255 and 0 to 99, set *first to 100 and return 100. An end of 0 means no end.
uint32_t SmeDspFilter::ClipToClocks(float* block, uint32_t length, int channels, uint64_t start, uint64_t end,
                                    uint32_t* first) {
    const uint64_t clock = system->mixedSamples;
    uint32_t left = length;
    // An end exactly on the block's last boundary does not finish the unit yet; a block starting
    // at that clock does, with no frames left.
    if (end && end < clock + length) {
        left = end > clock ? (uint32_t)(end - clock) : 0;
        std::memset(block + (size_t)left * channels, 0, sizeof(float) * (length - left) * (size_t)channels);
        AddFlags(DSP_UNIT_FINISHED);
    }
    *first = 0;
    if (start > clock) {
        *first = start - clock < left ? (uint32_t)(start - clock) : left;
        std::memset(block, 0, sizeof(float) * *first * (size_t)channels);
        left -= *first;
    }
    return left;
}

SmeResult SmeDspFilter::Release(bool freeMemory) {
    StopHistory();
    return SmeDspUnit::Release(freeMemory);
}

SmeResult SmeDspSoundCard::InitFromRecord(const SmeDspPluginRecord* from) {
    SmeResult result = SmeDspFilter::InitFromRecord(from);
    if (result != SME_OK) return result;
    // Float output needs no conversion, so the buffer exists only for other formats, and its
    // presence is what Read goes by.
    if (record.format != SME_SOUND_FORMAT_PCMFLOAT && !conversionBlock) {
        conversionBlock = SME_MEM_ALLOC((size_t)system->blockLength * (size_t)record.channels * sizeof(float) + 16);
        if (!conversionBlock) return SME_ERR_MEMORY;
        conversion = (float*)(((uintptr_t)conversionBlock + 15) & ~(uintptr_t)15);
    }
    return SetTreeLevel(0);
}

SmeResult SmeDspSoundCard::Read(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                                int speakerMode) {
    if (!conversion) return ReadInternal(in, out, length, inChannels, outChannels, speakerMode);
    if (!out || !*out || !length || !outChannels) return SME_ERR_INVALID_PARAM;
    // The pull overwrites *out, so the caller's destination is saved here and put back even on
    // failure. Without conversion, *out instead points to wherever the pull left the block.
    void* destination = *out;
    SmeResult result = ReadInternal(conversion, out, length, inChannels, outChannels, speakerMode);
    float* block = *out;
    *out = (float*)destination;
    if (result != SME_OK) return result;
    // The conversion buffer is as wide as the output: a wider block would not fit the destination either.
    if (*outChannels > record.channels) return SME_ERR_INTERNAL;
    if (!block) {
        block = conversion;
        Zero(block, *length, *outChannels);
    }
    return SmePcmConvert(destination, block, record.format, SME_SOUND_FORMAT_PCMFLOAT, *length * (uint32_t)*outChannels,
                         1, 1, 1.0f);
}

SmeResult SmeDspSoundCard::Release(bool freeMemory) {
    // Frees the address that was allocated; `conversion` is only the aligned position inside it.
    SME_MEM_FREE(conversionBlock);
    conversionBlock = nullptr;
    conversion = nullptr;
    return SmeDspFilter::Release(freeMemory);
}
