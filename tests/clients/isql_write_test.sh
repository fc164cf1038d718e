#!/bin/sh
# isql_write_test.sh ROOT: isql changing the clients' write database
# "WriteIsql" (clients-fixture): INSERT, UPDATE and DELETE with the rows
# they affect, and the engine's refusals (a blank required field, a
# duplicate unique key) shown with the engine's message.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
failures=0

# expect COMMAND EXPECTED: isql's whole answer to COMMAND is EXPECTED.
expect() {
  output=$(echo "$1" | isql -v -b -d'|' WriteIsql ALICE WONDER 2>&1)
  status=$?
  if [ "$output" = "$2" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1 (exit status $status)"
    expected=$(mktemp)
    printf '%s\n' "$2" >"$expected"
    printf '%s\n' "$output" | diff -u "$expected" - | sed 's/^/  /'
    rm -f "$expected"
    failures=$((failures + 1))
  fi
}

# In batch mode isql prints nothing for a statement without a result.
expect "INSERT INTO stock (id, name, qty) VALUES (4, 'Screws', 100)" ""
expect "UPDATE stock SET qty = qty + 5 WHERE qty < 20" ""
expect "DELETE FROM stock WHERE id = 2" ""
expect "SELECT id, name, qty FROM stock" "1|Bolts|40
3|Washers|5
4|Screws|100"
expect "INSERT INTO stock (id, name) VALUES (1, 'Again')" \
  "[S1000][Varnholt ODBC Driver for DataEase] Record not unique in form stock: a unique field already holds this value (S1000 [33163] (-42) [19123])
[ISQL]ERROR: Could not SQLExecute"
expect "INSERT INTO stock (id, qty) VALUES (5, 1)" \
  "[S1000][Varnholt ODBC Driver for DataEase] A required field is blank in form stock (S1000 [33163] (-41) [19161])
[ISQL]ERROR: Could not SQLExecute"
expect "SELECT COUNT(*) FROM stock" "3"

# A fast-text index holds hashes of its texts: LIKE reads the form, '='
# and IS NULL the entries of one hash, past a text that hashes alike.
expect "SELECT id FROM notes WHERE note LIKE 'olive%'" "1
3
6
7"
expect "SELECT id FROM notes WHERE note = 'olive oil bottleA'" "1
7"
expect "DELETE FROM notes WHERE note IS NULL" ""
expect "SELECT COUNT(*) FROM notes" "5"

echo "$failures failed"
[ "$failures" -eq 0 ]
