#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the project's sources,
# tests excepted, with the compile commands of a build folder (default:
# build); fails on any finding. Files are checked in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json"; exit 1; }
python3 - "$build/compile_commands.json" <<'PY' |
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if path.startswith(root) and not path.startswith(root + "tests/"):
        sys.stdout.write(path + "\0")
PY
  xargs -0 -r -n 4 -P "$(nproc)" "$tidy" -p "$build" --quiet
echo "clang-tidy: no findings"
