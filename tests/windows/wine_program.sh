#!/usr/bin/env bash
# The Windows program under Wine, on a private Xvfb with a PulseAudio null sink
# (Wine's DirectSound plays through its PulseAudio driver): the window shows
# with its title and its panel as the template and the first paint make them;
# close requests that are not a close leave it open; a held note at radius 100
# is heard at the monitor at 712.03 Hz with the level of three voices; the pad
# with its balls has the Linux build's pixels for the same pointer position;
# "Close..." and the window manager's close each end it with exit status 0.
# First, what the platform's dialog manager does for the calls the program
# relies on, which tests/dialog_manager_test holds our own layer to.
#
# usage: wine_program.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#   WINEPREFIX must name a prefix made by the caller.
ULVO_EXE=$1/ulvo.exe
PROBE=$1/tests/windows/dialog_probe.exe
BEHAVIOUR=$1/tests/windows/win32_behaviour.exe
LINUX_BUILD=$2
ULVO=$LINUX_BUILD/ulvo
ANALYSIS=$LINUX_BUILD/tests/take_analysis
X_CLOSE=$LINUX_BUILD/tests/x_close_window
here=$(cd "$(dirname "$0")/../e2e" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
start_display
start_runtime
start_pulseaudio 44100

# The pointer's spot for the pad's picture: up and to the right of the centre,
# where voices 2 and 3 are bent apart from voice 1.
picture_point="300 150"

start_windows_program() {
  wine "$ULVO_EXE" 2>"$work/wine.err" &
  program_pid=$!
}

# Waits until the window is mapped and its first paint has set the title. The
# limits are only there to end a test whose program never shows one.
wait_for_titled_window() {
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^(Ulvo|fp1=)' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window within 60 s"
  local deadline=$((SECONDS + 30))
  until [[ "$(xdotool getwindowname "$window")" =~ ^fp1=[0-9]+\.[0-9]{2}\ \ $ ]]; do
    [ $SECONDS -lt $deadline ] || fail "the first paint did not title the window within 30 s: \"$(xdotool getwindowname "$window")\""
    sleep 0.05
  done
}

# The client area's origin on the screen, and its size.
client_geometry() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$1")
  read -r origin_x origin_y <<<"$(sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p' <<<"$geometry")"
  read -r client_w client_h <<<"$(sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p' <<<"$geometry")"
}

# Moves the pointer to client pixel ($1, $2) of the window measured last.
move_to() { xdotool mousemove $((origin_x + $1)) $((origin_y + $2)); }

# The centre of a control given in the template's units (x y cx cy), in client
# pixels of a client area of the template's 365 x 301 units.
control_centre() {
  echo $(((2 * $1 + $3) * client_w / 730)) $(((2 * $2 + $4) * client_h / 602))
}

red_at() {  # client pixel ($1, $2) of window $3 shows a ball
  local r g b
  IFS=, read -r r g b <<<"$(import -window "$3" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n 1 |
    sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/')"
  [ "$r" -ge 128 ] && [ "$g" -le 64 ] && [ "$b" -le 64 ]
}

# Moves the pointer to the picture's spot, then presses voice 1's volume "+"
# (already at its top, so nothing changes) for a repaint that shows the balls
# where the pointer left them; waits until they are there; crops the pad.
picture_of_pad() {  # window, output file
  local w=$1
  move_to $picture_point
  local plus
  plus=$(control_centre 343 80 7 7)
  for _ in $(seq 50); do
    move_to $plus
    xdotool click 1
    red_at $picture_point "$w" && break
    sleep 0.1
    move_to $picture_point
  done
  red_at $picture_point "$w" || fail "no ball at the picture's spot"
  import -window "$w" -crop 450x450+0+0 +repage "$2"
}

wine "$BEHAVIOUR" 2>/dev/null | tr -d '\r' >"$work/behaviour.txt" || fail "win32_behaviour: $(cat "$work/behaviour.txt")"
for line in 'SetDlgItemTextA, a new text: 100:EN_UPDATE 100:EN_CHANGE' \
  'SetDlgItemTextA, the same text: 100:EN_UPDATE 100:EN_CHANGE' 'CheckDlgButton: nothing' \
  'WM_CLOSE, during the call: nothing' 'WM_CLOSE, after it: 2:BN_CLICKED' \
  'SC_CLOSE|3, during the call: nothing' 'SC_CLOSE|3, after it: 2:BN_CLICKED' \
  'GetDlgItemTextA of 15 characters into 12 bytes: 11, "12345678901"' 'two posted WM_PAINT: WM_PAINT WM_PAINT' \
  'a 20 ms timer after 300 ms unread: WM_TIMER'; do
  grep -qxF "$line" "$work/behaviour.txt" || fail "the dialog manager: no line \"$line\" in: $(cat "$work/behaviour.txt")"
