/*
 * Tests sound groups: counting the channels their sounds play, and what happens to a play once the
 * limit of audible channels is reached, which may be refused, started muted or given a channel
 * taken from the group. The fixture owns a system, one group and the sounds made for it, and
 * drives time through its own clock, so fades can be checked to the millisecond. Tests set the
 * group's limit, behaviour and fade speed first, then play sounds, and step time with Update.
 * Sounds taken out of a group fall to the system's master group, which has a limit of its own.
 */
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeRenderClock.h"
#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeSoundGroup.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace sme_sound_group_test {

namespace {

constexpr uint32_t RAW_LOOP =
    SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;

// Looping sounds in one group on a system of 8 channels, updated on a clock of the test's.
struct Groups {
    Groups() {
        EXPECT_EQ(render.Init(8), SME_OK);
        EXPECT_EQ(render.system->CreateSoundGroup("effects", &group), SME_OK);
        EXPECT_EQ(render.system->Update(), SME_OK);
    }
    // The body runs before the members are destroyed, so sounds and group are released while the
    // system still exists. A test that releases the group itself must set the pointer to null, or
    // it would be released twice.
    ~Groups() {
        for (SmeSound* sound : sounds)
            sound->ReleaseSelf(true);
        if (group) group->Release();
    }
    // In the test's group, or made without one.
    SmeSound* Sound(bool inGroup = true) {
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        // The length is in bytes, two for each 16-bit sample: 4410 samples give 8820.
        info.length = (uint32_t)data.size() * 2;
        info.channels = 1;
        info.defaultFrequency = 44100;
        info.format = SME_SOUND_FORMAT_PCM16;
        SmeSound* sound = nullptr;
        EXPECT_EQ(render.system->CreateSound(data.data(), RAW_LOOP, &info, &sound), SME_OK);
        if (inGroup) {
            EXPECT_EQ(sound->SetSoundGroup(group), SME_OK);
        }
        sounds.push_back(sound);
        return sound;
    }
    // Returns the result of the play, not that of the handle lookup, so callers can test for a
    // refused play. The channel is optional.
    SmeResult Play(SmeSound* sound, SmeChannel** channel = nullptr) {
        uint32_t handle = 0;
        SmeResult result = render.system->PlaySound(SME_CHANNEL_FREE, sound, false, &handle);
        if (channel) SmeChannel::FromHandle(handle, channel);
        return result;
    }
    void Update(uint32_t ms) {
        // The clock has to move before the update, as the update is what turns the elapsed time
        // into fade steps.
        clock.Advance(ms);
        EXPECT_EQ(render.system->Update(), SME_OK);
    }
    int Playing() const {
        int count = -1;
        EXPECT_EQ(group->GetNumPlaying(&count), SME_OK);
        return count;
    }
    bool Idle() const {
        // The list is a ring whose head is the system's own node, so the walk ends on coming back
        // to it; an empty ring ends at once.
        for (SmeListNode* node = render.system->idleSoundGroups.next; node != &render.system->idleSoundGroups;
             node = node->next)
            if (node == &group->link) return true;
        return false;
    }

    SmeRenderClock clock;
    SmeRenderSystem render;
    SmeSoundGroup* group = nullptr;
    // 4410 samples last 100 ms at 44100 Hz, less than some steps of the clock; the loop mode keeps
    // the sounds from running out.
    std::vector<int16_t> data = std::vector<int16_t>(4410, 1000);
    std::vector<SmeSound*> sounds;
};

} // namespace

