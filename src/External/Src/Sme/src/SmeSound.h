// A sound: a sample in memory or a stream, with its format and sub-sounds.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"
#include "SmeSoundFormat.h"
#include "SmeVector.h"

class SmeSoundGroup;
class SmeSystem;

// One entry of a sentence: the sub-sound played there and its length in samples.
struct SmeSubsoundEntry {
    int index;
    uint32_t length;
};

// A named point in a sound, on the sound's marker list in ascending offset order.
struct SmeSoundMarker {
    SmeListNode link;
    uint32_t offset; // samples
    const char* name;
};

// Channel layouts of a sound whose channels are not the usual speaker order.
enum : uint32_t {
    SME_CHANNEL_LAYOUT_ALL_CENTRE = 0x10000000,
    SME_CHANNEL_LAYOUT_PAIRS = 0x20000000, // left/right pairs
};

// FIXME: the sound's creation, release, operations, codec and the setters of its defaults, loop settings and
// markers; for now the fields that voices and channels read.
class SmeSound {
public:
    SmeSound() = default;
    virtual ~SmeSound() = default;
    SmeSound(const SmeSound&) = delete;
    SmeSound& operator=(const SmeSound&) = delete;

    virtual bool IsStream() const { return false; }
    // The mono sound that plays channel i of a wide sample on its own voice; null when there is none.
    virtual SmeSound* SubSample(int) { return nullptr; }
    // Two spans of the data from a byte offset, the second from the start when the range passes the end; only
    // samples have data to lend.
    virtual SmeResult LockData(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
        return SME_ERR_UNSUPPORTED_OBJECT;
    }
    virtual SmeResult UnlockData(void*, void*, uint32_t, uint32_t) { return SME_ERR_UNSUPPORTED_OBJECT; }

    SmeSystem* system = nullptr;
    int format = SME_SOUND_FORMAT_NONE;
    int channels = 1;
    uint32_t channelLayout = 0;
    uint32_t mode = 0;
    uint32_t length = 0; // samples
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    int loopCount = -1;
    SmeSound** subsounds = nullptr;
    int subsoundCount = 0;
    SmeSound* parent = nullptr;
    // The sentence: sub-sounds played one after another as one sound; null for other sounds.
    SmeSubsoundEntry* subsoundOrder = nullptr;
    int subsoundOrderCount = 0;

    // What a channel starts with.
    float defaultFrequency = 44100;
    float defaultVolume = 1;
    float defaultPan = 0;
    int defaultPriority = 128;
    float frequencySpread = 0;
    float volumeSpread = 0;
    float panSpread = 0;
    uint32_t speakerMask = 0; // low 20 bits: the speakers the channels start on, in order; 0 pans
    float minDistance = 1;
    float maxDistance = 10000;
    float coneInsideAngle = 360;
    float coneOutsideAngle = 360;
    float coneOutsideVolume = 1;
    // Custom rolloff: x distance, y volume, z unused; the caller's array.
    const SmeVector* rolloffPoints = nullptr;
    int rolloffCount = 0;

    SmeListNode markers;
    int markerCount = 0;
    SmeSoundGroup* soundGroup = nullptr;
    int playCount = 0; // channels playing it
};

// A sound held whole in memory. When the output plays only mono data, a wide sample keeps one mono sub-sample
// per channel, played on one voice each.
// FIXME: the staging buffer, lock and unlock; for now its sub-samples.
class SmeSample : public SmeSound {
public:
    SmeSound* SubSample(int i) override { return i >= 0 && i < subSampleCount ? subSamples[i] : nullptr; }

    int subSampleCount = 0;
    SmeSample* subSamples[16] = {};
};

// Sizes of sample runs by format; a format above 10 answers 25, bytes to samples with 0 channels 37.
SmeResult SmeSoundSamplesToBytes(uint64_t samples, int format, int channels, uint64_t* bytes);
SmeResult SmeSoundBytesToSamples(uint64_t bytes, int format, int channels, uint64_t* samples);
