// A unit of the DSP network.
#pragma once

// FIXME: the unit's record, connections, buffers, pull and queued changes; for now what a voice playing the unit
// reads.
class SmeDspUnit {
public:
    int channels = 0; // as its record gives it; 0 delivers as many as it receives
};
