#!/usr/bin/env bash
# ./run in a fresh copy of the tree says what it does: CMake's configure lines,
# then each build step with its percentage, then its own line about the missing
# display; run again with nothing to do, only that line.
#
# usage: first_run.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
SOURCE=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

tar -C "$SOURCE" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work" -xf -
no_display="ulvo: no display; set DISPLAY (or WAYLAND_DISPLAY), or start it as: xvfb-run ./run"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$work/run" >"$work/first.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "first run: exit status $status: $(tail -n 5 "$work/first.out")"
for expected in '^ulvo: configuring the build in build/$' '^-- Configuring done' '^-- Build files have been written to: ' \
                '^\[ *[0-9]+%\] Building CXX object ' '^\[100%\] Linking CXX executable ulvo$'; do
  grep -Eq "$expected" "$work/first.out" || fail "first run: no line like '$expected'"
done
! grep -Eq 'Built target|^g?make' "$work/first.out" || fail "first run: make's bookkeeping shows"
[ "$(tail -n 1 "$work/first.out")" = "$no_display" ] || fail "first run ended with: $(tail -n 1 "$work/first.out")"
echo "ok first run: $(grep -c '%\]' "$work/first.out") build steps shown"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$work/run" >"$work/second.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "second run: exit status $status"
[ "$(cat "$work/second.out")" = "$no_display" ] || fail "second run printed: $(cat "$work/second.out")"
echo "ok second run: quiet"
