#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspWaveTable.h"
#include "SmeRenderChannels.h"
#include "SmeRenderCompare.h"
#include "SmeRenderSample.h"
#include "SmeSoftwareVoice.h"
#include "SmeSystem.h"

namespace sme_dsp_wave_table_test {

namespace {

constexpr uint32_t BLOCK = 64;
constexpr float RATE = 48000; // the system's rate: a sample at this frequency plays one frame per frame

// Stereo frames whose both channels hold the frame number, so the output shows which frame played.
std::vector<float> Counting(int frames) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
        samples.insert(samples.end(), {(float)i, (float)i});
    return samples;
}

// Software voices mixing into the channel-group target of a stereo float system; a stereo sample at pan 0
// passes the group connection unchanged, so its frames come out exactly.
struct Player {
    explicit Player(int resampler = -1) : r(Setup(resampler)) {}
    static SmeRenderChannelsSetup Setup(int resampler) {
        SmeRenderChannelsSetup setup;
        setup.channels = 2;
        setup.softwareVoices = 2;
        setup.blockLength = BLOCK;
        setup.resampler = resampler;
        return setup;
    }
    SmeSoftwareSample* Sample(const std::vector<float>& frames, int format = SME_SOUND_FORMAT_PCMFLOAT) {
        samples.push_back(SmeRenderMakeSample(r.system, frames, 2, format, RATE));
        return samples.back().get();
    }
    SmeSoftwareSample* Sample(int frames) { return Sample(Counting(frames)); }
    SmeChannel* Play(SmeSound* sound) {
        SmeChannel* channel = r.Play(sound);
        EXPECT_NE(channel, nullptr);
        return channel;
    }
    // The left channel of the next `blocks` blocks.
    std::vector<float> Left(int blocks = 1) {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            std::vector<float> block = r.render.Pull(BLOCK);
            for (size_t i = 0; i < block.size(); i += 2)
                left.push_back(block[i]);
        }
        return left;
    }
    SmeSoftwareVoice* Voice(SmeChannel* channel) { return static_cast<SmeSoftwareVoice*>(channel->voices[0]); }
    // The samples outlive the channels that play them.
    std::vector<std::unique_ptr<SmeSoftwareSample>> samples;
    SmeRenderChannels r;
};

// first, first + step, ... for `count` frames.
std::vector<float> Frames(float first, int count, float step = 1) {
    std::vector<float> run;
    for (int i = 0; i < count; ++i)
        run.push_back(first + step * (float)i);
    return run;
}

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const std::vector<float>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

bool Finished(SmeDspUnit* unit) {
    return (unit->Flags() & DSP_UNIT_FINISHED) != 0;
}

} // namespace

TEST(SmeDspWaveTable, DirectionFollowsTheFrequencySign) {
    for (bool pingPong : {false, true}) {
        SCOPED_TRACE(pingPong ? "ping-pong loop" : "no loop");
        Player p;
        SmeSoftwareSample* sample = p.Sample(400);
        if (pingPong) {
            sample->mode = SME_MODE_LOOP_BIDI | SME_MODE_2D | SME_MODE_SOFTWARE;
            sample->FixLoopGuard();
        }
        SmeChannel* channel = p.Play(sample);
        EXPECT_TRUE(SmeRenderNear(p.Left(2), Frames(0, 128), SME_RENDER_EXACT));
        ASSERT_EQ(channel->SetFrequency(-RATE), SME_OK);
        EXPECT_TRUE(SmeRenderNear(p.Left(), Frames(128, 64, -1), SME_RENDER_EXACT));
        // Forwards again, except that a ping-pong loop goes on the way it travels.
        ASSERT_EQ(channel->SetFrequency(RATE), SME_OK);
        EXPECT_TRUE(SmeRenderNear(p.Left(), pingPong ? Frames(64, 64, -1) : Frames(64, 64), SME_RENDER_EXACT));
    }
}

