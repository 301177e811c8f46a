#!/usr/bin/env bash
# The real program against what a desktop does to a sound output around it,
# with real servers started by this script in a private runtime directory: the
# server killed while the program starts and back two seconds later, the
# program itself stopped and continued under a held note, and SDL's ALSA
# driver playing through ALSA's PulseAudio plugin.
#
# usage: sound_start_faults.sh ULVO TAKE_ANALYSIS X_CLOSE_WINDOW CASE OUTPUT [MS...]
#   CASE: killed-at-start (the server killed MS ms after the program's exec,
#         for each MS given: 0, 150, 300, 450 and 600 unless given),
#         stopped (SIGSTOP for 1.5 s, then SIGCONT),
#         alsa-plugin (OUTPUT must be sdl-alsa)
#   OUTPUT: pulse or pipewire (our own outputs, on PulseAudio and PipeWire),
#           sdl-pulseaudio or sdl-pipewire (SDL's drivers, on those servers),
#           sdl (SDL's own choice of driver on PulseAudio, which falls back to
#           ALSA while no server runs), sdl-alsa (ALSA through the plugin)
ULVO=$1
ANALYSIS=$2
X_CLOSE=$3
CASE=$4
OUTPUT=$5
shift 5
offsets=("$@")
[ ${#offsets[@]} -gt 0 ] || offsets=(0 150 300 450 600)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display
start_runtime

server=pulseaudio
program_env=()
case $OUTPUT in
  pulse) program_env=(ULVO_AUDIO_OUTPUT=pulse) ;;
  pipewire) server=pipewire; program_env=(ULVO_AUDIO_OUTPUT=pipewire) ;;
  sdl-pulseaudio) program_env=(ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=pulseaudio) ;;
  sdl-pipewire) server=pipewire; program_env=(ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=pipewire) ;;
  sdl) program_env=(ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=) ;;
  sdl-alsa) program_env=(ULVO_AUDIO_OUTPUT=sdl SDL_AUDIODRIVER=alsa) ;;
  *) fail "unknown output $OUTPUT" ;;
esac

start_server() {
  if [ "$server" = pipewire ]; then start_pipewire 48000; else start_pulseaudio 44100; fi
}

# Every server process killed at once, as a crash leaves them: sockets and
# lock files stay behind.
kill_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  server_pids=()
  recorder_pid=""
  # PipeWire's session bus is the test's, not a sound server's: its socket goes,
  # so that the bus starts again with the servers.
  rm -f "$runtime/bus"
}

# A note held at radius 100 (712.03 Hz, 6640), pressed once the title shows its
# pitch and released off the pad, so that it sounds on.
hold_note() {
  pointer_to_title "$window" 325 225 "fp1=712.03  " 125 225
  xdotool mousedown 1 mousemove 600 320 mouseup 1
}

