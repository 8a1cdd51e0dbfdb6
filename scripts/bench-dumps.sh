#!/usr/bin/env bash
# Dumps of the benchmarks' generated import files, for comparing two builds' importers:
#   scripts/bench-dumps.sh BUILD_DIR OUT_DIR
# runs the import benchmarks once with K7M_BENCH_KEEP=OUT_DIR/files (keeping their generated
# DXF, PLT and G-code files), then k7m-drawing-dump of BUILD_DIR on each (full and --preview) into
# OUT_DIR/<file>.<full|preview>.dump and their SHA-256 sums into OUT_DIR/dumps.sha256, with the
# sums of the drawing file benchmark's file and of a save of it as BUILD_DIR's reader loads it, and
# of each file opened as the program's loader opens it (joined into contours, ordered) and saved as
# a drawing file (OUT_DIR/<file>.jwd, by bench/k7m-open-bench). Two OUT_DIRs made by two builds
# compare with `diff A/dumps.sha256 B/dumps.sha256`. An existing OUT_DIR/files is used as it is
# (the benchmarks are not run again).
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
mkdir -p "$out"
files="$out/files"
if [ ! -d "$files" ]; then
  export K7M_BENCH_KEEP="$files"
  "$build/bench/bench_import_dxf_plt" --benchmark_filter='BM_DxfToPrimitives|BM_PltReadWithChainMerge' >/dev/null
  "$build/bench/drawing_reader_bench" --benchmark_filter=BM_ReadDxf >/dev/null
  "$build/bench/bench_import_gcode" --benchmark_filter='BM_GCodeImport' >/dev/null
fi
: >"$out/dumps.sha256"
saved="$out/saved"
rm -rf "$saved"
K7M_BENCH_KEEP="$saved" "$build/bench/bench_drawing_file" --benchmark_filter=BM_LoadDrawing >/dev/null
(cd "$saved" && sha256sum load.jwd load_saved.jwd) >>"$out/dumps.sha256"
for f in "$files"/*.dxf "$files"/*.plt "$files"/*.nc; do
  name=$(basename "$f")
  for mode in full preview; do
    dump="$out/$name.$mode.dump"
    if [ "$mode" = preview ]; then "$build/bin/k7m-drawing-dump" --preview "$f" >"$dump" || true
    else "$build/bin/k7m-drawing-dump" "$f" >"$dump" || true; fi
    (cd "$out" && sha256sum "$(basename "$dump")") >>"$out/dumps.sha256"
  done
  if [ -x "$build/bench/k7m-open-bench" ]; then
    "$build/bench/k7m-open-bench" open "$f" "$out/$name.jwd" >/dev/null || true
    (cd "$out" && sha256sum "$name.jwd") >>"$out/dumps.sha256"
  fi
done
cat "$out/dumps.sha256"
