"""sqlalchemy_test.py ROOT PACKAGE_DIR: Debian's SQLAlchemy and pandas
through the project's dialect (clients/python, taken from PACKAGE_DIR, not
installed) on the clients' fixture in ROOT (clients-fixture): the engine
and its pool, reflection of the data source "Api" (forms kinds and
Order.Lines), pandas read_sql and read_sql_table with every warning an
error, Core statements with bound parameters as the driver's SQL must have
them, and inserts and updates in transactions on the write database
"WriteSqlalchemy", committed and rolled back, and pandas' to_sql there.

pandas 1.5 calls SQLAlchemy 1.4's Engine.execute, for which SQLAlchemy
prints its one "Deprecated API features detected" message with any
dialect; SQLAlchemy's own switch silences it, and every other warning
(pandas' "only supports SQLAlchemy connectable" among them) fails."""
import datetime
import os
import sys
import warnings

root = sys.argv[1]
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[2])
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")
os.environ["SQLALCHEMY_SILENCE_UBER_WARNING"] = "1"
warnings.simplefilter("error")

import pandas  # noqa: E402  (after the profile variables are set)
import pyodbc  # noqa: E402
import sqlalchemy as sa  # noqa: E402
from sqlalchemy import exc  # noqa: E402
from sqlalchemy import orm  # noqa: E402
from sqlalchemy.dialects import registry  # noqa: E402

registry.register("varnholt.pyodbc", "varnholt_sqlalchemy.pyodbc", "VarnholtDialect_pyodbc")

from varnholt_sqlalchemy import DDLNotSupported  # noqa: E402
from varnholt_sqlalchemy.base import foreign_keys_from_rows  # noqa: E402

failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def raises(name, call, error_type, text):
    try:
        result = call()
        check(name, False, "no error; gave %r" % (result,))
    except error_type as error:
        check(name, text in str(error), str(error))
    except Exception as error:  # noqa: BLE001  (the wrong error fails the check)
        check(name, False, "%s: %s" % (type(error).__name__, error))


# The engine and its pool ---------------------------------------------------

engine = sa.create_engine("varnholt+pyodbc://ALICE:WONDER@Api")
dialect = engine.dialect
check("the dialect", (dialect.name, dialect.driver, dialect.paramstyle) == ("varnholt", "pyodbc", "qmark"),
      (dialect.name, dialect.driver, dialect.paramstyle))
check("what DataEase has not", not any([dialect.supports_schemas, dialect.supports_sequences,
                                        dialect.implicit_returning, dialect.supports_multivalues_insert,
                                        dialect.supports_alter, dialect.postfetch_lastrowid]))
check("names of at most 20 characters", dialect.max_identifier_length == 20, dialect.max_identifier_length)

with engine.connect() as connection:
    first = connection.connection.dbapi_connection
    check("the identifier quote is the driver's",
          dialect.identifier_preparer.initial_quote == first.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR) == '"')
    check("pyodbc's autocommit is off", first.autocommit is False)
    check("isolation level READ UNCOMMITTED",
          (connection.get_isolation_level(), dialect.default_isolation_level) == ("READ UNCOMMITTED",) * 2,
          (connection.get_isolation_level(), dialect.default_isolation_level))
    check("the default schema is none", dialect.default_schema_name is None, dialect.default_schema_name)
    rows = connection.exec_driver_sql("SELECT id FROM kinds").fetchall()
    check("a query on the first connection", [r[0] for r in rows] == [1, 2, 3], rows)
check("the connection went back to the pool", engine.pool.checkedin() == 1, engine.pool.status())
with engine.connect() as connection:
    check("the pool hands the same connection out again", connection.connection.dbapi_connection is first)
    rows = connection.exec_driver_sql("SELECT name FROM kinds WHERE id = ?", (3,)).fetchall()
    check("a query on it", rows == [("Banana",)], rows)
    autocommit = connection.execution_options(isolation_level="AUTOCOMMIT")
    check("AUTOCOMMIT is pyodbc's autocommit", first.autocommit is True)
