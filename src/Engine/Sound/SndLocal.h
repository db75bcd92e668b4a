// The sound system's state and what its modules and devices share. UI thread, except where noted.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/OsEvent.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"

DECLARE_HANDLE(HDecodeTask);
DECLARE_HANDLE(HSndScriptCode);
DECLARE_HANDLE(HSndScriptContext);
DECLARE_HANDLE(HMusic);

enum : uint32_t {
    SND_FLAG_CACHE_IDENTITY = 0x700, // pan, frequency and 3-D: a cache entry per combination
    SND_FLAG_TIMED_LOOP = SND_FLAG_LOOPING | SND_FLAG_TIMED,
    // What a sound's envelope step serves.
    SND_FLAG_ENVELOPES = SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE | SND_FLAG_PAN_ENVELOPE,
    SND_FLAG_STEPPED = SND_FLAG_ENVELOPES | SND_FLAG_LEVEL,
};

constexpr int SND_SILENCE = -10000;          // hundredths of a decibel
constexpr unsigned SND_RIFF_TYPE_SCRIPT = 8; // a sound file that is a sound script

namespace ISnd {

enum : unsigned {
    MIXING_HARDWARE = 0,
    MIXING_PARTIAL = 1,
    MIXING_SOFTWARE = 2,
};

// Copied whole when the quality changes.
struct QualityRow {
    unsigned maxDecodes; // decodes in progress at once
    unsigned envelopeMs; // period of the envelope and fader steps
    unsigned softwareAllocationMs;
    unsigned hardwareAllocationMs;
    unsigned decodeSteps;  // per service of the decode thread
    float moveThreshold;   // squared distance the listener must move
    float facingThreshold; // cosine of the turn the listener must make
};

// Moves a scale from start to target between two times; current is the scaled value in hundredths of a decibel.
struct Fader {
    float scale = 1;
    float start = 1;
    float target = 1;
    unsigned startMs = 0;
    unsigned endMs = 0;
    int current = 0;
    bool active = false;
};

struct KeyValue {
    uint32_t key; // first: the table finds nodes by it
    uint32_t value;
    THashLink<KeyValue> link;
};

struct ScriptCallback {
    uint32_t key;
    SndScriptCallback fn;
    void* user;
    THashLink<ScriptCallback> link;
};

// Measures how loud decoded PCM is: one smoothed level per window of a millisecond's samples, kept in a ring that
// the UI thread reads while the sound plays. The decode thread processes while the UI thread reads, so the lock
// keeps the ring and its indices whole.
class CSndFilter final : public HandleObject {
public:
    ~CSndFilter() override;

    CCritSect lock;
    unsigned ringLength = 0;
    unsigned readAdvance = 0; // entries the next read may move on
    float* ring = nullptr;
    unsigned readIndex;
    unsigned writeIndex = 0;
    unsigned samplesPerLevel = 0;
    unsigned windowCount = 0;
    float peak = 0;
    float level = 0; // smoothed, 0 to 0.4
    float velocity = 0;
    bool hasData = false;
};

CSndFilter* FilterCreate();
void FilterInit(CSndFilter* filter, const WAVEFORMATEX* format, unsigned ringLength);
// Consecutive signed 16-bit values, both channels of stereo data alike.
void FilterProcess(CSndFilter* filter, const void* pcm, unsigned bytes);
void FilterSetAdvance(CSndFilter* filter, unsigned ms);
float FilterReadLevel(CSndFilter* filter);
void FilterReset(CSndFilter* filter);

using DecodeCallback = void (*)(void* user);
class CDecodeHandle;

// Work of the decode thread. The UI thread creates a task and destroys it once it is done; the decode thread
// steps it. What the step writes the UI thread reads only after it saw the done flag; the handle and callback
// links change under the thread's lock.
class CDecodeTask {
public:
    explicit CDecodeTask(uint32_t flags) : flags(flags) {}
    CDecodeTask(const CDecodeTask&) = delete;
    CDecodeTask& operator=(const CDecodeTask&) = delete;
    virtual ~CDecodeTask();
    static void* operator new(size_t bytes);
    static void operator delete(void* block);
    // True while the task wants more steps.
    virtual bool Step() = 0;
    virtual unsigned IntervalMs() const = 0;
    virtual bool IsStream() const { return false; }

