// Test hook: hides feature bits so that the portable paths run. Not called by the engine; 0 shows all.
#pragma once
#include <cstdint>

// Hides the AVX2 paths alone, so that the 128-bit ones run; not a CPUID bit (leaf 1 leaves EDX bit 10 reserved).
constexpr uint32_t SME_CPU_AVX2 = 1u << 10;

#ifdef VANDREL_TEST_HOOKS
void SmeCpuMaskForTest(uint32_t hiddenBits);
#endif
