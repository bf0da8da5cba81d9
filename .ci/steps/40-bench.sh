#!/usr/bin/env bash
# The benchmark in its smoke mode: tiny documents, one run each, to prove that
# the documents, the timing and the micro-benchmarks still work. Timings are
# printed, never checked.
set -euo pipefail
bench/run.sh --smoke