with engine.connect() as connection:
    check("the pool resets the isolation level", connection.connection.dbapi_connection.autocommit is False)
raises("another isolation level", lambda: sa.create_engine("varnholt+pyodbc://ALICE:WONDER@Api",
                                                            isolation_level="SERIALIZABLE"),
       exc.ArgumentError, "READ UNCOMMITTED")

pinging = sa.create_engine("varnholt+pyodbc://ALICE:WONDER@Api", pool_pre_ping=True)
for attempt in ("first", "pinged"):
    with pinging.connect() as connection:
        rows = connection.exec_driver_sql("SELECT id FROM kinds WHERE id = 1").fetchall()
        check("pool_pre_ping: the %s connection" % attempt, rows == [(1,)], rows)
pinging.dispose()

# A connection string of the driver's keys, without a data source.
odbc_connect = ("DRIVER={Varnholt ODBC Driver for DataEase};Database Directory=%s;Database=Api;"
                "DataEase Directory=%s;UID=ALICE;PWD=WONDER" % (os.path.join(root, "db"), os.path.join(root, "de")))
direct = sa.create_engine(sa.engine.URL.create("varnholt+pyodbc", query={"odbc_connect": odbc_connect}))
with direct.connect() as connection:
    rows = connection.exec_driver_sql("SELECT COUNT(*) FROM kinds").fetchall()
    check("odbc_connect with the driver's keys", rows == [(3,)], rows)
direct.dispose()

# Reflection ------------------------------------------------------------------

inspector = sa.inspect(engine)
check("get_table_names: the user forms", inspector.get_table_names() == ["kinds", "Order,Lines"],
      inspector.get_table_names())
check("no views, no schemas", (inspector.get_view_names(), inspector.get_schema_names()) == ([], []))
check("has_table", (inspector.has_table("kinds"), inspector.has_table("KINDS"), inspector.has_table("Order,Lines"),
                    inspector.has_table("absent"), inspector.has_table("kinds", schema="other")) ==
      (True, True, True, False, False))
raises("reflecting a form that does not exist", lambda: sa.Table("absent", sa.MetaData(), autoload_with=engine),
       exc.NoSuchTableError, "absent")

# (name, type, length or scale, nullable) of the fields of kinds.
expected_kinds = [
    ("id", sa.Integer, None, True), ("name", sa.String, 30, True), ("code", sa.String, 6, True),
    ("big", sa.Integer, None, True), ("ratio", sa.Float, None, True), ("small", sa.Numeric, 2, True),
    ("day", sa.Date, None, True), ("at", sa.Time, None, True), ("colour", sa.String, None, True),
    ("memo", sa.Text, None, True)]
columns = inspector.get_columns("kinds")
check("get_columns('kinds'): the fields in order", [c["name"] for c in columns] == [e[0] for e in expected_kinds],
      [c["name"] for c in columns])
for column, (name, type_, size, nullable) in zip(columns, expected_kinds):
    detail = getattr(column["type"], "scale" if type_ is sa.Numeric else "length", None)
    check("column %s: %s%s" % (name, type_.__name__, "" if size is None else " (%d)" % size),
          isinstance(column["type"], type_) and (size is None or detail == size) and
          column["nullable"] == nullable, (column["type"], detail, column["nullable"]))
check("the long text is not a plain String", not isinstance(columns[2]["type"], sa.Text))
check("get_pk_constraint('kinds'): the unique field",
      inspector.get_pk_constraint("kinds")["constrained_columns"] == ["id"], inspector.get_pk_constraint("kinds"))
check("get_indexes('kinds'): the other field index",
      inspector.get_indexes("kinds") == [{"name": "name", "column_names": ["name"], "unique": False}],
      inspector.get_indexes("kinds"))
check("get_foreign_keys('kinds'): none", inspector.get_foreign_keys("kinds") == [],
      inspector.get_foreign_keys("kinds"))

