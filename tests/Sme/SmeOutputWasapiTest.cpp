/*
 * Runs the WASAPI output against simulated endpoints and against ALSA's null PCM, for playback and
 * for capture. With manual timers nothing moves by itself: a test plays or hears a number of
 * frames, ticks the timer and then compares padding, mixed samples and cursors. The default ring
 * is four blocks of 1024 frames, from which most of the playback numbers follow. Devices and
 * timers are set up before the system and, as locals declared earlier, outlive it. The null PCM
 * tests use the real timer and so check progress against the clock.
 */
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeApi.h"
#include "SmeAudioTest.h"
#include "SmeOsTest.h"
#include "SmeOutput.h"
#include "SmeOutputWasapi.h"
#include "SmeRenderDevices.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

namespace {

// A WASAPI system made through the entry points, released with the scope.
struct WasapiSystem {
    // Output type and ring size are chosen here, but SmeSystemInit is left to the test, because
    // driver queries and recording are also tried on a system that was not initialised.
    explicit WasapiSystem(uint32_t blockLength = 1024, int blocks = 4) {
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WASAPI), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, blockLength, blocks), SME_OK);
    }
    ~WasapiSystem() { EXPECT_EQ(SmeSystemRelease(system), SME_OK); }
    // The output's opaque handle is its audio stream, hence the cast. The stream stays with the
    // output; the tests only borrow it.
    SmeAudioStream* Stream() const {
        void* handle = nullptr;
        EXPECT_EQ(system->output->desc.getHandle(&system->output->state, &handle), SME_OK);
        return (SmeAudioStream*)handle;
    }
    // Runs one timer pass on the test's own thread, so its effects can be checked as soon as it
    // returns.
    void Tick() const { SmeTimerOutputTick(SmeWasapiTimer(system->output)); }
    SmeSystem* system = nullptr;
};

bool Only44100(const SmeAudioFormat& format) {
    return format.rate == 44100;
}

} // namespace

TEST(SmeOutputWasapi, DriversAreTheDefaultAndEndpointsOfAnotherName) {
    struct Case {
        std::vector<SmeAudioTestDevice> devices;
        int drivers;
    };
    // Two endpoints with the same friendly name count as one driver, while a headset with a name
    // of its own makes a second. Without endpoints the count is 0.
    const Case cases[] = {
        {{SmeRenderDevice("card", "Speakers (Card)"), SmeRenderDevice("card-alias", "Speakers (Card)")}, 1},
        {{SmeRenderDevice("card", "Speakers (Card)"), SmeRenderDevice("usb", "Headset (USB)")}, 2},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drivers);
        SmeRenderDevices devices(c.devices);
        WasapiSystem s;
        // Starts at -1 so that an expected 0 has to be written by the call.
        int count = -1;
        ASSERT_EQ(SmeSystemGetNumDrivers(s.system, &count), SME_OK);
        EXPECT_EQ(count, c.drivers);
        if (!count) continue;
        char name[64];
        SmeGuid guid = {};
        ASSERT_EQ(SmeSystemGetDriverName(s.system, 0, name, sizeof name, &guid), SME_OK);
        EXPECT_STREQ(name, "Speakers (Card)");
        EXPECT_EQ(SmeSystemGetDriverName(s.system, count, name, sizeof name, &guid), SME_ERR_INVALID_PARAM);
    }
}

TEST(SmeOutputWasapi, EndpointIdsCarryAStableGuidFromTheDeviceName) {
    char id[64], again[64], other[64];
    SmeWasapiEndpointId("sysdefault:CARD=PCH", id, sizeof id);
    SmeWasapiEndpointId("sysdefault:CARD=PCH", again, sizeof again);
    SmeWasapiEndpointId("hdmi:CARD=PCH,DEV=0", other, sizeof other);
    EXPECT_STREQ(id, again);
    EXPECT_STRNE(id, other);
    // 18 characters of prefix, 36 of GUID with its hyphens and one closing brace make 55.
    ASSERT_EQ(std::strlen(id), 55u);
    EXPECT_EQ(std::string(id, 18), "{0.0.0.00000000}.{");
    SmeGuid guid = {};
    SmeWasapiEndpointGuid(id, &guid);
    // 36 characters and the terminator fit. Printing the parsed fields back and comparing them
    // with the text inside the id shows that none was swapped or cut.
    char printed[40];
    snprintf(printed, sizeof printed, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1, guid.data2,
             guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
             guid.data4[6], guid.data4[7]);
    EXPECT_EQ(std::string(id + 18, 36), printed);
}

