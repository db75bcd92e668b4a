#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmePluginRegistry.h"
#include "SmeRenderChannels.h"
#include "SmeRenderTones.h"
#include "SmeRenderWav.h"
#include "SmeSoftwareSample.h"
#include "SmeStream.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace sme_stream_test {

namespace {

constexpr uint32_t RAW_STREAM =
    SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW | SME_MODE_STREAM;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t RING = 512;

// A mono 16-bit stream whose sample i holds i + 1, and a fake voice that plays its ring: each step reads what
// the ring holds ahead of the voice, moves the voice on and lets the stream refill, as the stream thread would.
// No stream thread unless the flags leave it running: the test refills by hand.
struct Streams {
    explicit Streams(uint32_t initFlags = SME_INIT_STREAM_FROM_UPDATE) : r(2, 2, 1, initFlags) {}
    ~Streams() {
        if (stream) stream->ReleaseSelf(true);
    }

    SmeStream* Create(uint32_t samples, uint32_t mode = RAW_STREAM) {
        data.resize(samples);
        for (uint32_t i = 0; i < samples; ++i)
            data[i] = (int16_t)(i + 1);
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = samples * 2;
        info.channels = 1;
        info.defaultFrequency = 44100;
        info.format = SME_SOUND_FORMAT_PCM16;
        info.decodeBufferSize = RING;
        SmeSound* sound = nullptr;
        EXPECT_EQ(r.system->CreateSound(data.data(), mode, &info, &sound), SME_OK);
        stream = static_cast<SmeStream*>(sound);
        return stream;
    }

    SmeChannel* Play() {
        channel = r.PlayStream(stream);
        EXPECT_NE(channel, nullptr);
        return channel;
    }

    const int16_t* Ring() const { return (const int16_t*)static_cast<SmeSoftwareSample*>(stream->ring)->data; }

    // What the voice plays over `samples` samples, then one refill.
    std::vector<int16_t> Step(uint32_t samples = BLOCK) {
        SmeVoice* sub = stream->voice->subVoices[0];
        std::vector<int16_t> played;
        for (uint32_t i = 0; i < samples; ++i)
            played.push_back(Ring()[(sub->position + i) % stream->ringLength]);
        sub->position = (sub->position + samples) % stream->ringLength;
        EXPECT_EQ(stream->voice->UpdateStream(), SME_OK);
        return played;
    }

    bool Playing() {
        bool playing = false;
        EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
        return playing;
    }

