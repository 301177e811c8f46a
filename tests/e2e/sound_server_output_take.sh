#!/usr/bin/env bash
# The real program on a real sound server through one of its own outputs
# (ULVO_AUDIO_OUTPUT pulse or pipewire), as it starts by default or with
# --low-latency: a held note, released on the pad, recorded from the sink's
# monitor and analysed period by period for pitch (to 0.05 Hz), level, attack,
# release and the server's dry spells (see take_analysis --through-server),
# beside what a PulseAudio server logs of its stream's underruns meanwhile.
#
# usage: sound_server_output_take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW SERVER OUTPUT [--low-latency]
#   SERVER pulseaudio (a 44 100 Hz null sink) or pipewire (48 000 Hz).
# ULVO_KEEP_TAKES, if set, names a folder that keeps each take's recording.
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
  pulseaudio) RATE=44100; start_pulseaudio_logging_underruns "$RATE"; server_logs_underruns=1 ;;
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
keep_take "$work/take.raw" "output-$SERVER-$OUTPUT${OPTIONS[*]}"

# The note's pitch to 0.05 Hz over its undisturbed periods (a wrong rate or
# frame count moves every period), its level, attack and release, whatever
# short dry spells the server had; more than six spells, one silent for over
# 50 ms or 100 frames of garbled wave fail. Our PulseAudio output at its 10 ms
# lead (--low-latency) is run dry by the server far more often on a busy
# machine (up to 14 spells in a take here, silences up to 36 ms, and the sink's
# rewinds at an underrun's end garble 320-odd frames at a time at the
# monitor), each time with the server's own log naming an underrun and a
# rewind: there the spells are shown, and those beyond six must be as many as
# the server logged. Our PipeWire output at its 128-frame cycle is run dry
# alike on a busy machine (8 to 15 spells, the wave jumping with no silence
# between, in 3 of 6 takes beside a compile; pitch, level and envelope exact in
# each), but PipeWire 0.3.65 keeps no log of a stream's xruns that a script can
# read (pw-top has no batch mode): there the spells are shown only.
spells=()
case "$SERVER $OUTPUT ${OPTIONS[*]}" in
  "pulseaudio pulse --low-latency" | "pipewire pipewire --low-latency") spells=(--spells-shown) ;;
esac
analysis=$("$ANALYSIS" --rate "$RATE" --pitch-within 0.05 "${spells[@]}" --through-server "$work/take.raw" 712.03 6640 0.07 1.7) ||
  fail "the take is not the note as played: $analysis"
echo "$analysis"
if [ ${#spells[@]} -gt 0 ] && [ -n "${server_logs_underruns:-}" ]; then
  found=$(sed -n 's/^\([0-9]*\) dry spells,.*/\1/p' <<<"$analysis")
  [ "$found" -le $((6 + server_underruns + server_rewinds)) ] ||
    fail "$found dry spells, and the server logged only $server_underruns underruns and $server_rewinds rewinds"
fi
echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]}"
