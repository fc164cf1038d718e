#!/usr/bin/env bash
# bench/run-odbc-benchmark.sh [ROWS]: the ODBC benchmark. Builds an orders
# form of ROWS records (default 1,000,000) and a customers form of 1,000
# with the database builder, loads the same rows into an SQLite database,
# and runs the same queries through unixODBC against this driver and against
# Debian's SQLite ODBC driver (both registered in one private odbcinst.ini),
# then prints a table of both times, their ratio and the target.
#
# Environment: BUILD (build directory, default build-bench beside bench/,
# configured RelWithDebInfo when missing), BENCH_ROOT (where the data goes,
# default /tmp/varnholt-odbc-bench-ROWS; kept between runs, BENCH_REBUILD=1
# writes it again), BENCH_TIMEOUT (seconds per query, default 300),
# BENCH_CPUS (taskset CPU list for builds and queries, default 2-15),
# BENCH_QUERIES (the reading queries to run, default all of them),
# BENCH_READS_ONLY=1 (stop after the reading queries).
# After the queries the writes run (10,000 INSERTs, an UPDATE and a DELETE
# of 1% through an index), each on a fresh copy of both databases, this
# driver with "Flush Writes" off and on, SQLite with SyncPragma OFF and FULL.
# Last, after that DELETE, the orders are compacted and their indexes
# rebuilt (varnholt-maintain reorganize against SQLite's VACUUM), then the
# database checked (varnholt-maintain check against PRAGMA integrity_check).
set -euo pipefail
rows=${1:-1000000}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${BUILD:-$repo/build-bench}
root=${BENCH_ROOT:-/tmp/varnholt-odbc-bench-$rows}
limit=${BENCH_TIMEOUT:-300}
cpus=${BENCH_CPUS:-2-15}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpus")