    // Steps until the channel ends (at most `limit` steps); everything played.
    std::vector<int16_t> PlayOut(int limit = 64) {
        std::vector<int16_t> all;
        for (int i = 0; i < limit && Playing(); ++i) {
            const std::vector<int16_t> part = Step();
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    SmeRenderChannels r;
    std::vector<int16_t> data;
    SmeStream* stream = nullptr;
    SmeChannel* channel = nullptr;
};

// Samples first..last (inclusive) of the ramp.
std::vector<int16_t> Ramp(int first, int last) {
    std::vector<int16_t> values;
    for (int i = first; i <= last; ++i)
        values.push_back((int16_t)(i + 1));
    return values;
}

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> all;
    for (const std::vector<int16_t>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(SmeStream, RingLengths) {
    struct Case {
        uint32_t codecBlock;
        uint32_t decodeBuffer;
        uint32_t block;
        uint32_t ring;
    };
    // 400 ms at 44100 Hz is 17640 samples.
    const Case cases[] = {
        {1152, 17640, 1152, 15 * 1152}, {20000, 17640, 20000, 40000}, {100, 17640, 300, 17400},
        {64, 17640, 256, 17408},        {0, 1000, 1000, 2000},        {0, 0, 256, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codecBlock);
        uint32_t block = 0, ring = 0;
        SmeStream::RingLengths(c.codecBlock, c.decodeBuffer, &block, &ring);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(ring, c.ring);
    }

    // A WAV whose block is 1152 samples, streamed with the system's default decode buffer.
    SmeRenderChannels r(1, 1, 1);
    std::vector<unsigned char> format = SmeRenderWavFormatChunk(1, 1, 44100, 16);
    format[8 + 12] = (unsigned char)(2304 & 0xFF);
    format[8 + 13] = (unsigned char)(2304 >> 8);
    const std::vector<unsigned char> file =
        SmeRenderWavFile({format, SmeRenderWavChunk("data", std::vector<unsigned char>(2304 * 20))});
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)file.size();
    SmeSound* sound = nullptr;
    ASSERT_EQ(
        r.system->CreateSound(file.data(), SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_STREAM, &info, &sound),
        SME_OK);
    ASSERT_TRUE(sound->IsStream());
    const SmeStream* stream = static_cast<const SmeStream*>(sound);
    EXPECT_EQ(stream->blockLength, 1152u);
    EXPECT_EQ(stream->ringLength, 15u * 1152);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeStream, OneShotEndsInSilenceThenStops) {
    Streams s;
    ASSERT_NE(s.Create(1000), nullptr);
    EXPECT_EQ(s.stream->blockLength, BLOCK);
    EXPECT_EQ(s.stream->ringLength, RING);
    ASSERT_NE(s.Play(), nullptr);
    const std::vector<int16_t> played = s.PlayOut();
    ASSERT_GE(played.size(), 1000u);
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 1000), Ramp(0, 999));
    // After the last sample the ring holds silence until the voice ends.
    EXPECT_EQ(std::vector<int16_t>(played.begin() + 1000, played.end()), std::vector<int16_t>(played.size() - 1000, 0));
    EXPECT_FALSE(s.Playing());
    uint32_t position = 0;
    EXPECT_EQ(s.stream->voice->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 1000u);
}

TEST(SmeStream, LoopCountPlaysTheLoopOnceMoreThanCounted) {
    Streams s;
    ASSERT_NE(s.Create(1000), nullptr);
    ASSERT_EQ(s.stream->SetLoopPoints(200, SME_TIMEUNIT_PCM, 399, SME_TIMEUNIT_PCM), SME_OK);
    ASSERT_EQ(s.stream->SetLoopCount(2), SME_OK);
    ASSERT_NE(s.Play(), nullptr);
    const std::vector<int16_t> played = s.PlayOut();
    const std::vector<int16_t> expected = Join({Ramp(0, 399), Ramp(200, 399), Ramp(200, 399), Ramp(400, 999)});
    ASSERT_GE(played.size(), expected.size());
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + (long)expected.size()), expected);
    EXPECT_FALSE(s.Playing());
}

TEST(SmeStream, SeekFlushesTheRing) {
    Streams s;
    ASSERT_NE(s.Create(5000), nullptr);
    ASSERT_NE(s.Play(), nullptr);
    s.Step();
    s.Step();
    ASSERT_EQ(s.channel->SetPosition(3000, SME_TIMEUNIT_PCM), SME_OK);
    // The position is the target at once, and the ring holds the data from there.
    uint32_t position = 0;
    EXPECT_EQ(s.channel->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 3000u);
    EXPECT_EQ(std::vector<int16_t>(s.Ring(), s.Ring() + RING), Ramp(3000, 3000 + RING - 1));
    EXPECT_EQ(s.Step(), Ramp(3000, 3000 + BLOCK - 1));
    EXPECT_EQ(s.Step(), Ramp(3000 + BLOCK, 3000 + 2 * BLOCK - 1));
    EXPECT_EQ(s.Step(), Ramp(3000 + 2 * BLOCK, 3000 + 3 * BLOCK - 1));
    EXPECT_EQ(s.channel->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 3000u + 3 * BLOCK);
    // Past the end: refused, and nothing moves.
    EXPECT_EQ(s.channel->SetPosition(5000, SME_TIMEUNIT_PCM), SME_ERR_INVALID_PARAM);
}

namespace {

// A codec of three sub-sounds of 300, 500 and 400 samples; sample i of sub-sound k holds (k + 1) * 1000 + i.
} // namespace

