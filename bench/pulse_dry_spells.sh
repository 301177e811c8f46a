#!/usr/bin/env bash
# Who runs a PulseAudio stream dry: a note held SECONDS on a private PulseAudio
# null sink (started here, headless) through our PulseAudio output, as the
# program starts and with --low-latency, and pacat holding the same note at
# --latency-msec=10 (7.5 ms queued at the server, the least at which it holds a
# note on a quiet machine; our output pushes each half as it is committed, its
# sink 2.5 ms ahead, the program asked for each half 3.5 ms, or 4.5 ms with
# --low-latency, before the server needs it); first
# with the daemon's main thread as the daemon leaves it (an ordinary thread at
# nice -11, though its sink's thread runs real-time: every request for frames
# and every block a client sends passes through that main thread), then with it
# raised to real-time priority. Beside each hold, bench/wake_latency measures
# how late this machine wakes a real-time and an ordinary thread meanwhile (the
# floor under every request and answer). Each run: the server's count of
# underruns ("Implicit underrun", its debug log) and the gaps in the monitor's
# recording (silent frames summed). The load is whatever the machine has.
#
# usage: bench/pulse_dry_spells.sh [BUILD_DIR] [SECONDS]
build=${1:-build}
SECONDS_HELD=${2:-20}
ULVO=$build/ulvo
ANALYSIS=$build/tests/take_analysis
X_CLOSE=$build/tests/x_close_window
WAKE=$build/bench/wake_latency
HELD_TONE=$build/bench/held_tone
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
wake_pids=()
trap 'stop_pids wake_pids; stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT
RATE=44100
start_pulseaudio_logging_underruns "$RATE"
RECORD_LATENCY_MS=50
alike=()
chrt -f 1 true 2>/dev/null && alike=(chrt -f 1)
"$HELD_TONE" "$RATE" 712.03 $((SECONDS_HELD + 5)) >"$work/tone.raw"

report() {  # label
  local gaps underruns
  gaps=$("$ANALYSIS" --rate "$RATE" --gaps "$work/take.raw" 712.03 || true)
  underruns=$(grep -c 'Implicit underrun' "$runtime/servers.log" || true)
  : >"$runtime/servers.log"
  printf '%-44s underruns %3s, gaps %3s, silent frames %6s\n' "$1" "$underruns" \
    "$(grep -c '^gap: a period' <<<"$gaps" || true)" \
    "$(grep -o '[0-9]* frames silent' <<<"$gaps" | awk '{ s += $1 } END { print s + 0 }')"
  sort -r "$work/wake"
}

# From here the server's underruns are counted (not the stream's start) and the
# machine's wake-ups measured for the hold's length, in the background.
beside() {
  : >"$runtime/servers.log"
  : >"$work/wake"
  "$WAKE" "$SECONDS_HELD" 1000 >>"$work/wake" &
  wake_pids+=($!)
  "$WAKE" "$SECONDS_HELD" 1000 ordinary >>"$work/wake" &
  wake_pids+=($!)
}

hold() {  # label, program options...
  local label=$1
  shift
  record_monitor "$work/take.raw" "$RATE"
  env QT_QPA_PLATFORM=xcb ULVO_AUDIO_OUTPUT=pulse "$ULVO" "$@" 2>"$work/err" &
  program_pid=$!
  local window
  window=$(wait_for_window) || fail "no window"
  # Pressed on the pad, released off it: the note goes on by itself.
  xdotool mousemove 325 225 sleep 0.2 mousedown 1 mousemove 600 320 mouseup 1
  beside
  sleep "$SECONDS_HELD"
  # The recording ends with the note still held: the close is no gap of it.
  stop_recorder
  for pid in "${wake_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wake_pids=()
  report "$label"
  "$X_CLOSE" "$window" 2>/dev/null || kill "$program_pid"
  wait_for_exit 5
}

pacat_hold() {  # label, latency in ms
  record_monitor "$work/take.raw" "$RATE"
  "${alike[@]}" pacat --latency-msec="$2" --format=s16le --rate="$RATE" --channels=2 --raw "$work/tone.raw" 2>/dev/null &
  local pacat_pid=$!
  sleep 0.5
  beside
  sleep "$SECONDS_HELD"
  # As for the program: the recording and the count end with the note still
  # playing, so pacat's drain at the end of its file is no underrun of it.
  stop_recorder
  for pid in "${wake_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wake_pids=()
  report "$1"
  stop_pid "$pacat_pid"
}

rounds() {  # the daemon's main thread, as a label
  echo "== the daemon's main thread $1; $SECONDS_HELD s each, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
  hold "our output, as the program starts"
  pacat_hold "pacat --latency-msec=10" 10
  hold "our output, --low-latency" --low-latency
  pacat_hold "pacat --latency-msec=10" 10
}
rounds "as the daemon leaves it ($(ps -o cls=,ni= -p "$pulse_pid" | xargs))"
if chrt -f -p 2 "$pulse_pid" 2>/dev/null; then
  rounds "at real-time priority (FIFO 2)"
else
  echo "(the daemon's main thread cannot be raised here)"
fi
