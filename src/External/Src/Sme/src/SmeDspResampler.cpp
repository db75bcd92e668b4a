/*
 * Pulls sound in fixed blocks into a ring two blocks long and reads it back at a fractional step,
 * giving frames at the mixer's rate. ReadInternal sends the work to ReadSource, which fills the
 * ring from the record's read callback, or to ReadInputs, which fills it by mixing the unit's
 * inputs. Both loops share readPosition, writePosition and blocksToFetch: fetch what is due,
 * resample up to the next boundary, then ask for another block once the boundary is passed.
 * InitFromRecord must succeed before reading, and Restart puts these positions back to an empty
 * ring.
 */
#include <cstring>

#include "SmeDspResampler.h"
#include "SmeMemory.h"
#include "SmeResample.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// Frames kept before the ring for the kernels' backward taps; twice as many are repeated after it.
constexpr int PADDING = 4;
// Positions and steps are fixed point with 32 fraction bits, so this is a step of exactly one
// source frame for each output frame.
constexpr int64_t ONE = int64_t(1) << 32;

void Zero(float* buffer, uint32_t frames, int channels) {
    if (frames && channels > 0) std::memset(buffer, 0, sizeof(float) * frames * (size_t)channels);
}

int32_t FrameOf(uint64_t position) {
    return (int32_t)(position >> 32);
}

} // namespace

SmeResult SmeDspResampler::InitFromRecord(const SmeDspPluginRecord* from) {
    SmeResult result = SmeDspFilter::InitFromRecord(from);
    if (result != SME_OK) return result;
    // A unit may be initialized again, so the former ring is given up before its size is worked
    // out anew.
    FreeRingMemory();
    ring = nullptr;
    outputRate = system->outputRate;
    if (record.blockLength) {
        blockFrames = record.blockLength;
        channels = record.channels;
    } else {
        blockFrames = system->blockLength;
        channels = system->maxInputChannels;
    }
    // The inputs of kind 7 always deliver float.
    if (record.format == 0 || record.kind == SME_DSP_KIND_RESAMPLER) record.format = 5;
    format = record.format;
    uint64_t bytes = 0;
    if (format < 1 || format > 5 || SmeSoundSamplesToBytes(1, format, 1, &bytes) != SME_OK) return SME_ERR_UNSUPPORTED;
    sampleBytes = (size_t)bytes;
    // The blocks go on through the mixing buffers, which are this wide.
    const int width =
        system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels;
    if (channels <= 0) return SME_ERR_INVALID_PARAM;
    if (channels > width) return SME_ERR_TOO_MANY_CHANNELS;
    // The cap keeps the ring at no more than 2^25 frames, far inside the signed 32-bit frame
    // number that FrameOf returns.
    if (blockFrames == 0 || blockFrames > (1u << 24)) return SME_ERR_INVALID_PARAM;
    ringFrames = 2 * blockFrames;
    const size_t frameBytes = (size_t)channels * sampleBytes;
    unsigned char* memory = nullptr;
    // The 16 extra frames are 4 before the ring, 8 repeated after it and 4 to spare, and 16 bytes
    // allow for alignment. With stereo float and blocks of 1024 frames, that is (2048 + 16) * 8 +
    // 16 = 16528 bytes.
    result = RingMemory(((size_t)ringFrames + 4 * PADDING) * frameBytes + 16, &memory);
    if (result != SME_OK) return result;
    ring = (unsigned char*)(((uintptr_t)memory + PADDING * frameBytes + 15) & ~(uintptr_t)15);
    // Zero means that no input has delivered yet; FetchInputs sets the real width with the first
    // good block.
    ringChannels = record.kind == SME_DSP_KIND_RESAMPLER ? 0 : channels;
    Restart(0);
    return SME_OK;
}

SmeResult SmeDspResampler::RingMemory(size_t bytes, unsigned char** memory) {
    ringBlock = SME_MEM_CALLOC(bytes);
    *memory = (unsigned char*)ringBlock;
    return ringBlock ? SME_OK : SME_ERR_MEMORY;
}

// Frees what the base RingMemory allocated. The codec's ring lies inside the object and leaves
// ringBlock alone, so it is not touched here. The callers reset the ring pointer themselves.
void SmeDspResampler::FreeRingMemory() {
    SME_MEM_FREE(ringBlock);
    ringBlock = nullptr;
}

// The ring lives in the same memory block, straight after the object, so instanceSize has to cover
// both. It is cleared because the backward taps read the padding before the first block.
SmeResult SmeDspCodec::RingMemory(size_t bytes, unsigned char** memory) {
    // A record that leaves no room for the ring is refused rather than written past.
    if (record.instanceSize < sizeof(SmeDspCodec) + bytes) return SME_ERR_INVALID_PARAM;
    *memory = (unsigned char*)this + sizeof(SmeDspCodec);
    std::memset(*memory, 0, bytes);
    return SME_OK;
}

