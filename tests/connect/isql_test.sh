#!/bin/sh
# isql_test.sh ROOT CASE: runs unixODBC's isql against the connection
# fixture in ROOT (connect-fixture) and checks what it prints.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
expect() {
  # expect STATUS TEXT: isql's exit status and a text it must have printed.
  if [ "$status" -ne "$1" ]; then
    echo "isql exit status $status, expected $1"; echo "$output"; exit 1
  fi
  case "$output" in
    *"$2"*) echo "ok: $2" ;;
    *) echo "isql did not print: $2"; echo "$output"; exit 1 ;;
  esac
}
case $2 in
  connects)
    output=$(echo quit | isql -v Shop ALICE WONDER 2>&1); status=$?
    expect 0 "Connected!" ;;
  wrong-password)
    output=$(echo quit | isql -v ShopNoUser ALICE WRONG 2>&1); status=$?
    expect 1 "[Varnholt ODBC Driver for DataEase] Wrong password for user ALICE (28000 [40144] (-17) [" ;;
  no-directory)
    output=$(echo quit | isql -v NoDirectory ALICE WONDER 2>&1); status=$?
    expect 1 "[Varnholt ODBC Driver for DataEase] Error S1000 [40115]" ;;
  *) echo "unknown case $2"; exit 2 ;;
esac
