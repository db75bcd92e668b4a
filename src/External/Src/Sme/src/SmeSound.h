// A sound: a sample held in memory by an output back end, or a stream refilled while it plays (SmeStream.h), with
// its format, defaults, loop settings, sub-sounds and markers. The system makes sounds (SmeSoundCreate.cpp) and
// a sound is released once; the base operations below are what every kind inherits.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"
#include "SmeSoundFormat.h"
#include "SmeVector.h"

class SmeCodec;
class SmeSound;
class SmeSoundGroup;
class SmeSystem;
struct SmeTagInfo;

// One entry of a sentence: the sub-sound played there and its length in samples.
struct SmeSubsoundEntry {
    int index;
    uint32_t length;
};

// A named point in a sound, on the sound's marker list in ascending offset order.
struct SmeSoundMarker {
    SmeListNode link;
    uint32_t offset; // samples
    int index;       // place in the list
    SmeSound* owner;
    const char* name; // null, or the characters right after the marker
};

// Channel layouts of a sound whose channels are not the usual speaker order.
enum : uint32_t {
    SME_CHANNEL_LAYOUT_ALL_CENTRE = 0x10000000,
    SME_CHANNEL_LAYOUT_PAIRS = 0x20000000, // left/right pairs
};

// Mode bits of sounds beyond those the voices read (SmeVoice.h).
constexpr uint32_t SME_MODE_STREAM = 0x80;
constexpr uint32_t SME_MODE_SAMPLE = 0x100;
constexpr uint32_t SME_MODE_OPEN_USER = 0x400;
constexpr uint32_t SME_MODE_OPEN_RAW = 0x1000;
constexpr uint32_t SME_MODE_NONBLOCKING = 0x10000;
constexpr uint32_t SME_MODE_UNIQUE = 0x20000; // a play first stops every channel that plays the sound
constexpr uint32_t SME_MODE_UNICODE = 0x1000000;
constexpr uint32_t SME_MODE_IGNORE_TAGS = 0x2000000;
constexpr uint32_t SME_MODE_NO_NAME = 0x8000000;

// State bits of a sound.
enum : uint32_t {
    SME_SOUND_HELD = 0x1, // the loader, or a read from another thread, holds it
    SME_SOUND_SERVICED = 0x8,
    SME_SOUND_SUBSOUNDS_CHANGED = 0x10,
    SME_SOUND_RELEASING = 0x20,
};

// Open states.
enum : int {
    SME_OPEN_READY = 0,
    SME_OPEN_LOADING = 1,
    SME_OPEN_ERROR = 2,
    SME_OPEN_BUFFERING = 4,
    SME_OPEN_SUBSOUND = 5,
    SME_OPEN_STREAMING = 6,
};

constexpr int SME_SOUND_NAME_CHARS = 256;
constexpr int SME_SOUND_MAX_SUBSAMPLES = 16;
constexpr int SME_SOUND_DEFAULT_PRIORITY = 128;

// The caller's operations on a sound: every chunk ReadData delivers, and every seek of the read position.
typedef SmeResult (*SmeSoundReadCallback)(SmeSound* sound, void* data, uint32_t bytes);
typedef SmeResult (*SmeSoundPositionCallback)(SmeSound* sound, int subsound, uint32_t position, uint32_t unit);
typedef SmeResult (*SmeSoundOpenedCallback)(SmeSound* sound, SmeResult result);

// What a caller may add to a sound's creation; `size` must be sizeof(SmeSoundExInfo).
struct SmeSoundExInfo {
    uint32_t size;
    uint32_t length;     // bytes of memory and user data, or the length to open
    uint32_t fileOffset; // where probing and reading start
    int channels;        // of user and raw data
    int defaultFrequency;
    int format;
    uint32_t decodeBufferSize; // of a stream, in samples; 0: the system's default time
    int initialSubsound;
    int subsoundCount; // replaces the codec's when not 0
    const int* inclusionList;
    int inclusionListCount;
    SmeSoundReadCallback readCallback;
    SmeSoundPositionCallback positionCallback;
    SmeSoundOpenedCallback openedCallback; // of a non-blocking open
    uint32_t unused14;
    const char* key; // 32 characters of it descramble the file
    uint32_t unused16;
    void* userData;
    int suggestedCodecType;
    // All four set: the caller serves the file.
    SmeResult (*fileOpen)(const void* name, int wide, uint32_t* size, void** handle, void** userData);
    SmeResult (*fileClose)(void* handle, void* userData);
    SmeResult (*fileRead)(void* handle, void* buffer, uint32_t bytes, uint32_t* read, void* userData);
    SmeResult (*fileSeek)(void* handle, uint32_t position, void* userData);
    uint32_t ringMemoryKind; // 1 or 2
    SmeSoundGroup* initialSoundGroup;
    uint32_t initialPosition;
    uint32_t initialPositionUnit; // 0 none, 1 ms, 2 samples, 4 bytes
};

