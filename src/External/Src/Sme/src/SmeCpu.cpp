#include <atomic>
#include <cpuid.h>

#include "SmeCpu.h"
#include "SmeCpuTest.h"

namespace {

std::atomic<uint32_t> s_hidden{0};

uint32_t ReadFeatures() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}

} // namespace

uint32_t SmeCpuFeatures() {
    static const uint32_t s_features = ReadFeatures();
    return s_features & ~s_hidden.load(std::memory_order_relaxed);
}

bool SmeCpuHasAvx2() {
    static const bool s_avx2 = __builtin_cpu_supports("avx2");
    return s_avx2 && SmeCpuHasSse() && (s_hidden.load(std::memory_order_relaxed) & SME_CPU_AVX2) == 0;
}

#ifdef VANDREL_TEST_HOOKS
void SmeCpuMaskForTest(uint32_t hiddenBits) {
    s_hidden.store(hiddenBits);
}
#endif
