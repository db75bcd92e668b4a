// Randomised tests run a short count in the test command and their full count in the long run (CTest label long,
// scripts/test.sh --long), which sets VD_TEST_LONG.
#pragma once
#include <cstdlib>

inline unsigned TestRounds(unsigned rounds, unsigned longRounds) {
    return getenv("VD_TEST_LONG") ? longRounds : rounds;
}
