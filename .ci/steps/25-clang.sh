#!/usr/bin/env bash
# The whole test suite built by clang alone (no sanitizers), warnings as
# errors, as docs/architecture.md says CI does.
set -euo pipefail
cmake --workflow --preset clang
