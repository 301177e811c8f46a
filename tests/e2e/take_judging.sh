#!/usr/bin/env bash
# Which failing takes are taken again (take_until_judged): only one that failed
# while the machine itself stalled for long enough during its note, at most
# twice; any other failing take fails the test. Each case runs the judging in a
# shell of its own, with takes that fail or pass as the case says and the
# stalls it names written where the watcher would write them.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
source "$here/sound_servers.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'

# case: the takes' results (f fail, p pass, in order), the stall (ms, and
# where: in or after the note) seen during each take, the expected outcome.
judge() {  # results stalls expected
  local results=$1 stalls=$2 expected=$3 outcome
  outcome=$(
    runtime=$work/case
    rm -rf "$runtime" && mkdir -p "$runtime"
    read -ra case_results <<<"$results"
    read -ra case_stalls <<<"$stalls"
    take() {
      local n=$1 at ms where
      note_from_ms=$((n * 100000)) note_to_ms=$((n * 100000 + 5000))
      IFS=: read -r ms where <<<"${case_stalls[$((n - 1))]:--}"
      if [ "$ms" != - ]; then
        at=$((where == 0 ? note_from_ms + 2000 : note_to_ms + 1000))
        echo "stall $ms ms on core 1 at $at" >>"$runtime/stalls.log"
      fi
      [ "${case_results[$((n - 1))]:-f}" = p ]
    }
    if (take_until_judged take >"$work/said" 2>&1); then echo passes; else echo fails; fi
  )
  [ "$outcome" = "$expected" ] ||
    fail "takes '$results' with stalls '$stalls': $outcome, expected: $expected; it said: $(cat "$work/said")"
  echo "ok takes '$results', stalls '$stalls': $outcome"
}

judge "p"     "-"                      passes
judge "f"     "-"                      fails
judge "f p"   "6.0:0 -"                fails   # a stall too short to explain a dry spell
judge "f p"   "25.0:0 -"               passes  # void, then as played
judge "f f p" "25.0:0 12.5:0 -"        passes
judge "f f f" "25.0:0 25.0:0 25.0:0"   fails   # a fault that stalls or not, fails again
judge "f p"   "25.0:1 -"               fails   # the stall came after the note
judge "f f p" "25.0:0 -"               fails   # the second failed without a stall
