/*
 * Runs the OpenAL device against the real library and reads the sources back through OpenAL's own
 * getters, so the checks see what the library holds and not what the device believes. A test opens
 * the device, creates static or streaming sounds, plays them and releases them; sources are made
 * on first need, and streams draw their buffers from a shared pool. The back end is picked before
 * Init, and so is a replaced library name or entry point, because Init loads and binds them.
 * Sources play in real time here, so the fake clock has no hold on them.
 */
#define AL_NO_PROTOTYPES
#include <AL/al.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/OsLibrary.h"
#include "Base/Rtl/ByteOrder.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/BuildFolder.h"
#include "Support/LogCapture.h"

// The OpenAL device on OpenAL Soft's null back end: sources play in real time with nothing to hear.
class SndOpenALTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // Set before the device is opened, because OpenAL Soft picks its back end from the
        // environment.
        setenv("ALSOFT_DRIVERS", "null", 1);
        library = OsLibraryLoad("libopenal.so.1", 0);
        ASSERT_NE(library, nullptr);
        getSourcei = (LPALGETSOURCEI)OsLibraryGetProc(library, "alGetSourcei");
        getSourcef = (LPALGETSOURCEF)OsLibraryGetProc(library, "alGetSourcef");
        getSourcefv = (LPALGETSOURCEFV)OsLibraryGetProc(library, "alGetSourcefv");
    }
    // Also runs after a failed Init, so Shutdown has to cope with a device that never opened. The
    // replaced entry point and library name would outlive the test, so both are put back, and the
    // library is freed after the device is done with it.
    void TearDown() override {
        device->Shutdown();
        SndOpenALSetProcForTest(nullptr, nullptr);
        SndOpenALSetLibraryForTest(nullptr);
        OsLibraryFree(library);
        SndTest::TearDown();
    }

    // Derives the block and byte rate from the two arguments: 2 channels of 16 bits give 4 bytes a
    // block and 176400 bytes a second.
    static WAVEFORMATEX Format(uint16_t channels = 2, uint16_t bits = 16) {
        uint16_t block = (uint16_t)(channels * bits / 8);
        return {1, channels, 44100, 44100u * block, block, bits, 0};
    }
    int Sourcei(CSndBuffer* sound, ALenum what) {
        ALint value = 0;
        getSourcei(SndOpenALSourceForTest(sound), what, &value);
        return value;
    }
    float Sourcef(CSndBuffer* sound, ALenum what) {
        float value = 0;
        getSourcef(SndOpenALSourceForTest(sound), what, &value);
        return value;
    }
    // Fills the ring range with a quiet tone and queues it.
    void Stream(CSndBuffer* sound, unsigned offset, unsigned bytes) {
        void *ptr1 = nullptr, *ptr2 = nullptr;
        unsigned bytes1 = 0, bytes2 = 0;
        // A range that crosses the ring's end comes back in two pieces, one that does not leaves
        // the second null. The unlock is told the sum of both as written.
        ASSERT_TRUE(device->LockSound(sound, offset, bytes, &ptr1, &bytes1, &ptr2, &bytes2));
        memset(ptr1, 1, bytes1);
        if (ptr2) memset(ptr2, 1, bytes2);
        device->UnlockSound(sound, ptr1, bytes1, ptr2, bytes2, bytes1 + bytes2);
    }
    static std::vector<uint8_t> Data(unsigned bytes) { return std::vector<uint8_t>(bytes, 0); }

    ISndDevice* device = SndGetOpenALDevice();
    void* library = nullptr;
    LPALGETSOURCEI getSourcei = nullptr;
    LPALGETSOURCEF getSourcef = nullptr;
    LPALGETSOURCEFV getSourcefv = nullptr;
};