    // A stream goes on while its handle is open and no completion callback is set.
    bool OwnerWantsMore();

    TLink<CDecodeTask> link; // in the task or the done list
    CDecodeHandle* handle = nullptr;
    uint32_t flags;
    CSndBuffer* buffer = nullptr;
    std::atomic<bool> done = false;
    unsigned bufferSize = 0;
    WAVEFORMATEX format = {};
    CSndFilter* filter = nullptr; // a reference of its own
    DecodeCallback callback = nullptr;
    void* user = nullptr;
    HFile file = nullptr; // a duplicate, which keeps the data the task reads
};

// The handle's object; the task it names clears the link when it goes, and the other way round.
class CDecodeHandle final : public HandleObject {
public:
    ~CDecodeHandle() override;
    CDecodeTask* task = nullptr;
};

// Appends the task and wakes the thread; with a handle, returns it.
HDecodeTask ThreadSubmit(CDecodeTask* task, bool withHandle);

HDecodeTask DecodeStart(HFile file, const void* data, unsigned bytes, uint32_t flags, CSndFilter* filter);
bool DecodeIsStreamed(const void* data, unsigned bytes, uint32_t flags);
// True once the task is done; a done task hands out its buffer with a reference for the caller. The handle is
// closed and cleared except for a stream that has its buffer.
bool DecodePoll(HDecodeTask* handle, CSndBuffer** buffer, unsigned* bytes, WAVEFORMATEX* format);
// Called on the UI thread when the task is destroyed while the thread runs, at once when it is gone; a stream
// ends at its next step.
void DecodeSetCallback(HDecodeTask handle, DecodeCallback fn, void* user);
HDecodeTask DecodeStartAddOn(unsigned context);
// Fades the buffer from volume to silence over ms, holding a reference meanwhile.
void DecodeFadeOut(CSndBuffer* buffer, unsigned ms, int volume);

struct ThreadState {
    CCritSect lock; // the two lists, and the links between tasks, handles and callbacks
    TListDeclare<CDecodeTask, &CDecodeTask::link> tasks;
    TListDeclare<CDecodeTask, &CDecodeTask::link> done;
    OsEvent* wake = nullptr; // auto-reset
    pthread_t thread = {};
    bool started = false;
    std::atomic<bool> running = false;
    unsigned lastServiceMs = 0;
#ifdef VANDREL_TEST_HOOKS
    bool manual = false;        // passes run only when a test asks for one
    OsEvent* stepped = nullptr; // set after each pass a test asked for
    unsigned stepsAsked = 0;    // under the lock
#endif
};

struct CSoundHandle;
class CSndCacheImp;

// A sound instance as its cache entry sees it: CSoundImp, or a test's stand-in.
class CSound {
public:
    TLink<CSound> entryLink; // in its cache entry's m_sounds

    virtual void Destroy() = 0;
    virtual HSndScriptContext GetScriptContext() = 0;
    virtual CSndBuffer* GetBuffer() = 0;
    virtual bool IsVirtual() = 0;
    // Starts the sound's stream when it has none; true once the stream is ready (and the sound started or gone).
    virtual bool StartStreaming() = 0;
    virtual bool Start() = 0;
    virtual void AttachScript(HSndScriptCode code) = 0;

protected:
    ~CSound() = default;
};

// One file's data for every sound that plays it: the decoded buffer, the stream source or the sound script, per
// file name and SND_FLAG_CACHE_IDENTITY bits.
class CSndCacheImp {
public:
    void AddSound(CSound* sound);
    void RemoveSound(CSound* sound);
    // A duplicate of the decoded buffer for a new instance, or null.
    CSndBuffer* GetBuffer();
    // A stream of the entry's data for one instance. Polling hands out its ring and learns the entry's format.
    HDecodeTask StartStream(uint32_t flags);
    bool PollStream(HDecodeTask* task, CSndBuffer** buffer);
    // Each stream of the entry counts one stream buffer.
    void AddStreamBytes();
    void ReleaseStreamBytes();
    void StepLevel(unsigned ms);
    float GetLevel() const { return m_level; }

