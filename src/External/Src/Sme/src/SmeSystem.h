// The engine's root object: the output back end, the software format and speaker layout, the channels, the head
// of the DSP network with its connection pool and request queue, and the locks the engine's threads take.
// Settings are taken only before init (32 after). One client thread calls it; the mixer thread pulls the network.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeCpuTimer.h"
#include "SmeDspConnectionPool.h"
#include "SmeDspUnit.h"
#include "SmeGeometry.h"
#include "SmeList.h"
#include "SmeOs.h"
#include "SmeResult.h"
#include "SmeReverb.h"
#include "SmeSpeakerLevelsPool.h"
#include "SmeThread.h"
#include "SmeVector.h"

class SmeChannel;
class SmeChannelGroup;
class SmeCodec;
class SmeOutput;
class SmePluginRegistry;
class SmeSample;
class SmeSoftwareOutput;
class SmeSound;
class SmeSoundGroup;
struct SmeGuid;
struct SmeSoundExInfo;
struct SmeWaveFormat;

// Init flags the system tests.
enum : uint32_t {
    SME_INIT_STREAM_FROM_UPDATE = 0x1,
    SME_INIT_3D_RIGHTHANDED = 0x2,
    SME_INIT_NO_SOFTWARE = 0x4,    // no software output and no DSP units
    SME_INIT_VOICE_LOWPASS = 0x8,  // software voices filter occluded sounds through a low-pass unit
    SME_INIT_ANGLE_LOWPASS = 0x10, // ... and sounds behind the listener, by their angle
    SME_INIT_PROFILE = 0x20,
    SME_INIT_REVERB_FROM_HEAD = 0x40,   // reverb sends leave after the channel's own effects
    SME_INIT_QUIET_GOES_VIRTUAL = 0x80, // channels at or below the virtual volume move to emulated voices
    SME_INIT_MIX_FROM_UPDATE = 0x400000,
};

enum : int {
    SME_SPEAKERMODE_RAW = 0,
    SME_SPEAKERMODE_MONO = 1,
    SME_SPEAKERMODE_STEREO = 2,
    SME_SPEAKERMODE_QUAD = 3,
    SME_SPEAKERMODE_SURROUND = 4,
    SME_SPEAKERMODE_5POINT1 = 5,
    SME_SPEAKERMODE_7POINT1 = 6,
    SME_SPEAKERMODE_PROLOGIC = 7,
};

constexpr int SME_SPEAKERS = 8;
constexpr int SME_DSP_REQUESTS = 1024;
constexpr int SME_MAX_CHANNELS = 4096;
constexpr int SME_MAX_SYSTEMS = 15;
constexpr int SME_MAX_LISTENERS = 4;

// The three stream locks, taken in this order when several are needed.
enum : int {
    SME_STREAM_LOCK_UPDATE = 0, // around a stream's refill, and any seek or stop from another thread
    SME_STREAM_LOCK_VOICE = 1,  // while a stream voice is refilled or a channel detaches it
    SME_STREAM_LOCK_LIST = 2,   // the lists of streams and stream voices
};

struct SmeListener {
    SmeVector position;
    SmeVector previousPosition;
    SmeVector velocity;
    SmeVector previousVelocity;
    SmeVector up;
    SmeVector previousUp;
    SmeVector forward;
    SmeVector previousForward;
    SmeVector right;
    bool moved;   // position or velocity changed since the last update
    bool rotated; // forward or up changed
};

// Replaces the engine's distance rolloff: the gain of a channel at a distance.
typedef float (*SmeRolloffCallback)(uint32_t channel, float distance);

// Kinds of queued network changes, applied in order by the flush.
enum : int {
    SME_DSP_REQUEST_CONNECT = 0,
    SME_DSP_REQUEST_CONNECT_CHECKED = 1,
    SME_DSP_REQUEST_DISCONNECT = 2, // from the second unit, or everything without one
    SME_DSP_REQUEST_DISCONNECT_INPUTS = 3,
    SME_DSP_REQUEST_DISCONNECT_OUTPUTS = 4,
    SME_DSP_REQUEST_DISCONNECT_ALL = 5,
    SME_DSP_REQUEST_INSERT = 6, // the second unit before input number `argument`
};

struct SmeDspRequest {
    SmeListNode link;
    SmeDspUnit* unit;
    SmeDspUnit* second;
    SmeDspConnection* connection;
    int kind;
    int argument;
};

// A speaker on the horizontal plane: x to the right, z forward, angle in whole degrees clockwise from ahead.
struct SmeSpeaker {
    int index;
    float x;
    float y;
    float z;
    int angle;
    bool active;
};

// Integer arctangent of a position given in 1/256 units: 0 ahead, 90 to the right.
int SmeSpeakerAngle(int x, int z);
// The level-matrix row of a speaker in a speaker mode; 38 when the mode has no such speaker.
SmeResult SmeSpeakerRow(int speakerMode, int speaker, int* row);

