// The sound system: the output device chosen at start-up, the five per-type volumes with their faders, the quality
// level, the 3-D parameters and the listener, the global key/values that sound scripts read, and the per-frame
// update. UI thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HSound);

enum : unsigned {
    SND_DEVICE_AUTO = 0, // the sound engine under software mixing, else DirectSound
    SND_DEVICE_SME = 1,
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NONE = 4,
    SND_DEVICE_OPENAL = 5,
    SND_DEVICE_COUNT = 6,
};

// Global key/values.
enum : uint32_t {
    SND_KEY_MUSIC_STATE = 0x4DD95B92,
    SND_KEY_MUSIC_STATE2 = 0x9735747C,
    SND_KEY_GAME_MODE = 0x9F0460BA,
    SND_KEY_INIT = 0x30001F5E,
    // Also called SND_PARAM_OUTPUT_ASIO.
    SND_KEY_SNDASIO = 0x30027BEA,    // the sound engine's ASIO output
    SND_KEY_SNDWINMM = 0x30311CD0,   // the sound engine's WinMM output; also called SND_PARAM_OUTPUT_WINMM
    SND_KEY_SNDFASTBUF = 0x636FFF0F, // the sound engine's short buffers; also called SND_PARAM_FAST_BUFFER
};

// Play flags.
enum : uint32_t {
    SND_FLAG_TYPE = 0xF, // the sound type, an index of the type volumes; 0 takes the category's
    SND_FLAG_LOOPING = 0x10,
    SND_FLAG_IF_NOT_PLAYING = 0x20, // no new instance while the file already has one
    SND_FLAG_NO_HANDLE = 0x40,      // fire and forget; never looping
    SND_FLAG_VOLUME = 0x80,         // volume given
    SND_FLAG_PAN = 0x100,           // pan given / pan control
    SND_FLAG_FREQUENCY = 0x200,     // frequency ratio given / frequency control
    SND_FLAG_3D = 0x400,
    SND_FLAG_MOVABLE = 0x800,     // SndSetSoundPosition is honoured
    SND_FLAG_DISTANCE = 0x1000,   // the sound carries its own reference distance
    SND_FLAG_PRIORITY = 0x2000,   // raised priority
    SND_FLAG_TIMED = 0x4000,      // loops for its duration
    SND_FLAG_MUSIC_KEEP = 0x8000, // a playing track is not faded out by a newer request
    SND_FLAG_LEVEL = 0x10000,     // the decoded data passes the level filter
    SND_FLAG_CATEGORY = 0x40000,  // category given
    SND_FLAG_VOLUME_ENVELOPE = 0x80000,
    SND_FLAG_FREQUENCY_ENVELOPE = 0x100000,
    SND_FLAG_PAN_ENVELOPE = 0x200000,
    SND_FLAG_MUSIC_FILE_ONLY = 0x10000000, // music not from the add-on
    SND_FLAG_COUNTED = 0x20000000,         // in its category's playing count
    SND_FLAG_STREAMING = 0x40000000,       // streamed through a decode task: a ring buffer refilled through LockSound
    SND_FLAG_NO_HANDLE_MARK = 0x80000000,  // played with SND_FLAG_NO_HANDLE
    SND_FLAG_LOOP_BITS = SND_FLAG_LOOPING | SND_FLAG_TIMED | SND_FLAG_STREAMING,
};

constexpr unsigned SND_NUM_TYPES = 5;
constexpr unsigned SND_TYPE_MUSIC = 3;
constexpr unsigned SND_MAX_QUALITY = 4;

enum : unsigned {
    SND_STAT_VOICES = 0, // active sounds that are not streams
    SND_STAT_STREAMS = 1,
    SND_STAT_SCRIPT_WAITS = 2, // sounds waiting on their scripts
    SND_STAT_CACHE_BYTES = 3,
    SND_STAT_DECODES = 4,
};

void SndSetDevice(unsigned choice); // SND_DEVICE_, before SndInit
void SndSetWindow(uint32_t window); // the window DirectSound binds to
// Archive files named by their id in the 3-character form.
void SndLoadCategories(const char16_t* path);
// The reverb presets; true when at least one was read.
bool SndLoadEnvironments(const char16_t* path);
// A seed of 0 takes a random one. On failure sound stays off and the program goes on.
void SndInit(unsigned seed);
void SndShutdown();
bool SndIsOff();