    THashLink<CSndCacheImp> m_tableLink;
    TLink<CSndCacheImp> m_pendingLink;
    TLink<CSndCacheImp> m_lruLink; // while it has no sounds
    TListDeclare<CSound, &CSound::entryLink> m_sounds;
    HFile m_file = nullptr; // while its data is needed
    bool m_available = true;
    WAVEFORMATEX m_format = {};
    uint32_t m_flags;
    CSndBuffer* m_buffer = nullptr;
    unsigned m_cacheBytes = 0;
    HSndScriptCode m_script = nullptr;
    const void* m_data = nullptr; // while the file is locked
    unsigned m_dataBytes = 0;
    unsigned m_bufferSize = 0; // the decoded buffer, or one stream buffer
    HDecodeTask m_task = nullptr;
    CSndFilter* m_filter = nullptr; // with SND_FLAG_LEVEL
    float m_level = 0;
    char16_t m_name[MAX_PATH];
};

// Finds or makes the file's entry and, unless SND_FLAG_IF_NOT_PLAYING finds it playing, an instance on it; then
// loads what it can of the entry's data and starts its waiting sounds.
CSndCacheImp* CacheRequest(const char16_t* name, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info);

struct CacheState {
    CBlockAlloc pool = {};
    THashTableDeclare<CSndCacheImp, &CSndCacheImp::m_tableLink> table;
    TListDeclare<CSndCacheImp, &CSndCacheImp::m_pendingLink> pending; // sounds wait for their data
    TListDeclare<CSndCacheImp, &CSndCacheImp::m_lruLink> lru;         // the oldest first
#ifdef VANDREL_TEST_HOOKS
    unsigned physicalMbForTest = 0;
#endif
};

// The mixing group of sounds.
struct Category {
    uint32_t key; // first: the table finds nodes by it
    THashLink<Category> link;
    int volume;  // hundredths of a decibel added to its sounds' volume
    int effects; // reverb send, hundredths of a decibel
    unsigned playing;
    int maxSounds;
    int currentMax;
    int minSounds;
    int soundType;
    int mode3d;
    bool solo;
    bool mute;
    char name[8];
};

constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F; // sounds without a category
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;

// The key of a category name: its first seven characters, folded.
uint32_t CategoryKey(const char16_t* name);
// The category of the key, else the default one, made on demand.
Category* CategoryFind(uint32_t key);

struct CategoryState {
    THashTableDeclare<Category, &Category::link> table;
    bool solo = false;        // some category has Solo
    bool noCategories = true; // no category file was read
};

// The eight exports of the music add-on, in their order.
struct AddOnInstance {
    int (*initialize)();
    void (*destroy)();
    void (*setLogging)(int);
    int (*start)(const int32_t* record);
    void (*stop)();
    int (*getFormat)(uint8_t* format); // an 18-byte PCM wave format
    unsigned (*getData)(void* dest, unsigned bytes);
    int (*getVolume)(unsigned context);
};

constexpr unsigned SND_ADD_ON_START_VALUES = 6;

struct AddOnState {
    unsigned state = SND_ADD_ON_NONE;
    void* library = nullptr;
    AddOnInstance instance = {};
    std::atomic<unsigned> context = 0; // 0 none; the decode thread reads it
    unsigned lastContext = 0;          // ids are not reused, so a stopped context stays stale
    int32_t startRecord[SND_ADD_ON_START_VALUES] = {1};
};

// Load and unload while the decode thread is not running.
void AddOnLoad();
void AddOnUnload();
unsigned AddOnStart(); // the new context id, or 0
void AddOnStop(unsigned context);
// Calls for a context that is not the current one do nothing and answer 0.
bool AddOnGetFormat(unsigned context, WAVEFORMATEX* format);
unsigned AddOnGetData(unsigned context, void* dest, unsigned bytes);
int AddOnGetVolume(unsigned context);

// Priority classes compare as unsigned values, the largest on top: class -1 (priority 0) is the first to go.
struct ActiveOrder {
    using Key = uint32_t;
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(uint32_t a, uint32_t b) { return a > b; }
};

// Wake times in ms, the earliest on top, by their wrapping difference.
struct WakeOrder {
    using Key = int;
    static constexpr bool SINK_ON_TIE = true;
    static bool Before(int a, int b) { return (int)((unsigned)a - (unsigned)b) < 0; }
};

// One sound instance. It waits for its cache entry's data, then plays on a device buffer, runs a script (with no
// buffer of its own) or, looping in 3-D, waits without a voice ("virtual") until the allocation gives it one.
class CSoundImp final : public CSound {
public:
    CSoundImp(CSndCacheImp* entry, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info);

