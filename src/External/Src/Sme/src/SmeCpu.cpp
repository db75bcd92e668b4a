#include <atomic>
#include <cpuid.h>

#include "SmeCpu.h"
#include "SmeCpuTest.h"

namespace {

std::atomic<uint32_t> s_hidden{0};

uint32_t ReadFeatures() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    __builtin_cpu_init(); // a static constructor may ask before the run-time library has looked
    return (edx & ~SME_CPU_AVX2) | (__builtin_cpu_supports("avx2") ? SME_CPU_AVX2 : 0);
}

} // namespace

uint32_t SmeCpuFeatures() {
    static const uint32_t s_features = ReadFeatures();
    return s_features & ~s_hidden.load(std::memory_order_relaxed);
}

#ifdef VANDREL_TEST_HOOKS
void SmeCpuMaskForTest(uint32_t hiddenBits) {
    s_hidden.store(hiddenBits);
}
#endif
