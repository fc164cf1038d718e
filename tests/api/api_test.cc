// The statement calls through the driver's entry points, linked directly,
// on a builder-made database: executing, fetching with bound columns and
// SQLGetData (in pieces too), parameters bound and supplied at execution,
// cursor names, the active-statement limit, the declined calls.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "platform/message_sink.h"
#include "util/driver_manager_fixture.h"

namespace {

// Supplies the driver manager fixture with what is particular to these tests: the database files,
// the switches and the data source, each taken from api_test. The library path names no real file,
// because the tests call the driver's entry points as linked code.
class Database : public test_util::DriverManagerFixture {
 public:
  Database() : DriverManagerFixture("varnholt-api", "/nonexistent/libVarnholt.so") {}
  void SetUp() override {
    DriverManagerFixture::SetUp();
    // Runs from the global environment, so the sink is already suppressed when the first test
    // connects.
    platform::message_sink_set_suppressed(true);
  }

 protected:
  std::string prepare(const std::filesystem::path& root) override { return api_test::write_database(root); }
  std::string switches(const std::filesystem::path&) const override { return api_test::kSwitches; }
  std::string data_sources(const std::filesystem::path& root) const override {
    return api_test::data_sources(root);
  }
};
// Registered during static initialisation, and googletest owns and deletes the object. Its SetUp
// runs once before the first test, so the tests share one database on disk: a test that adds rows
// has to delete them again, since others expect exactly the three of kRows.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

// ODBC declares its input strings as non-const SQLCHAR*, hence the casts. Use it for input
// arguments only. The result points into the caller's text, so a temporary such as
// substr(...).c_str() lasts just until the end of the call expression.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// Gives each test its own environment, connection and statement, and helpers that turn results and
// errors into strings to compare. The handles are new for each test, but the database contents are
// not.
class Api : public ::testing::Test {
 protected:
  // Environment, connection, login and statement have to come in this order, each needing the one
  // before. A failed ASSERT leaves SetUp early and the test body is skipped, but TearDown still
  // runs.
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc_, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt_), SQL_SUCCESS);
  }
  void TearDown() override {
    // The statement is null if SetUp stopped before allocating it. The rest undoes SetUp in
    // reverse: a connection has to be disconnected before its handle can be freed.
    if (hstmt_ != nullptr) SQLFreeStmt(hstmt_, SQL_DROP);
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  // The SQLSTATE SQLError reports for the statement (or the connection).
  std::string state(SQLHSTMT hstmt = nullptr, SQLHDBC hdbc = nullptr) {
    SQLCHAR sqlstate[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512];
    SQLSMALLINT length = 0;
    // Without arguments the fixture's own statement is asked. With only hdbc given, hstmt stays
    // null, and SQLError then reports for the connection.
    if (hstmt == nullptr && hdbc == nullptr) hstmt = hstmt_;
    SQLError(nullptr, hdbc, hstmt, sqlstate, &native, message, sizeof message, &length);
    return reinterpret_cast<char*>(sqlstate);
  }
  // The text of column `icol` of the current row, "NULL" for NULL.
  std::string text(SQLUSMALLINT icol) {
    char buffer[128] = "";
    SQLLEN length = 0;
    SQLRETURN rc = SQLGetData(hstmt_, icol, SQL_C_CHAR, buffer, sizeof buffer, &length);
    // Anything but plain success becomes a string such as "rc 100 ...", so a failed comparison
    // prints the return code and the SQLSTATE. That includes a truncated read. Read a column once
    // per row: after its text has been delivered, a further SQLGetData answers SQL_NO_DATA_FOUND.
    if (rc != SQL_SUCCESS) return "rc " + std::to_string(rc) + " " + state();
    return length == SQL_NULL_DATA ? "NULL" : std::string(buffer);
  }
  // Executes the statement on hstmt_ and collects one column of its rows. An error comes back as a
  // single element, "execute ..." or "fetch ..." with the SQLSTATE, so a comparison with the
  // expected values fails visibly instead of looking like an empty result.
  std::vector<std::string> column(const char* statement, SQLUSMALLINT icol = 1) {
    std::vector<std::string> values;
    if (SQLExecDirect(hstmt_, sql(statement), SQL_NTS) != SQL_SUCCESS) return {"execute " + state()};
    // The bound keeps a fetch that never ends from hanging the test. A result of more than 20 rows
    // would be cut here without notice.
    for (int i = 0; i < 20; ++i) {
      SQLRETURN rc = SQLFetch(hstmt_);
      if (rc == SQL_NO_DATA_FOUND) break;
      if (rc != SQL_SUCCESS) return {"fetch " + state()};
      values.push_back(text(icol));
    }
    // Closes the result so that the same statement can execute again.
    SQLFreeStmt(hstmt_, SQL_CLOSE);
    return values;
  }

  // Null until SetUp fills them, which TearDown relies on for the statement.
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLHSTMT hstmt_ = nullptr;
};

