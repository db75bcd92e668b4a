// The object behind a channel handle: one playing source (a sound or a DSP unit) bound to one or more voices.
// Every control is stored here and forwarded to the voices, so that it survives a move to other voices. The
// per-frame side (occlusion, the 3-D model, the sort key of the system's in-use list and the move onto an
// emulated voice) is SmeChannel3d.cpp. Client thread only.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"
#include "SmeReverb.h"
#include "SmeVector.h"

class SmeChannelGroup;
class SmeDspUnit;
class SmeSound;
class SmeSystem;
class SmeVoice;

// Channel flags.
enum : uint32_t {
    SME_CHANNEL_PAUSED = 0x1,
    SME_CHANNEL_MUTED = 0x2,
    SME_CHANNEL_EMULATED = 0x4, // found no real voice when it was started
    SME_CHANNEL_SILENCED = 0x8, // its own mute or a muted group
    SME_CHANNEL_3D_CHANGED = 0x10,
    SME_CHANNEL_DSP_ADDED = 0x20,
    SME_CHANNEL_VIRTUAL = 0x40, // made virtual because it was too quiet
    SME_CHANNEL_START_PENDING = 0x100,
    SME_CHANNEL_END_DELAY = 0x400, // finished, counting down its end delay
};

// Which of pan, speaker mix or speaker levels was set last, so that it can be applied again.
enum : int {
    SME_SPEAKER_CONTROL_PAN = 0,
    SME_SPEAKER_CONTROL_MIX = 1,
    SME_SPEAKER_CONTROL_LEVELS = 2,
};

enum : int {
    SME_CHANNEL_CALLBACK_END = 0,     // (0, 0)
    SME_CHANNEL_CALLBACK_VIRTUAL = 1, // (1 when virtual else 0, 0)
    SME_CHANNEL_CALLBACK_MARKER = 2,  // (the SmeSoundMarker, 0)
};

typedef SmeResult (*SmeChannelCallback)(uint32_t channel, int type, void* userData, void* first, void* second);

// Handle bits: system index 28-31, channel index 16-27, use count 0-15 (0 addresses whatever plays).
// Channel indices of a play besides 0..n-1: the first free channel, or the channel of the handle passed in.
enum : int {
    SME_CHANNEL_FREE = -1,
    SME_CHANNEL_REUSE = -2,
};

constexpr int SME_CHANNEL_SYSTEM_SHIFT = 28;
constexpr int SME_CHANNEL_INDEX_SHIFT = 16;

// What a move between voices keeps: taken by SaveState before the old voices stop, given to the new ones by
// RestoreState. The speaker-level matrix needs no copy: it stays with the channel.
struct SmeChannelState {
    uint32_t position; // samples
    uint32_t loopStart;
    uint32_t loopEnd;
    SmeSound* sound;
    SmeDspUnit* dsp; // played when there is no sound
    int loopCount;
    bool mute;
    bool paused;
    bool hasReverb; // the voices could report their reverb send
    SmeReverbChannelProperties reverb;
    SmeDspUnit* addedDsp;
    uint32_t mode;
};

class SmeChannel {
public:
    explicit SmeChannel(int index = 0, SmeSystem* system = nullptr);
    SmeChannel(const SmeChannel&) = delete;
    SmeChannel& operator=(const SmeChannel&) = delete;

    // Handles and lifetime.
    static SmeResult FromHandle(uint32_t handle, SmeChannel** channel);
    // Moves the use count on: a play from the current handle, a stop from the handle of the last play.
    void RefreshHandle(bool onPlay);
    SmeResult ReturnToFreeList();

    // Playing: the system has given the channel its voices.
    SmeResult PlaySound(SmeSound* sound, bool keepPaused, bool applyDefaults, bool groupLimited);
    SmeResult PlayDsp(SmeDspUnit* dsp, bool keepPaused, bool applyDefaults, bool groupLimited);
    SmeResult BindVoicesToSound(SmeSound* sound, bool reset);
    SmeResult BindVoicesToDsp(SmeDspUnit* dsp, bool reset);
    SmeResult StartVoices();
    SmeResult ApplyDefaults();
    SmeResult Stop();
    SmeResult StopEx(bool resetHandle, bool finish, bool clearCallbacks, bool stopVoices, bool endCallback,
                     bool leaveGroup, bool flush, bool allowEndDelay);

