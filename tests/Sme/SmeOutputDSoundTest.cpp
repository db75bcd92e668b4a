#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmeMixerThread.h"
#include "SmeOutputDSound.h"
#include "SmeRenderDSound.h"
#include "SmeReverb.h"
#include "Support/WaitUntil.h"

namespace {

// A hardware sample of `channels` 16-bit channels and its first voice, played paused.
struct Played {
    // The caller of Play gives this back with ReleaseSelf(true); the channel and voice are only
    // borrowed from the system.
    SmeSample* sample = nullptr;
    SmeChannel* channel = nullptr;
    SmeDSoundVoice* voice = nullptr;
};

// The length counts frames, not bytes: the default 4410 at 44100 Hz lasts 100 ms, whatever the
// channel count. Fields not set here stay zero.
SmeWaveFormat Wave(int channels, int format = SME_SOUND_FORMAT_PCM16, uint32_t frames = 4410) {
    SmeWaveFormat wave = {};
    wave.format = format;
    wave.channels = channels;
    wave.frequency = 44100;
    wave.lengthSamples = frames;
    return wave;
}

Played Play(SmeSystem* system, uint32_t mode, int channels = 1) {
    Played played;
    const SmeWaveFormat wave = Wave(channels);
    // Google Test's ASSERT macros need a function that returns void, so the checks here are
    // EXPECTs and a failure does not stop the helper.
    EXPECT_EQ(system->CreateSample(mode | SME_MODE_HARDWARE, &wave, &played.sample), SME_OK);
    uint32_t handle = 0;
    EXPECT_EQ(system->PlaySound(SME_CHANNEL_FREE, played.sample, false, &handle), SME_OK);
    EXPECT_EQ(SmeChannel::FromHandle(handle, &played.channel), SME_OK);
    // The cast is unchecked. It relies on SME_MODE_HARDWARE having been added to the mode above,
    // which puts the sound on one of the output's own voices.
    played.voice = static_cast<SmeDSoundVoice*>(played.channel->voices[0]);
    return played;
}

// Views a property record as 32-bit words, so 32 bytes give 8 words. Bytes past the last whole
// word are dropped, and copying avoids reading the byte buffer through a misaligned pointer.
std::vector<uint32_t> Words(const DsPropertyWrite& write) {
    std::vector<uint32_t> words(write.data.size() / 4);
    std::memcpy(words.data(), write.data.data(), words.size() * 4);
    return words;
}

const DsPropertyWrite* LastWrite(const DsGuid& set, uint32_t id) {
    const std::vector<DsPropertyWrite>& writes = DsStandInGet().writes;
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
        if (it->id == id && DsGuidEqual(it->set, set)) return &*it;
    return nullptr;
}

const DsGuid EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const DsGuid EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

// Property sets that take only the sets named, with the listed property ids (all ids when empty).
void AcceptOnly(std::vector<DsGuid> sets, std::vector<uint32_t> ids = {}) {
    // The hook is stored and runs after this function has returned, so it holds its own copies of
    // both lists. It ignores the last argument and therefore gives the same answer for either
    // value of it.
    DsStandInGet().properties = [sets, ids](const DsGuid& set, uint32_t id, bool) {
        bool known = false;
        for (const DsGuid& accepted : sets)
            known = known || DsGuidEqual(accepted, set);
        return known && (ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end());
    };
}

} // namespace

TEST(SmeDSoundOutput, EaxLevelIsTheBestThePropertySetsTake) {
    struct Case {
        std::vector<DsGuid> sets;
        std::vector<uint32_t> ids;
        uint32_t eax;
    };
    const Case cases[] = {
        {{EAX3_LISTENER, SME_EAX3_BUFFER}, {}, 0x200},
        {{EAX2_LISTENER, SME_EAX2_BUFFER}, {}, 0x100},
        // The EAX 2 probe stops at the first property refused, but one is enough.
        {{EAX2_LISTENER}, {0}, 0x100},
        // EAX 4 needs all its sets: its context alone is nothing.
        {{SME_EAX4_CONTEXT}, {}, 0},
    };
    for (const Case& c : cases) {
        SmeRenderDSound d;
        SmeRenderDSound::OfferHardware(16, 8);
        // This has to precede the caps query, since the query itself probes the property sets.
        AcceptOnly(c.sets, c.ids);
        uint32_t caps = 0;
        ASSERT_EQ(d.system->GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), SME_OK);
        // The mask covers 0x100, 0x200 and 0x400 together, so expecting 0x200 also proves that the
        // other two levels are not reported.
        EXPECT_EQ(caps & 0x700, c.eax);
        // The query let go of the probe's sample and property set again.
        EXPECT_EQ(DsStandInGet().liveObjects, 0);
    }
}

