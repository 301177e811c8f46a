#!/usr/bin/env bash
# Runs a Windows program under Wine, as CTest's emulator: quietly, with no
# download of Wine's .NET or HTML engines, in $WINEPREFIX when the caller set
# one (the Windows tier makes a fresh one per run), else in DEFAULT_PREFIX,
# which is made on first use.
#
# usage: run_under_wine.sh DEFAULT_PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-$1}
shift
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Suites run side by side: one makes the prefix, the others wait for it.
  flock "$WINEPREFIX/.making" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1'
fi
exec wine "$@"