class SmeSystem {
public:
    SmeSystem();
    ~SmeSystem();
    SmeSystem(const SmeSystem&) = delete;
    SmeSystem& operator=(const SmeSystem&) = delete;

    // Discards another output and selects the first registered one of `type`; 0 picks by the platform version.
    SmeResult SetOutput(int type);
    SmeResult GetNumDrivers(int* count);
    SmeResult GetDriverName(int index, char* name, int length, SmeGuid* id);
    // Before init only; caps, rates and speaker mode as the output reports them.
    SmeResult GetDriverCaps(int index, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode);
    SmeResult GetDriver(int* index);
    SmeResult SetSoftwareChannels(int count);
    SmeResult SetDspBufferSize(uint32_t length, int count);
    SmeResult GetDspBufferSize(uint32_t* length, int* count);
    SmeResult SetSpeakerMode(int mode);
    SmeResult SetSpeakerPosition(int speaker, float x, float z, bool active);
    // Every out may be null.
    SmeResult GetSoftwareFormat(int* rate, int* format, int* channels, int* maxInputChannels, int* resampler,
                                int* bits);
    SmeResult GetHardwareChannels(int* voices2d, int* voices3d, int* total);

    // A failed init leaves the system closed and ready for another init.
    SmeResult Init(int channels, uint32_t flags, void* driverData);
    SmeResult Close();

    // Makes the system live: it takes the lowest free index 1..15, which channel handles carry (42 when 15
    // systems live). The system's destructor gives the index back.
    SmeResult Register();
    void Unregister();
    static SmeSystem* FromIndex(int index);
    // A used listener moved since the last update.
    bool ListenerMoved() const;

    // Once per client frame (SmeSystemUpdate.cpp): the channels advance by the time since the last update (0 the
    // first time), the output updates, the listeners' moved flags clear. 77 before init.
    SmeResult Update();
    // Percent of the time each timer measured, and their sum; any out may be null.
    SmeResult GetCpuUsage(float* dsp, float* stream, float* update, float* total) const;
    // 37 unless doppler >= 0, distance > 0 and rolloff >= 0; the old values stay.
    SmeResult Set3dSettings(float doppler, float distance, float rolloff);
    SmeResult Get3dSettings(float* doppler, float* distance, float* rolloff) const;
    // Listener 0..3; a null vector is left alone. A changed position or velocity raises the moved flag, a changed
    // direction the rotated flag, until the next update.
    SmeResult Set3dListenerAttributes(int listener, const SmeVector* position, const SmeVector* velocity,
                                      const SmeVector* forward, const SmeVector* up);
    SmeResult Get3dListenerAttributes(int listener, SmeVector* position, SmeVector* velocity, SmeVector* forward,
                                      SmeVector* up) const;
    // Refills every stream voice that is neither stopping nor ended, then marks the streams serviced.
    SmeResult StreamPass();

    // The registry, made and filled with the built-in plug-ins on first use.
    SmeResult GetPluginRegistry(SmePluginRegistry** out);
    SmeResult CreateDsp(const SmeDspPluginRecord* description, SmeDspUnit** unit);
    SmeResult CreateDspFromDescription(const SmeDspDescription* description, SmeDspUnit** unit);
    // Type 1 is a plain mixing unit; others come from the registered effects.
    SmeResult CreateDspByType(int type, SmeDspUnit** unit);

    // Sounds (SmeSystemSound.cpp). A blocking open makes the sound at once: from memory, raw data or a file,
    // decoded by the first codec that accepts it, as a sample or a stream. 77 before init.
    SmeResult CreateSound(const void* nameOrData, uint32_t mode, const SmeSoundExInfo* exInfo, SmeSound** sound);
    // With mode 0x10000 the open fills the sound in *sound, which the caller already has.
    SmeResult CreateSoundInternal(const void* nameOrData, uint32_t mode, const SmeSoundExInfo* exInfo,
                                  SmeSound** sound);
    // An empty sample of the described format from the output, or from the software output for software sounds
    // (49 without one); a sample wider than the output takes is one mono sample per channel under a parent.
    SmeResult CreateSample(uint32_t mode, const SmeWaveFormat* wave, SmeSample** sample);
    // Stops every channel that plays the sound, and a recording into it.
    SmeResult StopSound(SmeSound* sound);
    // Stops every channel that plays the unit, before the unit goes.
    SmeResult StopDsp(SmeDspUnit* dsp);
    // Plays on channel `index` (0..n-1, SME_CHANNEL_FREE, or SME_CHANNEL_REUSE with a live handle in *handle):
    // the free channel first, else the end of the in-use list gives way; the voices the sound needs, or one
    // virtual voice when too few are free. *handle becomes the channel's new handle, 0 on failure.
    SmeResult PlaySound(int index, SmeSound* sound, bool paused, uint32_t* handle);
    SmeResult PlayDsp(int index, SmeDspUnit* dsp, bool paused, uint32_t* handle);
    // A channel group below the master group, on the engine heap; the name is copied (null: none). 77 before init.
    SmeResult CreateChannelGroup(const char* name, SmeChannelGroup** group);
    SmeResult GetMasterChannelGroup(SmeChannelGroup** group);
    // A sound group on the engine heap, on the system's list; the name is copied (null: none).
    SmeResult CreateSoundGroup(const char* name, SmeSoundGroup** group);

