/*
 * These tests drive the engine's OpenAL output through the engine's own calls, then ask OpenAL
 * itself what its sources and listener hold. A test starts a sound and gets a channel handle,
 * follows the handle to the voice, and the voice to its entries in the output's source table,
 * whose ids OpenAL understands. Manual timers are set up before the system, so blocks are rendered
 * when a test calls for a post-mix and not at moments it can't control. Expected values therefore
 * follow from the set-up: 44100 Hz ramps, blocks of 1024 frames and four blocks to a voice.
 */
#include <cmath>
#include <cstdlib>
#include <deque>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "SmeApi.h"
#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmeOutput.h"
#include "SmeOutputOpenALLocal.h"
#include "SmeRenderDevices.h"
#include "SmeReverb.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "Support/WaitUntil.h"

namespace {

// Opened raw from memory, a sound has no header to describe it, so channels, frequency, format and
// length must come from the SmeSoundExInfo.
constexpr uint32_t RAW_MEMORY = SME_MODE_OPEN_RAW | SME_MODE_OPEN_MEMORY;

// An initialised OpenAL system on OpenAL Soft's null back end, released with the scope.
struct OpenALVoices {
    // The driver variable has to be set before OpenAL Soft starts up, and output, speaker mode and
    // buffer size before SmeSystemInit. The 1024 by 4 buffer is what later tests count on: 4 *
    // 1024 = 4096 frames, about 93 ms at 44100 Hz. Checks are EXPECT because gtest's ASSERT macros
    // return from the function, which a constructor can't do.
    explicit OpenALVoices(int speakerMode = SME_SPEAKERMODE_STEREO) {
        setenv("ALSOFT_DRIVERS", "null", 1);
        EXPECT_EQ(SmeSystemCreate(&system), SME_OK);
        EXPECT_EQ(SmeSystemSetOutput(system, SME_OUTPUT_OPENAL), SME_OK);
        EXPECT_EQ(SmeSystemSetSpeakerMode(system, speakerMode), SME_OK);
        EXPECT_EQ(SmeSystemSetDspBufferSize(system, 1024, 4), SME_OK);
        EXPECT_EQ(SmeSystemInit(system, 16, 0, nullptr), SME_OK);
        // Borrowed from the output's state, so it is taken after Init and must not be used once
        // the system is released.
        fields = SmeOpenALFieldsOf(&system->output->state);
    }
    ~OpenALVoices() {
        // Sounds go before the system that made them. The sample data go last, since members are
        // destroyed after this body has run.
        for (SmeSound* sound : sounds)
            SmeSoundRelease(sound);
        EXPECT_EQ(SmeSystemRelease(system), SME_OK);
    }

    // A second of a 16-bit ramp with `channels` channels, played on an OpenAL voice.
    uint32_t Play(int channels, uint32_t mode = SME_MODE_HARDWARE | SME_MODE_2D | SME_MODE_LOOP_NORMAL) {
        // A stream from memory reads the data as it plays, so they live as long as the system.
        std::vector<int16_t>& data = datas.emplace_back((size_t)44100 * channels);
        // Counts samples, not frames: in a mono sound frame i holds i % 2000, while in a stereo
        // one the left and right of a frame hold neighbouring values.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (int16_t)(i % 2000);
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        // In bytes, two per sample: a mono second is 44100 * 2 = 88200.
        info.length = (uint32_t)(data.size() * 2);
        info.channels = channels;
        info.defaultFrequency = 44100;
        info.format = SME_SOUND_FORMAT_PCM16;
        SmeSound* sound = nullptr;
        EXPECT_EQ(SmeSystemCreateSound(system, data.data(), RAW_MEMORY | mode, &info, &sound), SME_OK);
        sounds.push_back(sound);
        uint32_t handle = 0;
        EXPECT_EQ(SmeSystemPlaySound(system, SME_CHANNEL_FREE, sound, false, &handle), SME_OK);
        return handle;
    }

