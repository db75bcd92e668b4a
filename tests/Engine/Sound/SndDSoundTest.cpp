#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/OsSysInfo.h"
#include "Engine/Sound/SndFixture.h"
#include "Platform/DirectSound/Ds.h"
#include "Support/LogCapture.h"

using namespace ISnd;

namespace SndDSoundTest {

// Within a level, the listener and buffer identifiers differ only in the last digit of their first
// field, so a check must compare the whole value to tell the two records apart.
constexpr DsGuid EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr DsGuid EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr DsGuid EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr DsGuid EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
// Context, four effect slots and source of levels 4 and 5.
const std::vector<DsGuid> kEax4Sets = {
    {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}},
    {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}},
    {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}},
    {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}},
    {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}},
    {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}},
};
const std::vector<DsGuid> kEax5Sets = {
    {0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}},
    {0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}},
    {0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}},
    {0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}},
    {0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}},
    {0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}},
};

// Reads four bytes at a byte offset. The copy avoids an unaligned or wrongly typed access into the
// byte vector. Nothing checks the range, so a caller must assert the record's size first, as
// EaxLevels does.
int32_t IntAt(const std::vector<uint8_t>& record, size_t at) {
    int32_t value;
    memcpy(&value, record.data() + at, 4);
    return value;
}

} // namespace SndDSoundTest

using namespace SndDSoundTest;

// The DirectSound device on the stand-in, whose cursors run on the test's clock.
class SndDsTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        DsStandInReset();
        SndDsResetForTest();
        DsStandInGet().clock = [] { return (uint64_t)FakeClock::ms * 1000; };
    }
    void TearDown() override {
        SndTest::TearDown();
        SndGetDsDevice()->Shutdown(); // where a test opened it alone
        SndDsResetForTest();
        DsStandInReset();
    }

    // The device alone, as the sound system would open it.
    static ISndDevice* Open() {
        // Written straight into the sound state because the sound system is not started here. Init
        // needs a window, as the "no window" case of InitFailuresTurnSoundOff shows.
        s_snd.window = 1;
        ISndDevice* device = SndGetDsDevice();
        // ASSERT cannot be used in a function that returns a value, so a failed Init is reported
        // but the device pointer still goes back to the test.
        EXPECT_TRUE(device->Init());
        return device;
    }

    // Sound on this device through the sound system.
    static void Start() {
        // The window and the device choice are inputs of SndInit, so both are set before it.
        SndSetWindow(1);
        SndSetDevice(SND_DEVICE_DSOUND);
        SndInit(1);
    }

    // Takes the 2-D count first, then the 3-D count. Call it before Open or Start, so that Init
    // finds these numbers in the driver's caps.
    static void SetHardwareVoices(uint32_t voices2d, uint32_t voices3d) {
        DsStandInGet().caps.freeHwMixingStreamingBuffers = voices2d;
        DsStandInGet().caps.freeHw3dStreamingBuffers = voices3d;
    }

    // The stand-in's buffer behind the newest buffer it made.
    static DsBuffer* Newest() { return DsStandInGet().buffers.back(); }

    // A driver offering the property sets of EAX 2 up to its level; levels 4 and 5 without the level-3 sets
    // when asked.
    static void SetEaxDriver(unsigned level, bool withLevel3 = true) {
        // Levels add up: a level 5 driver offers 2 + 2 + 6 + 6 = 16 sets, and a level 4 driver
        // without the level-3 sets offers 2 + 6 = 8.
        std::vector<DsGuid> sets = {EAX2_LISTENER, EAX2_BUFFER};
        if (level >= 3 && withLevel3) sets.insert(sets.end(), {EAX3_LISTENER, EAX3_BUFFER});
        if (level >= 4) sets.insert(sets.end(), kEax4Sets.begin(), kEax4Sets.end());
        if (level >= 5) sets.insert(sets.end(), kEax5Sets.begin(), kEax5Sets.end());
        DsStandInGet().properties = [sets](const DsGuid& set, uint32_t, bool) {
            for (const DsGuid& offered : sets)
                if (DsGuidEqual(offered, set)) return true;
            return false;
        };
    }

    static std::vector<std::string> LogLines(CLogCapture& log) {
        std::vector<std::string> lines;
        // Each UTF-16 unit is narrowed to one char, which keeps ASCII text intact. A line with
        // other characters would not survive the conversion.
        for (const std::u16string& line : log.Lines())
            lines.emplace_back(line.begin(), line.end());
        return lines;
    }
};

