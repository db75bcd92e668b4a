#include <gtest/gtest.h>

#include "SmeRenderChannels.h"
#include "SmeVoice.h"

namespace {

SmeVoicePool* MakePool(SmeSystem* system, std::vector<SmeRenderFakeVoice>& voices, bool emulated) {
    SmeVoicePool* pool = nullptr;
    EXPECT_EQ(SmeVoicePool::Create(&pool), SME_OK);
    EXPECT_EQ(pool->Init(system, nullptr, (int)voices.size()), SME_OK);
    for (size_t i = 0; i < voices.size(); ++i) {
        EXPECT_EQ(pool->SetVoice((int)i, &voices[i], nullptr), SME_OK);
        voices[i].emulated = emulated;
    }
    return pool;
}

} // namespace

SmeRenderChannels::SmeRenderChannels(int channels, int voiceCount, int emulatedCount, uint32_t initFlags,
                                     int speakerMode)
    : voices((size_t)voiceCount), emulatedVoices((size_t)emulatedCount) {
    system = render.system;
    EXPECT_EQ(system->SetSpeakerMode(speakerMode), SME_OK);
    EXPECT_EQ(render.Init(channels, initFlags), SME_OK);
    m_pool = MakePool(system, voices, false);
    m_emulatedPool = MakePool(system, emulatedVoices, true);
    m_emulated.pool2d = m_emulated.pool3d = m_emulatedPool;
    system->emulatedOutput = &m_emulated;
}

SmeRenderChannels::~SmeRenderChannels() {
    // The channels let go of the voices before the pools go.
    EXPECT_EQ(system->Close(), SME_OK);
    system->emulatedOutput = nullptr;
    m_pool->Release();
    m_emulatedPool->Release();
}

SmeChannel* SmeRenderChannels::Take(int voiceCount) {
    if (SmeListIsEmpty(&system->freeChannels)) {
        result = SME_ERR_NO_CHANNEL;
        return nullptr;
    }
    SmeChannel* channel = (SmeChannel*)system->freeChannels.next->data;
    SmeVoice* got[16] = {};
    int count = 0;
    bool emulated = false;
    if (m_pool->Allocate(got, -1, voiceCount, &count) != SME_OK) {
        voiceCount = 1;
        result = m_emulatedPool->Allocate(got, -1, 1, &count);
        if (result != SME_OK) return nullptr;
        emulated = true;
    }
    SmeListRemove(&channel->link);
    SmeListAddTail(&system->playingChannels, &channel->link);
    for (int i = 0; i < voiceCount; ++i)
        channel->voices[i] = got[i];
    channel->voiceCount = voiceCount;
    if (emulated) channel->flags |= SME_CHANNEL_EMULATED;
    return channel;
}

SmeChannel* SmeRenderChannels::Started(SmeChannel* channel) {
    if (result != SME_OK) {
        channel->Stop();
        return nullptr;
    }
    channel->RefreshHandle(true);
    return channel;
}

SmeChannel* SmeRenderChannels::Play(SmeSound* sound, bool paused, int voiceCount) {
    SmeChannel* channel = Take(voiceCount);
    if (!channel) return nullptr;
    result = channel->PlaySound(sound, paused, true, false);
    return Started(channel);
}

SmeChannel* SmeRenderChannels::PlayDsp(SmeDspUnit* dsp, bool paused) {
    SmeChannel* channel = Take(1);
    if (!channel) return nullptr;
    result = channel->PlayDsp(dsp, paused, true, false);
    return Started(channel);
}
