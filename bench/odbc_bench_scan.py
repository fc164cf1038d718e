#!/usr/bin/env python3
"""odbc_bench_scan.py CONNECT: the ODBC benchmark's full scan from pyodbc.

Fetches every column of every order in batches of 10,000 rows and prints
the same line as odbc-bench: seconds=S rows=R check=C maxrss_kb=K."""
import datetime
import resource
import sys
import time

import pyodbc

connection = pyodbc.connect(sys.argv[1], autocommit=True)
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
connection.setencoding(encoding="utf-8")
cursor = connection.cursor()
start = time.perf_counter()
cursor.execute("SELECT ordno, custno, item, placed, status, amount FROM orders")
rows = 0
check = 0.0
while True:
    batch = cursor.fetchmany(10000)
    if not batch:
        break
    rows += len(batch)
    for row in batch:
        for value in row:
            if value is None:
                continue
            if isinstance(value, str):
                check += len(value)
            elif isinstance(value, datetime.date):
                check += value.year * 10000 + value.month * 100 + value.day
            else:
                check += float(value)
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(f"seconds={seconds:.6f} rows={rows} check={check:.10g} maxrss_kb={peak}")