// Follows one start from the names shown to the system through a timed play, then a restart that
// must not ask the driver for its names again.
TEST_F(SndDsTest, StartsAndPlaysOnTheClock) {
    CLogCapture log;
    Start();
    ASSERT_EQ(SndGetDevice(), SndGetDsDevice());
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    EXPECT_STREQ(info.soundDeviceName, "Vandrel Software Device");
    // The length is bounded by the field's size, so the read stays inside the array even if the
    // name fills it without a terminator.
    EXPECT_EQ(std::string(info.soundOutputName, strnlen(info.soundOutputName, sizeof info.soundOutputName)), "Linux");
    EXPECT_EQ(info.soundWord, 0u); // no voices, no EAX
    EXPECT_STREQ(SndDsInfoForTest(), "Description  = Vandrel Software Device\r\nModule       = softsnd.sys\r\n"
                                     "Version (MS) = 0x00000000\r\nVersion (LS) = 0x00000000\r\n"
                                     "Company      = Linux\r\n3D channels  = 0\r\n2D channels  = 0\r\n"
                                     "EAX support  = None\r\nDevice count = 1\r\n");

    ISndDevice* device = SndGetDevice();
    // One second of the CD format: 44100 frames of 4 bytes, or 176400 bytes.
    std::vector<uint8_t> second(44100 * 4, 7);
    CSndBuffer* sound = device->CreateSound(0, &kCdFormat, (unsigned)second.size(), second.data());
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(Newest()->Bytes(), second);
    SndPlayInfo play = {};
    play.finalVolume = -300;
    device->PlaySound(&play, &kCdFormat, sound);
    EXPECT_EQ(Newest()->volume, -300);
    // Starts at a value other than the expected 0, so the check fails if the call leaves it
    // untouched.
    unsigned position = 1;
    EXPECT_TRUE(device->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 0u);
    // 250 ms of 176400 bytes a second is 44100 bytes, which happens to equal the sample rate; the
    // position counts bytes, not frames.
    FakeClock::Advance(250);
    EXPECT_TRUE(device->GetPlayPosition(sound, &position));
    EXPECT_EQ(position, 44100u);
    EXPECT_TRUE(device->IsPlaying(sound));
    // Brings the total to 1050 ms, 50 ms beyond the buffer's one second.
    FakeClock::Advance(800); // past its end: it does not loop
    EXPECT_FALSE(device->IsPlaying(sound));
    device->ReleaseSound(sound);

    // A second start keeps the names found by the first and describes the device once.
    SndShutdown();
    EXPECT_EQ(DsStandInGet().openLibraries, 0);
    // The driver's names change between the starts, so a second lookup would show up as "Another
    // Device" in the checks below.
    DsStandInGet().drivers[1].description = "Another Device";
    DsStandInGet().drivers[1].version.company = "Another Vendor";
    Start();
    EXPECT_FALSE(SndIsOff());
    EXPECT_STREQ(SndGetDevice()->GetDeviceName(), "Vandrel Software Device");
    EXPECT_STREQ(SndGetDevice()->GetVendorName(), "Linux");
    EXPECT_EQ(SndDsInfoReportsForTest(), 1u);
    EXPECT_EQ(LogLines(log), std::vector<std::string>{});
}

// Without a version resource in English the device keeps its description but no vendor; a missing or oversized
// resource names neither.
TEST_F(SndDsTest, DriverDescriptions) {
    // The high half of a translation is the language, 1031 for German and 1033 for US English, and
    // the low half is the code page. The sizes 8192 and 8193 sit on both sides of the largest
    // resource accepted. The last case lists English second, so the search has to go past the
    // first entry.
    struct Case {
        uint32_t bytes;
        std::vector<uint32_t> translations;
        const char* device;
        const char* vendor;
    };
    const Case kCases[] = {
        {1024, {1031u << 16 | 1252u}, "Vandrel Software Device", "Unknown Vendor"},
        {0, {1033u << 16 | 1200u}, "Unknown Device", "Unknown Vendor"},
        {8193, {1033u << 16 | 1200u}, "Unknown Device", "Unknown Vendor"},
        {8192, {1031u << 16 | 1252u, 1033u << 16 | 1200u}, "Vandrel Software Device", "Linux"},
    };
    for (const Case& c : kCases) {
        // Without this, the names found in the previous case would be kept and the new resource
        // would never be read.
        SndDsResetForTest();
        DsStandInGet().drivers[1].versionBytes = c.bytes;
        DsStandInGet().drivers[1].version.translations = c.translations;
        ISndDevice* device = Open();
        EXPECT_STREQ(device->GetDeviceName(), c.device) << c.bytes;
        EXPECT_STREQ(device->GetVendorName(), c.vendor) << c.bytes;
        // A driver whose resource cannot be used is still counted as a device.
        EXPECT_NE(strstr(SndDsInfoForTest(), "Device count = 1\r\n"), nullptr);
        device->Shutdown();
    }
}

