#!/usr/bin/env bash
# The real program on a real sound server: a PulseAudio daemon, or PipeWire with
# WirePlumber and its pulse server, each with a null sink, in a private runtime
# directory. A held note, released on the pad, is recorded from the sink's
# monitor and analysed period by period for pitch, level, attack, release and
# the server's dry spells (see take_analysis --through-server), beside what a
# PulseAudio server logs of its stream's underruns meanwhile.
#
# usage: sound_server_take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW SERVER DRIVER [RATE]
#   SERVER pulseaudio or pipewire; DRIVER SDL's driver (pulseaudio, pipewire);
#   RATE the null sink's rate (44100 on PulseAudio, 48000 on PipeWire).
# ULVO_KEEP_TAKES, if set, names a folder that keeps each take's recording.
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
SERVER=$4
DRIVER=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display
start_runtime
case $SERVER in
  pulseaudio) RATE=${6:-44100}; start_pulseaudio_logging_underruns "$RATE"; server_logs_underruns=1 ;;
  pipewire) RATE=${6:-48000}; start_pipewire "$RATE" ;;
  *) fail "unknown server $SERVER" ;;
esac

# The pitch to 0.05 Hz over the undisturbed periods, the level, the attack and
# the release whatever short dry spells the server had; more than six spells,
# one silent for over 50 ms or 100 frames of garbled wave fail. SDL 2.26's own
# PipeWire stream also loses a few frames now and then (a jump of the wave by
# 13 or 27 frames, no silence), more often on a busy machine (7 spells in one
# of 25 takes beside a compile on 2 cores), and PipeWire logs none of it:
# there the spells are shown only.
spells=()
[ "$DRIVER" != pipewire ] || spells=(--spells-shown)
take() {  # the take's number
  local raw=$work/take$1.raw
  record_monitor "$raw" "$RATE"
  start_program "$work/err" SDL_AUDIODRIVER="$DRIVER"
  window=$(wait_for_window) || fail "no window"
  play_take "$window" "$RATE" "$raw" "$work/err"
  keep_take "$raw" "take-$SERVER-$DRIVER-$RATE"
  "$ANALYSIS" --rate "$RATE" --pitch-within 0.05 "${spells[@]}" --through-server "$raw" 712.03 6640 0.07 1.7
}
take_until_judged take
echo "ok $SERVER through SDL's $DRIVER driver at $RATE Hz"
