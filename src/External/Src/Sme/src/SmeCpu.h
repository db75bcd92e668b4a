// Processor features that choose the vector paths of the mixer, the resampler and the effects.
#pragma once
#include <cstdint>

constexpr uint32_t SME_CPU_SSE = 1u << 25; // CPUID leaf 1, EDX

// The EDX feature bits of CPUID leaf 1, less any bit a test masked.
uint32_t SmeCpuFeatures();
inline bool SmeCpuHasSse() {
    return (SmeCpuFeatures() & SME_CPU_SSE) != 0;
}
// AVX2 as well, hidden whenever a test hides SSE.
bool SmeCpuHasAvx2();
