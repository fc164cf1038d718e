"""pyodbc_order_test.py ROOT: Debian's pyodbc reading the clients' ordering
database "Ordering" (clients-fixture): text ordered by the database's
collating table in ORDER BY, DISTINCT and WHERE alike, blank floats sorted
first, arithmetic that is NULL only over a NULL, and two text fields of
different sizes compared through the collating table.

DataEase's default collating table folds the cases and puts '_' between
them, and puts the OEM byte 0x8F (Å) with C."""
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


connection = pyodbc.connect("DSN=Ordering;UID=ALICE;PWD=WONDER")
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
connection.setencoding(encoding="utf-8")
cursor = connection.cursor()


def column(text, *parameters):
    return [row[0] for row in cursor.execute(text, *parameters).fetchall()]


collated = ["Admin", "ADMIN", "a_b", "Bergmann", "\u00c5kerlund", "Delgado"]
check("ORDER BY name", column("SELECT name FROM people ORDER BY name, k") == collated,
      column("SELECT name FROM people ORDER BY name, k"))
check("the index on name reads in the same order", column("SELECT name FROM people WHERE name >= 'a'") == collated,
      column("SELECT name FROM people WHERE name >= 'a'"))
check("WHERE agrees: a_b after Admin", column("SELECT k FROM people WHERE name > 'Admin' AND name < 'Bergmann'") == [4],
      column("SELECT k FROM people WHERE name > 'Admin' AND name < 'Bergmann'"))
distinct = column("SELECT DISTINCT name FROM people ORDER BY name")
check("DISTINCT name: Admin and ADMIN are one value",
      distinct == ["Admin", "a_b", "Bergmann", "\u00c5kerlund", "Delgado"], distinct)

scores = column("SELECT score FROM people ORDER BY score, k")
check("ORDER BY score: blanks first, together", scores == [None, None, -5.5, -0.25, 0.0, 5.5], scores)
scores = column("SELECT score FROM people ORDER BY score DESC, k")
check("ORDER BY score DESC: blanks last", scores == [5.5, 0.0, -0.25, -5.5, None, None], scores)

negated = [tuple(row) for row in cursor.execute("SELECT k, age * -1 FROM people ORDER BY k").fetchall()]
check("age * -1 is 0 for age 0, NULL only for a blank age",
      negated == [(1, 0.0), (2, -5.0), (3, None), (4, 0.0), (5, -7.0), (6, 0.0)], negated)
values = column("SELECT DISTINCT age * -1 FROM people")
check("DISTINCT age * -1: one NULL", values == [0.0, -5.0, None, -7.0], values)

check("code = copy (6 and 10 characters)", column("SELECT k FROM people WHERE code = copy ORDER BY k") == [4, 5],
      column("SELECT k FROM people WHERE code = copy ORDER BY k"))
check("code < copy", column("SELECT k FROM people WHERE code < copy ORDER BY k") == [1, 2],
      column("SELECT k FROM people WHERE code < copy ORDER BY k"))

connection.close()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
