// odbc-bench CONNECT QUERY [ROWS]: runs one query of the ODBC benchmark
// through the Driver Manager (an ODBC 3 application on libodbc) and prints
//
//   seconds=S rows=R check=C maxrss_kb=K connected_maxrss_kb=J
//
// S the time from the first statement call to the last fetch (the connect
// is not counted), R the rows fetched, C a checksum of every value fetched
// (the same for two drivers that return the same data), K the process's
// peak resident set. Each query runs in a process of its own, so K of
// "scan" is the peak of a process doing only that scan; J is the peak
// after the connect, before the query.
//
// CONNECT is a connection string ("DSN=...;"); ROWS the records of orders
// (for the lookups' keys and the range). Every value is fetched with
// SQLGetData in the C type of its column: integers as SQL_C_SBIGINT, other
// numbers as SQL_C_DOUBLE, dates as SQL_C_TYPE_DATE, the rest as text.
//
// The writing queries change the orders (run them on a copy): "inserts"
// 10,000 single-row INSERTs of new order numbers after ROWS, prepared once,
// in autocommit; "update" and "delete" one percent of the orders through
// the order number's index. R is then the rows inserted, updated or deleted
// (SQLRowCount).
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SQLHENV g_env = SQL_NULL_HENV;
SQLHDBC g_dbc = SQL_NULL_HDBC;

void fail(const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0};
  SQLCHAR text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  std::fprintf(stderr, "odbc-bench: %s failed: %s %s\n", what, state, text);
  std::exit(1);
}

void check(SQLRETURN rc, const char* what, SQLSMALLINT type, SQLHANDLE handle) {
  if (!SQL_SUCCEEDED(rc)) fail(what, type, handle);
}

struct Column {
  SQLSMALLINT c_type;
};

// The columns of the result and the C type each is fetched in.
std::vector<Column> describe(SQLHSTMT stmt) {
  SQLSMALLINT count = 0;
  check(SQLNumResultCols(stmt, &count), "SQLNumResultCols", SQL_HANDLE_STMT, stmt);
  std::vector<Column> columns;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLCHAR name[128];
    SQLSMALLINT name_length = 0, sql_type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    check(SQLDescribeCol(stmt, i, name, sizeof name, &name_length, &sql_type, &size, &digits, &nullable),
          "SQLDescribeCol", SQL_HANDLE_STMT, stmt);
    SQLSMALLINT c_type = SQL_C_CHAR;
    switch (sql_type) {
      case SQL_TINYINT:
      case SQL_SMALLINT:
      case SQL_INTEGER:
      case SQL_BIGINT:
        c_type = SQL_C_SBIGINT;
        break;
      case SQL_REAL:
      case SQL_FLOAT:
      case SQL_DOUBLE:
      case SQL_NUMERIC:
      case SQL_DECIMAL:
        c_type = SQL_C_DOUBLE;
        break;
      case SQL_TYPE_DATE:
      case SQL_DATE:
        c_type = SQL_C_TYPE_DATE;
        break;
      default:
        break;
    }
    columns.push_back({c_type});
  }
  return columns;
}

struct Totals {
  std::int64_t rows = 0;
  double check = 0;
};

