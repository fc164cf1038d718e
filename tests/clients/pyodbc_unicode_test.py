"""pyodbc_unicode_test.py ROOT: Debian's pyodbc with its defaults (no
setdecoding, no setencoding: it reads text as SQL_C_WCHAR and binds str
parameters as UTF-16) on the clients' fixture (clients-fixture): non-ASCII
text read without padding, written with a parameter and with a literal, a
literal with non-ASCII letters in WHERE, a name with them in the
description, and a character code page 437 lacks refused with 22018 and
nothing stored."""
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


reader = pyodbc.connect("DSN=Api;UID=ALICE;PWD=WONDER").cursor()
rows = [tuple(r) for r in reader.execute("SELECT id, name, memo FROM kinds WHERE id = 2").fetchall()]
check("non-ASCII text read whole, without padding", rows == [(2, "\u00c5sa \u00d6berg", "andra raden: \u00e4")],
      rows)
rows = [tuple(r) for r in reader.execute("SELECT id FROM kinds WHERE name = '\u00c5sa \u00d6berg'").fetchall()]
check("a literal with non-ASCII letters in WHERE finds its row", rows == [(2,)], rows)
rows = [tuple(r) for r in reader.execute("SELECT id FROM kinds WHERE name = ?", "\u00c5sa \u00d6berg").fetchall()]
check("a wide parameter in WHERE finds its row", rows == [(2,)], rows)
names = [d[0] for d in reader.execute('SELECT name AS "Gr\u00f6\u00dfe" FROM kinds').description]
check("a non-ASCII alias in the description", names == ["Gr\u00f6\u00dfe"], names)

cursor = pyodbc.connect("DSN=UnicodePyodbc;UID=ALICE;PWD=WONDER").cursor()
cursor.execute("INSERT INTO stock (id, name) VALUES (?, ?)", 20, "\u00c6bler \u00d6d\u00f6n")
cursor.execute("INSERT INTO stock (id, name) VALUES (21, 'K\u00f6ln')")
rows = [tuple(r) for r in cursor.execute("SELECT id, name FROM stock WHERE id >= 20").fetchall()]
check("written with a parameter and with a literal", rows == [(20, "\u00c6bler \u00d6d\u00f6n"), (21, "K\u00f6ln")],
      rows)
rows = [tuple(r) for r in cursor.execute("SELECT id FROM stock WHERE name = 'K\u00f6ln'").fetchall()]
check("the written literal found by a literal", rows == [(21,)], rows)

# The euro sign and a CJK ideograph are not in code page 437.
for text in ("5 \u20ac", "\u6771\u4eac"):
    for how, call in (("parameter", lambda: cursor.execute("INSERT INTO stock (id, name) VALUES (?, ?)", 30, text)),
                      ("literal", lambda: cursor.execute("INSERT INTO stock (id, name) VALUES (30, '%s')" % text))):
        try:
            call()
            check("%r as a %s refused" % (text, how), False, "no error")
        except pyodbc.Error as error:
            check("%r as a %s refused with 22018" % (text, how), error.args[0] == "22018", str(error))
rows = cursor.execute("SELECT COUNT(*) FROM stock WHERE id = 30").fetchone()[0]
check("nothing stored by the refusals (no '?' in its place)", rows == 0, rows)

sys.exit(1 if failures else 0)
