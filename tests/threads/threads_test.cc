// Several threads calling the driver's entry points at once, with the front
// end linked directly, on a builder-made database: connections and their
// statements driven from several threads, two threads on two statements of
// one connection, and handles freed by one thread while another thread had
// their engine objects current. Each thread runs a bounded loop; the
// sanitizer builds report what goes wrong underneath.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_sink.h"
#include "sql_plan/plan_database.h"

namespace {

class Database : public plan_test::Database {
 public:
  Database() : plan_test::Database("varnholt-threads", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    plan_test::Database::SetUp();
    platform::message_sink_set_suppressed(true);
  }
};
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

SQLRETURN connect(SQLHDBC hdbc) {
  return SQLConnect(hdbc, sql("Plan"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS);
}

// A statement and the result columns it is described with.
struct Query {
  const char* text;
  std::vector<std::string> columns;
};

const Query kQueries[] = {
    {"SELECT c AS code, price, d, req FROM items WHERE a = ?", {"code", "price", "d", "req"}},
    {"SELECT id, name FROM cust WHERE id > 3 ORDER BY name", {"id", "name"}},
    {"SELECT q, only_b FROM b", {"q", "only_b"}},
    {"SELECT t.a, t.y FROM t, items WHERE t.x = items.b", {"a", "y"}},
};

// Prepares `query` on `hstmt` and describes its result; an empty text when
// the description is the expected one, else what differs.
std::string prepare_and_describe(SQLHSTMT hstmt, const Query& query) {
  if (SQLPrepare(hstmt, sql(query.text), SQL_NTS) != SQL_SUCCESS)
    return std::string("prepare: ") + query.text;
  SQLSMALLINT count = 0;
  if (SQLNumResultCols(hstmt, &count) != SQL_SUCCESS) return "SQLNumResultCols";
  if (count != static_cast<SQLSMALLINT>(query.columns.size()))
    return std::string("column count ") + std::to_string(count) + " of " + query.text;
  for (SQLUSMALLINT i = 0; i < static_cast<SQLUSMALLINT>(count); ++i) {
    SQLCHAR name[64] = "";
    SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    if (SQLDescribeCol(hstmt, static_cast<SQLUSMALLINT>(i + 1), name, sizeof name, &length, &type, &precision,
                       &scale, &nullable) != SQL_SUCCESS)
      return "SQLDescribeCol";
    if (query.columns[i] != reinterpret_cast<char*>(name))
      return std::string("column ") + reinterpret_cast<char*>(name) + " of " + query.text;
  }
  return "";
}

// The first failure a thread met, reported after all threads are joined.
class Failures {
 public:
  void note(const std::string& what) {
    if (what.empty()) return;
    bool expected = false;
    if (failed_.compare_exchange_strong(expected, true)) first_ = what;
  }
  std::string first() const { return failed_ ? first_ : ""; }

 private:
  std::atomic<bool> failed_{false};
  std::string first_;
};

void join(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

TEST(ThreadsDirect, TwoConnectionsAndTheirStatementsDrivenFromSeveralThreads) {
  constexpr int kRounds = 20;
  SQLHENV henv = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  std::array<SQLHDBC, 2> connections{};
  for (SQLHDBC& hdbc : connections) ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);

  Failures failures;
  std::vector<std::thread> threads;
  for (int c = 0; c < 2; ++c) {
    SQLHDBC hdbc = connections[static_cast<std::size_t>(c)];
    // The owner connects and disconnects the connection around its work.
    threads.emplace_back([&failures, hdbc, c] {
      for (int round = 0; round < kRounds; ++round) {
        if (!SQL_SUCCEEDED(connect(hdbc))) return failures.note("SQLConnect");
        SQLHSTMT hstmt = nullptr;
        if (SQLAllocStmt(hdbc, &hstmt) != SQL_SUCCESS) return failures.note("SQLAllocStmt");
        failures.note(prepare_and_describe(hstmt, kQueries[(round + c) % 4]));
        if (SQLFreeStmt(hstmt, SQL_DROP) != SQL_SUCCESS) return failures.note("SQLFreeStmt");
        if (SQLDisconnect(hdbc) != SQL_SUCCESS) return failures.note("SQLDisconnect");
      }
    });
    // A second thread works on statements of its own on the same
    // connection, connected or not: its prepares may be refused while no
    // database is open, but every call returns.
    threads.emplace_back([&failures, hdbc, c] {
      for (int round = 0; round < kRounds; ++round) {
        SQLHSTMT hstmt = nullptr;
        if (SQLAllocStmt(hdbc, &hstmt) != SQL_SUCCESS) return failures.note("second SQLAllocStmt");
        SQLRETURN rc = SQLPrepare(hstmt, sql(kQueries[(round + c + 1) % 4].text), SQL_NTS);
        if (rc != SQL_SUCCESS && rc != SQL_ERROR)
          failures.note("second SQLPrepare returned " + std::to_string(rc));
        SQLSMALLINT count = 0;
        SQLNumResultCols(hstmt, &count);
        if (SQLFreeStmt(hstmt, SQL_DROP) != SQL_SUCCESS) return failures.note("second SQLFreeStmt");
      }
    });
  }
  join(threads);
  EXPECT_EQ(failures.first(), "");
  for (SQLHDBC hdbc : connections) EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

TEST(ThreadsDirect, TwoThreadsPrepareOnTwoStatementsOfOneConnection) {
  constexpr int kRounds = 150;
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
  std::array<SQLHSTMT, 2> statements{};
  for (SQLHSTMT& hstmt : statements) ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);

  Failures failures;
  std::vector<std::thread> threads;
  for (int s = 0; s < 2; ++s) {
    threads.emplace_back([&failures, hstmt = statements[static_cast<std::size_t>(s)], s] {
      for (int round = 0; round < kRounds; ++round) {
        failures.note(prepare_and_describe(hstmt, kQueries[(round + 2 * s) % 4]));
        if (SQLFreeStmt(hstmt, SQL_CLOSE) != SQL_SUCCESS) failures.note("SQLFreeStmt(SQL_CLOSE)");
      }
    });
  }
  join(threads);
  EXPECT_EQ(failures.first(), "");
  for (SQLHSTMT hstmt : statements) EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// Executes `text` on `hstmt` and counts the rows fetched; -1 when a call
// fails, -2 when the statement was cancelled (S1008).
int execute_and_count(SQLHSTMT hstmt, const char* text) {
  SQLRETURN rc = SQLExecDirect(hstmt, sql(text), SQL_NTS);
  if (rc == SQL_ERROR) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[256];
    SQLSMALLINT length = 0;
    SQLError(nullptr, nullptr, hstmt, state, &native, message, sizeof message, &length);
    SQLFreeStmt(hstmt, SQL_CLOSE);
    return std::string(reinterpret_cast<char*>(state)) == "S1008" ? -2 : -1;
  }
  if (rc != SQL_SUCCESS) return -1;
  int rows = 0;
  while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) {
    SQLCHAR value[64];
    SQLLEN length = 0;
    if (SQLGetData(hstmt, 1, SQL_C_CHAR, value, sizeof value, &length) == SQL_ERROR) return -1;
    ++rows;
  }
  if (rc != SQL_NO_DATA_FOUND) return -1;
  return SQLFreeStmt(hstmt, SQL_CLOSE) == SQL_SUCCESS ? rows : -1;
}

const char* const kSelects[] = {
    "SELECT id, name FROM cust WHERE id > 3 ORDER BY name",
    "SELECT q, only_b FROM b",
    "SELECT t.a, t.y FROM t, items WHERE t.x = items.b",
    "SELECT COUNT(*) FROM items",
};

TEST(ThreadsDirect, TwoThreadsExecuteAndFetchOnTwoStatementsOfOneConnection) {
  constexpr int kRounds = 60;
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
  std::array<SQLHSTMT, 2> statements{};
  for (SQLHSTMT& hstmt : statements) ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
  // The rows each statement gives when nothing else runs.
  std::array<int, 4> expected{};
  for (std::size_t q = 0; q < expected.size(); ++q) {
    expected[q] = execute_and_count(statements[0], kSelects[q]);
    ASSERT_GE(expected[q], 0) << kSelects[q];
  }

  Failures failures;
  std::vector<std::thread> threads;
  for (std::size_t s = 0; s < 2; ++s) {
    threads.emplace_back([&, hstmt = statements[s], s] {
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t q = (static_cast<std::size_t>(round) + 2 * s) % 4;
        const int rows = execute_and_count(hstmt, kSelects[q]);
        if (rows != expected[q])
          failures.note(std::string(kSelects[q]) + ": " + std::to_string(rows) + " rows of " +
                        std::to_string(expected[q]));
      }
    });
  }
  join(threads);
  EXPECT_EQ(failures.first(), "");
  for (SQLHSTMT hstmt : statements) EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// The catalog calls walk the dictionary and the forms' definitions through
// the connection's engine objects while another statement of the same
// connection selects or walks too.
TEST(ThreadsDirect, TwoThreadsWalkTheCatalogOnTwoStatementsOfOneConnection) {
  constexpr int kRounds = 60;
  using Start = SQLRETURN (*)(SQLHSTMT);
  const Start kJobs[] = {
      [](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
      [](SQLHSTMT h) { return SQLColumns(h, nullptr, 0, nullptr, 0, sql("items"), SQL_NTS, nullptr, 0); },
      [](SQLHSTMT h) { return SQLStatistics(h, nullptr, 0, nullptr, 0, sql("cust"), SQL_NTS, 0, 0); },
      [](SQLHSTMT h) { return SQLExecDirect(h, sql(kSelects[0]), SQL_NTS); },
  };
  // Rows of a started result, each with its third column (the first for a
  // SELECT) read; -1 on any failure.
  auto count = [](SQLHSTMT hstmt, SQLRETURN started, SQLUSMALLINT icol) {
    if (started != SQL_SUCCESS) return -1;
    int rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) {
      SQLCHAR value[64];
      SQLLEN length = 0;
      if (SQLGetData(hstmt, icol, SQL_C_CHAR, value, sizeof value, &length) == SQL_ERROR) return -1;
      ++rows;
    }
    if (rc != SQL_NO_DATA_FOUND) return -1;
    return SQLFreeStmt(hstmt, SQL_CLOSE) == SQL_SUCCESS ? rows : -1;
  };
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
  std::array<SQLHSTMT, 2> statements{};
  for (SQLHSTMT& hstmt : statements) ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
  std::array<int, 4> expected{};
  for (std::size_t j = 0; j < expected.size(); ++j) {
    expected[j] = count(statements[0], kJobs[j](statements[0]), j == 3 ? 1 : 3);
    ASSERT_GE(expected[j], j == 3 ? 0 : 1) << "job " << j;  // the fixture's forms hold no records
  }

  Failures failures;
  std::vector<std::thread> threads;
  for (std::size_t s = 0; s < 2; ++s) {
    threads.emplace_back([&, hstmt = statements[s], s] {
      for (int round = 0; round < kRounds; ++round) {
        const std::size_t j = (static_cast<std::size_t>(round) + s) % 4;
        const int rows = count(hstmt, kJobs[j](hstmt), j == 3 ? 1 : 3);
        if (rows != expected[j])
          failures.note("job " + std::to_string(j) + ": " + std::to_string(rows) + " rows of " +
                        std::to_string(expected[j]));
      }
    });
  }
  join(threads);
  EXPECT_EQ(failures.first(), "");
  for (SQLHSTMT hstmt : statements) EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// SQLCancel comes from another thread while the statement executes: each
// execution either delivers all its rows or ends with S1008, never anything
// else, and the statement stays usable.
TEST(ThreadsDirect, CancelFromAnotherThreadWhileExecuting) {
  constexpr int kRounds = 80;
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
  const char* const text = kSelects[2];
  const int expected = execute_and_count(hstmt, text);
  ASSERT_GE(expected, 0);

  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load()) {
      SQLCancel(hstmt);
      std::this_thread::yield();
    }
  });
  Failures failures;
  for (int round = 0; round < kRounds; ++round) {
    const int rows = execute_and_count(hstmt, text);
    if (rows != expected && rows != -2) failures.note("execution answered " + std::to_string(rows));
  }
  done = true;
  canceller.join();
  EXPECT_EQ(failures.first(), "");
  EXPECT_EQ(execute_and_count(hstmt, text), expected);
  EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

