#!/bin/sh
# iusql_unicode_test.sh ROOT: unixODBC's iusql, a Unicode application
# (its calls reach the driver's W calls), and isql, an ANSI one (its calls
# stay on the ANSI calls), on the clients' fixture (clients-fixture), with
# non-ASCII text.
#
# iusql 2.3 makes a code unit of every byte it reads (a byte above 0x7F
# sign-extended) and prints the low byte of every code unit: it shows the
# driver's UTF-16 as ISO-8859-1, and what it sends of a UTF-8 letter is no
# letter at all. So its output is read as ISO-8859-1 here, and what it
# writes of a non-ASCII letter must be refused, never stored as '?'. The
# driver trace shows the W calls reaching the driver.
set -u
root=$1
export ODBCSYSINI="$root" ODBCINI="$root/odbc.ini" LC_ALL=C.UTF-8
failures=0

# check NAME ACTUAL EXPECTED
check() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    printf '  expected: %s\n  actual:   %s\n' "$3" "$2"
    failures=$((failures + 1))
  fi
}

latin1() { iconv -f ISO-8859-1 -t UTF-8; }

out=$(echo "SELECT id, name, memo FROM kinds WHERE id = 2" | iusql -b -d'|' Api ALICE WONDER 2>&1 | latin1)
check "iusql reads the driver's wide text" "$out" "2|Åsa Öberg|andra raden: ä"

out=$(echo "SELECT id, name FROM kinds WHERE name = 'Åsa Öberg'" | isql -b -d'|' Api ALICE WONDER 2>&1)
check "isql: a literal with non-ASCII letters in WHERE" "$out" "2|Åsa Öberg"

out=$(echo "INSERT INTO stock (id, name) VALUES (40, 'Köln')" | isql -v -b UnicodeIsql ALICE WONDER 2>&1)
check "isql stores non-ASCII text" "$out" "SQLRowCount returns 1"
out=$(echo "SELECT id, name FROM stock WHERE name = 'Köln'" | isql -b -d'|' UnicodeIsql ALICE WONDER 2>&1)
check "isql reads it back" "$out" "40|Köln"
out=$(echo "SELECT name FROM stock WHERE id = 40" | iusql -b -d'|' UnicodeIsql ALICE WONDER 2>&1 | latin1)
check "iusql reads what isql stored" "$out" "Köln"

out=$(echo "INSERT INTO stock (id, name) VALUES (41, 'Grüße')" | iusql -v -b UnicodeIsql ALICE WONDER 2>&1)
check "iusql's mangled letters are refused" "$(echo "$out" | grep -c 22005)" "1"
out=$(echo "INSERT INTO stock (id, name) VALUES (42, '5 €')" | isql -v -b UnicodeIsql ALICE WONDER 2>&1)
check "isql: a character code page 437 lacks is refused" "$(echo "$out" | grep -c 22005)" "1"
out=$(echo "SELECT COUNT(*) FROM stock WHERE id > 40" | isql -b -d'|' UnicodeIsql ALICE WONDER 2>&1)
check "nothing stored by the refusals" "$out" "0"

# The W calls reach the driver, and it is asked for SQL_C_WCHAR (-8) data
# itself: its own trace (ODBC.DBG) names them.
traced="$root/iusql-traced"
rm -rf "$traced" && mkdir -p "$traced"
{ cat "$root/odbcinst.ini"; printf 'ODBC Debug = 61590\nLog Directory = %s\n' "$traced"; } >"$traced/odbcinst.ini"
echo "SELECT name FROM kinds WHERE id = 2" | ODBCSYSINI="$traced" iusql -b Api ALICE WONDER >/dev/null 2>&1
check "iusql's statement reaches SQLPrepareW" "$(grep -c '^SQLPrepareW (' "$traced/ODBC.DBG")" "1"
check "iusql's value is asked as SQL_C_WCHAR" "$(grep -c '^SQLGetData ([^)]*, 1, -8,' "$traced/ODBC.DBG")" "1"

[ "$failures" -eq 0 ]
