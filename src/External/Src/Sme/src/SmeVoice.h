// A voice is one real channel of an output back end: a software-mixed channel, a hardware buffer or an emulated
// channel that only advances time. Back ends derive from SmeVoice and override the operations they serve; the
// base behaviour below is what they inherit. An output hands voices out from an SmeVoicePool.
#pragma once
#include <cstdint>

#include "SmeResult.h"

class SmeChannel;
class SmeChannelGroup;
class SmeDspUnit;
class SmeOutput;
class SmeSound;
class SmeSystem;
class SmeVoicePool;
struct SmeReverbChannelProperties;

// Voice flags.
enum : uint32_t {
    SME_VOICE_TAKEN = 0x10, // handed out by the pool
    SME_VOICE_PAUSED = 0x20,
    SME_VOICE_PLAYING = 0x40,
    SME_VOICE_STOPPED = 0x80,
    SME_VOICE_HELD = 0x100, // held by a channel
};

// Mode bits a voice reads from its sound.
enum : uint32_t {
    SME_MODE_LOOP_OFF = 0x1,
    SME_MODE_LOOP_NORMAL = 0x2,
    SME_MODE_LOOP_BIDI = 0x4,
    SME_MODE_2D = 0x8,
    SME_MODE_3D = 0x10,
    SME_MODE_HARDWARE = 0x20,
    SME_MODE_SOFTWARE = 0x40,
    SME_MODE_COMPRESSED = 0x200,  // the data stay compressed in memory
    SME_MODE_OPEN_MEMORY = 0x800, // made from data in memory; software voices give it no reverb send
    SME_MODE_3D_HEADRELATIVE = 0x40000,
    SME_MODE_3D_WORLDRELATIVE = 0x80000,
    SME_MODE_3D_INVERSEROLLOFF = 0x100000,
    SME_MODE_3D_LINEARROLLOFF = 0x200000,
    SME_MODE_3D_CUSTOMROLLOFF = 0x4000000,
    SME_MODE_OPEN_MEMORY_POINT = 0x10000000, // the caller's data are used in place: no data block of its own
    SME_MODE_3D_IGNOREGEOMETRY = 0x40000000,
    SME_MODE_3D_OPTION_2 = 0x80000000,
};

// Time units of positions.
enum : uint32_t {
    SME_TIMEUNIT_MS = 0x1,
    SME_TIMEUNIT_PCM = 0x2,
    SME_TIMEUNIT_PCMBYTES = 0x4,
    SME_TIMEUNIT_RAWBYTES = 0x8, // of the file, from the data's start
    SME_TIMEUNIT_SENTENCE_MS = 0x10000,
    SME_TIMEUNIT_SENTENCE_PCM = 0x20000,
    SME_TIMEUNIT_SENTENCE_PCMBYTES = 0x40000,
    SME_TIMEUNIT_SENTENCE = 0x80000,
    SME_TIMEUNIT_SENTENCE_SUBSOUND = 0x100000,
    SME_TIMEUNIT_IGNORED = 0x10000000, // dropped where a position is read back
};

constexpr int SME_VOICE_MAX_SUBVOICES = 16;

