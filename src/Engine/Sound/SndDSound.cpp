/*
 * Sounds are created, duplicated, played and positioned through one static device object, whose
 * state lives in a single file-wide record. Initialization opens the library, makes the primary
 * buffer and its 3-D listener, counts hardware voices and probes EAX, and later calls adapt to
 * whatever part of that succeeded. Most 3-D settings are deferred and take effect when the
 * listener update commits them, so that update has to keep running. A missing driver or repeated
 * commit faults raise a lost flag, which stays up until it is cleared explicitly.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndLocal.h"
#include "Platform/DirectSound/Ds.h"

// The device over DirectSound: each buffer of the sound system is one secondary buffer, placed in a hardware voice
// while the mixing mode and the hardware limits allow. Reverb and occlusion go through the EAX property sets of a
// hardware 3-D buffer. The device takes no lock: buffer calls rely on DirectSound's own safety, and the one value
// both threads change, the hardware count, is atomic.

namespace {

using namespace ISnd;

constexpr unsigned DS_NAME_CHARS = 48;
// The 16 bytes between the two sizes are the algorithm GUID at the end of the descriptor. With the
// shorter size DirectSound does not look at that field.
constexpr uint32_t DS_DESC_SIZE = 36;     // with the 3-D algorithm
constexpr uint32_t DS_DESC_SIZE_OLD = 20; // without it
constexpr uint32_t DS_PRIMARY_3D = 0x11;  // primary buffer with 3-D control
constexpr uint32_t DS_LEVEL_PRIORITY = 2; // lets the primary buffer take a format
constexpr uint32_t DS_LEVEL_NORMAL = 1;
constexpr uint32_t DS_SPEAKER_STEREO = 4;
constexpr unsigned DS_MAX_VOICES = 256;
// The two voice kinds differ in bits 0x10 and 0x40, 3-D control against pan control, which
// DirectSound does not allow on one buffer. CountVoices asserts that at least one of them is asked
// for.
constexpr uint32_t DS_VOICES_3D = 0x100B4;
constexpr uint32_t DS_VOICES_2D = 0x100E4;
constexpr uint32_t DS_EAX_BUFFER = DS_BUFFER_3D | DS_BUFFER_HARDWARE;
// PlaySound tests this mask for any common bit, so one of its three bits is enough to make a sound
// loop.
constexpr uint32_t SND_FLAGS_DS_LOOPING = 0x40004010;
constexpr float DS_DISTANCE_FACTOR = 0.0254f; // metres per unit: one inch
constexpr unsigned DS_VERSION_MAX_BYTES = 8192;
// Language 1033 sits in the high half and code page 1200 in the low half, giving 0x040904B0.
// DescribeDriver looks for this value among the driver file's translations.
constexpr uint32_t DS_ENGLISH_UNICODE = 1033u << 16 | 1200u;

// The algorithm identifiers: the default one, and no virtualisation for software 3-D buffers of low quality.
constexpr DsGuid DS_ALGORITHM_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0xC0, 0, 0}};
constexpr DsGuid DS_ALGORITHM_NO_VIRTUALIZATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// EAX property sets, all with property 1 unless noted.
constexpr uint32_t EAX_PROPERTY = 1;
constexpr uint32_t EAX_SLOT_PROPERTY = 0x10001;
constexpr uint32_t EAX_SUPPORT_FULL = 0x3; // get and set
constexpr DsGuid EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr DsGuid EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr DsGuid EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr DsGuid EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};

// Context, effect slots 0 to 3 and source of the levels 4 and 5.
struct EaxLevelSets {
    DsGuid context;
    DsGuid slots[4];
    DsGuid source;
};
constexpr EaxLevelSets EAX4_SETS = {
    {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}},
    {{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
     {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
     {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
     {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}},
    {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}},
};
constexpr EaxLevelSets EAX5_SETS = {
    {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}},
    {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
     {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
     {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
     {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}},
    {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}},
};

// The sizes must match what the record writers below put out in 4-byte fields: 14 fields make 56
// bytes, 13 make 52 and 18 make 72. A field added to a writer needs its size changed here.
constexpr unsigned EAX2_LISTENER_BYTES = 56;
constexpr unsigned EAX2_BUFFER_BYTES = 52;
constexpr unsigned EAX3_BUFFER_BYTES = 72;

// One sound-system buffer: a secondary buffer, whose reference count the wrapper mirrors.
struct CDsSound final : CSndBuffer {
    DsBuffer* dsb;
};

struct DsState {
    // True while the library is open, so that Shutdown closes it once for each successful open.
    bool loaded = false;
    DsLibrary library = {};
    ::DsDevice* directSound = nullptr;
    DsBuffer* primary = nullptr;
    Ds3dListener* listener = nullptr;
    DsBuffer* eaxBuffer = nullptr;
    DsPropertySet* eaxSet = nullptr;
    // The descriptor size that CreatePrimary found to work; ordinary sounds and the voice counts
    // use it afterwards.
    uint32_t descSize = DS_DESC_SIZE;
    std::atomic<bool> lost = false;
    // Hardware buffers made by CreateSound and HardwareCopy raise this count and ReleaseSound
    // lowers it. DuplicateSound compares it with the maximum below before it tries another
    // hardware copy.
    std::atomic<unsigned> hardwareCount = 0;
    unsigned maxHardwareSounds = 256;
    unsigned maxEaxVersion = 5;
    // The highest level found on the driver, which may be 4 or 5. The level that follows is capped
    // at 3, because it selects which record format is written; 0 there switches EAX off.
    unsigned eaxSupport = 0;
    unsigned eaxLevel = 0;
    unsigned voices2d = 0;
    unsigned voices3d = 0;
    unsigned speakerClass = SND_SPEAKER_DEFAULT;
    bool optimizeStereo = false;
    int deviceCount = 0;
    bool enumerated = false; // for the process
    int commitFailures = 0;  // for the process
    char deviceName[DS_NAME_CHARS] = "Unknown Device";
    char vendorName[DS_NAME_CHARS] = "Unknown Vendor";
    // These scales multiply a sound's distance. The default distance of 600 gives a minimum of 90
    // and a maximum of 9000 units.
    float minScale = 0.15f;
    float maxScale = 15.0f;
    float defaultDistance = 600.0f;
    float rolloff = 1.0f;
#ifdef VANDREL_TEST_HOOKS
    TArray<char> infoForTest;
    unsigned infoReportsForTest = 0;
#endif
};

DsState s_ds;

DsBuffer* Dsb(CSndBuffer* sound) {
    return sound ? static_cast<CDsSound*>(sound)->dsb : nullptr;
}

// The wrapper takes over the caller's reference to the buffer, and its own AddRef matches that
// reference. AddRefSound and ReleaseSound then move both counts together.
CSndBuffer* Wrap(DsBuffer* dsb) {
    CDsSound* sound = new (__FILE__, __LINE__) CDsSound;
    sound->dsb = dsb;
    sound->AddRef();
    return sound;
}

void NoteResult(uint32_t result) {
    // Other failures leave the device in use; a missing driver is the one result that marks it
    // lost.
    if (result == DS_ERR_NO_DRIVER) s_ds.lost = true;
}

// Flags and size; no flags when the buffer does not answer.
DsBufferCaps CapsOf(DsBuffer* dsb) {
    // DirectSound requires the size to be filled in before the call. With the flags cleared on
    // failure, callers treat the buffer as neither hardware nor 3-D.
    DsBufferCaps caps = {sizeof(caps), 0, 0, 0, 0};
    if (DsFailed(dsb->GetCaps(&caps))) caps.flags = 0;
    return caps;
}

template <typename T> void ReleaseOf(T** object) {
    // Clearing the pointer lets a second release of the same object pass as a no-op, so Shutdown
    // can follow a partial or failed Init.
    if (*object) (*object)->Release();
    *object = nullptr;
}

// The buffer's version-8 interface in place of the one it was made with; null when it has none.
DsBuffer* AsBuffer8(DsBuffer* made, uint32_t* result) {
    DsBuffer* buffer8 = nullptr;
    *result = made->QueryInterface(DS_IID_BUFFER8, (void**)&buffer8);
    // QueryInterface added a reference of its own, so the original one is dropped on success and
    // failure alike. The caller ends up with exactly one reference or with null.
    made->Release();
    return DsFailed(*result) ? nullptr : buffer8;
}

// A secondary buffer of the descriptor, as its version-8 interface.
uint32_t CreateBuffer(const DsBufferDesc& desc, DsBuffer** buffer) {
    DsBuffer* made = nullptr;
    // The result is overwritten when the version-8 query fails, so a success code comes with a
    // usable buffer and a failure code with null.
    uint32_t result = s_ds.directSound->CreateSoundBuffer(&desc, &made);
    *buffer = DsFailed(result) ? nullptr : AsBuffer8(made, &result);
    return result;
}

constexpr DsWaveFormat kMonoFormat = {1, 1, 44100, 88200, 2, 16, 0, 0, 0, {}};

// Hardware buffers of one kind that can be made at once, up to 256.
unsigned CountVoices(uint32_t flags) {
    // The buffers are held until the loop ends, because releasing one early would free its voice
    // and the count would never reach the limit. If the driver refuses the 33rd buffer, the answer
    // is 32. The failed attempt leaves null in its slot, which is not counted and so not released.
    ASSERT_TEXT(flags & (DS_BUFFER_3D | DS_BUFFER_PAN), "check3D || check2D");
    const DsBufferDesc desc = {s_ds.descSize, flags, 16, &kMonoFormat, {}};
    DsBuffer* made[DS_MAX_VOICES];
    unsigned count = 0;
    while (count < DS_MAX_VOICES && !DsFailed(CreateBuffer(desc, &made[count])))
        ++count;
    for (unsigned i = 0; i < count; ++i)
        made[i]->Release();
    return count;
}

// The primary buffer of the flags, from the descriptor size given on; a refused 36-byte descriptor is tried again
// as 20 bytes, which then holds for every later buffer.
bool CreatePrimary(uint32_t flags, uint32_t size) {
    // DirectSound wants a primary buffer described with zero bytes and no format; the format is
    // set later with SetFormat. A caller that passes the 20-byte size skips the first attempt
    // altogether.
    DsBufferDesc desc = {size, flags, 0, nullptr, {}};
    if (size == DS_DESC_SIZE && !DsFailed(s_ds.directSound->CreateSoundBuffer(&desc, &s_ds.primary))) return true;
    desc.size = DS_DESC_SIZE_OLD;
    if (DsFailed(s_ds.directSound->CreateSoundBuffer(&desc, &s_ds.primary))) return false;
    s_ds.descSize = DS_DESC_SIZE_OLD;
    return true;
}

unsigned SpeakerClass(uint32_t config) {
    // The low byte holds the speaker configuration and higher bits can carry the speaker geometry.
    // For example, 0x00140004 is reduced to 4, which is stereo and falls into the default class.
    switch (config & 0xFF) {
    case 3: return SND_SPEAKER_QUAD;
    case 5: return SND_SPEAKER_SURROUND;
    case 6: return SND_SPEAKER_5_1;
    case 7: return SND_SPEAKER_7_1;
    default: return SND_SPEAKER_DEFAULT;
    }
}

bool FullySupported(const DsGuid& set, uint32_t property) {
    // Both bits are required, so a property that can be read but not written, with support 1, does
    // not count. The property set must exist, which EaxSetUp makes sure of before any probe.
    uint32_t support = 0;
    return !DsFailed(s_ds.eaxSet->QuerySupport(set, property, &support)) &&
           (support & EAX_SUPPORT_FULL) == EAX_SUPPORT_FULL;
}

// Levels 4 and 5 count only with the level-3 sets beside them: the records go through those.
bool LevelSupported(const EaxLevelSets& sets) {
    if (!FullySupported(sets.context, EAX_PROPERTY) || !FullySupported(sets.source, EAX_PROPERTY)) return false;
    for (const DsGuid& slot : sets.slots)
        if (!FullySupported(slot, EAX_SLOT_PROPERTY)) return false;
    return FullySupported(EAX3_LISTENER, EAX_PROPERTY) && FullySupported(EAX3_BUFFER, EAX_PROPERTY);
}

// The EAX listener buffer and its property set, then the highest level the driver offers within the maximum.
void EaxSetUp() {
    const DsBufferDesc desc = {DS_DESC_SIZE, DS_EAX_BUFFER, 16, &kMonoFormat, {}};
    s_ds.eaxSupport = 0;
    if (DsFailed(CreateBuffer(desc, &s_ds.eaxBuffer))) return;
    // The buffer has no use without its property set, so it is released and the support level
    // stays 0.
    if (DsFailed(s_ds.eaxBuffer->QueryInterface(DS_IID_PROPERTY_SET, (void**)&s_ds.eaxSet))) {
        s_ds.eaxSet = nullptr;
        ReleaseOf(&s_ds.eaxBuffer);
        return;
    }
    // The levels are tried from the highest down and the first complete one wins. With a maximum
    // of 4 the level 5 sets are not asked about, and a driver that has just the level 3 sets ends
    // at 3 even with a maximum of 5.
    const unsigned max = s_ds.maxEaxVersion;
    if (max > 4 && LevelSupported(EAX5_SETS))
        s_ds.eaxSupport = 5;
    else if (max > 3 && LevelSupported(EAX4_SETS))
        s_ds.eaxSupport = 4;
    else if (max > 2 && FullySupported(EAX3_LISTENER, EAX_PROPERTY) && FullySupported(EAX3_BUFFER, EAX_PROPERTY))
        s_ds.eaxSupport = 3;
    else if (max > 1 && FullySupported(EAX2_LISTENER, EAX_PROPERTY) && FullySupported(EAX2_BUFFER, EAX_PROPERTY))
        s_ds.eaxSupport = 2;
}

// The default device's driver file: its description, module and version, and its company when it has a U.S.
// English Unicode string table.
void DescribeDriver(TArray<char>* info, const char* description, const char* module) {
    char path[MAX_PATH];
    StrPrintfA(path, MAX_PATH, "%s/drivers/%s", DsSystemDirectory().c_str(), module);
    // A version block that is empty or larger than 8192 bytes ends the description here, and both
    // names keep their "Unknown" text.
    const uint32_t bytes = DsFileVersionInfoSize(path);
    DsFileVersion version;
    if (bytes < 1 || bytes > DS_VERSION_MAX_BYTES || !DsFileVersionInfo(path, &version)) return;
    StrArrayPrintfA(info,
                    "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                    description, module, version.versionMs, version.versionLs);
    // The device name is taken once the version has been read; the vendor name also needs the
    // English table checked next. A driver without that table therefore has a real device name
    // beside "Unknown Vendor".
    StrCopyA(s_ds.deviceName, description, DS_NAME_CHARS);
    if (std::find(version.translations.begin(), version.translations.end(), DS_ENGLISH_UNICODE) ==
        version.translations.end())
        return;
    StrArrayPrintfA(info, "Company      = %s\r\n", version.company.c_str());
    StrCopyA(s_ds.vendorName, version.company.c_str(), DS_NAME_CHARS);
}

bool OnDevice(const DsGuid* guid, const char* description, const char* module, void* context) {
    // DirectSound lists the primary driver with a null GUID ahead of the real devices, so that
    // entry is passed over and not counted. Returning true here and below keeps the enumeration
    // going, so the count covers the remaining devices after the default one is found.
    if (!guid || !description || !module) return true;
    ++s_ds.deviceCount;
    DsGuid deflt = {};
    if (!s_ds.library.getDeviceId || DsFailed(s_ds.library.getDeviceId(&DS_DEVID_DEFAULT_PLAYBACK, &deflt)) ||
        memcmp(&deflt, guid, sizeof(DsGuid)) != 0)
        return true;
    // The context is the text array that Enumerate passed in, so the driver's lines come before
    // the channel and EAX lines.
    DescribeDriver((TArray<char>*)context, description, module);
    return true;
}

// Names the device and describes it in the crash report, once per process.
void Enumerate() {
    // Set before any work, so a failed enumeration is not tried again by a later Init.
    s_ds.enumerated = true;
    StrCopyA(s_ds.deviceName, "Unknown Device", DS_NAME_CHARS);
    StrCopyA(s_ds.vendorName, "Unknown Vendor", DS_NAME_CHARS);
    if (!s_ds.library.enumerate) return;
    TArray<char> info;
    if (DsFailed(s_ds.library.enumerate(OnDevice, &info))) return;
    static const char* const kEax[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    // The voice counts and EAX support are printed here, so InitBody has to measure them before it
    // calls this.
    StrArrayPrintfA(&info, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                    s_ds.voices3d, s_ds.voices2d, kEax[std::min(s_ds.eaxSupport, 5u)], s_ds.deviceCount);
    ErrorReportAddText("DirectSound Device Info", info.Ptr());
#ifdef VANDREL_TEST_HOOKS
    s_ds.infoForTest.Free();
    StrArrayPrintfA(&s_ds.infoForTest, "%s", info.Ptr());
    ++s_ds.infoReportsForTest;
#endif
}

// Returning false leaves whatever was already opened in the shared state, where Shutdown can
// release it. Init does that itself when an exception cuts this short.
bool InitBody() {
    s_ds.deviceCount = 0;
    s_ds.hardwareCount = 0;
    void* window = (void*)(uintptr_t)SndGetWindow();
    if (!window) return false;
    if (!DsLibraryOpen("dsound.dll", &s_ds.library)) return false;
    s_ds.loaded = true;
    if (!s_ds.library.create8 || DsFailed(s_ds.library.create8(nullptr, &s_ds.directSound))) {
        s_ds.directSound = nullptr;
        return false;
    }
    s_ds.descSize = DS_DESC_SIZE;
    uint32_t config = 0;
    // Read before the stereo setting is applied, so GetSpeakerMode reports the user's own
    // configuration even when output is switched to stereo.
    s_ds.directSound->GetSpeakerConfig(&config);
    s_ds.speakerClass = SpeakerClass(config);
    if (s_ds.optimizeStereo) s_ds.directSound->SetSpeakerConfig(DS_SPEAKER_STEREO);
    // DirectSound refuses a new primary format below the priority level, so the result is
    // remembered for the SetFormat call further down.
    bool priority = !DsFailed(s_ds.directSound->SetCooperativeLevel(window, DS_LEVEL_PRIORITY));
    if (!priority) s_ds.directSound->SetCooperativeLevel(window, DS_LEVEL_NORMAL);
    if (CreatePrimary(DS_PRIMARY_3D, DS_DESC_SIZE)) {
        // Without a listener the device still plays, but sounds are made without 3-D control and
        // the position calls return early.
        if (DsFailed(s_ds.primary->QueryInterface(DS_IID_3D_LISTENER, (void**)&s_ds.listener))) s_ds.listener = nullptr;
        if (s_ds.listener) {
            s_ds.listener->SetDistanceFactor(DS_DISTANCE_FACTOR, DS_3D_DEFERRED);
            s_ds.listener->SetRolloffFactor(s_ds.rolloff, DS_3D_DEFERRED);
        }
    } else if (!CreatePrimary(DS_BUFFER_PRIMARY, DS_DESC_SIZE_OLD)) {
        s_ds.primary = nullptr;
        return false;
    }
    if (priority) {
        // CD format: 16-bit stereo takes 4 bytes a frame, and 44100 frames a second make 176400
        // bytes.
        const DsWaveFormat cd = {1, 2, 44100, 176400, 4, 16, 0, 0, 0, {}};
        s_ds.primary->SetFormat(&cd);
    }
    // A primary buffer that keeps playing keeps the mixer running, so it does not stop and start
    // again in the gaps between short sounds.
    s_ds.primary->Play(0, 0, DS_PLAY_LOOPING);
    // The voices are counted before EaxSetUp, because its listener buffer holds on to a hardware
    // voice and would make the count too low.
    s_ds.voices3d = CountVoices(DS_VOICES_3D);
    s_ds.voices2d = CountVoices(DS_VOICES_2D);
    EaxSetUp();
    if (!s_ds.enumerated) Enumerate();
    // The record format follows from the support found: support 5 with a maximum of 5 gives 3,
    // support 2 gives 2, and no support gives 0, which turns the environment calls into no-ops.
    s_ds.eaxLevel = std::min({s_ds.eaxSupport, s_ds.maxEaxVersion, 3u});
    return true;
}

class DsDevice final : public ISndDevice {
public:
    void AddRefSound(CSndBuffer* sound) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        // Both counts go up together; each AddRefSound needs its own ReleaseSound.
        dsb->AddRef();
        sound->AddRef();
    }

    CSndBuffer* CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void* data) override {
        const DsWaveFormat wave = {format->formatTag,
                                   format->channels,
                                   format->samplesPerSec,
                                   format->avgBytesPerSec,
                                   format->blockAlign,
                                   format->bitsPerSample,
                                   0,
                                   0,
                                   0,
                                   {}};
        DsBufferDesc desc = {s_ds.descSize, DS_BUFFER_VOLUME | DS_BUFFER_GLOBAL_FOCUS, bytes, &wave, {}};
        bool hardware = false;
        // Streaming sounds go into hardware directly in hardware mode. Other sounds start as
        // software buffers whatever the mode, and DuplicateSound is where they may be copied into
        // a hardware voice.
        if ((flags & SND_FLAG_STREAMING) && SndGetMixingMode() == MIXING_HARDWARE) {
            desc.flags |= DS_BUFFER_POSITION2 | DS_BUFFER_HARDWARE;
            desc.algorithm = DS_ALGORITHM_DEFAULT;
            hardware = true;
        } else {
            if (flags & SND_FLAG_STREAMING) desc.flags |= DS_BUFFER_POSITION2;
            desc.flags |= DS_BUFFER_SOFTWARE;
        }
        if (flags & SND_FLAG_FREQUENCY) desc.flags |= DS_BUFFER_FREQUENCY;
        if (flags & SND_FLAG_3D) {
            // A 3-D buffer has no pan control, even where the primary buffer gives it no 3-D either.
            if (s_ds.listener) {
                desc.flags |= DS_BUFFER_3D | DS_BUFFER_MUTE_3D_AT_MAX;
                // The algorithm matters for software mixing; a hardware buffer keeps the default
                // set above. A quality of 2 or less takes the cheaper choice without
                // virtualisation.
                if (!hardware)
                    desc.algorithm = SndGetQuality() <= 2 ? DS_ALGORITHM_NO_VIRTUALIZATION : DS_ALGORITHM_DEFAULT;
            }
        } else if (flags & SND_FLAG_PAN) {
            desc.flags |= DS_BUFFER_PAN;
        }
        DsBuffer* dsb = nullptr;
        uint32_t result = CreateBuffer(desc, &dsb);
        if (DsFailed(result)) {
            NoteResult(result);
            LogMsgA(LOG_TYPE_ERROR, "DsDevice::CreateSound() failed %#x", result);
            return nullptr;
        }
        if (data) {
            void* first = nullptr;
            uint32_t firstBytes = 0;
            // A lock of the whole buffer from offset 0 cannot wrap around, so the second region is
            // not asked for.
            result = dsb->Lock(0, bytes, &first, &firstBytes, nullptr, nullptr, 0);
            if (DsFailed(result)) {
                LogMsgA(LOG_TYPE_ERROR, "DsDev::CreateSound() lock failed %#x", result);
                dsb->Release();
                return nullptr;
            }
            memcpy(first, data, firstBytes);
            result = dsb->Unlock(first, firstBytes, nullptr, 0);
            // The data has already been written by now, so a failed unlock is logged and the sound
            // is kept.
            if (DsFailed(result)) LogMsgA(LOG_TYPE_DEBUG, "DsDev::CreateSound() unlock failed %#x", result);
        }
        // Counted after the last failure exit, so a buffer given up on the way does not occupy a
        // place.
        if (hardware) ++s_ds.hardwareCount;
        return Wrap(dsb);
    }

    void Shutdown() override {
        ReleaseOf(&s_ds.eaxBuffer);
        ReleaseOf(&s_ds.eaxSet);
        ReleaseOf(&s_ds.listener);
        ReleaseOf(&s_ds.primary);
        ReleaseOf(&s_ds.directSound);
        // The library is closed after the last release, because the objects' code lives inside it.
        if (s_ds.loaded) DsLibraryClose("dsound.dll");
        s_ds.loaded = false;
        s_ds.library = {};
    }

    CSndBuffer* DuplicateSound(CSndBuffer* sound) override {
        DsBuffer* old = Dsb(sound);
        ASSERT_TEXT(old, "old_dsb");
        const DsBufferCaps caps = CapsOf(old);
        const unsigned mode = SndGetMixingMode();
        // Software mode makes no hardware copies and partial mode makes them for 3-D sounds alone.
        // With 256 sounds counted and a maximum of 256, no further copy is tried in any mode.
        const bool copy = mode != MIXING_SOFTWARE && !(mode == MIXING_PARTIAL && !(caps.flags & DS_BUFFER_3D)) &&
                          s_ds.hardwareCount < s_ds.maxHardwareSounds;
        if (copy)
            if (DsBuffer* made = HardwareCopy(old, caps)) return Wrap(made);
        // Hardware mode has no software fallback, so the caller must expect null when voices run
        // out. The other modes go on to a DirectSound duplicate, which shares the original's
        // sample memory instead of copying it.
        if (mode == MIXING_HARDWARE) return nullptr;
        DsBuffer* duplicate = nullptr;
        uint32_t result = s_ds.directSound->DuplicateSoundBuffer(old, &duplicate);
        // A duplicate arrives with the older interface, so it is exchanged just as in
        // CreateBuffer. A failed exchange lands in the same error path as a failed duplication.
        if (!DsFailed(result)) duplicate = AsBuffer8(duplicate, &result);
        if (DsFailed(result)) {
            NoteResult(result);
            return nullptr;
        }
        return Wrap(duplicate);
    }

    bool IsDeviceLost() override { return s_ds.lost; }
    unsigned GetHardwareSoundCount() override { return s_ds.hardwareCount; }
    const char* GetDeviceName() override { return s_ds.deviceName; }
    unsigned GetEaxVersion() override { return s_ds.eaxSupport; }
    unsigned Get2dChannelCount() override { return s_ds.voices2d; }
    unsigned Get3dChannelCount() override { return s_ds.voices3d; }

    bool GetPlayPosition(CSndBuffer* sound, unsigned* position) override {
        uint32_t play = 0;
        // The caller's position is left untouched on failure, so the return value has to be
        // checked first.
        bool done = !DsFailed(Dsb(sound)->GetCurrentPosition(&play, nullptr));
        if (done) *position = play;
        return done;
    }

    unsigned GetSpeakerMode() override { return s_ds.speakerClass; }
    const char* GetVendorName() override { return s_ds.vendorName; }

    bool Init() override {
        try {
            return InitBody();
        } catch (const DsException&) {
            // The platform's exception leaves its objects whole, so they are released rather than leaked.
            LogMsgA(LOG_TYPE_ERROR, "DirectSound initialization exception caught");
            Shutdown();
            return false;
        }
    }

    bool LockSound(CSndBuffer* sound, unsigned offset, unsigned bytes, void** ptr1, unsigned* bytes1, void** ptr2,
                   unsigned* bytes2) override {
        DsBuffer* dsb = Dsb(sound);
        uint32_t result = dsb->Lock(offset, bytes, ptr1, bytes1, ptr2, bytes2, 0);
        if (result == DS_ERR_BUFFER_LOST) {
            // Restoring gives a lost buffer its memory back but not its contents, so the caller
            // must fill the region again. The lock is retried once, and a second failure is
            // returned as false.
            dsb->Restore();
            result = dsb->Lock(offset, bytes, ptr1, bytes1, ptr2, bytes2, 0);
        }
        return !DsFailed(result);
    }

    void PlaySound(const SndPlayInfo* info, const WAVEFORMATEX* format, CSndBuffer* sound) override {
        // Volume, pan and frequency are set before Play, so the sound does not start with values
        // left from an earlier use of the buffer.
        SetVolume(sound, info->finalVolume);
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        // DirectSound counts pan in hundredths of a decibel from -10000 to 10000, so a pan of 0.5
        // becomes 5000.
        if (info->flags & SND_FLAG_PAN) dsb->SetPan((int32_t)(info->pan * 10000));
        if (info->flags & SND_FLAG_FREQUENCY)
            dsb->SetFrequency((uint32_t)((float)format->samplesPerSec * info->frequencyRatio));
        Ds3dBuffer* buffer3d = nullptr;
        if (!s_ds.lost && (info->flags & SND_FLAG_3D) && s_ds.listener &&
            !DsFailed(dsb->QueryInterface(DS_IID_3D_BUFFER, (void**)&buffer3d))) {
            // The sound's own distance is used when the flag says it has one. A distance of 200
            // with the default scales gives a minimum of 30 and a maximum of 3000.
            float distance = info->flags & SND_FLAG_DISTANCE ? info->distance : s_ds.defaultDistance;
            buffer3d->SetMinDistance(distance * s_ds.minScale, DS_3D_DEFERRED);
            buffer3d->SetMaxDistance(distance * s_ds.maxScale, DS_3D_DEFERRED);
            // Position and distances are deferred, so they take effect at the commit in
            // UpdateListener and not at the Play call below.
            buffer3d->SetPosition(info->position[0], info->position[1], info->position[2], DS_3D_DEFERRED);
        } else {
            buffer3d = nullptr;
        }
        // This is the usual place where a vanished driver is noticed, since each sound that starts
        // passes its result on.
        NoteResult(dsb->Play(0, 0, info->flags & SND_FLAGS_DS_LOOPING ? (uint32_t)DS_PLAY_LOOPING : 0u));
        if (buffer3d) buffer3d->Release();
    }

    bool IsPlaying(CSndBuffer* sound) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        uint32_t status = 0;
        uint32_t result = dsb->GetStatus(&status);
        NoteResult(result);
        // A buffer that cannot report its status counts as stopped, so a caller waiting for the
        // end of a sound does not wait forever on a dead device.
        return !DsFailed(result) && (status & DS_STATUS_PLAYING);
    }

    void ReleaseSound(CSndBuffer* sound) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        // The flags are read first, because the buffer may no longer exist after Release.
        const DsBufferCaps caps = CapsOf(dsb);
        // Release returns the references left, so a sound shared through AddRefSound gives its
        // hardware place back with the last one. With counts of two, the first call leaves the
        // total alone and the second lowers it.
        if (dsb->Release() == 0 && (caps.flags & DS_BUFFER_HARDWARE)) --s_ds.hardwareCount;
        sound->Release();
    }

    // This maximum and the stereo option are read during Init, so a change waits for the next one.
    // The hardware sound limit is compared at each duplication and applies at once.
    void SetMaxEaxVersion(unsigned level) override { s_ds.maxEaxVersion = level; }
    void SetMaxHardwareSounds(unsigned count) override { s_ds.maxHardwareSounds = count; }
    void SetOptimizeStereo(bool optimize) override { s_ds.optimizeStereo = optimize; }

    void Set3dParameters(float rolloff, float minScale, float maxScale, float distance) override {
        s_ds.rolloff = rolloff;
        s_ds.minScale = minScale;
        s_ds.maxScale = maxScale;
        s_ds.defaultDistance = distance;
        // The rolloff reaches the listener immediately, or through Init when there is no listener
        // yet. The scales and default distance are read by PlaySound, so sounds already playing
        // keep their old ones.
        if (s_ds.listener) s_ds.listener->SetRolloffFactor(rolloff, DS_3D_IMMEDIATE);
    }

    void ClearDeviceLost() override { s_ds.lost = false; }

    void StopLooping(CSndBuffer* sound) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        // Playing a buffer that is already running replaces its flags without a restart, so the
        // current pass runs to the end and then stops.
        dsb->Play(0, 0, 0);
    }

    void Update() override {}

    void SetFrequency(CSndBuffer* sound, unsigned hz) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        dsb->SetFrequency(hz);
    }

    void UpdateListener(const float position[3], const float facing[3]) override {
        if (!s_ds.listener) return;
        s_ds.listener->SetPosition(position[0], position[1], position[2], DS_3D_DEFERRED);
        // The last three numbers are the listener's up direction, here along negative z.
        s_ds.listener->SetOrientation(facing[0], facing[1], facing[2], 0, 0, -1, DS_3D_DEFERRED);
        try {
            // The commit applies the deferred settings of the 3-D buffers as well as the
            // listener's, including those left by PlaySound and SetPosition.
            s_ds.listener->CommitDeferredSettings();
        } catch (const DsException&) {
            // A driver can fault once in a commit and recover; a second fault means it is gone.
            LogMsgA(LOG_TYPE_ERROR, "DirectSound initialization exception caught");
            // The count lasts for the process and is not reset by Init or ClearDeviceLost. Once
            // two faults have occurred, any later fault marks the device lost at once.
            if (++s_ds.commitFailures >= 2) {
                s_ds.lost = true;
                LogMsgA(LOG_TYPE_ERROR, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
            }
        }
    }

    void SetEnvironment(const SndEnvironment* environment) override {
        // Levels other than 2 and 3 have no record format here, so level 0 ends the call before
        // anything is built.
        if (!s_ds.listener || !s_ds.eaxSet || (s_ds.eaxLevel != 2 && s_ds.eaxLevel != 3)) return;
        uint8_t record[SND_EAX3_LISTENER_BYTES];
        unsigned bytes = SND_EAX3_LISTENER_BYTES;
        const DsGuid* set = &EAX3_LISTENER;
        if (s_ds.eaxLevel == 3) {
            SndEaxListenerRecord3(*environment, record);
        } else {
            EaxListenerRecord2(*environment, record);
            bytes = EAX2_LISTENER_BYTES;
            set = &EAX2_LISTENER;
        }
        // One refused record turns EAX off: level 0 also stops SetSoundEnvironment, until a later
        // Init probes the driver again. GetEaxVersion goes on reporting the support that was
        // found.
        if (!DsFailed(s_ds.eaxSet->Set(*set, EAX_PROPERTY, record, bytes))) return;
        ReleaseOf(&s_ds.eaxSet);
        ReleaseOf(&s_ds.eaxBuffer);
        s_ds.eaxLevel = 0;
    }

    void SetPan(CSndBuffer* sound, float pan) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        dsb->SetPan((int32_t)(pan * 10000));
    }

    void SetPosition(CSndBuffer* sound, const float position[3]) override {
        if (!s_ds.listener) return;
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        Ds3dBuffer* buffer3d = nullptr;
        // A buffer made without 3-D control has no such interface, so the call leaves it as it is.
        if (DsFailed(dsb->QueryInterface(DS_IID_3D_BUFFER, (void**)&buffer3d))) return;
        buffer3d->SetPosition(position[0], position[1], position[2], DS_3D_DEFERRED);
        buffer3d->Release();
    }

    void SetSoundEnvironment(CSndBuffer* sound, const SndBufferEnvironment* environment) override {
        DsBuffer* dsb = Dsb(sound);
        if (!dsb || (s_ds.eaxLevel != 2 && s_ds.eaxLevel != 3)) return;
        // Both bits must be present, so comparing with the whole mask matters: a 3-D buffer mixed
        // in software would pass a plain non-zero test.
        if ((CapsOf(dsb).flags & DS_EAX_BUFFER) != DS_EAX_BUFFER) return;
        DsPropertySet* set = nullptr;
        if (DsFailed(dsb->QueryInterface(DS_IID_PROPERTY_SET, (void**)&set))) return;
        // Sized for the larger record, 72 bytes, which also holds the 52 bytes of level 2.
        uint8_t record[EAX3_BUFFER_BYTES];
        if (s_ds.eaxLevel == 3) {
            EaxBufferRecord3(*environment, record);
            set->Set(EAX3_BUFFER, EAX_PROPERTY, record, EAX3_BUFFER_BYTES);
        } else {
            EaxBufferRecord2(*environment, record);
            set->Set(EAX2_BUFFER, EAX_PROPERTY, record, EAX2_BUFFER_BYTES);
        }
        set->Release();
    }

    void SetVolume(CSndBuffer* sound, int volume) override {
        ASSERT_TEXT(volume <= 0, "volume <= DSBVOLUME_MAX");
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        // Volume is in hundredths of a decibel, 0 being full and -10000 silence. A value of -12000
        // is raised to -10000, while values above 0 are stopped by the assertion.
        dsb->SetVolume(std::max(volume, -10000));
    }

    void UnlockSound(CSndBuffer* sound, void* ptr1, unsigned bytes1, void* ptr2, unsigned bytes2, unsigned) override {
        DsBuffer* dsb = Dsb(sound);
        ASSERT(dsb);
        dsb->Unlock(ptr1, bytes1, ptr2, bytes2);
    }

private:
    // A copy of the buffer in a hardware voice with the same data, or null.
    static DsBuffer* HardwareCopy(DsBuffer* old, const DsBufferCaps& caps) {
        DsWaveFormat wave = {};
        // 18 bytes are the basic wave format without any extension data.
        old->GetFormat(&wave, 18, nullptr);
        const DsBufferDesc desc = {
            s_ds.descSize, (caps.flags & ~DS_BUFFER_SOFTWARE) | DS_BUFFER_HARDWARE, caps.bytes, &wave, {}};
        DsBuffer* made = nullptr;
        if (DsFailed(CreateBuffer(desc, &made))) return nullptr;
        void* to = nullptr;
        void* from = nullptr;
        uint32_t toBytes = 0;
        uint32_t fromBytes = 0;
        uint32_t result = made->Lock(0, caps.bytes, &to, &toBytes, nullptr, nullptr, 0);
        if (!DsFailed(result)) {
            result = old->Lock(0, caps.bytes, &from, &fromBytes, nullptr, nullptr, 0);
            // The new buffer is already locked at this point, so it is unlocked before the shared
            // failure path releases it.
            if (DsFailed(result)) made->Unlock(to, toBytes, nullptr, 0);
        }
        if (DsFailed(result)) {
            LogMsgA(LOG_TYPE_DEBUG, "DsDev::DsLock() failed %#x", result);
            made->Release();
            return nullptr;
        }
        // Both buffers have the same size and are locked from offset 0, so one region of each
        // covers the data.
        memcpy(to, from, toBytes);
        if (DsFailed(result = old->Unlock(from, fromBytes, nullptr, 0)))
            LogMsgA(LOG_TYPE_DEBUG, "DsUnlock failed %#x", result);
        if (DsFailed(result = made->Unlock(to, toBytes, nullptr, 0)))
            LogMsgA(LOG_TYPE_DEBUG, "DsUnlock failed %#x", result);
        // Counted here and not in DuplicateSound, so a failed copy that falls back to an ordinary
        // duplicate adds nothing.
        ++s_ds.hardwareCount;
        return made;
    }

    // The fields are written one after another with no names or tags, so their order is the format
    // itself. Swapping two lines would send valid numbers to the wrong properties.
    static void EaxListenerRecord2(const SndEnvironment& e, uint8_t* record) {
        uint8_t* at = record;
        SndPutInt(&at, (uint32_t)e.roomEffect);
        SndPutInt(&at, (uint32_t)e.roomEffectHF);
        for (float value : {e.roomRolloffFactor, e.decayTime, e.decayHFRatio})
            SndPutFloat(&at, value);
        SndPutInt(&at, (uint32_t)e.reflections);
        SndPutFloat(&at, e.reflectionsDelay);
        SndPutInt(&at, (uint32_t)e.reverb);
        SndPutFloat(&at, e.reverbDelay);
        SndPutInt(&at, 0);      // environment
        SndPutFloat(&at, 7.5f); // environment size
        SndPutFloat(&at, e.environmentDiffusion);
        SndPutFloat(&at, e.airAbsorptionHF);
        SndPutInt(&at, 0x20);
    }

    // Direct, direct HF, room, room HF: the first four fields of both buffer records.
    static void PutLevels(const SndBufferEnvironment& e, uint8_t** at) {
        for (int value : {e.direct, e.directHF, e.room, e.roomHF})
            SndPutInt(at, (uint32_t)value);
    }

    static void EaxBufferRecord2(const SndBufferEnvironment& e, uint8_t* record) {
        uint8_t* at = record;
        PutLevels(e, &at);
        // This field follows the levels in the level 2 record only. The level 3 record goes
        // straight on to obstruction and has its rolloff fields near the end, so the two writers
        // can share no more than PutLevels.
        SndPutFloat(&at, e.roomRolloffFactor);
        SndPutInt(&at, (uint32_t)e.obstruction);
        SndPutFloat(&at, e.obstructionLFRatio);
        SndPutInt(&at, (uint32_t)e.occlusion);
        SndPutFloat(&at, e.occlusionLFRatio);
        SndPutFloat(&at, 0.5f); // occlusion room ratio
        SndPutInt(&at, 0);      // outside volume HF
        SndPutFloat(&at, 0);    // air absorption factor
        SndPutInt(&at, 7);
    }

    static void EaxBufferRecord3(const SndBufferEnvironment& e, uint8_t* record) {
        uint8_t* at = record;
        PutLevels(e, &at);
        SndPutInt(&at, (uint32_t)e.obstruction);
        SndPutFloat(&at, e.obstructionLFRatio);
        SndPutInt(&at, (uint32_t)e.occlusion);
        SndPutFloat(&at, e.occlusionLFRatio);
        SndPutFloat(&at, 1.5f); // occlusion room ratio
        SndPutFloat(&at, 1.0f); // occlusion direct ratio
        SndPutInt(&at, (uint32_t)e.exclusion);
        SndPutFloat(&at, e.exclusionLFRatio);
        SndPutInt(&at, 0); // outside volume HF
        // The three factors stay 0, but their 12 bytes must be written to keep the fields after
        // them in place and the record at 72 bytes.
        for (int i = 0; i < 3; ++i)
            SndPutFloat(&at, 0); // doppler, rolloff, room rolloff
        SndPutFloat(&at, 1.0f);  // air absorption factor
        SndPutInt(&at, 7);
    }
};

DsDevice s_dsDevice;

} // namespace

// The same static object is returned on each call; the caller does not own it and must not delete
// it.
ISndDevice* SndGetDsDevice() {
    return &s_dsDevice;
}

#ifdef VANDREL_TEST_HOOKS
void SndDsResetForTest() {
    // Clearing this lets the next Init enumerate and report again. The open library, the buffers
    // and the hardware count are not touched here, so a test has to call Shutdown for those.
    s_ds.enumerated = false;
    s_ds.commitFailures = 0;
    s_ds.maxHardwareSounds = 256;
    s_ds.maxEaxVersion = 5;
    s_ds.optimizeStereo = false;
    s_ds.lost = false;
    s_ds.infoForTest.Free();
    s_ds.infoReportsForTest = 0;
    StrCopyA(s_ds.deviceName, "Unknown Device", DS_NAME_CHARS);
    StrCopyA(s_ds.vendorName, "Unknown Vendor", DS_NAME_CHARS);
}

const char* SndDsInfoForTest() {
    // Before the first report the array has no elements, so an empty string stands in for its
    // pointer. The text stays valid until the next report or reset frees it.
    return s_ds.infoForTest.Count() ? s_ds.infoForTest.Ptr() : "";
}

unsigned SndDsInfoReportsForTest() {
    return s_ds.infoReportsForTest;
}
#endif
