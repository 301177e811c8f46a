#!/usr/bin/env bash
# The real program as an MPE controller on a private JACK server (dummy driver):
# a capture client of ours connects to its port "Ulvo", a scripted gesture is
# played (a press at radius 100, a move to radius 144, a move with Shift held,
# voice 3's box switched off with the gates left open, a release on the pad),
# and the captured messages are checked by mpe_take_check. Then the port list,
# a server that goes away while a note plays, and a program that plays on
# without MIDI when no server is there.
#
# usage: midi_out.sh ULVO X_CLOSE_WINDOW JACK_MIDI_CAPTURE MPE_TAKE_CHECK
ULVO=$1
X_CLOSE=$2
CAPTURE=$3
CHECK=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
work=$(mktemp -d)
start_display

jackd_pid="" capture_pid=""
stop_jack() {
  if [ -n "$capture_pid" ]; then kill "$capture_pid" 2>/dev/null || true; fi
  if [ -n "$jackd_pid" ]; then kill "$jackd_pid" 2>/dev/null || true; wait "$jackd_pid" 2>/dev/null || true; fi
}
on_exit 'stop_program; stop_jack; rm -rf "$work"'

# Waits (at most $2 seconds) until the command $1 succeeds.
wait_until() {
  local deadline=$((SECONDS + $2))
  until eval "$1"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# A server of our own, under a name no other run or user has. Its clients run
# as ordinary threads, so a cycle is long (2048 frames, 43 ms): a client that
# has not finished its cycle in time loses what it had to send in it, and with
# 256-frame cycles a busy machine made the capture or the program late enough
# once in 20 runs beside a compile on 2 cores ("JackEngine::XRun: client =
# Ulvo was not finished"; one message of the gesture never came).
export JACK_DEFAULT_SERVER="ulvo-test-$$-$RANDOM"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -t 5000 -d dummy -r 48000 -p 2048 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
wait_until 'jack_lsp >/dev/null 2>&1' 20 || fail "jackd did not answer: $(cat "$work/jackd.log")"

env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$ULVO" --midi-out --midi-api jack 2>"$work/err" &
program_pid=$!
wait_until 'jack_lsp 2>/dev/null | grep -qx "Ulvo:Ulvo"' 20 || fail "no port Ulvo:Ulvo: $(jack_lsp 2>&1)"
"$CAPTURE" Ulvo:Ulvo >"$work/capture" 2>"$work/capture.err" &
capture_pid=$!
wait_until 'grep -q connected "$work/capture.err"' 20 || fail "the capture did not connect: $(cat "$work/capture.err")"
window=$(wait_for_window) || fail "no window"

# The port list sees the capture's input.
listed=$(env -u DISPLAY "$ULVO" --list-midi-ports --midi-api jack 2>"$work/list.err") || fail "--list-midi-ports failed"
grep -qx 'jack: ulvo-capture:in' <<<"$listed" || fail "--list-midi-ports: $listed"
[ ! -s "$work/list.err" ] || fail "--list-midi-ports stderr: $(cat "$work/list.err")"

captured() { wc -l <"$work/capture"; }
# Waits for the step's messages: $1 in all since the gesture began.
wait_for_messages() {
  wait_until "[ \$(captured) -ge $((before + $1)) ]" 20 ||
    fail "$2: $(($(captured) - before)) messages, not $1: $(cat "$work/capture")
the program's stderr: $(cat "$work/err")
the capture's: $(cat "$work/capture.err")
jackd's: $(tail -n 20 "$work/jackd.log")
the title: $(xdotool getwindowname "$window")"
}

# Radius 100 on the horizontal axis, held until the title shows the pitch: the
# first paint has then set the panel's depths, and the voices sit at (325, 225).
# The pointer goes back and forth on the circle: a move repaints once the 20 ms
# tick has moved on.
wait_until '[[ "$(xdotool mousemove 225 325 mousemove 325 225 getwindowname "$window")" =~ ^fp1=712\.0[0-9]\ \ $ ]]' 20 ||
  fail "title \"$(xdotool getwindowname "$window")\""
before=$(captured)  # what start-up sent while the capture connected

xdotool mousedown 1
wait_for_messages 24 "the press"           # the set-up (18), then a bend and a note per voice
xdotool mousemove 225 81
wait_for_messages 27 "the move to radius 144"
xdotool keydown shift mousemove 325 225
wait_for_messages 28 "the move with Shift"  # voice 1 keeps its pitch
xdotool keyup shift
# Released off the pad: the gates stay open; then voice 3's box.
xdotool mousemove 502 187 mouseup 1 click 1
wait_for_messages 29 "voice 3 switched off"
xdotool mousemove 225 81
wait_for_messages 30 "the move back"
xdotool mousedown 1 mouseup 1
wait_for_messages 32 "the release"

"$X_CLOSE" "$window"
wait_for_exit 10
[ "$exit_status" = 0 ] || fail "exit status $exit_status"
[ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
# The capture ends by itself once the program's port has gone: all that was sent is in.
timeout 10 tail --pid="$capture_pid" -f /dev/null || fail "the capture did not end with the port"
capture_pid=""
"$CHECK" "$work/capture"

# The server going away while a note plays: one line, and the program plays on
# and closes (RtMidi alone would go on writing, and wait once its buffer filled).
env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy "$ULVO" --midi-out --midi-api jack 2>"$work/err" &
program_pid=$!
window=$(wait_for_window) || fail "no window for the server's end"
xdotool mousemove 325 225 mousedown 1
kill "$jackd_pid"
wait "$jackd_pid" 2>/dev/null || true
jackd_pid=""
wait_until '[ -s "$work/err" ] || ! xdotool mousemove 225 325 mousemove 325 225' 20 || fail "nothing said of the server's end"
xdotool mouseup 1
"$X_CLOSE" "$window"
wait_for_exit 10
[ "$exit_status" = 0 ] || fail "exit status $exit_status after the server's end"
[ "$(cat "$work/err")" = "ulvo: MIDI output stopped: the JACK server has gone" ] ||
  fail "after the server's end, stderr: $(cat "$work/err")"

# No MIDI system: one line, and the program plays on.
env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy JACK_DEFAULT_SERVER=nowhere-$$ "$ULVO" --midi-out --midi-api jack \
  2>"$work/err" &
program_pid=$!
window=$(wait_for_window) || fail "no window without MIDI"
"$X_CLOSE" "$window"
wait_for_exit 10
[ "$exit_status" = 0 ] || fail "exit status $exit_status without MIDI"
[ "$(cat "$work/err")" = "ulvo: no MIDI output: no JACK server is running (server 'nowhere-$$')" ] ||
  fail "without MIDI, stderr: $(cat "$work/err")"
listed=$(env -u DISPLAY JACK_DEFAULT_SERVER=nowhere-$$ "$ULVO" --list-midi-ports 2>"$work/list.err") && fail "listed with no MIDI system"
[ ! -s "$work/list.err" ] || fail "--list-midi-ports stderr: $(cat "$work/list.err")"
grep -qx "jack: no JACK server is running (server 'nowhere-$$')" <<<"$listed" || fail "--list-midi-ports: $listed"
if [ ! -e /dev/snd/seq ]; then
  grep -qx 'alsa: no ALSA sequencer (/dev/snd/seq)' <<<"$listed" || fail "--list-midi-ports: $listed"
fi
echo "ok"
