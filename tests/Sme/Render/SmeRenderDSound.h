// A system on the DirectSound output over the platform's stand-in: the stand-in starts from its defaults with a
// clock that moves only when the test moves it; the test sets the stand-in's answers before Init and reads back
// what the output wrote into each buffer. At the end the system closes and every stand-in object must be gone.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/DirectSound/Ds.h"
#include "SmeOutput.h"
#include "SmeSystem.h"

class SmeRenderDSound {
public:
    SmeRenderDSound();
    ~SmeRenderDSound();
    SmeRenderDSound(const SmeRenderDSound&) = delete;
    SmeRenderDSound& operator=(const SmeRenderDSound&) = delete;

    SmeResult Init(int channels = 8, uint32_t flags = 0) { return system->Init(channels, flags, nullptr); }
    // The stand-in's clock, in microseconds.
    void Advance(uint64_t us) { m_us += us; }
    // Hardware buffers and 3-D buffers offered by the driver (0 none), and property sets that take EAX 4.
    static void OfferHardware(uint32_t buffers2d, uint32_t buffers3d);
    static void AcceptEax();
    // The call's nth time answers `result` (every time from the nth on when `from` is set).
    static void Fail(const std::string& call, int nth, uint32_t result, bool from = false);
    // The newest live buffer of `bytes` bytes, or null.
    static DsBuffer* BufferOfSize(uint32_t bytes);

    SmeSystem* system = nullptr;
    SmeOutput* Output() const { return system->output; }

private:
    std::atomic<uint64_t> m_us{1000000};
};