TEST_F(Api, EveryFieldTypeFetchedWithItsCType) {
  ASSERT_EQ(
      SQLExecDirect(hstmt_, sql("SELECT id, name, code, big, ratio, small, day, at, colour, memo FROM kinds"),
                    SQL_NTS),
      SQL_SUCCESS)
      << state();
  // The rows are expected in the order the builder was given them, as the SELECT has no ORDER BY.
  for (const api_test::Row& row : api_test::kRows) {
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
    SQLINTEGER id = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(hstmt_, 1, SQL_C_SLONG, &id, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(id, std::stoi(row.id));
    // The database holds the name in code page 850 while kRows is UTF-8, so row 2, with its Å and
    // Ö, matches only if the driver converts the text.
    EXPECT_EQ(text(2), row.name);
    EXPECT_EQ(text(3), *row.code ? row.code : "NULL");
    // Columns 4 to 6 are stored as an integer, a double and a float, and all are asked for as a C
    // double. The sample values, such as 1.25 and -0.125, are exact in binary, so even the float
    // column loses nothing on the way.
    for (SQLUSMALLINT icol = 4; icol <= 6; ++icol) {
      const char* expected = icol == 4 ? row.big : icol == 5 ? row.ratio : row.small;
      double value = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt_, icol, SQL_C_DOUBLE, &value, 0, &length)));
      if (*expected == '\0') {
        // For a blank only the length indicator carries the answer; the value buffer says nothing
        // about NULL.
        EXPECT_EQ(length, SQL_NULL_DATA) << row.id << " column " << icol;
      } else {
        EXPECT_DOUBLE_EQ(value, std::stod(expected)) << row.id << " column " << icol;
      }
    }
    DATE_STRUCT day{};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt_, 7, SQL_C_DATE, &day, 0, &length)));
    if (*row.day == '\0') {
      EXPECT_EQ(length, SQL_NULL_DATA);
    } else {
      char shown[40];
      // Zero padding rebuilds the form used in kRows, so year 1996, month 2, day 29 becomes
      // "1996-02-29".
      std::snprintf(shown, sizeof shown, "%04d-%02u-%02u", day.year, day.month, day.day);
      EXPECT_STREQ(shown, row.day);
    }
    TIME_STRUCT at{};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(hstmt_, 8, SQL_C_TIME, &at, 0, &length)));
    if (*row.at == '\0') {
      EXPECT_EQ(length, SQL_NULL_DATA);
    } else {
      char shown[40];
      std::snprintf(shown, sizeof shown, "%02u:%02u:%02u", at.hour, at.minute, at.second);
      EXPECT_STREQ(shown, row.at);
    }
    EXPECT_EQ(text(9), *row.colour ? row.colour : "NULL");
    EXPECT_EQ(text(10), *row.memo ? row.memo : "NULL");
  }
  // The builder also wrote a fourth record, id 9, marked deleted. It would turn up here if the
  // driver returned it.
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
}