    // Gives null for a handle that no longer resolves, a channel without voices, or a first voice
    // of another type, so callers check the result before using it. A stream's channel has a
    // stream voice in front, with the OpenAL voice among its subVoices, and has to be followed by
    // hand.
    SmeOpenALVoice* VoiceOf(uint32_t handle) const {
        SmeChannel* channel = nullptr;
        if (SmeChannel::FromHandle(handle, &channel) != SME_OK || channel->voiceCount < 1) return nullptr;
        return dynamic_cast<SmeOpenALVoice*>(channel->voices[0]);
    }
    // A voice stores indices into the output's source table, not OpenAL names, so this takes two
    // look-ups. i must be below the voice's sourceCount.
    ALuint Source(const SmeOpenALVoice* voice, int i) const { return fields->sources[voice->sources[i]].id; }
    std::vector<float> PositionOf(ALuint source) const {
        std::vector<float> at(3);
        fields->al.alGetSourcefv(source, AL_POSITION, at.data());
        return at;
    }
    // Asks OpenAL rather than the engine, so a source that ran dry by itself shows as stopped.
    ALint State(ALuint source) const {
        ALint state = 0;
        fields->al.alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }
    // One post-mix as the timer driver runs it after a block, under the mixing lock.
    void PostMix() const {
        // Held to the end of the function, so that the callback runs entirely under the lock.
        SmeCriticalSectionScope mixing(system->mixingLock);
        EXPECT_EQ(system->output->desc.postMix(&system->output->state), SME_OK);
    }

    SmeSystem* system = nullptr;
    SmeOpenALFields* fields = nullptr;
    std::vector<SmeSound*> sounds;
    // A deque leaves its elements where they are when it grows at the end, so starting another
    // sound does not disturb data that an earlier one still reads.
    std::deque<std::vector<int16_t>> datas;
};

// The tolerance covers both float rounding and expected values written short, such as 0.866 for
// cos 30° = 0.8660254.
void ExpectAt(const std::vector<float>& at, float x, float y, float z) {
    EXPECT_NEAR(at[0], x, 1e-3);
    EXPECT_NEAR(at[1], y, 1e-3);
    EXPECT_NEAR(at[2], z, 1e-3);
}

} // namespace

TEST(SmeOpenALVoice, HardwareSoundsPlayOnTheOutputsVoices) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    ASSERT_NE(s.system->output->pool2d, nullptr);
    EXPECT_EQ(s.system->output->pool2d->count, 6);
    const uint32_t handle = s.Play(1);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->sourceCount, 1);
    // The first free entry of the table; the mix sources at its end stay the mix's.
    EXPECT_EQ(voice->sources[0], 0);
    EXPECT_TRUE(s.fields->sources[0].inUse);
    // Stopping gives the source back.
    EXPECT_EQ(SmeChannelStop(handle), SME_OK);
    // The voice outlives its use by the channel, so it can still be inspected here: both the table
    // entry and the voice's own count must be cleared.
    EXPECT_FALSE(s.fields->sources[0].inUse);
    EXPECT_EQ(voice->sourceCount, 0);
}

TEST(SmeOpenALVoice, SourcesFollowTheSpeakerModeAndStandInFront) {
    SmeRenderManualTimers timers;
    struct Case {
        int speakerMode;
        int soundChannels;
        int sources;
    };
    // A stereo sound on 5.1 takes two sources; a 6-channel sound on stereo is folded into two.
    for (const Case& c : {Case{SME_SPEAKERMODE_5POINT1, 2, 2}, Case{SME_SPEAKERMODE_STEREO, 6, 2}}) {
        SCOPED_TRACE(c.speakerMode);
        // The speaker mode is set before initialisation, so each case needs a system of its own.
        OpenALVoices s(c.speakerMode);
        SmeOpenALVoice* voice = s.VoiceOf(s.Play(c.soundChannels));
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(voice->sourceCount, c.sources);
        // sin 30° = 0.5 gives x and cos 30° = 0.866 gives the depth, negative because OpenAL looks
        // down -z. The folded case checks the number of sources and the relative flag alone.
        if (c.soundChannels == 2) {
            // ±30° in front of the listener.
            ExpectAt(s.PositionOf(s.Source(voice, 0)), -0.5f, 0, -0.866f);
            ExpectAt(s.PositionOf(s.Source(voice, 1)), 0.5f, 0, -0.866f);
        }
        ALint relative = 0;
        s.fields->al.alGetSourcei(s.Source(voice, 0), AL_SOURCE_RELATIVE, &relative);
        // Relative to the listener, so a 2-D sound keeps its place when the listener moves.
        EXPECT_EQ(relative, 1);
    }
}

