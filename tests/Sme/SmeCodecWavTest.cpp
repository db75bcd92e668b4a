/*
 * Builds small wave files in memory and checks how they are read, converted or refused. Some tests
 * go through Opened, which holds a codec and reads it directly; others call CreateSound and look
 * at the sound's loop points, markers or data pointer. The files come from libsndfile where an
 * independent writer is wanted, and are put together chunk by chunk where the header has to be
 * unusual or damaged. Two tests compare BytesInUse before and after, so each sound has to be
 * released before the second reading.
 */
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SmeAcm.h"
#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmeMemory.h"
#include "SmeRenderSystem.h"
#include "SmeRenderWav.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeVoice.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Sets LOOP_OFF outright. The sampler loop test spells out its own mode instead, because it needs
// a sound that leaves the loop to the file.
constexpr uint32_t MEMORY_SAMPLE = SME_MODE_LOOP_OFF | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY;

// A pointer to memory carries no size, so the length field has to tell CreateSound how many bytes
// of file there are.
SmeSoundExInfo MemoryInfo(const Bytes& bytes) {
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)bytes.size();
    return info;
}

// A codec chosen for bytes in memory, as the system's create path chooses it.
struct Opened {
    // The file is opened over this object's own copy of the data, so the caller's vector may go
    // away while the codec is in use. On success the file is handed to the codec, and the
    // destructor then releases just the codec; on failure no codec has taken the file, so it is
    // released here.
    Opened(SmeSystem* system, const Bytes& data) : bytes(data) {
        file = SmeFileCreate<SmeMemoryFile>(system);
        EXPECT_EQ(file->Open(bytes.data(), 0, (uint32_t)bytes.size(), false, nullptr), SME_OK);
        result = SmeCodecChoose(system, file, SME_MODE_SOFTWARE, nullptr, &codec);
        if (result == SME_OK) {
            codec->file = file;
            EXPECT_EQ(codec->GetWaveFormat(0, &wave), SME_OK);
        } else {
            SmeFileRelease(file);
        }
    }
    ~Opened() {
        // The codec goes first, while the bytes it reads from still exist: members are destroyed
        // after this body has run. It is null when no codec was chosen.
        if (codec) codec->Release();
    }
    // Reads from the current position to the end, so after a SetPosition it returns just the rest.
    // The piece size sets how much each Read asks for, which lets tests place the cuts away from
    // sample or block boundaries.
    Bytes ReadAll(uint32_t piece = 4096) {
        Bytes all;
        for (;;) {
            Bytes part(piece);
            uint32_t got = 0;
            const SmeResult r = codec->Read(part.data(), piece, &got);
            // Appended before the result is tested, so that bytes delivered together with an
            // end-of-file result still count.
            all.insert(all.end(), part.begin(), part.begin() + got);
            if (r != SME_OK || got == 0) break;
        }
        return all;
    }
    Bytes bytes;
    SmeFile* file = nullptr;
    SmeCodec* codec = nullptr;
    SmeResult result = SME_OK;
    SmeWaveFormat wave = {};
};

// The payload of the first "data" chunk of a well-formed file.
Bytes DataOf(const Bytes& file) {
    // Starts behind the 12 bytes of RIFF, form size and form type. The chunk size is not compared
    // with the file's end, so this suits well-formed files alone.
    for (size_t at = 12; at + 8 <= file.size();) {
        // The top byte is widened to unsigned first, because shifting a value of 128 or more left
        // by 24 does not fit a signed int.
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | (uint32_t)file[at + 7] << 24;
        if (std::memcmp(&file[at], "data", 4) == 0) return Bytes(file.begin() + at + 8, file.begin() + at + 8 + size);
        // Chunks start on even offsets: one with 3 bytes of payload takes 8 + 3 + 1 = 12 bytes.
        at += 8 + size + (size & 1);
    }
    return {};
}

// In spite of the name this is a sine, 0.01 radians per value. The peak of 0.9 stays below full
// scale, so conversion to integer samples does not clip.
std::vector<double> Ramp(size_t count) {
    std::vector<double> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = std::sin((double)i * 0.01) * 0.9;
    return values;
}