TEST(SmeDSoundVoices, EaxTwoSendRecordTakesItsWordsInOrder) {
    SmeRenderDSound d;
    SmeRenderDSound::OfferHardware(16, 8);
    AcceptOnly({EAX2_LISTENER, SME_EAX2_BUFFER});
    ASSERT_EQ(d.Init(), SME_OK);
    Played played = Play(d.system, SME_MODE_3D);
    ASSERT_NE(played.voice, nullptr);
    ASSERT_EQ(played.voice->eaxLevel, SME_EAX_2);
    // Each word holds 100 plus its own index, so a value in the written record tells which word of
    // the send it came from.
    uint32_t words[18];
    for (uint32_t i = 0; i < 18; ++i)
        words[i] = 100 + i;
    SmeReverbChannelProperties send;
    // The copy reads sizeof(send) bytes from the array, so the structure must not grow beyond
    // these 18 words (72 bytes).
    std::memcpy(&send, words, sizeof(send));
    ASSERT_EQ(played.voice->SetReverbProperties(&send), SME_OK);
    const DsPropertyWrite* record = LastWrite(SME_EAX2_BUFFER, 1);
    ASSERT_NE(record, nullptr);
    // The record has 13 words and is no plain prefix of the send: word 15 moves up to fifth place,
    // and words 9, 10, 11, 13 and 14 are left out.
    EXPECT_EQ(Words(*record), (std::vector<uint32_t>{100, 101, 102, 103, 115, 104, 105, 106, 107, 108, 112, 116, 117}));
    // Occlusion goes into the send's first three words: direct / 4, direct and the room.
    ASSERT_EQ(played.voice->Set3dOcclusion(0.5f, 0), SME_OK);
    // The occlusion call writes a new record, so the earlier pointer is not reused. A factor of
    // 0.5 is 2000 * log10(0.5) = -602 millibels.
    const std::vector<uint32_t> occluded = Words(*LastWrite(SME_EAX2_BUFFER, 1));
    // The shift rounds down where a division would round towards zero: -602 / 4 is -150.5, which
    // gives -151 here and not -150.
    EXPECT_EQ((int32_t)occluded[0], -602 >> 2);
    EXPECT_EQ((int32_t)occluded[1], -602);
    EXPECT_EQ((int32_t)occluded[2], 0);
    played.sample->ReleaseSelf(true);
}

TEST(SmeDSoundOutput, RingHoldsHalfASecondAndMixesBehindTheWriteCursor) {
    SmeRenderDSound d;
    ASSERT_EQ(d.system->SetDspBufferSize(1024, 4), SME_OK);
    // Mixing from the update leaves it to the test to run the pass by hand below, so the write
    // cursor can be checked after exactly one pass.
    ASSERT_EQ(d.Init(8, SME_INIT_MIX_FROM_UPDATE), SME_OK);
    // 1024 × 4 frames at 48000 Hz are 85 ms: 20 more blocks make 24 (512 ms).
    EXPECT_EQ(d.Output()->extraBlocks, 20);
    // The buffer is found by its size alone: 1024 frames * 24 blocks * 4 bytes for a 16-bit stereo
    // frame, 98304 bytes.
    DsBuffer* mix = SmeRenderDSound::BufferOfSize(1024 * 24 * 4);
    ASSERT_NE(mix, nullptr);
    // Desktop focus (no window given), software located, pan, volume, frequency, second cursor position.
    EXPECT_EQ(mix->desc.flags, 0x100A0u | 0x8000 | 0x40 | 0x8);
    EXPECT_EQ(mix->format.tag, 1);
    EXPECT_EQ(mix->frequency, 48000u);
    EXPECT_EQ(DsStandInCount("Play(1)"), 1);

    // 12 ms on, the write cursor (10 ms ahead of play) lies in block 0 + 22 ms: the pass fills the blocks the
    // cursor left, each 20 blocks behind it.
    SmePolledOutput* output = static_cast<SmePolledOutput*>(d.Output());
    d.Advance(50000);
    uint64_t frames = 0;
    ASSERT_EQ(d.Output()->desc.getPosition(&d.Output()->state, &frames), SME_OK);
    // The position reported is that of the device's write cursor: 50 ms advanced plus its 10 ms
    // lead make 60 ms, or 2880 frames.
    EXPECT_EQ(frames, 48000u * 60 / 1000);
    ASSERT_EQ(SmeMixerThreadRun(output), SME_OK);
    // 2880 frames are two whole blocks of 1024 and a part of the third, so the pass moves on by
    // two and stops at the block the cursor is still in.
    EXPECT_EQ(output->writeCursor, 2u);
}