    // A 3-D reverb zone of SME_REVERB_OWN_INSTANCE or SME_REVERB_BLENDED on the engine heap, on the user reverb
    // list, until ReleaseReverb or the close. 37 for another kind.
    SmeResult CreateReverb(int kind, SmeReverb** reverb);
    SmeResult ReleaseReverb(SmeReverb* reverb);
    int CountReverbs(int kind) const;
    // Stores the record in its instance of the main, second or an own-instance reverb. An instance without a
    // unit gets one once it has an environment (or when forced), linked into the channel-group target, and
    // every channel sends to it. A blended zone only keeps the record and blends again.
    SmeResult SetReverbProperties(SmeReverb* reverb, const SmeReverbProperties* properties, bool force);
    // What the second reverb falls back to where the blended zones weigh less than 1; the first record with an
    // environment other than -1 marks it set until the close.
    SmeResult SetAmbientReverbProperties(const SmeReverbProperties* properties);
    // The second reverb takes the blended zones' records, weighted at the first listener, over the ambient one.
    void Blend3dReverbs();
    // The reverbs that channels send to: the main and second reverb, then the own-instance zones.
    template <class Call> void EachSendReverb(Call call) {
        call(&mainReverb);
        call(&secondReverb);
        for (SmeListNode* node = userReverbs.next; node != &userReverbs; node = node->next)
            if (((SmeReverb*)node->data)->kind == SME_REVERB_OWN_INSTANCE) call((SmeReverb*)node->data);
    }

    // Applies the queued network changes in order; the topology lock is held throughout when asked.
    SmeResult FlushDspRequests(bool lockTopology);
    // Appends a change; when no request record is free the queue is flushed first.
    SmeResult QueueDspRequest(int kind, SmeDspUnit* unit, SmeDspUnit* second, SmeDspConnection* connection,
                              int argument);
    // Scratch buffer of a tree level, 16-byte aligned; null while empty.
    float* ScratchBuffer(int level) const;
    // Bytes of a scratch slot, private buffer or mixing buffer.
    size_t DspBufferBytes() const;

    int systemIndex = 0; // 0 while not live
    bool initialised = false;
    bool pluginsRegistered = false;
    uint32_t initFlags = 0;
    uint32_t initThread = 0;
    SmePluginRegistry* registry = nullptr;

    SmeOutput* output = nullptr;
    int outputType = 0;   // until one is chosen
    int outputIndex = -1; // in the registry's output list
    int driver = 0;

    // The software format.
    int outputRate = 48000;
    int format = 2; // 16-bit PCM
    int outputChannels = 2;
    int maxInputChannels = 6; // width of a channel's speaker-level rows
    int resampler = 1;
    uint32_t blockLength = 1024;  // samples mixed per block
    uint32_t bufferLength = 4096; // all blocks
    int softwareVoices = 64;

    int speakerMode = SME_SPEAKERMODE_STEREO;
    SmeSpeaker speakers[SME_SPEAKERS] = {};
    SmeSpeaker* speakerOrder[SME_SPEAKERS] = {}; // active speakers by angle

    int channelCount = 0;
    SmeChannel* channels = nullptr;
    SmeListNode freeChannels;
    SmeListNode playingChannels;
    // Most important and most audible first; finished channels at the end, the first to give way.
    SmeKeyedNode inUseChannels;
    SmeSpeakerLevelsPool speakerLevelsPool;
    SmeListNode channelGroups; // the groups that hang below no other
    SmeChannelGroup* masterChannelGroup = nullptr;
    // Sound groups whose sounds played lately, the last played first; the update moves the others to the idle
    // list. A sound made without a group, or put in none, is in the master sound group.
    SmeListNode soundGroups;
    SmeListNode idleSoundGroups;
    SmeSoundGroup* masterSoundGroup = nullptr;
    SmeSoftwareOutput* softwareOutput = nullptr; // null under SME_INIT_NO_SOFTWARE
    SmeOutput* emulatedOutput = nullptr;         // one virtual voice per channel; null without channels
    // Audibility at or below which a channel goes virtual under SME_INIT_QUIET_GOES_VIRTUAL.
    float virtualVolume = 0;
    std::atomic<uint64_t> mixedSamples{0}; // the mixer clock, in output samples; the mixing thread moves it

