#!/usr/bin/env bash
# The real program on a real sound server through one of its own outputs
# (ULVO_AUDIO_OUTPUT pulse or pipewire), as it starts by default or with
# --low-latency: a held note, released on the pad, recorded from the sink's
# monitor and analysed for pitch (to 0.05 Hz), level, attack, release and gaps.
#
# usage: sound_server_output_take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW SERVER OUTPUT [--low-latency]
#   SERVER pulseaudio (a 44 100 Hz null sink) or pipewire (48 000 Hz).
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
SERVER=$4
OUTPUT=$5
OPTIONS=("${@:6}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
on_exit 'stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"'
case $SERVER in
  pulseaudio) RATE=44100; start_pulseaudio "$RATE" ;;
  pipewire) RATE=48000; start_pipewire "$RATE" ;;
  *) fail "unknown server $SERVER" ;;
esac
# The recorder asks for more than the program's output keeps, so that the
# graph or the sink runs at the program's period, not the recorder's.
RECORD_LATENCY_MS=50 record_monitor "$work/take.raw" "$RATE"

env QT_QPA_PLATFORM=xcb ULVO_AUDIO_OUTPUT="$OUTPUT" "$ULVO" "${OPTIONS[@]}" 2>"$work/err" &
program_pid=$!
window=$(wait_for_window) || fail "no window"
play_take "$window" "$RATE" "$work/take.raw" "$work/err"

"$ANALYSIS" --rate "$RATE" --pitch-within 0.05 "$work/take.raw" 712.03 6640,0 0.07 1.7
"$ANALYSIS" --rate "$RATE" --gaps "$work/take.raw" 712.03
echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]}"
