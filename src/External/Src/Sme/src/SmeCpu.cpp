/*
 * Answers feature queries from values read from the processor once, at the first call. Test builds
 * take the bits in s_hidden away at each query, not in the cached value, so a mask can change at
 * run time.
 */
#include <atomic>
#include <cpuid.h>

#include "SmeCpu.h"
#include "SmeCpuTest.h"

namespace {

#ifdef VANDREL_TEST_HOOKS
std::atomic<uint32_t> s_hidden{0};
#endif

uint32_t ReadFeatures() {
    unsigned eax, ebx, ecx, edx;
    // A failed query counts as no features at all.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}

} // namespace

uint32_t SmeCpuFeatures() {
    static const uint32_t s_features = ReadFeatures();
#ifdef VANDREL_TEST_HOOKS
    return s_features & ~s_hidden.load(std::memory_order_relaxed);
#else
    return s_features;
#endif
}

bool SmeCpuHasAvx2() {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
#ifdef VANDREL_TEST_HOOKS
    if (s_hidden.load(std::memory_order_relaxed) & SME_CPU_AVX2) return false;
#endif
    return s_avx2 && SmeCpuHasSse();
}

#ifdef VANDREL_TEST_HOOKS
void SmeCpuMaskForTest(uint32_t hiddenBits) {
    s_hidden.store(hiddenBits);
}
#endif
