#!/usr/bin/env bash
# Builds the fuzz targets (tests/Fuzz, listed in cmake/Fuzz.cmake) with clang's libFuzzer and AddressSanitizer
# and fuzzes them, starting from their committed seeds; new inputs collect in build/fuzz/corpus/<name> and
# inputs that crash in build/fuzz/crashes/<name>. The tests are configured too (only fuzz targets are built): the
# targets of the interface and the water run on the tests' harness and recording device.
#   scripts/fuzz.sh                    lists the targets
#   scripts/fuzz.sh riff [seconds]     fuzzes fuzz_riff (default 60 seconds); extra libFuzzer flags may follow
#   scripts/fuzz.sh all [seconds]      fuzzes every target in turn, each for that long; lists those that crashed
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_LIBFUZZER=ON \
  -DVANDREL_TESTS=ON -DVANDREL_SANITIZE=OFF -DVANDREL_BENCH=OFF >/dev/null
targets=$(sed -n 's/^ *vandrel_fuzz_target(\([a-z0-9_]*\) .*/\1/p' cmake/Fuzz.cmake)
if [ $# -eq 0 ]; then
  echo "$targets"
  exit 0
fi
name=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

# Full paths: a target may change its working folder.
fuzz() {
  mkdir -p "build/fuzz/corpus/$1" "build/fuzz/crashes/$1"
  "build/fuzz/fuzz_$1" -max_total_time="$seconds" -artifact_prefix="$PWD/build/fuzz/crashes/$1/" "${@:2}" \
    "$PWD/build/fuzz/corpus/$1" "$PWD/tests/Fuzz/Corpus/$1"
}

if [ "$name" != all ]; then
  cmake --build build/fuzz --target "fuzz_$name"
  fuzz "$name" "$@"
  exit
fi
cmake --build build/fuzz --target $(printf 'fuzz_%s ' $targets)
failed=()
for target in $targets; do
  echo "== fuzz_$target for $seconds seconds"
  fuzz "$target" "$@" 2>"build/fuzz/$target.log" || failed+=("$target")
  tail -n 1 "build/fuzz/$target.log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "crashed: ${failed[*]} (logs in build/fuzz/<name>.log, inputs in build/fuzz/crashes/<name>)"
  exit 1
fi
