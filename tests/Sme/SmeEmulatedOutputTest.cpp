/*
 * Checks the voices that render nothing but keep a sound's position moving with time, so that its
 * end, loops and delayed start still happen. The Virtual fixture starts a sound on such a voice by
 * hand; the tests then pass elapsed milliseconds to Update and read back position, loop count and
 * playing state. A step is the elapsed time times the channel's frequency, in whole samples. The
 * loop fields must be filled in before Play, while flags, position and frequency are changed
 * afterwards.
 */
#include <gtest/gtest.h>

#include "SmeChannel.h"
#include "SmeEmulatedOutput.h"
#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeSystem.h"

namespace {

// A system with two channels whose sounds play on the system's own virtual voices, as its play does when no real
// voice is free.
struct Virtual {
    explicit Virtual(uint32_t flags = 0) {
        EXPECT_EQ(render.Init(2, flags), SME_OK);
        emulated = static_cast<SmeEmulatedOutput*>(render.system->emulatedOutput);
    }
    // A sound of `length` samples at `frequency` Hz.
    SmeSample* Sound(uint32_t length, float frequency, uint32_t mode = SME_MODE_LOOP_OFF) {
        // Refills the fixture's single sound and returns its address, so a second call would
        // change a sound already playing. The loop covers the whole length until a test narrows
        // it.
        sound.system = render.system;
        sound.length = length;
        sound.defaultFrequency = frequency;
        sound.mode = mode | SME_MODE_2D | SME_MODE_SOFTWARE;
        sound.loopStart = 0;
        sound.loopLength = length;
        return &sound;
    }
    // Does by hand what the system's play would do: takes the first free channel, asks the
    // emulated output for one voice and moves the channel to the playing list before PlaySound. It
    // expects a free channel to exist and does not check for an empty list.
    SmeChannel* Play(SmeSound* played) {
        SmeSystem* system = render.system;
        SmeChannel* channel = (SmeChannel*)system->freeChannels.next->data;
        SmeVoice* voice = nullptr;
        int got = 0;
        EXPECT_EQ(emulated->GetFreeVoices(played->mode, &voice, 1, &got), SME_OK);
        SmeListRemove(&channel->link);
        SmeListAddTail(&system->playingChannels, &channel->link);
        channel->voices[0] = voice;
        channel->voiceCount = 1;
        EXPECT_EQ(channel->PlaySound(played, false, true, false), SME_OK);
        channel->RefreshHandle(true);
        return channel;
    }
    static uint32_t Position(SmeChannel* channel) { return channel->voices[0]->position; }
    static bool Playing(SmeChannel* channel) {
        bool playing = false;
        EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
        return playing;
    }

    SmeSample sound; // outlives the system, whose close stops its channels
    SmeRenderSystem render;
    SmeEmulatedOutput* emulated = nullptr;
};

} // namespace

TEST(SmeEmulatedVoice, OneShotEndsWhenItsTimeIsUp) {
    Virtual v;
    SmeChannel* channel = v.Play(v.Sound(44100, 44100));
    bool isVirtual = false;
    EXPECT_EQ(channel->IsVirtual(&isVirtual), SME_OK);
    EXPECT_TRUE(isVirtual);
    // Each update of 10 ms moves 441 samples, so 99 of them reach 43659, still short of the length
    // of 44100. The hundredth lands exactly on the end, which already counts as ended.
    for (int update = 1; update < 100; ++update)
        ASSERT_EQ(channel->Update(10), SME_OK);
    EXPECT_EQ(Virtual::Position(channel), 99u * 441);
    EXPECT_TRUE(Virtual::Playing(channel));
    // The updates add up to one second: the sound has ended, at its length.
    ASSERT_EQ(channel->Update(10), SME_OK);
    EXPECT_EQ(Virtual::Position(channel), 44100u);
    EXPECT_FALSE(Virtual::Playing(channel));
}