// Fetches every row of the open cursor and every value of each row.
void fetch_all(SQLHSTMT stmt, const std::vector<Column>& columns, Totals& totals) {
  char text[512];
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    check(rc, "SQLFetch", SQL_HANDLE_STMT, stmt);
    ++totals.rows;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
      SQLLEN indicator = 0;
      switch (columns[i].c_type) {
        case SQL_C_SBIGINT: {
          std::int64_t value = 0;
          check(SQLGetData(stmt, number, SQL_C_SBIGINT, &value, 0, &indicator), "SQLGetData", SQL_HANDLE_STMT,
                stmt);
          if (indicator != SQL_NULL_DATA) totals.check += static_cast<double>(value);
          break;
        }
        case SQL_C_DOUBLE: {
          double value = 0;
          check(SQLGetData(stmt, number, SQL_C_DOUBLE, &value, 0, &indicator), "SQLGetData", SQL_HANDLE_STMT,
                stmt);
          if (indicator != SQL_NULL_DATA) totals.check += value;
          break;
        }
        case SQL_C_TYPE_DATE: {
          SQL_DATE_STRUCT value{};
          check(SQLGetData(stmt, number, SQL_C_TYPE_DATE, &value, 0, &indicator), "SQLGetData",
                SQL_HANDLE_STMT, stmt);
          if (indicator != SQL_NULL_DATA) totals.check += value.year * 10000 + value.month * 100 + value.day;
          break;
        }
        default: {
          check(SQLGetData(stmt, number, SQL_C_CHAR, text, sizeof text, &indicator), "SQLGetData",
                SQL_HANDLE_STMT, stmt);
          if (indicator != SQL_NULL_DATA) totals.check += static_cast<double>(std::strlen(text));
          break;
        }
      }
    }
  }
}

void run_direct(const std::string& sql, Totals& totals) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, g_dbc);
  check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), sql.c_str(),
        SQL_HANDLE_STMT, stmt);
  fetch_all(stmt, describe(stmt), totals);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// 10,000 lookups of random order numbers: prepared once, executed per key.
