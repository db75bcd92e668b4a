/*
 * Tests sounds from creation to release: format arithmetic, mode clean-up, loop points, defaults,
 * markers, reading and locking data, and the refusals of bad input. Most tests build a raw
 * in-memory sound through a small fixture that owns a system, check it through its own methods or
 * fields, and release it before the fixture goes. The memory tests take the byte count before
 * creating a sound and expect the same count once it is released or its creation has failed. One
 * test changes the system's output so that a stereo sound is split into mono sub-samples, and
 * another releases a sound from two threads.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeRenderChannels.h"
#include "SmeRenderMemory.h"
#include "SmeRenderSystem.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"
#include "Support/WaitUntil.h"

namespace sme_sound_test {

namespace {

// Loop off, 2-D, software, from memory, raw data.
constexpr uint32_t RAW_MEMORY =
    SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;

// Describes headerless data, where nothing in the bytes tells the layout. The size field must
// match the record's real size, since creation refuses a record that states another one; bytes is
// the length of the data, not a sample count.
SmeSoundExInfo RawInfo(size_t bytes, int channels, int frequency, int format) {
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)bytes;
    info.channels = channels;
    info.defaultFrequency = frequency;
    info.format = format;
    return info;
}

// Tests compare two readings and never the number itself, because the system holds memory of its
// own.
int64_t BytesInUse() {
    int64_t bytes = 0;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

struct Sounds {
    Sounds() { EXPECT_EQ(render.Init(), SME_OK); }
    // Returns null when creation fails and records the failure, so callers check the pointer
    // before using it. The caller releases the sound.
    SmeSound* Raw(const std::vector<unsigned char>& bytes, int channels, int frequency, int format,
                  uint32_t mode = RAW_MEMORY) {
        SmeSoundExInfo info = RawInfo(bytes.size(), channels, frequency, format);
        SmeSound* sound = nullptr;
        EXPECT_EQ(render.system->CreateSound(bytes.data(), mode, &info, &sound), SME_OK);
        return sound;
    }
    SmeRenderSystem render;
};

// Copies the values in the machine's own byte order.
std::vector<unsigned char> Pcm16(const std::vector<int16_t>& values) {
    std::vector<unsigned char> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(SmeSoundFormat, SampleAndByteCounts) {
    struct Case {
        uint64_t samples;
        int format;
        int channels;
        uint64_t bytes;
    };
    const Case cases[] = {
        {1000, SME_SOUND_FORMAT_PCM16, 2, 4000},
        {1000, 7, 1, 576},
        {1000, SME_SOUND_FORMAT_PCM24, 2, 6000},
        {28, 8, 1, 16},
        {15, 6, 2, 32},
        {500, 9, 4, 500},
        {3, SME_SOUND_FORMAT_PCM8, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        uint64_t bytes = 0;
        ASSERT_EQ(SmeSoundSamplesToBytes(c.samples, c.format, c.channels, &bytes), SME_OK);
        EXPECT_EQ(bytes, c.bytes);
    }
    uint64_t samples = 0;
    EXPECT_EQ(SmeSoundBytesToSamples(4000, SME_SOUND_FORMAT_PCM16, 2, &samples), SME_OK);
    EXPECT_EQ(samples, 1000u);
    // With no channels there is no frame size to divide by, so the call is refused.
    EXPECT_EQ(SmeSoundBytesToSamples(4000, SME_SOUND_FORMAT_PCM16, 0, &samples), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeSoundSamplesToBytes(1, 11, 1, &samples), SME_ERR_UNSUPPORTED);
}

// Whatever is asked, the result has one loop choice and one of 2-D and 3-D. Where nothing was
// asked, loop off and 2-D are filled in, which is why they show up in expected values that never
// asked for them. When two rolloffs are asked for, the inverse one stays.
TEST(SmeSound, ModeKeepsOneOfEachChoice) {
    struct Case {
        uint32_t asked;
        uint32_t kept;
    };
    const Case cases[] = {
        // 2-D drops the 3-D options; a 3-D option alone makes the sound 3-D.
        {SME_MODE_2D | SME_MODE_3D_INVERSEROLLOFF, SME_MODE_LOOP_OFF | SME_MODE_2D},
        {SME_MODE_3D_INVERSEROLLOFF, SME_MODE_LOOP_OFF | SME_MODE_3D | SME_MODE_3D_INVERSEROLLOFF},
        {SME_MODE_3D | SME_MODE_3D_INVERSEROLLOFF | SME_MODE_3D_LINEARROLLOFF,
         SME_MODE_LOOP_OFF | SME_MODE_3D | SME_MODE_3D_INVERSEROLLOFF},
        // Forward wins over back-and-forth, which wins over off.
        {SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL | SME_MODE_LOOP_BIDI, SME_MODE_LOOP_NORMAL | SME_MODE_2D},
        {SME_MODE_LOOP_OFF | SME_MODE_LOOP_BIDI, SME_MODE_LOOP_BIDI | SME_MODE_2D},
        // A stream is neither a sample nor compressed; compressed data is no sample.
        {SME_MODE_STREAM | SME_MODE_SAMPLE | SME_MODE_COMPRESSED, SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_STREAM},
        {SME_MODE_SAMPLE | SME_MODE_COMPRESSED, SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_COMPRESSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(SmeSoundNormaliseMode(c.asked), c.kept);
    }
}

TEST(SmeSound, RawMemorySampleHoldsTheBytes) {
    Sounds s;
    const std::vector<unsigned char> bytes = Pcm16({100, -100, 200, -200, 300, -300});
    SmeSound* sound = s.Raw(bytes, 2, 22050, SME_SOUND_FORMAT_PCM16, 0x1849);
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(sound->IsStream());
    int type = 0, format = 0, channels = 0, bits = 0;
    EXPECT_EQ(sound->GetFormat(&type, &format, &channels, &bits), SME_OK);
    EXPECT_EQ(type, SME_CODEC_TYPE_RAW);
    EXPECT_EQ(format, SME_SOUND_FORMAT_PCM16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    // Only the requested bits are compared, so the sound may carry others as well.
    EXPECT_EQ(sound->mode & 0x1849u, 0x1849u);
    EXPECT_EQ(sound->defaultFrequency, 22050);
    SmeSoftwareSample* sample = dynamic_cast<SmeSoftwareSample*>(sound);
    ASSERT_NE(sample, nullptr);
    // Six 16-bit values over two channels are three frames; the length counts frames and not
    // values.
    ASSERT_EQ(sample->length, 3u);
    EXPECT_EQ(std::memcmp(sample->data, bytes.data(), bytes.size()), 0);
    // The data were copied: the caller's buffer may go.
    EXPECT_NE((const void*)sample->data, (const void*)bytes.data());
    char name[16];
    // The sound was made from memory without a name, and the answer is then this text and not an
    // empty string.
    EXPECT_EQ(sound->GetName(name, sizeof name), SME_OK);
    EXPECT_STREQ(name, "(null)");
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeSound, LengthInEveryUnit) {
    Sounds s;
    // 88200 bytes at 2 bytes a mono sample are 44100 samples, one second at this rate, so each
    // unit below has a round answer.
    SmeSound* sound = s.Raw(std::vector<unsigned char>(88200), 1, 44100, SME_SOUND_FORMAT_PCM16);
    ASSERT_NE(sound, nullptr);
    struct Case {
        uint32_t unit;
        uint32_t length;
    };
    for (const Case& c : {Case{SME_TIMEUNIT_MS, 1000}, Case{SME_TIMEUNIT_PCM, 44100},
                          Case{SME_TIMEUNIT_PCMBYTES, 88200}, Case{SME_TIMEUNIT_RAWBYTES, 88200}}) {
        uint32_t length = 0;
        EXPECT_EQ(sound->GetLength(&length, c.unit), SME_OK);
        EXPECT_EQ(length, c.length);
    }
    uint32_t length = 0;
    EXPECT_EQ(sound->GetLength(nullptr, SME_TIMEUNIT_MS), SME_ERR_INVALID_PARAM);
    // The largest value is no real length and is handed back as it is. Converted to milliseconds
    // it would come out as a smaller number that looks like a real one.
    sound->length = 0xFFFFFFFF;
    EXPECT_EQ(sound->GetLength(&length, SME_TIMEUNIT_MS), SME_OK);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    // Puts the true length back before the release, so that the sound is torn down with the length
    // it was made with.
    sound->length = 44100;
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeSound, LoopPointsAndLoopCount) {
    Sounds s;
    SmeSound* sound = s.Raw(std::vector<unsigned char>(2000), 1, 44100, SME_SOUND_FORMAT_PCM16);
    ASSERT_NE(sound, nullptr);
    uint32_t start = 1, end = 1;
    // An end of 0 means the last sample: the whole sound loops.
    EXPECT_EQ(sound->SetLoopPoints(0, SME_TIMEUNIT_PCM, 0, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(sound->GetLoopPoints(&start, SME_TIMEUNIT_PCM, &end, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 999u);
    // 500 lies inside the 1000 samples but after the requested end, which is an error. It differs
    // from a start beyond the whole sound, as in the next call, which is moved to 0.
    EXPECT_EQ(sound->SetLoopPoints(500, SME_TIMEUNIT_PCM, 400, SME_TIMEUNIT_PCM), SME_ERR_INVALID_PARAM);
    // A start past the end becomes 0; bytes are samples of the sound's format.
    EXPECT_EQ(sound->SetLoopPoints(5000, SME_TIMEUNIT_PCM, 800, SME_TIMEUNIT_PCMBYTES), SME_OK);
    EXPECT_EQ(sound->GetLoopPoints(&start, SME_TIMEUNIT_PCM, &end, SME_TIMEUNIT_PCM), SME_OK);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 400u);
    EXPECT_EQ(sound->SetLoopPoints(0, 8, 10, SME_TIMEUNIT_PCM), SME_ERR_UNSUPPORTED);

    // A loop count changes the mode too: any loops turn normal looping on, none turns it off.
    EXPECT_EQ(sound->SetLoopCount(3), SME_OK);
    EXPECT_EQ(sound->mode & (SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL), SME_MODE_LOOP_NORMAL);
    EXPECT_EQ(sound->SetLoopCount(0), SME_OK);
    EXPECT_EQ(sound->mode & (SME_MODE_LOOP_OFF | SME_MODE_LOOP_NORMAL), SME_MODE_LOOP_OFF);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeSound, DefaultsAreClamped) {
    // No system is needed here, since these settings only touch the sound's own fields.
    SmeSample sound;
    // Volume 2 is cut to 1, pan -3 to -1 and priority 300 to 256, while the call still answers OK.
    // Values out of range are corrected and not refused.
    EXPECT_EQ(sound.SetDefaults(22050, 2.0f, -3.0f, 300), SME_OK);
    float frequency = 0, volume = 0, pan = 0;
    int priority = 0;
    EXPECT_EQ(sound.GetDefaults(&frequency, &volume, &pan, &priority), SME_OK);
    EXPECT_EQ(frequency, 22050);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(priority, 256);
    // A volume that is not a number becomes 0, so it cannot get through the range check and spread
    // into the mix. The priority of -1 becomes 0.
    EXPECT_EQ(sound.SetDefaults(44100, NAN, 0.5f, -1), SME_OK);
    // Null is allowed for each value the caller does not want.
    EXPECT_EQ(sound.GetDefaults(nullptr, &volume, &pan, &priority), SME_OK);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(pan, 0.5f);
    EXPECT_EQ(priority, 0);

    // Distances are refused where the values above were clamped: the minimum may be neither
    // negative nor above the maximum.
    EXPECT_EQ(sound.Set3dMinMaxDistance(5, 4), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound.Set3dMinMaxDistance(-1, 4), SME_ERR_INVALID_PARAM);
    // Angles are held to 0..360 and the outside volume to 0..1, so -10, 400 and 2 become 0, 360
    // and 1.
    EXPECT_EQ(sound.Set3dCone(-10, 400, 2), SME_OK);
    float inside = 0, outside = 0, outsideVolume = 0;
    EXPECT_EQ(sound.Get3dCone(&inside, &outside, &outsideVolume), SME_OK);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(outside, 360);
    EXPECT_EQ(outsideVolume, 1);
    // Distances must rise and volumes after the first stay in 0..1.
    const SmeVector rising[] = {{1, 1, 0}, {2, 0.5f, 0}, {3, 0, 0}};
    const SmeVector flat[] = {{1, 1, 0}, {1, 0.5f, 0}};
    const SmeVector loud[] = {{1, 1, 0}, {2, 1.5f, 0}};
    EXPECT_EQ(sound.Set3dRolloffCurve(rising, 3), SME_OK);
    EXPECT_EQ(sound.Set3dRolloffCurve(flat, 2), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound.Set3dRolloffCurve(loud, 2), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound.Set3dRolloffCurve(rising, -1), SME_ERR_INVALID_PARAM);
    // The sound keeps the caller's pointer and does not copy the points, so the array must live as
    // long as the sound uses it. The refused calls left the earlier curve in place.
    EXPECT_EQ(sound.rolloffPoints, rising);
}

TEST(SmeSound, SecondReleaseAnswers36) {
    Sounds s;
    SmeSound* sound = s.Raw(std::vector<unsigned char>(100), 1, 44100, SME_SOUND_FORMAT_PCM16);
    ASSERT_NE(sound, nullptr);
    // While a loader still holds it, the first release waits; a second one from elsewhere is refused at once.
    sound->openState = SME_OPEN_LOADING;
    SmeResult first = -1;
    std::thread releaser([&] { first = sound->ReleaseSelf(true); });
    // Waits until the first release has marked the sound, so that the call below is certain to be
    // the second.
    ASSERT_TRUE(WaitUntil([&] { return (sound->state & SME_SOUND_RELEASING) != 0; }));
    EXPECT_EQ(sound->ReleaseSelf(true), SME_ERR_INVALID_HANDLE);
    // Lets the waiting release go on. It must come before the join, which would otherwise wait for
    // a thread that never ends.
    sound->openState = SME_OPEN_READY;
    releaser.join();
    EXPECT_EQ(first, SME_OK);
}

TEST(SmeSound, ReleaseStopsItsChannelsAndFreesEverything) {
    SmeRenderChannelsSetup setup;
    setup.channels = 2;
    setup.softwareVoices = 2;
    SmeRenderChannels r(setup);
    // Read after the system is up, so the difference covers just the sound and what playing it
    // needs.
    const int64_t before = BytesInUse();
    std::vector<unsigned char> bytes(4000);
    SmeSoundExInfo info = RawInfo(bytes.size(), 1, 48000, SME_SOUND_FORMAT_PCM16);
    SmeSound* sound = nullptr;
    ASSERT_EQ(r.system->CreateSound(bytes.data(), RAW_MEMORY, &info, &sound), SME_OK);
    SmeChannel* channel = r.Play(sound);
    ASSERT_NE(channel, nullptr);
    bool playing = false;
    EXPECT_EQ(channel->IsPlaying(&playing), SME_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
    // The release stopped the channel itself; the test never calls Stop.
    EXPECT_EQ(channel->voiceCount, 0);
    EXPECT_EQ(BytesInUse(), before);
}

TEST(SmeSound, CreateRefusals) {
    Sounds s;
    SmeSystem* system = s.render.system;
    std::vector<unsigned char> bytes(16);
    SmeSoundExInfo info = RawInfo(bytes.size(), 1, 44100, SME_SOUND_FORMAT_PCM16);
    // Starts as a value that is not null, so the check below shows that a refused call clears the
    // caller's pointer.
    SmeSound* sound = reinterpret_cast<SmeSound*>(1);
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &info, nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system->CreateSound(nullptr, RAW_MEMORY, &info, &sound), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound, nullptr);
    // The record states its own size; raw data need a format, channels and a rate.
    SmeSoundExInfo wrong = info;
    // One byte off is enough to be refused.
    wrong.size = 108 + 1;
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &wrong, &sound), SME_ERR_INVALID_PARAM);
    wrong = info;
    wrong.channels = 0;
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &wrong, &sound), SME_ERR_INVALID_PARAM);
    wrong = info;
    wrong.initialPositionUnit = 8;
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &wrong, &sound), SME_ERR_INVALID_PARAM);
    // More channels than a channel's level rows hold; a software sample of a format it cannot mix.
    wrong = info;
    wrong.channels = 7;
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &wrong, &sound), SME_ERR_TOO_MANY_CHANNELS);
    wrong = info;
    wrong.format = 7;
    EXPECT_EQ(system->CreateSound(bytes.data(), RAW_MEMORY, &wrong, &sound), SME_ERR_UNSUPPORTED);
    // A missing file, and one that no codec takes.
    EXPECT_EQ(system->CreateSound("/nonexistent/sound.wav", SME_MODE_SOFTWARE, nullptr, &sound),
              SME_ERR_FILE_NOT_FOUND);
    // The same bytes and record as before, but without the raw flag. Now a codec has to recognise
    // the data, and 16 zero bytes match none.
    EXPECT_EQ(system->CreateSound(bytes.data(), SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY, &info, &sound),
              SME_ERR_UNSUPPORTED);
    EXPECT_EQ(sound, nullptr);

    // A system that was never initialised refuses to create sounds, even with arguments that are
    // otherwise valid.
    SmeSystem closed;
    EXPECT_EQ(closed.CreateSound(bytes.data(), RAW_MEMORY, &info, &sound), SME_ERR_UNINITIALIZED);
}

TEST(SmeSound, CreateOutOfMemoryLeavesNothing) {
    Sounds s;
    std::vector<unsigned char> bytes(64);
    SmeSoundExInfo info = RawInfo(bytes.size(), 2, 44100, SME_SOUND_FORMAT_PCM16);
    const int64_t before = BytesInUse();
    // Each round lets one more allocation through, so creation fails at a later point each time
    // until it succeeds. That walks through every point where memory can run out. A failed round
    // must answer with the memory error, leave the pointer null and give back all it took.
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        SmeSound* sound = nullptr;
        SmeResult result;
        {
            // The inner block ends the failing mode as soon as creation returns, so the release
            // and the checks run with normal allocation.
            SmeRenderFailAllocations fail(allowed);
            result = s.render.system->CreateSound(bytes.data(), RAW_MEMORY, &info, &sound);
        }
        if (result == SME_OK) {
            EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
            EXPECT_EQ(BytesInUse(), before);
            break;
        }
        EXPECT_EQ(result, SME_ERR_MEMORY);
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(BytesInUse(), before);
    }
}

TEST(SmeSound, ReadAndSeekData) {
    Sounds s;
    // 24-bit stereo: a seek must land on whole six-byte frames.
    std::vector<unsigned char> bytes(60);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (unsigned char)i;
    SmeSoundExInfo info = RawInfo(bytes.size(), 2, 44100, SME_SOUND_FORMAT_PCM24);
    // Static because a lambda that captures nothing is needed for a plain function pointer, and
    // such a lambda can still reach a static. It is cleared for the case that the test runs again
    // in the same process.
    static std::vector<uint32_t> s_chunks;
    s_chunks.clear();
    info.readCallback = [](SmeSound*, void*, uint32_t bytesRead) -> SmeResult {
        s_chunks.push_back(bytesRead);
        return SME_OK;
    };
    SmeSound* sound = nullptr;
    ASSERT_EQ(s.render.system->CreateSound(bytes.data(), RAW_MEMORY, &info, &sound), SME_OK);
    // The seek counts frames: frame 1 starts at byte 6, and reading one frame from there leaves
    // the position at 2.
    EXPECT_EQ(sound->SeekData(1), SME_OK);
    unsigned char frame[6] = {};
    uint32_t read = 0;
    EXPECT_EQ(sound->ReadData(frame, sizeof frame, &read), SME_OK);
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::memcmp(frame, bytes.data() + 6, 6), 0);
    uint32_t position = 0;
    EXPECT_EQ(sound->GetReadPosition(&position), SME_OK);
    EXPECT_EQ(position, 2u);
    // The end shortens the read; the position stops at the length.
    std::vector<unsigned char> rest(100);
    // Asks for 100 bytes with 8 frames left, so 48 bytes arrive together with the end-of-file
    // answer. The data are valid despite that result, and the position ends at 10, the length.
    EXPECT_EQ(sound->ReadData(rest.data(), (uint32_t)rest.size(), &read), SME_ERR_FILE_EOF);
    EXPECT_EQ(read, 48u);
    EXPECT_EQ(std::memcmp(rest.data(), bytes.data() + 12, 48), 0);
    EXPECT_EQ(sound->GetReadPosition(&position), SME_OK);
    EXPECT_EQ(position, 10u);
    // The callback is told the bytes really read, 6 and 48, and not the 100 asked for.
    EXPECT_EQ(s_chunks, (std::vector<uint32_t>{6, 48}));
    EXPECT_EQ(sound->ReadData(nullptr, 1, &read), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeSound, WideSampleOnAMonoOutputLocksInterleaved) {
    Sounds s;
    SmeSystem* system = s.render.system;
    // An output whose samples hold one channel and which has voices of its own.
    SmeOutput* output = system->output;
    // Both entries must be in place before the sound is created, since that is when the output is
    // asked how many channels a sample may hold. With an answer of 1, a stereo sound needs two
    // samples.
    output->desc.createSample = SmeSoftwareOutputDescription()->createSample;
    output->desc.getSampleMaxChannels = [](SmeOutputState*, uint32_t, int) { return 1; };
    SmeVoicePool* pool = nullptr;
    ASSERT_EQ(SmeVoicePool::Create(&pool), SME_OK);
    ASSERT_EQ(pool->Init(system, output, 1), SME_OK);
    output->pool2d = pool;

    const std::vector<unsigned char> bytes = Pcm16({1, 2, 3, 4, 5, 6});
    const uint32_t mode =
        SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_HARDWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;
    SmeSound* sound = s.Raw(bytes, 2, 44100, SME_SOUND_FORMAT_PCM16, mode);
    ASSERT_NE(sound, nullptr);
    SmeSample* wide = static_cast<SmeSample*>(sound);
    ASSERT_EQ(wide->subSampleCount, 2);
    // Copies out one sub-sample's values. The cast relies on the software createSample entry set
    // above.
    auto channel = [&](int c) {
        const SmeSoftwareSample* mono = static_cast<const SmeSoftwareSample*>(wide->subSamples[c]);
        std::vector<int16_t> values(mono->length);
        std::memcpy(values.data(), mono->data, values.size() * 2);
        return values;
    };
    // The interleaved input 1 to 6 is dealt out in turn: odd values to the left sub-sample, even
    // ones to the right.
    EXPECT_EQ(channel(0), (std::vector<int16_t>{1, 3, 5}));
    EXPECT_EQ(channel(1), (std::vector<int16_t>{2, 4, 6}));
    EXPECT_EQ(wide->subSamples[1]->parent, sound);

    // The lock lends the channels interleaved from the second frame on; the unlock spreads back what was written.
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstLength = 0, secondLength = 0;
    // Offset and length are bytes of the interleaved form: 4 skips one stereo 16-bit frame and 8
    // covers the two that follow. The range does not wrap round the end, so the second part is
    // empty.
    ASSERT_EQ(sound->LockData(4, 8, &first, &second, &firstLength, &secondLength), SME_OK);
    ASSERT_EQ(firstLength, 8u);
    EXPECT_EQ(secondLength, 0u);
    int16_t values[4];
    std::memcpy(values, first, 8);
    EXPECT_EQ(std::vector<int16_t>(values, values + 4), (std::vector<int16_t>{3, 4, 5, 6}));
    const int16_t written[4] = {-3, -4, -5, -6};
    std::memcpy(first, written, 8);
    // The same pointers and lengths must go back to the unlock, which deals the written values out
    // to the sub-samples. The first frame lay outside the lock and keeps 1 and 2.
    EXPECT_EQ(sound->UnlockData(first, second, firstLength, secondLength), SME_OK);
    EXPECT_EQ(channel(0), (std::vector<int16_t>{1, -3, -5}));
    EXPECT_EQ(channel(1), (std::vector<int16_t>{2, -4, -6}));
    // Settings reach the sub-samples.
    EXPECT_EQ(sound->SetDefaults(11025, 0.5f, 0, 10), SME_OK);
    EXPECT_EQ(wide->subSamples[1]->defaultVolume, 0.5f);

    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
    // The test made the pool, so it takes it off the output and releases it itself. The output
    // must not be left with a pointer to a released pool when the system goes.
    output->pool2d = nullptr;
    pool->Release();
}

TEST(SmeSound, MarkersStayInOrder) {
    Sounds s;
    SmeSound* sound = s.Raw(std::vector<unsigned char>(88200), 1, 44100, SME_SOUND_FORMAT_PCM16);
    ASSERT_NE(sound, nullptr);
    SmeSoundMarker* marker = nullptr;
    // Added out of order on purpose: this one starts as the only marker and ends up last, as the
    // next two are put before it.
    EXPECT_EQ(sound->AddMarker(300, SME_TIMEUNIT_PCM, "late", nullptr, -1, false), SME_OK);
    // A marker may go without a name.
    EXPECT_EQ(sound->AddMarker(100, SME_TIMEUNIT_PCM, nullptr, nullptr, -1, false), SME_OK);
    EXPECT_EQ(sound->AddMarker(5, SME_TIMEUNIT_MS, "ms", &marker, -1, false), SME_OK);
    EXPECT_EQ(sound->AddMarker(5, 8, "raw", nullptr, -1, false), SME_ERR_INVALID_PARAM);
    int count = 0;
    EXPECT_EQ(sound->GetNumMarkers(&count), SME_OK);
    // The refused marker was not counted.
    EXPECT_EQ(count, 3);
    // 5 ms at 44100 Hz is sample 220, between the two others.
    EXPECT_EQ(marker->index, 1);
    std::vector<uint32_t> offsets;
    for (int i = 0; i < count; ++i) {
        SmeSoundMarker* at = nullptr;
        ASSERT_EQ(sound->GetMarker(i, &at), SME_OK);
        uint32_t offset = 0;
        char name[8] = {'x'};
        EXPECT_EQ(sound->GetMarkerInfo(at, name, sizeof name, &offset, SME_TIMEUNIT_PCMBYTES), SME_OK);
        offsets.push_back(offset);
        EXPECT_EQ(at->index, i);
    }
    // Offsets are asked for in bytes, twice the sample numbers 100, 220 and 300. The half sample
    // in 220.5 was dropped when the marker was added.
    EXPECT_EQ(offsets, (std::vector<uint32_t>{200, 440, 600}));
    // Indices run from 0, so with three markers 3 is already out of range.
    EXPECT_EQ(sound->GetMarker(3, &marker), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(sound->DeleteMarker(nullptr), SME_ERR_INVALID_PARAM);
    SmeSoundMarker* firstMarker = nullptr;
    ASSERT_EQ(sound->GetMarker(0, &firstMarker), SME_OK);
    EXPECT_EQ(sound->DeleteMarker(firstMarker), SME_OK);
    EXPECT_EQ(sound->GetNumMarkers(&count), SME_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

} // namespace sme_sound_test
