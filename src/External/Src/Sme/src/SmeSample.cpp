// The sample: its settings reach its mono sub-samples, and its lock interleaves their data in a staging buffer.
#include <cstring>

#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// Bytes of one channel's unit in an interleaved frame of the format; 0 for formats that cannot be locked.
uint32_t InterleaveUnit(int format, int channels) {
    switch (format) {
    case SME_SOUND_FORMAT_PCM8:
    case 9: return 1;
    case SME_SOUND_FORMAT_PCM16:
    case 6: return 2;
    case SME_SOUND_FORMAT_PCM24: return 3;
    case 7: return channels == 2 ? 4 : 36;
    case 8: return 16;
    default: return format >= 1 && format <= 9 ? 4 : 0;
    }
}

} // namespace

// Locks each sub-sample's share of the range in turn and moves it unit by unit to or from its
// slots in the staging buffer. With two 16-bit channels the unit is 2 bytes and the frame 4, so
// sub-sample 0 uses staging bytes 0, 4, 8 and sub-sample 1 uses 2, 6, 10.
SmeResult SmeSample::CopyChannels(bool toStaging) {
    const uint32_t unit = InterleaveUnit(format, subSampleCount);
    const uint32_t frame = unit * (uint32_t)subSampleCount;
    for (int c = 0; c < subSampleCount; ++c) {
        SmeSample* sub = subSamples[c];
        if (!sub) continue;
        void* first = nullptr;
        void* second = nullptr;
        uint32_t firstLength = 0, secondLength = 0;
        // The kept offset and length count interleaved bytes, so each mono sub-sample takes an
        // even share: with two channels, 4096 bytes at 1024 become 2048 bytes at 512.
        SmeResult result = sub->LockData(lockOffset / (uint32_t)subSampleCount, lockLength / (uint32_t)subSampleCount,
                                         &first, &second, &firstLength, &secondLength);
        if (result != SME_OK) return result;
        unsigned char* spans[2] = {(unsigned char*)first, (unsigned char*)second};
        const uint32_t lengths[2] = {firstLength, secondLength};
        uint32_t at = c * unit; // in the staging buffer
        // A lock that wraps gives two spans. The staging position runs on from the first into the
        // second, while the position in the span starts again at 0.
        for (int s = 0; s < 2; ++s) {
            for (uint32_t k = 0; spans[s] && k + unit <= lengths[s] && at + unit <= lockLength;
                 k += unit, at += frame) {
                if (toStaging)
                    std::memcpy(staging + at, spans[s] + k, unit);
                else
                    std::memcpy(spans[s] + k, staging + at, unit);
            }
        }
        // Unlocked inside the loop, after reads as well as writes, so an error return above leaves
        // no earlier sub-sample locked.
        sub->UnlockData(first, second, firstLength, secondLength);
    }
    return SME_OK;
}

// Hands out the staging buffer as one contiguous span, so the second span is reported empty. Only
// a call that returns SME_OK leaves the lock held and needs the matching UnlockData.
SmeResult SmeSample::LockData(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
                              uint32_t* secondLength) {
    if (!first || !firstLength) return SME_ERR_INVALID_PARAM;
    if (!subSampleCount) return SME_ERR_NO_DATA;
    if (mode & SME_MODE_COMPRESSED) return SME_ERR_UNSUPPORTED;
    // A unit of 0 would keep the copy loop in CopyChannels from ever advancing, so such formats
    // are turned away here.
    if (!InterleaveUnit(format, subSampleCount)) return SME_ERR_UNSUPPORTED;
    SmeCriticalSection* lock = system ? system->soundListLocks[0] : nullptr;
    if (lock) SmeOsCriticalSectionEnter(lock);
    if (bytes > stagingSize) {
        // The result is tested before staging is replaced, so a failure leaves the old pointer and
        // size as they were.
        unsigned char* grown = (unsigned char*)SME_MEM_REALLOC(staging, bytes);
        if (!grown) {
            if (lock) SmeOsCriticalSectionLeave(lock);
            return SME_ERR_MEMORY;
        }
        staging = grown;
        stagingSize = bytes;
    }
    // Kept for UnlockData, which ignores its arguments and writes this range back.
    lockOffset = offset;
    lockLength = bytes;
    SmeResult result = CopyChannels(true);
    if (result != SME_OK) {
        if (lock) SmeOsCriticalSectionLeave(lock);
        return result;
    }
    // The sample lock stays held until the unlock.
    *first = staging;
    *firstLength = bytes;
    if (second) *second = nullptr;
    if (secondLength) *secondLength = 0;
    return SME_OK;
}

