#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspResampler.h"
#include "SmeRenderChannels.h"
#include "SmeRenderCompare.h"
#include "SmeRenderSystem.h"
#include "SmeSoftwareVoice.h"
#include "SmeString.h"

namespace sme_dsp_resampler_test {

namespace {

constexpr uint32_t BLOCK = 64;
constexpr float RATE = 48000;

// A source of stereo frames whose both channels hold the frame number (over 7, so the values are not round),
// from wherever it was set; it counts its reads and can say its data end after a number of them.
struct Stream {
    uint32_t next = 0;
    int reads = 0;
    int endAfter = -1;
};

float Value(uint32_t frame) {
    return (float)frame / 7.0f;
}

Stream* StreamOf(SmeDspPluginContext* context) {
    return (Stream*)context->unit->record.userData;
}

SmeResult ReadStream(SmeDspPluginContext* context, float*, float* out, uint32_t length, int, int channels) {
    Stream* s = StreamOf(context);
    ++s->reads;
    for (uint32_t i = 0; i < length; ++i, ++s->next)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = Value(s->next);
    return s->endAfter >= 0 && s->reads >= s->endAfter ? SME_ERR_FILE_EOF : SME_OK;
}

SmeResult SeekStream(SmeDspPluginContext* context, uint32_t position) {
    StreamOf(context)->next = position;
    return SME_OK;
}

SmeDspPluginRecord StreamRecord(Stream* stream, int kind) {
    SmeDspPluginRecord record = {};
    SmeStrCopy(record.name, "Render Stream");
    record.version = SME_DSP_VERSION;
    record.channels = 2;
    record.read = ReadStream;
    record.setPosition = SeekStream;
    record.userData = stream;
    record.kind = kind;
    return record;
}

std::vector<float> Values(uint32_t from, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back(Value(from + (uint32_t)i));
    return values;
}

// At half speed: every frame, then the linear kernel's midpoint to the next.
std::vector<float> Halves(uint32_t from, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        const uint32_t frame = from + (uint32_t)i / 2;
        values.push_back(i % 2 ? 0.5f * Value(frame) + 0.5f * Value(frame + 1) : Value(frame));
    }
    return values;
}

std::vector<float> Zeros(int count) {
    return std::vector<float>((size_t)count, 0.0f);
}

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const std::vector<float>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<float> Left(SmeRenderSystem& render, int blocks = 1) {
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b) {
        std::vector<float> block = render.Pull(BLOCK);
        for (size_t i = 0; i < block.size(); i += 2)
            left.push_back(block[i]);
    }
    return left;
}

// A codec unit reading the stream in blocks of the system's length, alone below the channel-group target, so
// its blocks reach the root unchanged.
struct Codec {
    Codec() {
        EXPECT_EQ(render.system->SetDspBufferSize(BLOCK, 4), SME_OK);
        EXPECT_EQ(render.Init(), SME_OK);
        SmeDspPluginRecord record = StreamRecord(&stream, SME_DSP_KIND_CODEC);
        record.instanceSize = sizeof(SmeDspCodec) + 8192;
        record.blockLength = BLOCK; // and the record's channels
        SmeDspUnit* made = nullptr;
        EXPECT_EQ(render.system->CreateDsp(&record, &made), SME_OK);
        unit = static_cast<SmeDspResampler*>(made);
        unit->AddFlags(DSP_UNIT_ACTIVE);
        EXPECT_EQ(render.system->channelGroupTarget->ConnectNow(unit, true, nullptr, nullptr, true), SME_OK);
    }
    ~Codec() { EXPECT_EQ(unit->Release(true), SME_OK); }
    bool Finished() const { return (unit->Flags() & DSP_UNIT_FINISHED) != 0; }

    Stream stream;
    SmeRenderSystem render;
    SmeDspResampler* unit = nullptr;
};

} // namespace

TEST(SmeDspResampler, StepOfOneCopiesBitForBit) {
    Codec c;
    c.unit->SetFrequency(RATE);
    EXPECT_TRUE(SmeRenderNear(Left(c.render, 5), Values(0, 5 * BLOCK), SME_RENDER_EXACT));
    // Two blocks to start, then one per output block.
    EXPECT_EQ(c.stream.reads, 6);
}

TEST(SmeDspResampler, StepOfZeroHoldsOneValue) {
    Codec c;
    c.unit->SetFrequency(0);
    EXPECT_TRUE(SmeRenderNear(Left(c.render, 4), Zeros(4 * BLOCK), SME_RENDER_EXACT));
    EXPECT_EQ(c.stream.reads, 2);
    EXPECT_FALSE(c.Finished());
}

TEST(SmeDspResampler, SourceEndingInItsFirstBlock) {
    Codec c;
    c.stream.endAfter = 1;
    c.unit->SetFrequency(RATE / 2);
    // Half speed: the block lasts two output blocks, then silence, then the unit is done.
    std::vector<float> expected = Halves(0, 2 * BLOCK);
    expected.back() = 0.5f * Value(BLOCK - 1); // the last interpolation reaches into the silence
    EXPECT_TRUE(SmeRenderNear(Left(c.render, 2), expected, SME_RENDER_EXACT));
    EXPECT_TRUE(c.Finished());
    EXPECT_TRUE(SmeRenderNear(Left(c.render), Zeros(BLOCK), SME_RENDER_EXACT));
    EXPECT_EQ(c.stream.reads, 1);
}

