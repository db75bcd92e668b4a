/*
 * Implements the sound device interface on top of the Sme engine. Init creates the engine system,
 * chooses its output and mixing settings, starts it and reports the hardware once; Shutdown
 * releases it. CreateSound turns PCM data into a counted buffer, DuplicateSound gives a second
 * buffer over the same data, and PlaySound starts a channel that the later volume, pan, frequency
 * and position calls adjust. The engine system, its settings and the driver facts live in one
 * shared state, while a buffer remembers only its sample and its latest channel.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndLocal.h"
#include "SmeApi.h"
#include "SmeSound.h"
#include "SmeVector.h"

// The device over the program's own sound mixing engine: every buffer is one engine sound of raw 16-bit PCM in
// engine memory, every play one engine channel. The engine takes no lock of its own, and both the UI thread and
// the decode thread call here, so one lock surrounds every engine call.

namespace {

// Also the largest buffer CreateSound can make without data: 44100 samples x 2 channels x 2 bytes
// x 8 seconds = 1411200.
constexpr unsigned SME_SILENCE_BYTES = 1411200; // 8 seconds of 44.1 kHz 16-bit stereo
constexpr unsigned SME_NAME_CHARS = 48;
constexpr int SME_CHANNELS = 128;
constexpr uint32_t SME_MODE_2D_ONE_SHOT = 0x1849; // raw PCM from memory, software mixed, 2-D, no loop
// Applied with exclusive or, which clears one loop bit and sets the other: 0x1849 becomes 0x184A.
constexpr uint32_t SME_MODE_LOOP_SWAP = 0x3;      // loop off 0x1 becomes loop normal 0x2
// Must be added, not or-ed: adding 0x8 to the 2-D bit carries it into 0x10, so 0x1849 becomes
// 0x81851. An or would leave the 2-D bit set as well.
constexpr uint32_t SME_MODE_3D_WORLD = 0x80008;   // 2-D 0x8 becomes 3-D 0x10, world-relative 0x80000
// Tested as a mask where one matching bit is enough. It has 0x4000 on top of the loop-forever
// mask, so a sound with only that bit is created in loop mode, but PlaySound does not set its loop
// count.
constexpr uint32_t SND_FLAGS_SME_LOOPING = 0x40004010;
constexpr uint32_t SND_FLAGS_SME_LOOP_FOREVER = 0x40000010;
constexpr int SME_POSITION_BYTES = 4;
constexpr int SME_FORMAT_PCM16 = 2;
constexpr int SME_SPEAKER_STEREO = 2;
constexpr int SME_OUTPUT_WINMM = 7;
constexpr int SME_OUTPUT_ASIO = 10;
constexpr uint32_t SME_DSP_LENGTH = 1024;
constexpr uint32_t SME_CAPS_EMULATED = 0x2;
// The distance factor is given as units per metre, the inverse of an inch; with velocities of 0 nothing reads it.
constexpr float SME_DISTANCE_FACTOR = 0.0254f;

// The defaulted comparison takes in all four fields, so two drivers match only if bits, both rates
// and speaker mode agree.
struct SmeCaps {
    uint32_t bits;
    int minRate;
    int maxRate;
    int speakerMode;
    bool operator==(const SmeCaps&) const = default;
};

// A buffer and its duplicates share one sample; the last sample reference releases the engine sound.
struct CSmeSample final : HandleObject {
    // Set to null by ReleaseSound once the engine sound has been released.
    SmeSound* sound;
};

// Two counts are at work: the buffer's own, for its callers, and the sample's, for the buffers
// that share it. The channel belongs to the buffer alone, so duplicates are adjusted
// independently.
struct CSmeSound final : CSndBuffer {
    ~CSmeSound() override;
    SmeSound* GetSound() const { return sample ? sample->sound : nullptr; }
    uint32_t GetChannel() const { return channel; }

    // Has no initialiser, so the code that makes a buffer must set it at once, together with a
    // reference on the sample.
    CSmeSample* sample;
    uint32_t channel = 0; // of the most recent play; 0 before the first
};

struct SmeState {
    SmeSystem* system = nullptr;
    unsigned eaxSupport = 0;
    // An upper limit that MatchDriver applies during Init; a later change has no effect on
    // eaxVersion until the next Init.
    unsigned maxEaxVersion = 3;
    unsigned eaxVersion = 0;
    int driverCount = 0;
    int voices2d = 0;
    int voices3d = 0;
    char deviceName[SME_NAME_CHARS] = "Unknown Device";
    char vendorName[SME_NAME_CHARS] = "Unknown Vendor";
    unsigned speakerClass = SND_SPEAKER_DEFAULT;
    bool optimizeStereo = false;
    bool infoReported = false;
    float rolloff = 1.0f;
    float minScale = 0.15f;
    float maxScale = 15.0f;
    float defaultDistance = 600.0f;
#ifdef VANDREL_TEST_HOOKS
    int outputForTest = 0;
    void* driverDataForTest = nullptr;
    SmeResult playResultForTest = SME_OK;
    unsigned infoReportsForTest = 0;
#endif
};

CCritSect s_engineLock;
SmeState s_sme;
// Shared by every CreateSound call without data, so it is cleared and handed to the engine within
// one hold of the engine lock.
unsigned char s_silence[SME_SILENCE_BYTES];

// Stops the latest play when the last reference goes. It does not touch the sample, which
// ReleaseSound has to give up beforehand. The destructor takes the engine lock itself.
CSmeSound::~CSmeSound() {
    if (!channel) return;
    CCritSectScope scope(s_engineLock);
    SmeChannelStop(channel);
}

// An unchecked cast, valid because this device is given back the buffers it made. Null stays null,
// so callers assert on the result.
CSmeSound* Sme(CSndBuffer* sound) {
    return static_cast<CSmeSound*>(sound);
}

// For calls that need the sound data itself; a buffer whose sample is already gone trips the
// assert.
CSmeSound* SmeSoundOf(CSndBuffer* sound) {
    CSmeSound* smesound = Sme(sound);
    ASSERT(smesound && smesound->GetSound());
    return smesound;
}

// The channel to adjust: none before a successful play, so a failed play leaves a silent buffer, not a fatal one.
uint32_t SmeChannelOf(CSndBuffer* sound) {
    CSmeSound* smesound = Sme(sound);
    ASSERT(smesound);
    return smesound->GetChannel();
}

// Tests the highest bit first, so a driver with several bits set gets the best level: 0x700 gives
// 4, 0x300 gives 3, 0x100 gives 2. The result is never 1.
unsigned EaxSupport(uint32_t caps) {
    if (caps & 0x400) return 4;
    if (caps & 0x200) return 3;
    if (caps & 0x100) return 2;
    return 0;
}

// Modes without a case, stereo among them, fall back to the default class.
unsigned SpeakerClass(int speakerMode) {
    switch (speakerMode) {
    case 4: return SND_SPEAKER_SURROUND;
    case 5: return SND_SPEAKER_5_1;
    case 6: return SND_SPEAKER_7_1;
    default: return SND_SPEAKER_DEFAULT;
    }
}

// More buffers resist dropouts but add delay. An emulated driver gets 10 whatever else is asked,
// then the fast setting gives 4, and only after that does quality count: 0 or 1 gives 8, 2 gives
// 6, higher gives 4. With blocks of 1024, a count of 8 makes 8192.
int DspBufferCount(uint32_t caps, bool fast, unsigned quality) {
    if (caps & SME_CAPS_EMULATED) return 10;
    if (fast) return 4;
    return quality <= 1 ? 8 : quality == 2 ? 6 : 4;
}

// The driver behind the primary one, found by equal capabilities; without a primary entry every driver is
// compared with the stereo default. Inside the engine lock.
void MatchDriver() {
    // Replaced when the primary entry turns up, so drivers listed ahead of it are compared with
    // this default.
    SmeCaps primary = {0, 0, 0, SME_SPEAKER_STEREO};
    for (int driver = 0; driver < s_sme.driverCount; ++driver) {
        // Name and capabilities are cleared for each driver, so a failed query cannot leave the
        // previous driver's values behind.
        char name[128] = {};
        SmeCaps caps = {};
        SmeSystemGetDriverName(s_sme.system, driver, name, sizeof(name), nullptr);
        SmeResult result =
            SmeSystemGetDriverCaps(s_sme.system, driver, &caps.bits, &caps.minRate, &caps.maxRate, &caps.speakerMode);
        if (!strcmp(name, "Primary Sound Driver")) {
            primary = caps;
            continue;
        }
        // The first match wins and ends the search. If none matches, the device name keeps the
        // placeholder that InitEngine put there.
        if (result != SME_OK || !(caps == primary)) continue;
        StrCopyA(s_sme.deviceName, name, SME_NAME_CHARS);
        s_sme.eaxSupport = EaxSupport(caps.bits);
        // The lower of the two counts: support 4 with a limit of 3 gives version 3.
        s_sme.eaxVersion = std::min(s_sme.eaxSupport, s_sme.maxEaxVersion);
        return;
    }
}

// The sound system's settings are read before the lock is taken: nothing is called out of the device inside it.
bool InitEngine() {
    // Without a window the engine is not touched at all, and Init reports failure.
    if (!SndGetWindow()) return false;
    bool fast = SndGetParam(SND_KEY_SNDFASTBUF) != 0;
    bool winmm = SndGetParam(SND_KEY_SNDWINMM) != 0;
    bool asio = SndGetParam(SND_KEY_SNDASIO) != 0;
    unsigned quality = SndGetQuality();
    CCritSectScope scope(s_engineLock);
    // From here on a failure returns with s_sme.system still set; Shutdown is what releases it.
    if (SmeSystemCreate(&s_sme.system) != SME_OK) return false;
    // Not fatal: the failure is logged and the rest of the device still starts.
    if (!Mp3CodecRegister(s_sme.system)) LogMsgA(LOG_TYPE_ERROR, "Sound: the MP3 codec could not be registered");
    // The names are reset before MatchDriver runs, so an earlier Init's device name does not
    // survive a search without a match.
    StrCopyA(s_sme.deviceName, "Unknown Device", SME_NAME_CHARS);
    StrCopyA(s_sme.vendorName, "Unknown Vendor", SME_NAME_CHARS);
    SmeSystemGetNumDrivers(s_sme.system, &s_sme.driverCount);
    MatchDriver();
    if (SmeSystemSetSoftwareChannels(s_sme.system, SME_CHANNELS) != SME_OK) return false;
    uint32_t caps = 0;
    int speakerMode = 0;
    // Speaker mode and buffer count follow driver 0, whichever driver MatchDriver took the name
    // from.
    if (SmeSystemGetDriverCaps(s_sme.system, 0, &caps, nullptr, nullptr, &speakerMode) != SME_OK) return false;
    s_sme.speakerClass = SpeakerClass(speakerMode);
    // Forcing stereo changes only what the engine mixes to; speakerClass, and so GetSpeakerMode,
    // still tells the driver's own layout.
    SmeSystemSetSpeakerMode(s_sme.system, s_sme.optimizeStereo ? SME_SPEAKER_STEREO : speakerMode);
    SmeSystemSetDspBufferSize(s_sme.system, SME_DSP_LENGTH, DspBufferCount(caps, fast, quality));
    // WinMM wins if both settings are on. Its buffer count of 10 replaces the one chosen above, so
    // the fast and quality settings do not matter there.
    if (winmm) {
        SmeSystemSetOutput(s_sme.system, SME_OUTPUT_WINMM);
        SmeSystemSetDspBufferSize(s_sme.system, SME_DSP_LENGTH, 10);
    } else if (asio) {
        SmeSystemSetOutput(s_sme.system, SME_OUTPUT_ASIO);
    }
    void* driverData = nullptr;
#ifdef VANDREL_TEST_HOOKS
    // Comes last so that a test's output overrides the WinMM and ASIO choices; 0 leaves them
    // alone.
    if (s_sme.outputForTest) SmeSystemSetOutput(s_sme.system, s_sme.outputForTest);
    driverData = s_sme.driverDataForTest;
#endif
    if (SmeSystemInit(s_sme.system, SME_CHANNELS, 0, driverData) != SME_OK) return false;
    int total = 0;
    return SmeSystemGetHardwareChannels(s_sme.system, &s_sme.voices2d, &s_sme.voices3d, &total) == SME_OK;
}

// Added to the crash report once per process, whatever the re-initialisations.
void ReportInfo() {
    // Reached only after a successful Init, so a failed first attempt does not use up the single
    // report.
    if (s_sme.infoReported) return;
    s_sme.infoReported = true;
    // Indexed directly by the support level, with 0 as "None"; the index is capped at 5, the last
    // entry.
    static const char* const kEax[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    char text[256];
    StrPrintfA(text, sizeof(text),
               "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n", s_sme.voices3d,
               s_sme.voices2d, kEax[std::min<unsigned>(s_sme.eaxSupport, 5)], s_sme.driverCount);
    ErrorReportAddText("DirectSound Device Info", text);
#ifdef VANDREL_TEST_HOOKS
    ++s_sme.infoReportsForTest;
#endif
}

// Holds no data of its own: everything lasting is in s_sme or in the buffers.
class SmeDevice final : public ISndDevice {
public:
    void AddRefSound(CSndBuffer* sound) override {
        ASSERT(sound);
        sound->AddRef();
    }

    // Returns a buffer carrying one reference for the caller, or null if the engine refuses. The
    // sample and buffer are allocated only after the engine has accepted, so a refusal leaves
    // nothing to undo.
    CSndBuffer* CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void* data) override {
        uint32_t mode = SME_MODE_2D_ONE_SHOT;
        // The swap comes before the 3-D addition, and the two touch different bits: a looping 3-D
        // sound goes from 0x1849 to 0x184A to 0x81852.
        if (flags & SND_FLAGS_SME_LOOPING) mode ^= SME_MODE_LOOP_SWAP;
        if (flags & SND_FLAG_3D) mode += SME_MODE_3D_WORLD;
        // Raw PCM has no header, so length, channel count, rate and sample format must be given to
        // the engine here.
        SmeSoundExInfo info = {};
        info.size = sizeof(info);
        info.length = bytes;
        info.channels = format->channels;
        info.defaultFrequency = (int)format->samplesPerSec;
        info.format = SME_FORMAT_PCM16;
        SmeSound* engineSound = nullptr;
        {
            CCritSectScope scope(s_engineLock);
            // No data means a silent buffer, which a caller can fill through LockSound. Its size
            // must not exceed the silence array, or the engine would read past the end.
            if (!data) {
                unsigned char(&buffer)[SME_SILENCE_BYTES] = s_silence;
                ASSERT(arrsize(buffer) >= bytes);
                memset(buffer, 0, sizeof(buffer));
                data = buffer;
            }
            if (SmeSystemCreateSound(s_sme.system, data, mode, &info, &engineSound) != SME_OK) return nullptr;
        }
        CSmeSample* sample = new (__FILE__, __LINE__) CSmeSample;
        sample->sound = engineSound;
        // This reference is the buffer's claim on the sample; the one taken on the buffer below is
        // the caller's. ReleaseSound relies on a count of 1 meaning the last claim.
        sample->AddRef();
        CSmeSound* sound = new (__FILE__, __LINE__) CSmeSound;
        sound->sample = sample;
        sound->AddRef();
        return sound;
    }

    void Shutdown() override {
        // A second Shutdown, or one after an Init that never created the system, returns here.
        if (!s_sme.system) return;
        {
            CCritSectScope scope(s_engineLock);
            SmeSystemRelease(s_sme.system);
        }
        s_sme.system = nullptr;
    }

    // Shares the sample but starts with channel 0, so the duplicate is silent until it is played
    // itself. No engine call is made, hence no lock.
    CSndBuffer* DuplicateSound(CSndBuffer* sound) override {
        ASSERT(sound);
        CSmeSound* duplicate = new (__FILE__, __LINE__) CSmeSound;
        duplicate->sample = Sme(sound)->sample;
        duplicate->sample->AddRef();
        duplicate->AddRef();
        return duplicate;
    }

    const char* GetDeviceName() override { return s_sme.deviceName; }
    unsigned GetEaxVersion() override { return s_sme.eaxVersion; }
    unsigned Get2dChannelCount() override { return (unsigned)s_sme.voices2d; }
    unsigned Get3dChannelCount() override { return (unsigned)s_sme.voices3d; }

    bool GetPlayPosition(CSndBuffer* sound, unsigned* position) override {
        uint32_t channel = SmeChannelOf(sound);
        // Before the first successful play there is no position to give, and the caller's value is
        // left untouched.
        if (!channel) return false;
        CCritSectScope scope(s_engineLock);
        return SmeChannelGetPosition(channel, position, SME_POSITION_BYTES) == SME_OK;
    }

    unsigned GetSpeakerMode() override { return s_sme.speakerClass; }
    const char* GetVendorName() override { return s_sme.vendorName; }

    bool Init() override {
        if (!InitEngine()) {
            LogMsgA(LOG_TYPE_ERROR, "Unable to initialize Sme.");
            return false;
        }
        ReportInfo();
        return true;
    }

    // A locked range can come back in two parts. The engine lock is held only for this call, not
    // until UnlockSound, so other engine calls can run while the caller writes.
    bool LockSound(CSndBuffer* sound, unsigned offset, unsigned bytes, void** ptr1, unsigned* bytes1, void** ptr2,
                   unsigned* bytes2) override {
        SmeSound* engineSound = SmeSoundOf(sound)->GetSound();
        // Starts empty and serves in place of the caller's ptr2 and bytes2, either of which may be
        // null.
        void* second = nullptr;
        uint32_t secondBytes = 0;
        CCritSectScope scope(s_engineLock);
        // The engine takes both pointers first and then both sizes, while this interface pairs
        // each pointer with its size.
        bool locked = SmeSoundLock(engineSound, offset, bytes, ptr1, &second, bytes1, &secondBytes) == SME_OK;
        if (ptr2) *ptr2 = second;
        if (bytes2) *bytes2 = secondBytes;
        return locked;
    }

    // Starts the channel paused, applies the settings and only then lets it run, so no sound is
    // heard with the wrong volume, pan or place. Returns nothing: a failed play shows up only
    // through IsPlaying and the like.
    void PlaySound(const SndPlayInfo* info, const WAVEFORMATEX* format, CSndBuffer* sound) override {
        CSmeSound* smesound = SmeSoundOf(sound);
        uint32_t channel = 0;
        {
            CCritSectScope scope(s_engineLock);
            SmeResult result = SmeSystemPlaySound(s_sme.system, -1, smesound->GetSound(), true, &channel);
#ifdef VANDREL_TEST_HOOKS
            // Stops the channel that really started, then takes the same path as a refusal by the
            // engine.
            if (result == SME_OK && s_sme.playResultForTest != SME_OK) {
                SmeChannelStop(channel);
                result = s_sme.playResultForTest;
            }
#endif
            // The buffer keeps the channel it had, which is 0 if it has never played.
            if (result != SME_OK) return;
            // Must be stored before SetVolume, which finds the channel through the buffer.
            // SetVolume also takes the engine lock itself, so the first scope ends before it is
            // called.
            smesound->channel = channel;
        }
        SetVolume(sound, info->finalVolume);
        CCritSectScope scope(s_engineLock);
        // A count of -1 loops until StopLooping sets it to 0.
        if (info->flags & SND_FLAGS_SME_LOOP_FOREVER) SmeChannelSetLoopCount(channel, -1);
        if (info->flags & SND_FLAG_PAN) SmeChannelSetPan(channel, info->pan);
        // The ratio scales the format's own rate: 44100 with a ratio of 1.5 plays at 66150 Hz.
        if (info->flags & SND_FLAG_FREQUENCY)
            SmeChannelSetFrequency(channel, (float)format->samplesPerSec * info->frequencyRatio);
        if (info->flags & SND_FLAG_3D) {
            // The sound's own distance counts only if its flag is set. With the initial settings
            // the default of 600 gives a minimum of 600 x 0.15 = 90 and a maximum of 600 x 15 =
            // 9000.
            float distance = info->flags & SND_FLAG_DISTANCE ? info->distance : s_sme.defaultDistance;
            SmeChannelSet3dMinMaxDistance(channel, distance * s_sme.minScale, distance * s_sme.maxScale);
            const SmeVector position = {info->position[0], info->position[1], info->position[2]};
            // Zero velocity here and for the listener means movement causes no Doppler shift.
            const SmeVector still = {0, 0, 0};
            SmeChannelSet3dAttributes(channel, &position, &still);
        }
        SmeChannelSetPaused(channel, false);
    }

    bool IsPlaying(CSndBuffer* sound) override {
        uint32_t channel = SmeChannelOf(sound);
        // Stays false if the engine cannot answer for the channel, so the ignored result reads as
        // not playing.
        bool playing = false;
        if (!channel) return false;
        CCritSectScope scope(s_engineLock);
        SmeChannelIsPlaying(channel, &playing);
        return playing;
    }

    // Buffers must be given back through here rather than by a plain Release, since the destructor
    // does not drop the sample. With one duplicate the sample's count is 2: the first buffer to go
    // lowers it to 1 and the engine sound stays, and the second releases it.
    void ReleaseSound(CSndBuffer* sound) override {
        CSmeSound* smesound = Sme(sound);
        ASSERT(smesound);
        // While others still hold this buffer, only its own count goes down.
        if (smesound->GetRefCount() == 1) {
            CSmeSample* sample = smesound->sample;
            if (sample && sample->GetRefCount() == 1 && sample->sound) {
                CCritSectScope scope(s_engineLock);
                SmeSoundRelease(sample->sound);
                sample->sound = nullptr;
            }
            smesound->sample = nullptr;
            if (sample) sample->Release();
        }
        smesound->Release();
    }

    // Only stored; MatchDriver applies it at the next Init.
    void SetMaxEaxVersion(unsigned level) override {
        s_sme.maxEaxVersion = level;
    }
    // Only stored; the speaker mode is set during Init.
    void SetOptimizeStereo(bool optimize) override {
        s_sme.optimizeStereo = optimize;
    }

    // Needs a created system. The rolloff goes to the engine at once, but the scales and the
    // default distance are read by PlaySound, so 3-D sounds already playing keep their old range.
    void Set3dParameters(float rolloff, float minScale, float maxScale, float distance) override {
        ASSERT(s_sme.system);
        s_sme.rolloff = rolloff;
        s_sme.minScale = minScale;
        s_sme.maxScale = maxScale;
        s_sme.defaultDistance = distance;
        CCritSectScope scope(s_engineLock);
        SmeSystemSet3dSettings(s_sme.system, 1.0f, SME_DISTANCE_FACTOR, rolloff);
    }

    void StopLooping(CSndBuffer* sound) override {
        uint32_t channel = SmeChannelOf(sound);
        if (!channel) return;
        CCritSectScope scope(s_engineLock);
        // Ends the repetition without stopping the channel.
        SmeChannelSetLoopCount(channel, 0);
    }

    void Update() override {
        ASSERT(s_sme.system);
        CCritSectScope scope(s_engineLock);
        SmeSystemUpdate(s_sme.system);
    }

    // Takes an absolute rate in hertz, unlike the ratio in SndPlayInfo.
    void SetFrequency(CSndBuffer* sound, unsigned hz) override {
        uint32_t channel = SmeChannelOf(sound);
        if (!channel) return;
        CCritSectScope scope(s_engineLock);
        SmeChannelSetFrequency(channel, (float)hz);
    }

    void UpdateListener(const float position[3], const float facing[3]) override {
        ASSERT(s_sme.system);
        const SmeVector at = {position[0], position[1], position[2]};
        const SmeVector forward = {facing[0], facing[1], facing[2]};
        const SmeVector still = {0, 0, 0};
        // The up direction is fixed, so the listener turns by its facing alone.
        const SmeVector up = {0, 0, -1};
        CCritSectScope scope(s_engineLock);
        SmeSystemSet3dListenerAttributes(s_sme.system, 0, &at, &still, &forward, &up);
    }

    void SetPan(CSndBuffer* sound, float pan) override {
        uint32_t channel = SmeChannelOf(sound);
        if (!channel) return;
        CCritSectScope scope(s_engineLock);
        SmeChannelSetPan(channel, pan);
    }

    void SetPosition(CSndBuffer* sound, const float position[3]) override {
        // Checked ahead of the channel, so the system must exist even for a buffer that has never
        // played.
        ASSERT(s_sme.system);
        uint32_t channel = SmeChannelOf(sound);
        if (!channel) return;
        const SmeVector at = {position[0], position[1], position[2]};
        const SmeVector still = {0, 0, 0};
        CCritSectScope scope(s_engineLock);
        SmeChannelSet3dAttributes(channel, &at, &still);
    }

    void SetVolume(CSndBuffer* sound, int volume) override {
        uint32_t channel = SmeChannelOf(sound);
        if (!channel) return;
        // Volume is in hundredths of a decibel and the engine wants a linear gain: 0 gives 1.0,
        // -2000 (20 dB down) gives 0.1 and -10000 gives 0.00001. Values above 0 are clamped, so a
        // sound is never amplified.
        float gain = powf(10.0f, (float)std::clamp(volume, -10000, 0) / 2000.0f);
        CCritSectScope scope(s_engineLock);
        SmeChannelSetVolume(channel, gain);
    }

    // Expects the pointers and sizes that LockSound gave out; the last argument is ignored.
    void UnlockSound(CSndBuffer* sound, void* ptr1, unsigned bytes1, void* ptr2, unsigned bytes2, unsigned) override {
        SmeSound* engineSound = SmeSoundOf(sound)->GetSound();
        CCritSectScope scope(s_engineLock);
        SmeSoundUnlock(engineSound, ptr1, ptr2, bytes1, bytes2);
    }
};

SmeDevice s_smeDevice;

} // namespace

// The one device, owned here and not by the caller. Getting it starts nothing; Init must succeed
// before sounds are created.
ISndDevice* SndGetSmeDevice() {
    return &s_smeDevice;
}

#ifdef VANDREL_TEST_HOOKS
// Read during Init, so it must be set before that call to have an effect.
void SndSmeSetOutputForTest(int output, void* driverData) {
    s_sme.outputForTest = output;
    s_sme.driverDataForTest = driverData;
}

// Stays in force for later plays until it is set back to SME_OK.
void SndSmeSetPlayResultForTest(int result) {
    s_sme.playResultForTest = (SmeResult)result;
}

// Null until Init has created the system, and again after Shutdown.
SmeSystem* SndSmeSystemForTest() {
    return s_sme.system;
}

unsigned SndSmeInfoReportsForTest() {
    return s_sme.infoReportsForTest;
}
#endif