metadata = sa.MetaData()
kinds = sa.Table("kinds", metadata, autoload_with=engine)
lines = sa.Table("Order,Lines", metadata, autoload_with=engine)
check("a reflected Table", [c.name for c in lines.columns] == ["line", "item", "qty"] and
      [c.name for c in lines.primary_key] == ["line"], (list(lines.columns), list(lines.primary_key)))

# What a reflected form's foreign keys become, from SQLForeignKeys rows in
# ODBC's order (a driver with DataEase relationships gives these).
fk_rows = [(None, None, "orders", "no", None, None, "lines", "order", 1, 1, 1, "to orders", None, 7),
           (None, None, "parts", "maker", None, None, "lines", "maker", 1, 1, 1, None, None, 7),
           (None, None, "parts", "part", None, None, "lines", "part", 2, 1, 1, None, None, 7)]
check("foreign keys from SQLForeignKeys rows", [(k["name"], k["constrained_columns"], k["referred_table"],
                                                 k["referred_columns"]) for k in foreign_keys_from_rows(fk_rows)] ==
      [("to orders", ["order"], "orders", ["no"]), (None, ["maker", "part"], "parts", ["maker", "part"])],
      foreign_keys_from_rows(fk_rows))

# pandas ----------------------------------------------------------------------

try:
    frame = pandas.read_sql("SELECT id, name, big, day FROM kinds", engine)
    check("read_sql: the columns", list(frame.columns) == ["id", "name", "big", "day"], list(frame.columns))
    check("read_sql: the names", list(frame["name"]) == ["Thirty characters of plain txt", "Åsa Öberg", "Banana"],
          list(frame["name"]))
    big = list(frame["big"])
    check("read_sql: a blank number is NaN", big[:2] == [3000000, -7] and pandas.isna(big[2]), big)
    one = pandas.read_sql("SELECT id, ratio FROM kinds WHERE name = ?", engine, params=("Åsa Öberg",))
    check("read_sql with a parameter", one.values.tolist() == [[2, -0.125]], one.values.tolist())
    table = pandas.read_sql_table("kinds", engine)
    check("read_sql_table: every field", list(table.columns) == [e[0] for e in expected_kinds],
          list(table.columns))
    check("read_sql_table: the dates", [str(d.date()) for d in table["day"][:2]] == ["1996-02-29", "2001-12-31"] and
          pandas.isna(table["day"][2]), list(table["day"]))
    named = pandas.read_sql("Order,Lines", engine)
    check("read_sql with a form's name", named.values.tolist() == [[1, "Bolts", 40], [2, "Nuts", 12]],
          named.values.tolist())
except Warning as warning:
    check("pandas gives no warning", False, "%s: %s" % (type(warning).__name__, warning))

# Core statements -----------------------------------------------------------


def sql_of(statement):
    return " ".join(str(statement.compile(engine)).split())


