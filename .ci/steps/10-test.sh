#!/usr/bin/env bash
# The README's test command: configure, build and run the whole test suite.
set -euo pipefail
cmake --workflow --preset test
