#!/usr/bin/env bash
# Press-to-sound latency at a real server's monitor (started here, headless,
# null sink), side by side in one run: the floor (bench/press_floor, a bare X
# window sounding through a 5 ms PulseAudio buffer while its button is held),
# the program through SDL's driver for that server (as it played before it had
# outputs of its own), then as it starts by default, then with --low-latency,
# each pressed PRESSES times by bench/press_latency, which presses through
# XTest and reads the monitor in one process. Then the same on the next server.
#
# usage: bench/press_latency.sh [BUILD_DIR] [PRESSES] [SERVER...]
#   PRESS_SILENCE_MS: how long the monitor is silent before each press (300;
#   1000 measures presses after a longer silence).
#   SERVER pulseaudio or pipewire (default: both); the program uses the output
#   it picks for that server (ULVO_AUDIO_OUTPUT, if set, forces one).
build=${1:-build}
presses=${2:-12}
shift 2 || shift $#
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=(pulseaudio pipewire)
ULVO=$build/ulvo
X_CLOSE=$build/tests/x_close_window
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
trap 'stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT

# One program's presses; its median goes into medians[$2].
declare -A medians
measure() {  # server label command...
  local server=$1 label=$2
  shift 2
  env QT_QPA_PLATFORM=xcb "$@" 2>"$work/err" &
  program_pid=$!
  local window
  window=$(wait_for_window) || fail "$label showed no window"
  "$build/bench/press_latency" "$RATE" 325 225 "$presses" "${PRESS_SILENCE_MS:-300}" >"$work/presses" || fail "$label: $(cat "$work/presses")"
  "$X_CLOSE" "$window"
  wait_for_exit 5
  local summary
  [ -z "${SHOW_PRESSES:-}" ] || cat "$work/presses"
  summary=$(tail -n 1 "$work/presses")
  printf '  %-22s %s\n' "$label" "$summary"
  medians[$server.$label]=$(awk '{print $2}' <<<"$summary")
}

echo "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $presses presses each, ${PRESS_SILENCE_MS:-300} ms after silence"
for server in "${servers[@]}"; do
  case $server in
    pulseaudio) RATE=44100; start_pulseaudio "$RATE" ;;
    pipewire) RATE=48000; start_pipewire "$RATE" ;;
    *) fail "unknown server $server" ;;
  esac
  echo "== $server"
  measure "$server" floor "$build/bench/press_floor"
  measure "$server" "sdl-$server" env ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER="$server" "$ULVO"
  measure "$server" default "$ULVO"
  measure "$server" low-latency "$ULVO" --low-latency
  awk -v f="${medians[$server.floor]}" -v s="${medians[$server.sdl-$server]}" -v d="${medians[$server.default]}" \
      -v l="${medians[$server.low-latency]}" 'BEGIN {
    printf "  medians floor : SDL : default : low-latency = %.1f : %.1f : %.1f : %.1f ms\n", f, s, d, l
    printf "  beyond the floor: SDL %.1f, default %.1f, low-latency %.1f ms\n", s - f, d - f, l - f }'
  stop_servers
done
