/*
 * Tests the software voice: which positions it accepts, how a 3-D sound becomes speaker levels,
 * when its angle lowpass cuts, how its reverb sends come and go, and what the root unit puts out.
 * The tests share one fixture that owns a small system and the samples played on it. A test makes
 * a sample, plays it to get a channel, and works on that channel or its first voice. The two 3-D
 * tests set the channel up first and then call PreUpdate by hand, since the levels and cutoffs
 * they check are read straight after it. The last test pulls a block through the mixer and
 * compares the frames.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspConnection.h"
#include "SmeRenderChannels.h"
#include "SmeRenderCompare.h"
#include "SmeRenderDsp.h"
#include "SmeRenderSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSystem.h"

namespace sme_software_voice_test {

namespace {

constexpr uint32_t BLOCK = 64;
constexpr float RATE = 48000;

// Owns a system of two channels and two software voices together with the samples made for it, so
// a test can hold plain pointers to both until the fixture goes.
struct Voices {
    explicit Voices(SmeRenderChannelsSetup setup) : r(setup) {}
    static SmeRenderChannelsSetup Setup(int speakerMode = SME_SPEAKERMODE_STEREO, uint32_t initFlags = 0) {
        SmeRenderChannelsSetup setup;
        setup.channels = 2;
        setup.softwareVoices = 2;
        setup.blockLength = BLOCK;
        setup.speakerMode = speakerMode;
        setup.initFlags = initFlags;
        return setup;
    }
    // Writes the mode straight into the finished sample, so it has to happen here, before the
    // sample is played. The returned pointer stays valid when the vector grows, because only the
    // unique_ptr moves and not the sample.
    SmeSoftwareSample* Sample(const std::vector<float>& frames, int channels, uint32_t mode) {
        samples.push_back(SmeRenderMakeSample(r.system, frames, channels, SME_SOUND_FORMAT_PCMFLOAT, RATE));
        samples.back()->mode = mode;
        return samples.back().get();
    }
    SmeChannel* Play(SmeSound* sound) {
        SmeChannel* channel = r.Play(sound);
        EXPECT_NE(channel, nullptr);
        return channel;
    }
    // The cast is unchecked: the channel must have been played and its first voice must be a
    // software voice.
    static SmeSoftwareVoice* Voice(SmeChannel* channel) { return static_cast<SmeSoftwareVoice*>(channel->voices[0]); }
    // The group connection's levels, 16 columns a row.
    static std::vector<float> Levels(SmeChannel* channel) {
        std::vector<float> levels(SME_DSP_MAX_ROWS * SME_DSP_MAX_ROWS);
        EXPECT_EQ(Voice(channel)->groupConnection->GetLevels(levels.data(), SME_DSP_MAX_ROWS), SME_OK);
        return levels;
    }

    // Declared before the system on purpose: members are destroyed in reverse order, so the system
    // goes first and no voice outlives the sample it plays.
    std::vector<std::unique_ptr<SmeSoftwareSample>> samples;
    SmeRenderChannels r;
};

constexpr uint32_t MONO_3D = SME_MODE_LOOP_OFF | SME_MODE_3D | SME_MODE_SOFTWARE;

} // namespace

TEST(SmeSoftwareVoice, SetPositionStaysBeforeTheLoopEnd) {
    struct Case {
        uint32_t mode;
        uint32_t position, unit;
        SmeResult result;
    };
    const uint32_t loop = SME_MODE_LOOP_NORMAL | SME_MODE_2D, once = SME_MODE_LOOP_OFF | SME_MODE_2D;
    // The sample below has 100 frames and loops over 50 of them from frame 10, so the loop ends
    // before frame 60. A looping sound takes positions up to 59, a one-shot sound up to 99. The
    // loop start is no lower bound: 1 ms is accepted, and so would land outside only if it reached
    // frame 60. 480 bytes at 8 bytes a stereo float frame are exactly frame 60 and are refused.
    const Case cases[] = {
        {loop, 59, SME_TIMEUNIT_PCM, SME_OK},                      // the loop's last frame
        {loop, 60, SME_TIMEUNIT_PCM, SME_ERR_INVALID_PARAM},       // past the loop end
        {loop, 1, SME_TIMEUNIT_MS, SME_OK},                        // 48 frames
        {loop, 480, SME_TIMEUNIT_PCMBYTES, SME_ERR_INVALID_PARAM}, // 60 stereo float frames
        {once, 99, SME_TIMEUNIT_PCM, SME_OK},
        {once, 100, SME_TIMEUNIT_PCM, SME_ERR_INVALID_PARAM},
        {once, 1, 8, SME_ERR_UNSUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Voices v(Voices::Setup());
        // 200 values over two channels make 100 frames, which is why 99 is the last position
        // without a loop.
        SmeSoftwareSample* sample = v.Sample(std::vector<float>(200, 0.0f), 2, c.mode);
        sample->loopStart = 10;
        sample->loopLength = 50;
        SmeVoice* voice = v.Play(sample)->voices[0];
        EXPECT_EQ(voice->SetPosition(c.position, c.unit), c.result);
        if (c.result == SME_OK) {
            uint32_t samples = 0;
            EXPECT_EQ(voice->GetPosition(&samples, SME_TIMEUNIT_PCM), SME_OK);
            EXPECT_EQ(samples, c.unit == SME_TIMEUNIT_MS ? 48u : c.position);
        }
    }
}

TEST(SmeSoftwareVoice, PansByDirection) {
    Voices v(Voices::Setup(SME_SPEAKERMODE_5POINT1));
    // At the listener: spread over the five panned speakers at sqrt(2) / 5 each.
    SmeChannel* here = v.Play(v.Sample(std::vector<float>(64, 0.5f), 1, MONO_3D));
    ASSERT_EQ(Voices::Voice(here)->PreUpdate(), SME_OK);
    std::vector<float> levels = Voices::Levels(here);
    // Index 3 is left out because it is not one of the five panned speakers. The expected level is
    // about 0.283 for each of the others.
    for (int speaker : {0, 1, 2, 4, 5})
        EXPECT_FLOAT_EQ(levels[speaker * SME_DSP_MAX_ROWS], std::sqrt(2.0f) / 5) << speaker;

    // A stereo sound ahead, spread over 90 degrees: its left channel 45 degrees left (the front left speaker),
    // its right channel 45 degrees right.
    SmeChannel* ahead = v.Play(v.Sample(std::vector<float>(128, 0.5f), 2, MONO_3D));
    const SmeVector position = {0, 0, 10};
    ASSERT_EQ(ahead->Set3dAttributes(&position, nullptr), SME_OK);
    ahead->spreadAngle = 90;
    ASSERT_EQ(Voices::Voice(ahead)->PreUpdate(), SME_OK);
    levels = Voices::Levels(ahead);
    // A row is an output speaker and a column an input channel, so the right channel into speaker
    // 1 is element 1 * 16 + 1 = 17.
    auto at = [&](int speaker, int channel) { return levels[speaker * SME_DSP_MAX_ROWS + channel]; };
    EXPECT_GT(at(SME_SPEAKER_FL, 0), 0.99f);
    EXPECT_GT(at(SME_SPEAKER_FR, 1), 0.99f);
    for (int speaker : {SME_SPEAKER_FR, SME_SPEAKER_C, SME_SPEAKER_BL, SME_SPEAKER_BR})
        EXPECT_LT(at(speaker, 0), 0.15f) << speaker;
    for (int speaker : {SME_SPEAKER_FL, SME_SPEAKER_C, SME_SPEAKER_BL, SME_SPEAKER_BR})
        EXPECT_LT(at(speaker, 1), 0.15f) << speaker;
    // The spread moves the two channels apart but not the sound itself, whose own angle stays
    // straight ahead.
    EXPECT_NEAR(Voices::Voice(ahead)->angle, 0.0f, 1e-3f);
}

TEST(SmeSoftwareVoice, AngleLowpassCutsWhatIsBehind) {
    struct Case {
        const char* name;
        SmeVector position;
        float occlusion;
        bool bypassed;
        float cutoff;
    };
    // Up to 90 degrees off the front the filter is bypassed. From there to 180 degrees the cutoff
    // falls in a line from 22050 to 4000, so 135 degrees is halfway at 13025. Occlusion turns the
    // filter on even ahead: at one half the expected factor is 0.25, the square of what is left,
    // which gives 5512.5. The cutoff of a bypassed case is not compared, so it is written as 0.
    const Case cases[] = {
        {"ahead", {0, 0, 10}, 0, true, 0},
        {"to the side", {10, 0, 0}, 0, true, 0},
        {"135 degrees", {10, 0, -10}, 0, false, 4000 + 0.5f * (22050 - 4000)},
        {"behind", {0, 0, -10}, 0, false, 4000},
        {"ahead, half occluded", {0, 0, 10}, 0.5f, false, 0.25f * 22050},
    };
    SmeRenderChannelsSetup setup = Voices::Setup(SME_SPEAKERMODE_STEREO, SME_INIT_ANGLE_LOWPASS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Voices v(setup);
        SmeChannel* channel = v.Play(v.Sample(std::vector<float>(64, 0.5f), 1, MONO_3D));
        SmeSoftwareVoice* voice = Voices::Voice(channel);
        // The system was set up with the angle lowpass flag, and the rest of the test reads
        // through this pointer.
        ASSERT_NE(voice->lowpass, nullptr);
        ASSERT_EQ(channel->Set3dAttributes(&c.position, nullptr), SME_OK);
        ASSERT_EQ(channel->Set3dOcclusion(c.occlusion, 0, true), SME_OK);
        ASSERT_EQ(voice->PreUpdate(), SME_OK);
        EXPECT_EQ((voice->lowpass->Flags() & DSP_UNIT_BYPASS) != 0, c.bypassed);
        float cutoff = 0;
        ASSERT_EQ(voice->lowpass->GetParameter(0, &cutoff, nullptr, 0), SME_OK);
        // A bypassed filter keeps its default.
        EXPECT_NEAR(cutoff, c.bypassed ? 5000.0f : c.cutoff, 0.01f);
    }
}

TEST(SmeSoftwareVoice, ReverbSendsFollowTheInstanceFlags) {
    SmeRenderChannelsSetup setup = Voices::Setup();
    // A plain gain unit plays the part of the reverb. It must be in the setup before the system is
    // built from it, as CreateUnit is called right after.
    SmeDspPluginRecord reverb = SmeRenderGainRecord();
    reverb.type = 18;
    setup.plugins.push_back(reverb);
    Voices v(setup);
    SmeReverb& main = v.r.system->mainReverb;
    ASSERT_EQ(main.CreateUnit(1), SME_OK);
    ASSERT_EQ(main.CreateUnit(2), SME_OK);
    EXPECT_EQ(main.CreateUnit(4), SME_ERR_REVERB_INSTANCE);
    SmeChannel* channel = v.Play(v.Sample(std::vector<float>(128, 0.5f), 2, SME_MODE_LOOP_OFF | SME_MODE_2D));
    // The count starts at -1, so a call that leaves it untouched cannot pass for 0 or 1 inputs.
    auto inputs = [](SmeDspUnit* unit) {
        int count = -1;
        EXPECT_EQ(unit->GetInputCount(&count, true), SME_OK);
        return count;
    };
    // Bound: a send into every instance that has a unit.
    EXPECT_EQ(inputs(main.instances[1].unit), 1);
    EXPECT_EQ(inputs(main.instances[2].unit), 1);

    SmeReverbChannelProperties properties = {};
    properties.room = -1000;
    properties.flags = 0x20; // instance 2
    ASSERT_EQ(channel->SetReverbProperties(&properties), SME_OK);
    SmeReverbChannelProperties read = {};
    read.flags = 0x20;
    ASSERT_EQ(channel->GetReverbProperties(&read), SME_OK);
    EXPECT_EQ(read.room, -1000);
    read = {};
    ASSERT_EQ(channel->GetReverbProperties(&read), SME_OK);
    EXPECT_EQ(read.room, 0); // instance 0 kept its default
    EXPECT_EQ(read.flags, 0xFu);
    SmeDspConnection* send[4] = {};
    for (int i : {1, 2})
        ASSERT_EQ(main.GetChannelProperties(i, channel->index, nullptr, &send[i]), SME_OK);
    EXPECT_FLOAT_EQ(send[1]->volume, 1.0f);
    // The room level is in hundredths of a decibel: -1000 is -10 dB, and 10 to the power of -10 /
    // 20 is about 0.316. The send of instance 1 stays at 1, so the flag reached a single instance.
    EXPECT_FLOAT_EQ(send[2]->volume, std::pow(10.0f, -0.5f));

    // A unit made later gets a send of its own; the others keep theirs, one each.
    ASSERT_EQ(main.CreateUnit(3), SME_OK);
    properties.flags = 0x40;
    ASSERT_EQ(channel->SetReverbProperties(&properties), SME_OK);
    for (int i : {1, 2, 3})
        EXPECT_EQ(inputs(main.instances[i].unit), 1) << i;

    // Stopped: the sends are gone and the tables forget them.
    ASSERT_EQ(channel->Stop(), SME_OK);
    for (int i : {1, 2, 3}) {
        EXPECT_EQ(inputs(main.instances[i].unit), 0) << i;
        ASSERT_EQ(main.GetChannelProperties(i, channel->index, nullptr, &send[0]), SME_OK);
        EXPECT_EQ(send[0], nullptr);
    }
}

TEST(SmeSoftwareVoice, RootConvertsToTheOutputFormat) {
    // Chosen for the edges of 16-bit conversion: 1.5 and -1.5 clip to 32767 and -32768, 0.99999
    // scales to 32767.67 and is cut to 32767, and 0.000031 scales to 1.016 and is cut to 1. In
    // float output all of them pass unchanged, even those beyond 1.
    const std::vector<float> values = {0.5f, -0.25f, 1.5f, -1.5f, 0.99999f, -1.0f, 0.000031f, -0.000031f};
    std::vector<float> frames;
    for (int i = 0; i < 8; ++i)
        frames.insert(frames.end(), values.begin(), values.end());
    for (int format : {SME_SOUND_FORMAT_PCMFLOAT, SME_SOUND_FORMAT_PCM16}) {
        SCOPED_TRACE(format);
        SmeRenderChannelsSetup setup = Voices::Setup();
        setup.outputFormat = format;
        Voices v(setup);
        SmeDspSoundCard* root = v.r.system->soundCardUnit;
        EXPECT_EQ(root->conversion != nullptr, format != SME_SOUND_FORMAT_PCMFLOAT);
        v.Play(v.Sample(frames, 2, SME_MODE_LOOP_OFF | SME_MODE_2D));
        std::vector<float> expected = frames;
        // Eight repeats of four stereo frames fill 32 of the block's 64 frames. The one-shot sound
        // then ends, so the rest must be silence.
        expected.resize(2 * BLOCK, 0.0f);
        if (format == SME_SOUND_FORMAT_PCM16) {
            // Truncated toward zero and clipped, as 16-bit conversion does.
            for (float& x : expected)
                x = std::fmin(std::fmax(std::trunc(x * 32768), -32768), 32767) / 32768;
        }
        EXPECT_TRUE(SmeRenderNear(v.r.render.Pull(BLOCK), expected, SME_RENDER_EXACT));
    }
}

} // namespace sme_software_voice_test
