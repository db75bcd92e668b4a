#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeOutput.h"
#include "SmeOutputOpenAL.h"
#include "SmeRenderDevices.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace {

// An OpenAL system on OpenAL Soft's null back end, released with the scope.
struct OpenALSystem {
    OpenALSystem() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_OPENAL), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
    }
    ~OpenALSystem() { EXPECT_EQ(SmeSystemRelease(system), SME_OK); }
    SmeOutput* Output() const { return system->output; }
    SmeSystem* system = nullptr;
};

} // namespace

TEST(SmeOutputOpenAL, StereoWithoutEaxMakesSixVoicesAndTwoMixSources) {
    SmeRenderManualTimers timers;
    OpenALSystem s;
    int drivers = 0;
    ASSERT_EQ(SmeSystemGetNumDrivers(s.system, &drivers), SME_OK);
    ASSERT_GE(drivers, 1);
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    EXPECT_EQ(SmeOpenALSourceCount(s.Output()), 8);
    EXPECT_EQ(SmeOpenALVoiceCount(s.Output()), 6);
    EXPECT_EQ(s.system->outputRate, 44100);
    EXPECT_EQ(s.system->format, 2);
}

TEST(SmeOutputOpenAL, ADeviceGrantingOneSourceFailsInit) {
    // OpenAL Soft reads its configuration once per process, so the one-source device lives in a child.
    char path[] = "/tmp/sme-openal-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char config[] = "[general]\nsources = 1\n";
    ASSERT_EQ(write(fd, config, sizeof config - 1), (ssize_t)(sizeof config - 1));
    close(fd);
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", path, 1);
            OpenALSystem s;
            const SmeResult result = SmeSystemInit(s.system, 0, 0, nullptr);
            unlink(path);
            _exit(result == SME_ERR_OUTPUT_INIT && SmeOpenALSourceCount(s.Output()) == 0 ? 60 : 1);
        },
        ::testing::ExitedWithCode(60), "");
    unlink(path);
}

TEST(SmeOutputOpenAL, AStarvedMixSourceRestartsAtTheNextPositionRead) {
    SmeRenderManualTimers timers; // nothing refills the mix source
    OpenALSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    const SmeOutputDesc& desc = s.Output()->desc;
    uint64_t position = 0;
    // The four queued blocks (93 ms) play out; the source has starved and reads as position 0 when restarted.
    usleep(300000);
    ASSERT_EQ(desc.getPosition(&s.Output()->state, &position), SME_OK);
    EXPECT_EQ(position, 0u);
    // Restarted, it plays its blocks again, so the position moves on from 0.
    EXPECT_TRUE(WaitUntil([&] {
        desc.getPosition(&s.Output()->state, &position);
        return position > 0;
    }));
}

TEST(SmeOutputOpenAL, TheTimerKeepsTheMixSourceFed) {
    OpenALSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    EXPECT_TRUE(WaitUntil([&] { return s.system->mixedSamples >= 44100 / 4; }));
    EXPECT_EQ(s.system->mixedSamples % 1024, 0u);
}

TEST(SmeOutputOpenAL, WithoutTheLibraryInitAnswersTheNoDeviceCode) {
    SmeOpenALSetLibraryForTest("libopenal-missing.so.1");
    {
        OpenALSystem s;
        int drivers = -1;
        EXPECT_EQ(SmeSystemGetNumDrivers(s.system, &drivers), SME_ERR_OUTPUT_INIT);
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    SmeOpenALSetLibraryForTest(nullptr);
}

namespace {

// 1050 Hz at 44100 Hz: 42 samples a period, so a window of 4200 frames holds 100 whole periods.
constexpr int SINE_RATE = 44100;
constexpr int SINE_HZ = 1050;
constexpr int WINDOW = 4200;

constexpr uint32_t SOFTWARE_SINE = 0x1849; // raw data from memory, 2-D, played once, software-mixed
constexpr uint32_t HARDWARE_SINE = 0x1829; // the same on the output's own voices

// Plays one second of the sine, centred, through `system` (initialised) for `updates` updates of `ms` each.
void PlaySine(SmeSystem* system, int updates, int ms, uint32_t mode = SOFTWARE_SINE) {
    std::vector<int16_t> sine(SINE_RATE);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = (int16_t)std::lround(16000 * std::sin(2 * M_PI * SINE_HZ * (double)i / SINE_RATE));
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)(sine.size() * 2);
    info.channels = 1;
    info.defaultFrequency = SINE_RATE;
    info.format = SME_SOUND_FORMAT_PCM16;
    SmeSound* sound = nullptr;
    if (SmeSystemCreateSound(system, sine.data(), mode, &info, &sound) != SME_OK) _exit(2);
    uint32_t channel = 0;
    if (SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, false, &channel) != SME_OK) _exit(3);
    for (int i = 0; i < updates; ++i) {
        SmeSystemUpdate(system);
        if (ms) usleep((useconds_t)ms * 1000);
    }
    SmeSoundRelease(sound);
}

