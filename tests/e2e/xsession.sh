# Sourced by the end-to-end scripts: a private Xvfb display for the real
# program, and the helpers that drive and watch it.

set -euo pipefail

# Starts Xvfb on a free display and exports DISPLAY; it is stopped on exit.
start_display() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local number
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  trap 'stop_program; stop_window_manager; kill $xvfb_pid 2>/dev/null || true' EXIT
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

# Waits until the program's window is mapped; prints its X id.
wait_for_window() {
  timeout 10 xdotool search --sync --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1
}

# Waits for the program to end (at most $1 seconds); its exit status is left in
# exit_status ("timeout" if it did not end).
wait_for_exit() {
  exit_status=0
  if ! timeout "$1" tail --pid="$program_pid" -f /dev/null; then
    exit_status=timeout
    return
  fi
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
