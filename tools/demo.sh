#!/usr/bin/env bash
# Builds the driver and the demo database (a small sales database written by
# the project's database builder), registers both in a private
# odbcinst.ini/odbc.ini (never /etc) and connects through unixODBC's isql.
#
#   tools/demo.sh [--build DIR] [--dir DIR]
#
# --build DIR: use the driver and tools already built in DIR (no package
#   check, no build); default: install what is missing and build build-demo/.
# --dir DIR: the folder of the demo's database and profiles (default demo/).
# Every step that fails ends the demo with its message and a non-zero exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build=
demo=$PWD/demo
while [ $# -gt 0 ]; do
  case $1 in
    --help | -h)
      cat <<'USAGE'
usage: tools/demo.sh [--build DIR] [--dir DIR]
Builds the driver and the demo database, registers both in a private
odbcinst.ini/odbc.ini (never /etc) and queries the database with isql.
--build DIR  use the driver and tools already built in DIR (no package check,
             no build); default: install what is missing and build build-demo/
--dir DIR    the folder of the demo's database and profiles (default: demo/)
USAGE
      exit 0
      ;;
    --build | --dir)
      [ $# -ge 2 ] || { echo "demo.sh: $1 needs a folder" >&2; exit 2; }
      if [ "$1" = --build ]; then build=$(realpath "$2"); else demo=$(realpath -m "$2"); fi
      shift 2
      ;;
    *)
      echo "demo.sh: cannot read \"$1\" (--help shows the usage)" >&2
      exit 2
      ;;
  esac
done

if [ -z "$build" ]; then
  tools/install-deps.sh
  # A build folder of its own: its tests-off setting must not reach the test
  # build in build/.
  build=$PWD/build-demo
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi

rm -rf "$demo/db" "$demo/de"
mkdir -p "$demo/logs"
"$build/tools/builder/varnholt-build-db" tools/builder/demo.json "$demo/db" "$demo/de"
library=$build/libVarnholt.so
cat > "$demo/odbcinst.ini" <<INI
[Varnholt ODBC Driver for DataEase]
Description = Varnholt ODBC Driver for DataEase
Driver = $library
Setup = $library
Log Directory = $demo/logs
ODBC Debug = 61590
Flight Recorder = Yes
Lock Timeout = 1
INI
cat > "$demo/odbc.ini" <<INI
[VarnholtDemo]
Driver = Varnholt ODBC Driver for DataEase
Description = Varnholt demo database
Database Directory = $demo/db
Database = SALES
DataEase Directory = $demo/de
INI
export ODBCSYSINI=$demo ODBCINI=$demo/odbc.ini

echo "== The driver loaded as a Driver Manager loads it (every call: $build/tools/varnholt-probe -v)"
"$build/tools/varnholt-probe" "$library"
echo
echo "== Exported entry points"
nm -D --defined-only "$library" | awk '$2 == "T" {print "  " $3}'
echo
echo "== Files of the demo database ($demo/db) and DataEase directory ($demo/de)"
ls "$demo/db" "$demo/de"
echo
echo "== isql through unixODBC: connect to SALES as MANAGER, list the forms, query and change it"
echo "   (after each statement isql shows SQLRowCount: -1 for a list whose length is not counted)"
output=$(isql -v -b VarnholtDemo MANAGER SECRET 2>&1 <<'SQL'
help
help Products
SELECT * FROM Customers
SELECT Name, City FROM Customers WHERE Region = 'North' ORDER BY Name
SELECT COUNT(*) FROM Orders
UPDATE Products SET "In Stock" = "In Stock" + 10 WHERE Category = 'Hardware'
SELECT "Product Code", "In Stock" FROM Products
SQL
) || { printf '%s\n' "$output"; echo "demo.sh: isql failed" >&2; exit 1; }
printf '%s\n' "$output"
# isql -b answers 0 even when a statement fails: its error lines end the demo.
if printf '%s\n' "$output" | grep -q '^\[ISQL\]ERROR\|^\[[0-9A-Z]\{5\}\]'; then
  echo "demo.sh: a statement of the demo failed" >&2
  exit 1
fi
echo
echo "== The demo data source stays set up in $demo; reach it again with"
echo "   ODBCSYSINI=$demo ODBCINI=$demo/odbc.ini isql -v VarnholtDemo MANAGER SECRET"