// Per channel: the root-mean-square level over the window from the sine's start plus 4096 frames, and the share
// of the window's energy that lies in the sine's bin.
struct Measured {
    double rms[2];
    double share[2];
};

Measured Measure(const char* path) {
    Measured measured = {};
    SF_INFO info = {};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file) return measured;
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, SINE_RATE);
    std::vector<float> frames((size_t)info.frames * 2);
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    size_t start = 0;
    while (start < (size_t)info.frames && std::fabs(frames[2 * start]) < 1e-4f)
        ++start;
    const size_t from = start + 4096;
    EXPECT_LT(from + WINDOW, (size_t)info.frames);
    if (from + WINDOW >= (size_t)info.frames) return measured;
    for (int c = 0; c < 2; ++c) {
        double total = 0;
        std::complex<double> bin = 0;
        for (int i = 0; i < WINDOW; ++i) {
            const double x = frames[2 * (from + i) + c];
            total += x * x;
            bin += x * std::polar(1.0, -2 * M_PI * 100 * i / WINDOW);
        }
        measured.rms[c] = std::sqrt(total / WINDOW);
        measured.share[c] = total > 0 ? 2 * std::norm(bin) / WINDOW / total : 0;
    }
    return measured;
}

// Renders the sine through OpenAL Soft's wave back end, played with `mode`, and compares it with the engine's own
// mix of the software-mixed sine.
void CompareWaveBackEndWithEngine(uint32_t mode) {
    // The engine's own mix of the scene, through its wave writer.
    char engineWav[] = "/tmp/sme-engine-XXXXXX";
    close(mkstemp(engineWav));
    {
        SmeSystem* system = nullptr;
        ASSERT_EQ(SmeSystemCreate(&system), SME_OK);
        ASSERT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WAVWRITER_NRT), SME_OK);
        system->outputRate = SINE_RATE;
        ASSERT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
        ASSERT_EQ(SmeSystemInit(system, 8, 0, engineWav), SME_OK);
        PlaySine(system, 60, 0);
        ASSERT_EQ(SmeSystemRelease(system), SME_OK);
    }
    // The same scene through OpenAL Soft's wave back end, in a process of its own (it reads its configuration
    // once).
    // The child may be a fresh run of the program, so the file's name travels in the environment.
    std::string openalWav;
    if (const char* named = getenv("SME_OPENAL_WAVE_FILE")) {
        openalWav = named;
    } else {
        char made[] = "/tmp/sme-openal-wav-XXXXXX";
        close(mkstemp(made));
        openalWav = made;
        setenv("SME_OPENAL_WAVE_FILE", made, 1);
    }
    char config[] = "/tmp/sme-openal-conf-XXXXXX";
    const int fd = mkstemp(config);
    ASSERT_GE(fd, 0);
    const std::string text = std::string("[general]\nfrequency = 44100\nchannels = stereo\nsample-type = float32\n") +
                             "[wave]\nfile = " + openalWav + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    EXPECT_EXIT(
        {
            setenv("ALSOFT_CONF", config, 1);
            setenv("ALSOFT_DRIVERS", "wave", 1);
            SmeSystem* system = nullptr;
            SmeSystemCreate(&system);
            SmeSystemSetOutput(system, SME_OUTPUT_OPENAL);
            // Ten blocks (232 ms) ride out the stalls of a loaded machine, which would leave gaps in the file.
            SmeSystemSetDspBufferSize(system, 1024, 10);
            if (SmeSystemInit(system, 8, 0, nullptr) != SME_OK) {
                unlink(config);
                _exit(1);
            }
            PlaySine(system, 150, 10, mode);
            SmeSystemRelease(system);
            unlink(config);
            unlink(engineWav);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const Measured engine = Measure(engineWav);
    unsetenv("SME_OPENAL_WAVE_FILE");
    const Measured openal = Measure(openalWav.c_str());
    unlink(engineWav);
    unlink(openalWav.c_str());
    unlink(config);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(engine.share[c], 0.999);
        // The sine comes through whole and at the engine's level: within 1.5 dB.
        EXPECT_GT(openal.share[c], 0.99);
        EXPECT_NEAR(20 * std::log10(openal.rms[c] / engine.rms[c]), 0.0, 1.5)
            << openal.rms[c] << " against " << engine.rms[c];
    }
}

} // namespace

TEST(SmeOutputOpenAL, WaveBackEndRendersTheEnginesMix) {
    CompareWaveBackEndWithEngine(SOFTWARE_SINE);
}

// A hardware sound plays on an OpenAL voice whose source OpenAL Soft pans to the front centre.
TEST(SmeOutputOpenAL, WaveBackEndRendersAVoiceLikeTheEnginesMix) {
    CompareWaveBackEndWithEngine(HARDWARE_SINE);
}
