#!/bin/bash
# The import budget on full-size files: honest drawings that must open whole (DXF of 218 367,
# 242 601 and 484 864 entities, G-code of 1 000 000 to 2 000 000 lines, a plot of 1 000 000
# coordinates) and small files that expand far beyond what they state, which must be refused.
# Each file through k7m-drawing-dump: its result, wall time and peak resident set.
#
#   scripts/bench-import-budget.sh [DUMP [FOLDER]]
#
# DUMP defaults to build/bin/k7m-drawing-dump; the files are written once into FOLDER
# (default build/bench-import-budget) by bench/import/budget_files.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dump=${1:-$root/build/bin/k7m-drawing-dump}
dir=${2:-$root/build/bench-import-budget}
if [ ! -f "$dir/calls_999999.nc" ]; then python3 "$root/bench/import/budget_files.py" "$dir"; fi
timing=$(mktemp)
out=$(mktemp)
trap 'rm -f "$timing" "$out"' EXIT
printf "%-26s %10s %8s %9s  %s\n" file size_MB time_s peak_MB result
for f in "$dir"/*; do
  /usr/bin/time -v -o "$timing" "$dump" "$f" >"$out" 2>/dev/null || true
  wall=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$timing")
  rss=$(awk '/Maximum resident/ {printf "%.0f", $NF / 1024}' "$timing")
  if head -c 5 "$out" | grep -q ERROR; then result=$(head -1 "$out" | cut -f1-3); else result="opened, $(wc -l <"$out") primitives"; fi
  printf "%-26s %10.1f %8s %9s  %s\n" "$(basename "$f")" "$(echo "$(stat -c %s "$f") / 1048576" | bc -l)" "$wall" "$rss" "$result"
done
