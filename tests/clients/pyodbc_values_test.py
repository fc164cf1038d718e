"""pyodbc_values_test.py ROOT BUILD_DB SCHEMA: Debian's pyodbc, with its
defaults, storing and finding values in a database of its own that
BUILD_DB (varnholt-build-db) writes from SCHEMA into ROOT/values-pyodbc,
with a data source "Values" of its own beside the clients' fixture (ROOT
holds the driver's odbcinst.ini). Values are stored as given or refused
with nothing stored: numeric strings by their digits, signs, exponents and
parenthesised first operands, text the DataEase code page cannot hold,
numbers a field cannot hold, the warning of a fraction cut; LIKE patterns
found in the DataEase code page as '=' finds texts; and a
connection string without a data source translates text, shows names and
types fields as one with it.

unixODBC turns the driver's ODBC 2 SQLSTATEs into ODBC 3 ones for pyodbc:
22005 arrives as 22018, 37000 as 42000. pyodbc keeps its defaults but one:
text columns are read as SQL_C_CHAR in UTF-8, since by default pyodbc asks
for SQL_C_WCHAR, which unixODBC makes of this ANSI driver's text itself,
sized by its bytes (Jürgen arrives as 'Jürgen\x00')."""
import math
import os
import shutil
import subprocess
import sys

