// Voices on the recording sound device: one at a time per character, the mouth held by the sound while it plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AgentView/AvCharWorld.h"
#include "Base/Rtl/File.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Support/WaitUntil.h"

using namespace IAgentView;
using namespace AvCharWorld;

namespace AvCharVoiceTest {

constexpr uint32_t kVoiceFile = 0x2AF00;
constexpr uint32_t kLipSync = 0x10000;

// The sound system on the recording device, its thread stepped by hand; started before the views, ended after.
struct SoundOn {
    explicit SoundOn(SndTestDevice* device) {
        ISnd::ResetForTest();
        SndThreadSetManualForTest(true);
        SndSetDeviceObjectForTest(SND_DEVICE_MUTE, device);
        SndSetDevice(SND_DEVICE_MUTE);
        SndInit(1);
    }
    ~SoundOn() {
        ISnd::ResetForTest();
        SndSetDeviceObjectForTest(SND_DEVICE_MUTE, nullptr);
        SndThreadSetManualForTest(false);
    }
};

TEST(AvCharVoice, OneVoiceAtATimeAndTheMouthFollowsIt) {
    SndTestDevice device;
    SoundOn sound(&device);
    CharWorld world;
    Mp3EncodeSpec spec;
    spec.sampleRate = 16000;
    spec.mode = Mp3Mode::Mono;
    spec.kbps = 32;
    spec.seconds = 0.25;
    const std::vector<uint8_t> mp3 = Mp3FixtureEncode(spec);
    HFile file = FileOpenArchive(world.writer.Archive(), kVoiceFile, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, mp3.data(), (unsigned)mp3.size());
    HandleClose(file);
    CCharView* view = world.Create(12, kMonsterClass, 0);
    ASSERT_TRUE(view);
    auto settle = [] {
        return WaitUntil([] {
            SndThreadStepForTest();
            SndUpdate();
            return !ISnd::s_snd.cache.pending.Head();
        });
    };

    AvCharPlayVoice(12, kVoiceFile, kLipSync);
    ASSERT_TRUE(view->m_voiceSound);
    EXPECT_TRUE(view->m_lipSyncSound);
    const HSound first = view->m_voiceSound;
    EXPECT_TRUE(settle());
    AvCharPlayVoice(12, kVoiceFile, kLipSync); // the first still speaks
    EXPECT_EQ(view->m_voiceSound, first);
    EXPECT_TRUE(settle());
    EXPECT_EQ(device.LinesNamed({"PlaySound"}).size(), 1u);

    // Once the voice has ended the view lets go of it and of the mouth, and the next voice plays.
    const std::vector<std::string> played = device.LinesNamed({"PlaySound"});
    ASSERT_EQ(played.size(), 1u);
    unsigned buffer = 0;
    ASSERT_EQ(sscanf(played[0].c_str(), "PlaySound #%u", &buffer), 1);
    device.SetCursor(device.Find(buffer), 0, false); // played out
    EXPECT_TRUE(WaitUntil([first] {
        SndThreadStepForTest();
        SndUpdate();
        return !SndIsActive(first);
    }));
    AvUpdate(0.01f);
    EXPECT_FALSE(view->m_voiceSound);
    EXPECT_FALSE(view->m_lipSyncSound);
    AvCharPlayVoice(12, kVoiceFile, 0);
    EXPECT_TRUE(view->m_voiceSound);
    EXPECT_FALSE(view->m_lipSyncSound);
    EXPECT_TRUE(settle());
    EXPECT_EQ(device.LinesNamed({"PlaySound"}).size(), 2u);
    AvRemoveCharView(12);
    ISnd::ResetForTest(); // the sound cache lets go of the archive before the world closes it
}

} // namespace AvCharVoiceTest
