#!/usr/bin/env bash
# Pointer event to MIDI message, for the real program and beside it the floor
# (bench/midi_floor: a bare X window sending one bend per motion through RtMidi),
# each on its own Xvfb, on a private JACK server (dummy driver) whose period,
# 64 frames at 48 kHz (1.33 ms), bounds how finely the arrival is seen.
#
# usage: bench/midi_latency.sh BUILD_DIR [MOVES]
BUILD=$1
MOVES=${2:-200}
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
start_display
jackd_pid=""
trap 'stop_program; [ -z "$jackd_pid" ] || kill $jackd_pid; kill $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT

export JACK_DEFAULT_SERVER="ulvo-bench-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -t 5000 -d dummy -r 48000 -p 64 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
until jack_lsp >/dev/null 2>&1; do sleep 0.05; done

measure() {  # name, port, window title, bends per move, command...
  local name=$1 port=$2 title=$3 bends=$4
  shift 4
  "$@" 2>"$work/err" &
  program_pid=$!
  until jack_lsp 2>/dev/null | grep -qx "$port"; do sleep 0.05; done
  timeout 10 xdotool search --sync --onlyvisible --name "$title" >/dev/null || fail "no window for $name"
  echo "== $name"
  "$BUILD/bench/midi_latency" "$port" "$MOVES" "$bends"
  stop_program
  wait "$program_pid" 2>/dev/null || true
}
measure "ulvo --midi-out" Ulvo:Ulvo '^fp1=' 3 env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$BUILD/ulvo" --midi-out --midi-api jack
measure "floor (X window + RtMidi)" Floor:Floor '^midi_floor$' 1 "$BUILD/bench/midi_floor"
