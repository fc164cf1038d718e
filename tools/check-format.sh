#!/usr/bin/env bash
# Fails when a C++ source or header of the project differs from the style
# of .clang-format (clang-format-14); prints the differences.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
# Files deleted but not yet committed are still listed by git: skip them.
git ls-files -z --cached --others --exclude-standard -- '*.cc' '*.h' |
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 -r "$format" --dry-run --Werror
echo "format: every source follows .clang-format"
