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
# With --low-latency the servers run the stream dry far more often on a busy
# machine (see below): the spells are shown only, and the hold is heard in four
# stretches, since there may be no 1.4 s without a spell (once none in 30 s
# beside a compile on 2 cores).
gapped=() spells=()
if [ "${OPTIONS[*]}" = --low-latency ]; then gapped=(--gapped) spells=(--spells-shown); fi

# The note's pitch to 0.05 Hz over its undisturbed periods (a wrong rate or
# frame count moves every period), its level, attack and release, whatever
# short dry spells the server had; more than six spells, one silent for over
# 50 ms or 100 frames of garbled wave fail. With --low-latency the spells are
# shown only (bench/pulse_dry_spells.sh counts the gaps of a long note under
# load, beside pacat at the same latency): our PulseAudio output pushes each
# 4 ms half to the server as the worker commits it, asked for 4.5 ms before the
# server needs it (counted by the clock between the server's requests), so a
# worker or a server thread woken late on a busy machine
# runs the stream dry. When it still waited to be asked, at a 10 ms lead, it
# had up to 27 spells in a take beside a compile on 2 cores, silences up to
# 36 ms, and the sink's rewinds at an underrun's end garble up to 320-odd
# frames at a time at the monitor; the server logs fewer underruns and rewinds
# than that (2 and 3 against 12 spells, 7 and 8 against 27: one underrun
# breaks the wave in several places), so its log, shown beside, cannot
# account for them one by one. Our PipeWire
# output at its 128-frame cycle is run dry alike (4 to 26 spells, the wave
# jumping with no silence between, once one channel's cycle lost), and
# PipeWire 0.3.65 logs none of them (no "client too slow" warning in 26
# spells).
take() {  # the take's number
  local raw=$work/take$1.raw
  # The recorder asks for more than the program's output keeps, so that the
  # graph or the sink runs at the program's period, not the recorder's.
  RECORD_LATENCY_MS=50 record_monitor "$raw" "$RATE"
  env QT_QPA_PLATFORM=xcb ULVO_AUDIO_OUTPUT="$OUTPUT" "$ULVO" "${OPTIONS[@]}" 2>"$work/err" &
  program_pid=$!
  window=$(wait_for_window) || fail "no window"
  play_take "${gapped[@]}" "$window" "$RATE" "$raw" "$work/err"
  keep_take "$raw" "output-$SERVER-$OUTPUT${OPTIONS[*]}"
  "$ANALYSIS" --rate "$RATE" --pitch-within 0.05 "${spells[@]}" --through-server "$raw" 712.03 6640 0.07 1.7
}
take_until_judged take
echo "ok $SERVER through the $OUTPUT output at $RATE Hz ${OPTIONS[*]}"
