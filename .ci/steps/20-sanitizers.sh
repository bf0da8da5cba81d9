#!/usr/bin/env bash
# The whole test suite built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors; any sanitizer report fails
# its test. With the test step's g++ build this has both compilers build the
# project warning-free. Then the tests of the output's roads built with
# ThreadSanitizer, the writer thread forced on for every new-file output
# (a file size limit of 0 is left out: the sanitizer's own start-up writes a
# file, which that limit stops).
set -euo pipefail
cmake --workflow --preset asan
cmake --workflow --preset tsan
