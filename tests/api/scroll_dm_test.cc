// Static cursors through the unixODBC Driver Manager, as an ODBC 2
// application scrolls (SQL_CURSOR_TYPE, SQL_ROWSET_SIZE, SQLExtendedFetch)
// and as an ODBC 3 one does (SQL_ATTR_CURSOR_SCROLLABLE,
// SQL_ATTR_ROW_ARRAY_SIZE, SQLFetchScroll): every fetch type against the
// rows a forward read of the same query gives, in rowsets of one and of
// three rows, before and past both ends. Both connect with the Driver
// Manager's SQL_CUR_USE_IF_NEEDED, which loads its cursor library for a
// driver without scrollable cursors: it stays unloaded.
//
// The database: the form "numbers" with n (2-byte integer, indexed), word
// (text 10) and odd (2-byte integer, 1 for an odd n), the rows n = 1 .. 7
// stored in the order 4 2 7 1 6 3 5, and a deleted record between them.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/builder/builder.h"
#include "util/driver_manager_fixture.h"

namespace {

class Database : public test_util::DriverManagerFixture {
 public:
  Database() : DriverManagerFixture("varnholt-scroll-dm", VARNHOLT_LIBRARY) {}

 protected:
  std::string prepare(const std::filesystem::path& root) override {
    using namespace dbbuild;
    Schema schema;
    schema.database_name = "Scroll";
    schema.users = {{"ALICE", "WONDER", 1, "", "", 0, false}};
    FormDef form;
    form.name = "numbers";
    form.fields.push_back(field_def("n", kNumber, 2, kIndexed));
    form.fields.push_back(field_def("word", kText, 10));
    form.fields.push_back(field_def("odd", kNumber, 2));
    const char* const kWords[] = {"", "one", "two", "three", "four", "five", "six", "seven"};
    for (int n : {4, 2, 7, 1, 6, 3, 5}) {
      Record record;
      record.values = {{"n", Value::of_integer(n)},
                       {"word", Value::of_text(kWords[n])},
                       {"odd", Value::of_integer(n % 2)}};
      form.records.push_back(record);
      if (n == 7) {
        Record gone;
        gone.values = {{"n", Value::of_integer(99)}, {"word", Value::of_text("gone")}};
        gone.deleted = true;
        form.records.push_back(gone);
      }
    }
    schema.forms.push_back(form);
    std::string error;
    if (write_database(schema, (root / "db").string(), (root / "de").string(), &error) != kBuildOk)
      return error;
    return "";
  }
  std::string switches(const std::filesystem::path&) const override {
    return "Suppress Error Messages = Yes\n";
  }
  std::string data_sources(const std::filesystem::path& root) const override {
    return test_util::data_source("Scroll", (root / "db").string(), "Scroll", (root / "de").string());
  }
};
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(new Database);

SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// True when unixODBC's cursor library is mapped into this process.
bool cursor_library_loaded() {
  std::ifstream maps("/proc/self/maps");
  const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  return text.find("libodbccr") != std::string::npos;
}

constexpr SQLULEN kMaxRowset = 3;

// One application of the given ODBC version connected to "Scroll".
class Scrolling : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (version() == 3) {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_), SQL_SUCCESS);
      ASSERT_EQ(SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc_), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLAllocEnv(&henv_), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocConnect(henv_, &hdbc_), SQL_SUCCESS);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(hdbc_, SQL_ODBC_CURSORS, SQL_CUR_USE_IF_NEEDED)));
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLConnect(hdbc_, sql("Scroll"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS)))
        << diagnostic(nullptr);
  }
  void TearDown() override {
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  int version() const { return GetParam(); }

  std::string diagnostic(SQLHSTMT hstmt) {
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    SQLError(henv_, hdbc_, hstmt, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }

  // The first column of every row of `text`, read forward with SQLFetch.
  std::vector<SQLINTEGER> forward(const char* text) {
    std::vector<SQLINTEGER> rows;
    SQLHSTMT hstmt = nullptr;
    EXPECT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(hstmt, sql(text), SQL_NTS), SQL_SUCCESS) << diagnostic(hstmt);
    SQLINTEGER value = 0;
    while (SQLFetch(hstmt) == SQL_SUCCESS) {
      EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS) << diagnostic(hstmt);
      rows.push_back(value);
    }
    SQLFreeStmt(hstmt, SQL_DROP);
    return rows;
  }

  // A static cursor over `text` with rowsets of `rowset` rows, column 1
  // bound to values_ and lengths_.
  SQLHSTMT scrollable(const char* text, SQLULEN rowset) {
    SQLHSTMT hstmt = nullptr;
    EXPECT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
    if (version() == 3) {
      EXPECT_EQ(
          SQLSetStmtAttr(hstmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
          SQL_SUCCESS)
          << diagnostic(hstmt);
      EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0),
                SQL_SUCCESS);
      EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
      EXPECT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
    } else {
      EXPECT_EQ(SQLSetStmtOption(hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS)
          << diagnostic(hstmt);
      EXPECT_EQ(SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, rowset), SQL_SUCCESS);
    }
    EXPECT_EQ(SQLExecDirect(hstmt, sql(text), SQL_NTS), SQL_SUCCESS) << diagnostic(hstmt);
    // An array of a fixed-size type needs no buffer length.
    EXPECT_EQ(SQLBindCol(hstmt, 1, SQL_C_SLONG, values_, 0, lengths_), SQL_SUCCESS);
    return hstmt;
  }

  // One scrolling fetch: its return code; rows_ the rowset's first column.
  SQLRETURN scroll(SQLHSTMT hstmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN rowset) {
    for (SQLUSMALLINT& s : status_) s = 99;
    fetched_ = 99;
    SQLRETURN rc = version() == 3 ? SQLFetchScroll(hstmt, static_cast<SQLSMALLINT>(orientation), offset)
                                  : SQLExtendedFetch(hstmt, orientation, offset, &fetched_, status_);
    rows_.clear();
    if (!SQL_SUCCEEDED(rc)) return rc;
    for (SQLULEN i = 0; i < fetched_ && i < rowset; ++i) {
      EXPECT_EQ(status_[i], SQL_ROW_SUCCESS) << i;
      rows_.push_back(values_[i]);
    }
    for (SQLULEN i = fetched_; i < rowset; ++i) EXPECT_EQ(status_[i], SQL_ROW_NOROW) << i;
    return rc;
  }

  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
  SQLINTEGER values_[kMaxRowset] = {};
  SQLLEN lengths_[kMaxRowset] = {};
  SQLUSMALLINT status_[kMaxRowset] = {};
  SQLULEN fetched_ = 0;
  std::vector<SQLINTEGER> rows_;
};

