/*
 * Keeps a sample's data in memory between guard frames, and fills the guard after the loop end
 * with loop data, so that a read running a little past the end still meets the loop. That guard
 * can cover real samples, so FixLoopGuard saves them first and RestoreLoopGuard puts them back.
 * Setting the mode or loop points ends in FixLoopGuard. Lock restores the real samples where the
 * guard touches the requested range, so a successful Lock needs an Unlock to write the guard
 * again.
 */
#include <cstring>

#include "SmeMemory.h"
#include "SmeSoftwareSample.h"
#include "SmeVoice.h"

namespace {

uint32_t SampleBytes(int format) {
    uint64_t bytes = 0;
    if (format < SME_SOUND_FORMAT_PCM8 || format > SME_SOUND_FORMAT_PCMFLOAT) return 0;
    SmeSoundSamplesToBytes(1, format, 1, &bytes);
    return (uint32_t)bytes;
}

} // namespace

SmeSoftwareSample::~SmeSoftwareSample() {
    FreeData();
}

SmeResult SmeSoftwareSample::AllocateData(int sampleFormat, int sampleChannels, uint32_t frames, bool withData) {
    if (sampleFormat < SME_SOUND_FORMAT_NONE || sampleFormat > SME_SOUND_FORMAT_PCMFLOAT) return SME_ERR_UNSUPPORTED;
    if (sampleChannels < 1 || sampleChannels > 16) return SME_ERR_INVALID_PARAM;
    const uint64_t frameBytes = (uint64_t)sampleChannels * SampleBytes(sampleFormat);
    const uint64_t bytes = frames * frameBytes;
    // Sizes are computed in 64 bits and refused here, before the old data are freed, if they leave
    // too little room below the 32-bit limit.
    if (bytes > 0xFFFFFFFFu - 64 * frameBytes - 16) return SME_ERR_MEMORY;
    FreeData();
    format = sampleFormat;
    channels = sampleChannels;
    length = frames;
    byteLength = (uint32_t)bytes;
    const uint32_t guard = GuardBytes();
    // A small guard is saved in the built-in area and a larger one on the heap; FreeData tells
    // them apart by comparing the pointers.
    guardCopy = guard <= sizeof guardArea ? guardArea : (unsigned char*)SME_MEM_ALLOC(guard);
    if (!guardCopy) return SME_ERR_MEMORY;
    if (!withData) return SME_OK;
    block = SME_MEM_CALLOC((size_t)bytes + 2 * (size_t)guard + 16);
    if (!block) {
        FreeData();
        return SME_ERR_MEMORY;
    }
    // Rounds up to a 16-byte boundary that leaves at least one guard before the data. With the
    // block at 0x1008 and a guard of 64 bytes the data start at 0x1050, 72 bytes in; the 16 spare
    // bytes cover the shift.
    data = (unsigned char*)(((uintptr_t)block + guard + 15) & ~(uintptr_t)15);
    return SME_OK;
}

SmeResult SmeSoftwareSample::ReleaseSelf(bool freeMemory) {
    if (!system) return SME_ERR_UNINITIALIZED;
    return SmeSample::ReleaseSelf(freeMemory);
}

void SmeSoftwareSample::ReleaseData() {
    FreeData();
    SmeSample::ReleaseData();
}

SmeResult SmeSoftwareSample::SetMode(uint32_t newMode) {
    SmeResult result = SmeSample::SetMode(newMode);
    FixLoopGuard();
    return result;
}

SmeResult SmeSoftwareSample::SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) {
    SmeResult result = SmeSample::SetLoopPoints(start, startUnit, end, endUnit);
    FixLoopGuard();
    return result;
}

void SmeSoftwareSample::FreeData() {
    SME_MEM_FREE(block);
    block = nullptr;
    data = nullptr;
    if (guardCopy != guardArea) SME_MEM_FREE(guardCopy);
    guardCopy = nullptr;
    guardModified = false;
}

uint32_t SmeSoftwareSample::GuardBytes() const {
    return SME_SAMPLE_GUARD_FRAMES * (uint32_t)channels * SampleBytes(format);
}