    void Destroy() override;
    HSndScriptContext GetScriptContext() override { return m_context; }
    CSndBuffer* GetBuffer() override { return m_buffer; }
    bool IsVirtual() override { return m_virtual; }
    bool StartStreaming() override;
    bool Start() override;
    void AttachScript(HSndScriptCode code) override;

    int FinalVolume() const;
    // Recomputes the final volume and hands a change to the buffer.
    void UpdateVolume();
    float ListenerDistanceSq() const;
    bool IsAudible(float distanceSq) const;
    void SetVolume(float volume);
    void SetPosition(const float position[3]);
    float GetLevel();
    void GoVirtual();
    void GoReal();

    TLink<CSoundImp> envelopeLink;    // with SND_FLAG_STEPPED
    TLink<CSoundImp> checkLink;       // started and not looping: the completion check's
    TLink<CSoundImp> loopingLink;     // looping in 3-D
    TLink<CSoundImp> environmentLink; // its script chose a reverb environment
    TPriQLink<uint32_t> activeLink;   // the priority class
    TPriQLink<int> wakeLink;          // the script's wake time
    SndPlayInfo m_info = {};
    float m_distanceSq = 0; // to the listener, at the last allocation
    CSoundHandle* m_handle;
    CSndBuffer* m_buffer = nullptr;
    HSndScriptContext m_context = nullptr;
    CSndCacheImp* m_entry;
    unsigned m_startMs = 0;
    unsigned m_envelopeMs = 0;
    unsigned m_levelMs = 0;
    HDecodeTask m_task = nullptr; // the stream
    bool m_virtual = false;
    SndBufferEnvironment m_environment;
    Category* m_category = nullptr;
    float m_nextTestSec = 0; // of the line of sight; 0 never tested
    float m_occlusionTarget = 1;
    // Set while the script was not loaded yet: its context takes them when it comes.
    struct Param {
        uint32_t key;
        uint32_t value;
    };
    TArray<Param> m_params;

private:
    ~CSoundImp() = default;
    void Play();
};

// The object of an HSound.
struct CSoundHandle final : HandleObject {
    ~CSoundHandle() override;
    CSoundImp* instance = nullptr;
};

struct SoundState {
    CBlockAlloc pool = {};
    TPriQDeclare<CSoundImp, &CSoundImp::activeLink, ActiveOrder> active; // every instance that may hold a voice
    TListDeclare<CSoundImp, &CSoundImp::envelopeLink> envelopes;
    TListDeclare<CSoundImp, &CSoundImp::checkLink> check;
    TListDeclare<CSoundImp, &CSoundImp::loopingLink> looping;
    TArray<CSoundImp*> candidates; // the allocation pass's
};

// Plays with the whole play info: the road of SndPlay and of the sounds that scripts play.
HSound SoundPlay(const char16_t* file, const SndPlayInfo& info);
// Type volume, the sound's own volumes and its category's, or silence while the window may not play.
int VolumeCompose(const SndPlayInfo* info, const Category* category);
// Envelopes included.
void PlayInfoCopy(SndPlayInfo* dst, const SndPlayInfo* src);
void EnvelopeClear(SndEnvelope* envelope);
// The envelope's value after ms more of its time.
float EnvelopeStep(SndEnvelope* envelope, unsigned ms);
bool EnvelopeAtEnd(const SndEnvelope* envelope);
// Keys in time order: an earlier key is ignored, and a first key after 0 is preceded by its value at 0.
void EnvelopeAddKey(SndEnvelope* envelope, float value, unsigned ms);
CSoundImp* SoundOf(HSound sound); // null when the handle has lost its sound

struct ScriptState {
    TPriQDeclare<CSoundImp, &CSoundImp::wakeLink, WakeOrder> wake; // instances running scripts
};

// Null, logged, when the data is no script; name is the script file's, whose folder the names it plays are in.
HSndScriptCode ScriptCodeCreate(const char16_t* name, const void* data, unsigned bytes);
// A context for a sound of info's flags, position and distance.
HSndScriptContext ScriptContextCreate(HSndScriptCode code, const SndPlayInfo* info);
bool ScriptTakeEnvironmentChanged(HSndScriptContext context);
unsigned ScriptGetEnvironment(HSndScriptContext context);
void ScriptSetPosition(HSndScriptContext context, const float position[3]);
void ScriptSetVolume(HSndScriptContext context, float volume);
float ScriptGetLevel(HSndScriptContext context);
void ScriptSetParam(HSndScriptContext context, uint32_t key, uint32_t value);

struct CMusicHandle;

enum : unsigned {
    MUSIC_OPEN = 0,
    MUSIC_LOADING = 1,
    MUSIC_PLAYING = 2,
    MUSIC_STOPPING = 3, // its stream ends; then done
    MUSIC_DONE = 4,
};

// One track of the music queue, streamed from its file or from the music add-on.
struct MusicTrack {
    // True once the track is done.
    bool Step();
    // Fades it out; its stream's end makes it done.
    void Stop();
    void Destroy();
    void UpdateVolume();

