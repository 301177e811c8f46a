#!/usr/bin/env bash
# The real program on a real sound server: a PulseAudio daemon, or PipeWire with
# WirePlumber and its pulse server, each with a null sink, in a private runtime
# directory. A held note, released on the pad, is recorded from the sink's
# monitor and analysed for pitch, level, attack, release and gaps.
#
# usage: sound_server_take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW SERVER DRIVER [RATE]
#   SERVER pulseaudio or pipewire; DRIVER SDL's driver (pulseaudio, pipewire);
#   RATE the null sink's rate (44100 on PulseAudio, 48000 on PipeWire).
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
  pulseaudio) RATE=${6:-44100}; start_pulseaudio "$RATE" ;;
  pipewire) RATE=${6:-48000}; start_pipewire "$RATE" ;;
  *) fail "unknown server $SERVER" ;;
esac
record_monitor "$work/take.raw" "$RATE"

start_program "$work/err" SDL_AUDIODRIVER="$DRIVER"
window=$(wait_for_window) || fail "no window"
play_take "$window" "$RATE" "$work/take.raw" "$work/err"

if [ "$DRIVER" = pipewire ]; then
  # SDL 2.26's own PipeWire stream loses a few frames now and then (about one
  # run in three here, never through its pulseaudio driver on the same server):
  # up to three short gaps are reported, not failed, and the pitch measured over
  # the whole note may move by the 0.3 ms each costs.
  "$ANALYSIS" --rate "$RATE" --pitch-within 2 "$work/take.raw" 712.03 6640,0 0.07 1.7
  at_most_three_short_gaps --rate "$RATE" --gaps "$work/take.raw" 712.03
else
  "$ANALYSIS" --rate "$RATE" "$work/take.raw" 712.03 6640,0 0.07 1.7
  "$ANALYSIS" --rate "$RATE" --gaps "$work/take.raw" 712.03
fi
echo "ok $SERVER through SDL's $DRIVER driver at $RATE Hz"