TEST_F(Api, ThirtyCharactersReadInPiecesOfTen) {
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT name FROM kinds WHERE id = 1"), SQL_NTS), SQL_SUCCESS)
      << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  const std::string whole = api_test::kRows[0].name;
  ASSERT_EQ(whole.size(), 30u);
  std::string read;
  for (int piece = 0; piece < 3; ++piece) {
    // Ten characters and the terminator.
    char buffer[11];
    SQLLEN length = 0;
    SQLRETURN rc = SQLGetData(hstmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
    EXPECT_EQ(rc, piece < 2 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << piece;
    if (piece < 2) {
      EXPECT_EQ(state(), "01004");
    }
    // The length is what was left before the call, not what the call delivered: 30, then 20, then
    // 10. The last piece fits whole, so it alone returns plain success.
    EXPECT_EQ(length, static_cast<SQLLEN>(30 - 10 * piece));
    read += buffer;
  }
  EXPECT_EQ(read, whole);
  char buffer[11];
  SQLLEN length = 0;
  // The column has been read to its end, so a fourth call has nothing to give, not even an empty
  // string.
  EXPECT_EQ(SQLGetData(hstmt_, 1, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_NO_DATA_FOUND);
}

// "Åsa Öberg" in wide pieces: a buffer with room for one code unit and the
// terminator gets one character a call; one with room only for the
// terminator is told 22001 rather than handed empty pieces forever. A bound
// column that small is cut (01004) and the fetch goes on.
TEST_F(Api, WidePiecesTooSmallForACharacterAre22001) {
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT name FROM kinds WHERE id = 2"), SQL_NTS), SQL_SUCCESS)
      << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS);
  SQLWCHAR buffer[4];
  SQLLEN length = 0;
  // Buffer lengths are in bytes, also for wide text. Of these 3 bytes the terminator takes 2, and
  // the one left cannot hold a code unit. The refused call must not use up any text: the loop
  // below still starts at the first letter.
  EXPECT_EQ(SQLGetData(hstmt_, 1, SQL_C_WCHAR, buffer, 3, &length), SQL_ERROR);
  EXPECT_EQ(state(), "22001");
  std::vector<SQLWCHAR> read;
  SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
  // Nine characters take nine calls, eight with SQL_SUCCESS_WITH_INFO and the last with
  // SQL_SUCCESS. The limit of 20 ends the loop if the driver never reaches the end.
  for (int piece = 0; piece < 20 && rc == SQL_SUCCESS_WITH_INFO; ++piece) {
    rc = SQLGetData(hstmt_, 1, SQL_C_WCHAR, buffer, 4, &length);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) read.push_back(buffer[0]);
  }
  EXPECT_EQ(rc, SQL_SUCCESS);
  const std::vector<SQLWCHAR> expected = {0xC5, 's', 'a', ' ', 0xD6, 'b', 'e', 'r', 'g'};
  EXPECT_EQ(read, expected);
  SQLFreeStmt(hstmt_, SQL_CLOSE);

  // Preparing a SELECT drops its bindings: bound after the execution.
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT name FROM kinds WHERE id = 2"), SQL_NTS), SQL_SUCCESS)
      << state();
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_WCHAR, buffer, 2, &length), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  // The loop above left 'g' here, so a zero shows that the fetch wrote the terminator.
  EXPECT_EQ(buffer[0], 0);
  // The whole value in bytes, nine code units of two bytes, although none of it fitted.
  EXPECT_EQ(length, 18);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  SQLFreeStmt(hstmt_, SQL_UNBIND);
}