Bytes Zeros(size_t n) {
    return Bytes(n, 0);
}

Bytes Word32(uint32_t value) {
    Bytes bytes;
    SmeRenderWavPut32(&bytes, value);
    return bytes;
}

// A list chunk of the given type around the chunks.
Bytes List(const char* type, const std::vector<Bytes>& chunks) {
    // The four type characters are part of the list's payload and so count towards its size.
    Bytes data(type, type + 4);
    for (const Bytes& chunk : chunks)
        data.insert(data.end(), chunk.begin(), chunk.end());
    return SmeRenderWavChunk("LIST", data);
}

// The text is stored with its terminating zero, hence the extra byte in the copy.
Bytes Label(uint32_t identifier, const char* text) {
    Bytes data = Word32(identifier);
    data.insert(data.end(), text, text + std::strlen(text) + 1);
    return SmeRenderWavChunk("labl", data);
}

// Writes a count word and then six words, 24 bytes, for each point, with the offset in the second
// and the last. The default count of -1 stands for the true number of points; a count of 0 or more
// is written as given, so a test can claim more points than the chunk holds.
Bytes Cues(const std::vector<std::pair<uint32_t, uint32_t>>& points, int64_t count = -1) {
    Bytes data = Word32(count >= 0 ? (uint32_t)count : (uint32_t)points.size());
    for (const auto& [identifier, offset] : points) {
        for (uint32_t word : {identifier, offset, 0x61746164u, 0u, 0u, offset})
            SmeRenderWavPut32(&data, word);
    }
    return SmeRenderWavChunk("cue ", data);
}

// The entries include the folder's own descriptor and the two dot entries, so the number means
// something only next to another one taken the same way. It is 0 if the folder cannot be opened.
int OpenFileCount() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (folder && readdir(folder))
        ++count;
    if (folder) closedir(folder);
    return count;
}

int64_t BytesInUse() {
    int64_t bytes = 0;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

} // namespace

TEST(SmeCodecWav, ReadsWhatLibsndfileWrites) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // Pairs what libsndfile is told to write with what the codec has to report for it.
    struct Case {
        int subFormat;
        int channels;
        int format;
        int bytesPerSample;
    };
    const Case cases[] = {
        {SF_FORMAT_PCM_16, 1, SME_SOUND_FORMAT_PCM16, 2},   {SF_FORMAT_PCM_16, 2, SME_SOUND_FORMAT_PCM16, 2},
        {SF_FORMAT_PCM_24, 2, SME_SOUND_FORMAT_PCM24, 3},   {SF_FORMAT_PCM_32, 1, SME_SOUND_FORMAT_PCM32, 4},
        {SF_FORMAT_FLOAT, 2, SME_SOUND_FORMAT_PCMFLOAT, 4}, {SF_FORMAT_PCM_U8, 1, SME_SOUND_FORMAT_PCM8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subFormat);
        SmeRenderWavSpec spec;
        spec.subFormat = c.subFormat;
        spec.channels = c.channels;
        spec.rate = 22050;
        spec.samples = Ramp(1001 * (size_t)c.channels);
        const Bytes file = SmeRenderWavWrite(spec);
        Opened o(render.system, file);
        ASSERT_EQ(o.result, SME_OK);
        EXPECT_EQ(o.codec->desc.type, SME_CODEC_TYPE_WAV);
        EXPECT_EQ(o.wave.format, c.format);
        EXPECT_EQ(o.wave.channels, c.channels);
        EXPECT_EQ(o.wave.frequency, 22050);
        EXPECT_EQ(o.wave.lengthSamples, 1001u);
        // For example 24-bit stereo: 1001 * 2 * 3 = 6006 bytes.
        EXPECT_EQ(o.wave.lengthBytes, 1001u * c.channels * c.bytesPerSample);
        EXPECT_EQ(o.wave.mode, 0u);
        Bytes expected = DataOf(file);
        // Wave files store 8-bit samples unsigned, while the codec delivers them signed, so the
        // expected bytes are shifted down by 128: 0x80, which is silence, becomes 0.
        if (c.format == SME_SOUND_FORMAT_PCM8) {
            for (unsigned char& b : expected)
                b = (unsigned char)(b - 128);
        }
        // In pieces that do not divide the data: the last read is cut at the data's end.
        EXPECT_EQ(o.ReadAll(1000), expected);
        uint32_t got = 0;
        unsigned char more[4];
        // Once the data are used up, a further read has to report the end of the file and no
        // bytes, rather than succeed with nothing.
        EXPECT_EQ(o.codec->Read(more, sizeof more, &got), SME_ERR_FILE_EOF);
        EXPECT_EQ(got, 0u);
        // A seek in samples lands on the sample's bytes.
        ASSERT_EQ(o.codec->SetPosition(0, 1000, SME_TIMEUNIT_PCM), SME_OK);
        // Position 1000 of 1001 leaves exactly one frame, which is 6 bytes for 24-bit stereo.
        const uint32_t frame = (uint32_t)(c.channels * c.bytesPerSample);
        EXPECT_EQ(o.ReadAll(), Bytes(expected.end() - frame, expected.end()));
    }
}

