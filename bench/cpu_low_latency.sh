#!/usr/bin/env bash
# What --low-latency costs in CPU: bench/cpu_pairing.sh run twice on a real
# server started here (headless, null sink), the program through its own
# output for that server, first as it starts by default, then with
# --low-latency, each beside the stack's floor; then low-latency : default,
# idle and playing, from the program : floor figures of each.
#
# usage: bench/cpu_low_latency.sh [BUILD_DIR] [SECONDS] [SERVER]
#   SERVER pulseaudio (default) or pipewire.
build=${1:-build}
seconds=${2:-20}
server=${3:-pulseaudio}
bench=$(cd "$(dirname "$0")" && pwd)
here=$bench/../tests/e2e
source "$here/xsession.sh"
source "$here/sound_servers.sh"
start_runtime
case $server in
  pulseaudio) start_pulseaudio 44100; output=pulse ;;
  pipewire) start_pipewire 48000; output=pipewire ;;
  *) fail "unknown server $server" ;;
esac
work=$(mktemp -d)
trap 'stop_servers; rm -rf "$runtime" "$work"' EXIT
ULVO_AUDIO_OUTPUT=$output "$bench/cpu_pairing.sh" "$build" "$seconds" "$server" | tee "$work/default"
ULVO_AUDIO_OUTPUT=$output "$bench/cpu_pairing.sh" "$build" "$seconds" "$server" --low-latency | tee "$work/low"
# The program's own figure of each phase, in the order printed (idle, playing).
program_cpu() { awk '$1 == "program" && $2 != ":" { print $2 }' "$1"; }
paste <(program_cpu "$work/default") <(program_cpu "$work/low") | awk '
  { phase = NR == 1 ? "idle" : "playing"
    printf "low-latency : default, %s: %.2f : %.2f %% of one core = %.2f : 1\n", phase, $2, $1, $1 ? $2 / $1 : 0 }'