TEST_P(Scrolling, TheDriverManagerLoadsNoCursorLibrary) {
  SQLUINTEGER attributes = 0;
  ASSERT_EQ(SQLGetInfo(hdbc_, SQL_STATIC_CURSOR_ATTRIBUTES1, &attributes, sizeof attributes, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(attributes,
            static_cast<SQLUINTEGER>(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE | SQL_CA1_BOOKMARK));
  EXPECT_FALSE(cursor_library_loaded());
}

// Where each fetch of a sequence puts the rowset in seven rows: its first
// row (1-based) and rows for rowsets of one and of three rows; 0 rows is
// SQL_NO_DATA. The position goes on from one step to the next.
struct Step {
  SQLUSMALLINT orientation;
  SQLLEN offset;
  int first1, rows1;
  int first3, rows3;
  bool overlap3;  // the rowset of three asked to begin before row 1 (01S06)
};
constexpr Step kSteps[] = {
    {SQL_FETCH_NEXT, 0, 1, 1, 1, 3, false},
    {SQL_FETCH_NEXT, 0, 2, 1, 4, 3, false},
    {SQL_FETCH_PRIOR, 0, 1, 1, 1, 3, false},
    {SQL_FETCH_PRIOR, 0, 0, 0, 0, 0, false},  // before the first row
    {SQL_FETCH_PRIOR, 0, 0, 0, 0, 0, false},  // and stays there
    {SQL_FETCH_NEXT, 0, 1, 1, 1, 3, false},
    {SQL_FETCH_LAST, 0, 7, 1, 5, 3, false},
    {SQL_FETCH_NEXT, 0, 0, 0, 0, 0, false},  // after the last row
    {SQL_FETCH_PRIOR, 0, 7, 1, 5, 3, false},
    {SQL_FETCH_ABSOLUTE, 3, 3, 1, 3, 3, false},
    {SQL_FETCH_ABSOLUTE, -2, 6, 1, 6, 2, false},  // a rowset cut by the end
    {SQL_FETCH_ABSOLUTE, 0, 0, 0, 0, 0, false},
    {SQL_FETCH_RELATIVE, 2, 2, 1, 2, 3, false},  // from before the first row
    {SQL_FETCH_RELATIVE, 3, 5, 1, 5, 3, false},
    {SQL_FETCH_RELATIVE, -4, 1, 1, 1, 3, false},
    {SQL_FETCH_RELATIVE, -1, 0, 0, 0, 0, false},
    {SQL_FETCH_ABSOLUTE, 8, 0, 0, 0, 0, false},
    {SQL_FETCH_RELATIVE, -1, 7, 1, 7, 1, false},  // from after the last row
    {SQL_FETCH_RELATIVE, 5, 0, 0, 0, 0, false},
    {SQL_FETCH_ABSOLUTE, -9, 0, 0, 0, 0, false},
    {SQL_FETCH_FIRST, 0, 1, 1, 1, 3, false},
    {SQL_FETCH_RELATIVE, 0, 1, 1, 1, 3, false},
    {SQL_FETCH_ABSOLUTE, 2, 2, 1, 2, 3, false},
    {SQL_FETCH_PRIOR, 0, 1, 1, 1, 3, true},
    {SQL_FETCH_ABSOLUTE, 2, 2, 1, 2, 3, false},
    {SQL_FETCH_RELATIVE, -2, 0, 0, 1, 3, true},
};

// Queries of seven rows, each read another way: materialised from the
// data file, through a sort, through DISTINCT.
constexpr const char* kSevenRows[] = {
    "SELECT n FROM numbers",
    "SELECT n FROM numbers WHERE n > 0 ORDER BY word",
    "SELECT DISTINCT n FROM numbers",
};

TEST_P(Scrolling, EveryFetchTypeTakesTheRowsAForwardReadGives) {
  for (const char* text : kSevenRows) {
    const std::vector<SQLINTEGER> rows = forward(text);
    ASSERT_EQ(rows.size(), 7u) << text;
    for (SQLULEN rowset : {SQLULEN{1}, SQLULEN{3}}) {
      SQLHSTMT hstmt = scrollable(text, rowset);
      for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& step = kSteps[i];
        SCOPED_TRACE(std::string(text) + ", rowset " + std::to_string(rowset) + ", step " +
                     std::to_string(i + 1));
        const int first = rowset == 1 ? step.first1 : step.first3;
        const int count = rowset == 1 ? step.rows1 : step.rows3;
        const SQLRETURN rc = scroll(hstmt, step.orientation, step.offset, rowset);
        if (count == 0) {
          EXPECT_EQ(rc, SQL_NO_DATA_FOUND) << diagnostic(hstmt);
          continue;
        }
        const bool warned = rowset == 3 && step.overlap3 && version() == 3;
        ASSERT_EQ(rc, warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << diagnostic(hstmt);
        if (warned) {
          EXPECT_EQ(diagnostic(hstmt).substr(0, 5), "01S06");
        }
        EXPECT_EQ(fetched_, static_cast<SQLULEN>(count));
        const std::vector<SQLINTEGER> expected(rows.begin() + first - 1, rows.begin() + first - 1 + count);
        EXPECT_EQ(rows_, expected);
        // SQLGetData reads the rowset's first row.
        SQLINTEGER value = 0;
        EXPECT_EQ(SQLGetData(hstmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_SUCCESS) << diagnostic(hstmt);
        EXPECT_EQ(value, expected.front());
      }
      SQLFreeStmt(hstmt, SQL_DROP);
    }
  }
}

// Results of other sizes: every row by its absolute number and from the
// end, and the walk back from after the last row, are the forward read's.
TEST_P(Scrolling, AnyResultIsReadByNumberAndBackwards) {
  for (const char* text : {"SELECT DISTINCT odd FROM numbers", "SELECT COUNT(*) FROM numbers",
                           "SELECT n FROM numbers WHERE n > 100", "SELECT n FROM numbers WHERE n < 3"}) {
    SCOPED_TRACE(text);
    const std::vector<SQLINTEGER> rows = forward(text);
    const auto n = static_cast<SQLLEN>(rows.size());
    SQLHSTMT hstmt = scrollable(text, 1);
    for (SQLLEN k = 1; k <= n; ++k) {
      ASSERT_EQ(scroll(hstmt, SQL_FETCH_ABSOLUTE, k, 1), SQL_SUCCESS) << diagnostic(hstmt);
      EXPECT_EQ(rows_, std::vector<SQLINTEGER>{rows[static_cast<std::size_t>(k - 1)]});
      ASSERT_EQ(scroll(hstmt, SQL_FETCH_ABSOLUTE, k - n - 1, 1), SQL_SUCCESS) << diagnostic(hstmt);
      EXPECT_EQ(rows_, std::vector<SQLINTEGER>{rows[static_cast<std::size_t>(k - 1)]});
    }
    EXPECT_EQ(scroll(hstmt, SQL_FETCH_ABSOLUTE, n + 1, 1), SQL_NO_DATA_FOUND);
    std::vector<SQLINTEGER> backwards;
    while (scroll(hstmt, SQL_FETCH_PRIOR, 0, 1) == SQL_SUCCESS) backwards.push_back(rows_.front());
    EXPECT_EQ(backwards, std::vector<SQLINTEGER>(rows.rbegin(), rows.rend()));
    EXPECT_EQ(scroll(hstmt, SQL_FETCH_FIRST, 0, 1), n == 0 ? SQL_NO_DATA_FOUND : SQL_SUCCESS);
    EXPECT_EQ(scroll(hstmt, SQL_FETCH_LAST, 0, 1), n == 0 ? SQL_NO_DATA_FOUND : SQL_SUCCESS);
    if (n > 0) {
      EXPECT_EQ(rows_, std::vector<SQLINTEGER>{rows.back()});
    }
    SQLFreeStmt(hstmt, SQL_DROP);
  }
}

// A forward-only cursor fetches rowsets too, and refuses to go back.
TEST_P(Scrolling, AForwardOnlyCursorTakesRowsetsAndOnlyGoesOn) {
  const std::vector<SQLINTEGER> rows = forward("SELECT n FROM numbers");
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
  if (version() == 3) {
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kMaxRowset), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
  } else {
    ASSERT_EQ(SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, kMaxRowset), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLExecDirect(hstmt, sql("SELECT n FROM numbers"), SQL_NTS), SQL_SUCCESS) << diagnostic(hstmt);
  ASSERT_EQ(SQLBindCol(hstmt, 1, SQL_C_SLONG, values_, sizeof values_[0], lengths_), SQL_SUCCESS);
  std::vector<SQLINTEGER> read;
  while (scroll(hstmt, SQL_FETCH_NEXT, 0, kMaxRowset) == SQL_SUCCESS)
    read.insert(read.end(), rows_.begin(), rows_.end());
  EXPECT_EQ(read, rows);
  EXPECT_EQ(scroll(hstmt, SQL_FETCH_FIRST, 0, kMaxRowset), SQL_ERROR);
  EXPECT_EQ(diagnostic(hstmt).substr(0, 5), version() == 3 ? "HY106" : "S1106");
  SQLFreeStmt(hstmt, SQL_DROP);
}

// Row-wise binding: each row of the rowset in a record of its own.
TEST_P(Scrolling, RowWiseBindingFillsOneRecordPerRow) {
  struct Row {
    SQLINTEGER n;
    SQLLEN n_length;
    char word[12];
    SQLLEN word_length;
  } records[kMaxRowset] = {};
  SQLHSTMT hstmt = scrollable("SELECT n, word FROM numbers WHERE n > 0 ORDER BY n", kMaxRowset);
  ASSERT_EQ(SQLSetStmtOption(hstmt, SQL_BIND_TYPE, sizeof(Row)), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt, 1, SQL_C_SLONG, &records[0].n, 0, &records[0].n_length), SQL_SUCCESS);
  ASSERT_EQ(
      SQLBindCol(hstmt, 2, SQL_C_CHAR, records[0].word, sizeof records[0].word, &records[0].word_length),
      SQL_SUCCESS);
  ASSERT_EQ(scroll(hstmt, SQL_FETCH_ABSOLUTE, 5, kMaxRowset), SQL_SUCCESS) << diagnostic(hstmt);
  EXPECT_EQ(fetched_, 3u);
  const char* const kWords[] = {"five", "six", "seven"};
  for (std::size_t i = 0; i < kMaxRowset; ++i) {
    EXPECT_EQ(records[i].n, static_cast<SQLINTEGER>(5 + i));
    EXPECT_STREQ(records[i].word, kWords[i]);
    EXPECT_EQ(records[i].word_length, static_cast<SQLLEN>(std::strlen(kWords[i])));
  }
  SQLFreeStmt(hstmt, SQL_DROP);
}

// Many statements of one connection hold their results at once, each
// scrolled on its own.
TEST_P(Scrolling, ManyStatementsScrollTheirOwnResults) {
  constexpr int kStatements = 4;
  SQLHSTMT statements[kStatements] = {};
  for (int i = 0; i < kStatements; ++i) {
    const std::string text = "SELECT n FROM numbers WHERE n > " + std::to_string(i) + " ORDER BY n";
    statements[i] = scrollable(text.c_str(), 1);
  }
  for (int i = kStatements - 1; i >= 0; --i) {
    ASSERT_EQ(scroll(statements[i], SQL_FETCH_FIRST, 0, 1), SQL_SUCCESS) << diagnostic(statements[i]);
    EXPECT_EQ(rows_, std::vector<SQLINTEGER>{i + 1});
  }
  for (int i = 0; i < kStatements; ++i) {
    ASSERT_EQ(scroll(statements[i], SQL_FETCH_LAST, 0, 1), SQL_SUCCESS) << diagnostic(statements[i]);
    EXPECT_EQ(rows_, std::vector<SQLINTEGER>{7});
    ASSERT_EQ(scroll(statements[i], SQL_FETCH_RELATIVE, -1, 1), SQL_SUCCESS) << diagnostic(statements[i]);
    EXPECT_EQ(rows_, std::vector<SQLINTEGER>{6});
  }
  for (SQLHSTMT s : statements) EXPECT_EQ(SQLFreeStmt(s, SQL_DROP), SQL_SUCCESS);
}

// Each execution of a prepared statement scrolls its own rows.
TEST_P(Scrolling, AnExecutionAgainScrollsItsOwnRows) {
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtOption(hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC)));
  if (version() == 3) {
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLPrepare(hstmt, sql("SELECT n FROM numbers WHERE n > ? ORDER BY n DESC"), SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER above = 0;
  ASSERT_EQ(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(hstmt, 1, SQL_C_SLONG, values_, sizeof values_[0], lengths_), SQL_SUCCESS);
  for (SQLINTEGER value : {3, 5, 7}) {
    SCOPED_TRACE("n > " + std::to_string(value));
    above = value;
    ASSERT_EQ(SQLExecute(hstmt), SQL_SUCCESS) << diagnostic(hstmt);
    ASSERT_EQ(scroll(hstmt, SQL_FETCH_LAST, 0, 1), value == 7 ? SQL_NO_DATA_FOUND : SQL_SUCCESS);
    if (value == 7) continue;
    EXPECT_EQ(rows_, std::vector<SQLINTEGER>{value + 1});
    ASSERT_EQ(scroll(hstmt, SQL_FETCH_FIRST, 0, 1), SQL_SUCCESS) << diagnostic(hstmt);
    EXPECT_EQ(rows_, std::vector<SQLINTEGER>{7});
    ASSERT_EQ(SQLFreeStmt(hstmt, SQL_CLOSE), SQL_SUCCESS);
  }
  SQLFreeStmt(hstmt, SQL_DROP);
}

// ODBC 1's SQLSetScrollOptions, which the driver leaves to the Driver
// Manager: it sets the static cursor and the rowset through the driver's
// options, as the driver's SQLGetInfo allows.
TEST_P(Scrolling, SetScrollOptionsGivesAStaticCursor) {
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
  ASSERT_EQ(SQLSetScrollOptions(hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 2), SQL_SUCCESS)
      << diagnostic(hstmt);
  SQLULEN value = 0;
  ASSERT_EQ(SQLGetStmtOption(hstmt, SQL_CURSOR_TYPE, &value), SQL_SUCCESS);
  EXPECT_EQ(value, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
  ASSERT_EQ(SQLGetStmtOption(hstmt, SQL_ROWSET_SIZE, &value), SQL_SUCCESS);
  EXPECT_EQ(value, 2u);
  SQLFreeStmt(hstmt, SQL_DROP);
}

// A row's bookmark, read as column 0, fetches the row again from anywhere.
TEST_P(Scrolling, ABookmarkFetchesItsRowAgain) {
  const char* const text = "SELECT n FROM numbers WHERE n > 0 ORDER BY word";
  const std::vector<SQLINTEGER> rows = forward(text);
  SQLHSTMT hstmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(hdbc_, &hstmt), SQL_SUCCESS);
  if (version() == 3) {
    ASSERT_EQ(
        SQLSetStmtAttr(hstmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
        SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS)
        << diagnostic(hstmt);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_STATUS_PTR, status_, 0), SQL_SUCCESS);
  } else {
    ASSERT_EQ(SQLSetStmtOption(hstmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(hstmt, SQL_USE_BOOKMARKS, SQL_UB_ON), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLExecDirect(hstmt, sql(text), SQL_NTS), SQL_SUCCESS) << diagnostic(hstmt);
  ASSERT_EQ(SQLBindCol(hstmt, 1, SQL_C_SLONG, values_, 0, lengths_), SQL_SUCCESS);
  ASSERT_EQ(scroll(hstmt, SQL_FETCH_ABSOLUTE, 5, 1), SQL_SUCCESS) << diagnostic(hstmt);
  SQLUINTEGER bookmark = 0;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(hstmt, 0, version() == 3 ? SQL_C_VARBOOKMARK : SQL_C_BOOKMARK, &bookmark,
                       sizeof bookmark, &length),
            SQL_SUCCESS)
      << diagnostic(hstmt);
  EXPECT_EQ(length, static_cast<SQLLEN>(sizeof bookmark));
  ASSERT_EQ(scroll(hstmt, SQL_FETCH_FIRST, 0, 1), SQL_SUCCESS);
  SQLRETURN rc = SQL_ERROR;
  if (version() == 3) {
    ASSERT_EQ(SQLSetStmtAttr(hstmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
    rc = SQLFetchScroll(hstmt, SQL_FETCH_BOOKMARK, 0);
  } else {
    rc = SQLExtendedFetch(hstmt, SQL_FETCH_BOOKMARK, static_cast<SQLLEN>(bookmark), &fetched_, status_);
  }
  ASSERT_EQ(rc, SQL_SUCCESS) << diagnostic(hstmt);
  EXPECT_EQ(values_[0], rows[4]);
  if (version() == 3) {
    // The offset moves from the bookmarked row.
    ASSERT_EQ(SQLFetchScroll(hstmt, SQL_FETCH_BOOKMARK, -2), SQL_SUCCESS) << diagnostic(hstmt);
    EXPECT_EQ(values_[0], rows[2]);
  }
  SQLFreeStmt(hstmt, SQL_DROP);
}

INSTANTIATE_TEST_SUITE_P(Application, Scrolling, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "Odbc" + std::to_string(param.param);
                         });

}  // namespace
