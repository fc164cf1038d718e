#!/bin/sh
# The driver's dynamic symbol table holds exactly the names of its version
# script: the ODBC entry points, nothing internal.
set -eu
library=$1
map=$2
expected=$(sed -n 's/^ *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' "$map" | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TW]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported symbols differ from $map:"
  printf '%s\n' "$expected" > /tmp/varnholt-expected.$$
  printf '%s\n' "$actual" | diff /tmp/varnholt-expected.$$ - || true
  rm -f /tmp/varnholt-expected.$$
  exit 1
fi
others=$(nm -D --defined-only "$library" | awk '$2 !~ /^[TWA]$/ {print $3}')
if [ -n "$others" ]; then
  echo "unexpected exported data symbols: $others"
  exit 1
fi
echo "exports: $(echo "$actual" | wc -l) ODBC entry points, nothing else"
