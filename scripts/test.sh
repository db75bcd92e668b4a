#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all, then builds them
# optimised without the sanitizers, as users run the client, and runs them again (benchmarks and fuzzers run in
# the first build only).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
mkdir -p build
# One test build at a time in this tree.
exec 9>build/.test.lock
flock 9
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DVANDREL_SANITIZE=ON -DVANDREL_TESTS=ON -DVANDREL_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 600)
cmake -S . -B build/opt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_TESTS=ON -DVANDREL_BENCH=OFF -DVANDREL_FUZZ=OFF >/dev/null
cmake --build build/opt -j "$jobs"
cd build/opt
ctest --output-on-failure -j "$jobs" --timeout 600