// Pan turns the source by up to 30° at a distance of 1: -1 gives (-sin 30°, -cos 30°) = (-0.5,
// -0.866) and 0 gives (0, -1). The distance stays 1 throughout, so panning does not bring the
// sound nearer.
TEST(SmeOpenALVoice, PanPlacesAMonoSourceOnItsArc) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(1);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    struct Case {
        float pan, x, z;
    };
    for (const Case& c : {Case{-1, -0.5f, -0.866f}, Case{0, 0, -1}, Case{1, 0.5f, -0.866f}}) {
        SCOPED_TRACE(c.pan);
        ASSERT_EQ(SmeChannelSetPan(handle, c.pan), SME_OK);
        ExpectAt(s.PositionOf(s.Source(voice, 0)), c.x, 0, c.z);
    }
}

TEST(SmeOpenALVoice, ADrainedVoiceRestartsAfterItsNextRefill) {
    SmeRenderManualTimers timers; // only the test's post-mixes refill
    OpenALVoices s;
    SmeOpenALVoice* voice = s.VoiceOf(s.Play(1));
    ASSERT_NE(voice, nullptr);
    const ALuint source = s.Source(voice, 0);
    // Starting the channel takes the source but queues nothing; playback begins with the first
    // fill in a post-mix.
    EXPECT_NE(s.State(source), AL_PLAYING);
    // Six voices, three refilled per post-mix: two post-mixes reach every voice.
    s.PostMix();
    s.PostMix();
    EXPECT_FALSE(voice->firstFill);
    EXPECT_EQ(s.State(source), AL_PLAYING);
    ALint queued = 0;
    s.fields->al.alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 4);
    // Nothing refills: the four blocks (93 ms) play out and the source stops.
    EXPECT_TRUE(WaitUntil([&] { return s.State(source) == AL_STOPPED; }));
    // OpenAL does not resume a source that ran out of buffers just because more are queued, so the
    // refill has to start it again.
    s.PostMix();
    s.PostMix();
    EXPECT_EQ(s.State(source), AL_PLAYING);
    s.fields->al.alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // Played-out buffers still count as queued until they are taken off, so four here means the
    // old blocks were reused and not added to.
    EXPECT_EQ(queued, 4);
}

TEST(SmeOpenALVoice, APausedVoiceIsNotRefilled) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(1);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(SmeChannelSetPaused(handle, true), SME_OK);
    s.PostMix();
    s.PostMix();
    // Two post-mixes would have reached every voice, so a first fill still pending shows that the
    // pause held it back.
    EXPECT_TRUE(voice->firstFill);
    ASSERT_EQ(SmeChannelSetPaused(handle, false), SME_OK);
    s.PostMix();
    s.PostMix();
    EXPECT_EQ(s.State(s.Source(voice, 0)), AL_PLAYING);
}