// Whatever step fails, the result is the same: sound is off and one line says so. An exception
// adds a line of its own before it.
TEST_F(SndDsTest, InitFailuresTurnSoundOff) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> lines;
    };
    const Case kCases[] = {
        {"no library", [] { DsStandInGet().libraryPresent = false; }, {"2:Sound failed to init"}},
        {"no window", [] { SndSetWindow(0); }, {"2:Sound failed to init"}},
        {"create fails",
         [] {
             DsStandInGet().fail = [](const std::string& call, int) {
                 return call == "DirectSoundCreate8" ? (uint32_t)DS_ERR_NO_DRIVER : 0u;
             };
         },
         {"2:Sound failed to init"}},
        {"no primary buffer",
         [] {
             // Every CreateSoundBuffer call fails here, so the simpler descriptors tried after the
             // first do not help either. In No3dPrimaryBuffer only the first two calls fail, and
             // Init succeeds.
             DsStandInGet().fail = [](const std::string& call, int) {
                 return call == "CreateSoundBuffer" ? (uint32_t)DS_ERR_INVALID_PARAM : 0u;
             };
         },
         {"2:Sound failed to init"}},
        {"exception",
         [] { DsStandInGet().raise = [](const std::string& call, int) { return call == "SetCooperativeLevel"; }; },
         {"2:DirectSound initialization exception caught", "2:Sound failed to init"}},
    };
    for (const Case& c : kCases) {
        // Drops the failure arranged by the previous case, which would otherwise hit this one too.
        DsStandInReset();
        CLogCapture log;
        SndSetWindow(1);
        SndSetDevice(SND_DEVICE_DSOUND);
        // Runs after the window is set, so that the "no window" case can take it away again.
        c.arrange();
        SndInit(1);
        EXPECT_TRUE(SndIsOff()) << c.what;
        EXPECT_EQ(LogLines(log), c.lines) << c.what;
        SndShutdown();
    }
}

// The speaker class is read before optimising for stereo; without the priority level the primary format stays.
TEST_F(SndDsTest, InitFollowsTheDriver) {
    // Config 6 with stereo optimising must still report 5.1, although the driver's setting ends up
    // as 4. In 0x0207 the bits above the low byte must not hide the 7.1 class.
    struct Case {
        uint32_t config;
        bool optimize;
        bool priority;
        unsigned speakerClass;
    };
    const Case kCases[] = {
        {3, false, true, SND_SPEAKER_QUAD},    {5, false, true, SND_SPEAKER_SURROUND},
        {6, true, true, SND_SPEAKER_5_1},      {0x0207, false, false, SND_SPEAKER_7_1},
        {2, false, true, SND_SPEAKER_DEFAULT},
    };
    for (const Case& c : kCases) {
        DsStandInReset();
        DsStandInGet().speakerConfig = c.config;
        if (!c.priority)
            DsStandInGet().fail = [](const std::string& call, int nth) {
                // Only the first call is refused. The device then asks for level 1, which is
                // granted, so Init still succeeds without the right to set the primary format.
                return call == "SetCooperativeLevel" && nth == 0 ? (uint32_t)DS_ERR_GENERIC : 0u;
            };
        ISndDevice* device = SndGetDsDevice();
        // Init reads this setting, so it goes in before Open. Each case sets it, so none depends
        // on the one before.
        device->SetOptimizeStereo(c.optimize);
        Open();
        EXPECT_EQ(device->GetSpeakerMode(), c.speakerClass) << c.config;
        EXPECT_EQ(DsStandInGet().speakerConfig, c.optimize ? 4u : c.config) << c.config;
        EXPECT_EQ(DsStandInCount("SetCooperativeLevel(1)"), c.priority ? 0 : 1) << c.config;
        EXPECT_EQ(DsStandInCount("SetFormat(2,44100,16) -> 0"), c.priority ? 1 : 0) << c.config;
        EXPECT_EQ(DsStandInCount("Play(1) -> 0"), 1) << c.config; // the primary buffer keeps playing
        device->Shutdown();
    }
}

TEST_F(SndDsTest, NoDriverLosesTheDevice) {
    CLogCapture log;
    Start();
    ASSERT_FALSE(SndIsOff());
    // Installed after Start, because the same failure during Init would leave no device to lose.
    DsStandInGet().fail = [](const std::string& call, int) {
        return call == "CreateSoundBuffer" ? (uint32_t)DS_ERR_NO_DRIVER : 0u;
    };
    EXPECT_EQ(SndGetDevice()->CreateSound(0, &kCdFormat, 4096, nullptr), nullptr);
    // The failing call marks the device as lost. The frame that follows finds the mark and turns
    // sound off, which gives the two log lines in this order.
    EXPECT_TRUE(SndGetDevice()->IsDeviceLost());
    Frame(16);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{"2:DsDevice::CreateSound() failed 0x88780078",
                                                       "2:A serious sound error occurred, turning off sound."}));
}

