#!/usr/bin/env bash
# Whole-program CPU beside the stack's floor (bench/stack_floor). Each runs on
# its own Xvfb with the same SDL audio driver, both at the same time, so that a
# busy machine weighs on both alike; idle first, then playing: the left button
# pressed on the pad and about 100 XTest pointer moves a second circling it,
# the same moves on both displays. Prints each one's CPU per thread (the
# nanoseconds it ran, the first field of /proc/PID/task/*/schedstat: the 10 ms
# clock ticks of .../stat left an idle thread a handful of ticks a take, and
# the ratios swung by a third from take to take), its X server's, and
# program : floor; then who wakes:
# per thread, the times it was switched in per second (the third field of
# /proc/PID/task/*/schedstat: its wake-ups, and its preemptions on a busy
# machine).
#
# usage: bench/cpu_pairing.sh [BUILD_DIR] [SECONDS] [disk|dummy|none|pulseaudio|pipewire] [OPTION...]
#   none: no sound device at all. The program's own PulseAudio or PipeWire
#   output plays where ULVO_AUDIO_OUTPUT asks for it (SDL_AUDIODRIVER then
#   only tells the floor's SDL where to play).
#   OPTION: the program's (e.g. --low-latency); the floor takes none.
#   CPU_PAIRING_PHASES="idle" (or "playing") measures that phase alone.
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
driver=${3:-disk}
program_options=("${@:4}")
program_exe=$build/ulvo
floor_exe=$build/bench/stack_floor
for exe in "$program_exe" "$floor_exe"; do
  [ -x "$exe" ] || { echo "cpu_pairing: $exe is not built" >&2; exit 1; }
done

started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Starts an Xvfb on a free display; sets ${1}_display and ${1}_xserver.
start_xvfb() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  started+=($!)
  printf -v "${1}_xserver" %s $!
  read -r number <"$fifo"
  rm -f "$fifo"
  printf -v "${1}_display" %s ":$number"
}

# Starts $2 (with the options after it) on ${1}'s display; sets ${1}_pid and ${1}_window.
start_on_display() {
  local name=$1 exe=$2 display_var="${1}_display" pid window
  shift 2
  local sdl_driver=$driver
  # The program's own output is chosen only where SDL_AUDIODRIVER is not set.
  [ "$name" = program ] && [ -n "${ULVO_AUDIO_OUTPUT:-}" ] && sdl_driver=
  DISPLAY=${!display_var} QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=$sdl_driver SDL_DISKAUDIOFILE=/dev/null \
    "$exe" "$@" 2>/dev/null &
  pid=$!
  started+=("$pid")
  window=$(DISPLAY=${!display_var} timeout 10 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] || { echo "cpu_pairing: $exe showed no window" >&2; exit 1; }
  printf -v "${name}_pid" %s "$pid"
  printf -v "${name}_window" %s "$window"
}

# "tid name nanoseconds switches" for every thread of $1. The main thread is called main; the
# second and later threads of one name get #2, #3... in the order they were
# created (their ids grow), so that both snapshots name them alike.
snapshot() {
  local pid=$1 tid name ran switches
  local -A seen=()
  for tid in $(ls /proc/"$pid"/task | sort -n); do
    read -r ran _ switches <"/proc/$pid/task/$tid/schedstat" 2>/dev/null || continue
    name=$(tr ' ' '_' <"/proc/$pid/task/$tid/comm" 2>/dev/null) || continue
    [ "$tid" = "$pid" ] && name=main
    seen[$name]=$((${seen[$name]:-0} + 1))
    [ "${seen[$name]}" -gt 1 ] && name="$name#${seen[$name]}"
    echo "$tid $name $ran $switches"
  done
}

# The pointer's path: a turn around the pad's centre every two seconds, at a
# distance of 100 px, one move every 10 ms.
motion() {  # window
  awk -v w="$1" -v n=$((seconds * 100)) 'BEGIN {
    printf "mousemove --window %s 325 225 mousedown 1", w
    for (i = 0; i < n; ++i) {
      a = 2 * 3.141592653589793 * i / 200
      printf " mousemove --window %s %d %d sleep 0.01", w, 225 + int(100 * cos(a)), 225 - int(100 * sin(a))
    }
    printf " mouseup 1\n"
  }'
}