TEST(SmeCodecWav, ChunkLayoutAndSampleWidths) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // 16-bit stereo, an odd chunk with its pad byte before the data.
    const Bytes stereo =
        SmeRenderWavFile({SmeRenderWavFormatChunk(1, 2, 44100, 16), SmeRenderWavChunk("junk", {1, 2, 3}),
                          SmeRenderWavChunk("data", Zeros(1000))});
    Opened o(render.system, stereo);
    ASSERT_EQ(o.result, SME_OK);
    // 1000 bytes at 4 bytes a frame. A reader that missed the pad byte after the 3-byte chunk
    // would look for the data header one byte early.
    EXPECT_EQ(o.wave.lengthSamples, 250u);
    EXPECT_EQ(o.wave.blockAlign, 4u);

    // Unsigned 8-bit bytes read signed.
    Opened eight(render.system, SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 8000, 8),
                                                  SmeRenderWavChunk("data", {0x80, 0xFF, 0x00, 0x7F})}));
    ASSERT_EQ(eight.result, SME_OK);
    // Each byte less 128: 0xFF becomes 127, 0x00 becomes -128 (0x80), and 0x7F becomes -1 (0xFF).
    EXPECT_EQ(eight.ReadAll(), (Bytes{0x00, 0x7F, 0x80, 0xFF}));

    // An extensible float format; its channel mask is the channel layout.
    Bytes extensible;
    for (uint16_t word : {(uint16_t)0xFFFE, (uint16_t)2})
        SmeRenderWavPut16(&extensible, word);
    for (uint32_t word : {48000u, 48000u * 8})
        SmeRenderWavPut32(&extensible, word);
    // Block size 8, 32 bits a sample, 22 more bytes to follow, and 32 valid bits. The 22 are these
    // valid bits (2), the channel mask (4) and the sub-format (16), which brings the whole chunk
    // to 18 + 22 = 40 bytes.
    for (uint16_t word : {(uint16_t)8, (uint16_t)32, (uint16_t)22, (uint16_t)32})
        SmeRenderWavPut16(&extensible, word);
    SmeRenderWavPut32(&extensible, 3);
    const unsigned char floatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    extensible.insert(extensible.end(), floatGuid, floatGuid + 16);
    Opened wide(render.system,
                SmeRenderWavFile({SmeRenderWavChunk("fmt ", extensible), SmeRenderWavChunk("data", Zeros(80))}));
    ASSERT_EQ(wide.result, SME_OK);
    EXPECT_EQ(wide.wave.format, SME_SOUND_FORMAT_PCMFLOAT);
    EXPECT_EQ(wide.wave.channelLayout, 3u);
    // 80 bytes at 8 bytes a frame, two channels of 4 bytes each.
    EXPECT_EQ(wide.wave.lengthSamples, 10u);
}

