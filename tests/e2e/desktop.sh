#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox), as a person meets
# it: keys pressed right after start change nothing and leave it open; covering
# and uncovering the window, or minimising and restoring it, repaints it (the
# title catches up with the sounding pitch); Shift held as a real key keeps the
# pitch; the title bar offers close and minimise only; and a window destroyed by
# another X client ends the program with exit code 0, as its own close does.
#
# usage: desktop.sh ULVO X_DESTROY_WINDOW
ULVO=$1
X_DESTROY=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display
start_window_manager

audio="$work/audio.raw"

# Waits (at most 20 s) until the sound device has taken another $1 bytes: by then
# the audio thread has glided every voice to the pitch the pointer asked for.
wait_for_audio() {
  local start deadline=$((SECONDS + 20))
  start=$(stat -c %s "$audio")
  until [ $(($(stat -c %s "$audio") - start)) -ge "$1" ]; do
    [ $SECONDS -lt $deadline ] || fail "the sound device stopped taking audio"
    sleep 0.02
  done
}

# The title the first voice's settled pitch gives for a pointer at $1, $2.
settled_title_near() {
  awk -v x="$1" -v y="$2" -v t="$3" 'BEGIN {
    f = 440 * 2 ^ (sqrt((x - 225) ^ 2 + (y - 225) ^ 2) / 144)
    split(t, parts, "=")
    d = parts[2] - f
    exit !(d < 0.01 && d > -0.01)
  }'
}

# Waits (at most 20 s) for the window's title to show the settled pitch for the
# pointer at $2, $3.
wait_for_settled_title() {
  local deadline=$((SECONDS + 20))
  until settled_title_near "$2" "$3" "$(xdotool getwindowname "$1")"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# Leaves the title behind the pitch: a pointer move repaints at once, before
# the audio thread has glided to the new pitch, and nothing repaints after it.
# Prints the pointer position used.
make_title_stale() {
  local window=$1 x y
  for x in 140 330 100 360; do
    y=$((x / 2 + 60))
    xdotool mousemove --window "$window" "$x" "$y"
    wait_for_audio 80000
    if ! settled_title_near "$x" "$y" "$(xdotool getwindowname "$window")"; then
      echo "$x $y"
      return
    fi
  done
  fail "the title kept up with the pitch without a repaint"
}

start_program "$work/run.err" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio"
window=$(wait_for_window) || fail "no window"
[ -n "$window" ] || fail "no window"
deadline=$((SECONDS + 20))
until [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; do
  [ $SECONDS -lt $deadline ] || fail "the window manager did not activate the window"
  sleep 0.05
done

# Title-bar buttons: close and minimise, no maximise, and a fixed size.
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for wanted in _NET_WM_ACTION_CLOSE _NET_WM_ACTION_MINIMIZE; do
  grep -q "$wanted" <<<"$actions" || fail "title bar: $wanted missing from $actions"
done
for unwanted in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
  ! grep -q "$unwanted" <<<"$actions" || fail "title bar: $unwanted allowed: $actions"
done
# What the window asked for: move, minimise and close; no resizing, no maximise
# (openbox draws a maximise button for any window that offers resizing).
read -r _ _ flags functions decorations _ < <(xprop -id "$window" _MOTIF_WM_HINTS | tr -d ',')
[ $((flags & 3)) = 3 ] || fail "title bar: no Motif functions and decorations: flags $flags"
[ $((functions)) = $((4 | 8 | 32)) ] || fail "title bar: Motif functions $functions"
[ $((decorations & (4 | 64))) = 0 ] || fail "title bar: Motif decorations $decorations"
echo "ok title-bar buttons"

# Keys right after start: the window stays open and the pitch stays put.
xdotool key --clearmodifiers space Return KP_Enter a 1 Tab Escape space
kill -0 "$program_pid" 2>/dev/null || fail "keys after start: the program ended"

# Covers the whole window with another one for a moment, and uncovers it.
cover_and_uncover() {
  xmessage -geometry 900x700+0+0 cover 2>/dev/null &
  local cover_pid=$!
  xdotool search --sync --onlyvisible --class Xmessage >/dev/null
  kill "$cover_pid"
  wait "$cover_pid" 2>/dev/null || true
}

# Covered by another window and uncovered.
position=$(make_title_stale "$window")
read -r x y <<<"$position"
cover_and_uncover
wait_for_settled_title "$window" "$x" "$y" ||
  fail "uncovered: the title stayed at $(xdotool getwindowname "$window") for the pointer at $x,$y"
echo "ok repaint after uncovering"

# Keys again after playing: still open.
xdotool key --clearmodifiers space Return a 1 space
kill -0 "$program_pid" 2>/dev/null || fail "keys after playing: the program ended"

# Minimised and restored.
position=$(make_title_stale "$window")
read -r x y <<<"$position"
xdotool windowminimize --sync "$window"
xdotool windowactivate --sync "$window" 2>/dev/null  # it warns while openbox maps it back
wait_for_settled_title "$window" "$x" "$y" ||
  fail "restored: the title stayed at $(xdotool getwindowname "$window") for the pointer at $x,$y"
echo "ok repaint after restoring"
echo "ok keys leave the window open"

# Shift, held as a real key, keeps the pitch while the pointer moves on; the
# title, repainted by an uncover, shows the pitch of the point before Shift.
# The point itself is first seen to be taken: once, in a loaded run, the moves
# just after the restore never reached the window, and the pitch kept was the
# one from before.
for attempt in 1 2 3; do
  xdotool mousemove --window "$window" 301 225 mousemove --window "$window" 300 225
  wait_for_audio 80000
  cover_and_uncover
  settled_title_near 300 225 "$(xdotool getwindowname "$window")" && break
  [ "$attempt" -lt 3 ] || fail "shift: the pointer at 300,225 never reached the window"
done
xdotool keydown shift
xdotool mousemove --window "$window" 225 100
wait_for_audio 80000
xdotool keyup shift
cover_and_uncover
wait_for_settled_title "$window" 300 225 ||
  fail "shift: the title is $(xdotool getwindowname "$window"), not the pitch kept from 300,225"
echo "ok shift keeps the pitch"

# Destroyed by another client while a note sounds: the program ends as its own
# close ends it.
xdotool mousemove --window "$window" 200 200 mousedown 1
"$X_DESTROY" "$window"
wait_for_exit 60
xdotool mouseup 1
[ "$exit_status" = 0 ] || fail "destroyed from outside: exit status $exit_status"
quiet_stderr "$work/run.err" || fail "stderr: $(cat "$work/run.err")"
echo "ok destroyed by another client"
