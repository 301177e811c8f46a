# Sourced by the end-to-end scripts: a private Xvfb display for the real
# program, and the helpers that drive and watch it.

set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/watch.sh"

# Adds a cleanup ($1) to those the script runs as it exits, the last added
# first; each runs whatever an earlier one did, so a helper's cleanup cannot
# drop the script's own (its work folder) nor one failing skip the rest. Only
# in the script's own shell: a background command stopped before it has become
# its program is still a copy of this shell, which would otherwise run the
# cleanups too (stop the servers and the display under the script's feet, and
# remove its runtime directory).
exit_cleanups=()
on_exit() {
  exit_cleanups+=("$1")
  trap '[ "$BASHPID" = "$$" ] || exit; run_exit_cleanups' EXIT
}
run_exit_cleanups() {
  local i
  for ((i = ${#exit_cleanups[@]} - 1; i >= 0; i--)); do eval "${exit_cleanups[$i]}" || true; done
}

# Starts Xvfb on a free display and exports DISPLAY; it is stopped on exit.
# With -noreset: by default the server resets whenever its last client leaves,
# and closes with it every connection it has accepted but not yet set up; a
# short-lived client (xdotool, the close request, a program that just ended)
# leaving as another one connects made that one fail ("cannot open display :0:
# the X server accepts connections, but Qt's X platform did not start" for the
# program; 21 of 1 500 connections beside a stream of short clients, 0 of
# 1 500 with -noreset).
start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  on_exit 'stop_program; stop_window_manager; kill $xvfb_pid 2>/dev/null || true'
}

# Starts openbox on the display and waits until it manages windows.
wm_pid=""
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  local deadline=$((SECONDS + 10))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $SECONDS -lt $deadline ] || fail "openbox did not start"
    sleep 0.05
  done
}
stop_window_manager() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
}

program_pid=""
stop_program() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then kill -KILL "$program_pid" 2>/dev/null || true; fi
}

# Starts the program with the given environment (NAME=VALUE ...), stderr to $1.
start_program() {
  local errors=$1
  shift
  # On the X display, whatever platform the caller's tests use.
  env QT_QPA_PLATFORM=xcb "$@" "$ULVO" 2>"$errors" &
  program_pid=$!
}

# Whether the program is built with a sanitizer: then it is checked to end, and
# to show its window, but not within a real-time limit (LeakSanitizer's scan at
# exit alone can take most of a second).
sanitized() { readelf -d "$ULVO" | grep -Eq 'NEEDED.*lib(a|t|ub)san'; }

# Waits until the program's window is mapped; prints its X id. The limit is
# only there to end a test whose program never shows one.
wait_for_window() {
  # One X client that looks twice a second: a new client every 20 ms while the
  # program connected was seen to make its connection fail now and then.
  local found
  found=$(timeout 60 xdotool search --sync --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1 || true)
  [ -n "$found" ] || { describe_program >&2; return 1; }
  echo "$found"
}

# Moves the pointer to ($2, $3) and waits (at most 20 s) until the window $1 is
# titled $4: the audio worker has glided voice 1 to that point's pitch and the
# window has repainted since. A move repaints only once the timer has moved on,
# so until then the pointer steps to ($5, $6), a point of the same radius, and
# back.
pointer_to_title() {
  local window=$1 x=$2 y=$3 title=$4 other_x=$5 other_y=$6 deadline=$((SECONDS + 20))
  xdotool mousemove "$x" "$y"
  until [ "$(xdotool getwindowname "$window")" = "$title" ]; do
    [ $SECONDS -lt $deadline ] || fail "the pointer at ($x, $y) left the title at '$(xdotool getwindowname "$window")', not '$title'"
    sleep 0.05
    xdotool mousemove "$other_x" "$other_y" mousemove "$x" "$y"
  done
}

# Waits until the recording $1 (raw or WAV, still growing) shows level $2 for
# $3 seconds written since the wait began (level 0: silence); prints the
# recording's frames by then. Options of take_analysis's --wait (--rate HZ for
# a raw recording not at 44 100 Hz, --steady-pitch) go before the file.
wait_for_level() {
  local options=()
  while [[ $1 == --* ]]; do
    if [ "$1" = --rate ]; then options+=("$1" "$2"); shift 2; else options+=("$1"); shift; fi
  done
  "$ANALYSIS" "${options[@]}" --wait "$1" "$2" "$3" || fail "waiting on $(basename "$1")"
}

# The program's stderr ($1) is empty, or holds only the pair of lines it
# writes when its first open of the sound device took longer than the two
# seconds it waits for at start (a loaded machine): "the sound server does not
# answer", then "sound is back" when it did.
quiet_stderr() {
  [ ! -s "$1" ] && return 0
  [ "$(wc -l <"$1")" = 2 ] &&
    [ "$(head -n 1 "$1")" = "ulvo: no sound: the sound server does not answer; playing on silently until it does" ] &&
    [ "$(tail -n 1 "$1")" = "ulvo: sound is back: the sound server answered" ]
}

# Waits for the program to end (at most $1 seconds); its exit status is left in
# exit_status ("timeout" if it did not end).
# Asks window $1 to close (X_CLOSE: x_close_window) and waits until it has
# left the screen; prints how many milliseconds that took, as x_close_window
# timed it from its own X events.
close_window_timed() {
  local gone
  gone=$("$X_CLOSE" "$1" --until-gone) || return 1
  gone=${gone#gone in }
  echo "${gone% ms}"
}

wait_for_exit() {
  exit_status=0
  local deadline=$((SECONDS + $1))
  # (bash reaps its children as they end, keeping their status for wait.)
  while kill -0 "$program_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { exit_status=timeout; return; }
    sleep 0.02
  done
  wait "$program_pid" || exit_status=$?
  program_pid=""
}

# The colour of one screen pixel as "r,g,b".
pixel_at() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- | tail -n 1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

fail() {
  echo "FAIL $*" >&2
  exit 1
}
