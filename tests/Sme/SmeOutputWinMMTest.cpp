/*
 * Drives the WinMM output with device lists chosen by the test and checks the byte and frame
 * counts it reports. Each test puts its devices or null PCM in place before it builds the system,
 * so destruction in reverse order releases the system while they still exist. Playback tests
 * initialise the system and then call the output's descriptor callbacks, while the capture tests
 * call recordStart on a system that was never initialised. A record thread moves the capture
 * position, so those tests poll for it; the playback position is read once.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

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
        // Ten blocks of 1024 frames make a ring of 10240 frames, which at 4 bytes per 16-bit
        // stereo frame is the 40960 bytes the lock test counts on.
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

// The record position once it reads `expected`, or what it reads after two seconds: the record thread moves it.
uint32_t RecordPosition(SmeOutput* output, uint32_t expected) {
    uint32_t position = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        EXPECT_EQ(output->desc.recordGetPosition(&output->state, &position), SME_OK);
        // A value that is already there ends the loop on the first read, without a sleep. On a
        // timeout the last reading is returned, so the caller's comparison shows how far the
        // capture got.
        if (position == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return position;
}

} // namespace

TEST(SmeOutputWinMM, CapsFollowTheFormatsTheDeviceOpens) {
    struct Case {
        bool (*accepts)(const SmeAudioFormat&);
        uint32_t caps;
    };
    // Refusing more than two channels costs exactly one bit: 0xFC without 0x04 is 0xF8.
    const Case cases[] = {{nullptr, 0xFC}, {NoEightChannels, 0xF8}};
    for (const Case& c : cases) {
        SmeAudioTestDevice device = SmeRenderDevice("card", "Speakers (Card)");
        // The device list below is built from a copy of the device, so the predicate has to be set
        // first.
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
    // From 40000 there are 960 bytes left before the end at 40960; the other 3136 of the 4096 come
    // from the ring's start.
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
        // The expected position counts from this stop; otherwise the second case would still carry
        // the frames of the first.
        SmeAudioStop(stream, true);
        SmeAudioPlayForTest(stream, (uint32_t)frames);
        uint64_t position = 0;
        ASSERT_EQ(s.Output()->desc.getPosition(&s.Output()->state, &position), SME_OK);
        // On a ring of 10240 frames, 2^27 + 100 leaves 2148 and 2^30 + 5000 leaves 904. A 32-bit
        // byte count would be back at zero after 2^30 frames and would give 5000 for the second
        // case.
        EXPECT_EQ(position, frames % 10240) << frames;
    }
}

TEST(SmeOutputWinMM, CaptureRunsThroughAHundredBuffersOfFiveMilliseconds) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    WinMMSystem s;
    SmeOutputState* state = &s.Output()->state;
    const SmeOutputDesc& desc = s.Output()->desc;
    int count = 0;
    ASSERT_EQ(desc.recordGetNumDrivers(state, &count), SME_OK);
    ASSERT_EQ(count, 1);
    SmeSound sound;
    sound.format = SME_SOUND_FORMAT_PCM16;
    sound.channels = 1;
    sound.defaultFrequency = 44100;
    // The sound has no length set yet and is refused; setting one is the only change before the
    // same call succeeds.
    EXPECT_EQ(desc.recordStart(state, 0, &sound, true), SME_ERR_INVALID_PARAM);
    sound.length = 44100;
    ASSERT_EQ(desc.recordStart(state, 0, &sound, true), SME_OK);
    // Five milliseconds at 44100 Hz are 220.5 frames, cut to 220, and a hundred such buffers make
    // 22000, whatever the sound's own length of 44100.
    EXPECT_EQ(s.Output()->record.ringLength, 22000u);
    // Fetched straight after recordStart, because the call returns whichever stream was opened
    // last.
    SmeAudioStream* capture = SmeAudioLastOpenedForTest();
    // The position moves a whole 220-frame (440-byte) buffer at a time, once the record thread has handed it back.
    SmeAudioPlayForTest(capture, 219);
    EXPECT_EQ(RecordPosition(s.Output(), 0), 0u);
    SmeAudioPlayForTest(capture, 1);
    EXPECT_EQ(RecordPosition(s.Output(), 220), 220u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    ASSERT_EQ(desc.recordLock(state, 43560, 100000, &first, &second, &firstLength, &secondLength), SME_OK);
    // The oversized request is cut to the ring's 44000 bytes: 440 up to the end, then 43560 from
    // the start.
    EXPECT_EQ(firstLength, 440u);
    EXPECT_EQ(firstLength + secondLength, 44000u);
    // An offset equal to the ring's size is refused here, whereas the playback lock takes it as
    // the start.
    EXPECT_EQ(desc.recordLock(state, 44000, 4, &first, &second, &firstLength, &secondLength), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(desc.recordStop(state), SME_OK);
}

TEST(SmeOutputWinMM, CaptureHoldsTheNewestBufferBackFromTheDevice) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    WinMMSystem s;
    SmeOutputState* state = &s.Output()->state;
    SmeSound sound;
    sound.format = SME_SOUND_FORMAT_PCM16;
    sound.channels = 1;
    sound.defaultFrequency = 44100;
    sound.length = 44100;
    ASSERT_EQ(s.Output()->desc.recordStart(state, 0, &sound, true), SME_OK);
    SmeAudioStream* capture = SmeAudioLastOpenedForTest();
    // A whole ring at once: 99 buffers are queued, so the hundredth buffer's frames are lost.
    std::vector<int16_t> heard(22000);
    // The values 1 to 22000 fit in 16 bits, so each sample tells its own place in the input.
    for (size_t i = 0; i < heard.size(); ++i)
        heard[i] = (int16_t)(i + 1);
    SmeAudioHearForTest(capture, heard.data(), (uint32_t)heard.size());
    // 99 buffers of 220 frames are 21780; frames that found no queued buffer are not counted.
    EXPECT_EQ(SmeAudioPlayed(capture), 21780u);
    EXPECT_EQ(RecordPosition(s.Output(), 21780), 21780u);
    // Handing buffer 0 back queued buffer 99, which the next frames fill.
    std::vector<int16_t> next(220);
    // Negative values keep these samples apart from the first batch.
    for (size_t i = 0; i < next.size(); ++i)
        next[i] = (int16_t) - (int)(i + 1);
    SmeAudioHearForTest(capture, next.data(), (uint32_t)next.size());
    // 21780 + 220 reaches the ring's length of 22000, so the position wraps to 0.
    EXPECT_EQ(RecordPosition(s.Output(), 0), 0u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    ASSERT_EQ(s.Output()->desc.recordLock(state, 0, 44000, &first, &second, &firstLength, &secondLength), SME_OK);
    const int16_t* ring = (const int16_t*)first;
    EXPECT_EQ(ring[0], 1);
    EXPECT_EQ(ring[21779], 21780);
    // Sample 21781 of the first batch would have landed here; its place is taken by the first
    // frame of the second batch.
    EXPECT_EQ(ring[21780], -1);
    EXPECT_EQ(ring[21999], -220);
    EXPECT_EQ(s.Output()->desc.recordStop(state), SME_OK);
}

TEST(SmeOutputWinMM, NoDeviceAndBusyDevice) {
    {
        SmeRenderDevices none({});
        WinMMSystem s;
        // An empty device list fails differently from a device that exists but is in use, which is
        // the second half of this test.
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
    // The elapsed time is measured, not taken as 600 ms, so a late wake-up does no harm. The 0.3 s
    // margin covers what was played before the start was noted and the steps in which the stream
    // advances.
    EXPECT_NEAR((double)played / 44100, seconds, 0.3);
    EXPECT_GT(s.system->mixedSamples, 0u);
}
