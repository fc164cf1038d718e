"""libreoffice_base_test.py ROOT SOFFICE: LibreOffice, headless, on the
clients' fixture in ROOT (clients-fixture), through its own ODBC driver
(libreoffice-base-drivers) and Python-UNO (python3-uno).

SOFFICE is started with a private profile, the profile variables pointing
at ROOT's ini files, and a pipe for this script; a watchdog kills it if the
test takes too long, and it is always ended before the script ends.

The script connects twice, as `sdbc:odbc:Api` with user and password: once
through the SDBC driver manager (the database metadata, a statement and a
prepared statement) and once as a Base data source (its table list and
column descriptions, a table opened as a row set, a query); then to
`sdbc:odbc:WriteBase`, where a row is edited through a row set. The driver is
ANSI and delivers text as the Client Charset, UTF-8; LibreOffice is told so
with the CharSet setting, as a Base user sets the data source's character
set. LibreOffice's ODBC layer maps the ODBC 2 type numbers onto its own
(SQL_DATE 9 is DataType.DATE 91), so its column types are the ODBC 3
numbers."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import uno  # noqa: F401  (sets up the com.sun.star imports below)
from com.sun.star.beans import PropertyValue
from com.sun.star.sdbc import SQLException

root, soffice = sys.argv[1], sys.argv[2]
TIME_LIMIT = 45  # seconds for the whole run, LibreOffice's start included
DRIVER = "[Varnholt ODBC Driver for DataEase]"
failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def property_value(name, value):
    prop = PropertyValue()
    prop.Name, prop.Value = name, value
    return prop


def rows_of(result, getters, first=1):
    """Every row of `result` as a tuple of the columns from `first` on,
    each read by its letter in `getters` ("s" string, "i" integer, "d" date
    as text); None for a NULL. The result is closed: LibreOffice ends with
    an abort when a result set is released after its connection closed."""
    rows = []
    while result.next():
        row = []
        for column, kind in enumerate(getters, start=first):
            if kind == "s":
                value = result.getString(column)
            elif kind == "i":
                value = result.getInt(column)
            else:
                date = result.getDate(column)
                value = "%04d-%02d-%02d" % (date.Year, date.Month, date.Day)
            row.append(None if result.wasNull() else value)
        rows.append(tuple(row))
    result.close()
    return rows


def declined(name, call, sqlstate, source):
    """call() must raise an SQLException with `sqlstate` posted by `source`."""
    try:
        call()
        check(name, False, "no exception")
    except SQLException as error:
        check(name, error.SQLState == sqlstate and error.Message.startswith(source), (error.SQLState, error.Message))


def sdbc_connection(context):
    """The SDBC level: metadata, catalog, declined calls, queries."""
    manager = context.ServiceManager.createInstanceWithContext("com.sun.star.sdbc.DriverManager", context)
    connection = manager.getConnectionWithInfo("sdbc:odbc:Api", (
        property_value("user", "ALICE"), property_value("password", "WONDER"), property_value("CharSet", "UTF-8")))
    metadata = connection.getMetaData()
    # LibreOffice answers getDatabaseProductVersion with SQL_DRIVER_VER and
    # getDriverVersion with SQL_DRIVER_ODBC_VER.
    for name, got, expected in [
        ("getDatabaseProductName", metadata.getDatabaseProductName(), "DataEase"),
        ("getDatabaseProductVersion", metadata.getDatabaseProductVersion(), "02.50.58.00"),
        ("getDriverName", metadata.getDriverName(), "libVarnholt.so"),
        ("getDriverVersion", metadata.getDriverVersion(), "02.50"),
        ("getIdentifierQuoteString", metadata.getIdentifierQuoteString(), '"'),
        ("getUserName", metadata.getUserName(), "ALICE"),
        ("supportsTransactions", metadata.supportsTransactions(), True),
    ]:
        check("metadata %s is %r" % (name, expected), got == expected, got)

    def tables(types):  # TABLE_NAME and TABLE_TYPE
        return rows_of(metadata.getTables(None, "%", "%", types), "ss", first=3)

    user = tables(("TABLE",))
    check("getTables TABLE: the user forms", user == [("kinds", "TABLE"), ("Order,Lines", "TABLE")], user)
    system = tables(("SYSTEM TABLE",))
    check("getTables SYSTEM TABLE: DataEase's forms",
          system == [("Users", "SYSTEM TABLE"), ("Configuration", "SYSTEM TABLE")], system)

    # getColumns: COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS.
    result = metadata.getColumns(None, "%", "kinds", "%")
    columns = []
    while result.next():
        scale = result.getInt(9)
        scale = None if result.wasNull() else scale
        columns.append((result.getString(4), result.getInt(5), result.getString(6), result.getInt(7), scale))
    result.close()
    check("getColumns kinds", columns == [
        ("id", 5, "Integer", 6, 0), ("name", 1, "Char", 30, 0), ("code", 1, "Char", 6, 0),
        ("big", 4, "Long", 11, 0), ("ratio", 8, "Double", 10, None), ("small", 7, "Float", 9, 2),
        ("day", 91, "Date", 8, 0), ("at", 92, "Time", 8, 0), ("colour", 1, "Choice", 5, 0),
        ("memo", -1, "Memo", 40, 0)], columns)

    # The primary key is the form's unique field (TABLE_NAME, COLUMN_NAME,
    # KEY_SEQ, PK_NAME). Commit and rollback reach the driver.
    keys = rows_of(metadata.getPrimaryKeys(None, "%", "kinds"), "ssis", first=3)
    check("getPrimaryKeys: id", keys == [("kinds", "id", 1, "Primary Key")], keys)
    connection.setAutoCommit(False)
    check("setAutoCommit(False)", connection.getAutoCommit() is False, connection.getAutoCommit())
    connection.commit()
    connection.rollback()
    check("rollback with nothing to roll back", True)
    connection.setAutoCommit(True)
    check("setAutoCommit(True)", connection.getAutoCommit() is True, connection.getAutoCommit())

    statement = connection.createStatement()
    rows = rows_of(statement.executeQuery("SELECT id, name, day, colour FROM kinds ORDER BY id"), "isds")
    check("executeQuery: the rows, a blank as NULL", rows == [
        (1, "Thirty characters of plain txt", "1996-02-29", "Red"), (2, "Åsa Öberg", "2001-12-31", "Blue"),
        (3, "Banana", None, None)], rows)
    statement.close()
    prepared = connection.prepareStatement('SELECT item, qty FROM "Order,Lines" WHERE line = ?')
    for line, expected in [(2, [("Nuts", 12)]), (1, [("Bolts", 40)]), (3, [])]:
        prepared.setInt(1, line)
        rows = rows_of(prepared.executeQuery(), "si")
        check("prepared query with line = %d" % line, rows == expected, rows)
    prepared.close()
    connection.close()


def base_connection(context):
    """The Base level: a data source's tables, a table opened, a query."""
    databases = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", context)
    source = databases.createInstance()
    source.URL = "sdbc:odbc:Api"
    source.User = "ALICE"
    source.Info = (property_value("CharSet", "UTF-8"),)
    connection = source.getConnection("ALICE", "WONDER")
    # Base lists tables and views, not the system forms.
    names = connection.getTables().getElementNames()
    check("Base's table list", names == ("kinds", "Order,Lines"), names)
    lines = connection.getTables().getByName("Order,Lines").getColumns()
    described = [(name, lines.getByName(name).TypeName, lines.getByName(name).Precision)
                 for name in lines.getElementNames()]
    check("Base's columns of Order,Lines", described == [("line", "Integer", 6), ("item", "Char", 20),
                                                         ("qty", "Integer", 6)], described)

    # A table opened as a row set, as Base opens it when the user clicks it.
    row_set = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.RowSet", context)
    row_set.ActiveConnection = connection
    row_set.CommandType = 0  # com.sun.star.sdb.CommandType.TABLE
    row_set.Command = "Order,Lines"
    row_set.execute()
    rows = []
    while row_set.next():
        rows.append((row_set.getInt(1), row_set.getString(2), row_set.getInt(3)))
    check("the table Order,Lines opened in Base", rows == [(1, "Bolts", 40), (2, "Nuts", 12)], rows)
    row_set.dispose()

    statement = connection.createStatement()
    rows = rows_of(statement.executeQuery("SELECT id, name FROM kinds WHERE id > 1 ORDER BY id DESC"), "is")
    check("a query through Base", rows == [(3, "Banana"), (2, "Åsa Öberg")], rows)
    statement.close()
    connection.close()