"$here/setup-sqlite.sh"
sqlite_driver=""
for candidate in /usr/lib/*/odbc/libsqlite3odbc.so /usr/lib/odbc/libsqlite3odbc.so; do
  [ -e "$candidate" ] && sqlite_driver=$candidate && break
done
[ -n "$sqlite_driver" ] || { echo "libsqlite3odbc.so not found" >&2; exit 1; }

[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
"${pin[@]}" cmake --build "$build" --target Varnholt odbc-bench odbc-bench-data varnholt-maintain -j 8 >/dev/null
driver=$build/libVarnholt.so

if [ "${BENCH_REBUILD:-0}" = 1 ] || [ ! -f "$root/done" ]; then
  echo "writing $rows orders into $root ..."
  rm -rf "$root"
  mkdir -p "$root"
  start=$(date +%s.%N)
  "${pin[@]}" "$build/bench/odbc-bench-data" "$root" "$rows"
  built=$(date +%s.%N)
  "${pin[@]}" sqlite3 "$root/bench.sqlite" <<SQL
CREATE TABLE customers(custid INTEGER NOT NULL, cname VARCHAR(20), city VARCHAR(15));
CREATE TABLE orders(ordno INTEGER NOT NULL, custno INTEGER, item VARCHAR(20), placed DATE, status VARCHAR(9),
                    amount DOUBLE);
.mode csv
.import $root/customers.csv customers
.import $root/orders.csv orders
CREATE UNIQUE INDEX customers_custid ON customers(custid);
CREATE UNIQUE INDEX orders_ordno ON orders(ordno);
CREATE INDEX orders_custno ON orders(custno);
ANALYZE;
SQL
  loaded=$(date +%s.%N)
  printf 'builder: %.1f s, sqlite3 load: %.1f s\n' "$(echo "$built - $start" | bc)" "$(echo "$loaded - $built" | bc)"
  touch "$root/done"
fi

cat >"$root/odbcinst.ini" <<INI
[Varnholt ODBC Driver for DataEase]
Description = Varnholt ODBC Driver for DataEase
Driver = $driver
Setup = $driver
Suppress Error Messages = Yes

[SQLite3 Bench]
Description = SQLite3 ODBC Driver
Driver = $sqlite_driver
Setup = $sqlite_driver
INI
cat >"$root/odbc.ini" <<INI
[VarnholtBench]
Driver = Varnholt ODBC Driver for DataEase
Database Directory = $root/db
Database = Bench
DataEase Directory = $root/de

[SqliteBench]
Driver = SQLite3 Bench
Database = $root/bench.sqlite
INI
export ODBCSYSINI=$root ODBCINI=$root/odbc.ini
# Page cache warm for both: every file read once before the first query.
cat "$root"/db/* "$root/bench.sqlite" >/dev/null

# run NAME PROGRAM...: one query in a process of its own, its result line in
# $root/NAME.out, "timeout" or "failed" there when it did not finish.
run() {
  local name=$1
  shift
  local status=0
  "${pin[@]}" timeout "$limit" "$@" >"$root/$name.out" 2>"$root/$name.err" || status=$?
  if [ $status = 124 ]; then
    echo timeout >"$root/$name.out"
  elif [ $status != 0 ]; then
    echo failed >"$root/$name.out"
  fi
}
field() { if [ -f "$root/$1.out" ]; then sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" "$root/$1.out"; fi; }

queries=(${BENCH_QUERIES:-scan pyodbc lookups range orderby distinct aggregate join joincity})
declare -A target=([scan]=0.25 [lookups]=1.0 [range]=1.0 [orderby]=0.5)
declare -A label=([scan]="full scan, C" [pyodbc]="full scan, pyodbc" [lookups]="10,000 prepared lookups"
  [range]="1% index range" [orderby]="ORDER BY text, all rows" [distinct]="SELECT DISTINCT choice"
  [aggregate]="COUNT/SUM/AVG/MIN/MAX, WHERE" [join]="join through index"
  [joincity]="join, filter on the city")
for q in "${queries[@]}"; do
  for side in varnholt sqlite; do
    if [ $side = varnholt ]; then dsn="DSN=VarnholtBench;UID=BENCH;PWD=BENCH;"; else dsn="DSN=SqliteBench;"; fi
    echo "running $q on $side ..." >&2
    if [ "$q" = pyodbc ]; then
      run "$q-$side" /usr/bin/python3 "$here/odbc_bench_scan.py" "$dsn"
    else
      run "$q-$side" "$build/bench/odbc-bench" "$dsn" "$q" "$rows"
    fi
  done
done

printf '\n%s orders, timeout %s s per query\n' "$rows" "$limit"
printf '%-30s %12s %12s %8s %8s %5s  %s\n' query "Varnholt s" "SQLite s" ratio target met rows
for q in "${queries[@]}"; do
  cells=()
  for side in varnholt sqlite; do
    state=$(cat "$root/$q-$side.out")
    case $state in
      timeout) cells+=("> $limit") ;;
      failed) cells+=(failed) ;;
      *) cells+=("$(field "$q-$side" seconds)") ;;
    esac
  done
  ratio="-"
  met=""
  if [[ ${cells[0]} =~ ^[0-9.]+$ && ${cells[1]} =~ ^[0-9.]+$ ]]; then
    ratio=$(echo "scale=3; ${cells[0]} / ${cells[1]}" | bc)
    [[ $ratio == .* ]] && ratio="0$ratio"
  elif [[ ${cells[0]} == ">"* && ${cells[1]} =~ ^[0-9.]+$ ]]; then
    ratio="> $(echo "scale=1; $limit / ${cells[1]}" | bc)"
  fi
  goal=${target[$q]:-}
  if [ -n "$goal" ]; then
    if [[ $ratio =~ ^[0-9.]+$ ]] && [ "$(echo "$ratio <= $goal" | bc)" = 1 ]; then met=yes; else met=no; fi
  fi
  vr=$(field "$q-varnholt" rows) sr=$(field "$q-sqlite" rows)
  vc=$(field "$q-varnholt" check) sc=$(field "$q-sqlite" check)
  same=""
  [ -n "$vr" ] && [ -n "$sr" ] && { [ "$vr/$vc" = "$sr/$sc" ] && same="(same data)" || same="(differ: check $vc / $sc)"; }
  printf '%-30s %12s %12s %8s %8s %5s  %s / %s %s\n' "${label[$q]}" "${cells[0]}" "${cells[1]}" "$ratio" \
    "${goal:--}" "$met" "${vr:--}" "${sr:--}" "$same"
done
vm=$(field scan-varnholt maxrss_kb) sm=$(field scan-sqlite maxrss_kb)
vb=$(field scan-varnholt connected_maxrss_kb) sb=$(field scan-sqlite connected_maxrss_kb)
if [ -n "$vm" ]; then
  met=no
  [ "$vm" -lt 51200 ] && met=yes
  printf '%-30s %9s MB %9s MB %8s %8s %5s  (after connect: %s MB / %s MB)\n' "peak memory, full scan" \
    "$((vm / 1024))" "$((${sm:-0} / 1024))" "-" "< 50 MB" "$met" "$((vb / 1024))" "$((${sb:-0} / 1024))"
fi

[ "${BENCH_READS_ONLY:-0}" = 1 ] && exit 0

# Writing, on fresh copies of both databases for every run: this driver with
# "Flush Writes" off and on, SQLite with synchronous writes off and full. The
# driver reads its settings from its own section of odbcinst.ini, so the
# flushing runs get a profile directory of their own.
cat >>"$root/odbc.ini" <<INI

[VarnholtWrite]
Driver = Varnholt ODBC Driver for DataEase
Database Directory = $root/w/db
Database = Bench
DataEase Directory = $root/w/de

[SqliteWrite]
Driver = SQLite3 Bench
Database = $root/w/bench.sqlite
SyncPragma = OFF

[SqliteWriteSync]
Driver = SQLite3 Bench
Database = $root/w/bench.sqlite
SyncPragma = FULL
INI
mkdir -p "$root/flush"
sed 's/^Suppress Error Messages = Yes$/Suppress Error Messages = Yes\nFlush Writes = Yes/' "$root/odbcinst.ini" >"$root/flush/odbcinst.ini"
cp "$root/odbc.ini" "$root/flush/odbc.ini"
writes=(inserts update delete)
sides=(varnholt varnholt-flush sqlite sqlite-sync)
declare -A wdsn=([varnholt]="DSN=VarnholtWrite;UID=BENCH;PWD=BENCH;"
  [varnholt-flush]="DSN=VarnholtWrite;UID=BENCH;PWD=BENCH;" [sqlite]="DSN=SqliteWrite;"
  [sqlite-sync]="DSN=SqliteWriteSync;")
declare -A wlabel=([inserts]="10,000 single-row INSERTs" [update]="UPDATE 1% through index"
  [delete]="DELETE 1% through index")
for q in "${writes[@]}"; do
  for side in "${sides[@]}"; do
    rm -rf "$root/w" && mkdir -p "$root/w"
    cp -r "$root/db" "$root/de" "$root/bench.sqlite" "$root/w/"
    echo "running $q on $side ..." >&2
    if [ $side = varnholt-flush ]; then
      ODBCSYSINI=$root/flush ODBCINI=$root/flush/odbc.ini run "$q-$side" "$build/bench/odbc-bench" "${wdsn[$side]}" "$q" "$rows"
    else
      run "$q-$side" "$build/bench/odbc-bench" "${wdsn[$side]}" "$q" "$rows"
    fi
  done
done
rm -rf "$root/w"
printf '\n%-30s %12s %12s %12s %12s %8s %8s %5s\n' write "Varnholt s" "+flush s" "SQLite s" "+sync s" ratio target met
for q in "${writes[@]}"; do
  cells=()
  for side in "${sides[@]}"; do
    state=$(cat "$root/$q-$side.out")
    case $state in
      timeout) cells+=("> $limit") ;;
      failed) cells+=(failed) ;;
      *) cells+=("$(field "$q-$side" seconds)") ;;
    esac
  done
  ratio="-" met="" goal=""
  [ "$q" = inserts ] && goal=1.0
  if [[ ${cells[0]} =~ ^[0-9.]+$ && ${cells[2]} =~ ^[0-9.]+$ ]]; then
    ratio=$(echo "scale=3; ${cells[0]} / ${cells[2]}" | bc)
    [[ $ratio == .* ]] && ratio="0$ratio"
    if [ -n "$goal" ]; then
      if [ "$(echo "$ratio <= $goal" | bc)" = 1 ]; then met=yes; else met=no; fi
    fi
  fi
  printf '%-30s %12s %12s %12s %12s %8s %8s %5s  rows %s / %s\n' "${wlabel[$q]}" "${cells[@]}" "$ratio" \
    "${goal:--}" "$met" "$(field "$q-varnholt" rows)" "$(field "$q-sqlite" rows)"
done
# Compacting after the DELETE: varnholt-maintain reorganize (data file and
# both indexes written anew, synced, renamed) against sqlite3's VACUUM.
# timed PROGRAM...: runs it (its output to standard error) and prints
# "seconds=" with the time it took; a script of its own, since run gives its
# command to timeout.
timed=(bash -c 'start=$(date +%s.%N); "$@" >&2 || exit; end=$(date +%s.%N); printf "seconds=%.6f\\n" "$(echo "$end - $start" | bc)"' timed)
for side in varnholt sqlite; do
  rm -rf "$root/w" && mkdir -p "$root/w"
  cp -r "$root/db" "$root/de" "$root/bench.sqlite" "$root/w/"
  run "compact-delete-$side" "$build/bench/odbc-bench" "${wdsn[$side]}" delete "$rows"
  echo "compacting on $side ..." >&2
  if [ $side = varnholt ]; then
    VARNHOLT_PASSWORD=BENCH run "compact-$side" "${timed[@]}" "$build/tools/maintain/varnholt-maintain" -q -u BENCH \
      -e "$root/w/de" reorganize "$root/w/db" orders
    VARNHOLT_PASSWORD=BENCH run "check-$side" "${timed[@]}" "$build/tools/maintain/varnholt-maintain" -q -u BENCH \
      -e "$root/w/de" check "$root/w/db"
  else
    run "compact-$side" "${timed[@]}" sqlite3 "$root/w/bench.sqlite" VACUUM
    run "check-$side" "${timed[@]}" sqlite3 "$root/w/bench.sqlite" "PRAGMA integrity_check"
  fi
done
rm -rf "$root/w"
printf '\n%-30s %12s %12s %8s\n' maintenance "Varnholt s" "SQLite s" ratio
for job in compact check; do
  vc=$(field $job-varnholt seconds) sc=$(field $job-sqlite seconds)
  ratio="-"
  if [[ $vc =~ ^[0-9.]+$ && $sc =~ ^[0-9.]+$ ]]; then
    ratio=$(echo "scale=3; $vc / $sc" | bc)
    [[ $ratio == .* ]] && ratio="0$ratio"
  fi
  label="compact after DELETE 1%"
  [ $job = check ] && label="check (integrity_check)"
  printf '%-30s %12s %12s %8s\n' "$label" "${vc:-failed}" "${sc:-failed}" "$ratio"
done

printf '\nresult lines and errors: %s/*.out, %s/*.err\n' "$root" "$root"
