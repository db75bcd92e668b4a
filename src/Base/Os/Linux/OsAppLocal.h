#pragma once
#include <cstdint>

namespace IOsApp {

// A folder this run made for the user's files (native path): OsRemoveEmptyMadeFolders removes it when it stays
// empty.
void NoteMadeFolder(const char* native);

// The self-test area: 8 blocks of 512 KiB, each holding 65,536 doubles.
constexpr unsigned SELFTEST_BLOCKS = 8;
constexpr unsigned SELFTEST_VALUES = 65536;
constexpr unsigned SELFTEST_CYCLES = 1024;
constexpr unsigned SELFTEST_ITERATIONS = 1024; // per check step
constexpr uint32_t SELFTEST_FILL = 0xFFFFFFFF; // the cycle value that asks for a fill pass

// The running value each block ends a check cycle with on sound hardware; tools/gen_selftest_table.py
// computes it with the same arithmetic as SelfTestCheck.
extern const uint32_t SELFTEST_EXPECTED[SELFTEST_CYCLES];

void SelfTestFill(double* block);
uint32_t SelfTestCheck(double* block, uint32_t running);
#ifdef VANDREL_TEST_HOOKS
// The block as the next step reads it (the area exists after the first call), and a fresh start.
double* SelfTestBlockForTest(unsigned block);
void SelfTestResetForTest();
#endif

} // namespace IOsApp
