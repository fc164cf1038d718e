// The driver's two faces through the real unixODBC Driver Manager: the same
// calls made once by an ODBC 2 application (SQLAllocEnv, SQLError) and once
// by an ODBC 3 one (SQLAllocHandle with SQL_ATTR_ODBC_VERSION 3,
// SQLGetDiagRec), each answer compared with a table that gives both
// versions' answers: SQLSTATEs and the state in the message, catalog
// column names and counts, date and time types, information types and the
// table type list.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/api_database.h"
#include "api/api_fixture.h"

namespace {

// Runs one list of probes through an ODBC 2 connection and again through an ODBC 3 one, and
// compares the answers with the expected texts of that version. An Application owns the
// environment and connection handles and hides how each version allocates statements and reads
// errors. A probe takes the Application, makes its ODBC calls on a statement of its own or on the
// connection, and flattens what comes back into one string, so unlike results can share one table.
// The test connects once per version and runs the cases in table order on that connection. The
// database environment is registered during static initialisation, so GoogleTest sets it up before
// the first test connects.
const auto* const kDatabase = ::testing::AddGlobalTestEnvironment(
    new api_test::ApiDatabase("varnholt-odbc-versions", VARNHOLT_LIBRARY));

// ODBC declares its input strings as non-const SQLCHAR*. The cast drops const, so use it only for
// arguments that the called function reads and does not write.
SQLCHAR* sql(const char* text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)); }

// One application of the given ODBC version, connected to "Api".
class Application {
 public:
  // The steps are chained with &&, so the first failure skips the rest and leaves later handles
  // null.
  explicit Application(int version) : version_(version) {
    if (version_ == 2) {
      // SQLAllocEnv itself marks the application as ODBC 2, so no version attribute is set on this
      // path.
      ok_ = SQLAllocEnv(&henv_) == SQL_SUCCESS && SQLAllocConnect(henv_, &hdbc_) == SQL_SUCCESS;
    } else {
      // The version has to be set between the two allocations: the Driver Manager refuses a
      // connection handle on an environment whose version is not yet declared.
      ok_ = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_) == SQL_SUCCESS &&
            SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) ==
                SQL_SUCCESS &&
            SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc_) == SQL_SUCCESS;
    }
    // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a connection that comes with a warning
    // still counts as open.
    ok_ = ok_ && SQL_SUCCEEDED(
                     SQLConnect(hdbc_, sql("Api"), SQL_NTS, sql("ALICE"), SQL_NTS, sql("WONDER"), SQL_NTS));
  }
  // The order is fixed by ODBC: a connection must be disconnected before it is freed, and an
  // environment can go only after its connections.
  ~Application() {
    SQLDisconnect(hdbc_);
    SQLFreeConnect(hdbc_);
    SQLFreeEnv(henv_);
  }
  // A copy would free the same two handles a second time.
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  bool ok() const { return ok_; }
  SQLHDBC dbc() const { return hdbc_; }

  // A fresh statement for one probe.
  SQLHSTMT statement() {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    if (version_ == 2)
      SQLAllocStmt(hdbc_, &hstmt);
    else
      SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &hstmt);
    return hstmt;
  }
  // SQL_DROP releases the handle itself, along with its cursor and diagnostics, so read any
  // diagnostic first.
  void drop(SQLHSTMT hstmt) { SQLFreeStmt(hstmt, SQL_DROP); }

  // The statement's (or, without one, the connection's) first diagnostic
  // as "STATE message", read the version's way.
  std::string diagnostic(SQLHSTMT hstmt) {
    // Five characters of SQLSTATE and the terminator. The buffers start empty, so when there is no
    // record to read the result is a single space.
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[512] = "";
    SQLSMALLINT length = 0;
    // SQLError picks the handle from its arguments: a null statement makes it report on the
    // connection. It also consumes the record it returns, whereas SQLGetDiagRec with record number
    // 1 can be repeated.
    if (version_ == 2)
      SQLError(henv_, hdbc_, hstmt, state, &native, message, sizeof message, &length);
    else if (hstmt != SQL_NULL_HSTMT)
      SQLGetDiagRec(SQL_HANDLE_STMT, hstmt, 1, state, &native, message, sizeof message, &length);
    else
      SQLGetDiagRec(SQL_HANDLE_DBC, hdbc_, 1, state, &native, message, sizeof message, &length);
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
  }

 private:
  int version_;
  bool ok_ = false;
  SQLHENV henv_ = SQL_NULL_HENV;
  SQLHDBC hdbc_ = SQL_NULL_HDBC;
};