TEST(SmeSoundGroup, CountsTheChannelsOfItsSounds) {
    Groups g;
    SmeSound* busy = g.Sound();
    g.Sound();
    // One sound played three times counts as three, while the second sound, never played, adds
    // nothing.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(g.Play(busy), SME_OK);
    EXPECT_EQ(g.Playing(), 3);
    EXPECT_EQ(g.group->GetNumPlaying(nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(g.group->SetMaxAudibleBehavior(3), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(g.group->SetMaxAudible(-2), SME_ERR_INVALID_PARAM);
    EXPECT_STREQ(g.group->name, "effects");
}

TEST(SmeSoundGroup, AtItsLimitAPlayFailsOrStartsMuted) {
    Groups g;
    ASSERT_EQ(g.group->SetMaxAudible(2), SME_OK);
    SmeChannel* first = nullptr;
    ASSERT_EQ(g.Play(g.Sound(), &first), SME_OK);
    ASSERT_EQ(g.Play(g.Sound()), SME_OK);
    EXPECT_EQ(g.Play(g.Sound()), SME_ERR_SOUNDGROUP_LIMIT);
    EXPECT_EQ(g.Playing(), 2);

    // Muting: the third plays silent while two others play, and fades in at the group's speed once one stops.
    ASSERT_EQ(g.group->SetMaxAudibleBehavior(SME_SOUNDGROUP_MUTE), SME_OK);
    // A speed of 1 makes a full fade last a second. While three play, 250 ms leave the third at 0;
    // after the stop the steps of 250, 500 and 500 ms take it to 0.25, 0.75 and then 1, where it
    // is held instead of reaching 1.25.
    ASSERT_EQ(g.group->SetMuteFadeSpeed(1.0f), SME_OK);
    SmeChannel* third = nullptr;
    ASSERT_EQ(g.Play(g.sounds.back(), &third), SME_OK);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(g.Playing(), 3);
    EXPECT_EQ(third->fadeLevel, 0.0f);
    g.Update(250);
    EXPECT_EQ(third->fadeLevel, 0.0f);
    EXPECT_EQ(first->fadeLevel, 1.0f);
    ASSERT_EQ(first->Stop(), SME_OK);
    g.Update(250);
    EXPECT_FLOAT_EQ(third->fadeLevel, 0.25f);
    g.Update(500);
    EXPECT_FLOAT_EQ(third->fadeLevel, 0.75f);
    g.Update(500);
    EXPECT_EQ(third->fadeLevel, 1.0f);
}

TEST(SmeSoundGroup, StealingTakesTheGroupsLastChannel) {
    Groups g;
    ASSERT_EQ(g.group->SetMaxAudible(2), SME_OK);
    ASSERT_EQ(g.group->SetMaxAudibleBehavior(SME_SOUNDGROUP_STEAL), SME_OK);
    // Started first but moved out of the group, this sound would be a candidate if stealing looked
    // beyond the group. It must still play after the steal.
    SmeSound* outsider = g.Sound();
    ASSERT_EQ(outsider->SetSoundGroup(nullptr), SME_OK);
    SmeChannel* other = nullptr;
    ASSERT_EQ(g.Play(outsider, &other), SME_OK);
    ASSERT_EQ(g.Play(g.Sound()), SME_OK);
    ASSERT_EQ(g.Play(g.Sound()), SME_OK);
    SmeChannel* third = nullptr;
    ASSERT_EQ(g.Play(g.Sound(), &third), SME_OK);
    EXPECT_EQ(g.Playing(), 2);
    bool playing = false;
    EXPECT_EQ(other->IsPlaying(&playing), SME_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(third->PlayedSound(), g.sounds.back());
}

TEST(SmeSoundGroup, SoundsWithoutAGroupAreInTheMasterGroup) {
    Groups g;
    SmeSoundGroup* master = g.render.system->masterSoundGroup;
    ASSERT_NE(master, nullptr);
    EXPECT_STREQ(master->name, "SME master group");
    EXPECT_STREQ(g.render.system->masterChannelGroup->name, "SME master group");
    SmeSound* loose = g.Sound(false);
    SmeSoundGroup* in = nullptr;
    ASSERT_EQ(loose->GetSoundGroup(&in), SME_OK);
    EXPECT_EQ(in, master);
    SmeSound* grouped = g.Sound();
    ASSERT_EQ(grouped->SetSoundGroup(nullptr), SME_OK);
    ASSERT_EQ(grouped->GetSoundGroup(&in), SME_OK);
    EXPECT_EQ(in, master);

    // Its limit holds for them; a group that goes leaves its sounds to it.
    ASSERT_EQ(master->SetMaxAudible(1), SME_OK);
    ASSERT_EQ(g.Play(loose), SME_OK);
    EXPECT_EQ(g.Play(grouped), SME_ERR_SOUNDGROUP_LIMIT);
    // Put in the group and never played before the group goes, so its later refusal can only come
    // from the master group's limit of 1, which the first sound already fills.
    SmeSound* orphan = g.Sound();
    ASSERT_EQ(g.group->Release(), SME_OK);
    g.group = nullptr;
    ASSERT_EQ(orphan->GetSoundGroup(&in), SME_OK);
    EXPECT_EQ(in, master);
    EXPECT_EQ(g.Play(orphan), SME_ERR_SOUNDGROUP_LIMIT);
}

TEST(SmeSoundGroup, RaisingAMuteGroupsLimitFadesItsMutedChannelsBackIn) {
    struct Case {
        int limit;
        float second; // the muted channel's level a fade time later
    };
    // At 0.5 s a fade, 250 ms bring the muted channel halfway and 500 ms all the way. A limit of 1
    // changes nothing and it stays at 0; -1 means no limit, and 5 leaves room for both.
    const Case cases[] = {{1, 0.0f}, {-1, 1.0f}, {5, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Groups g;
        ASSERT_EQ(g.group->SetMaxAudible(1), SME_OK);
        ASSERT_EQ(g.group->SetMaxAudibleBehavior(SME_SOUNDGROUP_MUTE), SME_OK);
        ASSERT_EQ(g.group->SetMuteFadeSpeed(0.5f), SME_OK);
        g.Update(10);
        EXPECT_TRUE(g.Idle()); // nothing of it plays
        SmeChannel* first = nullptr;
        SmeChannel* second = nullptr;
        ASSERT_EQ(g.Play(g.Sound(), &first), SME_OK);
        ASSERT_EQ(g.Play(g.Sound(), &second), SME_OK);
        EXPECT_FALSE(g.Idle());
        g.Update(100);
        EXPECT_EQ(first->fadeLevel, 1.0f);
        EXPECT_EQ(second->fadeLevel, 0.0f);
        ASSERT_EQ(g.group->SetMaxAudible(c.limit), SME_OK);
        g.Update(250);
        EXPECT_FLOAT_EQ(second->fadeLevel, c.second / 2);
        g.Update(250);
        EXPECT_EQ(first->fadeLevel, 1.0f);
        EXPECT_EQ(second->fadeLevel, c.second);
        // The group is idle only while nothing of it plays; a muted channel still counts as
        // playing.
        EXPECT_FALSE(g.Idle());
    }
}

} // namespace sme_sound_group_test
