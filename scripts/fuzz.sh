#!/usr/bin/env bash
# Builds the fuzz targets (tests/Fuzz, listed in cmake/Fuzz.cmake) with clang's libFuzzer and AddressSanitizer
# and fuzzes one of them, starting from its committed seeds; new inputs collect in build/fuzz/corpus/<name>.
#   scripts/fuzz.sh                 lists the targets
#   scripts/fuzz.sh riff [seconds]  fuzzes fuzz_riff (default 60 seconds); extra libFuzzer flags may follow
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_LIBFUZZER=ON \
  -DVANDREL_TESTS=OFF -DVANDREL_SANITIZE=OFF >/dev/null
if [ $# -eq 0 ]; then
  sed -n 's/^vandrel_fuzz_target(\([a-z0-9_]*\) .*/\1/p' cmake/Fuzz.cmake
  exit 0
fi
name=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
cmake --build build/fuzz --target "fuzz_$name"
mkdir -p "build/fuzz/corpus/$name" "build/fuzz/crashes/$name"
"build/fuzz/fuzz_$name" -max_total_time="$seconds" -artifact_prefix="build/fuzz/crashes/$name/" "$@" \
  "build/fuzz/corpus/$name" "tests/Fuzz/Corpus/$name"
