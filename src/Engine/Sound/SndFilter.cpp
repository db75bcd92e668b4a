#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/Error.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

// The reported level runs this many windows ahead of the first one written.
constexpr unsigned SND_FILTER_READ_START = 200;
constexpr float SND_FILTER_MAX_LEVEL = 0.4f;
constexpr float SND_FILTER_SCALE = 0.9f / 32768;
// How fast the level may speed up and slow down, per window.
constexpr float SND_FILTER_MAX_RISE = 0.00009f;
constexpr float SND_FILTER_MAX_FALL = 0.00004f;

// A ring shorter than the start distance would be read past its end.
unsigned ReadStart(unsigned ringLength) {
    return ringLength ? std::min(SND_FILTER_READ_START, ringLength - 1) : SND_FILTER_READ_START;
}

// The window's peak moves the smoothed level, which is stored as the window's level.
void ProduceLevel(CSndFilter* filter) {
    float target = filter->peak * SND_FILTER_SCALE;
    float change = std::clamp(target - filter->level - filter->velocity, -SND_FILTER_MAX_FALL, SND_FILTER_MAX_RISE);
    filter->velocity += change;
    filter->level += filter->velocity;
    if (filter->level < 0) {
        filter->level = 0;
        filter->velocity = 0;
    } else if (filter->level > SND_FILTER_MAX_LEVEL) {
        filter->level = SND_FILTER_MAX_LEVEL;
        filter->velocity = 0;
    }
    if (filter->ringLength) {
        filter->ring[filter->writeIndex] = filter->level;
        filter->writeIndex = (filter->writeIndex + 1) % filter->ringLength;
    }
    filter->windowCount = 0;
    filter->peak = 0;
}

} // namespace

CSndFilter::~CSndFilter() {
    MemFree(ring);
}

CSndFilter* ISnd::FilterCreate() {
    CSndFilter* filter = new (__FILE__, __LINE__) CSndFilter;
    filter->readIndex = SND_FILTER_READ_START;
    filter->AddRef();
    return filter;
}

void ISnd::FilterInit(CSndFilter* filter, const WAVEFORMATEX* format, unsigned ringLength) {
    ASSERT(format);
    CCritSectScope scope(filter->lock);
    filter->ringLength = ringLength;
    filter->readAdvance = ExeTimeGetMs();
    filter->readIndex = ReadStart(ringLength);
    MemFree(filter->ring);
    filter->ring =
        ringLength ? (float*)MemAlloc(ringLength * (unsigned)sizeof(float), MEM_ZERO, __FILE__, __LINE__) : nullptr;
    filter->writeIndex = 0;
    filter->samplesPerLevel = format->samplesPerSec / 1000;
}

void ISnd::FilterProcess(CSndFilter* filter, const void* pcm, unsigned bytes) {
    CCritSectScope scope(filter->lock);
    const uint8_t* cursor = (const uint8_t*)pcm;
    for (unsigned i = 0; i + 1 < bytes; i += 2) {
        if (filter->windowCount >= filter->samplesPerLevel) ProduceLevel(filter);
        int16_t sample;
        memcpy(&sample, cursor + i, sizeof sample);
        filter->peak = std::max(filter->peak, (float)std::abs((int)sample));
        ++filter->windowCount;
    }
    filter->hasData = true;
}

void ISnd::FilterSetAdvance(CSndFilter* filter, unsigned ms) {
    CCritSectScope scope(filter->lock);
    filter->readAdvance = ms;
}

// The level under the read index, which then moves on by the advance but never past the write index.
float ISnd::FilterReadLevel(CSndFilter* filter) {
    CCritSectScope scope(filter->lock);
    if (!filter->readAdvance || !filter->hasData || !filter->ringLength) return filter->level;
    unsigned length = filter->ringLength;
    unsigned read = filter->readIndex % length;
    float level = read == filter->writeIndex ? 0 : filter->ring[read];
    unsigned ahead = (filter->writeIndex + length - read) % length;
    filter->readIndex = (read + std::min(filter->readAdvance, ahead)) % length;
    return level;
}

void ISnd::FilterReset(CSndFilter* filter) {
    CCritSectScope scope(filter->lock);
    filter->readIndex = ReadStart(filter->ringLength);
}
