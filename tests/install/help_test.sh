#!/bin/sh
# help_test.sh TOOL...: each tool's --help and -h print its usage on standard
# output (a "usage: " line naming the tool), nothing on standard error, and
# exit 0.
set -u
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for tool in "$@"; do
  name=$(basename "$tool")
  for option in --help -h; do
    "$tool" "$option" >"$tmp/out" 2>"$tmp/err" </dev/null
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$tmp/err" ] || ! head -n 1 "$tmp/out" | grep -q "^usage: .*$name"; then
      echo "FAILED: $name $option (status $status)"
      sed 's/^/  out| /' "$tmp/out"
      sed 's/^/  err| /' "$tmp/err"
      failures=$((failures + 1))
    else
      echo "ok: $name $option"
    fi
  done
done
[ "$failures" -eq 0 ]