TEST(SmeDSoundOutput, ListsDriversWithAGuidOnly) {
    SmeRenderDSound d;
    std::vector<DsDriver>& drivers = DsStandInGet().drivers;
    drivers.push_back({false, {}, "Another driver without GUID"});
    for (uint32_t i = 0; i < 40; ++i)
        drivers.push_back({true, {i + 10, 0, 0, {}}, "Card " + std::to_string(i)});
    int count = 0;
    ASSERT_EQ(d.system->GetNumDrivers(&count), SME_OK);
    EXPECT_EQ(count, SME_DSOUND_MAX_DRIVERS);
    // Room for seven characters and the terminator, which "Vandrel" fills exactly.
    char name[8];
    SmeGuid guid = {};
    ASSERT_EQ(d.system->GetDriverName(0, name, sizeof(name), &guid), SME_OK);
    EXPECT_STREQ(name, "Vandrel");
    ASSERT_EQ(d.system->GetDriverName(1, name, sizeof(name), &guid), SME_OK);
    // Index 1 is the first card although an entry without a GUID was added before it: skipped
    // drivers use up no index. Its GUID starts with 0 + 10.
    EXPECT_STREQ(name, "Card 0");
    EXPECT_EQ(guid.data1, 10u);
    // Indices run from 0 to 31, so 32 is the first one refused.
    EXPECT_EQ(d.system->GetDriverName(32, name, sizeof(name), &guid), SME_ERR_INVALID_PARAM);
}

TEST(SmeDSoundOutput, CapsOfEmulatedAndHardwareDrivers) {
    struct Case {
        bool hardware;
        uint32_t speakerConfig;
        uint32_t caps;
        int voices2d, voices3d, speakerMode;
    };
    const Case cases[] = {
        // No free hardware buffers: 32 software voices, the emulated flag, no 3-D voices, the full rate range.
        {false, 4, 0x2 | SME_CAPS_ALL_FORMATS, 32, 0, SME_SPEAKERMODE_STEREO},
        // Hardware buffers with EAX 4 behind their property sets; 5.1 speakers.
        {true, 6, 0x1 | 0x400 | SME_CAPS_ALL_FORMATS, 16, 8, 5},
    };
    for (const Case& c : cases) {
        SmeRenderDSound d;
        if (c.hardware) {
            SmeRenderDSound::OfferHardware(16, 8);
            SmeRenderDSound::AcceptEax();
        } else {
            DsStandInGet().caps.flags = DS_CAPS_EMULATED;
        }
        DsStandInGet().speakerConfig = c.speakerConfig;
        uint32_t caps = 0;
        int low = 0, high = 0, mode = 0;
        ASSERT_EQ(d.system->GetDriverCaps(0, &caps, &low, &high, &mode), SME_OK);
        // The whole word is compared, not just some bits. A driver that takes EAX 4 must therefore
        // show 0x400 without the bits of the lower levels.
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(d.Output()->voices2d, c.voices2d);
        EXPECT_EQ(d.Output()->voices3d, c.voices3d);
        EXPECT_EQ(mode, c.speakerMode);
        // An emulated driver gets a fixed wide range, while one with hardware buffers passes on
        // the limits of the device.
        EXPECT_EQ(low, c.hardware ? 4000 : 100);
        EXPECT_EQ(high, c.hardware ? 96000 : 200000);
        // The query unloads everything again.
        EXPECT_EQ(DsStandInGet().openLibraries, 0);
    }
}