    TLink<MusicTrack> link;
    CMusicHandle* handle = nullptr;
    HDecodeTask m_decodeTask = nullptr;
    SndPlayInfo m_info = {};
    CSndBuffer* m_buffer = nullptr;
    unsigned m_state = MUSIC_OPEN;
    HFile m_file = nullptr;
    unsigned m_bufferSize = 0;
    const void* m_data = nullptr; // while the file is locked
    unsigned m_dataBytes = 0;
    unsigned m_envelopeMs = 0;
    unsigned m_fadeMs = 0;
    unsigned m_addOnContext = 0; // 0 while the track does not play from the add-on
    char16_t m_name[MAX_PATH] = {};
};

// The object of an HMusic.
struct CMusicHandle final : HandleObject {
    ~CMusicHandle() override;
    MusicTrack* track = nullptr;
};

struct MusicState {
    TListDeclare<MusicTrack, &MusicTrack::link> queue; // the current track first
};

struct EnvState {
    TArray<SndEnvironment> environments; // the presets
    SndEnvironment current;
    TListDeclare<CSoundImp, &CSoundImp::environmentLink> sounds; // the first four blend
    Fader reverb;                                                // caps the occlusion
    unsigned testsThisFrame = 0;
};

extern const SndBufferEnvironment kDefaultBufferEnvironment;
// The instance's reverb send and occlusion to its buffer.
void EnvUpdateBuffer(CSoundImp* sound);

struct State {
    State();

