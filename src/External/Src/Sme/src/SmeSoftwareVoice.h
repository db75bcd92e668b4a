// A voice of the software mixer. It plays a channel's sample through its wave-table unit, or a channel's DSP unit
// through a resampler unit, then an optional low-pass, into its head unit; the head feeds the channel group's
// unit through the group connection, whose volume and levels carry the channel's volume, pan and speaker levels.
// Reverb sends are further connections from the head or the source unit into the reverb units. Units are linked
// and unlinked through the system's request queue, so the mixer sees each change at its next block. The levels and
// the 3-D panning are SmeSoftwareVoiceLevels.cpp. Client thread only.
#pragma once
#include "SmeDspUnit.h"
#include "SmeDspWaveTable.h"
#include "SmeVoice.h"

class SmeDspConnection;
class SmeDspResampler;
class SmeReverb;

// A voice that pans by direction.
class SmePannedVoice : public SmeVoice {
public:
    float angle = 0; // degrees between the listener's forward direction and the sound, 0..180
};

class SmeSoftwareVoice : public SmePannedVoice {
public:
    ~SmeSoftwareVoice() override;
    // `extra` is the unit the voice mixes into while its channel's group has none (the master group's head).
    SmeResult Init(int index, SmeSystem* system, SmeOutput* output, void* extra) override;
    SmeResult PreUpdate() override;
    SmeResult SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) override;
    SmeResult Close() override;
    SmeResult BindToDsp(int index, SmeDspUnit* dsp) override;
    SmeResult BindToSound() override;
    SmeResult Start() override;
    SmeResult StopFromChannel(int unused, bool stop, bool now) override;
    SmeResult Stop(bool stop, bool now) override;
    SmeResult SetPaused(bool paused) override;
    SmeResult SetVolume(float volume) override;
    SmeResult SetFrequency(float hz) override;
    SmeResult SetPan(float pan, float frontBack) override;
    SmeResult SetDelay() override;
    SmeResult SetSpeakerMix(float fl, float fr, float c, float lfe, float bl, float br, float sl, float sr) override;
    SmeResult SetSpeakerLevels(int speaker, const float* levels, int count) override;
    SmeResult SetPosition(uint32_t position, uint32_t unit) override;
    SmeResult GetPosition(uint32_t* position, uint32_t unit) override;
    SmeResult Set3dOcclusion(float direct, float reverb) override;
    SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties) override;
    SmeResult IsPlaying(bool* playing) override;
    SmeResult GetDspHead(SmeDspUnit** head) override;
    // From the history ring the head unit keeps once asked (SmeSoftwareVoiceCapture.cpp).
    SmeResult ReadSpectrum(float* spectrum, int count, int channel, int window) override;
    SmeResult ReadWaveform(float* wave, int count, int channel) override;

    SmeDspFilter* headUnit = nullptr;
    SmeDspFilter head; // "SME Channel DSPHead Unit"
    SmeDspWaveTable* waveTable = nullptr;
    SmeDspWaveTable waveTableUnit;
    SmeDspResampler* resampler = nullptr; // while a DSP unit plays
    SmeDspUnit* lowpass = nullptr;        // under SME_INIT_VOICE_LOWPASS or SME_INIT_ANGLE_LOWPASS
    SmeDspUnit* reverbSource = nullptr;   // the unit the reverb sends leave from
    SmeDspConnection* groupConnection = nullptr;
    SmeDspUnit* mixingUnit = nullptr;

private:
    void ReleaseUnits();
    SmeDspUnit* GroupUnit(const SmeChannelGroup* group) const;
    // The played source's channels and layout for the speaker matrix; 36 with neither sound nor DSP unit.
    SmeResult Source(int* channels, int* layout) const;
    void QueueUnlinkChain();
    void ConnectReverbSends(SmeDspUnit* source);
    void UpdateReverbSend(SmeReverb* reverb, float volume);
    // Its volume as the channel plays it now: 0 while the channel is silenced.
    float HeardVolume() const;
};
