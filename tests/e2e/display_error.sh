#!/usr/bin/env bash
# A display that cannot be opened: one line that names the display and why,
# exit status 1, no abort and no core, for X and for Wayland and for both.
#
# usage: display_error.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
ULVO=$1
work=$(mktemp -d)
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

# An X display number nobody listens on.
number=4711
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done

check() {  # name, expected line (extended regex), environment...
  local name=$1 expected=$2
  shift 2
  local status=0
  # Core files would land in $work if anything aborted.
  (cd "$work" && ulimit -c unlimited && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
     -u XDG_RUNTIME_DIR SDL_AUDIODRIVER=dummy "$@" "$ULVO") >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status; stderr: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "$name: stderr is not one line: $(cat "$work/err")"
  grep -Eq "$expected" "$work/err" || fail "$name: stderr: $(cat "$work/err")"
  ! grep -qi 'qt platform plugin' "$work/err" || fail "$name: Qt's own message: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: stdout: $(cat "$work/out")"
  ! ls "$work" | grep -q '^core' || fail "$name: dumped core"
  echo "ok $name"
}

mkdir -p "$work/runtime"
check x-no-server "^ulvo: cannot open display :$number: no X server is running there \(Connection refused\)$" \
  DISPLAY=":$number"
check x-chosen "^ulvo: cannot open display :$number: no X server is running there" \
  DISPLAY=":$number" QT_QPA_PLATFORM=xcb
check x-bad-name "^ulvo: cannot open display no-such-display: not a display name$" DISPLAY=no-such-display
check wayland-no-compositor \
  "^ulvo: cannot open Wayland display ulvo-none: no compositor is listening on $work/runtime/ulvo-none \(No such file or directory\)$" \
  WAYLAND_DISPLAY=ulvo-none XDG_RUNTIME_DIR="$work/runtime"
check wayland-no-runtime-dir "^ulvo: cannot open Wayland display ulvo-none: XDG_RUNTIME_DIR is invalid or not set" \
  WAYLAND_DISPLAY=ulvo-none
check wayland-chosen "^ulvo: cannot open Wayland display wayland-0: no compositor is listening" \
  QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$number"
check both "^ulvo: cannot open Wayland display ulvo-none: .+; nor open display :$number: no X server" \
  WAYLAND_DISPLAY=ulvo-none XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$number"