k = kinds.alias("k")
with engine.connect() as connection:
    by_name = sa.select(kinds.c.id, kinds.c.memo).where(kinds.c.name == sa.bindparam("who"))
    check("select with a bound parameter: the SQL",
          sql_of(by_name) == "SELECT kinds.id, kinds.memo FROM kinds WHERE kinds.name = ?", sql_of(by_name))
    rows = connection.execute(by_name, {"who": "Åsa Öberg"}).fetchall()
    check("select with a bound parameter: the row", rows == [(2, "andra raden: ä")], rows)
    # (statement, its SQL, the rows)
    for statement, text, expected in [
        (sa.select(kinds.c.id).where(kinds.c.id != 2).order_by(kinds.c.id.desc()),
         "SELECT kinds.id FROM kinds WHERE kinds.id <> ? ORDER BY kinds.id DESC", [(3,), (1,)]),
        (sa.select(lines.c.line, lines.c.qty * 2 + 1).where(lines.c.item.in_(["Nuts", "Rivets"])),
         'SELECT "Order,Lines".line, ("Order,Lines".qty * ?) + ? AS anon_1 FROM "Order,Lines" '
         'WHERE "Order,Lines".item IN (__[POSTCOMPILE_item_1])', [(2, 25)]),
        (sa.select(kinds.c.name, lines.c.item).join_from(kinds, lines, kinds.c.id == lines.c.line)
         .order_by(lines.c.item),
         'SELECT kinds.name, "Order,Lines".item FROM kinds, "Order,Lines" WHERE kinds.id = "Order,Lines".line '
         'ORDER BY "Order,Lines".item', [("Thirty characters of plain txt", "Bolts"), ("Åsa Öberg", "Nuts")]),
        (sa.select(k.c.id).where(k.c.day < datetime.date(2000, 1, 1)),
         "SELECT k.id FROM kinds k WHERE k.day < ?", [(1,)]),
        (sa.select(kinds.c.id).where(kinds.c.name.startswith("Ban") | kinds.c.name.contains("berg")),
         "SELECT kinds.id FROM kinds WHERE (kinds.name LIKE ?) OR (kinds.name LIKE ?)", [(2,), (3,)]),
        (sa.select(kinds.c.id).where(~kinds.c.name.endswith("txt") & kinds.c.code.like("1%")),
         "SELECT kinds.id FROM kinds WHERE (kinds.name NOT LIKE ?) AND kinds.code LIKE ?", [(2,)]),
        (sa.select(sa.func.count()).select_from(kinds).where(kinds.c.memo.is_(None)),
         "SELECT count(*) AS count_1 FROM kinds WHERE kinds.memo IS NULL", [(1,)]),
    ]:
        check("SQL: %s" % text, sql_of(statement) == text, sql_of(statement))
        rows = connection.execute(statement).fetchall()
        check("rows of %s" % text, rows == expected, rows)
    literal = sa.select(kinds.c.id).where(kinds.c.day == datetime.date(1996, 2, 29))
    text = str(literal.compile(engine, compile_kwargs={"literal_binds": True}))
    rows = connection.exec_driver_sql(text).fetchall()
    check("a date literal is an ODBC escape", "{d '1996-02-29'}" in text and rows == [(1,)], (text, rows))
check("a field named like a word of the driver's SQL is quoted",
      [dialect.identifier_preparer.quote(n) for n in ("count", "user", "name")] == ['"count"', '"user"', "name"])
raises("LIMIT", lambda: sql_of(sa.select(kinds).limit(1)), exc.CompileError, "no LIMIT")
raises("an outer join", lambda: sql_of(sa.select(kinds.c.id).outerjoin_from(kinds, lines, kinds.c.id == lines.c.line)),
       exc.CompileError, "no outer joins")

# Writing: inserts and updates in transactions ----------------------------------

writer = sa.create_engine("varnholt+pyodbc://ALICE:WONDER@WriteSqlalchemy")
stock = sa.Table("stock", sa.MetaData(), autoload_with=writer)
check("stock: name is required, id the key",
      [(c.name, c.nullable, c.primary_key) for c in stock.columns] ==
      [("id", True, True), ("name", False, False), ("qty", True, False)],
      [(c.name, c.nullable, c.primary_key) for c in stock.columns])


def stock_rows():
    """The rows as a connection of its own reads them, outside the engine."""
    connection = pyodbc.connect("DSN=WriteSqlalchemy;UID=ALICE;PWD=WONDER")
    connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    rows = [tuple(r) for r in connection.cursor().execute("SELECT id, name, qty FROM stock").fetchall()]
    connection.close()
    return sorted(rows)


original = [(1, "Bolts", 40), (2, "Nuts", 12), (3, "Washers", 0)]
check("stock before", stock_rows() == original, stock_rows())

