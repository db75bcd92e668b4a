#!/usr/bin/env bash
# Builds the client (optimised, as scripts/build-client.sh does) and runs it. With arguments (naming real servers)
# it starts the client alone and passes them on. Without, it also builds the loopback peer (vdpeer) and the sample
# world, and starts the client against the peer on this machine: both run from build/sample-run, whose user folder
# names the servers 127.0.0.1 in its "hosts" file; the sample account is traveller@vandrel.example, password
# "sample". Ctrl+C ends both. Run again, it only installs what is missing and rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build-client.sh
if [ $# -gt 0 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no display (DISPLAY is not set): the client runs without a window and shows" \
      "nothing; start it from a desktop session (or over ssh -X). Ctrl+C ends it." >&2
  fi
  exec build/release/vandrel "$@"
fi

cmake --build build/release --target vandrel_sample vdpeer sample_world
exec scripts/run-sample.sh build/release/vandrel_sample build/release/vdpeer build/release/sample build/sample-run