// Runs `work` on a thread of its own and waits for it.
template <class Work>
void on_other_thread(Work&& work) {
  std::thread(std::forward<Work>(work)).join();
}

// Thread A (this one) makes an object current by using it; thread B frees
// it; thread A's next call must not touch the freed object through what it
// had current.
TEST(ThreadsDirect, AnEnvironmentFreedByAnotherThreadIsNotUsed) {
  for (int round = 0; round < 4; ++round) {
    SQLHENV e1 = nullptr;
    ASSERT_EQ(SQLAllocEnv(&e1), SQL_SUCCESS);
    on_other_thread([e1] { EXPECT_EQ(SQLFreeEnv(e1), SQL_SUCCESS); });
    SQLHENV e2 = nullptr;
    ASSERT_EQ(SQLAllocEnv(&e2), SQL_SUCCESS);
    SQLHDBC hdbc = nullptr;
    ASSERT_EQ(SQLAllocConnect(e2, &hdbc), SQL_SUCCESS);
    ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(SQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
    EXPECT_EQ(prepare_and_describe(hstmt, kQueries[round]), "");
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(e2), SQL_SUCCESS);
  }
}

TEST(ThreadsDirect, AConnectionFreedByAnotherThreadIsNotUsed) {
  SQLHENV henv = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  for (int round = 0; round < 4; ++round) {
    SQLHDBC c1 = nullptr;
    ASSERT_EQ(SQLAllocConnect(henv, &c1), SQL_SUCCESS);
    ASSERT_EQ(connect(c1), SQL_SUCCESS);
    on_other_thread([c1] {
      EXPECT_EQ(SQLDisconnect(c1), SQL_SUCCESS);
      EXPECT_EQ(SQLFreeConnect(c1), SQL_SUCCESS);
    });
    SQLHDBC c2 = nullptr;
    ASSERT_EQ(SQLAllocConnect(henv, &c2), SQL_SUCCESS);
    ASSERT_EQ(connect(c2), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(c2), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(c2), SQL_SUCCESS);
  }
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

TEST(ThreadsDirect, AStatementFreedByAnotherThreadIsNotUsed) {
  SQLHENV henv = nullptr;
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(connect(hdbc), SQL_SUCCESS);
  for (int round = 0; round < 4; ++round) {
    SQLHSTMT s1 = nullptr;
    ASSERT_EQ(SQLAllocStmt(hdbc, &s1), SQL_SUCCESS);
    EXPECT_EQ(prepare_and_describe(s1, kQueries[round]), "");
    on_other_thread([s1] { EXPECT_EQ(SQLFreeStmt(s1, SQL_DROP), SQL_SUCCESS); });
    SQLHSTMT s2 = nullptr;
    ASSERT_EQ(SQLAllocStmt(hdbc, &s2), SQL_SUCCESS);
    EXPECT_EQ(prepare_and_describe(s2, kQueries[(round + 1) % 4]), "");
    EXPECT_EQ(SQLFreeStmt(s2, SQL_DROP), SQL_SUCCESS);
  }
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
}

}  // namespace