class SmeSound {
public:
    SmeSound();
    virtual ~SmeSound() = default;
    SmeSound(const SmeSound&) = delete;
    SmeSound& operator=(const SmeSound&) = delete;

    // The operations every sound answers; the kinds override some of them.
    virtual bool IsStream() const { return false; }
    SmeResult SetReadPosition(uint32_t samples);
    SmeResult GetReadPosition(uint32_t* samples) const;
    // Once only (a second release: 36). Waits for a loader, stops the channels that play it, frees its data,
    // sub-sounds and codec, and with freeMemory the object itself.
    virtual SmeResult ReleaseSelf(bool freeMemory);
    SmeResult GetSystem(SmeSystem** out) const;
    // Two spans of the data from a byte offset; only samples have data to lend (2 here).
    virtual SmeResult LockData(uint32_t, uint32_t, void**, void**, uint32_t*, uint32_t*) {
        return SME_ERR_UNSUPPORTED_OBJECT;
    }
    virtual SmeResult UnlockData(void*, void*, uint32_t, uint32_t) { return SME_ERR_UNSUPPORTED_OBJECT; }
    // Volume clamped to 0..1 (NaN 0), pan to -1..1, priority to 0..256.
    virtual SmeResult SetDefaults(float frequency, float volume, float pan, int priority);
    SmeResult GetDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    // Each stored only when >= 0.
    virtual SmeResult SetRandomSpread(float frequency, float volume, float pan);
    SmeResult GetRandomSpread(float* frequency, float* volume, float* pan) const;
    // 37 unless 0 <= minimum <= maximum.
    virtual SmeResult Set3dMinMaxDistance(float minimum, float maximum);
    SmeResult Get3dMinMaxDistance(float* minimum, float* maximum) const;
    // Angles clamped to 0..360, volume to 0..1.
    virtual SmeResult Set3dCone(float insideAngle, float outsideAngle, float outsideVolume);
    SmeResult Get3dCone(float* insideAngle, float* outsideAngle, float* outsideVolume) const;
    // Points of distance, volume and an unused third float, distances strictly rising; the caller's array.
    SmeResult Set3dRolloffCurve(const SmeVector* points, int count);
    SmeResult Get3dRolloffCurve(const SmeVector** points, int* count) const;
    SmeResult SetSubSound(int index, SmeSound* subsound);
    SmeResult GetSubSound(int index, SmeSound** subsound);
    // A sentence of the given sub-sounds (all of them in order without a list).
    SmeResult SetSubSoundOrder(const int* indices, int count);
    // At most min(length, 256) characters; "(null)" for a sound without a name.
    SmeResult GetName(char* buffer, int length) const;
    // Units 1, 2, 4 and the sentence's 0x80000; others go to the codec.
    SmeResult GetLength(uint32_t* out, uint32_t unit) const;
    SmeResult GetFormat(int* codecType, int* sampleFormat, int* channelCount, int* bits) const;
    SmeResult GetNumSubSounds(int* count) const;
    SmeResult GetNumTags(int* count, int* updated) const;
    SmeResult GetTag(const char* tagName, int index, SmeTagInfo* tag);
    SmeResult GetOpenState(int* openStateOut, uint32_t* percentBuffered, bool* starving) const;
    SmeResult ReadData(void* buffer, uint32_t bytes, uint32_t* read);
    SmeResult SeekData(uint32_t samples);
    // Null puts the sound in the system's master sound group. The group becomes active.
    SmeResult SetSoundGroup(SmeSoundGroup* group);
    SmeResult GetSoundGroup(SmeSoundGroup** group) const;
    SmeResult GetNumMarkers(int* count) const;
    SmeResult GetMarker(int index, SmeSoundMarker** marker) const;
    SmeResult GetMarkerInfo(const SmeSoundMarker* marker, char* nameBuffer, int nameLength, uint32_t* offset,
                            uint32_t unit) const;
    // Offsets in units 1, 2 or 4; inserted before the first marker with a larger offset.
    SmeResult AddMarker(uint32_t offset, uint32_t unit, const char* markerName, SmeSoundMarker** marker, int subsound,
                        bool sort);
    SmeResult DeleteMarker(SmeSoundMarker* marker);
    virtual SmeResult SetMode(uint32_t newMode);
    SmeResult GetMode(uint32_t* out) const;
    // Count 0 turns the loop off, any other count loops forward.
    virtual SmeResult SetLoopCount(int count);
    SmeResult GetLoopCount(int* count) const;
    // Units 1, 2 or 4. A start at or past the end becomes 0, an end there (or 0) the last sample.
    virtual SmeResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    SmeResult GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const;
    SmeResult SetUserData(void* data);
    SmeResult GetUserData(void** data) const;

