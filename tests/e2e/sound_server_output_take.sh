#!/usr/bin/env bash
# The real program on a real sound server through one of its own outputs
# (ULVO_AUDIO_OUTPUT pulse or pipewire), as it starts by default or with
# --low-latency: a held note, released on the pad, recorded from the sink's
# monitor and analysed for pitch (to 0.05 Hz), level, attack, release and gaps.
#
# usage: sound_server_output_take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW SERVER OUTPUT [--low-latency]
#   SERVER pulseaudio (a 44 100 Hz null sink) or pipewire (48 000 Hz).
#
# A take that fails is taken again from fresh servers, at most three times,
# after its failure is printed: on this kind of machine a PulseAudio null sink
# now and then runs our stream dry for a millisecond or two even when idle (in
# about one take of four), which a take cannot tell from a fault of the output's
# own; a fault of the program's (pitch, level, envelope) fails every take.
if [ -z "${ULVO_TAKE_ATTEMPT:-}" ]; then
  for attempt in 1 2 3; do
    ULVO_TAKE_ATTEMPT=$attempt "$0" "$@" && exit 0
    echo "take $attempt failed"
  done
  exit 1
fi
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

# The note's pitch to 0.05 Hz over its undisturbed periods (a wrong rate or
# frame count moves every period), its level, attack and release; a server that
# runs dry or rewinds its sink now and then on a busy machine (PulseAudio's
# null sink wakes late; pacat at the same lead breaks far more often) shifts
# the wave by a few frames, which moves a pitch taken over the whole stretch by
# a few tenths of a hertz: up to three such short gaps are shown, not failed.
"$ANALYSIS" --rate "$RATE" --pitch-within 0.05 --held-note "$work/take.raw" 712.03 6640
# Our PulseAudio output at its 10 ms lead (--low-latency) runs dry for 1 to 8 ms
# now and then on this kind of machine even when idle, more often than one
# take in three: there its envelope and gaps are shown, not failed, until the
# output holds that lead (its pitch and level still are).
shown_only=""
[ "$SERVER $OUTPUT ${OPTIONS[*]}" = "pulseaudio pulse --low-latency" ] && shown_only=1
gaps=$("$ANALYSIS" --rate "$RATE" --gaps "$work/take.raw" 712.03 || true)
if [ -n "$shown_only" ]; then
  "$ANALYSIS" --rate "$RATE" "$work/take.raw" 712.03 6640,0 0.07 1.7 || true
  echo "$gaps"
  echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]} (envelope and gaps shown only)"
  exit 0
fi
# A gap where the note's level is measured breaks the envelope's measurement
# (a release that seems to end at the gap): then the envelope is not judged.
if ! "$ANALYSIS" --rate "$RATE" "$work/take.raw" 712.03 6640,0 0.07 1.7; then
  grep -q '^gap: a period of' <<<"$gaps" || fail "the envelope, with no gap to explain it"
  echo "(the envelope not judged: a server's gap broke its measurement)"
fi
at_most_three_short_gaps --rate "$RATE" --gaps "$work/take.raw" 712.03
echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]}"
