#!/usr/bin/env bash
# The real program where its surroundings fail it, on a real PulseAudio server
# (our output) started here:
#   x-display-lost        Xvfb killed under a held, recorded note
#   wayland-display-lost  weston (nested in Xvfb, for the pointer) killed likewise
#     either way: exit status 1, one line "ulvo: the display went away", and a
#     complete WAV that holds the note to its end
#   record-refusals       --record onto a file that exists, a pipe (/dev/stdout
#                         in a pipeline), a device: exit status 2, one line,
#                         nothing written anywhere, no window
#   record-overwrite      --overwrite: the earlier take stays whole while the
#                         new one is recorded, and the new one replaces it at
#                         the close
#   close-busy            the close with twice as many busy loops as cores:
#                         the window leaves the screen and the program ends
#                         with exit status 0, each within a generous real-time
#                         limit (the end's only without sanitizers; the
#                         close's speed is bench/close_time.sh's)
#
# usage: program_faults.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW CASE
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
CASE=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
weston_pid=""
busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  busy_pids=()
}
start_display
start_runtime
on_exit 'stop_busy; stop_program; [ -z "$weston_pid" ] || kill -KILL "$weston_pid" 2>/dev/null || true; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime" "$work"'
start_pulseaudio 44100
export ULVO_AUDIO_OUTPUT=pulse

# The largest magnitude among the last 10 ms of a 32 000 Hz mono WAV.
last_peak() {
  tail -c 640 "$1" | od -An -v -td2 -w2 | awk '{ v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }'
}

# stderr ($1) holds the line $2 (none: "") and nothing else but the sound's
# own state lines, which these cases are not about: the pair a slow first open
# adds on a loaded machine, and under a sanitizer on two busy cores a watchdog
# that takes a starved output for a lost one ("sound lost", "sound is back").
# The recording, which is the stream itself, is checked on its own.
only_line() {
  grep -v -E '^ulvo: (no sound: |sound lost: |sound is back)' "$1" >"$1.rest" || true
  [ "$(cat "$1.rest")" = "$2" ] || fail "stderr: $(cat "$1")"
}

# After the display's server was killed at $1 (date +%s%N): the program ends
# with status 1 and its one line, and the recording $2 is a complete WAV that
# holds the note (880 Hz at its level) and ends in it. (The note's start may
# glide: voices 2 and 3 follow the pointer's last move, which on Wayland is
# not waited for.)
check_display_lost() {
  local killed=$1 wav=$2
  wait_for_exit 60
  local ms=$((($(date +%s%N) - killed) / 1000000))
  echo "ended $ms ms after the display's server was killed, exit status $exit_status"
  [ "$exit_status" = 1 ] || fail "exit status $exit_status: $(head -c 3000 "$work/err")"
  only_line "$work/err" "ulvo: the display went away"
  [ "$(tail -n 1 "$work/err")" = "ulvo: the display went away" ] || fail "a line after the last: $(cat "$work/err")"
  "$ANALYSIS" --wav-sizes "$wav" || fail "the WAV file's sizes"
  "$ANALYSIS" --held-note "$wav" 880 6640 || fail "the held note"
  local peak
  peak=$(last_peak "$wav")
  [ "$peak" -gt 3000 ] || fail "the file does not end in the note (last peak $peak)"
  echo "ok: $(cat "$work/err"); the recording ends in the note (peak $peak)"
}

# weston's x11 backend inside the test's Xvfb, with its scene graph readable.
wayland_runtime=$work/wayland
socket=ulvo-faults
start_nested_weston() {
  mkdir -m 700 "$wayland_runtime"
  env XDG_RUNTIME_DIR="$wayland_runtime" weston --backend=x11-backend.so --use-pixman --socket="$socket" \
    --width=1024 --height=768 --idle-time=0 --debug --shell=desktop-shell.so >"$work/weston.log" 2>&1 &
  weston_pid=$!
  local deadline=$((SECONDS + 30))
  until [ -S "$wayland_runtime/$socket" ] && xwininfo -root -children | grep -q '"Weston Compositor.*1024x768+0+0'; do
    [ $SECONDS -lt $deadline ] || fail "weston did not start: $(tail -n 5 "$work/weston.log")"
    sleep 0.05
  done
  # Until its shell's client has drawn the desktop weston's output is black.
  deadline=$((SECONDS + 60))
  until weston_faded_in "$wayland_runtime" "$socket"; do
    [ $SECONDS -lt $deadline ] || fail "weston's shell did not start: $(tail -n 5 "$work/weston.log")"
    sleep 0.05
  done
}

