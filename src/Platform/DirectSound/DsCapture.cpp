// Capture: a ring that the test's source fills as the clock moves.
#include <algorithm>

#include "Platform/DirectSound/DsLocal.h"

// Simulates DirectSound capture with no thread of its own: the ring is brought up to date only
// when a call needs it. Start notes the time, and Stop, GetCurrentPosition and Lock run Fill,
// which asks the shared captureSource for the bytes due since then. A ring is never empty, because
// creation refuses a size of 0, and it starts out zeroed.
uint32_t DsCaptureDevice::CreateCaptureBuffer(const DsCaptureBufferDesc* desc, DsCaptureBuffer** buffer) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CreateCaptureBuffer");
    if (result == DS_OK && (!desc || !buffer || desc->size != 28 || !desc->format || desc->bytes == 0 ||
                            desc->format->blockAlign == 0 || desc->format->rate == 0))
        result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        DsCaptureBuffer* made = new DsCaptureBuffer;
        made->ring.assign(desc->bytes, 0);
        made->format = *desc->format;
        *buffer = made;
    }
    return IDs::Log("CreateCaptureBuffer", desc ? std::to_string(desc->bytes) : "null", result);
}

// Catches up from filled to the byte count the clock calls for; both count from Start and don't
// wrap. Callers hold the lock.
void DsCaptureBuffer::Fill() {
    if (!running || ring.empty()) return;
    const uint64_t captured = (IDs::NowUs() - startUs) * format.rate / 1000000 * format.blockAlign;
    const uint64_t size = ring.size();
    const auto& source = DsStandInGet().captureSource;
    while (filled < captured) {
        // Without looping, capture ends once the ring has been filled a single time.
        if (!looping && filled >= size) {
            running = false;
            break;
        }
        const uint64_t at = filled % size;
        // Each piece stops at the end of the ring. With 1000 bytes, filled at 900 and 1200 due, a
        // looping buffer takes 100 bytes at 900 and then 200 at 0.
        const uint32_t bytes = (uint32_t)std::min(captured - filled, size - at);
        if (source) source(ring.data() + at, bytes, filled);
        filled += bytes;
    }
}

uint32_t DsCaptureBuffer::Start(uint32_t flags) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CaptureStart");
    if (result == DS_OK) {
        running = true;
        looping = (flags & 0x1) != 0;
        startUs = IDs::NowUs();
        // Reset together with startUs, because Fill compares the two counts.
        filled = 0;
    }
    return IDs::Log("CaptureStart", std::to_string(flags), result);
}

uint32_t DsCaptureBuffer::Stop() {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CaptureStop");
    if (result == DS_OK) {
        // Must run before running is cleared, or Fill would return at once and the last bytes
        // would be lost.
        Fill();
        running = false;
    }
    return IDs::Log("CaptureStop", "", result);
}

uint32_t DsCaptureBuffer::GetCurrentPosition(uint32_t* capture, uint32_t* read) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CaptureGetCurrentPosition");
    if (result == DS_OK) {
        Fill();
        const uint32_t size = (uint32_t)ring.size();
        // A full one-shot ring reports its size, since the remainder would give 0 and look like
        // nothing captured.
        const uint32_t position = !looping && filled >= size ? size : (uint32_t)(filled % size);
        if (capture) *capture = position;
        if (read) *read = position;
    }
    return result == DS_OK ? result : IDs::Log("CaptureGetCurrentPosition", "", result);
}

uint32_t DsCaptureBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                               uint32_t* secondBytes, uint32_t) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CaptureLock");
    const uint32_t size = (uint32_t)ring.size();
    if (result == DS_OK && (!first || !firstBytes || offset >= size || bytes > size)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // Brings the ring up to date before the caller reads through the pointers.
        Fill();
        *first = ring.data() + offset;
        *firstBytes = std::min(bytes, size - offset);
        const uint32_t rest = bytes - *firstBytes;
        if (second) *second = rest ? ring.data() : nullptr;
        if (secondBytes) *secondBytes = rest;
    }
    return result == DS_OK ? result : IDs::Log("CaptureLock", "", result);
}

uint32_t DsCaptureBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CaptureUnlock");
    return result == DS_OK ? result : IDs::Log("CaptureUnlock", "", result);
}