// An endPosition of -1 means the source has not ended. Two blocks are due at once, because the
// kernels can look ahead from the first block into the second.
void SmeDspResampler::Restart(uint32_t position) {
    endPosition = -1;
    readPosition = 0;
    writePosition = 0;
    blocksToFetch = 2;
    sourcePosition = (uint64_t)position << 32;
}

SmeResult SmeDspResampler::SetPosition(uint32_t position, bool recursive) {
    SmeResult result = SmeDspUnit::SetPosition(position, recursive);
    Restart(position);
    return result;
}

SmeResult SmeDspResampler::Release(bool freeMemory) {
    // The base is told to keep the object, since the ring is still to be freed through it; the
    // object goes last.
    SmeResult result = SmeDspFilter::Release(false);
    FreeRingMemory();
    ring = nullptr;
    if (freeMemory) FreeObject();
    return result;
}

SmeResult SmeDspResampler::AddSourceInput(SmeDspUnit* input) {
    if (record.kind != SME_DSP_KIND_RESAMPLER) return SME_ERR_DSP_CONNECTION;
    SmeResult result = AddInput(input, nullptr);
    // Blocks already in the ring came from the former inputs, so reading starts afresh.
    if (result == SME_OK) Restart(0);
    return result;
}

SmeResult SmeDspResampler::SetFrequency(float hz) {
    frequency = hz;
    // For example, 24000 Hz into 48000 Hz gives 0.5 * 2^32 = 2147483648. A frequency or output
    // rate of zero or less gives step 0, and the position then stands still.
    float value = hz > 0 && outputRate > 0 ? hz / (float)outputRate * 4294967296.0f : 0.0f;
    // Far beyond any sample: the step still fits its 32 frame bits.
    if (!(value < 9.2e18f)) value = 9.2e18f;
    step.store((int64_t)value, std::memory_order_relaxed);
    return SME_OK;
}

// The width is a parameter because ReadInputs packs the ring to the channels delivered, which may
// be fewer than channels. The same frame number then lies at another byte.
unsigned char* SmeDspResampler::RingFrame(uint32_t frame, int frameChannels) const {
    return ring + (size_t)frame * (size_t)frameChannels * sampleBytes;
}

// Copies the first 8 frames behind the ring, so reading can run past its end without a jump. It
// has to follow each write of the first block, or the copy would hold the previous lap.
void SmeDspResampler::RepeatRingStart(int frameChannels) {
    std::memcpy(RingFrame(ringFrames, frameChannels), ring, 2 * PADDING * (size_t)frameChannels * sampleBytes);
}

// Returns the distance in fixed point to the point where the next block must be fetched. With
// blocks of 1024, frame 0 gives block 0 and boundary 1028; frame 1028 gives block 1 and boundary
// 2052. At 1028 the first block can be overwritten, because the four frames behind the position
// are in the second.
uint64_t SmeDspResampler::Ahead(bool useEnd, bool* reachesEnd) const {
    // The read position trails the block boundaries by the padding, so the backward taps still find the block
    // before; C++ division truncates, as the first block's padding frames need.
    const int64_t block = ((int64_t)FrameOf(readPosition) - PADDING) / (int64_t)blockFrames;
    uint64_t e = ((uint64_t)((block + 1) * blockFrames + PADDING) << 32) - readPosition;
    *reachesEnd = false;
    if (useEnd && endPosition >= 0) {
        // Unsigned: an end behind the read position lies a whole ring ahead.
        const uint64_t toEnd = ((uint64_t)endPosition << 32) - readPosition;
        // Suppose the end is set to 1024 while reading stands at 1028: the difference wraps to a
        // huge number, the boundary at 2052 comes first, and the end counts after the wrap to
        // frame 4. At an equal distance the end wins, so no further block is asked for.
        if (toEnd <= e) {
            e = toEnd;
            *reachesEnd = true;
        }
    }
    return e;
}

SmeResult SmeDspResampler::ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                                        int speakerMode) {
    if (!system || !out || !length || !outChannels || !ring) return SME_ERR_INVALID_PARAM;
    if (record.kind == SME_DSP_KIND_RESAMPLER) return ReadInputs(in, out, length, inChannels, outChannels, speakerMode);
    return ReadSource(in, out, length, outChannels);
}

