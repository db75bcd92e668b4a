/*
 * Checks the system object from its defaults through output choice, init, close and speaker
 * layout. Several tests drive it through a scripted back end whose fields decide what the driver
 * reports and count how often it was started, stopped or closed. Settings come first; init takes
 * them over, builds the two head units of the mixing network and then refuses further changes.
 * Allocation failures are injected, and the allocator's byte count tells whether a failed init
 * gave everything back. The speaker tests need no init, since setting a mode or a position
 * rebuilds the order at once.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeOsTest.h"
#include "SmePluginRegistry.h"
#include "SmeRenderMemory.h"
#include "SmeRenderSystem.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"

namespace sme_system_test {

namespace {

// The difference between two readings shows what stayed allocated in between. The second statistic
// is not wanted, so its pointer is null.
int64_t BytesInUse() {
    int64_t bytes = 0;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

} // namespace

// No init runs here: a newly constructed system already answers with complete settings.
TEST(SmeSystem, Defaults) {
    SmeSystem system;
    int rate = 0, format = 0, channels = 0, maxInput = 0, resampler = 0, bits = 0;
    EXPECT_EQ(system.GetSoftwareFormat(&rate, &format, &channels, &maxInput, &resampler, &bits), SME_OK);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, SME_SOUND_FORMAT_PCM16);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(maxInput, 6);
    EXPECT_EQ(resampler, 1);
    EXPECT_EQ(system.softwareVoices, 64);
    uint32_t length = 0;
    int count = 0;
    EXPECT_EQ(system.GetDspBufferSize(&length, &count), SME_OK);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(count, 4);

    // Changing the speaker mode alone moves the channel count from 2 to 8, and the getter skips
    // the outputs passed as null.
    EXPECT_EQ(system.SetSpeakerMode(SME_SPEAKERMODE_7POINT1), SME_OK);
    EXPECT_EQ(system.GetSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr), SME_OK);
    EXPECT_EQ(channels, 8);
    // The refused values sit at the edges: a single buffer, a length of zero and a negative voice
    // count.
    EXPECT_EQ(system.SetDspBufferSize(512, 1), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system.SetDspBufferSize(0, 4), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system.SetSoftwareChannels(-1), SME_ERR_INVALID_PARAM);
}

TEST(SmeSystem, AutomaticOutputFollowsThePlatformVersion) {
    // The two outputs are declared before the system, so they are destroyed after it and their
    // descriptors outlive it.
    SmeRenderOutput wasapi(SME_OUTPUT_WASAPI);
    SmeRenderOutput dsound(SME_OUTPUT_DSOUND);
    SmeSystem system;
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(system.GetPluginRegistry(&registry), SME_OK);
    // Outputs of these two types that are already registered go first, so the automatic choice can
    // find just the test's own. builtIn is counted after that: DSOUND then takes index builtIn and
    // WASAPI builtIn + 1. WASAPI wins although it was registered later, and DSOUND wins once the
    // version changes, so the choice goes by type and platform version, not by order.
    SmeRenderUnregisterOutputs(&system, SME_OUTPUT_WASAPI);
    SmeRenderUnregisterOutputs(&system, SME_OUTPUT_DSOUND);
    int builtIn = 0;
    ASSERT_EQ(registry->GetNumOutputs(&builtIn), SME_OK);
    ASSERT_EQ(registry->RegisterOutput(&dsound.desc, nullptr, nullptr), SME_OK);
    ASSERT_EQ(registry->RegisterOutput(&wasapi.desc, nullptr, nullptr), SME_OK);

    EXPECT_EQ(system.SetOutput(SME_OUTPUT_AUTO), SME_OK);
    EXPECT_EQ(system.outputType, SME_OUTPUT_WASAPI);
    EXPECT_EQ(system.outputIndex, builtIn + 1);
    // The version belongs to no object of this test, so it is put back right after the choice.
    // outputType already holds the result by then.
    SmeOsSetVersionForTest(5, 1);
    EXPECT_EQ(system.SetOutput(SME_OUTPUT_AUTO), SME_OK);
    SmeOsSetVersionForTest(0, 0);
    EXPECT_EQ(system.outputType, SME_OUTPUT_DSOUND);

    // A type without a registered output fails and also drops the output chosen before it, so
    // output is null afterwards.
    EXPECT_EQ(system.SetOutput(3), SME_ERR_PLUGIN_MISSING);
    EXPECT_EQ(system.output, nullptr);
}

TEST(SmeSystem, DriverQueriesBeforeInit) {
    SmeRenderSystem render;
    // Two drivers make 0 and 1 the valid indices, so index 2 is refused below. The three voice
    // numbers differ, so a mix-up between them would show.
    render.output.drivers = 2;
    render.output.voices2d = 3;
    render.output.voices3d = 4;
    render.output.voicesTotal = 7;
    int count = 0;
    EXPECT_EQ(render.system->GetNumDrivers(&count), SME_OK);
    EXPECT_EQ(count, 2);
    char name[64] = {};
    EXPECT_EQ(render.system->GetDriverName(1, name, sizeof name, nullptr), SME_OK);
    EXPECT_STREQ(name, "Render driver 1");
    EXPECT_EQ(render.system->GetDriverName(2, name, sizeof name, nullptr), SME_ERR_INVALID_PARAM);

    uint32_t caps = 0;
    int minRate = 0, maxRate = 0, mode = 0, voices2d = 0, voices3d = 0, total = 0;
    EXPECT_EQ(render.system->GetDriverCaps(0, &caps, &minRate, &maxRate, &mode), SME_OK);
    EXPECT_EQ(caps, 0xfcu);
    EXPECT_EQ(maxRate, 192000);
    EXPECT_EQ(mode, SME_SPEAKERMODE_5POINT1);
    // The hardware voices the caps reported answer until init.
    EXPECT_EQ(render.system->GetHardwareChannels(&voices2d, &voices3d, &total), SME_OK);
    EXPECT_EQ(voices2d, 3);
    EXPECT_EQ(voices3d, 4);
    EXPECT_EQ(total, 7);
}

TEST(SmeSystem, InitBuildsTheNetworkHead) {
    SmeRenderSystem render;
    render.output.initSpeakerMode = SME_SPEAKERMODE_5POINT1; // the back end changes the layout
    ASSERT_EQ(render.Init(0, 0), SME_OK);
    SmeSystem& system = *render.system;
    EXPECT_TRUE(system.initialised);
    EXPECT_EQ(render.output.inits, 1);
    EXPECT_EQ(render.output.starts, 1);
    EXPECT_EQ(system.format, SME_SOUND_FORMAT_PCMFLOAT);
    // The 6 comes from the layout the back end set during init, not from the stereo default of 2.
    EXPECT_EQ(system.outputChannels, 6);
    EXPECT_EQ(system.channelCount, 0);
    EXPECT_EQ(system.channels, nullptr);
    // 2 x 64 voices + 1 connections: blocks of 256.
    EXPECT_EQ(system.connectionPool.blockSize, 256);

    // The head of the network is a chain: the sound card unit at level 0 takes its input from the
    // channel group target at level 1. The unit found through input 0 must be the same object that
    // the system keeps in channelGroupTarget.
    ASSERT_NE(system.soundCardUnit, nullptr);
    EXPECT_STREQ(system.soundCardUnit->record.name, "SME SoundCard Unit");
    EXPECT_EQ(system.soundCardUnit->record.channels, 6);
    EXPECT_EQ(system.soundCardUnit->level, 0);
    SmeDspUnit* input = nullptr;
    EXPECT_EQ(system.soundCardUnit->GetInput(0, &input, nullptr, true), SME_OK);
    EXPECT_EQ(input, system.channelGroupTarget);
    EXPECT_STREQ(input->record.name, "SME ChannelGroup Target Unit");
    EXPECT_EQ(input->level, 1);
    float frequency = 0;
    EXPECT_EQ(input->GetDefaults(&frequency, nullptr, nullptr, nullptr), SME_OK);
    EXPECT_EQ(frequency, 48000.0f);

    // Settings are refused once initialised.
    uint32_t caps = 0;
    EXPECT_EQ(system.SetOutput(SME_OUTPUT_DSOUND), SME_ERR_INITIALIZED);
    EXPECT_EQ(system.SetSoftwareChannels(8), SME_ERR_INITIALIZED);
    EXPECT_EQ(system.SetDspBufferSize(512, 4), SME_ERR_INITIALIZED);
    EXPECT_EQ(system.SetSpeakerMode(SME_SPEAKERMODE_STEREO), SME_ERR_INITIALIZED);
    EXPECT_EQ(system.GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), SME_ERR_INITIALIZED);
    // The refused stereo mode must not have touched the layout: it is still 6 channels, not 2.
    EXPECT_EQ(system.outputChannels, 6);

    // A second init closes the first one fully before it starts again.
    ASSERT_EQ(render.Init(16, 0), SME_OK);
    EXPECT_EQ(render.output.stops, 1);
    EXPECT_EQ(render.output.closes, 1);
    EXPECT_EQ(render.output.inits, 2);
    EXPECT_EQ(system.channelCount, 16);
    // Channels are numbered from 0, so the last of 16 carries index 15.
    EXPECT_EQ(system.channels[15].index, 15);
    EXPECT_EQ(render.system->Init(4096, 0, nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeSystem, WithoutSoftwareMixingThereAreNoUnits) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(0, SME_INIT_NO_SOFTWARE), SME_OK);
    EXPECT_EQ(render.system->soundCardUnit, nullptr);
    EXPECT_EQ(render.system->channelGroupTarget, nullptr);
    // Both calls fail without handing out a unit, so the pointer keeps its null.
    SmeDspUnit* unit = nullptr;
    EXPECT_EQ(render.system->CreateDspByType(SME_DSP_TYPE_MIXER, &unit), SME_ERR_NEEDS_SOFTWARE);
    SmeDspDescription description = {};
    EXPECT_EQ(render.system->CreateDspFromDescription(&description, &unit), SME_ERR_NEEDS_SOFTWARE);
    EXPECT_EQ(unit, nullptr);
}

// Every allocation of init fails in turn: each failure leaves the system closed, holding nothing more than
// before, and ready for the next init. The last init succeeds, and its close gives everything back.
TEST(SmeSystem, FailedInitLeavesTheSystemClosed) {
    // One full init and close comes before the measurement, so whatever init allocates once and
    // close keeps is already part of the baseline. Without it the comparisons below would count
    // such memory as left behind.
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(8, 0), SME_OK);
    ASSERT_EQ(render.system->Close(), SME_OK);
    const int64_t closed = BytesInUse();

    // The back end's own error code must come back unchanged. Nothing here clears initResult, yet
    // the loop below needs other results, so it counts on the value applying to one init.
    render.output.initResult = 60;
    EXPECT_EQ(render.Init(8, 0), 60);
    EXPECT_FALSE(render.system->initialised);

    int failures = 0;
    // allowed is the number of allocations granted before the refusal: 0 refuses the first, 1 the
    // second, and so on. The loop leaves at the first value that covers the whole init, so
    // failures ends up equal to that value.
    for (int allowed = 0;; ++allowed) {
        SmeResult result;
        {
            // The inner block ends the refusal before the checks run, since the checks and their
            // messages may need memory themselves.
            SmeRenderFailAllocations fail(allowed);
            result = render.Init(8, 0);
        }
        if (result == SME_OK) break;
        ++failures;
        EXPECT_EQ(result, SME_ERR_MEMORY) << allowed;
        EXPECT_FALSE(render.system->initialised);
        EXPECT_EQ(BytesInUse(), closed) << allowed;
        // Ends the test if init does not succeed within 1000 allocations; without this bound the
        // loop could run on forever.
        ASSERT_LT(allowed, 1000);
    }
    // Guards against a run in which the refusals had no effect and init succeeded at once.
    EXPECT_GT(failures, 10);
    EXPECT_TRUE(render.system->initialised);
    EXPECT_EQ(render.system->Close(), SME_OK);
    EXPECT_EQ(BytesInUse(), closed);
    EXPECT_EQ(render.system->mixingLock, nullptr);
}

TEST(SmeSystem, CreatingUnits) {
    SmeSystem fresh;
    SmeDspUnit* unit = nullptr;
    EXPECT_EQ(fresh.CreateDspByType(5, &unit), SME_ERR_UNINITIALIZED); // before plug-ins exist

    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    EXPECT_EQ(render.system->CreateDspByType(14, &unit), SME_ERR_PLUGIN_MISSING); // no effect has type 14
    EXPECT_EQ(render.system->CreateDspByType(SME_DSP_TYPE_MIXER, nullptr), SME_ERR_INVALID_PARAM);
    ASSERT_EQ(render.system->CreateDspByType(SME_DSP_TYPE_MIXER, &unit), SME_OK);
    EXPECT_STREQ(unit->record.name, "SME Mixer unit");
    EXPECT_EQ(unit->record.type, SME_DSP_TYPE_MIXER);
    EXPECT_EQ(unit->record.format, SME_SOUND_FORMAT_PCMFLOAT);
    EXPECT_EQ(unit->system, render.system);
    EXPECT_EQ(unit->channelMask, 0xFFFF);
    EXPECT_EQ(unit->Release(true), SME_OK);

    // A plain unit may not deliver more channels than the output has.
    SmeDspDescription wide = {};
    wide.channels = 3;
    // The pointer still names the unit released above, so it is cleared before it is used again.
    unit = nullptr;
    EXPECT_EQ(render.system->CreateDspFromDescription(&wide, &unit), SME_ERR_TOO_MANY_CHANNELS);
}

TEST(SmeSpeakers, Angles) {
    struct Case {
        int x, z, degrees;
    };
    // Angles run clockwise from straight ahead: +z is 0, +x is 90, and the results stay below 360.
    // The origin has no direction and gives 0. The last pair points the same way as 256, -256, but
    // the squares of its values are 2^44 and would not fit 32 bits.
    const Case cases[] = {
        {0, 0, 0},      {0, 256, 0},      {256, 0, 90},
        {256, 256, 45}, {256, -256, 135}, {-256, -256, 225},
        {-256, 0, 270}, {-256, 256, 315}, {1 << 22, -(1 << 22), 135},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SmeSpeakerAngle(c.x, c.z), c.degrees) << c.x << ", " << c.z;
}

TEST(SmeSpeakers, OrderByMode) {
    struct Case {
        int mode;
        int channels;
        int order[SME_SPEAKERS]; // speaker indices, -1 for an empty entry
    };
    // Speakers are listed clockwise by angle, starting at the front, and unused entries stay null.
    // The list can be shorter than the channel count, as 7.1 has 8 channels but 7 entries, or
    // longer, as Pro Logic has 2 channels but 5 entries.
    const Case cases[] = {
        {SME_SPEAKERMODE_MONO, 1, {0, -1, -1, -1, -1, -1, -1, -1}},
        {SME_SPEAKERMODE_STEREO, 2, {1, 0, -1, -1, -1, -1, -1, -1}}, // right (90), left (270)
        {SME_SPEAKERMODE_QUAD, 4, {1, 5, 4, 0, -1, -1, -1, -1}},     // no centre
        {SME_SPEAKERMODE_5POINT1, 6, {2, 1, 5, 4, 0, -1, -1, -1}},   // no LFE
        {SME_SPEAKERMODE_7POINT1, 8, {2, 1, 7, 5, 4, 6, 0, -1}},
        {SME_SPEAKERMODE_PROLOGIC, 2, {2, 1, 5, 4, 0, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SmeSystem system;
        ASSERT_EQ(system.SetSpeakerMode(c.mode), SME_OK);
        EXPECT_EQ(system.outputChannels, c.channels);
        for (int k = 0; k < SME_SPEAKERS; ++k) {
            int index = system.speakerOrder[k] ? system.speakerOrder[k]->index : -1;
            EXPECT_EQ(index, c.order[k]) << k;
        }
    }
}

TEST(SmeSpeakers, MovedAndSilencedSpeakers) {
    SmeSystem system;
    ASSERT_EQ(system.SetSpeakerMode(SME_SPEAKERMODE_QUAD), SME_OK);
    // The last argument switches speaker 5 off, so the quad order 1, 5, 4, 0 closes up to 1, 4, 0
    // and the fourth entry becomes null.
    EXPECT_EQ(system.SetSpeakerPosition(5, 1, -1, false), SME_OK);
    EXPECT_EQ(system.speakerOrder[0]->index, 1);
    EXPECT_EQ(system.speakerOrder[1]->index, 4);
    EXPECT_EQ(system.speakerOrder[2]->index, 0);
    EXPECT_EQ(system.speakerOrder[3], nullptr);

    // Left-front moved straight ahead comes first.
    EXPECT_EQ(system.SetSpeakerPosition(0, 0, 2, true), SME_OK);
    // x = 0 with z = 2 gives angle 0, which takes speaker 0 from the last place to the first.
    EXPECT_EQ(system.speakers[0].angle, 0);
    EXPECT_EQ(system.speakerOrder[0]->index, 0);

    // Valid speaker indices run from 0 to 7. A NaN coordinate gives no angle to sort by, so it is
    // refused too.
    EXPECT_EQ(system.SetSpeakerPosition(8, 0, 1, true), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system.SetSpeakerPosition(-1, 0, 1, true), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system.SetSpeakerPosition(1, NAN, 1, true), SME_ERR_INVALID_PARAM);
}

} // namespace sme_system_test