TEST(SmeDSoundOutput, WideSamplesNeedVersion9AndGetTheSpeakerMask) {
    struct Case {
        bool d3d9;
        int speakerMode;
        SmeResult result;
        uint32_t mask;
    };
    // Version 8 (no d3d9.dll) refuses the sample; its own ring must stay stereo, since it cannot play 5.1 either.
    const Case cases[] = {
        {false, SME_SPEAKERMODE_STEREO, SME_ERR_UNSUPPORTED, 0}, {true, 5, SME_OK, 0x3F}, {true, 6, SME_OK, 0x63F}};
    for (const Case& c : cases) {
        SmeRenderDSound d;
        // The version is settled while the output starts, so the library's presence has to be
        // chosen before Init.
        DsStandInGet().d3d9Present = c.d3d9;
        ASSERT_EQ(d.system->SetSpeakerMode(c.speakerMode), SME_OK);
        ASSERT_EQ(d.Init(), SME_OK);
        const SmeWaveFormat wave = Wave(6);
        SmeSample* sample = nullptr;
        ASSERT_EQ(d.system->CreateSample(SME_MODE_HARDWARE | SME_MODE_2D, &wave, &sample), c.result);
        // A refused sample stays null, so the case ends before anything below dereferences it.
        if (c.result != SME_OK) continue;
        DsBuffer* buffer = static_cast<SmeDSoundSample*>(sample)->buffer;
        EXPECT_EQ(buffer->format.tag, 0xFFFE);
        // The mask follows the system's speaker mode and not the sample: both accepted cases have
        // six channels, yet mode 6 names eight speakers (0x63F) where mode 5 names six (0x3F).
        EXPECT_EQ(buffer->format.channelMask, c.mask);
        EXPECT_EQ(buffer->format.rate, 44100u);
        // A frame is 6 channels of 2 bytes, hence 4410 * 12 = 52920 bytes.
        EXPECT_EQ(buffer->Bytes(), std::vector<uint8_t>(4410 * 12, 0)); // cleared on creation
        int counts[3] = {};
        d.Output()->desc.getHwSampleMemory(&d.Output()->state, counts);
        // The mix ring's bytes and the sample's.
        EXPECT_EQ(counts[0], (4 + d.Output()->extraBlocks) * 1024 * d.system->outputChannels * 2 + 4410 * 12);
        sample->ReleaseSelf(true);
    }
}

TEST(SmeDSoundOutput, CompressedAndWideThreeDSamplesAreRefused) {
    SmeRenderDSound d;
    ASSERT_EQ(d.Init(), SME_OK);
    struct Case {
        uint32_t mode;
        int format, channels;
        SmeResult result;
    };
    // Two kinds of refusal are told apart here: formats 7 and 10 ask for a software sample, while
    // the others are simply unsupported. The last case is the control, showing that 3-D alone is
    // no reason to refuse.
    const Case cases[] = {{SME_MODE_2D, 7, 1, SME_ERR_NEEDS_SOFTWARE},
                          {SME_MODE_2D, 10, 1, SME_ERR_NEEDS_SOFTWARE},
                          {SME_MODE_2D, 6, 1, SME_ERR_UNSUPPORTED},
                          {SME_MODE_3D, SME_SOUND_FORMAT_PCM24, 1, SME_ERR_UNSUPPORTED},
                          {SME_MODE_3D, SME_SOUND_FORMAT_PCM16, 1, SME_OK}};
    for (const Case& c : cases) {
        const SmeWaveFormat wave = Wave(c.channels, c.format);
        SmeSample* sample = nullptr;
        // Calling the output's function directly shows its own answer, before the system can react
        // to it.
        EXPECT_EQ(d.Output()->desc.createSample(&d.Output()->state, c.mode, &wave, &sample), c.result) << c.format;
        if (sample) sample->ReleaseSelf(true);
    }
}

TEST(SmeDSoundVoices, PanAndVolumeInMillibels) {
    SmeRenderDSound d;
    ASSERT_EQ(d.Init(), SME_OK);
    Played played = Play(d.system, SME_MODE_2D);
    ASSERT_NE(played.voice, nullptr);
    const struct {
        float pan;
        int written;
    } pans[] = {{1, 10000}, {0, 0}, {-1, -10000}, {-0.5f, -602}};
    // Pan and volume share one scale, 2000 * log10(level). Pan -0.5 leaves the quieter side at
    // 0.5, which is -602. A volume of 0.000001 would be -12000 and is held at -10000, the same
    // floor that stands in for the logarithm of 0.
    for (const auto& p : pans) {
        ASSERT_EQ(played.voice->SetPan(p.pan, 0), SME_OK);
        EXPECT_EQ(played.voice->buffer->pan, p.written) << p.pan;
    }
    const struct {
        float volume;
        int written;
    } volumes[] = {{0.5f, -602}, {1, 0}, {0, -10000}, {0.000001f, -10000}};
    for (const auto& v : volumes) {
        ASSERT_EQ(played.voice->SetVolume(v.volume), SME_OK);
        EXPECT_EQ(played.voice->buffer->volume, v.written) << v.volume;
    }
    // Each voice plays its own copy of the sample's buffer, at the channel's frequency.
    EXPECT_NE(played.voice->buffer, static_cast<SmeDSoundSample*>(played.sample)->buffer);
    // The copy is a separate buffer object over the same memory, so the audio exists once while
    // pan, volume and frequency can differ from voice to voice.
    EXPECT_EQ(played.voice->buffer->memory, static_cast<SmeDSoundSample*>(played.sample)->buffer->memory);
    EXPECT_EQ(played.voice->buffer->frequency, 44100u);
    played.sample->ReleaseSelf(true);
}

