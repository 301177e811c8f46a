#!/usr/bin/env bash
# Start-up to a shown window of the real program on its own Xvfb display, with
# sound through SDL's disk driver and with no sound device; then beside the
# stack's floor (bench/stack_floor), the two started in turn with the same
# driver, and the ratio of their medians.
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
