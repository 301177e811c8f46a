#!/usr/bin/env bash
# Start-up to a shown window, and to its first paint, of the real program on
# its own Xvfb display, with sound through SDL's disk driver and with no sound
# device; then beside the stack's floor (bench/stack_floor), the two started in
# turn with the same driver, and the ratios of their medians. The disk driver
# makes the program use SDL's output, so its probe runs (sdl/sound_probe.h);
# a desktop running PulseAudio or PipeWire gets the program's own output and
# no probe.
#
# usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
ULVO=$build/ulvo
source "$(dirname "$0")/../tests/e2e/xsession.sh"
start_display
export QT_QPA_PLATFORM=xcb
echo "with sound:    $(SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$build/bench/startup_time" "$ULVO" "$runs")"
echo "without sound: $(SDL_AUDIODRIVER=none "$build/bench/startup_time" "$ULVO" "$runs" 2>/dev/null)"
echo "beside the floor, both with the disk driver:"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$build/bench/startup_time" "$ULVO" "$runs" "$build/bench/stack_floor"