// ----------------------------------------------------------------- probes
// Each returns what the application sees, as text.

// The SQLSTATE of a failing statement, and whether its message names that
// state and no other (the ODBC 2 and ODBC 3 names of the same failure).
std::string failure(Application& app, const char* text) {
  SQLHSTMT hstmt = app.statement();
  SQLRETURN rc = SQLExecDirect(hstmt, sql(text), SQL_NTS);
  // Must come before the drop, because the diagnostic records belong to the statement handle.
  std::string d = app.diagnostic(hstmt);
  app.drop(hstmt);
  // Checked before the text is split: after a success there may be no diagnostic, and substr(6) on
  // a lone space would throw std::out_of_range.
  if (rc != SQL_ERROR) return "no error";
  // The state fills positions 0 to 4 and position 5 is the separating space, so the message begins
  // at 6.
  std::string state = d.substr(0, 5);
  std::string message = d.substr(6);
  // Each ternary looks for the other version's name when the state is the ODBC 2 one, and for the
  // ODBC 2 name otherwise. For 37000 the message must contain 37000 and lack 42000, S0022 and
  // S1000; for 42000 it must lack 37000, S0022 and S1000.
  const bool one_state = message.find(state) != std::string::npos &&
                         message.find(state == "S0022" ? "42S22" : "S0022") == std::string::npos &&
                         message.find(state == "37000" ? "42000" : "37000") == std::string::npos &&
                         message.find(state == "S1000" ? "HY000" : "S1000") == std::string::npos;
  // A mismatch adds the message to the answer, so the comparison fails and shows the offending
  // text.
  return state + (one_state ? "" : " (message: " + message + ")");
}

// The result's column count and the names of the columns asked for.
std::string shape(Application& app, const std::function<SQLRETURN(SQLHSTMT)>& call,
                  std::vector<int> columns) {
  SQLHSTMT hstmt = app.statement();
  if (call(hstmt) != SQL_SUCCESS) {
    std::string d = app.diagnostic(hstmt);
    app.drop(hstmt);
    return "failed: " + d;
  }
  SQLSMALLINT count = 0;
  SQLNumResultCols(hstmt, &count);
  std::string answer = std::to_string(count);
  for (int c : columns) {
    // Cleared for each column, so a number past the end adds only its space. Asking for columns 13
    // to 18 of a 12-column result gives "12" and six spaces.
    SQLCHAR name[64] = "";
    SQLSMALLINT length = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(hstmt, static_cast<SQLUSMALLINT>(c), name, sizeof name, &length, &type, &size, &scale,
                   &nullable);
    answer += std::string(" ") + reinterpret_cast<char*>(name);
  }
  app.drop(hstmt);
  return answer;
}

// Column `column` of every row, as text, joined by ",".
std::string values(Application& app, const std::function<SQLRETURN(SQLHSTMT)>& call, int column) {
  SQLHSTMT hstmt = app.statement();
  if (call(hstmt) != SQL_SUCCESS) {
    std::string d = app.diagnostic(hstmt);
    app.drop(hstmt);
    return "failed: " + d;
  }
  SQLSMALLINT count = 0;
  SQLNumResultCols(hstmt, &count);
  // Tells a column that this version's result lacks apart from one without rows: column 17 of 12
  // answers "no column 17".
  if (column > count) {
    app.drop(hstmt);
    return "no column " + std::to_string(column);
  }
  std::string answer;
  while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
    char value[64] = "";
    SQLLEN length = 0;
    SQLGetData(hstmt, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, value, sizeof value, &length);
    if (!answer.empty()) answer += ",";
    // A NULL is recognised by the length indicator, not by the buffer, and is spelled out so that
    // it differs from an empty text.
    answer += length == SQL_NULL_DATA ? "NULL" : value;
  }
  app.drop(hstmt);
  return answer;
}

// The SQL type SQLDescribeCol and SQLColAttribute(s) give a selected column.
std::string described_type(Application& app, const char* column) {
  SQLHSTMT hstmt = app.statement();
  std::string text = std::string("SELECT ") + column + " FROM kinds";
  // Preparing is enough here: the column is described without running the query.
  if (SQLPrepare(hstmt, sql(text.c_str()), SQL_NTS) != SQL_SUCCESS) return "failed: " + app.diagnostic(hstmt);
  SQLSMALLINT type = 0, length = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  SQLCHAR name[32];
  SQLDescribeCol(hstmt, 1, name, sizeof name, &length, &type, &size, &scale, &nullable);
  SQLLEN attribute = 0;
  // The concise type tells date from time, so it should agree with SQLDescribeCol: "91 91" for a
  // date under ODBC 3. The numeric answer arrives through the last argument, so the text buffer is
  // null.
  SQLColAttribute(hstmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &attribute);
  app.drop(hstmt);
  return std::to_string(type) + " " + std::to_string(attribute);
}

