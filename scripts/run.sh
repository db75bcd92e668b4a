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
if [ $# -gt 0 ]; then exec build/release/vandrel "$@"; fi

cmake --build build/release --target vandrel_sample vdpeer sample_world
# The file and authentication servers on the client's default port, the portal on the port "-portal" reaches.
client_port=6112
portal_port=6601
run=build/sample-run
mkdir -p "$run/Documents/Vandrel" "$run/config"
{
  echo "127.0.0.1 Auth1.vandrel.example"
  for i in $(seq 1 12); do echo "127.0.0.1 File$i.vandrel.example"; done
} >"$run/Documents/Vandrel/hosts"
# The program folder holds the client and the archive it fills from the peer (whose presence tells the client it is
# installed); a new sample world starts the archive afresh.
ln -f build/release/vandrel_sample "$run/vandrel" 2>/dev/null || cp -f build/release/vandrel_sample "$run/vandrel"
if [ build/release/sample/sample.dat -nt "$run/Vd.dat" ]; then rm -f "$run/Vd.dat"; fi
touch "$run/Vd.dat"

# vdpeer runs until its standard input ends: the pipe this script holds.
read -r -a world <build/release/sample/vdpeer.args || true # one line, without its end
coproc peer { exec build/release/vdpeer build/release/sample/sample.dat "$client_port" "$portal_port" "${world[@]}"; }
peer_pid=$peer_PID
client_pid=
finish() {
  trap - INT TERM EXIT
  kill "$peer_pid" 2>/dev/null || true
  if [ -n "$client_pid" ]; then
    # The client takes the signal as a quit; it gets ten seconds to shut down.
    kill "$client_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$client_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if ! read -r -t 30 -u "${peer[0]}" ready || [ "$ready" != "vdpeer $client_port $portal_port" ]; then
  echo "run.sh: vdpeer did not start (are ports $client_port and $portal_port taken?)" >&2
  exit 1
fi
echo "Sample world served on 127.0.0.1 (account traveller@vandrel.example, password \"sample\", character Rowan)"
XDG_DOCUMENTS_DIR="$PWD/$run/Documents" XDG_CONFIG_HOME="$PWD/$run/config" "$run/vandrel" -nopatchui -portal=127.0.0.1 &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=
exit "$status"