// Debian's OpenAL Soft has EFX but no "EAXSetDirect": no EAX, and the environment calls do nothing.
TEST_F(SndOpenALTest, InitWithoutEax) {
    CLogCapture log;
    ASSERT_TRUE(device->Init());
    std::vector<std::u16string> lines = log.Lines();
    std::vector<std::u16string> errors;
    // Keeps the lines of level 2 alone, so whatever else Init logs about the machine does not
    // matter here.
    for (const std::u16string& line : lines)
        if (line[0] == u'2') errors.push_back(line);
    EXPECT_EQ(errors, (std::vector<std::u16string>{u"2:OpenAL: failed to bind EFX function EAXSetDirect",
                                                   u"2:OpenAL: EFX not supported on this device"}));
    EXPECT_EQ(device->GetEaxVersion(), 0u);
    EXPECT_STRNE(device->GetDeviceName(), "");
    EXPECT_EQ(device->Get2dChannelCount(), 28u);
    WAVEFORMATEX format = Format();
    std::vector<uint8_t> data = Data(4096);
    CSndBuffer* sound = device->CreateSound(SND_FLAG_3D, &format, 4096, data.data());
    SndEnvironment environment = {};
    SndBufferEnvironment bufferEnvironment = {};
    device->SetEnvironment(&environment);
    device->SetSoundEnvironment(sound, &bufferEnvironment);
    EXPECT_EQ(SndOpenALSourceForTest(sound), (unsigned)AL_INVALID_NAME); // not even a source was made
    device->ReleaseSound(sound);
    EXPECT_FALSE(device->IsDeviceLost());
}

// Follows a looping sound and its duplicate, which share the format but have sources of their own.
// The duplicate counts as a hardware sound before it has a source.
TEST_F(SndOpenALTest, StaticBuffersPlay) {
    ASSERT_TRUE(device->Init());
    WAVEFORMATEX format = Format();
    std::vector<uint8_t> data = Data(44100 * 4);
    CSndBuffer* sound = device->CreateSound(SND_FLAG_LOOPING, &format, (unsigned)data.size(), data.data());
    ASSERT_NE(sound, nullptr);
    CSndBuffer* copy = device->DuplicateSound(sound);
    EXPECT_EQ(device->GetHardwareSoundCount(), 2u);
    unsigned position = 9;
    EXPECT_TRUE(device->GetPlayPosition(copy, &position)); // no source yet
    EXPECT_EQ(position, 0u);
    SndPlayInfo info = {};
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_DISTANCE;
    // Volumes are hundredths of a decibel: 600 is 6 dB, a gain of 10^(600/2000), or 1.995. Getting
    // that back shows that a gain above 1 is passed on whole.
    info.finalVolume = 600;
    info.distance = -5; // from content: clamped, not an OpenAL error
    device->PlaySound(&info, &format, sound);
    EXPECT_TRUE(device->IsPlaying(sound));
    EXPECT_NEAR(Sourcef(sound, AL_GAIN), 1.995f, 0.001f); // no clamp
    EXPECT_EQ(Sourcei(sound, AL_LOOPING), AL_TRUE);
    EXPECT_FALSE(device->IsDeviceLost());
    // The end of the current pass, not a stop.
    device->StopLooping(sound);
    EXPECT_EQ(Sourcei(sound, AL_LOOPING), AL_FALSE);
    EXPECT_TRUE(device->IsPlaying(sound));
    // The copy was never played, so this call has to make its source. The pitch is the new rate
    // over the format's own: 22050 / 44100 is 0.5.
    device->SetFrequency(copy, 22050);
    EXPECT_FLOAT_EQ(Sourcef(copy, AL_PITCH), 0.5f);
    struct PanCase {
        float pan, x, z;
    };
    // A pan becomes a point on the unit circle: x is half the pan and z is the root of 1 - x * x,
    // so a pan of 1 gives 0.5 and 0.866.
    for (PanCase c : {PanCase{-1, -0.5f, 0.866f}, PanCase{0, 0, 1}, PanCase{1, 0.5f, 0.866f}}) {
        device->SetPan(copy, c.pan);
        float at[3] = {};
        getSourcefv(SndOpenALSourceForTest(copy), AL_POSITION, at);
        EXPECT_NEAR(at[0], c.x, 0.002f) << c.pan;
        EXPECT_NEAR(at[2], c.z, 0.005f) << c.pan; // the table root
    }
    device->ReleaseSound(copy);
    device->ReleaseSound(sound);
    EXPECT_EQ(device->GetHardwareSoundCount(), 0u);
}

