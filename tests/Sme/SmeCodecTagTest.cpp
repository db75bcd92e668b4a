/*
 * Feeds the tag codec files put together in memory from WAV data, ID3v1 records and ID3v2 tags,
 * and checks which tags it finds and where it leaves the start of the file. Small builders return
 * byte vectors that are joined with +, and TagRun opens the result, runs the codec's open once and
 * keeps the outcome for the checks. The codec answers SME_ERR_UNSUPPORTED even when it has read
 * tags, which lets the codec search go on to the real audio format; one test follows that search
 * through to the WAV codec.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "SmeCodec.h"
#include "SmeFile.h"
#include "SmePluginRegistry.h"
#include "SmeRenderSystem.h"
#include "SmeRenderWav.h"
#include "SmeSound.h"
#include "SmeTag.h"
#include "SmeVoice.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pads with zeros up to the fixed width, and cuts text that is longer than the field.
Bytes Field(const std::string& text, size_t bytes) {
    Bytes field = Text(text);
    field.resize(bytes, 0);
    return field;
}

// Adds up to the 128 bytes of an ID3v1 record, 3 + 30 + 30 + 30 + 4 + 30 + 1, provided the comment
// passed in is exactly 30 bytes long.
Bytes Id3v1(const std::string& title, const std::string& artist, const Bytes& comment, unsigned char genre) {
    Bytes tag = Text("TAG") + Field(title, 30) + Field(artist, 30) + Field("Album", 30) + Field("1999", 4) + comment;
    tag.push_back(genre);
    return tag;
}

// Tag sizes hold 7 bits in a byte with the top bit clear. 1000 is 7 * 128 + 104 and becomes 0, 0,
// 7, 104.
Bytes SyncSafe(uint32_t size) {
    return {(unsigned char)(size >> 21 & 0x7F), (unsigned char)(size >> 14 & 0x7F), (unsigned char)(size >> 7 & 0x7F),
            (unsigned char)(size & 0x7F)};
}

// A 10-byte header and then the data: a four-letter id, the size and two zero flag bytes. Unlike
// the tag's own size, a version-3 frame size is plain big-endian with all 8 bits of a byte in use.
Bytes Frame(const char* id, const Bytes& data) {
    const uint32_t size = (uint32_t)data.size();
    Bytes frame = Text(id) + Bytes{(unsigned char)(size >> 24),
                                   (unsigned char)(size >> 16),
                                   (unsigned char)(size >> 8),
                                   (unsigned char)size,
                                   0,
                                   0};
    return frame + data;
}

// A version-3 tag padded to `size` bytes after its header; with `footer` the footer follows.
Bytes Id3v2(const std::vector<Bytes>& frames, uint32_t size, bool footer = false) {
    Bytes body;
    for (const Bytes& frame : frames)
        body = body + frame;
    // Pads short bodies and also cuts long ones, which the test of damaged tags uses to get a
    // frame larger than its tag.
    body.resize(size, 0);
    const unsigned char flags = footer ? 0x10 : 0;
    Bytes tag = Text("ID3") + Bytes{3, 0, flags} + SyncSafe(size) + body;
    // The stored size counts neither header nor footer: a footed tag of size 40 takes 10 + 40 + 10
    // = 60 bytes.
    if (footer) tag = tag + Text("3DI") + Bytes{3, 0, flags} + SyncSafe(size);
    return tag;
}

Bytes Wav() {
    Bytes samples;
    // 400 mono 16-bit samples of one value make 800 bytes of data, which a later read can check by
    // size and by first sample.
    for (int i = 0; i < 400; ++i)
        SmeRenderWavPut16(&samples, 8192);
    return SmeRenderWavFile({SmeRenderWavFormatChunk(1, 1, 22050, 16), SmeRenderWavChunk("data", samples)});
}

// The tag reader run alone on bytes in memory.
struct TagRun {
    TagRun(SmeSystem* system, const Bytes& data, uint32_t mode = SME_MODE_SOFTWARE, uint32_t windowStart = 0)
        : bytes(data) {
        file = SmeFileCreate<SmeMemoryFile>(system);
        EXPECT_EQ(file->Open(bytes.data(), 0, (uint32_t)bytes.size(), false, nullptr), SME_OK);
        if (windowStart) file->SetWindow(windowStart);
        SmePluginRegistry* registry = nullptr;
        EXPECT_EQ(system->GetPluginRegistry(&registry), SME_OK);
        EXPECT_EQ(registry->CreateCodec(SmeTagCodecDescription(), &codec), SME_OK);
        // The codec reads through its state, so the file and its size must be in place before open
        // is called.
        codec->state.file = file;
        codec->state.fileSize = file->length;
        // The result is kept, not checked, because the tests expect different errors from it. The
        // file's start is read afterwards, to show whether open has moved it.
        result = codec->desc.open(&codec->state, mode, nullptr);
        file->GetStart(&start);
    }
    ~TagRun() {
        // Takes the file away from the codec before releasing it, so the file is still there to be
        // released on its own afterwards.
        codec->state.file = nullptr;
        codec->Release();
        SmeFileRelease(file);
    }
    int Count() const {
        int total = 0;
        // No tag list at all counts as zero tags.
        if (codec->tags) codec->tags->Count(&total, nullptr);
        return total;
    }
    std::string Get(const char* name) const {
        SmeTagInfo info = {};
        if (!codec->tags || codec->tags->Get(name, 0, &info) != SME_OK) return "<none>";
        // Reads the data as a zero-terminated string, so use this for plain text tags only; Info
        // gives access to the others.
        return std::string((const char*)info.data);
    }
    SmeTagInfo Info(const char* name) const {
        SmeTagInfo info = {};
        EXPECT_EQ(codec->tags->Get(name, 0, &info), SME_OK) << name;
        return info;
    }
    Bytes bytes;
    SmeFile* file = nullptr;
    SmeCodec* codec = nullptr;
    SmeResult result = SME_OK;
    uint32_t start = 0;
};

} // namespace

TEST(SmeCodecTag, TrailingId3v1GivesSevenTextTags) {
    SmeRenderSystem render;
    Bytes comment = Field("Nice", 30);
    // Field has left byte 28 as zero. A zero there followed by a non-zero last byte marks that
    // byte as a track number, and the comment ends before it.
    comment[29] = 7; // ID3v1.1 track number
    TagRun run(render.system, Wav() + Id3v1("Song", "Band", comment, 255));
    EXPECT_EQ(run.result, SME_ERR_UNSUPPORTED);
    EXPECT_EQ(run.start, 0u);
    EXPECT_EQ(run.Count(), 7);
    EXPECT_EQ(run.Get("TITLE"), "Song");
    EXPECT_EQ(run.Get("ARTIST"), "Band");
    EXPECT_EQ(run.Get("ALBUM"), "Album");
    EXPECT_EQ(run.Get("YEAR"), "1999");
    EXPECT_EQ(run.Get("COMMENT"), "Nice");
    EXPECT_EQ(run.Get("TRACK"), "7");
    EXPECT_EQ(run.Get("GENRE"), "255");
    const SmeTagInfo title = run.Info("TITLE");
    EXPECT_EQ(title.kind, 1);
    EXPECT_EQ(title.dataType, SME_TAG_DATA_TEXT);
    // Four letters and the terminating zero.
    EXPECT_EQ(title.length, 5u);

    // An empty title is left out; without a track number the comment keeps all 30 bytes.
    TagRun untitled(render.system, Wav() + Id3v1("", "Band", Field("c", 30), 0));
    // Artist, album, year, comment and genre remain. A genre of 0 is a value like any other and is
    // kept, unlike a zero track byte.
    EXPECT_EQ(untitled.Count(), 5);
    EXPECT_EQ(untitled.Get("TITLE"), "<none>");
    EXPECT_EQ(untitled.Get("TRACK"), "<none>");
    EXPECT_EQ(untitled.Get("GENRE"), "0");
}

TEST(SmeCodecTag, LeadingId3v2IsHiddenFromTheNextCodec) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    // In the text frames the first byte gives the encoding: 0 for single bytes, 1 for UTF-16, here
    // with its byte order mark. The picture frame has to come through as raw bytes, and the last
    // frame has a control character in its id and must not be counted.
    const Bytes tag = Id3v2({Frame("TIT2", Bytes{0} + Text("Title")), Frame("TPE1", Bytes{1, 0xFF, 0xFE, 'A', 0}),
                             Frame("APIC", Bytes{1, 2, 3}), Frame("TX\x01X", Text("skipped"))},
                            1000);
    ASSERT_EQ(tag.size(), 1010u);
    const Bytes wav = Wav();
    const Bytes bytes = tag + wav;

    TagRun run(render.system, bytes);
    EXPECT_EQ(run.result, SME_ERR_UNSUPPORTED);
    // Header and body, 10 + 1000 bytes, are now in front of the window. Positions count from the
    // window's start, so the next codec finds itself at 0 and needs to know nothing about the tag.
    EXPECT_EQ(run.start, 1010u);
    uint32_t at = 99;
    run.file->Tell(&at);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(run.Count(), 3);
    const SmeTagInfo title = run.Info("TIT2");
    EXPECT_EQ(title.kind, 2);
    EXPECT_EQ(title.dataType, SME_TAG_DATA_TEXT);
    EXPECT_STREQ((const char*)title.data, "Title");
    EXPECT_EQ(run.Info("TPE1").dataType, SME_TAG_DATA_TEXT_UTF16);
    const SmeTagInfo picture = run.Info("APIC");
    EXPECT_EQ(picture.dataType, 0);
    ASSERT_EQ(picture.length, 3u);
    EXPECT_EQ(std::memcmp(picture.data, "\1\2\3", 3), 0);

    // Through the search, the WAV codec reads the file from byte 1010 and gets the tags.
    SmeFile* file = SmeFileCreate<SmeMemoryFile>(render.system);
    ASSERT_EQ(file->Open(bytes.data(), 0, (uint32_t)bytes.size(), false, nullptr), SME_OK);
    SmeCodec* codec = nullptr;
    ASSERT_EQ(SmeCodecChoose(render.system, file, SME_MODE_SOFTWARE, nullptr, &codec), SME_OK);
    // Hands the file to the codec, whose Release at the end is the only clean-up for both.
    codec->file = file;
    EXPECT_EQ(codec->desc.type, SME_CODEC_TYPE_WAV);
    uint32_t start = 0;
    file->GetStart(&start);
    EXPECT_EQ(start, 1010u);
    SmeTagInfo info = {};
    EXPECT_EQ(codec->tags->Get("TIT2", 0, &info), SME_OK);
    std::vector<short> pcm(400);
    uint32_t got = 0;
    codec->Read(pcm.data(), 800, &got);
    EXPECT_EQ(got, 800u);
    EXPECT_EQ(pcm[0], 8192);
    codec->Release();
}

TEST(SmeCodecTag, UntaggedOrIgnoredFilesAreLeftAlone) {
    SmeRenderSystem render;
    const Bytes wav = Wav();
    TagRun plain(render.system, wav);
    EXPECT_EQ(plain.result, SME_ERR_UNSUPPORTED);
    EXPECT_EQ(plain.Count(), 0);
    EXPECT_EQ(plain.start, 0u);
    // A window set by the caller stays where it is.
    TagRun windowed(render.system, Bytes(20, 'x') + wav, SME_MODE_SOFTWARE, 20);
    EXPECT_EQ(windowed.result, SME_ERR_UNSUPPORTED);
    EXPECT_EQ(windowed.start, 20u);

    // Has a tag at either end, so the flag must switch off both searches; the leading tag then
    // also stays inside the window.
    const Bytes tagged = Id3v2({Frame("TIT2", Bytes{0} + Text("T"))}, 100) + wav + Id3v1("S", "A", Field("", 30), 1);
    TagRun ignored(render.system, tagged, SME_MODE_SOFTWARE | SME_MODE_IGNORE_TAGS);
    EXPECT_EQ(ignored.result, SME_ERR_UNSUPPORTED);
    EXPECT_EQ(ignored.Count(), 0);
    EXPECT_EQ(ignored.start, 0u);
}

TEST(SmeCodecTag, TrailingTagsFoundThroughAFooterEnd) {
    SmeRenderSystem render;
    const Bytes footed = Id3v2({Frame("TALB", Bytes{0} + Text("Footed"))}, 40, true);
    // A footed tag after the audio, an ID3v1 record after that, and a second footed tag before the first.
    const Bytes bytes = Wav() + footed + footed + Id3v1("Last", "", Field("", 30), 3);
    // The search runs back from the end: past the 128 bytes of the ID3v1 record it meets a footer,
    // steps over that whole 60-byte tag and finds the next footer directly before it.
    TagRun run(render.system, bytes);
    EXPECT_EQ(run.result, SME_ERR_UNSUPPORTED);
    EXPECT_EQ(run.start, 0u);
    EXPECT_EQ(run.Get("TITLE"), "Last");
    int albums = 0;
    SmeTagInfo info = {};
    // The index selects among tags of the same name, so the first miss gives their number.
    while (run.codec->tags->Get("TALB", albums, &info) == SME_OK)
        ++albums;
    EXPECT_EQ(albums, 2);

    // A file that is nothing but a footed tag: the search back stops at the file's start.
    TagRun alone(render.system, footed);
    EXPECT_EQ(alone.Get("TALB"), "Footed");
}

TEST(SmeCodecTag, DamagedTagsAreRefused) {
    SmeRenderSystem render;
    const Bytes tag = Id3v2({Frame("TIT2", Bytes{0} + Text("Title"))}, 100);
    // The sound tag is 110 bytes long. Cut to 14 it ends 4 bytes into the first frame header, and
    // cut to 60 it is shorter than its header says. The 310-byte frame is cut to a body of 20
    // while its header still claims 300; here the tag is complete, so the file is passed on and
    // not called bad.
    struct Case {
        const char* what;
        Bytes bytes;
        SmeResult expected;
    } cases[] = {
        {"a leading tag cut in its frame header", Bytes(tag.begin(), tag.begin() + 14), SME_ERR_FILE_BAD},
        {"a tag that runs past the file's end", Bytes(tag.begin(), tag.begin() + 60), SME_ERR_FILE_BAD},
        {"a frame larger than its tag", Id3v2({Frame("TIT2", Bytes(300, 'a'))}, 20) + Wav(), SME_ERR_UNSUPPORTED},
        {"a leading ID3v1 cut short", Text("TAG") + Field("x", 40), SME_ERR_FILE_BAD},
    };
    for (const Case& c : cases) {
        TagRun run(render.system, c.bytes);
        EXPECT_EQ(run.result, c.expected) << c.what;
    }
}
