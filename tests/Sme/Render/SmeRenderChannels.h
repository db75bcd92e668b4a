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
#include "SmeSoftwareVoice.h"
#include "SmeStream.h"

// What a system is set up with; software voices take the place of the fake ones when there are any.
struct SmeRenderChannelsSetup {
    int channels = 1;
    int voices = 0;
    int emulatedVoices = 0;
    uint32_t initFlags = 0;
    int speakerMode = SME_SPEAKERMODE_STEREO;
    int softwareVoices = 0;                  // mixing into the master channel group's unit
    uint32_t blockLength = 0;                // 0: the system's default
    int resampler = -1;                      // kind of interpolation; -1: the system's default
    int outputFormat = 5;                    // of the blocks the output asks the root for
    std::vector<SmeDspPluginRecord> plugins; // registered before init (a low-pass, a reverb)
};

class SmeRenderChannels {
public:
    SmeRenderChannels(int channels, int voices, int emulatedVoices, uint32_t initFlags = 0,
                      int speakerMode = SME_SPEAKERMODE_STEREO);
    explicit SmeRenderChannels(const SmeRenderChannelsSetup& setup);
    ~SmeRenderChannels();
    SmeRenderChannels(const SmeRenderChannels&) = delete;
    SmeRenderChannels& operator=(const SmeRenderChannels&) = delete;

    // Null when no channel or voice could be had, or the play failed; `result` says which.
    SmeChannel* Play(SmeSound* sound, bool paused = false, int voiceCount = 1);
    SmeChannel* PlayDsp(SmeDspUnit* dsp, bool paused = false);
    // A stream plays on its stream voice, whose sub-voices (one per channel of a ring with sub-samples) come from
    // the pool.
    SmeChannel* PlayStream(SmeStream* stream, bool paused = false);

    std::vector<SmeRenderFakeVoice> voices;
    std::vector<SmeRenderFakeVoice> emulatedVoices;
    std::vector<SmeSoftwareVoice> softwareVoices;
    SmeRenderSystem render;
    SmeSystem* system = nullptr;
    SmeResult result = SME_OK;

private:
    // The first free channel on the playing list with its voices; null when none could be had.
    SmeChannel* Take(int voiceCount);
    SmeChannel* Started(SmeChannel* channel);

    SmeVoicePool* m_pool = nullptr;
    SmeVoicePool* m_emulatedPool = nullptr;
};
