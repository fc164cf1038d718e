"""pyodbc_messages_test.py ROOT: Debian's pyodbc with its defaults on the
clients' fixture in ROOT (clients-fixture), making the mistakes users make:
each error raises with a message that says what is wrong and with which
name, and keeps the location of the place that found it; the ';' clients
end a statement with is accepted; result columns are named by their
aliases.

pyodbc is an ODBC 3 application: the driver answers it with ODBC 3
SQLSTATEs (S0022 -> 42S22, 37000 -> 42000, S1000 -> HY000, 22005 -> 22018),
and its message names that state and no other."""
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

DRIVER = "[Varnholt ODBC Driver for DataEase] "
failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def refused(name, call, sqlstate, words, location):
    """call() raises with `sqlstate`, a message that begins with `words`
    and names the same state and the error's `location` after them."""
    try:
        call()
        check(name, False, "no error")
    except pyodbc.Error as error:
        message = error.args[1] if len(error.args) > 1 else ""
        check(name, error.args[0] == sqlstate and DRIVER + words + " (" in message and
              "(%s [%d]" % (sqlstate, location) in message.split(words, 1)[-1], str(error))


connection = pyodbc.connect("DSN=Api;UID=ALICE;PWD=WONDER")
cursor = connection.cursor()

for sql, params, sqlstate, words, location in [
    ("SELECT nmae FROM kinds", (), "42S22", "Column not found: nmae", 39131),
    ("SELECT id FROM Custmers", (), "HY000", "Form not found: Custmers", 30243),
    ("SELEC id FROM kinds", (), "IM001", "Syntax error near 'SELEC'", 30272),
    ("SELECT id FROM kinds; SELECT id FROM kinds", (), "42000", "Syntax error near ';'", 30242),
    ("SELECT id kinds", (), "42000", "Syntax error: FROM expected", 30241),
    ("SELECT id FROM kinds WHERE name = 'Banana", (), "42000", "Syntax error: string literal not closed", 32162),
    ("SELECT x.id FROM kinds", (), "42S02", "Table or correlation name not found: x", 39141),
    ("SELECT id FROM kinds WHERE id = 'abc'", (), "22018", "Value cannot be converted for column id", 33132),
    ("SELECT id FROM kinds WHERE day = ?", ("someday",), "22008", "Invalid date or time value for column day",
     44133),
]:
    refused(sql, lambda: cursor.execute(sql, *params), sqlstate, words, location)
check("the connection is usable after the refusals",
      cursor.execute("SELECT COUNT(*) FROM kinds").fetchone()[0] == 3)

# A ';' at the end, with spaces around it, as clients send statements.
check("a statement ending in ';'", cursor.execute("SELECT COUNT(*) FROM kinds ; ").fetchone()[0] == 3)
rows = [tuple(r) for r in cursor.execute("SELECT id FROM kinds WHERE id > ? ORDER BY id;", 1).fetchall()]
check("a statement with a parameter ending in ';'", rows == [(2,), (3,)], rows)

# Columns are named by their aliases, by their own names without one.
cursor.execute("SELECT COUNT(*) AS n, MAX(name) AS last FROM kinds")
names = [d[0] for d in cursor.description]
check("aliases of set functions name their columns", names == ["n", "last"], names)
cursor.execute("SELECT name AS Kunde, id, code c FROM kinds WHERE id = 1")
names = [d[0] for d in cursor.description]
check("aliases and names of columns", names == ["Kunde", "id", "c"], names)
cursor.fetchall()
connection.close()

# A data source read-only for this connection refuses every change.
read_only = pyodbc.connect("DSN=Api;UID=ALICE;PWD=WONDER;ReadOnly=Yes")
refused("DELETE on a read-only data source", lambda: read_only.cursor().execute("DELETE FROM kinds WHERE id = 9"),
        "42000", "The data source is read-only", 30151)
read_only.close()

# A wrong password names the user, never the password.
try:
    pyodbc.connect("DSN=Api;UID=ALICE;PWD=SECRET1")
    check("a wrong password is refused", False, "connected")
except pyodbc.Error as error:
    check("a wrong password is refused as 28000 with the user's name",
          error.args[0] == "28000" and DRIVER + "Wrong password for user ALICE (" in str(error) and
          "SECRET1" not in str(error), str(error))

sys.exit(1 if failures else 0)
