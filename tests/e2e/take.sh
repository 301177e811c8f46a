#!/usr/bin/env bash
# A take played on the real program as a person would, recorded through SDL's
# disk driver and analysed: a note at radius 100 (712.03 Hz, all three voices
# unbent on the horizontal axis), a move along the same circle, a release off
# the pad that leaves it sounding, a voice switched off, a volume typed, a step
# button, a release on the pad, and a second note released off the pad.
#
# usage: take.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display

# Where the controls are, in client pixels (the window sits at the screen's origin).
voice3_box="502 187"        # check box 1010
voice1_volume="598 109"     # field 1004
voice2_volume_down="592 162"  # step button 1047
off_pad="600 320"           # empty panel, right of the pad

# Whether the pad shows a ball (red) at pixel ($1, $2).
ball_at() {
  local r g b
  IFS=, read -r r g b <<<"$(pixel_at "$1" "$2")"
  [ "$r" -ge 128 ] && [ "$g" -le 64 ] && [ "$b" -le 64 ]
}

start_program "$work/err" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/take.raw"
window=$(wait_for_window) || fail "no window"
take=$work/take.raw
# Each hold lasts until the recording shows it steady for the music's own time:
# a stretch the analysis can measure, however late a loaded machine acts.
xdotool mousemove 325 225 mousedown 1
wait_for_level "$take" 6640 0.9 >/dev/null       # 4000 x (1 + 0.33 + 0.33)
xdotool mousemove 125 225                          # the same circle, the same pitch
wait_for_level "$take" 6640 1.0 >/dev/null
xdotool mousemove $off_pad mouseup 1               # released off the pad: still sounding
wait_for_level "$take" 6640 0.6 >/dev/null
xdotool mousemove $voice3_box click 1
wait_for_level "$take" 5320 0.9 >/dev/null       # voice 3 off
xdotool mousemove $voice1_volume click 1 key ctrl+a type --delay 20 "0.5"
wait_for_level "$take" 3320 0.9 >/dev/null       # voice 1 at 0.5
xdotool mousemove $voice2_volume_down click --repeat 10 --delay 20 1
wait_for_level "$take" 2920 0.9 >/dev/null       # voice 2 at 0.23
# Back on the circle until the picture shows the balls there: a pointer move
# repaints only once the 20 ms tick has moved on, which a loaded machine can hold
# back, and a move can fall on the tick counter's wrap.
deadline=$((SECONDS + 20))
until ball_at 325 225 && ! ball_at 125 225; do
  [ $SECONDS -lt $deadline ] || fail "the balls never showed at (325, 225)"
  xdotool mousemove 125 225 sleep 0.1 mousemove 325 225 sleep 0.1
done
xdotool mousedown 1 mouseup 1                      # released on the pad: 1.7 s to silence
wait_for_level "$take" 0 0.9 >/dev/null
xdotool mousedown 1 mousemove $off_pad mouseup 1   # a note left sounding
wait_for_level "$take" 2920 1.4 >/dev/null

title=$(xdotool getwindowname "$window")
[[ "$title" =~ ^fp1=712\.0[0-9]\ \ $ ]] || fail "title \"$title\""
# The balls were last painted where the pointer last was on the pad.
ball_at 325 225 || fail "no ball at (325, 225): $(pixel_at 325 225)"
IFS=, read -r r g b <<<"$(pixel_at 125 225)"
[ "$r" -lt 128 ] || [ "$b" -gt 64 ] || fail "a trace of the ball at (125, 225): $r,$g,$b"

"$X_CLOSE" "$window"
wait_for_exit 60
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
quiet_stderr "$work/err" || fail "stderr: $(cat "$work/err")"

"$ANALYSIS" "$work/take.raw" 712.03 6640,5320,3320,2920,0,2920 0.07 1.7
