"""varnholt+pyodbc: DataEase through pyodbc and the Varnholt ODBC driver.

    create_engine("varnholt+pyodbc://ALICE:WONDER@Sales")
    create_engine("varnholt+pyodbc:///?odbc_connect=" + urllib.parse.quote_plus(
        "DRIVER={Varnholt ODBC Driver for DataEase};Database Directory=/srv/sales;"
        "Database=SALES;UID=ALICE;PWD=WONDER"))

The host part of the URL names the data source (odbc.ini); user and
password become UID and PWD; other query keys are added to the connection
string as they are. Text travels as UTF-8 (the driver's Client Charset,
UTF-8 by default): pyodbc is told so on every new connection.
"""
import re

from sqlalchemy import util
from sqlalchemy.connectors.pyodbc import PyODBCConnector

from .base import ISOLATION_LEVELS
from .base import VarnholtDialect

_SQL_DATA_SOURCE_NAME = 2  # SQLGetInfo


class VarnholtDialect_pyodbc(PyODBCConnector, VarnholtDialect):
    supports_statement_cache = True
    default_paramstyle = "qmark"
    supports_native_decimal = False
    supports_unicode_binds = True
    supports_sane_rowcount_returning = False
    use_setinputsizes = False

    def create_connect_args(self, url):
        options = url.translate_connect_args(username="user")
        options.update(url.query)
        connect_args = {}
        for key in ("ansi", "unicode_results", "autocommit"):
            if key in options:
                connect_args[key] = util.asbool(options.pop(key))
        if "odbc_connect" in options:
            return [[util.unquote_plus(options.pop("odbc_connect"))], connect_args]

        def value(text):
            text = str(text)
            return "{%s}" % text.replace("}", "}}") if ";" in text or text.startswith("{") else text

        parts = []
        dsn = options.pop("host", None) or options.pop("dsn", None)
        if dsn:
            parts.append("DSN=%s" % value(dsn))
        if "database" in options:
            parts.append("Database=%s" % value(options.pop("database")))
        if options.get("user"):
            parts.append("UID=%s" % value(options.pop("user")))
        if options.get("password"):
            parts.append("PWD=%s" % value(options.pop("password")))
        options.pop("user", None)
        options.pop("password", None)
        options.pop("port", None)
        parts.extend("%s=%s" % (key, value(text)) for key, text in options.items())
        return [[";".join(parts)], connect_args]

    def on_connect(self):
        pyodbc = self.dbapi
        level = self.isolation_level

        def connect(dbapi_connection):
            dbapi_connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
            dbapi_connection.setencoding(encoding="utf-8")
            if level is not None:
                self.set_isolation_level(dbapi_connection, level)

        return connect

    def _get_server_version_info(self, connection, allow_chars=True):
        # SQL_DBMS_VER is "05.18.????": DataEase 5.18 (the rest is unknown).
        version = connection.connection.getinfo(self.dbapi.SQL_DBMS_VER)
        return tuple(int(part) for part in re.findall(r"\d+", version)[:2])

    def get_isolation_level_values(self, dbapi_connection):
        return list(ISOLATION_LEVELS)

    def get_isolation_level(self, dbapi_connection):
        if getattr(dbapi_connection, "dbapi_connection", None) is not None:
            dbapi_connection = dbapi_connection.dbapi_connection
        return "AUTOCOMMIT" if dbapi_connection.autocommit else "READ UNCOMMITTED"

    def set_isolation_level(self, dbapi_connection, level):
        self._check_isolation_level(level)
        if getattr(dbapi_connection, "dbapi_connection", None) is not None:
            dbapi_connection = dbapi_connection.dbapi_connection
        dbapi_connection.autocommit = level == "AUTOCOMMIT"

    def reset_isolation_level(self, dbapi_connection):
        self.set_isolation_level(dbapi_connection, self.default_isolation_level or ISOLATION_LEVELS[0])

    def do_ping(self, dbapi_connection):
        # There is no SELECT without a form; asking for the data source's
        # name goes through the connection handle.
        try:
            dbapi_connection.getinfo(_SQL_DATA_SOURCE_NAME)
            return True
        except self.dbapi.Error as error:
            if self.is_disconnect(error, dbapi_connection, None):
                return False
            raise

    def is_disconnect(self, e, connection, cursor):
        if isinstance(e, self.dbapi.Error) and e.args and e.args[0] in ("08003", "08S01"):
            return True
        return super().is_disconnect(e, connection, cursor)


dialect = VarnholtDialect_pyodbc

__all__ = ["VarnholtDialect_pyodbc", "dialect"]