TEST_F(Api, BoundColumnsAreDeliveredByEachFetch) {
  // Prepared first, because preparing a SELECT drops earlier bindings. Those made between
  // SQLPrepare and SQLExecute last through the execution.
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT id, name, big FROM kinds"), SQL_NTS), SQL_SUCCESS);
  SQLINTEGER id = 0, big = 0;
  char name[64];
  SQLLEN id_length = 0, name_length = 0, big_length = 0;
  ASSERT_EQ(SQLBindCol(hstmt_, 1, SQL_C_SLONG, &id, 0, &id_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 2, SQL_C_CHAR, name, sizeof name, &name_length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt_, 3, SQL_C_SLONG, &big, 0, &big_length), SQL_SUCCESS);
  // The prepared SELECT has three columns, so a fourth is refused when it is bound and not left
  // for the fetch to find.
  EXPECT_EQ(SQLBindCol(hstmt_, 4, SQL_C_SLONG, &big, 0, &big_length), SQL_ERROR);
  EXPECT_EQ(state(), "S1002");
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  for (const api_test::Row& row : api_test::kRows) {
    ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
    EXPECT_EQ(id, std::stoi(row.id));
    EXPECT_STREQ(name, row.name);
    if (*row.big == '\0') {
      // On the blank row only the indicator is compared, since big may still hold the value of the
      // row before.
      EXPECT_EQ(big_length, SQL_NULL_DATA);
    } else {
      EXPECT_EQ(big, std::stoi(row.big));
    }
  }
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
  // Starts at a value no count can have, so the 3 must come from the driver. It is asked after the
  // result has been read to its end.
  SQLLEN rows = -5;
  EXPECT_EQ(SQLRowCount(hstmt_, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(SQLRowCount(hstmt_, nullptr), SQL_SUCCESS);
}

// Each statement keeps its own result, as many as there are.
TEST_F(Api, ManyStatementsHoldTheirResultsAtOnce) {
  constexpr int kStatements = 5;
  SQLHSTMT more[kStatements] = {};
  for (int i = 0; i < kStatements; ++i) {
    ASSERT_EQ(SQLAllocStmt(hdbc_, &more[i]), SQL_SUCCESS) << state(nullptr, hdbc_);
    // The statements start at ids 1, 2, 3, 1 and 2, so neighbours stand at different rows and a
    // shared position would show.
    const std::string text = "SELECT id FROM kinds WHERE id >= " + std::to_string(i % 3 + 1);
    ASSERT_EQ(SQLExecDirect(more[i], sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << state(more[i]);
  }
  // The first row of each, then the rest of each: every result where it was.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kStatements; ++i) {
      SQLINTEGER id = 0;
      // Pass 0 reads just the first row, i % 3 + 1; pass 1 goes on from the next one to 3.
      // Statement 0 reads 1, then 2 and 3; statement 2 reads 3 and has nothing left for the second
      // pass.
      for (int row = i % 3 + 1 + pass; row <= (pass == 0 ? i % 3 + 1 : 3); ++row) {
        ASSERT_EQ(SQLFetch(more[i]), SQL_SUCCESS) << state(more[i]);
        ASSERT_EQ(SQLGetData(more[i], 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS) << state(more[i]);
        EXPECT_EQ(id, row) << "statement " << i;
      }
    }
  }
  for (SQLHSTMT s : more) {
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(SQLFreeStmt(s, SQL_DROP), SQL_SUCCESS);
  }
}

TEST_F(Api, ParametersAreCountedDescribedAndBound) {
  ASSERT_EQ(
      SQLPrepare(hstmt_, sql("SELECT name FROM kinds WHERE id = ? OR name LIKE ? OR big > 1 + ?"), SQL_NTS),
      SQL_SUCCESS);
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumParams(hstmt_, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  SQLSMALLINT type = 0, scale = 9, nullable = 9;
  SQLULEN size = 0;
  // A marker compared with a column is described by that column: id is a 2-byte integer and gives
  // SQL_SMALLINT, name gives SQL_CHAR of 30.
  ASSERT_EQ(SQLDescribeParam(hstmt_, 1, &type, &size, &scale, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_SMALLINT);
  ASSERT_EQ(SQLDescribeParam(hstmt_, 2, &type, &size, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_CHAR);
  EXPECT_EQ(size, 30u);
  // An arithmetic operand meets no column.
  ASSERT_EQ(SQLDescribeParam(hstmt_, 3, &type, &size, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 255u);
  EXPECT_EQ(SQLDescribeParam(hstmt_, 4, &type, &size, nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "S1093");

  SQLINTEGER id = 2;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_SUCCESS);
  // Only the first of the three markers has a binding, and one without is enough to refuse the
  // execution.
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(state(), "07001");
  SQLWCHAR pattern[] = {'n', 'o', 'n', 'e', 0};
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, pattern,
                             sizeof pattern, &nts),
            SQL_SUCCESS);
  // More than any 4-byte big can reach. As no name is like "none" either, only id = 2 can be true,
  // and exactly one row comes back.
  SQLBIGINT floor = 5000000000;
  ASSERT_EQ(SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &floor, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), api_test::kRows[1].name);
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);

  // Neither a length nor an indicator the driver accepts. Binding succeeds all the same, because
  // the length is read by SQLExecute, and that is where S1090 appears.
  SQLLEN wrong = -7;
  ASSERT_EQ(SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 4, 0, pattern,
                             sizeof pattern, &wrong),
            SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(state(), "S1090");
  // Markers count from 1, so 0 is refused at once, as is the unknown C type 1234 below.
  EXPECT_EQ(SQLBindParameter(hstmt_, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state(), "S1093");
  EXPECT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, 1234, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state(), "S1003");
}

// SQLExecute reads the parameters: the rows fetched after it answer for
// the values bound then, whatever becomes of the buffer or the bindings.
TEST_F(Api, ParametersAreReadBySQLExecute) {
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT COUNT(*), MIN(name) FROM kinds WHERE id > ?"), SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER id = 1;
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  // Changed between execution and fetch. Had the fetch read the buffer again, id > 0 would count 3
  // rows; the count of 2 belongs to the 1 that was there at SQLExecute.
  id = 0;
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), "2");
  EXPECT_EQ(text(2), "Banana");
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  // Executed again, the statement takes the buffer's new value.
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  // The bindings go while the result is open. The fetch still counts 3 rows, for the value 0 taken
  // at execution.
  ASSERT_EQ(SQLFreeStmt(hstmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), "3");
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
  SQLFreeStmt(hstmt_, SQL_CLOSE);
  // Without a binding the marker has no value: refused by SQLExecute.
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(state(), "07001");
  SQLSMALLINT markers = 0;
  ASSERT_EQ(SQLNumParams(hstmt_, &markers), SQL_SUCCESS);
  EXPECT_EQ(markers, 1);

  // With a bind offset the value is read where the offset points, once:
  // the fetch does not go back to the address as bound.
  SQLINTEGER values[2] = {0, 2};
  // Added to the bound address it leads to values[1], so the query is id > 2 and counts 1 row.
  // Without the offset it would read the 0 and count 3.
  SQLULEN offset = sizeof(SQLINTEGER);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), "1");
  // The attribute points at a local variable, while the statement lives on until TearDown.
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
}

