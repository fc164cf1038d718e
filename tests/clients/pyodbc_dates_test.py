"""pyodbc_dates_test.py ROOT: Debian's pyodbc writing and reading dates in
the database "DatesPyodbc" (clients-fixture; MMDDYY, base year 30). A
six-digit date holds the hundred years 1931 to 2030, a long date 1 January
1776 to 31 December 9999 except 31 December 1776, which DataEase numbers as
1 January 1777. What a field holds reads back as written and compares,
sorts and is found through its index as it reads; any other date is refused
with 22008 and nothing is stored."""
import datetime
import os
import sys

root = sys.argv[1]
os.environ["ODBCSYSINI"] = root
os.environ["ODBCINI"] = os.path.join(root, "odbc.ini")

import pyodbc  # noqa: E402  (after the profile variables are set)

failures = []
D = datetime.date


def check(name, condition, detail=""):
    print(("ok: " if condition else "FAILED: ") + name + ("" if condition else " " + repr(detail)))
    if not condition:
        failures.append(name)


def refused(name, call, state):
    try:
        call()
        check(name, False, "no error")
    except pyodbc.Error as error:
        check(name, error.args[0] == state, str(error))


connection = pyodbc.connect("DSN=DatesPyodbc;UID=ALICE;PWD=WONDER", autocommit=True)
cursor = connection.cursor()


def rows(sql, *parameters):
    return [tuple(r) for r in cursor.execute(sql, *parameters).fetchall()]


def ids(sql, *parameters):
    return [r[0] for r in rows(sql, *parameters)]


# Every date a field holds, written through a parameter, reads back as it
# was written; the ends of the six-digit window and the days around the
# start of the day numbers among them.
held = [
    (10, D(1931, 1, 1), D(1776, 1, 1)),
    (11, D(2030, 5, 5), D(1776, 2, 29)),
    (12, D(2030, 12, 31), D(1776, 12, 30)),
    (13, D(1960, 7, 4), D(9999, 12, 31)),
]
for key, six, day in held:
    cursor.execute("INSERT INTO events (id, sixdigit, daynumber) VALUES (?, ?, ?)", key, six, day)
for key, six, day in held:
    got = rows("SELECT sixdigit, daynumber FROM events WHERE id = ?", key)
    check("%s and %s read back as written" % (six, day), got == [(six, day)], got)
cursor.execute("INSERT INTO events (id, sixdigit) VALUES (14, {d '2030-01-02'})")
got = rows("SELECT sixdigit FROM events WHERE id = 14")
check("a literal in the base year reads back as written", got == [(D(2030, 1, 2),)], got)

# Dates a field cannot hold: 22008, nothing stored or changed.
count = rows("SELECT COUNT(*) FROM events")[0][0]
for name, sql, parameters in [
    ("a six-digit date of 1930", "INSERT INTO events (id, sixdigit) VALUES (20, ?)", (D(1930, 5, 5),)),
    ("a six-digit date of 2031", "INSERT INTO events (id, sixdigit) VALUES (20, ?)", (D(2031, 1, 1),)),
    ("a six-digit date of 2050 as a literal", "INSERT INTO events (id, sixdigit) VALUES (20, {d '2050-01-01'})",
     ()),
    ("a six-digit date of 1776 as text", "INSERT INTO events (id, sixdigit) VALUES (20, '1776-07-04')", ()),
    ("a six-digit date of 2031 as a text parameter", "INSERT INTO events (id, sixdigit) VALUES (20, ?)",
     ("2031-01-01",)),
    ("a long date before 1776", "INSERT INTO events (id, daynumber) VALUES (20, ?)", (D(1775, 12, 31),)),
    ("a long date of 31 December 1776", "INSERT INTO events (id, daynumber) VALUES (20, ?)", (D(1776, 12, 31),)),
    ("a long date of 1 January 1 as a literal", "INSERT INTO events (id, daynumber) VALUES (20, {d '0001-01-01'})",
     ()),
]:
    refused(name + " is refused", lambda: cursor.execute(sql, *parameters), "22008")
check("nothing inserted by the refusals", rows("SELECT COUNT(*) FROM events")[0][0] == count)
refused("an UPDATE to a six-digit date out of the window is refused",
        lambda: cursor.execute("UPDATE events SET sixdigit = ? WHERE id = 1", D(2050, 1, 1)), "22008")
refused("an UPDATE to a long date before 1776 is refused",
        lambda: cursor.execute("UPDATE events SET daynumber = {d '1700-01-01'} WHERE id = 1"), "22008")
got = rows("SELECT sixdigit, daynumber FROM events WHERE id = 1")
check("the refused UPDATEs changed nothing", got == [(D(1999, 12, 31), D(1777, 1, 1))], got)

# Comparisons, the index and ORDER BY agree with what reads back.
check("2030-05-05 is not before 1950", 11 not in ids("SELECT id FROM events WHERE sixdigit < ?", D(1950, 1, 1)))
check("2030-05-05 is after 2020", 11 in ids("SELECT id FROM events WHERE sixdigit > {d '2020-01-01'}"))
check("the base year found by its index", ids("SELECT id FROM events WHERE sixdigit = ?", D(2030, 5, 5)) == [11])
ordered = rows("SELECT sixdigit FROM events ORDER BY sixdigit")
check("ORDER BY the six-digit date", ordered == sorted(ordered), ordered)
ordered = rows("SELECT daynumber FROM events WHERE daynumber IS NOT NULL ORDER BY daynumber")
check("ORDER BY the long date", ordered == sorted(ordered), ordered)
every = sorted(ids("SELECT id FROM events WHERE sixdigit IS NOT NULL"))
for name, sql, parameters, expected in [
    ("every six-digit date is before 2050", "SELECT id FROM events WHERE sixdigit < ?", (D(2050, 1, 1),), every),
    ("every six-digit date is before 2050 as a text parameter", "SELECT id FROM events WHERE sixdigit < ?",
     ("2050-01-01",), every),
    ("no six-digit date is after 2050", "SELECT id FROM events WHERE sixdigit > {d '2050-01-01'}", (), []),
    ("every six-digit date is after 1900", "SELECT id FROM events WHERE sixdigit >= {d '1900-01-01'}", (), every),
    ("no six-digit date equals 1930-05-05", "SELECT id FROM events WHERE sixdigit = ?", (D(1930, 5, 5),), []),
    ("a range beyond the window", "SELECT id FROM events WHERE sixdigit BETWEEN ? AND ?",
     (D(1900, 1, 1), D(2100, 1, 1)), every),
    ("no long date is before 1776", "SELECT id FROM events WHERE daynumber < {d '1700-01-01'}", (), []),
]:
    got = sorted(ids(sql, *parameters))
    check(name, got == expected, got)

connection.close()
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