// A driver that refuses the 36-byte descriptor gets the 20-byte one from then on. The 16 bytes
// that fall away are the 3-D algorithm identifier at its end.
TEST_F(SndDsTest, RefusedDescriptorHoldsForEveryBuffer) {
    DsStandInGet().accepts36 = false;
    ISndDevice* device = Open();
    CSndBuffer* sound = device->CreateSound(SND_FLAG_3D, &kCdFormat, 4096, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(Newest()->desc.flags & DS_BUFFER_3D, (uint32_t)DS_BUFFER_3D); // the 20-byte primary has a listener
    for (const DsBuffer* buffer : DsStandInGet().buffers)
        EXPECT_EQ(buffer->desc.size, 20u);
    // Only the primary buffer's first try and the EAX buffer, which always takes 36 bytes, asked for more.
    EXPECT_EQ(DsStandInCount("CreateSoundBuffer(36,"), 2);
    device->ReleaseSound(sound);
    device->Shutdown();
    // The primary buffer is released by Shutdown as well, so nothing at all may remain.
    EXPECT_EQ(DsStandInGet().buffers.size(), 0u);
}

// 24 voices of each kind give partial mixing and 28 give full hardware mixing, so the limit
// between the modes lies above 24 and no higher than 28.
TEST_F(SndDsTest, HardwareVoicesChooseTheMixingMode) {
    struct Case {
        uint32_t voices;
        unsigned mode;
    };
    for (const Case c : {Case{24, MIXING_PARTIAL}, Case{28, MIXING_HARDWARE}}) {
        // The driver report is made once and then kept, so it has to be forgotten for the next
        // case to show its own channel counts.
        SndDsResetForTest();
        SetHardwareVoices(c.voices, c.voices);
        SndSetHardwareEnable(true);
        Start();
        ASSERT_FALSE(SndIsOff());
        EXPECT_EQ(SndGetDevice()->Get3dChannelCount(), c.voices);
        EXPECT_EQ(SndGetDevice()->Get2dChannelCount(), c.voices);
        EXPECT_EQ(SndGetMixingMode(), c.mode) << c.voices;
        EXPECT_NE(strstr(SndDsInfoForTest(), ("3D channels  = " + std::to_string(c.voices)).c_str()), nullptr);
        SndShutdown();
    }
}

TEST_F(SndDsTest, StreamsTakeHardwareOnlyInHardwareMixing) {
    SetHardwareVoices(4, 4);
    ISndDevice* device = Open();
    constexpr DsGuid kDefaultAlgorithm = {0, 0, 0, {0, 0, 0, 0, 0, 0xC0, 0, 0}};
    for (unsigned mode : {MIXING_HARDWARE, MIXING_PARTIAL, MIXING_SOFTWARE}) {
        // Set directly, since the device reads the mode at each CreateSound; the one open device
        // can go through all three modes.
        s_snd.mixingMode = mode;
        CSndBuffer* sound = device->CreateSound(SND_FLAG_STREAMING, &kCdFormat, 8192, nullptr);
        ASSERT_NE(sound, nullptr);
        const DsBufferDesc& desc = Newest()->desc;
        EXPECT_EQ(desc.flags & DS_BUFFER_POSITION2, (uint32_t)DS_BUFFER_POSITION2);
        // Masking with both flags also catches a descriptor that asks for hardware and software at
        // once.
        EXPECT_EQ(desc.flags & (DS_BUFFER_HARDWARE | DS_BUFFER_SOFTWARE),
                  mode == MIXING_HARDWARE ? (uint32_t)DS_BUFFER_HARDWARE : (uint32_t)DS_BUFFER_SOFTWARE);
        EXPECT_EQ(DsGuidEqual(desc.algorithm, kDefaultAlgorithm), mode == MIXING_HARDWARE);
        EXPECT_EQ(device->GetHardwareSoundCount(), mode == MIXING_HARDWARE ? 1u : 0u);
        device->ReleaseSound(sound);
        EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
    }
}

// At 256 hardware voices, a duplicate is refused in hardware mode but falls back to software in
// the other two. The software duplicate shares the original's sample memory instead of copying it.
TEST_F(SndDsTest, DuplicatesAtTheHardwareLimit) {
    // More voices than the 256 used below, so the driver still has some free when the device stops
    // handing them out.
    SetHardwareVoices(300, 300);
    ISndDevice* device = Open();
    s_snd.mixingMode = MIXING_HARDWARE;
    std::vector<CSndBuffer*> streams;
    for (int i = 0; i < 256; ++i)
        streams.push_back(device->CreateSound(SND_FLAG_STREAMING, &kCdFormat, 64, nullptr));
    ASSERT_EQ(device->GetHardwareSoundCount(), 256u);
    // A buffer that is not a stream takes no hardware voice itself: the count is still 256 in the
    // loop below.
    CSndBuffer* original = device->CreateSound(SND_FLAG_3D, &kCdFormat, 64, nullptr);
    for (unsigned mode : {MIXING_HARDWARE, MIXING_PARTIAL, MIXING_SOFTWARE}) {
        s_snd.mixingMode = mode;
        CSndBuffer* duplicate = device->DuplicateSound(original);
        EXPECT_EQ(device->GetHardwareSoundCount(), 256u);
        if (mode == MIXING_HARDWARE) {
            EXPECT_EQ(duplicate, nullptr);
            continue;
        }
        ASSERT_NE(duplicate, nullptr);
        EXPECT_EQ(Newest()->desc.flags & DS_BUFFER_SOFTWARE, (uint32_t)DS_BUFFER_SOFTWARE);
        // The original is the second newest buffer, because the duplicate of the previous round
        // has already been released.
        EXPECT_EQ(Newest()->memory, DsStandInGet().buffers[DsStandInGet().buffers.size() - 2]->memory);
        device->ReleaseSound(duplicate);
    }
    device->ReleaseSound(original);
    for (CSndBuffer* stream : streams)
        device->ReleaseSound(stream);
    EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
}

// In partial mixing a flat sound is duplicated through DirectSound, while a 3-D sound gets a new
// hardware buffer filled with a copy of the data. The call count staying at 1 after the second
// copy tells the two ways apart.
TEST_F(SndDsTest, PartialMixingCopiesOnly3dBuffersIntoHardware) {
    SetHardwareVoices(8, 8);
    ISndDevice* device = Open();
    s_snd.mixingMode = MIXING_PARTIAL;
    std::vector<uint8_t> data(4096);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t)i;
    CSndBuffer* flat = device->CreateSound(SND_FLAG_PAN, &kCdFormat, 4096, data.data());
    CSndBuffer* spatial = device->CreateSound(SND_FLAG_3D | SND_FLAG_FREQUENCY, &kCdFormat, 4096, data.data());
    CSndBuffer* flatCopy = device->DuplicateSound(flat);
    EXPECT_EQ(DsStandInCount("DuplicateSoundBuffer"), 1);
    EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
    CSndBuffer* spatialCopy = device->DuplicateSound(spatial);
    ASSERT_NE(spatialCopy, nullptr);
    EXPECT_EQ(DsStandInCount("DuplicateSoundBuffer"), 1);
    EXPECT_EQ(device->GetHardwareSoundCount(), 1u);
    // The new buffer must keep the original's 3-D and frequency controls while asking for
    // hardware.
    EXPECT_EQ(Newest()->desc.flags & (DS_BUFFER_HARDWARE | DS_BUFFER_SOFTWARE | DS_BUFFER_3D | DS_BUFFER_FREQUENCY),
              (uint32_t)(DS_BUFFER_HARDWARE | DS_BUFFER_3D | DS_BUFFER_FREQUENCY));
    EXPECT_EQ(Newest()->Bytes(), data);
    // A held reference keeps the voice counted until the last release.
    device->AddRefSound(spatialCopy);
    device->ReleaseSound(spatialCopy);
    EXPECT_EQ(device->GetHardwareSoundCount(), 1u);
    device->ReleaseSound(spatialCopy);
    EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
    for (CSndBuffer* sound : {flat, spatial, flatCopy})
        device->ReleaseSound(sound);
}