TEST(SmeOpenALVoice, TheTableUnitAdvancesByTheBlocksRendered) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(1);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    // The head keeps its history once asked.
    std::vector<float> wave(16);
    // Asked before anything is rendered, this call is made for its effect; its samples are not
    // looked at.
    ASSERT_EQ(voice->ReadWaveform(wave.data(), (int)wave.size(), 0), SME_OK);
    s.PostMix();
    s.PostMix();
    // The first fill renders all four blocks at the sound's own rate.
    uint32_t position = 0;
    ASSERT_EQ(voice->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    // The position counts frames rendered, not heard: it stands at 4096 although the source has
    // only just been started.
    EXPECT_EQ(position, 4u * 1024);
    // What the head rendered is the sound's ramp.
    ASSERT_EQ(voice->ReadWaveform(wave.data(), (int)wave.size(), 0), SME_OK);
    // The last 16 of the 4096 frames are 4080 to 4095, which hold 80 to 95 because the ramp
    // restarts every 2000. Multiplying by 32768 undoes the scaling to floats.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(wave[i] * 32768, (4096 - 16 + i) % 2000, 1e-2) << i;
    // The last argument picks a channel counted from 0, and a mono sound has no channel 1.
    EXPECT_EQ(voice->ReadWaveform(wave.data(), (int)wave.size(), 1), SME_ERR_INVALID_PARAM);
    ASSERT_EQ(voice->SetPosition(100, SME_TIMEUNIT_PCM), SME_OK);
    ASSERT_EQ(voice->GetPosition(&position, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(position, 100u);
    // The sound has 44100 frames, so 44099 is the last valid position.
    EXPECT_EQ(voice->SetPosition(44100, SME_TIMEUNIT_PCM), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(voice->SetPosition(0, SME_TIMEUNIT_RAWBYTES), SME_ERR_UNSUPPORTED);
}

TEST(SmeOpenALVoice, SamplesAreEngineMemoryAndMayBeMadeAgainInPlace) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const SmeOutputDesc& desc = s.system->output->desc;
    SmeWaveFormat wave = {};
    wave.format = 7; // compressed
    wave.channels = 1;
    wave.frequency = 44100;
    wave.lengthSamples = 100;
    // createSample takes this as input too: null asks for a new object, while an existing sample
    // is made again in place.
    SmeSample* sample = nullptr;
    EXPECT_EQ(desc.createSample(&s.system->output->state, SME_MODE_HARDWARE, &wave, &sample), SME_ERR_UNSUPPORTED);
    wave.format = SME_SOUND_FORMAT_PCM16;
    ASSERT_EQ(desc.createSample(&s.system->output->state, SME_MODE_HARDWARE, &wave, &sample), SME_OK);
    SmeSoftwareSample* made = dynamic_cast<SmeSoftwareSample*>(sample);
    ASSERT_NE(made, nullptr);
    // 100 frames of one 16-bit channel are 200 bytes.
    EXPECT_EQ(made->byteLength, 200u);
    // Made again with the length a non-blocking open learnt later: the same object, the new size.
    wave.lengthSamples = 5000;
    ASSERT_EQ(desc.createSample(&s.system->output->state, SME_MODE_HARDWARE, &wave, &sample), SME_OK);
    EXPECT_EQ(sample, made);
    EXPECT_EQ(made->length, 5000u);
    EXPECT_EQ(made->byteLength, 10000u);
    void *first = nullptr, *second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    // Bytes 9998 and 9999 are the last frame of the enlarged sample; an offset of 10000 is already
    // past the end.
    ASSERT_EQ(made->Lock(9998, 2, &first, &second, &firstLength, &secondLength), SME_OK);
    EXPECT_EQ(firstLength, 2u);
    EXPECT_EQ(made->Lock(10000, 2, &first, &second, &firstLength, &secondLength), SME_ERR_INVALID_PARAM);
    // The sample came straight from the output's callback and is not in the fixture's list, so the
    // test releases it.
    EXPECT_EQ(made->ReleaseSelf(true), SME_OK);
}

TEST(SmeOpenALVoice, ThreeDimensionalVoicesTakeTheChannelsPlace) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(1, SME_MODE_HARDWARE | SME_MODE_3D | SME_MODE_LOOP_NORMAL);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    // Starts at the opposite of the expected value, so the 0 must have come from OpenAL.
    ALint relative = 1;
    s.fields->al.alGetSourcei(s.Source(voice, 0), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, 0);
    const SmeVector at = {1, 2, 3}, still = {};
    SmeChannel* channel = nullptr;
    ASSERT_EQ(SmeChannel::FromHandle(handle, &channel), SME_OK);
    // The source moves within this call; no system update or post-mix is needed.
    ASSERT_EQ(channel->Set3dAttributes(&at, &still), SME_OK);
    // The engine's coordinates are left-handed, OpenAL's right-handed: z turns round.
    ExpectAt(s.PositionOf(s.Source(voice, 0)), 1, 2, -3);
    ASSERT_EQ(channel->Set3dMinMaxDistance(2, 50), SME_OK);
    ALfloat reference = 0, maximum = 0;
    s.fields->al.alGetSourcef(s.Source(voice, 0), AL_REFERENCE_DISTANCE, &reference);
    s.fields->al.alGetSourcef(s.Source(voice, 0), AL_MAX_DISTANCE, &maximum);
    EXPECT_FLOAT_EQ(reference, 2);
    EXPECT_FLOAT_EQ(maximum, 50);
    // A 3-D voice gets its place from its position, so it refuses a pan.
    EXPECT_EQ(voice->SetPan(-1, 1), SME_ERR_INVALID_PARAM);
}

TEST(SmeOpenALVoice, TheUpdateMovesOpenALsListenerOnlyWhenSomethingChanged) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const SmeOpenALApi& al = s.fields->al;
    const SmeVector position = {1, 2, 3}, still = {}, forward = {0, 0, 1}, up = {0, 1, 0};
    ASSERT_EQ(SmeSystemSet3dListenerAttributes(s.system, 0, &position, &still, &forward, &up), SME_OK);
    ASSERT_EQ(SmeSystemSet3dSettings(s.system, 1.0f, 2.0f, 0.5f), SME_OK);
    ASSERT_EQ(SmeSystemUpdate(s.system), SME_OK);
    ALfloat at[3] = {}, orientation[6] = {};
    al.alGetListenerfv(AL_POSITION, at);
    al.alGetListenerfv(AL_ORIENTATION, orientation);
    // The listener's z turns round as a source's does, and so does its forward vector. The
    // position stays at 3 units despite the distance factor of 2.
    EXPECT_FLOAT_EQ(at[2], -3);
    EXPECT_FLOAT_EQ(orientation[2], -1);
    // OpenAL gives forward in elements 0 to 2 and up in 3 to 5, so this is the y of up.
    EXPECT_FLOAT_EQ(orientation[4], 1);
    ALfloat rolloff = 0;
    // No sound is playing: the rolloff reaches sources in the table that no voice has taken.
    al.alGetSourcef(s.fields->sources[0].id, AL_ROLLOFF_FACTOR, &rolloff);
    EXPECT_FLOAT_EQ(rolloff, 0.5f);
    // The distance factor goes into the speed of sound: 340 * 2 = 680.
    EXPECT_FLOAT_EQ(al.alGetFloat(AL_SPEED_OF_SOUND), 680);
    // Nothing changed since: the update leaves OpenAL's listener alone.
    al.alListener3f(AL_POSITION, 9, 9, 9);
    ASSERT_EQ(SmeSystemUpdate(s.system), SME_OK);
    al.alGetListenerfv(AL_POSITION, at);
    // The 9 was written behind the engine's back; an update that sent the position again would
    // have put 1 here.
    EXPECT_FLOAT_EQ(at[0], 9);
}

