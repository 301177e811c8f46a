#!/usr/bin/env bash
# Whole-program CPU of the real program under Xvfb, side by side: idle, and with
# a note sounding while the pointer circles the pad continuously (a move every
# 10 ms). Sound goes through SDL's disk driver to /dev/null, in real time.
#
# usage: bench/cpu_while_playing.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
ULVO=$build/ulvo
source "$(dirname "$0")/../tests/e2e/xsession.sh"
start_display
start_program /dev/null SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
wait_for_window >/dev/null || fail "no window"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
measure() {  # prints % of one core over $seconds while "$@" runs
  local before after
  before=$(cpu_ticks)
  "$@"
  after=$(cpu_ticks)
  awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}
idle() { sleep "$seconds"; }
play() {
  xdotool mousemove 325 225 mousedown 1
  local end=$((SECONDS + seconds)) i=0
  # One xdotool call per step keeps each move a separate pointer event.
  while [ $SECONDS -lt $end ]; do
    xdotool mousemove $((225 + 100 * (i % 200 < 100 ? 1 : -1))) $((125 + i % 100 * 2)) sleep 0.01
    i=$((i + 1))
  done
  xdotool mouseup 1
}
idle_cpu=$(measure idle)
play_cpu=$(measure play)
echo "idle: ${idle_cpu} % of one core; playing with the pointer moving: ${play_cpu} % of one core"
