#!/usr/bin/env bash
# Builds the client as users run it into build/release: optimised, without tests, benchmarks or test hooks, with
# warnings as errors. scripts/run.sh and scripts/test.sh both build it through here, so the test command builds
# what users build. Configures only when the folder is new or these settings changed; after that Ninja re-runs
# cmake by itself when a CMake file or the file list of a source folder changes.
set -euo pipefail
cd "$(dirname "$0")/.."
# Line tables (-g1) serve a debugger's stack and a profiler, and cost an eighth less to build than full debug data.
settings=(-G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DVANDREL_TESTS=OFF -DVANDREL_BENCH=OFF -DVANDREL_SANITIZE=OFF -DVANDREL_TSAN=OFF -DVANDREL_LIBFUZZER=OFF)
stamp=build/release/.settings
if [ ! -f build/release/build.ninja ] || [ "$(cat "$stamp" 2>/dev/null)" != "${settings[*]}" ]; then
  cmake -S . -B build/release "${settings[@]}" >/dev/null
  echo "${settings[*]}" >"$stamp"
fi
cmake --build build/release --target vandrel