TEST_F(Api, DataAtExecutionIsAppendedPieceByPiece) {
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT id FROM kinds WHERE name = ?"), SQL_NTS), SQL_SUCCESS);
  // No execution is waiting for data, so both SQLPutData and SQLParamData are out of sequence.
  EXPECT_EQ(SQLPutData(hstmt_, sql("x"), 1), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  SQLPOINTER token = nullptr;
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  SQLLEN at_execution = SQL_DATA_AT_EXEC;
  // Its value is never meant as data: with data at execution the bound address is a token, which
  // SQLParamData hands back to say which parameter it wants.
  int marker = 0;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 30, 0, &marker, 0, &at_execution),
      SQL_SUCCESS);
  const std::string whole = api_test::kRows[0].name;
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << state();
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &marker);
  // 12 characters ended by a terminator, then 18 given by count, fill the declared size of 30
  // exactly.
  ASSERT_EQ(SQLPutData(hstmt_, sql(whole.substr(0, 12).c_str()), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPutData(hstmt_, sql(whole.c_str() + 12), 18), SQL_SUCCESS);
  // A 31st character is too many. Neither this refusal nor the bad length below ends the sequence
  // or spoils the collected text: the row with id 1 is still found.
  EXPECT_EQ(SQLPutData(hstmt_, sql("x"), 1), SQL_ERROR);
  EXPECT_EQ(state(), "22001");
  EXPECT_EQ(SQLPutData(hstmt_, sql("x"), -5), SQL_ERROR);
  EXPECT_EQ(state(), "S1090");
  // With no further parameter to ask for, this call runs the statement.
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), "1");
  EXPECT_EQ(SQLFetch(hstmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLPutData(hstmt_, sql("x"), 1), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
}

// Row-wise parameter arrays as pyodbc's fast_executemany binds them: the
// bound "addresses" are offsets into a row, counted from 16 so that none is
// null (a null pointer stays "no value"), the bind offset is the array's
// address less 16, and the lengths are only read when SQLExecute runs each
// row.
TEST_F(Api, ParameterArraysInsertEveryRowThroughTheBindOffset) {
  struct Row {
    SQLBIGINT id;
    SQLLEN id_length;
    SQLWCHAR name[31];
    SQLLEN name_length;
    SQLBIGINT big;
    SQLLEN big_length;
  };
  constexpr SQLULEN kRowCount = 3;
  Row rows[kRowCount] = {};
  const char* const kNames[kRowCount] = {"Array one", "Array two", "Array three"};
  for (SQLULEN r = 0; r < kRowCount; ++r) {
    // Ids 50 to 52 stay clear of the fixture's records, so one condition, id >= 50, later finds
    // and removes them.
    rows[r].id = static_cast<SQLBIGINT>(50 + r);
    rows[r].id_length = sizeof(SQLBIGINT);
    SQLLEN n = 0;
    for (const char* c = kNames[r]; *c != '\0'; ++c) rows[r].name[n++] = static_cast<SQLWCHAR>(*c);
    rows[r].name_length = n * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    rows[r].big = static_cast<SQLBIGINT>(r);
    // Only the third row has a NULL, so the indicator has to be read for each row and not once for
    // the array.
    rows[r].big_length = r == 2 ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof(SQLBIGINT));
  }
  ASSERT_EQ(SQLPrepare(hstmt_, sql("INSERT INTO kinds (id, name, big) VALUES (?, ?, ?)"), SQL_NTS),
            SQL_SUCCESS);
  auto at = [](std::size_t offset) { return reinterpret_cast<SQLPOINTER>(offset + 16); };
  auto length_at = [](std::size_t offset) { return reinterpret_cast<SQLLEN*>(offset + 16); };
  ASSERT_EQ(SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 11, 0,
                             at(offsetof(Row, id)), 8, length_at(offsetof(Row, id_length))),
            SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_CHAR, 30, 0, at(offsetof(Row, name)),
                       sizeof rows[0].name, length_at(offsetof(Row, name_length))),
      SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(hstmt_, 3, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 11, 0,
                             at(offsetof(Row, big)), 8, length_at(offsetof(Row, big_length))),
            SQL_SUCCESS);
  // The 16 added to each bound offset cancels here: 16 + (address of rows[0] - 16) is rows[0].id.
  // Row r lies a further r * sizeof(Row) on, the stride set as the bind type below.
  SQLULEN bind_offset = reinterpret_cast<SQLULEN>(&rows[0]) - 16;
  SQLULEN processed = 99;
  // One element more than there are rows, to show that the driver does not write beyond the array.
  SQLUSMALLINT status[kRowCount + 1] = {9, 9, 9, 9};
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRowCount), 0),
            SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &bind_offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(hstmt_), SQL_SUCCESS) << state();
  SQLLEN changed = 0;
  ASSERT_EQ(SQLRowCount(hstmt_, &changed), SQL_SUCCESS);
  // The count is the sum over the whole array, not that of its last row.
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(processed, kRowCount);
  EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);
  EXPECT_EQ(status[3], 9) << "nothing past the array";
  // The same rows again: the first is a duplicate key and ends the array.
  EXPECT_EQ(SQLExecute(hstmt_), SQL_ERROR);
  EXPECT_EQ(state(), "S1000");
  // The row that failed counts as processed; the two after it were not tried and are marked
  // unused.
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(status[0], SQL_PARAM_ERROR);
  EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
  // These attributes belong to the statement and outlast the execution. column() uses the same
  // statement below, so the array size and the offset are put back first.
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(hstmt_, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);
  SQLFreeStmt(hstmt_, SQL_RESET_PARAMS);

  EXPECT_EQ(column("SELECT name FROM kinds WHERE id >= 50"),
            (std::vector<std::string>{"Array one", "Array two", "Array three"}));
  EXPECT_EQ(column("SELECT big FROM kinds WHERE id >= 50"), (std::vector<std::string>{"0", "1", "NULL"}));
  // Restores the shared database to the rows the other tests expect.
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("DELETE FROM kinds WHERE id >= 50"), SQL_NTS), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLRowCount(hstmt_, &changed), SQL_SUCCESS);
  EXPECT_EQ(changed, 3);
}