    // Controls. Without voices they answer 36; a NaN argument answers 37; levels are clamped.
    SmeResult SetPaused(bool paused);
    SmeResult GetPaused(bool* paused);
    SmeResult SetVolume(float volume, bool forceResort);
    SmeResult GetVolume(float* volume);
    SmeResult SetFrequency(float hz);
    SmeResult GetFrequency(float* hz);
    SmeResult SetPan(float pan, bool apply);
    // Front left, front right, centre, LFE, back left, back right, side left, side right.
    SmeResult SetSpeakerMix(const float levels[8], bool apply);
    SmeResult SetSpeakerLevels(int speaker, const float* levels, int count, bool apply);
    SmeResult GetSpeakerLevels(int speaker, float* levels, int count);
    SmeResult SetMute(bool mute);
    SmeResult GetMute(bool* mute);
    // Type 0: end delay a ms; 1: start clock (high a, low b); 2: end clock.
    SmeResult SetDelay(int type, uint32_t a, uint32_t b);
    SmeResult SetLoopCount(int count);
    SmeResult GetLoopCount(int* count);
    SmeResult GetMode(uint32_t* mode);
    SmeResult GetCurrentSound(SmeSound** sound);
    SmeResult GetCurrentDsp(SmeDspUnit** dsp);
    SmeResult GetDspHead(SmeDspUnit** head);
    SmeResult SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    SmeResult GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit);
    SmeResult SetPosition(uint32_t position, uint32_t unit);
    SmeResult GetPosition(uint32_t* position, uint32_t unit);
    // Either may be null to keep it; NaN, infinite or out-of-range vectors answer 37.
    SmeResult Set3dAttributes(const SmeVector* position, const SmeVector* velocity);
    SmeResult Set3dMinMaxDistance(float minimum, float maximum);
    SmeResult Set3dOcclusion(float direct, float reverb, bool alsoTarget);
    SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties);
    SmeResult GetReverbProperties(SmeReverbChannelProperties* properties);
    // Null for the master group.
    SmeResult SetChannelGroupEx(SmeChannelGroup* group, bool reapply);
    SmeResult IsPlaying(bool* playing);
    SmeResult IsVirtual(bool* isVirtual);
    SmeResult GetAudibility(float* audibility, bool includeFade);
    SmeResult SetMode(uint32_t mode);
    // Places the unit right below the channel's head unit.
    SmeResult AddDsp(SmeDspUnit* dsp);
    SmeResult SetCallback(int type, SmeChannelCallback callback, void* userData);

    // The voices carrying the channel: a stream voice's sub-voices.
    SmeResult GetVoices(SmeVoice*** voices, int* count);
    // Fires the markers passed since the last call; reseek only moves to the marker ahead.
    SmeResult UpdateMarkers(bool reseek);

    // The per-frame side.
    SmeResult Update(uint32_t elapsedMs);
    SmeResult Update3d(uint32_t elapsedMs);
    SmeResult UpdateSortKey();
    SmeResult SetVirtual(bool isVirtual);
    SmeResult SaveState(SmeChannelState* state);
    SmeResult RestoreState(const SmeChannelState* state);
    // The sound the channel plays: the voices of a wide sample play its sub-samples.
    SmeSound* PlayedSound() const;
    // Moves the channel onto other voices without the caller hearing or seeing it: same handle, position,
    // levels, group and pause. The system's promotion of virtual channels uses it too.
    SmeResult SwapVoices(SmeVoice* const* newVoices, int count);

    SmeListNode link;   // on the system's free or playing list
    SmeKeyedNode inUse; // on the system's in-use list, keyed by the sort key
    int index;
    uint32_t lastPlayHandle;
    SmeSystem* system;
    int voiceCount = 0;
    SmeVoice* voices[16] = {};
    uint32_t handle;
    uint32_t flags = 0;
    int speakerControl = SME_SPEAKER_CONTROL_PAN;
    int priority = 128;                   // 0 the most important, 256 the least
    int sortKey = -1;                     // -1 while out of the in-use list or finished
    SmeListNode* currentMarker = nullptr; // the marker ahead; the sound's list head past the end
    uint32_t lastMarkerPosition = 0;
    SmeChannelGroup* group = nullptr;
    SmeListNode groupLink;
    // 0 while the channel was started over its sound group's limit; the voices scale their volume by it.
    float fadeLevel = 1;
    float fadeTarget = 1;
    uint32_t endDelay = 0;   // ms
    uint64_t startClock = 0; // in output samples of the system's mixer clock
    uint64_t endClock = 0;
    float volume = 1;
    float frequency = 44100;
    float pan = 0;
    float speakerMix[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Null until speaker levels are set: rows of SmeSystem::maxInputChannels, one per output speaker.
    float* speakerLevels = nullptr;
    float directGain = 1;        // 1 - direct occlusion
    float reverbDirectLevel = 1; // the voices' reverb send direct level, linear
    float distanceGain = 1;
    float dopplerFactor = 1;
    float coneGain = 1;
    SmeVector position = {};
    SmeVector velocity = {};
    float distance = 0; // to the nearest listener
    float minDistance = 1;
    float maxDistance = 1e9f;
    float coneInsideAngle = 360;
    float coneOutsideAngle = 360;
    float coneOutsideVolume = 1;
    SmeVector coneOrientation = {0, 0, 1};
    float directOcclusion = 0;
    float reverbOcclusion = 0;
    float directOcclusionTarget = 0;
    float reverbOcclusionTarget = 0;
    const SmeVector* rolloffPoints = nullptr; // x distance, y volume
    int rolloffCount = 0;
    float dopplerLevel = 1;
    float panLevel3d = 1; // how far the voices pan by direction instead of by the 2-D settings
    float spreadAngle = 0;
    SmeChannelCallback callbacks[3] = {};
    void* callbackData[3] = {};

private:
    bool HasVoice() const { return voiceCount > 0 && voices[0]; }
    // Calls every voice; the first error is the answer.
    template <class Call> SmeResult EachVoice(Call call);
    bool Is3d() const;
    bool GroupPaused() const;
    bool GroupMuted() const;
    void ResetForPlay(float minimum, float maximum, float inside, float outside, float outsideVolume,
                      const SmeVector* points, int pointCount);
    SmeResult StartPlay(bool keepPaused, bool applyDefaults, bool groupLimited, SmeSound* sound);
    // Speaker-level row of a speaker in the current speaker mode, or the error for it.
    SmeResult SpeakerRow(int speaker, int* row) const;
    SmeResult ApplySpeakerControl();
    SmeResult SamplesFromUnit(uint32_t value, uint32_t unit, uint32_t* samples) const;
    SmeResult SamplesToUnit(uint32_t samples, uint32_t unit, uint32_t* value) const;
    void StepOcclusion(uint32_t elapsedMs, bool pausedInPlay);
};
