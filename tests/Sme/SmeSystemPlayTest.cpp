/*
 * Plays sounds and a DSP unit through a system whose output is pulled by hand, and checks which
 * play gets a channel and which gets a real voice. Each test builds its own Player, starts plays
 * through it and afterwards looks channels up by handle, because a handle goes stale once its
 * channel is stopped or given to another play. Virtual channels change state in Update, so the
 * tests call it explicitly between a change and the check.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeRenderDsp.h"
#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace sme_system_play_test {

namespace {

// Looping matters: the 4410 samples last only a tenth of a second at 44100 Hz, and a sound that
// ended by itself would upset the checks on who is still playing.
constexpr uint32_t RAW_MEMORY =
    SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;

// A system on the scripted output with its own software voices and emulated output.
struct Player {
    // With fewer software voices than channels, plays beyond the voice count start virtual. Player
    // p(4, 1) uses this to have one real channel and the rest waiting.
    explicit Player(int channels, int softwareVoices = 64) {
        EXPECT_EQ(render.system->SetSoftwareChannels(softwareVoices), SME_OK);
        EXPECT_EQ(render.Init(channels), SME_OK);
    }
    // This body runs before any member is destroyed, so the sounds are released while the system
    // in render still exists.
    ~Player() {
        for (SmeSound* sound : sounds)
            sound->ReleaseSelf(true);
    }
    // Each call creates a new sound over the same data and keeps it for the destructor to release.
    // A lower priority number means more important: 0 outranks 200 in these tests.
    SmeSound* Sound(int priority = 128, uint32_t extraMode = 0) {
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = (uint32_t)data.size();
        info.channels = 1;
        info.defaultFrequency = 44100;
        info.format = SME_SOUND_FORMAT_PCM16;
        SmeSound* sound = nullptr;
        EXPECT_EQ(render.system->CreateSound(data.data(), RAW_MEMORY | extraMode, &info, &sound), SME_OK);
        EXPECT_EQ(sound->SetDefaults(44100, 1, 0, priority), SME_OK);
        sounds.push_back(sound);
        return sound;
    }
    uint32_t Play(SmeSound* sound, int index = SME_CHANNEL_FREE) {
        uint32_t handle = 0;
        EXPECT_EQ(render.system->PlaySound(index, sound, false, &handle), SME_OK);
        return handle;
    }
    // Null means the handle no longer names a channel, so Playing and Virtual both return false
    // for a stale handle. A false from Virtual alone therefore doesn't prove that the channel has
    // a real voice, and the tests check Playing as well where that matters.
    static SmeChannel* Channel(uint32_t handle) {
        SmeChannel* channel = nullptr;
        return SmeChannel::FromHandle(handle, &channel) == SME_OK ? channel : nullptr;
    }
    static bool Playing(uint32_t handle) {
        SmeChannel* channel = Channel(handle);
        bool playing = false;
        return channel && channel->IsPlaying(&playing) == SME_OK && playing;
    }
    static bool Virtual(uint32_t handle) {
        SmeChannel* channel = Channel(handle);
        bool isVirtual = false;
        return channel && channel->voices[0]->IsVirtual(&isVirtual) == SME_OK && isVirtual;
    }

    // Declared before render, so it is destroyed after it and the samples outlive the system that
    // plays them.
    std::vector<int16_t> data = std::vector<int16_t>(4410, 1000);
    std::vector<SmeSound*> sounds;
    SmeRenderSystem render;
};

} // namespace

TEST(SmeSystemPlay, TheEndOfTheInUseListGivesWay) {
    Player p(2);
    const uint32_t important = p.Play(p.Sound(0));
    const uint32_t minor = p.Play(p.Sound(200));
    ASSERT_TRUE(Player::Playing(important));
    ASSERT_TRUE(Player::Playing(minor));
    const int minorIndex = Player::Channel(minor)->index;
    // Both channels are taken. Priority 100 lies between 0 and 200, so the new sound takes the
    // channel of the 200 one and leaves the other alone.
    const uint32_t third = p.Play(p.Sound(100));
    ASSERT_NE(third, 0u);
    EXPECT_EQ(Player::Channel(third)->index, minorIndex);
    // The channel index is the same but the handle is new, which is how the old owner can tell
    // that it lost the channel.
    EXPECT_NE(third, minor);
    EXPECT_TRUE(Player::Playing(important));
    EXPECT_TRUE(Player::Playing(third));
    EXPECT_FALSE(Player::Playing(minor)); // its handle is stale

    // A named channel is stopped and played again; a live handle keeps its channel and its handle.
    const uint32_t named = p.Play(p.Sound(), Player::Channel(important)->index);
    EXPECT_FALSE(Player::Playing(important));
    EXPECT_TRUE(Player::Playing(named));
    // For a reuse the handle is input as well as output: it names the channel to play on.
    uint32_t handle = third;
    ASSERT_EQ(p.render.system->PlaySound(SME_CHANNEL_REUSE, p.Sound(), false, &handle), SME_OK);
    EXPECT_EQ(handle, third);
    EXPECT_TRUE(Player::Playing(third));
}

TEST(SmeSystemPlay, Refusals) {
    {
        Player none(0);
        uint32_t handle = 0;
        EXPECT_EQ(none.render.system->PlaySound(SME_CHANNEL_FREE, none.Sound(), false, &handle), SME_ERR_NO_CHANNEL);
    }
    Player p(1);
    SmeSystem* system = p.render.system;
    // A nonzero start value shows that a refused play clears the handle rather than leaving it
    // untouched.
    uint32_t handle = 5;
    EXPECT_EQ(system->PlaySound(SME_CHANNEL_FREE, nullptr, false, &handle), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(handle, 0u);
    SmeSound* sound = p.Sound();
    EXPECT_EQ(system->PlaySound(SME_CHANNEL_FREE, sound, false, nullptr), SME_ERR_INVALID_PARAM);
    // With one channel the only valid index is 0, so 1 is the first past the end.
    EXPECT_EQ(system->PlaySound(1, sound, false, &handle), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(system->PlaySound(-3, sound, false, &handle), SME_ERR_INVALID_PARAM);
    // Set by hand to stand for a sound still loading, then put back so that the paused play below
    // is accepted.
    sound->openState = SME_OPEN_LOADING;
    handle = 5;
    EXPECT_EQ(system->PlaySound(SME_CHANNEL_FREE, sound, false, &handle), SME_ERR_NOT_READY);
    EXPECT_EQ(handle, 0u);
    sound->openState = SME_OPEN_READY;
    // A paused play starts paused.
    ASSERT_EQ(system->PlaySound(SME_CHANNEL_FREE, sound, true, &handle), SME_OK);
    bool paused = false;
    EXPECT_EQ(Player::Channel(handle)->GetPaused(&paused), SME_OK);
    EXPECT_TRUE(paused);
}

TEST(SmeSystemPlay, AVirtualChannelTakesTheVoiceAnotherGaveUp) {
    Player p(4, 1);
    const uint32_t real = p.Play(p.Sound());
    const uint32_t waiting = p.Play(p.Sound());
    EXPECT_FALSE(Player::Virtual(real));
    EXPECT_TRUE(Player::Virtual(waiting));
    EXPECT_TRUE(Player::Playing(waiting));
    // Both sounds have the same priority, so an update alone must not move the voice; only the
    // stop below frees it.
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_TRUE(Player::Virtual(waiting)); // no voice is free yet
    ASSERT_EQ(Player::Channel(real)->Stop(), SME_OK);
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_FALSE(Player::Virtual(waiting));
    EXPECT_TRUE(Player::Playing(waiting));
    EXPECT_EQ(Player::Channel(waiting)->flags & SME_CHANNEL_EMULATED, 0u);
}

TEST(SmeSystemPlay, AVirtualChannelTakesTheVoiceOfALessImportantOne) {
    Player p(4, 1);
    const uint32_t minor = p.Play(p.Sound(200));
    // Being more important doesn't win the voice at the moment of playing: the channel starts
    // virtual and the swap happens in the next update.
    const uint32_t important = p.Play(p.Sound(0));
    ASSERT_TRUE(Player::Virtual(important));
    ASSERT_FALSE(Player::Virtual(minor));
    // Moves the minor channel off position 0, so that the comparison after the swap can tell going
    // on from starting again.
    p.render.Pull(1000);
    uint32_t before = 0;
    ASSERT_EQ(Player::Channel(minor)->GetPosition(&before, SME_TIMEUNIT_PCM), SME_OK);
    ASSERT_GT(before, 0u);
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_FALSE(Player::Virtual(important));
    // The minor channel goes on virtually where it was, under its own handle.
    EXPECT_TRUE(Player::Virtual(minor));
    EXPECT_TRUE(Player::Playing(minor));
    uint32_t after = 0;
    ASSERT_EQ(Player::Channel(minor)->GetPosition(&after, SME_TIMEUNIT_PCM), SME_OK);
    // Exact equality holds because nothing is pulled between the two readings.
    EXPECT_EQ(after, before);
    // It does not take the voice back on the next update.
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_FALSE(Player::Virtual(important));
    EXPECT_TRUE(Player::Virtual(minor));
    // Once the important one ends, the minor one has its voice again.
    ASSERT_EQ(Player::Channel(important)->Stop(), SME_OK);
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_FALSE(Player::Virtual(minor));
    EXPECT_TRUE(Player::Playing(minor));
}

TEST(SmeSystemPlay, AVirtualStreamRegainsAVoice) {
    Player p(4, 1);
    const uint32_t real = p.Play(p.Sound());
    const uint32_t stream = p.Play(p.Sound(128, SME_MODE_STREAM));
    ASSERT_TRUE(Player::Virtual(stream));
    ASSERT_TRUE(Player::Playing(stream));
    ASSERT_EQ(Player::Channel(real)->Stop(), SME_OK);
    ASSERT_EQ(p.render.system->Update(), SME_OK);
    EXPECT_FALSE(Player::Virtual(stream));
    EXPECT_TRUE(Player::Playing(stream));
    // Heard now: the stream's samples reach the output.
    float peak = 0;
    for (int i = 0; i < 4; ++i)
        for (float sample : p.render.Pull(1024))
            peak = std::max(peak, std::fabs(sample));
    // The samples are a constant 1000, about 0.03 of 16-bit full scale, so 0.01 leaves room for
    // gain and still rules out silence. The real channel was stopped, so the stream is the only
    // source left.
    EXPECT_GT(peak, 0.01f);
}

TEST(SmeSystemPlay, ReleasingAPlayedUnitStopsItsChannelFirst) {
    Player p(2);
    SmeDspUnit* unit = nullptr;
    const SmeDspPluginRecord source = SmeRenderSourceRecord(1);
    ASSERT_EQ(p.render.system->CreateDsp(&source, &unit), SME_OK);
    uint32_t handle = 0;
    ASSERT_EQ(p.render.system->PlayDsp(SME_CHANNEL_FREE, unit, false, &handle), SME_OK);
    // The pointer is kept because the handle can't reach the channel after the release, and the
    // Stop below needs it.
    SmeChannel* channel = Player::Channel(handle);
    ASSERT_NE(channel, nullptr);
    p.render.Pull(1024);
    // Proves that the mixer was really reading the unit before it is released.
    EXPECT_GT(SmeRenderPluginOf(unit)->reads.load(), 0);
    ASSERT_EQ(unit->Release(true), SME_OK);
    EXPECT_FALSE(Player::Playing(handle));
    // Nothing of the channel or the network reaches for the unit any more.
    EXPECT_EQ(channel->Stop(), SME_ERR_INVALID_HANDLE); // stopped already
    EXPECT_EQ(p.render.system->Update(), SME_OK);
    // Mixing once more after the release would show a connection to the unit left behind in the
    // network.
    p.render.Pull(1024);
    EXPECT_EQ(p.render.pullResult, SME_OK);
}

} // namespace sme_system_play_test
