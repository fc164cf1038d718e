"""pyodbc_catalog_test.py ROOT: Debian's pyodbc and pandas on the clients'
fixture in ROOT (clients-fixture), as a new user would use them: pyodbc's
default connection (autocommit off), the catalog calls, the driver's
information, a pandas.read_sql, and the calls this driver declines, which
must raise with the driver's own answer and leave the connection usable.

pyodbc is an ODBC 3 application: unixODBC tells the driver so, and the
driver answers with ODBC 3's SQLSTATEs (HYC00), catalog column names
(TABLE_CAT, COLUMN_SIZE, ORDINAL_POSITION …, which pyodbc's rows carry as
attributes) and date and time types (SQL_TYPE_DATE 91, SQL_TYPE_TIME 92)."""
import os
import sys
import warnings

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pandas  # noqa: E402  (after the profile variables are set)
import pyodbc  # noqa: E402

DRIVER = "[Varnholt ODBC Driver for DataEase]"
MANAGER = "[unixODBC][Driver Manager]"
SQL_TABLE_STAT, SQL_INDEX_OTHER = 0, 3  # SQLStatistics' TYPE column; pyodbc names neither
failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def raises(name, call, sqlstate, source):
    """call() must raise pyodbc.Error with `sqlstate` posted by `source`."""
    try:
        result = call()
        check(name, False, "no error; answered %r" % (result,))
    except pyodbc.Error as error:
        text = str(error)
        check(name, sqlstate in text and source in text, text)


connection = pyodbc.connect("DSN=Api;UID=ALICE;PWD=WONDER")
check("pyodbc's default connection has autocommit off", connection.autocommit is False, connection.autocommit)
# An ANSI driver: text comes as the Client Charset (UTF-8), see
# tests/api/pyodbc_test.py.
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
connection.setencoding(encoding="utf-8")
cursor = connection.cursor()

