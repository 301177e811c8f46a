#!/usr/bin/env bash
# The real program's command line, with no display at all: --help and --version
# answer on stdout and exit 0, anything else is refused on stderr with exit 2,
# and none of them opens a window (without a display, trying to would fail).
# The man page renders without warnings and carries the same version.
#
# usage: command_line.sh ULVO SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
ULVO=$1 SOURCE=$2 VERSION=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

run() {  # arguments...; leaves status, $work/out, $work/err
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ULVO" "$@" >"$work/out" 2>"$work/err" || status=$?
}

for help in --help -h; do
  run "$help"
  [ "$status" = 0 ] || fail "$help: exit status $status, stderr: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "$help: stderr: $(cat "$work/err")"
  head -n 1 "$work/out" | grep -q '^Usage: ulvo \[OPTION\]$' || fail "$help: first line: $(head -n 1 "$work/out")"
  for needed in SDL_AUDIODRIVER DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM ULVO_AUDIO_DEVICE ULVO_AUDIO_OUTPUT \
    --version --record --device --list-devices --low-latency Shift; do
    grep -q -- "$needed" "$work/out" || fail "$help: the usage does not mention $needed"
  done
done
echo "ok help"

run --version
[ "$status" = 0 ] || fail "--version: exit status $status"
[ "$(cat "$work/out")" = "ulvo $VERSION" ] || fail "--version printed: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--version: stderr: $(cat "$work/err")"
echo "ok version"

for bad in --bogus -x extra.wav --help=1 --record --device --record= --list-devices=1; do
  run "$bad"
  [ "$status" = 2 ] || fail "$bad: exit status $status"
  [ ! -s "$work/out" ] || fail "$bad: stdout: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" = 2 ] || fail "$bad: stderr: $(cat "$work/err")"
  head -n 1 "$work/err" | grep -Eq "^ulvo: .*'${bad%%=*}'" || fail "$bad: stderr: $(cat "$work/err")"
  tail -n 1 "$work/err" | grep -q "^Try 'ulvo --help' for more information.$" || fail "$bad: no usage hint"
done
echo "ok refusals"

# Without arguments it does try to open a display, so the runs above did not.
run
[ "$status" = 1 ] && grep -q 'no display' "$work/err" || fail "no arguments: status $status: $(cat "$work/err")"

# Its one line, written into a pipe whose reader is gone, does not end it by
# SIGPIPE (status 141): the write fails and the status stays 1.
# (A coproc's descriptors go as soon as it ends, which may be before they are
# copied: a process substitution's stay open here.)
exec 5> >(true)
wait $!  # the reader is gone
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ULVO" 2>&5 || status=$?
exec 5>&-
[ "$status" = 1 ] || fail "no display, stderr a closed pipe: exit status $status"
echo "ok closed stderr"

# The man page: no warnings from man, the program's name and version.
page=$SOURCE/packaging/ulvo.1
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "ulvo.1: $warnings"
grep -q "^\.TH ULVO 1 .*\"ulvo $VERSION\"" "$page" || fail "ulvo.1: not version $VERSION"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -- '--version' || fail "ulvo.1 does not render its options"
echo "ok man page"
