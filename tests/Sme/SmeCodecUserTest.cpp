/*
 * Checks a sound whose format and bytes come from its creator: CreateSound gets no name, just an
 * SmeSoundExInfo with the format, channel count, length and a read callback. The callback fills
 * what it is given with 7, so a 7 at the end of a buffer that started as zeros shows that ReadData
 * went through it.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeRenderSystem.h"
#include "SmeSound.h"
#include "SmeVoice.h"

namespace {

SmeResult FillWithSeven(SmeSound*, void* data, uint32_t bytes) {
    std::memset(data, 7, bytes);
    return SME_OK;
}

} // namespace

TEST(SmeCodecUser, UserSoundsTakeTheirFormatAndDataFromTheCaller) {
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(), SME_OK);
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.format = 2;
    info.channels = 2;
    info.defaultFrequency = 22050;
    info.length = 4000;
    info.readCallback = FillWithSeven;
    const uint32_t mode = SME_MODE_OPEN_USER | SME_MODE_SOFTWARE | SME_MODE_2D | SME_MODE_LOOP_OFF;
    SmeSound* sound = nullptr;
    ASSERT_EQ(render.system->CreateSound(nullptr, mode, &info, &sound), SME_OK);
    uint32_t samples = 0;
    EXPECT_EQ(sound->GetLength(&samples, SME_TIMEUNIT_PCM), SME_OK);
    // The length is given in bytes: 4000 bytes at 2 channels of 2 bytes each are 4000 / 4 = 1000
    // samples.
    EXPECT_EQ(samples, 1000u);
    int codecType = 0, format = 0, channels = 0, bits = 0;
    EXPECT_EQ(sound->GetFormat(&codecType, &format, &channels, &bits), SME_OK);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(channels, 2);
    std::vector<unsigned char> data(400, 0);
    uint32_t read = 0;
    EXPECT_EQ(sound->ReadData(data.data(), 400, &read), SME_OK);
    EXPECT_EQ(read, 400u);
    EXPECT_EQ(data[399], 7);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);

    // Formats beyond PCM and float are refused.
    info.format = 6;
    EXPECT_EQ(render.system->CreateSound(nullptr, mode, &info, &sound), SME_ERR_UNSUPPORTED);
}
