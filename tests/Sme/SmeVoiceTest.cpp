/*
 * Tests the voice pool and the behaviour that the voice base class offers to back ends, using a
 * fake voice that records what reaches it. The pool hands out voices by their flags and by whether
 * they still play, and binding or stopping a voice changes the used count. The voice tests set up
 * sound, owning channel and voice through plain fields, then check how volume, pan, position, loop
 * points and mode follow from them.
 */
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeRenderFakeVoice.h"
#include "SmeRenderMemory.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

// A pool of fake voices on a system, as an output sets one up.
struct PoolFixture {
    // The voices are made at full size at once, because the pool holds their addresses and a
    // growing vector would move them. Init fixes the number of places, so it comes before SetVoice
    // fills them.
    explicit PoolFixture(int count) : voices(count) {
        EXPECT_EQ(SmeVoicePool::Create(&pool), SME_OK);
        EXPECT_EQ(pool->Init(&system, nullptr, count), SME_OK);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(pool->SetVoice(i, &voices[i], nullptr), SME_OK);
    }
    // This body runs before the members are destroyed, so the voices still exist when the release
    // closes them.
    ~PoolFixture() { pool->Release(); }

    SmeSystem system;
    std::vector<SmeRenderFakeVoice> voices;
    SmeVoicePool* pool = nullptr;
};

// Neither of the two flags may be set. Other flags, such as stopped, do not matter here.
bool IsFree(const SmeVoice& voice) {
    return !(voice.flags & (SME_VOICE_TAKEN | SME_VOICE_HELD));
}

} // namespace

TEST(SmeVoicePool, AllocateIsAllOrNothing) {
    PoolFixture fixture(4);
    SmeVoice* got[6] = {};
    int count = -1;
    // Six are asked for and four exist: the call fails, reports the 4 it found and gives them back
    // marked as stopped.
    EXPECT_EQ(fixture.pool->Allocate(got, -1, 6, &count), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(count, 4);
    for (SmeRenderFakeVoice& voice : fixture.voices) {
        EXPECT_TRUE(IsFree(voice));
        EXPECT_TRUE(voice.flags & SME_VOICE_STOPPED);
    }

    // The voices given back by the failed call are available again. Success sets both taken and
    // held and clears the stopped mark.
    EXPECT_EQ(fixture.pool->Allocate(got, -1, 3, &count), SME_OK);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i], &fixture.voices[i]); // from voice 0 upward
        EXPECT_EQ(got[i]->flags & (SME_VOICE_TAKEN | SME_VOICE_HELD | SME_VOICE_STOPPED),
                  SME_VOICE_TAKEN | SME_VOICE_HELD);
    }
    // Three of the four are out, so two cannot be had; count tells that 1 was found.
    EXPECT_EQ(fixture.pool->Allocate(got, -1, 2, &count), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(count, 1);
}

TEST(SmeVoicePool, SkipsVoicesThatStillPlay) {
    PoolFixture fixture(3);
    // Stopped by its channel, but the back end still drains its buffer.
    fixture.voices[0].flags = SME_VOICE_STOPPED;
    fixture.voices[0].draining = true;
    SmeVoice* got[1] = {};
    int count = 0;
    // Voice 0 is passed over although its flags call it free, because it still plays.
    EXPECT_EQ(fixture.pool->Allocate(got, -1, 1, &count), SME_OK);
    EXPECT_EQ(got[0], &fixture.voices[1]);
    fixture.voices[0].draining = false;
    // Once drained, voice 0 is found before the unused voice 2, since the search starts from 0
    // again.
    EXPECT_EQ(fixture.pool->Allocate(got, -1, 1, &count), SME_OK);
    EXPECT_EQ(got[0], &fixture.voices[0]);
}

