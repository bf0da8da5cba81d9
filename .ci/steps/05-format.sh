#!/usr/bin/env bash
# Formatting: every C++ source of the project as clang-format writes it with
# the repository's .clang-format. Tables aligned by hand sit between
# "clang-format off" and "clang-format on" comments.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
echo "formatting: $(git ls-files -- '*.cpp' '*.h' | wc -l) files as clang-format writes them"