// Two threads take and release voices at the same time, as decoding and playing may do. One lost
// update of the count in either direction would leave it off zero at the end.
TEST_F(SndDsTest, HardwareCountStaysExactAcrossThreads) {
    SetHardwareVoices(64, 64);
    ISndDevice* device = Open();
    s_snd.mixingMode = MIXING_HARDWARE;
    CSndBuffer* spatial = device->CreateSound(SND_FLAG_3D, &kCdFormat, 256, nullptr);
    auto churn = [device, spatial] {
        for (int i = 0; i < 200; ++i) {
            // A thread holds at most one stream and one copy at a time, so no more than 4 of the
            // 64 voices are in use at once.
            CSndBuffer* stream = device->CreateSound(SND_FLAG_STREAMING, &kCdFormat, 256, nullptr);
            CSndBuffer* copy = device->DuplicateSound(spatial);
            if (stream) device->ReleaseSound(stream);
            if (copy) device->ReleaseSound(copy);
        }
    };
    std::thread decode(churn);
    churn();
    // The count is exact only once the other thread has finished, and the shared original must
    // outlive its last duplicate.
    decode.join();
    EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
    device->ReleaseSound(spatial);
}

TEST_F(SndDsTest, BufferCalls) {
    ISndDevice* device = Open();
    CSndBuffer* sound = device->CreateSound(SND_FLAG_PAN, &kCdFormat, 4096, nullptr);
    DsBuffer* dsb = Newest();
    // Pan is scaled by 10000 and cut toward zero: 0.99999 gives 9999.9, which becomes 9999 and not
    // 10000.
    for (auto [pan, expected] : {std::pair{-1.0f, -10000}, {0.5f, 5000}, {0.99999f, 9999}}) {
        device->SetPan(sound, pan);
        EXPECT_EQ(dsb->pan, expected);
    }
    // DirectSound accepts nothing below -10000 hundredths of a decibel, so lower volumes are
    // clamped.
    device->SetVolume(sound, -12000);
    EXPECT_EQ(dsb->volume, -10000);

    // A lost buffer is restored and locked again.
    dsb->lost = true;
    void* first = nullptr;
    void* second = nullptr;
    unsigned firstBytes = 0, secondBytes = 0;
    // The locked range wraps at the end of the 4096-byte buffer: 4096 - 1024 = 3072 bytes come
    // first, and the other 1024 from its start.
    EXPECT_TRUE(device->LockSound(sound, 1024, 4096, &first, &firstBytes, &second, &secondBytes));
    EXPECT_EQ(firstBytes, 3072u);
    EXPECT_EQ(secondBytes, 1024u);
    device->UnlockSound(sound, first, firstBytes, second, secondBytes, 4096);
    EXPECT_EQ(DsStandInCount("Restore() -> 0"), 1);

    // A looping play goes on from its cursor without the loop and stops at its end.
    SndPlayInfo play = {};
    play.flags = SND_FLAG_LOOPING;
    device->PlaySound(&play, &kCdFormat, sound);
    EXPECT_EQ(dsb->playFlags, (uint32_t)DS_PLAY_LOOPING);
    // 30 ms is 5292 bytes, so the cursor has gone round once and stands at 1196. After StopLooping
    // 2900 bytes are left to play, which is why the sound still counts as playing.
    FakeClock::Advance(30);
    device->StopLooping(sound);
    EXPECT_EQ(dsb->playFlags, 0u);
    EXPECT_TRUE(device->IsPlaying(sound));

    // A status query that fails this way must answer "not playing" and also mark the device as
    // lost.
    DsStandInGet().fail = [](const std::string& call, int) {
        return call == "GetStatus" ? (uint32_t)DS_ERR_NO_DRIVER : 0u;
    };
    EXPECT_FALSE(device->IsPlaying(sound));
    EXPECT_TRUE(device->IsDeviceLost());
    DsStandInGet().fail = nullptr;
    device->ClearDeviceLost();
    device->ReleaseSound(sound);
}

