#!/usr/bin/env bash
# Press-to-sound latency at the sound server: the real program on a real server
# (started here, headless, null sink) is played note by note, and for each press
# the time from the press to the note's first sound in the sink's monitor is
# measured. The monitor's recording stands in for the clock: its length just
# before and just after the press places the press in it, so the figures include
# the recorder's own short latency (10 ms asked), alike for every program measured.
# Several programs (e.g. an older build beside this one) are measured in turn.
#
# usage: bench/press_latency.sh TAKE_ANALYSIS SERVER DRIVER ULVO [ULVO...]
#   SERVER pulseaudio or pipewire; DRIVER SDL's driver.
ANALYSIS=$1
SERVER=$2
DRIVER=$3
shift 3
here=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
start_display
start_runtime
trap 'stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"' EXIT
case $SERVER in
  pulseaudio) RATE=44100; start_pulseaudio "$RATE" ;;
  pipewire) RATE=48000; start_pipewire "$RATE" ;;
esac
X_CLOSE=$(dirname "$ANALYSIS")/x_close_window
presses=12

for ULVO in "$@"; do
  record_monitor "$work/take.raw" "$RATE"
  start_program "$work/err" SDL_AUDIODRIVER="$DRIVER"
  window=$(wait_for_window) || fail "no window"
  xdotool mousemove 325 225
  sleep 2
  frames=()
  for _ in $(seq $presses); do
    before=$(stat -c %s "$work/take.raw")
    xdotool mousedown 1
    after=$(stat -c %s "$work/take.raw")
    frames+=($(((before + after) / 8)))
    sleep 0.3
    xdotool mouseup 1
    sleep 1.9  # the release's 1.7 s to silence, and a margin
  done
  "$X_CLOSE" "$window"
  wait_for_exit 5
  stop_recorder
  echo "== $ULVO on $SERVER through SDL's $DRIVER driver"
  "$ANALYSIS" --rate "$RATE" --onsets "$work/take.raw" "$(IFS=,; echo "${frames[*]}")" | tail -n 1
done
