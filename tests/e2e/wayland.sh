#!/usr/bin/env bash
# The real program natively on Wayland, under weston.
#  1. weston's headless backend: with WAYLAND_DISPLAY alone the program starts,
#     its window's content is 638 x 451, its first paint writes the frequency
#     title and shows the pad picture, nothing reaches stderr, SIGTERM ends it.
#  2. weston inside Xvfb, so that xdotool's pointer and keys reach the program
#     through the compositor: the pointer sets the pitch (the title), Shift keeps
#     it while the balls follow the angle, and the close button on the title
#     bar ends the program with exit status 0.
# The compositor's scene graph (weston --debug, weston-debug) tells where the
# window is, its size and its title; weston-screenshooter shows its pixels.
#
# usage: wayland.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "$0")/watch.sh"
ULVO=$1 BUILD=$3
PAD_BMP=$BUILD/pictures/pad.bmp
work=$(mktemp -d)
runtime=$work/runtime
mkdir -m 700 "$runtime"
socket=ulvo-test
weston_pid="" xvfb_pid="" program_pid=""
cleanup() {
  # In the script's own shell only, not in a background command's copy of it
  # stopped before it became its program.
  [ "$BASHPID" = "$$" ] || exit
  for pid in $program_pid $weston_pid $xvfb_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL $*" >&2
  [ -f "$work/weston.log" ] && tail -n 5 "$work/weston.log" >&2
  exit 1
}

# Polls a command until it succeeds, at most $1 seconds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

start_weston() {  # backend, environment...
  local backend=$1
  shift
  env XDG_RUNTIME_DIR="$runtime" "$@" weston --backend="$backend" --use-pixman --socket="$socket" \
    --width=1024 --height=768 --idle-time=0 --debug --shell=desktop-shell.so >"$work/weston.log" 2>&1 &
  weston_pid=$!
  wait_until 30 test -S "$runtime/$socket" || fail "weston did not start"
  wait_until 60 weston_faded_in "$runtime" "$socket" || fail "weston's shell did not start"
}

stop_weston() {
  kill -TERM "$weston_pid" 2>/dev/null || true
  wait "$weston_pid" 2>/dev/null || true
  weston_pid=""
  rm -f "$runtime/$socket" "$runtime/$socket.lock"
}

