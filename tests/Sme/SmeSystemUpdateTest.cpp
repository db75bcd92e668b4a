/*
 * Tests what a system update does: it advances time, clears the listener's movement, refills
 * streams and frees channels that have ended. The clock and the voices' play positions are moved
 * by hand, so the tests decide how much time or audio has passed. Streams are raw samples in
 * memory, refilled either inside the update or by a thread of their own. In the threaded test the
 * voice lock guards the play position and the decoded count, which both sides use.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeRenderChannels.h"
#include "SmeRenderClock.h"
#include "SmeRenderSystem.h"
#include "SmeSoftwareSample.h"
#include "SmeStream.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace sme_system_update_test {

namespace {

constexpr uint32_t RAW_STREAM =
    SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW | SME_MODE_STREAM;

// Raw data has no header, so the info block must state channels, rate and format. The length is in
// bytes, two for a sample: 700 samples give 1400. Callers keep the vector alive until the stream
// is released and check for the null that a failed creation returns. The cast is unchecked and
// rests on SME_MODE_STREAM being part of the mode.
SmeStream* MakeStream(SmeSystem* system, const std::vector<int16_t>& data) {
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)data.size() * 2;
    info.channels = 1;
    info.defaultFrequency = 44100;
    info.format = SME_SOUND_FORMAT_PCM16;
    info.decodeBufferSize = 512;
    SmeSound* sound = nullptr;
    EXPECT_EQ(system->CreateSound(data.data(), RAW_STREAM, &info, &sound), SME_OK);
    return static_cast<SmeStream*>(sound);
}

} // namespace

TEST(SmeSystemUpdate, ElapsedTimeStartsAtZeroAndCrossesTheClockWrap) {
    // Without software mixing the update moves the mixed-sample clock by the elapsed time.
    SmeRenderClock clock(0xFFFFFFFFu - 999);
    // The clock is in place before the system is made and stands 1000 ms before its turn to 0.
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(0, SME_INIT_NO_SOFTWARE), SME_OK);
    const uint64_t start = render.system->mixedSamples;
    const uint64_t rate = (uint64_t)render.system->outputRate;
    // The first update has no earlier time to compare with, so these 500 ms are not counted; it
    // just sets the reference for the next one.
    clock.Advance(500);
    ASSERT_EQ(render.system->Update(), SME_OK);
    EXPECT_EQ(render.system->mixedSamples, start);
    clock.Advance(100);
    ASSERT_EQ(render.system->Update(), SME_OK);
    // At a rate of 48000, for example, 100 ms are 4800 samples.
    EXPECT_EQ(render.system->mixedSamples, start + rate * 100 / 1000);
    // Past the 32-bit turn of the millisecond clock: 500 ms, not the clock's new small value.
    ASSERT_GT(clock.Ms(), 0xFFFFF000u);
    // 600 ms have passed so far, so 500 more turn the clock to 100. The 32-bit unsigned difference
    // is still 500, which makes 100 + 500 = 600 counted ms without the first 500.
    clock.Advance(500);
    ASSERT_LT(clock.Ms(), 1000u);
    ASSERT_EQ(render.system->Update(), SME_OK);
    EXPECT_EQ(render.system->mixedSamples, start + rate * 600 / 1000);

    SmeSystem closed;
    EXPECT_EQ(closed.Update(), SME_ERR_UNINITIALIZED);
}

TEST(SmeSystemUpdate, ThreeDSettings) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    SmeSystem* system = render.system;
    ASSERT_EQ(system->Set3dSettings(2, 3, 4), SME_OK);
    // In turn: a distance of zero, a negative doppler, a negative rolloff, then NaN as distance
    // and as doppler. NaN needs care because comparisons with it are false, so a plain test for a
    // value below zero would let it through.
    const float bads[][3] = {{1, 0, 1}, {-1, 1, 1}, {1, 1, -0.5f}, {1, NAN, 1}, {NAN, 1, 1}};
    for (const float* bad : bads) {
        EXPECT_EQ(system->Set3dSettings(bad[0], bad[1], bad[2]), SME_ERR_INVALID_PARAM);
    }
    float doppler = 0, distance = 0, rolloff = 0;
    EXPECT_EQ(system->Get3dSettings(&doppler, &distance, &rolloff), SME_OK);
    // The refused calls left the values set before them in place.
    EXPECT_EQ(doppler, 2);
    EXPECT_EQ(distance, 3);
    EXPECT_EQ(rolloff, 4);
    EXPECT_EQ(system->Set3dSettings(1.0f, 0.0254f, 1.0f), SME_OK);
    EXPECT_EQ(system->Get3dSettings(nullptr, &distance, nullptr), SME_OK);
    // The comparison is exact, so the value has to come back as it was given, without rounding on
    // the way.
    EXPECT_EQ(distance, 0.0254f);
}

TEST(SmeSystemUpdate, ListenerMovesUntilTheNextUpdate) {
    for (uint32_t flags : {0u, (uint32_t)SME_INIT_3D_RIGHTHANDED}) {
        SCOPED_TRACE(flags);
        SmeRenderSystem render;
        ASSERT_EQ(render.Init(0, flags), SME_OK);
        SmeSystem* system = render.system;
        const SmeVector at = {1, 2, 3};
        EXPECT_FALSE(system->ListenerMoved());
        ASSERT_EQ(system->Set3dListenerAttributes(0, &at, nullptr, nullptr, nullptr), SME_OK);
        EXPECT_TRUE(system->ListenerMoved());
        // Setting the same place again before the update must not clear the move already noted.
        ASSERT_EQ(system->Set3dListenerAttributes(0, &at, nullptr, nullptr, nullptr), SME_OK);
        EXPECT_TRUE(system->ListenerMoved());
        ASSERT_EQ(system->Update(), SME_OK);
        EXPECT_FALSE(system->ListenerMoved());
        // The same place again is no move.
        ASSERT_EQ(system->Set3dListenerAttributes(0, &at, nullptr, nullptr, nullptr), SME_OK);
        EXPECT_FALSE(system->ListenerMoved());
        const SmeVector velocity = {0, 0, 1};
        // Null arguments leave their part alone. A new velocity by itself counts as a move, but
        // not as a turn.
        ASSERT_EQ(system->Set3dListenerAttributes(0, nullptr, &velocity, nullptr, nullptr), SME_OK);
        EXPECT_TRUE(system->ListenerMoved());
        EXPECT_FALSE(system->listeners[0].rotated);
        // Looking along -z with y up: right is -x, or +x with right-handed coordinates.
        const SmeVector forward = {0, 0, -1};
        const SmeVector up = {0, 1, 0};
        // Up (0, 1, 0) x forward (0, 0, -1) has x = 1 * -1 - 0 * 0 = -1. Forward x up, the
        // right-handed form, gives +1.
        ASSERT_EQ(system->Set3dListenerAttributes(0, nullptr, nullptr, &forward, &up), SME_OK);
        EXPECT_TRUE(system->listeners[0].rotated);
        const SmeVector right = system->listeners[0].right;
        EXPECT_EQ(right.x, flags ? 1 : -1);
        EXPECT_EQ(right.y, 0);
        EXPECT_EQ(right.z, 0);
        SmeVector position = {};
        EXPECT_EQ(system->Get3dListenerAttributes(0, &position, nullptr, nullptr, nullptr), SME_OK);
        // The position reads back as it was given in both coordinate systems, and the calls with a
        // null position kept it.
        EXPECT_EQ(position.z, 3);
        EXPECT_EQ(system->Set3dListenerAttributes(4, &at, nullptr, nullptr, nullptr), SME_ERR_INVALID_PARAM);
    }
}

TEST(SmeSystemUpdate, StreamsRefillInTheUpdateAndEndedChannelsAreFreed) {
    SmeRenderChannelsSetup setup;
    setup.channels = 1;
    setup.voices = 1;
    setup.emulatedVoices = 1;
    setup.initFlags = SME_INIT_STREAM_FROM_UPDATE;
    SmeRenderChannels r(setup);
    EXPECT_FALSE(r.system->streamThreadStarted);
    std::vector<int16_t> data(700, 5);
    SmeStream* stream = MakeStream(r.system, data);
    ASSERT_NE(stream, nullptr);
    SmeChannel* channel = r.PlayStream(stream);
    ASSERT_NE(channel, nullptr);
    // The handle is saved now because the channel goes back to the free list during the updates;
    // afterwards the old handle must no longer lead to a channel.
    const uint32_t handle = channel->handle;
    SmeVoice* sub = stream->voice->subVoices[0];
    // The loop plays the part of the mixer: 8 steps of 256 samples are 2048, well past the 700
    // that the stream holds.
    for (int i = 0; i < 8; ++i) {
        sub->position = (sub->position + 256) % stream->ringLength;
        ASSERT_EQ(r.system->Update(), SME_OK);
    }
    EXPECT_TRUE(stream->voice->ended);
    // Decoding goes by whole blocks of 256, so the count is a multiple of 256 although 700 is not.
    EXPECT_EQ(stream->voice->samplesDecoded % 256, 0u);
    EXPECT_GT(stream->voice->samplesDecoded, 0u);
    // The update stopped the ended channel and gave it back.
    EXPECT_FALSE(SmeListIsEmpty(&r.system->freeChannels));
    EXPECT_TRUE(SmeListIsEmpty(&r.system->playingChannels));
    SmeChannel* stale = nullptr;
    EXPECT_NE(SmeChannel::FromHandle(handle, &stale), SME_OK);
    EXPECT_NE(stream->state & SME_SOUND_SERVICED, 0u);
    EXPECT_EQ(stream->ReleaseSelf(true), SME_OK);
}

TEST(SmeSystemUpdate, TheStreamThreadRefillsUntilClose) {
    SmeRenderChannels r(1, 1, 1);
    ASSERT_TRUE(r.system->streamThreadStarted);
    std::vector<int16_t> data(44100, 5);
    SmeStream* stream = MakeStream(r.system, data);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(r.PlayStream(stream), nullptr);
    SmeStreamVoice* voice = stream->voice;
    SmeCriticalSection* voiceLock = r.system->streamLocks[SME_STREAM_LOCK_VOICE];
    // The stream thread raises the count while the test reads it, so the read takes the voice
    // lock.
    auto decoded = [&] {
        SmeCriticalSectionScope held(voiceLock);
        return voice->samplesDecoded;
    };
    // Each step moves the voice one block on, and the thread must decode exactly one block for it:
    // at 256 played the count becomes 256, at 512 it becomes 512. The inner block lets go of the
    // lock before the wait, so the test does not hold it while the thread has work to do. 1024
    // samples are far from the end of the 44100.
    for (uint32_t played = 256; played <= 1024; played += 256) {
        {
            SmeCriticalSectionScope held(voiceLock);
            voice->subVoices[0]->position = played % stream->ringLength;
        }
        // The thread refills the block the voice has left.
        ASSERT_TRUE(WaitUntil([&] { return decoded() == played; }));
    }
    EXPECT_EQ(stream->ReleaseSelf(true), SME_OK);
    EXPECT_EQ(r.system->Close(), SME_OK);
    EXPECT_FALSE(r.system->streamThreadStarted);
}

} // namespace sme_system_update_test
