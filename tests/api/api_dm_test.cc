// The statement calls through the real unixODBC Driver Manager, as an ODBC 3
// application uses them: SQLAllocHandle, SQLExecDirect,
// SQLFetchScroll(SQL_FETCH_NEXT), SQLGetData, SQLGetDiagRec. The Driver
// Manager maps them onto this ODBC 2 driver's calls.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "api/api_database.h"
#include "api/api_fixture.h"

namespace {

// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const kDatabase =
    ::testing::AddGlobalTestEnvironment(new api_test::ApiDatabase("varnholt-api-dm", VARNHOLT_LIBRARY));

// ODBC declares its input strings as non-const SQLCHAR*, hence the casts on literals. Use it only
// for arguments that ODBC reads, never for output buffers.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Gives each test its own environment, connection and statement. A failed assertion in SetUp skips
// the test body, but TearDown still runs, which is why the handles start as null.
class DriverManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_), SQL_SUCCESS);
    // The version must be set before a connection handle can be allocated. The integer itself
    // travels in the pointer argument.
    ASSERT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc_), SQL_SUCCESS);
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a connection that returns a warning
    // still counts.
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLConnect(hdbc_, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)));
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &hstmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    // Handles go in reverse order of allocation, and the connection must be closed before its
    // handle can be freed.
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
    SQLDisconnect(hdbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, henv_);
  }
  // SQLSTATE and message of the statement's first diagnostic record.
  std::string diagnostic() {
    // Five SQLSTATE characters and the terminator.
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    // Another call on the statement discards its earlier records, so this has to run straight
    // after the call being examined.
    SQLGetDiagRec(SQL_HANDLE_STMT, hstmt_, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }

  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  SQLHSTMT hstmt_ = SQL_NULL_HSTMT;
};

TEST_F(DriverManager, RowsComeThroughFetchScrollAndGetData) {
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT id, name FROM kinds"), SQL_NTS), SQL_SUCCESS) << diagnostic();
  for (const api_test::Row& row : api_test::kRows) {
    ASSERT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diagnostic();
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    // The buffer length of 0 is ignored for a fixed-length type such as SQL_C_SLONG.
    ASSERT_EQ(SQLGetData(hstmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS) << diagnostic();
    EXPECT_EQ(id, std::stoi(row.id));
    char name[64] = "";
    ASSERT_EQ(SQLGetData(hstmt_, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS) << diagnostic();
    EXPECT_STREQ(name, row.name);
  }
  // The loop proves that the expected rows arrive in order; this extra fetch proves that none
  // follow them.
  EXPECT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
}

TEST_F(DriverManager, AnErrorCarriesTheDriversMessage) {
  EXPECT_EQ(SQLExecDirect(hstmt_, sql("SELECT nothing FROM kinds"), SQL_NTS), SQL_ERROR);
  // The bracketed prefix shows that the text came from the driver and not from the Driver Manager.
  EXPECT_NE(diagnostic().find("[Varnholt ODBC Driver for DataEase]"), std::string::npos) << diagnostic();
  EXPECT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_NEXT, 0), SQL_ERROR);
  EXPECT_FALSE(diagnostic().empty());
}

}  // namespace

// unixODBC takes the driver for an ODBC 3 driver (it has SQLAllocHandle and
// SQLFetchScroll) and hands the rowset attributes to it: the driver
// reports the rows fetched and their status where the application asked.
TEST_F(DriverManager, RowsFetchedAndRowStatusAreReportedWhereAsked) {
  // 99 is neither a result expected below nor a valid row status here, so a value that was never
  // written shows up.
  SQLULEN fetched = 99;
  SQLUSMALLINT status[1] = {99};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS)
      << diagnostic();
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS) << diagnostic();
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS) << diagnostic();
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS) << diagnostic();
  EXPECT_EQ(size, 1u);
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS) << diagnostic();
  ASSERT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diagnostic();
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  // Reset so that values left by the first fetch cannot satisfy the checks on SQLFetch, which must
  // report through the same pointers.
  fetched = 99;
  status[0] = 99;
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << diagnostic();
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  // The third and last row: one came from SQLFetchScroll and two from SQLFetch, so the next call
  // finds the end and must store 0.
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << diagnostic();
  fetched = 99;
  EXPECT_EQ(SQLFetchScroll(hstmt_, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
}
