// DSP plug-ins for tests, with one parameter each and a count of their reads, so a test can follow a value
// through the network and see how often each unit ran.
#pragma once
#include <atomic>

#include "SmeDspUnit.h"

// A unit's state behind its context's plug-in data.
struct SmeRenderPlugin {
    std::atomic<float> value{0};
    std::atomic<int> reads{0};
};

// "Render Source": writes parameter 0 (-16..16, default 1) into every sample of `channels` channels, or of as
// many as it is asked for with 0.
SmeDspPluginRecord SmeRenderSourceRecord(int channels);
// "Render Gain": multiplies its input by parameter 0 (0..4, default 1).
SmeDspPluginRecord SmeRenderGainRecord();
// "Render Pass": no read operation and no parameters; it only mixes its inputs.
SmeDspPluginRecord SmeRenderPassRecord();

SmeRenderPlugin* SmeRenderPluginOf(SmeDspUnit* unit);
