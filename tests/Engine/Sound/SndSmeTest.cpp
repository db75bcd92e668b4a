#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Sound/SndFixture.h"
#include "Engine/Sound/SndPlayFixture.h"
#include "SmeApi.h"
#include "SmeRenderDevices.h"
#include "SmeSystem.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

// The engine device on the engine itself: its default output over ALSA's "null" PCM, or the wave writer where a
// test listens to what was played.
class SndSmeTest : public SndTest {
protected:
    void TearDown() override {
        SndTest::TearDown();
        SndSmeSetOutputForTest(0, nullptr);
        SndSmeSetPlayResultForTest(0);
    }

    // The device alone, as the sound system would open it.
    static ISndDevice* Open() {
        ISnd::s_snd.window = 1;
        ISndDevice* device = SndGetSmeDevice();
        EXPECT_TRUE(device->Init());
        return device;
    }

    static WAVEFORMATEX Format(uint16_t channels = 2, uint32_t rate = 44100) {
        WAVEFORMATEX format = {1, channels, rate, rate * channels * 2u, (uint16_t)(channels * 2), 16, 0};
        return format;
    }

    // Whether the engine channel at index 0 (the first free one, which a lone play takes) plays.
    static bool FirstChannelPlays() {
        uint32_t channel = 0;
        bool playing = false;
        SmeSystemGetChannel(SndSmeSystemForTest(), 0, &channel);
        SmeChannelIsPlaying(channel, &playing);
        return playing;
    }

    SmeRenderNullPcm nullPcm;
};

TEST_F(SndSmeTest, StartsAsTheSoundSystemsDevice) {
    CLogCapture log;
    SndSetWindow(1);
    SndSetDevice(SND_DEVICE_SME);
    SndInit(1);
    ASSERT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), SndGetSmeDevice());
    EXPECT_EQ(SndGetDevice()->Get2dChannelCount(), 0u); // software mixing only
    SndShutdown();
    EXPECT_EQ(SndSmeSystemForTest(), nullptr);
    SndInit(1);
    EXPECT_FALSE(SndIsOff());
    // The description goes to the crash report once per process.
    EXPECT_EQ(SndSmeInfoReportsForTest(), 1u);
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{}); // no "Sound failed to init"
}

TEST_F(SndSmeTest, InitFollowsTheKeys) {
    struct Case {
        uint32_t key;
        unsigned quality;
        int output;
        uint32_t blocks;
    };
    const Case kCases[] = {
        {0, 0, 0, 8},
        {0, 2, 0, 6},
        {0, 4, 0, 4},
        {SND_KEY_SNDFASTBUF, 0, 0, 4},
        {SND_KEY_SNDWINMM, 2, 7, 10},
        {SND_KEY_SNDASIO, 2, 10, 6},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        ISnd::ResetForTest();
        if (c.key) SndSetParam(c.key, 1);
        SndSetQuality((int)c.quality);
        ISnd::s_snd.window = 1;
        ISndDevice* device = SndGetSmeDevice();
        device->Init(); // ASIO finds no driver here, and fails after choosing its output
        SmeSystem* system = SndSmeSystemForTest();
        ASSERT_NE(system, nullptr);
        if (c.output) {
            EXPECT_EQ(system->outputType, c.output);
        }
        EXPECT_EQ(system->blockLength, 1024u);
        EXPECT_EQ(system->bufferLength, 1024u * c.blocks);
        device->Shutdown();
    }
}

TEST_F(SndSmeTest, OptimizeStereoSetsTheEngineButNotTheClass) {
    ISndDevice* device = SndGetSmeDevice();
    device->SetOptimizeStereo(true);
    Open();
    EXPECT_EQ(SndSmeSystemForTest()->speakerMode, 2);
    int mode = 0;
    SmeSystemGetDriverCaps(SndSmeSystemForTest(), 0, nullptr, nullptr, nullptr, &mode);
    const unsigned kClasses[] = {0, 0, 0, 0, SND_SPEAKER_SURROUND, SND_SPEAKER_5_1, SND_SPEAKER_7_1};
    unsigned expected = mode >= 0 && mode <= 6 ? kClasses[mode] : 0u;
    EXPECT_EQ(device->GetSpeakerMode(), expected);
    EXPECT_STRNE(device->GetDeviceName(), ""); // the matched driver's name, or the default
    EXPECT_STREQ(device->GetVendorName(), "Unknown Vendor");
    device->Shutdown();
    device->SetOptimizeStereo(false);
}