with writer.begin() as connection:
    connection.execute(stock.insert(), [{"id": 10, "name": "Hinges", "qty": 3},
                                        {"id": 11, "name": "Gr\u00f6\u00dfe", "qty": None}])
    result = connection.execute(stock.update().where(stock.c.id == sa.bindparam("key"))
                                .values(qty=stock.c.qty + sa.bindparam("more")), {"key": 10, "more": 4})
    check("the update's rowcount", result.rowcount == 1, result.rowcount)
    result = connection.execute(stock.update().where(stock.c.qty.is_(None)).values(name="Nails"))
    check("an update of a blank field's row", result.rowcount == 1, result.rowcount)
committed = original + [(10, "Hinges", 7), (11, "Nails", None)]
check("a committed insert and update are in the files", stock_rows() == committed, stock_rows())

with writer.connect() as connection:
    transaction = connection.begin()
    connection.execute(stock.insert().values(id=20, name="Temp", qty=1))
    connection.execute(stock.update().where(stock.c.id == 1).values(name="Changed", qty=stock.c.qty - 1))
    rows = connection.execute(sa.select(stock).where(stock.c.id.in_([1, 20])).order_by(stock.c.id)).fetchall()
    check("the transaction sees its own changes", rows == [(1, "Changed", 39), (20, "Temp", 1)], rows)
    transaction.rollback()
    check("a rolled back insert and update are gone", stock_rows() == committed, stock_rows())

# A connection given back to the pool in a transaction is rolled back. (A
# 1.4 engine commits an INSERT made outside a transaction itself; a future
# engine, as 2.0 does, leaves it in the connection's transaction.)
future = sa.create_engine("varnholt+pyodbc://ALICE:WONDER@WriteSqlalchemy", future=True)
with future.connect() as connection:
    connection.execute(stock.insert().values(id=30, name="Pooled", qty=5))
    pooled = connection.connection.dbapi_connection
check("the pool rolls back a connection given back", stock_rows() == committed, stock_rows())
with future.connect() as connection:
    rows = connection.execute(sa.select(stock.c.id).where(stock.c.id == 30)).fetchall()
    check("the pooled connection does not see it either",
          rows == [] and connection.connection.dbapi_connection is pooled, rows)
    connection.execute(stock.update().where(stock.c.id == 11).values(qty=9))
    connection.commit()
committed[-1] = (11, "Nails", 9)
check("a future connection's commit", stock_rows() == committed, stock_rows())
future.dispose()

# The ORM on the reflected form: get by the key, add, change, delete.
Base = orm.declarative_base()


class Stock(Base):
    __table__ = stock


with orm.Session(writer) as session:
    check("Session.get by the key", session.get(Stock, 2).name == "Nuts")
    session.add(Stock(id=77, name="Orm", qty=1))
    session.commit()
    session.get(Stock, 77).qty = 8
    session.commit()
    check("the ORM's insert and update", (77, "Orm", 8) in stock_rows(), stock_rows())
    session.delete(session.get(Stock, 77))
    session.commit()
    check("the ORM's delete", stock_rows() == committed, stock_rows())

# pandas appends to a form through the engine; a new form it cannot make.
try:
    frame = pandas.DataFrame({"id": [40, 41], "name": ["Cogs", "Gears"], "qty": [5, None]})
    frame.to_sql("stock", writer, if_exists="append", index=False)
    committed += [(40, "Cogs", 5), (41, "Gears", None)]
    check("to_sql appends to a form", stock_rows() == committed, stock_rows())
    raises("to_sql to a new form", lambda: frame.to_sql("fresh", writer, index=False), DDLNotSupported,
           "no CREATE TABLE")
except Warning as warning:
    check("to_sql gives no warning", False, "%s: %s" % (type(warning).__name__, warning))
raises("no CREATE TABLE", lambda: sa.MetaData().create_all(writer, tables=[
    sa.Table("fresh", sa.MetaData(), sa.Column("id", sa.Integer, primary_key=True))]),
       DDLNotSupported, "no CREATE TABLE")
check("no DDL is a NotImplementedError", issubclass(DDLNotSupported, NotImplementedError))
writer.dispose()
engine.dispose()

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