// SQLCancel while the statement waits for SQLPutData ends the
// data-at-execution sequence: the statement is prepared again and a new
// SQLExecute starts over.
TEST_F(Api, CancelEndsTheDataAtExecutionSequence) {
  ASSERT_EQ(SQLPrepare(hstmt_, sql("SELECT id FROM kinds WHERE name = ?"), SQL_NTS), SQL_SUCCESS);
  SQLLEN at_execution = SQL_DATA_AT_EXEC;
  int marker = 0;
  ASSERT_EQ(
      SQLBindParameter(hstmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 30, 0, &marker, 0, &at_execution),
      SQL_SUCCESS);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(hstmt_, sql("Ban"), 3), SQL_SUCCESS);
  EXPECT_EQ(SQLCancel(hstmt_), SQL_SUCCESS);
  // "Ban" and "ana" would have made a name that exists, so the piece has to be refused and not
  // added to the cancelled value.
  EXPECT_EQ(SQLPutData(hstmt_, sql("ana"), 3), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  EXPECT_EQ(SQLParamData(hstmt_, &token), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  EXPECT_EQ(SQLFetch(hstmt_), SQL_ERROR) << "nothing was executed";

  // The binding outlives the cancel, and the parameter is asked for again.
  ASSERT_EQ(SQLExecute(hstmt_), SQL_NEED_DATA) << state();
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &marker);
  // The whole name this time. If the cancelled "Ban" had been kept, the value would be "BanBanana"
  // and match no row.
  ASSERT_EQ(SQLPutData(hstmt_, sql("Banana"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(hstmt_, &token), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(hstmt_), SQL_SUCCESS) << state();
  EXPECT_EQ(text(1), "3");
}

// SQLDisconnect refuses while a statement waits for data (it would finish
// on whatever database the connection has next) and otherwise takes the
// database from every statement: results and prepared statements go, the
// handles stay allocated, and nothing runs on the next database unless it
// is prepared there.
TEST_F(Api, DisconnectWaitsForDataAndLeavesNoStatementOnTheDatabase) {
  // A connection of its own, so that the fixture's hdbc_ stays connected for the last check and
  // for TearDown.
  SQLHDBC hdbc = nullptr;
  ASSERT_EQ(SQLAllocConnect(henv_, &hdbc), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
            SQL_SUCCESS);
  SQLHSTMT waiting = nullptr, reading = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc, &waiting), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(hdbc, &reading), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(waiting, sql("INSERT INTO kinds (id, name) VALUES (60, ?)"), SQL_NTS), SQL_SUCCESS);
  SQLLEN at_execution = SQL_DATA_AT_EXEC;
  int marker = 0;
  ASSERT_EQ(
      SQLBindParameter(waiting, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 30, 0, &marker, 0, &at_execution),
      SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(waiting), SQL_NEED_DATA);
  ASSERT_EQ(SQLExecDirect(reading, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(reading), SQL_SUCCESS);

  EXPECT_EQ(SQLDisconnect(hdbc), SQL_ERROR);
  EXPECT_EQ(state(nullptr, hdbc), "S1010");
  // Still connected: the statements work on.
  EXPECT_EQ(SQLFetch(reading), SQL_SUCCESS) << state(reading);
  ASSERT_EQ(SQLCancel(waiting), SQL_SUCCESS);

  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS) << state(nullptr, hdbc);
  EXPECT_EQ(SQLFetch(reading), SQL_ERROR);
  EXPECT_EQ(state(reading), "S1010");
  EXPECT_EQ(SQLExecute(waiting), SQL_ERROR) << "prepared on the database that went";
  EXPECT_EQ(state(waiting), "S1010");
  ASSERT_EQ(SQLConnect(hdbc, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS),
            SQL_SUCCESS);
  // The new connection is to the same data source, yet the old preparation does not come back to
  // life.
  EXPECT_EQ(SQLExecute(waiting), SQL_ERROR);
  EXPECT_EQ(SQLFreeStmt(waiting, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(reading, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(hdbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
  // The cancelled INSERT wrote nothing.
  EXPECT_EQ(column("SELECT name FROM kinds WHERE id = 60"), std::vector<std::string>{});
}

TEST_F(Api, CursorNames) {
  SQLCHAR name[32] = "";
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetCursorName(hstmt_, name, sizeof name, &length), SQL_ERROR);
  EXPECT_EQ(state(), "S1015");
  // The text is really 19 characters long, one more than is accepted. Passing 18 below cuts it to
  // "eighteen_character", the name the other statement then tries to take.
  EXPECT_EQ(SQLSetCursorName(hstmt_, sql("eighteen_characters"), 19), SQL_ERROR);
  EXPECT_EQ(state(), "34000");
  EXPECT_EQ(SQLSetCursorName(hstmt_, sql("eighteen_characters"), 18), SQL_SUCCESS);
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &other), SQL_SUCCESS);
  // Cursor names are unique among the statements of a connection.
  EXPECT_EQ(SQLSetCursorName(other, sql("eighteen_character"), SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(other), "3C000");
  SQLFreeStmt(other, SQL_DROP);
  // Preparing discards the name; executing makes one.
  ASSERT_EQ(SQLExecDirect(hstmt_, sql("SELECT id FROM kinds"), SQL_NTS), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLGetCursorName(hstmt_, name, sizeof name, &length), SQL_SUCCESS);
  // Eight characters of prefix and eight hexadecimal digits.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 8), "SQL_CUR_");
  EXPECT_EQ(std::strspn(reinterpret_cast<char*>(name) + 8, "0123456789abcdef"), 8u);
  SQLCHAR small[5] = "";
  EXPECT_EQ(SQLGetCursorName(hstmt_, small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  // The full length again, although the buffer of 5 held just four characters and the terminator.
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small)), "SQL_");
}

TEST_F(Api, DeclinedCallsLeaveADiagnostic) {
  SQLULEN row = 0;
  EXPECT_EQ(SQLParamOptions(hstmt_, 2, &row), SQL_ERROR);
  EXPECT_EQ(state(), "IM001");
  EXPECT_EQ(SQLSetScrollOptions(hstmt_, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1), SQL_ERROR);
  EXPECT_EQ(state(), "IM001");
  EXPECT_EQ(SQLSetPos(hstmt_, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  EXPECT_EQ(state(), "IM001");
  SQLCHAR out[64];
  SQLINTEGER out_length = 0;
  // This call takes a connection and no statement, so its diagnostic is looked up there.
  EXPECT_EQ(SQLNativeSql(hdbc_, sql("SELECT 1"), SQL_NTS, out, sizeof out, &out_length), SQL_ERROR);
  EXPECT_EQ(state(nullptr, hdbc_), "IM001");
  EXPECT_EQ(SQLMoreResults(hstmt_), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLTransact(henv_, hdbc_, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(henv_, hdbc_, SQL_ROLLBACK), SQL_SUCCESS) << "nothing to roll back";
  // Neither SQL_COMMIT nor SQL_ROLLBACK.
  EXPECT_EQ(SQLTransact(henv_, hdbc_, 7), SQL_ERROR);
  EXPECT_EQ(state(nullptr, hdbc_), "S1012");
  // Nothing has been executed on this statement, so a fetch is out of sequence, whereas a cancel
  // with nothing to stop succeeds.
  EXPECT_EQ(SQLFetch(hstmt_), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  EXPECT_EQ(SQLCancel(hstmt_), SQL_SUCCESS);
}

}  // namespace