void run_lookups(long rows, Totals& totals) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, g_dbc);
  const char* sql = "SELECT ordno, custno, item, placed, status, amount FROM orders WHERE ordno = ?";
  check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), "SQLPrepare",
        SQL_HANDLE_STMT, stmt);
  SQLINTEGER key = 0;
  check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr),
        "SQLBindParameter", SQL_HANDLE_STMT, stmt);
  std::vector<Column> columns;
  std::uint64_t state = 12345;
  for (int i = 0; i < 10000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    key = static_cast<SQLINTEGER>(1 + static_cast<long>((state >> 33) % static_cast<std::uint64_t>(rows)));
    check(SQLExecute(stmt), "SQLExecute", SQL_HANDLE_STMT, stmt);
    if (columns.empty()) columns = describe(stmt);
    fetch_all(stmt, columns, totals);
    check(SQLFreeStmt(stmt, SQL_CLOSE), "SQLFreeStmt", SQL_HANDLE_STMT, stmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// 10,000 new orders, one INSERT each (autocommit), order numbers from
// rows + 1 on.
void run_inserts(long rows, Totals& totals) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, g_dbc);
  const char* sql = "INSERT INTO orders (ordno, custno, item, status, amount) VALUES (?, ?, ?, 'open', ?)";
  check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), "SQLPrepare",
        SQL_HANDLE_STMT, stmt);
  SQLINTEGER ordno = 0, custno = 0;
  char item[21] = "";
  double amount = 0;
  SQLLEN item_length = SQL_NTS;
  check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &ordno, 0, nullptr),
        "SQLBindParameter", SQL_HANDLE_STMT, stmt);
  check(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &custno, 0, nullptr),
        "SQLBindParameter", SQL_HANDLE_STMT, stmt);
  check(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, item, sizeof item,
                         &item_length),
        "SQLBindParameter", SQL_HANDLE_STMT, stmt);
  check(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &amount, 0, nullptr),
        "SQLBindParameter", SQL_HANDLE_STMT, stmt);
  for (int i = 1; i <= 10000; ++i) {
    ordno = static_cast<SQLINTEGER>(rows + i);
    custno = 1 + i % 1000;
    std::snprintf(item, sizeof item, "new item %d", i % 97);
    amount = i * 0.25;
    check(SQLExecute(stmt), "SQLExecute", SQL_HANDLE_STMT, stmt);
    SQLLEN count = 0;
    check(SQLRowCount(stmt, &count), "SQLRowCount", SQL_HANDLE_STMT, stmt);
    totals.rows += count;
    totals.check += amount;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// One changing statement; its row count.
void run_change(const std::string& sql, Totals& totals) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_STMT, g_dbc, &stmt), "SQLAllocHandle", SQL_HANDLE_DBC, g_dbc);
  check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS), sql.c_str(),
        SQL_HANDLE_STMT, stmt);
  SQLLEN count = 0;
  check(SQLRowCount(stmt, &count), "SQLRowCount", SQL_HANDLE_STMT, stmt);
  totals.rows += count;
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: %s CONNECT QUERY [ROWS]\n"
                 "QUERY: scan lookups range orderby distinct aggregate join joincity inserts update delete\n",
                 argv[0]);
    return 2;
  }
  const std::string query = argv[2];
  const long rows = argc == 4 ? std::atol(argv[3]) : 1000000;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g_env), "SQLAllocHandle", SQL_HANDLE_ENV, g_env);
  check(SQLSetEnvAttr(g_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        "SQLSetEnvAttr", SQL_HANDLE_ENV, g_env);
  check(SQLAllocHandle(SQL_HANDLE_DBC, g_env, &g_dbc), "SQLAllocHandle", SQL_HANDLE_ENV, g_env);
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  check(SQLDriverConnect(g_dbc, nullptr, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, out, sizeof out,
                         &out_length, SQL_DRIVER_NOPROMPT),
        "SQLDriverConnect", SQL_HANDLE_DBC, g_dbc);

  // The 1% range: the middle hundredth of the order numbers.
  const long low = rows / 2, high = rows / 2 + std::max(1L, rows / 100) - 1;
  rusage connected{};
  getrusage(RUSAGE_SELF, &connected);
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  if (query == "scan")
    run_direct("SELECT ordno, custno, item, placed, status, amount FROM orders", totals);
  else if (query == "lookups")
    run_lookups(rows, totals);
  else if (query == "range")
    run_direct("SELECT ordno, custno, item, placed, status, amount FROM orders WHERE ordno >= " +
                   std::to_string(low) + " AND ordno <= " + std::to_string(high),
               totals);
  else if (query == "orderby")
    run_direct("SELECT item, ordno FROM orders ORDER BY item", totals);
  else if (query == "distinct")
    run_direct("SELECT DISTINCT status FROM orders", totals);
  else if (query == "aggregate")
    run_direct(
        "SELECT COUNT(*), SUM(amount), AVG(amount), MIN(amount), MAX(amount) FROM orders WHERE amount > "
        "25000",
        totals);
  else if (query == "join")
    run_direct(
        "SELECT customers.cname, orders.ordno, orders.amount FROM customers, orders "
        "WHERE customers.custid <= 50 AND orders.custno = customers.custid",
        totals);
  else if (query == "joincity")
    // Orders first in FROM, the restriction on an unindexed field of the
    // customers: the customers of one city drive, their orders read
    // through the index on custno.
    run_direct(
        "SELECT customers.cname, orders.ordno, orders.amount FROM orders, customers "
        "WHERE orders.custno = customers.custid AND customers.city = 'Molde'",
        totals);
  else if (query == "inserts")
    run_inserts(rows, totals);
  else if (query == "update")
    run_change("UPDATE orders SET amount = amount + 1 WHERE ordno >= " + std::to_string(low) +
                   " AND ordno <= " + std::to_string(high),
               totals);
  else if (query == "delete")
    run_change("DELETE FROM orders WHERE ordno >= " + std::to_string(low / 2) +
                   " AND ordno <= " + std::to_string(low / 2 + (high - low)),
               totals);
  else {
    std::fprintf(stderr, "odbc-bench: unknown query %s\n", query.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds=%.6f rows=%lld check=%.10g maxrss_kb=%ld connected_maxrss_kb=%ld\n", seconds,
              static_cast<long long>(totals.rows), totals.check, usage.ru_maxrss, connected.ru_maxrss);
  SQLDisconnect(g_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, g_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, g_env);
  return 0;
}