SmeResult SmeSample::UnlockData(void*, void*, uint32_t, uint32_t) {
    if (!subSampleCount) return SME_OK;
    SmeResult result = CopyChannels(false);
    // Left even when the copy back failed: the caller gets the error, but the lock does not stay
    // held.
    if (system && system->soundListLocks[0]) SmeOsCriticalSectionLeave(system->soundListLocks[0]);
    return result;
}

// The sample's own result arrives as the argument first, so the sample itself is set before its
// sub-samples. A failure does not stop the loop: the remaining sub-samples still get the setting,
// and the earliest error is returned.
template <class Call> static SmeResult ForEachSubSample(SmeSample* sample, SmeResult first, Call call) {
    for (int i = 0; i < sample->subSampleCount; ++i) {
        if (!sample->subSamples[i]) continue;
        SmeResult result = call(sample->subSamples[i]);
        if (first == SME_OK) first = result;
    }
    return first;
}

SmeResult SmeSample::SetDefaults(float frequency, float volume, float pan, int priority) {
    return ForEachSubSample(this, SmeSound::SetDefaults(frequency, volume, pan, priority),
                            [&](SmeSample* sub) { return sub->SetDefaults(frequency, volume, pan, priority); });
}

SmeResult SmeSample::SetRandomSpread(float frequency, float volume, float pan) {
    return ForEachSubSample(this, SmeSound::SetRandomSpread(frequency, volume, pan),
                            [&](SmeSample* sub) { return sub->SetRandomSpread(frequency, volume, pan); });
}

SmeResult SmeSample::Set3dMinMaxDistance(float minimum, float maximum) {
    return ForEachSubSample(this, SmeSound::Set3dMinMaxDistance(minimum, maximum),
                            [&](SmeSample* sub) { return sub->Set3dMinMaxDistance(minimum, maximum); });
}

SmeResult SmeSample::Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) {
    return ForEachSubSample(this, SmeSound::Set3dCone(insideAngle, outsideAngle, outsideVolume),
                            [&](SmeSample* sub) { return sub->Set3dCone(insideAngle, outsideAngle, outsideVolume); });
}

SmeResult SmeSample::SetMode(uint32_t newMode) {
    return ForEachSubSample(this, SmeSound::SetMode(newMode), [&](SmeSample* sub) { return sub->SetMode(newMode); });
}

SmeResult SmeSample::SetLoopCount(int count) {
    return ForEachSubSample(this, SmeSound::SetLoopCount(count),
                            [&](SmeSample* sub) { return sub->SetLoopCount(count); });
}

SmeResult SmeSample::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    SmeResult result = SmeSound::SetLoopPoints(start, startUnit, end, endUnit);
    // In samples: a mono sub-sample's bytes are not the sample's.
    const uint32_t last = loopStart + loopLength - 1;
    // Passes on the loop the sample holds after its own call, even if that call failed. The end is
    // inclusive: start 100 and length 50 give 149.
    return ForEachSubSample(this, result, [&](SmeSample* sub) {
        return sub->SetLoopPoints(loopStart, SME_TIMEUNIT_PCM, last, SME_TIMEUNIT_PCM);
    });
}

void SmeSample::ReleaseData() {
    for (int i = 0; i < subSampleCount; ++i) {
        SmeSample* sub = subSamples[i];
        // The slot is emptied, and the codec and parent pointers are cleared, before the release,
        // so the release cannot reach either of them through the sub-sample.
        subSamples[i] = nullptr;
        if (!sub) continue;
        sub->codec = nullptr; // the parent's
        sub->parent = nullptr;
        sub->ReleaseSelf(true);
    }
    subSampleCount = 0;
    SME_MEM_FREE(staging);
    staging = nullptr;
    stagingSize = 0;
}