// The distances scale with the sound's own distance of 100: 100 * 0.3 = 30 for the minimum and 100
// * 40 = 4000 for the maximum.
TEST_F(SndDsTest, PositionedPlayUsesTheDistances) {
    ISndDevice* device = Open();
    device->Set3dParameters(1.5f, 0.3f, 40, 480);
    EXPECT_EQ(DsStandInCount("SetRolloffFactor(1.500000,0)"), 1);
    CSndBuffer* sound = device->CreateSound(SND_FLAG_3D | SND_FLAG_PAN, &kCdFormat, 4096, nullptr);
    DsBuffer* dsb = Newest();
    // DirectSound does not allow pan control on a 3-D buffer, so the device drops pan when both
    // are asked for.
    EXPECT_EQ(dsb->desc.flags & (DS_BUFFER_3D | DS_BUFFER_PAN), (uint32_t)DS_BUFFER_3D);
    SndPlayInfo play = {};
    play.flags = SND_FLAG_3D | SND_FLAG_DISTANCE | SND_FLAG_FREQUENCY;
    play.distance = 100;
    play.frequencyRatio = 0.5f;
    play.position[0] = 1;
    play.position[1] = 2;
    play.position[2] = 3;
    device->PlaySound(&play, &kCdFormat, sound);
    EXPECT_FLOAT_EQ(dsb->params.minDistance, 30);
    EXPECT_FLOAT_EQ(dsb->params.maxDistance, 4000);
    EXPECT_FLOAT_EQ(dsb->params.position.z, 3);
    // The ratio applies to the format's rate: 44100 * 0.5 = 22050.
    EXPECT_EQ(dsb->frequency, 22050u);
    const float at[3] = {4, 5, 6};
    device->SetPosition(sound, at);
    EXPECT_FLOAT_EQ(dsb->params.position.x, 4);
    device->ReleaseSound(sound);
}