TEST(SmeStream, SentencePlaysItsSubSoundsInOrder) {
    for (bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        Streams s;
        SmePluginRegistry* registry = nullptr;
        ASSERT_EQ(s.r.system->GetPluginRegistry(&registry), SME_OK);
        const SmeCodecDesc tones = SmeRenderToneCodec();
        ASSERT_EQ(registry->RegisterCodec(&tones, nullptr, nullptr), SME_OK);
        const char file[] = "TONE";
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = 4;
        info.decodeBufferSize = RING;
        SmeSound* sound = nullptr;
        ASSERT_EQ(
            s.r.system->CreateSound(file, SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_STREAM, &info, &sound),
            SME_OK);
        s.stream = static_cast<SmeStream*>(sound);
        const int order[] = {0, 1, 2};
        ASSERT_EQ(sound->SetSubSoundOrder(order, 3), SME_OK);
        if (looping) {
            ASSERT_EQ(sound->SetMode(SME_MODE_LOOP_NORMAL), SME_OK);
        }
        ASSERT_NE(s.Play(), nullptr);
        const std::vector<int16_t> played = s.PlayOut(looping ? 10 : 64);
        const std::vector<int16_t> once = Join({SmeRenderTone(0), SmeRenderTone(1), SmeRenderTone(2)});
        ASSERT_GE(played.size(), once.size() + (looping ? 300 : 0));
        EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + (long)once.size()), once);
        if (looping) {
            // It starts again at the first sub-sound.
            EXPECT_EQ(
                std::vector<int16_t>(played.begin() + (long)once.size(), played.begin() + (long)once.size() + 300),
                SmeRenderTone(0));
            EXPECT_TRUE(s.Playing());
        } else {
            EXPECT_FALSE(s.Playing());
        }
    }
}

TEST(SmeStream, UserDataPlaysToItsEnd) {
    Streams s;
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = 1000 * 2;
    info.channels = 1;
    info.defaultFrequency = 44100;
    info.format = SME_SOUND_FORMAT_PCM16;
    info.decodeBufferSize = RING;
    // Its file reads ahead past the 1000 samples the caller declares: that is where the data end.
    const uint32_t mode = SME_MODE_OPEN_USER | SME_MODE_STREAM | SME_MODE_SOFTWARE | SME_MODE_2D | SME_MODE_LOOP_OFF;
    SmeSound* sound = nullptr;
    ASSERT_EQ(s.r.system->CreateSound(nullptr, mode, &info, &sound), SME_OK);
    s.stream = static_cast<SmeStream*>(sound);
    ASSERT_NE(s.Play(), nullptr);
    const std::vector<int16_t> played = s.PlayOut();
    EXPECT_GE(played.size(), 1000u);
    EXPECT_FALSE(s.Playing());
    uint32_t position = 0;
    EXPECT_EQ(s.stream->voice->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 1000u);
}

namespace {

// Holds the stream-update lock on a thread of its own, as a refill stuck in a slow read would, until the test
// says or a deadline passes.
class StuckRefill {
public:
    explicit StuckRefill(SmeCriticalSection* lock)
        : m_thread([this, lock] {
              SmeOsCriticalSectionEnter(lock);
              m_held = true;
              m_forced = !WaitUntil([this] { return m_done.load(); });
              SmeOsCriticalSectionLeave(lock);
          }) {
        EXPECT_TRUE(WaitUntil([this] { return m_held.load(); }));
    }
    // False when the refill had to give up the lock before the caller was done.
    bool End() {
        m_done = true;
        m_thread.join();
        return !m_forced;
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_done{false};
    bool m_forced = false;
    std::thread m_thread;
};

} // namespace

TEST(SmeStream, NonBlockingStreamsLeaveTheInitThreadFreeOfTheRefill) {
    Streams s(0); // with the stream thread
    SmeStream* stream = s.Create(20000, RAW_STREAM | SME_MODE_NONBLOCKING);
    int state = SME_OPEN_LOADING;
    ASSERT_TRUE(WaitUntil(
        [&] { return stream->GetOpenState(&state, nullptr, nullptr) == SME_OK && state != SME_OPEN_LOADING; }));
    ASSERT_EQ(state, SME_OPEN_READY);
    SmeChannel* channel = s.Play();
    ASSERT_NE(channel, nullptr);
    const uint32_t handle = channel->handle;
    SmeCriticalSection* updateLock = s.r.system->streamLocks[SME_STREAM_LOCK_UPDATE];
    uint32_t position = 0;

    // A seek returns at once and waits for the stream thread's next pass.
    StuckRefill seeking(updateLock);
    ASSERT_EQ(channel->SetPosition(3000, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(channel->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(seeking.End());
    EXPECT_TRUE(
        WaitUntil([&] { return channel->GetPosition(&position, SME_TIMEUNIT_PCM) == SME_OK && position == 3000; }));

    // So does a stop.
    StuckRefill stopping(updateLock);
    EXPECT_EQ(channel->Stop(), SME_OK);
    EXPECT_TRUE(stopping.End());
    EXPECT_NE(SmeChannel::FromHandle(handle, &channel), SME_OK); // its handle is stale
}

} // namespace sme_stream_test
