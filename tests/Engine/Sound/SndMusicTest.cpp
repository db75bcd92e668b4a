#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Sound/AddOn/SndTestAddOn.h"
#include "Engine/Sound/SndPlayFixture.h"
#include "Support/LogCapture.h"

using namespace ISnd;

namespace {

constexpr uint32_t kFromFile = SND_TYPE_MUSIC | SND_FLAG_MUSIC_FILE_ONLY;

// Music tracks from the MP3 files a.mp3, b.mp3 and c.mp3.
class SndMusicTest : public SndPlayTest {
protected:
    void SetUp() override {
        SndPlayTest::SetUp();
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            Write(name, Encoded(Mp3Mode::Mono));
    }

    HMusic Music(const char* name, uint32_t flags = kFromFile) {
        SndPlayInfo info = {};
        info.flags = flags;
        return SndPlayMusic(Path(name).c_str(), info);
    }
    // Decode passes and sound frames of no time until the device has played that many buffers since its calls
    // were cleared.
    void PlaysReach(unsigned plays) {
        ASSERT_TRUE(WaitUntil([&] {
            SndThreadStepForTest();
            SndUpdate();
            return Plays() >= plays;
        }));
        EXPECT_EQ(Plays(), plays);
    }
    // The buffers that music played, by their number.
    std::vector<unsigned> Played() const {
        std::vector<unsigned> ids;
        for (const std::string& line : device.LinesNamed({"PlaySound"}))
            ids.push_back((unsigned)std::stoul(line.substr(line.find('#') + 1)));
        return ids;
    }
    // The stream of a stopped track ends at the decode thread's next pass and its end is served a frame later.
    void StreamEnds() {
        SndThreadStepForTest();
        Frame(200);
    }
    // One pass of the decode thread after the clock moved: the fades step.
    std::vector<std::string> FadeStep(unsigned ms) {
        device.Clear();
        FakeClock::Advance(ms);
        SndThreadStepForTest();
        return device.LinesNamed({"SetVolume"});
    }
};

} // namespace

// A, B and C requested in one frame: A fades out over 1000 ms, B never plays, and C starts once A's stream has
// ended, while A's fade still runs.
TEST_F(SndMusicTest, RequestsCollapseToTheNewest) {
    Start();
    HMusic a = Music("a.mp3");
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    unsigned ringA = Played()[0];
    device.Clear();
    HMusic b = Music("b.mp3");
    HMusic c = Music("c.mp3");
    std::string fade = "SetVolume #" + std::to_string(ringA);
    EXPECT_EQ(FadeStep(0), std::vector<std::string>{fade + " -193"});
    EXPECT_EQ(FadeStep(500), std::vector<std::string>{fade + " -795"});
    device.Clear();
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    EXPECT_EQ(device.LinesNamed({"CreateSound"}).size(), 1u); // C's ring alone
    EXPECT_FALSE(SndIsMusicPlaying(a));
    EXPECT_FALSE(SndIsMusicPlaying(b));
    EXPECT_TRUE(SndIsMusicPlaying(c));
    EXPECT_EQ(FadeStep(500), std::vector<std::string>{fade + " -10193"});
    for (HMusic music : {a, b, c})
        HandleClose(music);
}

// The track's volume follows its handle and the window's focus; a fade-out takes at most 3500 ms and drops the
// queued tracks.
TEST_F(SndMusicTest, VolumeAndFadeOut) {
    Start();
    HMusic a = Music("a.mp3", kFromFile | SND_FLAG_MUSIC_KEEP);
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    SndTestDevice::Buffer* ring = device.Find(Played()[0]);
    SndSetMusicVolume(a, 0.5f);
    EXPECT_EQ(ring->volume, -795);
    SndSetFocusMode(false);
    EXPECT_EQ(ring->volume, -10000);
    SndSetFocusMode(true);
    EXPECT_EQ(ring->volume, -795);
    HMusic b = Music("b.mp3");
    SndMusicFadeOut(5000);
    EXPECT_FALSE(SndIsMusicPlaying(b));
    std::string fade = "SetVolume #" + std::to_string(ring->id);
    EXPECT_EQ(FadeStep(0), std::vector<std::string>{fade + " -795"});
    EXPECT_EQ(FadeStep(1750), std::vector<std::string>{fade + " -1397"}); // halfway: -602 more
    HandleClose(a);
    HandleClose(b);
}

// A track that keeps playing is not interrupted: the next one starts when it ends. Closing the handle of the
// current track fades it out, and the queue moves on.
TEST_F(SndMusicTest, KeptTracksAndClosedHandles) {
    Start();
    HMusic a = Music("a.mp3", kFromFile | SND_FLAG_MUSIC_KEEP);
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    unsigned ringA = Played()[0];
    HMusic b = Music("b.mp3", kFromFile | SND_FLAG_MUSIC_KEEP);
    device.Clear();
    for (int i = 0; i < 5; ++i)
        Frame(200);
    EXPECT_EQ(FadeStep(0), std::vector<std::string>{});
    EXPECT_EQ(Plays(), 0u);
    device.SetCursor(device.Find(ringA), 0, false); // it played out: the track stops and so does its stream
    Frame(200);
    StreamEnds();
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    unsigned ringB = Played()[0];
    HMusic c = Music("c.mp3");
    HandleClose(b);
    EXPECT_EQ(FadeStep(0), std::vector<std::string>{"SetVolume #" + std::to_string(ringB) + " -193"});
    device.Clear();
    StreamEnds();
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    EXPECT_TRUE(SndIsMusicPlaying(c));
    HandleClose(a);
    HandleClose(c);
}

// Music comes from the add-on first, at the add-on's volume, unless the request is for the file only.
TEST_F(SndMusicTest, AddOnFirst) {
    CSndTestAddOn addOn;
    SndTestAddOnScript script;
    script.volume = -300;
    addOn.SetScript(script);
    Start();
    HMusic a = Music("a.mp3", SND_TYPE_MUSIC);
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    EXPECT_EQ(device.LinesNamed({"CreateSound"}),
              std::vector<std::string>{"CreateSound 0x40000000 22050/2/16 352800 empty -> #1"});
    EXPECT_EQ(device.Find(1)->volume, -493);
    HMusic b = Music("b.mp3");
    device.Clear();
    StreamEnds();
    ASSERT_NO_FATAL_FAILURE(PlaysReach(1));
    ASSERT_EQ(device.LinesNamed({"CreateSound"}).size(), 1u);
    EXPECT_NE(device.LinesNamed({"CreateSound"})[0].find(" 16000/1/16 "), std::string::npos);
    std::vector<std::string> calls = addOn.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Start 1 0 0 0 0 0"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Stop"), 1);
    HandleClose(a);
    HandleClose(b);
}

// A missing file is logged and a sound script plays nothing as music; either way the queue moves on.
TEST_F(SndMusicTest, WhatCannotPlay) {
    Write("script.snd", SndScriptFile({}, {}));
    Start();
    CLogCapture log;
    for (const char* name : {"missing.mp3", "script.snd"}) {
        SCOPED_TRACE(name);
        HMusic music = Music(name);
        ASSERT_TRUE(WaitUntil([] {
            SndThreadStepForTest();
            SndUpdate();
            return !s_snd.music.queue.Head();
        }));
        EXPECT_FALSE(SndIsMusicPlaying(music));
        HandleClose(music);
    }
    EXPECT_EQ(Plays(), 0u);
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(u"2:Music '" + Path("missing.mp3") + u"' failed to open (", 0), 0u);
}