TEST_F(SndOpenALTest, UnsupportedFormats) {
    ASSERT_TRUE(device->Init());
    std::vector<uint8_t> data = Data(4096);
    struct Case {
        WAVEFORMATEX format;
        const char16_t* line;
    };
    const Case kCases[] = {
        {Format(3), u"2:COpenALDevice::CreateSound() failed (unsupported channel count 3)"},
        {Format(2, 24), u"2:COpenALDevice::CreateSound() failed (unsupported bitrate 24)"},
    };
    for (const Case& c : kCases) {
        // A new capture for each case, so the list compared below holds that case's line and no
        // earlier one.
        CLogCapture log;
        EXPECT_EQ(device->CreateSound(0, &c.format, 4096, data.data()), nullptr);
        EXPECT_EQ(log.Lines(), std::vector<std::u16string>{c.line});
    }
}

TEST_F(SndOpenALTest, StreamsQueueFromThePool) {
    ASSERT_TRUE(device->Init());
    WAVEFORMATEX format = Format();
    const unsigned ring = 44100 * 4; // a second
    CSndBuffer* first = device->CreateSound(SND_FLAG_STREAMING, &format, ring, nullptr);
    CSndBuffer* second = device->CreateSound(SND_FLAG_STREAMING, &format, ring, nullptr);
    unsigned total = 0, inUse = 0;
    // The pool's size before the first unlock is the base for the counts that follow, so the test
    // does not depend on how many buffers Init made.
    SndOpenALPoolForTest(&total, &inUse);
    Stream(first, 0, ring / 2);
    unsigned total1 = 0;
    SndOpenALPoolForTest(&total1, &inUse);
    EXPECT_EQ(total1, total + 1);
    EXPECT_EQ(inUse, 1u);
    SndPlayInfo info = {};
    // The looping flag is passed on purpose: a source that loops would repeat its queue instead of
    // moving on to the refills.
    info.flags = SND_FLAG_STREAMING | SND_FLAG_LOOPING;
    device->PlaySound(&info, &format, first);
    EXPECT_EQ(Sourcei(first, AL_LOOPING), AL_FALSE); // a stream never loops
    // Its buffer goes back to the pool; an unlock past the ring's end takes it and generates one more.
    device->ReleaseSound(first);
    SndOpenALPoolForTest(&total1, &inUse);
    EXPECT_EQ(inUse, 0u);
    // 4096 bytes lie before the ring's end and 4096 wrap to its start, so the unlock queues two
    // buffers: the one just returned and a new one.
    Stream(second, ring - 4096, 8192);
    unsigned total2 = 0;
    SndOpenALPoolForTest(&total2, &inUse);
    EXPECT_EQ(inUse, 2u);
    EXPECT_EQ(total2, total1 + 1);
    // Half a second queued ahead, so that a loaded machine does not starve it between refills.
    Stream(second, 4096, ring / 2);
    device->PlaySound(&info, &format, second);
    Stream(second, 4096 + ring / 2, ring / 4);
    EXPECT_TRUE(device->IsPlaying(second)); // across refills
    device->ReleaseSound(second);
}

// A stream told to stop looping plays what it has queued and takes no more.
TEST_F(SndOpenALTest, StreamEndDrainsItsQueue) {
    ASSERT_TRUE(device->Init());
    WAVEFORMATEX format = Format();
    CSndBuffer* sound = device->CreateSound(SND_FLAG_STREAMING, &format, 44100 * 4, nullptr);
    Stream(sound, 0, 44100 * 2);
    SndPlayInfo info = {};
    info.flags = SND_FLAG_STREAMING;
    device->PlaySound(&info, &format, sound);
    device->StopLooping(sound);
    EXPECT_TRUE(device->IsPlaying(sound));
    // The lock and unlock still succeed after StopLooping, but the data is not queued, so the
    // count stays at the one buffer from before.
    Stream(sound, 44100 * 2, 44100 * 2);
    EXPECT_EQ(Sourcei(sound, AL_BUFFERS_QUEUED), 1);
    device->ReleaseSound(sound);
}

