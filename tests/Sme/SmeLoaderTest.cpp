/*
 * Opens sounds from memory in nonblocking mode and checks what the loader reports and leaves
 * behind. CreateSound hands out the sound at once, and the outcome arrives later through the
 * Opened callback, which appends it to the shared list s_opened. Each test clears that list,
 * starts its opens, waits for the expected number of entries and then examines the sounds. The
 * sounds are released before the render system goes out of scope.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>
#include <vector>

#include "SmePluginRegistry.h"
#include "SmeRenderSystem.h"
#include "SmeRenderTones.h"
#include "SmeRenderWav.h"
#include "SmeSoftwareSample.h"
#include "SmeSound.h"
#include "SmeSystem.h"
#include "SmeVoice.h"
#include "Support/WaitUntil.h"

namespace {

// Guards s_opened while completions may still arrive. The tests read the list directly once the
// awaited count is reached, when no further open is pending.
std::mutex s_lock;
std::vector<std::pair<SmeSound*, SmeResult>> s_opened;

SmeResult Opened(SmeSound* sound, SmeResult result) {
    std::lock_guard<std::mutex> held(s_lock);
    s_opened.emplace_back(sound, result);
    return SME_OK;
}

size_t OpenedCount() {
    std::lock_guard<std::mutex> held(s_lock);
    return s_opened.size();
}

// The open state once the loader has let the sound go: it calls the completion operation while it still holds the
// sound, which meanwhile reads as buffering.
int SettledOpenState(SmeSound* sound) {
    int state = -1;
    EXPECT_TRUE(WaitUntil([&] {
        // A failed open makes this call return the open's error, so the helper suits opens that
        // are expected to succeed.
        EXPECT_EQ(sound->GetOpenState(&state, nullptr, nullptr), SME_OK);
        return state != SME_OPEN_BUFFERING;
    }));
    return state;
}

constexpr uint32_t NONBLOCKING_MEMORY = SME_MODE_SOFTWARE | SME_MODE_OPEN_MEMORY | SME_MODE_NONBLOCKING;

// Passes on the byte count but not the data, which goes to CreateSound as a bare pointer. The
// caller keeps the vector alive while the sound is in use.
SmeSoundExInfo Info(const std::vector<unsigned char>& bytes, void* userData) {
    SmeSoundExInfo info = {};
    info.size = sizeof info;
    info.length = (uint32_t)bytes.size();
    info.openedCallback = Opened;
    info.userData = userData;
    return info;
}

} // namespace

TEST(SmeLoader, OpensCompleteInTheOrderAsked) {
    s_opened.clear();
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(4), SME_OK);
    // The long file is asked for first, so a loader that finished opens by size rather than by
    // order would report the short one first.
    const std::vector<unsigned char> longer = SmeRenderWavFile(
        {SmeRenderWavFormatChunk(1, 2, 44100, 16), SmeRenderWavChunk("data", std::vector<unsigned char>(400000, 7))});
    const std::vector<unsigned char> shorter = SmeRenderWavFile(
        {SmeRenderWavFormatChunk(1, 1, 22050, 8), SmeRenderWavChunk("data", std::vector<unsigned char>(100, 0x90))});
    int first = 1, second = 2;
    SmeSoundExInfo longInfo = Info(longer, &first);
    SmeSoundExInfo shortInfo = Info(shorter, &second);
    SmeSound* a = nullptr;
    SmeSound* b = nullptr;
    ASSERT_EQ(render.system->CreateSound(longer.data(), NONBLOCKING_MEMORY, &longInfo, &a), SME_OK);
    ASSERT_EQ(render.system->CreateSound(shorter.data(), NONBLOCKING_MEMORY | SME_MODE_STREAM, &shortInfo, &b), SME_OK);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WaitUntil([] { return OpenedCount() == 2; }));
    // Comparing the whole list checks the order, both results and that each sound was reported
    // once.
    EXPECT_EQ(s_opened, (std::vector<std::pair<SmeSound*, SmeResult>>{{a, SME_OK}, {b, SME_OK}}));
    EXPECT_EQ(SettledOpenState(a), SME_OPEN_READY);
    EXPECT_EQ(a->userData, &first);
    EXPECT_EQ(a->channels, 2);
    // 400000 bytes at 2 channels of 2 bytes make 100000 frames. The stream below has one byte per
    // frame, so its 100 bytes are 100 frames.
    EXPECT_EQ(a->length, 100000u);
    const SmeSoftwareSample* sample = dynamic_cast<const SmeSoftwareSample*>(a);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->data[0], 7);
    EXPECT_TRUE(b->IsStream());
    EXPECT_EQ(b->length, 100u);
    EXPECT_EQ(b->ReleaseSelf(true), SME_OK);
    EXPECT_EQ(a->ReleaseSelf(true), SME_OK);
}

TEST(SmeLoader, AFailedOpenLeavesTheErrorState) {
    s_opened.clear();
    SmeRenderSystem render;
    ASSERT_EQ(render.Init(4), SME_OK);
    const std::vector<unsigned char> noise(64, 0x55);
    SmeSoundExInfo info = Info(noise, nullptr);
    SmeSound* sound = nullptr;
    // The call itself succeeds even though the data is no known format. The error reaches the
    // caller through the callback and the open state.
    ASSERT_EQ(render.system->CreateSound(noise.data(), NONBLOCKING_MEMORY, &info, &sound), SME_OK);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(WaitUntil([] { return OpenedCount() == 1; }));
    EXPECT_EQ(s_opened[0], std::make_pair(sound, (SmeResult)SME_ERR_UNSUPPORTED));
    int state = -1;
    EXPECT_EQ(sound->GetOpenState(&state, nullptr, nullptr), SME_ERR_UNSUPPORTED);
    EXPECT_EQ(state, SME_OPEN_ERROR);
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}

TEST(SmeLoader, ASoundWithSubSoundsOpensWithoutBlocking) {
    s_opened.clear();
    SmeRenderSystem render;
    SmePluginRegistry* registry = nullptr;
    ASSERT_EQ(render.system->GetPluginRegistry(&registry), SME_OK);
    const SmeCodecDesc tones = SmeRenderToneCodec();
    // The codec is registered before Init and before the open, so the loader can find it when it
    // meets the four bytes below.
    ASSERT_EQ(registry->RegisterCodec(&tones, nullptr, nullptr), SME_OK);
    ASSERT_EQ(render.Init(4), SME_OK);
    const std::vector<unsigned char> file = {'T', 'O', 'N', 'E'};
    SmeSoundExInfo info = Info(file, nullptr);
    SmeSound* sound = nullptr;
    ASSERT_EQ(render.system->CreateSound(file.data(), NONBLOCKING_MEMORY, &info, &sound), SME_OK);
    ASSERT_TRUE(WaitUntil([] { return OpenedCount() == 1; }));
    EXPECT_EQ(s_opened[0], std::make_pair(sound, (SmeResult)SME_OK));
    EXPECT_EQ(SettledOpenState(sound), SME_OPEN_READY);
    // The sound handed out is the parent; its sub-sounds hold the data.
    ASSERT_EQ(sound->subsoundCount, 3);
    EXPECT_EQ(sound->length, 0u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const SmeSoftwareSample* part = dynamic_cast<const SmeSoftwareSample*>(sound->subsounds[k]);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->parent, sound);
        const std::vector<int16_t> expected = SmeRenderTone(k);
        ASSERT_EQ(part->length, expected.size());
        // Lengths count samples and memcmp counts bytes, hence the factor 2 for 16-bit data.
        EXPECT_EQ(std::memcmp(part->data, expected.data(), expected.size() * 2), 0);
    }
    // The parent is the one sound the test releases; it makes no release calls for the sub-sounds.
    EXPECT_EQ(sound->ReleaseSelf(true), SME_OK);
}