done
grep -q '^position notifications: alternating;' "$work/behaviour.txt" ||
  fail "DirectSound: $(grep '^position notifications' "$work/behaviour.txt")"
echo "ok the dialog manager and DirectSound: $(grep -E '^(focus|dialog base units|position)' "$work/behaviour.txt" | tr '\n' ';')"

record_monitor "$work/take.raw" 44100

start_windows_program
wait_for_titled_window
echo "ok the window shows, titled \"$(xdotool getwindowname "$window")\""

# The panel as the template and the first paint make it, seen from another
# process; then the requests that must not close it.
wine "$PROBE" --close-variants fp1= >"$work/probe.txt" 2>/dev/null || fail "probe: $(cat "$work/probe.txt")"
tr -d '\r' <"$work/probe.txt" >"$work/panel.txt"
expect_line() { grep -qx "$1" "$work/panel.txt" || fail "no line \"$1\" in: $(cat "$work/panel.txt")"; }
expect_line 'control 1 Button "Close..." check -1 at .*'
for field in '1003 1.00' '1005 0.67' '1007 0.40' '1004 1.00' '1006 0.33' '1011 0.33'; do
  expect_line "control ${field% *} Edit \"${field#* }\" check -1 at .*"
done
for box in 1008 1009 1010; do expect_line "control $box Button \"\" check 1 at .*"; done
expect_line 'control -1 Static "" check -1 at 0 0 size 450 450'
for label in tone1 tone2 tone3 fd vr on; do expect_line "control -1 Static \"$label\" .*"; done
expect_line 'focus 1'  # "Close...", the template's first tab stop
for variant in WM_CLOSE 'SC_CLOSE|1' 'SC_CLOSE|0xF'; do expect_line "after $variant the window stays"; done
echo "ok the panel: $(head -n 1 "$work/panel.txt")"

client_geometry "$window"
# A held note at radius 100 on the horizontal axis: all three voices unbent.
# Under load Wine's mixer was seen to leave a short gap at least every 1.4 s
# for 30 s: the note is heard steady in stretches.
play_note --gapped "$window" 44100 "$work/take.raw" "$origin_x" "$origin_y"
stop_recorder
picture_of_pad "$window" "$work/wine_pad.png"

read -r close_x close_y <<<"$(control_centre 307 11 50 14)"
move_to "$close_x" "$close_y"
xdotool click 1
wait_for_exit 60
[ "$exit_status" = 0 ] || fail "exit status $exit_status after \"Close...\""
echo "ok \"Close...\" ends it with exit status 0"

start_windows_program
wait_for_titled_window
"$X_CLOSE" "$window"
wait_for_exit 60
[ "$exit_status" = 0 ] || fail "exit status $exit_status after the window manager's close"
echo "ok the window manager's close ends it with exit status 0"
[ ! -s "$work/wine.err" ] || fail "stderr: $(cat "$work/wine.err")"

# The same picture from the Linux build, on the same display.
start_program "$work/linux.err" SDL_AUDIODRIVER=dummy
linux_window=$(wait_for_window)
[ -n "$linux_window" ] || fail "no Linux window: $(cat "$work/linux.err")"
client_geometry "$linux_window"
picture_of_pad "$linux_window" "$work/linux_pad.png"
kill -TERM "$program_pid"
wait_for_exit 60
differing=$(compare -metric AE "$work/wine_pad.png" "$work/linux_pad.png" null: 2>&1 || true)
[ "${differing%% *}" = 0 ] || fail "the pads differ in $differing pixels"
echo "ok the pad with its balls has the Linux build's pixels"

# Wine's mixer may leave short gaps in the stream: the note's pitch and level
# are measured over its held part, gaps and all.
"$ANALYSIS" --rate 44100 --held-note "$work/take.raw" 712.03 6640