TEST_F(SndSmeTest, NoWindowFails) {
    CLogCapture log;
    ISnd::s_snd.window = 0;
    EXPECT_FALSE(SndGetSmeDevice()->Init());
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>{u"2:Unable to initialize Sme."});
    EXPECT_EQ(SndSmeSystemForTest(), nullptr);
}

TEST_F(SndSmeTest, DuplicatesShareTheEngineSound) {
    ISndDevice* device = Open();
    WAVEFORMATEX format = Format();
    CSndBuffer* first = device->CreateSound(SND_FLAG_LOOPING, &format, 44100 * 4, nullptr);
    ASSERT_NE(first, nullptr);
    CSndBuffer* second = device->DuplicateSound(first);
    SndPlayInfo info = {};
    info.flags = SND_FLAG_LOOPING;
    device->PlaySound(&info, &format, first);
    EXPECT_TRUE(device->IsPlaying(first));
    EXPECT_FALSE(device->IsPlaying(second)); // never played: no channel
    device->ReleaseSound(second);
    EXPECT_TRUE(device->IsPlaying(first));
    void* ptr1 = nullptr;
    unsigned bytes1 = 0;
    EXPECT_TRUE(device->LockSound(first, 0, 64, &ptr1, &bytes1, nullptr, nullptr));
    device->UnlockSound(first, ptr1, bytes1, nullptr, 0, 0);
    EXPECT_TRUE(FirstChannelPlays());
    device->ReleaseSound(first); // the last holder: the sound goes and its channel stops
    EXPECT_FALSE(FirstChannelPlays());
    device->Shutdown();
}

// A refused play (no free channel) leaves a silent buffer that answers "not playing" and ignores its setters.
TEST_F(SndSmeTest, RefusedPlayLeavesNoChannel) {
    ISndDevice* device = Open();
    WAVEFORMATEX format = Format();
    CSndBuffer* sound = device->CreateSound(SND_FLAG_3D, &format, 4096, nullptr);
    SndSmeSetPlayResultForTest(10);
    SndPlayInfo info = {};
    info.flags = SND_FLAG_3D;
    device->PlaySound(&info, &format, sound);
    EXPECT_FALSE(device->IsPlaying(sound));
    unsigned position = 7;
    EXPECT_FALSE(device->GetPlayPosition(sound, &position));
    const float at[3] = {1, 2, 3};
    device->SetVolume(sound, -500);
    device->SetPan(sound, 0.5f);
    device->SetFrequency(sound, 22050);
    device->SetPosition(sound, at);
    device->StopLooping(sound);
    EXPECT_FALSE(FirstChannelPlays());
    device->ReleaseSound(sound);
    device->Shutdown();
}

TEST(SndSmeDeathTest, SilenceHasItsLimit) {
    WAVEFORMATEX format = {1, 2, 44100, 176400, 4, 16, 0};
    EXPECT_DEATH(SndGetSmeDevice()->CreateSound(0, &format, 1411201, nullptr), "arrsize\\(buffer\\) >= bytes");
}

// The wave file written holds one second of sound (± one output block) at 440 Hz.
static void ExpectOneSecondOf440Hz(const std::string& path) {
    SF_INFO fileInfo = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &fileInfo);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples((size_t)(fileInfo.frames * fileInfo.channels));
    sf_readf_float(file, samples.data(), fileInfo.frames);
    sf_close(file);
    int channels = fileInfo.channels;
    auto at = [&](long frame) { return samples[(size_t)(frame * channels)]; };
    long first = -1, last = -1, crossings = 0;
    for (long frame = 0; frame < (long)fileInfo.frames; ++frame) {
        if (fabsf(at(frame)) > 0.01f) {
            if (first < 0) first = frame;
            last = frame;
        }
    }
    ASSERT_GE(first, 0);
    // Only within the sound: a decoded tail may hover around zero.
    for (long frame = first + 1; frame <= last; ++frame)
        if ((at(frame - 1) < 0) != (at(frame) < 0)) ++crossings;
    double seconds = (double)(last - first + 1) / fileInfo.samplerate;
    EXPECT_NEAR(seconds, 1.0, 1024.0 / fileInfo.samplerate);
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 2.0);
}

