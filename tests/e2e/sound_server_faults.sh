#!/usr/bin/env bash
# The real program against sound servers that misbehave, each started by this
# script in a private runtime directory and stopped by its process id: the window
# always shows, and leaves the screen within a second of a close request; the
# program says in one line when it has no sound, and sound missing from the
# start or lost while playing comes back by itself.
#
# usage: sound_server_faults.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW CASE [OUTPUT]
#   CASE: no-sink refused no-runtime-dir closed-stderr stalled-at-start
#         stalled-while-playing no-session-manager pulse-restart sink-unloaded
#         pipewire-restart pipewire-stalled-at-start pipewire-stalled-while-playing
#   OUTPUT: the program's sound output (ULVO_AUDIO_OUTPUT: sdl, pulse or
#   pipewire); unset, the one it picks.
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
CASE=$4
if [ -n "${5:-}" ]; then export ULVO_AUDIO_OUTPUT=$5; fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display
start_runtime

# Asks the window $1 to close: the window must leave the screen within 1 s of
# the request (timed by x_close_window from its own X events, so neither its
# start nor a sanitizer's exit work counts), and the program end with exit
# status 0: without sanitizers within 5 s, a bound on a close that waits for a
# server that does not answer; with them, at all (their leak scan takes its
# time). Prints both times.
close_within_a_second() {
  local window=$1 started gone_ms
  started=$(date +%s%N)
  gone_ms=$(close_window_timed "$window") || fail "the window did not close"
  wait_for_exit 60
  local ms=$((($(date +%s%N) - started) / 1000000))
  echo "window gone in $gone_ms ms; the program ended $ms ms after the request"
  [ "$exit_status" = 0 ] || fail "exit status $exit_status"
  [ "$gone_ms" -lt 1000 ] || fail "the window took $gone_ms ms to close"
  sanitized || [ "$ms" -lt 5000 ] || fail "the program ended $ms ms after the close request"
}

# Checks stderr ($1) holds exactly one line, matching $2.
one_line() {
  [ "$(wc -l <"$1")" = 1 ] && grep -Eq "$2" "$1" || fail "stderr: $(cat "$1")"
}

# Waits (at most $2 s) until stderr ($1) ends with the sound back and no line
# has followed for $3 s.
wait_for_settled_back() {
  local file=$1 deadline=$((SECONDS + $2)) quiet=$3 lines=-1 since=$SECONDS count
  until count=$(wc -l <"$file") && [ "$count" = "$lines" ] && [ $((SECONDS - since)) -ge "$quiet" ] &&
        tail -n 1 "$file" | grep -q '^ulvo: sound is back'; do
    [ "$count" = "$lines" ] || { lines=$count; since=$SECONDS; }
    [ $SECONDS -lt $deadline ] || fail "the sound did not settle back within $2 s: $(cat "$file")"
    sleep 0.05
  done
}

# Checks stderr ($1) holds only losses each followed by the sound back, at least
# one such pair and at most $2.
losses_and_returns() {
  awk -v most="$2" '
    NR % 2 == 1 && !/^ulvo: sound lost: / { bad = 1 }
    NR % 2 == 0 && !/^ulvo: sound is back$/ { bad = 1 }
    END { exit bad || NR % 2 || NR < 2 || NR > 2 * most }' "$1" || fail "stderr: $(cat "$1")"
}

# The window maps (where the server works, how soon is the machine's, not the
# program's: 5 s once beside a compile on 2 cores); prints its id.
window_shown() {
  local window
  window=$(wait_for_window) || true
  [ -n "$window" ] || fail "no window"
  echo "$window"
}

# The window maps within $1 s of the start although the server fails it (with
# sanitizers: maps at all); prints its id.
window_within() {
  local started window
  started=$(date +%s%N)
  window=$(wait_for_window) || true
  [ -n "$window" ] || fail "no window"
  local ms=$((($(date +%s%N) - started) / 1000000))
  sanitized || [ "$ms" -lt $(($1 * 1000)) ] || fail "the window took $ms ms"
  echo "$window"
}

# A held note that outlives its button, heard at the sink's monitor: pressed on
# the pad at radius $1 on the horizontal axis (all three voices at one pitch,
# titled $2) once the window shows that pitch, released off the pad; returns
# once the monitor has heard it steady for 0.3 s.
hold_note() {
  local radius=$1 title=$2
  pointer_to_title "$window" $((225 + radius)) 225 "$title" $((225 - radius)) 225
  record_monitor "$work/held.raw"
  xdotool mousedown 1 mousemove 600 320 mouseup 1
  wait_for_level "$work/held.raw" 6640 0.3 >/dev/null
  stop_recorder
}