TEST(SmeCodecWav, SamplerLoopBecomesTheSoundsLoop) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // libsndfile's loop end is one past the last sample it writes into the chunk.
    SmeRenderWavSpec spec;
    spec.subFormat = SF_FORMAT_PCM_16;
    spec.samples = Ramp(3000);
    spec.loopCount = 1;
    spec.loopStart = 1000;
    spec.loopEnd = 2001;
    // The same loop with a loop count of 0, which libsndfile does not write.
    Bytes sampler = Zeros(28);
    // The 28 zero bytes are followed by a loop count and a sampler data size, both 0, and then by
    // a complete loop record from 1000 to 2000. The record is there on purpose: the codec has to
    // go by the count and ignore it.
    for (uint32_t word : {0u, 0u, 0u, 0u, 1000u, 2000u, 0u, 0u})
        SmeRenderWavPut32(&sampler, word);
    const Bytes files[] = {SmeRenderWavWrite(spec), SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 44100, 16),
                                                                      SmeRenderWavChunk("smpl", sampler),
                                                                      SmeRenderWavChunk("data", Zeros(6000))})};
    for (int loops : {1, 0}) {
        SCOPED_TRACE(loops);
        // The file with a real loop is at index 0, so loops = 1 picks it and loops = 0 picks the
        // one with the empty count.
        const Bytes& file = files[1 - loops];
        Opened o(render.system, file);
        ASSERT_EQ(o.result, SME_OK);
        if (loops) {
            EXPECT_EQ(o.wave.loopStart, 1000u);
            EXPECT_EQ(o.wave.loopEnd, 2000u);
            EXPECT_EQ(o.wave.mode, (uint32_t)SME_MODE_LOOP_NORMAL);
        } else {
            // Equal loop points are how the wave format says that there is no loop.
            EXPECT_EQ(o.wave.loopStart, o.wave.loopEnd);
            EXPECT_EQ(o.wave.mode, 0u);
        }
        // A sound that asks for no loop mode of its own takes the file's.
        SmeSoundExInfo info = MemoryInfo(file);
        SmeSound* sound = nullptr;
        ASSERT_EQ(render.system->CreateSound(file.data(), SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY, &info, &sound),
                  SME_OK);
        uint32_t start = 0, end = 0;
        EXPECT_EQ(sound->GetLoopPoints(&start, SME_TIMEUNIT_PCM, &end, SME_TIMEUNIT_PCM), SME_OK);
        EXPECT_EQ(start, loops ? 1000u : 0u);
        // Both files hold 3000 samples. Without a loop in the file the sound's points span all of
        // it, from 0 to the last sample, 2999; the end point is inclusive.
        EXPECT_EQ(end, loops ? 2000u : 2999u);
        EXPECT_EQ(sound->mode & SME_MODE_LOOP_NORMAL, loops ? (uint32_t)SME_MODE_LOOP_NORMAL : 0u);
        EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
    }
}

TEST(SmeCodecWav, CuePointsBecomeNamedMarkers) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // Our own file: labels inside a list name the cue points, in any order.
    const Bytes labelled = SmeRenderWavFile(
        {SmeRenderWavFormatChunk(1, 1, 44100, 16), Cues({{7, 300}, {9, 100}}), SmeRenderWavChunk("data", Zeros(1000)),
         List("adtl", {Label(9, "first"), Label(7, "second"), Label(8, "nobody")})});
    // libsndfile's cue points carry no names.
    SmeRenderWavSpec spec;
    spec.subFormat = SF_FORMAT_PCM_16;
    spec.samples = Ramp(500);
    spec.cues = {50, 450};
    const Bytes plain = SmeRenderWavWrite(spec);
    struct Case {
        const Bytes* file;
        std::vector<uint32_t> offsets;
        std::vector<std::string> names;
    };
    // The labelled file lists point 7 at 300 before point 9 at 100, yet the marker at 100 is
    // expected first: markers come in order of offset, not of the file. The label for point 8
    // matches no cue and must not add a marker, so the count stays 2.
    for (const Case& c : {Case{&labelled, {100, 300}, {"first", "second"}}, Case{&plain, {50, 450}, {"", ""}}}) {
        SmeSoundExInfo info = MemoryInfo(*c.file);
        SmeSound* sound = nullptr;
        ASSERT_EQ(render.system->CreateSound(c.file->data(), MEMORY_SAMPLE, &info, &sound), SME_OK);
        int count = 0;
        EXPECT_EQ(sound->GetNumMarkers(&count), SME_OK);
        ASSERT_EQ(count, (int)c.offsets.size());
        for (int i = 0; i < count; ++i) {
            SmeSoundMarker* marker = nullptr;
            ASSERT_EQ(sound->GetMarker(i, &marker), SME_OK);
            // Starts as "x" so that an unnamed marker passes only if GetMarkerInfo really writes
            // an empty string.
            char name[32] = {'x'};
            uint32_t offset = 0;
            EXPECT_EQ(sound->GetMarkerInfo(marker, name, sizeof name, &offset, SME_TIMEUNIT_PCM), SME_OK);
            EXPECT_EQ(offset, c.offsets[i]);
            EXPECT_EQ(name, c.names[i]);
        }
        EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
    }
}