wayland() { env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" "$@"; }

# WAYLAND_DISPLAY alone chooses the platform. env execs the program, so $! is its pid.
start_program() {
  env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" SDL_AUDIODRIVER=dummy \
    "$ULVO" 2>"$work/err" &
  program_pid=$!
}

# The program's top-level window in the scene graph: sets title, view_x, view_y,
# view_right, view_bottom (with its title bar) and content_x, content_y,
# content_w, content_h (its opaque part: the client area).
read_window() {
  local graph line
  graph=$(wayland weston-debug scene-graph 2>/dev/null) || return 1
  line=$(grep -A 3 "role xdg_toplevel, PID $program_pid," <<<"$graph") || return 1
  title=$(sed -n "1s/.*top-level window '\(.*\)' of .*/\1/p" <<<"$line")
  local opaque
  opaque=$(sed -n 's/.*\[opaque: (\([0-9]*\), \([0-9]*\)) -> (\([0-9]*\), \([0-9]*\))\].*/\1 \2 \3 \4/p' <<<"$line")
  [ -n "$opaque" ] || return 1
  read -r content_x content_y right bottom <<<"$opaque"
  read -r view_x view_y view_right view_bottom <<<"$(sed -n 's/.*position: (\([0-9]*\), \([0-9]*\)) -> (\([0-9]*\), \([0-9]*\)).*/\1 \2 \3 \4/p' <<<"$line")"
  content_w=$((right - content_x))
  content_h=$((bottom - content_y))
}

window_painted() { read_window && [[ "$title" == fp1=* ]]; }
title_is() { read_window && [ "$title" = "$1" ]; }

# A screenshot of the whole output, as $work/screen.png.
screenshot() {
  rm -f "$work"/wayland-screenshot-*.png
  (cd "$work" && wayland weston-screenshooter >/dev/null 2>&1) || return 1
  mv "$work"/wayland-screenshot-*.png "$work/screen.png"
}

# The colour of the pad's pixel (x, y) on the screen, as "r g b".
pad_pixel() {
  convert "$work/screen.png" -crop "1x1+$((content_x + $1))+$((content_y + $2))" -depth 8 rgb:- | od -An -tu1 | xargs
}

ball_at() {  # pad x, y: the marker's dark red centre is there
  screenshot || return 1
  local r g b
  read -r r g b <<<"$(pad_pixel "$1" "$2")"
  [ "$r" -ge 130 ] && [ "$g" -le 60 ] && [ "$b" -le 60 ]
}

# What was seen when the program's painted window did not show: the time
# waited, the title, the program's threads (where each waits) and weston's log.
describe_wait() {  # since (date +%s%N)
  echo "waited $((($(date +%s%N) - $1) / 1000000)) ms; the window's title '${title:-}'"
  describe_program
  tail -n 20 "$work/weston.log"
  echo "stderr: $(head -c 3000 "$work/err")"
}

# The program's first paint titles its window; the limit only ends a test
# whose program never shows one.
wait_for_painted_window() {  # case
  local since
  since=$(date +%s%N)
  wait_until 60 window_painted || { describe_wait "$since" >&2; fail "$1: no painted window"; }
}

wait_for_exit() {  # seconds; leaves exit_status
  exit_status=0
  wait_until "$1" bash -c "! kill -0 $program_pid 2>/dev/null" || { exit_status=timeout; return; }
  wait "$program_pid" || exit_status=$?
  program_pid=""
}

# 1. Headless.
start_weston headless-backend.so
start_program
wait_for_painted_window headless
[ "${content_w}x${content_h}" = 638x451 ] || fail "headless: client area ${content_w}x${content_h}"
[[ "$title" =~ ^fp1=\ *[0-9]+\.[0-9][0-9]\ *$ ]] || fail "headless: title '$title'"
# The compositor shows the pad picture at the client origin; only the three balls
# at its top-left corner differ from the bitmap.
pad_shown() {
  screenshot || return 1
  convert "$work/screen.png" -crop "450x450+$content_x+$content_y" +repage "$work/pad.png"
  differing=$(compare -metric AE "$work/pad.png" "$PAD_BMP" null: 2>&1 || true)
  [ "${differing%% *}" -lt 100 ]
}
# The title is written in the first paint, before weston has its frame: the
# pad is looked for until it shows (the limit only ends a test where it never does).
wait_until 30 pad_shown || fail "headless: the pad differs from its picture in $differing pixels"
kill -TERM "$program_pid"
wait_for_exit 60
[ "$exit_status" = 143 ] || fail "headless: exit status $exit_status after SIGTERM"
[ ! -s "$work/err" ] || fail "headless: stderr: $(cat "$work/err")"
echo "ok headless: shown 638x451, painted, titled"
stop_weston

# 2. Inside Xvfb, with a pointer and a keyboard.
fifo=$work/displayfd
mkfifo "$fifo"
# -noreset: see start_display in xsession.sh.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r number <"$fifo"
export DISPLAY=:$number
start_weston x11-backend.so DISPLAY="$DISPLAY"
# weston's output is a 1024 x 768 X window at the screen's origin (there is no
# window manager), so screen coordinates are the compositor's once the pointer
# has entered that window: the screen is larger, and the pointer starts outside
# it (weston misplaces a pointer that sat inside its window from its start, by
# a few pixels: seen every time here).
weston_output_shown() { xwininfo -root -children | grep -q '"Weston Compositor.*1024x768+0+0'; }
wait_until 30 weston_output_shown || fail "nested: weston's output window did not appear"
xdotool mousemove 1200 900
start_program
wait_for_painted_window nested
pointer() { xdotool mousemove $((content_x + $1)) $((content_y + $2)); }
# The program repaints (and retitles) on the pointer's moves, at most every third
# timer tick; so the pointer steps between two points of the same meaning until
# what is looked for shows.
step=0
between() {  # x1 y1 x2 y2 check...
  local x1=$1 y1=$2 x2=$3 y2=$4
  shift 4
  step=$((step + 1))
  if [ $((step % 2)) = 0 ]; then pointer "$x1" "$y1"; else pointer "$x2" "$y2"; fi
  "$@"
}

# 144 pixels from the centre is one octave up, whichever the direction.
wait_until 10 between 369 225 225 369 title_is "fp1=880.00  " ||
  fail "nested: the pointer at radius 144 gave title '$title'"
echo "ok pointer"

# Shift held: the pointer straight up at half the radius keeps the pitch; the
# first ball follows the angle at the kept radius, 144 pixels above the centre.
xdotool keydown shift
wait_until 10 between 225 153 225 152 ball_at 225 81 || fail "nested: with Shift, the ball is not at the kept radius"
read_window && [ "$title" = "fp1=880.00  " ] || fail "nested: with Shift the title became '$title'"
xdotool keyup shift
wait_until 10 between 225 152 152 225 title_is "fp1=625.26  " ||
  fail "nested: without Shift, radius 73 gave title '$title'"
echo "ok shift"

# The close button at the right of the title bar Qt draws on Wayland.
read_window || fail "nested: the window is gone"
xdotool mousemove $((view_right - 12)) $(((view_y + content_y) / 2)) click 1
wait_for_exit 60
[ "$exit_status" = 0 ] || fail "nested: exit status $exit_status after the close button; stderr: $(head -c 3000 "$work/err")"
[ ! -s "$work/err" ] || fail "nested: stderr: $(cat "$work/err")"
echo "ok close"