// An information type's answer: a 16-bit number or a text; the SQLSTATE
// when it is refused.
std::string info(Application& app, SQLUSMALLINT type, bool text) {
  char buffer[64] = "";
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetInfo(app.dbc(), type, buffer, sizeof buffer, &length);
  // SQLGetInfo works on the connection, so its error is read there, with no statement.
  if (rc != SQL_SUCCESS) return app.diagnostic(SQL_NULL_HSTMT).substr(0, 5);
  if (text) return buffer;
  SQLUSMALLINT number = 0;
  // Copied rather than read through a cast pointer, since a char array need not be aligned for a
  // 16-bit number.
  std::memcpy(&number, buffer, sizeof number);
  return std::to_string(number);
}

// SQLColAttribute's descriptor fields of the first column of `text`: the
// type group, the date-time subcode, the base column's name and whether
// the column is named.
std::string descriptor(Application& app, const char* text) {
  SQLHSTMT hstmt = app.statement();
  if (SQLPrepare(hstmt, sql(text), SQL_NTS) != SQL_SUCCESS) return "failed: " + app.diagnostic(hstmt);
  SQLLEN type = 0, code = 0, unnamed = 0;
  char base[32] = "";
  SQLSMALLINT length = 0;
  // Unlike the concise type, this is the general group: a date gives 9 here, and the subcode 1 in
  // the next call marks it as a date, in both versions.
  SQLColAttribute(hstmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &type);
  SQLColAttribute(hstmt, 1, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &code);
  SQLColAttribute(hstmt, 1, SQL_DESC_BASE_COLUMN_NAME, base, sizeof base, &length, nullptr);
  // SQL_UNNAMED is 1 and SQL_NAMED is 0, so COUNT(*) ends in 1 and COUNT(*) AS n in 0.
  SQLColAttribute(hstmt, 1, SQL_DESC_UNNAMED, nullptr, 0, nullptr, &unnamed);
  app.drop(hstmt);
  return std::to_string(type) + " " + std::to_string(code) + " '" + base + "' " + std::to_string(unnamed);
}

// A rowset asked for as ten rows (a warning's SQLSTATE when there is one),
// and how many rows each SQLFetchScroll reports until the end.
std::string rowset(Application& app) {
  SQLHSTMT hstmt = app.statement();
  // The size travels by value inside the pointer argument; 10 is not an address.
  SQLRETURN size = SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0);
  // Stays empty without a warning, which is why the expected "0  10: 3 0" has two spaces after the
  // return code.
  std::string state = size == SQL_SUCCESS_WITH_INFO ? app.diagnostic(hstmt).substr(0, 5) : "";
  // A starting value no fetch of this small table can report, so a count that was never written
  // shows up as 99. The statement keeps this variable's address, so it must outlive the fetches.
  SQLULEN fetched = 99;
  SQLSetStmtAttr(hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLULEN array = 0;
  SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &array, 0, nullptr);
  std::string answer = std::to_string(size) + " " + state + " " + std::to_string(array) + ":";
  if (SQLExecDirect(hstmt, sql("SELECT id FROM kinds"), SQL_NTS) != SQL_SUCCESS) return app.diagnostic(hstmt);
  for (;;) {
    SQLRETURN rc = SQLFetchScroll(hstmt, SQL_FETCH_NEXT, 0);
    // Appended before the return code is tested, so the closing SQL_NO_DATA fetch is recorded too:
    // the first rowset reports 3, the next 0.
    answer += " " + std::to_string(fetched);
    if (rc != SQL_SUCCESS) break;
  }
  app.drop(hstmt);
  return answer;
}

// Null catalog, schema and column arguments leave the search unrestricted, so every column of the
// form is returned. The signature fits the call parameter of shape and values.
SQLRETURN columns_of_kinds(SQLHSTMT h) {
  return SQLColumns(h, nullptr, 0, nullptr, 0, sql("kinds"), SQL_NTS, nullptr, 0);
}

// ------------------------------------------------------------------ cases

