// Eight threads connecting, preparing and disconnecting on one environment
// through the real unixODBC Driver Manager (libodbc), which loads the driver
// library from a private odbcinst.ini. Each thread runs a bounded loop.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sql_plan/plan_database.h"

namespace {

// Registered during static initialization, because gtest runs each environment's SetUp before the
// first test. gtest owns the object from then on, so it must not be deleted here.
const auto* const kDatabase =
    ::testing::AddGlobalTestEnvironment(new plan_test::Database("varnholt-threads-dm", VARNHOLT_LIBRARY));

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

const char* const kQueries[] = {
    "SELECT c AS code, price, d, req FROM items WHERE a = ?",
    "SELECT id, name FROM cust ORDER BY name",
    "SELECT q, shared, only_b FROM b",
};
// Matched to kQueries by index, so both arrays and the `% 3` that picks from them change together.
const SQLSMALLINT kColumnCounts[] = {4, 2, 3};

// One thread's loop; an empty text when every call did what it should.
std::string connect_prepare_disconnect(SQLHENV henv, int thread, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    SQLHDBC hdbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc) != SQL_SUCCESS) return "SQLAllocHandle(DBC)";
    // A connect may answer SQL_SUCCESS_WITH_INFO and still be good; the other calls in the loop
    // must give plain SQL_SUCCESS.
    if (!SQL_SUCCEEDED(SQLConnect(hdbc, sql("Plan"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)))
      return "SQLConnect";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    if (SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt) != SQL_SUCCESS) return "SQLAllocHandle(STMT)";
    // Staggers the threads: in round 0, threads 0, 1 and 2 take queries 0, 1 and 2. Over six
    // rounds a thread prepares each query twice.
    std::size_t q = static_cast<std::size_t>(thread + round) % 3;
    if (SQLPrepare(hstmt, sql(kQueries[q]), SQL_NTS) != SQL_SUCCESS)
      return std::string("SQLPrepare ") + kQueries[q];
    SQLSMALLINT count = 0;
    if (SQLNumResultCols(hstmt, &count) != SQL_SUCCESS || count != kColumnCounts[q])
      return "SQLNumResultCols";
    SQLCHAR name[64] = "";
    SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    // Columns count from 1. A name too long for the 64 bytes would give SQL_SUCCESS_WITH_INFO and
    // so count as a failure.
    if (SQLDescribeCol(hstmt, 1, name, sizeof name, &length, &type, &precision, &scale, &nullable) !=
        SQL_SUCCESS)
      return "SQLDescribeCol";
    // Innermost first: a connection handle cannot be freed while it is still connected.
    if (SQLFreeHandle(SQL_HANDLE_STMT, hstmt) != SQL_SUCCESS) return "SQLFreeHandle(STMT)";
    if (SQLDisconnect(hdbc) != SQL_SUCCESS) return "SQLDisconnect";
    if (SQLFreeHandle(SQL_HANDLE_DBC, hdbc) != SQL_SUCCESS) return "SQLFreeHandle(DBC)";
  }
  return "";
}

TEST(ThreadsDriverManager, EightThreadsConnectPrepareAndDisconnectOnOneEnvironment) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  SQLHENV henv = SQL_NULL_HENV;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv), SQL_SUCCESS);
  // The version must be set before a connection is allocated on the environment. The integer
  // travels in the pointer argument itself, not behind it.
  ASSERT_EQ(SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
            SQL_SUCCESS);

  // Sized before any thread starts: each thread writes only its own element, so no lock is needed,
  // and the joins come before the reading.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&failures, henv, t] {
      failures[static_cast<std::size_t>(t)] = connect_prepare_disconnect(henv, t, kRounds);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, henv), SQL_SUCCESS);
}

}  // namespace
