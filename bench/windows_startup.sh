#!/usr/bin/env bash
# ulvo.exe under Wine: its size, and the time from the process's start to its
# window mapped (with its title), over several runs in one prefix, with Wine's
# server already running as it is for every start but a session's first, and
# with the server started by the program. Beside it, the Linux build's ulvo on
# the same display, as the floor Wine adds to.
#
# usage: bench/windows_startup.sh [RUNS]   (after ./test, or both builds)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-9}
source tests/e2e/xsession.sh
start_display
prefix_dir=$(mktemp -d)
export WINEPREFIX=$prefix_dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$prefix_dir"; kill $xvfb_pid 2>/dev/null || true' EXIT
wine wineboot -i >/dev/null 2>&1
wineserver -p 60 2>/dev/null || true  # kept between the runs, as a desktop session keeps it

for build in build-windows-x64 build-windows-x86; do
  [ -f "$build/ulvo.exe" ] && echo "$build/ulvo.exe: $(stat -c %s "$build/ulvo.exe") bytes"
done

# Milliseconds from the start of COMMAND... to a mapped window titled ^(Ulvo|fp1=).
time_to_window() {
  local start end window
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  program_pid=$!
  # Polled every 5 ms: xdotool's own --sync looks only every half second.
  window=""
  for _ in $(seq 6000); do
    window=$(xdotool search --onlyvisible --name '^(Ulvo|fp1=)' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.005
  done
  end=$(date +%s%N)
  [ -n "$window" ] || fail "no window"
  echo $(((end - start) / 1000000))
  kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  # The next start must not find this one's window.
  while xdotool search --onlyvisible --name '^(Ulvo|fp1=)' >/dev/null 2>&1; do sleep 0.05; done
}

summary() {  # name, times...
  local name=$1
  shift
  sort -n <<<"$(printf '%s\n' "$@")" | awk -v name="$name" '
    { t[NR] = $1 }
    END { printf "%s: median %d ms, quartiles %d .. %d ms, %d runs\n", name, t[int((NR + 1) / 2)], t[int((NR + 3) / 4)], t[int((3 * NR + 3) / 4)], NR }'
}

wine_times=() linux_times=() cold_times=()
for _ in $(seq "$runs"); do
  wine_times+=("$(time_to_window wine build-windows-x64/ulvo.exe)")
  linux_times+=("$(time_to_window env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy build/ulvo)")
done
# A session's first start: Wine's server starts with the program.
wineserver -k 2>/dev/null || true
for _ in $(seq "$runs"); do
  wineserver -w 2>/dev/null || true
  cold_times+=("$(time_to_window wine build-windows-x64/ulvo.exe)")
  wineserver -k 2>/dev/null || true
done
summary "ulvo.exe under Wine" "${wine_times[@]}"
summary "ulvo.exe under Wine, its server started with it" "${cold_times[@]}"
summary "ulvo (Linux build)" "${linux_times[@]}"
