#!/usr/bin/env bash
# Builds the libFuzzer target, checks that the seed corpus in fuzz/corpus is
# what its generator makes, then fuzzes whole runs on all cores for a bounded
# time. Any finding fails the step: a crash, a sanitizer report, a violated
# invariant, a leak, a timeout or running out of memory.
set -euo pipefail
# Both can be set for a longer run or a shared machine.
seconds=${DEVANTREL_FUZZ_SECONDS:-180}
jobs=${DEVANTREL_FUZZ_JOBS:-$(nproc)}

cmake --workflow --preset fuzz
work=build/fuzz-ci
rm -rf "${work}"
mkdir -p "${work}/corpus" "${work}/seeds" "${work}/artifacts"
build/fuzz/fuzz/devantrel_make_corpus "${work}/seeds"
if ! diff -r fuzz/corpus "${work}/seeds"; then
  echo "fuzz/corpus is not what devantrel_make_corpus makes: make it again" >&2
  exit 1
fi

cd "${work}"
status=0
# New inputs go to corpus/; the seeds in fuzz/corpus are only read.
../fuzz/fuzz/devantrel_fuzz -fork="${jobs}" -max_total_time="${seconds}" \
  -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -timeout=25 -rss_limit_mb=2048 \
  -max_len=65536 -dict=../../fuzz/devantrel.dict -artifact_prefix=artifacts/ \
  corpus ../../fuzz/corpus || status=$?
if [ -n "$(ls -A artifacts)" ]; then
  for crash in artifacts/*; do
    echo "=== finding ${crash}; reproduce with: build/fuzz/fuzz/devantrel_fuzz ${work}/${crash}"
    od -A d -c "${crash}" | head -40
  done
  exit 1
fi
exit "${status}"
