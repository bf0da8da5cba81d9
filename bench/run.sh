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
# run of its own: the start-up's share; times per document), and shelf-t
# (the same 300 in one run, devantrel -t DIR -j 1 DOC..., against a shell
# loop of cat over them; then -j 2 on two processors and -j N on all N
# against -j 1; and the memory that 10,000 documents in one run take over
# 300).
#
# Builds the release build with the benchmarks in build/bench. The documents
# are made by the project's document builder in a temporary folder that is
# removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

instructions=0 smoke=0 runs=15 warmup=1 micro=0 large=1 compare=""
shapes="text objects references dense-text dense-references lean-objects large shelf shelf-t"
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
  many_count=50
else
  text_size=$((64 * 1024 * 1024)) object_count=32767 large_size=$((1024 * 1024 * 1024))
  shelf_count=300 many_count=10000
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

# The seconds that "$@" takes, its console on /dev/null.
seconds_of() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.6f\n", b - a }'
}
# The user's loop, in this shell: for f in *.pdb; do cat "$f" > x; done
cat_loop() {
  local f
  for f in "$1"/*.pdb; do cat "$f" >"$2"; done
}
# The median of the numbers on standard input, then the first and third
# quartiles.
median_iqr() {
  sort -g | awk '{ a[NR] = $1 } END {
    m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2
    lo = a[int((NR + 3) / 4)]; hi = a[int((3 * NR + 3) / 4)]
    printf "%.3f [%.3f-%.3f]", m, lo, hi
  }'
}
# The peak resident memory in KiB of "$@", from the kernel's account.
peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -n 1
}

# shelf-t: one run over the shelf in "$1", its outputs in "$2".
shelf_t() {
  local shelf=$1 out=$2 docs all round t1 tc t2 tn
  docs=("$shelf"/*.pdb)
  all=$(nproc)
  local -a vs_cat on_two on_all times_one times_cat
  # The outputs exist before the timed rounds, as in the other shapes.
  for round in $(seq 1 $((warmup + 1))); do
    "$devantrel" -t "$out" -j 1 "${docs[@]}" >/dev/null </dev/null
    cat_loop "$shelf" "$work/shelf-copy"
  done
  for round in $(seq 1 "$runs"); do
    t1=$(seconds_of "$devantrel" -t "$out" -j 1 "${docs[@]}")
    tc=$(seconds_of cat_loop "$shelf" "$work/shelf-copy")
    # On two of the processors (both of a machine of one).
    t2=$(seconds_of taskset -c "0-$(( all > 1 ? 1 : 0 ))" "$devantrel" -t "$out" -j 2 "${docs[@]}")
    tn=$(seconds_of "$devantrel" -t "$out" "${docs[@]}")
    vs_cat+=("$(awk -v a="$t1" -v b="$tc" 'BEGIN { print a / b }')")
    on_two+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { print a / b }')")
    on_all+=("$(awk -v a="$t1" -v b="$tn" 'BEGIN { print a / b }')")
    times_one+=("$t1") times_cat+=("$tc")
  done
  echo "shelf-t: ${#docs[@]} documents in one run, $runs rounds (medians [quartiles])"
  echo "  -j 1 to the cat loop:          $(printf '%s\n' "${vs_cat[@]}" | median_iqr) (goal at most 0.25)"
  echo "  -j 1 per document:             $(printf '%s\n' "${times_one[@]}" | awk -v n="${#docs[@]}" '{ print $1 * 1e6 / n }' | median_iqr) us; cat loop $(printf '%s\n' "${times_cat[@]}" | awk -v n="${#docs[@]}" '{ print $1 * 1e6 / n }' | median_iqr) us"
  echo "  speed-up of -j 2 on 2 cores:   $(printf '%s\n' "${on_two[@]}" | median_iqr) (goal at least 1.4)"
  echo "  speed-up on all $all cores:     $(printf '%s\n' "${on_all[@]}" | median_iqr) (goal at least $(awk -v n="$all" 'BEGIN { print 0.7 * n }'))"
}

# shelf-t's memory: the peak of one run over `many_count` documents (the
# shelf's documents given again and again) over the peak of one over the
# shelf itself, per document more.
shelf_t_memory() {
  local shelf=$1 out=$2 docs many i small large
  docs=("$shelf"/*.pdb)
  many=()
  for ((i = 0; i < many_count; i++)); do many+=("${docs[i % ${#docs[@]}]}"); done
  small=$(peak_kib "$devantrel" -t "$out" -j 1 "${docs[@]}")
  large=$(peak_kib "$devantrel" -t "$out" -j 1 "${many[@]}")
  echo "  memory: $small KiB for ${#docs[@]} documents, $large KiB for $many_count:" \
    "$(awk -v a="$small" -v b="$large" -v n="$((many_count - ${#docs[@]}))" 'BEGIN { printf "%.0f", (b - a) * 1024 / n }')" \
    "bytes a document more"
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
      shelf-t) echo "shelf-t: timed only" ;;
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
    shelf-t)
      mkdir -p "$work/shelf" "$work/shelf-out"
      "$make_documents" shelf "$shelf_count" "$work/shelf"
      shelf_t "$work/shelf" "$work/shelf-out"
      shelf_t_memory "$work/shelf" "$work/shelf-out"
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
