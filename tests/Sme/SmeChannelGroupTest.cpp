#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "SmeChannel.h"
#include "SmeChannelGroup.h"
#include "SmeDspUnit.h"
#include "SmeOutput.h"
#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

namespace {

constexpr uint32_t RAW_LOOP =
    SME_MODE_LOOP_NORMAL | SME_MODE_2D | SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_OPEN_RAW;

// Groups A and B, B below A, on a system with a looping sound to play in them.
struct Tree {
    Tree() {
        EXPECT_EQ(render.Init(4), SME_OK);
        system = render.system;
        EXPECT_EQ(system->CreateChannelGroup("A", &a), SME_OK);
        EXPECT_EQ(system->CreateChannelGroup("B", &b), SME_OK);
        EXPECT_EQ(a->AddGroup(b), SME_OK);
        SmeSoundExInfo info = {};
        info.size = sizeof info;
        info.length = (uint32_t)data.size() * 2;
        info.channels = 1;
        info.defaultFrequency = 44100;
        info.format = SME_SOUND_FORMAT_PCM16;
        EXPECT_EQ(system->CreateSound(data.data(), RAW_LOOP, &info, &sound), SME_OK);
    }
    ~Tree() { sound->ReleaseSelf(true); }
    SmeChannel* PlayIn(SmeChannelGroup* group) {
        uint32_t handle = 0;
        EXPECT_EQ(system->PlaySound(SME_CHANNEL_FREE, sound, false, &handle), SME_OK);
        SmeChannel* channel = nullptr;
        EXPECT_EQ(SmeChannel::FromHandle(handle, &channel), SME_OK);
        EXPECT_EQ(channel->SetChannelGroupEx(group, true), SME_OK);
        return channel;
    }
    static bool VoicePaused(const SmeChannel* channel) { return (channel->voices[0]->flags & SME_VOICE_PAUSED) != 0; }

    SmeRenderSystem render;
    SmeSystem* system = nullptr;
    SmeChannelGroup* a = nullptr;
    SmeChannelGroup* b = nullptr;
    SmeSound* sound = nullptr;
    std::vector<int16_t> data = std::vector<int16_t>(4410, 1000);
};

} // namespace

