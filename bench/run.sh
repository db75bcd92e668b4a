#!/usr/bin/env bash
# Builds the benchmarks at -O2 and runs each binary pinned to one core; prints the RATIO lines.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
  -DVANDREL_BENCH=ON -DVANDREL_TESTS=OFF >/dev/null
cmake --build build/bench
for bin in build/bench/bench/bench_*; do
  [ -x "$bin" ] || continue
  echo "== $(basename "$bin")"
  taskset -c 1 "$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_color=false "$@" | grep -E '^(RATIO|NOTE)'
done
