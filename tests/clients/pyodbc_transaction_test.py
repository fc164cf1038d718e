"""pyodbc_transaction_test.py ROOT: Debian's pyodbc with its defaults on the
clients' transaction database "TxnPyodbc" (clients-fixture): connect()
leaves autocommit off, so every change waits for commit() or rollback().
A rollback on a fresh connection succeeds (a connection pool's first call);
rollback() gives back UPDATEs, INSERTs (executemany's too) and DELETEs, and
commit() keeps them; another connection sees the changes as they are
written (read uncommitted); a statement refused inside the transaction is
given back alone and the transaction goes on; close() with changes pending
rolls them back; autocommit turned on commits; a with-block commits at its
end."""
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

CONNECT = "DSN=TxnPyodbc;UID=ALICE;PWD=WONDER"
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


def stock(cursor):
    return [tuple(r) for r in cursor.execute("SELECT id, name, qty FROM stock").fetchall()]


ORIGINAL = [(1, "Bolts", 40), (2, "Nuts", 12), (3, "Washers", 0)]

connection = pyodbc.connect(CONNECT)
check("connect(): autocommit off", connection.autocommit is False, connection.autocommit)
try:
    connection.rollback()
    check("rollback on a fresh connection", True)
except pyodbc.Error as error:
    check("rollback on a fresh connection", False, error)
cursor = connection.cursor()
other = pyodbc.connect(CONNECT, autocommit=True).cursor()
check("the rows at the start", stock(other) == ORIGINAL, stock(other))

cursor.execute("UPDATE stock SET qty = 99 WHERE id = 1")
check("UPDATE rowcount", cursor.rowcount == 1, cursor.rowcount)
cursor.execute("INSERT INTO stock (id, name, qty) VALUES (20, 'Springs', 5)")
cursor.executemany("INSERT INTO stock (id, name, qty) VALUES (?, ?, ?)", [(21, "Pins", 1), (22, "Clips", 2)])
cursor.execute("DELETE FROM stock WHERE id = 2")
check("DELETE rowcount", cursor.rowcount == 1, cursor.rowcount)
changed = [(1, "Bolts", 99), (3, "Washers", 0), (20, "Springs", 5), (21, "Pins", 1), (22, "Clips", 2)]
check("the transaction reads its changes", stock(cursor) == changed, stock(cursor))
check("another connection sees them as they are written", stock(other) == changed, stock(other))
connection.rollback()
check("rollback() gives every change back", stock(other) == ORIGINAL, stock(other))
check("the unique index given back",
      [tuple(r) for r in other.execute("SELECT id FROM stock WHERE id >= 1").fetchall()] == [(1,), (2,), (3,)])

cursor.execute("UPDATE stock SET qty = 5 WHERE id = 3")
cursor.execute("INSERT INTO stock (id, name, qty) VALUES (30, 'Hooks', 30)")
refused("a duplicate unique key inside the transaction",
        lambda: cursor.execute("INSERT INTO stock (id, name) VALUES (1, 'Again')"), "(-42)")
# In record order 2 becomes 20, then 3 would be 30, which the INSERT took:
# the UPDATE is given back whole, the transaction's earlier changes stay.
refused("an UPDATE refused at its second record",
        lambda: cursor.execute("UPDATE stock SET id = id * 10 WHERE id >= 2"), "(-42)")
kept = [(1, "Bolts", 40), (2, "Nuts", 12), (3, "Washers", 5), (30, "Hooks", 30)]
check("the refused statements alone given back", stock(cursor) == kept, stock(cursor))
connection.commit()
check("commit() keeps the changes", stock(other) == kept, stock(other))
connection.rollback()
check("a rollback after the commit changes nothing", stock(other) == kept, stock(other))

cursor.execute("UPDATE stock SET qty = 0 WHERE id = 30")
connection.close()
check("close() with a change pending rolls it back", stock(other) == kept, stock(other))

# Autocommit turned on commits what is pending, as ODBC has it.
toggled = pyodbc.connect(CONNECT)
toggled.execute("UPDATE stock SET qty = 6 WHERE id = 3")
toggled.autocommit = True
toggled.execute("UPDATE stock SET qty = 7 WHERE id = 2")
toggled.autocommit = False
toggled.execute("UPDATE stock SET qty = 8 WHERE id = 1")
toggled.rollback()
kept = [(1, "Bolts", 40), (2, "Nuts", 7), (3, "Washers", 6), (30, "Hooks", 30)]
check("autocommit turned on commits, and off again begins a transaction", stock(other) == kept, stock(other))
toggled.execute("UPDATE stock SET qty = 12 WHERE id = 2")
toggled.commit()
toggled.close()

with pyodbc.connect(CONNECT) as block:
    block.execute("DELETE FROM stock WHERE id = 30")
    block.execute("UPDATE stock SET qty = 0 WHERE id = 3")
check("a with-block commits at its end", stock(other) == ORIGINAL, stock(other))
block.close()

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