void SmeDspResampler::FetchSource() {
    const size_t blockBytes = (size_t)blockFrames * (size_t)channels * sampleBytes;
    for (; blocksToFetch > 0; --blocksToFetch) {
        unsigned char* at = RingFrame(writePosition, channels);
        SmeResult answer = SME_OK;
        // Once the source has ended, the ring is filled with silence and the callback is no longer
        // called.
        if (endPosition != -1) {
            std::memset(at, 0, blockBytes);
        } else if (record.read) {
            answer = record.read(&context, nullptr, (float*)at, blockFrames, channels, channels);
        } else {
            std::memset(at, 0, blockBytes);
            answer = SME_ERR_INTERNAL;
        }
        const uint32_t written = writePosition;
        writePosition += blockFrames;
        if (writePosition >= ringFrames) writePosition = 0;
        // The block that came with the failing answer still counts, so the end lies behind it. For
        // the second block writePosition has already wrapped to 0, and the end is noted as
        // ringFrames instead.
        if (answer != SME_OK && endPosition == -1) endPosition = writePosition ? writePosition : ringFrames;
        if (written == 0) RepeatRingStart(channels);
    }
}

// Keeps the position within the sound itself, apart from readPosition, which walks the ring.
void SmeDspResampler::AdvanceSourcePosition(uint32_t frames) {
    uint32_t loop = loopLength;
    if (loopStart >= length)
        loop = 0;
    else if ((uint64_t)loopStart + loop > length)
        loop = length - loopStart;
    const bool looping = (mode & SME_MODE_LOOP_NORMAL) && loopCount != 0;
    // The last frame that needs no correction. With loopStart 200 and loopLength 300 it is 499, so
    // frame 505 goes back to 205; without a loop the position stops at length. The fraction is
    // kept in both cases.
    const uint32_t limit = looping ? loopStart + loop - 1 : length - 1;
    sourcePosition += (uint64_t)frames * (uint64_t)step.load(std::memory_order_relaxed);
    uint32_t frame = (uint32_t)(sourcePosition >> 32);
    if (frame <= limit) return;
    frame = looping || length == 0xFFFFFFFF ? frame - loop : length;
    sourcePosition = (uint64_t)frame << 32 | (uint32_t)sourcePosition;
}

SmeResult SmeDspResampler::ReadSource(float* in, float** out, uint32_t* length, int* outChannels) {
    *out = in;
    *outChannels = channels;
    if (Flags() & DSP_UNIT_FINISHED) {
        AddFlags(DSP_UNIT_SILENT);
        return SME_OK;
    }
    RemoveFlags(DSP_UNIT_SILENT);
    // The block was already made in this pass, so another reader gets the same buffer and the
    // source does not advance twice.
    if (Flags() & DSP_UNIT_EXECUTED) {
        *out = workingBuffer;
        return SME_OK;
    }
    if (*length > system->blockLength) *length = system->blockLength;
    const uint32_t n = *length;
    const int ch = channels;
    float* target = workingBuffer ? workingBuffer : in;
    uint32_t o = 0;
    // Gives the number of frames to make and, in o, where they start within the block.
    uint32_t r = ClipToClocks(target, n, ch, startClock.load(std::memory_order_relaxed),
                              endClock.load(std::memory_order_relaxed), &o);
    // Kept for the source position, because r counts down to zero in the loop.
    const uint32_t produced = r;

    const int64_t s = step.load(std::memory_order_relaxed);
    const SmeResampleKernel kernel = SmeResampleChoose(system->resampler, s);
    while (r > 0) {
        FetchSource();
        uint32_t c = r;
        bool refill = false, ends = false;
        // Any forward step stops at the block boundary, however small, so the ring is never read stale.
        if (s > 0) {
            bool reaches = false;
            const uint64_t e = Ahead(true, &reaches);
            // Rounded up: the number of output frames after which the position has reached or
            // passed the boundary. From 1027.0 with boundary 1028 and step 0.75, it is 2: frames
            // are taken at 1027.0 and 1027.75, and the position ends at 1028.5.
            const uint64_t k = (e + (uint64_t)s - 1) / (uint64_t)s;
            if (k <= r) {
                c = (uint32_t)k;
                refill = !reaches;
                ends = reaches;
            }
        }
        kernel(target + (size_t)o * ch, c, ring, format, &readPosition, s, ch);
        // The wrap comes PADDING frames late. With a ring of 2048, frame 2052 becomes 4, so the
        // backward taps find frames 0 to 3 and not the padding before the ring.
        if (FrameOf(readPosition) >= (int64_t)ringFrames + PADDING) readPosition -= (uint64_t)ringFrames << 32;
        r -= c;
        o += c;
        if (ends) {
            // The rest of this block is silent but is still delivered; the finished flag takes
            // effect at the next read.
            Zero(target + (size_t)o * ch, r, ch);
            AddFlags(DSP_UNIT_FINISHED);
            break;
        }
        // The fetch itself waits for the next round or the next call, so no block is pulled before
        // it is needed.
        if (refill) ++blocksToFetch;
    }
    AdvanceSourcePosition(produced);
    *out = target;
    return SME_OK;
}

