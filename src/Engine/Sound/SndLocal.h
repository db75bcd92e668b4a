// The sound system's state and what its modules and devices share. UI thread, except where noted.
#pragma once
#include <cstdint>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"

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
    float maxDistanceSq = 0; // of the default distance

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
};
extern State s_snd;

constexpr unsigned SND_MAX_FRAME_MS = 200;

void FaderSetNow(Fader* fader, float value);
void FaderStart(Fader* fader, float scale, unsigned ms);
void FaderStep(Fader* fader);
// The type's sounds (and for type 3 the music) take their new volume.
void TypeVolumeChanged(unsigned type);
void FreeKeyValues();

// Calls into the sound modules that are not built yet.
void CacheChooseBudget();
void CacheAdvanceLoads();
void CacheTrim();
void CacheDropUnscripted(); // keeps the entries that hold script code
void CacheFree();
void CategoriesUpdateMax();
void CategoriesFree();
bool ThreadStart(); // the decode thread
void ThreadStop();
void ThreadServiceDone();
unsigned SoundsActiveCount();
unsigned SoundsWaitingCount(); // on their scripts
void SoundsExpire();
void SoundsAllocate();
void SoundsStepEnvelopes();
void SoundsTypeVolumeChanged(unsigned type);
void SoundsFocusChanged();
void SoundsStopAll(); // scripted sounds are reset and keep their handles
void SoundsDestroyAll();
void SoundsCheckExpiry(); // no sound is left to expire
void ScriptsRun();
void MusicStep();
void MusicVolumeChanged();
void MusicDestroyAll();
void EnvApply();
void EnvBlend();
void EnvRefreshBuffers();
void EnvFree();
void AddOnSetStartValue(unsigned index, uint32_t value); // the music add-on's start record

#ifdef VANDREL_TEST_HOOKS
// Shuts sound down and restores every setting to its load-time value.
void ResetForTest();
#endif

} // namespace ISnd

ISndDevice* SndGetDevice();
uint32_t SndGetWindow();
unsigned SndGetFrameMs();
unsigned SndGetMixingMode();
bool SndGetFocusMode();

#ifdef VANDREL_TEST_HOOKS
// The device object that a choice takes; null for none.
void SndSetDeviceObjectForTest(unsigned choice, ISndDevice* device);
// What the sound instances would count as active.
void SndSetActiveCountForTest(unsigned count);
#endif
