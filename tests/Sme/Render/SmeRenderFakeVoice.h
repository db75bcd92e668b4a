// A voice of the voice interface that plays nothing and remembers what it was told: what the base behaviour
// and the channel layer ask of a back end can be read back. A test can make it report playing after a stop, as
// a back end whose hardware still drains does, or answer as an emulated voice.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "SmeVoice.h"

class SmeRenderFakeVoice : public SmeVoice {
public:
    SmeResult Start() override;
    SmeResult Stop(bool stop, bool flush) override;
    SmeResult SetVolume(float volume) override;
    SmeResult SetFrequency(float hz) override;
    SmeResult SetPan(float leftRight, float frontBack) override;
    SmeResult IsPlaying(bool* playing) override;
    SmeResult IsVirtual(bool* isVirtual) override;
    SmeResult GetDspHead(SmeDspUnit** head) override;

    // The last values passed; NaN until set.
    float volume = NAN;
    float frequency = NAN;
    float panLeftRight = NAN;
    float panFrontBack = NAN;
    int starts = 0;
    int stops = 0;
    // Reported playing whatever the flags say, while true.
    bool draining = false;
    // Answers as an emulated voice of the emulated output does.
    bool emulated = false;
    // The unit a channel adds its DSP units below; none by default, as the base voice has.
    SmeDspUnit* head = nullptr;
    // Every call above in order, for example "SetVolume 0.5".
    std::vector<std::string> calls;
};