# Prints one phase's figures; "$@" runs while both are measured.
measure() {
  local label=$1
  shift
  local before_program before_floor before_servers start end
  before_program=$(snapshot "$program_pid")
  before_floor=$(snapshot "$floor_pid")
  before_servers="$(snapshot "$program_xserver" | awk '{s += $3} END {print s}') $(snapshot "$floor_xserver" | awk '{s += $3} END {print s}')"
  start=$EPOCHREALTIME
  "$@"
  end=$EPOCHREALTIME
  local after_servers
  after_servers="$(snapshot "$program_xserver" | awk '{s += $3} END {print s}') $(snapshot "$floor_xserver" | awk '{s += $3} END {print s}')"
  awk -v label="$label" -v start="$start" -v end="$end" \
      -v servers_before="$before_servers" -v servers_after="$after_servers" '
    function pct(d) { return 100 * d / 1e9 / (end - start) }
    FNR == 1 { file++ }
    file == 1 { pb[$1] = $3; pwb[$1] = $4; next }
    file == 2 { d = $3 - pb[$1]; pt[$2] += d; ptotal += d; pw[$2] += $4 - pwb[$1]; pwtotal += $4 - pwb[$1]; next }
    file == 3 { fb[$1] = $3; fwb[$1] = $4; next }
    file == 4 { d = $3 - fb[$1]; ft[$2] += d; ftotal += d; fw[$2] += $4 - fwb[$1]; fwtotal += $4 - fwb[$1]; next }
    END {
      split(servers_before, sb, " "); split(servers_after, sa, " ")
      printf "%s (%.1f s), %% of one core:\n", label, end - start
      printf "  program %6.2f  [", pct(ptotal); sep = ""
      for (n in pt) { printf "%s%s %.2f", sep, n, pct(pt[n]); sep = ", " }
      printf "]  its X server %.2f\n", pct(sa[1] - sb[1])
      printf "  floor   %6.2f  [", pct(ftotal); sep = ""
      for (n in ft) { printf "%s%s %.2f", sep, n, pct(ft[n]); sep = ", " }
      printf "]  its X server %.2f\n", pct(sa[2] - sb[2])
      printf "  program : floor = %.2f : 1", ftotal ? ptotal / ftotal : 0
      sep = "  (by thread: "
      for (n in pt) if (n in ft && ft[n] > 0) { printf "%s%s %.2f", sep, n, pt[n] / ft[n]; sep = ", " }
      if (sep != "  (by thread: ") printf ")"
      printf "; with their X servers %.2f : 1\n", (ptotal + sa[1] - sb[1]) / (ftotal + sa[2] - sb[2])
      printf "  switched in per second: program %.1f [", pwtotal / (end - start); sep = ""
      for (n in pw) { printf "%s%s %.1f", sep, n, pw[n] / (end - start); sep = ", " }
      printf "], floor %.1f [", fwtotal / (end - start); sep = ""
      for (n in fw) { printf "%s%s %.1f", sep, n, fw[n] / (end - start); sep = ", " }
      printf "]\n"
    }' <(echo "$before_program") <(snapshot "$program_pid") <(echo "$before_floor") <(snapshot "$floor_pid")
}

idle() { sleep "$seconds"; }
play() {
  # One xdotool process per display for the whole take: a process per move
  # could not keep 100 moves a second.
  # shellcheck disable=SC2046
  DISPLAY=$program_display xdotool $(motion "$program_window") &
  local driving_program=$!
  # shellcheck disable=SC2046
  DISPLAY=$floor_display xdotool $(motion "$floor_window") &
  local driving_floor=$!
  wait "$driving_program" "$driving_floor"
}

start_xvfb program
start_xvfb floor
start_on_display program "$program_exe" "${program_options[@]}"
start_on_display floor "$floor_exe"
sleep 1  # past start-up
echo "SDL_AUDIODRIVER=$driver ${ULVO_AUDIO_OUTPUT:+ULVO_AUDIO_OUTPUT=$ULVO_AUDIO_OUTPUT }${program_options[*]}; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for phase in ${CPU_PAIRING_PHASES:-idle playing}; do
  case $phase in
    idle) measure idle idle ;;
    playing) measure playing play ;;
    *) echo "cpu_pairing: unknown phase $phase" >&2; exit 1 ;;
  esac
done
