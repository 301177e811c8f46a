#!/usr/bin/env bash
# Gaps under load: the real program holds a note on a real sound server (started
# here, headless, null sink) while 12 busy loops keep every core busy; the sink's
# monitor is recorded for the whole time and every period of the note checked.
# Run before, the same with no load, as the floor; and beside, pacat playing the
# same note at the latency our output for that server starts with in that mode
# (PulseAudio: 10 ms, with either buffer: the least at which pacat holds a note
# without gaps on a quiet machine, where our output, which pushes, keeps its
# sink 2.5 ms ahead and asks for each half 3.5 or 4.5 ms before the server needs
# it; PipeWire: a quantum of 512 frames at 48 000 Hz, 11 ms, or 128, 3 ms), as
# the server's own limit, with no load and with the busy loops. Each hold
# reports the machine's own stalls meanwhile (take_analysis --watch-stalls on
# the cores it runs on), so that a gap of the host's is told from the
# program's.
#
# usage: bench/sound_load.sh ULVO TAKE_ANALYSIS [SERVER] [SECONDS] [OUTPUT] [OPTION...]
#   SERVER pulseaudio (default) or pipewire; SECONDS 60 by default; OUTPUT the
#   program's (ULVO_AUDIO_OUTPUT: pulse, pipewire, or sdl:DRIVER for SDL's
#   DRIVER; default: the one it picks); OPTION e.g. --low-latency.
ULVO=$1
ANALYSIS=$2
SERVER=${3:-pulseaudio}
SECONDS_HELD=${4:-60}
OUTPUT=${5:-}
OPTIONS=("${@:6}")
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
busy_pids=()
trap 'stop_pids busy_pids; stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT
short=""
[[ " ${OPTIONS[*]} " == *" --low-latency "* ]] && short=1
case $SERVER in
  pulseaudio) RATE=44100; PACAT_LATENCY_MS=${short:+10}; start_pulseaudio_logging_underruns "$RATE" ;;
  pipewire) RATE=48000; PACAT_LATENCY_MS=${short:+3}; start_pipewire "$RATE" ;;
esac
[ -n "$PACAT_LATENCY_MS" ] || { [ "$SERVER" = pulseaudio ] && PACAT_LATENCY_MS=10 || PACAT_LATENCY_MS=11; }
environment=()
case $OUTPUT in
  sdl:*) environment=(ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER="${OUTPUT#sdl:}") ;;
  ?*) environment=(ULVO_AUDIO_OUTPUT="$OUTPUT") ;;
esac
# pacat runs as the program's sound threads do: at the lowest real-time priority.
alike=()
chrt -f 1 true 2>/dev/null && alike=(chrt -f 1)
HELD_TONE=$(dirname "$0")/held_tone
[ -x "$HELD_TONE" ] || HELD_TONE=$(dirname "$ANALYSIS")/../bench/held_tone

# The monitor is recorded in 50 ms pieces: a recorder asking for less would set
# the period itself (PipeWire runs its graph at the least latency any node asks
# for, a PulseAudio sink at the least any stream on it asks for), and the
# program or pacat would be measured at the recorder's instead of its own.
RECORD_LATENCY_MS=50

load() {  # busy loops
  local _
  for _ in $(seq "$1"); do (while :; do :; done) & busy_pids+=($!); done
}

now_ms() { date +%s%3N; }

# The machine's own stalls (take_analysis --watch-stalls, on the cores this runs
# on) between $1 and $2 (wall clock, ms): a gap in the same second as one of
# 10 ms or more is the host's, not the program's or the server's.
stalls_between() {
  awk -v from="$1" -v to="$2" '
    $1 == "stall" && $8 >= from && $8 - $2 <= to { n++; if ($2 >= 10) ten++; if ($2 >= 20) twenty++; if ($2 > worst) worst = $2 }
    END { printf "machine stalls: %d of 5 ms or more, %d of 10, %d of 20, the longest %.1f ms\n", n, ten, twenty, worst }' \
    "$runtime/stalls.log" 2>/dev/null
}

report() {  # name, what
  echo "== $1: $2, $SECONDS_HELD s held, $(nproc) cores, $SERVER"
  "$ANALYSIS" --rate "$RATE" --gaps "$work/$1.raw" 712.03 | tail -n 12 || true
  stalls_between "$held_from" "$held_to"
  # Which side a gap is on: the server notes each time a stream ran dry.
  if [ "$SERVER" = pulseaudio ]; then
    echo "server-side underruns: $(grep -c -E "[Uu]nderrun (on|of) " "$runtime/servers.log" || true)"
    : >"$runtime/servers.log"
  fi
}

hold() {  # name, busy loops
  local name=$1 loops=$2
  record_monitor "$work/$name.raw" "$RATE"
  env QT_QPA_PLATFORM=xcb "${environment[@]}" "$ULVO" "${OPTIONS[@]}" 2>"$work/$name.err" &
  program_pid=$!
  local window
  window=$(wait_for_window) || fail "no window"
  # Pressed on the pad, released off it: the note goes on by itself.
  xdotool mousemove 325 225 sleep 0.2 mousedown 1 mousemove 600 320 mouseup 1
  sleep 1
  load "$loops"
  held_from=$(now_ms)
  sleep "$SECONDS_HELD"
  held_to=$(now_ms)
  # The recording ends with the note still held: what the program's close
  # does to the stream is no gap of the held note.
  stop_recorder
  stop_pids busy_pids
  "$X_CLOSE" "$window" 2>/dev/null || kill "$program_pid"
  wait_for_exit 5
  report "$name" "the program ${environment[*]} ${OPTIONS[*]}, $loops busy loops"
}

pacat_hold() {  # name, busy loops
  local name=$1 loops=$2
  record_monitor "$work/$name.raw" "$RATE"
  "$HELD_TONE" "$RATE" 712.03 $((SECONDS_HELD + 2)) >"$work/tone.raw"
  load "$loops"
  held_from=$(now_ms)
  "${alike[@]}" pacat --latency-msec="$PACAT_LATENCY_MS" --format=s16le --rate="$RATE" --channels=2 --raw \
    "$work/tone.raw" 2>/dev/null
  held_to=$(now_ms)
  stop_pids busy_pids
  stop_recorder
  report "$name" "pacat at $PACAT_LATENCY_MS ms, $loops busy loops"
}
X_CLOSE=$(dirname "$ANALYSIS")/x_close_window
hold unloaded 0
hold loaded 12
pacat_hold pacat-unloaded 0
pacat_hold pacat-loaded 12