// Without a 3-D primary buffer there is no listener: a buffer asked for 3-D gets neither 3-D nor pan control.
TEST_F(SndDsTest, No3dPrimaryBuffer) {
    // Refuses the first two tries at a primary buffer. The third asks for no 3-D control and
    // succeeds, so Init goes on without a listener.
    DsStandInGet().fail = [](const std::string& call, int nth) {
        return call == "CreateSoundBuffer" && nth < 2 ? (uint32_t)DS_ERR_INVALID_PARAM : 0u;
    };
    ISndDevice* device = Open();
    DsStandInGet().fail = nullptr;
    EXPECT_EQ(DsStandInGet().buffers[0]->desc.flags, (uint32_t)DS_BUFFER_PRIMARY);
    CSndBuffer* sound = device->CreateSound(SND_FLAG_3D | SND_FLAG_PAN, &kCdFormat, 4096, nullptr);
    EXPECT_EQ(Newest()->desc.flags & (DS_BUFFER_3D | DS_BUFFER_PAN), 0u);
    const float origin[3] = {0, 0, 0};
    // With no listener there is nothing to commit, so the call must return without touching the
    // device.
    device->UpdateListener(origin, origin);
    EXPECT_EQ(DsStandInCount("CommitDeferredSettings"), 0);
    device->ReleaseSound(sound);
}

TEST_F(SndDsTest, SecondCommitExceptionTurnsSoundOff) {
    CLogCapture log;
    Start();
    // Arranged after Start, so that both exceptions come from listener updates in running frames.
    // The first is logged and sound goes on; only the second ends it.
    DsStandInGet().raise = [](const std::string& call, int) { return call == "CommitDeferredSettings"; };
    // The listener goes to the device when the next allocation is due.
    Frame(SND_MAX_FRAME_MS);
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(LogLines(log), std::vector<std::string>{"2:DirectSound initialization exception caught"});
    Frame(SND_MAX_FRAME_MS);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{
                                 "2:DirectSound initialization exception caught",
                                 "2:DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().",
                                 "2:A serious sound error occurred, turning off sound."}));
}

