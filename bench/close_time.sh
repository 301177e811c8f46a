#!/usr/bin/env bash
# Close time: from the close request a window manager's close button sends
# (WM_DELETE_WINDOW) to the program's end, with a note sounding, through each
# output on a real sound server started here (headless, null sink): SDL's (on
# PulseAudio), our PulseAudio output and our PipeWire output; on an idle machine
# and with 16 busy loops on every core. Beside each, the floor: bench/stack_floor
# (a Qt window and an SDL device playing on the same server, nothing else)
# closed the same way in the same run. Reports median and spread (min, max) in
# milliseconds. The time is bench/close_timer's: from the request's send to the
# process's end (its pidfd), the timer at real-time priority where allowed, so
# that the busy loops delay the program and not the watch on it.
#
# usage: bench/close_time.sh [BUILD_DIR] [RUNS] [ULVO]
#   BUILD_DIR a build with the tests (take_analysis) and the benchmarks
#   (close_timer, stack_floor); RUNS per case (10); ULVO the program to time
#   (BUILD_DIR/ulvo; another build's, for a before/after).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
ULVO=${3:-$build/ulvo}
ANALYSIS=$build/tests/take_analysis
CLOSE_TIMER=$build/bench/close_timer
FLOOR=$build/bench/stack_floor
BUSY_LOOPS=16
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
busy_pids=()
start_busy() {
  local _
  for _ in $(seq "$BUSY_LOOPS"); do (while :; do :; done) & busy_pids+=($!); done
}
start_runtime
trap 'stop_pids busy_pids; stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT

# The median, min and max of the numbers on stdin.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %6.1f ms  (min %6.1f, max %6.1f, %d runs)", m, v[1], v[NR], NR }'
}

# Starts $@ (environment, then the program), waits for its window, lets the
# program hold a note the sink's monitor hears (the floor plays its own tone),
# closes the window and prints the milliseconds to the process's end.
close_once() {
  local kind=$1
  shift
  env QT_QPA_PLATFORM=xcb "$@" 2>"$work/err" &
  program_pid=$!
  local window
  window=$(wait_for_window) || fail "no window: $(cat "$work/err")"
  [ -n "$window" ] || fail "no window: $(cat "$work/err")"
  if [ "$kind" = program ]; then
    xdotool mousemove 369 225 mousedown 1 mousemove 600 320 mouseup 1
    record_monitor "$work/held.raw"
    wait_for_level "$work/held.raw" 6640 0.2 >/dev/null
    stop_recorder
  else
    record_monitor "$work/held.raw"
    stop_recorder
  fi
  local ms status=0
  ms=$("${ahead[@]}" "$CLOSE_TIMER" "$window" "$program_pid") || fail "close_timer"
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
  echo "$ms"
}

measure() {  # output name, server, program environment..., -- floor environment...
  local name=$1 server=$2
  shift 2
  local program_env=() floor_env=()
  while [ "$1" != -- ]; do program_env+=("$1"); shift; done
  shift
  floor_env=("$@")
  case $server in
    pulseaudio) start_pulseaudio 44100 ;;
    pipewire) start_pipewire 48000 ;;
  esac
  local load
  for load in idle busy; do
    [ "$load" = busy ] && start_busy
    : >"$work/program.ms"
    : >"$work/floor.ms"
    local _
    for _ in $(seq "$runs"); do
      close_once program "${program_env[@]}" "$ULVO" >>"$work/program.ms"
      close_once floor "${floor_env[@]}" "$FLOOR" >>"$work/floor.ms"
    done
    stop_pids busy_pids
    local what="$load"
    [ "$load" = busy ] && what="$BUSY_LOOPS busy loops on $(nproc) cores"
    printf '%-26s %-30s program %s\n' "$name" "$what" "$(summary <"$work/program.ms")"
    printf '%-26s %-30s floor   %s\n' "" "" "$(summary <"$work/floor.ms")"
  done
  stop_servers
}

echo "close to the process's end, $ULVO"
measure "SDL (on PulseAudio)" pulseaudio ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=pulseaudio -- SDL_AUDIODRIVER=pulseaudio
measure "our PulseAudio output" pulseaudio ULVO_AUDIO_OUTPUT=pulse -- SDL_AUDIODRIVER=pulseaudio
measure "our PipeWire output" pipewire ULVO_AUDIO_OUTPUT=pipewire -- SDL_AUDIODRIVER=pipewire
