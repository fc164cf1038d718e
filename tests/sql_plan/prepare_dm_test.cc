// SQLPrepare and the result description through the real unixODBC Driver
// Manager (libodbc), as an ODBC 3 application sees them: the Driver Manager
// maps the driver's ODBC 2 SQLSTATEs (37000 -> 42000, S0002 -> 42S02,
// S0022 -> 42S22) and passes IM001 through.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <string>

#include "plan_database.h"
#include "sql_plan/statement_name.h"

namespace {

// Drives the built driver the way an application does, using public ODBC calls only. The
// environment registers the database with the path of the real library, which the Driver Manager
// loads on connecting. The fixture opens environment, connection and statement for each test;
// describe() and state() then gather column descriptions and diagnostics as the Driver Manager
// passes them on.
const auto* const kDatabase =
    ::testing::AddGlobalTestEnvironment(new plan_test::Database("varnholt-plan-dm", VARNHOLT_LIBRARY));

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

class DriverManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
    // The version has to be set before a connection is allocated, or the Driver Manager refuses
    // the allocation. It also selects the ODBC 3 states expected below.
    ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    // SQL_SUCCESS_WITH_INFO counts as connected too.
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLConnect(dbc_, sql("Plan"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_SUCCESS);
  }
  // The order matters: a connection must be disconnected before its handle is freed, and the
  // environment can go only after its connections.
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  // Reads the first diagnostic record and returns an empty string if there is none. The buffer
  // holds five characters and the terminator.
  std::string state() {
    SQLCHAR sqlstate[6] = "";
    SQLCHAR message[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt_, 1, sqlstate, &native, message, sizeof message, &length)))
      return "";
    return reinterpret_cast<char*>(sqlstate);
  }

  struct Column {
    std::string name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
    SQLSMALLINT nullable;
    // Compares all five members, so one EXPECT_EQ covers a whole description.
    bool operator==(const Column&) const = default;
  };
  // Columns count from 1. EXPECT is used because ASSERT cannot appear in a function that returns a
  // value.
  Column describe(SQLUSMALLINT n) {
    SQLCHAR name[64] = "";
    Column c{};
    SQLSMALLINT length = 0;
    EXPECT_EQ(
        SQLDescribeCol(stmt_, n, name, sizeof name, &length, &c.type, &c.precision, &c.scale, &c.nullable),
        SQL_SUCCESS);
    c.name = reinterpret_cast<char*>(name);
    return c;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

TEST_F(DriverManager, PrepareDescribesTheSelectList) {
  ASSERT_EQ(SQLPrepare(stmt_, sql("SELECT c AS code, price, d, req FROM items WHERE a = ?"), SQL_NTS),
            SQL_SUCCESS)
      << state();
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(describe(1), (Column{"code", SQL_CHAR, 10, 0, SQL_NULLABLE}));
  EXPECT_EQ(describe(2), (Column{"price", SQL_REAL, 9, 2, SQL_NULLABLE}));
  // An ODBC 3 application sees the ODBC 2 DATE as TYPE_DATE.
  Column date = describe(3);
  // Either date code is accepted, so the test does not depend on whether the Driver Manager
  // translates it.
  EXPECT_TRUE(date.type == SQL_TYPE_DATE || date.type == SQL_DATE) << date.type;
  EXPECT_EQ(date.precision, 10u);
  EXPECT_EQ(describe(4), (Column{"req", SQL_CHAR, 5, 0, SQL_NO_NULLS}));
}

TEST_F(DriverManager, StarIsExpanded) {
  ASSERT_EQ(SQLPrepare(stmt_, sql("SELECT * FROM a, b"), SQL_NTS), SQL_SUCCESS) << state();
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  ASSERT_EQ(count, 5);
  // The name shared appears twice, once per table; neither is dropped or renamed.
  const char* names[] = {"q", "shared", "only_b", "p", "shared"};
  for (SQLUSMALLINT i = 0; i < 5; ++i) EXPECT_EQ(describe(i + 1).name, names[i]);
  // Preparing again replaces the description.
  ASSERT_EQ(SQLPrepare(stmt_, sql("SELECT id FROM cust"), SQL_NTS), SQL_SUCCESS) << state();
  // The count falls from 5 to 1, so nothing of the first statement remains.
  ASSERT_EQ(SQLNumResultCols(stmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(describe(1), (Column{"id", SQL_INTEGER, 11, 0, SQL_NULLABLE}));
}

struct Refusal {
  const char* text;
  const char* state;
};
// Prints the statement for a failing case in place of raw pointer bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Refused : public DriverManager, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithTheMappedState) {
  EXPECT_EQ(SQLPrepare(stmt_, sql(GetParam().text), SQL_NTS), SQL_ERROR);
  // Must directly follow the prepare, since another call on the handle would clear its
  // diagnostics.
  EXPECT_EQ(state(), GetParam().state);
}

// An unknown qualifier maps to the table state 42S02 and an unknown column to 42S22, so the two
// stay distinct for the application.
INSTANTIATE_TEST_SUITE_P(Prepare, Refused,
                         ::testing::Values(Refusal{"SELECT a FROM items GROUP BY a", "42000"},
                                           Refusal{"DELETE FROM items WERE a = 1", "42000"},
                                           Refusal{"SELECT q.a FROM items", "42S02"},
                                           Refusal{"SELECT nothing FROM items", "42S22"},
                                           Refusal{"DROP TABLE items", "IM001"}),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                           // Makes the SQL text into a valid test name; it must be unique within
                           // this list.
                           return plan_test::statement_name(param.param.text);
                         });

}  // namespace
