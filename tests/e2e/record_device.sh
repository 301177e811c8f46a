#!/usr/bin/env bash
# Choosing the output device on a real PulseAudio server with two null sinks:
# --list-devices lists both (without a display); --device, and
# ULVO_AUDIO_DEVICE, play on the one named and not on the default, while the
# recording holds the same take; a name that does not exist is one line naming
# those that do, and the program runs silent.
#
# usage: record_device.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
second_pid=""
on_exit 'stop_program; [ -z "$second_pid" ] || stop_pid "$second_pid"; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"'
RATE=44100
start_pulseaudio "$RATE"
pactl load-module module-null-sink sink_name=second rate=$RATE sink_properties=device.description=Second >/dev/null
pactl list short sinks | grep -q '^[0-9]*[[:space:]]second[[:space:]]' || fail "no second sink"

# The list, with no display at all.
listed=$(env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=pulseaudio "$ULVO" --list-devices 2>"$work/list.err") ||
  fail "--list-devices: exit status $?"
[ ! -s "$work/list.err" ] || fail "--list-devices: stderr: $(cat "$work/list.err")"
[ "$(sort <<<"$listed")" = "$(printf 'Null Output\nSecond')" ] || fail "--list-devices printed: $listed"
echo "ok list: $(tr '\n' ',' <<<"$listed")"

# Waits until both monitors of the take $name have recorded $1 s of silence
# since the call.
both_monitors_silent_for() {
  local default_wait
  "$ANALYSIS" --wait "$work/$name.default.raw" 0 "$1" >/dev/null &
  default_wait=$!
  wait_for_level "$work/$name.second.raw" 0 "$1" >/dev/null
  wait "$default_wait" || fail "$name: waiting on $name.default.raw"
}

# Records both sinks' monitors while the program plays a held note released on
# the pad; the named sink has it, the default none of it. The note is pressed
# once the title shows its pitch, held until the named sink has heard it steady
# for 1.4 s and closed once it has been silent there for 0.5 s. Where nothing
# plays ($1 "missing": no worker runs, so the title keeps its first pitch), the
# press comes once the program has said so, and the press and the release are
# each listened to until both monitors have recorded 1.5 s since.
play_on() {  # name, environment and options...
  local name=$1
  shift
  # As record_monitor does for the default sink's: until frames come, which also
  # wakes the idle sink; both sinks wake at once.
  "${ahead[@]}" parec -d second.monitor --format=s16le --rate=$RATE --channels=2 --latency-msec=10 --raw \
    >"$work/$name.second.raw" 2>>"$runtime/servers.log" &
  second_pid=$!
  record_monitor "$work/$name.default.raw" "$RATE"
  wait_for_frames "$work/$name.second.raw" "$RATE" || fail "$name: the second monitor did not start"
  env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=pulseaudio "$@" 2>"$work/$name.err" &
  program_pid=$!
  local window
  window=$(wait_for_window) || fail "$name: no window"
  if [ "$name" = missing ]; then
    wait_for_line "$work/$name.err" 30 '^ulvo: no sound'
    xdotool mousemove 325 225 mousedown 1
    both_monitors_silent_for 1.5
    xdotool mouseup 1
    both_monitors_silent_for 1.5
  else
    play_note "$window" "$RATE" "$work/$name.second.raw"
  fi
  "$X_CLOSE" "$window"
  wait_for_exit 60
  [ "$exit_status" = 0 ] || fail "$name: exit status $exit_status"
  stop_recorder
  stop_pid "$second_pid"
  second_pid=""
}

peak_of() {  # the largest magnitude in a raw 16-bit file
  od -An -v -td2 -w2 "$1" | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}

play_on option "$ULVO" --device Second --record "$work/option.wav"
quiet_stderr "$work/option.err" || fail "option: stderr: $(cat "$work/option.err")"
# The note's level reached the named sink (its timing is the sound-server
# tests' business; with two monitors recorded at once it glitches now and then).
peak=$(peak_of "$work/option.second.raw")
[ "$peak" -ge 6000 ] && [ "$peak" -le 6800 ] || fail "option: the named sink's peak $peak"
"$ANALYSIS" "$work/option.wav" 712.03 6640,0 0.07 1.7 || fail "option: the recording"
peak=$(peak_of "$work/option.default.raw")
[ "$peak" -lt 60 ] || fail "option: the default sink played too (peak $peak)"
echo "ok --device Second (the default sink's peak $peak)"

play_on variable env ULVO_AUDIO_DEVICE=Second "$ULVO"
quiet_stderr "$work/variable.err" || fail "variable: stderr: $(cat "$work/variable.err")"
peak=$(peak_of "$work/variable.second.raw")
[ "$peak" -ge 6000 ] && [ "$peak" -le 6800 ] || fail "variable: the named sink's peak $peak"
peak=$(peak_of "$work/variable.default.raw")
[ "$peak" -lt 60 ] || fail "variable: the default sink played too (peak $peak)"
echo "ok ULVO_AUDIO_DEVICE=Second (the default sink's peak $peak)"

# The option wins over the variable; a name nobody has: one line, no sound.
play_on missing env ULVO_AUDIO_DEVICE=Second "$ULVO" --device Nowhere
[ "$(wc -l <"$work/missing.err")" = 1 ] &&
  grep -Eq '^ulvo: no sound: no output device named Nowhere; there are: (Null Output, Second|Second, Null Output)$' \
    "$work/missing.err" || fail "missing: stderr: $(cat "$work/missing.err")"
for sink in default second; do
  peak=$(peak_of "$work/missing.$sink.raw")
  [ "$peak" -lt 60 ] || fail "missing: the $sink sink played (peak $peak)"
done
echo "ok missing: $(cat "$work/missing.err")"