# The note at radius 144 (880 Hz, 6640) comes back at the sink's monitor: once
# the monitor shows it steady (0.4 s at its level, the pitch of each half the
# same, whatever it is), the next 1.5 s ($1: file) have its pitch and level.
# A server runs the stream dry now and then: just after PipeWire's restart its
# pulse server mostly for one graph cycle (5 ms of silence; as often for pacat
# at the same buffer on a loaded machine), a PulseAudio server on a busy
# machine for a few frames (its sink's monitor shifted the wave by 2 frames in
# one of 20 restarts beside a compile on 2 cores). Such a spell rings at both
# edges through the server's resamplers, some twenty zero crossings that a
# stretch's count takes for pitch (880 Hz read as 891 to 900 Hz over 1.5 s,
# the note itself at 880.000 Hz between the spells). So the spells are shown,
# at most three short ones allowed, and the pitch is taken over the periods
# they left undisturbed.
check_note_back() {  # file
  local file=$1 from length=$((44100 * 3 / 2))  # 1.5 s of the monitor's frames
  record_monitor "$file.all"
  from=$(wait_for_level --steady-pitch "$file.all" 6640 0.4)
  local deadline=$((SECONDS + 20))
  until [ "$(stat -c %s "$file.all")" -ge $(((from + length) * 4)) ]; do
    [ $SECONDS -lt $deadline ] || fail "the monitor stopped recording"
    sleep 0.05
  done
  stop_recorder
  dd if="$file.all" of="$file" iflag=skip_bytes,count_bytes skip=$((from * 4)) count=$((length * 4)) status=none
  # Through our PulseAudio output the server also rewinds its sink as a short
  # dry spell ends, and its monitor passes the jump on (a few to 30 frames,
  # seen on an idle machine); a PulseAudio server whose main thread wakes late
  # (it runs as an ordinary thread) runs that stream dry mostly in the first
  # second after it is back: 76 to 652 silent frames, up to four spells, in runs
  # on an idle machine, pacat with the same queue alike. There the spells are
  # only shown.
  if [ "${ULVO_AUDIO_OUTPUT:-}" = pulse ]; then
    "$ANALYSIS" --gaps "$file" 880 || true
  else
    at_most_three_short_spells --gaps "$file" 880
  fi
  "$ANALYSIS" --pitch-within 0.05 --held-note "$file" 880 6640 || fail "the note did not come back at 880 Hz"
  # One steady stretch from the start at the note's level (no attack to measure:
  # the note never stopped; its pitch is the one above, the stretch's count
  # being the spells' as well).
  local stretches
  stretches=$("$ANALYSIS" "$file" 880 6640 0 0 | grep " level " || true)
  echo "$stretches"
  [ "$(wc -l <<<"$stretches")" = 1 ] &&
    awk '{ if ($7 >= 6620 && $7 < 6660) ok = 1 } END { exit !ok }' <<<"$stretches" ||
    fail "the note did not come back steady at 6640"
}