class SmeVoice {
public:
    // The operations in their fixed order; every back end keeps it.
    virtual SmeResult Init(int index, SmeSystem* system, SmeOutput* output, void* extra);
    virtual SmeResult PreUpdate() { return SME_OK; }
    virtual bool IsStreamVoice() { return false; }
    virtual SmeResult SetChannelGroup(SmeChannelGroup*, SmeChannelGroup*) { return SME_OK; }
    virtual ~SmeVoice() = default;
    virtual SmeResult Close() { return Stop(true, true); }
    virtual SmeResult BindToDsp(int index, SmeDspUnit* dsp);
    virtual SmeResult BindToSound();
    virtual SmeResult Start() { return SME_OK; }
    virtual SmeResult Update(uint32_t) { return SME_OK; }
    virtual SmeResult UpdateStream() { return SME_OK; }
    virtual SmeResult StopFromChannel(int, bool stop, bool flush) { return Stop(stop, flush); }
    virtual SmeResult Stop(bool stop, bool flush);
    virtual SmeResult SetPaused(bool paused);
    virtual SmeResult GetPaused(bool* paused);
    virtual SmeResult SetVolume(float) { return SME_OK; }
    virtual SmeResult SetFrequency(float) { return SME_OK; }
    virtual SmeResult SetPan(float, float) { return SME_OK; }
    // Called when the channel's start or end clock changes.
    virtual SmeResult SetDelay() { return SME_OK; }
    virtual SmeResult SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr);
    virtual SmeResult SetSpeakerLevels(int speaker, const float* levels, int count);
    virtual SmeResult SetVolumeWithLevels(float volume);
    virtual SmeResult SetPosition(uint32_t position, uint32_t unit);
    virtual SmeResult GetPosition(uint32_t* position, uint32_t unit);
    virtual SmeResult SetLoopPoints(uint32_t start, uint32_t length);
    virtual SmeResult SetLoopCount(int count);
    virtual SmeResult Set3dAttributes() { return SME_OK; }
    virtual SmeResult Set3dMinMaxDistance() { return SME_OK; }
    virtual SmeResult Set3dOcclusion(float direct, float reverb);
    virtual SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties);
    virtual SmeResult GetReverbProperties(SmeReverbChannelProperties* properties);
    virtual SmeResult IsPlaying(bool* playing);
    virtual SmeResult IsVirtual(bool* isVirtual);
    virtual SmeResult ReadSpectrum(float*, int, int, int) { return SME_ERR_NEEDS_SOFTWARE; }
    virtual SmeResult ReadWaveform(float*, int, int) { return SME_ERR_NEEDS_SOFTWARE; }
    virtual SmeResult GetDspHead(SmeDspUnit** head);
    virtual SmeResult SetMode(uint32_t mode);

    SmeSystem* system = nullptr;
    int subVoiceCount = 1; // the stream voice plays through sub-voices
    SmeVoice* subVoices[SME_VOICE_MAX_SUBVOICES] = {};
    int subChannel = 0; // which channel of a multi-channel source this voice plays
    SmeVoicePool* pool = nullptr;
    SmeChannel* owner = nullptr; // null while free
    SmeOutput* output = nullptr;
    SmeSound* sound = nullptr;
    SmeDspUnit* dsp = nullptr;
    uint32_t mode = 0;
    uint32_t flags = 0;
    int index = 0;
    uint32_t position = 0; // samples
    int loopCount = -1;    // -1 forever
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    uint32_t length = 0;
    float maxFrequency = 1000000;
    float minFrequency = 100;
    int sentenceEntry = 0; // entry of a sentence that holds the position

protected:
    // A position in samples expressed in a time unit; sentence units walk the entries of `played`.
    SmeResult PositionIn(uint32_t samples, uint32_t unit, const SmeSound* played, int channels, int format,
                         float frequency, uint32_t* out) const;

private:
    int SourceChannels() const;
};

class SmeVoicePool {
public:
    // A pool on the engine heap, which Release frees.
    static SmeResult Create(SmeVoicePool** pool);
    // count < 0 or no memory for the array: 37.
    SmeResult Init(SmeSystem* system, SmeOutput* output, int count);
    // Sets the voice's pool and calls its Init.
    SmeResult SetVoice(int index, SmeVoice* voice, void* extra);
    SmeResult GetVoice(int index, SmeVoice** voice);
    SmeResult GetCount(int* count);
    SmeResult GetUsedCount(int* count);
    // Closes every voice and frees the array and the pool itself.
    SmeResult Release();
    // With index -1 the first free voices; all or nothing, else 10 with got = what was there. An index inside
    // the pool takes that voice whatever its state.
    SmeResult Allocate(SmeVoice** voices, int index, int wanted, int* got);

    int count = 0;
    int usedCount = 0; // voices bound to a source and not yet stopped
    SmeSystem* system = nullptr;
    SmeOutput* output = nullptr;
    SmeVoice** voices = nullptr;
};