    // The null device whenever sound is off. The decode thread reads it too; it changes only while that thread is
    // stopped.
    ISndDevice* device;
    // The object of each choice; null where this program has no such device.
    ISndDevice* devices[SND_DEVICE_COUNT];
    unsigned deviceChoice = SND_DEVICE_AUTO;
    uint32_t window = 0;

    bool hardwareEnabled = false;
    bool useOpenAL = false;
    bool optimizeStereo = false;
    bool eaxEnabled = false;
    bool globalFocus = false;
    bool appFocused = true;
    unsigned mixingMode = MIXING_SOFTWARE;
    unsigned quality = 2;
    QualityRow row;
    unsigned voiceLimit = 32;
    float voiceScale = 1; // share of the voices the allocator may fill, adapted each frame

    int volume[SND_NUM_TYPES];
    Fader typeFaders[SND_NUM_TYPES];
    float maxDistanceScale = 0; // of a reference distance
    float maxDistanceSq = 0;    // of the default distance

    float listenerPosition[3] = {0, 0, 0};
    float listenerFacing[3] = {0, 1, 0};
    bool listenerGiven = false;
    bool allocationDue = false;

    unsigned nowMs = 0;
    unsigned frameMs = 0; // since the previous update, at most SND_MAX_FRAME_MS
    bool updated = false; // an update has run: the next one measures its frame from it
    unsigned lastUpdateMs = 0;
    unsigned lastAllocationMs = 0;
    unsigned lastFaderMs = 0;

    unsigned cacheBytes = 0;
    unsigned cacheBudget = 0;
    unsigned decodesInProgress = 0;
    unsigned streamsPlaying = 0;

    CRandom random;
    CBlockAlloc keyValuePool = {};
    THashTableDeclare<KeyValue, &KeyValue::link> keyValues;
    THashTableDeclare<ScriptCallback, &ScriptCallback::link> callbacks;

    CacheState cache;         // SndCache.cpp
    CategoryState categories; // SndCategory.cpp
    ThreadState thread;       // SndThread.cpp
    AddOnState addOn;         // Dedezide/SndAddOn.cpp
    SoundState sounds;        // SndSound.cpp
    ScriptState scripts;      // SndScript.cpp
    MusicState music;         // SndMusic.cpp
    EnvState env;             // SndEnv.cpp
};
extern State s_snd;

constexpr unsigned SND_MAX_FRAME_MS = 200;

void FaderSetNow(Fader* fader, float value);
void FaderStart(Fader* fader, float scale, unsigned ms);
void FaderStep(Fader* fader);
// The type's sounds (and for type 3 the music) take their new volume.
void TypeVolumeChanged(unsigned type);
void FreeKeyValues();

void CacheChooseBudget();
void CacheAdvanceLoads();
void CacheTrim();
void CacheDropUnscripted(); // keeps the entries that hold script code, and only their bytes
void CacheFree();
void CategoriesUpdateMax();
void CategoriesFree();
bool ThreadStart(); // the decode thread
void ThreadStop();
void ThreadServiceDone();
void AddOnSetStartValue(unsigned index, uint32_t value);

// The instance registers with the entry; null when none was made.
CSound* SoundCreate(CSndCacheImp* entry, CSoundHandle* handle, uint32_t flags, const SndPlayInfo* info);
unsigned SoundsActiveCount();
unsigned SoundsWaitingCount(); // on their scripts
void SoundsExpire();
void SoundsAllocate();
void SoundsStepEnvelopes();
void SoundsTypeVolumeChanged(unsigned type);
void SoundsFocusChanged();
void SoundsStopAll(); // scripted sounds are reset and keep their handles
void SoundsDestroyAll();
void SoundsFree(); // no sound is left to expire
void ScriptsRun();
void MusicStep();
void MusicVolumeChanged();
void EnvApply();
void EnvBlend();
void EnvRefreshBuffers();
void EnvFree();

#ifdef VANDREL_TEST_HOOKS
// Shuts sound down and restores every setting to its load-time value.
void ResetForTest();
#endif

} // namespace ISnd

