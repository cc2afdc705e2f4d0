#!/usr/bin/env bash
# Runs a benchmark only while the machine is quiet, for the figures that a virtual machine's own
# stalls drown (the longest pause of the window):
#   bash bench/when-quiet.sh [-n RUNS] [-t LONGEST_MS] [-w MINUTES] -- COMMAND...
# Before each run, bench_stalls looks at the machine for 5 s; the run starts only when its
# longest unit stayed under LONGEST_MS (default 15). Every run is printed with the look before
# it and a look after it, so a run that a stall hit anyway shows as such. Gives up after
# MINUTES (default 20) of waiting.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${NIMRA_BENCH_BUILD_DIR:-$root/build-bench}"
runs=3 threshold=15 minutes=20
while [ $# -gt 0 ]; do
  case "$1" in
    -n) runs="$2"; shift 2 ;;
    -t) threshold="$2"; shift 2 ;;
    -w) minutes="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-n RUNS] [-t LONGEST_MS] [-w MINUTES] -- COMMAND..." >&2; exit 2; }
stalls="$build/bench/bench_stalls"
[ -x "$stalls" ] || cmake --build "$build" --target bench_stalls >/dev/null

longest() { sed -n 's/.*"longest_unit_ms": \([0-9.]*\).*/\1/p' <<<"$1"; }
deadline=$(( $(date +%s) + minutes * 60 ))
done_runs=0 looks=0
while [ "$done_runs" -lt "$runs" ]; do
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "gave up: $done_runs of $runs runs in $minutes minutes ($looks looks at the machine)" >&2
    exit 1
  fi
  before="$("$stalls" 5)"
  looks=$((looks + 1))
  if awk -v l="$(longest "$before")" -v t="$threshold" 'BEGIN { exit !(l < t) }'; then
    done_runs=$((done_runs + 1))
    echo "## run $done_runs of $runs, after $looks looks; machine before: $before"
    "$@"
    echo "## machine after: $("$stalls" 5)"
  fi
done
