/*
 * Checks the volume arithmetic: a linear 0 to 1 volume becomes hundredths of a decibel, is stored
 * per type, and is combined with timed faders. The conversion and death tests call the functions
 * directly, while the fixture tests drive the system and then read s_snd. Fader results depend on
 * the order and length of the Frame calls, so each expectation belongs to the frame just before
 * it.
 */
#include <gtest/gtest.h>

#include "Engine/Sound/SndFixture.h"

using namespace ISnd;

TEST(SndVolume, ToHundredthsDb) {
    // The values follow 2000 * log10(volume), cut toward zero: 0.8 gives -193.8, hence -193. Below
    // 0.01 the result drops straight to -10000.
    const std::pair<float, int> kCases[] = {
        {0, -10000}, {0.0099f, -10000}, {0.01f, -4000}, {0.25f, -1204}, {0.8f, -193}, {1, 0},
    };
    for (auto [volume, hundredths] : kCases)
        EXPECT_EQ(SndVolumeToHundredthsDb(volume), hundredths) << volume;
}

TEST(SndDeathTest, VolumeChecks) {
    EXPECT_DEATH(SndVolumeToHundredthsDb(1.0001f), "volume <= 1.0f");
    EXPECT_DEATH(SndVolumeToHundredthsDb(-0.1f), "volume >= 0.0f");
    EXPECT_DEATH(SndSetVolume(5, 0.5f), "type < arrsize");
    EXPECT_DEATH(SndSetTypeScale(5, 0.5f, 100), "type < SND_NUM_TYPES");
    EXPECT_DEATH(SndSetTypeScale(0, 1.5f, 100), "scale >= 0.0f && scale <= 1.0f");
}

TEST_F(SndTest, TypeVolumes) {
    struct Case {
        unsigned type;
        float volume;
        int stored;
    };
    // 1.7 is stored as 0, full volume: the setter limits what the conversion itself would assert
    // on.
    const Case kCases[] = {
        {0, 0.005f, -10000}, {0, 1.0f, 0}, {0, 1.7f, 0}, {3, 0.5f, -602}, {4, 0.8f, -193},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.volume);
        SndSetVolume(c.type, c.volume);
        EXPECT_EQ(s_snd.volume[c.type], c.stored);
    }
    EXPECT_NEAR(SndGetVolume(3), 0.5f, 0.001f);
    SndResetSettings();
    EXPECT_EQ(s_snd.volume[0], -193);
    EXPECT_EQ(s_snd.volume[3], -193);
}

TEST_F(SndTest, TypeFaderSteps) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    Frame(1000);
    SndSetTypeScale(2, 0.25f, 2000);
    Frame(1000);
    EXPECT_EQ(s_snd.typeFaders[2].current, -408); // 0.625 halfway
    // Decibels add where scales multiply: the fader's -408 plus the type's default -193.
    EXPECT_EQ(SndGetTypeVolume(2), -408 - 193);
    EXPECT_TRUE(s_snd.typeFaders[2].active);
    Frame(1001);
    EXPECT_EQ(s_snd.typeFaders[2].current, -1204);
    EXPECT_FALSE(s_snd.typeFaders[2].active);
    // The master volume scales every type at the next step; the fader starts from where it stands.
    SndSetMasterVolume(0.5f);
    Frame(40);
    EXPECT_EQ(s_snd.typeFaders[0].current, -602);
    EXPECT_EQ(s_snd.typeFaders[2].current, -1806); // 0.25 of 0.5
    EXPECT_FALSE(s_snd.typeFaders[0].active);
    // A step closer together than the envelope period waits.
    SndSetTypeScale(0, 1, 0);
    Frame(10);
    EXPECT_TRUE(s_snd.typeFaders[0].active);
    Frame(30);
    EXPECT_EQ(s_snd.typeFaders[0].current, -602); // 1.0 scaled by 0.5
}