TEST(SmeOpenALVoice, AStreamPlaysItsRingOnAVoice) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(2, SME_MODE_STREAM | SME_MODE_HARDWARE | SME_MODE_2D | SME_MODE_LOOP_NORMAL);
    SmeChannel* channel = nullptr;
    ASSERT_EQ(SmeChannel::FromHandle(handle, &channel), SME_OK);
    ASSERT_TRUE(channel->voices[0]->IsStreamVoice());
    // VoiceOf looks at the channel's first voice, which is the stream's here, so the OpenAL voice
    // is fetched from beneath it.
    SmeOpenALVoice* voice = dynamic_cast<SmeOpenALVoice*>(channel->voices[0]->subVoices[0]);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->sourceCount, 2);
    s.PostMix();
    s.PostMix();
    EXPECT_EQ(s.State(s.Source(voice, 0)), AL_PLAYING);
    bool playing = false;
    EXPECT_EQ(SmeChannelIsPlaying(handle, &playing), SME_OK);
    EXPECT_TRUE(playing);
}

TEST(SmeOpenALVoice, VolumeFrequencyAndOcclusionReachTheSourcesAsGainAndPitch) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const SmeOpenALApi& al = s.fields->al;
    const uint32_t flat = s.Play(1);
    SmeOpenALVoice* voice = s.VoiceOf(flat);
    ASSERT_NE(voice, nullptr);
    ALfloat gain = 0, pitch = 0;
    ASSERT_EQ(SmeChannelSetVolume(flat, 0.5f), SME_OK);
    ASSERT_EQ(SmeChannelSetFrequency(flat, 22050), SME_OK);
    al.alGetSourcef(s.Source(voice, 0), AL_GAIN, &gain);
    al.alGetSourcef(s.Source(voice, 0), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    // The pitch is relative to the sound's own rate: 22050 / 44100 = 0.5.
    EXPECT_FLOAT_EQ(pitch, 0.5f);
    // Without EAX a 3-D voice's direct occlusion lowers its gain.
    const uint32_t spatial = s.Play(1, SME_MODE_HARDWARE | SME_MODE_3D | SME_MODE_LOOP_NORMAL);
    SmeOpenALVoice* voice3d = s.VoiceOf(spatial);
    ASSERT_NE(voice3d, nullptr);
    SmeChannel* channel = nullptr;
    ASSERT_EQ(SmeChannel::FromHandle(spatial, &channel), SME_OK);
    ASSERT_EQ(channel->Set3dOcclusion(0.75f, 0, true), SME_OK);
    al.alGetSourcef(s.Source(voice3d, 0), AL_GAIN, &gain);
    // What the occlusion leaves through: 1 - 0.75 = 0.25.
    EXPECT_FLOAT_EQ(gain, 0.25f);
    // Nor has it a reverb send of its own.
    SmeReverbChannelProperties properties = {};
    // The two refusals differ: a 2-D voice fails for not being 3-D, and a 3-D voice because this
    // output can't do it.
    EXPECT_EQ(voice->SetReverbProperties(&properties), SME_ERR_NEEDS_3D);
    EXPECT_EQ(voice3d->SetReverbProperties(&properties), SME_ERR_UNSUPPORTED_CALL);
}

