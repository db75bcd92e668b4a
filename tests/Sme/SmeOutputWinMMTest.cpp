#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "SmeApi.h"
#include "SmeAudioTest.h"
#include "SmeOutput.h"
#include "SmeRenderDevices.h"
#include "SmeSound.h"
#include "SmeSystem.h"

namespace {

// A WinMM system with the "sndwinmm" buffer (1024 × 10) at 44100 Hz, 16-bit stereo.
struct WinMMSystem {
    WinMMSystem() {
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WINMM), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, 1024, 10), SME_OK);
        system->outputRate = 44100;
    }
    ~WinMMSystem() { EXPECT_EQ(SmeSystemRelease(system), SME_OK); }
    SmeOutput* Output() const { return system->output; }
    SmeSystem* system = nullptr;
};

bool NoEightChannels(const SmeAudioFormat& format) {
    return format.channels <= 2;
}

} // namespace

TEST(SmeOutputWinMM, CapsFollowTheFormatsTheDeviceOpens) {
    struct Case {
        bool (*accepts)(const SmeAudioFormat&);
        uint32_t caps;
    };
    const Case cases[] = {{nullptr, 0xFC}, {NoEightChannels, 0xF8}};
    for (const Case& c : cases) {
        SmeAudioTestDevice device = SmeRenderDevice("card", "Speakers (Card)");
        device.accepts = c.accepts;
        SmeRenderDevices devices({device});
        WinMMSystem s;
        uint32_t caps = 0;
        int minRate = 0, maxRate = 0, mode = 0;
        ASSERT_EQ(SmeSystemGetDriverCaps(s.system, 0, &caps, &minRate, &maxRate, &mode), SME_OK);
        EXPECT_EQ(caps, c.caps);
    }
}

TEST(SmeOutputWinMM, RingHoldsTheWholeDspBuffer) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    WinMMSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    const SmeOutputDesc& desc = s.Output()->desc;
    void *first = nullptr, *second = nullptr, *start = nullptr, *unused = nullptr;
    uint32_t firstLength = 0, secondLength = 0, length = 0, unusedLength = 0;
    ASSERT_EQ(desc.lock(&s.Output()->state, 0, 4096, &start, &unused, &length, &unusedLength), SME_OK);
    // 40960 bytes: a lock there is the start again, and one across the end is split at it.
    ASSERT_EQ(desc.lock(&s.Output()->state, 40960, 4096, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(first, start);
    ASSERT_EQ(desc.lock(&s.Output()->state, 40000, 4096, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(firstLength, 960u);
    EXPECT_EQ(second, start);
    EXPECT_EQ(secondLength, 4096u - 960u);
}

TEST(SmeOutputWinMM, PositionStaysOnTheRingPastFourGigabytes) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    SmeRenderManualTimers timers;
    WinMMSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    void* handle = nullptr;
    ASSERT_EQ(s.Output()->desc.getHandle(&s.Output()->state, &handle), SME_OK);
    SmeAudioStream* stream = (SmeAudioStream*)handle;
    // 2^29 and 2^32 bytes are 2^27 and 2^30 frames of 16-bit stereo; neither is a whole number of rings.
    for (uint64_t frames : {(1ull << 27) + 100, (1ull << 30) + 5000}) {
        SmeAudioStop(stream, true);
        SmeAudioPlayForTest(stream, (uint32_t)frames);
        uint64_t position = 0;
        ASSERT_EQ(s.Output()->desc.getPosition(&s.Output()->state, &position), SME_OK);
        EXPECT_EQ(position, frames % 10240) << frames;
    }
}

TEST(SmeOutputWinMM, CaptureRunsThroughAHundredBuffersOfFiveMilliseconds) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    WinMMSystem s;
    int count = 0;
    ASSERT_EQ(s.Output()->desc.recordGetNumDrivers(&s.Output()->state, &count), SME_OK);
    ASSERT_EQ(count, 1);
    SmeSound sound;
    sound.format = SME_SOUND_FORMAT_PCM16;
    sound.channels = 1;
    sound.defaultFrequency = 44100;
    EXPECT_EQ(s.Output()->desc.recordStart(&s.Output()->state, 0, &sound, true), SME_ERR_INVALID_PARAM);
    sound.length = 44100;
    ASSERT_EQ(s.Output()->desc.recordStart(&s.Output()->state, 0, &sound, true), SME_OK);
    EXPECT_EQ(s.Output()->record.ringLength, 22000u);
    SmeAudioStream* capture = SmeAudioLastOpenedForTest();
    // The position moves a whole 220-frame (440-byte) buffer at a time.
    uint32_t position = 1;
    SmeAudioPlayForTest(capture, 219);
    ASSERT_EQ(s.Output()->desc.recordGetPosition(&s.Output()->state, &position), SME_OK);
    EXPECT_EQ(position, 0u);
    SmeAudioPlayForTest(capture, 1);
    ASSERT_EQ(s.Output()->desc.recordGetPosition(&s.Output()->state, &position), SME_OK);
    EXPECT_EQ(position, 220u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    ASSERT_EQ(
        s.Output()->desc.recordLock(&s.Output()->state, 43560, 100000, &first, &second, &firstLength, &secondLength),
        SME_OK);
    EXPECT_EQ(firstLength, 440u);
    EXPECT_EQ(firstLength + secondLength, 44000u);
    EXPECT_EQ(s.Output()->desc.recordLock(&s.Output()->state, 44000, 4, &first, &second, &firstLength, &secondLength),
              SME_ERR_INVALID_PARAM);
    EXPECT_EQ(s.Output()->desc.recordStop(&s.Output()->state), SME_OK);
}

TEST(SmeOutputWinMM, NoDeviceAndBusyDevice) {
    {
        SmeRenderDevices none({});
        WinMMSystem s;
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    SmeAudioTestDevice busy = SmeRenderDevice("card", "Speakers (Card)");
    busy.busy = true;
    SmeRenderDevices devices({busy});
    WinMMSystem s;
    EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_ALLOCATED);
}

TEST(SmeOutputWinMM, NullPcmPlaysTheRingInRealTime) {
    SmeRenderNullPcm null;
    WinMMSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    void* handle = nullptr;
    ASSERT_EQ(s.Output()->desc.getHandle(&s.Output()->state, &handle), SME_OK);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const uint64_t played = SmeAudioPlayed((SmeAudioStream*)handle);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR((double)played / 44100, seconds, 0.3);
    EXPECT_GT(s.system->mixedSamples, 0u);
}