// These files are to be turned down as unsupported, not as bad: their chunk sizes hold together,
// but the format is unknown, unusable or absent. Compare DamagedFilesAreRefused, where the sizes
// themselves are wrong.
TEST(SmeCodecWav, FormatsItDoesNotPlay) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // A 16-byte extensible header: the sub-format lies in the zero-filled rest of a 40-byte buffer.
    const Bytes shortExtensible =
        SmeRenderWavFile({SmeRenderWavFormatChunk(0xFFFE, 2, 44100, 16), SmeRenderWavChunk("data", Zeros(16))});
    struct Case {
        const char* what;
        Bytes file;
    };
    // The last case is a bare 12-byte header; its form size of 4 covers just the form type.
    const Case cases[] = {
        {"mp3", SmeRenderWavFile({SmeRenderWavFormatChunk(85, 2, 44100, 0), SmeRenderWavChunk("data", Zeros(64))})},
        {"mpeg", SmeRenderWavFile({SmeRenderWavFormatChunk(80, 2, 44100, 0), SmeRenderWavChunk("data", Zeros(64))})},
        {"no converter",
         SmeRenderWavFile({SmeRenderWavFormatChunk(2, 1, 44100, 4), SmeRenderWavChunk("data", Zeros(64))})},
        {"12-bit", SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 44100, 12), SmeRenderWavChunk("data", Zeros(64))})},
        {"64-bit float",
         SmeRenderWavFile({SmeRenderWavFormatChunk(3, 1, 44100, 64), SmeRenderWavChunk("data", Zeros(64))})},
        {"no channels",
         SmeRenderWavFile({SmeRenderWavFormatChunk(1, 0, 44100, 16), SmeRenderWavChunk("data", Zeros(64))})},
        {"short extensible", shortExtensible},
        {"no format", SmeRenderWavFile({SmeRenderWavChunk("data", Zeros(64))})},
        {"no data", SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 44100, 16)})},
        {"not WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened o(render.system, c.file);
        EXPECT_EQ(o.result, SME_ERR_UNSUPPORTED);
    }
}

