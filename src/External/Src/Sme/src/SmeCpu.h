// Processor features that choose the vector paths of the mixer, the resampler and the effects.
#pragma once
#include <cstdint>

constexpr uint32_t SME_CPU_SSE = 1u << 25; // CPUID leaf 1, EDX
// AVX2 with the system's support for its registers, kept in bit 10, which leaf 1 leaves reserved.
constexpr uint32_t SME_CPU_AVX2 = 1u << 10;

// The EDX feature bits of CPUID leaf 1 and SME_CPU_AVX2, less any bit a test masked.
uint32_t SmeCpuFeatures();
inline bool SmeCpuHasSse() {
    return (SmeCpuFeatures() & SME_CPU_SSE) != 0;
}
// The 256-bit paths replace 128-bit ones, so hiding SSE hides them too.
inline bool SmeCpuHasAvx2() {
    const uint32_t features = SmeCpuFeatures();
    return (features & SME_CPU_SSE) && (features & SME_CPU_AVX2);
}
