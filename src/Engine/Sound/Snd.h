// The sound system: the output device chosen at start-up, the five per-type volumes with their faders, the quality
// level, the 3-D parameters and the listener, the global key/values that sound scripts read, and the per-frame
// update. UI thread.
#pragma once
#include <cstdint>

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
    SND_KEY_SNDASIO = 0x30027BEA,    // the sound engine's ASIO output
    SND_KEY_SNDWINMM = 0x30311CD0,   // the sound engine's WinMM output
    SND_KEY_SNDFASTBUF = 0x636FFF0F, // the sound engine's short buffers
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
void SndLoadEnvironments(const char16_t* path);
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
bool SndGetEaxEnabled();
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
void SndRegisterScriptCallback(SndScriptCallback fn, uint32_t key, void* user);
void SndUnregisterScriptCallback(uint32_t key);
void SndInvokeScriptCallback(uint32_t key);

// Once a frame.
void SndUpdate();
void SndSetListener(const float position[3], const float facing[3]);
unsigned SndGetStat(unsigned index); // SND_STAT_; 0 for any other index