root, build_db, schema = (os.path.abspath(a) for a in sys.argv[1:4])
directory = os.path.join(root, "values-pyodbc")
shutil.rmtree(directory, ignore_errors=True)
os.makedirs(directory)
database, dataease = os.path.join(directory, "db"), os.path.join(directory, "de")
subprocess.run([build_db, schema, database, dataease], check=True)
with open(os.path.join(directory, "odbc.ini"), "w") as ini:
    ini.write("[Values]\nDriver = Varnholt ODBC Driver for DataEase\nDatabase Directory = %s\n"
              "Database = VALUES\nDataEase Directory = %s\n" % (database, dataease))
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(directory, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def refused(name, sqlstate, call):
    try:
        call()
        check(name, False, "no error")
    except pyodbc.Error as error:
        check(name, error.args[0] == sqlstate, str(error))


def connect(text):
    made = pyodbc.connect(text, autocommit=True)
    made.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    return made


connection = connect("DSN=Values;UID=ALICE;PWD=WONDER")
cursor = connection.cursor()


def rows(sql, *parameters):
    """The rows of a SELECT, or the SQLSTATE it failed with."""
    try:
        return [tuple(r) for r in cursor.execute(sql, *parameters).fetchall()]
    except pyodbc.Error as error:
        return error.args[0]
    except UnicodeDecodeError as error:  # text that is not the application's UTF-8
        return str(error)


def shown_names(made):
    """The user forms as the catalog shows them, and the SQL type of the
    one-byte number field T.Tiny."""
    tables = sorted(t.table_name for t in made.cursor().tables(tableType="TABLE"))
    tiny = [c.data_type for c in made.cursor().columns(table="T") if c.column_name == "Tiny"]
    return tables, tiny


def execute(name, sql, *parameters):
    """Runs a statement that must succeed."""
    try:
        cursor.execute(sql, *parameters)
    except pyodbc.Error as error:
        check(name, False, str(error))


ROWS = [(1, "123-45-6789", 5, 10.5, "Jürgen"), (2, "987-65-4321", 7, 2.25, "Anna")]
BOTH = "SELECT Id, P, Qty, Amount, Name FROM T ORDER BY Id"
check("the rows as built", rows(BOTH) == ROWS, rows(BOTH))

# The size a text column is described with is the characters it delivers:
# a numeric string those of its mask (nine digits in 000-00-0000 are eleven
# characters, as every P here is), MIN and MAX those of their field.
for sql, described in [("SELECT P, Name FROM T", [11, 20]),
                       ("SELECT MIN(P), MAX(P), MIN(Name), MAX(Name) FROM T", [11, 11, 20, 20])]:
    values = rows(sql)
    sizes = [d[3] for d in cursor.description]
    check("described sizes of " + sql, sizes == described, sizes)
    check("P delivered in its described size: " + sql, all(len(r[0]) == sizes[0] for r in values), values)
# The seventh and eighth columns: PRECISION and LENGTH (ODBC 2), COLUMN_SIZE
# and BUFFER_LENGTH (ODBC 3).
p_column = [(c[6], c[7]) for c in cursor.columns(table="T") if c[3] == "P"]
check("SQLColumns describes P in its mask's characters", p_column == [(11, 11)], p_column)

# LIKE patterns are taken in the DataEase code page, as texts compared with
# '=' are: literals, WCHAR parameters (pyodbc's default) and CHAR ones (a
# connection whose text parameters are UTF-8). A character the code page
# lacks matches nothing.
check("= finds Jürgen", rows("SELECT Id FROM T WHERE Name = 'Jürgen'") == [(1,)])
check("LIKE 'Jü%'", rows("SELECT Id FROM T WHERE Name LIKE 'Jü%'") == [(1,)],
      rows("SELECT Id FROM T WHERE Name LIKE 'Jü%'"))
check("LIKE '%ü%'", rows("SELECT Id FROM T WHERE Name LIKE '%ü%'") == [(1,)])
check("LIKE a WCHAR parameter", rows("SELECT Id FROM T WHERE Name LIKE ?", "Jü%") == [(1,)])
check("LIKE 'Ł%'", rows("SELECT Id FROM T WHERE Name LIKE 'Ł%'") == [])
check("NOT LIKE '%Ł%'", rows("SELECT Id FROM T WHERE Name NOT LIKE '%Ł%' ORDER BY Id") == [(1,), (2,)])
narrow = connect("DSN=Values;UID=ALICE;PWD=WONDER")
narrow.setencoding(encoding="utf-8")
found = [tuple(r) for r in narrow.cursor().execute("SELECT Id FROM T WHERE Name LIKE ?", "%ürg%").fetchall()]
check("LIKE a CHAR parameter", found == [(1,)], found)
narrow.close()

# A numeric string is its digits, written with its mask or without.
check("found with the mask", rows("SELECT Id FROM T WHERE P = '123-45-6789'") == [(1,)])
check("found without it", rows("SELECT Id FROM T WHERE P = ?", "123456789") == [(1,)])
check("a parameter with the mask", rows("SELECT Id FROM T WHERE P = ?", "987-65-4321") == [(2,)])
refused("a letter in a numeric string", "22018",
        lambda: cursor.execute("INSERT INTO T (Id, P) VALUES (3, '12a456789')"))
refused("a numeric string without digits", "22018",
        lambda: cursor.execute("UPDATE T SET P = '---' WHERE Id = 1"))

# Parenthesised first operands, signs and exponents; a field named twice.
check("a parenthesised first operand", rows("SELECT Id FROM T WHERE (Age + 1) * 2 > 5") == [(1,)])
check("an exponent literal", rows("SELECT Id FROM T WHERE Amount > 1.5E0 AND Amount < 1e1") == [(2,)])
refused("a field named twice", "42000", lambda: cursor.execute("INSERT INTO T (Id, Id) VALUES (20, 21)"))
refused("a field set twice", "42000", lambda: cursor.execute("UPDATE T SET Qty = 1, qty = 2 WHERE Id = 1"))

# Text DataEase's code page cannot hold, and numbers no field holds.
refused("Łódź into CP437", "22018", lambda: cursor.execute("INSERT INTO T (Id, Name) VALUES (3, 'Łódź')"))
refused("Łódź as a parameter", "22018", lambda: cursor.execute("UPDATE T SET Name = ? WHERE Id = 1", "Łódź"))
for value in (math.nan, math.inf, -math.inf, 1e300):
    refused("%r into a double field" % value, "22003",
            lambda: cursor.execute("UPDATE T SET Amount = ? WHERE Id = 1", value))
    refused("%r into an integer field" % value, "22003",
            lambda: cursor.execute("INSERT INTO T (Id, Qty) VALUES (3, ?)", value))
refused("one record's value out of range", "22003", lambda: cursor.execute("UPDATE T SET Qty = Qty * 5000"))
check("nothing stored by the refusals", rows(BOTH) == ROWS, rows(BOTH))

# What is stored: the changes asked for, a fraction cut with its warning.
execute("DELETE by the masked digits", "DELETE FROM T WHERE P = '987-65-4321'")
check("DELETE by the masked digits", cursor.rowcount == 1, cursor.rowcount)
execute("a negated field", "UPDATE T SET Qty = -Qty")
execute("a fraction, an exponent", "INSERT INTO T (Id, P, Qty, Amount) VALUES (3, '555-12-3456', 3003.7, 1.5E2)")
check("the fraction cut warns 01S07", any("01S07" in str(m) for m in cursor.messages), cursor.messages)
check("the rows as changed", rows("SELECT Id, P, Qty, Amount FROM T ORDER BY Id") ==
      [(1, "123-45-6789", -5, 10.5), (3, "555-12-3456", 3003, 150.0)],
      rows("SELECT Id, P, Qty, Amount FROM T ORDER BY Id"))

# A number stored is never NULL: -0.0, and negatives that round to it in a
# 4-byte float, are stored as 0.
SIGNED_ZEROS = "SELECT Share, Amount FROM T WHERE Id = 1"
execute("-0.0 and a tiny negative", "UPDATE T SET Share = ?, Amount = ? WHERE Id = 1", -1e-50, -0.0)
check("-0.0 and a tiny negative bound", rows(SIGNED_ZEROS) == [(0.0, 0.0)], rows(SIGNED_ZEROS))
execute("-0.0 and a tiny negative", "UPDATE T SET Share = NULL, Amount = NULL WHERE Id = 1")
execute("-0.0 and a tiny negative", "UPDATE T SET Share = -1E-50, Amount = -1E-320 WHERE Id = 1")
check("-0.0 and a tiny negative written", rows(SIGNED_ZEROS) == [(0.0, 0.0)], rows(SIGNED_ZEROS))
connection.close()

# Without a data source: the same text both ways.
driver_string = ("DRIVER={Varnholt ODBC Driver for DataEase};Database Directory=%s;Database=VALUES;"
                 "DataEase Directory=%s;UID=ALICE;PWD=WONDER" % (database, dataease))
bare = connect(driver_string)
cursor = bare.cursor()
# The options of a data source that sets none: Replace shows Order.Lines as
# Order,Lines, TinyInt (the driver's default, Yes) types one byte as TINYINT.
with_dsn = connect("DSN=Values;UID=ALICE;PWD=WONDER")
check("names and types as with a data source", shown_names(bare) == shown_names(with_dsn),
      (shown_names(bare), shown_names(with_dsn)))
check("the data source's defaults", shown_names(with_dsn)[1] == [pyodbc.SQL_TINYINT] and
      "Order,Lines" in shown_names(with_dsn)[0], shown_names(with_dsn))
with_dsn.close()
check("read without a data source", rows("SELECT Name FROM T WHERE Id = 1") == [("Jürgen",)],
      rows("SELECT Name FROM T WHERE Id = 1"))
execute("a literal without a data source", "INSERT INTO T (Id, Name) VALUES (4, 'Größe')")
execute("a parameter without a data source", "INSERT INTO T (Id, Name) VALUES (5, ?)", "Öre")
refused("Øre without a data source", "22018", lambda: cursor.execute("INSERT INTO T (Id, Name) VALUES (6, 'Øre')"))
bare.close()
connection = connect("DSN=Values;UID=ALICE;PWD=WONDER")
cursor = connection.cursor()
check("stored in the DataEase code page", rows("SELECT Name FROM T WHERE Id >= 4 ORDER BY Id") ==
      [("Größe",), ("Öre",)], rows("SELECT Name FROM T WHERE Id >= 4 ORDER BY Id"))
connection.close()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