SmeResult SmeDspResampler::FetchInputs(int inChannels, int speakerMode, int toggle) {
    SmeResult result = SME_OK;
    for (; blocksToFetch > 0; --blocksToFetch) {
        // Without this the inputs would still be marked as executed and would hand back the same
        // block when a second one is pulled in the same mix.
        ClearExecuted();
        system->mixToggle = toggle;
        float* lent = (float*)RingFrame(writePosition, ringChannels);
        float* block = nullptr;
        uint32_t frames = blockFrames;
        int delivered = 0;
        // The pull mixes into the ring slot itself: the working buffer holds this block's output so far.
        float* output = workingBuffer;
        workingBuffer = nullptr;
        result = SmeDspFilter::ReadInternal(lent, &block, &frames, inChannels, &delivered, speakerMode);
        workingBuffer = output;
        if (result != SME_OK || delivered <= 0 || delivered > channels) {
            Zero(lent, blockFrames, ringChannels);
            if (result != SME_OK) endPosition = writePosition;
        } else {
            // The width may change with this block, and the slot then moves: at frame 1024, stereo
            // float starts at byte 8192 but six channels at 24576. So the address is worked out
            // again, and memmove is used because the old and new places can overlap.
            ringChannels = delivered;
            float* at = (float*)RingFrame(writePosition, ringChannels);
            if (!block)
                Zero(at, blockFrames, ringChannels);
            else if (block != at)
                std::memmove(at, block, sizeof(float) * frames * (size_t)ringChannels);
        }
        const uint32_t written = writePosition;
        writePosition += blockFrames;
        if (writePosition >= ringFrames) writePosition = 0;
        if (written == 0 && ringChannels > 0) RepeatRingStart(ringChannels);
    }
    return result;
}

SmeResult SmeDspResampler::ReadInputs(float*, float** out, uint32_t* length, int inChannels, int* outChannels,
                                      int speakerMode) {
    *out = workingBuffer;
    *outChannels = ringChannels;
    if (Flags() & DSP_UNIT_FINISHED) {
        AddFlags(DSP_UNIT_SILENT);
        return SME_OK;
    }
    // Silent is assumed until frames have really been made, so each early return below leaves the
    // flag set.
    AddFlags(DSP_UNIT_SILENT);
    if (Flags() & DSP_UNIT_EXECUTED) {
        if (ringChannels > 0) RemoveFlags(DSP_UNIT_SILENT);
        return SME_OK;
    }
    if (!workingBuffer) return SME_ERR_INTERNAL;
    // The ring was sized for channels, so a wider mix would not fit in its slots.
    if (inChannels <= 0 || inChannels > channels) return SME_ERR_INVALID_PARAM;
    if (*length > system->blockLength) *length = system->blockLength;
    const int toggle = system->mixToggle;
    const int64_t s = step.load(std::memory_order_relaxed);
    const SmeResampleKernel kernel = SmeResampleChoose(system->resampler, s);
    SmeResult result = SME_OK;
    uint32_t r = *length, o = 0;
    while (r > 0) {
        if (blocksToFetch > 0) result = FetchInputs(inChannels, speakerMode, toggle);
        // Nothing has ever come in: the unit stays silent.
        if (ringChannels <= 0) break;
        uint32_t c = r;
        bool refill = false;
        if (s > 0) {
            bool reaches = false;
            const uint64_t e = Ahead(false, &reaches);
            const uint64_t k = (e + (uint64_t)s - 1) / (uint64_t)s;
            if (k <= r) {
                c = (uint32_t)k;
                refill = true;
            }
        }
        float* dst = workingBuffer + (size_t)o * ringChannels;
        // At this step whole frames are copied without interpolation. The copy may run past the
        // ring's end: from frame 1028, 1024 frames reach 2051, and the last four come from the
        // repeated start.
        if (s == ONE) {
            std::memcpy(dst, RingFrame((uint32_t)FrameOf(readPosition), ringChannels),
                        sizeof(float) * c * (size_t)ringChannels);
            readPosition += (uint64_t)c << 32;
        } else {
            kernel(dst, c, ring, SME_SOUND_FORMAT_PCMFLOAT, &readPosition, s, ringChannels);
        }
        if (FrameOf(readPosition) >= (int64_t)ringFrames + PADDING) readPosition -= (uint64_t)ringFrames << 32;
        RemoveFlags(DSP_UNIT_SILENT);
        r -= c;
        o += c;
        if (refill) ++blocksToFetch;
    }
    *out = workingBuffer;
    *outChannels = ringChannels;
    lastOutputChannels = ringChannels;
    return result;
}
