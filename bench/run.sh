#!/usr/bin/env bash
# Times whole conversions against copying the input with cat and against the
# floor (bench/floor.cpp), shape by shape.
#
#   bench/run.sh            full run: every shape, 15 rounds each after one
#                           warm-up, the programs interleaved
#   bench/run.sh --smoke    tiny documents, one round each: proves that it works
#   options: --runs N, --warmup N, --micro (also run the micro-benchmarks),
#            --no-large (leave out the 1 GiB document),
#            --shapes "A B" (only these shapes),
#            --compare DEVANTREL (also time another build, which must write
#            the same output, and give the ratio to it)
#
# The shapes: text, objects, references (the project's own: prose with a stop
# every 36 bytes, 32,767 objects whose folio source is 1.9 times the
# document, text dense with inline references), dense-text,
# dense-references, lean-objects (a stop every 11 bytes, and objects whose
# folio source is 1.1 times the document) and large (one text resource of
# 1 GiB).
#
# Builds the release build with the benchmarks in build/bench. The documents
# are made by the project's document builder in a temporary folder that is
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0 runs=15 warmup=1 micro=0 large=1 compare=""
shapes="text objects references dense-text dense-references lean-objects large"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --runs) runs="$2"; shift ;;
    --warmup) warmup="$2"; shift ;;
    --micro) micro=1 ;;
    --no-large) large=0 ;;
    --shapes) shapes="$2"; shift ;;
    --compare) compare="$(realpath "$2")"; shift ;;
    *) echo "usage: bench/run.sh [--smoke] [--runs N] [--warmup N] [--micro] [--no-large]" \
         "[--shapes LIST] [--compare DEVANTREL]" >&2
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
  devantrel_bench_measure devantrel_bench_floor devantrel_microbench >/dev/null

make_documents="$build/bench/devantrel_bench_documents"
measure="$build/bench/devantrel_bench_measure"
floor="$(pwd)/$build/bench/devantrel_bench_floor"
devantrel="$(pwd)/$build/devantrel"

work=$(mktemp -d "${TMPDIR:-/tmp}/devantrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "Machine: $(nproc) cores, $("$compiler" --version | head -n 1)"
echo "Rounds: $runs per shape after $warmup warm-up, devantrel, the floor and cat interleaved;"
echo "ratios are medians of the ratios within each round, with their interquartile range"
echo

flags=(--runs "$runs" --warmup "$warmup")
[ -n "$compare" ] && flags+=(--compare "$compare")
header=(--header)
for shape in $shapes; do
  case "$shape" in
    objects | lean-objects) size=$object_count ;;
    large)
      [ "$large" = 1 ] || continue
      size=$large_size
      # The document, its folio source, the floor's output and the copy.
      need_kib=$(( large_size / 1024 * 9 / 2 ))
      free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
      if [ "$free_kib" -lt "$need_kib" ]; then
        echo "large: skipped, $((free_kib / 1024)) MiB free in $work, $((need_kib / 1024)) MiB needed"
        continue
      fi ;;
    *) size=$text_size ;;
  esac
  "$make_documents" "$shape" "$size" "$work/$shape.pdb"
  "$measure" "${flags[@]}" "${header[@]}" "$shape" "$devantrel" "$floor" "$work/$shape.pdb" "$work"
  header=()
  rm -f "$work/$shape".*
done

if [ "$micro" = 1 ] || [ "$smoke" = 1 ]; then
  echo
  min_time=0.5
  [ "$smoke" = 1 ] && min_time=0.01
  "$build/bench/devantrel_microbench" --benchmark_min_time="$min_time"
fi