# The program's stderr ($1) is empty, or holds only the pair of lines it writes
# when its first open took longer than the two seconds it waits for at start
# (a loaded machine).
quiet_or_slow_start() {
  [ ! -s "$1" ] && return 0
  [ "$(cat "$1")" = "ulvo: no sound: the sound server does not answer; playing on silently until it does
ulvo: sound is back" ]
}

close_program() {
  "$X_CLOSE" "$window"
  wait_for_exit 60
  [ "$exit_status" = 0 ] || fail "exit status $exit_status: $(cat "$work/err")"
}

case $CASE in
  killed-at-start)
    # The first open meets a server that is going or gone: the program says
    # why in one line naming the server, keeps time, and is back when the
    # server is. $ms after the exec, the server dies; 2 s later it starts again.
    for ms in "${offsets[@]}"; do
      start_server
      start_program "$work/err" "${program_env[@]}"
      sleep "$(printf '0.%03d' "$ms")"  # the fault's moment, not a wait for a result
      kill_servers
      killed=$(date +%s%N)
      window=$(wait_for_window) || true
      [ -n "$window" ] || fail "$ms ms: no window; the program said: $(cat "$work/err")"
      wait_for_line "$work/err" 30 '^ulvo: (no sound|sound lost)'
      left=$((2000 - ($(date +%s%N) - killed) / 1000000))
      [ "$left" -le 0 ] || sleep "$(printf '%d.%03d' $((left / 1000)) $((left % 1000)))"  # the server away 2 s
      # The dead servers' sockets go just before the new ones start (which
      # replace them anyway): the start waits for a socket to appear.
      stop_servers
      start_server
      wait_for_line "$work/err" 30 '^ulvo: sound is back'
      record_monitor "$work/back.raw"
      hold_note
      wait_for_level --steady-pitch "$work/back.raw" 6640 0.5 >/dev/null
      stop_recorder
      close_program
      echo "$ms ms: $(head -n 1 "$work/err")"
      [ "$(wc -l <"$work/err")" = 2 ] || fail "$ms ms: stderr: $(cat "$work/err")"
      # The line names what is wrong with the server, not the last of SDL's
      # drivers that was tried.
      grep -Eq '^ulvo: (no sound|sound lost): .*(no sound server|refuse|server went away|no output device|does not answer)' \
        "$work/err" || fail "$ms ms: the cause: $(head -n 1 "$work/err")"
      ! grep -q 'ALSA' "$work/err" || fail "$ms ms: the cause names ALSA: $(head -n 1 "$work/err")"
      stop_servers
    done
    ;;
  stopped)
    # Time the program did not run is not a lost device: after SIGCONT the note
    # plays on at once, with no line, no burst of stale frames and a silence
    # at the monitor no longer than the stop itself and a few milliseconds.
    start_server
    start_program "$work/err" "${program_env[@]}"
    window=$(wait_for_window) || fail "no window"
    hold_note
    record_monitor "$work/stop.raw"
    from=$(wait_for_level "$work/stop.raw" 6640 0.5)
    stopped=$(date +%s%N)
    kill -STOP "$program_pid"
    sleep 1.5  # the stop's length, not a wait for a result
    kill -CONT "$program_pid"
    stop_ms=$((($(date +%s%N) - stopped) / 1000000))
    continued=$(($(stat -c %s "$work/stop.raw") / 4))  # the monitor's frames by then
    wait_for_level "$work/stop.raw" 6640 1.0 >/dev/null
    stop_recorder
    close_program
    # From the steady note before the stop on.
    start=$((from - 44100 / 4))
    dd if="$work/stop.raw" of="$work/from.raw" iflag=skip_bytes skip=$((start * 4)) status=none
    breaks=$("$ANALYSIS" --breaks "$work/from.raw" 712.03)
    echo "stopped for $stop_ms ms: $breaks"
    quiet_or_slow_start "$work/err" || fail "stderr: $(cat "$work/err")"
    # The stop's silence at the monitor (PulseAudio's sink plays on without the
    # program) ends where the program resumed; where there is none (PipeWire's
    # graph waits for the program), the resume is about where the monitor's
    # recording stood at the SIGCONT (give or take 0.3 s: the stream's and the
    # recorder's buffers). A stale buffer replayed then breaks the note's
    # periods at every half of it (50 ms apart): around the resume the note may
    # break once (periods within 5 ms of each other are one break), not more.
    # Through PipeWire the breaks are shown, not failed: its graph repeats or
    # drops a quantum of a client that misses its cycle, as the program stops
    # and as it resumes (a period off by the quantum's length: 74.5 or 49.3
    # frames for 235-frame quanta), while the program's own frames go on
    # unbroken (its renders keep their pace and the worker its halves). The output's own short underruns (a busy machine and
    # our PulseAudio output's few milliseconds of latency) are shown above.
    read -r resume longest near long < <(awk -v continued="$(((continued - start) * 1000 / 44100))" '
      /^silence at/ { at = $3 + 0; ms = $5 + 0
                      if (ms >= 100) { n++; if (ms > longest) longest = ms; resume = at + ms / 1000 } }
      /^odd period at/ { odd[++k] = $4 + 0 }
      END { if (!n) { resume = continued / 1000; before = 0.3; after = 0.3 } else { before = 0.05; after = 0.4 }
            last = -1
            for (i = 1; i <= k; i++)
              if (odd[i] >= resume - before && odd[i] <= resume + after) { if (last < 0 || odd[i] - last > 0.005) near++; last = odd[i] }
            print resume, int(longest + 0.5), near + 0, n + 0 }' <<<"$breaks")
    echo "resumed at $resume s: $near breaks around it"
    [ "$server" = pipewire ] || [ "$near" -le 1 ] || fail "the note broke $near times just after the program resumed at $resume s"
    [ "$long" -le 1 ] || fail "$long silences of 100 ms or more"
    [ "$longest" -le $((stop_ms + 30)) ] || fail "a silence of $longest ms for a stop of $stop_ms ms"
    ;;
  alsa-plugin)
    # ALSA's default device is the private PulseAudio server, through the plugin.
    [ "$OUTPUT" = sdl-alsa ] || fail "alsa-plugin is for sdl-alsa"
    printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"
    start_server
    # The monitor is recorded from before the start: the recorder keeps the
    # null sink running, which idle would ask the plugin's stream for its next
    # frames only when it wakes, up to 2 s after the stream's first burst; on a
    # busy machine that passed for a stopped device once the window took a
    # second or more to show.
    record_monitor "$work/alsa.raw"
    start_program "$work/err" "${program_env[@]}"
    window=$(wait_for_window) || fail "no window"
    hold_note
    wait_for_level "$work/alsa.raw" 6640 2.0 >/dev/null
    stop_recorder
    close_program
    breaks=$("$ANALYSIS" --breaks "$work/alsa.raw" 712.03)
    echo "$breaks"
    quiet_or_slow_start "$work/err" || fail "stderr: $(cat "$work/err")"
    # From the press on, the note never breaks: the only silence is the one
    # before it, where the recording starts.
    ! grep '^silence' <<<"$breaks" | grep -qv '^silence at 0.000 s' || fail "a silence in the note"
    ! grep -q '^odd period' <<<"$breaks" || fail "frames that are not the held note"
    ;;
  *) fail "unknown case $CASE" ;;
esac
echo "ok $CASE $OUTPUT"
