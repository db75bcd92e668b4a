// The whisper notice on the recording sound device: file 152357 of the content archive plays for a sender's first
// whisper, not again within three minutes, and again after three silent minutes.
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Chat/ChatRoad.h"
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Net/Cli/GcTestClient.h"
#include "Support/WaitUntil.h"

namespace ChatSoundTest {

TEST(ChatSoundTest, TheWhisperNoticePlaysOncePerSender) {
    CGcArchive archive;
    Mp3EncodeSpec spec;
    spec.sampleRate = 16000;
    spec.mode = Mp3Mode::Mono;
    spec.kbps = 32;
    spec.seconds = 0.25;
    std::vector<uint8_t> mp3 = Mp3FixtureEncode(spec);
    // The notice is looked up by this file id, so a real, short MP3 is stored there and its handle
    // closed before any whisper arrives.
    HFile file = FileOpenArchive(archive.archive, CHAT_WHISPER_SOUND_FILE, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, mp3.data(), (unsigned)mp3.size());
    HandleClose(file);

    ISnd::ResetForTest();
    // With the sound thread in manual mode, loading advances only through the steps in the wait
    // below.
    SndThreadSetManualForTest(true);
    SndTestDevice device;
    // The recording device takes the mute device's place before that device is selected.
    SndSetDeviceObjectForTest(SND_DEVICE_MUTE, &device);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInit(1);
    {
        CChatRoad road;
        CtChatInit();
        CtChatLogSetReady();
        auto whisper = [&](const char16_t* name) {
            NetPlayerText w = {};
            StrCopy(w.name, name, NET_CHARACTER_NAME_CHARS);
            StrCopy(w.text, u"psst", NET_TEXT_CHARS);
            road.Post(NET_EVENT_PLAYER_TEXT, w);
            // The sound loads asynchronously, so counting before the pending list empties could
            // miss a play.
            EXPECT_TRUE(WaitUntil([] {
                SndThreadStepForTest();
                SndUpdate();
                return !ISnd::s_snd.cache.pending.Head();
            }));
            // The count covers the whole test, hence the expected 1, 1, 2 and not 1, 0, 1.
            return device.LinesNamed({"PlaySound"}).size();
        };
        EXPECT_EQ(whisper(u"Fox"), 1u);
        CChatRoad::Advance(CHAT_WHISPER_WINDOW_MS - 1);
        EXPECT_EQ(whisper(u"Fox"), 1u);
        // A full window after the second whisper, not the first, so the sender has been silent
        // long enough for a new sound.
        CChatRoad::Advance(CHAT_WHISPER_WINDOW_MS);
        EXPECT_EQ(whisper(u"Fox"), 2u);
        CtChatShutdown();
    }
    ISnd::ResetForTest();
    // The device is a local, so its pointer is withdrawn before it goes out of scope.
    SndSetDeviceObjectForTest(SND_DEVICE_MUTE, nullptr);
}

} // namespace ChatSoundTest