TEST(SmeDspResampler, ClocksCutExactly) {
    Codec c;
    c.unit->SetFrequency(RATE);
    const uint64_t now = c.render.system->mixedSamples;
    c.unit->startClock.store(now + 10);
    c.unit->endClock.store(now + 40);
    EXPECT_TRUE(SmeRenderNear(Left(c.render), Join({Zeros(10), Values(0, 30), Zeros(24)}), SME_RENDER_EXACT));
    EXPECT_TRUE(c.Finished());
}

TEST(SmeDspResampler, SetPositionRefetchesTwoBlocks) {
    Codec c;
    c.unit->SetFrequency(RATE);
    Left(c.render, 3);
    const int reads = c.stream.reads;
    EXPECT_EQ(c.unit->SetPosition(1000, false), SME_OK);
    EXPECT_EQ(c.unit->sourcePosition, (uint64_t)1000 << 32);
    EXPECT_TRUE(SmeRenderNear(Left(c.render), Values(1000, BLOCK), SME_RENDER_EXACT));
    EXPECT_EQ(c.stream.reads, reads + 2);
}

TEST(SmeDspResampler, RefusedUnits) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    Stream stream;
    for (int kind : {1, 2, 3}) {
        SmeDspPluginRecord record = StreamRecord(&stream, kind);
        SmeDspUnit* unit = nullptr;
        EXPECT_EQ(render.system->CreateDsp(&record, &unit), SME_ERR_UNSUPPORTED);
        EXPECT_EQ(unit, nullptr);
    }
    // A codec unit whose object leaves no room for its ring.
    SmeDspPluginRecord record = StreamRecord(&stream, SME_DSP_KIND_CODEC);
    record.instanceSize = sizeof(SmeDspCodec) + 64;
    SmeDspUnit* unit = nullptr;
    EXPECT_EQ(render.system->CreateDsp(&record, &unit), SME_ERR_INVALID_PARAM);
    record.instanceSize = 0x10000;
    ASSERT_EQ(render.system->CreateDsp(&record, &unit), SME_OK);
    SmeDspResampler* codec = static_cast<SmeDspResampler*>(unit);
    EXPECT_EQ(codec->AddSourceInput(render.system->channelGroupTarget), SME_ERR_DSP_CONNECTION);
    codec->SetFrequency(-RATE);
    EXPECT_EQ(codec->step.load(), 0);
    EXPECT_EQ(unit->Release(true), SME_OK);
}

namespace {

// A voice playing a DSP unit: the stream as a plain unit, through the voice's resampler unit.
struct DspVoice {
    DspVoice() : r(Setup()) {
        SmeDspPluginRecord record = StreamRecord(&stream, SME_DSP_KIND_PLAIN);
        EXPECT_EQ(r.system->CreateDsp(&record, &dsp), SME_OK);
    }
    static SmeRenderChannelsSetup Setup() {
        SmeRenderChannelsSetup setup;
        setup.channels = 2;
        setup.softwareVoices = 2;
        setup.blockLength = BLOCK;
        return setup;
    }
    SmeChannel* Play(float frequency) {
        EXPECT_EQ(dsp->SetDefaults(frequency, 1, 0, 128), SME_OK);
        SmeChannel* channel = r.PlayDsp(dsp);
        EXPECT_NE(channel, nullptr);
        return channel;
    }
    ~DspVoice() {
        EXPECT_EQ(r.system->Close(), SME_OK); // the channels let go of the unit first
        dsp->Release(true);
    }

    Stream stream;
    SmeDspUnit* dsp = nullptr;
    SmeRenderChannels r;
};

} // namespace

TEST(SmeDspResampler, VoiceResamplesItsUnit) {
    DspVoice v;
    SmeChannel* channel = v.Play(RATE);
    EXPECT_TRUE(SmeRenderNear(Left(v.r.render, 3), Values(0, 3 * BLOCK), SME_RENDER_EXACT));
    bool playing = false;
    EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
    EXPECT_TRUE(playing);

    // Stopped and played again at once: the unit still hangs below the old resampler until the queue runs.
    EXPECT_EQ(channel->Stop(), SME_OK);
    channel = v.Play(RATE);
    ASSERT_NE(channel, nullptr);
    v.stream.next = 0;
    EXPECT_TRUE(SmeRenderNear(Left(v.r.render), Values(0, BLOCK), SME_RENDER_EXACT));

    // A position goes down to the unit, and two blocks are fetched again from there.
    const int reads = v.stream.reads;
    EXPECT_EQ(channel->voices[0]->SetPosition(500, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_TRUE(SmeRenderNear(Left(v.r.render), Values(500, BLOCK), SME_RENDER_EXACT));
    EXPECT_EQ(v.stream.reads, reads + 2);
}

TEST(SmeDspResampler, RefillKeepsTheBlockSoFar) {
    DspVoice v;
    v.Play(RATE / 2);
    EXPECT_TRUE(SmeRenderNear(Left(v.r.render, 2), Halves(0, 2 * BLOCK), SME_RENDER_EXACT));
    // The unit ends; the third block refills after 8 frames, and the frames before and after it were fetched.
    v.dsp->SetFinished(true, true);
    EXPECT_TRUE(SmeRenderNear(Left(v.r.render), Halves(BLOCK, BLOCK), SME_RENDER_EXACT));
}

} // namespace sme_dsp_resampler_test
