# Sourced by the end-to-end scripts after xsession.sh: real sound servers for the
# real program, each in a private runtime directory with a null sink, started
# headless and stopped by their process ids whatever happens. Also the monitor
# recorder, the program's start under a chosen SDL driver, and the gap check for
# streams that may drop a few frames.

runtime=""
server_pids=()
recorder_pid=""
stall_watch_pid=""

# A private runtime directory: sockets, cookies and state of every server and
# client started after this live in it, and go with it.
start_runtime() {
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime HOME=$runtime XDG_CONFIG_HOME=$runtime/config XDG_STATE_HOME=$runtime/state
  export PULSE_CLIENTCONFIG=$runtime/client.conf PULSE_SERVER=unix:$runtime/pulse/native
  export PIPEWIRE_RUNTIME_DIR=$runtime
  unset PIPEWIRE_REMOTE
  # Until a private session bus runs, none: nothing may autolaunch one on the
  # test's display.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus
  mkdir -p "$runtime/config" "$runtime/state"
  printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
  # The display's own trap stops the program and Xvfb; the servers go too.
  on_exit 'stop_program; stop_servers; kill $xvfb_pid 2>/dev/null || true; rm -rf "$runtime"'
}

# The servers and the recorder run ahead of ordinary threads where allowed, as a
# desktop's RealtimeKit lets them: a test machine busy with other work must not
# make them, rather than the program, drop frames.
ahead=()
chrt -f 2 true 2>/dev/null && ahead=(chrt -f 2)

