// The software output: the system's own output that owns the pool of software-mixed voices and makes the samples
// they play. It drives no device; the device output pulls what these voices mix.
#pragma once
#include "SmeOutput.h"

class SmeSoftwareVoice;

class SmeSoftwareOutput : public SmeOutput {
public:
    // On the engine heap for `system`; 42 without memory.
    static SmeResult Create(SmeSystem* system, SmeSoftwareOutput** output);
    // Releases the pool, whose voices close, and frees them.
    ~SmeSoftwareOutput() override;
    // `count` software voices in one pool for 2-D and 3-D, mixing into the master channel group. Without a
    // system: 77; no memory: 42.
    virtual SmeResult CreateChannels(int count);

    SmeSoftwareVoice* voices = nullptr;
    int voiceCount = 0;
};

// "SME Software Output": samples of up to 16 channels, no device operations.
const SmeOutputDesc* SmeSoftwareOutputDescription();