TEST(SmeChannelGroup, VolumesCombineDownTheTree) {
    Tree t;
    ASSERT_EQ(t.a->SetVolume(0.5f), SME_OK);
    ASSERT_EQ(t.b->SetVolume(0.5f), SME_OK);
    EXPECT_EQ(t.b->effectiveVolume, 0.25f);
    ASSERT_EQ(t.a->SetPitch(2.0f), SME_OK);
    EXPECT_EQ(t.b->effectivePitch, 2.0f);
    // Released, A hands B and its channels to the master group: B keeps its own volume.
    SmeChannel* inA = t.PlayIn(t.a);
    ASSERT_EQ(t.a->Release(), SME_OK);
    SmeChannelGroup* master = nullptr;
    ASSERT_EQ(t.system->GetMasterChannelGroup(&master), SME_OK);
    EXPECT_EQ(t.b->parent, master);
    EXPECT_EQ(t.b->effectiveVolume, 0.5f);
    EXPECT_EQ(t.b->effectivePitch, 1.0f);
    EXPECT_EQ(inA->group, master);
    EXPECT_EQ(t.b->AddGroup(t.b), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(t.b->AddGroup(nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeChannelGroup, TheMasterGroupStays) {
    Tree t;
    SmeChannelGroup* master = nullptr;
    ASSERT_EQ(t.system->GetMasterChannelGroup(&master), SME_OK);
    ASSERT_NE(master, nullptr);
    EXPECT_STREQ(master->name, "SME master group");
    EXPECT_EQ(master->Release(), SME_ERR_INVALID_HANDLE);
    SmeChannelGroup* again = nullptr;
    ASSERT_EQ(t.system->GetMasterChannelGroup(&again), SME_OK);
    EXPECT_EQ(again, master);
    EXPECT_EQ(t.a->parent, master);

    SmeSystem closed;
    again = master;
    EXPECT_EQ(closed.GetMasterChannelGroup(&again), SME_ERR_UNINITIALIZED);
    EXPECT_EQ(again, nullptr);
}

TEST(SmeChannelGroup, TheGroupNamedMusicIsTheOutputsMusicGroup) {
    Tree t;
    SmeOutput* output = t.system->output;
    EXPECT_EQ(output->musicGroup, nullptr);
    SmeChannelGroup *other = nullptr, *music = nullptr;
    ASSERT_EQ(t.system->CreateChannelGroup("Music", &other), SME_OK);
    ASSERT_EQ(t.system->CreateChannelGroup("music2", &other), SME_OK);
    EXPECT_EQ(output->musicGroup, nullptr);
    ASSERT_EQ(t.system->CreateChannelGroup("music", &music), SME_OK);
    EXPECT_EQ(output->musicGroup, music);
    ASSERT_EQ(other->Release(), SME_OK);
    EXPECT_EQ(output->musicGroup, music);
    ASSERT_EQ(music->Release(), SME_OK);
    EXPECT_EQ(output->musicGroup, nullptr);
}

TEST(SmeChannelGroup, PausingAParentPausesItsChildrensChannels) {
    Tree t;
    SmeChannel* inB = t.PlayIn(t.b);
    SmeChannel* elsewhere = t.PlayIn(nullptr);
    ASSERT_FALSE(Tree::VoicePaused(inB));
    ASSERT_EQ(t.a->SetPaused(true), SME_OK);
    EXPECT_TRUE(Tree::VoicePaused(inB));
    EXPECT_FALSE(Tree::VoicePaused(elsewhere));
    // The child's own flag and the channel's own stay as they were.
    EXPECT_FALSE(t.b->paused);
    bool own = true;
    EXPECT_EQ(inB->GetPaused(&own), SME_OK);
    EXPECT_FALSE(own);
    ASSERT_EQ(t.a->SetPaused(false), SME_OK);
    EXPECT_FALSE(Tree::VoicePaused(inB));
    // A muted parent mutes the same way.
    ASSERT_EQ(t.a->SetMute(true), SME_OK);
    EXPECT_FALSE(t.b->mute);
    EXPECT_NE(inB->flags & SME_CHANNEL_SILENCED, 0u);
    EXPECT_EQ(elsewhere->flags & SME_CHANNEL_SILENCED, 0u);
}

TEST(SmeChannelGroup, ChannelsAreHeardThroughTheirGroupsUnits) {
    Tree t;
    SmeChannelGroup* master = t.system->masterChannelGroup;
    ASSERT_NE(t.a->dspHead, nullptr);
    EXPECT_STREQ(t.a->dspHead->record.name, "ChannelGroup:A");
    SmeChannelGroup* longName = nullptr;
    ASSERT_EQ(t.system->CreateChannelGroup("a name of more than eighteen characters", &longName), SME_OK);
    EXPECT_STREQ(longName->dspHead->record.name, "ChannelGroup:a name of more tha");
    // The tree of units follows the tree of groups: B feeds A, A feeds the master, the master the target.
    SmeDspUnit* feed = nullptr;
    ASSERT_EQ(t.b->dspHead->GetOutput(0, &feed, nullptr, true), SME_OK);
    EXPECT_EQ(feed, t.a->dspHead);
    ASSERT_EQ(t.a->dspHead->GetOutput(0, &feed, nullptr, true), SME_OK);
    EXPECT_EQ(feed, master->dspHead);
    ASSERT_EQ(master->dspHead->GetOutput(0, &feed, nullptr, true), SME_OK);
    EXPECT_EQ(feed, (SmeDspUnit*)t.system->channelGroupTarget);

    // A channel in B is silent while A's unit takes no part in the mix; one in the master group is not.
    auto peak = [&] {
        float most = 0;
        for (float sample : t.render.Pull(256))
            most = std::max(most, std::fabs(sample));
        return most;
    };
    SmeChannel* inB = t.PlayIn(t.b);
    EXPECT_GT(peak(), 0.01f);
    t.a->dspHead->RemoveFlags(DSP_UNIT_ACTIVE);
    EXPECT_EQ(peak(), 0.0f);
    SmeChannel* inMaster = t.PlayIn(nullptr);
    EXPECT_GT(peak(), 0.01f);
    ASSERT_EQ(inMaster->Stop(), SME_OK);
    // Released, A hands B to the master group, and B is heard again without A's unit.
    ASSERT_EQ(t.a->Release(), SME_OK);
    ASSERT_EQ(t.b->dspHead->GetOutput(0, &feed, nullptr, true), SME_OK);
    EXPECT_EQ(feed, master->dspHead);
    EXPECT_GT(peak(), 0.01f);
    // A channel moved to the master group leaves B's unit.
    ASSERT_EQ(inB->SetChannelGroupEx(master, true), SME_OK);
    int inputs = -1;
    ASSERT_EQ(t.b->dspHead->GetInputCount(&inputs, true), SME_OK);
    EXPECT_EQ(inputs, 0);
}
