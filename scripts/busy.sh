#!/usr/bin/env bash
# Keeps N cores busy for SECONDS seconds, then ends by itself: busy.sh N SECONDS
# For running the tests on a loaded machine, e.g. beside `make test`:
#   scripts/busy.sh 16 3600 & make test; kill %1
# Ctrl+C or a TERM signal ends the loops at once.
set -u

usage() {
  echo "usage: $0 N SECONDS (N busy loops, each ending after SECONDS)" >&2
  exit 2
}
[ $# -eq 2 ] || usage
n=$1
seconds=$2
[[ $n =~ ^[0-9]+$ && $seconds =~ ^[0-9]+$ ]] || usage
[ "$n" -ge 1 ] || usage

pids=()
finish() {
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  exit "${1:-0}"
}
trap 'finish 130' INT
trap 'finish 143' TERM HUP

for _ in $(seq 1 "$n"); do
  # Each loop looks at the clock itself, so it ends even when this script is killed hard.
  bash -c 'end=$((SECONDS + $1)); while [ "$SECONDS" -lt "$end" ]; do :; done' busy-loop "$seconds" &
  pids+=($!)
done
wait