TEST(SmeEmulatedVoice, StepsFollowTheChannelsFrequency) {
    struct Case {
        const char* what;
        float frequency;
        uint32_t elapsedMs;
        uint32_t channelFlags;
        uint32_t mode;
        bool paused;
        uint32_t position;
    };
    // Fractions are dropped: 22050 Hz for 16 ms is 352.8 samples and gives 352, and 44100 Hz for 1
    // ms is 44.1 and gives 44. The last three rows repeat the first with one condition added that
    // must hold the position at 0.
    const Case cases[] = {
        {"truncated", 22050, 16, 0, 0, false, 352},
        {"one ms", 44100, 1, 0, 0, false, 44},
        {"held for the system", 22050, 16, SME_CHANNEL_EMULATED, 0, false, 0},
        {"mode bit 31", 22050, 16, 0, SME_MODE_3D_OPTION_2, false, 0},
        {"paused", 22050, 16, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Virtual v;
        SmeChannel* channel = v.Play(v.Sound(100000, c.frequency));
        channel->flags |= c.channelFlags;
        channel->voices[0]->mode |= c.mode;
        EXPECT_EQ(channel->SetPaused(c.paused), SME_OK);
        // Calls the voice directly, so the result depends on the voice's own checks of flags, mode
        // and pause.
        channel->voices[0]->Update(c.elapsedMs);
        EXPECT_EQ(Virtual::Position(channel), c.position);
    }
}

TEST(SmeEmulatedVoice, LoopCountRunsOutAtTheLoopEnd) {
    Virtual v;
    // 1000 Hz: one sample a millisecond; the loop is 100..500, to be passed twice.
    SmeSample* sound = v.Sound(1000, 1000, SME_MODE_LOOP_NORMAL);
    sound->loopStart = 100;
    sound->loopLength = 400;
    sound->loopCount = 2;
    SmeChannel* channel = v.Play(sound);
    SmeVoice* voice = channel->voices[0];
    voice->Update(450);
    EXPECT_EQ(voice->position, 450u);
    voice->Update(100); // 550: back by the loop's length
    EXPECT_EQ(voice->position, 150u);
    EXPECT_EQ(voice->loopCount, 1);
    // Again 150 + 400 = 550 passes the loop end at 500 and wraps to 150, using up the last count.
    // A count of 0 still lets the current pass play out, hence the sound is playing.
    voice->Update(400);
    EXPECT_EQ(voice->position, 150u);
    EXPECT_EQ(voice->loopCount, 0);
    EXPECT_TRUE(Virtual::Playing(channel));
    voice->Update(400); // the third time at the loop end it stops there
    EXPECT_EQ(voice->position, 500u);
    EXPECT_FALSE(Virtual::Playing(channel));
}

// A step that would cross either end of the loop is dropped whole, not reflected. Each turn, at
// the end or at the start, costs one from the loop count, so a count of 2 is spent after one trip
// back.
TEST(SmeEmulatedVoice, PingPongTurnsAtBothEnds) {
    Virtual v;
    SmeSample* sound = v.Sound(1000, 1000, SME_MODE_LOOP_BIDI);
    sound->loopStart = 100;
    sound->loopLength = 400;
    sound->loopCount = 2;
    SmeChannel* channel = v.Play(sound);
    SmeEmulatedVoice* voice = static_cast<SmeEmulatedVoice*>(channel->voices[0]);
    voice->Update(450);
    voice->Update(100); // passes the end: the step is undone and the direction turns
    EXPECT_EQ(voice->position, 450u);
    EXPECT_TRUE(voice->backwards);
    // Now moves down: 450 - 300 = 150, still above the loop start at 100. The next step would
    // reach 50 and is undone.
    voice->Update(300);
    EXPECT_EQ(voice->position, 150u);
    voice->Update(100); // passes the start: forward again, the last loop
    EXPECT_EQ(voice->position, 150u);
    EXPECT_FALSE(voice->backwards);
    EXPECT_EQ(voice->loopCount, 0);
    // No loop left: forward it plays on to the sound's end.
    voice->Update(849);
    // The position is 150 + 849 = 999, one short of the end. The loop end at 500 was passed
    // without stopping, unlike a normal loop whose count has run out.
    EXPECT_TRUE(Virtual::Playing(channel));
    voice->Update(1);
    EXPECT_EQ(voice->position, 1000u);
    EXPECT_FALSE(Virtual::Playing(channel));
}

TEST(SmeEmulatedVoice, PingPongRunningOutOnItsWayBackEndsAtTheLoopStart) {
    Virtual v;
    SmeSample* sound = v.Sound(1000, 1000, SME_MODE_LOOP_BIDI);
    sound->loopStart = 100;
    sound->loopLength = 400;
    sound->loopCount = 1;
    SmeChannel* channel = v.Play(sound);
    SmeVoice* voice = channel->voices[0];
    voice->Update(450);
    voice->Update(100); // turns back with its last loop
    EXPECT_EQ(voice->loopCount, 0);
    // Going back, 450 - 400 = 50 lies before the loop start and no turn is left, so the position
    // is set to 100 and the sound ends there.
    voice->Update(400);
    EXPECT_EQ(voice->position, 100u);
    EXPECT_FALSE(Virtual::Playing(channel));
}

TEST(SmeEmulatedVoice, PlayedBackwardsItEndsAtTheStart) {
    // A frequency below zero, as a channel keeps it from a software voice it left.
    Virtual v;
    SmeChannel* channel = v.Play(v.Sound(44100, 44100));
    SmeVoice* voice = channel->voices[0];
    voice->position = 1000;
    // The sign gives the direction: 10 ms takes 441 samples off 1000 and leaves 559. The next 20
    // ms would take 882, more than is left, so the unsigned position must stop at 0 and not wrap
    // round.
    channel->frequency = -44100;
    voice->Update(10);
    EXPECT_EQ(voice->position, 559u);
    EXPECT_TRUE(Virtual::Playing(channel));
    voice->Update(20);
    EXPECT_EQ(voice->position, 0u);
    EXPECT_FALSE(Virtual::Playing(channel));
}

TEST(SmeEmulatedVoice, DelayedStartWaitsForTheMixerClock) {
    Virtual v;
    SmeChannel* channel = v.Play(v.Sound(44100, 44100));
    const uint64_t now = v.render.system->mixedSamples;
    // The start time is a 64-bit sample count handed over as its high and low halves. It is
    // compared with mixedSamples, not with the time given to Update, so the first 100 ms below
    // move nothing.
    EXPECT_EQ(channel->SetDelay(1, (uint32_t)((now + 4800) >> 32), (uint32_t)(now + 4800)), SME_OK);
    channel->voices[0]->Update(100);
    EXPECT_EQ(Virtual::Position(channel), 0u);
    // One sample before the start time the voice still waits; with one more it runs. The position
    // is then 4410, a single 100 ms step, so the time spent waiting is not made up.
    v.render.system->mixedSamples += 4799;
    channel->voices[0]->Update(100);
    EXPECT_EQ(Virtual::Position(channel), 0u);
    v.render.system->mixedSamples += 1;
    channel->voices[0]->Update(100);
    EXPECT_EQ(Virtual::Position(channel), 4410u);
}

TEST(SmeEmulatedVoice, HeadUnitKeepsTheChannelsPlaceInTheNetwork) {
    {
        // The inner scope closes this system before the one without software mixing is set up.
        Virtual v;
        SmeEmulatedVoice& voice = v.emulated->voices[1];
        ASSERT_NE(voice.headUnit, nullptr);
        EXPECT_STREQ(voice.head.record.name, "EmulatedChannel DSPHead Unit");
        EXPECT_EQ(voice.head.record.kind, SME_DSP_KIND_SOUNDCARD);
        EXPECT_FALSE(voice.head.Flags() & DSP_UNIT_ACTIVE); // never heard
        SmeDspUnit* head = nullptr;
        EXPECT_EQ(voice.GetDspHead(&head), SME_OK);
        EXPECT_EQ(head, &voice.head);
        EXPECT_EQ(voice.GetDspHead(nullptr), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(voice.IsVirtual(nullptr), SME_ERR_INVALID_PARAM);
    }
    // Without software mixing there is no network and no head.
    Virtual v(SME_INIT_NO_SOFTWARE);
    EXPECT_EQ(v.emulated->voices[0].headUnit, nullptr);
    // Starts out non-null so that the null afterwards is known to have been written by GetDspHead,
    // which succeeds even without a head.
    SmeDspUnit* head = &v.emulated->voices[0].head;
    EXPECT_EQ(v.emulated->voices[0].GetDspHead(&head), SME_OK);
    EXPECT_EQ(head, nullptr);
}

// Creating the output without a system succeeds; only making its channels is refused, and the
// output must still be released.
TEST(SmeEmulatedOutput, CreateChannelsNeedsASystem) {
    SmeEmulatedOutput* output = nullptr;
    ASSERT_EQ(SmeEmulatedOutput::Create(nullptr, &output), SME_OK);
    EXPECT_EQ(output->CreateChannels(2), SME_ERR_UNINITIALIZED);
    output->Release();
}
