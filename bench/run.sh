#!/usr/bin/env bash
# Builds the benchmarks at -O2 and runs each binary pinned to one core, then measures the idle client at the update
# splash; prints the RATIO lines. Exits 1 when a binary fails or prints no RATIO line, after running the others.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2" \
  -DVANDREL_BENCH=ON -DVANDREL_TESTS=OFF >/dev/null
cmake --build build/bench
failed=()
for bin in build/bench/bench/bench_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  echo "== $name"
  status=0
  # The warm-up keeps set-up made on first use (devices, inputs) out of the first repetition's iteration count.
  output=$(taskset -c 1 "$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_min_warmup_time=0.2 --benchmark_color=false "$@") || status=$?
  lines=$(grep -E '^(RATIO|NOTE)' <<<"$output" || true)
  [ -n "$lines" ] && echo "$lines"
  if [ "$status" -ne 0 ] || ! grep -q '^RATIO' <<<"$lines"; then
    echo "FAILED $name (exit $status)"
    failed+=("$name")
  fi
done
# The client's CPU while it waits at the update splash: a whole process, so not pinned and not a Google Benchmark.
echo "== splash_idle"
status=0
output=$(python3 bench/idle/splash_idle.py build/bench/vandrel) || status=$?
echo "$output"
if [ "$status" -ne 0 ] || ! grep -q '^RATIO' <<<"$output"; then
  echo "FAILED splash_idle (exit $status)"
  failed+=(splash_idle)
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