TEST(SmeOpenALVoice, ASpreadTurnsTheSourcesOfAThreeDimensionalSoundApart) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    const uint32_t handle = s.Play(2, SME_MODE_HARDWARE | SME_MODE_3D | SME_MODE_LOOP_NORMAL);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->sourceCount, 2);
    SmeChannel* channel = nullptr;
    ASSERT_EQ(SmeChannel::FromHandle(handle, &channel), SME_OK);
    // Setting the field moves nothing by itself; the spread is applied when the attributes are set
    // below, so it has to come first.
    channel->spreadAngle = 90;
    const SmeVector ahead = {0, 0, 2}, still = {};
    ASSERT_EQ(channel->Set3dAttributes(&ahead, &still), SME_OK);
    // Two metres ahead, turned 45° about the listener's up axis: the left channel to the left (then z mirrored
    // for OpenAL).
    const float side = 2 * std::sqrt(0.5f);
    ExpectAt(s.PositionOf(s.Source(voice, 0)), -side, 0, -side);
    ExpectAt(s.PositionOf(s.Source(voice, 1)), side, 0, -side);
}

TEST(SmeOpenALVoice, APlayFindingNoFreeSourceFailsAndAStoppedChannelFreesItsSources) {
    SmeRenderManualTimers timers;
    OpenALVoices s;
    // Six voice sources: three stereo sounds take them all.
    uint32_t first = s.Play(2);
    s.Play(2);
    s.Play(2);
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    // 4000 bytes are the 2000 samples of the buffer, or 1000 stereo frames.
    info.length = 4000;
    info.channels = 2;
    info.defaultFrequency = 44100;
    info.format = SME_SOUND_FORMAT_PCM16;
    std::vector<int16_t> data(2000);
    SmeSound* sound = nullptr;
    // Creating the sound succeeds with every source taken, because sources are claimed when a
    // sound is played.
    ASSERT_EQ(SmeSystemCreateSound(s.system, data.data(), RAW_MEMORY | SME_MODE_HARDWARE | SME_MODE_2D, &info, &sound),
              SME_OK);
    s.sounds.push_back(sound);
    uint32_t handle = 0;
    // Channels and voices are still free here; the play fails for want of two sources.
    EXPECT_EQ(SmeSystemPlaySound(s.system, SME_CHANNEL_FREE, sound, false, &handle), SME_ERR_NO_CHANNEL);
    EXPECT_EQ(SmeChannelStop(first), SME_OK);
    // The stop gave back both sources at once, with no update in between, so the same sound now
    // plays.
    ASSERT_EQ(SmeSystemPlaySound(s.system, SME_CHANNEL_FREE, sound, false, &handle), SME_OK);
    SmeOpenALVoice* voice = s.VoiceOf(handle);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->sourceCount, 2);
}
