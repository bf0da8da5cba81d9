#!/usr/bin/env bash
# The whole test suite built by clang alone (no sanitizers), warnings as
# errors, as the README says CI does.
set -euo pipefail
cmake --workflow --preset clang
