// Resampler units: a source that runs at its own rate becomes blocks at the output rate. The unit keeps a ring of
// two source blocks, refills it a whole block at a time and reads it at a 32.32 fixed-point position through the
// resampling kernels. The plain resampler's source is its record's read operation (the codec unit); the kind-7
// "SME Resampler Unit" pulls its own inputs (a voice that plays a DSP unit). Mixer thread only, except the
// frequency and position, which the client thread sets.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeDspUnit.h"

class SmeDspResampler : public SmeDspFilter {
public:
    SmeResult ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                           int speakerMode) override;
    SmeResult InitFromRecord(const SmeDspPluginRecord* from) override;
    // Also starts the ring over: two blocks are fetched before the next output frame.
    SmeResult SetPosition(uint32_t position, bool recursive) override;
    SmeResult Release(bool freeMemory) override;
    // Kind 7 takes the unit as its source and starts over; the plain resampler reads its record instead (14).
    SmeResult AddSourceInput(SmeDspUnit* input);
    // Hz of the source; the step is frequency / output rate. A negative or NaN frequency stands still.
    SmeResult SetFrequency(float hz);

    std::atomic<int64_t> step{0}; // 32.32 source frames per output frame
    float frequency = 0;
    int outputRate = 0;
    // The position in the source, with its loop bookkeeping (plain resampler only).
    uint64_t sourcePosition = 0;
    uint32_t length = 0; // samples; 0xFFFFFFFF: unknown
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    int loopCount = -1;
    uint32_t mode = 0;
    // Mixer-clock sample counts; 0: none (plain resampler only).
    std::atomic<uint64_t> startClock{0};
    std::atomic<uint64_t> endClock{0};

    // The ring.
    uint64_t readPosition = 0; // 32.32, frames of the ring
    int channels = 0;          // of the ring's frames
    int ringChannels = 0;      // kind 7: what the inputs delivered last
    int format = 0;
    uint32_t blockFrames = 0;
    uint32_t ringFrames = 0; // two blocks
    uint32_t writePosition = 0;
    int64_t endPosition = -1; // ring frame where the source's data ends; -1 while unknown
    int blocksToFetch = 2;

protected:
    // Where the ring lives: its own block, or (codec unit) room inside the unit's object.
    virtual SmeResult RingMemory(size_t bytes, unsigned char** memory);
    virtual void FreeRingMemory();

private:
    void Restart(uint32_t position);
    unsigned char* RingFrame(uint32_t frame, int frameChannels) const;
    void RepeatRingStart(int frameChannels);
    // The frames of the ring available ahead of the read position; *reachesEnd when they end the source.
    uint64_t Ahead(bool useEnd, bool* reachesEnd) const;
    SmeResult ReadSource(float* in, float** out, uint32_t* length, int* outChannels);
    SmeResult ReadInputs(float* in, float** out, uint32_t* length, int inChannels, int* outChannels, int speakerMode);
    void FetchSource();
    SmeResult FetchInputs(int inChannels, int speakerMode, int toggle);
    void AdvanceSourcePosition(uint32_t frames);

    void* ringBlock = nullptr;
    unsigned char* ring = nullptr; // frame 0 of the ring, 16-byte aligned, padding frames before it
    size_t sampleBytes = 0;
};

// The codec unit (kind 4): a plain resampler whose ring lies inside its own object, after the unit; the record's
// instance size must leave room for it.
// FIXME: the embedded memory file and the codec object the unit decodes through, with the sound files.
class SmeDspCodec : public SmeDspResampler {
public:
    void* codec = nullptr;

protected:
    SmeResult RingMemory(size_t bytes, unsigned char** memory) override;
    void FreeRingMemory() override {}
};