def edit_row(context):
    """A row of a table edited in Base's table view: a row set over the
    table, one column updated, the change read back by a query. Base
    lets a table be edited when it has a primary key; the write database
    WriteBase is this test's own."""
    databases = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", context)
    source = databases.createInstance()
    source.URL = "sdbc:odbc:WriteBase"
    source.User = "ALICE"
    source.Info = (property_value("CharSet", "UTF-8"),)
    connection = source.getConnection("ALICE", "WONDER")
    row_set = context.ServiceManager.createInstanceWithContext("com.sun.star.sdb.RowSet", context)
    row_set.ActiveConnection = connection
    row_set.CommandType = 0  # com.sun.star.sdb.CommandType.TABLE
    row_set.Command = "stock"
    row_set.execute()
    try:
        check("the row set over stock reaches its second row", row_set.absolute(2) and row_set.getInt(1) == 2,
              row_set.getRow())
        row_set.updateString(2, "Nuts and bolts")
        row_set.updateInt(3, 99)
        row_set.updateRow()
        check("the row is updated through the row set", True)
    except SQLException as error:
        check("the row is updated through the row set", False, (error.SQLState, error.Message))
    row_set.dispose()
    statement = connection.createStatement()
    rows = rows_of(statement.executeQuery("SELECT id, name, qty FROM stock ORDER BY id"), "isi")
    check("the change read back", rows == [(1, "Bolts", 40), (2, "Nuts and bolts", 99), (3, "Washers", 0)], rows)
    statement.close()
    connection.close()