TEST_F(SndOpenALTest, AnErrorLosesTheDevice) {
    ASSERT_TRUE(device->Init());
    WAVEFORMATEX format = Format();
    std::vector<uint8_t> data = Data(4096);
    CSndBuffer* sound = device->CreateSound(0, &format, 4096, data.data());
    SndPlayInfo info = {};
    info.flags = SND_FLAG_FREQUENCY;
    // A negative ratio gives a negative pitch, which OpenAL refuses with AL_INVALID_VALUE, 0xa003.
    // The device logs it once and reports itself lost.
    info.frequencyRatio = -1;
    CLogCapture log;
    device->PlaySound(&info, &format, sound);
    EXPECT_TRUE(device->IsDeviceLost());
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:result != AL_NO_ERROR, result = 0xa003"});
    device->ClearDeviceLost();
    device->ReleaseSound(sound);
}

// Init is tried twice: directly, for the two lines it logs, and then through SndInit, where the
// same failure has to end with the null device current and sound off.
TEST_F(SndOpenALTest, UnloadableLibrary) {
    SndOpenALSetLibraryForTest("libopenal-missing.so.1");
    {
        CLogCapture log;
        EXPECT_FALSE(device->Init());
        EXPECT_EQ(log.Lines(), (std::vector<std::u16string>{u"2:OpenAL initialization exception caught",
                                                            u"2:OpenAL: Exception during initialization"}));
    }
    SndSetUseOpenAL(true);
    SndInit(1);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
}

// With no sound device, neither ALSA nor OpenAL Soft writes to standard error: their complaints become one line of
// the log and the device is not opened. A machine with a device has nothing to show here.
static void SndOpenALNoDeviceChild() {
    unsetenv("ALSOFT_DRIVERS"); // OpenAL Soft's own choice of back end
    const std::string errors = BuildFolderFile("SndOpenALNoDevice.err");
    int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Redirects the descriptor itself, as a library may write to it without going through this
    // program's stderr. Exit code 2 marks a failed redirect, 1 a wrong result and 0 success.
    if (file < 0 || dup2(file, 2) < 0) _exit(2);
    close(file);
    CLogCapture log;
    ISndDevice* device = SndGetOpenALDevice();
    if (device->Init()) {
        device->Shutdown();
        _exit(0);
    }
    fflush(stderr);
    std::ifstream said(errors);
    std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    unsigned failures = 0;
    for (const std::u16string& line : log.Lines())
        failures += line.rfind(u"2:OpenAL: failed to open default device", 0) == 0;
    _exit(text.empty() && failures == 1 ? 0 : 1);
}

// EXPECT_EXIT runs the function in a child process, so its redirected output and changed
// environment do not reach the other tests.
TEST(SndOpenALDeathTest, NoDeviceIsOneLineOfTheLog) {
    EXPECT_EXIT(SndOpenALNoDeviceChild(), ::testing::ExitedWithCode(0), "");
}

namespace {

struct EaxCall {
    uint32_t set;
    unsigned source;
    std::vector<uint8_t> record;
};
std::vector<EaxCall> s_eaxCalls;

// Stands in for the driver's entry point. The record is copied because the pointer belongs to the
// caller, and the first 32 bits of the set are enough to tell listener calls from source calls.
ALenum FakeEaxSetDirect(void*, const uint32_t* set, ALuint, ALuint source, void* record, ALuint bytes) {
    s_eaxCalls.push_back({*set, source, std::vector<uint8_t>((uint8_t*)record, (uint8_t*)record + bytes)});
    return AL_NO_ERROR;
}

} // namespace

