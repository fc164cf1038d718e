"""pyodbc_test.py ROOT: reads the statement fixture in ROOT (api-fixture)
with Debian's pyodbc, an ODBC 3 application on unixODBC. It connects with
autocommit on: switching autocommit off needs SQLSetConnectOption."""
import datetime
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + (" " + str(detail) if not condition else ""))
    if not condition:
        failures.append(name)


connection = pyodbc.connect("DSN=Api;UID=ALICE;PWD=WONDER", autocommit=True)
# This is an ANSI driver: text comes as the Client Charset (UTF-8). pyodbc
# asks for SQL_C_WCHAR by default, which unixODBC turns into SQL_C_CHAR and
# back as if every character were one byte, so a UTF-8 text would gain
# padding; pyodbc's own remedy for ANSI drivers is to read SQL_CHAR as UTF-8.
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
connection.setencoding(encoding="utf-8")
cursor = connection.cursor()
columns = "id, name, code, big, ratio, small, day, at, colour, memo"

cursor.execute("SELECT %s FROM kinds" % columns)
check("description names the columns", [d[0] for d in cursor.description] == columns.split(", "),
      cursor.description)
check("rowcount of a whole-table read", cursor.rowcount == 3, cursor.rowcount)
first = cursor.fetchone()
check("fetchone: int", first.id == 1 and type(first.id) is int, first)
check("fetchone: text", first.name == "Thirty characters of plain txt", first)
check("fetchone: numeric string", first.code == "004711", first)
check("fetchone: wide integer", first.big == 3000000 and type(first.big) is int, first)
check("fetchone: double", first.ratio == 2.5 and type(first.ratio) is float, first)
check("fetchone: float", first.small == 1.25 and type(first.small) is float, first)
check("fetchone: date", first.day == datetime.date(1996, 2, 29), first)
check("fetchone: time", first.at == datetime.time(8, 30, 0), first)
check("fetchone: choice", first.colour == "Red", first)
check("fetchone: memo", first.memo == "first memo", first)
rest = cursor.fetchmany(5)
check("fetchmany: the other two rows", len(rest) == 2, rest)
check("non-ASCII text", len(rest) == 2 and rest[0].name == "Åsa Öberg" and rest[0].memo == "andra raden: ä", rest)
check("blanks are None", len(rest) == 2 and all(v is None for v in list(rest[1])[2:]), rest)
check("fetchall after the end", cursor.fetchall() == [])

cases = [
    ("int", "SELECT name FROM kinds WHERE id = ?", 2, ["Åsa Öberg"]),
    ("wide int", "SELECT name FROM kinds WHERE big < ?", 5000000000, ["Thirty characters of plain txt", "Åsa Öberg"]),
    ("float", "SELECT name FROM kinds WHERE ratio > ?", 0.5, ["Thirty characters of plain txt"]),
    ("str with non-ASCII letters", "SELECT id FROM kinds WHERE name = ?", "Åsa Öberg", [2]),
    ("date", "SELECT id FROM kinds WHERE day = ?", datetime.date(2001, 12, 31), [2]),
    ("None", "SELECT id FROM kinds WHERE big = ?", None, []),
]
for name, statement, value, expected in cases:
    try:
        rows = [r[0] for r in cursor.execute(statement, value).fetchall()]
        check("parameter " + name, rows == expected, rows)
    except pyodbc.Error as error:
        check("parameter " + name, False, error)

# MIN and MAX answer a value of their field's own type; COUNT an integer,
# arithmetic on a count too.
extremes = [
    ("id", 1, 3), ("name", "Banana", "Thirty characters of plain txt"), ("code", "004711", "12"),
    ("big", -7, 3000000), ("ratio", -0.125, 2.5), ("small", 1.25, 3.0),
    ("day", datetime.date(1996, 2, 29), datetime.date(2001, 12, 31)),
    ("at", datetime.time(8, 30, 0), datetime.time(23, 59, 59)), ("colour", "Red", "Blue"),
]
for field, low, high in extremes:
    try:
        row = cursor.execute("SELECT MIN(%s), MAX(%s) FROM kinds" % (field, field)).fetchone()
        types = [d[1] for d in cursor.description]
        check("MIN and MAX of " + field, tuple(row) == (low, high) and types == [type(low), type(high)],
              (tuple(row), types))
    except pyodbc.Error as error:
        check("MIN and MAX of " + field, False, error)
row = cursor.execute("SELECT COUNT(code), COUNT(*) + 1, 1 + COUNT(*) FROM kinds").fetchone()
check("COUNT of a column and arithmetic on COUNT(*) are integers",
      tuple(row) == (2, 4, 4) and all(type(v) is int for v in row), tuple(row))

# A set function with a parameter: pyodbc resets the parameters before it
# fetches.
for value, expected in [(1, 2), (0, 3), (3, 0)]:
    try:
        count = cursor.execute("SELECT COUNT(*) FROM kinds WHERE id > ?", value).fetchone()[0]
        check("COUNT(*) with the parameter %d" % value, count == expected, count)
    except pyodbc.Error as error:
        check("COUNT(*) with the parameter %d" % value, False, error)

# A text parameter against an integer field is the number it spells.
for statement, value, expected in [("SELECT id FROM kinds WHERE id = ?", "1.5", []),
                                   ("SELECT id FROM kinds WHERE id = ?", "2", [2]),
                                   ("SELECT id FROM kinds WHERE id <> ?", "99999", [1, 2, 3])]:
    try:
        rows = [r[0] for r in cursor.execute(statement, value).fetchall()]
        check("%s with '%s'" % (statement, value), rows == expected, rows)
    except pyodbc.Error as error:
        check("%s with '%s'" % (statement, value), False, error)

try:
    cursor.execute("SELECT id, COUNT(*) FROM kinds")
    check("a field beside a set function is refused", False, cursor.fetchall())
except pyodbc.Error as error:
    # pyodbc is an ODBC 3 application: the syntax error's state is 42000.
    check("a field beside a set function is refused", "42000" in str(error) and "37000" not in str(error), error)

try:
    cursor.execute("SELECT nothing FROM kinds")
    check("an error raises", False)
except pyodbc.Error as error:
    check("an error carries the driver's message", "[Varnholt ODBC Driver for DataEase]" in str(error), error)

connection.close()
sys.exit(1 if failures else 0)
