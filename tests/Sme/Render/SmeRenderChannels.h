// Channels of a system played on fake voices the way the system's play does it: the first free channel moves to
// the playing list, takes voices from a pool of fake voices (one emulated voice when too few are free), binds the
// sound, starts and gets a fresh handle. The emulated voices also serve the channels that go virtual.
#pragma once
#include <cstdint>
#include <vector>

#include "SmeChannel.h"
#include "SmeOutput.h"
#include "SmeRenderFakeVoice.h"
#include "SmeRenderSystem.h"

class SmeRenderChannels {
public:
    SmeRenderChannels(int channels, int voices, int emulatedVoices, uint32_t initFlags = 0,
                      int speakerMode = SME_SPEAKERMODE_STEREO);
    ~SmeRenderChannels();
    SmeRenderChannels(const SmeRenderChannels&) = delete;
    SmeRenderChannels& operator=(const SmeRenderChannels&) = delete;

    // Null when no channel or voice could be had, or the play failed; `result` says which.
    SmeChannel* Play(SmeSound* sound, bool paused = false, int voiceCount = 1);
    SmeChannel* PlayDsp(SmeDspUnit* dsp, bool paused = false);

    std::vector<SmeRenderFakeVoice> voices;
    std::vector<SmeRenderFakeVoice> emulatedVoices;
    SmeRenderSystem render;
    SmeSystem* system = nullptr;
    SmeResult result = SME_OK;

private:
    // The first free channel on the playing list with its voices; null when none could be had.
    SmeChannel* Take(int voiceCount);
    SmeChannel* Started(SmeChannel* channel);

    SmeVoicePool* m_pool = nullptr;
    SmeVoicePool* m_emulatedPool = nullptr;
    SmeOutput m_emulated;
};
