/*
 * Plays made-up samples and DSP units on channels whose back-end voices are fakes, and checks both
 * what a channel stores and what reaches its voice. A typical test builds a sound, opens a
 * SmeRenderChannels with a few channels and voices, calls Play, drives the setters or Update, then
 * compares the channel's fields with render.voices. Time is moved by hand: tests write a voice's
 * position, clear its flags or pass milliseconds to Update. Closing render stops the channels that
 * still play, so whatever those use must outlive render or be let go by Stop first.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspUnit.h"
#include "SmeOsTest.h"
#include "SmeRenderChannels.h"
#include "SmeRenderDsp.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace sme_channel_test {

namespace {

// A second of sample data, as the sound issue will make it.
struct TestSound : SmeSample {
    // The loop spans the whole sample, so loopLength equals length. 44100 samples of 16-bit mono
    // are 88200 bytes, the numbers the position tests convert from.
    explicit TestSound(uint32_t soundMode = SME_MODE_2D | SME_MODE_SOFTWARE, int soundChannels = 1) {
        format = SME_SOUND_FORMAT_PCM16;
        channels = soundChannels;
        mode = soundMode;
        length = 44100;
        loopLength = 44100;
    }
};

// A stereo sample kept as two mono sub-samples, one voice each.
struct WideSound : TestSound {
    // The parts are mono sounds made by TestSound's default constructor; only the outer sound says
    // it has two channels.
    WideSound() : TestSound(SME_MODE_2D | SME_MODE_SOFTWARE, 2) {
        subSampleCount = 2;
        // The sub-sample pointers lead into this same object, so a copied or moved WideSound would
        // still point at the parts of the old one. Keep it where it was built.
        for (int i = 0; i < 2; ++i) {
            subSamples[i] = &parts[i];
            parts[i].parent = this;
        }
    }
    TestSound parts[2];
};

// The sound has ended on this voice; a looping back end would never say so.
void EndSound(SmeVoice* voice) {
    // Both flags go together: the voice is neither taken nor playing afterwards, while its
    // position and sound are left as they were.
    voice->flags &= ~(SME_VOICE_TAKEN | SME_VOICE_PLAYING);
}

// Suits only a channel that still owns its play. After Stop, IsPlaying answers
// SME_ERR_CHANNEL_STOLEN and the expectation in here fails.
bool Playing(SmeChannel* channel) {
    bool playing = false;
    EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
    return playing;
}

} // namespace

// Follows one handle through play, stop and replay. The channel object is reused, so only the use
// count in the handle tells an old play from the present one.
TEST(SmeChannel, HandlesAnswerByUseCount) {
    TestSound sound;
    SmeRenderChannels render(4, 4, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    const uint32_t first = channel->handle;
    // A handle packs three numbers: the system index in the top 4 bits, the channel index in the
    // next 12 and the use count in the low 16. 0x12340001 would be system 1, channel 0x234, count
    // 1.
    EXPECT_EQ(first >> 28, (uint32_t)render.system->systemIndex);
    EXPECT_EQ((first >> 16) & 0xFFF, (uint32_t)channel->index);

    SmeChannel* found = nullptr;
    EXPECT_EQ(SmeChannel::FromHandle(first, &found), SME_OK);
    EXPECT_EQ(found, channel);
    EXPECT_EQ(SmeChannel::FromHandle(first, nullptr), SME_ERR_INVALID_PARAM);

    EXPECT_EQ(channel->Stop(), SME_OK);
    EXPECT_EQ(SmeChannel::FromHandle(first, &found), SME_ERR_INVALID_HANDLE); // the play that just ended
    EXPECT_EQ(found, nullptr);
    bool playing = true;
    // The object pointer gives another error than the stale handle does, and the answer is still
    // written: playing starts as true and must come back false.
    EXPECT_EQ(channel->IsPlaying(&playing), SME_ERR_CHANNEL_STOLEN);
    EXPECT_FALSE(playing);

    // A stopped channel is the first free one again.
    ASSERT_EQ(render.Play(&sound), channel);
    // The same channel now carries a newer count, so the old handle no longer reads as invalid but
    // as stolen by a later play.
    EXPECT_EQ(SmeChannel::FromHandle(first, &found), SME_ERR_CHANNEL_STOLEN);
    EXPECT_EQ(SmeChannel::FromHandle(channel->handle, &found), SME_OK);
    EXPECT_EQ(SmeChannel::FromHandle(first & 0xFFFF0000, &found), SME_OK); // count 0: whatever plays
    EXPECT_EQ(found, channel);

    // Keeps a live system index, so that the next check fails on the channel index alone: with 4
    // channels the valid ones are 0 to 3.
    const uint32_t systemBits = first & 0xF0000000;
    EXPECT_EQ(SmeChannel::FromHandle(systemBits | 4u << 16 | 1, &found), SME_ERR_INVALID_HANDLE); // index 4 of 4
    EXPECT_EQ(SmeChannel::FromHandle(0xF0000001, &found), SME_ERR_INVALID_HANDLE);                // no live system 15
    EXPECT_EQ(SmeChannel::FromHandle(0x00000001, &found), SME_ERR_INVALID_HANDLE);                // system index 0
}

// Count 0 in a handle means whatever plays on the channel, so a real play must never get it. After
// 0xFFFF the count therefore goes to 1: 0x1234FFFF becomes 0x12340001, with the system and channel
// bits untouched.
TEST(SmeChannel, UseCountWrapsToOne) {
    SmeChannel channel;
    channel.handle = channel.lastPlayHandle = 0x1234FFFF;
    channel.RefreshHandle(true);
    EXPECT_EQ(channel.handle, 0x12340001u);
    EXPECT_EQ(channel.lastPlayHandle, 0x12340001u);
    channel.lastPlayHandle = 0x1234FFFE;
    // The new count is taken from lastPlayHandle, not from handle: 0x1234FFFE gives 0x1234FFFF
    // although handle held 0x12340001. With false, lastPlayHandle itself stays put.
    channel.RefreshHandle(false);
    EXPECT_EQ(channel.handle, 0x1234FFFFu);
    EXPECT_EQ(channel.lastPlayHandle, 0x1234FFFEu);
}

// The system index in the handle is live, but the system was set up with no channels to look in,
// which is a different error from a bad index.
TEST(SmeChannel, SystemWithoutChannels) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(0), SME_OK);
    SmeChannel* found = nullptr;
    EXPECT_EQ(SmeChannel::FromHandle((uint32_t)render.system->systemIndex << 28 | 1, &found), SME_ERR_UNINITIALIZED);
}

TEST(SmeChannel, VolumeIsClampedAndMuteKeepsIt) {
    TestSound sound;
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    SmeRenderFakeVoice& voice = render.voices[0];

    struct VolumeCase {
        float given;
        float stored;
    };
    // Out-of-range volumes are pulled into 0 to 1 and still return SME_OK. Infinity counts as too
    // large and becomes 1; only NaN is refused, as RefusesBadInput shows.
    const VolumeCase cases[] = {{1.5f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}, {INFINITY, 1.0f}};
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(channel->SetVolume(c.given, false), SME_OK);
        EXPECT_EQ(channel->volume, c.stored);
        EXPECT_EQ(voice.volume, c.stored);
    }

    EXPECT_EQ(channel->SetVolume(0.5f, false), SME_OK);
    // Mute silences the voice but leaves channel->volume alone. That is why a volume set while
    // muted can be stored at once and reach the voice only when the mute is lifted.
    EXPECT_EQ(channel->SetMute(true), SME_OK);
    EXPECT_EQ(voice.volume, 0.0f);
    EXPECT_EQ(channel->SetVolume(0.75f, false), SME_OK); // stored, not heard
    EXPECT_EQ(voice.volume, 0.0f);
    EXPECT_EQ(channel->volume, 0.75f);
    EXPECT_EQ(channel->SetMute(false), SME_OK);
    EXPECT_EQ(voice.volume, 0.75f);
}

TEST(SmeChannel, GroupsPauseAndMuteFromAbove) {
    TestSound sound;
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    SmeRenderFakeVoice& voice = render.voices[0];
    // The groups are declared after render and so are destroyed before it. The channel has to
    // leave child while child still exists, which the move to the master group near the end does.
    SmeChannelGroup parent, child;
    child.parent = &parent;
    EXPECT_EQ(channel->SetChannelGroupEx(&child, true), SME_OK);
    EXPECT_EQ(child.channelCount, 1);
    EXPECT_EQ(child.channels.next->data, channel);

    // These are plain field writes and notify nobody. The voice hears of them when the channel is
    // put into child again, as the state is then gathered from child and its parent.
    parent.paused = true;
    parent.mute = true;
    EXPECT_EQ(channel->SetChannelGroupEx(&child, true), SME_OK); // how a group applies its state
    EXPECT_TRUE(voice.flags & SME_VOICE_PAUSED);
    EXPECT_EQ(voice.volume, 0.0f);
    // Starts as true so that a getter which wrote nothing would be caught. The channel reports its
    // own pause and mute, both still off, although the voice is paused and silent because of the
    // parent.
    bool own = true;
    EXPECT_EQ(channel->GetPaused(&own), SME_OK);
    EXPECT_FALSE(own);
    EXPECT_EQ(channel->GetMute(&own), SME_OK);
    EXPECT_FALSE(own);

    parent.paused = parent.mute = false;
    // Leaving the group must undo what came from above as well: the voice resumes and returns to
    // volume 1, the channel's own.
    EXPECT_EQ(channel->SetChannelGroupEx(nullptr, true), SME_OK); // none: the master group
    EXPECT_EQ(child.channelCount, 0);
    EXPECT_EQ(channel->group, render.system->masterChannelGroup);
    EXPECT_FALSE(voice.flags & SME_VOICE_PAUSED);
    EXPECT_EQ(voice.volume, 1.0f);
    EXPECT_EQ(channel->Stop(), SME_OK);
}

TEST(SmeChannel, PanSplitsLeftRightPairs) {
    WideSound wide;
    TestSound mono;
    SmeRenderChannels render(2, 3, 0);
    // The sound needs a voice for each of its two sub-samples, which leaves the third of the three
    // voices for the mono sound below.
    SmeChannel* channel = render.Play(&wide, false, 2);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(render.voices[0].sound, &wide.parts[0]);
    EXPECT_EQ(render.voices[1].sound, &wide.parts[1]);
    // The voices hold the parts, yet the channel must name the sound that was played, which it can
    // reach through the part's parent pointer.
    SmeSound* current = nullptr;
    EXPECT_EQ(channel->GetCurrentSound(&current), SME_OK);
    EXPECT_EQ(current, &wide);

    // On a left and right pair the pan is stored in the channel, while the voices stay hard left
    // and hard right; 0.3 does not reach panLeftRight as it does on a single voice.
    EXPECT_EQ(channel->SetPan(0.3f, true), SME_OK);
    EXPECT_EQ(channel->pan, 0.3f);
    EXPECT_EQ(render.voices[0].panLeftRight, -1.0f);
    EXPECT_EQ(render.voices[1].panLeftRight, 1.0f);

    SmeChannel* single = render.Play(&mono);
    ASSERT_NE(single, nullptr);
    // Pan is limited to -1 to 1, so -7 arrives as -1 and the call still succeeds.
    EXPECT_EQ(single->SetPan(-7.0f, true), SME_OK);
    EXPECT_EQ(render.voices[2].panLeftRight, -1.0f);
    EXPECT_EQ(single->SetPan(0.3f, true), SME_OK);
    EXPECT_EQ(render.voices[2].panLeftRight, 0.3f);
    EXPECT_EQ(render.voices[2].panFrontBack, 1.0f);
}

TEST(SmeChannel, SpeakerLevelRowsFollowTheSpeakerMode) {
    // One speaker number checked under one speaker mode: the result SetSpeakerLevels must return
    // and, on success, the row of the level matrix that must be written.
    struct SpeakerCase {
        int mode;
        int speaker;
        SmeResult result;
        int row;
    };
    // A mode without some speakers closes the gap in its rows. Quad has no speakers 2 and 3, so
    // back left, speaker 4, uses row 2 and back right uses row 3. A speaker the mode lacks gives
    // SME_ERR_SPEAKER; a number outside the range altogether, such as 8 in 7.1, gives
    // SME_ERR_INVALID_PARAM.
    const SpeakerCase cases[] = {
        {SME_SPEAKERMODE_QUAD, 4, SME_OK, 2},
        {SME_SPEAKERMODE_QUAD, 5, SME_OK, 3},
        {SME_SPEAKERMODE_QUAD, 2, SME_ERR_SPEAKER, 0},
        // Five outputs, backs after the centre: row 4 is the last one there is.
        {SME_SPEAKERMODE_SURROUND, 5, SME_OK, 4},
        {SME_SPEAKERMODE_SURROUND, 3, SME_ERR_SPEAKER, 0},
        {SME_SPEAKERMODE_STEREO, 1, SME_OK, 1},
        {SME_SPEAKERMODE_STEREO, 2, SME_ERR_SPEAKER, 0},
        {SME_SPEAKERMODE_MONO, 1, SME_ERR_SPEAKER, 0},
        {SME_SPEAKERMODE_PROLOGIC, 5, SME_OK, 5},
        {SME_SPEAKERMODE_7POINT1, 7, SME_OK, 7},
        {SME_SPEAKERMODE_7POINT1, 8, SME_ERR_INVALID_PARAM, 0},
        {SME_SPEAKERMODE_RAW, 1, SME_OK, 1},
        {SME_SPEAKERMODE_RAW, 2, SME_ERR_INVALID_PARAM, 0}, // raw keeps the two output channels
    };
    for (const SpeakerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " speaker " << c.speaker);
        TestSound sound;
        SmeRenderChannels render(1, 1, 0, 0, c.mode);
        SmeChannel* channel = render.Play(&sound);
        ASSERT_NE(channel, nullptr);
        // The second level is above 1 on purpose, to show that it is stored as 1.
        const float levels[2] = {0.5f, 2.0f};
        EXPECT_EQ(channel->SetSpeakerLevels(c.speaker, levels, 2, true), c.result);
        if (c.result != SME_OK) continue;
        // The matrix is one flat array with maxInputChannels entries to a row, however few levels
        // were passed. Input 1 of row 2 is therefore at 2 * width + 1, not at 2 * 2 + 1.
        const int width = render.system->maxInputChannels;
        EXPECT_EQ(channel->speakerLevels[c.row * width], 0.5f);
        EXPECT_EQ(channel->speakerLevels[c.row * width + 1], 1.0f); // clamped
        // Reading back takes the speaker number, not the row, so both directions have to use the
        // same mapping.
        float back[2] = {};
        EXPECT_EQ(channel->GetSpeakerLevels(c.speaker, back, 2), SME_OK);
        EXPECT_EQ(back[1], 1.0f);
        EXPECT_EQ(channel->speakerControl, SME_SPEAKER_CONTROL_LEVELS);
    }

    TestSound sound;
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    // No call on this channel succeeds in setting a level: one asks for an input too many, the
    // other passes no array.
    float many[16] = {};
    EXPECT_EQ(channel->SetSpeakerLevels(0, many, render.system->maxInputChannels + 1, true), SME_ERR_TOO_MANY_CHANNELS);
    EXPECT_EQ(channel->SetSpeakerLevels(0, nullptr, 1, true), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->GetSpeakerLevels(0, many, 2), SME_OK); // no matrix yet: zeros
    // Neither the refused calls nor the read may have allocated a matrix; a channel gets one only
    // when levels are really set.
    EXPECT_EQ(channel->speakerLevels, nullptr);
}

TEST(SmeChannel, EndDelayKeepsTheChannelPlaying) {
    TestSound sound;
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    // The second argument is the end delay in milliseconds: how long the channel still counts as
    // playing after its voice has ended.
    EXPECT_EQ(channel->SetDelay(0, 300, 0), SME_OK);
    // A refused delay must leave the earlier one in force, or the 300 ms measured below would come
    // out differently.
    EXPECT_EQ(channel->SetDelay(3, 0, 0), SME_ERR_INVALID_PARAM);
    EXPECT_TRUE(Playing(channel));

    EndSound(&render.voices[0]);
    int playedFor = 0;
    // The voice is already done, so only the delay keeps this going. Three updates of 100 ms use
    // up the 300, and the next check finds the channel finished. The limit of 1000 stops a delay
    // that never runs out from hanging the test.
    while (Playing(channel)) {
        ASSERT_TRUE(channel->flags & SME_CHANNEL_END_DELAY);
        EXPECT_EQ(channel->Update(100), SME_OK);
        playedFor += 100;
        ASSERT_LE(playedFor, 1000);
    }
    EXPECT_EQ(playedFor, 300);
    EXPECT_EQ(channel->sortKey, -1); // finished: the first to give way
    // The list head's prev link is the tail of the in-use list, the end where the largest keys
    // belong.
    EXPECT_EQ(render.system->inUseChannels.prev, &channel->inUse);
}

TEST(SmeChannel, MarkersFireInPlayOrder) {
    TestSound sound;
    // The markers and the record outlive render, whose close stops the channel through them.
    SmeSoundMarker markers[3] = {};
    std::vector<uint32_t> fired;
    SmeRenderChannels render(1, 1, 0);
    const uint32_t offsets[3] = {100, 200, 300};
    for (int i = 0; i < 3; ++i) {
        // The link carries a pointer to its marker, so code walking the list gets from a node back
        // to the marker. The markers are added with ascending offsets, and the count beside the
        // list has to be set by hand.
        SmeListInit(&markers[i].link, &markers[i]);
        markers[i].offset = offsets[i];
        SmeListAddTail(&sound.markers, &markers[i].link);
    }
    sound.markerCount = 3;
    SmeChannel* channel = render.Play(&sound, true);
    ASSERT_NE(channel, nullptr);
    // The lambda captures nothing, so that it converts to a plain function pointer. The vector
    // travels as the user pointer given to SetCallback, and the marker arrives as callback data.
    auto record = [](uint32_t, int type, void* user, void* marker, void*) -> SmeResult {
        EXPECT_EQ(type, SME_CHANNEL_CALLBACK_MARKER);
        ((std::vector<uint32_t>*)user)->push_back(((SmeSoundMarker*)marker)->offset);
        return SME_OK;
    };
    EXPECT_EQ(channel->SetCallback(SME_CHANNEL_CALLBACK_MARKER, record, &fired), SME_OK);
    SmeVoice& voice = render.voices[0];

    // One position of the voice and the markers that must fire on the way there from the previous
    // step. Going from 260 to 120 can only mean the loop wrapped, so 300 fires before 100; the
    // step to 350 then passes 200 and 300.
    struct Step {
        uint32_t position;
        std::vector<uint32_t> fired;
    };
    // Forwards, then round the loop's end back to the start.
    const Step forwards[] = {{150, {100}}, {250, {200}}, {260, {}}, {120, {300, 100}}, {350, {200, 300}}};
    for (const Step& step : forwards) {
        SCOPED_TRACE(step.position);
        fired.clear();
        voice.position = step.position;
        EXPECT_EQ(channel->UpdateMarkers(false), SME_OK);
        EXPECT_EQ(fired, step.fired);
    }

    // Backwards: turning re-seeks to the marker behind, which fires once passed; the wrap goes to the last one.
    voice.minFrequency = -voice.maxFrequency;
    // The voice's lower frequency limit now mirrors its upper one, which leaves room for a
    // negative rate.
    voice.position = 250;
    fired.clear();
    // The last forward step stood at 350, but the voice is now at 250. Changing direction looks up
    // the next marker afresh from there, so the jump itself fires nothing and 200 becomes the next
    // one due.
    EXPECT_EQ(channel->SetFrequency(-44100), SME_OK);
    EXPECT_TRUE(fired.empty());
    // Read downwards from 250: reaching 150 passes 200, and 50 passes 100. A rise to 350 is the
    // wrap from the start to the end, with 300 still ahead, so it fires only when 250 is reached.
    const Step backwards[] = {{150, {200}}, {50, {100}}, {350, {}}, {250, {300}}};
    for (const Step& step : backwards) {
        SCOPED_TRACE(step.position);
        fired.clear();
        voice.position = step.position;
        EXPECT_EQ(channel->UpdateMarkers(false), SME_OK);
        EXPECT_EQ(fired, step.fired);
    }
}

TEST(SmeChannel, DefaultSpreadsDrawInOrder) {
    // A draw d becomes 2d / 32768 - 1, between -1 and 1, and is scaled by the spread. Draw 41
    // gives -0.9974976, so 22050 - 997.4976 = 21052.502. The pan scale is twice its spread: draw
    // 6334 gives -0.613403, times 0.5 makes -0.3067.
    struct SpreadCase {
        uint32_t seed;
        float volumeSpread;
        float frequency, volume, pan;
    };
    // Frequency 22050 ± 1000, volume 0.5 ± 0.5, pan 0 with spread 0.25, from draws of the 15-bit generator.
    const SpreadCase cases[] = {
        {1, 0.5f, 21052.502f, 0.563568115f, -0.30670166f},            // draws 41, 18467, 6334
        {12345, 0.5f, 21512.8906f, 0.584838867f, 0.287200928f},       // 7584, 19164, 25795
        {0xDEADBEEF, 0.5f, 22169.2012f, 0.516357422f, 0.0716552734f}, // 18337, 16920, 18732
        {12345, 0.0f, 21512.8906f, 0.5f, 0.0848388672f},              // no volume draw: pan takes 19164
    };
    // The order of the draws is fixed as frequency, volume, pan. A spread of 0 uses up no draw,
    // which shifts the later values: the last case feeds pan with the second number instead of the
    // third.
    for (const SpreadCase& c : cases) {
        SCOPED_TRACE(c.seed);
        TestSound sound;
        SmeRenderChannels render(1, 1, 0);
        sound.defaultFrequency = 22050;
        sound.defaultVolume = 0.5f;
        sound.defaultPriority = 7;
        sound.frequencySpread = 1000;
        sound.volumeSpread = c.volumeSpread;
        sound.panSpread = 0.25f;
        // Has to come right before Play, which does the drawing; any draw in between would shift
        // the whole sequence.
        SmeOsSeedRandomForTest(c.seed);
        SmeChannel* channel = render.Play(&sound);
        ASSERT_NE(channel, nullptr);
        EXPECT_FLOAT_EQ(channel->frequency, c.frequency);
        EXPECT_FLOAT_EQ(channel->volume, c.volume);
        EXPECT_FLOAT_EQ(channel->pan, c.pan);
        EXPECT_EQ(channel->priority, 7);
        EXPECT_FLOAT_EQ(render.voices[0].frequency, c.frequency);
        EXPECT_FLOAT_EQ(render.voices[0].panLeftRight, c.pan);
    }
    // Leaves the generator at a known seed instead of wherever the last case stopped.
    SmeOsSeedRandomForTest(1);
}

TEST(SmeChannel, SpeakerMaskStartsOnItsSpeakers) {
    TestSound sound(SME_MODE_2D | SME_MODE_SOFTWARE, 2);
    SmeRenderChannels render(1, 1, 0);
    // Bit n of the mask stands for speaker n: 0x30 is bits 4 and 5, so entries 4 and 5 of
    // speakerMix start at 1 and the other six at 0.
    sound.speakerMask = 0x30; // back left and back right
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->speakerControl, SME_SPEAKER_CONTROL_MIX);
    const float expected[8] = {0, 0, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(channel->speakerMix[i], expected[i]) << i;
}

// A refused call must change nothing. The channel is first given known values, then offered bad
// ones, and its fields are compared with the known values.
TEST(SmeChannel, RefusesBadInput) {
    TestSound sound(SME_MODE_3D | SME_MODE_SOFTWARE);
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    const SmeVector good = {1, 2, 3};
    ASSERT_EQ(channel->Set3dAttributes(&good, &good), SME_OK);
    // Consumes the change made by the good call and clears SME_CHANNEL_3D_CHANGED. If the flag is
    // set later, a refused call has marked the channel as moved.
    ASSERT_EQ(channel->Update(0), SME_OK);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last vector is finite but too large: 2e18 is out of range, while 1e18 is accepted
    // further down.
    const SmeVector bad[] = {{nan, 0, 0}, {0, INFINITY, 0}, {0, 0, -INFINITY}, {2e18f, 0, 0}};
    for (const SmeVector& v : bad) {
        SCOPED_TRACE(testing::Message() << v.x << " " << v.y << " " << v.z);
        EXPECT_EQ(channel->Set3dAttributes(&v, nullptr), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(channel->Set3dAttributes(nullptr, &v), SME_ERR_INVALID_PARAM);
        // A good position beside a bad velocity must not be applied by half, so both have to be
        // checked before either is stored.
        EXPECT_EQ(channel->Set3dAttributes(&good, &v), SME_ERR_INVALID_PARAM);
    }
    EXPECT_TRUE(channel->position == good);
    EXPECT_TRUE(channel->velocity == good);
    EXPECT_FALSE(channel->flags & SME_CHANNEL_3D_CHANGED);

    // Refused are NaN on either side, an infinite maximum, a negative minimum and a maximum below
    // the minimum, as in 5 and 4. The defaults 1 and 10000 must survive them all.
    const float distances[][2] = {{nan, 10}, {1, nan}, {1, INFINITY}, {-1, 10}, {5, 4}};
    for (const auto& d : distances)
        EXPECT_EQ(channel->Set3dMinMaxDistance(d[0], d[1]), SME_ERR_INVALID_PARAM) << d[0] << " " << d[1];
    EXPECT_EQ(channel->minDistance, 1.0f);
    EXPECT_EQ(channel->maxDistance, 10000.0f);

    EXPECT_EQ(channel->SetVolume(nan, false), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->SetFrequency(nan), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->SetPan(nan, true), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->Set3dOcclusion(nan, 0, true), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->volume, 1.0f);
    EXPECT_EQ(channel->frequency, 44100.0f);

    // The farthest positions in range still give finite gains.
    const SmeVector far = {1e18f, -1e18f, 1e18f};
    // The listener goes to the opposite corner. Each axis then differs by 2e18, its square is 4e36
    // and the three add up to 1.2e37, still below the float limit of about 3.4e38.
    render.system->listeners[0].position = {-1e18f, 1e18f, -1e18f};
    render.system->listeners[0].velocity = far;
    EXPECT_EQ(channel->Set3dAttributes(&far, &far), SME_OK);
    EXPECT_EQ(channel->Update(16), SME_OK);
    EXPECT_TRUE(std::isfinite(channel->distanceGain));
    EXPECT_TRUE(std::isfinite(channel->dopplerFactor));
    EXPECT_TRUE(std::isfinite(channel->distance));

    TestSound flat;
    SmeChannel* two = channel;
    // There is only one channel, so the 3D sound has to stop before the flat one can play on it.
    EXPECT_EQ(two->Stop(), SME_OK);
    two = render.Play(&flat);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->Set3dAttributes(&good, nullptr), SME_ERR_NEEDS_3D);
    EXPECT_EQ(two->Set3dMinMaxDistance(1, 2), SME_ERR_NEEDS_3D);
    EXPECT_EQ(two->Stop(), SME_OK);
    EXPECT_EQ(two->SetVolume(1, false), SME_ERR_INVALID_HANDLE); // no voices once stopped
}

// Every channel is on the free list or on the playing list, never both; the in-use list holds each playing
// channel once, keys ascending.
void ExpectListsConsistent(SmeSystem* system) {
    // insert reports false for an element already present, so a channel linked twice into one list
    // fails right here.
    std::set<SmeChannel*> free, playing;
    for (SmeListNode* n = system->freeChannels.next; n != &system->freeChannels; n = n->next)
        ASSERT_TRUE(free.insert((SmeChannel*)n->data).second);
    for (SmeListNode* n = system->playingChannels.next; n != &system->playingChannels; n = n->next)
        ASSERT_TRUE(playing.insert((SmeChannel*)n->data).second);
    // Together with the check that no free channel is also playing, equal totals prove that no
    // channel has dropped out of both lists.
    ASSERT_EQ(free.size() + playing.size(), (size_t)system->channelCount);
    for (SmeChannel* channel : free)
        ASSERT_EQ(playing.count(channel), 0u);
    uint32_t previous = 0;
    size_t inUse = 0;
    for (SmeListNode* n = system->inUseChannels.next; n != &system->inUseChannels; n = n->next, ++inUse) {
        // Nodes of the in-use list are keyed nodes, which makes the downcast valid here; the free
        // and playing lists are read through plain nodes. Equal keys are allowed, hence the
        // less-or-equal test.
        const uint32_t key = static_cast<SmeKeyedNode*>(n)->key;
        ASSERT_LE(previous, key);
        previous = key;
        ASSERT_EQ(playing.count((SmeChannel*)n->data), 1u);
    }
    ASSERT_EQ(inUse, playing.size());
}

// Fills all the channels, stops a random half or more, checks the lists at both points and
// repeats. The survivors of one round mix with the new plays of the next, so links are cut and
// joined in the middle of the lists too.
TEST(SmeChannel, ListsStayConsistentAtFullSize) {
    const int count = SME_MAX_CHANNELS - 1;
    std::vector<TestSound> sounds(4);
    SmeRenderChannels render(count, count, 0);
    // Priorities 0, 64, 128 and 192 give the in-use list different keys to sort by.
    for (size_t i = 0; i < sounds.size(); ++i)
        sounds[i].defaultPriority = (int)i * 64;
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 random(61);
    std::vector<SmeChannel*> playing;
    for (int round = 0; round < 3; ++round) {
        // Plays only as many sounds as there are free channels; each pointer in the vector
        // therefore stays valid until this test stops it.
        while ((int)playing.size() < count) {
            SmeChannel* channel = render.Play(&sounds[random() % sounds.size()]);
            ASSERT_NE(channel, nullptr) << render.result;
            playing.push_back(channel);
            if (random() % 8 == 0) channel->SetVolume((float)(random() % 100) / 100, false);
        }
        ExpectListsConsistent(render.system);
        std::shuffle(playing.begin(), playing.end(), random);
        // keep is below half of the full count, so more than half of the channels stop in each
        // round, in shuffled order.
        const size_t keep = random() % (playing.size() / 2);
        while (playing.size() > keep) {
            ASSERT_EQ(playing.back()->Stop(), SME_OK);
            playing.pop_back();
        }
        ExpectListsConsistent(render.system);
    }
}

TEST(SmeChannel, AddedUnitsStackBelowTheHead) {
    SmeRenderChannels render(1, 1, 0);
    SmeDspUnit *head = nullptr, *source = nullptr, *first = nullptr, *second = nullptr;
    const SmeDspPluginRecord pass = SmeRenderPassRecord(), gain = SmeRenderGainRecord();
    const SmeDspPluginRecord from = SmeRenderSourceRecord(1);
    ASSERT_EQ(render.system->CreateDsp(&pass, &head), SME_OK);
    ASSERT_EQ(render.system->CreateDsp(&from, &source), SME_OK);
    ASSERT_EQ(render.system->CreateDsp(&gain, &first), SME_OK);
    ASSERT_EQ(render.system->CreateDsp(&gain, &second), SME_OK);
    // The voice's graph needs its one link, head reading from source, before anything can be put
    // in between.
    ASSERT_EQ(head->ConnectNow(source, false, nullptr, nullptr, true), SME_OK);
    render.voices[0].head = head;
    TestSound sound;
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);

    EXPECT_EQ(channel->AddDsp(nullptr), SME_ERR_INVALID_PARAM);
    // A new unit goes directly below the head and takes over the head's former input, so the unit
    // added last sits nearest to the head.
    EXPECT_EQ(channel->AddDsp(first), SME_OK);
    EXPECT_EQ(channel->AddDsp(second), SME_OK);
    EXPECT_TRUE(channel->flags & SME_CHANNEL_DSP_ADDED);
    // head <- second <- first <- source
    SmeDspUnit* chain[4] = {head};
    // GetInput fills the next entry, from which the following round goes on. Exactly one input at
    // each step shows that the old link was replaced and not kept beside the new one.
    for (int i = 1; i < 4; ++i) {
        int inputs = 0;
        ASSERT_EQ(chain[i - 1]->GetInputCount(&inputs, true), SME_OK);
        ASSERT_EQ(inputs, 1);
        ASSERT_EQ(chain[i - 1]->GetInput(0, &chain[i], nullptr, true), SME_OK);
    }
    EXPECT_EQ(chain[1], second);
    EXPECT_EQ(chain[2], first);
    EXPECT_EQ(chain[3], source);
    EXPECT_TRUE(second->Flags() & DSP_UNIT_INSERTED);

    // Gets two inputs of its own, which AddDsp refuses in a unit it is asked to insert.
    SmeDspUnit* busy = nullptr;
    ASSERT_EQ(render.system->CreateDsp(&pass, &busy), SME_OK);
    ASSERT_EQ(busy->ConnectNow(first, false, nullptr, nullptr, true), SME_OK);
    ASSERT_EQ(busy->ConnectNow(source, false, nullptr, nullptr, true), SME_OK);
    EXPECT_EQ(channel->AddDsp(busy), SME_ERR_DSP_INPUTS);

    // The channel lets go of its graph first. The units stay with the test, which created them and
    // releases each one once.
    EXPECT_EQ(channel->Stop(), SME_OK);
    for (SmeDspUnit* unit : {busy, second, first, source, head})
        EXPECT_EQ(unit->Release(true), SME_OK);
}

TEST(SmeChannel, PositionsAndLoopPointsInEachUnit) {
    TestSound sound; // 44100 16-bit mono samples at 44100 Hz
    SmeRenderChannels render(1, 1, 0);
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    struct UnitCase {
        uint32_t value, unit;
        SmeResult result;
        uint32_t samples; // where the voice then stands
    };
    // The cases run in order on one voice. 500 ms is 500 * 44100 / 1000 = 22050 samples, and 1000
    // bytes are 500 samples of 2 bytes. Valid positions end at 44099; 1000 ms is 44100 and
    // refused, and a refused call leaves the voice where the last good one put it.
    const UnitCase cases[] = {
        {500, SME_TIMEUNIT_MS, SME_OK, 22050},
        {1000, SME_TIMEUNIT_PCMBYTES, SME_OK, 500},
        {44099, SME_TIMEUNIT_PCM, SME_OK, 44099},
        {44100, SME_TIMEUNIT_PCM, SME_ERR_INVALID_PARAM, 44099}, // at the length
        {1000, SME_TIMEUNIT_MS, SME_ERR_INVALID_PARAM, 44099},
        {10, 8, SME_ERR_UNSUPPORTED, 44099}, // raw file bytes
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in unit " << c.unit);
        EXPECT_EQ(channel->SetPosition(c.value, c.unit), c.result);
        EXPECT_EQ(render.voices[0].position, c.samples);
    }

    // Start and end may use different units. 100 ms is sample 4410 and 20000 bytes is sample
    // 10000; the end belongs to the loop, hence the + 1 in its length of 5591.
    EXPECT_EQ(channel->SetLoopPoints(100, SME_TIMEUNIT_MS, 20000, SME_TIMEUNIT_PCMBYTES), SME_OK);
    EXPECT_EQ(render.voices[0].loopStart, 4410u);
    EXPECT_EQ(render.voices[0].loopLength, 10000u - 4410u + 1);
    uint32_t start = 0, end = 0;
    // The end is rebuilt from start and length: 4410 + 5591 - 1 = 10000 samples, or 20000 bytes
    // again.
    EXPECT_EQ(channel->GetLoopPoints(&start, SME_TIMEUNIT_MS, &end, SME_TIMEUNIT_PCMBYTES), SME_OK);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 20000u);
    // An end before the start and an unknown unit are both refused, and the loop set earlier stays
    // in place.
    EXPECT_EQ(channel->SetLoopPoints(500, SME_TIMEUNIT_PCM, 400, SME_TIMEUNIT_PCM), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(channel->SetLoopPoints(0, 8, 400, SME_TIMEUNIT_PCM), SME_ERR_UNSUPPORTED);
    EXPECT_EQ(render.voices[0].loopStart, 4410u);
}

TEST(SmeChannel, ModeSwitchesBetween2dAnd3d) {
    TestSound sound;
    SmeRenderChannels render(1, 1, 0);
    // Puts the listener 10 units from the origin, where the channel stands once it turns 3D, so
    // the distance gain comes out as 1/10.
    render.system->listeners[0].position = {0, 0, -10};
    SmeChannel* channel = render.Play(&sound);
    ASSERT_NE(channel, nullptr);
    SmeRenderFakeVoice& voice = render.voices[0];
    ASSERT_EQ(channel->SetPan(0.5f, true), SME_OK);

    ASSERT_EQ(channel->SetMode(SME_MODE_3D), SME_OK);
    EXPECT_TRUE(voice.mode & SME_MODE_3D);
    EXPECT_TRUE(channel->flags & SME_CHANNEL_3D_CHANGED); // counts as moved, so the gains follow
    EXPECT_TRUE(channel->position == (SmeVector{0, 0, 0}));
    ASSERT_EQ(channel->Update(0), SME_OK);
    EXPECT_FLOAT_EQ(channel->distanceGain, 0.1f);

    // Drops the calls logged so far, so that a SetPan found below must come from the switch back
    // to 2D. That switch has to send the stored pan again and set the distance gain back to 1.
    voice.calls.clear();
    ASSERT_EQ(channel->SetMode(SME_MODE_2D), SME_OK);
    EXPECT_EQ(channel->distanceGain, 1.0f);
    EXPECT_NE(std::find(voice.calls.begin(), voice.calls.end(), "SetPan 0.5 1"), voice.calls.end());
}

TEST(SmeChannel, PlaysADspUnit) {
    SmeRenderChannels render(1, 1, 0);
    SmeDspUnit* unit = nullptr;
    const SmeDspPluginRecord source = SmeRenderSourceRecord(1);
    ASSERT_EQ(render.system->CreateDsp(&source, &unit), SME_OK);
    // Frequency, volume, pan and priority, which the channel must take over on PlayDsp just as it
    // takes a sound's defaults.
    ASSERT_EQ(unit->SetDefaults(22050, 0.5f, -0.5f, 3), SME_OK);
    SmeChannel* channel = render.PlayDsp(unit);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->frequency, 22050.0f);
    EXPECT_EQ(channel->volume, 0.5f);
    EXPECT_EQ(channel->pan, -0.5f);
    EXPECT_EQ(channel->priority, 3);
    EXPECT_EQ(channel->maxDistance, 10000.0f);
    SmeRenderFakeVoice& voice = render.voices[0];
    EXPECT_EQ(voice.mode, (uint32_t)(SME_MODE_SOFTWARE | SME_MODE_2D));
    // A unit has no length to loop over, so the voice gets the largest 32-bit value.
    EXPECT_EQ(voice.loopLength, 0xFFFFFFFFu);
    SmeDspUnit* current = nullptr;
    EXPECT_EQ(channel->GetCurrentDsp(&current), SME_OK);
    EXPECT_EQ(current, unit);
    // Any non-null pointer would do, as it is never followed; it only proves that the call writes
    // null when no sound is playing.
    SmeSound* sound = reinterpret_cast<SmeSound*>(&voice); // overwritten with null
    EXPECT_EQ(channel->GetCurrentSound(&sound), SME_OK);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(channel->Stop(), SME_OK);
    // Stop must detach the unit from the voice, because the test releases the unit right after.
    EXPECT_EQ(voice.dsp, nullptr);
    EXPECT_EQ(unit->Release(true), SME_OK);
}

} // namespace sme_channel_test
