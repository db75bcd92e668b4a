/*
 * Runs the sound system as a whole: opening and closing the output device, applying settings,
 * tracking the listener and doing the work of one frame. Everything shares the single global
 * s_snd. A setting that affects the output first updates s_snd and then, unless sound is off,
 * closes and reopens the device through Reinit, which picks it from the stored choice and mixing
 * mode. SndInit comes first, then SndUpdate once a frame, with SndSetListener feeding it; sound
 * that fails to open or loses its device falls back to the null device through SndShutdown.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

constexpr QualityRow kQualityRows[SND_MAX_QUALITY + 1] = {
    {6, 80, 200, 100, 4, 1296, 0.970296f}, // 14 degrees
    {8, 60, 150, 50, 6, 900, 0.97437f},    // 13
    {10, 40, 100, 0, 8, 576, 0.978148f},   // 12
    {12, 30, 50, 0, 10, 324, 0.981627f},   // 11
    {14, 20, 25, 0, 12, 144, 0.984808f},   // 10
};
constexpr unsigned kSoftwareVoiceLimits[SND_MAX_QUALITY + 1] = {28, 36, 44, 60, 92};
constexpr unsigned SND_DEFAULT_QUALITY = 2;
// Hardware mixing needs this many voices of each kind; fewer make it partial.
constexpr unsigned SND_MIN_HARDWARE_VOICES = 28;
constexpr float SND_DEFAULT_VOLUME = 0.8f;

} // namespace

State ISnd::s_snd;

// Sound starts on the null device, so SndIsOff holds until SndInit opens another. Slots not filled
// here stay null, which DeviceOfChoice checks for. The row is a copy of the table entry and has to
// be replaced whenever quality changes.
ISnd::State::State() : device(SndGetNullDevice()), devices{} {
    devices[SND_DEVICE_SME] = SndGetSmeDevice();
    devices[SND_DEVICE_MUTE] = SndGetMuteDevice();
    devices[SND_DEVICE_OPENAL] = SndGetOpenALDevice();
    devices[SND_DEVICE_DSOUND] = SndGetDsDevice();
    devices[SND_DEVICE_NONE] = SndGetNullDevice();
    row = kQualityRows[quality];
    for (int& typeVolume : volume)
        typeVolume = SndVolumeToHundredthsDb(SND_DEFAULT_VOLUME);
    random.Seed(1);
}

// The device of the current choice: the current one for a choice this program does not know, the null device
// where it has no device of that kind.
static ISndDevice* DeviceOfChoice() {
    unsigned choice = SndGetOutputKind();
    if (choice >= SND_DEVICE_COUNT) return s_snd.device;
    return s_snd.devices[choice] ? s_snd.devices[choice] : SndGetNullDevice();
}

// Opens the current device and starts the decode thread; a failure is logged and turns sound off.
static bool Open(const char* initFailure, const char* threadFailure) {
    s_snd.device->SetOptimizeStereo(s_snd.optimizeStereo);
    // The thread is started only once Init has succeeded. On either failure SndShutdown still
    // calls the device's Shutdown, so that call can follow an Init that returned false.
    const char* failure = !s_snd.device->Init() ? initFailure : !ThreadStart() ? threadFailure : nullptr;
    if (!failure) return true;
    LogMsgA(LOG_TYPE_ERROR, "%s", failure);
    SndShutdown();
    return false;
}

// With these values SndSet3dParameters stores a squared maximum distance of (40 * 480)^2 =
// 368640000. The SndSetListener call also marks the listener as given, so SndUpdate can allocate
// before the game supplies a position.
static void Start3d() {
    SndSet3dParameters(1.5f, 0.3f, 40, 480);
    const float origin[3] = {0, 0, 0};
    const float facing[3] = {0, 1, 0};
    SndSetListener(origin, facing);
    s_snd.allocationDue = true;
}

static void SetEaxEnabled(bool enabled) {
    s_snd.eaxEnabled = enabled;
    EnvApply();
}

// Both channel counts must reach the minimum: 32 2-D voices with 24 3-D voices still give partial
// mixing. Software mixing overwrites the EAX setting, on for OpenAL and off otherwise, while the
// two hardware modes leave it as it was.
static void UpdateMixingMode() {
    ISndDevice* device = s_snd.device;
    if (s_snd.hardwareEnabled) {
        bool enough = device->Get2dChannelCount() >= SND_MIN_HARDWARE_VOICES &&
                      device->Get3dChannelCount() >= SND_MIN_HARDWARE_VOICES;
        s_snd.mixingMode = enough ? MIXING_HARDWARE : MIXING_PARTIAL;
    } else {
        s_snd.mixingMode = MIXING_SOFTWARE;
        SetEaxEnabled(s_snd.deviceChoice == SND_DEVICE_OPENAL);
    }
}

// Partial mixing takes the lowest limit, 28, whatever the quality. Full hardware mixing is capped
// by the device: at quality 4 with 64 3-D voices the limit is min(64, 92) = 64. It reads the
// mixing mode, so that has to be settled first.
static void UpdateVoiceLimit() {
    unsigned limit = kSoftwareVoiceLimits[s_snd.quality];
    if (s_snd.mixingMode == MIXING_PARTIAL)
        limit = kSoftwareVoiceLimits[0];
    else if (s_snd.mixingMode == MIXING_HARDWARE)
        limit = std::min(s_snd.device->Get3dChannelCount(), limit);
    s_snd.voiceLimit = limit;
}

void SndSetDevice(unsigned choice) {
    s_snd.deviceChoice = choice;
}

void SndSetWindow(uint32_t window) {
    s_snd.window = window;
}

void SndInit(unsigned seed) {
    s_snd.nowMs = ExeTimeGetMs();
    SndSetParam(SND_KEY_INIT, 0);
    // A seed of 0 asks for a random one; any other value gives a repeatable sequence.
    s_snd.random.Seed(seed ? seed : RandUnsigned());
    CacheChooseBudget();
    for (Fader& fader : s_snd.typeFaders)
        FaderSetNow(&fader, 1);
    if (s_snd.deviceChoice == SND_DEVICE_NONE) {
        s_snd.device = SndGetNullDevice();
        return;
    }
    s_snd.device = DeviceOfChoice();
    if (!Open("Sound failed to init", "Sound decode thread failed to init")) return;
    // The mode depends on the channel counts of the opened device and the voice limit depends on
    // the mode, so these calls must follow Open in this order.
    UpdateMixingMode();
    UpdateVoiceLimit();
    Start3d();
    ISndDevice* device = s_snd.device;
    const char* name = device->GetDeviceName();
    const char* vendor = device->GetVendorName();
    unsigned voices2d = device->Get2dChannelCount();
    unsigned voices3d = device->Get3dChannelCount();
    OsSetSoundInfo(name, vendor, voices2d, voices3d, device->GetEaxVersion());
    SndSetParam(SND_KEY_MUSIC_STATE, 0);
    SndSetParam(SND_KEY_MUSIC_STATE2, 0);
    SndSetParam(SND_KEY_GAME_MODE, 0);
}

// After a setting that changes the output: the device is chosen again by SndInit's rule, so a mute or an OpenAL
// start keeps its kind of output.
static void Reinit() {
    SoundsStopAll();
    SndMusicDestroyAll();
    s_snd.device->ClearDeviceLost();
    ThreadStop();
    CacheDropUnscripted();
    s_snd.device->Shutdown();
    // With the null device in place, the SndShutdown below does not shut the old device down a
    // second time, and DeviceOfChoice returns the null device for a choice it does not know.
    s_snd.device = SndGetNullDevice();
    if (s_snd.deviceChoice == SND_DEVICE_NONE) {
        SndShutdown();
        return;
    }
    s_snd.device = DeviceOfChoice();
    if (!Open("Sound failed to re-initialize", "Sound decode thread failed to re-initialize")) return;
    // The limit is worked out again because the newly opened device may offer a different number
    // of 3-D voices.
    UpdateVoiceLimit();
    Start3d();
}

static void ReinitIfChanged(bool changed) {
    if (changed && !SndIsOff()) Reinit();
}

// Also serves as the failure path of Open and the lost-device path of SndUpdate. Sounds and music
// go before the cache, whose byte count must then be zero. The device choice and quality are not
// reset here, so a later SndInit uses them again.
void SndShutdown() {
    FreeKeyValues();
    SoundsDestroyAll();
    SndMusicDestroyAll();
    s_snd.device->ClearDeviceLost();
    ThreadStop();
    CacheFree();
    ASSERT(!s_snd.cacheBytes);
    SoundsFree();
    s_snd.device->Shutdown();
    EnvFree();
    CategoriesFree();
    s_snd.device = SndGetNullDevice();
    s_snd.keyValuePool.FreeAll();
}

// True before SndInit, after SndShutdown and when no device was wanted. The mute device does not
// count as off, so setting changes still reopen it.
bool SndIsOff() {
    return s_snd.device == SndGetNullDevice();
}

void SndSetHardwareEnable(bool enable) {
    bool changed = enable != s_snd.hardwareEnabled;
    s_snd.hardwareEnabled = enable;
    // Has to run before the reopening, since under the automatic choice the mixing mode decides
    // which device Reinit picks.
    UpdateMixingMode();
    ReinitIfChanged(changed);
}

void SndSetUseOpenAL(bool use) {
    bool changed = use != s_snd.useOpenAL;
    s_snd.useOpenAL = use;
    s_snd.deviceChoice = use ? SND_DEVICE_OPENAL : SND_DEVICE_AUTO;
    SetEaxEnabled(use);
    ReinitIfChanged(changed);
}

// The device receives this flag only in Open, just before Init, so a change needs a full reopening
// to take effect.
void SndSetOptimizeStereo(bool optimize) {
    bool changed = optimize != s_snd.optimizeStereo;
    s_snd.optimizeStereo = optimize;
    UpdateMixingMode();
    ReinitIfChanged(changed);
}

// OpenAL output keeps EAX on, even when the caller asks for it to be off.
void SndSetEax(bool enable) {
    SetEaxEnabled(enable || s_snd.deviceChoice == SND_DEVICE_OPENAL);
}

void SndSetGlobalFocus(bool global) {
    s_snd.globalFocus = global;
}

void SndSetFocusMode(bool focused) {
    s_snd.appFocused = focused;
    SoundsFocusChanged();
    MusicVolumeChanged();
}

void SndSetQuality(int level) {
    if (level == (int)s_snd.quality) return;
    // Out-of-range levels are clamped, so -1 becomes 0. The row and the voice limit are derived
    // from the quality and must be refreshed along with it.
    s_snd.quality = (unsigned)std::clamp(level, 0, (int)SND_MAX_QUALITY);
    s_snd.row = kQualityRows[s_snd.quality];
    UpdateVoiceLimit();
}

void SndSet3dParameters(float rolloff, float minScale, float maxScale, float distance) {
    ASSERT(rolloff >= 0);
    ASSERT(rolloff <= 10);
    s_snd.maxDistanceScale = maxScale;
    s_snd.maxDistanceSq = (maxScale * distance) * (maxScale * distance);
    s_snd.allocationDue = true;
    s_snd.device->Set3dParameters(rolloff, minScale, maxScale, distance);
}

// The device choice and the OpenAL flag are kept. Going through the setters means the device is
// reopened only for a value that really changes.
void SndResetSettings() {
    s_snd.globalFocus = false;
    SndSetHardwareEnable(false);
    SetEaxEnabled(s_snd.deviceChoice == SND_DEVICE_OPENAL);
    SndSetQuality(SND_DEFAULT_QUALITY);
    SndSetOptimizeStereo(false);
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, SND_DEFAULT_VOLUME);
}

unsigned SndGetQuality() {
    return s_snd.quality;
}

unsigned SndGetDeviceChoice() {
    return s_snd.deviceChoice;
}

// Resolves the automatic choice: software mixing uses the sound engine, while hardware and partial
// mixing both use DirectSound.
unsigned SndGetOutputKind() {
    if (s_snd.deviceChoice != SND_DEVICE_AUTO) return s_snd.deviceChoice;
    return s_snd.mixingMode == MIXING_SOFTWARE ? SND_DEVICE_SME : SND_DEVICE_DSOUND;
}

bool SndGetEaxEnabled() {
    return s_snd.eaxEnabled;
}

bool SndGetHardwareEnable() {
    return s_snd.hardwareEnabled;
}

bool SndGetUseOpenAL() {
    return s_snd.useOpenAL;
}

bool SndGetOptimizeStereo() {
    return s_snd.optimizeStereo;
}

bool SndGetGlobalFocus() {
    return s_snd.globalFocus;
}

unsigned SndGetSpeakerMode() {
    return s_snd.device->GetSpeakerMode();
}

// The listener moves only by more than the quality's thresholds; the facing test takes the absolute cosine, so a
// reversed facing counts as unchanged.
void SndSetListener(const float position[3], const float facing[3]) {
    // Set even when the move is too small to store, because SndUpdate waits for it before
    // allocating on devices other than the sound engine. A listener standing still must therefore
    // still be passed in regularly.
    s_snd.listenerGiven = true;
    float move[3];
    Vec3Sub(move, position, s_snd.listenerPosition);
    float distanceSq = move[0] * move[0] + move[1] * move[1] + move[2] * move[2];
    const float* stored = s_snd.listenerFacing;
    float cosine = std::fabs(facing[0] * stored[0] + facing[1] * stored[1] + facing[2] * stored[2]);
    // The move threshold is a squared distance, and the facing test needs unit vectors. Comparing
    // with the stored position lets small moves add up: with a threshold of 576, steps of 10 in a
    // straight line give 100, 400, then 900, and the third is stored.
    if (distanceSq <= s_snd.row.moveThreshold && cosine >= s_snd.row.facingThreshold) return;
    for (int i = 0; i < 3; ++i) {
        s_snd.listenerPosition[i] = position[i];
        s_snd.listenerFacing[i] = facing[i];
    }
}

unsigned SndGetStat(unsigned index) {
    switch (index) {
    // Streams are part of the active count and are taken out here. The subtraction is unsigned, so
    // streamsPlaying must never exceed that count.
    case SND_STAT_VOICES: return SoundsActiveCount() - s_snd.streamsPlaying;
    case SND_STAT_STREAMS: return s_snd.streamsPlaying;
    case SND_STAT_SCRIPT_WAITS: return SoundsWaitingCount();
    case SND_STAT_CACHE_BYTES: return s_snd.cacheBytes;
    case SND_STAT_DECODES: return s_snd.decodesInProgress;
    default: return 0;
    }
}

// Free voices pull the scale up slowly, a shortage pulls it down fast.
static void UpdateVoiceScale() {
    float used = (float)SndGetStat(SND_STAT_VOICES) / (float)s_snd.voiceLimit;
    float free = 1 - std::clamp(used, 0.0f, 1.0f);
    float seconds = (float)s_snd.frameMs / 1000;
    float scale = s_snd.voiceScale;
    // Nothing changes within 0.1 of the target, which prevents constant small corrections. With 33
    // voices of 44 in use, free is 0.25; from a scale of 1 a 20 ms frame takes off min(0.75, 0.5)
    // * 0.02 = 0.01, leaving 0.99.
    if (free > scale + 0.1f)
        scale += std::min(free - scale, 0.03f) * seconds;
    else if (free < scale - 0.1f)
        scale -= std::min(scale - free, 0.5f) * seconds;
    s_snd.voiceScale = std::clamp(scale, 0.0f, 1.0f);
}

// Below quality 2 only the period makes a software allocation due, not a sound that started or moved.
static void UpdateAllocationDue(unsigned now) {
    // Unsigned subtraction gives the right elapsed time even when the millisecond clock wraps
    // round to zero.
    unsigned since = now - s_snd.lastAllocationMs;
    if (s_snd.mixingMode == MIXING_SOFTWARE) {
        if (since >= s_snd.row.softwareAllocationMs)
            s_snd.allocationDue = true;
        else if (s_snd.quality < SND_DEFAULT_QUALITY)
            s_snd.allocationDue = false;
    } else if (since >= s_snd.row.hardwareAllocationMs) {
        s_snd.allocationDue = true;
    }
}

void SndUpdate() {
    unsigned now = ExeTimeGetMs();
    s_snd.nowMs = now;
    // The first call has no earlier frame to measure from, so its frame time comes out as 0.
    if (!s_snd.updated) {
        s_snd.updated = true;
        s_snd.lastUpdateMs = now;
    }
    s_snd.frameMs = std::min(now - s_snd.lastUpdateMs, SND_MAX_FRAME_MS);

    ThreadServiceDone();
    SoundsExpire();
    CacheAdvanceLoads();
    ScriptsRun();

    UpdateAllocationDue(now);
    // The sound engine mixes 3-D itself and takes the listener every frame.
    bool engine = s_snd.device == s_snd.devices[SND_DEVICE_SME];
    if (engine || (s_snd.allocationDue && s_snd.listenerGiven)) {
        s_snd.device->UpdateListener(s_snd.listenerPosition, s_snd.listenerFacing);
        EnvBlend();
        SoundsAllocate();
        s_snd.allocationDue = false;
        s_snd.listenerGiven = false;
        s_snd.lastAllocationMs = now;
    }

    SoundsStepEnvelopes();
    EnvRefreshBuffers();
    MusicStep();
    if (now - s_snd.lastFaderMs >= s_snd.row.envelopeMs) {
        s_snd.lastFaderMs = now;
        for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
            // The flag is tested before the step, so a fader that finishes in this step still has
            // its final volume passed on.
            if (!s_snd.typeFaders[type].active) continue;
            FaderStep(&s_snd.typeFaders[type]);
            TypeVolumeChanged(type);
        }
    }
    CacheTrim();
    UpdateVoiceScale();
    CategoriesUpdateMax();

    s_snd.device->Update();
    // SndShutdown leaves the null device in place, so later frames run against that and sound
    // stays off until SndInit is called again.
    if (s_snd.device->IsDeviceLost()) {
        LogMsgA(LOG_TYPE_ERROR, "A serious sound error occurred, turning off sound.");
        SndShutdown();
    }
    s_snd.lastUpdateMs = now;
}

ISndDevice* SndGetDevice() {
    return s_snd.device;
}

uint32_t SndGetWindow() {
    return s_snd.window;
}

unsigned SndGetFrameMs() {
    return s_snd.frameMs;
}

unsigned SndGetMixingMode() {
    return s_snd.mixingMode;
}

bool SndGetFocusMode() {
    return s_snd.appFocused;
}

#ifdef VANDREL_TEST_HOOKS
void ISnd::ResetForTest() {
    // Shutdown needs the old state alive, so it comes before the destruction. Rebuilding in place
    // keeps the address of s_snd, and the constructor restores the standard devices over any set
    // for a test.
    SndShutdown();
    std::destroy_at(&s_snd);
    std::construct_at(&s_snd);
}

void SndSetDeviceObjectForTest(unsigned choice, ISndDevice* device) {
    ASSERT(choice < SND_DEVICE_COUNT);
    // Only the table changes; the object comes into use when SndInit or Reinit next picks this
    // slot. The pointer is stored as given, so the object must outlive its use.
    s_snd.devices[choice] = device;
}
#endif
