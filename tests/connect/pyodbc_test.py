"""pyodbc_test.py ROOT: connects with Debian's pyodbc (an ODBC 3 application
on unixODBC) to the connection fixture in ROOT (connect-fixture)."""
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

failures = []


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + (" " + detail if detail and not condition else ""))
    if not condition:
        failures.append(name)


def try_connect(text):
    try:
        return pyodbc.connect(text, autocommit=True), None
    except pyodbc.Error as error:
        return None, error


connection, error = try_connect("DSN=Shop;UID=ALICE;PWD=WONDER")
check("DSN with user and password", connection is not None, str(error))
if connection:
    connection.close()

connection, error = try_connect("DSN=Shop")
check("DSN alone (the stored user)", connection is not None, str(error))
if connection:
    connection.close()

driver = ("DRIVER={Varnholt ODBC Driver for DataEase};DIRECTORY=%s/db;DATABASE=Other;UID=CAROL;PWD=CAROL1;"
          "DATAEASE=%s/de" % (root, root))
connection, error = try_connect(driver)
check("driver connection string", connection is not None, str(error))
if connection:
    connection.close()

connection, error = try_connect("DSN=ShopNoUser;UID=ALICE;PWD=WRONG")
check("wrong password raises pyodbc.Error", connection is None and isinstance(error, pyodbc.Error))
check("with the driver's message", error is not None and
      "[Varnholt ODBC Driver for DataEase] Wrong password for user ALICE (28000 [40156] (-17) [" in str(error)
      and "WRONG" not in str(error), str(error))

sys.exit(1 if failures else 0)
