/*
 * Plays sounds, DSP units and streams on voices that the fixture owns. Construction applies the
 * settings, initialises the system, then builds one pool of ordinary voices and one of emulated
 * voices. A play takes a free channel and its voices, starts the channel, and ends in a shared
 * step that either renews the handle or stops the channel. The `result` member carries the error
 * of the step that failed.
 */
#include <gtest/gtest.h>
#include <new>

#include "SmeChannelGroup.h"
#include "SmeMemory.h"
#include "SmePluginRegistry.h"
#include "SmeRenderChannels.h"
#include "SmeVoice.h"

namespace {

// The pool receives the addresses of the vector's elements, so the vector must not be resized
// while the pool is in use.
template <class Voice> SmeVoicePool* MakePool(SmeSystem* system, std::vector<Voice>& voices, void* extra) {
    SmeVoicePool* pool = nullptr;
    EXPECT_EQ(SmeVoicePool::Create(&pool), SME_OK);
    EXPECT_EQ(pool->Init(system, nullptr, (int)voices.size()), SME_OK);
    for (size_t i = 0; i < voices.size(); ++i)
        EXPECT_EQ(pool->SetVoice((int)i, &voices[i], extra), SME_OK);
    return pool;
}

SmeRenderChannelsSetup Setup(int channels, int voices, int emulatedVoices, uint32_t initFlags, int speakerMode) {
    SmeRenderChannelsSetup setup;
    setup.channels = channels;
    setup.voices = voices;
    setup.emulatedVoices = emulatedVoices;
    setup.initFlags = initFlags;
    setup.speakerMode = speakerMode;
    return setup;
}

} // namespace

SmeRenderChannels::SmeRenderChannels(int channels, int voiceCount, int emulatedCount, uint32_t initFlags,
                                     int speakerMode)
    : SmeRenderChannels(Setup(channels, voiceCount, emulatedCount, initFlags, speakerMode)) {}

SmeRenderChannels::SmeRenderChannels(const SmeRenderChannelsSetup& setup)
    : voices((size_t)setup.voices), emulatedVoices((size_t)setup.emulatedVoices),
      softwareVoices((size_t)setup.softwareVoices) {
    system = render.system;
    // The settings from here to the plugin records are applied before the init call further down,
    // which starts the system with them in place.
    EXPECT_EQ(system->SetSpeakerMode(setup.speakerMode), SME_OK);
    if (setup.blockLength) {
        EXPECT_EQ(system->SetDspBufferSize(setup.blockLength, 4), SME_OK);
    }
    // Compares with 0 instead of testing for non-zero, because 0 is itself a kind that can be
    // chosen.
    if (setup.resampler >= 0) system->resampler = setup.resampler;
    render.output.initFormat = setup.outputFormat;
    SmePluginRegistry* registry = nullptr;
    EXPECT_EQ(system->GetPluginRegistry(&registry), SME_OK);
    for (const SmeDspPluginRecord& plugin : setup.plugins)
        EXPECT_EQ(registry->RegisterDsp(&plugin, nullptr, nullptr), SME_OK);
    EXPECT_EQ(render.Init(setup.channels, setup.initFlags), SME_OK);
    // Software voices win when there are any, and get the master group's head unit as the one they
    // mix into; fake voices get null.
    if (softwareVoices.empty())
        m_pool = MakePool(system, voices, nullptr);
    else
        m_pool = MakePool(system, softwareVoices, system->masterChannelGroup->dspHead);
    for (SmeRenderFakeVoice& voice : emulatedVoices)
        voice.emulated = true;
    m_emulatedPool = MakePool(system, emulatedVoices, nullptr);
    // In place of the system's own emulated output: one on the engine heap, which the system's close frees,
    // that hands out the fake voices.
    if (system->emulatedOutput) system->emulatedOutput->Release();
    SmeOutput* emulated = new (SME_MEM_CALLOC(sizeof(SmeOutput))) SmeOutput;
    emulated->system = system;
    // 2D and 3D requests draw on the same emulated voices, so they share one limit.
    emulated->pool2d = emulated->pool3d = m_emulatedPool;
    system->emulatedOutput = emulated;
}

SmeRenderChannels::~SmeRenderChannels() {
    // The channels let go of the voices before the pools go.
    EXPECT_EQ(system->Close(), SME_OK);
    m_pool->Release();
    m_emulatedPool->Release();
}

// On success the channel is already on the playing list. On failure no list has changed, because
// the channel is unlinked after the voices are obtained.
SmeChannel* SmeRenderChannels::Take(int voiceCount) {
    if (SmeListIsEmpty(&system->freeChannels)) {
        result = SME_ERR_NO_CHANNEL;
        return nullptr;
    }
    SmeChannel* channel = (SmeChannel*)system->freeChannels.next->data;
    // Sixteen slots, so a caller must not ask for more voices than that.
    SmeVoice* got[16] = {};
    int count = 0;
    bool emulated = false;
    // With one voice free and two wanted, this falls back to a single emulated voice, and the
    // count drops to 1 so that the loop below copies just that one. The first failure is not
    // stored; `result` takes the outcome of the emulated attempt.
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

// Expects `result` to hold the outcome of the play call just made. What Stop returns is dropped,
// so `result` keeps the original cause.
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

// Does not go through Take, because the pool's voices go to the stream's own voice and the channel
// sees just that one. There is no emulated fallback: too few free voices means failure.
SmeChannel* SmeRenderChannels::PlayStream(SmeStream* stream, bool paused) {
    if (SmeListIsEmpty(&system->freeChannels)) {
        result = SME_ERR_NO_CHANNEL;
        return nullptr;
    }
    // A ring with 6 sub-samples asks for 6 voices; no ring, or a count of 0, asks for 1. The
    // result must fit the 16 slots below.
    const int subVoices = stream->ring && stream->ring->subSampleCount ? stream->ring->subSampleCount : 1;
    SmeVoice* got[16] = {};
    int count = 0;
    // Comes before the channel changes lists, so a failure leaves it free.
    result = m_pool->Allocate(got, -1, subVoices, &count);
    if (result != SME_OK) return nullptr;
    SmeChannel* channel = (SmeChannel*)system->freeChannels.next->data;
    SmeListRemove(&channel->link);
    SmeListAddTail(&system->playingChannels, &channel->link);
    // The sub-voices must be in place before PlaySound, which starts the channel on this stream
    // voice.
    stream->voice->SetSubVoices(got, count);
    channel->voices[0] = stream->voice;
    // Stays 1 however many sub-voices the stream voice holds.
    channel->voiceCount = 1;
    result = channel->PlaySound(stream, paused, true, false);
    return Started(channel);
}
