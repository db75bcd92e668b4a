// The emulated output: the system's own output that owns the virtual voices. A channel that finds no real voice,
// or that goes virtual because it is too quiet, plays on one: nothing is heard, but its position advances with
// time, loops and loop counts hold, and it ends when the sound would have ended, so that the channel can move
// back onto a real voice at the right place. Client thread only.
#pragma once
#include "SmeDspUnit.h"
#include "SmeOutput.h"
#include "SmeVoice.h"

class SmeEmulatedVoice : public SmeVoice {
public:
    ~SmeEmulatedVoice() override;
    // Without SME_INIT_NO_SOFTWARE the voice gets a head unit that keeps the channel's effects on its group.
    SmeResult Init(int index, SmeSystem* system, SmeOutput* output, void* extra) override;
    SmeResult SetChannelGroup(SmeChannelGroup* old, SmeChannelGroup* group) override;
    SmeResult Close() override;
    SmeResult BindToSound() override;
    SmeResult Start() override;
    // Moves the position by the time elapsed at the channel's frequency, through loops, to the sound's end.
    SmeResult Update(uint32_t elapsedMs) override;
    SmeResult StopFromChannel(int unused, bool stop, bool flush) override;
    SmeResult IsVirtual(bool* isVirtual) override;
    SmeResult GetDspHead(SmeDspUnit** head) override;

    SmeDspFilter* headUnit = nullptr;
    SmeDspFilter head;      // "EmulatedChannel DSPHead Unit"
    bool backwards = false; // a ping-pong loop on its way back

private:
    void ReleaseHead();
};

class SmeEmulatedOutput : public SmeOutput {
public:
    // On the engine heap for `system`, with a description of nothing; 42 without memory.
    static SmeResult Create(SmeSystem* system, SmeEmulatedOutput** output);
    // Releases the pool, whose voices close, and frees them.
    ~SmeEmulatedOutput() override;
    // `count` virtual voices in one pool for 2-D and 3-D. Without a system: 77; no memory: 42.
    SmeResult CreateChannels(int count);

    SmeEmulatedVoice* voices = nullptr;
    int voiceCount = 0;
};
