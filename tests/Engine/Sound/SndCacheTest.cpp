#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/SndFixture.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

using namespace ISnd;

namespace {

// An instance as the instances module will make it, as far as the cache sees it.
class CTestSound final : public CSound {
public:
    explicit CTestSound(CSndCacheImp* entry) : m_entry(entry) {}

    void Destroy() override;
    HSndScriptContext GetScriptContext() override { return nullptr; }
    CSndBuffer* GetBuffer() override { return m_buffer; }
    bool IsVirtual() override { return false; }
    bool StartStreaming() override {
        ++s_streamStarts;
        return s_streamReady;
    }
    bool Start() override {
        m_buffer = m_entry->GetBuffer();
        return m_buffer;
    }
    void AttachScript(HSndScriptCode) override {}

    static inline std::vector<CTestSound*> s_sounds;
    static inline bool s_streamReady;
    static inline unsigned s_streamStarts;

    CSndCacheImp* m_entry;
    CSndBuffer* m_buffer = nullptr;
};

void CTestSound::Destroy() {
    s_sounds.erase(std::find(s_sounds.begin(), s_sounds.end(), this));
    if (m_buffer) SndGetDevice()->ReleaseSound(m_buffer);
    m_entry->RemoveSound(this);
    delete this;
}

CSound* MakeSound(CSndCacheImp* entry, CSoundHandle*, uint32_t, const SndPlayInfo*) {
    CTestSound* sound = new CTestSound(entry);
    entry->AddSound(sound);
    CTestSound::s_sounds.push_back(sound);
    return sound;
}

// Sound on the recording device with the test's instances; the decode thread steps when the test says.
class SndCacheTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        CTestSound::s_sounds.clear();
        CTestSound::s_streamReady = false;
        CTestSound::s_streamStarts = 0;
        SndSetSoundCreateForTest(MakeSound);
        SndThreadSetManualForTest(true);
        StartOn(SND_DEVICE_MUTE, &device);
        Mp3EncodeSpec spec;
        spec.sampleRate = 16000;
        spec.mode = Mp3Mode::Mono;
        spec.kbps = 32;
        spec.seconds = 0.5;
        m_mp3 = Mp3FixtureEncode(spec);
    }
    void TearDown() override {
        while (!CTestSound::s_sounds.empty())
            CTestSound::s_sounds.back()->Destroy();
        SndTest::TearDown();
    }

    std::u16string Path(const char* name) const { return m_dir.FileW(name); }
    void Write(const char* name, const std::vector<uint8_t>& data) const {
        std::ofstream(m_dir.File(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
    }

    // Requests the file and runs frames of loading until its entry is no longer pending.
    CSndCacheImp* Play(const std::u16string& path, uint32_t flags) {
        SndPlayInfo info = {};
        info.flags = flags;
        CSndCacheImp* entry = CacheRequest(path.c_str(), nullptr, flags, &info);
        EXPECT_TRUE(WaitUntil([&] {
            if (!s_snd.cache.pending.IsLinked(entry)) return true;
            SndThreadStepForTest();
            CacheAdvanceLoads();
            return false;
        }));
        return entry;
    }
    CSndCacheImp* Play(const char* name, uint32_t flags = 0) {
        Write(name, m_mp3);
        return Play(Path(name), flags);
    }

    static std::vector<std::u16string> Entries() {
        std::vector<std::u16string> names;
        for (CSndCacheImp* entry = s_snd.cache.table.Head(); entry; entry = s_snd.cache.table.Next(entry))
            names.push_back(entry->m_name);
        return names;
    }
    static unsigned SoundsOf(const CSndCacheImp* entry) {
        return (unsigned)std::count_if(CTestSound::s_sounds.begin(), CTestSound::s_sounds.end(),
                                       [&](const CTestSound* sound) { return sound->m_entry == entry; });
    }

    CTempDir m_dir;
    std::vector<uint8_t> m_mp3;
};

} // namespace

// An entry per name and 3-D bits; names ignore ASCII case and take both slashes alike.
TEST_F(SndCacheTest, EntriesByNameAndThreeDimensionalBits) {
    CLogCapture log;
    std::u16string path = Path("missing.mp3");
    CSndCacheImp* plain = Play(path, 0);
    EXPECT_NE(Play(path, SND_FLAG_3D), plain);
    std::u16string other = Path("MISSING.MP3");
    EXPECT_EQ(Play(other, SND_FLAG_LOOPING), plain);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    EXPECT_EQ(Play(path, 0), plain);
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_FALSE(plain->m_available);
    EXPECT_TRUE(CTestSound::s_sounds.empty()); // nothing to start them with
    EXPECT_EQ(log.Lines(), std::vector<std::u16string>(2, u"2:Sound '" + Path("missing.mp3") + u"' not found"));
}