struct Case {
  // Names the case in the trace of a failure.
  const char* what;
  std::function<std::string(Application&)> probe;
  const char* odbc2;
  const char* odbc3;
};

// Built on the first call and kept for the whole run, so both versions read the same table.
const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      // SQLSTATEs, and the one state in the message.
      {"unknown column", [](Application& a) { return failure(a, "SELECT nothing FROM kinds"); }, "S0022",
       "42S22"},
      {"syntax error", [](Application& a) { return failure(a, "SELECT id, COUNT(*) FROM kinds"); }, "37000",
       "42000"},
      {"unknown form", [](Application& a) { return failure(a, "SELECT id FROM nowhere"); }, "S1000", "HY000"},
      {"unknown information type", [](Application& a) { return info(a, SQL_MAX_IDENTIFIER_LEN, false); },
       "S1096", "20"},
      // Catalog column names and counts.
      {"SQLTables columns",
       [](Application& a) {
         return shape(a,
                      [](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
                      {1, 2});
       },
       "5 TABLE_QUALIFIER TABLE_OWNER", "5 TABLE_CAT TABLE_SCHEM"},
      {"SQLColumns columns",
       [](Application& a) {
         // These four positions exist in both versions and differ only in name.
         return shape(a, columns_of_kinds, {7, 8, 9, 10});
       },
       "12 PRECISION LENGTH SCALE RADIX", "18 COLUMN_SIZE BUFFER_LENGTH DECIMAL_DIGITS NUM_PREC_RADIX"},
      {"SQLColumns' ODBC 3 columns",
       [](Application& a) {
         return shape(a, columns_of_kinds, {13, 14, 15, 16, 17, 18});
       },
       "12      ",
       "18 COLUMN_DEF SQL_DATA_TYPE SQL_DATETIME_SUB CHAR_OCTET_LENGTH ORDINAL_POSITION IS_NULLABLE"},
      {"SQLStatistics columns",
       [](Application& a) {
         return shape(a,
                      [](SQLHSTMT h) {
                        return SQLStatistics(h, nullptr, 0, nullptr, 0, sql("kinds"), SQL_NTS, SQL_INDEX_ALL,
                                             SQL_QUICK);
                      },
                      {1, 8, 10});
       },
       "13 TABLE_QUALIFIER SEQ_IN_INDEX COLLATION", "13 TABLE_CAT ORDINAL_POSITION ASC_OR_DESC"},
      {"SQLSpecialColumns columns",
       [](Application& a) {
         return shape(a,
                      [](SQLHSTMT h) {
                        return SQLSpecialColumns(h, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("kinds"),
                                                 SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
                      },
                      {5, 6, 7});
       },
       "8 PRECISION LENGTH SCALE", "8 COLUMN_SIZE BUFFER_LENGTH DECIMAL_DIGITS"},
      {"SQLGetTypeInfo columns",
       [](Application& a) {
         return shape(a, [](SQLHSTMT h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); }, {3, 11, 12, 16});
       },
       "15 PRECISION MONEY AUTO_INCREMENT ",
       "19 COLUMN_SIZE FIXED_PREC_SCALE AUTO_UNIQUE_VALUE SQL_DATA_TYPE"},
      // Date and time types.
      {"SQLColumns DATA_TYPE", [](Application& a) { return values(a, columns_of_kinds, 5); },
       "5,1,1,4,8,7,9,10,1,-1", "5,1,1,4,8,7,91,92,1,-1"},
      {"SQLColumns ORDINAL_POSITION", [](Application& a) { return values(a, columns_of_kinds, 17); },
       "no column 17", "1,2,3,4,5,6,7,8,9,10"},
      {"SQLColumns SQL_DATA_TYPE, SQL_DATETIME_SUB of day",
       [](Application& a) {
         // Restricted to one column, so each values call yields a single number and the pair reads
         // "9 1": the general date-time type and the date subcode.
         auto day = [](SQLHSTMT h) {
           return SQLColumns(h, nullptr, 0, nullptr, 0, sql("kinds"), SQL_NTS, sql("day"), SQL_NTS);
         };
         return values(a, day, 14) + " " + values(a, day, 15);
       },
       "no column 14 no column 15", "9 1"},
      {"SQLSpecialColumns DATA_TYPE",
       [](Application& a) {
         return values(
             a,
             [](SQLHSTMT h) {
               return SQLSpecialColumns(h, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql("kinds"), SQL_NTS,
                                        SQL_SCOPE_SESSION, SQL_NULLABLE);
             },
             3);
       },
       "5", "5"},
      {"SQLGetTypeInfo DATA_TYPE",
       [](Application& a) {
         // Column 2 is DATA_TYPE. Both lists have the same order and differ only for date and
         // time, 9 and 10 against 91 and 92.
         return values(
             a, [](SQLHSTMT h) { return SQLGetTypeInfo(h, SQL_ALL_TYPES); }, 2);
       },
       "1,-6,5,4,7,8,9,10,1", "1,-6,5,4,7,8,91,92,1"},
      {"SQLDescribeCol and SQLColAttribute of a date",
       [](Application& a) { return described_type(a, "day"); }, "9 9", "91 91"},
      {"SQLDescribeCol and SQLColAttribute of a time", [](Application& a) { return described_type(a, "at"); },
       "10 10", "92 92"},
      {"SQLColAttribute of a date", [](Application& a) { return descriptor(a, "SELECT day FROM kinds"); },
       "9 1 'day' 0", "9 1 'day' 0"},
      {"SQLColAttribute of an aliased count",
       [](Application& a) { return descriptor(a, "SELECT COUNT(*) AS n FROM kinds"); }, "4 0 '' 0",
       "4 0 '' 0"},
      {"SQLColAttribute of a count",
       [](Application& a) { return descriptor(a, "SELECT COUNT(*) FROM kinds"); }, "4 0 '' 1", "4 0 '' 1"},
      // ODBC 3 row fetching: a rowset of ten rows takes the three there are.
      {"SQL_ATTR_ROW_ARRAY_SIZE and SQLFetchScroll", rowset, "0  10: 3 0", "0  10: 3 0"},
      // The table types: SQL_ALL_TABLE_TYPES with no names.
      {"SQLTables SQL_ALL_TABLE_TYPES",
       [](Application& a) {
         return values(
             a,
             [](SQLHSTMT h) { return SQLTables(h, nullptr, 0, nullptr, 0, nullptr, 0, sql("%"), SQL_NTS); },
             4);
       },
       "SYSTEM TABLE,SYSTEM TABLE,TABLE", "SYSTEM TABLE,TABLE"},
      {"SQLTables SQL_ALL_TABLE_TYPES, empty names",
       [](Application& a) {
         // Reads the table name, column 3, which is NULL in a row that lists a type; two NULLs
         // mean two types.
         return values(
             a,
             [](SQLHSTMT h) { return SQLTables(h, sql(""), 0, sql(""), 0, sql(""), 0, sql("%"), SQL_NTS); },
             3);
       },
       // ODBC 2 defines the enumeration too: the types, not the tables.
       "NULL,NULL", "NULL,NULL"},
      // Information both versions get.
      {"SQL_DRIVER_NAME", [](Application& a) { return info(a, SQL_DRIVER_NAME, true); }, "libVarnholt.so",
       "libVarnholt.so"},
      {"SQL_DBMS_VER", [](Application& a) { return info(a, SQL_DBMS_VER, true); }, "05.00.0000",
       "05.00.0000"},
      {"SQL_MAX_COLUMN_NAME_LEN", [](Application& a) { return info(a, SQL_MAX_COLUMN_NAME_LEN, false); },
       "20", "20"},
      {"SQL_MAX_TABLE_NAME_LEN", [](Application& a) { return info(a, SQL_MAX_TABLE_NAME_LEN, false); }, "20",
       "20"},
      {"SQL_CATALOG_NAME", [](Application& a) { return info(a, SQL_CATALOG_NAME, true); }, "S1096", "N"},
  };
  return kCases;
}

// The parameter is the ODBC version, 2 or 3.
class OdbcVersions : public ::testing::TestWithParam<int> {};

TEST_P(OdbcVersions, EachAnswerIsTheVersionsOwn) {
  Application app(GetParam());
  // Stops here when the connection failed, since every probe needs it.
  ASSERT_TRUE(app.ok()) << app.diagnostic(SQL_NULL_HSTMT);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // EXPECT rather than ASSERT, so one wrong answer does not hide the cases after it.
    EXPECT_EQ(c.probe(app), GetParam() == 2 ? c.odbc2 : c.odbc3);
  }
}

// The generator makes the tests end in Odbc2 and Odbc3 instead of an index.
INSTANTIATE_TEST_SUITE_P(Application, OdbcVersions, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "Odbc" + std::to_string(param.param);
                         });

}  // namespace
