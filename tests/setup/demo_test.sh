#!/bin/sh
# demo_test.sh SOURCE BUILD: runs the README's demo (tools/demo.sh) on the
# driver and tools of the build folder BUILD, into a temporary folder. It
# must succeed, print nothing that reads as a failure, and end with the
# command line that reaches its data source again, which must work.
set -u
source=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

"$source/tools/demo.sh" --build "$build" --dir "$tmp/demo" >"$tmp/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the demo ends with status $status"
# isql's and the driver's error lines, the probe's refusals, any failure word.
if grep -nE '^\[ISQL\]ERROR|^\[[0-9A-Z]{5}\]|IM001|S1010|-> -1|[Ff]ail|cannot|Invalid|Missing|usage:' "$tmp/out"; then
  fail "the demo prints lines that read as failures (above)"
fi
grep -q '^| HD-100 *| 22 *|$' "$tmp/out" || fail "the demo shows its UPDATE's result"

again=$(tail -n 1 "$tmp/out" | sed 's/^ *//')
case $again in
  "ODBCSYSINI=$tmp/demo ODBCINI=$tmp/demo/odbc.ini isql -v VarnholtDemo MANAGER SECRET") ;;
  *) fail "the last line says how to reach the data source again: '$again'" ;;
esac
answer=$(echo 'SELECT COUNT(*) FROM Orders' | env $(echo "$again" | cut -d' ' -f1-2) \
  isql -b -d'|' VarnholtDemo MANAGER SECRET 2>&1)
[ "$answer" = 4 ] || fail "that command line reaches the demo data source: '$answer'"

# The probe's details are there when asked for, and a wrong library is an error.
"$build/tools/varnholt-probe" -v "$build/libVarnholt.so" | grep -q '^    IM001 ' || fail "varnholt-probe -v shows each diagnostic"
if "$build/tools/varnholt-probe" libc.so.6 >/dev/null 2>&1; then fail "varnholt-probe on a library that is no driver"; fi

[ "$failures" -eq 0 ] || { sed 's/^/  | /' "$tmp/out"; echo "$failures failed"; exit 1; }
echo "demo: ok"