// Gives the byte just past the loop: start 100 and length 400 in 16-bit stereo give 500 * 2 * 2 =
// 2000.
bool SmeSoftwareSample::LoopEndOffset(uint32_t* offset) const {
    // Loop points a damaged file gave are no loop: the guard would land outside the block.
    if (loopLength == 0 || loopStart >= length || (uint64_t)loopStart + loopLength > length) return false;
    *offset = (loopStart + loopLength) * (uint32_t)channels * SampleBytes(format);
    return true;
}

// Uses the offset remembered when the guard was written, because the loop points may have changed
// since.
void SmeSoftwareSample::RestoreLoopGuard() {
    if (!guardModified || !data) return;
    std::memcpy(data + guardOffset, guardCopy, GuardBytes());
    guardModified = false;
}

void SmeSoftwareSample::FixLoopGuard() {
    const uint32_t width = SampleBytes(format);
    if (!data || !guardCopy || !width) return;
    // A guard already written holds the loop, not the data: saving it again would lose the data for good.
    RestoreLoopGuard();
    uint32_t e = 0;
    if (!(mode & (SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI)) || !LoopEndOffset(&e)) return;
    const uint32_t g = GuardBytes();
    std::memcpy(guardCopy, data + e, g);
    if (mode & SME_MODE_LOOP_BIDI) {
        // The samples before the loop end, backwards.
        const int64_t end = e / width, n = SME_SAMPLE_GUARD_FRAMES * (int64_t)channels;
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(data + (end + i) * width, data + (end - channels - i) * width, width);
    } else {
        // Byte by byte, so a loop shorter than the guard repeats itself.
        const unsigned char* from = data + loopStart * (uint32_t)channels * width;
        // With 8-bit mono and a loop of the two samples 5, 9, the guard becomes 5, 9, 5, 9 and so
        // on, as later reads come from guard bytes already written.
        for (uint32_t i = 0; i < g; ++i)
            data[e + i] = from[i];
    }
    guardOffset = e;
    guardModified = true;
}

// A range that passes the end wraps to the start. With 1000 bytes of data, 300 bytes at 900 give a
// first span of 100 bytes at 900 and a second of 200 bytes at 0. The length may not exceed the
// data, so the spans never overlap.
SmeResult SmeSoftwareSample::Lock(uint32_t offset, uint32_t lockLength, void** first, void** second,
                                  uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    *first = *second = nullptr;
    *firstLength = *secondLength = 0;
    if (!data || offset >= byteLength || byteLength < lockLength) return SME_ERR_INVALID_PARAM;
    const uint64_t end = (uint64_t)offset + lockLength;
    const uint64_t wrapped = end > byteLength ? end - byteLength : 0;
    // Whatever the caller may read or write there must be the data, not the guard.
    if (guardModified) {
        const uint64_t guardEnd = (uint64_t)guardOffset + GuardBytes();
        if ((offset < guardEnd && end > guardOffset) || (wrapped && guardOffset < wrapped)) RestoreLoopGuard();
    }
    *first = data + offset;
    if (wrapped) {
        *firstLength = byteLength - offset;
        *second = data;
        *secondLength = (uint32_t)wrapped;
    } else {
        *firstLength = lockLength;
    }
    return SME_OK;
}

SmeResult SmeSoftwareSample::Unlock() {
    FixLoopGuard();
    return SME_OK;
}

SmeResult SmeSoftwareSample::LockData(uint32_t offset, uint32_t lockLength, void** first, void** second,
                                      uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !firstLength) return SME_ERR_INVALID_PARAM;
    void* unusedSecond;
    uint32_t unusedLength;
    // A caller that passes no second pointer still gets a shortened first length when the range
    // wraps, so it must check that length.
    return Lock(offset, lockLength, first, second ? second : &unusedSecond, firstLength,
                secondLength ? secondLength : &unusedLength);
}

SmeResult SmeSoftwareSample::UnlockData(void*, void*, uint32_t, uint32_t) {
    return Unlock();
}

SmeResult SmeSoftwareSample::SetDataPointer(void* pointer) {
    // Must come before the pointer changes: the saved samples belong to the old data, and a later
    // restore would write them into the new memory. With block null, FreeData leaves the caller's
    // memory alone.
    RestoreLoopGuard();
    SME_MEM_FREE(block);
    block = nullptr;
    data = (unsigned char*)pointer;
    return SME_OK;
}
