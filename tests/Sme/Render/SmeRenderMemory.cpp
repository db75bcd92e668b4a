/*
 * An allocator wrapped around malloc counts down a global allowance, shared by all threads and
 * instances, so only one scope may be active.
 */
#include <atomic>
#include <cstdlib>

#include "SmeMemoryTest.h"
#include "SmeRenderMemory.h"

namespace {

std::atomic<int> s_allowed{0};
std::atomic<int> s_refused{0};

bool Allow() {
    // fetch_sub returns the value before the subtraction: with 2 allowed, requests see 2 and 1 and
    // pass, then 0 and below are refused.
    if (s_allowed.fetch_sub(1) > 0) return true;
    ++s_refused;
    return false;
}

const SmeMemAllocator ALLOCATOR = {
    [](size_t bytes) { return Allow() ? std::malloc(bytes) : nullptr; },
    [](void* block, size_t bytes) { return Allow() ? std::realloc(block, bytes) : nullptr; },
    std::free,
};

} // namespace

SmeRenderFailAllocations::SmeRenderFailAllocations(int allowed) {
    s_allowed = allowed;
    s_refused = 0;
    SmeMemSetAllocatorForTest(&ALLOCATOR);
}

SmeRenderFailAllocations::~SmeRenderFailAllocations() {
    SmeMemSetAllocatorForTest(nullptr);
}

int SmeRenderFailAllocations::Refused() const {
    return s_refused;
}
