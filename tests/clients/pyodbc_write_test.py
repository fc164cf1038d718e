"""pyodbc_write_test.py ROOT: Debian's pyodbc changing the clients' write
database "WritePyodbc" (clients-fixture): executemany INSERT, UPDATE and
DELETE with their row counts, a commit (every change is written when it is
made), the engine's refusals with the engine's message (a statement refused
part-way changes nothing), and
fast_executemany's parameter arrays."""
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def refused(name, call, text):
    try:
        call()
        check(name, False, "no error")
    except pyodbc.Error as error:
        check(name, text in str(error), str(error))


connection = pyodbc.connect("DSN=WritePyodbc;UID=ALICE;PWD=WONDER")
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
connection.setencoding(encoding="utf-8")
cursor = connection.cursor()

cursor.executemany("INSERT INTO stock (id, name, qty) VALUES (?, ?, ?)",
                   [(10, "Hinges", 3), (11, "Nails", 500), (12, "Rivets", None)])
check("executemany INSERT: pyodbc gives no count", cursor.rowcount == -1, cursor.rowcount)
cursor.execute("UPDATE stock SET qty = ? WHERE qty IS NULL OR qty < ?", 1, 10)
check("UPDATE rowcount", cursor.rowcount == 3, cursor.rowcount)
cursor.executemany("DELETE FROM stock WHERE id = ?", [(2,), (11,)])
check("executemany DELETE: pyodbc gives no count", cursor.rowcount == -1, cursor.rowcount)
cursor.execute("DELETE FROM stock WHERE id = 99")
check("DELETE of nothing", cursor.rowcount == 0, cursor.rowcount)
connection.commit()

rows = [tuple(r) for r in cursor.execute("SELECT id, name, qty FROM stock").fetchall()]
check("the rows after the changes",
      rows == [(1, "Bolts", 40), (3, "Washers", 1), (10, "Hinges", 1), (12, "Rivets", 1)], rows)

refused("a duplicate unique key", lambda: cursor.execute("INSERT INTO stock (id, name) VALUES (1, 'Again')"),
        "Record not unique in form stock: a unique field already holds this value (HY000 [")
refused("a blank required field", lambda: cursor.execute("INSERT INTO stock (id) VALUES (20)"),
        "A required field is blank in form stock (HY000 [33163] (-41) [")
refused("an update to a taken key", lambda: cursor.execute("UPDATE stock SET id = 3 WHERE id = 1"),
        "Record not unique in form stock: a unique field already holds this value (HY000 [")
check("nothing saved by the refusals",
      cursor.execute("SELECT COUNT(*) FROM stock").fetchone()[0] == 4)
# In record order 1 becomes 8, then 3 would be 10, which another record
# holds: the statement is refused whole, and 8 is 1 again.
refused("an UPDATE refused at its second record", lambda: cursor.execute("UPDATE stock SET id = id + 7"),
        "Record not unique in form stock: a unique field already holds this value (HY000 [")
rows = [tuple(r) for r in cursor.execute("SELECT id, name, qty FROM stock").fetchall()]
check("the record it changed before is given back",
      rows == [(1, "Bolts", 40), (3, "Washers", 1), (10, "Hinges", 1), (12, "Rivets", 1)], rows)

connection.close()

# fast_executemany binds row-wise parameter arrays with a bind offset: the
# bound "addresses" are offsets until SQLExecute adds the array's address.
# pyodbc's own encoding for the values it writes (UTF-16 for its
# wide-character binding).
fast_connection = pyodbc.connect("DSN=WritePyodbc;UID=ALICE;PWD=WONDER")
fast_connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
fast = fast_connection.cursor()
fast.fast_executemany = True
fast.executemany("INSERT INTO stock (id, name, qty) VALUES (?, ?, ?)",
                 [(30, "Springs", 7), (31, "Gr\u00f6\u00dfe", None), (32, "Pins", 9)])
rows = [tuple(r) for r in fast.execute("SELECT id, name, qty FROM stock WHERE id >= 30").fetchall()]
check("fast_executemany INSERT: every row read back",
      rows == [(30, "Springs", 7), (31, "Gr\u00f6\u00dfe", None), (32, "Pins", 9)], rows)
fast.fast_executemany = False
fast.execute("DELETE FROM stock WHERE id >= 30")
check("the rows of the array deleted", fast.rowcount == 3, fast.rowcount)
fast_connection.close()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