    // 3-D.
    float dopplerScale = 1;
    float distanceFactor = 1;
    float rolloffScale = 1;
    int listenerCount = 1;
    SmeListener listeners[SME_MAX_LISTENERS];
    SmeRolloffCallback rolloffCallback = nullptr;
    SmeGeometryQuery geometry;

    // Software voices' angle low-pass: no cut within half the inner angle of ahead, the minimum cut-off (Hz)
    // beyond half the outer angle, a straight line between.
    float lowpassInnerAngle = 180;
    float lowpassOuterAngle = 360;
    float lowpassMinimum = 4000;

    SmeReverb mainReverb;
    SmeReverb secondReverb; // the 3-D reverb, which the update blends
    bool ambientSet = false;
    SmeReverbProperties ambientReverb = SME_REVERB_OFF;
    SmeListNode userReverbs;

    // Sounds and streams. The stream thread services the stream voices every 10 ms.
    SmeListNode sounds;
    SmeListNode streams;
    SmeListNode streamVoices;
    SmeListNode* streamVoiceWalk = nullptr; // the stream voice the stream pass stands on
    uint32_t streamFileBufferSize = 16384;  // raw file bytes read ahead for a stream
    uint32_t defaultDecodeBufferMs = 400;
    bool streamThreadStarted = false;
    SmeThread streamThread;

    // The clock of the last update.
    uint32_t lastUpdateMs = 0;
    bool updatedOnce = false;

    // Shares of the processor time: the update, the mixing and the streaming.
    SmeCpuTimer updateTimer;
    SmeCpuTimer dspTimer;
    SmeCpuTimer streamTimer;
    int profilerPort = 0; // of the profiler under SME_INIT_PROFILE; 0: the default port

    // The DSP network's head.
    SmeDspSoundCard* soundCardUnit = nullptr;
    SmeDspFilter* channelGroupTarget = nullptr;
    SmeDspConnectionPool connectionPool;
    SmeListNode units; // every unit of this system
    void* mixBufferMemory[2] = {};
    float* mixBuffers[2] = {};
    int mixToggle = 0; // the mixing buffer a unit's inputs are lent
    void* outputBlockMemory = nullptr;
    float* outputBlock = nullptr;    // what an output's mix lends the root: outputs' rings need not be aligned
    std::atomic<bool> mixing{false}; // while the root is pulled
    void* scratch[SME_DSP_MAX_LEVELS] = {};
    SmeDspRequest requests[SME_DSP_REQUESTS] = {};
    SmeListNode freeRequests;
    SmeListNode pendingRequests;
    bool flushing = false;

    // The mixing lock is held while a block is mixed; the topology lock while the network's shape may change;
    // the request lock guards the queue and the connection pool.
    SmeCriticalSection* mixingLock = nullptr;
    SmeCriticalSection* topologyLock = nullptr;
    SmeCriticalSection* requestLock = nullptr;
    SmeCriticalSection* soundListLocks[2] = {};
    SmeCriticalSection* streamLocks[3] = {};

private:
    void ApplySpeakerMode(int mode);
    void SortSpeakers();
    void PlaceSpeaker(int speaker, float x, float z);
    SmeResult RegisterPlugins();
    SmeResult InitAfterOutput(int channelsWanted);
    SmeResult InitDspNetwork();
    SmeResult Shutdown(bool full);
    SmeResult UpdateChannels(uint32_t elapsedMs);
    // Hands out the sound at once and leaves the open to the loader.
    SmeResult OpenNonBlocking(const void* nameOrData, uint32_t mode, const SmeSoundExInfo* exInfo, SmeSound** sound);
    // The mono samples of each channel of `wave`, made by `from` under `parent`, which only interleaves them.
    SmeResult SplitSample(SmeOutput* from, uint32_t mode, const SmeWaveFormat& wave, SmeSample* parent);
    SmeResult MakeChannelGroup(const char* name, SmeChannelGroup** group);
    SmeResult FindChannel(int index, SmeSound* sound, uint32_t* handle, SmeChannel** channel);
    SmeResult GiveVoices(SmeChannel* channel, SmeSound* sound, uint32_t soundMode);
    // The output whose voices a sound of the mode plays on.
    SmeOutput* VoiceSource(uint32_t soundMode) const;
    // Virtual channels, most important first, take real voices: free ones, else those of less important
    // channels of their voice class, which go on virtually.
    SmeResult PromoteVirtualChannels();
    // Channels of groups that mute at their limit fade out beyond it and back in below it.
    void UpdateSoundGroups(uint32_t elapsedMs);
    SmeResult StartStreamThread();
    void StopStreamThread();
};