// Settings; those that change the output re-initialise sound when they change while it is on.
void SndSetHardwareEnable(bool enable);
void SndSetUseOpenAL(bool use);
void SndSetOptimizeStereo(bool optimize);
void SndSetEax(bool enable);
void SndSetGlobalFocus(bool global); // play while the window is not focused
void SndSetFocusMode(bool focused);  // window activation
void SndSetQuality(int level);       // clamped to 0..SND_MAX_QUALITY
void SndSetVolume(unsigned type, float volume);
float SndGetVolume(unsigned type);
void SndSetMasterVolume(float scale);
// Fades the type's fader to scale over ms.
void SndSetTypeScale(unsigned type, float scale, unsigned ms);
int SndGetTypeVolume(unsigned type); // fader plus volume, hundredths of a decibel
void SndSet3dParameters(float rolloff, float minScale, float maxScale, float distance);
// The options screen's defaults.
void SndResetSettings();

unsigned SndGetQuality();
unsigned SndGetDeviceChoice();
// The device in use as a SND_DEVICE_ choice: automatic resolved to the engine or the system's mixer.
unsigned SndGetOutputKind();
// Also called SndGetEax.
bool SndGetEaxEnabled();
// Also called SndGetHardware3d.
bool SndGetHardwareEnable();
bool SndGetUseOpenAL();
bool SndGetOptimizeStereo();
bool SndGetGlobalFocus();
unsigned SndGetSpeakerMode(); // SND_SPEAKER_ of the device

// States of the optional music add-on.
enum : unsigned {
    SND_ADD_ON_NONE = 0,   // no install path found
    SND_ADD_ON_FAILED = 1, // a path was found but the library did not load or initialise
    SND_ADD_ON_READY = 2,
    SND_ADD_ON_PLAYING = 3, // a music context runs
};
unsigned SndGetMusicAddOnState();

// Volume 0..1 to hundredths of a decibel: below 0.01 is -10000, else 2000 log10, truncated.
int SndVolumeToHundredthsDb(float volume);

// Returns the value.
uint32_t SndSetParam(uint32_t key, uint32_t value);
uint32_t SndGetParam(uint32_t key); // 0 when absent
void SndSetMusicState(uint32_t state, uint32_t state2);
uint32_t SndGetMusicState();
void SndSetGameMode(uint32_t mode);

using SndScriptCallback = void (*)(void* user);
// A second registration of a key adds a second record; invoking and unregistering take the first.
// Also called SndRegisterCallback and SndRegisterEventCallback.
void SndRegisterScriptCallback(SndScriptCallback fn, uint32_t key, void* user);
// Also called SndUnregisterCallback and SndUnregisterEventCallback.
void SndUnregisterScriptCallback(uint32_t key);
void SndInvokeScriptCallback(uint32_t key);

// Plays a sound file (or sound script); null with SND_FLAG_NO_HANDLE, else a handle even when the sound never
// plays. Closing the handle lets a one-shot sound finish and stops a looping or scripted one.
HSound SndPlay(const char16_t* file, uint32_t flags);
// Positioned: distance, when not 0, is the sound's own reference distance.
HSound SndPlay3d(const char16_t* file, uint32_t flags, const float position[3], float distance);
bool SndIsActive(HSound sound); // the handle still has its sound
// The sound plays on without its handle.
// Also called SndStop.
void SndDetach(HSound sound);
// Stops the sound and what its script started, fading over ms.
// Also called SndRunSoundScript.
void SndFadeOut(HSound sound, unsigned ms);
void SndSetSoundVolume(HSound sound, float volume);
// False when the handle no longer has its sound.
bool SndSetSoundPosition(HSound sound, const float position[3]);
// A key/value of the sound's script.
void SndSetSoundParam(HSound sound, uint32_t key, uint32_t value);
// Also called SndGetSoundTime.
float SndGetSoundLevel(HSound sound);
// Fades every sound over ms and ends all music.
void SndStopAll(unsigned ms);

// The current map's line-of-sight queries, lent at start-up: the sound library sits below the map.
class ISndMap {
public:
    virtual bool IsCreated() = 0;
    // Non-zero when something blocks the segment, with the fraction of the nearest hit.
    virtual int RayHit(const float from[3], const float to[3], unsigned testFlags, float* fraction, float width) = 0;

protected:
    ~ISndMap() = default;
};
void SndSetMap(ISndMap* map);

// Once a frame.
void SndUpdate();
void SndSetListener(const float position[3], const float facing[3]);
unsigned SndGetStat(unsigned index); // SND_STAT_; 0 for any other index