// A second of 440 Hz comes out of the engine as a second of 440 Hz; a buffer without data adds nothing.
TEST_F(SndSmeTest, PlayedBufferReachesTheOutput) {
    CTempDir folder;
    std::string path = folder.File("out.wav");
    SndSmeSetOutputForTest(5, (void*)path.c_str()); // the wave writer, one block per update
    ISndDevice* device = Open();
    device->Set3dParameters(1.0f, 0.15f, 15.0f, 600.0f);
    WAVEFORMATEX format = Format(1);
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = (int16_t)(12000 * sin(2 * M_PI * 440 * (double)i / 44100));
    CSndBuffer* sound = device->CreateSound(0, &format, (unsigned)tone.size() * 2, tone.data());
    CSndBuffer* silent = device->CreateSound(SND_FLAG_LOOPING, &format, 88200, nullptr);
    ASSERT_TRUE(sound && silent);
    SndPlayInfo info = {};
    device->PlaySound(&info, &format, silent);
    device->PlaySound(&info, &format, sound);
    const int blocks = 48000 * 3 / 2 / 1024; // 1.5 s of output
    for (int i = 0; i < blocks; ++i)
        device->Update();
    EXPECT_FALSE(device->IsPlaying(sound));
    EXPECT_TRUE(device->IsPlaying(silent));
    device->ReleaseSound(sound);
    device->ReleaseSound(silent);
    device->Shutdown();
    ExpectOneSecondOf440Hz(path);
}

// The decode thread streams into one buffer while the UI thread plays and releases others.
TEST_F(SndSmeTest, TwoThreads) {
    ISndDevice* device = Open();
    WAVEFORMATEX format = Format();
    std::thread decode([&] {
        // A decoder writes only what the mixer has played: a 4-s ring refilled just behind the play position stays
        // clear of the mixer's read-ahead, as a streaming decoder's writes do.
        const unsigned ringBytes = format.avgBytesPerSec * 4;
        CSndBuffer* ring = device->CreateSound(SND_FLAG_STREAMING, &format, ringBytes, nullptr);
        SndPlayInfo info = {};
        info.flags = SND_FLAG_STREAMING;
        device->PlaySound(&info, &format, ring);
        for (unsigned i = 0; i < 200; ++i) {
            void *ptr1 = nullptr, *ptr2 = nullptr;
            unsigned bytes1 = 0, bytes2 = 0, position = 0;
            device->GetPlayPosition(ring, &position);
            unsigned behind = (position + ringBytes - 12288) % ringBytes;
            if (device->LockSound(ring, behind, 4096, &ptr1, &bytes1, &ptr2, &bytes2))
                device->UnlockSound(ring, ptr1, bytes1, ptr2, bytes2, bytes1 + bytes2);
            device->SetVolume(ring, -100);
        }
        device->StopLooping(ring);
        device->ReleaseSound(ring);
    });
    for (unsigned i = 0; i < 200; ++i) {
        CSndBuffer* sound = device->CreateSound(SND_FLAG_3D, &format, 4096, nullptr);
        CSndBuffer* copy = device->DuplicateSound(sound);
        SndPlayInfo info = {};
        info.flags = SND_FLAG_3D | SND_FLAG_PAN;
        device->PlaySound(&info, &format, copy);
        device->IsPlaying(copy);
        device->ReleaseSound(sound);
        device->ReleaseSound(copy);
        device->Update();
    }
    decode.join();
    device->Shutdown();
}

// By name through the sound system: the cache decodes an MP3 tone and the engine plays it to the wave writer.
class SndSmePlayTest : public SndPlayTest {
protected:
    void TearDown() override {
        SndPlayTest::TearDown();
        SndSmeSetOutputForTest(0, nullptr);
    }

    SmeRenderNullPcm nullPcm;
};

TEST_F(SndSmePlayTest, PlayedToneReachesTheOutput) {
    Mp3EncodeSpec spec;
    spec.mode = Mp3Mode::Mono;
    spec.kbps = 64;
    spec.seconds = 1;
    spec.signal = Mp3Signal::Sine;
    Write("tone.mp3", Mp3FixtureEncode(spec));
    std::string path = m_dir.File("out.wav");
    SndSmeSetOutputForTest(5, (void*)path.c_str());
    SndSetWindow(1);
    SndSetDevice(SND_DEVICE_SME);
    SndInit(1);
    ASSERT_EQ(SndGetDevice(), SndGetSmeDevice());
    ASSERT_NE(Play("tone.mp3"), nullptr);
    for (int i = 0; i < 48000 * 3 / 2 / 1024; ++i) // 1.5 s of output
        Frame(21);
    SndShutdown();
    ExpectOneSecondOf440Hz(path);
}
