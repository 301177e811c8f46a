#!/usr/bin/env bash
# The Quick start in its order, in a fresh copy of the tree. ./run says what it
# does: CMake's configure lines, then each build step with its percentage, then
# its own line about the missing display; run again with nothing to do, only
# that line; with --version, the program's answer, display or not. Then ./test,
# set up after ./run (which configured build/ without the tests), finds tests in
# every tier (ULVO_TEST_LIST_ONLY: it configures and lists, and neither builds
# nor runs them, which the suite running this does); and ./run after it builds
# nothing of the tests.
#
# ./run and ./test build through the same compiler launcher (ccache), so
# ./test's configure of the copy's build/ keeps the compile rules ./run's
# configure wrote and ./run after it has nothing to relink. The copy's launcher
# uses the cache the suite's own plain build filled (ULVO_CCACHE_DIR): the
# objects compiled there, by ./run or by ./test, are reused.
#
# usage: first_run.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
SOURCE=$2 BUILD=$3 VERSION=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

tar -C "$SOURCE" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work" -xf -
no_display="ulvo: no display; set DISPLAY (or WAYLAND_DISPLAY), or start it as: xvfb-run ./run"
export ULVO_CCACHE_DIR=$BUILD/ccache

quick_start() {  # name, command...; leaves status and $work/NAME.out
  local name=$1
  shift
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" >"$work/$name.out" 2>&1 || status=$?
}

quick_start first "$work/run"
[ "$status" = 1 ] || fail "first run: exit status $status: $(tail -n 5 "$work/first.out")"
for expected in '^ulvo: configuring the build in build/$' '^-- Configuring done' '^-- Build files have been written to: ' \
                '^\[ *[0-9]+%\] Building CXX object ' '^\[100%\] Linking CXX executable ulvo$'; do
  grep -Eq "$expected" "$work/first.out" || fail "first run: no line like '$expected'"
done
! grep -Eq 'Built target|^g?make' "$work/first.out" || fail "first run: make's bookkeeping shows"
[ "$(tail -n 1 "$work/first.out")" = "$no_display" ] || fail "first run ended with: $(tail -n 1 "$work/first.out")"
echo "ok first run: $(grep -c '%\]' "$work/first.out") build steps shown"

quick_start second "$work/run"
[ "$status" = 1 ] || fail "second run: exit status $status"
[ "$(cat "$work/second.out")" = "$no_display" ] || fail "second run printed: $(cat "$work/second.out")"
echo "ok second run: quiet"

quick_start version "$work/run" --version
[ "$status" = 0 ] && [ "$(cat "$work/version.out")" = "ulvo $VERSION" ] ||
  fail "./run --version: exit status $status: $(cat "$work/version.out")"
echo "ok ./run --version without a display"

quick_start test env ULVO_TEST_LIST_ONLY=1 "$work/test"
[ "$status" = 0 ] || fail "./test after ./run: exit status $status: $(cat "$work/test.out")"
for tier in build build-asan build-tsan; do
  grep -A 1 -x "== $tier" "$work/test.out" | tail -n 1 | grep -Eq '^[1-9][0-9]* tests$' ||
    fail "./test after ./run: $tier finds no tests: $(cat "$work/test.out")"
done
echo "ok ./test after ./run: $(grep -E '^[0-9]+ tests$' "$work/test.out" | tr '\n' ',')"

quick_start after "$work/run"
[ "$status" = 1 ] && [ "$(tail -n 1 "$work/after.out")" = "$no_display" ] ||
  fail "./run after ./test: exit status $status: $(cat "$work/after.out")"
! grep -Eq 'tests/|bench/|_test|_bench' "$work/after.out" || fail "./run after ./test built tests: $(cat "$work/after.out")"
echo "ok ./run after ./test: nothing of the tests built"