// The script of a sound instance: ms until its next run, 0 once it finished and nothing it started plays.
unsigned SndScriptRun(HSndScriptContext context);
// Fades out what it started and ends it.
void SndScriptStop(HSndScriptContext context, unsigned fadeMs);
// Lets go of what it started and starts it over, on a new device.
void SndScriptReset(HSndScriptContext context);

// Music: one streamed track at a time from a queue, cross-fading to the newest request.
HMusic SndPlayMusic(const char16_t* name, const SndPlayInfo& info);
bool SndIsMusicPlaying(HMusic music);
void SndSetMusicVolume(HMusic music, float volume);
void SndMusicStopAll();
void SndMusicFadeOut(unsigned ms); // at most 3500
void SndMusicDestroyAll();

ISndDevice* SndGetDevice();
// EAX records are written field by field, little-endian.
inline void SndPutInt(uint8_t** at, uint32_t value) {
    WriteLe32(*at, value);
    *at += 4;
}
inline void SndPutFloat(uint8_t** at, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    SndPutInt(at, bits);
}
uint32_t SndGetWindow();
unsigned SndGetFrameMs();
unsigned SndGetMixingMode();
bool SndGetFocusMode();

#ifdef VANDREL_TEST_HOOKS
// The device object that a choice takes; null for none.
void SndSetDeviceObjectForTest(unsigned choice, ISndDevice* device);
// Instances made by the test in place of the instances module.
using SndSoundCreateProc = ISnd::CSound* (*)(ISnd::CSndCacheImp* entry, ISnd::CSoundHandle* handle, uint32_t flags,
                                             const SndPlayInfo* info);
void SndSetSoundCreateForTest(SndSoundCreateProc proc);
// The physical memory the cache budget is chosen by; 0 takes the machine's.
void SndSetPhysicalMemoryForTest(unsigned mb);
// With manual passes set before sound starts, the decode thread runs a service pass only when a test steps it.
void SndThreadSetManualForTest(bool manual);
// Runs one service pass on the decode thread and waits for it.
void SndThreadStepForTest();
// The engine device's next Init selects this engine output (0: its own choice) with this driver data.
void SndSmeSetOutputForTest(int output, void* driverData);
// The engine device's plays answer this engine result (0: the engine's own); a refused play holds no channel.
void SndSmeSetPlayResultForTest(int result);
class SmeSystem;
SmeSystem* SndSmeSystemForTest();
// How often the engine device added its description to the crash report in this process.
unsigned SndSmeInfoReportsForTest();
// The library the OpenAL device loads (null: its own), unloading the one loaded; and one extension entry point
// that alGetProcAddress answers in place of OpenAL (null name: none).
void SndOpenALSetLibraryForTest(const char* name);
void SndOpenALSetProcForTest(const char* name, void* proc);
// The AL source name of a buffer (0xA001 before it has one); the queue-buffer pool's records and those in use.
unsigned SndOpenALSourceForTest(CSndBuffer* sound);
// Forgets the DirectSound device's process-wide state (its enumeration, names and commit failures) and settings.
void SndDsResetForTest();
// The DirectSound device's crash-report text and how often it was added.
const char* SndDsInfoForTest();
unsigned SndDsInfoReportsForTest();
void SndOpenALPoolForTest(unsigned* total, unsigned* inUse);
// Hears every SndStopAll with its fade time, before the sounds stop (null: none).
using SndStopAllObserverForTest = void (*)(unsigned ms);
void SndSetStopAllObserverForTest(SndStopAllObserverForTest observer);
#endif