def main():
    profile = tempfile.mkdtemp(prefix="varnholt-lo-")
    pipe = "varnholt_clients_%d" % os.getpid()
    environment = dict(os.environ, ODBCSYSINI=root, ODBCINI=os.path.join(root, "odbc.ini"))
    started = time.monotonic()
    office = subprocess.Popen([
        soffice, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
        "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
        "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe], env=environment, start_new_session=True)
    timed_out = threading.Event()

    def kill():
        timed_out.set()
        os.killpg(office.pid, signal.SIGKILL)

    watchdog = threading.Timer(TIME_LIMIT, kill)
    watchdog.start()
    context = None
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        while context is None and office.poll() is None and not timed_out.is_set():
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            except Exception:  # NoConnectException until LibreOffice listens
                time.sleep(0.1)
        check("LibreOffice accepts the connection", context is not None, office.poll())
        if context is not None:
            print("LibreOffice ready after %.1f s" % (time.monotonic() - started))
            sdbc_connection(context)
            base_connection(context)
            edit_row(context)
    except Exception as error:  # a UNO call failed, or LibreOffice was killed
        check("the LibreOffice calls ran", False, error)
    finally:
        if context is not None and office.poll() is None:
            try:
                context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context).terminate()
            except Exception:  # the bridge goes as LibreOffice ends
                pass
        try:
            office.wait(max(1, TIME_LIMIT - (time.monotonic() - started)))
        except subprocess.TimeoutExpired:
            kill()
            office.wait()
        watchdog.cancel()
        shutil.rmtree(profile, ignore_errors=True)
    check("finished within %d s" % TIME_LIMIT, not timed_out.is_set())
    check("LibreOffice ended normally", office.returncode == 0, office.returncode)
    print("%d failed after %.1f s" % (len(failures), time.monotonic() - started))
    return 1 if failures else 0


sys.exit(main())