stop_pid() {  # pid: TERM, then KILL if it does not end within 2 s
  local pid=$1
  kill -CONT "$pid" 2>/dev/null || true
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

stop_recorder() {
  if [ -n "$recorder_pid" ]; then stop_pid "$recorder_pid"; recorder_pid=""; fi
}

stop_servers() {
  stop_recorder
  [ -z "$stall_watch_pid" ] || stop_pid "$stall_watch_pid"
  stall_watch_pid=""
  local i
  for ((i = ${#server_pids[@]} - 1; i >= 0; i--)); do stop_pid "${server_pids[$i]}"; done
  server_pids=()
  rm -rf "${runtime:?}/pulse" "$runtime"/pipewire-0* 2>/dev/null || true
}

# Whether the daemon that start_pipewire watches (none: true) still runs; an
# ended child stays a zombie until waited for, which kill -0 cannot tell.
watched_daemon=""
daemon_alive() {
  [ -z "$watched_daemon" ] || { [ -e "/proc/$watched_daemon" ] && [ "$(awk '{ print $3 }' "/proc/$watched_daemon/stat" 2>/dev/null)" != Z ]; }
}

# What the pulse server answers, which servers run, and the end of their log:
# for a failure's message.
servers_state() {
  local pid
  echo "pactl info: $(timeout 2 pactl info 2>&1 | grep -E 'Default Sink|Server Name|Connection' | tr '\n' ';')"
  for pid in "${server_pids[@]}"; do echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo gone) ($pid)"; done | tr '\n' ' '
  echo
  tail -n 15 "$runtime/servers.log" 2>/dev/null
}

# Waits (at most 20 s) until the pulse protocol answers with a default sink $1
# ("" to wait only for the server), and then until it creates a stream on that
# sink (recording its monitor): a server that answers questions may still
# refuse a stream for a moment, and the program's first connection must not
# meet that. Returns 2 if the watched daemon ended meanwhile.
wait_for_pulse() {
  local sink=${1-} deadline=$((SECONDS + 20))
  until info=$(timeout 2 pactl info 2>/dev/null) &&
        { [ -z "$sink" ] || grep -q "^Default Sink: $sink\$" <<<"$info"; }; do
    daemon_alive || return 2
    [ $SECONDS -lt $deadline ] || fail "the pulse server did not come up${sink:+ with sink $sink}: $(servers_state)"
    sleep 0.05
  done
  [ -n "$sink" ] || return 0
  # A stream recording the sink's monitor, until the server has created it.
  local probe
  until
    rm -f "$runtime/probe.log"
    timeout 5 parec -v -d "$sink.monitor" --raw --latency-msec=10 >/dev/null 2>"$runtime/probe.log" &
    probe=$!
    while kill -0 "$probe" 2>/dev/null && ! grep -qs '^Stream successfully created' "$runtime/probe.log"; do sleep 0.02; done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    grep -q '^Stream successfully created' "$runtime/probe.log"
  do
    daemon_alive || return 2
    [ $SECONDS -lt $deadline ] || fail "the pulse server did not take a stream on $sink: $(cat "$runtime/probe.log")"
    sleep 0.05
  done
}

# PulseAudio with a null sink "null" at rate $1 (44100), or with no sink at all
# when $2 is "no-sink".
start_pulseaudio() {
  local rate=${1:-44100} sinks=${2:-sink}
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1"
    if [ "$sinks" = sink ]; then
      echo "load-module module-null-sink sink_name=null rate=$rate"
      echo "set-default-sink null"
    fi
  } >"$runtime/server.pa"
  "${ahead[@]}" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -F "$runtime/server.pa" --log-target=stderr --log-level="${PULSE_LOG_LEVEL:-error}" >>"$runtime/servers.log" 2>&1 &
  server_pids+=($!)
  pulse_pid=$!
  if [ "$sinks" = sink ]; then wait_for_pulse null; else wait_for_pulse; fi
}

# PipeWire with a null sink "null" at rate $1 (48000), its session manager
# (unless $2 is "no-session") and its pulse server. PipeWire 0.3.65's daemon
# now and then crashes (SIGSEGV) as it starts while a client reconnects: a
# desktop's service manager starts it again, and so does this, at most twice,
# saying so (pipewire_restarts counts them); the program must then come back as
# from any restart.
start_pipewire() {
  local attempt first
  for attempt in 1 2 3; do
    first=${#server_pids[@]}
    watched_daemon=""
    pipewire_restarts=$((attempt - 1))
    start_pipewire_once "$@" && return 0
    echo "pipewire crashed as it started; started again, as a desktop's service manager would"
    local i
    for ((i = ${#server_pids[@]} - 1; i >= first; i--)); do stop_pid "${server_pids[$i]}"; done
    server_pids=("${server_pids[@]:0:first}")
    rm -rf "${runtime:?}/pulse" "$runtime"/pipewire-0* 2>/dev/null || true
  done
  fail "pipewire crashed three times as it started"
}

start_pipewire_once() {
  local rate=${1:-48000} session=${2:-session}
  cat >"$runtime/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    default.clock.quantum = 512
    default.clock.min-quantum = 64
    default.clock.max-quantum = 2048
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "null" node.description = "Null sink" priority.session = 1000 node.group = pipewire.dummy
               media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = $rate
               monitor.channel-volumes = true object.linger = true } }
]
CONF
  "${ahead[@]}" pipewire -c "$runtime/pipewire.conf" >>"$runtime/servers.log" 2>&1 &
  server_pids+=($!)
  pipewire_pid=$!
  watched_daemon=$pipewire_pid
  for _ in $(seq 400); do [ -S "$runtime/pipewire-0" ] && break; daemon_alive || return 1; sleep 0.05; done
  [ -S "$runtime/pipewire-0" ] || fail "pipewire did not come up"
  if [ "$session" = session ]; then
    # The session manager gives up without a session bus: a private one.
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >>"$runtime/servers.log" 2>&1 &
    server_pids+=($!)
    for _ in $(seq 400); do [ -S "$runtime/bus" ] && break; sleep 0.05; done
    # Only the null sink: no Bluetooth (whose seat check needs a system bus and
    # ends the session manager without one), no cards, no cameras.
    mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
    printf 'alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n' \
      >"$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-null-sink-only.lua"
    printf 'bluez_monitor.enabled = false\n' >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/51-null-sink-only.lua"
    wireplumber >>"$runtime/servers.log" 2>&1 &
    server_pids+=($!)
    wireplumber_pid=$!
  fi
  "${ahead[@]}" pipewire-pulse >>"$runtime/servers.log" 2>&1 &
  server_pids+=($!)
  pulse_pid=$!
  local status=0
  if [ "$session" = session ]; then wait_for_pulse null || status=$?; else wait_for_pulse || status=$?; fi
  watched_daemon=""
  return $status
}

# Records the default sink's monitor as 16-bit stereo at rate $2 (44100) into $1,
# through the pulse protocol (both servers speak it); waits until frames come,
# which also wakes an idle null sink into the recorder's short period (it would
# otherwise take a new stream's second frames only up to 2 s later).
record_monitor() {
  local file=$1 rate=${2:-44100}
  watch_stalls
  "${ahead[@]}" parec -d null.monitor --format=s16le --rate="$rate" --channels=2 --latency-msec=${RECORD_LATENCY_MS:-10} --raw >"$file" 2>>"$runtime/servers.log" &
  recorder_pid=$!
  wait_for_frames "$file" "$rate" || fail "the monitor recorder did not start"
}

# From the first recording on, the machine's own stalls (see take_analysis
# --watch-stalls) go to $runtime/stalls.log, for longest_stall_in_note.
watch_stalls() {
  [ -z "$stall_watch_pid" ] && [ -n "${ANALYSIS:-}" ] || return 0
  "$ANALYSIS" --watch-stalls "$runtime/stalls.log" &
  stall_watch_pid=$!
  until grep -qs '^watching\|^not watching' "$runtime/stalls.log"; do
    kill -0 "$stall_watch_pid" 2>/dev/null || { stall_watch_pid=""; return 0; }
    sleep 0.02
  done
}

# The longest stall of the machine while the last note sounded (from the press
# to its release's end; see play_note), as "MS ms on core C", or nothing.
longest_stall_in_note() {
  awk -v from="$note_from_ms" -v to="$note_to_ms" '
    $1 == "stall" && $8 >= from && $8 - $2 <= to && $2 > worst { worst = $2; said = $2 " ms on core " $6 }
    END { if (said != "") print said }' "$runtime/stalls.log" 2>/dev/null
}

# Takes a note with function $1 (called with the take's number, 1 to 3; it
# returns non-zero when its take is not the note as played) until one is. A
# take that failed while the machine itself stalled for voiding_stall_ms or
# longer is void, and taken again: no program, server or recorder ran on that
# core meanwhile, which no buffer of a few milliseconds rides out. A take that
# fails without such a stall, or a third that fails, fails the test.
voiding_stall_ms=10
take_until_judged() {
  local take=$1 n stall
  for n in 1 2 3; do
    "$take" "$n" && return 0
    stall=$(longest_stall_in_note)
    if [ -z "$stall" ] || [ "${stall%%.*}" -lt "$voiding_stall_ms" ]; then
      fail "the take is not the note as played${stall:+ (the machine stalled at most $stall meanwhile)}"
    fi
    [ "$n" -lt 3 ] || fail "three takes are not the note as played, each while the machine stalled (last $stall)"
    echo "take $n void: the machine stalled $stall while the note sounded; taken again"
  done
}

# The held note the takes play, on window $1 whose client area starts at screen
# pixel ($4, $5) (the origin unless given), while the monitor is recorded into
# $3 at rate $2: 712.03 Hz (radius 100), pressed once the title shows the pitch
# has arrived (with short blocks the glide closes the same fraction of what is
# left every block, so the title waits for it), held until the monitor has
# heard it steady for 1.4 s at 6640 (4000 x (1 + 0.33 + 0.33)), then released
# on the pad (1.7 s to silence); returns once the monitor has been silent for
# 0.5 s. With --gapped first, for a stream with short gaps now and then (Wine's
# mixer on a busy machine), the 1.4 s may be heard in four stretches of 0.35 s.
# The servers' log lines from the press to the release's end are
# note_log_from + 1 to note_log_to (where the servers log to $runtime).
note_log_from=0
note_log_to=0
note_from_ms=0
note_to_ms=0
play_note() {
  local stretches=1
  if [ "$1" = --gapped ]; then stretches=4; shift; fi
  local window=$1 rate=$2 take=$3 x0=${4:-0} y0=${5:-0} log=${runtime:-/nonexistent}/servers.log
  pointer_to_title "$window" $((x0 + 325)) $((y0 + 225)) "fp1=712.03  " $((x0 + 125)) $((y0 + 225))
  note_log_from=0
  [ ! -f "$log" ] || note_log_from=$(wc -l <"$log")
  note_from_ms=$(date +%s%3N)
  xdotool mousedown 1
  local seconds
  seconds=$(awk -v n=$stretches 'BEGIN { print 1.4 / n }')
  for _ in $(seq $stretches); do wait_for_level --rate "$rate" "$take" 6640 "$seconds" >/dev/null; done
  xdotool mouseup 1
  wait_for_level --rate "$rate" "$take" 0 0.05 >/dev/null
  note_log_to=0
  [ ! -f "$log" ] || note_log_to=$(wc -l <"$log")
  note_to_ms=$(date +%s%3N)
  wait_for_level --rate "$rate" "$take" 0 0.45 >/dev/null
}

# The take both take scripts play: the held note on window $1 (see play_note;
# --gapped first, for a stream that the server runs dry often), then the
# close. The program must end with exit status 0 and nothing on its stderr
# ($4); the recording is stopped. Says what the server itself recorded
# of its stream running dry while the note sounded: a PulseAudio server started
# with start_pulseaudio_logging_underruns (and server_logs_underruns set) notes
# each underrun of a playing stream, and the rewind of its sink as one ends
# (whose frames a null sink's monitor has already passed on: a jump or a
# garbled stretch of the wave): server_underruns and server_rewinds.
play_take() {
  local gapped=()
  if [ "$1" = --gapped ]; then gapped=(--gapped); shift; fi
  local window=$1 rate=$2 take=$3 err=$4
  play_note "${gapped[@]}" "$window" "$rate" "$take"
  "$X_CLOSE" "$window"
  wait_for_exit 60
  [ "$exit_status" = 0 ] || fail "exit status $exit_status: $(head -c 3000 "$err")"
  quiet_stderr "$err" || fail "stderr: $(cat "$err")"
  stop_recorder
  server_underruns=0
  server_rewinds=0
  if [ -n "${server_logs_underruns:-}" ]; then
    local note
    note=$(sed -n "$((note_log_from + 1)),${note_log_to}p" "$runtime/servers.log")
    server_underruns=$(grep -c 'Implicit underrun' <<<"$note" || true)
    server_rewinds=$(grep -c 'rewind due to end of underrun' <<<"$note" || true)
    echo "server: PulseAudio logged $server_underruns underruns of a stream, $server_rewinds rewinds at an underrun's end" \
         "and $(grep -c 'rewind due to rewrite' <<<"$note" || true) for a client's rewrite while the note sounded"
  else
    echo "server: keeps no log of a stream's underruns here"
  fi
}

# Keeps the recording $1 as $2-PID.raw in the folder ULVO_KEEP_TAKES names, if
# it is set: the takes' evidence when one fails.
keep_take() {
  [ -n "${ULVO_KEEP_TAKES:-}" ] || return 0
  cp "$1" "$ULVO_KEEP_TAKES/$2-$$.raw"
  echo "recording kept: $ULVO_KEEP_TAKES/$2-$$.raw"
}

# Waits (at most 20 s) until the monitor recording $1 at rate $2 holds its first
# 0.2 s of frames.
wait_for_frames() {
  local file=$1 rate=$2
  for _ in $(seq 400); do
    [ "$(stat -c %s "$file")" -ge $((rate * 4 / 5)) ] && return 0
    sleep 0.05
  done
  return 1
}

# The program's stderr lines, for messages.
program_lines() { wc -l <"$1"; }

# Waits (at most $2 seconds) until file $1 has a line matching $3.
wait_for_line() {
  local file=$1 limit=$2 pattern=$3 deadline=$((SECONDS + $2))
  until grep -Eq "$pattern" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "no line /$pattern/ within $limit s: $(cat "$file")"
    sleep 0.05
  done
}

# Runs the take analysis's gap search (its arguments: $@) on a held note at
# 44 100 Hz that a server may run dry now and then, shows what it finds, and
# fails on more than three gaps, on one silent for over 50 ms, or on one with
# 100 frames or more that are neither silence nor the note's wave (a server's
# dry spell is its silence and about one period beside it: 256 silent frames
# in a 294-frame period once, a PulseAudio server restarted beside a compile
# on 2 cores).
at_most_three_short_spells() {
  local gaps
  gaps=$("$ANALYSIS" "$@" || true)
  echo "$gaps"
  [ "$(grep -c '^gap: a period of' <<<"$gaps")" -le 3 ] || fail "more than three gaps"
  awk '/^gap: a period of/ {
         period = $5; expected = substr($7, 2); silent = ($14 == "silent") ? $12 : 0
         if (silent > 0.05 * 44100 || period - silent - expected >= 100) bad = 1
       }
       END { exit bad }' <<<"$gaps" || fail "a gap longer than a dry spell of the server's"
}

# A PulseAudio server as start_pulseaudio starts it, logging each underrun (at
# debug level; the level stays local, so the clients started meanwhile keep
# their own).
start_pulseaudio_logging_underruns() {
  local PULSE_LOG_LEVEL=debug
  start_pulseaudio "$@"
}

# Stops the processes whose ids the array named $1 holds, and empties it.
stop_pids() {
  local -n pids=$1
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
}