TEST(SmeCodecWav, CompressedDataThroughARegisteredConverter) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // Tag 0x7777: each source byte b is the 16-bit sample (b - 128) * 256.
    static const SmeAcmConverter converter = {
        0x7777, 16, [](const SmeAcmFormat*, uint32_t bytes) { return bytes * 2; },
        [](const SmeAcmFormat*, const unsigned char* from, uint32_t bytes, unsigned char* to, uint32_t room) {
            uint32_t n = 0;
            // Stops at the end of the source or when no whole sample fits any more. With room for
            // 5 bytes, n = 0 and 1 pass (1 < 5, 3 < 5) and n = 2 does not, so 4 bytes are written.
            for (; n < bytes && 2 * n + 1 < room; ++n) {
                // Source byte 0 gives -32768 and 255 gives 127 * 256 = 32512, so the result fits
                // 16 bits for all source bytes.
                const int16_t value = (int16_t)((from[n] - 128) * 256);
                std::memcpy(to + 2 * n, &value, 2);
            }
            return 2 * n;
        }};
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (unsigned char)(i * 7);
    const Bytes file = SmeRenderWavFile({SmeRenderWavFormatChunk(0x7777, 1, 8000, 8), SmeRenderWavChunk("data", data)});
    // The converter has to be registered before the codec is chosen. The inner block makes sure
    // that the codec is released before the converter is taken away again.
    SmeAcmSetConverterForTest(&converter);
    {
        Opened o(render.system, file);
        ASSERT_EQ(o.result, SME_OK);
        EXPECT_EQ(o.wave.format, SME_SOUND_FORMAT_PCM16);
        EXPECT_EQ(o.wave.lengthSamples, 3000u);
        const Bytes pcm = o.ReadAll(700);
        ASSERT_EQ(pcm.size(), 6000u);
        int16_t sample = 0;
        std::memcpy(&sample, &pcm[2 * 1234], 2);
        // 1234 * 7 = 8638, which is 190 as a byte; (190 - 128) * 256 = 15872.
        EXPECT_EQ(sample, (int16_t)(((unsigned char)(1234 * 7) - 128) * 256));
        // A seek decodes from the source block's start and drops what lies before the position.
        ASSERT_EQ(o.codec->SetPosition(0, 2500, SME_TIMEUNIT_PCM), SME_OK);
        const Bytes rest = o.ReadAll(333);
        // 500 samples remain after position 2500, 2 bytes each. They have to equal the first pass
        // from byte 5000 on.
        ASSERT_EQ(rest.size(), 1000u);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), pcm.begin() + 5000));
    }
    SmeAcmSetConverterForTest(nullptr);
}

TEST(SmeCodecWav, DamagedFilesAreRefused) {
    const Bytes format = SmeRenderWavFormatChunk(1, 1, 44100, 16);
    const Bytes data = SmeRenderWavChunk("data", Zeros(64));
    // Lists nested n deep around a harmless chunk.
    auto nested = [&](int depth) {
        const Bytes inner = SmeRenderWavChunk("note", {1, 2, 3, 4});
        Bytes lists;
        for (int i = 0; i < depth; ++i) {
            lists.insert(lists.end(), {'L', 'I', 'S', 'T'});
            // A list's size covers its own type (4), 12 bytes of header and type for each list
            // inside it, and the innermost chunk of 12 bytes. At depth 2 the outer list has 4 + 12
            // + 12 = 28 and the inner one 4 + 12 = 16.
            SmeRenderWavPut32(&lists, (uint32_t)(4 + 12 * (depth - 1 - i) + inner.size()));
            lists.insert(lists.end(), {'a', 'd', 't', 'l'});
        }
        lists.insert(lists.end(), inner.begin(), inner.end());
        return SmeRenderWavFile({format, lists, data});
    };
    Bytes truncated = SmeRenderWavFile({format, SmeRenderWavChunk("data", Zeros(1000))});
    // The headers take 12 + 24 + 8 = 44 bytes, so 56 of the promised 1000 data bytes are left.
    truncated.resize(100);
    truncated[4] = 92; // the form's size is right for what is left; the data chunk's is not
    truncated[5] = truncated[6] = truncated[7] = 0;
    struct Case {
        const char* what;
        Bytes file;
        SmeResult result;
    };
    // The sizes near 2^32 are chosen to wrap: data at offset 44 with size 0xFFFFFFF0 would end at
    // 28 in 32-bit arithmetic and seem to fit. Likewise 0x10000000 cue points of 24 bytes each
    // exceed 32 bits. Depths 8 and 9 sit on either side of the nesting limit, and 10000 would be
    // costly for a parser that recursed without one.
    const Case cases[] = {
        {"data size near 2^32", SmeRenderWavFile({format, SmeRenderWavChunk("data", Zeros(64), 0xFFFFFFF0)}),
         SME_ERR_FILE_BAD},
        {"format size near 2^32", SmeRenderWavFile({SmeRenderWavChunk("fmt ", Zeros(16), 0xFFFFFFF8), data}),
         SME_ERR_FILE_BAD},
        {"cue count beyond its chunk", SmeRenderWavFile({format, Cues({{1, 10}}, 0x10000000), data}), SME_ERR_FILE_BAD},
        {"cue chunk without its count", SmeRenderWavFile({format, SmeRenderWavChunk("cue ", {1, 0}), data}),
         SME_ERR_FILE_BAD},
        {"form larger than the file", SmeRenderWavFile({format, data}, 100000), SME_ERR_FILE_BAD},
        {"truncated data", truncated, SME_ERR_FILE_BAD},
        {"lists 8 deep", nested(8), SME_OK},
        {"lists 9 deep", nested(9), SME_ERR_FILE_BAD},
        {"lists 10000 deep", nested(10000), SME_ERR_FILE_BAD},
        {"a list smaller than its type", SmeRenderWavFile({format, SmeRenderWavChunk("LIST", {1, 2}), data}), SME_OK},
        {"a short sampler chunk", SmeRenderWavFile({format, SmeRenderWavChunk("smpl", Zeros(20)), data}), SME_OK},
        {"trailing bytes",
         [&] {
             // Three bytes are too few for a chunk header, and they come after the data, so they
             // are to be ignored.
             Bytes file = SmeRenderWavFile({format, data, Bytes{1, 2, 3}});
             return file;
         }(),
         SME_OK},
    };
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // Taken after Init, so the system's own memory is part of the baseline. Each case has to come
    // back to this number, whether the sound was created or refused.
    const int64_t before = BytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmeSoundExInfo info = MemoryInfo(c.file);
        SmeSound* sound = nullptr;
        EXPECT_EQ(render.system->CreateSound(c.file.data(), MEMORY_SAMPLE, &info, &sound), c.result);
        // A refused file leaves the pointer null, and then there is nothing to release.
        if (sound) {
            EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
        }
        EXPECT_EQ(BytesInUse(), before);
    }
}