// The version in use is the lower of the driver's level and the allowed maximum, and below 2 it is
// none. Versions 3 to 5 send level 3 records and version 2 sends level 2 records, as recordLevel
// says.
TEST_F(SndDsTest, EaxLevels) {
    struct Case {
        unsigned driver;
        bool withLevel3;
        unsigned max;
        unsigned support;
        unsigned recordLevel;
    };
    const Case kCases[] = {
        {5, true, 5, 5, 3}, {4, true, 5, 4, 3}, {4, true, 4, 4, 3},  {3, true, 5, 3, 3}, {3, true, 2, 2, 2},
        {2, true, 5, 2, 2}, {3, true, 1, 0, 0}, {4, false, 5, 2, 2}, // levels 4 and 5 need the level-3 sets they send
                                                                     // through
    };
    for (const Case& c : kCases) {
        DsStandInReset();
        SetHardwareVoices(0, 8);
        SetEaxDriver(c.driver, c.withLevel3);
        ISndDevice* device = SndGetDsDevice();
        device->SetMaxEaxVersion(c.max);
        Open();
        const std::string label = std::to_string(c.driver) + "/" + std::to_string(c.max);
        EXPECT_EQ(device->GetEaxVersion(), c.support) << label;

        // Starts zeroed, so values in the records that are not set here, such as the 7.5, are
        // filled in by the device.
        SndEnvironment environment = {};
        environment.roomEffect = -10000; // reverb off goes like any other
        environment.roomRolloffFactor = 0.25f;
        device->SetEnvironment(&environment);
        // The sound must be a hardware buffer, because software ones get no environment records.
        s_snd.mixingMode = MIXING_HARDWARE;
        CSndBuffer* sound = device->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, &kCdFormat, 4096, nullptr);
        SndBufferEnvironment occlusion = {};
        occlusion.occlusion = -1500;
        device->SetSoundEnvironment(sound, &occlusion);
        device->ReleaseSound(sound);

        const std::vector<DsPropertyWrite>& writes = DsStandInGet().writes;
        if (c.recordLevel == 0) {
            EXPECT_TRUE(writes.empty()) << label;
        } else {
            // Stops the test before the indexing below if a write is missing.
            ASSERT_EQ(writes.size(), 2u) << label;
            const std::vector<uint8_t>& listener = writes[0].data;
            const std::vector<uint8_t>& buffer = writes[1].data;
            EXPECT_EQ(writes[0].id, 1u);
            EXPECT_EQ(writes[1].id, 1u);
            if (c.recordLevel == 3) {
                EXPECT_TRUE(DsGuidEqual(writes[0].set, EAX3_LISTENER)) << label;
                EXPECT_TRUE(DsGuidEqual(writes[1].set, EAX3_BUFFER)) << label;
                // The last fields read end exactly at these sizes, 108 + 4 = 112 and 68 + 4 = 72,
                // so the size checks also guard the reads.
                ASSERT_EQ(listener.size(), 112u);
                ASSERT_EQ(buffer.size(), 72u);
                EXPECT_EQ(FloatAt(listener, 4), 7.5f);
                EXPECT_EQ(IntAt(listener, 12), -10000);
                EXPECT_EQ(FloatAt(listener, 96), 5000.0f);
                EXPECT_EQ(FloatAt(listener, 100), 250.0f);
                EXPECT_EQ(FloatAt(listener, 104), 0.25f);
                EXPECT_EQ(IntAt(listener, 108), 0x20);
                EXPECT_EQ(IntAt(buffer, 24), -1500);
                EXPECT_EQ(FloatAt(buffer, 32), 1.5f);
                EXPECT_EQ(FloatAt(buffer, 36), 1.0f);
                EXPECT_EQ(FloatAt(buffer, 52), 0.0f); // doppler
                EXPECT_EQ(FloatAt(buffer, 64), 1.0f);
                EXPECT_EQ(IntAt(buffer, 68), 7);
            } else {
                EXPECT_TRUE(DsGuidEqual(writes[0].set, EAX2_LISTENER)) << label;
                EXPECT_TRUE(DsGuidEqual(writes[1].set, EAX2_BUFFER)) << label;
                ASSERT_EQ(listener.size(), 56u);
                ASSERT_EQ(buffer.size(), 52u);
                // Level 2 holds the same values in another layout: the room effect is at 0 rather
                // than 12, and the rolloff factor at 8 rather than 104.
                EXPECT_EQ(IntAt(listener, 0), -10000);
                EXPECT_EQ(FloatAt(listener, 8), 0.25f);
                EXPECT_EQ(FloatAt(listener, 40), 7.5f);
                EXPECT_EQ(IntAt(listener, 52), 0x20);
                EXPECT_EQ(IntAt(buffer, 28), -1500);
                EXPECT_EQ(FloatAt(buffer, 36), 0.5f);
                EXPECT_EQ(IntAt(buffer, 48), 7);
            }
        }
        device->Shutdown();
        // Puts the limit back to 5, since EaxStaysOffWhereItCannotGo expects version 3 without
        // setting a limit itself.
        device->SetMaxEaxVersion(5);
    }
}

TEST_F(SndDsTest, EaxStaysOffWhereItCannotGo) {
    SetHardwareVoices(0, 8);
    SetEaxDriver(3);
    ISndDevice* device = Open();
    SndBufferEnvironment occlusion = {};
    SndEnvironment environment = {};
    // An all-software buffer gets no records.
    s_snd.mixingMode = MIXING_SOFTWARE;
    CSndBuffer* software = device->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, &kCdFormat, 4096, nullptr);
    device->SetSoundEnvironment(software, &occlusion);
    EXPECT_TRUE(DsStandInGet().writes.empty());
    // A refused listener record turns EAX off until the next Init.
    s_snd.mixingMode = MIXING_HARDWARE;
    CSndBuffer* hardware = device->CreateSound(SND_FLAG_STREAMING | SND_FLAG_3D, &kCdFormat, 4096, nullptr);
    // Only the first property write is refused. A later one would succeed and appear in the list,
    // so the empty list and the count of 1 prove that the device stopped trying.
    DsStandInGet().fail = [](const std::string& call, int nth) {
        return call == "PropertySet" && nth == 0 ? (uint32_t)DS_ERR_UNSUPPORTED : 0u;
    };
    device->SetEnvironment(&environment);
    device->SetEnvironment(&environment);
    device->SetSoundEnvironment(hardware, &occlusion);
    EXPECT_TRUE(DsStandInGet().writes.empty());
    EXPECT_EQ(DsStandInCount("PropertySet"), 1);
    EXPECT_EQ(device->GetEaxVersion(), 3u); // what the driver offers, still
    for (CSndBuffer* sound : {software, hardware})
        device->ReleaseSound(sound);
    device->Shutdown();
    // The failure function is still installed but refuses only the first write since the reset, so
    // the listener record after this Init goes through.
    Open();
    device->SetEnvironment(&environment);
    EXPECT_EQ(DsStandInGet().writes.size(), 1u);
}
