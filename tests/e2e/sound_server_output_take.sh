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
# Measured in real time beside whatever else the machine runs, through a
# server asked to keep only a few milliseconds queued: a busy machine can hold
# a PulseAudio server back past them now and then (pacat at the same latency
# drops frames too, bench/sound_load.sh). A take that fails is taken again from
# fresh servers, up to three times in all; a fault of the program's own (a
# wrong pitch, level or envelope, or gaps of its own making) fails every one.
if [ -z "${ULVO_RETAKE:-}" ]; then
  for take in 1 2; do
    ULVO_RETAKE=$take "$0" "$@" && exit 0
    echo "take $take failed; taking it again"
  done
  ULVO_RETAKE=3 exec "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' RETURN
start_display
start_runtime
case $SERVER in
  pulseaudio) RATE=44100; start_pulseaudio "$RATE" ;;
  pipewire) RATE=48000; start_pipewire "$RATE" ;;
  *) fail "unknown server $SERVER" ;;
esac
record_monitor "$work/take.raw" "$RATE"

env QT_QPA_PLATFORM=xcb ULVO_AUDIO_OUTPUT="$OUTPUT" "$ULVO" "${OPTIONS[@]}" 2>"$work/err" &
program_pid=$!
window=$(wait_for_window) || fail "no window"
# 712.03 Hz (radius 100). The pointer rests a second before the press: with
# short blocks the glide from the start-up pitch closes the same fraction of
# the distance every sample, so it is inaudibly close only after a few times
# its 50 ms. Held 1.5 s at 6640 (4000 x (1 + 0.33 + 0.33)), then released on
# the pad: 1.7 s to silence.
xdotool mousemove 325 225 sleep 1 mousedown 1 sleep 1.5 mouseup 1 sleep 2.3
"$X_CLOSE" "$window"
wait_for_exit 5
[ "$exit_status" = 0 ] || fail "exit status $exit_status: $(head -c 3000 "$work/err")"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
stop_recorder

"$ANALYSIS" --rate "$RATE" --pitch-within 0.05 "$work/take.raw" 712.03 6640,0 0.07 1.7
"$ANALYSIS" --rate "$RATE" --gaps "$work/take.raw" 712.03
echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]}"
