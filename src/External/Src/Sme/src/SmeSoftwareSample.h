// The sample of the software output: its data lie in one block with four guard frames before and after them, so
// that the interpolation kernels read past both edges without tests, and the four frames after the loop end are
// rewritten to continue the loop (a normal loop repeats its start, a ping-pong loop mirrors its end). The bytes
// that guard overwrites inside the data are kept and put back before anyone can see them.
#pragma once
#include <cstdint>

#include "SmeSound.h"

constexpr int SME_SAMPLE_GUARD_FRAMES = 4;

class SmeSoftwareSample : public SmeSample {
public:
    ~SmeSoftwareSample() override;

    // The data block for `frames` frames, zero-filled with its guards, the data 16-byte aligned; without data
    // the sample only records its format and length (the caller sets a pointer). A format without a PCM sample
    // size: 25; no memory: 42.
    SmeResult AllocateData(int sampleFormat, int sampleChannels, uint32_t frames, bool withData);
    // Without a system: 77; otherwise the sound's release, which frees the data and the guard copy.
    SmeResult ReleaseSelf(bool freeMemory) override;
    // The sound's, then the guard the loop needs.
    SmeResult SetMode(uint32_t newMode) override;
    SmeResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;
    // Two spans of the data ring from a byte offset; a range that touches the loop-end guard gets its real bytes
    // first. Outside the data: 37 with every result 0.
    SmeResult Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                   uint32_t* secondLength);
    // Rewrites the loop-end guard over what the caller wrote.
    SmeResult Unlock();
    // The sound's lock and unlock: those above. Null first pointer or length: 37.
    SmeResult LockData(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                       uint32_t* secondLength) override;
    SmeResult UnlockData(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
    SmeResult SetDataPointer(void* pointer);
    // After a change of mode or loop points: writes the guard the loop needs, or puts the saved bytes back.
    void FixLoopGuard();
    void RestoreLoopGuard();

    uint32_t byteLength = 0;
    void* block = nullptr;
    unsigned char* data = nullptr; // frame 0
    unsigned char* guardCopy = nullptr;
    unsigned char guardArea[8] = {}; // the copy lives here when four frames fit
    uint32_t guardOffset = 0;        // byte offset the guard was written at
    bool guardModified = false;

protected:
    void ReleaseData() override;

private:
    void FreeData();
    uint32_t GuardBytes() const;
    bool LoopEndOffset(uint32_t* offset) const;
};
