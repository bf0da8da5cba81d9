#!/usr/bin/env bash
# Times whole conversions against copying the input with cat and against the
# floor (bench/floor.cpp), shape by shape.
#
#   bench/run.sh            full run: every shape, 15 rounds each after one
#                           warm-up, the programs interleaved
#   bench/run.sh --smoke    tiny documents, one round each: proves that it works
#   bench/run.sh --instructions
#                           counts the instructions of each conversion and
#                           of the floor instead of timing them (valgrind's
#                           cachegrind, one run each): the figures that do
#                           not move with the machine's load, per input
#                           byte, and per object for the objects shapes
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
# folio source is 1.1 times the document), large (one text resource of
# 1 GiB) and shelf (300 small documents of about 8 KB, each converted by a
# run of its own: the start-up's share; times per document).
#
# Builds the release build with the benchmarks in build/bench. The documents
# are made by the project's document builder in a temporary folder that is
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

instructions=0 smoke=0 runs=15 warmup=1 micro=0 large=1 compare=""
shapes="text objects references dense-text dense-references lean-objects large shelf"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --instructions) instructions=1 ;;
    --runs) runs="$2"; shift ;;
    --warmup) warmup="$2"; shift ;;
    --micro) micro=1 ;;
    --no-large) large=0 ;;
    --shapes) shapes="$2"; shift ;;
    --compare) compare="$(realpath "$2")"; shift ;;
    *) echo "usage: bench/run.sh [--smoke] [--instructions] [--runs N] [--warmup N] [--micro] [--no-large]" \
         "[--shapes LIST] [--compare DEVANTREL]" >&2
       exit 2 ;;
  esac
  shift
done

if [ "$smoke" = 1 ]; then
  runs=1 warmup=0
  text_size=$((256 * 1024)) object_count=300 large_size=$((4 * 1024 * 1024)) shelf_count=5
else
  text_size=$((64 * 1024 * 1024)) object_count=32767 large_size=$((1024 * 1024 * 1024))
  shelf_count=300
fi

build=build/bench
# The builds take at most CMAKE_BUILD_PARALLEL_LEVEL jobs where it is set.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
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

# The instructions of one run of "$@" (its console on /dev/null), counted
# by cachegrind with no cache simulation.
instructions_of() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$@" \
    2>&1 >/dev/null </dev/null | sed -n 's/.*I *refs: *//p' | tr -d ,
}

# Counts devantrel's and the floor's instructions for the documents
# "$@" (each run once) and prints one line: the totals, per input byte, and
# per object or per document where $per names them ($count of them).
count_line() {
  local shape=$1 per=$2 count=$3
  shift 3
  local bytes=0 ours=0 theirs=0 doc out size
  for doc in "$@"; do
    out="$work/$(basename "$doc" .pdb)"
    "$devantrel" "$doc" "$out.txt" >/dev/null </dev/null
    size=$(stat -c %s "$out.txt")
    bytes=$((bytes + $(stat -c %s "$doc")))
    ours=$((ours + $(instructions_of "$devantrel" "$doc" "$out.txt")))
    theirs=$((theirs + $(instructions_of "$floor" "$doc" "$out.floor" "$size")))
    rm -f "$out.txt" "$out.floor"
  done
  awk -v s="$shape" -v b="$bytes" -v o="$ours" -v f="$theirs" -v per="$per" -v n="$count" 'BEGIN {
    line = sprintf("%-17s %10.1f %12.1f %10.2f %12.1f %10.2f %8.2f", s, b / 1e6, o / 1e6, o / b,
                   f / 1e6, f / b, o / f)
    if (per != "") line = line sprintf("   %.0f per %s (%.0f over the floor)", o / n, per, (o - f) / n)
    print line
  }'
}

if [ "$instructions" = 1 ]; then
  command -v valgrind >/dev/null || { echo "--instructions needs valgrind" >&2; exit 1; }
  echo "Instructions of one run each, counted by valgrind's cachegrind (every thread;"
  echo "valgrind runs them one at a time, and the text scan's widest path it runs)"
  echo
  printf '%-17s %10s %12s %10s %12s %10s %8s\n' shape "input MB" "devantrel M" "per byte" \
    "floor M" "per byte" "to floor"
  for shape in $shapes; do
    case "$shape" in
      objects | lean-objects)
        "$make_documents" "$shape" "$object_count" "$work/$shape.pdb"
        count_line "$shape" object "$object_count" "$work/$shape.pdb" ;;
      large)
        [ "$large" = 1 ] || continue
        "$make_documents" large "$large_size" "$work/large.pdb"
        count_line large "" 1 "$work/large.pdb" ;;
      shelf)
        mkdir -p "$work/shelf"
        "$make_documents" shelf "$shelf_count" "$work/shelf"
        # One document in ten: each is counted from the process's start.
        sample=("$work"/shelf/shelf-*0.pdb)
        count_line shelf document "${#sample[@]}" "${sample[@]}"
        rm -rf "$work/shelf" ;;
      *)
        "$make_documents" "$shape" "$text_size" "$work/$shape.pdb"
        count_line "$shape" "" 1 "$work/$shape.pdb" ;;
    esac
    rm -f "$work/$shape".*
  done
  exit 0
fi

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
    shelf)
      mkdir -p "$work/shelf"
      "$make_documents" shelf "$shelf_count" "$work/shelf"
      "$measure" "${flags[@]}" "${header[@]}" shelf "$devantrel" "$floor" "$work/shelf" "$work"
      header=()
      rm -rf "$work/shelf" "$work"/shelf-*
      continue ;;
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