    // The mono sound that plays channel i of a wide sample on its own voice; null when there is none.
    virtual SmeSound* SubSample(int) { return nullptr; }

    SmeListNode soundLink;  // in the system's sound list
    SmeListNode groupLink;  // in its sound group's list
    SmeListNode streamLink; // in the system's stream list
    SmeSystem* system = nullptr;
    int type = 0; // the codec's type
    int format = SME_SOUND_FORMAT_NONE;
    int channels = 1;
    uint32_t channelLayout = 0;
    uint32_t mode = 0;
    char* name = nullptr; // 256 characters, or null
    uint32_t readPosition = 0;
    uint32_t length = 0; // samples; 0xFFFFFFFF unknown
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    int loopCount = -1;
    std::atomic<uint32_t> state{0};
    SmeCodec* codec = nullptr;
    bool ownsCodec = false; // a codec's sub-sounds share their parent's
    SmeSound** subsounds = nullptr;
    int subsoundCount = 0;
    int subsoundsSet = 0;
    SmeSound* parent = nullptr; // of a sub-sound, and of a wide sample's mono sub-samples
    int subsoundIndex = -1;     // in the parent's array
    bool codecSubsound = false; // made from the parent's codec
    // The sentence: sub-sounds played one after another as one sound; null for other sounds.
    SmeSubsoundEntry* subsoundOrder = nullptr;
    int subsoundOrderCount = 0;
    uint32_t subsoundOrderLength = 0;

    // What a channel starts with.
    float defaultFrequency = 44100;
    float defaultVolume = 1;
    float defaultPan = 0;
    int defaultPriority = SME_SOUND_DEFAULT_PRIORITY;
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
    std::atomic<int> openState{SME_OPEN_READY};
    SmeResult openResult = SME_OK; // of a non-blocking open
    SmeSoundGroup* soundGroup = nullptr;
    void* userData = nullptr;
    SmeSoundReadCallback readCallback = nullptr;
    SmeSoundPositionCallback positionCallback = nullptr;
    int playCount = 0; // channels playing it

    // Units 1, 2 and 4 at the sound's rate and format; others: 25.
    SmeResult SamplesFromUnit(uint32_t value, uint32_t unit, uint32_t* samples) const;
    SmeResult SamplesToUnit(uint32_t samples, uint32_t unit, uint32_t* value) const;

protected:
    // What each kind frees of its own before the common part goes: sample data, a stream's ring.
    virtual void ReleaseData() {}

private:
    void ReleaseCommon();
    SmeSound* MarkerOwner(int subsound);
};

// A sound held whole in memory. When the output plays only mono data, a wide sample keeps one mono sub-sample per
// channel, played on one voice each; its lock then lends a staging buffer that holds the channels interleaved.
class SmeSample : public SmeSound {
public:
    SmeSound* SubSample(int i) override { return i >= 0 && i < subSampleCount ? subSamples[i] : nullptr; }
    // The sub-samples' data interleaved in a staging buffer, which the unlock spreads back. Compressed data
    // kept as such: 25. Without sub-samples the back end's sample answers; here there is no buffer (73).
    SmeResult LockData(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
                       uint32_t* secondLength) override;
    SmeResult UnlockData(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
    // These apply to the sample and then to each sub-sample; the first failure answers.
    SmeResult SetDefaults(float frequency, float volume, float pan, int priority) override;
    SmeResult SetRandomSpread(float frequency, float volume, float pan) override;
    SmeResult Set3dMinMaxDistance(float minimum, float maximum) override;
    SmeResult Set3dCone(float insideAngle, float outsideAngle, float outsideVolume) override;
    SmeResult SetMode(uint32_t newMode) override;
    SmeResult SetLoopCount(int count) override;
    SmeResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override;

    int subSampleCount = 0;
    SmeSample* subSamples[SME_SOUND_MAX_SUBSAMPLES] = {};
    unsigned char* staging = nullptr;
    uint32_t stagingSize = 0;
    uint32_t lockOffset = 0;
    uint32_t lockLength = 0;

protected:
    void ReleaseData() override;

private:
    SmeResult CopyChannels(bool toStaging);
};

// Sizes of sample runs by format; a format above 10 answers 25, bytes to samples with 0 channels 37.
SmeResult SmeSoundSamplesToBytes(uint64_t samples, int format, int channels, uint64_t* bytes);
SmeResult SmeSoundBytesToSamples(uint64_t bytes, int format, int channels, uint64_t* samples);
int SmeSoundFormatBits(int format);
// The mode bits a sound keeps of what it was asked for: one loop mode, 2-D or 3-D, one of each 3-D option.
uint32_t SmeSoundNormaliseMode(uint32_t mode);