TEST(SmeVoicePool, ExplicitIndex) {
    PoolFixture fixture(2);
    fixture.voices[1].flags = SME_VOICE_TAKEN | SME_VOICE_PLAYING;
    SmeVoice* got[2] = {};
    int count = -1;
    EXPECT_EQ(fixture.pool->Allocate(got, 1, 1, &count), SME_OK); // whatever its state
    EXPECT_EQ(got[0], &fixture.voices[1]);
    EXPECT_EQ(count, 1);
    // A given index names one voice, so two from index 0 are refused although the pool has two.
    // Index 2 is one past the end and finds 0 voices. Of the negative values -1 lets the pool
    // choose, while -2 is refused.
    EXPECT_EQ(fixture.pool->Allocate(got, 0, 2, &count), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(fixture.pool->Allocate(got, 2, 1, &count), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(fixture.pool->Allocate(got, -2, 1, &count), SME_ERR_NO_CHANNEL);
}

TEST(SmeVoicePool, SetUpAndRelease) {
    // The inner block puts the whole life of a pool between two byte counts.
    int64_t before;
    SmeMemGetStats(&before, nullptr);
    {
        PoolFixture fixture(2);
        SmeRenderFakeVoice extra;
        // The pool has two places, so index 2 is out of range, and a place cannot be filled with
        // null.
        EXPECT_EQ(fixture.pool->SetVoice(2, &extra, nullptr), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(fixture.pool->SetVoice(0, nullptr, nullptr), SME_ERR_INVALID_PARAM);
        SmeVoice* voice = nullptr;
        EXPECT_EQ(fixture.pool->GetVoice(1, &voice), SME_OK);
        EXPECT_EQ(voice, &fixture.voices[1]);
        // A placed voice knows its pool, its system and its own index.
        EXPECT_EQ(voice->pool, fixture.pool);
        EXPECT_EQ(voice->system, &fixture.system);
        EXPECT_EQ(voice->index, 1);
        EXPECT_EQ(voice->loopCount, -1);
        EXPECT_EQ(fixture.pool->GetVoice(-1, &voice), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(fixture.pool->GetCount(nullptr), SME_ERR_INVALID_PARAM);

        // Binding counts a voice as used until it stops.
        int used = -1;
        // Both kinds of binding count, to a sound and to a DSP, which makes 2; the stop then takes
        // one away.
        fixture.voices[0].BindToSound();
        fixture.voices[1].BindToDsp(0, nullptr);
        fixture.pool->GetUsedCount(&used);
        EXPECT_EQ(used, 2);
        fixture.voices[0].Stop(true, false);
        fixture.pool->GetUsedCount(&used);
        EXPECT_EQ(used, 1);
        EXPECT_EQ(fixture.voices[0].flags & SME_VOICE_STOPPED, SME_VOICE_STOPPED);
    } // Release closes every voice and frees the pool
    int64_t after;
    SmeMemGetStats(&after, nullptr);
    EXPECT_EQ(after, before);

    SmeVoicePool* pool = nullptr;
    ASSERT_EQ(SmeVoicePool::Create(&pool), SME_OK);
    EXPECT_EQ(pool->Init(nullptr, nullptr, -1), SME_ERR_INVALID_PARAM);
    {
        SmeRenderFailAllocations failing;
        // Init answers refused memory with the same code as a negative count, and the release that
        // follows works on a pool whose init failed.
        EXPECT_EQ(pool->Init(nullptr, nullptr, 8), SME_ERR_INVALID_PARAM);
    }
    pool->Release();
}

TEST(SmeVoice, BaseSpeakerMix) {
    struct Case {
        const char* name;
        int channels, subChannel;
        float levels[8];
        float volume, leftRight, frontBack;
    };
    // The owner's volume is 0.8 throughout.
    const Case cases[] = {
        {"mono centre", 1, 0, {1, 1, 0, 0, 0, 0, 0, 0}, 0.8f, 0, 1},
        {"mono quiet left", 1, 0, {0.25f, 0, 0, 0, 0, 0, 0, 0}, 0.2f, -0.25f, 0.25f},
        {"mono behind", 1, 0, {0, 0, 0, 0, 1, 1, 0, 0}, 0.8f, 0, -1},
        {"mono side right", 1, 0, {0, 0, 0, 0, 0, 0, 0, 0.5f}, 0.4f, 0.5f, 0},
        {"stereo right voice", 2, 1, {0, 0.5f, 0, 0, 0, 0, 0, 0}, 0.5f, 1, 1},
        {"stereo left voice", 2, 0, {0.75f, 0.5f, 0, 0, 0, 0, 0, 0}, 0.75f, -1, 1},
        {"6 channels, back right", 6, 5, {0, 0, 0, 0, 0, 0.3f, 0, 0}, 0.3f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owner, sound and voice are made anew for each case, so no volume or pan carries over
        // from the one before.
        SmeChannel owner;
        owner.volume = 0.8f;
        SmeSound sound;
        sound.channels = c.channels;
        SmeRenderFakeVoice voice;
        voice.owner = &owner;
        voice.sound = &sound;
        voice.subChannel = c.subChannel;
        const float* l = c.levels;
        EXPECT_EQ(voice.SetSpeakerMix(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]), SME_OK);
        EXPECT_FLOAT_EQ(voice.volume, c.volume);
        EXPECT_FLOAT_EQ(voice.panLeftRight, c.leftRight);
        EXPECT_FLOAT_EQ(voice.panFrontBack, c.frontBack);
    }

    // A DSP play counts the unit's channels; a sub-channel past the eight speakers changes nothing.
    SmeDspUnit dsp;
    dsp.record.channels = 2;
    SmeRenderFakeVoice voice;
    voice.dsp = &dsp;
    voice.subChannel = 9;
    voice.SetSpeakerMix(1, 1, 1, 1, 1, 1, 1, 1);
    // The fake logs the calls that reach it, so an empty log means that neither volume nor pan was
    // set.
    EXPECT_TRUE(voice.calls.empty());
}

TEST(SmeVoice, VolumeWithLevelsReadsTheChannelMatrix) {
    SmeSystem system;
    system.outputChannels = 6;
    // The matrix has one row for an output channel and maxInputChannels columns, so sub-channel 1
    // reads the second column.
    system.maxInputChannels = 2;
    // Input channel 1 goes to FL 0.1, FR 0.4, C 0.2 and BR -0.2 (counted by size).
    float levels[6][2] = {{0, 0.1f}, {0, 0.4f}, {0, 0.2f}, {0, 0}, {0, 0}, {0, -0.2f}};
    SmeChannel owner;
    owner.volume = 0.5f;
    SmeRenderFakeVoice voice;
    voice.system = &system;
    voice.owner = &owner;
    voice.subChannel = 1;
    EXPECT_EQ(voice.SetVolumeWithLevels(0.5f), SME_OK);
    EXPECT_TRUE(voice.calls.empty()); // no matrix yet
    // The owner points at the local array, so the change to levels further down takes effect
    // without setting the pointer again.
    owner.speakerLevels = &levels[0][0];
    voice.SetSpeakerLevels(0, nullptr, 0); // with the owner's volume
    // The sizes add up to 0.1 + 0.4 + 0.2 + 0.2 = 0.9, and times the owner's 0.5 that is 0.45.
    // Left-right is right minus left, 0.4 + 0.2 - 0.1 = 0.5, with the centre on neither side.
    EXPECT_FLOAT_EQ(voice.volume, 0.45f);
    EXPECT_FLOAT_EQ(voice.panLeftRight, 0.5f);
    EXPECT_FLOAT_EQ(voice.panFrontBack, 1);
    // The sizes now add up to 1.8. Capped at 1 and multiplied by the 0.7 passed in, they give 0.7.
    levels[3][1] = 0.9f; // the total is capped at 1
    voice.SetVolumeWithLevels(0.7f);
    EXPECT_FLOAT_EQ(voice.volume, 0.7f);
    voice.Set3dOcclusion(0.5f, 0.5f); // the owner's volume again
    // The occlusion values do not enter this volume: the capped total of 1 times the owner's 0.5
    // is 0.5, not 0.25.
    EXPECT_FLOAT_EQ(voice.volume, 0.5f);
}

TEST(SmeVoice, Positions) {
    SmeSound sound;
    sound.format = SME_SOUND_FORMAT_PCM16;
    sound.channels = 2;
    sound.defaultFrequency = 22050;
    sound.length = 44100;
    SmeRenderFakeVoice voice;
    voice.sound = &sound;

    struct Case {
        uint32_t set, setUnit;
        SmeResult setResult;
        uint32_t samples;
    };
    // A sample spans both channels at 2 bytes each, so 4000 bytes are 1000 samples; 1000 ms at
    // 22050 Hz are 22050 samples. The cases share one voice and depend on their order: the refused
    // unit leaves the 44100 of the case before it.
    const Case sets[] = {
        {1000, SME_TIMEUNIT_PCM, SME_OK, 1000},
        {1000, SME_TIMEUNIT_MS, SME_OK, 22050},
        {4000, SME_TIMEUNIT_PCMBYTES, SME_OK, 1000},
        {50000, SME_TIMEUNIT_PCM, SME_OK, 44100}, // capped at the length
        {1, SME_TIMEUNIT_SENTENCE_PCM, SME_ERR_UNSUPPORTED, 44100},
    };
    for (const Case& c : sets) {
        SCOPED_TRACE(testing::Message() << c.set << " unit " << c.setUnit);
        EXPECT_EQ(voice.SetPosition(c.set, c.setUnit), c.setResult);
        EXPECT_EQ(voice.position, c.samples);
    }

    voice.position = 33075;
    struct Read {
        uint32_t unit;
        SmeResult result;
        uint32_t value;
    };
    // 33075 samples at 22050 Hz are 1.5 seconds, so 1500 ms, and at 4 bytes a sample 132300 bytes.
    // The ignored bit does not keep the millisecond unit from being recognised. A refused read
    // leaves value at its 0.
    const Read reads[] = {
        {SME_TIMEUNIT_PCM, SME_OK, 33075},
        {SME_TIMEUNIT_MS | SME_TIMEUNIT_IGNORED, SME_OK, 1500},
        {SME_TIMEUNIT_PCMBYTES, SME_OK, 132300},
        {0x8, SME_ERR_UNSUPPORTED, 0},
        {SME_TIMEUNIT_SENTENCE, SME_ERR_INVALID_PARAM, 0}, // no sentence
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "unit " << r.unit);
        uint32_t value = 0;
        EXPECT_EQ(voice.GetPosition(&value, r.unit), r.result);
        EXPECT_EQ(value, r.value);
    }
    EXPECT_EQ(voice.GetPosition(nullptr, SME_TIMEUNIT_PCM), SME_ERR_INVALID_PARAM);
}

TEST(SmeVoice, SentencePositions) {
    // Three sub-sounds of 1000, 2000 and 500 samples, played in the order 2, 0, 1.
    SmeSound parts[3];
    parts[0].length = 1000;
    parts[1].length = 2000;
    parts[2].length = 500;
    SmeSound* subsounds[3] = {&parts[0], &parts[1], &parts[2]};
    // An entry pairs a sub-sound index with its length. The entries therefore begin at samples 0,
    // 500 and 1500, and the last ends at 3500, the length of the sentence.
    SmeSubsoundEntry order[3] = {{2, 500}, {0, 1000}, {1, 2000}};
    SmeSound sentence;
    sentence.format = SME_SOUND_FORMAT_PCM8;
    sentence.channels = 1;
    sentence.defaultFrequency = 1000;
    sentence.length = 3500;
    sentence.subsounds = subsounds;
    sentence.subsoundCount = 3;
    sentence.subsoundOrder = order;
    sentence.subsoundOrderCount = 3;
    SmeRenderFakeVoice voice;
    voice.sound = &sentence;
    voice.position = 1700; // 200 into the third entry

    struct Read {
        uint32_t unit, value;
    };
    // One byte for a sample and 1000 samples a second make samples, bytes and milliseconds the
    // same number here: 1700 - 1500 = 200. The entry unit and the sub-sound unit both answer the
    // place in the playing order, 2, not the index of the sub-sound played there, which is 1.
    const Read reads[] = {
        {SME_TIMEUNIT_SENTENCE_PCM, 200}, {SME_TIMEUNIT_SENTENCE_MS, 200},     {SME_TIMEUNIT_SENTENCE_PCMBYTES, 200},
        {SME_TIMEUNIT_SENTENCE, 2},       {SME_TIMEUNIT_SENTENCE_SUBSOUND, 2}, {SME_TIMEUNIT_PCM, 1700},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << "unit " << r.unit);
        uint32_t value = 0;
        EXPECT_EQ(voice.GetPosition(&value, r.unit), SME_OK);
        EXPECT_EQ(value, r.value);
    }
    voice.position = 500; // exactly at the start of the second entry
    uint32_t entry = 9;
    voice.GetPosition(&entry, SME_TIMEUNIT_SENTENCE);
    // The start of an entry belongs to it: entry 0 covers samples 0 to 499, so 500 is already
    // entry 1.
    EXPECT_EQ(entry, 1u);
}

TEST(SmeVoice, LoopPoints) {
    SmeSound sound;
    sound.length = 100;
    SmeRenderFakeVoice voice;
    EXPECT_EQ(voice.SetLoopPoints(0, 10), SME_ERR_INVALID_PARAM); // no sound
    voice.sound = &sound;
    struct Case {
        uint32_t start, length;
        SmeResult result;
    };
    // The start must lie before the sound's end, and start plus length may reach 100 but not pass
    // it: 99 + 1 fits, 50 + 51 does not. For 1 and 0xFFFFFFFF a 32-bit sum wraps to 0, so a check
    // of the sum alone would accept them.
    const Case cases[] = {
        {0, 100, SME_OK},
        {99, 1, SME_OK},
        {100, 0, SME_ERR_INVALID_PARAM},
        {50, 51, SME_ERR_INVALID_PARAM},
        {1, 0xFFFFFFFF, SME_ERR_INVALID_PARAM}, // no wrap-around past the length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.length);
        // The marker 7 shows that a refused call changes neither field.
        voice.loopStart = voice.loopLength = 7;
        EXPECT_EQ(voice.SetLoopPoints(c.start, c.length), c.result);
        EXPECT_EQ(voice.loopStart, c.result == SME_OK ? c.start : 7);
        EXPECT_EQ(voice.loopLength, c.result == SME_OK ? c.length : 7);
    }
}

TEST(SmeVoice, SetMode) {
    struct Case {
        uint32_t before, given, after;
        bool gainsReset;
    };
    // Loop, dimension, relative and rolloff bits form groups. A group changes when the given mode
    // has a bit of it, and one bit is kept. In the first case 0x1 wins over 0x4 and replaces the
    // old 0x2, while 0x10 stays because no dimension bit was given. 0x40000000 and 0x80000000 work
    // differently: they are copied from the given mode, so a missing one is cleared.
    const Case cases[] = {
        {0x2 | 0x10, 0x1 | 0x4, 0x1 | 0x10, false},   // lowest loop bit wins
        {0x4, 0, 0x4, false},                         // no loop bit keeps the old one
        {0x80000, 0x40000 | 0x80000, 0x40000, false}, // relative pair: one kept
        {0x40000, 0x80000, 0x80000, false},
        {0x4000000, 0x200000 | 0x4000000, 0x200000, false}, // rolloff: first in order
        {0x200000, 0x100000 | 0x4000000, 0x100000, false},
        {0x40000000, 0x80000000, 0x80000000, false}, // as given, set or cleared
        {0x10, 0x8, 0x8, true},                      // to 2-D
        {0x8, 0x10, 0x10, false},                    // to 3-D
        {0x20 | 0x10, 0x8, 0x20 | 0x10, false},      // hardware keeps its dimensionality
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before << " + " << c.given);
        SmeChannel owner;
        // Starting from 0.5 tells the two outcomes apart: going from 3-D to 2-D puts the gains
        // back to 1, while the other cases leave them alone.
        owner.distanceGain = owner.coneGain = owner.dopplerFactor = owner.directGain = 0.5f;
        SmeRenderFakeVoice voice;
        voice.owner = &owner;
        voice.mode = c.before;
        EXPECT_EQ(voice.SetMode(c.given), SME_OK);
        EXPECT_EQ(voice.mode, c.after);
        float expected = c.gainsReset ? 1.0f : 0.5f;
        EXPECT_EQ(owner.distanceGain, expected);
        EXPECT_EQ(owner.coneGain, expected);
        EXPECT_EQ(owner.dopplerFactor, expected);
        EXPECT_EQ(owner.directGain, expected);
    }
}

TEST(SmeVoice, BaseAnswers) {
    SmeRenderFakeVoice voice;
    bool flag = true;
    EXPECT_EQ(voice.IsPlaying(&flag), SME_OK);
    EXPECT_FALSE(flag);
    voice.flags = SME_VOICE_PLAYING;
    // Paused and playing are separate states: a paused voice still answers that it is playing.
    voice.SetPaused(true);
    voice.IsPlaying(&flag);
    EXPECT_TRUE(flag);
    voice.GetPaused(&flag);
    EXPECT_TRUE(flag);
    voice.SetPaused(false);
    voice.GetPaused(&flag);
    EXPECT_FALSE(flag);
    voice.IsVirtual(&flag);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(voice.IsStreamVoice());

    for (SmeResult result : {voice.IsPlaying(nullptr), voice.GetPaused(nullptr), voice.IsVirtual(nullptr),
                             voice.GetDspHead(nullptr), voice.SetReverbProperties(nullptr)})
        EXPECT_EQ(result, SME_ERR_INVALID_PARAM);
    // The address is a dummy that is not followed. It shows that the failing call itself sets the
    // head to null.
    SmeDspUnit* head = (SmeDspUnit*)&voice;
    EXPECT_EQ(voice.GetDspHead(&head), SME_ERR_NEEDS_SOFTWARE);
    EXPECT_EQ(head, nullptr);
    // The buffer is null as well, yet the answer names the need for software mixing, so that comes
    // before the check of the arguments.
    EXPECT_EQ(voice.ReadSpectrum(nullptr, 64, 0, 0), SME_ERR_NEEDS_SOFTWARE);
    EXPECT_EQ(voice.ReadWaveform(nullptr, 64, 0), SME_ERR_NEEDS_SOFTWARE);

    // Close stops the voice for good.
    voice.flags = SME_VOICE_TAKEN | SME_VOICE_PLAYING | SME_VOICE_PAUSED;
    EXPECT_EQ(voice.Close(), SME_OK);
    // Taken, playing and paused are all cleared, which leaves stopped as the one flag, and the
    // fake saw a single stop on the way.
    EXPECT_EQ(voice.flags, SME_VOICE_STOPPED);
    EXPECT_EQ(voice.stops, 1);
}
