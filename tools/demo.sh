#!/usr/bin/env bash
# Builds the driver, registers it in a private odbcinst.ini/odbc.ini (never
# /etc) and shows what it answers so far, with its trace logs switched on.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNHOLT_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"

demo=$PWD/demo
mkdir -p "$demo/logs"
library=$PWD/build/libVarnholt.so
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
INI
export ODBCSYSINI=$demo ODBCINI=$demo/odbc.ini

echo "== The driver loaded as a Driver Manager loads it"
build/tools/varnholt-probe "$library"
echo
echo "== Exported entry points"
nm -D --defined-only "$library" | awk '$2 == "T" {print "  " $3}'
echo
echo "== Start of the trace log ($demo/logs/ODBC.DBG)"
head -n 25 "$demo/logs/ODBC.DBG"
echo
echo "== isql through unixODBC (connecting to a DataEase database is not built yet)"
isql -v VarnholtDemo </dev/null || true