TEST(SmeOutputWasapi, RefusedRateFallsBackToTheMixRate) {
    SmeAudioTestDevice device = SmeRenderDevice("card", "Speakers (Card)", 44100);
    // The device opens at 44100 Hz only, which is also the mix rate it reports.
    device.accepts = Only44100;
    SmeRenderDevices devices({device});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    // The system has to take over the rate that was opened; mixing at another one would play at
    // the wrong speed and pitch.
    EXPECT_EQ(s.system->outputRate, 44100);
    EXPECT_EQ(SmeAudioFormatForTest(s.Stream()).rate, 44100);
}

TEST(SmeOutputWasapi, BufferDurationCoversTheDspRing) {
    // In units of 100 ns, rounded down: 4096 frames at 48000 Hz last 85.3333 ms, giving 853333.
    // Ten blocks at 44100 Hz last 232.19954 ms, giving 2321995.
    EXPECT_EQ(SmeWasapiBufferDuration(1024, 4, 48000), 853333);
    EXPECT_EQ(SmeWasapiBufferDuration(1024, 10, 44100), 2321995);
}

TEST(SmeOutputWasapi, TickWritesOnlyWholeBlocksThatFit) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    SmeAudioStream* stream = s.Stream();
    EXPECT_EQ(SmeAudioPadding(stream), 4096u); // a buffer of silence ahead
    // 4096 frames are queued in a ring of 4096, so there is no room and the tick mixes nothing.
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 0u);

    // One block played: the play block moved on, but a block would only just fit.
    SmeAudioPlayForTest(stream, 1024);
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 0u);
    EXPECT_EQ(SmeAudioPadding(stream), 3072u);
    // Exactly 1024 free frames were not enough. With one more, 1025 are free, the block is written
    // and the padding becomes 3071 + 1024 = 4095, so the buffer is not filled to the brim again.
    SmeAudioPlayForTest(stream, 1);
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 1024u);
    EXPECT_EQ(SmeAudioPadding(stream), 3071u + 1024u);
}

TEST(SmeOutputWasapi, AfterAnUnderrunFillingResumesOneBlockAfterThePlayBlock) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Speakers (Card)")});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    SmeAudioStream* stream = s.Stream();
    // The device ran dry: 5600 frames played, which is block 1 of the DSP ring.
    SmeAudioPlayForTest(stream, 5600);
    // More frames were played than the 4096 queued; the padding stops at 0 instead of wrapping
    // below it.
    EXPECT_EQ(SmeAudioPadding(stream), 0u);
    uint64_t position = 0;
    ASSERT_EQ(s.system->output->desc.getPosition(&s.system->output->state, &position), SME_OK);
    EXPECT_EQ(position, 5600u % 4096u);
    // 5600 modulo 4096 is 1504, which lies in block 1 (frames 1024 to 2047), so writing goes on at
    // block 2.
    EXPECT_EQ(SmeWasapiTimer(s.system->output)->writeCursor, 2u);
    // Blocks 2, 3 and 0 are filled; block 1 is the one playing.
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 3072u);
    EXPECT_EQ(SmeAudioPadding(stream), 3072u);
    // Three blocks on from 2 in a ring of four is block 1: filling stops at the block being
    // played.
    EXPECT_EQ(SmeWasapiTimer(s.system->output)->writeCursor, 1u);
}

