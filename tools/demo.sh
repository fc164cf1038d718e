#!/usr/bin/env bash
# Builds the driver and the demo database (a small sales database written by
# the project's database builder), registers both in a private
# odbcinst.ini/odbc.ini (never /etc) and connects through unixODBC's isql.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# A build folder of its own: its tests-off setting must not reach the test
# build in build/.
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_TESTS=OFF >/dev/null
cmake --build build-demo -j "$(nproc)"

demo=$PWD/demo
rm -rf "$demo/db" "$demo/de"
mkdir -p "$demo/logs"
build-demo/tools/builder/varnholt-build-db tools/builder/demo.json "$demo/db" "$demo/de"
library=$PWD/build-demo/libVarnholt.so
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

echo "== The driver loaded as a Driver Manager loads it"
build-demo/tools/varnholt-probe "$library"
echo
echo "== Exported entry points"
nm -D --defined-only "$library" | awk '$2 == "T" {print "  " $3}'
echo
echo "== Files of the demo database ($demo/db) and DataEase directory ($demo/de)"
ls "$demo/db" "$demo/de"
echo
echo "== isql through unixODBC: connect to SALES as MANAGER, list the forms, query and change it"
isql -v -b VarnholtDemo MANAGER SECRET <<'SQL'
help
help Products
SELECT * FROM Customers
SELECT Name, City FROM Customers WHERE Region = 'North' ORDER BY Name
SELECT COUNT(*) FROM Orders
UPDATE Products SET "In Stock" = "In Stock" + 10 WHERE Category = 'Hardware'
SELECT "Product Code", "In Stock" FROM Products
SQL
