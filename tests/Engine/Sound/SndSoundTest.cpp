#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/Sound/SndPlayFixture.h"

using namespace ISnd;

namespace {

constexpr float kOrigin[3] = {0, 0, 0};

// Room for every sound a test plays in the category of sounds without one.
constexpr const char* kRoomy = "[default]\nMinSounds=300\nMaxSounds=300\n";

unsigned ActiveOf(const std::vector<HSound>& sounds) {
    return (unsigned)std::count_if(sounds.begin(), sounds.end(), [](HSound sound) { return SndIsActive(sound); });
}

void CloseAll(const std::vector<HSound>& sounds) {
    for (HSound sound : sounds)
        HandleClose(sound);
}

} // namespace

TEST(SndSoundDeathTest, PlayChecks) {
    EXPECT_DEATH(SndPlay3d(u"a.mp3", SND_FLAG_PAN, kOrigin, 0), "! \\(flags & NOT_ALLOWED\\)");
    EXPECT_DEATH(SndPlay(u"a.mp3", SND_FLAG_3D), "! \\(flags & NOT_ALLOWED\\)");
    EXPECT_DEATH(SndPlay(u"a.mp3", SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING), "\\(info.flags & SND_FLAG_LOOPING\\) == 0");
    HSound sound = SndPlay(u"a.mp3", 0); // sound is off: a handle whose sound never plays
    EXPECT_FALSE(SndIsActive(sound));
    EXPECT_DEATH(SndSetSoundVolume(sound, 1.5f), "volume <= SND_MAX_VOLUME");
    HandleClose(sound);
}

// A 3-D sound beyond its maximum distance does not start; a stereo file plays unpositioned; a sound with its own
// distance is heard as far as the device places its maximum distance (40 times the distance).
TEST_F(SndPlayTest, WhatPlaysAndWhere) {
    Categories(kRoomy);
    Start();
    EXPECT_EQ(Play("mono.mp3", SND_FLAG_NO_HANDLE), nullptr);
    EXPECT_EQ(Plays(), 1u);
    struct Case {
        const char* name;
        const char* file;
        float x, distance;
        bool plays;
        uint32_t flags; // 3-D and own distance
    };
    const Case kCases[] = {
        {"in range", "mono.mp3", 19199, 0, true, SND_FLAG_3D},
        {"beyond the maximum distance", "mono.mp3", 19201, 0, false, 0},
        {"stereo", "stereo.mp3", 100, 0, true, 0},
        {"in its own range", "mono.mp3", 399, 10, true, SND_FLAG_3D | SND_FLAG_DISTANCE},
        {"beyond its own range", "mono.mp3", 401, 10, false, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        device.Clear();
        HSound sound = Play3d(c.file, 0, c.x, 0, 0, c.distance);
        EXPECT_EQ(SndIsActive(sound), c.plays);
        EXPECT_EQ(Plays(), c.plays ? 1u : 0u);
        if (c.plays) {
            EXPECT_EQ(SoundOf(sound)->m_info.flags & (SND_FLAG_3D | SND_FLAG_DISTANCE), c.flags);
            EXPECT_EQ(BufferOf(sound)->position3d[0], c.flags ? c.x : 0);
        }
        HandleClose(sound);
    }
}

// 256 sounds play; the next one of the same priority is refused while one of higher priority steals the top of
// the queue, which holds a sound of the lowest priority.
TEST_F(SndPlayTest, CapStealsTheLowestPriority) {
    Categories(kRoomy);
    Start();
    std::u16string path = Path("mono.mp3");
    std::vector<HSound> sounds = {Play("mono.mp3")};
    while (sounds.size() < 256)
        sounds.push_back(SndPlay(path.c_str(), 0));
    EXPECT_EQ(Plays(), 256u);
    EXPECT_EQ(ActiveOf(sounds), 256u);
    HSound refused = SndPlay(path.c_str(), 0);
    EXPECT_FALSE(SndIsActive(refused));
    HSound looping = SndPlay(path.c_str(), SND_FLAG_LOOPING);
    HSound typed = SndPlay(path.c_str(), 1);
    EXPECT_TRUE(SndIsActive(looping));
    EXPECT_TRUE(SndIsActive(typed));
    EXPECT_EQ(ActiveOf(sounds), 254u);
    EXPECT_EQ(Plays(), 258u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 256u);
    CloseAll(sounds);
    CloseAll({refused, looping, typed});
}

// A category of two voices and three looping 3-D sounds in range: the two nearest play and the third waits
// without a voice until one of them leaves range, at the next allocation pass.
TEST_F(SndPlayTest, CategoryVoicesGoToTheNearest) {
    Categories("[default]\nMinSounds=2\nMaxSounds=2\n");
    Start();
    const uint32_t flags = SND_FLAG_LOOPING | SND_FLAG_MOVABLE;
    HSound near = Play3d("mono.mp3", flags, 100, 0, 0);
    HSound far = Play3d("mono.mp3", flags, 300, 0, 0);
    HSound middle = Play3d("mono.mp3", flags, 0, 200, 0);
    EXPECT_EQ(Plays(), 0u); // they wait for the allocation
    Frame(100);
    EXPECT_TRUE(BufferOf(near) && BufferOf(middle));
    EXPECT_FALSE(BufferOf(far));
    EXPECT_TRUE(SoundOf(far)->m_virtual);
    EXPECT_EQ(Plays(), 2u);
    const float away[3] = {19300, 0, 0};
    EXPECT_TRUE(SndSetSoundPosition(near, away));
    Frame(100);
    EXPECT_FALSE(BufferOf(near));
    EXPECT_TRUE(SoundOf(near)->m_virtual);
    ASSERT_TRUE(BufferOf(far));
    EXPECT_EQ(BufferOf(far)->position3d[0], 300);
    EXPECT_EQ(Plays(), 3u);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 2u);
    CloseAll({near, far, middle});
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
}