TEST(SmeOutputWasapi, NoDeviceTakesTheNoDevicePath) {
    // One clock runs over all three cases, so a hang in any of them breaks the bound at the end.
    const auto start = std::chrono::steady_clock::now();
    {
        SmeRenderDevices none({});
        WasapiSystem s;
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    {
        // ALSA with a default PCM that does not exist.
        SmeAudioSetDefaultPcmForTest("no-such-pcm");
        WasapiSystem s;
        int count = -1;
        EXPECT_EQ(SmeSystemGetNumDrivers(s.system, &count), SME_OK);
        // The default PCM is a setting outside the system object, so it is put back here for the
        // tests that follow.
        SmeAudioSetDefaultPcmForTest(nullptr);
    }
    {
        SmeAudioTestDevice busy = SmeRenderDevice("card", "Speakers (Card)");
        busy.busy = true;
        SmeRenderDevices devices({busy});
        WasapiSystem s;
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    // The bound catches an open that blocks on the missing or busy device, not a slow one: a starved sanitizer
    // build took 7 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(SmeOutputWasapi, NullPcmKeepsASteadyPosition) {
    // The real road: ALSA's null PCM fed by the stream's thread, refilled by the real timer.
    SmeRenderNullPcm null;
    // A ring of a third of a second, so that a loaded test machine does not run it dry.
    WasapiSystem s(1024, 16);
    // No manual timers here: from this call on the output's own timer refills the ring while the
    // test sleeps.
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    SmeAudioStream* stream = s.Stream();
    const int rate = s.system->outputRate;
    const auto start = std::chrono::steady_clock::now();
    uint64_t lastPlayed = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t played = SmeAudioPlayed(stream);
        EXPECT_GE(played, lastPlayed); // a loaded machine may hold the feeder back for a moment
        lastPlayed = played;
        const uint32_t padding = SmeAudioPadding(stream);
        // 16 blocks of 1024 frames are the whole ring, and more than that can never be queued.
        EXPECT_LE(padding, 16384u);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Twenty sleeps of 100 ms make at least two seconds, against which the half second of
    // tolerance is small enough to expose a wrong rate.
    EXPECT_NEAR((double)lastPlayed / rate, seconds, 0.5);
    // The stop comes before the totals are read, so that they do not move between one reading and
    // the next.
    ASSERT_EQ(s.system->output->desc.stop(&s.system->output->state), SME_OK);
    // Every block mixed once and none lost: what was written is the first buffer of silence and the mix.
    const uint64_t written = SmeAudioPlayed(stream) + SmeAudioPadding(stream);
    EXPECT_EQ(s.system->mixedSamples % 1024, 0u);
    // The first 16384 frames were silence queued at the start and never went through the mixer,
    // hence the addition.
    EXPECT_EQ(s.system->mixedSamples + 16384, written);
}

namespace {

// A mono 16-bit sound of one second to record into.
struct RecordTarget {
    explicit RecordTarget(int rate) {
        sound.format = SME_SOUND_FORMAT_PCM16;
        sound.channels = 1;
        sound.defaultFrequency = (float)rate;
        sound.length = (uint32_t)rate;
    }
    SmeSound sound;
};

bool StereoAt44100(const SmeAudioFormat& format) {
    return format.channels == 2 && format.rate == 44100;
}

bool NothingOpens(const SmeAudioFormat&) {
    return false;
}

} // namespace

TEST(SmeOutputWasapi, CaptureTicksMoveEveryPacketIntoTheRing) {
    SmeRenderDevices devices({SmeRenderDevice("card", "Microphone (Card)")});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    SmeOutput* output = s.system->output;
    SmeOutputState* state = &output->state;
    RecordTarget target(48000);
    ASSERT_EQ(output->desc.recordStart(state, 0, &target.sound, true), SME_OK);
    EXPECT_EQ(output->record.rate, 48000);
    // The ring is half of the one-second sound: 24000 of 48000 frames.
    EXPECT_EQ(output->record.ringLength, 24000u); // half a second
    // Init has already opened the playback stream, so the capture stream is the last one opened
    // only after recordStart.
    SmeAudioStream* capture = SmeAudioLastOpenedForTest();
    ASSERT_NE(SmeWasapiCaptureTimer(output), nullptr);
    const auto tick = [&] { SmeOsTimerTickForTest(SmeWasapiCaptureTimer(output)); };
    const auto position = [&] {
        uint32_t frames = 0;
        EXPECT_EQ(output->desc.recordGetPosition(state, &frames), SME_OK);
        return frames;
    };

    std::vector<int16_t> heard(24100);
    // Each sample is its index plus one, so a value found in the ring tells which frame landed
    // there; 24100 still fits 16 bits.
    for (size_t i = 0; i < heard.size(); ++i)
        heard[i] = (int16_t)(i + 1);
    SmeAudioHearForTest(capture, heard.data(), 100);
    EXPECT_EQ(position(), 0u); // nothing moves between ticks
    tick();
    EXPECT_EQ(position(), 100u);
    // Packets that run past the ring's end wrap onto its start.
    SmeAudioHearForTest(capture, heard.data() + 100, 23950);
    tick();
    // 100 + 23950 = 24050 frames, which in a ring of 24000 leaves the position at 50.
    EXPECT_EQ(position(), 50u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    // Offsets and lengths of a lock are in bytes: 24000 mono 16-bit frames make the 48000 expected
    // below.
    ASSERT_EQ(output->desc.recordLock(state, 0, 1000000, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(firstLength, 48000u); // clipped to the ring
    EXPECT_EQ(second, nullptr);
    const int16_t* ring = (const int16_t*)first;
    // The first 50 slots hold the second lap, values 24001 to 24050; from slot 50 on the first lap
    // is still there, so slot 50 holds 51.
    EXPECT_EQ(ring[0], (int16_t)24001);
    EXPECT_EQ(ring[49], (int16_t)24050);
    EXPECT_EQ(ring[50], 51);
    EXPECT_EQ(ring[23999], 24000);
    // 47000 + 2000 passes the end at 48000, so the lock comes back in two parts: 1000 bytes up to
    // the end and 1000 from the start of the ring.
    ASSERT_EQ(output->desc.recordLock(state, 47000, 2000, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(firstLength, 1000u);
    EXPECT_EQ(second, (void*)ring);
    EXPECT_EQ(secondLength, 1000u);
    // An offset equal to the ring's size is already outside. The refusal also clears the results
    // of the previous lock, so stale pointers cannot be used by mistake.
    EXPECT_EQ(output->desc.recordLock(state, 48000, 2, &first, &second, &firstLength, &secondLength),
              SME_ERR_INVALID_PARAM);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(firstLength, 0u);
    // Unread, the device's own buffer holds half a second; what finds no room there is lost.
    SmeAudioHearForTest(capture, heard.data(), 24000);
    SmeAudioHearForTest(capture, heard.data(), 100);
    tick();
    // The 24000 frames that were kept are one full lap, which brings the position back to 50. Had
    // the other 100 been kept as well, it would read 150.
    EXPECT_EQ(position(), 50u);
    EXPECT_EQ(output->desc.recordStop(state), SME_OK);
    EXPECT_EQ(SmeWasapiCaptureTimer(output), nullptr);
}

TEST(SmeOutputWasapi, CaptureBendsARefusedFormatTowardsTheDevice) {
    // A device that records only stereo at 44100 Hz: a mono sound at 48000 Hz is captured as stereo at 44100 Hz
    // and keeps the first channel of each frame.
    SmeAudioTestDevice device = SmeRenderDevice("card", "Microphone (Card)", 44100);
    device.accepts = StereoAt44100;
    SmeRenderDevices devices({device});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    SmeOutput* output = s.system->output;
    RecordTarget target(48000);
    // Recording starts on a system that was never initialised; the output's capture side does not
    // need the mixer.
    ASSERT_EQ(output->desc.recordStart(&output->state, 0, &target.sound, true), SME_OK);
    SmeAudioStream* capture = SmeAudioLastOpenedForTest();
    const SmeAudioFormat format = SmeAudioFormatForTest(capture);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.rate, 44100);
    // The record rate follows the device, not the 48000 Hz of the sound, so whoever reads the ring
    // has to ask for it.
    EXPECT_EQ(output->record.rate, 44100);
    EXPECT_EQ(output->record.format, SME_SOUND_FORMAT_PCM16);
    // The second channel is the negative of the first, so a wrong channel or a mix of both would
    // show in the ring.
    const int16_t stereo[] = {1, -1, 2, -2, 3, -3};
    SmeAudioHearForTest(capture, stereo, 3);
    SmeOsTimerTickForTest(SmeWasapiCaptureTimer(output));
    uint32_t frames = 0;
    ASSERT_EQ(output->desc.recordGetPosition(&output->state, &frames), SME_OK);
    EXPECT_EQ(frames, 3u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    // Six bytes are three frames, because the ring stays mono although the device delivers stereo.
    ASSERT_EQ(output->desc.recordLock(&output->state, 0, 6, &first, &second, &firstLength, &secondLength), SME_OK);
    const int16_t* ring = (const int16_t*)first;
    EXPECT_EQ(ring[0], 1);
    EXPECT_EQ(ring[1], 2);
    EXPECT_EQ(ring[2], 3);
}

TEST(SmeOutputWasapi, CaptureRefusals) {
    SmeRenderManualTimers timers;
    RecordTarget target(48000), empty(48000);
    empty.sound.length = 0;
    {
        // Only a render endpoint: no capture driver.
        SmeAudioTestDevice speakers = SmeRenderDevice("card", "Speakers (Card)");
        speakers.flows = SME_AUDIO_RENDER;
        SmeRenderDevices devices({speakers});
        WasapiSystem s;
        SmeOutputState* state = &s.system->output->state;
        EXPECT_EQ(s.system->output->desc.recordStart(state, 0, nullptr, true), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(s.system->output->desc.recordStart(state, 0, &empty.sound, true), SME_ERR_INVALID_PARAM);
        // Without a capture endpoint the error is SME_ERR_OUTPUT_INIT; the case below has an
        // endpoint that refuses each format tried, and that gives SME_ERR_UNSUPPORTED.
        EXPECT_EQ(s.system->output->desc.recordStart(state, 0, &target.sound, true), SME_ERR_OUTPUT_INIT);
    }
    {
        SmeAudioTestDevice device = SmeRenderDevice("card", "Microphone (Card)");
        device.accepts = NothingOpens;
        SmeRenderDevices devices({device});
        WasapiSystem s;
        EXPECT_EQ(s.system->output->desc.recordStart(&s.system->output->state, 0, &target.sound, true),
                  SME_ERR_UNSUPPORTED);
        // A refused start must not leave a timer running on a stream that never opened.
        EXPECT_EQ(SmeWasapiCaptureTimer(s.system->output), nullptr);
    }
}

TEST(SmeOutputWasapi, NullPcmCapturesInRealTime) {
    SmeRenderNullPcm null;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    SmeOutput* output = s.system->output;
    uint32_t caps = 0;
    int minRate = 0, maxRate = 0;
    ASSERT_EQ(output->desc.recordGetDriverCaps(&output->state, 0, &caps, &minRate, &maxRate), SME_OK);
    // The sound takes the lowest rate the driver reports, so the format asked for is one the
    // device claims to support.
    RecordTarget target(minRate);
    ASSERT_EQ(output->desc.recordStart(&output->state, 0, &target.sound, true), SME_OK);
    // The capture timer takes what the null PCM's feeder hands over: silence, in real time.
    uint32_t position = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for a tenth of a second of audio, but five seconds at most, so a stalled capture fails
    // the check below instead of hanging the test.
    while (position < (uint32_t)minRate / 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(output->desc.recordGetPosition(&output->state, &position), SME_OK);
    }
    EXPECT_GE(position, (uint32_t)minRate / 10);
    EXPECT_EQ(output->desc.recordStop(&output->state), SME_OK);
}