TEST(SmeCodecWav, AFileNoCodecTakesIsClosed) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // A writable array, because mkstemp replaces the Xs with the name it picked.
    char path[] = "/tmp/sme_wav_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The form size is right: 24 bytes are written, counting the terminating zero, and 24 - 8 =
    // 16. So the file fails on its form type and not on its length.
    const char noise[] = "RIFF\x10\0\0\0not a wave file";
    EXPECT_EQ(write(fd, noise, sizeof noise), (ssize_t)sizeof noise);
    close(fd);
    // Counted after the test's own descriptor is closed, so a higher number later would mean that
    // CreateSound left the file open.
    const int files = OpenFileCount();
    const int64_t before = BytesInUse();
    SmeSound* sound = nullptr;
    EXPECT_EQ(render.system->CreateSound(path, SME_MODE_SOFTWARE, nullptr, &sound), SME_ERR_UNSUPPORTED);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(OpenFileCount(), files);
    EXPECT_EQ(BytesInUse(), before);
    std::remove(path);
}

TEST(SmeCodecWav, DataPlayInPlaceOnlyWhereTheyCan) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    const Bytes sixteen =
        SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 44100, 16), SmeRenderWavChunk("data", Zeros(64))});
    const Bytes eight =
        SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 44100, 8), SmeRenderWavChunk("data", Zeros(64))});
    for (const Bytes* file : {&sixteen, &eight}) {
        SmeSoundExInfo info = MemoryInfo(*file);
        SmeSound* sound = nullptr;
        // The sound may point straight into the caller's bytes, which is why both files are
        // declared outside the loop and outlive it.
        ASSERT_EQ(
            render.system->CreateSound(file->data(), SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY_POINT, &info, &sound),
            SME_OK);
        const SmeSoftwareSample* sample = dynamic_cast<const SmeSoftwareSample*>(sound);
        ASSERT_NE(sample, nullptr);
        // The payload starts behind 12 bytes of form header, 24 of format chunk and 8 of data
        // header.
        const bool inPlace = sample->data == file->data() + 44;
        // 16-bit samples can be used as they lie in the file. 8-bit ones need the change from
        // unsigned to signed, so they have to go into a buffer of their own and leave the caller's
        // bytes alone.
        EXPECT_EQ(inPlace, file == &sixteen);
        EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
    }
}