// The decoded buffer is shared by duplicates; a request that plays only when the file is not playing adds
// nothing to a playing file.
TEST_F(SndCacheTest, IfNotPlayingAddsNothing) {
    CSndCacheImp* entry = Play("a.mp3");
    ASSERT_TRUE(entry->m_buffer);
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), entry->m_bufferSize);
    EXPECT_EQ(Play("a.mp3", SND_FLAG_IF_NOT_PLAYING), entry);
    EXPECT_EQ(SoundsOf(entry), 1u);
    Play("a.mp3");
    EXPECT_EQ(SoundsOf(entry), 2u);
    EXPECT_EQ(
        device.LinesNamed({"CreateSound", "DuplicateSound"}),
        (std::vector<std::string>{"CreateSound 0 16000/1/16 " + std::to_string(entry->m_bufferSize) + " data -> #1",
                                  "DuplicateSound #1 -> #2", "DuplicateSound #1 -> #3"}));
    for (CTestSound* sound : std::vector<CTestSound*>(CTestSound::s_sounds))
        sound->Destroy();
    EXPECT_EQ(Play("a.mp3", SND_FLAG_IF_NOT_PLAYING), entry);
    EXPECT_EQ(SoundsOf(entry), 1u);
}

// Over budget the least recently used entries without sounds go first; an entry with sounds never goes.
TEST_F(SndCacheTest, TrimDropsLeastRecentlyUsed) {
    CSndCacheImp* a = Play("a.mp3");
    CSndCacheImp* b = Play("b.mp3");
    CSndCacheImp* c = Play("c.mp3");
    const unsigned size = a->m_cacheBytes;
    ASSERT_GT(size, 0u);
    for (CSndCacheImp* entry : {a, c, b}) {
        for (CTestSound* sound : std::vector<CTestSound*>(CTestSound::s_sounds))
            if (sound->m_entry == entry) sound->Destroy();
    }
    CSndCacheImp* d = Play("d.mp3");
    s_snd.cacheBudget = 2 * size + size / 2;
    Frame(16);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{Path("b.mp3"), Path("d.mp3")}));
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), 2 * size);
    s_snd.cacheBudget = 0;
    Frame(16);
    EXPECT_EQ(Entries(), std::vector<std::u16string>{Path("d.mp3")});
    EXPECT_EQ(SoundsOf(d), 1u);
}

TEST_F(SndCacheTest, BudgetFollowsMemory) {
    struct Case {
        unsigned mb;
        unsigned choice;
        unsigned budget;
    };
    const Case kCases[] = {
        {271, SND_DEVICE_MUTE, 0x1000000}, {272, SND_DEVICE_MUTE, 0x2000000}, {399, SND_DEVICE_AUTO, 0x2000000},
        {400, SND_DEVICE_MUTE, 0x4000000}, {8192, SND_DEVICE_SME, 0x4000000}, {8192, SND_DEVICE_OPENAL, 0x1000000},
    };
    for (const Case& c : kCases) {
        SndSetPhysicalMemoryForTest(c.mb);
        SndSetDevice(c.choice);
        CacheChooseBudget();
        EXPECT_EQ(s_snd.cacheBudget, c.budget) << c.mb << " MB, choice " << c.choice;
    }
}

