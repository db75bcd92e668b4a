#!/usr/bin/env bash
# The test command. Builds the client as users run it (scripts/build-client.sh: optimised, no tests or test hooks,
# warnings as errors) into build/release and starts it without a display until it is stopped
# (tools/smoke_client.py); then builds every test, benchmark and fuzz target with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/test (clang) and runs them all, except those labelled long.
#   --opt    also builds the tests optimised, as users run the client, into build/opt and runs them there
#   --long   also runs the long tests (label long: the full counts of the randomised crash tests) and compiles
#            every source on its own (tools/compile_alone.py), then runs the tests again in three shuffled
#            orders (seeds printed; VANDREL_SHUFFLE_SEEDS="<a> <b> <c>" replays them)
# VANDREL_STEP_TIMES=<file> appends each step's CPU and wall seconds to the file (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
opt=0
long=0
for arg in "$@"; do
  case "$arg" in
  --opt) opt=1 ;;
  --long) long=1 ;;
  *) echo "usage: scripts/test.sh [--opt] [--long]" >&2 && exit 2 ;;
  esac
done
labels=(-LE long)
[ $long -eq 1 ] && labels=()

step() {
  if [ -n "${VANDREL_STEP_TIMES:-}" ]; then
    /usr/bin/time -a -o "$VANDREL_STEP_TIMES" -f "$1 %U user %S sys %e wall" "${@:2}"
  else
    "${@:2}"
  fi
}

step deps scripts/deps.sh
jobs=$(nproc)
mkdir -p build
# One test build at a time in this tree.
exec 9>build/.test.lock
flock 9

step client_build scripts/build-client.sh
step client_smoke python3 tools/smoke_client.py build/release/vandrel

# Line tables (-g1) are enough for the sanitizers' reports and cost a fifth less to build than full debug data.
# clang builds the sanitizer build in about 60% of g++'s CPU time (the product half of g++'s); the client and the
# optimised tests keep g++, the compiler users' builds take.
step test_configure cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DVANDREL_SANITIZE=ON \
  -DVANDREL_TESTS=ON -DVANDREL_BENCH=ON >/dev/null
step test_build cmake --build build/test -j "$jobs"
step test_run ctest --test-dir build/test --output-on-failure -j "$jobs" --timeout 900 "${labels[@]}"
# The long run also compiles every source on its own, outside its unity batch and the precompiled header.
if [ $long -eq 1 ]; then
  step compile_alone python3 tools/compile_alone.py build/test "$jobs"
  # Order independence: every test executable again in three shuffled orders, each seed printed so that a failing
  # order can be replayed (GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=<seed>).
  for seed in ${VANDREL_SHUFFLE_SEEDS:-$((RANDOM % 99999 + 1)) $((RANDOM % 99999 + 1)) $((RANDOM % 99999 + 1))}; do
    echo "shuffled run, seed $seed"
    GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed step "shuffle_$seed" ctest --test-dir build/test --output-on-failure \
      -j "$jobs" --timeout 900 "${labels[@]}"
  done
fi

if [ $opt -eq 1 ]; then
  step opt_configure cmake -S . -B build/opt -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DVANDREL_TESTS=ON -DVANDREL_BENCH=OFF -DVANDREL_FUZZ=OFF >/dev/null
  step opt_build cmake --build build/opt -j "$jobs"
  step opt_run ctest --test-dir build/opt --output-on-failure -j "$jobs" --timeout 900 "${labels[@]}"
fi
