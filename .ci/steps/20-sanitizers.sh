#!/usr/bin/env bash
# The whole test suite built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors; any sanitizer report fails
# its test. With the test step's g++ build this has both compilers build the
# project warning-free.
set -euo pipefail
cmake --workflow --preset asan