// One-shot effects of the lower types are not decoded while their type is inaudible or the decoder is busy:
// their sounds do not start, and the entry opens its file again at its next request.
TEST_F(SndCacheTest, DroppedRequestsLoadLater) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool muted; // type 1 and 3 at volume 0
        bool busy;  // no decode slot left
        bool decoded;
    };
    const Case kCases[] = {
        {"one-shot.mp3", 1, true, false, false},          {"looping.mp3", 1 | SND_FLAG_LOOPING, true, false, true},
        {"music.mp3", SND_TYPE_MUSIC, true, false, true}, {"busy.mp3", 2, false, true, false},
        {"busy-voice.mp3", 4, false, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SndSetVolume(1, c.muted ? 0 : 1);
        SndSetVolume(SND_TYPE_MUSIC, c.muted ? 0 : 1);
        s_snd.row.maxDecodes = c.busy ? 0 : 10;
        CSndCacheImp* entry = Play(c.name, c.flags);
        EXPECT_EQ(entry->m_buffer != nullptr, c.decoded);
        EXPECT_EQ(SoundsOf(entry), c.decoded ? 1u : 0u);
        EXPECT_TRUE(entry->m_available);
        EXPECT_FALSE(entry->m_file);
        SndSetVolume(1, 1);
        SndSetVolume(SND_TYPE_MUSIC, 1);
        s_snd.row.maxDecodes = 10;
        EXPECT_EQ(Play(c.name, c.flags), entry);
        EXPECT_TRUE(entry->m_buffer);
        EXPECT_EQ(SoundsOf(entry), c.decoded ? 2u : 1u);
    }
}

// A device that cannot duplicate the cached buffer takes it from the cache; the file loads again when asked.
TEST_F(SndCacheTest, FailedDuplicateDropsTheBuffer) {
    CSndCacheImp* entry = Play("a.mp3");
    unsigned size = entry->m_bufferSize;
    device.duplicateFails = true;
    Play("a.mp3");
    EXPECT_FALSE(entry->m_buffer);
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), 0u);
    EXPECT_EQ(SoundsOf(entry), 1u);
    device.duplicateFails = false;
    Play("a.mp3");
    EXPECT_TRUE(entry->m_buffer);
    EXPECT_EQ(SndGetStat(SND_STAT_CACHE_BYTES), size);
    EXPECT_EQ(SoundsOf(entry), 2u);
}

// A large file is streamed: the entry keeps its file, and stays pending while a stream is not ready.
TEST_F(SndCacheTest, LargeFilesStream) {
    Write("large.mp3", std::vector<uint8_t>(0x40001, 0x55));
    SndPlayInfo info = {};
    CSndCacheImp* entry = CacheRequest(Path("large.mp3").c_str(), nullptr, 0, &info);
    ASSERT_TRUE(WaitUntil([&] {
        CacheAdvanceLoads();
        return (entry->m_flags & SND_FLAG_STREAMING) != 0;
    }));
    EXPECT_TRUE(entry->m_file);
    EXPECT_EQ(entry->m_dataBytes, 0x40001u);
    EXPECT_TRUE(s_snd.cache.pending.IsLinked(entry));
    unsigned starts = CTestSound::s_streamStarts;
    Frame(16);
    EXPECT_EQ(CTestSound::s_streamStarts, starts + 1);
    CTestSound::s_streamReady = true;
    Frame(16);
    EXPECT_FALSE(s_snd.cache.pending.IsLinked(entry));
}

// With the level flag, the decoded data passes a level filter whose ring counts the file's bytes, and the level
// steps read it.
TEST_F(SndCacheTest, LevelsOfDecodedData) {
    CSndCacheImp* entry = Play("a.mp3", SND_FLAG_LEVEL);
    ASSERT_TRUE(entry->m_filter);
    EXPECT_EQ(entry->m_filter->ringLength, m_mp3.size());
    entry->StepLevel(10);
    EXPECT_GT(entry->GetLevel(), 0.0f);
    EXPECT_FALSE(Play("b.mp3")->m_filter);
}

TEST(SndDecode, LargeFilesAreStreamed) {
    struct Case {
        unsigned bytes;
        bool header;
        uint32_t start, end;
        uint32_t flags;
        bool streamed;
    };
    const Case kCases[] = {
        {0x40000, false, 0, 0, 0, false},
        {0x40001, false, 0, 0, SND_FLAG_LOOPING, true},
        {0x40001, true, 0, 0, SND_FLAG_LOOPING, true},  // trims nothing
        {0x40001, true, 5, 0, 0, true},                 // plays once: the trims are ignored
        {0x40001, true, 0, 5, SND_FLAG_LOOPING, false}, // a trimmed loop decodes whole
        {0x40001, true, 5, 0, SND_FLAG_TIMED, false},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> data(c.bytes);
        if (c.header) {
            memcpy(data.data(), "AMP", 3);
            data[3] = (uint8_t)c.start;
            data[7] = (uint8_t)c.end;
        }
        EXPECT_EQ(DecodeIsStreamed(data.data(), c.bytes, c.flags), c.streamed)
            << c.bytes << " " << c.start << " " << c.end << " " << c.flags;
    }
}
