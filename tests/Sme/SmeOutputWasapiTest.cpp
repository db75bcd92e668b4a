#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "SmeApi.h"
#include "SmeAudioTest.h"
#include "SmeOutputWasapi.h"
#include "SmeRenderDevices.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

namespace {

// A WASAPI system made through the entry points, released with the scope.
struct WasapiSystem {
    explicit WasapiSystem(uint32_t blockLength = 1024, int blocks = 4) {
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_WASAPI), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, blockLength, blocks), SME_OK);
    }
    ~WasapiSystem() { EXPECT_EQ(SmeSystemRelease(system), SME_OK); }
    SmeAudioStream* Stream() const {
        void* handle = nullptr;
        EXPECT_EQ(system->output->desc.getHandle(&system->output->state, &handle), SME_OK);
        return (SmeAudioStream*)handle;
    }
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
    const Case cases[] = {
        {{SmeRenderDevice("card", "Speakers (Card)"), SmeRenderDevice("card-alias", "Speakers (Card)")}, 1},
        {{SmeRenderDevice("card", "Speakers (Card)"), SmeRenderDevice("usb", "Headset (USB)")}, 2},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drivers);
        SmeRenderDevices devices(c.devices);
        WasapiSystem s;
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
    ASSERT_EQ(std::strlen(id), 55u);
    EXPECT_EQ(std::string(id, 18), "{0.0.0.00000000}.{");
    SmeGuid guid = {};
    SmeWasapiEndpointGuid(id, &guid);
    char printed[40];
    snprintf(printed, sizeof printed, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.data1, guid.data2,
             guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
             guid.data4[6], guid.data4[7]);
    EXPECT_EQ(std::string(id + 18, 36), printed);
}

TEST(SmeOutputWasapi, RefusedRateFallsBackToTheMixRate) {
    SmeAudioTestDevice device = SmeRenderDevice("card", "Speakers (Card)", 44100);
    device.accepts = Only44100;
    SmeRenderDevices devices({device});
    SmeRenderManualTimers timers;
    WasapiSystem s;
    ASSERT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_OK);
    EXPECT_EQ(s.system->outputRate, 44100);
    EXPECT_EQ(SmeAudioFormatForTest(s.Stream()).rate, 44100);
}

TEST(SmeOutputWasapi, BufferDurationCoversTheDspRing) {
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
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 0u);

    // One block played: the play block moved on, but a block would only just fit.
    SmeAudioPlayForTest(stream, 1024);
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 0u);
    EXPECT_EQ(SmeAudioPadding(stream), 3072u);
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
    EXPECT_EQ(SmeAudioPadding(stream), 0u);
    uint64_t position = 0;
    ASSERT_EQ(s.system->output->desc.getPosition(&s.system->output->state, &position), SME_OK);
    EXPECT_EQ(position, 5600u % 4096u);
    EXPECT_EQ(SmeWasapiTimer(s.system->output)->writeCursor, 2u);
    // Blocks 2, 3 and 0 are filled; block 1 is the one playing.
    s.Tick();
    EXPECT_EQ(s.system->mixedSamples, 3072u);
    EXPECT_EQ(SmeAudioPadding(stream), 3072u);
    EXPECT_EQ(SmeWasapiTimer(s.system->output)->writeCursor, 1u);
}

TEST(SmeOutputWasapi, NoDeviceTakesTheNoDevicePath) {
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
        SmeAudioSetDefaultPcmForTest(nullptr);
    }
    {
        SmeAudioTestDevice busy = SmeRenderDevice("card", "Speakers (Card)");
        busy.busy = true;
        SmeRenderDevices devices({busy});
        WasapiSystem s;
        EXPECT_EQ(SmeSystemInit(s.system, 0, 0, nullptr), SME_ERR_OUTPUT_INIT);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SmeOutputWasapi, NullPcmKeepsASteadyPosition) {
    // The real road: ALSA's null PCM fed by the stream's thread, refilled by the real timer.
    SmeRenderNullPcm null;
    // A ring of a third of a second, so that a loaded test machine does not run it dry.
    WasapiSystem s(1024, 16);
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
        EXPECT_LE(padding, 16384u);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR((double)lastPlayed / rate, seconds, 0.5);
    ASSERT_EQ(s.system->output->desc.stop(&s.system->output->state), SME_OK);
    // Every block mixed once and none lost: what was written is the first buffer of silence and the mix.
    const uint64_t written = SmeAudioPlayed(stream) + SmeAudioPadding(stream);
    EXPECT_EQ(s.system->mixedSamples % 1024, 0u);
    EXPECT_EQ(s.system->mixedSamples + 16384, written);
}