TEST(SmeDSoundVoices, AVoiceWhoseBufferEndedIsNoLongerPlaying) {
    SmeRenderDSound d;
    ASSERT_EQ(d.Init(), SME_OK);
    Played played = Play(d.system, SME_MODE_2D | SME_MODE_LOOP_OFF);
    ASSERT_NE(played.voice, nullptr);
    bool playing = false;
    ASSERT_EQ(played.voice->IsPlaying(&playing), SME_OK);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(played.voice->flags & SME_VOICE_PLAYING);
    // 4410 frames at 44100 Hz: over after 100 ms.
    d.Advance(150000);
    // The query does more than report: on finding the buffer stopped it also clears the voice's
    // flags, which is why the flags are checked only after it.
    ASSERT_EQ(played.voice->IsPlaying(&playing), SME_OK);
    EXPECT_FALSE(playing);
    EXPECT_EQ(played.voice->flags & (SME_VOICE_TAKEN | SME_VOICE_PLAYING), 0u);
    // A paused voice counts as playing without asking the buffer.
    played.voice->flags |= SME_VOICE_PAUSED;
    const int asked = DsStandInCount("GetStatus");
    ASSERT_EQ(played.voice->IsPlaying(&playing), SME_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(DsStandInCount("GetStatus"), asked);
    played.sample->ReleaseSelf(true);
}

TEST(SmeDSoundVoices, EaxFourSendsChooseTheEffectSlots) {
    SmeRenderDSound d;
    SmeRenderDSound::OfferHardware(16, 8);
    SmeRenderDSound::AcceptEax();
    ASSERT_EQ(d.Init(), SME_OK);
    Played played = Play(d.system, SME_MODE_3D);
    ASSERT_NE(played.voice, nullptr);
    ASSERT_EQ(played.voice->eaxLevel, SME_EAX_4);
    ASSERT_NE(played.voice->buffer3d, nullptr);

    SmeReverbChannelProperties send = {};
    send.direct = -100;
    send.room = -200;
    // 0x8 and 0x10 each choose an effect slot and travel in a property of their own; 0x1 is an
    // ordinary flag and stays in the record.
    send.flags = 0x8 | 0x10 | 0x1;
    ASSERT_EQ(played.voice->SetReverbProperties(&send), SME_OK);
    const DsPropertyWrite* slots = LastWrite(SME_EAX4_SOURCE, 27);
    ASSERT_NE(slots, nullptr);
    // Two GUIDs of 16 bytes each, one for each slot chosen.
    ASSERT_EQ(slots->data.size(), 32u);
    DsGuid first, second;
    std::memcpy(&first, slots->data.data(), 16);
    std::memcpy(&second, slots->data.data() + 16, 16);
    EXPECT_TRUE(DsGuidEqual(first, SME_EAX4_CONTEXT));
    EXPECT_TRUE(DsGuidEqual(second, SME_EAX4_SLOT0));
    const DsPropertyWrite* record = LastWrite(SME_EAX4_SOURCE, 1);
    ASSERT_NE(record, nullptr);
    const std::vector<uint32_t> words = Words(*record);
    ASSERT_EQ(words.size(), 18u);
    EXPECT_EQ((int32_t)words[0], -100);
    EXPECT_EQ((int32_t)words[2], -200);
    EXPECT_EQ(words[17], 0x1u); // the slot bits stay out of the record

    // Read back: the two slots named come back as flags.
    SmeReverbChannelProperties read = {};
    // The slot bits were never stored in the record, so reading has to rebuild them from the slot
    // property: 0x1 from the one, 0x8 and 0x10 from the other.
    ASSERT_EQ(played.voice->GetReverbProperties(&read), SME_OK);
    EXPECT_EQ(read.flags, 0x1u | 0x8 | 0x10);
    EXPECT_EQ(read.room, -200);

    // 0x38 is 0x8, 0x10 and 0x20 together: three slots, where the slot property has room for two,
    // so the call is refused.
    send.flags = 0x38;
    EXPECT_EQ(played.voice->SetReverbProperties(&send), SME_ERR_UNSUPPORTED_CALL);
    played.sample->ReleaseSelf(true);
}

TEST(SmeDSoundVoices, ListenerReverbGoesToTheSlotOfItsInstance) {
    SmeRenderDSound d;
    SmeRenderDSound::OfferHardware(16, 8);
    SmeRenderDSound::AcceptEax();
    ASSERT_EQ(d.Init(), SME_OK);
    SmeReverbProperties properties = SME_REVERB_OFF;
    // Instance 1 is addressed to SME_EAX4_SLOT0, the set searched for below.
    properties.instance = 1;
    properties.environment = -1;
    properties.room = -1000;
    properties.flags = 0x1F3;
    ASSERT_EQ(d.Output()->desc.setReverbProperties(&d.Output()->state, &properties), SME_OK);
    const DsPropertyWrite* record = LastWrite(SME_EAX4_SLOT0, 1);
    ASSERT_NE(record, nullptr);
    const std::vector<uint32_t> words = Words(*record);
    ASSERT_EQ(words.size(), 28u);
    EXPECT_EQ(words[0], 0u); // the environment clamped at 0
    EXPECT_EQ((int32_t)words[3], -1000);
    // The flags are the last of the 28 words and lose bit 0x100 on the way: 0x1F3 becomes 0xF3.
    EXPECT_EQ(words[27], 0xF3u);
}

TEST(SmeDSoundOutput, CaptureFillsTheRingAsTheClockMoves) {
    SmeRenderDSound d;
    // Each captured byte is the low byte of its own stream offset, so data that arrive shifted or
    // out of order show up in a single comparison.
    DsStandInGet().captureSource = [](uint8_t* to, uint32_t bytes, uint64_t at) {
        for (uint32_t i = 0; i < bytes; ++i)
            to[i] = (uint8_t)(at + i);
    };
    ASSERT_EQ(d.Init(), SME_OK);
    int count = 0;
    SmeOutputState* state = &d.Output()->state;
    ASSERT_EQ(d.Output()->desc.recordGetNumDrivers(state, &count), SME_OK);
    EXPECT_EQ(count, 1);
    const SmeWaveFormat wave = Wave(1, SME_SOUND_FORMAT_PCM16, 44100);
    SmeSample* target = nullptr;
    ASSERT_EQ(d.system->CreateSample(SME_MODE_SOFTWARE | SME_MODE_2D, &wave, &target), SME_OK);
    ASSERT_EQ(d.Output()->desc.recordStart(state, 0, target, true), SME_OK);
    // Starts at 1 so that the 0 expected next must have been written by the call.
    uint32_t position = 1;
    ASSERT_EQ(d.Output()->desc.recordGetPosition(state, &position), SME_OK);
    EXPECT_EQ(position, 0u);
    d.Advance(100000);
    ASSERT_EQ(d.Output()->desc.recordGetPosition(state, &position), SME_OK);
    EXPECT_EQ(position, 4410u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // 4410 mono frames of 2 bytes are 8820 bytes. The target holds 44100 frames, so the range does
    // not reach its end and comes back in one piece.
    ASSERT_EQ(d.Output()->desc.recordLock(state, 0, 8820, &first, &second, &firstBytes, &secondBytes), SME_OK);
    EXPECT_EQ(firstBytes, 8820u);
    // Offset 8819 is 34 * 256 + 115, so the byte reads 115.
    EXPECT_EQ(((uint8_t*)first)[8819], (uint8_t)8819);
    d.Output()->desc.recordUnlock(state, first, second, firstBytes, secondBytes);
    // Recording stops before the target is released, as the output writes into that sample until
    // then.
    EXPECT_EQ(d.Output()->desc.recordStop(state), SME_OK);
    target->ReleaseSelf(true);
}

TEST(SmeDSoundOutput, EachFailingCallClosesCleanly) {
    // Count the calls of a whole run, then fail each one in turn: the run ends with a result, never a crash,
    // and nothing of the stand-in is left behind.
    int total = 0;
    {
        SmeRenderDSound d;
        SmeRenderDSound::OfferHardware(16, 8);
        SmeRenderDSound::AcceptEax();
        DsStandInGet().fail = [&](const std::string&, int) {
            ++total;
            return (uint32_t)DS_OK;
        };
        ASSERT_EQ(d.Init(), SME_OK);
        Played played = Play(d.system, SME_MODE_3D);
        played.sample->ReleaseSelf(true);
    }
    // Guards the loop below: if the hook were hardly called, the test would pass without having
    // tried anything.
    ASSERT_GT(total, 20);
    for (int failing = 0; failing < total; ++failing) {
        int call = 0; // outlives d, whose mixer thread calls the hook until d is closed
        SmeRenderDSound d;
        SmeRenderDSound::OfferHardware(16, 8);
        SmeRenderDSound::AcceptEax();
        DsStandInGet().fail = [&](const std::string&, int) {
            // Only the call whose number equals `failing` fails; those before and after it
            // succeed, so the cleanup that follows runs on a working device.
            return call++ == failing ? (uint32_t)DS_ERR_GENERIC : (uint32_t)DS_OK;
        };
        if (d.Init() != SME_OK) continue;
        // The steps of Play are spelled out here because Play expects each of them to succeed,
        // while here any of them may fail. Leaving through `continue` still destroys d and so
        // closes the system.
        const SmeWaveFormat wave = Wave(1);
        SmeSample* sample = nullptr;
        if (d.system->CreateSample(SME_MODE_HARDWARE | SME_MODE_3D, &wave, &sample) != SME_OK) continue;
        uint32_t handle = 0;
        // The result is ignored on purpose: played or refused, the sample must release without
        // trouble.
        d.system->PlaySound(SME_CHANNEL_FREE, sample, false, &handle);
        sample->ReleaseSelf(true);
    }
}

TEST(SmeDSoundOutput, UpdateWritesTheListenerDeferredAndCommitsOnce) {
    SmeRenderDSound d;
    SmeRenderDSound::OfferHardware(16, 8);
    ASSERT_EQ(d.Init(8, SME_INIT_3D_RIGHTHANDED), SME_OK);
    // Linear rolloff is the engine's: the buffer sits one distance unit from the listener, towards the source.
    Played played = Play(d.system, SME_MODE_3D | SME_MODE_3D_LINEARROLLOFF);
    ASSERT_NE(played.voice, nullptr);
    // The source lies 10 units from the listener along z, far enough to tell its real place from
    // the one the buffer is given.
    const SmeVector listener = {1, 2, 3}, forward = {0, 0, 1}, up = {0, 1, 0}, source = {1, 2, 13}, still = {};
    ASSERT_EQ(d.system->Set3dListenerAttributes(0, &listener, &still, &forward, &up), SME_OK);
    ASSERT_EQ(played.channel->Set3dAttributes(&source, &still), SME_OK);
    ASSERT_EQ(d.system->Update(), SME_OK);
    // Right-handed coordinates: z turns round for the device.
    EXPECT_EQ(
        DsStandInCount("ListenerSetAllParameters(1.000000,2.000000,-3.000000,0.000000,0.000000,-1.000000,1.000000,1)"),
        1);
    const Ds3dBufferParams& params = played.voice->buffer3d->params;
    // One unit from (1, 2, 3) towards (1, 2, 13) is (1, 2, 4), and turning z round gives -4.
    EXPECT_EQ(params.position.x, 1);
    EXPECT_EQ(params.position.y, 2);
    EXPECT_EQ(params.position.z, -4);
    // With both distances at 1 and the buffer placed one unit away, the device adds no attenuation
    // of its own and the engine's linear rolloff is not applied twice.
    EXPECT_EQ(params.minDistance, 1);
    EXPECT_EQ(params.maxDistance, 1);
    EXPECT_EQ(DsStandInCount("CommitDeferredSettings"), 1);
    // Nothing changed: no listener write and nothing to commit.
    ASSERT_EQ(d.system->Update(), SME_OK);
    EXPECT_EQ(DsStandInCount("ListenerSetAllParameters"), 1);
    EXPECT_EQ(DsStandInCount("CommitDeferredSettings"), 1);
    played.sample->ReleaseSelf(true);
}

namespace {

// What the device buffers of a hardware sample hold: its own, or its sub-samples' one after another.
std::vector<uint8_t> DeviceBytes(SmeSample* sample) {
    std::vector<uint8_t> bytes;
    // A count of 0 means the sample is not split, and the loop then runs once on the sample
    // itself.
    for (int i = 0; i < (sample->subSampleCount ? sample->subSampleCount : 1); ++i) {
        const SmeDSoundSample* part =
            static_cast<SmeDSoundSample*>(sample->subSampleCount ? sample->subSamples[i] : sample);
        EXPECT_NE(part->buffer, nullptr);
        // The missing buffer is already reported, so the remaining parts are still collected.
        if (!part->buffer) continue;
        const std::vector<uint8_t> own = part->buffer->Bytes();
        bytes.insert(bytes.end(), own.begin(), own.end());
    }
    return bytes;
}

} // namespace

TEST(SmeDSoundOutput, NonBlockingOpenSizesItsHardwareSampleOnceTheDataAreKnown) {
    struct Case {
        int channels;
        uint32_t mode;
        int subSamples; // a 3-D sample of the output holds one channel
    };
    // The stereo 3-D sample becomes two mono sub-samples, one for each channel, while the mono 2-D
    // sample is not split.
    const Case cases[] = {{1, SME_MODE_2D, 0}, {2, SME_MODE_3D, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        SmeRenderDSound d;
        SmeRenderDSound::OfferHardware(16, 8);
        ASSERT_EQ(d.Init(), SME_OK);
        // 3000 values are 6000 bytes in both cases, but 3000 frames in mono and 1500 in stereo.
        // The largest value, 2999 * 7 = 20993, still fits 16 bits.
        std::vector<int16_t> data(3000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (int16_t)(i * 7);
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = (uint32_t)data.size() * 2;
        info.format = SME_SOUND_FORMAT_PCM16;
        info.channels = c.channels;
        info.defaultFrequency = 22050;
        const uint32_t mode = SME_MODE_HARDWARE | c.mode | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;
        SmeSound* blocking = nullptr;
        // The blocking open serves as the reference for the device bytes compared further down.
        ASSERT_EQ(d.system->CreateSound(data.data(), mode, &info, &blocking), SME_OK);
        SmeSound* sound = nullptr;
        ASSERT_EQ(d.system->CreateSound(data.data(), mode | SME_MODE_NONBLOCKING, &info, &sound), SME_OK);
        // Handed out at once as the output's sample, before its size is known.
        SmeDSoundSample* sample = dynamic_cast<SmeDSoundSample*>(sound);
        ASSERT_NE(sample, nullptr);
        int state = SME_OPEN_LOADING;
        // Length and contents may be read only after loading is over. The wait ends on any state
        // other than loading, a failed open included, so readiness is asserted separately.
        EXPECT_TRUE(WaitUntil(
            [&] { return sound->GetOpenState(&state, nullptr, nullptr) == SME_OK && state != SME_OPEN_LOADING; }));
        ASSERT_EQ(state, SME_OPEN_READY);
        EXPECT_EQ(sample->subSampleCount, c.subSamples);
        EXPECT_EQ(sample->length, 3000u / (uint32_t)c.channels);
        EXPECT_EQ(sample->defaultFrequency, 22050.0f);
        // The data lie in the device buffers as the blocking open leaves them.
        std::vector<uint8_t> bytes = DeviceBytes(sample);
        EXPECT_EQ(bytes, DeviceBytes(static_cast<SmeSample*>(blocking)));
        // Only the mono bytes can be compared with the input directly: the stereo sample keeps its
        // channels in separate buffers, one after the other, while the input interleaves them.
        if (c.channels == 1) {
            std::vector<uint8_t> raw(data.size() * 2);
            std::memcpy(raw.data(), data.data(), raw.size());
            EXPECT_EQ(bytes, raw);
        }
        int counts[3] = {};
        d.Output()->desc.getHwSampleMemory(&d.Output()->state, counts);
        // The ring's bytes plus two samples, the blocking and the non-blocking one. Splitting does
        // not change the size: 2 parts * 1500 frames * 2 bytes are again 6000.
        EXPECT_EQ(counts[0], (4 + d.Output()->extraBlocks) * 1024 * d.system->outputChannels * 2 + 2 * 6000);
        EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
        EXPECT_EQ(blocking->ReleaseSelf(true), SME_OK);
    }
}