TEST(SmeDspWaveTable, LoopsCountAndEnd) {
    // The loop three times (the last on the way to the end), then silence. Half speed interpolates across the
    // loop end into the loop's start while it loops, and into the data once it has stopped looping.
    struct Case {
        float speed;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {1.0f, Join({Frames(0, 20), Frames(10, 10), Frames(10, 30), Frames(0, 68, 0)})},
        {0.5f, Join({Frames(0, 39, 0.5f),
                     {14.5f},
                     Frames(10, 19, 0.5f),
                     {14.5f},
                     Frames(10, 59, 0.5f),
                     {19.5f},
                     Frames(0, 8, 0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Player p;
        SmeSoftwareSample* sample = p.Sample(40);
        sample->mode = SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE;
        sample->loopStart = 10;
        sample->loopLength = 10;
        sample->loopCount = 2;
        sample->defaultFrequency = c.speed * RATE;
        sample->FixLoopGuard();
        SmeChannel* channel = p.Play(sample);
        SmeSoftwareVoice* voice = p.Voice(channel);
        EXPECT_TRUE(SmeRenderNear(p.Left(2), c.expected, SME_RENDER_EXACT));
        EXPECT_EQ(voice->loopCount, 0);
        EXPECT_TRUE(Finished(voice->waveTable));
        bool playing = true;
        EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
        EXPECT_FALSE(playing);
    }

    // Ping-pong turns at both ends and never counts.
    Player q;
    SmeSoftwareSample* bouncing = q.Sample(40);
    bouncing->mode = SME_MODE_LOOP_BIDI | SME_MODE_2D | SME_MODE_SOFTWARE;
    bouncing->loopStart = 10;
    bouncing->loopLength = 10;
    bouncing->loopCount = 2;
    bouncing->FixLoopGuard();
    SmeSoftwareVoice* voice = q.Voice(q.Play(bouncing));
    const std::vector<float> left = q.Left(4);
    EXPECT_EQ(voice->loopCount, 2);
    EXPECT_FALSE(Finished(voice->waveTable));
    int turns = 0;
    for (size_t i = 20; i < left.size(); ++i) {
        ASSERT_GE(left[i], 10.0f) << i;
        ASSERT_LE(left[i], 19.0f) << i;
        if (i >= 22 && (left[i] - left[i - 1]) * (left[i - 1] - left[i - 2]) < 0) ++turns;
    }
    EXPECT_GE(turns, 10);
}

TEST(SmeDspWaveTable, ClocksCutTheBlock) {
    Player p;
    SmeSoftwareSample* sample = p.Sample(400);
    SmeChannel* channel = p.Play(sample);
    SmeSoftwareVoice* voice = p.Voice(channel);
    const uint64_t now = p.r.system->mixedSamples;
    // Starts 10 frames into the block, ends 20 frames further on.
    ASSERT_EQ(channel->SetDelay(1, (uint32_t)((now + 10) >> 32), (uint32_t)(now + 10)), SME_OK);
    ASSERT_EQ(channel->SetDelay(2, (uint32_t)((now + 30) >> 32), (uint32_t)(now + 30)), SME_OK);
    EXPECT_TRUE(SmeRenderNear(p.Left(), Join({Frames(0, 10, 0), Frames(0, 20), Frames(0, 34, 0)}), SME_RENDER_EXACT));
    EXPECT_TRUE(Finished(voice->waveTable));
}

TEST(SmeDspWaveTable, PositionsStayInTheSample) {
    {
        Player p;
        SmeSoftwareSample* sample = p.Sample(100);
        SmeSoftwareVoice* voice = p.Voice(p.Play(sample));
        // Past the end: clamped to the length.
        EXPECT_EQ(voice->waveTable->SetPosition(1000, false), SME_OK);
        EXPECT_EQ(voice->waveTable->PositionFrames(), 100u);
        EXPECT_EQ(voice->waveTable->SetPosition(40, false), SME_OK);
        EXPECT_TRUE(SmeRenderNear(p.Left(), Join({Frames(40, 60), Frames(0, 4, 0)}), SME_RENDER_EXACT));
    }

    // A step of 2^-24 frames still stops at the end instead of creeping past the guard frames.
    Player q;
    SmeSoftwareSample* tail = q.Sample(100);
    SmeSoftwareVoice* voice = q.Voice(q.Play(tail));
    voice->waveTable->step.store(200);
    voice->waveTable->position.store(((int64_t)99 << 32) | 0xFFFFF000);
    q.Left();
    EXPECT_TRUE(Finished(voice->waveTable));
    EXPECT_EQ(voice->waveTable->PositionFrames(), 100u);
}

TEST(SmeDspWaveTable, BadInputPlaysSafely) {
    struct Case {
        const char* name;
        int frames;
        float frequency;
        uint32_t mode, loopStart, loopLength;
        SmeResult frequencyResult;
    };
    const uint32_t loop = SME_MODE_LOOP_NORMAL, bidi = SME_MODE_LOOP_BIDI, off = SME_MODE_LOOP_OFF;
    const Case cases[] = {
        {"frequency 0", 50, 0, loop, 0, 50, SME_OK},
        {"negative frequency", 50, -RATE, off, 0, 50, SME_OK},
        {"NaN frequency", 50, std::numeric_limits<float>::quiet_NaN(), loop, 0, 50, SME_ERR_INVALID_PARAM},
        {"10^9 Hz", 50, 1e9f, loop, 0, 50, SME_OK},
        {"10^9 Hz backwards", 50, -1e9f, bidi, 10, 5, SME_OK},
        {"loop beyond the end", 50, 3 * RATE, loop, 40, 1000, SME_OK},
        {"loop starting past the end", 50, RATE, loop, 60, 10, SME_OK},
        {"empty loop", 50, RATE, bidi, 20, 0, SME_OK},
        {"length 0", 0, RATE, loop, 0, 0, SME_OK},
        {"length 1", 1, 0.37f * RATE, loop, 0, 1, SME_OK},
        {"length 1 ping-pong", 1, 5 * RATE, bidi, 0, 1, SME_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int format :
             {SME_SOUND_FORMAT_PCM8, SME_SOUND_FORMAT_PCM16, SME_SOUND_FORMAT_PCM24, SME_SOUND_FORMAT_PCMFLOAT}) {
            for (int kind : {1, 3}) { // linear and the widest kernel
                Player p(kind);
                SmeSoftwareSample* sample = p.Sample(std::vector<float>(2 * (size_t)c.frames, 0.5f), format);
                sample->mode = c.mode | SME_MODE_2D | SME_MODE_SOFTWARE;
                sample->loopStart = c.loopStart;
                sample->loopLength = c.loopLength;
                sample->FixLoopGuard();
                const std::vector<unsigned char> before = SmeRenderSampleBytes(*sample);
                SmeChannel* channel = p.Play(sample);
                ASSERT_NE(channel, nullptr);
                EXPECT_EQ(channel->SetFrequency(c.frequency), c.frequencyResult);
                for (int b = 0; b < 20; ++b) {
                    // The kernels may ring a little at the silent edges, no more.
                    for (float v : p.r.render.Pull(BLOCK))
                        ASSERT_TRUE(std::fabs(v) < 0.6f) << v;
                }
                EXPECT_EQ(SmeRenderSampleBytes(*sample), before);
            }
        }
    }
}

} // namespace sme_dsp_wave_table_test