// A timed sound of 0 ms ends at its first check; a one-shot sound plays on without its handle and a looping one
// stops with it; a detached looping sound plays until everything stops, fading out on its own buffer.
TEST_F(SndPlayTest, Lifetimes) {
    Start();
    HSound timed = Play("mono.mp3", SND_FLAG_TIMED);
    EXPECT_TRUE(SndIsActive(timed));
    SndUpdate();
    EXPECT_FALSE(SndIsActive(timed));

    HSound oneShot = Play("mono.mp3");
    SndTestDevice::Buffer* buffer = BufferOf(oneShot);
    HandleClose(oneShot);
    Frame(16);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 1u);
    device.SetCursor(buffer, 0, false);
    Frame(16);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    EXPECT_EQ(device.LiveBuffers(), 1u); // the cached one

    HandleClose(Play("mono.mp3", SND_FLAG_LOOPING));
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    EXPECT_EQ(device.LiveBuffers(), 1u);

    HSound detached = Play("mono.mp3", SND_FLAG_LOOPING);
    unsigned id = BufferOf(detached)->id;
    SndDetach(detached);
    EXPECT_FALSE(SndIsActive(detached));
    HandleClose(detached);
    Frame(1000);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 1u);
    device.Clear();
    SndStopAll(100);
    EXPECT_EQ(SndGetStat(SND_STAT_VOICES), 0u);
    SndThreadStepForTest();
    FakeClock::Advance(100);
    SndThreadStepForTest();
    std::string buffer1 = "#" + std::to_string(id);
    EXPECT_EQ(device.LinesNamed({"SetVolume"}),
              (std::vector<std::string>{"SetVolume " + buffer1 + " -193", "SetVolume " + buffer1 + " -10193"}));
    Frame(200); // the done fade lets its buffer go
    EXPECT_FALSE(device.Find(id));
}

// With the window unfocused and global focus off every sound is silent, until the window has the focus again.
TEST_F(SndPlayTest, UnfocusedSoundsAreSilent) {
    Start();
    HSound effect = Play("mono.mp3");
    HSound voice = Play("mono.mp3", 4);
    SndSetFocusMode(false);
    HSound later = Play("mono.mp3");
    for (HSound sound : {effect, voice, later})
        EXPECT_EQ(BufferOf(sound)->volume, -10000);
    SndSetFocusMode(true);
    for (HSound sound : {effect, voice, later})
        EXPECT_EQ(BufferOf(sound)->volume, -193);
    SndSetGlobalFocus(true);
    SndSetFocusMode(false);
    EXPECT_EQ(BufferOf(effect)->volume, -193);
    CloseAll({effect, voice, later});
}

// A type's volume and its fader reach that type's sounds only; the sound's own volume adds to them.
TEST_F(SndPlayTest, TypeVolumesReachTheirSounds) {
    Start();
    HSound music = Play("mono.mp3", SND_TYPE_MUSIC);
    HSound effect = Play("mono.mp3", 2);
    SndSetVolume(SND_TYPE_MUSIC, 0.5f);
    EXPECT_EQ(BufferOf(music)->volume, -602);
    EXPECT_EQ(BufferOf(effect)->volume, -193);
    Frame(1000);
    SndSetTypeScale(2, 0.25f, 2000);
    Frame(1000);
    EXPECT_EQ(BufferOf(effect)->volume, -408 - 193);
    SndSetSoundVolume(effect, 0.5f);
    EXPECT_EQ(BufferOf(effect)->volume, -408 - 193 - 602);
    EXPECT_EQ(BufferOf(music)->volume, -602);
    CloseAll({music, effect});
}

// The share of voices the allocator may fill follows the voices in use, at most 0.5 a second downwards.
TEST_F(SndPlayTest, VoiceBudgetScaleFollowsTheVoices) {
    Categories(kRoomy);
    Start();
    std::vector<HSound> sounds;
    while (sounds.size() < 44)
        sounds.push_back(Play("mono.mp3"));
    EXPECT_EQ(s_snd.voiceLimit, 44u);
    Frame(0);
    for (float scale : {0.9f, 0.8f}) {
        Frame(5000); // counts as 200 ms
        EXPECT_FLOAT_EQ(s_snd.voiceScale, scale);
    }
    CloseAll(sounds);
}

TEST_F(SndPlayTest, Stats) {
    Start();
    std::vector<HSound> sounds = {Play("mono.mp3"), Play("mono.mp3"), Play("mono.mp3")};
    Frame(200); // the done decode goes
    CSndCacheImp* entry = SoundOf(sounds[0])->m_entry;
    const unsigned kExpected[] = {3, 0, 0, entry->m_cacheBytes, 0, 0};
    for (unsigned index = 0; index < 6; ++index)
        EXPECT_EQ(SndGetStat(index), kExpected[index]) << index;
    CloseAll(sounds);
}
