#!/bin/sh
# isql_test.sh ROOT: unixODBC's isql on the clients' fixture in ROOT
# (clients-fixture), as a new user explores a database: `help` lists the
# forms, `help FORM` the fields with their types, then queries. isql prints
# with "|" between the columns (-d), and each answer is compared whole.
# Columns of `help FORM` (SQLColumns): qualifier, owner, form, field,
# DATA_TYPE, TYPE_NAME, PRECISION, LENGTH, SCALE, RADIX, NULLABLE, remarks.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini"
failures=0

# expect COMMAND EXPECTED [OPTION]: isql's whole answer to COMMAND is
# EXPECTED; OPTION -c puts the column headers on the first line.
expect() {
  output=$(echo "$1" | isql -v -b ${3:-} -d'|' Api ALICE WONDER 2>&1)
  status=$?
  if [ "$status" -eq 0 ] && [ "$output" = "$2" ]; then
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

# The user forms as TABLE, DataEase's own as SYSTEM TABLE; the form
# Order.Lines shows as Order,Lines (the data source's Replace pairs).
expect "help" "||Users|SYSTEM TABLE|
||Configuration|SYSTEM TABLE|
||kinds|TABLE|
||Order,Lines|TABLE|"

# A floating number (ratio) has no scale; a fixed one (small) has display
# size - significant digits - 1.
expect "help kinds" "||kinds|id|5|Integer|6|6|0|10|1|
||kinds|name|1|Char|30|30|0|10|1|
||kinds|code|1|Char|6|6|0|10|1|
||kinds|big|4|Long|11|11|0|10|1|
||kinds|ratio|8|Double|10|10||10|1|
||kinds|small|7|Float|9|9|2|10|1|
||kinds|day|9|Date|8|11|0|10|1|
||kinds|at|10|Time|8|8|0|10|1|
||kinds|colour|1|Choice|5|5|0|10|1|
||kinds|memo|-1|Memo|40|40|0|10|1|"

expect "help Order,Lines" "||Order,Lines|line|5|Integer|6|6|0|10|1|
||Order,Lines|item|1|Char|20|20|0|10|1|
||Order,Lines|qty|5|Integer|6|6|0|10|1|"

# The form name is a search pattern: one that matches no form has no
# columns.
expect "help nothing" ""

# The deleted record is never read; a blank field is an empty column.
expect "SELECT id, name, day, at, colour, memo FROM kinds ORDER BY id" \
  "1|Thirty characters of plain txt|1996-02-29|08:30:00|Red|first memo
2|Åsa Öberg|2001-12-31|23:59:59|Blue|andra raden: ä
3|Banana||||"

expect "SELECT item, qty FROM \"Order,Lines\" WHERE qty > 20" "Bolts|40"

# A form joined with itself: each correlation name reads its own records,
# by nested reads and through the index of item.
expect "SELECT a.item, b.item, b.qty FROM \"Order,Lines\" a, \"Order,Lines\" b WHERE a.line < b.line" \
  "Bolts|Nuts|12"
expect "SELECT a.line, b.item FROM \"Order,Lines\" a, \"Order,Lines\" b WHERE a.item = b.item ORDER BY a.line" \
  "1|Bolts
2|Nuts"

# The headers are the select list's aliases, a column's name without one;
# an expression without an alias has none.
expect "SELECT COUNT(*) AS n, MAX(name) AS last FROM kinds" "n|last
3|Thirty characters of plain txt" -c
expect "SELECT name AS Kunde, id, id + 1, code c FROM kinds WHERE id = 1" "Kunde|id||c
Thirty characters of plain txt|1|2.00|004711" -c

# The ';' that ends a statement is no part of it; one between two
# statements is a syntax error.
expect "SELECT id FROM kinds WHERE id < 3 ORDER BY id ;  " "1
2"
expect "SELECT id FROM kinds; SELECT id FROM kinds" \
  "[37000][Varnholt ODBC Driver for DataEase] Syntax error near ';' (37000 [30242])
[ISQL]ERROR: Could not SQLPrepare"

# Errors say what is wrong and with which name.
expect "SELECT nmae FROM kinds" \
  "[S0022][Varnholt ODBC Driver for DataEase] Column not found: nmae (S0022 [39131])
[ISQL]ERROR: Could not SQLPrepare"
expect "SELEC id FROM kinds" \
  "[IM001][Varnholt ODBC Driver for DataEase] Syntax error near 'SELEC' (IM001 [30272])
[ISQL]ERROR: Could not SQLPrepare"
expect "SELECT id FROM Custmers" \
  "[S1000][Varnholt ODBC Driver for DataEase] Form not found: Custmers (S1000 [30243] (-21) [13154])
[ISQL]ERROR: Could not SQLPrepare"

echo "$failures failed"
[ "$failures" -eq 0 ]
