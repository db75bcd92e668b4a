#!/usr/bin/env bash
# Plays the sample world with programs already built: starts the loopback peer (vdpeer) serving it and the client
# against the peer on this machine, both from the run folder, whose user folder names the servers 127.0.0.1 in its
# "hosts" file. Ctrl+C (SIGINT to the process group) or SIGTERM ends both. scripts/run.sh builds and calls it.
#   run-sample.sh <client> <vdpeer> <sample folder> <run folder>
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 <client> <vdpeer> <sample folder> <run folder>" >&2
  exit 2
fi
client=$1 vdpeer=$2 sample=$3
# The file and authentication servers on the client's default port, the portal on the port "-portal" reaches.
client_port=6112
portal_port=6601
mkdir -p "$4/Documents/Vandrel" "$4/config"
run=$(cd "$4" && pwd)
{
  echo "127.0.0.1 Auth1.vandrel.example"
  for i in $(seq 1 12); do echo "127.0.0.1 File$i.vandrel.example"; done
} >"$run/Documents/Vandrel/hosts"
# The program folder holds the client and the archive it fills from the peer (whose presence tells the client it is
# installed); a new sample world starts the archive afresh.
ln -f "$client" "$run/vandrel" 2>/dev/null || cp -f "$client" "$run/vandrel"
if [ "$sample/sample.dat" -nt "$run/Vd.dat" ]; then rm -f "$run/Vd.dat"; fi
touch "$run/Vd.dat"

# vdpeer runs until its standard input ends: the pipe this script holds.
read -r -a world <"$sample/vdpeer.args" || true # one line, without its end
coproc peer { exec "$vdpeer" "$sample/sample.dat" "$client_port" "$portal_port" "${world[@]}"; }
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
  echo "run-sample.sh: vdpeer did not start (are ports $client_port and $portal_port taken?)" >&2
  exit 1
fi
echo "Sample world served on 127.0.0.1 (account traveller@vandrel.example, password \"sample\", character Rowan)"
if [ -z "${DISPLAY:-}" ]; then
  echo "run-sample.sh: no display (DISPLAY is not set): the client runs without a window and shows" \
    "nothing; start it from a desktop session (or over ssh -X). Ctrl+C ends it." >&2
fi
XDG_DOCUMENTS_DIR="$run/Documents" XDG_CONFIG_HOME="$run/config" "$run/vandrel" -nopatchui -portal=127.0.0.1 &
client_pid=$!
status=0
wait "$client_pid" || status=$?
client_pid=
exit "$status"