# The program's window in weston's scene graph: sets content_x, content_y (its
# client area's origin on the screen) and title; fails while it has none.
read_wayland_window() {
  local line
  line=$(env XDG_RUNTIME_DIR="$wayland_runtime" WAYLAND_DISPLAY="$socket" weston-debug scene-graph 2>/dev/null |
    grep -A 3 "role xdg_toplevel, PID $program_pid,") || return 1
  title=$(sed -n "1s/.*top-level window '\(.*\)' of .*/\1/p" <<<"$line")
  read -r content_x content_y <<<"$(sed -n 's/.*\[opaque: (\([0-9]*\), \([0-9]*\)) -> .*/\1 \2/p' <<<"$line")"
  [ -n "$content_x" ]
}

case $CASE in
  x-display-lost)
    env QT_QPA_PLATFORM=xcb "$ULVO" --record "$work/take.wav" 2>"$work/err" &
    program_pid=$!
    window=$(wait_for_window) || fail "no window"
    pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225
    xdotool mousedown 1  # held while the display goes
    wait_for_level "$work/take.wav" 6640 0.5 >/dev/null
    killed=$(date +%s%N)
    kill -KILL "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    check_display_lost "$killed" "$work/take.wav"
    ;;
  wayland-display-lost)
    start_nested_weston
    # The pointer starts outside weston's window (see wayland.sh).
    xdotool mousemove 1200 900
    env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$wayland_runtime" WAYLAND_DISPLAY="$socket" \
      PULSE_SERVER="$PULSE_SERVER" "$ULVO" --record "$work/take.wav" 2>"$work/err" &
    program_pid=$!
    # The first paint titles the window; the limit (wait_for_window's) only
    # ends a test whose program never shows one, and then says what it was doing.
    started=$(date +%s%N)
    deadline=$((SECONDS + 60))
    until read_wayland_window && [[ "$title" == fp1=* ]]; do
      if [ $SECONDS -ge $deadline ]; then
        echo "waited $((($(date +%s%N) - started) / 1000000)) ms; the window's title '${title:-}'" >&2
        describe_program >&2
        tail -n 20 "$work/weston.log" >&2
        fail "no painted window on weston: $(cat "$work/err")"
      fi
      sleep 0.05
    done
    echo "painted $((($(date +%s%N) - started) / 1000000)) ms after the start"
    # Radius 144 on the horizontal axis, where all three voices sound at one
    # pitch; as pointer_to_title does, the pointer steps to a point of the same
    # radius and back until the title shows it (a move repaints only on a later
    # tick), so that it ends on the axis.
    deadline=$((SECONDS + 20))
    xdotool mousemove $((content_x + 369)) $((content_y + 225))
    until read_wayland_window && [ "$title" = "fp1=880.00  " ]; do
      [ $SECONDS -lt $deadline ] || fail "the pointer at radius 144 gave title '$title'"
      sleep 0.05
      xdotool mousemove $((content_x + 81)) $((content_y + 225)) mousemove $((content_x + 369)) $((content_y + 225))
    done
    xdotool mousedown 1
    wait_for_level "$work/take.wav" 6640 0.5 >/dev/null
    killed=$(date +%s%N)
    kill -KILL "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=""
    check_display_lost "$killed" "$work/take.wav"
    ;;
  record-refusals)
    refused() {  # name, path, expected reason; the program's stdout to $work/name.out
      local name=$1 path=$2 reason=$3 status=0
      env QT_QPA_PLATFORM=xcb "$ULVO" --record "$path" >"$work/$name.out" 2>"$work/$name.err" || status=$?
      [ "$status" = 2 ] || fail "$name: exit status $status"
      [ "$(cat "$work/$name.err")" = "ulvo: cannot record to $path: $reason" ] || fail "$name: stderr: $(cat "$work/$name.err")"
      [ ! -s "$work/$name.out" ] || fail "$name: $(stat -c %s "$work/$name.out") bytes on stdout"
      echo "ok $name: $(cat "$work/$name.err")"
    }
    printf 'an earlier take' >"$work/earlier.wav"
    refused existing "$work/earlier.wav" "the file exists (--overwrite replaces it)"
    [ "$(cat "$work/earlier.wav")" = "an earlier take" ] || fail "existing: the earlier take was touched"
    refused device /dev/full "a device, not a file"
    # stdout a pipe to a reader that counts what reaches it: nothing does.
    set +e
    env QT_QPA_PLATFORM=xcb "$ULVO" --record /dev/stdout 2>"$work/pipe.err" | wc -c >"$work/pipe.bytes"
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" = 2 ] || fail "pipe: exit status $status"
    [ "$(cat "$work/pipe.bytes")" = 0 ] || fail "pipe: $(cat "$work/pipe.bytes") bytes went down the pipe"
    [ "$(cat "$work/pipe.err")" = "ulvo: cannot record to /dev/stdout: a pipe, not a file" ] ||
      fail "pipe: stderr: $(cat "$work/pipe.err")"
    echo "ok pipe: $(cat "$work/pipe.err"), 0 bytes down the pipe"
    # --overwrite does not make a pipe or a device a file.
    status=0
    env QT_QPA_PLATFORM=xcb "$ULVO" --record /dev/null --overwrite 2>"$work/null.err" || status=$?
    [ "$status" = 2 ] && [ "$(cat "$work/null.err")" = "ulvo: cannot record to /dev/null: a device, not a file" ] ||
      fail "/dev/null with --overwrite: exit status $status, stderr: $(cat "$work/null.err")"
    echo "ok /dev/null with --overwrite: $(cat "$work/null.err")"
    # Nothing was created beside the refused file.
    [ "$(ls -A "$work" | grep -c '^\.')" = 0 ] || fail "a hidden file was left: $(ls -A "$work")"
    ;;
  record-overwrite)
    printf 'an earlier take' >"$work/take.wav"
    env QT_QPA_PLATFORM=xcb "$ULVO" --record "$work/take.wav" --overwrite 2>"$work/err" &
    program_pid=$!
    window=$(wait_for_window) || fail "no window"
    pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225
    xdotool mousedown 1 mousemove 600 320 mouseup 1  # the note sounds on
    # The new take grows beside the earlier one, which is untouched meanwhile.
    hidden=$(ls -A "$work" | grep '^\.take\.wav\.' || true)
    [ -n "$hidden" ] || fail "no take beside the earlier one: $(ls -A "$work")"
    wait_for_level "$work/$hidden" 6640 0.5 >/dev/null
    [ "$(cat "$work/take.wav")" = "an earlier take" ] || fail "the earlier take changed while recording"
    "$X_CLOSE" "$window"
    wait_for_exit 60
    [ "$exit_status" = 0 ] || fail "exit status $exit_status"
    only_line "$work/err" ""
    [ ! -e "$work/$hidden" ] || fail "the hidden take was left"
    "$ANALYSIS" --wav-sizes "$work/take.wav" || fail "the replaced file's sizes"
    "$ANALYSIS" --gaps "$work/take.wav" 880 || fail "the replaced file's note"
    echo "ok: the earlier take stayed while recording; replaced at the close"
    ;;
  close-busy)
    for _ in $(seq $(($(nproc) * 2))); do (while :; do :; done) & busy_pids+=($!); done
    start_program "$work/err"
    window=$(wait_for_window) || fail "no window"
    pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225
    record_monitor "$work/held.raw"
    xdotool mousedown 1 mousemove 600 320 mouseup 1
    wait_for_level "$work/held.raw" 6640 0.3 >/dev/null
    stop_recorder
    started=$(date +%s%N)
    gone_ms=$(close_window_timed "$window") || fail "the window did not close"
    wait_for_exit 60
    ms=$((($(date +%s%N) - started) / 1000000))
    stop_busy
    echo "window gone in $gone_ms ms; the program ended $ms ms after the request, beside $(($(nproc) * 2)) busy loops"
    [ "$exit_status" = 0 ] || fail "exit status $exit_status"
    only_line "$work/err" ""
    [ "$gone_ms" -lt 5000 ] || fail "the window took $gone_ms ms to close"
    sanitized || [ "$ms" -lt 5000 ] || fail "the program ended $ms ms after the close request"
    ;;
  *)
    fail "unknown case $CASE"
    ;;
esac
