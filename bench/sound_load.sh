#!/usr/bin/env bash
# Gaps under load: the real program holds a note on a real sound server (started
# here, headless, null sink) while 12 busy loops keep every core busy; the sink's
# monitor is recorded for the whole time and every period of the note checked.
# Run before, the same with no load, as the floor.
#
# usage: bench/sound_load.sh ULVO TAKE_ANALYSIS [SERVER] [SECONDS] [DRIVER]
#   SERVER pulseaudio (default) or pipewire; SECONDS 60 by default.
ULVO=$1
ANALYSIS=$2
SERVER=${3:-pulseaudio}
SECONDS_HELD=${4:-60}
DRIVER=${5:-pulseaudio}
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
trap 'stop_busy; stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT
case $SERVER in
  pulseaudio) RATE=44100; PULSE_LOG_LEVEL=debug start_pulseaudio "$RATE" ;;
  pipewire) RATE=48000; start_pipewire "$RATE" ;;
esac

hold() {  # name, busy loops
  local name=$1 loops=$2
  record_monitor "$work/$name.raw" "$RATE"
  start_program "$work/$name.err" SDL_AUDIODRIVER="$DRIVER"
  local window
  window=$(wait_for_window) || fail "no window"
  # Pressed on the pad, released off it: the note goes on by itself.
  xdotool mousemove 325 225 sleep 0.2 mousedown 1 mousemove 600 320 mouseup 1
  sleep 1
  for _ in $(seq "$loops"); do (while :; do :; done) & busy_pids+=($!); done
  sleep "$SECONDS_HELD"
  stop_busy
  "$X_CLOSE" "$window" 2>/dev/null || kill "$program_pid"
  wait_for_exit 5
  stop_recorder
  echo "== $name: $loops busy loops on $(nproc) cores, $SECONDS_HELD s held, $SERVER through SDL's $DRIVER driver"
  "$ANALYSIS" --rate "$RATE" --gaps "$work/$name.raw" 712.03 | tail -n 12 || true
  # Which side a gap is on: the server notes each time a stream ran dry.
  if [ "$SERVER" = pulseaudio ]; then
    echo "server-side underruns of the program's stream: $(grep -c -E "[Uu]nderrun (on|of) 'Audio Stream'" "$runtime/servers.log" || true)"
    : >"$runtime/servers.log"
  fi
}
X_CLOSE=$(dirname "$ANALYSIS")/x_close_window
hold unloaded 0
hold loaded 12
