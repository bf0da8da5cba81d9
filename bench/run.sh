#!/usr/bin/env bash
# Times whole conversions against copying the input with cat, shape by shape.
#
#   bench/run.sh            full run: 64 MiB text and references documents,
#                           32,767 objects, a 1 GiB text resource; 5 runs each
#                           after one warm-up, conversion and copy interleaved
#   bench/run.sh --smoke    tiny documents, one run each: proves that it works
#   options: --runs N, --warmup N, --micro (also run the micro-benchmarks),
#            --no-large (leave out the 1 GiB document)
#
# Builds the release build with the benchmarks in build/bench. The documents
# are made by the project's document builder; the 1 GiB one goes to a
# temporary folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0 runs=5 warmup=1 micro=0 large=1
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --runs) runs="$2"; shift ;;
    --warmup) warmup="$2"; shift ;;
    --micro) micro=1 ;;
    --no-large) large=0 ;;
    *) echo "usage: bench/run.sh [--smoke] [--runs N] [--warmup N] [--micro] [--no-large]" >&2
       exit 2 ;;
  esac
  shift
done

if [ "$smoke" = 1 ]; then
  runs=1 warmup=0
  text_size=$((256 * 1024)) object_count=300 large_size=$((4 * 1024 * 1024))
else
  text_size=$((64 * 1024 * 1024)) object_count=32767 large_size=$((1024 * 1024 * 1024))
fi

build=build/bench
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDEVANTREL_BUILD_BENCHMARKS=ON \
  -DDEVANTREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target devantrel devantrel_bench_documents \
  devantrel_bench_measure devantrel_microbench >/dev/null

make_documents="$build/bench/devantrel_bench_documents"
measure="$build/bench/devantrel_bench_measure"
devantrel="$(pwd)/$build/devantrel"

work=$(mktemp -d "${TMPDIR:-/tmp}/devantrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "Machine: $(nproc) cores, $("$compiler" --version | head -n 1)"
echo "Runs: $runs per shape after $warmup warm-up, devantrel and cat interleaved"
echo

"$make_documents" text "$text_size" "$work/text.pdb"
"$make_documents" objects "$object_count" "$work/objects.pdb"
"$make_documents" references "$text_size" "$work/references.pdb"

flags=(--runs "$runs" --warmup "$warmup")
"$measure" "${flags[@]}" --header text "$devantrel" "$work/text.pdb" "$work"
"$measure" "${flags[@]}" objects "$devantrel" "$work/objects.pdb" "$work"
"$measure" "${flags[@]}" references "$devantrel" "$work/references.pdb" "$work"
rm -f "$work"/*.txt "$work"/*.copy

if [ "$large" = 1 ]; then
  # The document, its folio source and its copy, with room to spare.
  need_kib=$(( large_size / 1024 * 7 / 2 ))
  free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt "$need_kib" ]; then
    echo "large: skipped, $((free_kib / 1024)) MiB free in $work, $((need_kib / 1024)) MiB needed"
  else
    "$make_documents" large "$large_size" "$work/large.pdb"
    "$measure" "${flags[@]}" large "$devantrel" "$work/large.pdb" "$work"
    rm -f "$work/large.pdb" "$work/large.txt" "$work/large.copy"
  fi
fi

if [ "$micro" = 1 ] || [ "$smoke" = 1 ]; then
  echo
  min_time=0.5
  [ "$smoke" = 1 ] && min_time=0.01
  "$build/bench/devantrel_microbench" --benchmark_min_time="$min_time"
fi