TEST_F(SndOpenALTest, InjectedEaxGetsTheRecords) {
    s_eaxCalls.clear();
    // Has to come before Init, which looks the entry point up; with it in place the device finds
    // EAX.
    SndOpenALSetProcForTest("EAXSetDirect", (void*)&FakeEaxSetDirect);
    device->SetMaxEaxVersion(2);
    ASSERT_TRUE(device->Init());
    EXPECT_EQ(device->GetEaxVersion(), 3u);
    device->SetMaxEaxVersion(5);
    SndEnvironment environment = {};
    environment.roomEffect = -1000;
    environment.decayTime = 1.49f;
    device->SetEnvironment(&environment);
    ASSERT_EQ(s_eaxCalls.size(), 1u);
    const EaxCall& listener = s_eaxCalls[0];
    EXPECT_EQ(listener.set, 0xC4D79F1Eu);
    ASSERT_EQ(listener.record.size(), 112u);
    EXPECT_EQ(ReadLe32(listener.record.data()), 0u);
    // The environment above is zero apart from two fields, so this value and the ones at 96, 100
    // and 108 are the device's own. The caller's two arrive at 12 and 24.
    EXPECT_EQ(FloatAt(listener.record, 4), 7.5f);
    EXPECT_EQ((int32_t)ReadLe32(listener.record.data() + 12), -1000);
    EXPECT_EQ(FloatAt(listener.record, 24), 1.49f);
    EXPECT_EQ(FloatAt(listener.record, 96), 5000.0f);
    EXPECT_EQ(FloatAt(listener.record, 100), 250.0f);
    EXPECT_EQ(ReadLe32(listener.record.data() + 108), 0x20u);

    // Mono, because OpenAL positions mono buffers and plays stereo ones without placing them.
    WAVEFORMATEX format = Format(1);
    std::vector<uint8_t> data = Data(4096);
    CSndBuffer* positioned = device->CreateSound(SND_FLAG_3D, &format, 4096, data.data());
    CSndBuffer* flat = device->CreateSound(0, &format, 4096, data.data());
    SndPlayInfo info = {};
    device->PlaySound(&info, &format, flat);
    info.flags = SND_FLAG_3D;
    device->PlaySound(&info, &format, positioned);
    SndBufferEnvironment bufferEnvironment = {};
    bufferEnvironment.occlusion = -797;
    device->SetSoundEnvironment(flat, &bufferEnvironment); // listener-relative: nothing
    device->SetSoundEnvironment(positioned, &bufferEnvironment);
    // One listener record and one source record: the flat sound added nothing, though its call
    // came first.
    ASSERT_EQ(s_eaxCalls.size(), 2u);
    const EaxCall& source = s_eaxCalls[1];
    EXPECT_EQ(source.set, 0x1B86B823u);
    EXPECT_EQ(source.source, SndOpenALSourceForTest(positioned));
    ASSERT_EQ(source.record.size(), 72u);
    EXPECT_EQ((int32_t)ReadLe32(source.record.data() + 24), -797);
    EXPECT_EQ(FloatAt(source.record, 32), 1.5f);
    EXPECT_EQ(FloatAt(source.record, 36), 1.0f);
    EXPECT_EQ(FloatAt(source.record, 52), 1.0f);
    EXPECT_EQ(ReadLe32(source.record.data() + 68), 7u);
    device->ReleaseSound(flat);
    device->ReleaseSound(positioned);
}

// The decode thread creates, fills and releases streams while the UI thread plays and releases static buffers.
TEST_F(SndOpenALTest, TwoThreads) {
    ASSERT_TRUE(device->Init());
    WAVEFORMATEX format = Format();
    std::vector<uint8_t> data = Data(4096);
    std::thread decode([&] {
        for (unsigned i = 0; i < 50; ++i) {
            CSndBuffer* ring = device->CreateSound(SND_FLAG_STREAMING, &format, 16384, nullptr);
            Stream(ring, 0, 8192);
            // 12288 + 8192 runs 4096 bytes past the ring's 16384, so each pass also takes the path
            // with two pieces and two buffers.
            Stream(ring, 12288, 8192);
            device->ReleaseSound(ring);
        }
    });
    for (unsigned i = 0; i < 50; ++i) {
        CSndBuffer* sound = device->CreateSound(0, &format, 4096, data.data());
        SndPlayInfo info = {};
        device->PlaySound(&info, &format, sound);
        // The result does not matter: the call reads the device's count while the other thread
        // changes it.
        device->GetHardwareSoundCount();
        device->ReleaseSound(sound);
    }
    // Joined before the check, so an OpenAL error raised on either thread has already marked the
    // device lost.
    decode.join();
    EXPECT_FALSE(device->IsDeviceLost());
}