case $CASE in
  no-sink)  # SDL 2.26's pulse driver would crash looking for the default sink; a sink that comes is found
    start_pulseaudio 44100 no-sink
    start_program "$work/err"
    window=$(window_within 5)
    wait_for_line "$work/err" 5 '^ulvo: no sound: '
    pactl load-module module-null-sink sink_name=null rate=44100 >/dev/null
    pactl set-default-sink null
    wait_for_line "$work/err" 10 '^ulvo: sound is back'
    close_within_a_second "$window"
    [ "$(wc -l <"$work/err")" = 2 ] || fail "stderr: $(cat "$work/err")"
    cat "$work/err"
    ;;
  refused)  # a pulse socket nobody listens on
    : >"$runtime/refusing"
    start_program "$work/err" PULSE_SERVER="unix:$runtime/refusing"
    window=$(window_within 5)
    close_within_a_second "$window"
    one_line "$work/err" '^ulvo: no sound: '
    cat "$work/err"
    ;;
  no-runtime-dir)
    start_program "$work/err" XDG_RUNTIME_DIR="$runtime/gone" PULSE_SERVER=
    window=$(window_within 5)
    close_within_a_second "$window"
    one_line "$work/err" '^ulvo: no sound: '
    cat "$work/err"
    ;;
  closed-stderr)  # the one line goes to a pipe with no reader: no SIGPIPE
    exec 4> >(true)
    wait $!  # the reader is gone
    env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=no-such-driver "$ULVO" 2>&4 &
    program_pid=$!
    exec 4>&-
    window=$(window_within 5)
    close_within_a_second "$window"
    ;;
  stalled-at-start | pipewire-stalled-at-start)  # a server that does not answer: silent after 2 s, one line
    if [ "$CASE" = stalled-at-start ]; then
      start_pulseaudio 44100
      kill -STOP "$pulse_pid"
    else  # PipeWire's daemon (its pulse server and session manager go on)
      start_pipewire 48000
      kill -STOP "$pipewire_pid"
    fi
    start_program "$work/err"
    window=$(window_within 6)
    wait_for_line "$work/err" 30 '^ulvo: no sound: the sound server does not answer'
    close_within_a_second "$window"
    one_line "$work/err" '^ulvo: no sound: the sound server does not answer'
    cat "$work/err"
    ;;
  stalled-while-playing)  # the server stops while a note sounds; the close is prompt
    start_pulseaudio 44100
    start_program "$work/err"
    window=$(window_shown)
    hold_note 100 "fp1=712.03  "
    kill -STOP "$pulse_pid"
    # The program goes on writing into the stopped server for a moment before
    # the close: its stream fills up and stalls, which is what is tested.
    sleep 0.3
    close_within_a_second "$window"
    ;;
  pipewire-stalled-while-playing)  # PipeWire's daemon stops while a note sounds
    start_pipewire 48000
    start_program "$work/err"
    window=$(window_shown)
    hold_note 100 "fp1=712.03  "
    kill -STOP "$pipewire_pid"
    wait_for_line "$work/err" 5 '^ulvo: sound lost'
    close_within_a_second "$window"
    ;;
  no-session-manager)  # PipeWire without WirePlumber: nothing ever links the stream
    start_pipewire 48000 no-session
    for driver in pipewire pulseaudio; do
      start_program "$work/err" SDL_AUDIODRIVER=$driver
      window=$(window_within 6)
      # The window works: a move on the pad shows in the title.
      deadline=$((SECONDS + 20))
      until [[ "$(xdotool getwindowname "$window")" =~ ^fp1= ]]; do
        [ $SECONDS -lt $deadline ] || fail "$driver: the title never showed"
        xdotool mousemove 325 225 mousemove 369 225
        sleep 0.05
      done
      close_within_a_second "$window"
      echo "ok $driver"
    done
    ;;
  pulse-restart)  # the server killed mid-note and started again
    start_pulseaudio 44100
    start_program "$work/err"
    window=$(window_shown)
    hold_note 100 "fp1=712.03  "
    kill -KILL "$pulse_pid"
    wait "$pulse_pid" 2>/dev/null || true
    wait_for_line "$work/err" 30 '^ulvo: sound lost'
    pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225  # radius 144 while the sound is away
    start_pulseaudio 44100
    wait_for_line "$work/err" 30 '^ulvo: sound is back'
    check_note_back "$work/back.raw"
    close_within_a_second "$window"
    [ "$(wc -l <"$work/err")" = 2 ] || fail "stderr: $(cat "$work/err")"
    ;;
  sink-unloaded)  # the server's only sink goes and comes back
    start_pulseaudio 44100
    start_program "$work/err"
    window=$(window_shown)
    hold_note 100 "fp1=712.03  "
    pactl unload-module module-null-sink
    wait_for_line "$work/err" 30 '^ulvo: sound lost'
    pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225
    pactl load-module module-null-sink sink_name=null rate=44100 >/dev/null
    pactl set-default-sink null
    wait_for_line "$work/err" 30 '^ulvo: sound is back'
    check_note_back "$work/back.raw"
    close_within_a_second "$window"
    [ "$(wc -l <"$work/err")" = 2 ] || fail "stderr: $(cat "$work/err")"
    ;;
  pipewire-restart)  # the whole PipeWire set killed mid-note and started again
    start_pipewire 48000
    for driver in pulseaudio pipewire; do
      start_program "$work/err" SDL_AUDIODRIVER=$driver
      window=$(window_shown)
      hold_note 100 "fp1=712.03  "
      stop_servers
      wait_for_line "$work/err" 30 '^ulvo: sound lost'
      pointer_to_title "$window" 369 225 "fp1=880.00  " 81 225
      start_pipewire 48000
      # The set that comes back may stop the program's new stream once more
      # while it settles (its session manager, starting beside a compile on 2
      # cores, held it unplayed past the program's watch in 1 of 20 runs), and
      # a daemon that crashed as it started may have taken the stream first:
      # each time the program loses the sound once more, at once or when its
      # watch finds the stream stopped (at most 3.5 s after the open), and
      # comes back again.
      wait_for_settled_back "$work/err" 30 4
      [ "$driver" = pipewire ] || check_note_back "$work/back.raw"
      close_within_a_second "$window"
      losses_and_returns "$work/err" $((2 * (1 + pipewire_restarts)))
      echo "ok $driver"
      xdotool mousemove 325 225
    done
    ;;
  *) fail "unknown case $CASE" ;;
esac
echo "ok $CASE"
