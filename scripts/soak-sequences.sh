#!/usr/bin/env bash
# Runs N random sequences of commands and events against a job under way (the test
# JobEventSequences.RandomSequences), beyond the seeds that `make test` runs:
#   scripts/soak-sequences.sh N [FIRST_SEED] [PARALLEL]
# Seeds FIRST_SEED (default 1000) to FIRST_SEED + N - 1 are split over PARALLEL processes (default:
# the number of cores, at most 4). Each failing sequence is printed as K7M_SEQUENCE="..." for a
# replay:  K7M_SEQUENCE="..." build/tests/test_operation_sequences --gtest_filter='*Random*'
# Exits 1 when a sequence failed.
set -u
cd "$(dirname "$0")/.."
n=${1:-}
first=${2:-1000}
parallel=${3:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
[[ $n =~ ^[0-9]+$ && $first =~ ^[0-9]+$ && $parallel =~ ^[0-9]+$ && $n -ge 1 && $parallel -ge 1 ]] || {
  echo "usage: $0 N [FIRST_SEED] [PARALLEL]" >&2
  exit 2
}
bin=${BUILD_DIR:-build}/tests/test_operation_sequences
[ -x "$bin" ] || { echo "$bin is not built (make build)" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
per=$(( (n + parallel - 1) / parallel ))
pids=()
for ((p = 0; p < parallel; ++p)); do
  from=$(( first + p * per ))
  count=$(( per ))
  (( from + count > first + n )) && count=$(( first + n - from ))
  (( count <= 0 )) && break
  K7M_SEQUENCE_SEEDS="$from:$count" "$bin" --gtest_filter='*RandomSequences' > "$out/$p.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
failed=$(grep -h 'K7M_SEQUENCE=' "$out"/*.log | sort -u)
if [ -n "$failed" ]; then
  echo "$failed"
  status=1
fi
echo "sequences: $n (seeds $first to $(( first + n - 1 ))), failed: $(printf '%s' "$failed" | grep -c 'K7M_SEQUENCE=' || true)"
exit $status
