#!/usr/bin/env bash
# Builds the client (optimised) and runs it; arguments are passed to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_TESTS=OFF >/dev/null
cmake --build build/release --target vandrel
exec build/release/vandrel "$@"
