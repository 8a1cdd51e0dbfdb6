#!/bin/bash
# The open of honest random crossing drawings (150 000, 300 000 and 600 000 LINE, ARC and
# LWPOLYLINE entities over 10 m x 10 m, written by k7m-open-bench: chains that cross, and
# primitives strewn apart that cross) and of the import benchmarks' corpus, by two builds side by
# side in one run:
#
#   scripts/bench-open.sh OLD_BUILD NEW_BUILD [FOLDER]
#
# For every file and build: the join, the nesting tree and the ordering alone after a read as
# k7m-drawing-dump reads (k7m-open-bench stages), the whole open as the program's loader runs it
# (k7m-open-bench open: wall seconds and peak resident MiB) and k7m-drawing-dump on the same file
# (wall seconds, peak MiB). Then, for each build, the crossing files' doubling factors of the
# open's time and peak, the 600 000 open's time against the dump's plus the join, tree and
# ordering alone, and the open's peak against the dump's (for each family of crossing files). Times are wall seconds; REPEAT=n runs
# each step n times and keeps the fastest (the machine may be busy). The files are written once
# into FOLDER (default NEW_BUILD/bench-open); the corpus is the files the import benchmarks
# generate (as scripts/bench-dumps.sh keeps them) and the DXF, PLT and G-code files of tests/data
# (made by other programs).
# CORPUS=0 leaves the corpus out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "${1:?old build folder}" && pwd)
new=$(cd "${2:?new build folder}" && pwd)
dir=${3:-$new/bench-open}
repeat=${REPEAT:-1}
mkdir -p "$dir/crossing" "$dir/scattered"
for n in 150000 300000 600000; do
  f="$dir/crossing/crossing$n.dxf"
  [ -f "$f" ] || "$new/bench/k7m-open-bench" write "$n" "$f"
  f="$dir/scattered/scattered$n.dxf"
  [ -f "$f" ] || "$new/bench/k7m-open-bench" scatter "$n" "$f"
done
corpus=()
if [ "${CORPUS:-1}" != 0 ]; then
  if [ ! -d "$dir/corpus" ]; then
    export K7M_BENCH_KEEP="$dir/corpus"
    "$new/bench/bench_import_dxf_plt" --benchmark_filter='BM_DxfToPrimitives|BM_PltReadWithChainMerge' >/dev/null
    "$new/bench/drawing_reader_bench" --benchmark_filter=BM_ReadDxf >/dev/null
    "$new/bench/bench_import_gcode" --benchmark_filter='BM_GCodeImport' >/dev/null
    unset K7M_BENCH_KEEP
  fi
  for f in "$dir"/corpus/*.dxf "$dir"/corpus/*.plt "$dir"/corpus/*.nc "$root"/tests/data/dxf/*.dxf \
           "$root"/tests/data/plt/*.dxf "$root"/tests/data/plt/*.plt "$root"/tests/data/gcode/*/*.nc; do
    [ -f "$f" ] && corpus+=("$f")
  done
fi

# field NAME LINE: the value of NAME=... in a line of k7m-open-bench.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" $2"; }
# fastest CMD...: runs the command REPEAT times, prints the output of its fastest run (by the first
# *_s field named in FASTEST_BY).
fastest() {
  local best="" bestTime="" out t
  for ((r = 0; r < repeat; r++)); do
    out=$("$@" 2>/dev/null) || true
    t=$(field "$FASTEST_BY" "$out")
    if [ -z "$bestTime" ] || { [ -n "$t" ] && awk -v a="$t" -v b="$bestTime" 'BEGIN { exit !(a < b) }'; }; then
      best=$out
      bestTime=$t
    fi
  done
  printf '%s\n' "$best"
}
# dump BUILD FILE: "wall peak" of k7m-drawing-dump (fastest of REPEAT).
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
dump() {
  local best="" t
  for ((r = 0; r < repeat; r++)); do
    /usr/bin/time -o "$timing" -f "%e %M" "$1/bin/k7m-drawing-dump" "$2" >/dev/null 2>/dev/null || true
    t=$(tail -1 "$timing")
    if [ -z "$best" ] || awk -v a="${t% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  awk '{ printf "%s %.0f", $1, $2 / 1024 }' <<<"$best"
}

declare -A result
printf "%-28s %-4s %9s %8s %8s %8s %8s %8s %9s %8s %9s\n" file build contours read_s join_s tree_s order_s open_s open_MiB dump_s dump_MiB
run() {
  local f=$1 name
  name=$(basename "$f")
  for b in old new; do
    local build=$old
    [ $b = new ] && build=$new
    local s o d
    s=$(FASTEST_BY=join_s fastest "$build/bench/k7m-open-bench" stages "$f")
    o=$(FASTEST_BY=open_s fastest "$build/bench/k7m-open-bench" open "$f")
    d=$(dump "$build" "$f")
    local key="$name/$b"
    result[$key.join]=$(field join_s "$s")
    result[$key.tree]=$(field tree_s "$s")
    result[$key.order]=$(field order_s "$s")
    result[$key.open]=$(field open_s "$o")
    result[$key.openMb]=$(field peak_MiB "$o")
    result[$key.dump]=${d% *}
    result[$key.dumpMb]=${d#* }
    printf "%-28s %-4s %9s %8s %8s %8s %8s %8s %9s %8s %9s\n" "$name" $b "$(field contours "$s")" "$(field read_s "$s")" \
      "${result[$key.join]}" "${result[$key.tree]}" "${result[$key.order]}" "${result[$key.open]}" "${result[$key.openMb]}" \
      "${result[$key.dump]}" "${result[$key.dumpMb]}"
  done
}
for family in crossing scattered; do
  for n in 150000 300000 600000; do run "$dir/$family/$family$n.dxf"; done
done
for f in "${corpus[@]}"; do run "$f"; done

echo
for family in crossing scattered; do
  for b in old new; do
    r() { echo "${result[$family$1.dxf/$b.$2]}"; }
    awk -v f=$family -v b=$b -v t1="$(r 150000 open)" -v t2="$(r 300000 open)" -v t3="$(r 600000 open)" \
        -v m1="$(r 150000 openMb)" -v m2="$(r 300000 openMb)" -v m3="$(r 600000 openMb)" \
        -v d3="$(r 600000 dump)" -v j3="$(r 600000 join)" -v e3="$(r 600000 tree)" -v o3="$(r 600000 order)" \
        -v dm3="$(r 600000 dumpMb)" 'BEGIN {
      printf "%s %s: open time x%.2f (150k->300k) x%.2f (300k->600k), peak x%.2f x%.2f (goal: each <= 2.3)\n", f, b, t2 / t1, t3 / t2, m2 / m1, m3 / m2
      printf "%s %s: 600k open %.1f s = %.2f x (dump %.1f + join %.1f + tree %.1f + ordering %.1f s) (goal <= 2); peak %s MiB = %.2f x the dump'"'"'s %s (goal <= 1.5)\n", \
        f, b, t3, t3 / (d3 + j3 + e3 + o3), d3, j3, e3, o3, m3, m3 / dm3, dm3
    }'
  done
done
