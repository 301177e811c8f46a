#!/usr/bin/env bash
# The real program under Xvfb: it starts, shows its 638 x 451 window with the pad
# at the client origin, and ends with exit code 0 when the window is asked to
# close, with sound (SDL's disk driver) and with no sound device at all; SIGTERM
# ends it, SIGXCPU does not.
#
# usage: start_and_close.sh ULVO X_CLOSE_WINDOW PAD_BMP
ULVO=$1
X_CLOSE=$2
PAD_BMP=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display

check_run() {  # name, expected stderr pattern (empty: quiet), environment...
  local name=$1 expected=$2
  shift 2
  start_program "$work/$name.err" "$@"
  local window
  window=$(wait_for_window) || fail "$name: no window"
  [ -n "$window" ] || fail "$name: no window"
  local geometry
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "638x451" ] || fail "$name: window geometry $geometry"

  # The pad picture fills the client origin's 450 x 450 pixels; only the three
  # balls at the top-left corner differ from the bitmap.
  # The window maps before its first paint has reached the X server, so the
  # picture is looked at until it is there (a slow start under the sanitizers).
  local differing deadline=$((SECONDS + 30))
  while :; do
    import -window "$window" -crop 450x450+0+0 +repage "$work/pad.png"
    differing=$(compare -metric AE "$work/pad.png" "$PAD_BMP" null: 2>&1 || true)
    [ "${differing%% *}" -lt 100 ] && break
    [ $SECONDS -lt $deadline ] || fail "$name: the pad differs from its picture in $differing pixels"
  done

  "$X_CLOSE" "$window"
  wait_for_exit 60
  [ "$exit_status" = 0 ] || fail "$name: exit status $exit_status after the close request"
  if [ -z "$expected" ]; then
    quiet_stderr "$work/$name.err" || fail "$name: stderr: $(cat "$work/$name.err")"
  else
    [ "$(wc -l <"$work/$name.err")" = 1 ] && grep -Eq "$expected" "$work/$name.err" ||
      fail "$name: stderr: $(cat "$work/$name.err")"
  fi
  echo "ok $name"
}

check_run with-sound "" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out.raw"
[ -s "$work/out.raw" ] || fail "with-sound: nothing was played"
check_run without-sound '^ulvo: no sound: .+' SDL_AUDIODRIVER=no-such-driver

# SIGTERM ends it as it ends any program; SIGXCPU, which the kernel sends at
# the soft limit of a real-time thread's run (a virtual machine's stall counts
# as its run), does not.
start_program "$work/term.err" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/term.raw"
wait_for_window >/dev/null || fail "term: no window"
# SIGTERM goes once SIGXCPU is no longer pending: handled, ignored, or the end
# of the program (status 152).
kill -XCPU "$program_pid"
while kill -0 "$program_pid" 2>/dev/null &&
      (( 0x$(awk '/^ShdPnd:/ { print $2 }' "/proc/$program_pid/status" 2>/dev/null || echo 0) & 0x800000 )); do
  sleep 0.01
done
kill -TERM "$program_pid" 2>/dev/null || true
wait_for_exit 60
[ "$exit_status" = 143 ] || fail "term: exit status $exit_status after SIGXCPU and SIGTERM"
echo "ok sigterm"
