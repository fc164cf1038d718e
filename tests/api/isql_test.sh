#!/bin/sh
# isql_test.sh ROOT CASE: runs unixODBC's isql against the statement
# fixture in ROOT (api-fixture) and checks what it prints.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
run() {
  output=$(echo "$1" | isql -v -b Api ALICE WONDER 2>&1); status=$?
}
has() {
  case "$output" in
    *"$1"*) echo "ok: $1" ;;
    *) echo "isql did not print: $1"; echo "$output"; exit 1 ;;
  esac
}
case $2 in
  rows)
    run "SELECT id, name, code, big, ratio, small, day, at, colour, memo FROM kinds"
    [ "$status" -eq 0 ] || { echo "isql exit status $status"; echo "$output"; exit 1; }
    for text in "Thirty characters of plain txt" "004711" "3000000" "1996-02-29" "08:30:00" "Red" \
        "first memo" "Åsa Öberg" "-7" "2001-12-31" "23:59:59" "Blue" "Banana" "SQLRowCount returns 3" \
        "3 rows fetched"; do
      has "$text"
    done
    case "$output" in *deleted*) echo "a deleted record was printed"; echo "$output"; exit 1 ;; esac ;;
  aggregates)
    # MIN and MAX are as wide as their field: nothing of a text or a date
    # is cut.
    run "SELECT MIN(name), MAX(name), MAX(day), MIN(colour), COUNT(code) FROM kinds"
    [ "$status" -eq 0 ] || { echo "isql exit status $status"; echo "$output"; exit 1; }
    for text in "| Banana " "| Thirty characters of plain txt|" "| 2001-12-31|" "| Red " "| 2 "; do
      has "$text"
    done ;;
  error)
    run "SELECT nothing FROM kinds"
    has "[Varnholt ODBC Driver for DataEase]" ;;
  *) echo "unknown case $2"; exit 2 ;;
esac