for info, expected in [
    (pyodbc.SQL_DRIVER_NAME, "libVarnholt.so"),
    (pyodbc.SQL_DRIVER_VER, "02.50.58.00"),
    (pyodbc.SQL_DRIVER_ODBC_VER, "02.50"),
    (pyodbc.SQL_DBMS_NAME, "DataEase"),
    (pyodbc.SQL_DBMS_VER, "05.00.0000"),
    (pyodbc.SQL_MAX_IDENTIFIER_LEN, 20),
    (pyodbc.SQL_MAX_COLUMN_NAME_LEN, 20),
    (pyodbc.SQL_CATALOG_NAME, False),  # pyodbc reads "N" as False
    (pyodbc.SQL_DESCRIBE_PARAMETER, False),
    (pyodbc.SQL_DATA_SOURCE_NAME, "Api"),
    (pyodbc.SQL_TABLE_TERM, "Form"),
    (pyodbc.SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    (pyodbc.SQL_TXN_CAPABLE, 1),  # SQL_TC_DML
    (pyodbc.SQL_MAX_TABLE_NAME_LEN, 20),
]:
    try:
        value = connection.getinfo(info)
    except pyodbc.Error as error:
        value = error
    check("getinfo(%d) is %r" % (info, expected), value == expected, value)


def tables(**arguments):
    return [(row[2], row[3]) for row in cursor.tables(**arguments).fetchall()]


user_forms = [("kinds", "TABLE"), ("Order,Lines", "TABLE")]
system_forms = [("Users", "SYSTEM TABLE"), ("Configuration", "SYSTEM TABLE")]
check("tables(): every form, the system forms as SYSTEM TABLE", tables() == system_forms + user_forms, tables())
check("tables(tableType='TABLE'): the user forms", tables(tableType="TABLE") == user_forms,
      tables(tableType="TABLE"))
check("tables(tableType=\"'VIEW'\"): none", tables(tableType="'VIEW'") == [], tables(tableType="'VIEW'"))
check("tables(table='k%')", tables(table="k%") == [("kinds", "TABLE")], tables(table="k%"))
check("tables(table='Order,Lines') finds Order.Lines", tables(table="Order,Lines") == [("Order,Lines", "TABLE")],
      tables(table="Order,Lines"))
check("qualifier, owner and remarks are None",
      all(row[0] is None and row[1] is None and row[4] is None for row in cursor.tables().fetchall()))

# SQLColumns: name, DATA_TYPE, TYPE_NAME, PRECISION, SCALE, NULLABLE
# (columns 4, 5, 6, 7, 9 and 11).
columns = [(row[3], row[4], row[5], row[6], row[8], row[10]) for row in cursor.columns(table="kinds").fetchall()]
expected_columns = [
    ("id", pyodbc.SQL_SMALLINT, "Integer"),
    ("name", pyodbc.SQL_CHAR, "Char", 30),
    ("code", pyodbc.SQL_CHAR, "Char", 6),
    ("big", pyodbc.SQL_INTEGER, "Long"),
    ("ratio", pyodbc.SQL_DOUBLE, "Double", 10, None),
    ("small", pyodbc.SQL_REAL, "Float", 9, 2),
    ("day", pyodbc.SQL_TYPE_DATE, "Date"),
    ("at", pyodbc.SQL_TYPE_TIME, "Time"),
    ("colour", pyodbc.SQL_CHAR, "Choice"),
    ("memo", pyodbc.SQL_LONGVARCHAR, "Memo"),
]
check("columns(table='kinds') lists the fields in order", [c[0] for c in columns] == [e[0] for e in expected_columns],
      columns)
for got, want in zip(columns, expected_columns):
    # `want` gives name, type, type name and, where the schema fixes them,
    # precision and scale.
    shown = (got[:3] + got[3:5])[: len(want)]
    check("columns: %s" % want[0], shown == want and got[5] == pyodbc.SQL_NULLABLE, got)
# The rows by the ODBC 3 names: 18 columns, the ODBC 3 ones after REMARKS.
rows = cursor.columns(table="kinds").fetchall()
check("columns: 18 columns by ODBC 3 names", [d[0] for d in cursor.description] == [
    "table_cat", "table_schem", "table_name", "column_name", "data_type", "type_name", "column_size",
    "buffer_length", "decimal_digits", "num_prec_radix", "nullable", "remarks", "column_def", "sql_data_type",
    "sql_datetime_sub", "char_octet_length", "ordinal_position", "is_nullable"], cursor.description)
by_name = {r.column_name: r for r in rows}
check("columns: r.column_size, r.table_cat, r.ordinal_position",
      (by_name["name"].column_size, by_name["name"].table_cat, by_name["name"].ordinal_position,
       by_name["memo"].ordinal_position) == (30, None, 2, 10),
      [(r.column_name, r.column_size, r.table_cat, r.ordinal_position) for r in rows])
check("columns: a date is SQL_DATETIME with subcode 1, nullable YES",
      (by_name["day"].data_type, by_name["day"].sql_data_type, by_name["day"].sql_datetime_sub,
       by_name["day"].is_nullable, by_name["id"].sql_datetime_sub) == (91, 9, 1, "YES", None),
      by_name["day"])
table = cursor.tables(table="kinds").fetchone()
check("tables: r.table_cat, r.table_schem, r.table_name", table is not None and
      (table.table_cat, table.table_schem, table.table_name, table.table_type) == (None, None, "kinds", "TABLE"),
      table)
kinds_type = cursor.getTypeInfo(pyodbc.SQL_TYPE_DATE).fetchone()
check("getTypeInfo: r.column_size, r.sql_data_type, r.sql_datetime_sub", kinds_type is not None and
      (kinds_type.type_name, kinds_type.column_size, kinds_type.sql_data_type, kinds_type.sql_datetime_sub,
       len(cursor.description)) == ("Date", 10, 9, 1, 19), kinds_type)
lines = [(row[3], row[5]) for row in cursor.columns(table="Order,Lines").fetchall()]
check("columns(table='Order,Lines')", lines == [("line", "Integer"), ("item", "Char"), ("qty", "Integer")], lines)

# SQLStatistics: NON_UNIQUE, INDEX_NAME, TYPE, COLUMN_NAME. The table row,
# the key (each indexed field without TrueUniqueKeys) and one row per field
# index; only id is unique.
statistics = [(row[3], row[5], row[6], row[8]) for row in cursor.statistics("kinds").fetchall()]
check("statistics('kinds')", statistics == [
    (None, None, SQL_TABLE_STAT, None),
    (0, "Primary Key", SQL_INDEX_OTHER, "id"),
    (0, "Primary Key", SQL_INDEX_OTHER, "name"),
    (0, "id", SQL_INDEX_OTHER, "id"),
    (1, "name", SQL_INDEX_OTHER, "name"),
], statistics)
statistics = [(row[2], row[5], row[8]) for row in cursor.statistics("Order,Lines").fetchall()]
check("statistics('Order,Lines')", statistics == [("Order,Lines", None, None), ("Order,Lines", "Primary Key", "line"),
                                                  ("Order,Lines", "Primary Key", "item"),
                                                  ("Order,Lines", "line", "line"), ("Order,Lines", "item", "item")],
      statistics)
rowid = [(row[0], row[1], row[2], row[3]) for row in cursor.rowIdColumns("kinds").fetchall()]
check("rowIdColumns('kinds'): the unique field", rowid == [(pyodbc.SQL_SCOPE_SESSION, "id", pyodbc.SQL_SMALLINT,
                                                          "Integer")], rowid)
check("rowVerColumns('kinds'): none", cursor.rowVerColumns("kinds").fetchall() == [])

type_names = ["Char", "Signed Char", "Integer", "Long", "Float", "Double", "Date", "Time", "Choice"]
every_type = [(row[0], row[1]) for row in cursor.getTypeInfo().fetchall()]
check("getTypeInfo(): the nine types in order", [t[0] for t in every_type] == type_names, every_type)
# (requested type, the type the rows carry, their names)
for sql_type, data_type, names in [(pyodbc.SQL_CHAR, pyodbc.SQL_CHAR, ["Char", "Choice"]),
                                   (pyodbc.SQL_TYPE_DATE, pyodbc.SQL_TYPE_DATE, ["Date"]),
                                   (pyodbc.SQL_TYPE_TIME, pyodbc.SQL_TYPE_TIME, ["Time"]),
                                   (pyodbc.SQL_DOUBLE, pyodbc.SQL_DOUBLE, ["Double"]),
                                   (pyodbc.SQL_VARCHAR, None, []), (pyodbc.SQL_WVARCHAR, None, [])]:
    rows = [(row[0], row[1]) for row in cursor.getTypeInfo(sql_type).fetchall()]
    check("getTypeInfo(%d): %s" % (sql_type, names), [r[0] for r in rows] == names and
          all(r[1] == data_type for r in rows), rows)
char = cursor.getTypeInfo(pyodbc.SQL_CHAR).fetchone()
check("getTypeInfo(SQL_CHAR) first row: Char, 254, quoted literals",
      char is not None and (char[0], char[2], char[3], char[4]) == ("Char", 254, "'", "'"), char)

# columns() with pyodbc's defaults: no table (every form), "%", "C%"; the
# forms in dictionary order, each with its fields.
def forms_of(rows):
    forms = []
    for row in rows:
        if not forms or forms[-1] != row.table_name:
            forms.append(row.table_name)
    return forms


for table, expected in [(None, ["Users", "Configuration", "kinds", "Order,Lines"]),
                        ("%", ["Users", "Configuration", "kinds", "Order,Lines"]),
                        ("C%", ["Configuration"]), ("k_nds", ["kinds"]), ("nothing", [])]:
    rows = cursor.columns(table=table).fetchall()
    check("columns(table=%r): the forms %s" % (table, expected), forms_of(rows) == expected, forms_of(rows))
rows = cursor.columns(table="%", column="na%").fetchall()
check("columns('%', 'na%')", [(r.table_name, r.column_name) for r in rows] == [("kinds", "name")],
      [(r.table_name, r.column_name) for r in rows])

# primaryKeys: the form's unique field, by ODBC 3's names.
rows = cursor.primaryKeys("kinds").fetchall()
check("primaryKeys('kinds'): id", [(r.table_name, r.column_name, r.key_seq, r.pk_name) for r in rows] ==
      [("kinds", "id", 1, "Primary Key")], rows)
rows = cursor.primaryKeys("Order,Lines").fetchall()
check("primaryKeys('Order,Lines'): line", [(r.column_name, r.key_seq) for r in rows] == [("line", 1)], rows)

# The calls DataEase has nothing for: the documented answer, and the
# connection goes on. SQLGetFunctions reports the catalog calls absent, so
# the Driver Manager answers them itself. The transaction pyodbc's default
# connection implies commits and rolls back.
raises("foreignKeys: IM001", lambda: cursor.foreignKeys(table="kinds").fetchall(), "IM001", MANAGER)
raises("procedures: IM001", lambda: cursor.procedures().fetchall(), "IM001", MANAGER)
raises("procedureColumns: IM001", lambda: cursor.procedureColumns().fetchall(), "IM001", MANAGER)
try:
    connection.commit()
    check("commit succeeds", True)
except pyodbc.Error as error:
    check("commit succeeds", False, error)
try:
    connection.rollback()  # a connection pool's first call: nothing to roll back
    check("rollback succeeds", True)
except pyodbc.Error as error:
    check("rollback succeeds", False, error)

rows = cursor.execute("SELECT id, name FROM kinds WHERE id = ?", 2).fetchall()
check("a query after the declined calls", [tuple(r) for r in rows] == [(2, "Åsa Öberg")], rows)

with warnings.catch_warnings():
    # pandas names SQLAlchemy as the connections it supports; a DB-API
    # connection works and only draws this warning.
    warnings.simplefilter("ignore", UserWarning)
    frame = pandas.read_sql("SELECT id, name, big, day FROM kinds", connection)
    one = pandas.read_sql("SELECT id, ratio FROM kinds WHERE name = ?", connection, params=["Åsa Öberg"])
check("read_sql: the columns", list(frame.columns) == ["id", "name", "big", "day"], list(frame.columns))
check("read_sql: ids", list(frame["id"]) == [1, 2, 3], list(frame["id"]))
check("read_sql: names", list(frame["name"]) == ["Thirty characters of plain txt", "Åsa Öberg", "Banana"],
      list(frame["name"]))
big = list(frame["big"])
check("read_sql: a blank number is NaN", big[:2] == [3000000, -7] and pandas.isna(big[2]), big)
check("read_sql: dates", [str(d) for d in frame["day"][:2]] == ["1996-02-29", "2001-12-31"] and
      frame["day"][2] is None, list(frame["day"]))
check("read_sql with a parameter", one.values.tolist() == [[2, -0.125]], one.values.tolist())

connection.close()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
