#!/usr/bin/env bash
# A soak of the real program under Xvfb: random gestures on the pad, typing and
# clicks on the panel, for ten minutes by default, recorded through SDL's disk
# driver. Reports crashes, dropouts in the recording, resident memory after the
# first minute and at the end, and CPU. Voice 1 is left on at full volume and
# its note is only ever released off the pad, so the recording never falls
# silent by itself and any silence inside it is a dropout.
#
# usage: bench/soak.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
ULVO=$build/ulvo
ANALYSIS=$build/tests/take_analysis
X_CLOSE=$build/tests/x_close_window
source "$(dirname "$0")/../tests/e2e/xsession.sh"
work=$(mktemp -d)
start_display
start_program "$work/err" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/soak.raw"
window=$(wait_for_window) || fail "no window"

rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$program_pid/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$program_pid/stat"; }
pad() { echo $((RANDOM % 451)) $((RANDOM % 451)); }
# Voices 2 and 3 only: their fields, check boxes and step buttons.
fields=("520 148" "520 184" "598 148" "598 184")
boxes=("502 150" "502 187")
steps=("530 162" "544 162" "530 200" "544 200" "592 162" "606 162" "592 200" "606 200")
typed=("0.5" "2" "1e-1" "abc" "-0" "0.995" "" "2.2" "1d-1" "inf" "0x1" "1.115" "9999999999999")

xdotool mousemove $(pad) mousedown 1 mousemove 600 320 mouseup 1  # voice 1 sounds from here on
start=$SECONDS
ticks_start=$(cpu_ticks)
rss_minute=""
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  kill -0 "$program_pid" 2>/dev/null || fail "the program died after $((SECONDS - start)) s"
  case $((RANDOM % 6)) in
    0|1) xdotool mousemove $(pad) sleep 0.02 mousemove $(pad) sleep 0.02 mousemove $(pad) ;;
    2) xdotool mousemove $(pad) mousedown 1 mousemove $(pad) sleep 0.05 mousemove $(pad) mousemove 600 320 mouseup 1 ;;
    3) xdotool mousemove ${fields[RANDOM % 4]} click 1 key ctrl+a
       # From a file, so that a text like "-0" is not taken for an option.
       printf '%s' "${typed[RANDOM % ${#typed[@]}]}" | xdotool type --delay 5 --file - ;;
    4) xdotool mousemove ${steps[RANDOM % 8]} click 1 ;;
    5) xdotool mousemove ${boxes[RANDOM % 2]} click 1 ;;
  esac
  if [ -z "$rss_minute" ] && [ $((SECONDS - start)) -ge 60 ]; then rss_minute=$(rss_kb); fi
done
rss_end=$(rss_kb)
cpu=$(awk -v d=$(($(cpu_ticks) - ticks_start)) -v t="$(getconf CLK_TCK)" -v s=$((SECONDS - start)) \
  'BEGIN { printf "%.2f", 100 * d / t / s }')
"$X_CLOSE" "$window"
wait_for_exit 10
[ "$exit_status" = 0 ] || fail "exit status $exit_status at the end"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"

echo "soak: $((SECONDS - start)) s, no crash, exit 0"
echo "resident memory: ${rss_minute:-?} kB after the first minute, ${rss_end} kB at the end" \
     "(growth $(( rss_end - ${rss_minute:-$rss_end} )) kB)"
echo "CPU: ${cpu} % of one core (the program alone)"
"$ANALYSIS" --dropouts "$work/soak.raw"
rm -rf "$work"
