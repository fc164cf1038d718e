#!/bin/sh
# isql_transaction_test.sh ROOT: isql's transaction commands (new line
# processing, -n) on the clients' transaction database "TxnIsql"
# (clients-fixture): \noac turns autocommit off, \rollback gives the
# changes back, \commit keeps them, \ac turns autocommit on again. An isql
# that quits with a change pending cannot disconnect (25000) and leaves it
# to the journal: the next connection finds it given back.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
failures=0

# expect NAME SCRIPT EXPECTED: isql's whole answer to the lines of SCRIPT is
# EXPECTED.
expect() {
  output=$(printf '%s\n' "$2" | isql -b -n -d'|' TxnIsql ALICE WONDER 2>&1)
  status=$?
  if [ "$output" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1 (exit status $status)"
    expected=$(mktemp)
    printf '%s\n' "$3" >"$expected"
    printf '%s\n' "$output" | diff -u "$expected" - | sed 's/^/  /'
    rm -f "$expected"
    failures=$((failures + 1))
  fi
}

expect "a rollback gives back, a commit keeps" '\noac
UPDATE stock SET qty = 66 WHERE id = 1;
INSERT INTO stock (id, name, qty) VALUES (9, '"'"'Rings'"'"', 9);
DELETE FROM stock WHERE id = 2;
SELECT id, qty FROM stock;
\rollback
SELECT id, qty FROM stock;
UPDATE stock SET qty = 67 WHERE id = 1;
\commit
\rollback
\ac
SELECT id, qty FROM stock;' "1|66
3|0
9|9
1|40
2|12
3|0
1|67
2|12
3|0"
expect "what the commit kept" 'SELECT qty FROM stock WHERE id = 1;
UPDATE stock SET qty = 40 WHERE id = 1;' "67"
expect "quitting with a change pending" '\noac
UPDATE stock SET qty = 99 WHERE id = 2;' ""
expect "the change given back" 'SELECT id, qty FROM stock;' "1|40
2|12
3|0"

echo "$failures failed"
[ "$failures" -eq 0 ]
