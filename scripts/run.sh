#!/usr/bin/env bash
# Builds the client (optimised, as scripts/build-client.sh does) and runs it; arguments are passed to the client.
# Run again, it only installs what is missing and rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build-client.sh
exec build/release/vandrel "$@"
